#pragma once
// The small modal dialog that shows how many sheets, words and characters a
// folder holds, and the same three counts with its sub-folders when it has
// any. The folder tree counts, fills it with set_val and shows it modally;
// Enter and Escape close it with OK.

#include "ui/base_form.h"

#include <cstdint>

class QLabel;

class TFolderOverviewForm : public TkqBaseForm
{
public:
    TFolderOverviewForm(QWidget *owner, QWidget *parent_form);

    // Writes the counts with the locale's group separators and lays out.
    void set_val(uint32_t sheets, uint32_t words, uint32_t chars, uint32_t all_sheets, uint32_t all_words,
                 uint32_t all_chars, bool has_subfolder);

    bool has_subfolders() const { return m_has_subfolders; }

    QLabel *lbl_sheets = nullptr;
    QLabel *lbl_words = nullptr;
    QLabel *lbl_chars = nullptr;
    QLabel *lbl_all_sheets = nullptr;
    QLabel *lbl_all_words = nullptr;
    QLabel *lbl_all_chars = nullptr;
    QLabel *lbl_with_sub = nullptr;
    QLabel *lbl_sheets_val = nullptr;
    QLabel *lbl_words_val = nullptr;
    QLabel *lbl_chars_val = nullptr;
    QLabel *lbl_all_sheets_val = nullptr;
    QLabel *lbl_all_words_val = nullptr;
    QLabel *lbl_all_chars_val = nullptr;

protected:
    void do_init() override;
    void do_theme_changed() override;
    void do_ppi_changed() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_has_subfolders = false;
};

// A count as the dialog shows it: the current locale's digits with group
// separators, no decimals.
QString folder_overview_count_text(uint32_t count);
