/*
 * Walks through the misspelled words of a TkqRVEditor and shows them one at a time with
 * suggestions. find_next searches from m_pos, settles words on the ignore and replace lists by
 * itself, and ends in show_word or show_done; the button handlers deal with the shown word, move
 * m_pos and call it again. The walk runs to the end of the text, goes on once from position 1 and
 * stops at m_origin, so replacements have to keep both positions in step with the text. do_init
 * must have built the controls before find_next runs, because both outcomes write to them.
 */
#include "editor/spelling_dialog.h"

#include "editor/content_offsets.h"
#include "editor/rv_editor.h"

#include "core/fonts.h"
#include "core/lang_res.h"
#include "platform/richview/spelling.h"
#include "ui/buttons.h"
#include "ui/colors.h"

#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTextEdit>

namespace spelling_dialog_impl {

QString spelling_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// The size is held at 1 or more because QFont does not accept a point size of zero or less.
void spelling_font(QWidget *control, int pt)
{
    QFont font = control->font();
    set_default_ui_font(font);
    font.setPointSize(std::max(1, pt));
    control->setFont(font);
}

} // namespace spelling_dialog_impl

using namespace spelling_dialog_impl;

TSpellingForm::TSpellingForm(QWidget *owner, QWidget *parent_form, TkqRVEditor *editor)
    : TkqBaseForm(owner, parent_form), m_editor(editor)
{
    if (editor) {
        int start = 1, end = 1;
        bool inverted = false;
        editor->get_sel_bounds(start, end, inverted);
        // The walk starts at the selection, but not before position 1, the place it also returns
        // to when it wraps. m_origin remembers this start as the point where the second leg ends.
        m_pos = std::max(1, start);
        m_origin = m_pos;
    }
}

TSpellingForm::~TSpellingForm()
{
    do_uninit();
    // Covers a form destroyed without passing through done(); m_closed keeps the editor from being
    // told twice.
    if (!m_closed && m_editor)
        m_editor->spelling_dialog_closed();
}

void TSpellingForm::do_init()
{
    set_caption(spelling_text("spellingcheck"));
    m_lbl_word = new QLabel(this);
    m_preview = new QTextEdit(this);
    m_preview->setReadOnly(true);
    m_preview->setFrameShape(QFrame::NoFrame);
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_lbl_change_to = new QLabel(this);
    m_change_to = new QLineEdit(this);
    m_lbl_suggestions = new QLabel(this);
    m_suggestions = new QListWidget(this);
    m_suggestions->setFrameShape(QFrame::NoFrame);
    // Clearing the list also changes the current text, to an empty one; the test keeps that from
    // wiping m_change_to.
    QObject::connect(m_suggestions, &QListWidget::currentTextChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            m_change_to->setText(text);
    });
    // change() reads m_change_to, which the handler above filled when the item became current.
    QObject::connect(m_suggestions, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *) { change(); });

    auto make = [this](TkqButton *&button, bool is_default, bool is_cancel, const std::function<void()> &action) {
        button = add_button(QString(), is_default, is_cancel);
        button->setParent(this);
        button->show();
        if (action)
            button->OnClick = [action](QObject *) { action(); };
    };
    make(m_btn_change, true, false, [this] { change(); });
    make(m_btn_change_all, false, false, [this] { change_all(); });
    make(m_btn_ignore, false, false, [this] { ignore(); });
    make(m_btn_ignore_all, false, false, [this] { ignore_all(); });
    make(m_btn_add, false, false, [this] { add_word(); });
    // Close gets no action of its own: its modal result ends the dialog.
    make(m_btn_close, false, true, {});
    m_btn_close->set_modal_result(MR_CANCEL);
    // These three touch the labels, fields and buttons, so they come after all of them have been
    // made.
    set_texts();
    do_theme_changed();
    do_ppi_changed();
}

// Runs at most once in effect: the null m_btn_change ends a second call, from the destructor for
// instance. The same null makes do_language_changed and do_ppi_changed leave the controls alone.
void TSpellingForm::do_uninit()
{
    if (!m_btn_change)
        return;
    for (TkqButton *b : {m_btn_change, m_btn_change_all, m_btn_ignore, m_btn_ignore_all, m_btn_add, m_btn_close})
        remove_button(b);
    m_btn_change = m_btn_change_all = m_btn_ignore = m_btn_ignore_all = m_btn_add = m_btn_close = nullptr;
}

void TSpellingForm::set_texts()
{
    // A start of -2 is what show_done leaves behind, so a change of language keeps the closing
    // message instead of going back to the one for a found word.
    m_lbl_word->setText(m_word.isEmpty() && m_word_start < -1 ? spelling_text("spelling_done")
                                                              : spelling_text("spelling_not_in_dict"));
    m_lbl_change_to->setText(spelling_text("spelling_change_to"));
    m_lbl_suggestions->setText(spelling_text("spelling_suggestions"));
    m_btn_change->set_caption(spelling_text("spelling_change"));
    m_btn_change_all->set_caption(spelling_text("spelling_change_all"));
    m_btn_ignore->set_caption(spelling_text("spelling_ignore"));
    m_btn_ignore_all->set_caption(spelling_text("spelling_ignore_all"));
    m_btn_add->set_caption(spelling_text("spelling_add"));
    m_btn_close->set_caption(spelling_text("spelling_close"));
}

void TSpellingForm::do_language_changed()
{
    set_caption(spelling_text("spellingcheck"));
    if (m_btn_change)
        set_texts();
}

void TSpellingForm::do_theme_changed()
{
    // The controls do not exist before do_init, and a theme change may come earlier.
    if (!m_preview)
        return;
    const TkqColors &c = colors();
    for (QLabel *label : {m_lbl_word, m_lbl_change_to, m_lbl_suggestions}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kit_qcolor(c.text()));
        label->setPalette(pal);
    }
    // The line as the editor shows it: its ground and text colours.
    for (QWidget *w : std::initializer_list<QWidget *>{m_preview, m_change_to, m_suggestions}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, kit_qcolor(c.editor_background()));
        pal.setColor(QPalette::Window, kit_qcolor(c.editor_background()));
        pal.setColor(QPalette::Text, kit_qcolor(c.editor_text()));
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    // show_word runs whole here, so it also selects the word in the editor again and refills the
    // suggestions.
    if (m_word_start > 0)
        show_word(m_word_start, m_word_end);
}

void TSpellingForm::do_place_controls()
{
    do_ppi_changed();
}

void TSpellingForm::do_ppi_changed()
{
    if (!m_btn_change)
        return;
    const int margin = scale(20);
    const int left_width = scale(300);
    const int top = scale(45);
    const int gap = scale(6);
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_lbl_word, m_lbl_change_to, m_lbl_suggestions, m_preview, m_change_to, m_suggestions})
        spelling_font(w, scale_font_size(10));
    const int label_h = m_lbl_word->sizeHint().height();
    m_lbl_word->setGeometry(margin, top, left_width, label_h);
    m_preview->setGeometry(margin, top + label_h + gap, left_width, scale(64));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first free
    // one: a control at 100 with height 64 has its bottom at 163 and ends at 164.
    int y = m_preview->geometry().bottom() + 1 + scale(12);
    m_lbl_change_to->setGeometry(margin, y, left_width, label_h);
    y += label_h + gap;
    m_change_to->setGeometry(margin, y, left_width, scale(26));
    y = m_change_to->geometry().bottom() + 1 + scale(12);
    m_lbl_suggestions->setGeometry(margin, y, left_width, label_h);
    y += label_h + gap;
    m_suggestions->setGeometry(margin, y, left_width, scale(110));

    const QSize size = button_size();
    const int bx = margin + left_width + scale(16);
    const int bw = std::max(size.width(), scale(110));
    // The right column follows the left: the ignore and add buttons start level with the preview,
    // the change buttons level with the edit field, and Close ends level with the list. The form's
    // size is then taken from the outermost controls.
    int by = m_preview->geometry().top();
    for (TkqButton *b : {m_btn_ignore, m_btn_ignore_all, m_btn_add}) {
        b->setGeometry(bx, by, bw, size.height());
        by += size.height() + scale(8);
    }
    by = m_change_to->geometry().top();
    for (TkqButton *b : {m_btn_change, m_btn_change_all}) {
        b->setGeometry(bx, by, bw, size.height());
        by += size.height() + scale(8);
    }
    m_btn_close->setGeometry(bx, m_suggestions->geometry().bottom() + 1 - size.height(), bw, size.height());
    resize(bx + bw + margin, m_suggestions->geometry().bottom() + 1 + margin);
}

// Returns true with a word on show, false when the walk is over or there is no editor. Words on
// the two lists are dealt with inside the loop and not shown.
bool TSpellingForm::find_next()
{
    if (!m_editor)
        return false;
    int start = 0, end = 0;
    QString word;
    for (;;) {
        if (!m_editor->next_misspelled_word(m_pos, start, end, word) || (m_wrapped && start >= m_origin)) {
            // With the origin at 50 the walk goes from 50 to the end, then from 1 until a word
            // starts at 50 or later. An origin of 1 has covered everything on the first leg, so
            // there is no second.
            if (m_wrapped || m_origin <= 1)
                break;
            m_wrapped = true;
            m_pos = 1;
            continue;
        }
        if (m_ignore_all.contains(word)) {
            m_pos = end;
            continue;
        }
        if (auto it = m_replace_all.constFind(word); it != m_replace_all.constEnd()) {
            const QString text = *it;
            replace_word(start, end, text);
            // The search goes on behind the new text, so a replacement is not itself checked, even
            // when it contains the word it replaces.
            m_pos = start + int(text.size());
            continue;
        }
        m_word = word;
        show_word(start, end);
        return true;
    }
    show_done();
    return false;
}

// Stores the range first, since the handlers and do_theme_changed work from it later. m_word must
// already be set: its length marks the word in the preview, and the suggestions are looked up by
// it.
void TSpellingForm::show_word(int start_pos, int end_pos)
{
    m_word_start = start_pos;
    m_word_end = end_pos;
    if (!m_editor)
        return;
    m_editor->set_sel_bounds(start_pos, end_pos, true);
    // The word in its line, in the editor's text colour.
    const RtDocument &doc = m_editor->document();
    const RtPosition at = m_editor->pos_to_item(start_pos);
    const int first = doc.para_start_item(std::max(0, at.item));
    const QString line = m_editor->para_text(first, true);
    // Both offsets count from the start of the content, so their difference is the word's place
    // within its line.
    const int offset = content_offset_of(doc, at.item, at.offset) - content_offset_of_item(doc, first);
    m_preview->setPlainText(line);
    QTextCursor cursor(m_preview->document());
    // The clamps keep both ends inside the preview's text, as a QTextCursor cannot be set beyond
    // its document.
    cursor.setPosition(std::clamp(offset, 0, int(line.size())));
    cursor.setPosition(std::clamp(offset + int(m_word.size()), 0, int(line.size())), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(QColor(0xe0, 0x20, 0x20));
    format.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(format);
    // A fresh cursor carries no selection, so the word shows in its own colour and not under a
    // highlight.
    m_preview->setTextCursor(QTextCursor(m_preview->document()));

    m_suggestions->clear();
    const QStringList found =
        m_editor->spelling_dicts() ? m_editor->spelling_dicts()->suggestions(m_word) : QStringList();
    m_suggestions->addItems(found);
    // Without a suggestion the field holds the word itself, ready to be edited by hand.
    m_change_to->setText(found.isEmpty() ? m_word : found.first());
    if (!found.isEmpty())
        m_suggestions->setCurrentRow(0);
    m_lbl_word->setText(spelling_text("spelling_not_in_dict"));
    // Undoes the disabling in show_done, in case a word is found after a finished walk.
    for (TkqButton *b : {m_btn_change, m_btn_change_all, m_btn_ignore, m_btn_ignore_all, m_btn_add})
        b->setEnabled(true);
}

// The empty m_word makes the button handlers return at once, and -2 tells set_texts that the walk
// has ended.
void TSpellingForm::show_done()
{
    m_word.clear();
    m_word_start = m_word_end = -2;
    m_preview->clear();
    m_suggestions->clear();
    m_change_to->clear();
    m_lbl_word->setText(spelling_text("spelling_done"));
    for (TkqButton *b : {m_btn_change, m_btn_change_all, m_btn_ignore, m_btn_ignore_all, m_btn_add})
        b->setEnabled(false);
}

void TSpellingForm::replace_current(const QString &text)
{
    if (!m_editor || m_word.isEmpty())
        return;
    // The walk moves on either way: behind the new text, or behind the old word if the editor
    // refused the change. A word at 10 to 14 replaced by six characters gives m_pos 16.
    if (replace_word(m_word_start, m_word_end, text))
        m_pos = m_word_start + int(text.size());
    else
        m_pos = m_word_end;
    find_next();
}

bool TSpellingForm::replace_word(int start_pos, int end_pos, const QString &text)
{
    if (!m_editor->replace_misspelled_word(start_pos, end_pos, text))
        return false;
    // A change before the walk's start moves that start with its text.
    if (m_wrapped && start_pos < m_origin)
        m_origin += int(text.size()) - (end_pos - start_pos);
    return true;
}

void TSpellingForm::change()
{
    replace_current(m_change_to->text());
}

void TSpellingForm::change_all()
{
    if (m_word.isEmpty())
        return;
    // Stored before replace_current, because the find_next inside it needs the entry for later
    // occurrences and puts other values into m_word and m_change_to.
    m_replace_all.insert(m_word, m_change_to->text());
    replace_current(m_change_to->text());
}

void TSpellingForm::ignore()
{
    if (m_word.isEmpty())
        return;
    // Only this occurrence is passed; the same word further on is shown again.
    m_pos = m_word_end;
    find_next();
}

void TSpellingForm::ignore_all()
{
    if (m_word.isEmpty())
        return;
    // Entered before the search, which would otherwise stop at the word's next occurrence.
    m_ignore_all.insert(m_word);
    m_pos = m_word_end;
    find_next();
}

void TSpellingForm::add_word()
{
    if (m_word.isEmpty() || !m_editor || !m_editor->spelling_dicts())
        return;
    // Added before find_next, so the search already runs with the word in the user's dictionary.
    m_editor->spelling_dicts()->add_user_word(m_word);
    m_pos = m_word_end;
    find_next();
}

void TSpellingForm::done(int result)
{
    // The lists go with the walk; live spelling takes the changes in.
    m_ignore_all.clear();
    m_replace_all.clear();
    if (!m_closed && m_editor) {
        // Set before the call, so that neither the destructor nor a done() reached from within it
        // tells the editor again.
        m_closed = true;
        m_editor->spelling_dialog_closed();
    }
    TkqBaseForm::done(result);
}
