// The formatting commands: they write the dialect's markers into the text
// (inline marks around the selection, block prefixes, a divider, the
// escape character, a date) or take them out again. Nothing is stored as
// formatting; the re-parse gives the text its look.

#include "editor/typing_para.h"

#include "ui/menus.h"

#include <QtCore/QLocale>
#include <QtWidgets/QMenu>

namespace editor_format {

// True for the marker characters themselves, not for the text between them. An empty pair counts
// as well, since its characters carry a marker style.
bool inline_mark_style(int style)
{
    return style == STYLE_BOLD_FLAG || style == STYLE_ITALIC_FLAG || style == STYLE_CODE_FLAG ||
           style == STYLE_COMMENT_FLAG || style == STYLE_DELETE_FLAG || style == STYLE_MARKED_FLAG;
}

// Block markers and divider lines, which clear_markup takes away whole.
// Hidden text is never taken: it may be the children of a folded item.
bool clearable_block_style(int style)
{
    // The last condition depends on the order of the style numbers: everything from
    // STYLE_BULLET_FLAG upwards is taken as a marker, except hidden text. A new style placed in
    // that range would be cleared too.
    return editor_typing::heading_marker(style) || style == STYLE_DIVIDER || style == STYLE_QUOTE_FLAG ||
           style == STYLE_CODE_LINE_FLAG || style == STYLE_COMMENT_BLOCK_FLAG || style == STYLE_NUMBER_FLAG ||
           (style >= STYLE_BULLET_FLAG && style != STYLE_HIDDEN);
}

bool block_text_style(int style)
{
    // Covers the text of a block as well as its marker, so contains_block notices a block
    // whichever part of it the range touches.
    return style == STYLE_QUOTE || style == STYLE_QUOTE_FLAG || style == STYLE_CODE_LINE ||
           style == STYLE_CODE_LINE_FLAG || style == STYLE_COMMENT_BLOCK || style == STYLE_COMMENT_BLOCK_FLAG;
}

// Names of the undo groups: one for putting markers in or toggling them, one for clearing them.
const QString MARKUP = QStringLiteral("markup");
const QString CLEARMARKUP = QStringLiteral("clearmarkup");

} // namespace editor_format

// ---- Inline marks ----

void TkqRVEditor::strong()
{
    // The last two arguments describe the empty pair: its style and its length in characters, here
    // the four asterisks of two marks.
    toggle_inline_mark(QStringLiteral("**"), STYLE_BOLD, STYLE_BOLD_FLAG, STYLE_BOLD_FLAG, 4);
}
void TkqRVEditor::emphasis()
{
    // An empty italic pair is two asterisks, which reads as a bold marker. Hence the bold flag as
    // the empty style, although the marks around real italic text carry the italic flag.
    toggle_inline_mark(QStringLiteral("*"), STYLE_ITALIC, STYLE_ITALIC_FLAG, STYLE_BOLD_FLAG, 2);
}
void TkqRVEditor::code()
{
    toggle_inline_mark(QStringLiteral("`"), STYLE_CODE, STYLE_CODE_FLAG, STYLE_CODE_FLAG, 2);
}
void TkqRVEditor::comment()
{
    toggle_inline_mark(QStringLiteral("++"), STYLE_COMMENT, STYLE_COMMENT_FLAG, STYLE_COMMENT_FLAG, 4);
}
void TkqRVEditor::marked()
{
    toggle_inline_mark(QStringLiteral("::"), STYLE_MARKED, STYLE_MARKED_FLAG, STYLE_MARKED_FLAG, 4);
}
void TkqRVEditor::markup_delete()
{
    toggle_inline_mark(QStringLiteral("~~"), STYLE_DELETE, STYLE_DELETE_FLAG, STYLE_DELETE_FLAG, 4);
}

void TkqRVEditor::toggle_inline_mark(const QString &mark, int content_style, int mark_style_no, int empty_style,
                                     int empty_len)
{
    if (!editor_typing::commands_apply(*this))
        return;
    const RtDocument &doc = document();
    const int n = int(mark.size());
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);

    if (s != e) {
        int item = -1;
        // The marks are taken off when the selection lies in a single item of this style with a
        // matching marker on both sides in the same paragraph. Any other selection gets marks
        // added.
        if (selected_single_item(item) && doc.item_style(item) == content_style && item > 0 &&
            item + 1 < doc.item_count() && !doc.is_para_start(item) && !doc.is_para_start(item + 1) &&
            doc.item_style(item - 1) == mark_style_no && doc.item_style(item + 1) == mark_style_no) {
            begin_update();
            begin_undo_group(editor_format::MARKUP);
            // The closing mark goes first, so the opening one is still where s says. With
            // two-character marks and a selection from 7 to 11, first 11 to 13 goes, then 5 to 7,
            // and the selection becomes 5 to 9.
            replace_range(e, e + n, QString());
            replace_range(s - n, s, QString());
            // Set before the re-style, which works on the caret's paragraph, and again after it
            // with the same bounds.
            set_sel_bounds_no_scroll(s - n, e - n, false, inverted);
            restyle_caret_para(false);
            set_sel_bounds(s - n, e - n, false, inverted);
            update_without_check();
            end_undo_group();
            end_update();
            return;
        }
        remove_auto_insert();
        // Removing the automatic closing mark can change the text, so the bounds are read again.
        get_sel_bounds(s, e, inverted);
        const TkqTypingPara p = editor_typing::para_of_pos(*this, s);
        // A pair can't span paragraphs, so only the part of the selection in its first paragraph
        // is marked.
        e = std::min(e, p.end_pos);
        // Each run of text between objects gets its own pair.
        const QString text = range_position_text(s, e);
        // Half-open ranges counted from s. An object takes one null character in the text: "ab",
        // an object and "cd" give (0, 2) and (3, 5).
        std::vector<std::pair<int, int>> runs;
        for (int i = 0; i < text.size();) {
            if (text[i] == QChar(0)) {
                ++i;
                continue;
            }
            int j = i;
            while (j < text.size() && text[j] != QChar(0))
                ++j;
            runs.emplace_back(i, j);
            i = j;
        }
        // A selection of objects alone has no text to mark, and nothing has been opened yet that
        // would need closing.
        if (runs.empty())
            return;
        begin_update();
        begin_undo_group(editor_format::MARKUP);
        // From back to front, and within a run the closing mark first, so the offsets still to be
        // used aren't moved by what was inserted.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            replace_range(s + it->second, s + it->second, mark);
            replace_range(s + it->first, s + it->first, mark);
        }
        const int new_start = s + runs.front().first + n;
        // The end moves by every mark before it, which is all but the last closing one. Two runs
        // ending at 5 with two-character marks give s + 5 + 2 * 3 = s + 11.
        const int new_end = s + runs.back().second + n * (2 * int(runs.size()) - 1);
        set_sel_bounds_no_scroll(new_start, new_end, false, inverted);
        restyle_caret_para(false);
        set_sel_bounds(new_start, new_end, false, inverted);
        update_without_check();
        end_undo_group();
        end_update();
        return;
    }

    // No selection: the empty pair at the caret goes out again.
    RtPosition caret = caret_position();
    int item = caret.item;
    // At the end of an item the pair would be the next one, so a caret just in front of an empty
    // pair removes it as well as one in its middle.
    if (caret.offset == doc.offset_after(item))
        item = item + 1 < doc.item_count() ? item + 1 : -1;
    if (item >= 0 && doc.item_style(item) == empty_style && doc.item_length(item) == empty_len) {
        const int from = item_to_pos(item, doc.offset_before(item));
        begin_update();
        begin_undo_group(editor_format::MARKUP);
        replace_range(from, from + empty_len, QString());
        restyle_para(pos_to_item(from).item, false);
        set_sel_bounds(from, from);
        update_without_check();
        end_undo_group();
        end_update();
        return;
    }
    // Inside the mark's text the key steps out of the mark again.
    if (step_out_of_mark(mark, content_style, mark_style_no))
        return;
    remove_auto_insert();
    get_sel_bounds(s, e, inverted);
    begin_update();
    begin_undo_group(editor_format::MARKUP);
    // Both marks go in as one text and the caret between them, ready for typing.
    replace_range(s, s, mark + mark);
    restyle_para(pos_to_item(s).item, false);
    set_sel_bounds(s + n, s + n);
    update_without_check();
    end_undo_group();
    end_update();
    // Remembered for drop_pair_left_behind, which takes the pair out again if the caret leaves
    // while the text there still reads like this.
    m_fresh_pair_pos = s;
    m_fresh_pair = mark + mark;
}

// The caret inside (or at the end of) a run of the mark's text goes behind
// its closing mark; a run the line leaves open is closed at the caret.
bool TkqRVEditor::step_out_of_mark(const QString &mark, int content_style, int mark_style_no)
{
    const RtDocument &doc = document();
    const RtPosition caret = caret_position();
    // The steps below use item positions of the sheet itself, so a caret in other data, such as a
    // table cell, is turned away.
    if (caret.item < 0 || &caret_data() != &doc)
        return false;
    int item = caret.item;
    if (caret.offset == doc.offset_before(item) && item > 0 && !doc.is_para_start(item))
        --item; // at an item's start the caret is at the end of the one before
    // Just behind another mark's closer, with this mark's closer next (bold
    // italic text after its italic was ended): the key steps behind it.
    const int after = item + 1;
    if (item >= 0 && after < doc.item_count() && !doc.is_para_start(after) && doc.is_text_item(item) &&
        editor_format::inline_mark_style(doc.item_style(item)) && doc.item_style(item) != mark_style_no &&
        doc.item_style(after) == mark_style_no && doc.item_text(after) == mark &&
        (item == caret.item ? caret.offset == doc.offset_after(item) : caret.offset == doc.offset_before(caret.item))) {
        const int behind = item_to_pos(after, doc.offset_after(after));
        set_sel_bounds(behind, behind);
        return true;
    }
    if (!doc.is_text_item(item) || doc.item_style(item) != content_style || caret.offset == doc.offset_before(item))
        return false;
    const int next = item + 1;
    const bool closer = next < doc.item_count() && !doc.is_para_start(next);
    if (closer && doc.item_style(next) == STYLE_EDITOR_MARKER && m_nd_pos > 0) {
        // The automatic closing mark: taken as typed, the caret behind it.
        return confirm_auto_insert(m_nd_pos) > 0;
    }
    if (closer && doc.item_style(next) == mark_style_no) {
        set_sel_bounds(item_to_pos(next, doc.offset_after(next)), item_to_pos(next, doc.offset_after(next)));
        return true;
    }
    if (closer)
        return false; // another mark ends the text: nothing to step out of
    const int at = item_to_pos(caret.item, caret.offset);
    remove_auto_insert();
    begin_update();
    begin_undo_group(editor_format::MARKUP);
    // The text runs to the end of its paragraph without a closing mark. "**bold" with the caret at
    // its end becomes "**bold**", with the caret behind the new mark.
    replace_range(at, at, mark);
    restyle_para(pos_to_item(at).item, false);
    set_sel_bounds(at + int(mark.size()), at + int(mark.size()));
    update_without_check();
    end_undo_group();
    end_update();
    return true;
}

// The empty pair a mark key left with the caret inside it; false when the
// caret stands elsewhere.
bool TkqRVEditor::caret_in_empty_pair(int &from, int &length) const
{
    const RtDocument &doc = document();
    if (&caret_data() != &doc || doc.has_selection())
        return false;
    const RtPosition caret = doc.selection_caret();
    const int item = caret.item;
    // The caret has to stand strictly inside the item; at either edge it isn't in the pair.
    if (item < 0 || !doc.is_text_item(item) || caret.offset == doc.offset_before(item) ||
        caret.offset == doc.offset_after(item))
        return false;
    const int style = doc.item_style(item);
    const QString &text = doc.item_text(item);
    static const QStringList pairs = {QStringLiteral("****"),
                                      QStringLiteral("**"),
                                      QStringLiteral("``"),
                                      QStringLiteral("++++"),
                                      QStringLiteral("::::"),
                                      QStringLiteral("~~~~")};
    // Style, text and caret must all fit: the item is a marker, reads exactly like one of the
    // pairs, and the caret is in its middle, two characters in for "****". from and length are
    // written only once this holds.
    if (!editor_format::inline_mark_style(style) || !pairs.contains(text) ||
        caret.offset - doc.offset_before(item) != text.size() / 2)
        return false;
    from = item_to_pos(item, doc.offset_before(item));
    length = int(text.size());
    return true;
}

// Return inside an empty pair: the pair goes first, as a step undo takes
// with the toggle that made it, so no line is left holding only marks.
void TkqRVEditor::drop_empty_pair_at_caret()
{
    int from = 0, length = 0;
    if (!caret_in_empty_pair(from, length))
        return;
    begin_update(true);
    begin_undo_group(QStringLiteral("remove"));
    replace_range(from, from + length, QString());
    // Without the pair the paragraph may read differently, so it's parsed again before the caret
    // is set.
    restyle_para(pos_to_item(from).item, false);
    set_sel_bounds_no_scroll(from, from);
    end_undo_group();
    end_update(false);
}

// The caret left an empty pair a mark key put in without typing into it:
// the pair goes, as a step undo takes with the key's own.
void TkqRVEditor::drop_pair_left_behind()
{
    if (m_fresh_pair_pos <= 0)
        return;
    const int at = m_fresh_pair_pos, len = int(m_fresh_pair.size());
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    // Inside means between the first and last character. For a pair of four at position 5, carets
    // from 6 to 8 leave it pending.
    if (s == e && s > at && s < at + len)
        return; // still inside
    // Forgotten before the checks and the edit, so a pair is judged once: it's removed now or, if
    // its text has changed, left for good.
    m_fresh_pair_pos = -1;
    if (&caret_data() != &document() || at + len > get_last_pos() || range_text(at, at + len, true) != m_fresh_pair)
        return;
    begin_update(true);
    begin_undo_group(QStringLiteral("remove"));
    replace_range(at, at + len, QString());
    restyle_para(pos_to_item(at).item, false);
    // The caret has already moved to where the user wants it. Its bounds are adjusted for the
    // removed characters so that it stays at the same text.
    set_sel_bounds_no_scroll(editor_typing::shifted(s, at, len), editor_typing::shifted(e, at, len), false, inverted);
    end_undo_group();
    end_update(false);
    update_without_check();
}

// ---- Block prefixes ----

void TkqRVEditor::heading(int level)
{
    if (level < 1 || level > 6)
        return;
    // Depends on the six heading flags being consecutive: level 3 gives "### " and
    // STYLE_HEADING_FLAG_1 + 2.
    apply_block_prefix(STYLE_HEADING_FLAG_1 + level - 1, QString(level, QLatin1Char('#')) + QLatin1Char(' '));
}
void TkqRVEditor::ulist()
{
    apply_block_prefix(STYLE_BULLET_FLAG, QStringLiteral("- "));
}
void TkqRVEditor::olist()
{
    apply_block_prefix(STYLE_NUMBER_FLAG, QStringLiteral("1. "));
}
void TkqRVEditor::quoteblock()
{
    apply_block_prefix(STYLE_QUOTE_FLAG, QStringLiteral("> "));
}
void TkqRVEditor::codeblock()
{
    apply_block_prefix(STYLE_CODE_LINE_FLAG, QStringLiteral("`` "));
}
void TkqRVEditor::commentblock()
{
    apply_block_prefix(STYLE_COMMENT_BLOCK_FLAG, QStringLiteral("%% "));
}

void TkqRVEditor::apply_block_prefix(int marker_style, const QString &prefix)
{
    if (!editor_typing::commands_apply(*this))
        return;
    const RtDocument &doc = document();
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const int first_para = doc.para_of_item(pos_to_item(s).item);
    const int last_para = doc.para_of_item(pos_to_item(e).item);
    const int len = int(prefix.size());

    begin_update();
    begin_undo_group(editor_format::MARKUP);
    // The edits below happen at or behind this place, so it still names the start of the first
    // paragraph when the re-style and the scan need it.
    const int p0 = editor_typing::para_at(*this, first_para).start_pos;
    // Folded list items are opened before the second loop reads any paragraph's positions and
    // changes its marker.
    for (int para = first_para; para <= last_para; ++para) {
        const int first = doc.para_first_item(para);
        if (doc.item_hint(first) == editor_typing::folded_hint())
            unfold_list_item(first);
    }
    // From the last paragraph up, so the positions of those above stay valid. s and e are moved
    // along with each change made before them.
    for (int para = last_para; para >= first_para; --para) {
        const TkqTypingPara p = editor_typing::para_at(*this, para);
        const int q = p.start_pos;
        // A divider has no text to keep, so the whole line gives way to the prefix and the start
        // goes behind it. Replacing "---" by "- " moves the end by 2 - 3 = -1.
        if (p.first_style == STYLE_DIVIDER) {
            const int old = int(p.text.size());
            replace_range(q, p.end_pos, prefix);
            s = q + len;
            if (e >= q)
                e += len - old;
        } else if (!editor_typing::block_marker(p.first_style)) {
            replace_range(q, q, prefix);
            if (s >= q)
                s += len;
            if (e >= q)
                e += len;
        } else if (p.first_style != marker_style) {
            // One block marker takes the place of another: from "### " to "- " the bounds move
            // back by 2. A paragraph that already has the wanted marker matches none of the
            // branches and stays as it is, so the command doesn't toggle.
            replace_range(q, q + p.marker_len, prefix);
            if (s >= q)
                s += len - p.marker_len;
            if (e >= q)
                e += len - p.marker_len;
        }
    }
    restyle_range(p0, e, false);
    // A selection within one paragraph is kept; one over several collapses to its start.
    if (first_para == last_para)
        set_sel_bounds(s, e, false, inverted);
    else
        set_sel_bounds(s, s);
    m_last_scan_pos = p0;
    int report = 0;
    // The check begins in the last item of the paragraph above, if there is one, so it also sees
    // what the changed lines now follow.
    if (first_para > 0) {
        const int last = doc.para_last_item(first_para - 1);
        report = item_to_pos(last, doc.offset_before(last));
    }
    update_and_check(report);
    end_undo_group();
    end_update();
}

// ---- Divider, escape ----

void TkqRVEditor::divider()
{
    if (!editor_typing::commands_apply(*this))
        return;
    const RtDocument &doc = document();
    const TkqTypingPara p = editor_typing::para_at(*this, doc.para_of_item(caret_item()));
    // At the end of the sheet no paragraph follows the divider, so an extra line break makes one
    // for the caret.
    const bool last_para = p.para == doc.para_count() - 1;
    begin_update();
    begin_undo_group(editor_format::MARKUP);
    // Collapsed to the end of the paragraph first, so the divider follows it and selected text
    // isn't replaced.
    set_sel_bounds_no_scroll(p.end_pos, p.end_pos);
    replace_range(p.end_pos, p.end_pos, last_para ? QStringLiteral("\n---\n") : QStringLiteral("\n---"));
    restyle_range(p.start_pos, p.end_pos + 5, false);
    // The break and three dashes take 4 positions and the next break one more. With the paragraph
    // ending at 20, the one after the divider begins at 25.
    set_sel_bounds(last_para ? get_last_pos() : p.end_pos + 5, last_para ? get_last_pos() : p.end_pos + 5);
    m_last_scan_pos = p.end_pos;
    update_without_check();
    end_undo_group();
    end_update();
}

void TkqRVEditor::escape()
{
    if (editor_typing::commands_apply(*this))
        insert_markup_text(QStringLiteral("\\"));
}

// Text in place of the selection through the edit gate, as one "markup"
// step, the caret behind it, reported without list checks.
void TkqRVEditor::insert_markup_text(const QString &text)
{
    // The gate is asked before the undo group opens, so refused text leaves no empty step behind.
    if (text.isEmpty() || !can_edit(text, false, false))
        return;
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    begin_update();
    begin_undo_group(editor_format::MARKUP);
    replace_range(s, e, text);
    restyle_caret_para(false);
    set_sel_bounds(s + int(text.size()), s + int(text.size()));
    update_without_check();
    end_undo_group();
    end_update();
}

// ---- Clearing markers ----

void TkqRVEditor::clear_markup()
{
    if (!editor_typing::commands_apply(*this))
        return;
    const RtDocument &doc = document();
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    if (s != e) {
        begin_update();
        begin_undo_group(editor_format::CLEARMARKUP);
        const int first_para = doc.para_of_item(pos_to_item(s).item);
        const int last_para = doc.para_of_item(pos_to_item(e).item);
        for (int para = first_para; para <= last_para; ++para) {
            const int first = doc.para_first_item(para);
            if (doc.item_hint(first) == editor_typing::folded_hint())
                unfold_list_item(first);
        }
        // The item holding the start is the one after it; the item holding
        // the end the one before it.
        RtPosition at_start = pos_to_item(s);
        int start_item = at_start.item;
        if (at_start.offset == doc.offset_after(start_item) && start_item + 1 < doc.item_count() &&
            !doc.is_para_start(start_item + 1))
            ++start_item;
        const int end_item = pos_to_item(e).item;
        const int first_item = doc.para_first_item(first_para);
        // Goes back to the first item of the paragraph, not just to the selection's start, so that
        // paragraph's block marker is found even if the selection begins later. Working from the
        // back keeps the earlier positions valid.
        for (int i = end_item; i >= first_item; --i) {
            const int style = doc.item_style(i);
            if (style < 0)
                continue;
            // Block markers go wherever the walk meets them, inline marks only from the
            // selection's start on, so marks in front of the selection stay.
            const bool whole = editor_format::clearable_block_style(style) ||
                               (i >= start_item && editor_format::inline_mark_style(style));
            if (!whole || doc.item_length(i) == 0)
                continue;
            const int from = item_to_pos(i, doc.offset_before(i));
            const int to = item_to_pos(i, doc.offset_after(i));
            replace_range(from, to, QString());
            // A bound moves back when the removed item ends at or before it. With a mark from 4 to
            // 6 and a selection from 6 to 10, the selection becomes 4 to 8.
            if (to <= s)
                s -= to - from;
            if (to <= e)
                e -= to - from;
        }
        restyle_range(s, e, false);
        set_sel_bounds(s, e, false, inverted);
        m_last_scan_pos = s;
        // List markers may be among those removed, so this report includes the list checks.
        update_and_check(s);
        end_undo_group();
        end_update();
        return;
    }
    TkqTypingPara p = editor_typing::para_of_pos(*this, s);
    // Without a selection a divider line loses its dashes, but the paragraph stays, empty, with
    // the caret in it.
    if (p.first_style == STYLE_DIVIDER) {
        begin_update();
        begin_undo_group(editor_format::CLEARMARKUP);
        replace_range(p.start_pos, p.end_pos, QString());
        restyle_para(pos_to_item(p.start_pos).item, false);
        set_sel_bounds(p.start_pos, p.start_pos);
        update_without_check();
        end_undo_group();
        end_update();
        return;
    }
    // Inline marks aren't touched without a selection, so a paragraph with no block marker needs
    // nothing.
    if (!editor_typing::block_marker(p.first_style))
        return;
    begin_update();
    begin_undo_group(editor_format::CLEARMARKUP);
    if (p.folded) {
        unfold_list_item(p.first);
        // Opening the item can change the paragraph, so its positions are read again before they
        // are used to delete.
        p = editor_typing::para_at(*this, p.para);
    }
    replace_range(p.start_pos, p.start_pos + p.marker_len, QString());
    // The caret keeps its place in the text, but goes no further back than the paragraph's start.
    // With start 10 and a marker of 2, a caret at 15 goes to 13 and one at 11 to 10.
    const int caret = std::max(p.start_pos, s - p.marker_len);
    restyle_para(pos_to_item(p.start_pos).item, false);
    set_sel_bounds(caret, caret);
    m_last_scan_pos = p.start_pos;
    // p still describes the paragraph as it was before the marker went. Losing a list marker can
    // affect the neighbouring list, so that case is reported with the list checks.
    if (p.bullet() || p.ordered())
        update_and_check(caret);
    else
        update_without_check();
    end_undo_group();
    end_update();
}

void TkqRVEditor::clear_para_markup()
{
    if (!editor_typing::commands_apply(*this))
        return;
    begin_update();
    // Selecting the paragraph's items sends clear_markup down its selection path, which takes
    // inline marks as well as the block marker. The selection is then collapsed to its end.
    select_para_items(caret_item());
    clear_markup();
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    set_sel_bounds(e, e);
    end_update();
}

bool TkqRVEditor::contains_block(int start, int end) const
{
    const RtDocument &doc = document();
    // An empty document or a reversed range holds no block. Equal bounds are allowed and test the
    // item at that place.
    if (doc.item_count() == 0 || end < start)
        return false;
    const int from = pos_to_item(start).item, to = pos_to_item(end).item;
    for (int i = std::max(0, from); i <= to && i < doc.item_count(); ++i)
        if (editor_format::block_text_style(doc.item_style(i)))
            return true;
    return false;
}

// ---- The date menu ----

QStringList TkqRVEditor::date_captions(const QDateTime &when, const QLocale &locale)
{
    const QDate date = when.date();
    const QTime time = when.time();
    // Four texts in a fixed order: long date, short date, short date with time, time. The menu has
    // four entries to match, so a change here must be made in create_date_menu and
    // refresh_date_menu too.
    return {locale.toString(date, QLocale::LongFormat),
            locale.toString(date, QLocale::ShortFormat),
            locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') +
                locale.toString(time, QLocale::ShortFormat),
            locale.toString(time, QLocale::ShortFormat)};
}

void TkqRVEditor::create_date_menu()
{
    m_date_menu = new QMenu(this);
    menu_utils().init_menu(m_date_menu);
    // The entries are made blank and stay for the life of the menu; refresh_date_menu just writes
    // new texts into them.
    for (int i = 0; i < 4; ++i)
        menu_utils().init_menuitem(m_date_menu->addAction(QString()), QString());
    refresh_date_menu();
    // Filled again whenever the menu is about to open, so the entries show the time of opening and
    // not of creation.
    connect(m_date_menu, &QMenu::aboutToShow, this, &TkqRVEditor::refresh_date_menu);
    connect(m_date_menu, &QMenu::triggered, this, &TkqRVEditor::on_date_menu_click);
}

void TkqRVEditor::refresh_date_menu()
{
    const QList<QAction *> actions = m_date_menu->actions();
    if (actions.size() != 4)
        return;
    const QStringList captions = date_captions(QDateTime::currentDateTime(), QLocale::system());
    for (int i = 0; i < 4; ++i) {
        actions[i]->setText(captions[i]);
        // The text is stored as data too, and that is what on_date_menu_click inserts.
        actions[i]->setData(captions[i]);
    }
}

void TkqRVEditor::insert_date()
{
    if (!isEnabled() || caret_item() < 0 || !m_date_menu)
        return;
    const QRect caret = caret_rect();
    // Without a caret rectangle there is no place to open the menu at.
    if (caret.isNull())
        return;
    // One and a half standard lines below the top of the caret, so the menu doesn't cover the line
    // being written; a line height of 20 gives 30. The popup expects screen coordinates, hence the
    // mapping.
    const QPoint at = mapToGlobal(QPoint(caret.left(), caret.top() + qRound(1.5 * m_standard_line_height)));
    menu_utils().popup_menu(m_date_menu);
    m_date_menu->popup(at);
}

void TkqRVEditor::on_date_menu_click(QAction *action)
{
    // Asked again at the click, because insert_date opens the menu without this check.
    if (action && editor_typing::commands_apply(*this))
        insert_markup_text(action->data().toString());
}
