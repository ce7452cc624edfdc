#pragma once
// The small modal dialog that asks for one line of text: a prompt, a framed
// edit box, OK and Cancel, and in password mode a masked box with a
// forgot-password link under it.

#include "ui/base_form.h"
#include "ui/kit_paint.h"

class QLabel;
class QLineEdit;
class TkqButton;

class TInputForm : public TkqBaseForm
{
public:
    TInputForm(QWidget *owner, QWidget *parent_form);
    ~TInputForm() override;

    // Masks with "*", shows the forgot-password link and lays out again.
    void set_password_mode(const TkqNotifyEvent &on_forgot_password);

    QLabel *lbl_prompt() const { return m_lbl_prompt; }
    QWidget *shape() const { return m_shape; }
    QLineEdit *edt_input() const { return m_edt_input; }
    TkqButton *ok_button() const { return m_btn_ok; }
    TkqButton *cancel_button() const { return m_btn_cancel; }
    TkqButton *forgot_password_button() const { return m_btn_forgot_password; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_lbl_prompt = nullptr;
    QWidget *m_shape = nullptr;
    QLineEdit *m_edt_input = nullptr;
    TkqButton *m_btn_ok = nullptr;
    TkqButton *m_btn_cancel = nullptr;
    TkqButton *m_btn_forgot_password = nullptr;
};

// Asks for a line of text. True only when the dialog closed with OK and the
// text differs from the one given; text then holds the new one.
bool input_text(const QString &caption, const QString &prompt, QString &text, bool is_password,
                const TkqNotifyEvent &on_forgot_password = {}, QWidget *parent_form = nullptr);
