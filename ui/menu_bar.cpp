/*
 * Draws a window's top strip, with drop-down titles on the left and window buttons on the right,
 * and slides it away once the pointer has left. set_menus makes a TkqToolButton per menu and hooks
 * the menu's opening and closing, which also install and remove an application event filter. The
 * timer's check and leaveEvent both set m_hiding and schedule hide_me, which looks at the pointer
 * again before it slides. The mouse handlers keep m_in and m_down for the painted buttons, and
 * render draws from them. slide_away watches for the bar's destruction and reports it to its
 * callers.
 */
#include "ui/menu_bar.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/messages.h"
#include "core/window_message.h"
#include "ui/animate.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"
#include "ui/menus.h"
#include "ui/window_move.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace menu_bar_impl {

// Sizes before scaling; their uses pass them through scale().
constexpr int kButtonWidth = 40;
constexpr int kButtonHeight = 25;
constexpr int kCheckMs = 500;
// A pointer whose leaving went unnoticed is seen by the next check, within about 500 ms, and the
// hide waits 1000 ms more, so the bar starts to go after 1 to 1.5 seconds.
constexpr int kHideDelayMs = 1000;
constexpr int kSlideMs = 150;
constexpr int kForcedSlideMs = 100;
// Presses this close to the top resize the window instead.
constexpr int kResizeBand = 5;
// The strip above the bar that still counts as on it.
constexpr int kHoverStrip = 2;

QFont bar_font(const QWidget *form, int pt)
{
    QFont font;
    set_default_ui_font(font);
    font.setPointSize(scale_to_form(pt, form));
    return font;
}

} // namespace menu_bar_impl

// Lays the buttons out from the right edge. With width 800 and b 40, close starts at 760, max at
// 720 and min at 680; half a button stays free, so hide_right starts at 620 and hide_left at 580.
// Without the minimize button the last two move to 660 and 620. r.min is filled in either way, so
// callers have to check whether it is shown.
TkqMenuBarButtonRects menu_bar_button_rects(int width, int height, int b, bool show_minimize)
{
    TkqMenuBarButtonRects r;
    r.close = QRect(width - b, 0, b, height);
    r.max = QRect(r.close.left() - b, 0, b, height);
    r.min = QRect(r.max.left() - b, 0, b, height);
    const int x0 = (show_minimize ? r.min.left() : r.max.left()) - b / 2;
    r.hide_right = QRect(x0 - b, 0, b, height);
    r.hide_left = QRect(r.hide_right.left() - b, 0, b, height);
    return r;
}

// ---- Drop-down button -----------------------------------------------------------

TkqToolButton::TkqToolButton(TkqMenuBar *bar, QMenu *menu, const QString &caption) : QToolButton(bar), m_bar(bar)
{
    setText(caption);
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    // A click on a title leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint the button when the pointer enters or leaves; highlighted() is worked out
    // during that paint.
    setAttribute(Qt::WA_Hover);
}

// The menu's title wins over the button's text, so the caption given to set_menus shows just while
// the title is empty.
QString TkqToolButton::shown_caption() const
{
    if (menu() && !menu()->title().isEmpty())
        return menu()->title();
    return text();
}

// Measured in a larger font than paintEvent draws with, 11 or from 192 pixels per inch 13 against
// 10, which leaves room around the text besides the scaled 12.
QSize TkqToolButton::sizeHint() const
{
    const QFont font = menu_bar_impl::bar_font(m_bar->form(), form_ppi(m_bar->form()) >= 192 ? 13 : 11);
    const int text = QFontMetrics(font).horizontalAdvance(caption_display_text(shown_caption()));
    return QSize(text + m_bar->scale(12), m_bar->scale(menu_bar_impl::kButtonHeight));
}

bool TkqToolButton::highlighted() const
{
    if (isDown() || (menu() && menu_utils().is_menu_opened(menu())))
        return true;
    // While a menu of the bar is open it takes the pointer's events, so a
    // title it left keeps a stale hover: only the open menu's title is lit,
    // and once the menu closes only the title the pointer is on.
    return underMouse() && !m_bar->any_menu_open() && rect().contains(mapFromGlobal(QCursor::pos()));
}

void TkqToolButton::paintEvent(QPaintEvent *)
{
    TkqColors &c = colors();
    const bool lit = highlighted();
    // Once the pointer is on a title, the bar itself gets no more mouse moves, so a hide button's
    // hover mark has to be dropped from here.
    if (lit)
        m_bar->clear_hide_button_hover();
    QPainter p(this);
    p.fillRect(rect(), kit_qcolor(lit ? c.sheet_card_selected_focus_background() : c.window_background()));
    p.setFont(menu_bar_impl::bar_font(m_bar->form(), 10));
    p.setPen(kit_qcolor(lit ? c.sheet_card_selected_focus_text() : c.text()));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, shown_caption());
}

// ---- The bar --------------------------------------------------------------------

TkqMenuBar::TkqMenuBar(QWidget *owner, QWidget *form, QWidget *parent) : QWidget(parent ? parent : owner), m_form(form)
{
    // Qt erases nothing before paintEvent, so the image drawn there has to cover the whole bar.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, moves would arrive only while a mouse button is held, and the painted
    // buttons would not light up under the pointer.
    setMouseTracking(true);
    setFont(menu_bar_impl::bar_font(form, 11));
    m_timer = new TkqKitTimer(
        menu_bar_impl::kCheckMs, [this] { check_mouse_pos(); }, this);
    m_timer->set_enabled(true);
}

TkqMenuBar::~TkqMenuBar()
{
    // Set first, so that handlers which the steps below may still set off return at once.
    m_destroying = true;
    qApp->removeEventFilter(this);
    m_timer->set_enabled(false);
    // A hide still waiting would otherwise call into the destroyed bar.
    delay().cancel(this, &TkqMenuBar::hide_me);
    free_buttons();
}

// Deletes the buttons but not the menus, which belong to others and may be passed to set_menus
// again. Both hooks are taken off first, since a menu kept in use would otherwise report to this
// bar twice.
void TkqMenuBar::free_buttons()
{
    for (TkqToolButton *button : std::as_const(m_buttons)) {
        if (QMenu *menu = button->menu()) {
            menu_utils().unreigster_menu_callback(menu);
            QObject::disconnect(menu, nullptr, this, nullptr);
            button->setMenu(nullptr);
        }
        delete button;
    }
    m_buttons.clear();
}

void TkqMenuBar::set_menus(const QList<QMenu *> &menus, const QStringList &menu_captions)
{
    setFont(menu_bar_impl::bar_font(m_form, form_ppi(m_form) >= 192 ? 13 : 11));
    free_buttons();
    for (qsizetype i = 0; i < menus.size(); ++i) {
        QMenu *menu = menus[i];
        // Gives an empty string when there are fewer captions than menus.
        QString caption = menu_captions.value(i);
        if (i == 0)
            caption = (is_win11() ? QStringLiteral("  ") : QStringLiteral(" ")) + caption;
        auto *button = new TkqToolButton(this, menu, caption);
        m_buttons.append(button);
        if (menu) {
            // With this as the receiver, free_buttons can cut the connection by naming the menu
            // and the bar.
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { on_menu_popup(menu); });
            menu_utils().register_menu_callback(menu, [this](QObject *) { on_menu_closed(); });
        }
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
    }
    layout_buttons();
}

// Puts the titles side by side: widths of 50 and 60 place the first at 0, the second at 50 and a
// third at 110.
void TkqMenuBar::layout_buttons()
{
    int x = 0;
    for (TkqToolButton *button : std::as_const(m_buttons)) {
        const QSize size = button->sizeHint();
        button->setGeometry(x, 0, size.width(), scale(menu_bar_impl::kButtonHeight));
        x += size.width();
    }
}

void TkqMenuBar::on_menu_popup(QMenu *menu)
{
    if (m_destroying)
        return;
    update();
    // The titles are widgets of their own, and whether one is lit depends on the other titles'
    // menus too, so they are all repainted.
    for (TkqToolButton *button : std::as_const(m_buttons))
        button->update();
    menu_utils().popup_menu(menu);
    // Presses on the other titles while a menu is open (see eventFilter).
    qApp->installEventFilter(this);
    if (OnMenuClick)
        OnMenuClick(menu);
}

void TkqMenuBar::on_menu_closed()
{
    if (m_destroying)
        return;
    qApp->removeEventFilter(this);
    update();
    for (TkqToolButton *button : std::as_const(m_buttons))
        button->update();
    // leaveEvent schedules nothing while a menu is open, so a pointer that left meanwhile is
    // looked for now and not at the next tick.
    check_mouse_pos();
}

bool TkqMenuBar::any_menu_open() const
{
    return std::any_of(m_buttons.cbegin(), m_buttons.cend(), [](const TkqToolButton *button) {
        return button->menu() && menu_utils().is_menu_opened(button->menu());
    });
}

// The edges count as inside, and so does the strip above: unscaled, y = -2 is still on the bar and
// -3 is not. Measured from where the bar is now, so the area moves along when it slides.
bool TkqMenuBar::cursor_in_hover_area() const
{
    const QPoint p = mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.x() <= width() && p.y() >= -scale(menu_bar_impl::kHoverStrip) && p.y() <= height();
}

bool TkqMenuBar::form_maximized() const
{
    return m_form && m_form->isMaximized();
}

bool TkqMenuBar::form_fullscreen() const
{
    return m_form && send_window_message(m_form, MSG_GET_FULLSCREEN) == 1;
}

void TkqMenuBar::check_mouse_pos()
{
    // m_hiding also covers a hide that is scheduled but has not begun, so the repeating check does
    // not schedule a second one.
    if (!isVisible() || m_hiding || m_destroying || !parentWidget())
        return;
    // hide_me tests the same conditions again, as the pointer may return or a menu may open during
    // the delay.
    if (!cursor_in_hover_area() && !m_ignore_mouseout && !any_menu_open()) {
        m_hiding = true;
        delay().run(this, &TkqMenuBar::hide_me, menu_bar_impl::kHideDelayMs);
    }
}

// Returns false when the bar was destroyed during the slide or in on_hide; the caller must then
// touch no member. on_hide runs while the bar is still marked visible.
bool TkqMenuBar::slide_away(int duration)
{
    QPointer<TkqMenuBar> self(this);
    m_sliding = true;
    {
        TkqAnimateGroup group(this);
        // One pixel more than the height: a bar 25 high ends at y = -26.
        group.add_move_animate(x(), -(height() + 1), duration);
        group.run();
    }
    if (!self)
        return false;
    m_sliding = false;
    if (!m_destroying && on_hide)
        on_hide(this);
    if (!self)
        return false;
    setVisible(false);
    return true;
}

void TkqMenuBar::hide_me()
{
    if (m_destroying)
        return;
    // A bar already gone was hidden by force (the find bar or a notice took
    // the top): only its host brings it back, never the pointer left resting
    // where it was.
    if (!isVisible()) {
        m_hiding = false;
        return;
    }
    QPointer<TkqMenuBar> self(this);
    if (!cursor_in_hover_area() && !m_ignore_mouseout && !any_menu_open()) {
        // Cleared before the slide, so that finding it set afterwards means hide_me_force was
        // called during it.
        m_forced = false;
        if (!slide_away(menu_bar_impl::kSlideMs) || !self)
            return;
    }
    // Has to come before show_me_immediatelly, which does nothing while this is set.
    m_hiding = false;
    if (m_forced) {
        m_forced = false;
        return;
    }
    // Measured where the bar rests: a pointer that came back meanwhile gets
    // the bar again at once.
    const QPoint p = mapFromGlobal(QCursor::pos()) + QPoint(0, y());
    const bool inside =
        p.x() >= 0 && p.x() <= width() && p.y() >= -scale(menu_bar_impl::kHoverStrip) && p.y() <= height();
    if (inside && (!isVisible() || y() != 0))
        show_me_immediatelly();
}

void TkqMenuBar::hide_me_force()
{
    if (m_destroying)
        return;
    if (m_sliding) {
        // The slide under way hides it; the pointer must not bring it back.
        m_forced = true;
        return;
    }
    // A hide that waits for the pointer's delay gives way to this one.
    if (m_hiding)
        delay().cancel(this, &TkqMenuBar::hide_me);
    // Held during the slide, so that neither the timer's check nor show_me_immediatelly steps in.
    m_hiding = true;
    QPointer<TkqMenuBar> self(this);
    if (!slide_away(menu_bar_impl::kForcedSlideMs) || !self)
        return;
    m_hiding = false;
}

// Refused from the moment a hide is scheduled, not just while the bar slides. on_show runs before
// the bar is moved and shown.
void TkqMenuBar::show_me_immediatelly()
{
    if (m_hiding || m_destroying)
        return;
    m_forced = false;
    if (on_show)
        on_show(this);
    move(x(), 0);
    setVisible(true);
    raise();
}

// The hide buttons shift as well, since their place is worked out from the leftmost window button
// at each paint; a repaint is therefore enough.
void TkqMenuBar::set_show_minimize_button(bool value)
{
    m_show_minimize_button = value;
    update();
}

void TkqMenuBar::set_show_hide_button(bool value)
{
    m_show_hide_button = value;
    layout_buttons();
    update();
}

// Changes the picture alone: the left half is drawn unfilled, and the button can still be clicked.
void TkqMenuBar::set_hide_button_left_hidden(bool value)
{
    m_hide_button_left_hidden = value;
    update();
}

void TkqMenuBar::set_hide_button_right_hidden(bool value)
{
    m_hide_button_right_hidden = value;
    update();
}

TkqMenuBarButtonRects TkqMenuBar::button_rects() const
{
    return menu_bar_button_rects(width(), height(), scale(menu_bar_impl::kButtonWidth), m_show_minimize_button);
}

void TkqMenuBar::clear_hide_button_hover()
{
    // Updates just when a mark was set. A lit title calls this from its own paint, and an
    // unconditional update could keep the painting going.
    if (m_in[kHideLeft] || m_in[kHideRight]) {
        m_in[kHideLeft] = m_in[kHideRight] = false;
        update();
    }
}

// Has to be asked along with rect_of, which gives a rectangle for buttons that are not shown too.
bool TkqMenuBar::active(int btn) const
{
    switch (btn) {
    case kMin:
        return m_show_minimize_button;
    case kHideLeft:
    case kHideRight:
        return m_show_hide_button;
    default:
        return true;
    }
}

QRect TkqMenuBar::rect_of(int btn) const
{
    const TkqMenuBarButtonRects r = button_rects();
    switch (btn) {
    case kClose:
        return r.close;
    case kMax:
        return r.max;
    case kMin:
        return r.min;
    case kHideLeft:
        return r.hide_left;
    default:
        return r.hide_right;
    }
}

int TkqMenuBar::button_at(const QPoint &pos) const
{
    for (int btn = 0; btn < kCount; ++btn) {
        if (active(btn) && rect_of(btn).contains(pos))
            return btn;
    }
    return -1;
}

QImage TkqMenuBar::render()
{
    const TkqMenuBarButtonRects rects = button_rects();
    TkqColors &c = colors();
    QImage image = kit_paint_buffer(this, c.window_background());
    QPainter p(&image);
    // The colour behind the maximize sign. The restore sign fills its front square with it, to
    // cover the lines of the square behind.
    TColor max_back = c.window_background();
    int lit = -1;
    TColor lit_color = 0;
    // A pressed button goes before a hovered one: the second loop runs only while lit is still -1,
    // so at most one button is lit.
    for (int btn = 0; btn < kCount && lit < 0; ++btn) {
        if (active(btn) && m_down[btn])
            lit = btn, lit_color = c.titlebar_button_mousedown_background();
    }
    for (int btn = 0; btn < kCount && lit < 0; ++btn) {
        if (active(btn) && m_in[btn])
            lit = btn, lit_color = c.titlebar_button_highlight_background();
    }
    if (lit >= 0) {
        p.fillRect(rect_of(lit), kit_qcolor(lit_color));
        if (lit == kMax)
            max_back = lit_color;
    }

    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kit_qcolor(c.button_line()), scale_float_for_form(m_form, 1));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal s = scale_float_for_form(m_form, 8);
    const qreal one = scale_float_for_form(m_form, 1);
    // Centres a square in a button: side 8 in a 40 by 25 button starts 16 to the right and 8.5
    // down.
    auto square = [&](const QRect &r, qreal side) {
        return QRectF(r.x() + (r.width() - side) / 2.0, r.y() + (r.height() - side) / 2.0, side, side);
    };
    const QRectF close = square(rects.close, s);
    p.drawLine(close.topLeft(), close.bottomRight());
    p.drawLine(close.topRight(), close.bottomLeft());
    const QRectF max = square(rects.max, s);
    if (!form_maximized() && !form_fullscreen()) {
        p.drawRoundedRect(max, one, one);
    } else {
        const qreal q = scale_float_for_form(m_form, 2);
        // The restore sign is two squares of side 8 - 2 = 6 before scaling, the back one 2 to the
        // right and the front one 2 lower.
        p.drawRoundedRect(QRectF(max.x() + q, max.y(), s - q, s - q), one, one);
        const QRectF front(max.x(), max.y() + q, s - q, s - q);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(kit_qcolor(max_back));
        p.drawRoundedRect(front, one / 2, one / 2);
        p.restore();
        p.drawRoundedRect(front, one, one);
    }
    if (m_show_minimize_button) {
        const QRectF min = square(rects.min, s);
        const qreal cy = rects.min.y() + rects.min.height() / 2.0;
        p.drawLine(QPointF(min.left(), cy), QPointF(min.right(), cy));
    }
    if (m_show_hide_button) {
        const qreal side = scale_float_for_form(m_form, 10);
        for (const bool left : {true, false}) {
            const QRectF box = square(left ? rects.hide_left : rects.hide_right, side);
            const bool filled = left ? !m_hide_button_left_hidden : !m_hide_button_right_hidden;
            if (filled) {
                const QRectF half(left ? box.left() : box.center().x(), box.top(), side / 2, side);
                p.save();
                p.setPen(Qt::NoPen);
                p.setBrush(kit_qcolor(c.titlebar_button_fill()));
                p.drawRoundedRect(half, one / 2, one / 2);
                p.restore();
            }
            p.drawRoundedRect(box, one, one);
            p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
        }
    }
    return image;
}

void TkqMenuBar::paintEvent(QPaintEvent *)
{
    const QImage image = render();
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image);
}

void TkqMenuBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_destroying)
        return;
    const QPoint pos = event->position().toPoint();
    // The band where a press resizes the window shows it.
    const bool resize_band = pos.y() <= scale(menu_bar_impl::kResizeBand) && event->buttons() == Qt::NoButton &&
                             m_form && !form_maximized() && !form_fullscreen();
    setCursor(resize_band ? Qt::SizeVerCursor : Qt::ArrowCursor);
    bool changed = false;
    // Goes through the buttons to the end, so that the one the pointer left loses its mark as the
    // new one gets it.
    for (int btn = 0; btn < kCount; ++btn) {
        const bool in = active(btn) && rect_of(btn).contains(pos);
        if (in != m_in[btn]) {
            m_in[btn] = in;
            changed = true;
        }
    }
    if (changed)
        update();
}

void TkqMenuBar::mousePressEvent(QMouseEvent *event)
{
    if (m_destroying)
        return;
    const QPoint pos = event->position().toPoint();
    const bool plain_window = m_form && !form_maximized() && !form_fullscreen();
    // Tested before the buttons, so the top band resizes even where a button lies. In a maximized
    // or full-screen window the buttons reach up to the edge.
    if (pos.y() <= scale(menu_bar_impl::kResizeBand) && plain_window) {
        // The window's own top border: the bar lies over it.
        start_window_resize(this, event->globalPosition(), Qt::TopEdge);
        return;
    }
    // A press just marks the button; mouseReleaseEvent runs it.
    if (const int btn = button_at(pos); btn >= 0) {
        m_down[btn] = true;
        update();
        return;
    }
    if (!plain_window)
        return;
    QPointer<TkqMenuBar> self(this);
    start_window_move(this, event->globalPosition(), [self] {
        if (self)
            self->m_ignore_mouseout = false;
    });
    // While this is set, the pointer's leaving does not hide the bar: leaveEvent, check_mouse_pos
    // and hide_me all test it.
    m_ignore_mouseout = true;
}

bool TkqMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // A press on another title while one of the bar's menus is open opens
    // that title's menu. The popup never sees the press: whether the toolkit
    // would hand it on to the title depends on the popup's input grab, which
    // a menu dropped down by a key may not get.
    if (event->type() == QEvent::MouseButtonPress && watched != this && QApplication::activePopupWidget() &&
        any_menu_open()) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QPoint at = press->globalPosition().toPoint();
        for (TkqToolButton *button : std::as_const(m_buttons)) {
            // The title whose menu is already open is passed over, and its press goes the usual
            // way.
            if (!button->menu() || menu_utils().is_menu_opened(button->menu()) ||
                !button->rect().contains(button->mapFromGlobal(at)))
                continue;
            // An open submenu is a popup as well, so closing goes on until none is left.
            while (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            // showMenu does not return until the menu closes, so it starts from the event loop
            // once this press is dealt with. With the button as context, the call is dropped if
            // the button is deleted first.
            QTimer::singleShot(0, button, [button] { button->showMenu(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Queued, so the form closes or changes its state after the mouse handler has returned. The method
// is found by name and has to be a slot of the form.
void TkqMenuBar::queue_form(const char *method)
{
    if (m_form)
        QMetaObject::invokeMethod(m_form.data(), method, Qt::QueuedConnection);
}

void TkqMenuBar::run_button(int btn)
{
    switch (btn) {
    case kClose:
        queue_form("close");
        break;
    case kMax:
        // Full screen is asked first, as the form itself leaves it on a message; the other two
        // cases are plain window states.
        if (form_fullscreen())
            post_window_message(m_form, MSG_TOGGLE_FULLSCREEN);
        else if (m_form && (m_form->isMinimized() || m_form->isMaximized()))
            queue_form("showNormal");
        else
            queue_form("showMaximized");
        break;
    case kMin:
        queue_form(m_form && m_form->isMinimized() ? "showNormal" : "showMinimized");
        break;
    case kHideLeft:
        if (OnHideLeftButtonClick)
            OnHideLeftButtonClick(this);
        break;
    case kHideRight:
        if (OnHideRightButtonClick)
            OnHideRightButtonClick(this);
        break;
    default:
        break;
    }
}

void TkqMenuBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_destroying)
        return;
    const QPoint pos = event->position().toPoint();
    for (int btn = 0; btn < kCount; ++btn) {
        if (!m_down[btn])
            continue;
        // Cleared before run_button, which may call the host, so that no member is touched after
        // that call. Letting go outside the button just takes the press back.
        m_down[btn] = false;
        update();
        if (active(btn) && rect_of(btn).contains(pos))
            run_button(btn);
        return;
    }
}

void TkqMenuBar::mouseDoubleClickEvent(QMouseEvent *)
{
    if (m_destroying)
        return;
    // A double click on a button must not also maximize the window; the hover marks from
    // mouseMoveEvent tell where the pointer is.
    for (int btn = 0; btn < kCount; ++btn) {
        if (active(btn) && m_in[btn])
            return;
    }
    if (form_fullscreen())
        post_window_message(m_form, MSG_TOGGLE_FULLSCREEN);
    else
        queue_form(form_maximized() ? "showNormal" : "showMaximized");
}

void TkqMenuBar::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // A bar on its way out, or gone, takes no part in the pointer's coming
    // and going.
    if (m_destroying || m_sliding || !isVisible())
        return;
    // Takes back a scheduled hide. m_hiding has to go with it, or check_mouse_pos would return
    // early from then on.
    delay().cancel(this, &TkqMenuBar::hide_me);
    m_hiding = false;
}

void TkqMenuBar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_ignore_mouseout || any_menu_open() || m_destroying || m_sliding || !isVisible())
        return;
    for (int btn : {kClose, kMax, kMin}) {
        if (m_in[btn]) {
            m_in[btn] = false;
            m_down[btn] = false;
            update();
            break;
        }
    }
    // The strip just above still counts as on the bar. If the pointer moves on from there, the bar
    // gets no second leave event, and the timer's check finds it gone.
    const int y = mapFromGlobal(QCursor::pos()).y();
    if (y >= -scale(menu_bar_impl::kHoverStrip) && y < 0)
        return;
    m_hiding = true;
    // Cancelled first, so that the delay counts from this leave.
    delay().cancel(this, &TkqMenuBar::hide_me);
    delay().run(this, &TkqMenuBar::hide_me, menu_bar_impl::kHideDelayMs);
}
