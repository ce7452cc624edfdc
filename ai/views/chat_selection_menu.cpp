/*
 * Shows a small floating window with copy and send-to-sheet buttons beside selected chat text,
 * without taking the keyboard focus. A request passes through the caller, which holds it as
 * pending, waits a short delay, then hands its delegate, key and items to the window, places it
 * and shows it. A button click goes to the delegate the window holds at that moment, and hiding
 * the window drops that delegate. One caller owns one window, so a new request replaces the one
 * waiting or on screen. Delegates are held as raw pointers, so one must be unregistered before it
 * is destroyed.
 */
#include "ai/views/chat_selection_menu.h"

#include "core/delay.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_paint.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

namespace {

// The slot can be empty, before first use or after it has been freed, so callers test it before
// dereferencing.
std::unique_ptr<TkqAIChatFloatMenuCaller> &chat_menu_caller_slot()
{
    static std::unique_ptr<TkqAIChatFloatMenuCaller> caller;
    return caller;
}

// Returns null when no window qualifies; callers pass the result on unchecked as the scaling
// reference.
QWidget *chat_menu_main_form()
{
    // The sizes follow the main window's DPI: the active one, else the first.
    if (QWidget *w = QApplication::activeWindow())
        return w;
    const QList<QWidget *> tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (w->isVisible() && !(w->windowFlags() & Qt::Tool))
            return w;
    return nullptr;
}

} // namespace

// ---- The window ----

TAIChatFloatMenuForm::TAIChatFloatMenuForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // Together with the no-focus flags on the window and its buttons, this keeps the focus in the
    // chat while the menu appears and is clicked.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QWidget *form = chat_menu_main_form();
    m_btn_copy = new TkqButton(this, form);
    m_btn_send_to_sheet = new TkqButton(this, form);
    for (TkqButton *b : {m_btn_copy, m_btn_send_to_sheet}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->set_draw_focus(false);
        b->hide();
    }
    // The delegate is read at click time, not captured, so one window can serve a different
    // delegate on each show, and a click after it is cleared does nothing.
    m_btn_copy->OnClick = [this](QObject *) {
        if (m_delegate)
            m_delegate->float_menu_copy();
    };
    m_btn_send_to_sheet->OnClick = [this](QObject *) {
        if (m_delegate)
            m_delegate->float_menu_send_to_sheet();
    };
    messages().add_observer(this);
    // Captions are set before the buttons are placed, because placing takes each width from
    // should_width.
    apply_theme();
    lang_changed();
    place_buttons();
}

TAIChatFloatMenuForm::~TAIChatFloatMenuForm()
{
    messages().remove_observer(this);
    m_delegate = nullptr;
}

int TAIChatFloatMenuForm::sc(int px) const
{
    return kit_scale(chat_menu_main_form(), px);
}

bool TAIChatFloatMenuForm::set_menu_items(const TkqAIChatFloatMenuItems &items)
{
    if (items.size() == m_cur_items.size())
        return false;
    m_cur_items = items;
    place_buttons();
    return true;
}

// Sizes both buttons, lays the listed ones out from left to right, then fits the window around
// them. It must run again whenever captions, items or the scale change.
void TAIChatFloatMenuForm::place_buttons()
{
    QFont font = QApplication::font();
    // Scales 10 points by the ratio of the two PPIs: a form at 144 with a primary screen at 96
    // gives 10 * 144 / 96 = 15. The lower bound of 1 prevents a division by zero.
    font.setPointSizeF(10.0 * form_ppi(chat_menu_main_form()) / std::max(1, primary_ppi()));
    const bool dark = colors().is_dark();
    const QWidget *form = chat_menu_main_form();
    m_btn_copy->set_image(
        TkqImages::load_image(dark ? QStringLiteral("ai_chat_copy_w") : QStringLiteral("ai_chat_copy"), form, true));
    m_btn_send_to_sheet->set_image(TkqImages::load_image(
        dark ? QStringLiteral("ai_chat_sendtosheet_w") : QStringLiteral("ai_chat_sendtosheet"), form, true));
    const int h = sc(30);
    for (TkqButton *b : {m_btn_copy, m_btn_send_to_sheet}) {
        b->setFont(font);
        b->set_round_corner(sc(3));
        b->resize(std::max(1, b->should_width() - sc(10)), h);
        // Both start hidden so that a button whose item has left the list does not stay on screen.
        b->hide();
    }
    // Unscaled example with buttons 60 and 100 wide: they go to x = 2 and x = 64, x ends at 166,
    // and the window becomes 169 by 35.
    int x = sc(2);
    for (TkqAIChatFloatMenuItem item : m_cur_items) {
        TkqButton *b = item == fmCopy ? m_btn_copy : m_btn_send_to_sheet;
        b->move(x, sc(3));
        b->show();
        x += b->width() + sc(2);
    }
    // The sizes of a window with a system frame of one pixel.
    resize(x + sc(2) + 1, sc(3) + h + sc(2));
    update();
}

// The buttons keep their own copies of the colors, so these must be set again after a theme
// change; the window's background and border are read afresh at each paint.
void TAIChatFloatMenuForm::apply_theme()
{
    for (TkqButton *b : {m_btn_copy, m_btn_send_to_sheet}) {
        b->set_color(colors().ai_chat_float_menu_background());
        b->set_parent_color(colors().ai_chat_float_menu_background());
        b->set_mouseover_color(colors().ai_chat_assistant_menu_background());
        b->set_mousedown_color(colors().ai_chat_assistant_menu_mousedown_background());
        b->set_font_color(colors().ai_chat_float_menu_text());
        b->set_mouseover_text_color(colors().ai_chat_float_menu_text());
        b->set_mousedown_text_color(colors().ai_chat_float_menu_text());
    }
    update();
}

// The copy caption is shared with a menu, so its mnemonic mark is removed: "&Copy" would show as
// "Copy". Callers place the buttons afterwards, since the widths may change.
void TAIChatFloatMenuForm::lang_changed()
{
    m_btn_copy->set_caption(lang_res().get(QStringLiteral("menu_copy")).remove(QLatin1Char('&')));
    m_btn_send_to_sheet->set_caption(lang_res().get(QStringLiteral("send_to_sheet")));
}

void TAIChatFloatMenuForm::show_noactive()
{
    if (!isVisible())
        show();
    if (m_delegate)
        m_delegate->float_menu_shown();
}

// Theme and layout are refreshed on each show, which picks up a color or DPI change made while the
// window was hidden.
void TAIChatFloatMenuForm::showEvent(QShowEvent *event)
{
    apply_theme();
    place_buttons();
    raise();
    QWidget::showEvent(event);
}

void TAIChatFloatMenuForm::hideEvent(QHideEvent *event)
{
    // The delegate and key are cleared before the callback, so code called from float_menu_hidden
    // already finds the window detached and cannot be notified twice.
    IkqAIChatFloatMenuFormDelegate *d = m_delegate;
    m_delegate = nullptr;
    m_cur_key.clear();
    if (d)
        d->float_menu_hidden();
    QWidget::hideEvent(event);
}

void TAIChatFloatMenuForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit_qcolor(colors().ai_chat_float_menu_background()));
    p.setPen(kit_qcolor(colors().ai_chat_float_menu_border()));
    // A one-pixel outline is drawn one pixel past the rectangle's width and height, so the
    // rectangle is shrunk to keep the right and bottom edges inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TAIChatFloatMenuForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type()) {
        switch (static_cast<TkqMessageEvent *>(event)->msg()) {
        case MSG_THEME_CHANGED:
            apply_theme();
            place_buttons();
            break;
        case MSG_LANGUAGE_CHANGED:
            lang_changed();
            place_buttons();
            break;
        case MSG_SHUTTING_DOWN:
            // This goes through hideEvent, so the current delegate is still told that the menu has
            // closed.
            hide();
            break;
        default:
            break;
        }
        return true;
    }
    if (event->type() == QEvent::WindowActivate) {
        // A platform that activates every shown window gets the activation
        // handed back: the focus stays where the user left it.
        QPointer<QWidget> previous(QApplication::focusWidget());
        // Deferred until the current activation event has been handled. The guarded pointer covers
        // a widget deleted in between, and the context object drops the call if this window goes
        // first.
        QTimer::singleShot(0, this, [previous] {
            if (previous) {
                previous->window()->activateWindow();
                previous->setFocus(Qt::ActiveWindowFocusReason);
            }
        });
    }
    return QWidget::event(event);
}

// ---- The caller ----

TkqAIChatFloatMenuCaller::TkqAIChatFloatMenuCaller() : m_float_menu_form(std::make_unique<TAIChatFloatMenuForm>()) {}

TkqAIChatFloatMenuCaller::~TkqAIChatFloatMenuCaller()
{
    // A delayed call left scheduled would run on a destroyed caller.
    delay().cancel(this, &TkqAIChatFloatMenuCaller::delayed_show);
    m_float_menu_form->m_delegate = nullptr;
}

// Identifies a request by its source and place: guid "g", point (10, 20), left but not top, max_x
// 300 gives "g_10,20_1_0_300". The items, max_y and min_x are not part of it, so requests
// differing only in those count as the same.
QString TkqAIChatFloatMenuCaller::make_key(QPoint base_point, bool point_left, bool point_top, int max_x,
                                           const QString &guid)
{
    return guid + QLatin1Char('_') + QString::number(base_point.x()) + QLatin1Char(',') +
           QString::number(base_point.y()) + QLatin1Char('_') + QLatin1Char(point_left ? '1' : '0') + QLatin1Char('_') +
           QLatin1Char(point_top ? '1' : '0') + QLatin1Char('_') + QString::number(max_x);
}

void TkqAIChatFloatMenuCaller::show(const TkqAIChatFloatMenuItems &menu_items, QPoint base_point, bool point_left,
                                    bool point_top, int max_x, int max_y, IkqAIChatFloatMenuFormDelegate *delegate,
                                    const QString &guid, int min_x)
{
    const QString key = make_key(base_point, point_left, point_top, max_x, guid);
    // Repeating a request that is already shown or waiting changes nothing, so frequent calls do
    // not restart the delay or make the window flicker.
    if ((m_float_menu_form->isVisible() && m_float_menu_form->m_cur_key == key) || m_pending_check_key == key)
        return;
    delay().cancel(this, &TkqAIChatFloatMenuCaller::delayed_show);
    m_pending_menu_items = menu_items;
    m_pending_base_point = base_point;
    m_pending_point_left = point_left;
    m_pending_point_top = point_top;
    m_pending_max_x = max_x;
    m_pending_max_y = max_y;
    m_pending_min_x = min_x;
    m_pending_delegate = delegate;
    m_pending_check_key = key;
    // The old window is hidden once the new request is stored. If its delegate reacts by clearing
    // the request, the delayed call finds no delegate and shows nothing.
    if (m_float_menu_form->isVisible())
        m_float_menu_form->hide();
    delay().run(this, &TkqAIChatFloatMenuCaller::delayed_show, 150);
}

// Example: size 100 by 40, base (250, 90), point_left set, point_top not, max_x 300, max_y 110,
// min_x 0. Left 250 would end at 350, so it becomes 200; top is 90 - 12 = 78, would end at 118,
// and becomes 70.
QPoint TkqAIChatFloatMenuCaller::place_window(QSize size, QPoint base_point, bool point_left, bool point_top, int max_x,
                                              int max_y, int min_x)
{
    int left = 0;
    if (point_left) {
        left = base_point.x();
        if (left + size.width() > max_x)
            left = max_x - size.width();
    } else {
        left = base_point.x() - size.width();
    }
    // Applied last, so min_x wins over max_x when the window is wider than the space between them.
    left = std::max(left, min_x);
    int top = point_top ? base_point.y() : base_point.y() - int(0.3 * size.height());
    if (top + size.height() > max_y)
        top = max_y - size.height();
    return {left, top};
}

void TkqAIChatFloatMenuCaller::delayed_show()
{
    delay().cancel(this, &TkqAIChatFloatMenuCaller::delayed_show);
    if (!m_pending_delegate) {
        clear_pending();
        return;
    }
    TAIChatFloatMenuForm *f = m_float_menu_form.get();
    f->m_delegate = m_pending_delegate;
    f->m_cur_key = m_pending_check_key;
    // Must come before the move, because changing the items resizes the window and the placement
    // uses that size.
    f->set_menu_items(m_pending_menu_items);
    f->move(place_window(f->size(),
                         m_pending_base_point,
                         m_pending_point_left,
                         m_pending_point_top,
                         m_pending_max_x,
                         m_pending_max_y,
                         m_pending_min_x));
    // The key survives the show: hiding for an earlier request cleared it.
    f->m_delegate = m_pending_delegate;
    f->m_cur_key = m_pending_check_key;
    f->show_noactive();
    clear_pending();
}

void TkqAIChatFloatMenuCaller::clear_pending()
{
    m_pending_menu_items.clear();
    m_pending_base_point = QPoint();
    m_pending_point_left = false;
    m_pending_point_top = false;
    m_pending_max_x = 0;
    m_pending_max_y = 0;
    m_pending_min_x = 0;
    m_pending_delegate = nullptr;
    // An old key left here would make show() reject the next identical request as still waiting.
    m_pending_check_key.clear();
}

// Closes the window only if it still shows this very request, so a late call for one selection
// cannot close the menu of another. The unnamed max_y is not needed, as the key leaves it out.
void TkqAIChatFloatMenuCaller::hide(QPoint base_point, bool point_left, bool point_top, int max_x, int,
                                    const QString &guid)
{
    const QString key = make_key(base_point, point_left, point_top, max_x, guid);
    if (m_float_menu_form->isVisible() && m_float_menu_form->m_cur_key == key)
        m_float_menu_form->hide();
}

// Closes whatever is shown and drops whatever is waiting, regardless of key. The delegate is
// cleared after the hide, so it still receives float_menu_hidden.
void TkqAIChatFloatMenuCaller::force_hide()
{
    delay().cancel(this, &TkqAIChatFloatMenuCaller::delayed_show);
    if (m_float_menu_form->isVisible())
        m_float_menu_form->hide();
    m_float_menu_form->m_delegate = nullptr;
    clear_pending();
}

void TkqAIChatFloatMenuCaller::unregister_delegate(IkqAIChatFloatMenuFormDelegate *delegate)
{
    // Null would match the cleared delegate fields of an idle caller.
    if (!delegate)
        return;
    if (m_float_menu_form->m_delegate == delegate) {
        // Hidden without telling the bubble that is going away.
        m_float_menu_form->m_delegate = nullptr;
        m_float_menu_form->hide();
    }
    // Checked separately, because the same delegate can be on screen and also have a request
    // waiting.
    if (m_pending_delegate == delegate) {
        delay().cancel(this, &TkqAIChatFloatMenuCaller::delayed_show);
        clear_pending();
    }
}

// Creates the caller and its window on first use, and again if called after the free.
TkqAIChatFloatMenuCaller &ai_chat_float_menu_caller()
{
    auto &slot = chat_menu_caller_slot();
    if (!slot)
        slot = std::make_unique<TkqAIChatFloatMenuCaller>();
    return *slot;
}

void free_ai_chat_float_menu_caller()
{
    chat_menu_caller_slot().reset();
}

// Lets code check for a caller without creating one, as the accessor would.
bool ai_chat_float_menu_caller_exists()
{
    return chat_menu_caller_slot() != nullptr;
}
