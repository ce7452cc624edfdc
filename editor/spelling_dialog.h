#pragma once
// The spelling dialog: walks the misspelled words of the sheet from the
// caret, shows each in its line with suggestions, and changes, ignores or
// adds it to the user's words. Changes go through the editor's edit path,
// one undo step each. The ignore and replace lists live as long as the
// dialog; closing it restarts live spelling.

#include "ui/base_form.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>

class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;
class TkqButton;
class TkqRVEditor;

class TSpellingForm : public TkqBaseForm
{
public:
    TSpellingForm(QWidget *owner, QWidget *parent_form, TkqRVEditor *editor);
    ~TSpellingForm() override;

    // Shows the next word to correct; false (and the done text) when none
    // is left.
    bool find_next();
    QString current_word() const { return m_word; }
    void change();
    void change_all();
    void ignore();
    void ignore_all();
    void add_word();

    QTextEdit *preview() const { return m_preview; }
    QLineEdit *change_to() const { return m_change_to; }
    QListWidget *suggestions() const { return m_suggestions; }
    TkqButton *change_button() const { return m_btn_change; }
    TkqButton *change_all_button() const { return m_btn_change_all; }
    TkqButton *ignore_button() const { return m_btn_ignore; }
    TkqButton *ignore_all_button() const { return m_btn_ignore_all; }
    TkqButton *add_word_button() const { return m_btn_add; }
    TkqButton *close_dialog_button() const { return m_btn_close; }

    void done(int result) override;

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void do_language_changed() override;

private:
    void show_word(int start_pos, int end_pos);
    void show_done();
    void replace_current(const QString &text);
    bool replace_word(int start_pos, int end_pos, const QString &text);
    void set_texts();

    QPointer<TkqRVEditor> m_editor;
    int m_pos = 1; // where the walk goes on
    // The walk starts at the caret, goes to the end, then wraps round to
    // the start and stops where it began.
    int m_origin = 1;
    bool m_wrapped = false;
    int m_word_start = -1;
    int m_word_end = -1;
    QString m_word;
    QSet<QString> m_ignore_all;
    QHash<QString, QString> m_replace_all;
    bool m_closed = false;

    QLabel *m_lbl_word = nullptr;
    QTextEdit *m_preview = nullptr;
    QLabel *m_lbl_change_to = nullptr;
    QLineEdit *m_change_to = nullptr;
    QLabel *m_lbl_suggestions = nullptr;
    QListWidget *m_suggestions = nullptr;
    TkqButton *m_btn_ignore = nullptr;
    TkqButton *m_btn_ignore_all = nullptr;
    TkqButton *m_btn_add = nullptr;
    TkqButton *m_btn_change = nullptr;
    TkqButton *m_btn_change_all = nullptr;
    TkqButton *m_btn_close = nullptr;
};
