#pragma once
// The blog sign-in dialog: the site address, user name and password of a
// blog account, checked against the blog before the dialog accepts them.
// After OK the caller stores m_url (the blog's home address as the blog
// reports it, held to the rules of wordpress_accepted_home_url), m_title,
// m_username, m_password and m_comment_open. The password is never shown
// in clear and never written to a log.

#include "ui/base_form.h"

#include <optional>

class QLabel;
class TkqButton;
class TkqRoundRectEdit;

// The home address a blog reported, as the account keeps it: '' (refused)
// unless it is an http or https address with a host; an https address
// typed by the user is never downgraded (an http answer is taken as https).
QString wordpress_accepted_home_url(const QString &typed_url, const QString &reported_url);
// The user typed an address that sends the password without encryption.
bool wordpress_url_is_plain_http(const QString &typed_url);

class TWordPressAccountForm : public TkqBaseForm
{
public:
    // init_width: the client width, in unscaled pixels (the caller's).
    TWordPressAccountForm(QWidget *owner, QWidget *parent_form, int init_width);
    ~TWordPressAccountForm() override;

    // Fills the fields for editing an account.
    void init_with(const QString &url, const QString &username, const QString &password);

    // The Log In button's action (also Enter in the password field).
    void login();

    TkqRoundRectEdit *edt_url() const { return m_edt_url; }
    TkqRoundRectEdit *edt_username() const { return m_edt_username; }
    TkqRoundRectEdit *edt_password() const { return m_edt_password; }
    TkqButton *btn_login() const { return m_btn_login; }
    TkqButton *btn_cancel() const { return m_btn_cancel; }

    QString m_title;
    QString m_url;
    bool m_comment_open = false;
    QString m_username;
    QString m_password;

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;

private:
    TkqRoundRectEdit *make_edit();
    void update_login();
    void field_key(TkqRoundRectEdit *field, QKeyEvent *event, bool *handled);

    int m_width = 500;
    QLabel *m_image = nullptr;
    QLabel *m_lbl_title1 = nullptr;
    QLabel *m_lbl_url = nullptr;
    QLabel *m_lbl_username = nullptr;
    QLabel *m_lbl_password = nullptr;
    TkqRoundRectEdit *m_edt_url = nullptr;
    TkqRoundRectEdit *m_edt_username = nullptr;
    TkqRoundRectEdit *m_edt_password = nullptr;
    TkqButton *m_btn_login = nullptr;
    TkqButton *m_btn_cancel = nullptr;
};

// What the sign-in dialog gives back after OK.
struct TkqWordPressAccountEntry {
    QString url;
    QString title;
    QString username;
    QString password;
    bool comment_open = false;
};

// Runs the sign-in dialog over parent_form, prefilled when editing; empty
// when cancelled.
std::optional<TkqWordPressAccountEntry> run_wordpress_account_form(QWidget *parent_form, int init_width,
                                                                   const QString &url = QString(),
                                                                   const QString &username = QString(),
                                                                   const QString &password = QString());
