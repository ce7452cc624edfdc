// Showing and hiding the side panes, at once or as a slide of snapshots,
// and the window's width that makes them come and go.

#include "app/main_panel.h"
#include "app/main_panel_slides.h"

#include "ai/views/chat_selection_menu.h"
#include "core/delay.h"
#include "editor/rv_editor.h"
#include "editor_views/type_ahead.h"
#include "ui/base_form.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"
#include "ui/menu_bar.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <utility>

// ---- Without widgets ---------------------------------------------------------------

TkqPaneFit fit_side_pane(int pane_width, int cap, int half_general_min, int splitter_width, int other_side, int floor,
                         int floor_width, int panel_width)
{
    TkqPaneFit fit;
    fit.pane_width = pane_width;
    fit.needed = std::min(cap, pane_width) + half_general_min + splitter_width + other_side;
    if (fit.needed < floor) {
        if (floor_width > 0)
            fit.pane_width = floor_width;
        fit.needed = floor;
    }
    if (panel_width < fit.needed) {
        fit.pane_width = std::min(fit.pane_width, cap);
        fit.grow = true;
    }
    return fit;
}

int slide_value(int start, int end, int64_t elapsed_ms)
{
    if (elapsed_ms >= kSideSlideMs)
        return end;
    const float t = elapsed_ms <= 0 ? 0.0f : float(elapsed_ms) / float(kSideSlideMs);
    return start + int(std::lround(t * float(end - start)));
}

namespace {

int slide_shot_width(const QImage *image)
{
    return image && !image->isNull() ? int(image->deviceIndependentSize().width()) : 0;
}

// The leftmost or rightmost columns of a snapshot, copied as they are.
void slide_copy_columns(QPainter &p, const QImage &image, int to_x, int columns, bool from_right)
{
    const qreal dpr = image.devicePixelRatio();
    const int shot_w = slide_shot_width(&image);
    columns = std::min(columns, shot_w);
    if (columns <= 0)
        return;
    const int src_x = from_right ? shot_w - columns : 0;
    const QRectF source(src_x * dpr, 0, columns * dpr, image.height());
    p.drawImage(QRectF(to_x, 0, columns, image.deviceIndependentSize().height()), image, source);
}

// The editor's colour where the editor's snapshot will not lie: each pixel
// is written once.
void slide_fill_around(QPainter &p, const QRect &area, const QRect &shot, const QColor &color)
{
    for (const QRect &r : QRegion(area).subtracted(QRegion(shot)))
        p.fillRect(r, color);
}

QRect slide_shot_rect(const QImage *shot, int x, int max_width)
{
    if (!shot || shot->isNull())
        return QRect();
    const int w = std::min(slide_shot_width(shot), max_width);
    return w > 0 ? QRect(x, 0, w, int(shot->deviceIndependentSize().height())) : QRect();
}

} // namespace

void paint_slide_frame(QPainter &p, const TkqSlideFrame &f)
{
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (f.library) {
        const int x = f.ev_left;
        const int s = f.splitter_width;
        const int fill_from = x < s ? x : x - s;
        const QRect shot = slide_shot_rect(f.editor_shot, f.editor_x, f.width);
        if (fill_from <= f.width)
            slide_fill_around(p, QRect(fill_from, 0, f.width - fill_from, f.height), shot, f.editor_color);
        if (x > 0 && f.library_shot)
            slide_copy_columns(p, *f.library_shot, 0, x, false);
        if (!shot.isEmpty())
            p.drawImage(QPointF(f.editor_x, 0), *f.editor_shot);
        return;
    }
    const int r = f.editorview_left + f.ev_width;
    const int fill_to = std::min(r, f.width);
    // Never past the chat's edge: the chat's columns come next.
    const QRect shot = slide_shot_rect(f.editor_shot, f.editor_x, r - f.editor_x);
    if (fill_to > f.editorview_left)
        slide_fill_around(p, QRect(f.editorview_left, 0, fill_to - f.editorview_left, f.height), shot, f.editor_color);
    if (!shot.isEmpty())
        slide_copy_columns(p, *f.editor_shot, f.editor_x, shot.width(), false);
    if (r < f.width && f.chat_shot)
        slide_copy_columns(p, *f.chat_shot, r, f.width - r, true);
}

// ---- The panel's watch on its panes and the wheel ------------------------------------

namespace {

class SidePaneSlideWatch : public QObject
{
public:
    explicit SidePaneSlideWatch(TkqMainPanel *panel) : QObject(panel), m_panel(panel)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            if (watched == m_panel->libview())
                m_panel->libview_resized();
            else if (watched == m_panel->aichatview())
                m_panel->aichatview_resized();
        } else if (event->type() == QEvent::Wheel) {
            on_wheel(watched, static_cast<QWheelEvent *>(event));
        }
        return false;
    }

private:
    void on_wheel(QObject *watched, QWheelEvent *event)
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        const int x = event->angleDelta().x();
        if (!widget || x == 0 || (widget != m_panel && !m_panel->isAncestorOf(widget)))
            return;
        // A real turn travels up the parents as copies: one turn, one step.
        if (event->spontaneous() && event->timestamp() == m_last_timestamp)
            return;
        m_last_timestamp = event->spontaneous() ? event->timestamp() : 0;
        // The toolkit counts a turn to the left as positive.
        m_panel->on_mouse_hwheel(-x);
    }

    TkqMainPanel *m_panel;
    quint64 m_last_timestamp = 0;
};

QImage slide_blank_shot(TColor color)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(kit_qcolor(color));
    return image;
}

// A widget drawn by itself, shown or not; a widget of no size gives no
// picture, so it answers a pixel of its colour.
QImage slide_grab(QWidget *widget, TColor color)
{
    QImage image = widget->grab().toImage();
    if (image.isNull())
        return slide_blank_shot(color);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

void TkqMainPanel::setup_side_pane_slides()
{
    set_edge_align(m_libview, TkqAlign::left);
    m_splitter->set_align(TkqAlign::left);
    set_edge_align(m_aichatview, TkqAlign::right);
    m_splitter2->set_align(TkqAlign::right);
    m_splitter2->OnCanResize = [this](TkqSplitter *, int &new_size, bool &accept) {
        aichat_splitter_can_resize(new_size, accept);
    };
    m_animating_timer = new TkqKitTimer(
        kSideSlideTickMs, [this] { animating_timer_tick(); }, this);
    // A coarse timer would fire in uneven steps of up to 5% of its interval.
    if (auto *timer = m_animating_timer->findChild<QTimer *>())
        timer->setTimerType(Qt::PreciseTimer);
    m_side_pane_watch = new SidePaneSlideWatch(this);
}

// A slide cut short by the panel's end leaves nothing running.
void TkqMainPanel::stop_side_pane_slides()
{
    delete m_side_pane_watch;
    m_side_pane_watch = nullptr;
    if (m_animating_timer)
        m_animating_timer->set_enabled(false);
    m_animating_hide_lib = m_animating_show_lib = false;
    m_animating_hide_chat = m_animating_show_chat = false;
    m_pending_width_check = TkqWidthCheck::none;
    m_toggle_library_after_slide = m_toggle_aichat_after_slide = false;
    free_slide_snapshots();
    type_ahead().resume(window(), nullptr);
}

// ---- Sizes ----------------------------------------------------------------------------

void TkqMainPanel::libview_resized()
{
    if (!m_libview || m_libview->width() == m_last_libwidth)
        return;
    do_place_controls();
    m_last_libwidth = m_libview->width();
}

void TkqMainPanel::aichatview_resized()
{
    if (!m_aichatview || m_aichatview->width() == m_last_aichatwidth)
        return;
    do_place_controls();
    m_last_aichatwidth = m_aichatview->width();
}

void TkqMainPanel::fit_window_for(bool library)
{
    const int half = int(std::lround(m_editorview->general_min_width() * 0.5));
    TkqPaneFit fit;
    QWidget *pane = library ? static_cast<QWidget *>(m_libview) : m_aichatview;
    QWidget *other_pane = library ? static_cast<QWidget *>(m_aichatview) : m_libview;
    TkqSplitter *other_splitter = library ? m_splitter2 : m_splitter;
    const int other = other_pane->isHidden() ? 0 : other_pane->width() + other_splitter->width();
    if (library)
        fit = fit_side_pane(
            m_libview->width(), scale(520), half, m_splitter->width(), other, scale(804), scale(400), width());
    else
        fit =
            fit_side_pane(m_aichatview->width(), scale(300), half, m_splitter2->width(), other, scale(804), 0, width());
    // The window grows no wider than its work area: what it lacks comes off
    // the pane being shown, down to its least width, then the other side
    // pane gives way as it does when the window narrows.
    if (fit.grow && m_form && m_form != this) {
        const QRect area = work_area_of(m_form);
        const int room = area.width() - (m_form->width() - width());
        if (!area.isEmpty() && fit.needed > room) {
            const int least = library ? m_splitter->MinSize : m_splitter2->MinSize;
            const int narrower = std::max(std::min(least, fit.pane_width), fit.pane_width - (fit.needed - room));
            fit.needed -= fit.pane_width - narrower;
            fit.pane_width = narrower;
            if (fit.needed > room && other > 0) {
                if (library) {
                    hide_aichatview(false, false);
                    m_last_auto_hide_aichat = true;
                } else {
                    hide_libview(false);
                    m_last_auto_hide_lib = true;
                }
                fit.needed -= other;
            }
            fit.needed = std::min(fit.needed, room);
            fit.grow = width() < fit.needed;
        }
    }
    if (fit.pane_width != pane->width())
        pane->resize(fit.pane_width, pane->height());
    if (!fit.grow)
        return;
    // The panel fills the window's client area: the window grows by what
    // the panel lacks. A window that lays the panel out later finds it
    // already at its size.
    if (m_form && m_form != this) {
        const bool was_growing = std::exchange(m_growing_for_pane, true);
        m_form->resize(m_form->width() + fit.needed - width(), m_form->height());
        keep_on_work_area(m_form);
        m_growing_for_pane = was_growing;
    }
    if (width() < fit.needed)
        resize(fit.needed, height());
}

// ---- Snapshots and the slide's clock ----------------------------------------------------

void TkqMainPanel::take_editor_snapshot()
{
    const int screen_x = m_editorview->get_snapshot_of_editor(m_animating_editor_buf);
    if (m_animating_editor_buf.isNull())
        m_animating_editor_buf = slide_blank_shot(m_editorview->Color());
    // The view answers in screen pixels; the slide works in the panel's.
    const int offset = screen_x - m_editorview->mapToGlobal(QPoint(0, 0)).x();
    m_animating_start_editor_left = offset + m_editorview->x();
    m_animating_editor_left = m_animating_start_editor_left;
}

void TkqMainPanel::start_slide()
{
    // The slide hides the editor view, and the focus would pass on to the
    // next field (the chat's box): the keys typed meanwhile wait for the
    // editor instead. The window's own focus: while the window manager
    // resizes it the window is not active.
    QWidget *focus = window()->focusWidget();
    if (focus && (focus == m_editorview || m_editorview->isAncestorOf(focus)))
        type_ahead().pause(window());
    m_editorview->begin_sliding();
    m_animating_start_tc = tick_count();
    m_animating_editor_left = m_animating_start_editor_left;
    m_animating_ev_left = m_animating_start_ev_left;
    m_animating_ev_width = m_animating_start_ev_width;
    m_animating_timer->set_enabled(true);
}

void TkqMainPanel::free_slide_snapshots()
{
    m_animating_libview_buf = QImage();
    m_animating_editor_buf = QImage();
    m_animating_aichat_buf = QImage();
}

void TkqMainPanel::animating_timer_tick()
{
    if (!m_editorview) {
        m_animating_timer->set_enabled(false);
        return;
    }
    const int64_t elapsed = int64_t(tick_count() - m_animating_start_tc);
    const bool lib = library_sliding();
    const bool chat = chat_sliding();
    if (elapsed < kSideSlideMs) {
        m_animating_editor_left = slide_value(m_animating_start_editor_left, m_animating_end_editor_left, elapsed);
        if (lib)
            m_animating_ev_left = slide_value(m_animating_start_ev_left, m_animating_end_ev_left, elapsed);
        if (chat)
            m_animating_ev_width = slide_value(m_animating_start_ev_width, m_animating_end_ev_width, elapsed);
        update();
        return;
    }
    m_animating_timer->set_enabled(false);
    m_animating_editor_left = m_animating_end_editor_left;
    if (lib) {
        m_animating_ev_left = m_animating_end_ev_left;
        update();
        if (m_animating_hide_lib)
            finish_hide_libview();
        else
            finish_show_libview();
    }
    if (chat) {
        m_animating_ev_width = m_animating_end_ev_width;
        update();
        if (m_animating_hide_chat)
            finish_hide_aichatview();
        else
            finish_show_aichatview();
    }
    run_after_slides();
    if (!library_sliding() && !chat_sliding())
        type_ahead().resume(window(), m_editorview->editor());
}

TkqSlideFrame TkqMainPanel::slide_frame() const
{
    TkqSlideFrame f;
    f.library = library_sliding();
    f.width = width();
    f.height = height();
    f.editor_color = kit_qcolor(m_editorview ? m_editorview->Color() : colors().editor_background());
    f.library_shot = &m_animating_libview_buf;
    f.editor_shot = &m_animating_editor_buf;
    f.chat_shot = &m_animating_aichat_buf;
    f.editor_x = m_animating_editor_left;
    f.ev_left = m_animating_ev_left;
    f.splitter_width = m_splitter ? m_splitter->width() : 0;
    f.editorview_left = m_editorview ? m_editorview->x() : 0;
    f.ev_width = m_animating_ev_width;
    return f;
}

// The View menu's items and the menu bar's hide buttons follow the panes.
void TkqMainPanel::side_pane_menu_items_changed()
{
    update_library_menu_item();
    update_aichat_menu_item();
}

// ---- The library pane ---------------------------------------------------------------------

void TkqMainPanel::show_libview(bool animate)
{
    if (!m_libview || library_sliding() || !m_libview->isHidden())
        return;
    m_last_auto_hide_lib = false;
    fit_window_for(true);
    const int lw = m_libview->width();
    const int s = m_splitter->width();
    if (!animate) {
        m_splitter->show();
        m_libview->show();
        m_editorview->show();
        do_place_controls();
        side_pane_menu_items_changed();
        return;
    }
    m_libview->become_normal();
    m_libview->resize(lw, height());
    m_libview->place_controls();
    m_animating_libview_buf = slide_grab(m_libview, colors().library_background());
    m_animating_show_lib = true;
    take_editor_snapshot();
    m_animating_start_ev_left = 0;
    m_animating_end_ev_left = lw + s;
    int free_w = width() - lw - s;
    if (!m_aichatview->isHidden())
        free_w -= m_aichatview->width() + m_splitter2->width();
    m_animating_end_editor_width =
        std::min(free_w - scale(40), int(m_animating_editor_buf.deviceIndependentSize().width()));
    m_animating_end_editor_left = (free_w - m_animating_end_editor_width + scale(10)) / 2 + lw + s;
    start_slide();
    m_libview->hide();
    m_splitter->hide();
    m_editorview->hide();
    update();
}

void TkqMainPanel::hide_libview(bool animate)
{
    if (!m_libview || library_sliding() || m_libview->isHidden())
        return;
    if (!animate) {
        m_libview->hide();
        m_splitter->hide();
        m_editorview->show();
        do_place_controls();
        side_pane_menu_items_changed();
        return;
    }
    const int lw = m_libview->width();
    const int s = m_splitter->width();
    m_libview->become_normal();
    m_animating_libview_buf = slide_grab(m_libview, colors().library_background());
    m_animating_hide_lib = true;
    take_editor_snapshot();
    m_animating_start_ev_left = lw + s;
    m_animating_end_ev_left = 0;
    int free_w = width();
    if (!m_aichatview->isHidden())
        free_w -= m_aichatview->width() + m_splitter2->width();
    const int shot_w = int(m_animating_editor_buf.deviceIndependentSize().width());
    m_animating_end_editor_left = std::max(0, (free_w - shot_w + scale(10)) / 2);
    start_slide();
    m_libview->hide();
    m_splitter->hide();
    m_editorview->hide();
    update();
}

void TkqMainPanel::finish_hide_libview()
{
    m_editorview->end_sliding();
    m_editorview->show();
    do_place_controls();
    m_animating_hide_lib = false;
    free_slide_snapshots();
    m_editorview->focus_editor();
    side_pane_menu_items_changed();
}

void TkqMainPanel::finish_show_libview()
{
    m_editorview->end_sliding();
    m_splitter->show();
    m_libview->show();
    m_editorview->show();
    do_place_controls();
    m_editorview->focus_editor();
    m_animating_show_lib = false;
    free_slide_snapshots();
    side_pane_menu_items_changed();
}

void TkqMainPanel::switch_library()
{
    if (!m_libview)
        return;
    // Turned around mid-way a slide would jump; the user's key is not lost
    // for that: it acts once the slide ends.
    if (library_sliding()) {
        m_toggle_library_after_slide = !m_toggle_library_after_slide;
        return;
    }
    m_last_auto_hide_lib = false;
    if (m_libview->isHidden()) {
        show_libview(true);
    } else {
        hide_libview(true);
        // The room it leaves brings back a chat that gave way.
        if (m_pending_width_check == TkqWidthCheck::none)
            m_pending_width_check = TkqWidthCheck::fit;
    }
}

// ---- The chat pane ----------------------------------------------------------------------

void TkqMainPanel::show_aichatview(bool animate)
{
    if (!m_aichatview || chat_sliding() || !m_aichatview->isHidden())
        return;
    m_last_auto_hide_aichat = false;
    fit_window_for(false);
    const int cw = m_aichatview->width();
    const int s2 = m_splitter2->width();
    if (!animate) {
        m_aichatview->show();
        m_splitter2->show();
        m_editorview->show();
        m_editorview->set_scrollbar_right_margin(0);
        do_place_controls();
        side_pane_menu_items_changed();
        return;
    }
    m_aichatview->resize(cw, height());
    m_aichatview->get_snapshot(s2, m_animating_aichat_buf);
    m_animating_show_chat = true;
    take_editor_snapshot();
    m_animating_start_ev_width = m_editorview->width();
    m_animating_end_ev_width = m_editorview->width() - cw - s2;
    int free_w = width() - cw - s2;
    int lib_part = 0;
    if (!m_libview->isHidden()) {
        lib_part = m_libview->width() + m_splitter->width();
        free_w -= lib_part;
    }
    m_animating_end_editor_width =
        std::min(free_w - scale(40), int(m_animating_editor_buf.deviceIndependentSize().width()));
    m_animating_end_editor_left = (free_w - m_animating_end_editor_width + scale(10)) / 2 + lib_part;
    start_slide();
    m_aichatview->hide();
    m_splitter2->hide();
    m_editorview->hide();
    update();
}

void TkqMainPanel::hide_aichatview(bool animate, bool reset_width)
{
    if (ai_chat_float_menu_caller_exists())
        ai_chat_float_menu_caller().force_hide();
    if (!m_aichatview || chat_sliding() || m_aichatview->isHidden())
        return;
    if (!animate) {
        m_aichatview->hide();
        m_splitter2->hide();
        m_editorview->show();
        m_editorview->set_scrollbar_right_margin(scale(1));
        do_place_controls();
        side_pane_menu_items_changed();
    } else {
        const int cw = m_aichatview->width();
        const int s2 = m_splitter2->width();
        m_aichatview->get_snapshot2(s2, m_animating_aichat_buf);
        m_animating_hide_chat = true;
        take_editor_snapshot();
        // The editor area ends at the panel's edge, over the splitter too.
        m_animating_start_ev_width = m_editorview->width();
        m_animating_end_ev_width = m_editorview->width() + cw + s2;
        const int shot_w = int(m_animating_editor_buf.deviceIndependentSize().width());
        int end_x = 0;
        if (!m_libview->isHidden())
            end_x = (width() + scale(10) - m_libview->width() - m_splitter->width() - shot_w) / 2 + m_editorview->x();
        else
            end_x = (width() + scale(10) - shot_w) / 2;
        m_animating_end_editor_left = std::max(0, end_x);
        start_slide();
        m_aichatview->hide();
        m_splitter2->hide();
        m_editorview->hide();
        update();
    }
    if (reset_width) {
        const int w = scale(150) + m_splitter2->MinSize;
        m_aichatview->resize(w, m_aichatview->height());
        m_last_aichatwidth = w;
    }
}

void TkqMainPanel::finish_hide_aichatview()
{
    m_editorview->end_sliding();
    m_editorview->show();
    m_editorview->set_scrollbar_right_margin(scale(1));
    do_place_controls();
    m_animating_hide_chat = false;
    free_slide_snapshots();
    m_editorview->focus_editor();
    side_pane_menu_items_changed();
}

void TkqMainPanel::finish_show_aichatview()
{
    m_editorview->end_sliding();
    m_aichatview->show();
    m_splitter2->show();
    m_editorview->show();
    m_editorview->set_scrollbar_right_margin(0);
    do_place_controls();
    m_editorview->focus_editor();
    m_animating_show_chat = false;
    free_slide_snapshots();
    m_aichatview->update();
    side_pane_menu_items_changed();
}

void TkqMainPanel::switch_aichat()
{
    if (!m_aichatview)
        return;
    if (chat_sliding()) {
        m_toggle_aichat_after_slide = !m_toggle_aichat_after_slide;
        return;
    }
    m_last_auto_hide_aichat = false;
    if (m_aichatview->isHidden()) {
        show_aichatview(true);
    } else {
        hide_aichatview(true, false);
        if (m_pending_width_check == TkqWidthCheck::none)
            m_pending_width_check = TkqWidthCheck::fit;
    }
}

// Dragged to its minimum or below, the chat pane goes, and comes back
// wider than that minimum.
void TkqMainPanel::aichat_splitter_can_resize(int &new_size, bool &accept)
{
    if (!m_splitter2 || new_size > m_splitter2->MinSize)
        return;
    accept = false;
    m_splitter2->end_drag();
    hide_aichatview(true, true);
}

// ---- The window's right edge and the wheel -------------------------------------------------

void TkqMainPanel::check_sizing_width_dec(int new_width)
{
    if (!m_editorview || !m_libview || !m_aichatview)
        return;
    const int grow = m_form ? new_width - m_form->width() : 0;
    const double p = m_editorview->prefer_min_width();
    if (m_editorview->width() + grow >= 0.8 * p)
        return;
    if (!m_libview->isHidden() && !library_sliding()) {
        hide_libview(true);
        m_last_auto_hide_lib = true;
        // The slide may leave the editor too narrow still, with no further
        // resize to hide the chat.
        m_pending_width_check = TkqWidthCheck::narrower;
    } else if (m_libview->isHidden() && !library_sliding() && !m_aichatview->isHidden() && !chat_sliding()) {
        hide_aichatview(false, false);
        m_last_auto_hide_aichat = true;
    } else if (library_sliding() || chat_sliding()) {
        // The chat's end positions would be wrong under a running slide:
        // the check waits for its end.
        m_pending_width_check = TkqWidthCheck::narrower;
    }
}

void TkqMainPanel::check_sizing_width_inc(int new_width)
{
    if (!m_editorview || !m_libview || !m_aichatview)
        return;
    const int grow = m_form ? new_width - m_form->width() : 0;
    const double p = m_editorview->prefer_min_width();
    const int d = width() + grow - m_libview->width();
    if (d <= 0.8 * p)
        return;
    // A pane still sliding out comes back once its slide ends.
    if ((m_last_auto_hide_aichat && chat_sliding()) || (m_last_auto_hide_lib && library_sliding())) {
        m_pending_width_check = TkqWidthCheck::wider;
        return;
    }
    if (m_last_auto_hide_aichat && m_aichatview->isHidden()) {
        show_aichatview(false);
        m_last_auto_hide_aichat = false;
        return;
    }
    // A chat hidden by hand does not keep the library from coming back.
    if (m_last_auto_hide_lib && !m_last_auto_hide_aichat && m_libview->isHidden()) {
        show_libview(true);
        m_last_auto_hide_lib = false;
    }
}

// What waited for the slides' end: the user's toggles first, then the
// window's width as it is now (once the toggles' own slides end).
void TkqMainPanel::run_after_slides()
{
    if (library_sliding() || chat_sliding())
        return;
    if (std::exchange(m_toggle_library_after_slide, false))
        switch_library();
    if (std::exchange(m_toggle_aichat_after_slide, false))
        switch_aichat();
    if (library_sliding() || chat_sliding())
        return;
    const TkqWidthCheck check = m_pending_width_check;
    m_pending_width_check = TkqWidthCheck::none;
    const int form_width = m_form ? m_form->width() : width();
    if (check == TkqWidthCheck::narrower)
        check_sizing_width_dec(form_width);
    else if (check == TkqWidthCheck::wider)
        check_sizing_width_inc(form_width);
    else if (check == TkqWidthCheck::fit)
        fit_side_panes();
}

void TkqMainPanel::fit_side_panes()
{
    if (!m_editorview || !m_libview || !m_aichatview || !isVisible() || m_growing_for_pane)
        return;
    if (library_sliding() || chat_sliding()) {
        m_pending_width_check = TkqWidthCheck::fit;
        return;
    }
    // The editor's least room: what a pane may leave it when it is shown.
    const int least = int(std::lround(m_editorview->general_min_width() * 0.5));
    const int lib_room = m_libview->width() + m_splitter->width();
    const int chat_room = m_aichatview->width() + m_splitter2->width();
    const auto editor_room = [&] {
        int w = width();
        if (!m_libview->isHidden())
            w -= lib_room;
        if (!m_aichatview->isHidden())
            w -= chat_room;
        return w;
    };
    // Narrower: the library gives way first, then the chat, both at once in
    // one step since no drag follows to finish the job.
    if (editor_room() < least) {
        if (!m_libview->isHidden()) {
            hide_libview(false);
            m_last_auto_hide_lib = true;
        }
        if (editor_room() < least && !m_aichatview->isHidden()) {
            hide_aichatview(false, false);
            m_last_auto_hide_aichat = true;
        }
        return;
    }
    // Wider: what gave way comes back in reverse order, only where the
    // editor keeps its room and the window need not grow for the pane.
    if (m_last_auto_hide_aichat && m_aichatview->isHidden() && width() >= scale(804) &&
        editor_room() - chat_room >= least) {
        show_aichatview(false);
        m_last_auto_hide_aichat = false;
    }
    if (m_last_auto_hide_lib && !m_last_auto_hide_aichat && m_libview->isHidden() && width() >= scale(804) &&
        editor_room() - lib_room >= least) {
        show_libview(false);
        m_last_auto_hide_lib = false;
    }
}

void TkqMainPanel::on_mouse_hwheel(int delta)
{
    if (!m_libview || !m_aichatview || library_sliding() || chat_sliding())
        return;
    if (delta < -60) {
        if (!m_aichatview->isHidden())
            hide_aichatview(true, false);
        else if (m_libview->isHidden())
            show_libview(true);
    } else if (delta > 60) {
        if (!m_libview->isHidden())
            hide_libview(true);
        else if (m_aichatview->isHidden())
            show_aichatview(true);
    }
}
