#pragma once
// The sign-in page the main window shows while nobody is signed in: an
// animated logo, the e-mail sign-in in steps on one page, the browser
// sign-in buttons, the last login method, the licence and privacy links and
// a close button. The page is white in every theme.
//
// Every sign-in ends in login, which stores the token through the user
// manager and posts MSG_SIGNED_IN; the main window then frees the page. A
// sign-in as another account while the previous one has changes the server
// has not received asks first, and stores nothing on No. A browser sign-in
// comes back as a "nivra://login/" address through take_hand_back, which
// accepts it only while a browser sign-in begun on this page waits.
//
// The e-mail steps are read from which fields are visible:
//   A  the address
//   B  the address and the password (a known address)
//   C  the address and a mailed code (a new address)
//   D  the new password twice (after a correct code)
// Server calls run on workers; their answers come back on the main thread
// and are dropped when the page has gone. Step moves animate in nested
// event loops: an address edit or an answer that lands during a move is
// applied once the move has ended, so the page always ends in one step.

#include "core/msg_box.h"
#include "ui/panels.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QPixmap>

#include <functional>
#include <memory>

class QLabel;
class QFrame;
class TkqAnimateImages;
class TkqAnimateImagesView;
class TkqButton;
class TkqCloseButton;
class TkqMomentumDots;
class TkqRoundRectEdit;
class TkqUserMgr;
struct TkqLoginAnswerSlot;
struct TkqLoginRequest;

// What a sign-in flow reports to the page.
class IkqLoginDelegate
{
public:
    virtual ~IkqLoginDelegate() = default;
    virtual void login_succeeded(const QString &token, const QString &user_id) = 0;
    virtual void login_failed(bool show_error) = 0;
    virtual void login_restart() = 0;
    virtual void login_reserved1() = 0;
    virtual void login_reserved2(int value) = 0;
    virtual void login_busy_begin() = 0;
    virtual void login_busy_end() = 0;
};

class TkqLoginPanel : public TkqPanel, public IkqLoginDelegate
{
public:
    explicit TkqLoginPanel(QWidget *owner = nullptr);
    ~TkqLoginPanel() override;

    // Stores the sign-in and posts MSG_SIGNED_IN; true when it was stored.
    // Asks first when another account's unsent changes would be wiped.
    bool login(const QString &token, const QString &user_id);
    // A "nivra://login/" address handed back by the browser: taken through
    // the user manager's gate, then signed in; true when it was stored.
    virtual bool take_hand_back(const QString &url);

    void show_delete_account_cover();
    void hide_delete_account_cover();
    bool delete_account_cover_shown() const { return m_delete_account_panel != nullptr; }

    // The user manager the page signs in with (the program's by default).
    void set_user_mgr(TkqUserMgr *user_mgr) { m_user_mgr = user_mgr; }
    TkqUserMgr &user() const;

    // Called when the page is about to be freed after a sign-in.
    virtual void close_after_login() {}

    // IkqLoginDelegate
    void login_succeeded(const QString &token, const QString &user_id) override;
    void login_failed(bool show_error) override;
    void login_restart() override;
    void login_reserved1() override;
    void login_reserved2(int value) override;
    void login_busy_begin() override;
    void login_busy_end() override;

    // For tests and the screenshots.
    TkqCloseButton *close_button() const { return m_close_btn; }
    TkqAnimateImagesView *logo() const { return m_logo; }
    TkqAnimateImages *logo_animation() const { return m_animate_logo.get(); }
    const QList<QPixmap> &logo_frames() const { return m_animate_imglist; }
    QWidget *delete_account_panel() const { return m_delete_account_panel; }
    QWidget *delete_account_band() const { return m_delete_account_text_panel; }
    QLabel *delete_account_image() const { return m_delete_account_image; }
    QLabel *delete_account_label() const { return m_delete_account_label; }
    TkqButton *delete_account_ok_button() const { return m_delete_account_okbtn; }
    // The account-switch question is open.
    bool switch_question_open() const { return m_switch_question_open; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_place_controls() override;
    void do_ppi_changed() override;

    virtual void show_first_step() {}
    // Gives the focus to what typing is for now, unless the page holds it.
    virtual void take_keys_if_unfocused() {}
    virtual void reserved1() {}
    virtual void reserved2(int) {}
    virtual void show_busy() {}
    virtual void hide_busy() {}
    virtual void load_logo_frames(QList<QPixmap> &list) = 0;
    virtual int logo_animation_duration() = 0;
    // The density that picks the pictures: the form's.
    virtual int picture_density() const;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // A box of the page, captioned "email_login".
    int page_box(const QString &key, TkqMsgDlgType type, const QString &text = QString());
    void on_close_btn_click();
    void on_eula_btn_click();
    void on_privacy_btn_click();
    void on_delete_account_btn_click();

    TkqCloseButton *m_close_btn = nullptr;
    TkqAnimateImagesView *m_logo = nullptr;
    QList<QPixmap> m_animate_imglist;
    std::unique_ptr<TkqAnimateImages> m_animate_logo;
    QWidget *m_delete_account_panel = nullptr;
    QWidget *m_delete_account_text_panel = nullptr;
    QLabel *m_delete_account_image = nullptr;
    QLabel *m_delete_account_label = nullptr;
    TkqButton *m_delete_account_okbtn = nullptr;

    // Lives as long as the page; answers and delayed calls test it.
    std::shared_ptr<TkqLoginAnswerSlot> m_answer_slot;

private:
    void place_delete_account_cover();

    TkqUserMgr *m_user_mgr = nullptr;
    bool m_switch_question_open = false;
};

class TkqLoginPanelPro : public TkqLoginPanel
{
public:
    explicit TkqLoginPanelPro(QWidget *owner = nullptr);
    ~TkqLoginPanelPro() override;

    // 'A' to 'D', read from the visible fields.
    char step() const;
    // A step move is running.
    bool moving() const { return m_moving > 0; }

    // For tests and the screenshots.
    TkqRoundRectEdit *email_edit() const { return m_email_edit; }
    TkqRoundRectEdit *password_edit() const { return m_email_password; }
    TkqRoundRectEdit *verification_edit() const { return m_email_verification; }
    TkqRoundRectEdit *new_password_edit() const { return m_verify_password1; }
    TkqRoundRectEdit *confirm_password_edit() const { return m_verify_password2; }
    QLabel *password_hint() const { return m_password_hint; }
    QLabel *password_match() const { return m_password_match; }
    TkqButton *signin_button() const { return m_signin_email_btn; }
    TkqButton *forgot_password_button() const { return m_forgot_password_btn; }
    QFrame *other_login_line() const { return m_other_login_line; }
    QLabel *other_login_hint() const { return m_other_login_hint; }
    TkqButton *google_button() const { return m_google_btn; }
    TkqButton *apple_button() const { return m_apple_btn; }
    QLabel *last_login_type() const { return m_last_login_type; }
    TkqButton *eula_button() const { return m_eula_btn; }
    TkqButton *privacy_button() const { return m_privacy_btn; }
    QLabel *bottom_text(int i) const { return i == 1 ? m_bottom_text1 : i == 2 ? m_bottom_text2 : m_bottom_text3; }
    QLabel *copyright() const { return m_copyright; }
    TkqMomentumDots *email_progressbar() const { return m_email_progressbar; }
    TkqMomentumDots *progressbar() const { return m_progressbar; }
    // A main-button request is on its way.
    bool request_running() const { return m_request_running; }

    // Tests: runs when a step move begins, inside the page's call.
    std::function<void()> on_move_started;

    // The handlers, as the controls call them.
    void on_signin_email_btn_click();
    void on_email_edit_change();
    void on_email_edit_button_click();
    void on_forgot_password_btn_click();
    void on_google_btn_click();
    void on_apple_btn_click();
    void update_signin_btn();

protected:
    void do_init() override;
    void do_uninit() override;
    void do_place_controls() override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void show_first_step() override;
    void show_busy() override;
    void hide_busy() override;
    void load_logo_frames(QList<QPixmap> &list) override;
    int logo_animation_duration() override { return 3417; }

private:
    TkqRoundRectEdit *make_field(const QString &placeholder, bool password);
    QLabel *make_label(const QString &text, TColor color);
    TkqButton *make_link(const QString &text);
    void set_label_font(QLabel *label, int points);
    void field_key_down(TkqRoundRectEdit *field, QKeyEvent *event, bool *handled);
    void fit_other_logins();
    void take_keys_if_unfocused() override;
    void place_email_busy();
    void hide_email_busy();

    void handle_result(const std::shared_ptr<TkqLoginRequest> &req);
    void handle_code_result(bool ok, bool freq);
    // Runs now, or once the running step move has ended.
    void when_still(std::function<void()> proc);
    // The controls below the input rows, which move with the steps.
    QList<QWidget *> moving_controls() const;
    void move_down_for_row(TkqRoundRectEdit *row);
    void move_up_for_row(TkqRoundRectEdit *row);
    void end_move();
    void show_password_step();
    void show_register_step();
    void show_new_password_step();
    void hide_password_step();
    void hide_register_step();
    void enable_get_code();
    void sign_in_done(const QString &email_addr);
    // Keys typed after Return in the address field wait for the field of
    // the step its answer brings up, never the address field: to is that
    // field, or null when a box tells why there is none (it takes them).
    void hold_keys_for_next_step();
    void keep_holding_keys();
    void hand_held_keys(TkqRoundRectEdit *to);

    TkqMomentumDots *m_email_progressbar = nullptr;
    TkqRoundRectEdit *m_email_edit = nullptr;
    TkqButton *m_signin_email_btn = nullptr;
    TkqRoundRectEdit *m_email_password = nullptr;
    TkqRoundRectEdit *m_email_verification = nullptr;
    TkqRoundRectEdit *m_verify_password1 = nullptr;
    TkqRoundRectEdit *m_verify_password2 = nullptr;
    QLabel *m_password_hint = nullptr;
    QLabel *m_password_match = nullptr;
    TkqButton *m_forgot_password_btn = nullptr;
    QFrame *m_other_login_line = nullptr;
    QLabel *m_other_login_hint = nullptr;
    TkqButton *m_google_btn = nullptr;
    TkqButton *m_apple_btn = nullptr;
    QLabel *m_last_login_type = nullptr;
    TkqButton *m_privacy_btn = nullptr;
    TkqButton *m_eula_btn = nullptr;
    QLabel *m_bottom_text1 = nullptr;
    QLabel *m_bottom_text2 = nullptr;
    QLabel *m_bottom_text3 = nullptr;
    QLabel *m_copyright = nullptr;
    TkqMomentumDots *m_progressbar = nullptr;

    bool m_request_running = false;
    int m_moving = 0;
    bool m_address_edited_in_move = false;
    bool m_keys_wait_for_step = false;
    QList<std::function<void()>> m_after_move;
};
