#pragma once
// The two password dialogs: TChangePasswordForm changes the cloud account's
// password, TChangeLockPasswordForm sets or changes the folder-lock
// password. Both check their three boxes as the user types, send the change
// from a worker while the busy dots turn, and report the answer in message
// boxes. Callers create one, show it modally and free it: the result is OK
// after a successful change, Cancel otherwise.
//
// The request's answer comes back on the main thread. When the dialog has
// ended or been freed by then, its account side still happens (the
// attempt throttle, the stored lock-password hash, the user-record refresh:
// the server has already acted), but nothing of the dialog is touched.

#include "ui/base_form.h"

#include <functional>
#include <memory>

class QLabel;
class TkqButton;
class TkqMomentumDots;
class TkqRoundRectEdit;

// What a request's answer finds of its dialog; the dialog clears it when it
// goes.
struct TkqPasswordAnswerSlot;

class TkqPasswordForm : public TkqBaseForm
{
public:
    TkqPasswordForm(QWidget *owner, QWidget *parent_form);
    ~TkqPasswordForm() override;

    TkqRoundRectEdit *old_password_box() const { return m_old_password; }
    TkqRoundRectEdit *new_password_box() const { return m_verify_password1; }
    TkqRoundRectEdit *repeat_password_box() const { return m_verify_password2; }
    TkqButton *done_button() const { return m_done_btn; }
    TkqButton *cancel_button() const { return m_cancel_btn; }
    QLabel *password_hint_label() const { return m_password_hint; }
    QLabel *password_match_label() const { return m_password_match; }
    // The lock dialog's wrong-old-password label; null in the account one.
    QLabel *password_incorrect_label() const { return m_password_incorrect; }
    TkqMomentumDots *progress_bar() const { return m_progressbar; }
    // A request was sent and its answer has not been handled yet.
    bool request_running() const { return m_request_running; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void showEvent(QShowEvent *event) override;

    // The dialog's own parts.
    virtual QString new_password_placeholder() const = 0;
    virtual QString rule_text() const = 0;
    virtual bool has_incorrect_label() const { return false; }
    virtual bool old_box_wanted() const { return true; }
    // Sets OK and the labels from the boxes.
    virtual void validate() = 0;
    virtual void ok_clicked() = 0;

    // The texts as typed.
    QString old_text() const;
    QString new_text() const;
    QString repeat_text() const;

    // Shows and starts the dots beside the old box.
    void show_busy();
    void hide_busy();
    // A one-button result box over the dialog.
    void result_box(const char *text_key, const QString &caption, TkqMsgDlgType dlg_type);
    void focus_box(TkqRoundRectEdit *box);

    // Runs request on a worker; answer then runs on the main thread with
    // the dialog, or null when the dialog has ended or gone. The closures
    // own the texts they need; nothing else keeps them.
    template <class Result>
    void send_request(std::function<Result()> request,
                      std::function<void(TkqPasswordForm *form, const Result &result)> answer);

    TkqRoundRectEdit *m_old_password = nullptr;
    TkqRoundRectEdit *m_verify_password1 = nullptr;
    TkqRoundRectEdit *m_verify_password2 = nullptr;
    TkqButton *m_done_btn = nullptr;
    TkqButton *m_cancel_btn = nullptr;
    QLabel *m_password_hint = nullptr;
    QLabel *m_password_match = nullptr;
    QLabel *m_password_incorrect = nullptr;
    TkqMomentumDots *m_progressbar = nullptr;

private:
    TkqRoundRectEdit *make_box(const QString &placeholder);
    void box_key_down(TkqRoundRectEdit *box, QKeyEvent *event, bool *handled);
    void set_label_font(QLabel *label);
    // Places a wrapped label at the boxes' text column and returns its
    // bottom.
    int place_note(QLabel *label, int top);

    std::shared_ptr<TkqPasswordAnswerSlot> m_answer_slot;
    bool m_request_running = false;
};

// The cloud account's password.
class TChangePasswordForm : public TkqPasswordForm
{
public:
    TChangePasswordForm(QWidget *owner, QWidget *parent_form);

protected:
    void do_init() override;
    QString new_password_placeholder() const override;
    QString rule_text() const override;
    void validate() override;
    void ok_clicked() override;

private:
    bool can_send() const;
};

// The folder-lock password: set when none is stored, changed otherwise.
class TChangeLockPasswordForm : public TkqPasswordForm
{
public:
    TChangeLockPasswordForm(QWidget *owner, QWidget *parent_form);

protected:
    void do_init() override;
    QString new_password_placeholder() const override;
    QString rule_text() const override;
    bool has_incorrect_label() const override { return true; }
    bool old_box_wanted() const override { return m_had_lock_password; }
    void validate() override;
    void ok_clicked() override;

private:
    // A lock password was stored when the dialog was made: the old box and
    // the caption follow it.
    bool m_had_lock_password = false;
    // The hash of the old box's text while it is shown, else "".
    QString old_hash() const;
    bool can_send() const;
};
