/*
 * Runs a password reset whose server calls happen on worker threads and whose answers return to
 * the main thread. The fields of both steps exist from do_init on, and the step is read from which
 * of them show, so showing and hiding fields is what moves the dialog on. A press copies the
 * fields, sets m_request_running and passes a shared slot along; handle_verify or handle_reset
 * then clears the flag and advances, ends the dialog or shows a box. The destructor empties the
 * slot's form pointer, which tells a late answer that nothing is left to update. set_email writes
 * straight into a field, so do_init has to come first.
 */
#include "sync/views/forgot_password_form.h"

#include "core/delay.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/text_segmentation.h"
#include "core/threads.h"
#include "core/url_opener.h"
#include "library/navi_mgr.h"
#include "sync/api_caller.h"
#include "sync/views/login_boxes.h"
#include "sync/views/sign_in_parts.h"
#include "sync/views/sign_in_urls.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/momentum_dots.h"
#include "ui/round_rect_edit.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>

// What an answer or the delayed re-enabling finds of its dialog; cleared
// when the dialog goes. Main thread only.
struct TkqForgotAnswerSlot {
    // Null means the dialog has gone. Callbacks share ownership of the slot, so this pointer can
    // still be read after the dialog is deleted.
    TForgotPasswordForm *form = nullptr;
    // Handle of the planned re-enabling; while it is set, do_uninit has a call to cancel.
    TkqDelayProc enable_get_code;
};

namespace {

// The mismatch label is red in every theme.
const TColor kForgotRed = qcolor_to_tcolor(QColor::fromRgb(0xFF0000));
const TColor kForgotGrey = qcolor_to_tcolor(QColor::fromRgb(0x787878));

QString forgot_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// The first row below the widget, handy for stacking: a field at y 60 with height 46 gives 106,
// where QRect::bottom() would say 105.
int forgot_bottom(const QWidget *w)
{
    return w->y() + w->height();
}

} // namespace

TForgotPasswordForm::TForgotPasswordForm(QWidget *owner, QWidget *parent_form)
    : TkqBaseForm(owner, parent_form), m_answer_slot(std::make_shared<TkqForgotAnswerSlot>())
{
    // The fields stay null until do_init, which is why the theme and layout methods test for them.
    m_answer_slot->form = this;
}

TForgotPasswordForm::~TForgotPasswordForm()
{
    // Emptied first, so that an answer already queued on the main thread finds null instead of a
    // dialog being destroyed.
    m_answer_slot->form = nullptr;
    // In a destructor the call resolves to this class's own do_uninit. If that ran before, the
    // handle is already reset and nothing happens twice.
    do_uninit();
}

// Common setup of the code field and the two password fields. The key handler captures the field
// itself, because key_down treats the first password field differently from the others.
TkqRoundRectEdit *TForgotPasswordForm::make_field(const QString &placeholder, bool password)
{
    auto *field = new TkqRoundRectEdit(this, this);
    field->set_text_hint(placeholder);
    if (password)
        field->set_password_char(QStringLiteral("*"));
    field->OnKeyDown = [this, field](QObject *, QKeyEvent *event, bool *handled) { key_down(field, event, handled); };
    field->OnChange = [this](QObject *) { update_signin_btn(); };
    field->select_all_on_enter();
    return field;
}

void TForgotPasswordForm::do_init()
{
    set_caption(forgot_text("reset_password"));
    m_email_progressbar = new TkqMomentumDots(this, this);
    m_email_progressbar->hide();
    m_email_edit = new TkqRoundRectEdit(this, this);
    m_email_edit->set_text_hint(forgot_text("email_placeholder"));
    m_email_edit->set_button_text(forgot_text("get_code"));
    m_email_edit->set_show_button(true);
    // The code is mailed to this address and the reset sent for the same one, so it must not
    // change between the steps. It comes in through set_email.
    m_email_edit->set_read_only(true);
    m_email_edit->OnButtonClick = [this](QObject *) { on_email_edit_button_click(); };
    m_email_verification = make_field(forgot_text("verify_placeholder"), false);

    m_signin_email_btn = new TkqButton(this, this);
    m_signin_email_btn->set_caption(forgot_text("next_step"));
    m_signin_email_btn->setEnabled(false);
    m_signin_email_btn->set_draw_focus(false);
    m_signin_email_btn->OnClick = [this](QObject *) { on_signin_email_btn_click(); };

    m_verify_password1 = make_field(forgot_text("set_password"), true);
    m_verify_password2 = make_field(forgot_text("confirm_password"), true);
    // Hidden fields mean step one. Both steps are built now, so that moving on is just a matter of
    // visibility.
    m_verify_password1->hide();
    m_verify_password2->hide();
    m_password_hint = new QLabel(forgot_text("password_hint"), this);
    m_password_match = new QLabel(forgot_text("password_match"), this);
    for (QLabel *label : {m_password_hint, m_password_match}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->hide();
    }
    // Both calls walk through the fields, labels and button, and the layout ends in
    // update_signin_btn, so they must stay behind the creation of the controls.
    do_theme_changed();
    do_ppi_changed();
}

void TForgotPasswordForm::do_uninit()
{
    // Cancelled and then reset, so a second run, such as the one from the destructor, finds an
    // empty handle.
    if (m_answer_slot->enable_get_code) {
        delay().cancel(m_answer_slot->enable_get_code);
        m_answer_slot->enable_get_code.reset();
    }
}

void TForgotPasswordForm::do_theme_changed()
{
    // do_init makes the controls in one go and calls this at its end, so one pointer answers for
    // the whole set.
    if (!m_email_edit)
        return;
    const TkqColors &c = colors();
    for (TkqRoundRectEdit *field : {m_email_edit, m_email_verification, m_verify_password1, m_verify_password2}) {
        field->set_parent_color(c.window_background());
        field->set_color(c.editor_background());
        field->set_border_color(c.editor_flag());
        field->set_focused_border_color(c.sheet_card_selected_focus_background());
        field->set_text_hint_color(c.editor_placeholder_text());
        // The typed text takes the current theme's styles again.
        field->set_for_theme(QString());
    }
    m_email_edit->set_button_text_color(c.sheet_card_selected_focus_background());
    const TColor accent = c.sheet_card_selected_focus_background();
    m_signin_email_btn->set_color(accent);
    m_signin_email_btn->set_mouseover_color(accent);
    m_signin_email_btn->set_mousedown_color(accent);
    m_signin_email_btn->set_disabled_color(c.editor_flag());
    const TColor white = qcolor_to_tcolor(QColor(Qt::white));
    m_signin_email_btn->set_font_color(white);
    m_signin_email_btn->set_mouseover_text_color(white);
    m_signin_email_btn->set_mousedown_text_color(white);
    m_signin_email_btn->set_disabled_text_color(white);
    m_signin_email_btn->set_parent_color(c.window_background());
    // QLabel draws its text in the WindowText role. These two colours are fixed, but the palette
    // they are put into is the label's current one.
    for (auto [label, color] : {std::pair{m_password_hint, kForgotGrey}, std::pair{m_password_match, kForgotRed}}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kit_qcolor(color));
        label->setPalette(pal);
    }
    m_email_progressbar->set_parent_color(c.window_background());
}

// Lays out both steps from top to bottom, hidden controls included, each placed from the bottom of
// the one above. Since visibility plays no part in the positions, the step does not alter the
// layout.
void TForgotPasswordForm::do_ppi_changed()
{
    if (!m_email_edit)
        return;
    const int client_w = scale(500);
    const QSize field(scale(300), scale(46));
    // With a scale of 1 the 300 wide field in a 500 wide dialog starts at x 100, leaving 100 on
    // either side.
    const int left = (client_w - field.width()) / 2;
    for (TkqRoundRectEdit *f : {m_email_edit, m_email_verification, m_verify_password1, m_verify_password2}) {
        f->set_font_size(12);
        f->set_round_corner(scale(6));
        f->resize(field);
    }
    m_email_edit->move(left, scale(60));
    m_email_verification->move(left, forgot_bottom(m_email_edit) + scale(30));
    // The password fields take the very places of the address and code fields, which are hidden
    // when these show.
    m_verify_password1->move(m_email_edit->pos());
    m_verify_password2->move(m_email_verification->pos());
    const int note_w = field.width() - scale(20);
    for (QLabel *label : {m_password_hint, m_password_match}) {
        QFont font = label->font();
        set_default_ui_font(font);
        font.setPointSize(std::max(1, scale_font_size(9)));
        label->setFont(font);
        // The notes wrap, so their height depends on the width and on the font set just above. A
        // result of zero or less falls back to the size hint.
        const int h = label->heightForWidth(note_w);
        label->resize(note_w, h > 0 ? h : label->sizeHint().height());
    }
    m_password_hint->move(m_verify_password2->x() + scale(10), forgot_bottom(m_verify_password2) + scale(10));
    m_password_match->move(m_password_hint->x(), forgot_bottom(m_password_hint) + scale(2));
    QFont bold = m_signin_email_btn->font();
    set_default_ui_font(bold);
    bold.setPointSize(std::max(1, scale_font_size(12)));
    bold.setBold(true);
    m_signin_email_btn->setFont(bold);
    m_signin_email_btn->set_round_corner(scale(6));
    // Placed under both notes even while they are hidden, so the button stays put when the second
    // step opens.
    m_signin_email_btn->setGeometry(left, forgot_bottom(m_password_match) + scale(10), field.width(), field.height());
    resize(client_w, forgot_bottom(m_signin_email_btn) + scale(40));
    // The busy mark sits beside the address field, so a mark that is showing has to be placed
    // again once the field has moved.
    if (m_email_progressbar->isVisibleTo(this))
        show_email_busy();
    update_signin_btn();
}

void TForgotPasswordForm::showEvent(QShowEvent *event)
{
    TkqBaseForm::showEvent(event);
    do_ppi_changed();
    // The address field is read-only, so typing starts in the code field.
    m_email_verification->set_focus();
}

void TForgotPasswordForm::set_email(const QString &email)
{
    m_email_edit->load_content(email);
    // The address field has no OnChange handler in this dialog, so the button is refreshed by hand
    // after loading it.
    update_signin_btn();
}

int TForgotPasswordForm::step() const
{
    // isVisibleTo(this) ignores whether the dialog itself is on screen, so the step is right
    // before the first show too.
    return m_email_verification && m_email_verification->isVisibleTo(this) ? 1 : 2;
}

void TForgotPasswordForm::update_signin_btn()
{
    if (!m_signin_email_btn)
        return;
    bool enabled = false;
    if (step() == 1) {
        m_signin_email_btn->set_caption(forgot_text("next_step"));
        // The code must be exactly 6 characters long; 5 or 7 leave the button disabled.
        enabled = m_email_edit->is_valid_email() && m_email_verification->get_content().size() == 6;
    } else {
        m_signin_email_btn->set_caption(forgot_text("email_done"));
        const QString first = m_verify_password1->get_content();
        const QString second = m_verify_password2->get_content();
        enabled = password_is_strong(first) && second == first;
        // The mismatch note waits until something is typed in the second field: "abc" against
        // nothing stays quiet, "abc" against "ab" shows it.
        m_password_match->setVisible(!second.isEmpty() && second != first);
    }
    // While a request runs, typing cannot bring the button back. The answer handlers clear the
    // flag and then call this method.
    m_signin_email_btn->setEnabled(enabled && !m_request_running);
}

void TForgotPasswordForm::key_down(TkqRoundRectEdit *field, QKeyEvent *event, bool *handled)
{
    // Return and the keypad's Enter count alike; other keys are left to the field. Past this line
    // the key is marked handled even if the button is disabled.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    *handled = true;
    // Return in the first password field moves on to the second instead of submitting a password
    // not yet confirmed.
    if (field == m_verify_password1)
        m_verify_password2->set_focus();
    else if (m_signin_email_btn->isEnabled())
        m_signin_email_btn->click();
}

void TForgotPasswordForm::show_email_busy()
{
    show_busy_beside(m_email_progressbar, m_email_edit, scale(10), scale(TkqMomentumDots::kStandardSize));
}

void TForgotPasswordForm::hide_email_busy()
{
    hide_busy_mark(m_email_progressbar);
}

// An empty text stands for the key's own text; a caller passes one only where a place in it has
// been filled. The box is modal, so events run before this returns and the dialog may be gone by
// then.
int TForgotPasswordForm::form_box(const QString &key, TkqMsgDlgType type, const QString &caption_key,
                                  const QString &text)
{
    return show_login_box(key, text.isEmpty() ? lang_res().get(key) : text, lang_res().get(caption_key), type, this);
}

void TForgotPasswordForm::on_email_edit_button_click()
{
    if (!m_email_edit->button_enabled())
        return;
    // Disabled before the request goes out, so a second press cannot ask for another code. The
    // delayed call planned in handle_code enables it again.
    m_email_edit->enable_button(false);
    const QString email = m_email_edit->get_content();
    show_email_busy();
    std::shared_ptr<TkqForgotAnswerSlot> slot = m_answer_slot;
    request_mail_code(email, [slot](bool ok, bool freq) {
        // The callback holds the slot, not the dialog, and looks for the dialog only when the
        // answer is there.
        if (slot->form)
            slot->form->handle_code(ok, freq);
    });
    // The press took the user to the address row; the code will be typed below it.
    if (m_email_verification->isVisibleTo(this))
        m_email_verification->set_focus();
}

void TForgotPasswordForm::handle_code(bool ok, bool freq)
{
    hide_email_busy();
    std::shared_ptr<TkqForgotAnswerSlot> slot = m_answer_slot;
    // Planned before the box opens, so the wait runs on while the box is read. It is planned after
    // a failed request as well, or the button would stay disabled.
    plan_get_code_again(slot->enable_get_code, [slot] {
        if (slot->form)
            slot->form->m_email_edit->enable_button(true);
    });
    const TkqMailCodeBox box = mail_code_box(ok, freq);
    form_box(box.key, box.type);
}

void TForgotPasswordForm::on_signin_email_btn_click()
{
    if (m_request_running || !m_signin_email_btn->isEnabled())
        return;
    // Asked on each press, in both steps, before anything is sent.
    if (!navi_mgr().can_try_enter_code()) {
        form_box(QStringLiteral("not_to_retry"), TkqMsgDlgType::Warning, QStringLiteral("reset_password"));
        return;
    }
    // Copied here because widgets may be touched on the main thread only; the worker gets plain
    // values.
    const QString email = m_email_edit->get_content();
    const QString code = m_email_verification->get_content();
    show_email_busy();
    m_request_running = true;
    m_signin_email_btn->setEnabled(false);
    std::shared_ptr<TkqForgotAnswerSlot> slot = m_answer_slot;
    if (step() == 2) {
        const QString password = m_verify_password1->get_content().trimmed();
        const bool is_login = m_is_login;
        TkqThread::execute_in_thread([slot, email, code, password, is_login] {
            QString token;
            QString user_id;
            bool device_over = false;
            bool invalid_code = false;
            const bool ok = api_caller().forgot_password(
                email, code, password, is_login, token, user_id, device_over, invalid_code);
            TkqThread::dispatch_to_main_thread([slot, ok, invalid_code, device_over, token, user_id] {
                // Without a dialog the wrong code is still counted, as the server has seen the
                // attempt. With one, handle_reset does the counting, so it happens once.
                if (slot->form)
                    slot->form->handle_reset(ok, invalid_code, device_over, token, user_id);
                else if (!ok && invalid_code)
                    navi_mgr().inc_enter_code_err_count();
            });
        });
        return;
    }
    // Step one sends just the address and code; the new password follows in a call of its own,
    // which carries the code again.
    TkqThread::execute_in_thread([slot, email, code] {
        bool invalid_code = false;
        const bool ok = api_caller().email_verify_code(email, code, invalid_code);
        TkqThread::dispatch_to_main_thread([slot, ok, invalid_code] {
            if (slot->form)
                slot->form->handle_verify(ok, invalid_code);
            else if (!ok && invalid_code)
                navi_mgr().inc_enter_code_err_count();
        });
    });
}

void TForgotPasswordForm::handle_verify(bool ok, bool invalid_code)
{
    // Cleared before update_signin_btn, which would otherwise leave the button disabled for good.
    m_request_running = false;
    hide_email_busy();
    update_signin_btn();
    if (ok) {
        navi_mgr().reset_enter_code_err_count();
        show_new_password_step();
        return;
    }
    if (invalid_code)
        navi_mgr().inc_enter_code_err_count();
    // Focus is set ahead of the box, so nothing here touches the dialog after the box returns.
    m_email_verification->set_focus();
    form_box(invalid_code ? QStringLiteral("invalid_code") : QStringLiteral("auth_err"), TkqMsgDlgType::Error);
}

void TForgotPasswordForm::show_new_password_step()
{
    const QSize before = size();
    m_email_edit->hide();
    m_email_verification->hide();
    m_verify_password1->show();
    m_verify_password2->show();
    m_password_hint->show();
    // With the code field hidden step() gives 2, so the layout's closing update_signin_btn already
    // sets the second step's caption and rules.
    do_ppi_changed();
    // The layout gives both steps one size; keep it even if a font differs.
    resize(before);
    m_verify_password1->set_focus();
}

void TForgotPasswordForm::handle_reset(bool ok, bool invalid_code, bool device_over, const QString &token,
                                       const QString &user_id)
{
    m_request_running = false;
    hide_email_busy();
    update_signin_btn();
    if (ok) {
        navi_mgr().reset_enter_code_err_count();
        // Stored before done(), because the caller reads them as soon as exec() returns OK.
        m_token = token;
        m_user_id = user_id;
        done(MR_OK);
        return;
    }
    // A copy on the stack: the dialog may be deleted while one of the boxes below is open, and its
    // member would go with it.
    std::shared_ptr<TkqForgotAnswerSlot> slot = m_answer_slot;
    if (invalid_code) {
        navi_mgr().inc_enter_code_err_count();
        form_box(QStringLiteral("invalid_code"), TkqMsgDlgType::Error);
    } else if (device_over) {
        // Kept in a local, so the same page is named in the box and opened after it, without need
        // of the dialog.
        const QString page = account_page_url();
        form_box(QStringLiteral("device_over"),
                 TkqMsgDlgType::Error,
                 QStringLiteral("email_login"),
                 QString(forgot_text("device_over")).replace(QStringLiteral("%s"), page));
        open_url(page);
    } else {
        form_box(QStringLiteral("auth_err"), TkqMsgDlgType::Error);
    }
    // The three kinds of failure end alike with Cancel, provided the dialog outlived the box.
    if (slot->form)
        done(MR_CANCEL);
}
