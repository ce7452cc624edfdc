/*
 * Animates widget bounds, window opacity and picture lists by reading the tick clock on a
 * repeating timer. Preparing an animation records start values, target and start time; start()
 * then enables the timer, and step() derives the state from the elapsed time, so a late tick costs
 * smoothness but not duration. The sequential group chains its steps through the completion
 * handler of one animation, with the step index as tag, while the parallel group counts
 * completions down. Both block in run() on a state held by shared pointer, which stays readable
 * when a handler frees the group.
 */
#include "ui/animate.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "ui/kit_timer.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kAnimateInterval = 5;

} // namespace

int window_alpha(const QWidget *window)
{
    // Rounded, so a product that falls just short, such as 127.9999 for an alpha of 128, still
    // gives 128.
    return std::clamp(static_cast<int>(std::lround(window->windowOpacity() * 255.0)), 0, 255);
}

// ---- TkqAnimate -------------------------------------------------------------

TkqAnimate::TkqAnimate(QWidget *control) : m_control(control)
{
    // The callback holds a bare pointer to this object, so the timer must not outlive it; the
    // destructor deletes it.
    m_timer = new TkqKitTimer(kAnimateInterval, [this] { step(); });
}

// Clearing the flag tells a step() still on the call stack, which holds its own reference to it,
// to touch no member after its handler returns.
TkqAnimate::~TkqAnimate()
{
    *m_alive = false;
    delete m_timer;
}

// Starts from the bounds the control has now, so a call in mid-run carries on from where the
// control stands.
void TkqAnimate::change_to(int x, int y, int w, int h, uint32_t duration, int tag)
{
    m_cur_tag = tag;
    if (m_control) {
        m_start_x = m_control->x();
        m_start_y = m_control->y();
        m_start_w = m_control->width();
        m_start_h = m_control->height();
    }
    // A negative target alpha is how step() tells a bounds animation from a fade, so both are
    // reset in case a fade was prepared earlier.
    m_start_a = -1;
    m_target_a = -1;
    m_target_x = x;
    m_target_y = y;
    m_target_w = w;
    m_target_h = h;
    m_duration = duration;
    // The clock starts here and not in start(): with a duration of 200 ms and start() called 50 ms
    // later, a quarter of the way is already gone.
    m_start_tc = tick_count();
}

// The present size becomes the target size too, so a resize made by others during the move is
// undone on the next tick.
void TkqAnimate::move_to(int x, int y, uint32_t duration, int tag)
{
    const int w = m_control ? m_control->width() : 0;
    const int h = m_control ? m_control->height() : 0;
    change_to(x, y, w, h, duration, tag);
}

void TkqAnimate::size_to(int w, int h, bool keep_center, uint32_t duration, int tag)
{
    // Without a control the numbers do not matter, but the tag does: step() still hands it to the
    // completion handler.
    if (!m_control) {
        change_to(0, 0, w, h, duration, tag);
        return;
    }
    int x = m_control->x();
    int y = m_control->y();
    // The corner moves back by half the growth. At x = 50, going from width 100 to 151 gives 50 -
    // 25 = 25; going to 49 gives 50 + 25 = 75.
    if (keep_center) {
        // Halves truncate toward zero.
        x -= (w - m_control->width()) / 2;
        y -= (h - m_control->height()) / 2;
    }
    change_to(x, y, w, h, duration, tag);
}

// Keeps the right edge in place: x = 300 and width 100 with w = 250 give x = 300 + 100 - 250 =
// 150, and the edge stays at 400.
void TkqAnimate::expand_to_left(int w, uint32_t duration, int tag)
{
    if (!m_control) {
        change_to(0, 0, w, 0, duration, tag);
        return;
    }
    change_to(m_control->x() + m_control->width() - w, m_control->y(), w, m_control->height(), duration, tag);
}

void TkqAnimate::alpha_to(int alpha, uint32_t duration, int tag)
{
    if (!m_control || !m_control->isWindow())
        return;
    m_cur_tag = tag;
    // The fade starts from the present opacity. The target must be 0 or more, since step() takes a
    // negative one for a bounds animation.
    m_start_a = window_alpha(m_control);
    m_target_a = alpha;
    m_duration = duration;
    m_start_tc = tick_count();
}

void TkqAnimate::start()
{
    m_timer->set_enabled(true);
}

bool TkqAnimate::running() const
{
    return m_timer->enabled();
}

// Before the duration is over, reports progress and then applies it; afterwards sets the target,
// stops the timer and reports completion. A lost control is reported as completed too, or a group
// waiting in run() would not return.
void TkqAnimate::step()
{
    const bool fade = m_target_a >= 0;
    bool gone = false;
    // A window being faded has no parent; a moved control needs one.
    if (!m_control || (!fade && !m_control->parentWidget())) {
        // With a zero duration the elapsed test below fails, which leads straight to the
        // completion part.
        m_duration = 0;
        gone = true;
    }
    const uint64_t elapsed = tick_count() - m_start_tc;
    if (elapsed < m_duration) {
        // The test above rules out a zero duration here. 50 ms of 200 give 0.25.
        double progress = static_cast<double>(elapsed) / m_duration;
        if (OnAnimateProgress) {
            // The handler may free the control (the next tick ends the run)
            // or this animation with its group.
            const TkqAnimateProgressEvent handler = OnAnimateProgress;
            const std::shared_ptr<bool> alive = m_alive;
            // Progress is passed by reference, so the handler can bend the motion: turning 0.5
            // into 0.25 makes for a slower start.
            handler(this, m_cur_tag, progress);
            if (!*alive || !m_control)
                return;
        }
        if (fade) {
            // From 255 to 0 at progress 0.25 the change is -63.75, cut to -63, which gives 192.
            const int a = (m_start_a + static_cast<int>(std::trunc(progress * (m_target_a - m_start_a)))) & 0xFF;
            m_control->setWindowOpacity(a / 255.0);
        } else {
            // Computed from the fixed start and not from the last position, so rounding errors do
            // not add up: 10 to 110 at 0.25 gives 35.
            auto along = [progress](int from, int to) { return from + round_half_even((to - from) * progress); };
            m_control->setGeometry(along(m_start_x, m_target_x),
                                   along(m_start_y, m_target_y),
                                   along(m_start_w, m_target_w),
                                   along(m_start_h, m_target_h));
            m_control->update();
        }
        return;
    }
    // The last tick before the end stops short of the target, so the exact values are set here.
    if (!gone) {
        if (fade) {
            m_control->setWindowOpacity(std::clamp(m_target_a, 0, 255) / 255.0);
        } else {
            m_control->setGeometry(m_target_x, m_target_y, m_target_w, m_target_h);
            m_control->update();
        }
    }
    // Stopped before the handler is called, because the group's handler starts its next step on
    // this same timer; stopping it afterwards would halt that step.
    m_timer->set_enabled(false);
    // The handler may free this animation: nothing of it is used after.
    if (OnAnimateComplete) {
        const TkqAnimateEvent handler = OnAnimateComplete;
        handler(this, m_cur_tag);
    }
}

// ---- TkqAnimateGroup --------------------------------------------------------

struct TkqAnimateGroup::RunState {
    // Cleared by the destructor and checked by the completion handler before it touches the group
    // again.
    bool group_alive = true;
    bool running = false;
    TkqKitWait wait;
};

TkqAnimateGroup::TkqAnimateGroup(QWidget *control)
    : m_animate(std::make_unique<TkqAnimate>(control)), m_state(std::make_shared<RunState>())
{
    // Moves the sequence on: the tag of the finished step is its index, so with three steps tags 0
    // and 1 start the next one and tag 2 ends the run.
    m_animate->OnAnimateComplete = [this](TkqAnimate *, int tag) {
        // Kept alive in case a handler frees the group.
        const std::shared_ptr<RunState> state = m_state;
        const TkqAnimateEvent observer = OnStepComplete;
        if (observer)
            observer(m_animate.get(), tag);
        // The observer may have freed the group, so this is read through the local reference. The
        // run flag is also false when animate() was started outside run().
        if (!state->group_alive || !state->running)
            return;
        if (tag + 1 < m_animate_list.size()) {
            start_step(tag + 1);
        } else {
            state->running = false;
            state->wait.wake();
        }
    };
}

TkqAnimateGroup::~TkqAnimateGroup()
{
    // A run still waiting ends with the group.
    m_state->group_alive = false;
    m_state->running = false;
    m_state->wait.wake();
}

void TkqAnimateGroup::add_change_animate(int x, int y, int w, int h, int duration)
{
    // The sixth value is the kind start_step() switches on: 0 for change, 1 for move, 2 for size.
    // Fields a kind does not use are zero.
    m_animate_list.append({x, y, w, h, duration, 0, false});
}

// The size is read when the step begins, not here, so a move after a resize keeps the new size.
void TkqAnimateGroup::add_move_animate(int x, int y, int duration)
{
    m_animate_list.append({x, y, 0, 0, duration, 1, false});
}

void TkqAnimateGroup::add_size_animate(int w, int h, bool keep_center, int duration)
{
    m_animate_list.append({0, 0, w, h, duration, 2, keep_center});
}

void TkqAnimateGroup::start_step(qsizetype index)
{
    // Steps of an unknown kind are passed over.
    for (; index < m_animate_list.size(); ++index) {
        const Step &s = m_animate_list[index];
        // Cast without the limit, -1 would become 4294967295 ms.
        const auto duration = static_cast<uint32_t>(std::max(0, s.duration));
        const int tag = static_cast<int>(index);
        switch (s.kind) {
        case 0:
            m_animate->change_to(s.x, s.y, s.w, s.h, duration, tag);
            break;
        case 1:
            m_animate->move_to(s.x, s.y, duration, tag);
            break;
        case 2:
            m_animate->size_to(s.w, s.h, s.keep_center, duration, tag);
            break;
        default:
            continue;
        }
        m_animate->start();
        return;
    }
    // Reached when no playable step is left; without this run() would keep waiting.
    m_state->running = false;
    m_state->wait.wake();
}

void TkqAnimateGroup::run(TkqAnimateProgressEvent progress_callback)
{
    m_animate->OnAnimateProgress = std::move(progress_callback);
    const std::shared_ptr<RunState> state = m_state;
    state->running = false;
    if (!m_animate_list.isEmpty()) {
        // Set before start_step(), which clears it again if it finds nothing to play.
        state->running = true;
        start_step(0);
    }
    // From here on the group may be freed by what runs meanwhile.
    state->wait.wait_until([&state] { return !state->running; });
}

// ---- TkqAnimateAsyncGroup ---------------------------------------------------

struct TkqAnimateAsyncGroup::RunState {
    int running = 0;
    TkqKitWait wait;
};

TkqAnimateAsyncGroup::TkqAnimateAsyncGroup() : m_state(std::make_shared<RunState>()) {}

// A zero count meets the condition of a run() still waiting, which goes on with its own reference
// to the state.
TkqAnimateAsyncGroup::~TkqAnimateAsyncGroup()
{
    m_state->running = 0;
    m_state->wait.wake();
}

TkqAnimate *TkqAnimateAsyncGroup::add(QWidget *control)
{
    // Held by pointer, so the address handed out stays valid when the vector grows.
    m_animate_list.push_back(std::make_unique<TkqAnimate>(control));
    return m_animate_list.back().get();
}

void TkqAnimateAsyncGroup::add_change_animate(QWidget *control, int x, int y, int w, int h, int duration)
{
    // Read before add() lengthens the list, so the tag equals the new entry's index. Start bounds
    // and clock are taken now, unlike in the sequential group, so run() should follow soon.
    const int tag = static_cast<int>(m_animate_list.size());
    add(control)->change_to(x, y, w, h, static_cast<uint32_t>(std::max(0, duration)), tag);
}

void TkqAnimateAsyncGroup::add_move_animate(QWidget *control, int x, int y, int duration)
{
    const int tag = static_cast<int>(m_animate_list.size());
    add(control)->move_to(x, y, static_cast<uint32_t>(std::max(0, duration)), tag);
}

void TkqAnimateAsyncGroup::add_size_animate(QWidget *control, int w, int h, bool keep_center, int duration)
{
    const int tag = static_cast<int>(m_animate_list.size());
    add(control)->size_to(w, h, keep_center, static_cast<uint32_t>(std::max(0, duration)), tag);
}

void TkqAnimateAsyncGroup::add_expand_to_left_animate(QWidget *control, int w, int duration)
{
    const int tag = static_cast<int>(m_animate_list.size());
    add(control)->expand_to_left(w, static_cast<uint32_t>(std::max(0, duration)), tag);
}

void TkqAnimateAsyncGroup::add_alpha_animate(QWidget *form, int a, int duration)
{
    const int tag = static_cast<int>(m_animate_list.size());
    add(form)->alpha_to(a, static_cast<uint32_t>(std::max(0, duration)), tag);
}

void TkqAnimateAsyncGroup::run(TkqAnimateProgressEvent progress_callback)
{
    const std::shared_ptr<RunState> state = m_state;
    // The full count is set before the first start, so an early completion cannot end the wait
    // while others have yet to begin.
    state->running = static_cast<int>(m_animate_list.size());
    for (const auto &animate : m_animate_list) {
        animate->OnAnimateProgress = progress_callback;
        // Replaces a completion handler set earlier. It captures the shared state and nothing of
        // the group.
        animate->OnAnimateComplete = [state](TkqAnimate *, int) {
            if (--state->running <= 0)
                state->wait.wake();
        };
    }
    // Started by index: a handler may free the group while they start.
    for (std::size_t i = 0; state->running > 0 && i < m_animate_list.size(); ++i)
        m_animate_list[i]->start();
    state->wait.wait_until([&state] { return state->running <= 0; });
}

// ---- TkqAnimateImages -------------------------------------------------------

TkqAnimateImagesView::TkqAnimateImagesView(QWidget *owner) : QWidget(owner) {}

void TkqAnimateImagesView::set_image(const QPixmap &image)
{
    // A null picture leaves the last one in place. The size is in logical pixels: 200 x 100 at a
    // pixel ratio of 2 makes the view 100 x 50.
    if (!image.isNull()) {
        m_image = image;
        resize(image.deviceIndependentSize().toSize());
    }
    update();
}

void TkqAnimateImagesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(QPointF(0, 0), m_image);
}

TkqAnimateImages::TkqAnimateImages(TkqAnimateImagesView *image, const QList<QPixmap> *image_list, int duration)
    : m_image(image), m_image_list(image_list), m_duration(duration)
{
    const int n = std::max<int>(1, static_cast<int>(image_list ? image_list->size() : 1));
    // Half the time of one picture: 1000 ms for 10 pictures give a 50 ms tick. The list is kept by
    // pointer and must outlive this object.
    m_timer = new TkqKitTimer(std::max(1, duration / n / 2), [this] { step(); });
}

TkqAnimateImages::~TkqAnimateImages()
{
    delete m_timer;
}

int TkqAnimateImages::interval() const
{
    return m_timer->interval();
}

bool TkqAnimateImages::running() const
{
    return m_timer->enabled();
}

void TkqAnimateImages::start_animate()
{
    m_start_tc = tick_count();
    m_timer->set_enabled(true);
    // Shows the first picture without waiting for a tick.
    step();
}

void TkqAnimateImages::stop_animate()
{
    m_start_tc = 0;
    m_timer->set_enabled(false);
}

void TkqAnimateImages::step()
{
    if (!m_image_list || m_image_list->isEmpty())
        return;
    const int n = static_cast<int>(m_image_list->size());
    const uint64_t now = tick_count();
    const uint64_t elapsed = now - m_start_tc;
    int frame;
    if (elapsed < static_cast<uint64_t>(std::max(0, m_duration))) {
        // With 10 pictures over 1000 ms, 340 ms give 3.4, rounded to 3, so index 2. At 20 ms the
        // result would be -1, which is raised to 0.
        frame = std::max(0, round_half_even(static_cast<double>(n) * elapsed / m_duration) - 1);
    } else {
        frame = n - 1;
        // The next cycle counts from this tick, so a late tick does not make it skip pictures.
        m_start_tc = now;
    }
    if (frame != m_cur_idx) {
        if (m_image)
            m_image->set_image(m_image_list->at(frame));
        m_cur_idx = frame;
    }
}
