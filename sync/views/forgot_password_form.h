#pragma once
// The password reset dialog of the sign-in page, in two steps: the code the
// server mails to the address typed on the page, then a new password typed
// twice. A reset opened from the page also signs in: the dialog ends with
// OK and hands the new session's token and user id to the page. A failed
// reset ends it with Cancel. Wrong codes count towards the same attempt
// throttle as the page's.
//
// Answers come back on the main thread and are dropped once the dialog has
// gone; the re-enabling of the code button 60 s after an answer is
// cancelled with it.

#include "ui/base_form.h"

#include <memory>

class QLabel;
class TkqButton;
class TkqMomentumDots;
class TkqRoundRectEdit;
struct TkqForgotAnswerSlot;

class TForgotPasswordForm : public TkqBaseForm
{
public:
    TForgotPasswordForm(QWidget *owner, QWidget *parent_form);
    ~TForgotPasswordForm() override;

    bool is_login() const { return m_is_login; }
    void set_is_login(bool value) { m_is_login = value; }
    QString token() const { return m_token; }
    QString user_id() const { return m_user_id; }
    void set_email(const QString &email);

    // 1 (the code) or 2 (the new password), read from the visible fields.
    int step() const;

    // For tests and the screenshots.
    TkqRoundRectEdit *email_edit() const { return m_email_edit; }
    TkqRoundRectEdit *verification_edit() const { return m_email_verification; }
    TkqRoundRectEdit *new_password_edit() const { return m_verify_password1; }
    TkqRoundRectEdit *confirm_password_edit() const { return m_verify_password2; }
    TkqButton *signin_button() const { return m_signin_email_btn; }
    QLabel *password_hint() const { return m_password_hint; }
    QLabel *password_match() const { return m_password_match; }
    TkqMomentumDots *email_progressbar() const { return m_email_progressbar; }

    void on_email_edit_button_click();
    void on_signin_email_btn_click();
    void update_signin_btn();

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_ppi_changed() override;
    void showEvent(QShowEvent *event) override;

private:
    TkqRoundRectEdit *make_field(const QString &placeholder, bool password);
    void key_down(TkqRoundRectEdit *field, QKeyEvent *event, bool *handled);
    void show_email_busy();
    void hide_email_busy();
    int form_box(const QString &key, TkqMsgDlgType type, const QString &caption_key = QStringLiteral("email_login"),
                 const QString &text = QString());
    void handle_verify(bool ok, bool invalid_code);
    void handle_reset(bool ok, bool invalid_code, bool device_over, const QString &token, const QString &user_id);
    void handle_code(bool ok, bool freq);
    void show_new_password_step();

    TkqMomentumDots *m_email_progressbar = nullptr;
    TkqRoundRectEdit *m_email_edit = nullptr;
    TkqButton *m_signin_email_btn = nullptr;
    TkqRoundRectEdit *m_email_verification = nullptr;
    TkqRoundRectEdit *m_verify_password1 = nullptr;
    TkqRoundRectEdit *m_verify_password2 = nullptr;
    QLabel *m_password_hint = nullptr;
    QLabel *m_password_match = nullptr;
    bool m_is_login = false;
    QString m_token;
    QString m_user_id;
    bool m_request_running = false;
    std::shared_ptr<TkqForgotAnswerSlot> m_answer_slot;
};
