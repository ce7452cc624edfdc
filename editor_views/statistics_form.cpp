/*
 * Counts words, characters and reading time on a worker and shows them in a small frameless panel
 * that paints its own separators and close cross. Each request raises m_generation and hands the
 * worker copies of its input; the result comes back through the main thread's queue and is shown
 * only if its number is still the current one. New texts change the label widths, so every
 * accepted result also runs the layout, which sets the window size and the close square used by
 * painting and mouse handling. The free functions at the end reach the single window through the
 * navigation manager.
 */
#include "editor_views/statistics_form.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/markdown_utils.h"
#include "library/navi_mgr.h"
#include "library/navi_windows.h"
#include "library/reading_time.h"
#include "library/sheets.h"
#include "ui/colors.h"
#include "ui/window_move.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

#include <mutex>

namespace {

// Guards the gate, which is set by one thread and read by the counting workers.
std::mutex g_statistics_gate_lock;
TStatisticsForm::TCountGate g_statistics_gate;

// Returns a copy, so the gate is called without the lock. A gate that makes its worker wait would
// otherwise also block set_count_gate and the other workers.
TStatisticsForm::TCountGate statistics_count_gate()
{
    std::lock_guard guard(g_statistics_gate_lock);
    return g_statistics_gate;
}

// The one window, made on first use through the navigation manager.
TStatisticsForm *statistics_form_instance()
{
    // Null when the manager has no window or one of another type; the callers test for it.
    return dynamic_cast<TStatisticsForm *>(navi_mgr().statistics_form());
}

QString statistics_ui_text(const QString &key)
{
    return lang_res().get(key);
}

} // namespace

void TStatisticsForm::set_count_gate(TCountGate gate)
{
    std::lock_guard guard(g_statistics_gate_lock);
    g_statistics_gate = std::move(gate);
}

TStatisticsForm::TStatisticsForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    // A floating panel above the other windows that never takes the focus
    // from the editor.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    set_show_close(false);
}

TStatisticsForm::~TStatisticsForm()
{
    // In a destructor this call reaches this class's own version. It is harmless after an earlier
    // do_uninit, since the pointers are null by then.
    do_uninit();
}

void TStatisticsForm::do_init()
{
    for (QLabel **label :
         {&m_lbl_word_count, &m_lbl_words, &m_lbl_char_count, &m_lbl_chars, &m_lbl_time, &m_lbl_readingtime}) {
        *label = new QLabel(this);
        (*label)->setTextFormat(Qt::PlainText);
        // Presses reach the window, which drags itself; moves keep the
        // close button's hover right.
        (*label)->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The starting texts go in before the layout below, which measures the labels by their texts.
    m_lbl_word_count->setText(QStringLiteral("0"));
    m_lbl_char_count->setText(QStringLiteral("0"));
    m_lbl_time->setText(reading_time_text(0));
    m_lbl_words->setText(statistics_ui_text(statistics_words_key(0)));
    m_lbl_chars->setText(statistics_ui_text(statistics_chars_key(0)));
    m_lbl_readingtime->setText(statistics_ui_text(QStringLiteral("reading_time")));
    // Colours and layout do nothing while the labels are missing, so they are run here once the
    // labels exist.
    do_theme_changed();
    do_ppi_changed();
}

void TStatisticsForm::do_uninit()
{
    for (QLabel **label :
         {&m_lbl_word_count, &m_lbl_words, &m_lbl_char_count, &m_lbl_chars, &m_lbl_time, &m_lbl_readingtime}) {
        // Deleted and set to null together, so a test of one label in the other methods stands for
        // all six.
        delete *label;
        *label = nullptr;
    }
}

void TStatisticsForm::do_theme_changed()
{
    if (!m_lbl_word_count)
        return;
    const TkqColors &c = colors();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit_qcolor(c.statistics_background()));
    setPalette(pal);
    // Changes a copy of the label's own palette, so its other colours stay as they are.
    const auto paint = [](QLabel *label, TColor color) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, kit_qcolor(color));
        label->setPalette(p);
    };
    for (QLabel *label : {m_lbl_word_count, m_lbl_char_count, m_lbl_time})
        paint(label, c.statistics_number());
    for (QLabel *label : {m_lbl_words, m_lbl_chars, m_lbl_readingtime})
        paint(label, c.statistics_text());
    update();
}

// Sets the fonts and fits each label to its text. do_ppi_changed relies on the sizes this leaves,
// so it has to run before any label is placed.
void TStatisticsForm::set_label_fonts()
{
    const auto apply = [this](QLabel *label, int pt) {
        QFont font = label->font();
        set_default_ui_font(font);
        font.setPointSize(scale_font_size(pt));
        label->setFont(font);
        label->adjustSize();
    };
    for (QLabel *label : {m_lbl_word_count, m_lbl_char_count, m_lbl_time})
        apply(label, 14);
    for (QLabel *label : {m_lbl_words, m_lbl_chars, m_lbl_readingtime})
        apply(label, 10);
}

// Lays the whole window out: fonts first, then the window size from the widest label, then the
// labels from top to bottom, then the close square. It also runs after each accepted count, not
// just when the scale changes.
void TStatisticsForm::do_ppi_changed()
{
    if (!m_lbl_word_count)
        return;
    set_label_fonts();
    int widest = 0;
    for (QLabel *label : {m_lbl_word_count, m_lbl_words, m_lbl_char_count, m_lbl_chars, m_lbl_time, m_lbl_readingtime})
        widest = std::max(widest, label->width());
    // At a scale of 1, a widest label of 80 gives max(120, 110) = 120, and one of 100 gives 130.
    // The height does not depend on the texts.
    const int client_width = std::max(scale(120), widest + scale(30));
    const int client_height = scale(215);
    if (size() != QSize(client_width, client_height))
        resize(client_width, client_height);
    // Returns the y just below the label, which is the top of the next one when no gap is added.
    const auto centre = [client_width](QLabel *label, int top) {
        label->move((client_width - label->width()) / 2, top);
        return top + label->height();
    };
    // Each number sits directly on its caption, with a gap of 22 between the pairs. At a scale of
    // 1, with numbers 20 high and captions 15 high, the tops are 18 and 38, then 53 + 22 = 75 for
    // the next number.
    int y = centre(m_lbl_word_count, scale(18));
    y = centre(m_lbl_words, y);
    y = centre(m_lbl_char_count, y + scale(22));
    y = centre(m_lbl_chars, y);
    y = centre(m_lbl_time, y + scale(22));
    centre(m_lbl_readingtime, y);
    // The close square sits in the top right corner, so it has to follow each change of the width.
    const qreal side = scale(18);
    m_close_rect = QRectF(client_width - side, 0, side, side);
    update();
}

void TStatisticsForm::do_language_changed()
{
    // apply_result looks the captions up again, so a recount also brings them into the new
    // language.
    update_statistics(m_sheets);
}

void TStatisticsForm::update_statistics(const TkqStringArray &sheet_guids)
{
    // Kept for the recounts that name no sheets: a language change, a sheet or option message, and
    // the overload without arguments.
    m_sheets = sheet_guids;
    ++m_generation;
    // Local-folder sheets live on this thread: their texts are taken here,
    // the stored ones are read by the worker.
    start_count(sheet_guids, sheets().local_sheet_texts(sheet_guids), QString(), true);
}

void TStatisticsForm::update_statistics(const QString &content)
{
    // Sheet and text requests share this counter, so a text request also outdates a sheet count
    // still running. It has to go up before start_count, which copies the number.
    ++m_generation;
    start_count({}, {}, content, false);
}

void TStatisticsForm::update_statistics()
{
    update_statistics(m_sheets);
}

void TStatisticsForm::start_count(const TkqStringArray &sheet_guids, const TkqDict &local, const QString &content,
                                  bool of_sheets)
{
    // The number and the reading speed are read here on the calling thread; the worker sees only
    // copies.
    const int generation = m_generation;
    const int speed = option().reading_speed();
    // The window may be gone before the count is done. The worker just carries this pointer along,
    // and it is tested on the main thread.
    const QPointer<TStatisticsForm> self(this);
    // The worker only counts; the window is touched back on the main thread.
    TkqThread::execute_in_thread([self, generation, speed, sheet_guids, local, content, of_sheets] {
        if (const TCountGate gate = statistics_count_gate())
            gate(generation);
        const QString text = of_sheets ? TkqSheets::join_sheets_content(sheet_guids, local) : content;
        quint32 chars = 0;
        quint32 words = 0;
        // The characters are filled in first and the words second, while apply_result takes the
        // words first. Both have the same type, so the compiler would not notice a swap.
        TkqMarkdownUtils::statistics(text, 0, 0, chars, words);
        const QString time_text = reading_time_text_for(words, speed);
        TkqThread::dispatch_to_main_thread([self, generation, words, chars, time_text] {
            if (self)
                self->apply_result(generation, words, chars, time_text);
        });
    });
}

// Runs on the main thread, where the requests also raise m_generation, so the comparison needs no
// lock. If request 6 is made while 5 is being counted, 5 is dropped whether it arrives before or
// after 6.
void TStatisticsForm::apply_result(int generation, quint32 words, quint32 chars, const QString &time_text)
{
    // A newer request was made meanwhile: its result is the one to show.
    if (generation != m_generation || !m_lbl_word_count) {
        // A result that comes in after do_uninit, with no labels left to fill, is counted here
        // too.
        ++m_dropped_results;
        return;
    }
    m_lbl_word_count->setText(statistics_count_text(words));
    m_lbl_words->setText(statistics_ui_text(statistics_words_key(words)));
    m_lbl_char_count->setText(statistics_count_text(chars));
    m_lbl_chars->setText(statistics_ui_text(statistics_chars_key(chars)));
    m_lbl_time->setText(time_text);
    m_lbl_readingtime->setText(statistics_ui_text(QStringLiteral("reading_time")));
    // The new texts may be wider or narrower, so the labels are measured and centred again and the
    // window resized if needed.
    do_ppi_changed();
}

void TStatisticsForm::show_noactive()
{
    // Has to be set before show(), which looks at it when the window appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
}

void TStatisticsForm::place_and_show()
{
    // Without a shell or a main window the default place is worked out from 0, 0, and no window is
    // activated afterwards.
    IkqNaviShell *shell = navi_mgr().shell();
    QWidget *main = shell ? shell->main_form() : nullptr;
    int anchor_x = 0;
    int default_top = 0;
    if (main) {
        // Not frameGeometry(): see TkqBaseForm::showEvent.
        const QRect m = main->geometry();
        const int editor_right = shell->editor_right();
        // editor_right counts from the main window's left edge, and 0 means its right edge is used
        // instead. With left 100 and editor_right 700 the anchor is 800, so a panel 120 wide
        // starts at 680.
        anchor_x = editor_right != 0 ? m.left() + editor_right : m.left() + m.width();
        default_top = m.top() + scale_for_form(25, main);
    }
    QRect stored;
    // If nothing is assigned here, stored remains an empty rectangle, which fails the test below
    // and leads to the default place.
    reporting_db_errors([&] { stored = text_to_rect(db().load_info(kStatisticsWindowPosKey)); });
    const QScreen *on = screen();
    const QRect work = on ? on->availableGeometry() : QRect();
    // The stored corner must lie at least 50 pixels inside the right and bottom edges of the work
    // area: on one of 1920 by 1080 at 0, 0, left must be below 1870 and top below 1030. Without a
    // screen the limits are negative and the default place is taken. The stored size is only
    // checked for being positive; the layout sets the real one.
    const bool usable = stored.left() > 0 && stored.top() > 0 && stored.width() > 0 && stored.height() > 0 &&
                        stored.left() < work.left() + work.width() - 50 &&
                        stored.top() < work.top() + work.height() - 50;
    if (usable)
        move(stored.topLeft());
    else
        move(anchor_x - width(), default_top);
    show_noactive();
    // Comes after the show, so the main window ends up active even where the window manager
    // activated the panel.
    if (main)
        main->activateWindow();
}

bool TStatisticsForm::event(QEvent *event)
{
    // The cast below is valid only for this event type.
    if (event->type() == TkqMessageEvent::event_type()) {
        switch (static_cast<TkqMessageEvent *>(event)->msg()) {
        case MSG_OPTION_READING_SPEED:
        case MSG_SHEET_CHANGED:
        case MSG_SHEET_REFRESH:
        case MSG_SHEET_SAVED:
            // The texts or the reading speed may have changed, so the remembered sheets are
            // counted afresh. Returning true keeps these messages from the base class.
            update_statistics(m_sheets);
            return true;
        default:
            break;
        }
    }
    return TkqBaseForm::event(event);
}

void TStatisticsForm::paintEvent(QPaintEvent *event)
{
    TkqBaseForm::paintEvent(event);
    // The separators are placed by the captions, so there is nothing to draw without them.
    if (!m_lbl_words)
        return;
    const TkqColors &c = colors();
    QPainter p(this);
    QPen line(kit_qcolor(c.statistics_line()));
    line.setWidth(scale(1));
    p.setPen(line);
    for (const QLabel *caption : {m_lbl_words, m_lbl_chars}) {
        // bottom() of a QRect is its last row inside, hence the + 1. A caption at 38 and 15 high
        // ends at 52, so at a scale of 1 the line is drawn at 63, near the middle of the 22 pixel
        // gap.
        const int y = caption->geometry().bottom() + 1 + scale(10);
        p.drawLine(scale(15), y, width() - scale(15), y);
    }
    // The close cross appears only while the mouse is over the window.
    if (!m_mousein)
        return;
    // Switched on only now, for the slanted strokes; the straight separators are drawn without it.
    p.setRenderHint(QPainter::Antialiasing);
    int alpha = 255;
    // The pressed look goes before the hover look, as both flags can be set at once.
    if (m_down_close) {
        const TColor fill = c.group_button_mousedown_background(alpha);
        p.fillRect(m_close_rect, tcolor_to_qcolor(fill, alpha));
    } else if (m_in_close) {
        const TColor fill = c.group_button_highlight_background(alpha);
        p.fillRect(m_close_rect, tcolor_to_qcolor(fill, alpha));
    }
    // At a scale of 1 and a width of 120 the square is centred on 111, 9, so the first stroke runs
    // from 108, 12 to 114, 6.
    const qreal half = scale(6) / 2.0;
    const QPointF mid = m_close_rect.center();
    QPen cross(kit_qcolor(c.button_line()));
    cross.setWidthF(scale(1));
    p.setPen(cross);
    p.drawLine(QPointF(mid.x() - half, mid.y() + half), QPointF(mid.x() + half, mid.y() - half));
    p.drawLine(QPointF(mid.x() + half, mid.y() + half), QPointF(mid.x() - half, mid.y() - half));
}

void TStatisticsForm::showEvent(QShowEvent *event)
{
    TkqBaseForm::showEvent(event);
    raise();
    update();
}

void TStatisticsForm::closeEvent(QCloseEvent *event)
{
    // Only a shown window has a place worth keeping.
    if (isVisible()) {
        // place_and_show reads this back under the same key and moves the window to its top left
        // corner.
        const QRect bounds = geometry();
        reporting_db_errors([&] { db().save_info(kStatisticsWindowPosKey, bounds); });
    }
    // Hidden, never freed: the navigation manager keeps the one window.
    TkqBaseForm::closeEvent(event);
}

void TStatisticsForm::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked out, so the 6 of the number pad works as well. Ctrl must be the
    // only other modifier: Ctrl+Shift+6 goes on to the base class.
    if (event->key() == Qt::Key_6 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        close();
        event->accept();
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

void TStatisticsForm::mousePressEvent(QMouseEvent *event)
{
    // A press in the close square is only noted here, and the early return keeps it from starting
    // a window move.
    if (event->button() == Qt::LeftButton && m_close_rect.contains(event->position())) {
        m_down_close = true;
        update();
        return;
    }
    TkqBaseForm::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        start_window_move(this, event->globalPosition());
}

void TStatisticsForm::mouseReleaseEvent(QMouseEvent *event)
{
    // The pressed state is cleared wherever the button is let go. The window closes only if press
    // and release both fall in the square, so dragging out of it first calls the close off.
    const bool was_down = m_down_close;
    if (was_down) {
        m_down_close = false;
        update();
    }
    if (was_down && m_close_rect.contains(event->position())) {
        close();
        return;
    }
    TkqBaseForm::mouseReleaseEvent(event);
}

void TStatisticsForm::mouseMoveEvent(QMouseEvent *event)
{
    m_mousein = true;
    const bool in_close = m_close_rect.contains(event->position());
    // Repaints only when the pointer enters or leaves the square, not on each move. Mouse
    // tracking, set in the constructor, delivers moves without a pressed button.
    if (in_close != m_in_close) {
        m_in_close = in_close;
        update();
    }
    TkqBaseForm::mouseMoveEvent(event);
}

void TStatisticsForm::enterEvent(QEnterEvent *event)
{
    m_mousein = true;
    update();
    TkqBaseForm::enterEvent(event);
}

void TStatisticsForm::leaveEvent(QEvent *event)
{
    // Clearing the pressed state as well means that a release after this no longer closes the
    // window.
    m_in_close = false;
    m_down_close = false;
    m_mousein = false;
    update();
    TkqBaseForm::leaveEvent(event);
}

TStatisticsForm *create_statistics_form()
{
    return TkqBaseForm::Create<TStatisticsForm>(nullptr);
}

void show_statistics_form(const TkqStringArray &sheet_guids)
{
    TStatisticsForm *form = statistics_form_instance();
    if (!form)
        return;
    // The count starts before the window is placed, so the result may arrive before or after it is
    // shown.
    form->update_statistics(sheet_guids);
    form->set_show_close(false);
    // Two hops: the window is placed once what the caller set in motion
    // (a menu closing, the list repainting) has run.
    const QPointer<TStatisticsForm> guard(form);
    // The window could be deleted between the hops, so the guard is tested at the last one.
    TkqThread::dispatch_to_main_thread([guard] {
        TkqThread::dispatch_to_main_thread([guard] {
            if (guard)
                guard->place_and_show();
        });
    });
}

void update_statistics_form_for_sheets(const TkqStringArray &sheet_guids)
{
    TStatisticsForm *form = statistics_form_instance();
    // While hidden the window also keeps its old sheet list; show_statistics_form passes a new
    // one.
    if (form && form->isVisible())
        form->update_statistics(sheet_guids);
}

void update_statistics_form_for_content(const QString &content)
{
    TStatisticsForm *form = statistics_form_instance();
    // A hidden window starts no worker, so a changing selection costs nothing then.
    if (form && form->isVisible())
        form->update_statistics(content);
}

void refresh_statistics_form_frame()
{
    TStatisticsForm *form = statistics_form_instance();
    if (form && form->isVisible())
        form->raise();
}

void close_statistics_form()
{
    TStatisticsForm *form = statistics_form_instance();
    // Goes through closeEvent, which stores the place if the window is visible and leaves the
    // stored one alone if it is hidden.
    if (form)
        form->close();
}
