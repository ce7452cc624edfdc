#pragma once
// The format options dialog: which clean-up steps the Format command runs
// on the current sheet, remembered in the info table. It changes no text;
// the caller reads the six choices after OK.

#include "ui/base_form.h"

class QLabel;
class TkqButton;
class TkqCheckBox;

extern const QString kFormatRemoveSpacesKey;
extern const QString kFormatRemoveEmptyLinesKey;
extern const QString kFormatInsertEmptyLinesKey;

class TFormatForm : public TkqBaseForm
{
public:
    TFormatForm(QWidget *owner, QWidget *parent_form);
    ~TFormatForm() override;

    bool remove_spaces() const;
    bool remove_empty_lines() const;
    bool insert_empty_lines() const;
    // Steps this dialog never offers.
    bool insert_spaces() const { return false; }
    bool indent() const { return false; }
    bool fullwidth_punctuation() const { return false; }

    TkqCheckBox *cb(int index) const { return m_cb[index]; }
    TkqButton *btn_done() const { return m_btn_done; }
    TkqButton *btn_cancel() const { return m_btn_cancel; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;

private:
    void update_done();
    void store_choice();

    QLabel *m_lbl_tip = nullptr;
    TkqCheckBox *m_cb[3] = {nullptr, nullptr, nullptr};
    TkqButton *m_btn_done = nullptr;
    TkqButton *m_btn_cancel = nullptr;
};
