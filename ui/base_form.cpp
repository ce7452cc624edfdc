/*
 * Gives dialogs a frameless window with its own caption, close button, border, theme colours and
 * text scaling. Creation has two parts: the constructor builds the frame's controls, and
 * finish_create() must follow to run the form's own setup, create the native window and register
 * for messages; until then layout, theming and DPI handling return at once. Later changes of
 * theme, language, title, size or screen arrive as events and signals and lead to theme_changed(),
 * place_controls() or dpi_changed(). Showing the form centres it over its parent form, and the
 * free functions at the end fit a window into its screen's work area.
 */
#include "ui/base_form.h"

#include "core/fonts.h"
#include "core/messages.h"
#include "core/modal_keys.h"
#include "core/options.h"
#include "core/threads.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/dialog_keys.h"
#include "ui/main_form.h"
#include "ui/window_move.h"
#include "ui/window_place.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <cmath>

namespace {

// The system's window-frame colour.
constexpr TColor clWindowFrame = TColor(0x80000006);

QColor argb_color(TArgb argb)
{
    // fromRgba() keeps the alpha byte, which QColor's constructor from a QRgb ignores.
    return QColor::fromRgba(argb);
}

} // namespace

TkqBaseForm::TkqBaseForm(QWidget *owner, QWidget *parent_form)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_parent_form(parent_form)
{
    // On the screen of the window it belongs to, so that it is sized for
    // that screen's work area before it shows.
    if (QWidget *from = m_parent_form ? m_parent_form->window() : owner ? nullptr : main_form(); from && from->screen())
        setScreen(from->screen());
    // Qt no longer clears the background with this set, so paintEvent() has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The painted border keeps one pixel free on every side.
    setContentsMargins(1, 1, 1, 1);

    m_close_btn = new TkqCloseButton(this, this);
    m_close_btn->set_color(colors().window_background());
    m_close_btn->set_parent_color(colors().window_background());
    m_close_btn->OnClick = [this](QObject *) { close_clicked(); };

    m_cap_label = new QLabel(this);
    // A caption that contains markup is shown literally instead of as rich text.
    m_cap_label->setTextFormat(Qt::PlainText);
    QFont font = m_cap_label->font();
    set_default_ui_font(font);
    m_cap_label->setFont(font);
    // Presses on the caption text reach the label and not the form, so eventFilter() turns them
    // into a window move.
    m_cap_label->installEventFilter(this);

    m_border_color = window_frame_color();
    m_inactive_border_color = make_argb(128, resolve_color(clWindowFrame));

    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit_qcolor(colors().window_background()));
    setPalette(pal);
}

TkqBaseForm::~TkqBaseForm()
{
    // Set by finish_create(); a form destroyed before that has no registration to remove.
    if (m_registered)
        messages().remove_observer(this);
    // The window outlives this part of the form.
    QObject::disconnect(m_screen_change);
    QObject::disconnect(m_screen_dpi);
    // The label is a child, deleted by the base class after this part of the form is gone, so it
    // must not call back into the filter.
    m_cap_label->removeEventFilter(this);
}

// Second half of creation, called once after the constructor. While do_init() runs, m_inited is
// still false, so sizes are scaled by the parent form or the main form.
void TkqBaseForm::finish_create()
{
    do_init();
    // The window exists from here on, so the window system knows whom it
    // belongs to and on which screen it lies.
    winId();
    if (QWindow *window = windowHandle()) {
        if (m_parent_form) {
            QWidget *top = m_parent_form->window();
            // The parent may have no native window yet, which passes null here; showEvent() sets
            // the link again.
            window->setTransientParent(top->windowHandle());
        } else if (!do_create_params()) {
            window->setTransientParent(nullptr);
        }
        // The new screen is watched before the sizes are worked out again, so later DPI changes
        // are taken from it and not from the screen just left.
        m_screen_change = connect(window, &QWindow::screenChanged, this, [this](QScreen *screen) {
            watch_screen(screen);
            dpi_changed();
        });
        watch_screen(window->screen());
        // A form centres itself just before it shows, which is when the
        // toolkit can be misled about where it stands.
        keep_window_place_true(window);
    }
    messages().add_observer(this);
    m_registered = true;
    // Set before the two calls below, which return at once while it is false.
    m_inited = true;
    theme_changed();
    place_controls();
}

// Holds one connection, to the current screen. A null screen leaves the form unwatched until the
// next change.
void TkqBaseForm::watch_screen(QScreen *screen)
{
    QObject::disconnect(m_screen_dpi);
    if (screen)
        m_screen_dpi = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { dpi_changed(); });
}

// Picks the form whose scale applies: this one once it is set up, before that the parent form, and
// failing that the main form. The result can be null, in which case ppi() falls back to the
// screen.
const QWidget *TkqBaseForm::scaling_form() const
{
    if (m_inited)
        return this;
    if (m_parent_form)
        return m_parent_form.data();
    return main_form();
}

int TkqBaseForm::ppi() const
{
    const QWidget *form = scaling_form();
    return form ? form_ppi(form) : screen_ppi();
}

int TkqBaseForm::scale(int px) const
{
    return scale_for_form(px, scaling_form());
}

int TkqBaseForm::scale_font_size(int pt) const
{
    return scale_to_form(pt, scaling_form());
}

// The label is not set here: the title change comes back as an event, and event() copies the title
// into the label. Calling setWindowTitle() directly therefore works as well.
void TkqBaseForm::set_caption(const QString &text)
{
    setWindowTitle(text);
}

// Hides the caption together with the button. Without them the top strip no longer drags the form
// either.
void TkqBaseForm::set_show_close(bool value)
{
    m_show_close = value;
    m_close_btn->setVisible(value);
    m_cap_label->setVisible(value);
}

void TkqBaseForm::set_draw_border(bool value)
{
    m_draw_border = value;
    update();
}

QSize TkqBaseForm::button_size() const
{
    const int width = option().language() == QLatin1String("zh_cn") ? scale(100) : scale(130);
    return QSize(width, scale(25));
}

void TkqBaseForm::place_controls()
{
    if (!m_inited)
        return;
    // Always the frameless path: no band above the top line.
    m_top_border = 0;
    const int w = scale(40);
    const int h = scale(25);
    // The extra pixel at the right and top leaves the border uncovered: a width of 300 and a
    // button of 40 give x = 259.
    m_close_btn->setGeometry(width() - w - 1, m_top_border + 1, w, h);
    QFont font = m_cap_label->font();
    font.setPointSize(scale_font_size(10));
    m_cap_label->setFont(font);
    // The label takes the height of the new font first, because the centring below uses it: a
    // height of 17 in a strip of 25 gives (25 - 17) / 2 + 1 = 5.
    m_cap_label->adjustSize();
    // Bottom edge of the title strip, by which _adjust_top_for_controls() moves the content down.
    m_real_top = m_close_btn->y() + m_close_btn->height();
    m_cap_label->move(scale(10), (scale(25) - m_cap_label->height()) / 2 + scale(1));
    do_place_controls();
}

void TkqBaseForm::theme_changed()
{
    if (!m_inited)
        return;
    const TkqColors &c = colors();
    const TColor back = c.window_background(m_fixed_theme);
    // The palette comes first: paintEvent() fills with its window colour, and apply_button_theme()
    // reads the buttons' parent colour from it.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit_qcolor(back));
    setPalette(pal);
    update();

    m_close_btn->set_color(back);
    m_close_btn->set_parent_color(back);
    m_close_btn->set_mouseover_color(c.titlebar_button_highlight_background(m_fixed_theme));
    m_close_btn->set_mousedown_color(c.titlebar_button_mousedown_background(m_fixed_theme));
    m_close_btn->set_line_color(c.button_line(m_fixed_theme));

    QPalette label = m_cap_label->palette();
    label.setColor(QPalette::WindowText, kit_qcolor(c.gray_text(m_fixed_theme)));
    label.setColor(QPalette::Window, kit_qcolor(back));
    m_cap_label->setPalette(label);

    // The buttons follow the hook, so the standard colours replace those the hook may have given a
    // button in the list.
    do_theme_changed();
    for (TkqButton *button : std::as_const(m_buttons))
        apply_button_theme(button);
}

void TkqBaseForm::apply_button_theme(TkqButton *button) const
{
    const TkqColors &c = colors();
    button->set_parent_color(qcolor_to_tcolor(palette().color(QPalette::Window)));
    // The default button wears the hover colours at rest, which sets it apart from the others.
    if (button->Default()) {
        button->set_color(c.button_hover_background());
        button->set_font_color(c.button_hover_text());
    } else {
        button->set_color(c.button_background());
        button->set_font_color(c.button_text());
    }
    button->set_mousedown_color(c.button_mousedown_background());
    button->set_mousedown_text_color(c.button_mousedown_text());
    button->set_mouseover_color(c.button_hover_background());
    button->set_mouseover_text_color(c.button_hover_text());
    button->set_disabled_color(c.editor_flag());
    button->set_disabled_text_color(c.gray_text());
}

// Sizes the button but does not place it. Being in the list, it then follows theme and DPI
// changes.
TkqButton *TkqBaseForm::add_button(const QString &caption, bool is_default, bool is_cancel)
{
    auto *button = new TkqButton(nullptr, this);
    button->set_parent_color(qcolor_to_tcolor(palette().color(QPalette::Window)));
    button->set_round_corner(scale(3));
    button->set_caption(caption);
    QFont font = button->font();
    set_default_ui_font(font);
    font.setPointSize(scale_font_size(11));
    button->setFont(font);
    button->resize(button_size());
    button->set_draw_focus(false);
    // Must precede apply_button_theme(), which chooses colours by the default state.
    button->set_default(is_default);
    button->set_cancel(is_cancel);
    m_buttons.append(button);
    apply_button_theme(button);
    return button;
}

// Does not delete the button; it just stops following theme and DPI changes. Call it before
// deleting a button early, since the loops over the list use its entries unchecked.
void TkqBaseForm::remove_button(TkqButton *button)
{
    m_buttons.removeAll(button);
}

// For content laid out from the top of the form: with a strip of 26, a height of 200 becomes 226
// and a control at y = 10 moves to 36. The shift is relative, so a second call would add it again.
void TkqBaseForm::_adjust_top_for_controls()
{
    const int shift = m_real_top;
    resize(width(), height() + shift);
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // Child windows are left out because their positions are in screen coordinates.
        if (!widget || widget == m_close_btn || widget == m_cap_label || widget->isWindow())
            continue;
        widget->move(widget->x(), widget->y() + shift);
    }
}

// Reaches direct children only; labels and lists nested in other widgets keep their colours.
void TkqBaseForm::_apply_theme()
{
    const TkqColors &c = colors();
    for (QObject *child : children()) {
        if (child == m_close_btn || child == m_cap_label)
            continue;
        if (auto *label = qobject_cast<QLabel *>(child)) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, kit_qcolor(c.text()));
            label->setPalette(pal);
        } else if (auto *list = qobject_cast<QListWidget *>(child)) {
            QPalette pal = list->palette();
            pal.setColor(QPalette::Base, kit_qcolor(c.editor_background()));
            pal.setColor(QPalette::Text, kit_qcolor(c.editor_text()));
            list->setPalette(pal);
            QFont font = list->font();
            font.setPointSize(11);
            list->setFont(font);
        }
    }
}

void TkqBaseForm::close_clicked()
{
    // A visible modal form ends through done() to return m_close_modalresult; close() would go
    // through reject() and give MR_CANCEL.
    if (isModal() && isVisible())
        done(m_close_modalresult);
    else
        close();
}

// QDialog also calls this from its close event, so closing a visible form reports MR_CANCEL too.
void TkqBaseForm::reject()
{
    done(MR_CANCEL);
}

void TkqBaseForm::set_active(bool value)
{
    m_active = value;
    update();
}

bool TkqBaseForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type()) {
        switch (static_cast<TkqMessageEvent *>(event)->msg()) {
        case MSG_TOKEN_REJECTED:
        case MSG_ACCOUNT_DELETED:
            // Set by hand because close() does not pass through reject() when the form is hidden.
            setResult(MR_CANCEL);
            close();
            break;
        case MSG_THEME_CHANGED:
            theme_changed();
            break;
        case MSG_LANGUAGE_CHANGED:
            do_language_changed();
            break;
        default:
            break;
        }
        // Program messages stop here, including those without a case above, and do not reach
        // QDialog.
        return true;
    }
    switch (event->type()) {
    case QEvent::WindowActivate:
        set_active(true);
        break;
    case QEvent::WindowDeactivate:
        set_active(false);
        break;
    case QEvent::WindowTitleChange:
        m_cap_label->setText(windowTitle());
        // The label's size depends on its text, so it is measured and placed again.
        place_controls();
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

void TkqBaseForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (!m_draw_border)
        return;
    // One device pixel on each side, drawn in device pixels.
    const qreal dpr = devicePixelRatioF();
    p.scale(1 / dpr, 1 / dpr);
    // Rounded up so that the far lines reach the edge: 201 logical pixels at a ratio of 1.5 are
    // 301.5, so 302, and the right line lies in column 301.
    const int w = int(std::ceil(width() * dpr));
    const int h = int(std::ceil(height() * dpr));
    const QColor color = argb_color(m_active ? m_border_color : m_inactive_border_color);
    // The four strips share no pixel, corners included; with a translucent colour an overlap would
    // show as a darker spot.
    p.fillRect(QRect(0, m_top_border, w, 1), color);
    p.fillRect(QRect(0, 1, 1, h - 1), color);
    p.fillRect(QRect(1, h - 1, w - 1, 1), color);
    p.fillRect(QRect(w - 1, 1, 1, h - 2), color);
}

void TkqBaseForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    place_controls();
}

void TkqBaseForm::begin_move(const QPointF &global_pos)
{
    start_window_move(this, global_pos);
}

void TkqBaseForm::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    // The drag area is the strip as high as the close button, and it works only while the caption
    // is shown.
    if (event->button() == Qt::LeftButton && m_show_close && event->position().y() <= scale(25))
        begin_move(event->globalPosition());
}

bool TkqBaseForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cap_label && event->type() == QEvent::MouseButtonPress && m_show_close) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The mover follows the form's own mouse moves.
            start_window_move(m_cap_label, mouse->globalPosition());
            // Consumes the press, which would otherwise pass from the label to the form and start
            // a second move.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int TkqBaseForm::exec()
{
    return exec_modal(*this);
}

void TkqBaseForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QWidget *parent = m_parent_form.data()) {
        const QWidget *top = parent->window();
        // The window itself, not Qt's frame geometry: none of our windows has
        // a frame of the manager's, and Qt can keep frame extents it read off
        // a frame still being made (1 x 1), which centres on a point.
        const QRect p = top->geometry();
        // Repeated on each show, so a position set beforehand is lost when there is a parent form.
        // A parent at x = 100 with width 800 and a form of 300 give 100 + 250 = 350.
        move(p.left() + (p.width() - width()) / 2, p.top() + (p.height() - height()) / 2);
        if (QWindow *window = windowHandle(); window && top->windowHandle())
            window->setTransientParent(top->windowHandle());
    }
    // Over a small parent near a short screen's edge, or taller than a small
    // screen: kept on the work area.
    keep_on_work_area(this);
}

void TkqBaseForm::keyPressEvent(QKeyEvent *event)
{
    // Enter is the Default button's and Escape the Cancel button's, and
    // only when there is one; QDialog would reject the form on Escape.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, so that one is ignored; with Ctrl,
    // Shift or Alt held the key goes on to QDialog.
    if ((enter || event->key() == Qt::Key_Escape) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click_dialog_key_button(this, enter);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Brings sizes, fonts and layout in line with the current text size and pixel ratio. Painting is
// off meanwhile, so the half-changed form does not show, and comes back on through a task sent to
// the main thread.
void TkqBaseForm::dpi_changed()
{
    if (!m_inited)
        return;
    setUpdatesEnabled(false);
    const int new_ppi = form_ppi(this);
    const qreal new_dpr = devicePixelRatioF();
    // The flag stops re-entry, since the resize below can itself lead to another DPI signal. From
    // 96 to 120 ppi, a width of 400 becomes 400 * 120 / 96 = 500.
    if ((new_ppi != m_last_ppi || new_dpr != m_last_dpr) && !m_changing_ppi) {
        m_changing_ppi = true;
        // The window system keeps logical sizes; the form grows with the
        // desktop's text size as it did on its original platform.
        if (m_last_ppi > 0 && new_ppi != m_last_ppi)
            resize(width() * new_ppi / m_last_ppi, height() * new_ppi / m_last_ppi);
        theme_changed();
        for (TkqButton *button : std::as_const(m_buttons)) {
            QFont font = button->font();
            font.setPointSize(scale_font_size(11));
            button->setFont(font);
            button->resize(button->width(), scale(25));
        }
        place_controls();
        do_ppi_changed();
        m_last_ppi = form_ppi(this);
        m_last_dpr = devicePixelRatioF();
        m_changing_ppi = false;
    }
    // The form may be deleted before the task runs; the guarded pointer is then null and the task
    // does nothing.
    QPointer<TkqBaseForm> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (!self)
            return;
        self->setUpdatesEnabled(true);
        self->update();
    });
}

QRect work_area_of(const QWidget *window)
{
    const QScreen *screen = window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize TkqBaseForm::within_work_area(const QSize &wanted) const
{
    // A hidden form with a parent form will be centred over it, so the parent's screen is the one
    // that counts.
    const QWidget *on = isVisible() || !m_parent_form ? static_cast<const QWidget *>(this) : m_parent_form->window();
    const QRect area = work_area_of(on);
    // Cuts each dimension separately: 900 x 1200 on an area of 1920 x 1040 becomes 900 x 1040.
    // With no known area the wish is returned as it is.
    return area.isEmpty() ? wanted : wanted.boundedTo(area.size());
}

void keep_on_work_area(QWidget *window)
{
    // Child widgets have positions relative to their parent, and maximized or full-screen windows
    // get their bounds from the window system, so these are left alone.
    if (!window || !window->isWindow() || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect now = window->geometry();
    const QRect fitted = fitted_on(now, work_area_of(window));
    if (fitted.size() != now.size())
        window->resize(fitted.size());
    // Reads the geometry afresh, because the resize may have changed it.
    if (fitted.topLeft() != window->geometry().topLeft())
        window->move(fitted.topLeft());
}
