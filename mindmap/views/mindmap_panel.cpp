// The mind-map view's life cycle and input: loading, scrolling, zoom,
// selection, keys, mouse, wheel, touch, drag and drop, node editing, the
// toolbar and its tips.

#include "mindmap/views/mindmap_panel.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"
#include "ui/main_form.h"
#include "ui/scroll_bars.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLabel>

#include <cmath>

namespace {

// Both hooks stay empty until register_edit_mindmap_node_form fills them. The two forwarding
// functions below test for that, so without a registered editor their calls do nothing.
TkqShowEditMindmapNodeForm g_show_edit_form;
TkqHideEditMindmapNodeForm g_hide_edit_form;

// The toolbar's groups as update_buttons knows them (2: the AI buttons).
constexpr int kToolGroup = 0;
constexpr int kZoomGroup = 1;

// Hover and press order of the toolbar: zoom in, zoom out, save, style,
// generate article, extend node.
constexpr int kMmHitOrder[6] = {5, 6, 3, 4, 2, 1};

// Touch inertia: a throw faster than the least speed (px/ms) glides on in
// steps, each keeping the decay's share of the speed, until it is slower
// than the stop speed or meets an edge.
constexpr int kMindmapInertiaStepMs = 16;
// The longest pause, in ms, between the last move and the lift that still counts as a throw.
// touch() also uses it to decide that a stroke has paused and its speed must be measured afresh.
constexpr uint64_t kMindmapInertiaReleaseMs = 80;
constexpr double kMindmapInertiaMinSpeed = 0.1;
constexpr double kMindmapInertiaStopSpeed = 0.02;
// Applied once per step: a throw of 1 px/ms falls below the stop speed after 47 steps, about 750
// ms, and has glided nearly 200 px by then.
constexpr double kMindmapInertiaDecay = 0.92;

// Relies on the button numbers: 5 and 6 are the zoom buttons, lower ones belong to the top row. A
// new button must be numbered to suit this split.
int mm_group_of(int button)
{
    return button >= 5 ? kZoomGroup : kToolGroup;
}

QFont mm_label_font(int ppi)
{
    // Ten points, scaled by the form's ppi against the primary one: 144 against 96 gives 15. The
    // floor of 1 is there because Qt refuses a point size of zero or less.
    QFont font;
    set_default_ui_font(font);
    font.setPointSize(std::max(1, round_half_even(10.0 * ppi / primary_ppi())));
    return font;
}

} // namespace

// Takes both hooks together; a later call replaces the earlier pair.
void register_edit_mindmap_node_form(TkqShowEditMindmapNodeForm show, TkqHideEditMindmapNodeForm hide)
{
    g_show_edit_form = std::move(show);
    g_hide_edit_form = std::move(hide);
}

// The rectangle is in global screen coordinates, as open_node_editor computes it. The delegate is
// the one that hears how the edit ended.
void show_edit_mindmap_node_form(const TkqMindmapNodeRec *node, const QRect &rect, int font_size,
                                 IkqEditMindmapNodeFormDelegate *delegate, bool select_all)
{
    if (g_show_edit_form)
        g_show_edit_form(node, rect, font_size, delegate, select_all);
}

void hide_edit_mindmap_node_form()
{
    if (g_hide_edit_form)
        g_hide_edit_form();
}

// The order matters: the label and both bars must exist before theme_changed colours them, and the
// model must exist before anything asks for its scale or root. Without a form of its own the panel
// takes its parent as the form, which then supplies the ppi.
TkqMindmapPanel::TkqMindmapPanel(QWidget *parent, QWidget *form, TkqMindmapEnvironment env)
    : QWidget(parent), m_form(form ? form : parent)
{
    // Qt no longer clears the background before a paint, so the paint code has to cover the whole
    // exposed area itself; otherwise old pixels stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Lets raw touch events reach event(); without it Qt would offer touches only as mouse events.
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Moves must arrive with no button held too, or hover, tips and the revealing of bars would
    // not work.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    m_lbl_zoom = new QLabel(this);
    m_lbl_zoom->setAttribute(Qt::WA_TranslucentBackground);
    // The label floats over the map, so presses and moves on it have to pass through to the panel.
    m_lbl_zoom->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lbl_zoom->hide();

    m_scrollbar = new TkqScrollBar(this, m_form);
    m_hscrollbar = new TkqHScrollBar(this, m_form);
    // The bar reports an absolute offset. It is clamped before it is shown back to the bar, and
    // the node editor closes because its floating box would not move along with the map.
    m_scrollbar->on_dragging_scroll = [this](QObject *, int offset) {
        m_scroll_offset_top = offset;
        clamp_scroll();
        m_scrollbar->start_showing(m_scroll_offset_top);
        update();
        close_editor();
    };
    m_hscrollbar->on_dragging_scroll = [this](QObject *, int offset) {
        m_scroll_offset_left = offset;
        clamp_scroll();
        m_hscrollbar->start_showing(m_scroll_offset_left);
        update();
        close_editor();
    };
    // Repeats scrolling while a dragged node is held near an edge. drag_over switches it on and
    // off.
    m_dragging_scroll_timer = new TkqKitTimer(
        100, [this] { drag_scroll_tick(); }, this);
    m_inertia_timer = new TkqKitTimer(
        kMindmapInertiaStepMs, [this] { inertia_tick(); }, this);
    m_timer = new TkqKitTimer(
        500, [this] { on_timer(); }, this);
    // Of the three timers only this one is switched on here, for it drives tips and the AI
    // animation all the time. The other two wait for a drag or a throw.
    m_timer->set_enabled(true);

    // Replaces whatever ppi source the caller put into env, so the model measures with the same
    // value as the panel, a test ppi included. It has to be set before the model is built from
    // env.
    env.ppi = [this] { return ppi(); };
    m_mindmap = std::make_unique<TkqMindmap>(env);
    // The empty margin on each side of the map. It follows the ppi but not the zoom, which is why
    // size calculations add it separately from the map's own size.
    m_offset_x = m_offset_y = scale_px(100);
    theme_changed();
    m_lbl_zoom->setFont(mm_label_font(ppi()));
}

TkqMindmapPanel::~TkqMindmapPanel()
{
    // Calls still waiting in the delay queue are withdrawn, so none is left to run for a panel
    // that is gone.
    for (const TkqDelayProc &proc : {m_tip_proc, m_zoom_hide_proc, m_reveal_proc})
        if (proc)
            delay().cancel(proc);
    // The editor was given this panel as its delegate and must not stay open beyond it.
    if (m_editor_open)
        hide_edit_mindmap_node_form();
    // Nodes die with the model: nothing may point at them after this.
    m_drawing_nodes.clear();
    m_selected_node = m_mouseover_node = m_dragging_node = m_dragging_over_node = nullptr;
}

int TkqMindmapPanel::ppi() const
{
    // A positive test value overrides the form's ppi; zero or less goes back to the form.
    return m_test_ppi > 0 ? m_test_ppi : form_ppi(m_form);
}

void TkqMindmapPanel::set_test_ppi(int value)
{
    m_test_ppi = value;
    // The margin, the node layout and the toolbar all derive from the ppi, so all three are worked
    // out again here.
    m_offset_x = m_offset_y = scale_px(100);
    m_mindmap->relayout();
    layout_toolbar();
    update();
}

QString TkqMindmapPanel::title() const
{
    // An empty string stands for having no map.
    return m_mindmap->root_node() ? mindmap_node_plain_text(m_mindmap->root_node()) : QString();
}

bool TkqMindmapPanel::is_ai_node(const TkqMindmapNodeRec *node) const
{
    // True for a node still being generated or waiting for the user's keep or discard. Such nodes
    // are passed over by hit tests and are not selected. Null gives false, which lets a click on
    // empty ground clear the selection in mouseReleaseEvent.
    return node && (node->ai_thinking || !node->in_ai_confirm.isEmpty());
}

// ---- Loading ------------------------------------------------------------------

void TkqMindmapPanel::set_mindmap(TkqMindmapParaList paralist, bool resize)
{
    // Every pointer into the old tree goes now; a drag ends as cancelled.
    m_dragging_scroll_timer->set_enabled(false);
    // These are raw pointers into the tree that load() is about to replace. Any new member that
    // points at a node must be cleared here and in the destructor as well.
    m_dragging_node = m_dragging_over_node = nullptr;
    m_dragging_over_type = 0;
    m_dragging_node_offs = {};
    m_mousedown = false;
    m_no_dragging_node = false;
    m_selected_node = nullptr;
    // Hit tests read this list, so until it is filled again they find no node.
    m_drawing_nodes.clear();
    // While this is false, arrow keys do nothing and resizeEvent does not flash the bars, even if
    // the delegate resizes the window in the middle of loading.
    m_loaded = false;
    m_mouseover_node = nullptr;

    PTkqMindmapNodeRec created = nullptr, edited = nullptr;
    // The last two arguments are filled by the load: the node to open for typing and the node to
    // keep selected, either of which may stay null.
    m_mindmap->load(paralist, resize, created, edited);
    m_has_ai_thinking = m_mindmap->has_ai_thinking();
    paralist.clear();

    // On this path the window is fitted to the map: fit_size may first lower the zoom, then the
    // delegate gets the size, and only then is there a view size to centre in. The selection stays
    // empty.
    if (resize && m_delegate) {
        QPoint size;
        fit_size(size);
        m_delegate->mindmap_panel_fit_window(size, true);
        center_selected_node();
    } else {
        // The bars must know the new content size before the offsets are clamped, since
        // clamp_scroll takes its limits from them.
        update_content_size(0);
        const auto selectable = [this](PTkqMindmapNodeRec n) { return n && !is_ai_node(n); };
        // A created node wins over an edited one. An AI node is refused in both places, leaving
        // the selection empty.
        m_selected_node = selectable(created) ? created : selectable(edited) ? edited : nullptr;
        clamp_scroll();
        ensure_selected_visible();
        show_bars();
    }
    m_scrollbar->ppi_changed();
    m_hscrollbar->ppi_changed();
    m_loaded = true;
    update();
    // An editor left from the old tree goes first. The one for a created node opens only now,
    // because its box is placed from the final scroll position and zoom.
    close_editor();
    if (created)
        open_node_editor(created, true);
    if (m_delegate)
        m_delegate->mindmap_panel_update_menu();
    // The selection may have changed above without selection_changed being called, so the
    // extend-node button is brought up to date here.
    update_ext_node_state();
}

void TkqMindmapPanel::update_content_size(int minus)
{
    // The content is the map plus the margin on both sides. With a margin of 100, a map of 640 by
    // 300 gives 840 by 500, or 838 by 498 with minus 2. Without a root only the margins count.
    const PTkqMindmapNodeRec root = m_mindmap->root_node();
    const float fw = root ? root->full_size.Width : 0, fh = root ? root->full_size.Height : 0;
    m_hscrollbar->set_content_width(round_half_even(double(2 * m_offset_x + fw)) - minus);
    m_scrollbar->set_content_height(round_half_even(double(2 * m_offset_y + fh)) - minus);
}

QSize TkqMindmapPanel::content_size() const
{
    return {m_hscrollbar->content_width(), m_scrollbar->content_height()};
}

QRect TkqMindmapPanel::work_area() const
{
    // Uses the screen holding the main window's top left corner. screenAt gives null when that
    // corner lies off every screen, so the primary screen follows, and a fixed size if there is
    // none at all.
    QScreen *screen = nullptr;
    if (QWidget *main = main_form())
        screen = QGuiApplication::screenAt(main->geometry().topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Works out the window size that shows the map, zooming out if it would pass 90 per cent of the
// work area. It returns the size through its argument and sets the bars to match, so a later clamp
// or centring works with the new extent.
void TkqMindmapPanel::fit_size(QPoint &size)
{
    const PTkqMindmapNodeRec root = m_mindmap->root_node();
    if (!root) {
        size = QPoint(2 * m_offset_x, 2 * m_offset_y);
        return;
    }
    const QRect area = work_area();
    // In a work area of 1920 by 1040 the limits are 1728 and 936. A map of 2160 by 900 with
    // margins gives f = min(0.8, 1.04) = 0.8, so width decides.
    const int w = round_half_even(0.9 * area.width()), h = round_half_even(0.9 * area.height());
    const double W = std::ceil(double(2 * m_offset_x + root->full_size.Width));
    const double H = std::ceil(double(2 * m_offset_y + root->full_size.Height));
    const double f = std::min(w / W, h / H);
    // Only ever shrinks, and not below 0.75; a map too big even then keeps a size beyond the
    // limits and has to be scrolled. The quotient is used as the scale itself, not multiplied into
    // the present one, which suits set_style and reset_scale, as they go to scale 1 first.
    if (f < 1)
        set_scale(float(std::max(f, 0.75)));
    // The map's size is read again, since set_scale may just have changed it.
    size = QPoint(round_half_even(double(2 * m_offset_x + root->full_size.Width)),
                  round_half_even(double(2 * m_offset_y + root->full_size.Height)));
    // Two pixels less than the reported size, so a view that ends up one or two pixels smaller
    // still has nothing to scroll.
    m_scrollbar->set_content_height(size.y() - 2);
    m_hscrollbar->set_content_width(size.x() - 2);
}

// ---- Scrolling ----------------------------------------------------------------

void TkqMindmapPanel::clamp_scroll()
{
    // The range runs from 0 to the part of the content that does not fit: 840 wide in a view of
    // 600 gives 0 to 240. The inner max keeps the upper limit at 0 when everything fits, as
    // std::clamp needs an upper limit no lower than the lower one.
    m_scroll_offset_left = std::clamp(m_scroll_offset_left, 0, std::max(0, m_hscrollbar->content_width() - width()));
    m_scroll_offset_top = std::clamp(m_scroll_offset_top, 0, std::max(0, m_scrollbar->content_height() - height()));
}

// Takes any offset and clamps it. Unlike scroll_by it neither shows the bars nor closes the node
// editor.
void TkqMindmapPanel::set_scroll_offset(QPoint offset)
{
    m_scroll_offset_left = offset.x();
    m_scroll_offset_top = offset.y();
    clamp_scroll();
    update();
}

void TkqMindmapPanel::show_bars()
{
    m_scrollbar->start_showing(m_scroll_offset_top);
    m_hscrollbar->start_showing(m_scroll_offset_left);
}

// Positive amounts move towards the right and bottom of the map. Wheel, touch, inertia and
// background dragging all come through here, so the clamping and the closing of the editor are
// done in one place.
void TkqMindmapPanel::scroll_by(int dx, int dy)
{
    const QPoint before(m_scroll_offset_left, m_scroll_offset_top);
    m_scroll_offset_left += dx;
    m_scroll_offset_top += dy;
    clamp_scroll();
    // The second test shows the bar even when the map is already at its edge, so the user sees why
    // nothing moved.
    if (m_scroll_offset_left != before.x() || dx)
        m_hscrollbar->start_showing(m_scroll_offset_left);
    if (m_scroll_offset_top != before.y() || dy)
        m_scrollbar->start_showing(m_scroll_offset_top);
    update();
    close_editor();
}

void TkqMindmapPanel::ensure_selected_visible()
{
    if (!m_selected_node)
        return;
    // When the content fits in both directions there is nothing to scroll.
    if (m_hscrollbar->content_width() <= width() && m_scrollbar->content_height() <= height())
        return;
    // All four edges are measured once, before any offset changes, so the corrections below do not
    // influence each other.
    const QPointF at = to_view(m_selected_node->rect.X, m_selected_node->rect.Y);
    const int top = round_half_even(at.y()), left = round_half_even(at.x());
    const int bottom = round_half_even(at.y() + m_selected_node->rect.Height);
    const int right = round_half_even(at.x() + m_selected_node->rect.Width);
    // Leaves a gap of 20 scaled pixels: in a view 600 high, a node ending at 650 scrolls by 50
    // plus that gap. The other three sides work the same way.
    if (bottom > height())
        m_scroll_offset_top += bottom - height() + scale_px(20);
    if (top < 0)
        m_scroll_offset_top -= -top + scale_px(20);
    if (right > width())
        m_scroll_offset_left += right - width() + scale_px(20);
    if (left < 0)
        m_scroll_offset_left -= -left + scale_px(20);
    clamp_scroll();
}

void TkqMindmapPanel::center_selected_node()
{
    // Reads the bars' content size, so that must be up to date before this is called.
    if (m_hscrollbar->content_width() <= width() && m_scrollbar->content_height() <= height())
        return;
    const PTkqMindmapNodeRec n = m_selected_node ? m_selected_node : m_mindmap->root_node();
    if (!n)
        return;
    // Node positions do not include the margin, so it is added. With a margin of 100, a node at
    // 400 that is 200 wide and a view of 600, the offset is 100 + 400 + 100 - 300 = 300.
    m_scroll_offset_left = round_half_even(double(m_offset_x + n->rect.X + n->rect.Width / 2) - width() / 2.0);
    m_scroll_offset_top = round_half_even(double(m_offset_y + n->rect.Y + n->rect.Height / 2) - height() / 2.0);
    clamp_scroll();
    close_editor();
}

// ---- Zoom ---------------------------------------------------------------------

void TkqMindmapPanel::zoom_in()
{
    const float z = scale();
    // Takes the first fixed step above the present scale. Smooth zooming and fitting can leave a
    // scale between steps: from 0.8 this goes to 1. From 4 on no step is larger and the scale is
    // set to 4.
    for (float step : {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f, 4.0f})
        if (step > z) {
            set_scale(step);
            return;
        }
    set_scale(4);
}

void TkqMindmapPanel::zoom_out()
{
    const float z = scale();
    // The same search downwards: 0.8 goes to 0.75, and from 0.5 or less the result is the lowest
    // scale, 0.25.
    for (float step : {3.0f, 2.0f, 1.5f, 1.25f, 1.0f, 0.75f, 0.5f})
        if (step < z) {
            set_scale(step);
            return;
        }
    set_scale(0.25f);
}

void TkqMindmapPanel::zoom_in_smoothly(float f)
{
    // Adds to the scale rather than multiplying it, for wheel and pinch; it stops at the same
    // upper limit as the fixed steps.
    set_scale(std::min(scale() + f, 4.0f));
}

void TkqMindmapPanel::zoom_out_smoothly(float f)
{
    set_scale(std::max(scale() - f, 0.25f));
}

void TkqMindmapPanel::set_scale(float value)
{
    // The old extent has to be read before the model is rescaled. The scroll position is kept as a
    // share of the content: offset 250 of 1000 is 0.25, so if the content grows to 1800 the offset
    // becomes 450. An extent of zero gives share 0 instead of a division by zero.
    const QSize old = content_size();
    const double share_x = old.width() > 0 ? double(m_scroll_offset_left) / old.width() : 0;
    const double share_y = old.height() > 0 ? double(m_scroll_offset_top) / old.height() : 0;
    m_mindmap->set_scale(value);
    // Sets the bars to the rescaled map; clamp_scroll below depends on it.
    update_content_size(2);
    const QSize now = content_size();
    m_scroll_offset_left = round_half_even(now.width() * share_x);
    m_scroll_offset_top = round_half_even(now.height() * share_y);
    clamp_scroll();
    update();
    show_zoom_label(true);
    close_editor();
}

void TkqMindmapPanel::reset_scale()
{
    // Starts from full size, after which fit_size may still zoom out for a large map. The size it
    // returns is dropped: the window is not asked to change here.
    set_scale(1);
    QPoint size;
    fit_size(size);
}

void TkqMindmapPanel::show_zoom_label(bool auto_hide)
{
    // A hide still pending from an earlier call would take the label away too soon, so it is
    // cancelled first. Without auto_hide the label stays until another call hides it, as while the
    // pointer rests on a zoom button.
    if (m_zoom_hide_proc) {
        delay().cancel(m_zoom_hide_proc);
        m_zoom_hide_proc.reset();
    }
    m_lbl_zoom->setText(QString::asprintf("%.0f%%", double(scale()) * 100));
    m_lbl_zoom->adjustSize();
    // Centred over the zoom-in button with a scaled gap of 10 pixels, after adjustSize so that the
    // new text's width counts.
    m_lbl_zoom->move(round_half_even(m_zoomin_rect.center().x() - m_lbl_zoom->width() / 2.0),
                     round_half_even(m_zoomin_rect.top()) - scale_px(10) - m_lbl_zoom->height());
    m_lbl_zoom->show();
    if (auto_hide) {
        // The delayed call may come after the label has been destroyed; the guarded pointer is
        // then null.
        QPointer<QLabel> label(m_lbl_zoom);
        m_zoom_hide_proc = make_delay_proc([label] {
            if (label)
                label->hide();
        });
        delay().run(m_zoom_hide_proc, 2000);
    }
}

void TkqMindmapPanel::hide_zoom_label()
{
    if (m_zoom_hide_proc) {
        delay().cancel(m_zoom_hide_proc);
        m_zoom_hide_proc.reset();
    }
    m_lbl_zoom->hide();
}

// ---- Style and environment ---------------------------------------------------

void TkqMindmapPanel::set_style(int value)
{
    // Choosing the present style again must not reset the zoom and the scroll position.
    if (value == m_mindmap->style())
        return;
    // A new style starts at full size, so fit_size below computes its factor from an unscaled map.
    m_mindmap->set_scale(1);
    m_mindmap->set_style(value);
    m_scroll_offset_left = m_scroll_offset_top = 0;
    // The bars must know the new layout's size also when no owner fits.
    update_content_size(2);
    if (m_delegate) {
        QPoint size;
        fit_size(size);
        m_delegate->mindmap_panel_fit_window(size, true);
    }
    // Needs the content size set above and, where the delegate has resized the window, the new
    // view size.
    center_selected_node();
    update();
    close_editor();
}

// Also called by the constructor, so it may use only what exists there by then: the label, the
// bars and the colours.
void TkqMindmapPanel::theme_changed()
{
    QPalette palette = m_lbl_zoom->palette();
    palette.setColor(QPalette::WindowText, tcolor_to_qcolor(colors().editor_flag()));
    m_lbl_zoom->setPalette(palette);
    m_scrollbar->set_color(colors().editor_background());
    m_hscrollbar->set_color(colors().editor_background());
    m_scrollbar->theme_changed();
    update();
}

void TkqMindmapPanel::ppi_changed()
{
    m_lbl_zoom->setFont(mm_label_font(ppi()));
    m_scrollbar->ppi_changed();
    m_hscrollbar->ppi_changed();
    // The new margin must be in place before set_scale, which computes the content size from it.
    m_offset_x = m_offset_y = scale_px(100);
    set_scale(1);
    // Comes last because set_scale has just shown the zoom label at the old button position; if
    // the label is visible, this moves it to the new one.
    layout_toolbar();
}

void TkqMindmapPanel::become_inactive()
{
    // Zero means that no button has its tip up; a repaint is needed only when one did.
    if (m_last_tip_btn) {
        m_last_tip_btn = 0;
        update();
    }
}

// ---- Toolbar ------------------------------------------------------------------

QRectF TkqMindmapPanel::tool_rect(int button) const
{
    switch (button) {
    case 1:
        return m_ext_node_rect;
    case 2:
        return m_gen_article_rect;
    case 3:
        return m_save_rect;
    case 4:
        return m_style_rect;
    case 5:
        return m_zoomin_rect;
    case 6:
        return m_zoomout_rect;
    }
    return {};
}

// Whether the pointer is over the button. It returns a reference so that callers can both test and
// set the flag. Any number other than 1 to 5 gives the zoom-out flag, so only pass valid ones.
bool &TkqMindmapPanel::in_flag(int button)
{
    switch (button) {
    case 1:
        return m_in_ext_node;
    case 2:
        return m_in_gen_article;
    case 3:
        return m_in_save;
    case 4:
        return m_in_style;
    case 5:
        return m_in_zoomin;
    default:
        return m_in_zoomout;
    }
}

// Whether the button was pressed and not yet released, with the same numbering and the same
// fallback as in_flag.
bool &TkqMindmapPanel::down_flag(int button)
{
    switch (button) {
    case 1:
        return m_down_ext_node;
    case 2:
        return m_down_gen_article;
    case 3:
        return m_down_save;
    case 4:
        return m_down_style;
    case 5:
        return m_down_zoomin;
    default:
        return m_down_zoomout;
    }
}

int TkqMindmapPanel::tool_button_at(QPointF pos) const
{
    // Zero means no button, which callers use directly as a condition.
    for (int b : kMmHitOrder)
        if (point_in_mindmap_node(pos.x(), pos.y(), tool_rect(b)))
            return b;
    return 0;
}

void TkqMindmapPanel::layout_toolbar()
{
    // Both groups hang on the right edge, in view coordinates that do not scroll. With a = 29, b =
    // 10 and a width of 1000, style starts at 942, and save, article and extend follow leftwards
    // at 903, 864 and 825. Zoom-in stands above zoom-out by a + b.
    const double a = P(29), b = P(10), w = width(), h = height();
    m_style_rect = QRectF(w - 2 * a, a, a, a);
    m_save_rect = QRectF(m_style_rect.x() - a - b, a, a, a);
    m_gen_article_rect = QRectF(m_save_rect.x() - a - b, a, a, a);
    m_ext_node_rect = QRectF(m_gen_article_rect.x() - a - b, a, a, a);
    m_zoomout_rect = QRectF(w - 2 * a, h - 2 * a, a, a);
    m_zoomin_rect = QRectF(m_zoomout_rect.x(), m_zoomout_rect.y() - b - a, a, a);
    if (m_lbl_zoom->isVisible())
        m_lbl_zoom->move(round_half_even(m_zoomin_rect.center().x() - m_lbl_zoom->width() / 2.0),
                         round_half_even(m_zoomin_rect.top()) - scale_px(10) - m_lbl_zoom->height());
}

void TkqMindmapPanel::resizeEvent(QResizeEvent *)
{
    // The toolbar is tied to the view's size, so it is placed again before anything is painted or
    // hit.
    layout_toolbar();
    if (height() != m_last_height || width() != m_last_width) {
        const QPoint before(m_scroll_offset_left, m_scroll_offset_top);
        // A larger view leaves less to scroll, so the old offset can now be out of range.
        clamp_scroll();
        if (before != QPoint(m_scroll_offset_left, m_scroll_offset_top))
            update();
        // Bars are flashed only once a map is in place, and only the one whose direction changed.
        if (m_loaded) {
            if (height() != m_last_height)
                m_scrollbar->start_showing(m_scroll_offset_top);
            if (width() != m_last_width)
                m_hscrollbar->start_showing(m_scroll_offset_left);
        }
        m_last_height = height();
        m_last_width = width();
    }
    // The editor's box was fitted to the old view size and position.
    close_editor();
}

void TkqMindmapPanel::on_timer()
{
    // Runs every 500 ms. A tip needs the same button on two ticks in a row, so it comes between
    // half a second and a second after the pointer arrived; moving to another button or off the
    // toolbar drops it.
    int btn = 0;
    for (int b : {1, 2, 3, 4, 5, 6})
        if (in_flag(b)) {
            btn = b;
            break;
        }
    if (btn != m_last_in_btn || btn == 0) {
        if (m_last_tip_btn) {
            m_last_tip_btn = 0;
            update();
        }
    } else if (m_last_tip_btn != btn) {
        // The pointer rested on the button for two ticks.
        m_last_tip_btn = btn;
        update();
    }
    m_last_in_btn = btn;
    // Steps 0 to 3 make one round in two seconds. The count always runs, but the repaint is spent
    // only while the map has a node that is being generated.
    m_ai_thinking_step = (m_ai_thinking_step + 1) % 4;
    if (m_has_ai_thinking)
        update();
}

void TkqMindmapPanel::update_ext_node_state()
{
    // Extending needs a selected node. Call this after each change of m_selected_node.
    m_disabled_ext_node = m_selected_node == nullptr;
    paint_tool_buttons(nullptr);
}

// ---- Selection and keys --------------------------------------------------------

void TkqMindmapPanel::selection_changed()
{
    // To be called after m_selected_node has its new value. The delegate hears of a cleared
    // selection only through the menu update, as there is no paragraph to name.
    update_ext_node_state();
    if (!m_delegate)
        return;
    m_delegate->mindmap_panel_update_menu();
    if (m_selected_node)
        m_delegate->mindmap_panel_select_para(m_selected_node->para_id, m_selected_node->item_no);
}

void TkqMindmapPanel::process_arrow_key(int direction)
{
    const PTkqMindmapNodeRec root = m_mindmap->root_node();
    if (!m_loaded || !root)
        return;
    // With a selection the model picks the neighbour in that direction, and nothing happens if
    // there is none. Without one, an arrow in any direction selects the root, unless the root is
    // an AI node.
    if (m_selected_node) {
        const PTkqMindmapNodeRec next = m_mindmap->find_next_node(direction, m_selected_node);
        if (!next)
            return;
        m_selected_node = next;
    } else {
        if (is_ai_node(root))
            return;
        m_selected_node = root;
    }
    // Scrolls first, so the node is already in view when the delegate is told of it.
    ensure_selected_visible();
    update();
    selection_changed();
}

void TkqMindmapPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape is taken here only during a drag and does not reach the window, which could otherwise
    // act on the same key press.
    if (event->key() == Qt::Key_Escape && m_dragging_node) {
        end_drag(false);
        return;
    }
    // The window maps every other key to the view's operations.
    QWidget::keyPressEvent(event);
}

// ---- Hit tests ------------------------------------------------------------------

PTkqMindmapNodeRec TkqMindmapPanel::node_at(int x, int y, bool *on_fold_btn) const
{
    // From view to map coordinates: add the scroll offset, take off the margin. A point at 150
    // with offset 300 and margin 100 is map position 350.
    const double mx = double(x) + m_scroll_offset_left - m_offset_x;
    const double my = double(y) + m_scroll_offset_top - m_offset_y;
    if (on_fold_btn)
        *on_fold_btn = false;
    const float z = m_mindmap->scale();
    // Goes through the painted nodes only, so children hidden by folding cannot be hit if they
    // were not drawn. The first match wins.
    for (PTkqMindmapNodeRec n : m_drawing_nodes) {
        if (is_ai_node(n))
            continue;
        // The area includes the fold button, which lies partly or wholly outside the text box;
        // otherwise a click on it would miss the node.
        const TkqRectS &r = n->rect_including_fold_btn;
        if (!point_in_mindmap_node(mx, my, QRectF(r.X, r.Y, r.Width, r.Height)))
            continue;
        // Only a node that can show a button has one to hit.
        if (on_fold_btn && n->level > 0 && !n->children.empty()) {
            // The button is a square centred on its point and grows with the zoom: where P(16) is
            // 16, a zoom of 1.5 makes it 24 wide, 12 to each side.
            const double s = double(P(16) * z);
            const QRectF square(n->fold_btn_point.X - s / 2, n->fold_btn_point.Y - s / 2, s, s);
            *on_fold_btn = point_in_mindmap_node(mx, my, square);
        }
        return n;
    }
    return nullptr;
}

// Finds where a dragged node would land. The type is 0 on the box, 1 in the strip above it and -1
// in the strip below; it means something only when a node is returned.
PTkqMindmapNodeRec TkqMindmapPanel::drop_target_at(int x, int y, int &drop_type) const
{
    const double mx = double(x) + m_scroll_offset_left - m_offset_x;
    const double my = double(y) + m_scroll_offset_top - m_offset_y;
    // With a zoom of 1, a box from y 200 to 240 has strips from 190 to 200 and from 240 to 250.
    const double band = 10.0 * m_mindmap->scale();
    drop_type = 0;
    for (PTkqMindmapNodeRec n : m_drawing_nodes) {
        // The dragged node is no target for itself, and nothing is dropped on a node whose AI
        // answer is pending.
        if (n == m_dragging_node || is_ai_node(n))
            continue;
        const QRectF box(n->rect.X, n->rect.Y, n->rect.Width, n->rect.Height);
        if (point_in_mindmap_node(mx, my, box)) {
            drop_type = 0;
            return n;
        }
        // The root has no siblings, so it takes drops only on its box.
        if (n->level > 0) {
            if (point_in_mindmap_node(mx, my, QRectF(box.x(), box.y() - band, box.width(), band))) {
                drop_type = 1;
                return n;
            }
            if (point_in_mindmap_node(mx, my, QRectF(box.x(), box.bottom(), box.width(), band))) {
                drop_type = -1;
                return n;
            }
        }
    }
    return nullptr;
}

QString TkqMindmapPanel::ai_button_at(QPointF pos) const
{
    // These rectangles are compared with the view position directly, without scroll or margin. The
    // result joins the key and the button's type into one string that identifies the button; empty
    // means none.
    for (const TkqMindmapAIConfirmButtonRec &b : m_ai_confirm_button_rects)
        if (point_in_mindmap_node(pos.x(), pos.y(), QRectF(b.rect.X, b.rect.Y, b.rect.Width, b.rect.Height)))
            return b.key + QString::number(b.btn_type);
    return {};
}

bool TkqMindmapPanel::in_edge_band(QPointF pos) const
{
    // The outermost 5 scaled pixels on each side. Mouse handlers ignore events there so that they
    // pass on to the parent.
    const int b = scale_px(5);
    return pos.x() < b || pos.y() < b || pos.x() >= width() - b || pos.y() >= height() - b;
}

// ---- Mouse ----------------------------------------------------------------------

void TkqMindmapPanel::mousePressEvent(QMouseEvent *event)
{
    // Pressing holds the map still, also in the edge band and with any mouse button.
    stop_inertia();
    const QPointF pos = event->position();
    if (in_edge_band(pos)) {
        // The window's resize border takes it.
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_last_tip_btn) {
        // A press hides the tip and sets m_no_tip for three seconds. An earlier delay is cancelled
        // first, or its end would cut the new one short.
        m_no_tip = true;
        if (m_tip_proc)
            delay().cancel(m_tip_proc);
        QPointer<TkqMindmapPanel> self(this);
        m_tip_proc = make_delay_proc([self] {
            if (self)
                self->m_no_tip = false;
        });
        delay().run(m_tip_proc, 3000);
        m_last_tip_btn = 0;
        update();
    }
    // The toolbar lies above the AI buttons and those above the nodes, hence the order of the
    // tests. A press only marks the button; the action waits for the release.
    if (const int b = tool_button_at(pos)) {
        down_flag(b) = true;
        update_buttons(mm_group_of(b));
        return;
    }
    const QString key = ai_button_at(pos);
    if (!key.isEmpty()) {
        m_down_ai_confirm_btn = key;
        paint_ai_confirm_buttons(nullptr);
        return;
    }
    // Whether this becomes a click, a node drag or a scroll is decided later by the moves. The
    // scroll offset is kept too, so that a drag can count the scrolling done since the press.
    m_mousedown = true;
    m_mousedown_pos = pos.toPoint();
    m_mousedown_scroll_offs = QPoint(m_scroll_offset_left, m_scroll_offset_top);
    m_last_mousedown_moving_point = pos.toPoint();
}

void TkqMindmapPanel::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // A running drag gets every move, even in the edge band, where it has to trigger the automatic
    // scrolling.
    if (m_dragging_node) {
        drag_over(pos);
        return;
    }
    if (m_mousedown && (event->buttons() & Qt::LeftButton)) {
        // Up to 10 scaled pixels from the press it still counts as a click, so a slightly unsteady
        // hand does not move a node.
        if (point_distance(pos, m_mousedown_pos) < scale_px(10))
            return;
        if (!m_no_dragging_node) {
            bool on_btn = false;
            // Tests the point of the press, not the present one, as the pointer may have left the
            // node by now. A press on a fold button or on empty ground scrolls instead.
            const PTkqMindmapNodeRec n = node_at(m_mousedown_pos.x(), m_mousedown_pos.y(), &on_btn);
            if (n && !on_btn) {
                m_dragging_node = n;
                m_mouseover_node = nullptr;
                // The distance moved in map coordinates: pressed at 100 with offset 0 and now at
                // 130 with offset 50 gives 80.
                m_dragging_node_offs =
                    QPoint(pos.x() + m_scroll_offset_left - m_mousedown_pos.x() - m_mousedown_scroll_offs.x(),
                           pos.y() + m_scroll_offset_top - m_mousedown_pos.y() - m_mousedown_scroll_offs.y());
                m_last_drag_pos = pos;
                update();
                return;
            }
        }
        // Once a press has begun to scroll it keeps scrolling until the release, even if a node
        // comes under the pointer.
        m_no_dragging_node = true;
        // Last point minus present point, so the map follows the pointer.
        scroll_by(m_last_mousedown_moving_point.x() - pos.x(), m_last_mousedown_moving_point.y() - pos.y());
        show_bars();
        m_last_mousedown_moving_point = pos;
        return;
    }
    if (in_edge_band(event->position())) {
        event->ignore();
        return;
    }
    mouse_move_free(event->position());
}

void TkqMindmapPanel::mouse_move_free(QPointF pos)
{
    bool any = false;
    for (int b : kMmHitOrder) {
        const bool in = point_in_mindmap_node(pos.x(), pos.y(), tool_rect(b));
        // Acts only when the pointer enters or leaves the button, which keeps plain moves from
        // repainting the toolbar.
        if (in != in_flag(b)) {
            in_flag(b) = in;
            setCursor(in ? Qt::PointingHandCursor : Qt::ArrowCursor);
            update_buttons(mm_group_of(b));
            // The zoom label stays while the pointer is on a zoom button and goes two seconds
            // after it leaves.
            if (b >= 5)
                show_zoom_label(!in);
        }
        any = any || in;
    }
    // On a toolbar button, whatever lies beneath it gets no hover.
    if (any)
        return;
    const QString key = ai_button_at(pos);
    if (key != m_in_ai_confirm_btn) {
        m_in_ai_confirm_btn = key;
        paint_ai_confirm_buttons(nullptr);
        setCursor(key.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
    // A hidden bar shows when the pointer comes near its edge.
    const bool near_v = !m_scrollbar->isVisible() && pos.x() >= width() - m_scrollbar->width();
    const bool near_h = !m_hscrollbar->isVisible() && pos.y() >= height() - m_hscrollbar->height();
    // At most one reveal waits at a time; it clears m_reveal_proc when it runs, so the next
    // approach can start another. The short delay leaves both edges as they were judged at this
    // move.
    if ((near_v || near_h) && !m_reveal_proc) {
        QPointer<TkqMindmapPanel> self(this);
        m_reveal_proc = make_delay_proc([self, near_v, near_h] {
            if (!self)
                return;
            self->m_reveal_proc.reset();
            if (near_v)
                self->m_scrollbar->start_showing(self->m_scroll_offset_top);
            if (near_h)
                self->m_hscrollbar->start_showing(self->m_scroll_offset_left);
        });
        delay().run(m_reveal_proc, 60);
    }
    const PTkqMindmapNodeRec n = node_at(int(pos.x()), int(pos.y()));
    // Repaints only when the pointer passes to another node, or from a node to empty ground.
    if (n != m_mouseover_node && (!n || !is_ai_node(n))) {
        m_mouseover_node = n;
        update();
    }
}

void TkqMindmapPanel::leaveEvent(QEvent *)
{
    m_mouseover_node = nullptr;
    bool on_zoom = false;
    // Presses are forgotten along with the hover, so a later release finds no toolbar button to
    // act on.
    for (int b : {1, 2, 3, 4, 5, 6}) {
        on_zoom = on_zoom || (b >= 5 && in_flag(b));
        in_flag(b) = false;
        down_flag(b) = false;
    }
    setCursor(Qt::ArrowCursor);
    if (on_zoom)
        hide_zoom_label();
    m_in_ai_confirm_btn.clear();
    m_down_ai_confirm_btn.clear();
    update();
}

void TkqMindmapPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (m_dragging_node) {
        // The press state is cleared before end_drag, whose delegate call may load another map.
        m_mousedown = false;
        m_no_dragging_node = false;
        m_last_drag_pos = pos.toPoint();
        end_drag(true);
        return;
    }
    m_mousedown = false;
    m_no_dragging_node = false;
    int pressed = 0;
    for (int b : {1, 2, 3, 4, 5, 6})
        if (down_flag(b))
            pressed = b;
    if (pressed) {
        down_flag(pressed) = false;
        update_buttons(mm_group_of(pressed));
        // A button acts only if press and release are both on it, so the user can still back out
        // by sliding off.
        if (point_in_mindmap_node(pos.x(), pos.y(), tool_rect(pressed))) {
            switch (pressed) {
            case 5:
                zoom_in();
                break;
            case 6:
                zoom_out();
                break;
            case 3:
                if (m_delegate)
                    m_delegate->mindmap_panel_save_as_image();
                break;
            case 4:
                if (m_delegate)
                    m_delegate->mindmap_panel_select_style();
                break;
            case 2:
                if (m_delegate)
                    m_delegate->mindmap_panel_ai_gen_article();
                break;
            case 1:
                // There is nothing to extend without a selection, whatever the button looks like.
                if (m_delegate && m_selected_node)
                    m_delegate->mindmap_panel_ai_ext_node(m_selected_node->para_id, m_selected_node->item_no);
                break;
            }
            return;
        }
    }
    if (!m_down_ai_confirm_btn.isEmpty()) {
        const QString down = m_down_ai_confirm_btn;
        // The pressed button is found again by its identifying string, since the list holds the
        // rectangles as they are now.
        for (const TkqMindmapAIConfirmButtonRec &b : m_ai_confirm_button_rects) {
            if (b.key + QString::number(b.btn_type) != down)
                continue;
            m_down_ai_confirm_btn.clear();
            paint_ai_confirm_buttons(nullptr);
            if (point_in_mindmap_node(pos.x(), pos.y(), QRectF(b.rect.X, b.rect.Y, b.rect.Width, b.rect.Height))) {
                if (m_delegate) {
                    // After this handler has returned: the answer reloads the map.
                    QPointer<TkqMindmapPanel> self(this);
                    // Copied, because b points into a list that may have been rebuilt by the time
                    // the queued call runs. Type 0 is keep, any other type discard.
                    const QString key = b.key;
                    const bool keep = b.btn_type == 0;
                    TkqThread::dispatch_to_main_thread([self, key, keep] {
                        // Both the panel and its delegate may be gone when the main thread gets to
                        // this.
                        if (!self || !self->m_delegate)
                            return;
                        if (keep)
                            self->m_delegate->mindmap_panel_ai_keep(key);
                        else
                            self->m_delegate->mindmap_panel_ai_discard(key);
                    });
                }
                return;
            }
            break;
        }
        m_down_ai_confirm_btn.clear();
    }
    bool on_fold = false;
    const PTkqMindmapNodeRec n = node_at(int(pos.x()), int(pos.y()), &on_fold);
    // Folding is left to the delegate and does not change the selection.
    if (n && on_fold) {
        if (m_delegate)
            m_delegate->mindmap_panel_toggle_fold(n->para_id, n->item_no);
    } else if (n != m_selected_node && !is_ai_node(n)) {
        // Here n may be null: a click on empty ground clears the selection.
        m_selected_node = n;
        update();
        selection_changed();
    }
}

void TkqMindmapPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (in_edge_band(pos)) {
        event->ignore();
        return;
    }
    // A quick second click on a zoom button arrives as a double click and must not open a node
    // that lies beneath the button.
    if (point_in_mindmap_node(pos.x(), pos.y(), m_zoomin_rect) ||
        point_in_mindmap_node(pos.x(), pos.y(), m_zoomout_rect))
        return;
    bool on_fold = false;
    const PTkqMindmapNodeRec n = node_at(int(pos.x()), int(pos.y()), &on_fold);
    // A double click on the fold button is not a wish to edit. The editor opens with the caret at
    // the end rather than with the text selected.
    if (n && n->editable && !on_fold)
        open_node_editor(n, false);
}

void TkqMindmapPanel::wheelEvent(QWheelEvent *event)
{
    // Turning the wheel ends a glide, so the two do not scroll against each other.
    stop_inertia();
    const QPointF pos = event->position();
    if (!point_in_rect(int(pos.x()), int(pos.y()), rect()))
        return;
    const QPoint delta = event->angleDelta();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (delta.y() == 0 && delta.x() != 0 && !(mods & (Qt::ControlModifier | Qt::ShiftModifier))) {
        // A horizontal wheel moves by its raw amount.
        scroll_by(-delta.x(), 0);
        return;
    }
    // Touchpads send small amounts: a step per 120 gathered.
    m_wheel_rest += delta.y() != 0 ? delta.y() : delta.x();
    // Division drops the fraction towards zero, so both directions behave alike: three events of
    // 50 make 150, which is one step with 30 kept, and -150 gives one step back with -30 kept.
    const int steps = m_wheel_rest / 120;
    m_wheel_rest -= steps * 120;
    if (steps == 0)
        return;
    if (mods & Qt::ControlModifier) {
        // Each step changes the zoom by 0.05, so three steps up from 1 give 1.15.
        for (int i = 0; i < std::abs(steps); ++i) {
            if (steps > 0)
                zoom_in_smoothly(0.05f);
            else
                zoom_out_smoothly(0.05f);
        }
    } else if (mods & Qt::ShiftModifier) {
        // Turning the wheel away from the user gives positive steps and moves towards the start of
        // the map, hence the minus.
        scroll_by(-steps * scale_px(30), 0);
    } else {
        scroll_by(0, -steps * scale_px(30));
    }
}

// ---- Touch ----------------------------------------------------------------------

bool TkqMindmapPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Every touch event is handled here and reported as such; Qt sends the updates of a touch
        // only to a widget that accepted its beginning.
        touch(static_cast<QTouchEvent *>(event));
        return true;
    default:
        return QWidget::event(event);
    }
}

void TkqMindmapPanel::touch(QTouchEvent *event)
{
    const QList<QEventPoint> &points = event->points();
    event->accept();
    if (points.isEmpty())
        return;
    // All movement is measured at the centre of the fingers, so one finger and several share the
    // same bookkeeping.
    QPointF centre;
    for (const QEventPoint &p : points)
        centre += p.position();
    centre /= double(points.size());
    const uint64_t now = tick_count();
    if (event->type() == QEvent::TouchBegin) {
        // Touching the gliding map stops it and clears the old speed, so each stroke is measured
        // for itself.
        stop_inertia();
        m_last_touch_dist = 0;
        m_last_touch_point = centre;
        m_last_touch_tick = now;
        m_touch_count = int(points.size());
        close_editor();
        return;
    }
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        m_last_touch_dist = 0;
        // Only a finger still moving when it lifts throws the map.
        const QPointF v = m_touch_velocity;
        // All conditions must hold: a real lift, one finger, a last move no more than 80 ms ago
        // and at least 0.1 px/ms. A finger that rests before lifting leaves the map where it is.
        if (event->type() == QEvent::TouchEnd && m_touch_count == 1 &&
            now - m_last_touch_tick <= kMindmapInertiaReleaseMs &&
            std::hypot(v.x(), v.y()) >= kMindmapInertiaMinSpeed) {
            m_inertia_rest = QPointF();
            m_inertia_timer->set_enabled(true);
        }
        return;
    }
    // The centre jumps when the number of fingers changes: a second finger at 300 beside one at
    // 100 moves it to 200. Counted as movement, that would scroll the map by 100 at once.
    if (int(points.size()) != m_touch_count) {
        // A finger came or went: start again from here.
        m_touch_count = int(points.size());
        m_last_touch_point = centre;
        m_last_touch_tick = now;
        m_last_touch_dist = 0;
        m_touch_velocity = QPointF();
        return;
    }
    if (points.size() >= 2) {
        const int dist = point_distance(points[0].position().toPoint(), points[1].position().toPoint());
        // Zero means no distance is known yet, so the first move with two fingers only records it.
        // After that the fingers must part or close by more than 6 pixels for each zoom step of
        // 0.015.
        if (m_last_touch_dist == 0) {
            m_last_touch_dist = dist;
        } else if (dist > m_last_touch_dist + 6) {
            zoom_in_smoothly(0.015f);
            m_last_touch_dist = dist;
        } else if (dist < m_last_touch_dist - 6) {
            zoom_out_smoothly(0.015f);
            m_last_touch_dist = dist;
        }
    } else {
        // Last centre minus new one: a finger moving 12 to the left scrolls 12 to the right, so
        // the map sticks to the finger.
        const QPointF d = m_last_touch_point - centre;
        scroll_by(int(std::lround(d.x())), int(std::lround(d.y())));
        show_bars();
        // Smoothed, so one uneven event does not decide the throw; the first
        // move and one after a pause start afresh.
        const double dt = double(std::max<uint64_t>(1, now - m_last_touch_tick));
        const QPointF speed = d / dt;
        const bool fresh = m_touch_velocity.isNull() || now - m_last_touch_tick > kMindmapInertiaReleaseMs;
        // With an old speed of 1.0 and a new one of 0.5 the result is 0.3 + 0.4 = 0.7, so the
        // newest move weighs most.
        m_touch_velocity = fresh ? speed : 0.6 * speed + 0.4 * m_touch_velocity;
    }
    m_last_touch_point = centre;
    m_last_touch_tick = now;
}

void TkqMindmapPanel::inertia_tick()
{
    // Scrolling takes whole pixels, so the fraction is carried over. At 0.1 px/ms a step is 1.6:
    // the map moves 2 and -0.4 remains; the next step is 1.472 - 0.4 = 1.072, which moves 1.
    const QPointF step = m_touch_velocity * double(kMindmapInertiaStepMs) + m_inertia_rest;
    const QPoint whole(int(std::lround(step.x())), int(std::lround(step.y())));
    m_inertia_rest = step - QPointF(whole);
    const QPoint before = scroll_offset();
    scroll_by(whole.x(), whole.y());
    m_touch_velocity *= kMindmapInertiaDecay;
    // A step that rounds to zero is merely slow, not stuck, so it must not end the glide by
    // itself.
    const bool stuck = !whole.isNull() && scroll_offset() == before; // at the edges
    if (stuck || std::hypot(m_touch_velocity.x(), m_touch_velocity.y()) < kMindmapInertiaStopSpeed)
        stop_inertia();
}

void TkqMindmapPanel::stop_inertia()
{
    m_inertia_timer->set_enabled(false);
    // Clearing the speed as well makes the next stroke start its smoothing afresh.
    m_touch_velocity = QPointF();
}

// ---- Drag and drop ----------------------------------------------------------------

void TkqMindmapPanel::drag_over(QPoint pos)
{
    m_last_drag_pos = pos;
    m_dragging_node_offs = QPoint(pos.x() + m_scroll_offset_left - m_mousedown_pos.x() - m_mousedown_scroll_offs.x(),
                                  pos.y() + m_scroll_offset_top - m_mousedown_pos.y() - m_mousedown_scroll_offs.y());
    int type = 0;
    m_dragging_over_node = drop_target_at(pos.x(), pos.y(), type);
    m_dragging_over_type = m_dragging_over_node ? type : 0;
    update();
    const int e = scale_px(20);
    const bool near = pos.x() < e || pos.y() < e || pos.x() > width() - e || pos.y() > height() - e;
    // Within 20 scaled pixels of an edge the timer scrolls on without further moves; further in it
    // stops.
    m_dragging_scroll_timer->set_enabled(near);
}

void TkqMindmapPanel::drag_scroll_tick()
{
    // The drag can have ended by another way since the last tick.
    if (!m_dragging_node) {
        m_dragging_scroll_timer->set_enabled(false);
        return;
    }
    const int e = scale_px(20), step = scale_px(30);
    const QPoint pos = m_last_drag_pos;
    const QPoint before(m_scroll_offset_left, m_scroll_offset_top);
    if (pos.y() < e)
        m_scroll_offset_top -= step;
    else if (pos.y() > height() - e)
        m_scroll_offset_top += step;
    if (pos.x() < e)
        m_scroll_offset_left -= step;
    else if (pos.x() > width() - e)
        m_scroll_offset_left += step;
    clamp_scroll();
    const bool moved_h = m_scroll_offset_left != before.x(), moved_v = m_scroll_offset_top != before.y();
    if (moved_h)
        m_hscrollbar->start_showing(m_scroll_offset_left);
    if (moved_v)
        m_scrollbar->start_showing(m_scroll_offset_top);
    // The map has reached its limit, so the timer rests. The next move near an edge switches it on
    // again through drag_over.
    if (!moved_h && !moved_v) {
        m_dragging_scroll_timer->set_enabled(false);
        return;
    }
    // Finds the target and offset anew for the shifted map, and keeps the timer running while the
    // pointer is near the edge.
    drag_over(pos);
}

void TkqMindmapPanel::end_drag(bool drop)
{
    // The move goes out after the drag state is gone: the owner may reload
    // the map before the call returns.
    QString para_id, target_para_id;
    int item_no = 0, target_item_no = 0, move = 0;
    if (drop && m_delegate && m_dragging_node) {
        int type = 0;
        // The target is looked up again at the last position instead of taking the one from the
        // last move, which may lie elsewhere.
        const PTkqMindmapNodeRec target = drop_target_at(m_last_drag_pos.x(), m_last_drag_pos.y(), type);
        if (target) {
            // Only ids and numbers are kept from here on, because the node pointers may not
            // survive the delegate's call.
            para_id = m_dragging_node->para_id;
            item_no = m_dragging_node->item_no;
            target_para_id = target->para_id;
            target_item_no = target->item_no;
            // On the box the node becomes a child of the target (3), except when the target is its
            // parent already, where nothing would change. In the strips the type itself is the
            // move: 1 above, -1 below. Zero sends nothing.
            if (type == 0)
                move = target == m_dragging_node->parent ? 0 : 3;
            else if (target->level >= 1)
                move = type;
        }
    }
    // Done for a drop and a cancel alike, and before the delegate is called, so a reload finds no
    // drag in progress.
    m_dragging_scroll_timer->set_enabled(false);
    m_dragging_node = m_dragging_over_node = nullptr;
    m_dragging_over_type = 0;
    m_dragging_node_offs = {};
    if (move && m_delegate) {
        const QString lead = m_mindmap->leading_para_id();
        const int lead_no = m_mindmap->leading_item_no();
        if (move == 3)
            m_delegate->mindmap_panel_move_para_parent(para_id, item_no, target_para_id, target_item_no, lead, lead_no);
        else if (move == 1)
            m_delegate->mindmap_panel_move_para_above(para_id, item_no, target_para_id, target_item_no, lead, lead_no);
        else
            m_delegate->mindmap_panel_move_para_below(para_id, item_no, target_para_id, target_item_no, lead, lead_no);
    }
    // Works with the selection as it is now; if the call above reloaded the map, set_mindmap has
    // already replaced it.
    ensure_selected_visible();
    update();
}

// ---- Node editing and edits -------------------------------------------------------

void TkqMindmapPanel::open_node_editor(PTkqMindmapNodeRec node, bool select_all)
{
    if (!node)
        return;
    const QPointF at = to_view(node->rect.X, node->rect.Y);
    // A node that begins above the view gets its editor at the top edge, and the height below is
    // limited to the view's.
    int x = round_half_even(at.x()), y = std::max(0, round_half_even(at.y()));
    int w = round_half_even(node->rect.Width);
    int h = std::min(round_half_even(node->rect.Height), height());
    // Short nodes still get room to type: at least 250 scaled pixels wide and 60, 45 or 30 high
    // for the root, the first level and deeper ones.
    w = std::max(w, scale_px(250));
    h = std::max(h, scale_px(node->level == 0 ? 60 : node->level == 1 ? 45 : 30));
    // Widened past the view's right edge (a node near it, a small window),
    // the box moves left; it never grows wider than the view.
    w = std::min(w, width());
    // In a view 800 wide, a box of 250 that would start at 700 is moved to 550.
    x = std::clamp(x, 0, std::max(0, width() - w));
    const float z = scale();
    // The size follows the zoom: 26, 19.5 and 13 points by level. A first-level node gives 39 at
    // zoom 2, and 20 at zoom 1, where 19.5 rounds to the even number.
    const int font_size = round_half_even(double(z) * (node->level == 0 ? 26 : node->level == 1 ? 19.5 : 13));
    // Set before the call, so that an answer arriving during it can clear the flag and the flag is
    // not set again afterwards.
    m_editor_open = true;
    // The editor is a floating form, so its position is given in screen coordinates.
    show_edit_mindmap_node_form(node, QRect(mapToGlobal(QPoint(x, y)), QSize(w, h)), font_size, this, select_all);
}

void TkqMindmapPanel::close_editor()
{
    if (!m_editor_open)
        return;
    // Cleared before hiding: if hiding leads back here, the second call ends at the test above.
    m_editor_open = false;
    hide_edit_mindmap_node_form();
}

void TkqMindmapPanel::cancel_edit()
{
    close_editor();
}

void TkqMindmapPanel::edit_node(const QString &para_id)
{
    // From the laid-out model, not the painted list: the window asks right
    // after it is shown, before its first paint.
    for (PTkqMindmapNodeRec n : m_mindmap->all_nodes()) {
        // Several nodes may carry the same paragraph id and differ only in item_no. The first one
        // that is not hidden is opened, and if there is none nothing happens.
        if (n->para_id != para_id)
            continue;
        bool hidden = false;
        // Only the ancestors matter: a node that is folded itself is still visible, just its
        // children are not.
        for (PTkqMindmapNodeRec p = n->parent; p; p = p->parent)
            hidden = hidden || p->folded;
        if (!hidden) {
            open_node_editor(n, true);
            return;
        }
    }
}

void TkqMindmapPanel::edit_mindmap_node_form_done(const QString &para_id, const QString &text, int item_no)
{
    // The flag goes first because the delegate may reload the map in answer, and that calls
    // close_editor, which then has nothing to hide.
    m_editor_open = false;
    if (m_delegate)
        m_delegate->mindmap_panel_update_para(para_id, item_no, text);
}

void TkqMindmapPanel::edit_mindmap_node_form_cancelled()
{
    m_editor_open = false;
}

void TkqMindmapPanel::insert_topic()
{
    // The starting text follows the selected node's level: below the first level it is a subtopic,
    // otherwise, and without a selection, a main topic.
    const QString text = lang_res().get(m_selected_node && m_selected_node->level > 1 ? QStringLiteral("subtopic")
                                                                                      : QStringLiteral("main_topic"));
    if (!m_delegate)
        return;
    // Without a selection, or when the selected node has the id compared here, the request names
    // the map's leading paragraph instead. The last argument says whether a heading is wanted:
    // normally it follows the selected paragraph's kind, and for the leading one it is true.
    if (m_selected_node && m_selected_node->para_id != QLatin1String(DEFTITLE_unorderlist))
        m_delegate->mindmap_panel_insert_topic(m_selected_node->para_id,
                                               m_selected_node->item_no,
                                               text,
                                               m_selected_node->para_id.endsWith(QLatin1String("heading")));
    else
        m_delegate->mindmap_panel_insert_topic(m_mindmap->leading_para_id(), m_mindmap->leading_item_no(), text, true);
}

void TkqMindmapPanel::insert_subtopic()
{
    // With the root or nothing selected there is no paragraph to insert under, so the request
    // becomes a new topic.
    if (m_selected_node && m_selected_node->level > 0) {
        if (m_delegate)
            m_delegate->mindmap_panel_insert_subtopic(m_selected_node->para_id,
                                                      m_selected_node->item_no,
                                                      lang_res().get(QStringLiteral("subtopic")));
        return;
    }
    insert_topic();
}

void TkqMindmapPanel::delete_select_node()
{
    // The root cannot be deleted. The selection is left alone here; it is dropped when the owner
    // loads the changed map through set_mindmap.
    if (m_selected_node && m_selected_node->level > 0 && m_delegate)
        m_delegate->mindmap_panel_delete_para(m_selected_node->para_id, m_selected_node->item_no);
}
