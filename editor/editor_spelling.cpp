// Spelling in the sheet editor: the Hunspell dictionaries of the program's
// dict folder and the user's word list, which text styles are checked, the
// word filter of live spelling, and the correction queries of the host's
// menus. The walk-through dialog is in spelling_dialog.cpp.

#include "editor/rv_editor.h"
#include "editor/spelling_dialog.h"
#include "editor/spelling_dicts.h"

#include "core/options.h"
#include "core/paths.h"
#include "platform/richview/spelling.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <memory>

// Sets up the speller and answers whether a word is misspelled, for live spelling, for the
// correction queries and for the dialog's walk. The folders and the option's language list feed
// one speller owned by the editor; two hooks then hand live spelling the style filter and the word
// test. The same word test serves the queries and the walk, so they agree on what is an error.
// Without a speller no word counts as misspelled, so set_spelling_folders has to run first.
QString spelling_dict_folder()
{
    return exe_folder() + QStringLiteral("dict/");
}

QStringList spelling_dict_folders()
{
    return {app_data_folder() + QStringLiteral("dict/"),
            spelling_dict_folder(),
            QStringLiteral("/usr/share/hunspell/")};
}

QString spelling_custom_dict_file()
{
    return app_data_folder() + QStringLiteral("custom.dict");
}

QStringList installed_spelling_languages(const QString &folder)
{
    const QDir dir(folder);
    QStringList out;
    for (const QString &dic : dir.entryList({QStringLiteral("*.dic")}, QDir::Files)) {
        const QString base = QFileInfo(dic).completeBaseName();
        // A dictionary counts only with its .aff file beside it. Names are lowered, so en_US.dic
        // is listed as en_us, and two files that differ just in case give one entry.
        if (dir.exists(base + QStringLiteral(".aff")) && !out.contains(base.toLower()))
            out << base.toLower();
    }
    out.sort();
    return out;
}

void TkqRVEditor::create_spelling()
{
    set_spelling_folders(spelling_dict_folders(), spelling_custom_dict_file());
}

void TkqRVEditor::set_spelling_folders(const QString &dict_folder, const QString &custom_file)
{
    set_spelling_folders(QStringList{dict_folder}, custom_file);
}

void TkqRVEditor::set_spelling_folders(const QStringList &dict_folders, const QString &custom_file)
{
    // The view holds a plain pointer to the speller, so it is detached before the assignment below
    // destroys the old one.
    set_speller(nullptr);
    m_rvspell = std::make_unique<RtSpeller>(dict_folders, custom_file);
    set_speller(m_rvspell.get());
    spell_item_filter = [](const RtDocument &data, int item) { return spelling_style_checked(data.item_style(item)); };
    spell_word_check = [this](const QString &word, int style) { return spelling_word_misspelled(word, style); };
    load_spelling_dict(option().spelling_dict());
}

void TkqRVEditor::load_spelling_dict(const QString &dict_name)
{
    // The names are parted by semicolons and lowered: "en_US;;de_DE" loads en_us and de_de, the
    // empty part being dropped.
    if (m_rvspell)
        m_rvspell->load_dictionaries(dict_name.toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts));
}

bool TkqRVEditor::spelling_style_checked(int style)
{
    // Negative numbers must be turned away here, since the default branch below would accept them.
    if (style < 0)
        return false;
    switch (style) {
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: // heading markers
    case STYLE_BOLD_FLAG:
    case 40:
    case STYLE_ITALIC_FLAG:
    case 42:
    case STYLE_URL:
    case 43:
    case STYLE_EDITOR_MARKER:
    case STYLE_QUOTE_FLAG:
    case STYLE_CODE_LINE:
    case STYLE_CODE_LINE_FLAG:
    case STYLE_CODE:
    case 45:
    case STYLE_CODE_FLAG:
    case 46:
    case STYLE_COMMENT_BLOCK_FLAG:
    case STYLE_COMMENT_FLAG:
    case 48:
    case STYLE_DELETE_FLAG:
    case 50:
    case STYLE_MARKED_FLAG:
    case STYLE_CELL_HIGHLIGHT_FLAG:
    case STYLE_HIDDEN:
        return false;
    // A style that is not listed is checked, so a new marker or code style has to be added above
    // to be left out.
    default:
        return true;
    }
}

bool TkqRVEditor::spelling_word_misspelled(const QString &word, int style) const
{
    // True from here implies that m_rvspell exists; is_word_need_correct relies on that when it
    // asks for suggestions.
    if (!spelling_style_checked(style) || !rt_spellable_word(word) || !m_rvspell)
        return false;
    return !m_rvspell->check(word);
}

void TkqRVEditor::start_spellingcheck()
{
    if (isEnabled() && caret_item() >= 0 && option().check_spelling())
        start_live_spelling();
}

bool TkqRVEditor::is_word_need_correct(const QString &word, int style_no, QStringList &suggests)
{
    if (!spelling_word_misspelled(word, style_no))
        return false;
    const QStringList found = m_rvspell->suggestions(word);
    // Suggestions are appended to what the caller's list holds. A misspelled word without any
    // suggestion gives false.
    suggests << found;
    return !found.isEmpty();
}

QString TkqRVEditor::get_cur_word()
{
    if (caret_item() < 0)
        return QString();
    RtPosition a, b;
    bool inverted = false;
    selection_bounds(a, b, inverted);
    if (a.item < 0)
        a = b = caret_position();
    int table = -1, row = 0, col = 0;
    const bool in_cell = edited_cell(table, row, col);
    // Selections inside a table cell have their own setter, so both the collapse and the restore
    // go through this one switch.
    auto select = [&](RtPosition s, RtPosition e, bool at_start) {
        if (in_cell)
            set_cell_selection_bounds(table, row, col, s, e, at_start, false);
        else
            set_selection_bounds(s, e, at_start, false);
    };
    begin_update(true);
    // The selection is collapsed to its first end, the word there is selected and read, and the
    // old ends are put back with their direction, all within one update.
    select(a, a, false);
    QString word;
    if (select_current_word())
        word = selected_text();
    select(a, b, inverted);
    end_update(false);
    return word;
}

bool TkqRVEditor::is_current_word_need_correct(QStringList &suggests)
{
    if (caret_item() < 0)
        return false;
    const QString word = get_cur_word();
    // With a selection, a correction is offered only if it covers exactly the current word.
    if (selection_exists() && selected_text() != word)
        return false;
    return is_word_need_correct(word, caret_data().item_style(caret_item()), suggests);
}

QString TkqRVEditor::get_word_at(int x, int y, int &item_no) const
{
    return word_at(QPoint(x, y), item_no);
}

// ---- The dialog's walk ----

bool TkqRVEditor::next_misspelled_word(int from_pos, int &start_pos, int &end_pos, QString &word) const
{
    const RtDocument &doc = document();
    if (doc.item_count() == 0)
        return false;
    // Positions below 1 are raised to 1, and an item of -1 starts the walk at item 0.
    const RtPosition from = pos_to_item(std::max(1, from_pos));
    for (int i = std::max(0, from.item); i < doc.item_count(); ++i) {
        if (!doc.is_text_item(i) || !spelling_style_checked(doc.item_style(i)))
            continue;
        const QString &text = doc.item_text(i);
        // In the first item, words that begin before the start are passed over: with a skip of 5,
        // a word at 3 is left out even if it reaches past 5, and one at 5 is taken.
        const int skip = i == from.item ? from.offset - doc.offset_before(i) : 0;
        for (const auto &w : rt_spelling_words(text)) {
            if (w.first < skip)
                continue;
            const QString candidate = text.mid(w.first, w.second);
            if (!spelling_word_misspelled(candidate, doc.item_style(i)))
                continue;
            // Word places count from 0 in the item's text, while item_to_pos takes offsets that
            // begin at offset_before, hence the sum.
            start_pos = item_to_pos(i, doc.offset_before(i) + w.first);
            end_pos = start_pos + w.second;
            word = candidate;
            return true;
        }
    }
    return false;
}

bool TkqRVEditor::replace_misspelled_word(int start_pos, int end_pos, const QString &text)
{
    if (!isEnabled() || read_only() || end_pos < start_pos)
        return false;
    begin_update();
    begin_replace_step();
    set_sel_bounds_no_scroll(start_pos, end_pos, true);
    const bool done = InsertTextW(text);
    if (done) {
        restyle_caret_para(false);
        update_without_check();
    }
    // The step and the update are closed even when the insertion is refused, to match their begin
    // calls.
    end_replace_step();
    end_update(true);
    return done;
}

TSpellingForm *TkqRVEditor::create_spelling_form()
{
    if (!isEnabled() || caret_item() < 0)
        return nullptr;
    setFocus(Qt::OtherFocusReason);
    TSpellingForm *form = m_form ? TkqBaseForm::CreateWithParentForm<TSpellingForm>(m_form, this)
                                 : TkqBaseForm::Create<TSpellingForm>(nullptr, this);
    form->theme_changed();
    form->find_next();
    return form;
}

void TkqRVEditor::show_spelling()
{
    // The caller of create_spelling_form owns the form; here it is destroyed after exec returns.
    // Null means the editor is disabled or has no caret.
    std::unique_ptr<TSpellingForm> form(create_spelling_form());
    if (form)
        form->exec();
}

void TkqRVEditor::spelling_dialog_closed()
{
    if (option().check_spelling())
        start_spellingcheck();
}
