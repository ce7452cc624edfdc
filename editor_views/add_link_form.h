#pragma once
// The link dialog: the text shown, the address and an optional title of a
// link object, asked for when a link is inserted or edited.

#include "ui/base_form.h"

class QLabel;
class TkqButton;
class TkqRoundRectEdit;

class TAddLinkForm : public TkqBaseForm
{
public:
    TAddLinkForm(QWidget *owner, QWidget *parent_form);
    ~TAddLinkForm() override;

    // Fills the three fields; OK follows the text field.
    void init_with(const QString &text, const QString &url, const QString &title);

    TkqRoundRectEdit *edt_text() const { return m_edt_text; }
    TkqRoundRectEdit *edt_url() const { return m_edt_url; }
    TkqRoundRectEdit *edt_title() const { return m_edt_title; }
    TkqButton *btn_done() const { return m_btn_done; }
    TkqButton *btn_cancel() const { return m_btn_cancel; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;

private:
    TkqRoundRectEdit *make_edit();
    void update_ok();
    void field_key(TkqRoundRectEdit *field, QKeyEvent *event, bool *handled);

    QLabel *m_lbl_text = nullptr;
    QLabel *m_lbl_url = nullptr;
    QLabel *m_lbl_title = nullptr;
    TkqRoundRectEdit *m_edt_text = nullptr;
    TkqRoundRectEdit *m_edt_url = nullptr;
    TkqRoundRectEdit *m_edt_title = nullptr;
    TkqButton *m_btn_done = nullptr;
    TkqButton *m_btn_cancel = nullptr;
};

// Asks for a link's parts over parent_form. The outputs are emptied first;
// true with the fields' contents when the user confirmed.
bool show_add_link_dialog(const QString &text, const QString &url, const QString &title, QString &new_text,
                          QString &new_url, QString &new_title, QWidget *parent_form);
