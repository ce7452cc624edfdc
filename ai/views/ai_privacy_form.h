#pragma once
// The AI user agreement, asked once per account before the first AI
// request: two notices, the agreement box with its link, and the agree
// button. Agreeing tells the server first and records the acceptance with
// the signed-in user only after the server said yes.

#include "ui/base_form.h"

class QLabel;
class TkqButton;
class TkqCheckBox;

class TAIPrivacyForm : public TkqBaseForm
{
public:
    TAIPrivacyForm(QWidget *owner, QWidget *parent_form);
    ~TAIPrivacyForm() override;

    TkqCheckBox *tos_check_box() const { return m_tos_cb; }
    TkqButton *agree_button() const { return m_agree_btn; }
    QLabel *tos_link() const { return m_tos_lnk; }
    // The server call runs.
    bool agreeing() const { return m_agreeing; }

    // The agree button's action: tells the server on a worker while a local
    // loop keeps the window painting, then closes with OK or shows the
    // error box.
    void agree();
    // The link's action.
    void open_agreement();

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void do_language_changed() override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update_agree_button();
    void set_texts();
    void set_font(QWidget *control, int pt, bool bold = false);
    // A word-wrapped label from left to 30 from the right edge; its bottom.
    int place_wrapped(QLabel *label, int left, int top, int width);

    QLabel *m_logo_image = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_dot1 = nullptr;
    QLabel *m_title1 = nullptr;
    QLabel *m_text1 = nullptr;
    QLabel *m_dot2 = nullptr;
    QLabel *m_title2 = nullptr;
    QLabel *m_text2 = nullptr;
    QLabel *m_tos = nullptr;
    TkqCheckBox *m_tos_cb = nullptr;
    QLabel *m_tos_lnk = nullptr;
    TkqButton *m_agree_btn = nullptr;
    bool m_agreeing = false;
    // A close asked for while the server call ran.
    int m_close_wanted = 0;
};

// The agreement page opened by the dialog's link.
QString ai_agreement_url();

// Shows the dialog over the main window; true when the user agreed and the
// acceptance is recorded.
bool run_ai_privacy_consent();
