/*
 * Builds the sign-in page and leads an address through the check, then a password or a
 * registration, to a stored session. The base panel takes sessions in through login(), which saves
 * the token and posts MSG_SIGNED_IN; the derived panel adds the fields, whose visibility is the
 * current step. A press copies the fields into a request, a worker makes the call, and
 * handle_result runs on the main thread once no control is moving. Boxes and animations let other
 * events run, so the page may be deleted meanwhile; code that needs it afterwards asks the shared
 * slot first.
 */
#include "sync/views/login_panel.h"

#include "core/delay.h"
#include "core/fonts.h"
#include "core/guid.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/text_segmentation.h"
#include "core/threads.h"
#include "core/url_opener.h"
#include "library/database.h"
#include "library/navi_mgr.h"
#include "sync/api_caller.h"
#include "sync/user_mgr.h"
#include "sync/views/forgot_password_form.h"
#include "sync/views/login_boxes.h"
#include "sync/views/sign_in_parts.h"
#include "sync/views/sign_in_urls.h"
#include "ui/animate.h"
#include "ui/buttons.h"
#include "ui/images.h"
#include "ui/key_keeper.h"
#include "ui/momentum_dots.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>
#include <utility>

// What an answer or a delayed call finds of its page; the page clears it
// when it goes. Main thread only.
struct TkqLoginAnswerSlot {
    // Typed as the base panel. The derived page's callbacks cast it down with static_cast, so a
    // slot they capture must belong to a TkqLoginPanelPro.
    TkqLoginPanel *page = nullptr;
    // Set while the code button waits to be enabled again. do_uninit of the derived page cancels
    // it, or else the base destructor does.
    TkqDelayProc enable_get_code;
};

// One press of the main button, from the press to its answer's handling.
struct TkqLoginRequest {
    // The step in which the button was pressed: A the address, B the password, C the mailed code,
    // D the new password. It is compared with the page's step when the answer comes.
    char step = 'A';
    QString email_addr;
    QString password;
    QString verify_code;
    // Whether the call succeeded. not_exists and is_cn_user are read after a success, the invalid
    // and device flags after a failure.
    bool r = false;
    QString token;
    QString user_id;
    bool not_exists = false;
    bool invalid_email = false;
    bool invalid_password = false;
    bool invalid_code = false;
    bool device_over = false;
    bool is_cn_user = false;
};

namespace {

// The page keeps its own colours in every theme.
TColor login_rgb(quint32 rgb)
{
    return qcolor_to_tcolor(QColor::fromRgb(rgb));
}

const TColor kLoginWhite = login_rgb(0xFFFFFF);
const TColor kLoginBlue = login_rgb(0x377BFF);
const TColor kLoginBlueHover = login_rgb(0x4A93F8);
const TColor kLoginBlueDisabled = login_rgb(0xB6D6FD);
const TColor kLoginBorder = login_rgb(0xC6C9CE);
const TColor kLoginGrey = login_rgb(0x787878);
const TColor kLoginLinkGrey = login_rgb(0x8C8C8C);
const TColor kLoginLinkHover = login_rgb(0xB4B4B4);
const TColor kLoginBand = login_rgb(0xF6F6F6);
const TColor kLoginRed = login_rgb(0xFF0000);
const TColor kLoginBlack = login_rgb(0x000000);
const TColor kLoginLine = login_rgb(0xDCDFE3);

QString login_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// The device-limit text names the page where the devices are managed.
QString device_over_text(const QString &page)
{
    QString text = login_text("device_over");
    text.replace(QStringLiteral("%s"), page);
    return text;
}

// The first free row under a widget, used to stack the column: y 10 and height 46 give 56.
int login_bottom(const QWidget *w)
{
    return w->y() + w->height();
}

void login_paint_label(QLabel *label, TColor color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kit_qcolor(color));
    // The background shows only in a label that fills itself, as the "another way" hint does to
    // cover the line behind it.
    pal.setColor(QPalette::Window, kit_qcolor(kLoginWhite));
    label->setPalette(pal);
}

void login_blue_button(TkqButton *button)
{
    button->set_color(kLoginBlue);
    button->set_mousedown_color(kLoginBlue);
    button->set_mouseover_color(kLoginBlueHover);
    button->set_disabled_color(kLoginBlueDisabled);
    button->set_font_color(kLoginWhite);
    button->set_mouseover_text_color(kLoginWhite);
    button->set_mousedown_text_color(kLoginWhite);
    button->set_disabled_text_color(kLoginWhite);
    button->set_parent_color(kLoginWhite);
    button->set_draw_focus(false);
}

void login_white_button(TkqButton *button)
{
    button->set_color(kLoginWhite);
    button->set_mouseover_color(kLoginWhite);
    button->set_mousedown_color(kLoginWhite);
    button->set_disabled_color(kLoginWhite);
    button->set_parent_color(kLoginWhite);
    button->set_draw_focus(false);
}

// The width of a link's text in its font.
int login_text_width(const TkqButton *button)
{
    // Measured in the button's present font, so a caller must set the font before asking for the
    // width.
    return QFontMetrics(button->font()).horizontalAdvance(caption_display_text(button->Caption()));
}

QFont login_font(const QWidget *form, int points, bool scaled, bool bold = false)
{
    QFont font;
    set_default_ui_font(font);
    // Qt refuses point sizes of zero or less, so scaling down stops at 1.
    font.setPointSize(std::max(1, scaled ? scale_to_form(points, form) : points));
    font.setBold(bold);
    return font;
}

} // namespace

// ---- TkqLoginPanel ----------------------------------------------------------

TkqLoginPanel::TkqLoginPanel(QWidget *owner) : TkqPanel(owner), m_answer_slot(std::make_shared<TkqLoginAnswerSlot>())
{
    m_answer_slot->page = this;
}

TkqLoginPanel::~TkqLoginPanel()
{
    // Cleared first: answers and delayed calls hold the slot, and from here on they find no page.
    m_answer_slot->page = nullptr;
    if (m_answer_slot->enable_get_code)
        delay().cancel(m_answer_slot->enable_get_code);
}

// A manager set on the page takes precedence; otherwise the shared one is used.
TkqUserMgr &TkqLoginPanel::user() const
{
    return m_user_mgr ? *m_user_mgr : sync_user_mgr();
}

void TkqLoginPanel::do_init()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_close_btn = new TkqCloseButton(this, m_form);
    m_close_btn->set_color(kLoginWhite);
    m_close_btn->set_parent_color(kLoginWhite);
    m_close_btn->set_line_color(kLoginGrey);
    m_close_btn->set_draw_focus(false);
    // The close button must not take the keyboard focus away from the fields.
    m_close_btn->setFocusPolicy(Qt::NoFocus);
    m_close_btn->resize(scale(40), scale(25));
    m_close_btn->OnClick = [this](QObject *) { on_close_btn_click(); };
    m_logo = new TkqAnimateImagesView(this);
    m_logo->setFocusPolicy(Qt::NoFocus);
}

void TkqLoginPanel::do_uninit()
{
    // The animation was given pointers to the logo view and to the frame list, so it goes before
    // either of them is emptied or deleted.
    m_animate_logo.reset();
    m_animate_imglist.clear();
    delete m_logo;
    m_logo = nullptr;
    delete m_close_btn;
    m_close_btn = nullptr;
    hide_delete_account_cover();
}

int TkqLoginPanel::picture_density() const
{
    return picture_ppi(m_form ? m_form.data() : window());
}

void TkqLoginPanel::do_place_controls()
{
    // The logo exists from do_init to do_uninit; outside that span there is nothing to lay out.
    if (!m_logo)
        return;
    // Every layout starts the logo over.
    m_animate_logo.reset();
    m_animate_imglist.clear();
    load_logo_frames(m_animate_imglist);
    if (!m_animate_imglist.isEmpty()) {
        // The frames carry a device pixel ratio, so their size in layout units is taken, not their
        // pixel count. Without frames the view keeps its size and nothing is animated.
        m_logo->resize(m_animate_imglist.first().deviceIndependentSize().toSize());
        m_animate_logo = std::make_unique<TkqAnimateImages>(m_logo, &m_animate_imglist, logo_animation_duration());
        m_animate_logo->start_animate();
    }
    m_close_btn->resize(scale(40), scale(25));
    m_close_btn->move(width() - m_close_btn->width(), 0);
    // Raised on each layout, because controls made later would otherwise lie above it.
    m_close_btn->raise();
    if (m_delete_account_panel)
        place_delete_account_cover();
}

void TkqLoginPanel::do_ppi_changed()
{
    update();
    place_controls();
}

void TkqLoginPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void TkqLoginPanel::mousePressEvent(QMouseEvent *event)
{
    // The empty parts of the page belong to the main window's frame, which
    // moves and sizes the window from them.
    event->ignore();
}

void TkqLoginPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The top 30 units act like a title bar: a left double click there switches between maximised
    // and normal. Lower down, or with another button, the event is passed on.
    if (event->button() != Qt::LeftButton || event->position().y() > scale(30)) {
        event->ignore();
        return;
    }
    QWidget *frame = window();
    if (frame->isMaximized())
        frame->showNormal();
    else
        frame->showMaximized();
    event->accept();
}

// Empty text means the key's own text. The window is given as the parent, not the page, since the
// page may be deleted while the box is open.
int TkqLoginPanel::page_box(const QString &key, TkqMsgDlgType type, const QString &text)
{
    return show_login_box(key, text.isEmpty() ? lang_res().get(key) : text, login_text("email_login"), type, window());
}

// Gives true only when the session was stored. Empty values, a question already open, a refusal, a
// page that went away and any other result of saving all give false.
bool TkqLoginPanel::login(const QString &token, const QString &user_id)
{
    // An empty user id would only refresh the token of whoever is signed in.
    if (token.isEmpty() || user_id.isEmpty() || m_switch_question_open)
        return false;
    int pending = 0;
    TkqUserMgr &mgr = user();
    // The first attempt passes false and may come back asking for confirmation, with the count for
    // the question in pending. The second passes true after a Yes.
    TkqUserMgr::SaveTokenResult result = mgr.save_token(token, user_id, false, &pending);
    if (result == TkqUserMgr::SaveTokenResult::needs_confirmation) {
        std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
        // While the box is open other events run, and this flag turns away a further login() or
        // hand-back until it is answered.
        m_switch_question_open = true;
        TkqLoginBox box;
        box.key = QStringLiteral("switch_account_confirm");
        box.text = login_text("switch_account_confirm");
        // With pending at 3, "%d" in the text becomes "3".
        box.text.replace(QStringLiteral("%d"), QString::number(pending));
        box.caption = login_text("email_login");
        box.type = TkqMsgDlgType::Confirmation;
        box.buttons = MB_YES | MB_NO;
        // No is the default, so that the account does not change without a deliberate choice.
        box.def_button = MB_NO;
        const int answer = show_login_box(box, window());
        // Tested before the flag is reset, since the flag is a member of a page that may be gone.
        if (!slot->page)
            return false;
        m_switch_question_open = false;
        if (answer != MR_YES)
            return false;
        result = mgr.save_token(token, user_id, true, &pending);
    }
    // Covers both attempts: a confirmed save may still fail to store.
    if (result != TkqUserMgr::SaveTokenResult::stored)
        return false;
    // Posted after the token is stored, so whoever handles the message finds the session in place.
    messages().post_message(MSG_SIGNED_IN);
    return true;
}

bool TkqLoginPanel::take_hand_back(const QString &url)
{
    // One question at a time: a hand-back that arrives while the switch
    // question is open could otherwise sign in past it.
    if (m_switch_question_open)
        return false;
    QString token;
    QString user_id;
    // The user manager judges the address that came back and fills token and user_id. Only an
    // accepted one goes on to login(), which may still ask its question.
    switch (user().take_login_hand_back(url, token, user_id)) {
    case TkqUserMgr::HandBackResult::refused:
        return false;
    case TkqUserMgr::HandBackResult::device_limit: {
        const QString page = account_page_url();
        // The box explains the limit first, then the browser opens the page it names. That page is
        // a local string, so opening it works even if the panel went away during the box.
        page_box(QStringLiteral("device_over"), TkqMsgDlgType::Error, device_over_text(page));
        open_url(page);
        return false;
    }
    case TkqUserMgr::HandBackResult::accepted:
        break;
    }
    return login(token, user_id);
}

void TkqLoginPanel::login_succeeded(const QString &token, const QString &user_id)
{
    login(token, user_id);
}

void TkqLoginPanel::login_failed(bool show_error)
{
    // The page is put back before the box opens, so nothing has to touch it afterwards. The box
    // has a caption of its own and therefore does not go through page_box.
    show_first_step();
    if (show_error)
        show_login_box(QStringLiteral("auth_err"),
                       login_text("auth_err"),
                       QStringLiteral("Nivra"),
                       TkqMsgDlgType::Error,
                       window());
}

void TkqLoginPanel::login_restart()
{
    show_first_step();
}

void TkqLoginPanel::login_reserved1()
{
    reserved1();
}

void TkqLoginPanel::login_reserved2(int value)
{
    reserved2(value);
}

void TkqLoginPanel::login_busy_begin()
{
    show_busy();
}

void TkqLoginPanel::login_busy_end()
{
    hide_busy();
}

void TkqLoginPanel::on_close_btn_click()
{
    window()->close();
}

void TkqLoginPanel::on_eula_btn_click()
{
    open_url(eula_url());
}

void TkqLoginPanel::on_privacy_btn_click()
{
    open_url(privacy_url());
}

void TkqLoginPanel::show_delete_account_cover()
{
    // A second call keeps the cover that is already there.
    if (m_delete_account_panel)
        return;
    m_delete_account_panel = new QWidget(this);
    m_delete_account_panel->setAutoFillBackground(true);
    QPalette pal = m_delete_account_panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_delete_account_panel->setPalette(pal);
    // Logo, text and button are children of this band, and the band is a child of the cover, so
    // deleting the cover removes them together.
    m_delete_account_text_panel = new QWidget(m_delete_account_panel);
    m_delete_account_text_panel->setAutoFillBackground(true);
    pal.setColor(QPalette::Window, kit_qcolor(kLoginBand));
    m_delete_account_text_panel->setPalette(pal);

    m_delete_account_image = new QLabel(m_delete_account_text_panel);
    m_delete_account_image->setPixmap(TkqImages::load_image(QStringLiteral("web_logo"), m_form, false));
    m_delete_account_image->adjustSize();
    m_delete_account_label = new QLabel(login_text("delete_account_done"), m_delete_account_text_panel);
    m_delete_account_label->setTextFormat(Qt::PlainText);
    m_delete_account_label->setFont(login_font(m_form, 14, true));
    QPalette label_pal = m_delete_account_label->palette();
    label_pal.setColor(QPalette::WindowText, kit_qcolor(kLoginBlack));
    m_delete_account_label->setPalette(label_pal);
    m_delete_account_label->adjustSize();
    m_delete_account_okbtn = new TkqButton(m_delete_account_text_panel, m_form);
    login_blue_button(m_delete_account_okbtn);
    m_delete_account_okbtn->set_parent_color(kLoginBand);
    m_delete_account_okbtn->set_round_corner(scale(6));
    m_delete_account_okbtn->set_caption(login_text("btn_ok"));
    m_delete_account_okbtn->setFont(login_font(m_form, 11, true, true));
    m_delete_account_okbtn->OnClick = [this](QObject *) { on_delete_account_btn_click(); };
    m_delete_account_panel->show();
    // Sizes and positions are set by the normal layout, which places the cover whenever it exists.
    place_controls();
}

void TkqLoginPanel::place_delete_account_cover()
{
    // The cover starts below the close button, so the window can still be closed while it shows.
    const int top = login_bottom(m_close_btn);
    m_delete_account_panel->setGeometry(0, top, width(), std::max(0, height() - top));
    m_delete_account_panel->raise();
    const int band_h = scale(330);
    // Centres the band on the whole page, not on the cover. With a page 600 high and a top of 25,
    // the cover is 575 high and the band lands at 122 - 12 = 110 inside it, which is 135 on the
    // page, half of 600 - 330.
    m_delete_account_text_panel->setGeometry(
        0, (m_delete_account_panel->height() - band_h) / 2 - top / 2, width(), band_h);
    m_delete_account_image->move((width() - m_delete_account_image->width()) / 2, scale(80));
    m_delete_account_label->move((width() - m_delete_account_label->width()) / 2,
                                 login_bottom(m_delete_account_image) + scale(20));
    m_delete_account_okbtn->resize(scale(176), scale(36));
    // Placed from the band's lower edge: at a scale of 1 that is 330 - 60 - 36 = 234.
    m_delete_account_okbtn->move((width() - m_delete_account_okbtn->width()) / 2,
                                 band_h - scale(60) - m_delete_account_okbtn->height());
}

void TkqLoginPanel::on_delete_account_btn_click()
{
    // Not inside the button's own click.
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    // Hiding the cover deletes the button whose OnClick is still running here, so it is queued
    // until the click has returned.
    TkqThread::dispatch_to_main_thread([slot] {
        if (slot->page) {
            slot->page->hide_delete_account_cover();
            // The OK button held the focus.
            slot->page->take_keys_if_unfocused();
        }
    });
}

void TkqLoginPanel::hide_delete_account_cover()
{
    if (!m_delete_account_panel)
        return;
    // Takes its child widgets along. The pointers are nulled because they are tested later:
    // take_keys_if_unfocused reads the button's to decide where the keys go.
    delete m_delete_account_panel;
    m_delete_account_panel = nullptr;
    m_delete_account_text_panel = nullptr;
    m_delete_account_image = nullptr;
    m_delete_account_label = nullptr;
    m_delete_account_okbtn = nullptr;
}

// ---- TkqLoginPanelPro -------------------------------------------------------

TkqLoginPanelPro::TkqLoginPanelPro(QWidget *owner) : TkqLoginPanel(owner) {}

TkqLoginPanelPro::~TkqLoginPanelPro() = default;

// The order of calls matters: do_init assigns each result after the call returns, so m_email_edit
// is null only while the address field is being made. do_uninit nulls it again, which lets a later
// do_init work the same way.
TkqRoundRectEdit *TkqLoginPanelPro::make_field(const QString &placeholder, bool password)
{
    auto *field = new TkqRoundRectEdit(this, m_form);
    field->set_parent_color(kLoginWhite);
    field->set_color(kLoginWhite);
    field->set_border_color(kLoginBorder);
    field->set_focused_border_color(kLoginBlue);
    field->set_text_hint(placeholder);
    field->set_text_hint_color(kLoginBorder);
    // The page is white in every theme: its text styles are the light
    // theme's.
    field->set_for_theme(QStringLiteral("light"));
    if (password)
        field->set_password_char(QStringLiteral("*"));
    // The handler captures the field, because field_key_down acts by which one got the key.
    field->OnKeyDown = [this, field](QObject *, QKeyEvent *event, bool *handled) {
        field_key_down(field, event, handled);
    };
    // The first field made is the address; its edits may change the step.
    if (!m_email_edit) {
        field->OnChange = [this](QObject *) { on_email_edit_change(); };
    } else {
        field->OnChange = [this](QObject *) { update_signin_btn(); };
        field->select_all_on_enter();
    }
    return field;
}

QLabel *TkqLoginPanelPro::make_label(const QString &text, TColor color)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    login_paint_label(label, color);
    return label;
}

TkqButton *TkqLoginPanelPro::make_link(const QString &text)
{
    auto *link = new TkqButton(this, m_form);
    login_white_button(link);
    link->set_caption(text);
    link->set_font_color(kLoginBlue);
    link->set_mouseover_text_color(kLoginBlue);
    link->set_mousedown_text_color(kLoginBlue);
    // Links are for the mouse and stay out of the keyboard focus.
    link->setFocusPolicy(Qt::NoFocus);
    return link;
}

void TkqLoginPanelPro::do_init()
{
    // The base makes the logo and close button, which the layout here builds on.
    TkqLoginPanel::do_init();
    m_email_edit = make_field(login_text("email_placeholder"), false);
    m_email_edit->set_button_text(login_text("get_code"));
    m_email_edit->set_button_text_color(kLoginBlue);
    // The button for asking a code belongs to registration and is turned on when that step opens.
    m_email_edit->set_show_button(false);
    m_email_edit->OnButtonClick = [this](QObject *) { on_email_edit_button_click(); };
    m_email_password = make_field(login_text("password_placeholder"), true);
    m_email_verification = make_field(login_text("verify_placeholder"), false);
    m_verify_password1 = make_field(login_text("set_password"), true);
    m_verify_password2 = make_field(login_text("confirm_password"), true);
    // With these four hidden, step() reports A.
    for (TkqRoundRectEdit *field : {m_email_password, m_email_verification, m_verify_password1, m_verify_password2})
        field->hide();

    m_password_hint = make_label(login_text("password_hint"), kLoginGrey);
    m_password_match = make_label(login_text("password_match"), kLoginRed);
    for (QLabel *label : {m_password_hint, m_password_match}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->hide();
    }

    m_forgot_password_btn = new TkqButton(this, m_form);
    login_white_button(m_forgot_password_btn);
    m_forgot_password_btn->set_caption(login_text("forgot_password"));
    m_forgot_password_btn->set_font_color(kLoginLinkGrey);
    m_forgot_password_btn->set_mouseover_text_color(kLoginLinkHover);
    m_forgot_password_btn->set_mousedown_text_color(kLoginLinkHover);
    m_forgot_password_btn->OnClick = [this](QObject *) { on_forgot_password_btn_click(); };
    m_forgot_password_btn->hide();

    m_signin_email_btn = new TkqButton(this, m_form);
    login_blue_button(m_signin_email_btn);
    m_signin_email_btn->set_caption(login_text("email_login"));
    // Stays disabled until update_signin_btn finds a valid address.
    m_signin_email_btn->setEnabled(false);
    m_signin_email_btn->OnClick = [this](QObject *) { on_signin_email_btn_click(); };

    m_email_progressbar = new TkqMomentumDots(this, m_form);
    m_email_progressbar->set_parent_color(kLoginWhite);
    m_email_progressbar->set_dot_color(kLoginBlue);
    m_email_progressbar->hide();

    m_other_login_line = new QFrame(this);
    m_other_login_line->setAutoFillBackground(true);
    QPalette line_pal = m_other_login_line->palette();
    line_pal.setColor(QPalette::Window, kit_qcolor(kLoginLine));
    m_other_login_line->setPalette(line_pal);
    // The spaces on both sides, together with the filled background set below, cut a gap into the
    // line around the words.
    m_other_login_hint =
        make_label(QStringLiteral("  ") + login_text("sign_in_another_way") + QStringLiteral("  "), kLoginGrey);
    m_other_login_hint->setAutoFillBackground(true);

    m_google_btn = new TkqButton(this, m_form);
    m_apple_btn = new TkqButton(this, m_form);
    for (TkqButton *button : {m_google_btn, m_apple_btn}) {
        login_white_button(button);
        button->set_round_corner(0);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    m_google_btn->OnClick = [this](QObject *) { on_google_btn_click(); };
    m_apple_btn->OnClick = [this](QObject *) { on_apple_btn_click(); };

    // Only 1 to 4 name a login method, one above the index: 3 picks "login_email". A missing or
    // unreadable number gives 0, and m_last_login_type then stays null, so its users test it.
    const int login_type = db().load_info(QStringLiteral("login_type")).toInt();
    static const char *const login_type_keys[] = {"login_wechat", "login_apple", "login_email", "login_google"};
    if (login_type >= 1 && login_type <= 4)
        m_last_login_type = make_label(login_text("last_login_type") + QStringLiteral(": ") +
                                           login_text(login_type_keys[login_type - 1]),
                                       kLoginLinkGrey);

    m_bottom_text1 = make_label(login_text("accept_privacy"), kLoginGrey);
    m_eula_btn = make_link(login_text("eula"));
    m_eula_btn->OnClick = [this](QObject *) { on_eula_btn_click(); };
    m_bottom_text2 = make_label(login_text("accept_privacy2"), kLoginGrey);
    m_privacy_btn = make_link(login_text("pro_privacy"));
    m_privacy_btn->OnClick = [this](QObject *) { on_privacy_btn_click(); };
    m_bottom_text3 = make_label(login_text("accept_privacy3"), kLoginGrey);
    m_copyright = make_label(login_text("copyright"), kLoginBorder);

    m_progressbar = new TkqMomentumDots(this, m_form);
    m_progressbar->set_parent_color(kLoginWhite);
    m_progressbar->set_dot_color(kLoginBlue);
    m_progressbar->hide();

    // The tab order is the order of creation.
    QWidget *previous = m_email_edit->editor();
    // For the fields it is the inner editor that is linked, as that is what the keys go to. Hidden
    // entries stay in the chain, which saves setting it anew for each step.
    const QList<QWidget *> tab_order{m_email_password->editor(),
                                     m_email_verification->editor(),
                                     m_verify_password1->editor(),
                                     m_verify_password2->editor(),
                                     m_forgot_password_btn,
                                     m_signin_email_btn,
                                     m_google_btn,
                                     m_apple_btn};
    for (QWidget *next : tab_order) {
        setTabOrder(previous, next);
        previous = next;
    }
}

void TkqLoginPanelPro::do_uninit()
{
    // Done before the fields are deleted, since the planned call would enable a button in one of
    // them.
    if (m_answer_slot->enable_get_code) {
        delay().cancel(m_answer_slot->enable_get_code);
        m_answer_slot->enable_get_code.reset();
    }
    // The waiting answers hold a plain pointer to this page and would work on fields deleted
    // below.
    m_after_move.clear();
    // Deleting null is allowed, which covers an absent last-login label and a page that was never
    // built.
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_email_progressbar, m_email_edit,       m_signin_email_btn, m_email_password, m_email_verification,
             m_verify_password1,  m_verify_password2, m_password_hint,    m_password_match, m_forgot_password_btn,
             m_other_login_line,  m_other_login_hint, m_google_btn,       m_apple_btn,      m_last_login_type,
             m_privacy_btn,       m_eula_btn,         m_bottom_text1,     m_bottom_text2,   m_bottom_text3,
             m_copyright,         m_progressbar})
        delete w;
    // Other methods take a null field or button as the sign that the page is not built, so these
    // must not dangle.
    m_email_progressbar = nullptr;
    m_email_edit = nullptr;
    m_signin_email_btn = nullptr;
    m_email_password = m_email_verification = m_verify_password1 = m_verify_password2 = nullptr;
    m_password_hint = m_password_match = nullptr;
    m_forgot_password_btn = nullptr;
    m_other_login_line = nullptr;
    m_other_login_hint = nullptr;
    m_google_btn = m_apple_btn = nullptr;
    m_last_login_type = nullptr;
    m_privacy_btn = m_eula_btn = nullptr;
    m_bottom_text1 = m_bottom_text2 = m_bottom_text3 = m_copyright = nullptr;
    m_progressbar = nullptr;
    // The base goes last, in reverse of do_init.
    TkqLoginPanel::do_uninit();
}

void TkqLoginPanelPro::load_logo_frames(QList<QPixmap> &list)
{
    // From 144 dots per inch on, the pictures of double size are used.
    const bool dense = picture_density() >= 144;
    const qreal ratio = m_form ? m_form->devicePixelRatioF() : 1.0;
    for (int frame = 1; frame <= 41; ++frame) {
        // Frame 7 gives "anilogo07", frame 12 "anilogo12", and on a dense screen "anilogo12_2x".
        QString name = (frame < 10 ? QStringLiteral("anilogo0") : QStringLiteral("anilogo")) + QString::number(frame);
        if (dense)
            name += QStringLiteral("_2x");
        std::optional<QPixmap> picture = TkqImages::load_image_original(name);
        QPixmap pixmap = picture ? *picture : QPixmap();
        // A frame that cannot be loaded is left out; the animation then has fewer pictures.
        if (pixmap.isNull())
            continue;
        // Drawn at its own pixels.
        pixmap.setDevicePixelRatio(ratio);
        list.append(pixmap);
    }
}

void TkqLoginPanelPro::set_label_font(QLabel *label, int points)
{
    label->setFont(login_font(m_form, points, true));
}

void TkqLoginPanelPro::do_place_controls()
{
    // The base loads the frames and sizes the logo, and the column below hangs from the logo's
    // bottom.
    TkqLoginPanel::do_place_controls();
    if (!m_email_edit)
        return;
    const int w = width();
    const int h = height();
    const auto centre_x = [w](const QWidget *c) { return (w - c->width()) / 2; };

    // Puts 23 percent of the free height above the logo, but at least 20 units. With a page 800
    // high and a logo of 150, 650 * 0.23 is cut to 149.
    m_logo->move(centre_x(m_logo), std::max(scale(20), int((h - m_logo->height()) * 0.23)));

    const QSize field(scale(300), scale(46));
    for (TkqRoundRectEdit *f :
         {m_email_edit, m_email_password, m_email_verification, m_verify_password1, m_verify_password2}) {
        f->set_round_corner(scale(6));
        f->set_font_size(12);
        f->resize(field);
    }
    // The column starts here: the address field hangs 70 units below the logo, and the rows after
    // it are placed from it.
    m_email_edit->move(centre_x(m_email_edit), login_bottom(m_logo) + scale(70));
    const int left = m_email_edit->x();
    m_email_password->move(left, login_bottom(m_email_edit) + scale(20));
    // Password and code share one row, because a step shows one or the other.
    m_email_verification->move(m_email_password->pos());
    // The new passwords take the two rows of the first steps, which are hidden by then.
    m_verify_password1->move(m_email_edit->pos());
    m_verify_password2->move(m_email_password->pos());

    const int note_w = field.width() - scale(20);
    for (QLabel *label : {m_password_hint, m_password_match}) {
        set_label_font(label, 9);
        // The height of a wrapped note follows from its width and font, so both are fixed before
        // asking; zero or less falls back to the size hint.
        const int lh = label->heightForWidth(note_w);
        label->resize(note_w, lh > 0 ? lh : label->sizeHint().height());
    }
    m_password_hint->move(m_verify_password2->x() + scale(10), login_bottom(m_verify_password2) + scale(10));
    m_password_match->move(m_password_hint->x(), login_bottom(m_password_hint) + scale(2));

    m_signin_email_btn->set_round_corner(scale(6));
    m_signin_email_btn->resize(field);
    m_signin_email_btn->setFont(login_font(m_form, 12, true, true));
    // The button goes under the lowest row of the current step, and the tests follow the order of
    // step(). With new passwords it stays below the mismatch note even while that is hidden, so it
    // does not jump as the note comes and goes.
    int button_top = login_bottom(m_email_edit) + scale(20);
    if (m_email_password->isVisibleTo(this))
        button_top = login_bottom(m_email_password) + scale(20);
    else if (m_email_verification->isVisibleTo(this))
        button_top = login_bottom(m_email_verification) + scale(20);
    else if (m_verify_password1->isVisibleTo(this))
        button_top = login_bottom(m_password_match) + scale(10);
    m_signin_email_btn->move(left, button_top);

    QFont link_font = login_font(m_form, 11, true);
    link_font.setUnderline(true);
    m_forgot_password_btn->setFont(link_font);
    // Two spare units keep the text from being cut at the edge.
    m_forgot_password_btn->resize(login_text_width(m_forgot_password_btn) + 2, scale(30));
    m_forgot_password_btn->move(centre_x(m_forgot_password_btn), login_bottom(m_signin_email_btn) + scale(20));

    const bool dense = picture_density() >= 144;
    const qreal ratio = m_form ? m_form->devicePixelRatioF() : 1.0;
    for (auto [button, name] : {std::pair{m_google_btn, QStringLiteral("progooglelogin")},
                                std::pair{m_apple_btn, QStringLiteral("proapplelogin")}}) {
        // Layout runs again and again, so the picture of the previous pass is removed before the
        // new one is set.
        button->clear_images();
        QPixmap picture;
        if (dense) {
            picture = TkqImages::load_image_original(name + QStringLiteral("_2x")).value_or(QPixmap());
            // Makes one picture pixel one screen pixel; the button is then sized from the
            // picture's size in layout units plus a small margin.
            picture.setDevicePixelRatio(ratio);
        } else {
            picture = TkqImages::load_image(name, m_form, false);
        }
        button->set_image(picture);
        const QSize size = picture.deviceIndependentSize().toSize();
        button->resize(size.width() + scale(4), size.height() + scale(4));
    }

    set_label_font(m_other_login_hint, 11);
    m_other_login_hint->adjustSize();
    // Leaves room for the forgot-password link whether or not it shows, so the line keeps its
    // distance from the main button.
    m_other_login_line->setGeometry(left,
                                    login_bottom(m_signin_email_btn) + scale(60) + m_forgot_password_btn->height(),
                                    field.width(),
                                    std::max(1, scale(1)));
    // Centred on the line across and down, so the line seems to run up to the words on both sides.
    m_other_login_hint->move(m_other_login_line->x() + (m_other_login_line->width() - m_other_login_hint->width()) / 2,
                             m_other_login_line->y() - m_other_login_hint->height() / 2 - 1);
    // Must lie above the line for its white background to hide the middle part.
    m_other_login_hint->raise();

    const int google_top = login_bottom(m_other_login_hint) + scale(20);
    // Counts a gap of one Google button between the two. With a page 500 wide and both buttons 44,
    // the group is 132 wide: the first starts at 184, the second at 272 and ends at 316, leaving
    // 184 on the right too.
    m_google_btn->move((w - (m_apple_btn->width() + 2 * m_google_btn->width())) / 2, google_top);
    m_apple_btn->move(m_google_btn->x() + 2 * m_google_btn->width(), google_top);

    for (QLabel *label : {m_bottom_text1, m_bottom_text2, m_bottom_text3, m_copyright}) {
        set_label_font(label, 11);
        label->adjustSize();
    }
    const int row_h = m_bottom_text1->height();
    for (TkqButton *link : {m_eula_btn, m_privacy_btn}) {
        link->setFont(login_font(m_form, 11, true));
        link->resize(login_text_width(link) + 2, row_h);
    }
    const int row_top = h - m_copyright->height() - scale(20) - row_h;
    const QList<QWidget *> row{m_bottom_text1, m_eula_btn, m_bottom_text2, m_privacy_btn, m_bottom_text3};
    int row_w = 0;
    for (QWidget *item : row)
        row_w += item->width();
    // Each text and link starts where the one before ends, so the row reads as one centred
    // sentence.
    int x = (w - row_w) / 2;
    for (QWidget *item : row) {
        item->move(x, row_top);
        x += item->width();
    }
    // In a window too low for the column, the logo moves up and the fields
    // close in on it before the other sign-in ways give way. Where the first
    // step lacks room, the lift makes room for the password row too, so that
    // the column stays put while the steps of signing in follow each other.
    const int below_button = login_bottom(m_google_btn) - m_signin_email_btn->y();
    // Where the button sits in step A, whichever step shows now. Working from that makes the lift
    // below the same in each step.
    const int first_step_button = login_bottom(m_email_edit) + scale(20);
    const int lacking_first = first_step_button + below_button + scale(10) - row_top;
    // For a scale of 1, say the button is at 400, 250 units hang from it and the row is at 640:
    // 400 + 250 + 10 - 640 = 20 are lacking. With the password row's 46 + 20 the column has to
    // gain 86.
    if (const int lacking = lacking_first + field.height() + scale(20); lacking_first > 0) {
        // The logo gives first, keeping 10 units above it: from y 60 it can give 50 of those 86.
        // The upper bounds of both clamps cannot fall below zero, since lacking is positive here
        // and the logo gives no more than that.
        const int logo_up = std::clamp(m_logo->y() - scale(10), 0, lacking);
        // The rest comes from the gap under the logo, down to 24 units. A gap of 70 could give 46,
        // and the 36 still needed are taken.
        const int gap_in = std::clamp(m_email_edit->y() - login_bottom(m_logo) - scale(24), 0, lacking - logo_up);
        m_logo->move(m_logo->x(), m_logo->y() - logo_up);
        for (QWidget *item : std::initializer_list<QWidget *>{m_email_edit,
                                                              m_email_password,
                                                              m_email_verification,
                                                              m_verify_password1,
                                                              m_verify_password2,
                                                              m_password_hint,
                                                              m_password_match,
                                                              m_signin_email_btn,
                                                              m_forgot_password_btn,
                                                              m_other_login_line,
                                                              m_other_login_hint,
                                                              m_google_btn,
                                                              m_apple_btn})
            item->move(item->x(), item->y() - logo_up - gap_in);
    }
    // The label sits 30 units under the buttons, or 15 above the legal row if that is higher up.
    // In a low window it may thus be pushed onto the buttons; fit_other_logins then hides it.
    if (m_last_login_type) {
        set_label_font(m_last_login_type, 11);
        m_last_login_type->adjustSize();
        m_last_login_type->move(centre_x(m_last_login_type),
                                std::min(login_bottom(m_google_btn) + scale(30),
                                         row_top - m_last_login_type->height() - scale(15)));
    }
    // Nothing is hidden or shown while controls slide; end_move makes up for it.
    if (!moving())
        fit_other_logins();
    // The cover stays above everything, the close button above the cover.
    if (m_delete_account_panel)
        m_delete_account_panel->raise();
    close_button()->raise();
    m_copyright->move(centre_x(m_copyright), h - m_copyright->height() - scale(10));

    m_progressbar->resize(scale(TkqMomentumDots::kStandardSize), scale(TkqMomentumDots::kStandardSize));
    m_progressbar->move(centre_x(m_progressbar), (h - m_progressbar->height()) / 2);
    // The mark stands beside the address field, which may just have moved.
    if (m_email_progressbar->isVisibleTo(this))
        place_email_busy();
}

void TkqLoginPanelPro::fit_other_logins()
{
    // In a window too low for every row (the registration's last step is
    // the tallest), what would run into the rows below gives way: first
    // the last login method, then the other sign-in ways. Nothing overlaps.
    const int row_top = m_bottom_text1->y();
    // Judged from the positions just set, so this has to run after the layout. The line, hint and
    // two buttons show or hide as one group.
    const bool others_fit = login_bottom(m_google_btn) + scale(10) <= row_top;
    for (QWidget *other :
         std::initializer_list<QWidget *>{m_other_login_line, m_other_login_hint, m_google_btn, m_apple_btn})
        other->setVisible(others_fit);
    if (m_last_login_type)
        m_last_login_type->setVisible(others_fit && m_last_login_type->y() >= login_bottom(m_google_btn) + scale(4));
}

// No variable holds the step; it is read from the visible fields, so showing or hiding a field
// changes it at once. isVisibleTo keeps the answer right while the page itself is hidden.
char TkqLoginPanelPro::step() const
{
    if (!m_email_edit)
        return 'A';
    if (m_email_password->isVisibleTo(this))
        return 'B';
    if (m_email_verification->isVisibleTo(this))
        return 'C';
    if (m_verify_password1->isVisibleTo(this))
        return 'D';
    return 'A';
}

void TkqLoginPanelPro::update_signin_btn()
{
    // The button is made after the fields, and do_uninit nulls it.
    if (!m_signin_email_btn)
        return;
    const bool valid = m_email_edit->is_valid_email();
    const char s = step();
    QString caption = login_text("email_login");
    bool enabled = false;
    switch (s) {
    case 'B':
        // Sign-in asks for no more than 8 characters; the strength rule applies where a new
        // password is set.
        enabled = valid && m_email_password->get_content().size() >= 8;
        break;
    case 'C':
        caption = login_text("email_register");
        // Exactly 6 characters make a complete code.
        enabled = valid && m_email_verification->get_content().size() == 6;
        break;
    case 'D': {
        caption = login_text("email_done");
        const QString first = m_verify_password1->get_content();
        const QString second = m_verify_password2->get_content();
        // The strength is judged on the first field, and the second has to match it to the letter.
        enabled = password_is_strong(first) && second == first;
        // An empty second field is not a mismatch yet, so the red note waits for the first
        // character.
        m_password_match->setVisible(!second.isEmpty() && second != first);
        break;
    }
    default:
        enabled = valid;
        break;
    }
    m_signin_email_btn->set_caption(caption);
    // Never while a press waits for its answer.
    m_signin_email_btn->setEnabled(enabled && !m_request_running);
}

void TkqLoginPanelPro::field_key_down(TkqRoundRectEdit *field, QKeyEvent *event, bool *handled)
{
    // Return and the keypad's Enter are treated alike.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter)
        return;
    *handled = true;
    if (field == m_verify_password1) {
        // Goes on to the confirmation instead of submitting.
        m_verify_password2->set_focus();
        return;
    }
    if (!m_signin_email_btn->isEnabled())
        return;
    // Worked out before the click, which sets m_request_running and may open a box. Holding begins
    // before the click too, so that what is typed right after Return already goes to the keeper.
    const bool asks_next_step = field == m_email_edit && step() == 'A' && !m_request_running;
    if (asks_next_step)
        hold_keys_for_next_step();
    // The click may show a box, and the page may be deleted while that is open.
    QPointer<TkqLoginPanelPro> self(this);
    m_signin_email_btn->click();
    // Refused before asking (too many tries): the keys go on as typed.
    if (asks_next_step && self && !m_request_running)
        hand_held_keys(m_email_edit);
}

namespace {
// What the keys typed after Return in the address field wait for.
const QString kNextStepTarget = QStringLiteral("<sign-in step>");
// Has to be shorter than the time after which the keeper lets go by itself.
constexpr int kKeyHoldRenewMs = 2000;
} // namespace

void TkqLoginPanelPro::hold_keys_for_next_step()
{
    IkqKeyKeeper *keeper = key_keeper();
    // Without a keeper the flag below stays false, and hand_held_keys then has nothing to do.
    if (!keeper || !window())
        return;
    keeper->hold(window(), kNextStepTarget, true);
    m_keys_wait_for_step = true;
    keep_holding_keys();
}

// The keeper lets keys go after a while of its own; the answer of a busy
// cloud may take longer, and the keys must not fall into the address field.
void TkqLoginPanelPro::keep_holding_keys()
{
    QPointer<TkqLoginPanelPro> self(this);
    QTimer::singleShot(kKeyHoldRenewMs, this, [self] {
        // Each round first asks whether the page still waits for its answer. The next timer is
        // started at the end, so the first failed test ends the chain.
        if (!self || !self->m_keys_wait_for_step || !self->m_request_running || !key_keeper() || !self->window())
            return;
        key_keeper()->hold(self->window(), kNextStepTarget, true);
        self->keep_holding_keys();
    });
}

// Ends the hold in one of three ways: the address field cancels it, another field is given the
// keys, and null keeps them for a box about to open.
void TkqLoginPanelPro::hand_held_keys(TkqRoundRectEdit *to)
{
    IkqKeyKeeper *keeper = key_keeper();
    // The flag is taken and cleared in one go, so the keys are handed on once; later calls return
    // here.
    if (!std::exchange(m_keys_wait_for_step, false) || !keeper || !window())
        return;
    if (to == m_email_edit)
        keeper->cancel(window(), kNextStepTarget);
    else if (to)
        keeper->shown(window(), kNextStepTarget, to->editor());
    else
        keeper->hold_for_dialog(window());
}

void TkqLoginPanelPro::place_email_busy()
{
    // Used both to show the mark and to move it after a layout, as the gap and size are scaled
    // anew on each call.
    show_busy_beside(m_email_progressbar, m_email_edit, scale(10), scale(TkqMomentumDots::kStandardSize));
}

void TkqLoginPanelPro::hide_email_busy()
{
    hide_busy_mark(m_email_progressbar);
}

void TkqLoginPanelPro::show_busy()
{
    m_progressbar->show();
    m_progressbar->raise();
    m_progressbar->start();
}

void TkqLoginPanelPro::hide_busy()
{
    m_progressbar->stop();
    m_progressbar->hide();
}

// After a sign-out the main panel, which held the focus, is gone; the
// window is active already, or turns active again as the sign-out box
// closes, and nothing would take the keys. While the cover of a deleted
// account shows, its OK button takes them, not the field hidden beneath.
void TkqLoginPanelPro::take_keys_if_unfocused()
{
    QWidget *focused = QApplication::focusWidget();
    // Focus already inside the page is left where the user put it.
    if (focused && isAncestorOf(focused))
        return;
    if (m_delete_account_okbtn)
        m_delete_account_okbtn->setFocus(Qt::OtherFocusReason);
    else if (m_email_edit && m_email_edit->isVisibleTo(this))
        m_email_edit->set_focus();
}

void TkqLoginPanelPro::showEvent(QShowEvent *event)
{
    TkqLoginPanel::showEvent(event);
    take_keys_if_unfocused();
}

void TkqLoginPanelPro::changeEvent(QEvent *event)
{
    TkqLoginPanel::changeEvent(event);
    // The event also comes when the window loses activation, hence the test for being active now.
    if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow())
        take_keys_if_unfocused();
}

void TkqLoginPanelPro::show_first_step()
{
    // A visible logo is taken to mean that the page is already laid out for use, and nothing is
    // changed then.
    if (!m_email_edit || m_logo->isVisibleTo(this))
        return;
    hide_busy();
    m_logo->show();
    m_email_edit->show();
    hide_email_busy();
    m_email_password->hide();
    m_email_verification->hide();
    for (QWidget *w : std::initializer_list<QWidget *>{m_other_login_line,
                                                       m_other_login_hint,
                                                       m_google_btn,
                                                       m_apple_btn,
                                                       m_last_login_type,
                                                       m_bottom_text1,
                                                       m_bottom_text2,
                                                       m_bottom_text3,
                                                       m_eula_btn,
                                                       m_privacy_btn,
                                                       m_copyright,
                                                       m_signin_email_btn}) {
        // The last-login label is null if no method was stored.
        if (w)
            w->show();
    }
    // After the visibility changes, because the main button's place depends on which rows show.
    place_controls();
    m_email_edit->set_focus();
}

// ---- The main button --------------------------------------------------------

void TkqLoginPanelPro::on_signin_email_btn_click()
{
    // The flag is tested as well as the button, so one request at a time is out whatever the
    // button's state.
    if (m_request_running || !m_signin_email_btn->isEnabled())
        return;
    // Too many wrong tries stop a press here, in step A too. m_request_running stays false, which
    // is how field_key_down sees the refusal.
    if (!navi_mgr().can_try_enter_code()) {
        page_box(QStringLiteral("not_to_retry"), TkqMsgDlgType::Warning);
        return;
    }
    // Shared, because the worker and the main thread use it after this function has returned. They
    // do so one after the other, so it needs no lock.
    auto req = std::make_shared<TkqLoginRequest>();
    req->email_addr = m_email_edit->get_content();
    req->step = step();
    switch (req->step) {
    case 'D':
        // The code field is hidden by now but still holds the code, which registration needs a
        // second time.
        req->verify_code = m_email_verification->get_content();
        req->password = m_verify_password1->get_content().trimmed();
        break;
    case 'C':
        req->verify_code = m_email_verification->get_content();
        break;
    case 'B':
        req->password = m_email_password->get_content();
        break;
    default:
        break;
    }
    place_email_busy();
    // Stays set until handle_result, which may have to wait for a move to end. Until then
    // update_signin_btn keeps the button disabled.
    m_request_running = true;
    m_signin_email_btn->setEnabled(false);
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    // The worker carries the slot along without reading it; the page is looked up back on the main
    // thread, where it is also cleared.
    TkqThread::execute_in_thread([slot, req] {
        TkqAPICaller &api = api_caller();
        switch (req->step) {
        case 'D':
            req->r = api.register_email(req->email_addr,
                                        req->verify_code,
                                        req->password,
                                        req->token,
                                        req->user_id,
                                        req->invalid_code,
                                        req->is_cn_user);
            break;
        case 'C':
            req->r = api.email_verify_code(req->email_addr, req->verify_code, req->invalid_code);
            break;
        case 'B':
            req->r = api.email_login(req->email_addr,
                                     req->password,
                                     req->token,
                                     req->user_id,
                                     req->invalid_email,
                                     req->invalid_password,
                                     req->device_over);
            break;
        default:
            // Step A asks whether the address is known, which decides between the password and the
            // registration.
            req->r = api.check_email(req->email_addr, req->not_exists);
            break;
        }
        // The password goes no further than the call.
        req->password.clear();
        TkqThread::dispatch_to_main_thread([slot, req] {
            // A page that has gone gets nothing.
            if (auto *page = static_cast<TkqLoginPanelPro *>(slot->page))
                page->when_still([page, req] { page->handle_result(req); });
        });
    });
}

// An answer that arrives while controls slide would lay out the page under the animation, so it
// waits in a list that end_move works off in order. The list belongs to the page, so the plain
// page pointers in it do not outlive the page.
void TkqLoginPanelPro::when_still(std::function<void()> proc)
{
    if (m_moving > 0)
        m_after_move.append(std::move(proc));
    else
        proc();
}

// Called after login() has returned true. A declined or failed save thus leaves the stored address
// and the count of wrong tries alone.
void TkqLoginPanelPro::sign_in_done(const QString &email_addr)
{
    navi_mgr().reset_enter_code_err_count();
    user().set_email(email_addr);
    user().save_email_login();
}

void TkqLoginPanelPro::handle_result(const std::shared_ptr<TkqLoginRequest> &req)
{
    // Cleared before the update_signin_btn calls below, which would otherwise leave the button
    // disabled.
    m_request_running = false;
    hide_email_busy();
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    // Holds its own share of the slot, so it can be asked after the page is deleted.
    const auto gone = [slot] { return slot->page == nullptr; };
    // The failures that count towards the throttle count even when the page
    // has moved on: the server saw the attempt.
    if ((req->step == 'B' && !req->r && (req->invalid_email || req->invalid_password)) ||
        ((req->step == 'C' || req->step == 'D') && !req->r && req->invalid_code))
        navi_mgr().inc_enter_code_err_count();
    // An answer for a step the page has left (the address was edited
    // meanwhile) changes nothing.
    if (req->step != step()) {
        // The step the keys were held for will not open, so the hold is cancelled.
        if (req->step == 'A')
            hand_held_keys(m_email_edit);
        update_signin_btn();
        return;
    }
    switch (req->step) {
    case 'A':
        // The call worked and the address is unknown: registration. If it is known, the password
        // is asked for.
        if (req->r && req->not_exists) {
            show_register_step();
        } else if (req->r) {
            show_password_step();
        } else {
            // The keys typed for the next step go to the box, not into the
            // address field in plain view.
            const bool held = m_keys_wait_for_step;
            // The window and the held state are noted before hand_held_keys clears the flag and
            // before the box, which the page may not outlive. dialog_done is then called for that
            // window, if it still exists.
            QPointer<QWidget> window_of_page(window());
            hand_held_keys(nullptr);
            page_box(QStringLiteral("auth_err"), TkqMsgDlgType::Error);
            if (held && key_keeper() && window_of_page)
                key_keeper()->dialog_done(window_of_page);
        }
        if (!gone())
            update_signin_btn();
        return;
    case 'B':
        update_signin_btn();
        if (req->r) {
            // login() may ask about switching accounts. On false the page is not touched again, as
            // it may be gone.
            if (login(req->token, req->user_id))
                sign_in_done(req->email_addr);
            return;
        }
        // The most specific reason comes first. For a wrong address or password the field is
        // focused with its text selected, so that typing replaces it.
        if (req->invalid_email) {
            page_box(QStringLiteral("email_notexists"), TkqMsgDlgType::Error);
            if (gone())
                return;
            m_email_edit->set_focus();
            m_email_edit->select_all();
        } else if (req->invalid_password) {
            page_box(QStringLiteral("invalid_password"), TkqMsgDlgType::Error);
            if (gone())
                return;
            m_email_password->set_focus();
            m_email_password->select_all();
        } else if (req->device_over) {
            // Nothing after this box uses the page, so it needs no gone() test.
            const QString page = account_page_url();
            page_box(QStringLiteral("device_over"), TkqMsgDlgType::Error, device_over_text(page));
            open_url(page);
        } else {
            page_box(QStringLiteral("auth_err"), TkqMsgDlgType::Error);
        }
        return;
    case 'C':
        update_signin_btn();
        if (req->r) {
            // A right code wipes out the earlier wrong tries.
            navi_mgr().reset_enter_code_err_count();
            show_new_password_step();
            return;
        }
        // Focused and selected, as the field's own focus handling would
        // leave it: the next code replaces the wrong one.
        m_email_verification->set_focus();
        m_email_verification->select_all();
        page_box(req->invalid_code ? QStringLiteral("invalid_code") : QStringLiteral("auth_err"), TkqMsgDlgType::Error);
        return;
    case 'D':
        update_signin_btn();
        if (req->r) {
            // The notice comes before signing in, so it is read while this page is still up;
            // afterwards the page has to be looked up again.
            if (req->is_cn_user) {
                page_box(QStringLiteral("cn_user_hint_site"), TkqMsgDlgType::Information);
                if (gone())
                    return;
            }
            if (login(req->token, req->user_id))
                sign_in_done(req->email_addr);
            return;
        }
        if (req->invalid_code) {
            page_box(QStringLiteral("invalid_code"), TkqMsgDlgType::Error);
            if (gone())
                return;
            // Step D shows no code field: an expired code would strand the
            // page. Back to the code step, the new passwords kept.
            m_verify_password1->hide();
            m_verify_password2->hide();
            m_password_hint->hide();
            m_password_match->hide();
            // With the code field visible and both password fields hidden, step() gives C again.
            m_email_edit->show();
            m_email_verification->show();
            // Lets the user ask for a fresh code here, once the waiting time is over.
            m_email_edit->set_show_button(true);
            // Moves the main button up under the code row and lets the layout decide again which
            // other ways fit.
            place_controls();
            update_signin_btn();
            m_email_verification->set_focus();
            m_email_verification->select_all();
        } else {
            page_box(QStringLiteral("auth_err"), TkqMsgDlgType::Error);
        }
        return;
    default:
        return;
    }
}

// ---- Step moves -------------------------------------------------------------

QList<QWidget *> TkqLoginPanelPro::moving_controls() const
{
    // What hangs below the main button and shifts with it when a row comes or goes.
    QList<QWidget *> out{m_google_btn, m_apple_btn, m_other_login_line, m_other_login_hint};
    if (m_last_login_type)
        out.append(m_last_login_type);
    return out;
}

void TkqLoginPanelPro::move_down_for_row(TkqRoundRectEdit *row)
{
    const int g = scale(20);
    const int d = row->height() + g;
    TkqAnimateAsyncGroup group;
    // The button goes to a fixed place under the new row. The others keep their distances and move
    // by one row: a field of 46 and a gap of 20 make 66.
    group.add_move_animate(m_signin_email_btn, m_signin_email_btn->x(), login_bottom(row) + g, 350);
    for (QWidget *w : moving_controls())
        group.add_move_animate(w, w->x(), w->y() + d, 350);
    // The square root starts fast and slows down: a quarter of the time covers half the way.
    group.run([](TkqAnimate *, int, double &progress) { progress = std::sqrt(progress); });
}

void TkqLoginPanelPro::move_up_for_row(TkqRoundRectEdit *row)
{
    const int d = row->height() + scale(20);
    TkqAnimateAsyncGroup group;
    // On the way back the button moves by the same step as the rest.
    for (QWidget *w : moving_controls() + QList<QWidget *>{m_signin_email_btn})
        group.add_move_animate(w, w->x(), w->y() - d, 200);
    // Squaring starts slowly and speeds up: half the time covers a quarter of the way.
    group.run([](TkqAnimate *, int, double &progress) { progress = progress * progress; });
}

// Ends a move begun with ++m_moving, and each step change must reach it unless the page has gone.
// It then catches up on what had to wait: the fitting of other logins, an edited address and the
// answers, in that order.
void TkqLoginPanelPro::end_move()
{
    --m_moving;
    // Moves can overlap, as events run during an animation; the last one to end does the catching
    // up.
    if (m_moving > 0)
        return;
    fit_other_logins();
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    // An address edited during the move takes the page back to step A.
    if (m_address_edited_in_move) {
        // Reset before the call, which may start a move of its own and come back through here.
        m_address_edited_in_move = false;
        on_email_edit_change();
        if (!slot->page)
            return;
    }
    // The counter is tested each time round, because an answer may itself start a move.
    while (!m_after_move.isEmpty() && m_moving == 0) {
        // Taken off the list before it runs, so an end_move nested inside it cannot run it again.
        std::function<void()> proc = m_after_move.takeFirst();
        proc();
        // An answer may open a box and the page go meanwhile; the list would be gone too.
        if (!slot->page)
            return;
    }
}

void TkqLoginPanelPro::show_password_step()
{
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    // Raised before the callback and the animation, so that answers and edits arriving during
    // either are put off.
    ++m_moving;
    if (on_move_started)
        on_move_started();
    // The controls below make room first, and the field appears in the gap afterwards. step()
    // therefore stays at A during the slide.
    move_down_for_row(m_email_password);
    if (!slot->page)
        return;
    m_email_password->show();
    m_forgot_password_btn->show();
    // Settles the controls at their exact places, whatever the animation's rounding left.
    place_controls();
    m_email_password->set_focus();
    end_move();
    // end_move may have run other work, so the page is looked up once more before it gets the held
    // keys. They go to the password field now that it is there.
    if (slot->page)
        hand_held_keys(m_email_password);
}

void TkqLoginPanelPro::show_register_step()
{
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    ++m_moving;
    if (on_move_started)
        on_move_started();
    move_down_for_row(m_email_verification);
    if (!slot->page)
        return;
    m_email_verification->show();
    // In this step the address row offers to mail the code; a press is needed, nothing is sent
    // here.
    m_email_edit->set_show_button(true);
    place_controls();
    m_email_verification->set_focus();
    end_move();
    if (slot->page)
        hand_held_keys(m_email_verification);
}

void TkqLoginPanelPro::show_new_password_step()
{
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    ++m_moving;
    if (on_move_started)
        on_move_started();
    m_email_edit->hide();
    m_email_password->hide();
    m_email_verification->hide();
    // These fields take the places of the hidden rows, so they can show at once and just the main
    // button has to slide.
    m_verify_password1->show();
    m_verify_password2->show();
    {
        TkqAnimateAsyncGroup group;
        // The target lies below the mismatch note although that is hidden, the same place the
        // layout gives the button.
        group.add_move_animate(
            m_signin_email_btn, m_signin_email_btn->x(), login_bottom(m_password_match) + scale(10), 350);
        group.run([](TkqAnimate *, int, double &progress) { progress = std::sqrt(progress); });
    }
    if (!slot->page)
        return;
    m_password_hint->show();
    place_controls();
    m_verify_password1->set_focus();
    // The step is D now, which brings the "done" caption and the password rules.
    update_signin_btn();
    end_move();
}

void TkqLoginPanelPro::hide_password_step()
{
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    ++m_moving;
    if (on_move_started)
        on_move_started();
    // Hidden before the slide, so the controls do not pass over it. From here step() gives A, and
    // an answer to the step just left is ignored.
    m_email_password->hide();
    m_forgot_password_btn->hide();
    move_up_for_row(m_email_password);
    if (!slot->page)
        return;
    // The main button goes back under the address, now that no second row shows.
    place_controls();
    update_signin_btn();
    end_move();
}

void TkqLoginPanelPro::hide_register_step()
{
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    ++m_moving;
    if (on_move_started)
        on_move_started();
    m_email_verification->hide();
    // Step A has no use for a code, so the button leaves the address row again.
    m_email_edit->set_show_button(false);
    move_up_for_row(m_email_verification);
    if (!slot->page)
        return;
    place_controls();
    update_signin_btn();
    end_move();
}

void TkqLoginPanelPro::on_email_edit_change()
{
    if (!m_signin_email_btn)
        return;
    update_signin_btn();
    // Starting a second slide inside the first would mix up the positions, so the edit is only
    // noted and end_move calls this again.
    if (m_moving > 0) {
        m_address_edited_in_move = true;
        return;
    }
    // The password or code step was opened for the former address, so any edit goes back to step
    // A. In step D the address field is hidden.
    if (m_email_password->isVisibleTo(this))
        hide_password_step();
    else if (m_email_verification->isVisibleTo(this))
        hide_register_step();
}

// ---- Codes, the reset dialog and the browser ---------------------------------

void TkqLoginPanelPro::on_email_edit_button_click()
{
    if (!m_email_edit->button_enabled())
        return;
    // Disabled at the press, so one press asks for one code; enable_get_code turns it on again.
    m_email_edit->enable_button(false);
    const QString email = m_email_edit->get_content();
    place_email_busy();
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    // The answer goes through the slot and then when_still, like that of the main button, because
    // its box must not open in the middle of a slide.
    request_mail_code(email, [slot](bool ok, bool freq) {
        if (auto *page = static_cast<TkqLoginPanelPro *>(slot->page))
            page->when_still([page, ok, freq] { page->handle_code_result(ok, freq); });
    });
    // The code is typed in the row below, so the focus returns there.
    if (m_email_verification->isVisibleTo(this))
        m_email_verification->set_focus();
}

void TkqLoginPanelPro::handle_code_result(bool ok, bool freq)
{
    hide_email_busy();
    // Sixty seconds from the answer, not from the press.
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    // Planned for failures as well as successes and ahead of the box, so reading the box does not
    // lengthen the wait.
    plan_get_code_again(slot->enable_get_code, [slot] {
        if (auto *page = static_cast<TkqLoginPanelPro *>(slot->page))
            page->enable_get_code();
    });
    const TkqMailCodeBox box = mail_code_box(ok, freq);
    page_box(box.key, box.type);
}

void TkqLoginPanelPro::enable_get_code()
{
    // do_uninit nulls the field while the page object lives on.
    if (m_email_edit)
        m_email_edit->enable_button(true);
}

void TkqLoginPanelPro::on_forgot_password_btn_click()
{
    const QString email_addr = m_email_edit->get_content();
    // The page may go while the dialog is open (a browser sign-in that
    // came back meanwhile): after it, only what was copied here is used.
    std::shared_ptr<TkqLoginAnswerSlot> slot = m_answer_slot;
    QString token;
    QString user_id;
    {
        // Made without an owner, so that deleting the page does not delete the dialog that
        // unique_ptr holds.
        std::unique_ptr<TForgotPasswordForm> form(TkqBaseForm::Create<TForgotPasswordForm>(nullptr));
        form->set_is_login(true);
        form->set_email(email_addr);
        form->theme_changed();
        // OK without a token signs nobody in. The values are copied out, because the dialog is
        // destroyed at the end of this block, before login() can open its own question.
        if (form->exec() == MR_OK && !form->token().isEmpty()) {
            token = form->token();
            user_id = form->user_id();
        }
    }
    // The slot is read after the dialog has closed; a page that went meanwhile ends it here.
    if (token.isEmpty() || !slot->page)
        return;
    // Queued, so that signing in runs after the link's own click has returned. The page is looked
    // up once more at that point.
    TkqThread::dispatch_to_main_thread([slot, token, user_id, email_addr] {
        if (auto *page = static_cast<TkqLoginPanelPro *>(slot->page)) {
            if (page->login(token, user_id))
                page->sign_in_done(email_addr);
        }
    });
}

void TkqLoginPanelPro::on_google_btn_click()
{
    // What begin_browser_sign_in returns goes out in the address. The browser's answer comes in
    // through take_hand_back, where the same user manager judges it.
    open_url(google_sign_in_url(user().begin_browser_sign_in()));
}

void TkqLoginPanelPro::on_apple_btn_click()
{
    const QString state = user().begin_browser_sign_in();
    // Each press sends a newly made identifier along with the state.
    open_url(apple_sign_in_url(new_guid_text(true), state));
}
