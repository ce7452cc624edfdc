#pragma once
// The one-line rich-text field: every search box and framed text box of the
// program. It shows the inline marks of sheet text formatted while the user
// types and hands its text back as sheet text, marks included. Enter is not
// taken (the owner or the dialog's default button gets it), pasted line
// breaks become spaces, and a password field never gives its text away.

#include "platform/richview/view.h"
#include "platform/richview/style_table.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QKeyEvent>

#include <memory>

class QMimeData;
class TkqExportHTMLCopy;

class TkqRVSingleLineEditor : public RtView
{
    Q_OBJECT

public:
    // form: the host form, for scaling (may be null). accept_image is kept
    // for owners that ask; the field never embeds objects.
    TkqRVSingleLineEditor(QWidget *owner, QWidget *form, bool accept_image = false);
    ~TkqRVSingleLineEditor() override;

    // Shows the first line of content (up to the first LF) formatted. It adds
    // to what is there: load into a new or cleared field.
    void load_content(const QString &content);
    // The first paragraph's text: the field's sheet text.
    QString get_content() const;
    // Empties the field and its undo and redo history.
    void clear_all();

    // Nested batch: painting and selection events wait until the outermost
    // end_update.
    void begin_update();
    void end_update();
    bool updating() const { return m_updating > 0; }

    // The selection as absolute positions (1 before the first character),
    // start <= end; inverted when made backwards. Both 0 without a caret.
    void get_sel_bounds(int &start_pos, int &end_pos, bool &inverted) const;
    void set_sel_bounds(int start_pos, int end_pos, bool inverted);
    int get_last_pos() const;

    // Pastes the clipboard's first usable form: own format, text, HTML
    // (reduced to inline marks). Keyboard and menu paste come here.
    void paste_and_scan();
    void paste_mime(const QMimeData *mime);
    // Copies the selection as plain text, HTML and own format; nothing from
    // a password field.
    void copy_sel();
    void del_sel();

    bool InsertTextW(const QString &text, bool caret_before = false) override;
    // One user edit together with the re-scan styling that followed it.
    void Undo() override;
    void Redo() override;
    bool can_undo() const;
    bool can_redo() const;

    // Rebuilds the styles for a font size (points).
    void reset_rvs(int fontsize);
    int font_size() const { return m_font_size; }

    QString text_hint() const { return m_text_hint; }
    void set_text_hint(const QString &value);
    QColor text_hint_color() const { return m_text_hint_color; }
    void set_text_hint_color(const QColor &value);
    bool use_system_font() const { return m_use_system_font; }
    void set_use_system_font(bool value) { m_use_system_font = value; }
    QString password_char_value() const { return password_char(); }
    void set_password_char_value(const QString &value);
    QString for_theme() const { return m_for_theme; }
    void set_for_theme(const QString &value);
    bool accept_image() const { return m_accept_image; }
    bool ime_inputting() const { return composing(); }
    QWidget *form() const { return m_form.data(); }

    // Copy, cut and paste of the engine's keys and of owners' menus.
    void copy() override;
    void cut() override;
    void paste() override;

    // The whole field re-read and re-styled (after every change).
    void rescan();

    // A font a host measures its field height with: the text height of
    // "gH我😋" in that family at that size.
    static int text_height(const QString &family, double points);

    // The pen colour the caret is drawn with (combined XOR with the pixels
    // below).
    static QColor caret_xor_color() { return QColor(0xC6, 0x8E, 0x2A); }

signals:
    // Before the field handles a key; setting *handled keeps it from the
    // field and from the dialog's buttons.
    void key_down(QKeyEvent *event, bool *handled);

protected:
    void DoChange(bool clear_redo, bool tag_change) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paint_overlay(QPainter &painter) override;

private:
    void begin_undo_group(const QString &name);
    void end_undo_group();
    void insert_as_text(const QString &text);
    void insert_markup(const QString &text);
    static bool internal_step(RtView &view, RtUndoListKind list);

    RtStyleTable m_rvs;
    int m_updating = 0;
    int m_in_group_undo = 0;
    bool m_undoing = false;
    bool m_redoing = false;
    QString m_text_hint;
    QColor m_text_hint_color = QColor(0x99, 0x99, 0x99);
    bool m_use_system_font = false;
    QPointer<QWidget> m_form;
    bool m_accept_image = false;
    QString m_for_theme;
    int m_font_size = 10;
    // The HTML copy writer keeps copied pictures until its next copy.
    std::unique_ptr<TkqExportHTMLCopy> m_html_copy;
};

// The inline-mark text of an HTML fragment: bold, italic, struck-out and
// code tags as marks, head and ignored list markers left out. Empty when the
// HTML cannot be read. Nothing is fetched or run.
QString single_line_html_to_markup(const QString &html);

// Puts copied sheet text on the clipboard as plain text, HTML and the own
// format; html_copy (made on first use) keeps the HTML's picture copies
// while they may still be pasted.
void set_clipboard_sheet_text(const QString &text, std::unique_ptr<TkqExportHTMLCopy> &html_copy);
