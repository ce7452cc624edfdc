#pragma once
// The notice shown before the first local folder is added: what local
// folders mean for the user's data, confirmed by ticking a box before the
// OK button can be pressed.

#include "ui/base_form.h"

class QLabel;
class TkqButton;
class TkqCheckBox;

class TExternalFolderWarnForm : public TkqBaseForm
{
public:
    TExternalFolderWarnForm(QWidget *owner, QWidget *parent_form);
    ~TExternalFolderWarnForm() override;

    QLabel *title_label() const { return m_title; }
    QLabel *text_label() const { return m_text; }
    QLabel *point_label(int index) const;
    QLabel *bullet_label(int index) const;
    TkqCheckBox *tos_check_box() const { return m_tos_cb; }
    TkqButton *agree_button() const { return m_agree_btn; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void update_agree_button();
    void set_font(QWidget *control, int pt, bool bold = false);
    // Places a word-wrapped label at (left, top) up to the right margin and
    // returns its bottom.
    int place_wrapped(QLabel *label, int left, int top);

    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_bullets[3] = {};
    QLabel *m_points[3] = {};
    TkqCheckBox *m_tos_cb = nullptr;
    TkqButton *m_agree_btn = nullptr;
};
