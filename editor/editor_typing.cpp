// The keyboard's own rules for the sheet dialect: lists that continue and
// end on Enter, markers that go with one Backspace, lines that join on
// Delete, brackets and quotes that close themselves, and the closing mark a
// half-typed inline mark gets for the caret to step over.

#include "editor/typing_para.h"

#include "core/delay.h"
#include "core/options.h"
#include "core/threads.h"

#include <QtGui/QInputMethodEvent>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>

#include <algorithm>

namespace editor_typing {

// Tells the text inside an inline mark from the mark characters around it.
// auto_insert_closing_mark uses it to decide whether a pending closing mark still has something to
// close.
bool mark_content(int style)
{
    // A mark's own characters carry the style one above their content's (style + 1 in
    // auto_insert_closing_mark), so these six values and that numbering have to stay in step.
    return style == STYLE_BOLD || style == STYLE_ITALIC || style == STYLE_CODE || style == STYLE_COMMENT ||
           style == STYLE_DELETE || style == STYLE_MARKED;
}

// A typed opener, the closing text remembered for it and what is inserted
// in its place (empty: the opener itself).
struct PairRow {
    // Compared with the whole typed or committed text, not with its last character.
    const char16_t *typed;
    const char16_t *closing;
    // Set only in the rows where a closing curly quote is typed: the opening one goes in, and the
    // closing one is what is remembered as partner.
    const char16_t *instead;
};

// The straight quote is its own partner. Typing ” inserts “ and remembers ”, so either curly key
// starts a pair. A closing bracket has no row, so typing one never opens a pair.
constexpr PairRow PAIRS[] = {
    {u"(", u")", u""},
    {u"{", u"}", u""},
    {u"[", u"]", u""},
    {u"\"", u"\"", u""},
    {u"<", u">", u""},
    {u"（", u"）", u""},
    {u"【", u"】", u""},
    {u"「", u"」", u""},
    {u"『", u"』", u""},
    {u"‘", u"’", u""},
    {u"’", u"’", u"‘"},
    {u"“", u"”", u""},
    {u"”", u"”", u"“"},
    {u"《", u"》", u""},
};

// A commit of several characters matches no row, so it is never paired. The returned pointer
// refers to the constant table and stays valid; nullptr means the text opens nothing.
const PairRow *pair_for(const QString &text)
{
    for (const PairRow &row : PAIRS)
        if (text == QString::fromUtf16(row.typed))
            return &row;
    return nullptr;
}

// Brackets that Backspace deletes together; quotes never.
bool bracket_pair(QChar open, QChar close)
{
    // The two strings run in parallel: the closer of opens[i] stands at closes[i], so an addition
    // to one needs its partner at the same index in the other. For "[" the index is 2 and
    // closes[2] is "]"; "(" followed by "]" gives index 0, whose closer is ")", and the test
    // fails.
    static const QString opens = QStringLiteral("({[<（【「『《");
    static const QString closes = QStringLiteral(")}]>）】」』》");
    const int i = int(opens.indexOf(open));
    return i >= 0 && closes[i] == close;
}

// The right Shift key's native scan code (an evdev code plus 8).
constexpr quint32 RIGHT_SHIFT_SCAN_CODE = 62;

} // namespace editor_typing

using editor_typing::para_at;
using editor_typing::para_of_pos;

// ---- Editing helpers ----

void TkqRVEditor::replace_range(int from, int to, const QString &text)
{
    // Works through the selection, so the caller's caret is lost and has to be set again
    // afterwards. With from == to nothing is deleted and the text is purely inserted; with empty
    // text it is a pure deletion. Restyling, the undo group and the update batch are the caller's
    // job.
    set_selection_bounds(pos_to_item(from), pos_to_item(to), false, false, false);
    if (to > from)
        RtView::DeleteSelection(false);
    // The base class is called by name, which passes by this class's own InsertTextW with its edit
    // gate and its pairing. The paragraph id flag that the override sets for a line feed must
    // therefore be set here too.
    if (!text.isEmpty()) {
        if (text.contains(QLatin1Char('\n')))
            m_force_to_generate_new_para_id = true;
        RtView::InsertTextW(text);
    }
}

// Text in place of the selection as the Enter rules insert it: re-parsed,
// the caret behind it, the change reported at report_pos.
void TkqRVEditor::enter_insert(const QString &text, int report_pos, const QString &name)
{
    // The bounds are read before the text changes. Everything before s stays in place, so s still
    // marks where the new text begins after the selection is gone: "\n- " put in at 10 leaves the
    // caret at 13.
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    begin_update();
    begin_undo_group(name);
    // Styling restarts at the beginning of the paragraph being split, because its first half has
    // changed as well as the new line.
    const int from = para_of_pos(*this, s).start_pos;
    replace_range(s, e, text);
    restyle_range(from, s + int(text.size()), false);
    set_sel_bounds(s + int(text.size()), s + int(text.size()));
    m_last_scan_pos = report_pos;
    update_and_check(report_pos);
    end_undo_group();
    end_update();
}

void TkqRVEditor::enter_split_plainly()
{
    // Used when the selection reaches past its first paragraph. The rest of the last selected
    // paragraph then follows the line feed with no marker added, unlike in enter_insert's list and
    // block cases.
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    begin_update();
    begin_undo_group(QStringLiteral("enter"));
    const int from = para_of_pos(*this, s).start_pos;
    replace_range(s, e, QStringLiteral("\n"));
    restyle_range(from, s + 1, false);
    set_sel_bounds(s + 1, s + 1);
    m_last_scan_pos = s;
    update_and_check(s);
    end_undo_group();
    end_update();
}

// A new item after the folded item's whole hidden subtree.
void TkqRVEditor::enter_folded_at_end(int para, int level)
{
    const RtDocument &doc = document();
    // Walks forward from the folded item while the next paragraph is a deeper bullet or hidden.
    // With the folded item at paragraph 3 on level 0, followed by levels 1, 2 and 0, the walk ends
    // at 5 and the new item goes in before paragraph 6.
    int last = para;
    while (last + 1 < doc.para_count()) {
        const TkqTypingPara next = para_at(*this, last + 1);
        const bool deeper = (next.bullet() && next.level() > level) || editor_typing::hidden_para(doc, last + 1);
        if (!deeper)
            break;
        ++last;
    }
    const TkqTypingPara end = para_at(*this, last);
    // One tab per level, so the new item becomes a sibling of the folded one, not of the last
    // hidden child it is inserted behind.
    const QString item = QString(level, QLatin1Char('\t')) + QStringLiteral("- ");
    begin_update();
    begin_undo_group(QStringLiteral("enter"));
    replace_range(end.end_pos, end.end_pos, QStringLiteral("\n") + item);
    // One past the old paragraph end, which skips the line feed just inserted; the styling below
    // covers the new item alone.
    const int new_start = end.end_pos + 1;
    // Text typed behind a hidden paragraph takes its hidden style first.
    apply_text_style_range(new_start, new_start + int(item.size()), STYLE_NORMAL);
    restyle_range(new_start, new_start + int(item.size()), false);
    set_sel_bounds(new_start + int(item.size()), new_start + int(item.size()));
    m_last_scan_pos = new_start;
    update_and_check(new_start);
    end_undo_group();
    end_update();
}

// The folded item splits at the caret; the new item takes the hidden
// children and the fold with them.
void TkqRVEditor::enter_folded_elsewhere(int para, int level)
{
    // process_enter swallows the key when there is a selection, so s equals e here and the text is
    // inserted without replacing anything.
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const QString text = QStringLiteral("\n") + QString(level, QLatin1Char('\t')) + QStringLiteral("- ");
    const TkqTypingPara p = para_at(*this, para);
    begin_update();
    begin_undo_group(QStringLiteral("enter"));
    replace_range(s, s, text);
    restyle_range(p.start_pos, s + int(text.size()), false);
    // The split puts the second half at para + 1, directly in front of the hidden children, so
    // they now follow the new item. The fold hint has to move with them: left on the first half,
    // it would mark an item that no longer has those children behind it.
    RtDocument &doc = document();
    doc.set_item_hint(doc.para_first_item(para), QString());
    doc.set_item_hint(doc.para_first_item(para + 1), editor_typing::folded_hint());
    set_sel_bounds(s + int(text.size()), s + int(text.size()));
    // The change is reported at the end of the first half, while the caret already stands in the
    // new item.
    const int last = doc.para_last_item(para);
    m_last_scan_pos = item_to_pos(last, doc.offset_before(last));
    update_and_check(m_last_scan_pos);
    end_undo_group();
    end_update();
}

bool TkqRVEditor::delete_marker(int from, int to, const QString &name)
{
    // The caret is read before the deletion and then carried over the removed span, since
    // replace_range leaves the selection elsewhere.
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    begin_update();
    begin_undo_group(name);
    replace_range(from, to, QString());
    const int caret = editor_typing::shifted(s, from, to - from);
    // The paragraph is looked up after the deletion. When the span included a line feed, from now
    // lies in the joined paragraph, and styling has to start at that paragraph's beginning. The
    // lower bound of 1 keeps the lookup from asking for a position before the text.
    restyle_range(para_of_pos(*this, std::max(1, from)).start_pos, caret, false);
    set_sel_bounds(caret, caret);
    m_last_scan_pos = caret;
    update_and_check(caret);
    end_undo_group();
    end_update();
    // Constant, so the Backspace and Delete rules can return this call directly as "key handled".
    return true;
}

// ---- Enter, Backspace and Delete ----

bool TkqRVEditor::process_enter()
{
    // True means the key is used up, even where nothing was inserted; false leaves the line feed
    // to the base class. A caret inside a table cell has other data than the document and gets
    // none of these rules, and neither does an empty paragraph.
    if (caret_item() < 0 || &caret_data() != &document())
        return false;
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const TkqTypingPara p = para_of_pos(*this, s);
    if (!p.valid() || p.text.isEmpty())
        return false;
    // at_end is false whenever something is selected, while one_para is also true for a bare
    // caret. The branches below test at_end first and one_para second for that reason.
    const bool selection = s != e;
    const bool at_end = !selection && s == p.end_pos;
    const bool one_para = e <= p.end_pos;
    const QString lf = QStringLiteral("\n");

    // With the caret right in front of a closing mark that was added automatically, Enter only
    // accepts the mark and steps behind it. No line is broken; that takes a second Enter.
    if (!selection && m_nd_pos > 0 && m_nd_len > 0 && s == m_nd_pos) {
        const int behind = confirm_auto_insert(s);
        if (behind > 0)
            return true;
    }

    if (p.bullet()) {
        const int level = p.level();
        if (!p.folded) {
            if (at_end) {
                // The level is the number of leading tabs, so mid(level) leaves the bare marker:
                // "\t- " on level 1 becomes "- ". An item with nothing but its marker moves out
                // one level instead of being followed by another empty one.
                static const QStringList empty_items = {
                    QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("+ "), QStringLiteral("• ")};
                if (empty_items.contains(p.text.mid(level))) {
                    dec_list_level(true);
                    return true;
                }
                // If the next paragraph is a deeper bullet, the new item takes its level and
                // becomes the first child: from level 0 with a level 1 item below, the text is
                // "\n\t- ". A shallower next item changes nothing, because the larger level wins.
                int new_level = level;
                const TkqTypingPara next = para_at(*this, p.para + 1);
                if (next.valid() && next.bullet())
                    new_level = std::max(level, next.level());
                enter_insert(lf + QString(new_level, QLatin1Char('\t')) + QStringLiteral("- "),
                             s,
                             QStringLiteral("markup"));
                return true;
            }
            // Covers a caret inside the item and a selection within it; the text behind becomes an
            // item of the same level.
            if (one_para)
                enter_insert(lf + QString(level, QLatin1Char('\t')) + QStringLiteral("- "),
                             s,
                             QStringLiteral("markup"));
            else
                enter_split_plainly();
            return true;
        }
        if (selection)
            return true; // swallowed: a folded item is not split over a selection
        // At the end of the visible line the hidden subtree stays with this item and the new one
        // goes behind it; anywhere else the subtree goes with the second half.
        if (at_end)
            enter_folded_at_end(p.para, level);
        else
            enter_folded_elsewhere(p.para, level);
        return true;
    }
    if (p.ordered()) {
        // The new number is one above this item's, so "3. " is followed by "4. ". The items after
        // it are not touched here; renumber_ordered_lists runs from after_change_typing_rules.
        const int number = editor_typing::ordered_number(*this, p);
        const QString next_item = lf + QString::number(number + 1) + QStringLiteral(". ");
        if (at_end) {
            // An item of only digits, a dot and a space ends the list: the number is deleted and
            // the paragraph stays, empty, with the caret in it.
            static const QRegularExpression empty_item(QStringLiteral("^\\d+\\. $"));
            if (empty_item.match(p.text).hasMatch()) {
                begin_update();
                begin_undo_group(QStringLiteral("enter"));
                replace_range(p.start_pos, p.end_pos, QString());
                restyle_range(p.start_pos, p.start_pos, false);
                set_sel_bounds(p.start_pos, p.start_pos);
                m_last_scan_pos = p.start_pos;
                update_and_check(p.start_pos);
                end_undo_group();
                end_update();
                return true;
            }
            // The change is reported behind the inserted number, in the new paragraph. When an
            // item is split further down, it is reported at s, in the old one.
            enter_insert(next_item, s + int(next_item.size()), QStringLiteral("markup"));
            return true;
        }
        // In front of the number Enter just pushes the item down, so the base class inserts a bare
        // line feed. enter_text has the same case and must agree.
        if (!selection && s == p.start_pos)
            return false;
        if (one_para)
            enter_insert(next_item, s, QStringLiteral("markup"));
        else
            enter_split_plainly();
        return true;
    }
    // Only a caret directly behind the heading marker is handled. The line feed goes in front of
    // the marker, so the heading moves down whole instead of leaving its marker on the upper line.
    if (editor_typing::heading_marker(p.first_style)) {
        if (selection || s != p.start_pos + p.marker_len)
            return false;
        begin_update();
        begin_undo_group(QStringLiteral("enter"));
        replace_range(p.start_pos, p.start_pos, lf);
        restyle_range(p.start_pos, p.start_pos + 1, false);
        m_last_scan_pos = s;
        update_and_check(s);
        // One line feed was added before the caret, so s + 1 is the same place in the heading: a
        // heading at 20 with a marker of 2 has the caret at 22 before and 23 after.
        set_sel_bounds(s + 1, s + 1);
        end_undo_group();
        end_update();
        return true;
    }
    // Quote, code line and comment block paragraphs repeat their marker on the new line. Any other
    // style has nothing to continue and goes to the base class.
    QString marker;
    if (p.first_style == STYLE_QUOTE_FLAG)
        marker = QStringLiteral("> ");
    else if (p.first_style == STYLE_CODE_LINE_FLAG)
        marker = QStringLiteral("`` ");
    else if (p.first_style == STYLE_COMMENT_BLOCK_FLAG)
        marker = QStringLiteral("%% ");
    else
        return false;
    // At the end the report goes behind the new marker, as for ordered items; the 1 counts the
    // line feed. A split reports at the old caret.
    if (at_end)
        enter_insert(lf + marker, s + 1 + int(marker.size()), QStringLiteral("markup"));
    else if (one_para)
        enter_insert(lf + marker, s, QStringLiteral("markup"));
    else
        enter_split_plainly();
    return true;
}

bool TkqRVEditor::process_backspace()
{
    // A selection is refused here because the base class deletes it, after extend_marker_selection
    // has looked at it.
    if (caret_item() < 0 || &caret_data() != &document() || selection_exists())
        return false;
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    TkqTypingPara p = para_of_pos(*this, s);
    if (!p.valid() || p.text.isEmpty())
        return false;
    // Directly behind a bullet's marker. A folded item is opened first and the paragraph read
    // again, since p describes the state before the unfolding.
    if (p.bullet() && s == p.start_pos + p.marker_len) {
        if (p.folded) {
            unfold_list_item(p.first);
            p = para_at(*this, p.para);
        }
        // A nested item also loses the line feed before it and joins the previous paragraph,
        // whereas a top-level item loses only its marker and stays as a plain paragraph.
        // backspace_span counts the same two cases.
        if (p.level() > 0 && p.para > 0)
            return delete_marker(p.start_pos - 1, p.start_pos + p.marker_len, QStringLiteral("backspace"));
        return delete_marker(p.start_pos, p.start_pos + p.marker_len, QStringLiteral("backspace"));
    }
    if (p.marker_len > 0 && s == p.start_pos + p.marker_len)
        return delete_marker(p.start_pos, s, QStringLiteral("backspace"));
    // With the caret between an opener and its own closer, both go in one step. The bounds on at
    // keep the reads of the characters on either side inside the text.
    const int at = s - p.start_pos;
    if (option().complete_quotes() && at > 0 && at < p.text.size() &&
        editor_typing::bracket_pair(p.text[at - 1], p.text[at]))
        return delete_marker(s - 1, s + 1, QStringLiteral("backspace"));
    return false;
}

bool TkqRVEditor::process_delete()
{
    // Only Delete at the very end of a paragraph is special, because there it removes the line
    // feed. Elsewhere, and with a selection, the base class handles the key.
    if (caret_item() < 0 || &caret_data() != &document() || selection_exists())
        return false;
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    TkqTypingPara p = para_of_pos(*this, s);
    if (!p.valid() || p.text.isEmpty() || s != p.end_pos)
        return false;
    if (p.bullet()) {
        if (p.folded) {
            unfold_list_item(p.first);
            p = para_at(*this, p.para);
        }
        // Two bullets join into one line, so the next item's marker must go together with the line
        // feed. With the end at 12 and the next item at 13 with a marker of 2, the span 12 to 15
        // is removed. If no bullet follows, the base class joins the lines.
        TkqTypingPara next = para_at(*this, p.para + 1);
        if (!next.valid() || !next.bullet())
            return false;
        // The next item loses its marker in the join, so its fold is opened beforehand; otherwise
        // its children would stay hidden behind a line that is no longer an item.
        if (next.folded) {
            unfold_list_item(next.first);
            next = para_at(*this, next.para);
        }
        return delete_marker(s, next.start_pos + next.marker_len, QStringLiteral("delete"));
    }
    // The same join for the other marked paragraphs, which need a marker on both sides. A bullet
    // after a non-bullet is left out, as the reverse is above; delete_span repeats these
    // conditions.
    if (p.marker_len == 0)
        return false;
    const TkqTypingPara next = para_at(*this, p.para + 1);
    if (!next.valid() || next.marker_len == 0 || next.bullet())
        return false;
    return delete_marker(s, next.start_pos + next.marker_len, QStringLiteral("delete"));
}

void TkqRVEditor::extend_marker_selection(bool for_delete, bool from_item_start)
{
    // Prepares a selection for the deletion that the base class does next; it deletes nothing
    // itself. keyPressEvent calls it inside its own batch, and the one opened here nests in that.
    if (!selection_exists() || &caret_data() != &document())
        return;
    begin_update(true);
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const RtDocument &doc = document();
    const int first_para = doc.para_of_item(pos_to_item(s).item);
    // Each folded item the selection touches is opened before any text goes, so no children are
    // left hidden by an item that the deletion has removed.
    const int last_para = doc.para_of_item(pos_to_item(e).item);
    bool unfolded = false;
    for (int para = first_para; para <= last_para && para < doc.para_count(); ++para) {
        const int first = doc.para_first_item(para);
        if (doc.item_hint(first) == editor_typing::folded_hint()) {
            unfold_list_item(first);
            unfolded = true;
        }
    }
    // The original bounds are set again after unfolding, direction included, so that an upward
    // selection stays one.
    if (unfolded)
        set_sel_bounds_no_scroll(s, e, false, inverted);
    const TkqTypingPara p = para_of_pos(*this, s);
    // Applies when the selection starts right behind a protected marker and covers the rest of
    // that paragraph. For Delete it then grows over the line feed and the next protected marker;
    // max keeps an end that already lies further on. from_item_start adds the paragraph's own
    // marker at the front.
    if (p.valid() && editor_typing::protected_marker(p.first_style) && s == p.start_pos + p.marker_len &&
        e >= p.end_pos) {
        if (for_delete) {
            const TkqTypingPara next = para_at(*this, p.para + 1);
            if (next.valid() && editor_typing::protected_marker(next.first_style))
                e = std::max(e, next.start_pos + next.marker_len);
        }
        if (from_item_start)
            s = p.start_pos;
        set_sel_bounds_no_scroll(s, e, true, inverted);
    }
    end_update(false);
}

// ---- Spans for the edit gate ----

QString TkqRVEditor::enter_text() const
{
    // Works out, without changing the document, what Enter would insert for list items. The list
    // branches repeat decisions made in process_enter, so a change to the level or number rules
    // there belongs here as well.
    const QString lf = QStringLiteral("\n");
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const TkqTypingPara p = para_of_pos(*this, s);
    if (!p.valid())
        return lf;
    const bool at_end = s == e && s == p.end_pos;
    const bool one_para = e <= p.end_pos;
    if (p.bullet()) {
        int level = p.level();
        // As in process_enter, a deeper bullet below decides the level of an item added at the
        // end.
        if (at_end) {
            const TkqTypingPara next = para_at(*this, p.para + 1);
            if (next.valid() && next.bullet())
                level = std::max(level, next.level());
            return lf + QString(level, QLatin1Char('\t')) + QStringLiteral("- ");
        }
        return one_para ? lf + QString(level, QLatin1Char('\t')) + QStringLiteral("- ") : lf;
    }
    if (p.ordered()) {
        const QString next_item =
            lf + QString::number(editor_typing::ordered_number(*this, p) + 1) + QStringLiteral(". ");
        if (at_end)
            return next_item;
        if (s == e && s == p.start_pos)
            return lf;
        return one_para ? next_item : lf;
    }
    return lf;
}

int TkqRVEditor::backspace_span() const
{
    // Counts the positions Backspace would take at the caret, following the same cases as
    // process_backspace. Where no paragraph is found the answer is 1.
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const TkqTypingPara p = para_of_pos(*this, s);
    if (!p.valid())
        return 1;
    if (p.marker_len > 0 && s == p.start_pos + p.marker_len) {
        // The extra position is the line feed that a nested item loses too: a marker of 3 gives 4.
        if (p.bullet() && p.level() > 0 && p.para > 0)
            return p.marker_len + 1;
        return p.marker_len;
    }
    const int at = s - p.start_pos;
    // Never less than 1, even at the paragraph start, where the key takes the line feed. Between
    // matching brackets the closer adds one more.
    int span = std::max(1, rt_backspace_length(p.text, at));
    if (option().complete_quotes() && at > 0 && at < p.text.size() &&
        editor_typing::bracket_pair(p.text[at - 1], p.text[at]))
        ++span;
    return span;
}

int TkqRVEditor::delete_span() const
{
    // The Delete counterpart of backspace_span, and it reads the same pairs of paragraphs as
    // process_delete.
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const TkqTypingPara p = para_of_pos(*this, s);
    if (!p.valid())
        return 1;
    if (s == p.end_pos && !p.text.isEmpty() && p.marker_len > 0) {
        const TkqTypingPara next = para_at(*this, p.para + 1);
        const bool joins = next.valid() && (p.bullet() ? next.bullet() : next.marker_len > 0 && !next.bullet());
        // Line feed and next marker together: a caret at 12, the next paragraph at 13 and a marker
        // of 2 give 3.
        if (joins)
            return next.start_pos + next.marker_len - s;
    }
    const int at = s - p.start_pos;
    return std::max(1, rt_delete_length(p.text, at));
}

QString TkqRVEditor::expand_enter_text(const QString &text) const
{
    // Only a lone line feed stands for the Enter key. Longer text, such as a paste containing line
    // feeds, passes unchanged.
    return text == QLatin1String("\n") ? enter_text() : text;
}

int TkqRVEditor::key_span(bool backspace) const
{
    return backspace ? backspace_span() : delete_span();
}

// ---- Automatic closing marks ----

void TkqRVEditor::auto_insert_closing_mark()
{
    // Runs after each change through after_change_typing_rules. It first takes back a pending mark
    // whose content is gone, for example after the text in front of it was deleted, and only then
    // considers a new one.
    const RtDocument &doc = document();
    if (m_nd_pos > 0 && m_nd_len > 0) {
        const RtPosition at = pos_to_item(m_nd_pos);
        if (at.item < 0 || !editor_typing::mark_content(doc.item_style(at.item)))
            remove_auto_insert();
    }
    if (caret_item() < 0 || &caret_data() != &doc || selection_exists() || insight_visible())
        return;
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const TkqTypingPara p = para_of_pos(*this, s);
    // A mark is added only at the end of a non-empty paragraph and only while none is pending,
    // since the three m_nd fields hold a single mark.
    if (!p.valid() || s != p.end_pos || s == p.start_pos || (m_nd_pos > 0 && m_nd_len > 0))
        return;
    const int item = pos_to_item(s).item;
    const int style = doc.item_style(item);
    // Objects (a table, a picture) span more positions than their one place
    // in the paragraph's text: only a caret after plain text is judged.
    const qsizetype before_at = s - p.start_pos - 1;
    if (before_at < 0 || before_at >= p.text.size() || !doc.is_text_item(item))
        return;
    const QChar before = p.text[before_at];
    // Bold, italic and code qualify by style alone. The other three also need a certain character
    // right before the caret: "+" for a comment, "~" for deleted text and ":" for marked text.
    const bool wanted = style == STYLE_BOLD || style == STYLE_ITALIC || style == STYLE_CODE ||
                        (style == STYLE_COMMENT && before == QLatin1Char('+')) ||
                        (style == STYLE_DELETE && before == QLatin1Char('~')) ||
                        (style == STYLE_MARKED && before == QLatin1Char(':'));
    if (!wanted)
        return;
    // Goes back from the caret's item to the nearest mark of this style and copies its last
    // characters, so the closing mark matches what was typed as opener. Italic and code take one
    // character, the others two. The search stops at that nearest mark; if it is too short,
    // closing stays empty and nothing is inserted.
    QString closing;
    for (int i = item - 1; i >= p.first; --i) {
        if (doc.item_style(i) != style + 1)
            continue;
        const QString &mark = doc.item_text(i);
        const int n = style == STYLE_ITALIC || style == STYLE_CODE ? 1 : 2;
        if (mark.size() >= n)
            closing = mark.right(n);
        break;
    }
    if (closing.isEmpty())
        return;
    begin_update();
    begin_undo_group(QStringLiteral("autoinsert"));
    // The pending state is recorded before the text goes in, so code that runs during the
    // insertion already finds a mark pending and the test above keeps it from adding a second.
    m_inserting_nd = closing;
    m_nd_pos = s;
    m_nd_len = int(closing.size());
    replace_range(s, s, closing);
    restyle_para(pos_to_item(s).item, false);
    // The caret goes back in front of the mark, so typing continues inside it.
    set_sel_bounds_no_scroll(s, s);
    end_undo_group();
    end_update(false);
}

int TkqRVEditor::confirm_auto_insert(int pos)
{
    // Both ends count: a mark of 2 at 20 accepts positions 20 to 22 and returns 22. Outside that
    // range, or with nothing pending, the result is -1 and nothing changes; callers take a
    // positive result as "key used".
    if (m_nd_pos <= 0 || m_nd_len <= 0 || pos < m_nd_pos || pos > m_nd_pos + m_nd_len)
        return -1;
    const int behind = m_nd_pos + m_nd_len;
    begin_update();
    begin_undo_group(QStringLiteral("determin"));
    // From here on the mark is ordinary text. The state is cleared before restyling, and the caret
    // then moves behind the mark.
    m_nd_pos = -1;
    m_nd_len = 0;
    m_inserting_nd.clear();
    restyle_para(pos_to_item(behind).item, false);
    set_sel_bounds(behind, behind);
    update_without_check();
    end_undo_group();
    end_update(false);
    return behind;
}

bool TkqRVEditor::remove_auto_insert()
{
    // True only if text was actually deleted; the Delete key relies on this to know whether it has
    // been used up.
    if (m_nd_pos <= 0 || m_nd_len <= 0)
        return false;
    const int at = m_nd_pos, len = m_nd_len;
    const QString mark = m_inserting_nd;
    // Forgotten before the comparison, so a mark that no longer reads as inserted stops being
    // pending even though its text is kept. It also means the deletion below cannot lead back into
    // this function.
    m_nd_pos = -1;
    m_nd_len = 0;
    m_inserting_nd.clear();
    // Only the mark as it was inserted goes; anything else stays text.
    if (range_position_text(at, at + len) != mark)
        return false;
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    begin_update();
    begin_undo_group(QStringLiteral("remove"));
    replace_range(at, at + len, QString());
    restyle_para(pos_to_item(at).item, false);
    // Both ends of the selection are carried over the removed mark, each by its own position, so a
    // selection survives with its direction.
    set_sel_bounds_no_scroll(editor_typing::shifted(s, at, len), editor_typing::shifted(e, at, len), false, inverted);
    update_without_check();
    end_undo_group();
    end_update(false);
    return true;
}

void TkqRVEditor::after_change_typing_rules(int caret_pos)
{
    // Renumbering can change the length of the numbers, so it runs first; the closing mark is then
    // judged and placed on the text as it finally stands.
    renumber_ordered_lists(caret_pos, true);
    auto_insert_closing_mark();
}

void TkqRVEditor::remove_pending_closing_mark()
{
    remove_auto_insert();
}

void TkqRVEditor::confirm_pending_closing_mark(int)
{
    if (m_nd_pos <= 0 || m_nd_len <= 0)
        return;
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    const TkqTypingPara mark = para_of_pos(*this, m_nd_pos);
    const TkqTypingPara now = para_of_pos(*this, e);
    // While the caret or selection stays in the mark's paragraph and does not pass m_nd_pos, the
    // mark remains pending, so typing or moving back inside it decides nothing. Beyond that point
    // or in another paragraph it is accepted.
    if (now.para == mark.para && s <= m_nd_pos && e <= m_nd_pos)
        return;
    confirm_auto_insert(m_nd_pos);
    // confirm_auto_insert puts the caret behind the mark, which would pull it back from where the
    // user moved it, so the selection is restored and m_last_pos follows.
    set_sel_bounds_no_scroll(s, e, false, inverted);
    m_last_pos = quint32(e);
}

void TkqRVEditor::scan_caret_para()
{
    // Restyling sits in an undo group of its own name, apart from the typing that caused it.
    begin_undo_group(QStringLiteral("scan"));
    restyle_caret_para(false);
    end_undo_group();
}

void TkqRVEditor::scan_previous_para()
{
    begin_undo_group(QStringLiteral("scan"));
    restyle_previous_para(false);
    end_undo_group();
}

// ---- Insertion and pairing ----

bool TkqRVEditor::InsertTextW(const QString &text, bool caret_before)
{
    // Every insertion through this override passes the edit gate first; a refusal returns false
    // with the document untouched. replace_range goes around it, so the keyboard rules ask
    // can_edit themselves beforehand.
    if (!can_edit(text, false, false))
        return false;
    if (text.contains(QLatin1Char('\n')))
        m_force_to_generate_new_para_id = true;
    QString inserted = text;
    // Only commits from an input method are paired here, because keyPressEvent looks up the pair
    // for ordinary keys itself. A committed ” goes in as “ with ” remembered as its partner. While
    // m_auto_pairing is set nothing is looked up, so an inserted partner does not ask for another.
    if (m_in_ime && option().complete_quotes() && !m_auto_pairing) {
        if (const editor_typing::PairRow *row = editor_typing::pair_for(text)) {
            m_last_enter_spec_key = QString::fromUtf16(row->closing);
            if (*row->instead)
                inserted = QString::fromUtf16(row->instead);
        }
    }
    return RtView::InsertTextW(inserted, caret_before);
}

void TkqRVEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // Set just for the base class call, so that InsertTextW can tell a commit from other
    // insertions.
    m_in_ime = true;
    RtView::inputMethodEvent(event);
    m_in_ime = false;
    m_last_enter_spec_key.clear(); // a refused commit leaves no partner behind
    // Input methods that swallow the slash key send only its commit.
    const QString commit = event->commitString();
    // The ideographic comma (U+3001) counts as a slash too. The preedit must be empty, so the
    // palette does not open in the middle of a composition. The text is already in the document by
    // now, hence true, while keyPressEvent passes false before the slash is typed.
    if (event->preeditString().isEmpty() && (commit == QLatin1String("/") || commit == QStringLiteral("\u3001")))
        open_insight_on_slash(true);
}

// ---- Keys ----

void TkqRVEditor::make_cursor_visible()
{
    scroll_to_caret();
}

// Handles a key in stages: modifier state, an open palette, table cells, stepping over a closer,
// then the rules for the single keys. What those do not use up goes to the base class, followed by
// restyling, the pair's closer and link conversion. An early return must come before a batch is
// opened, or the matching end_update is missed.
void TkqRVEditor::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    // The mask drops other flags such as the keypad's, so the exact comparisons below also hold
    // for Enter on the number pad.
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // The physical modifiers held; the right Shift is told apart by its
    // scan code where the platform gives one.
    switch (key) {
    case Qt::Key_Control:
        m_pressing_ctrl = true;
        break;
    case Qt::Key_Alt:
        m_pressing_ctrl_alt = true;
        break;
    case Qt::Key_Shift:
        // Without a usable scan code each Shift counts as the left one.
        if (e->nativeScanCode() == editor_typing::RIGHT_SHIFT_SCAN_CODE)
            m_pressing_right_shift = true;
        else
            m_pressing_left_shift = true;
        break;
    default:
        break;
    }
    // Accepted up front, so the key does not travel on to a parent widget even when one of the
    // returns below does nothing with it.
    e->accept();

    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter && (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::AltModifier)))
        return;
    if (key == Qt::Key_Escape && m_delegate)
        m_delegate->press_escape();
    m_last_enter_spec_key.clear();
    if (caret_item() < 0)
        return;
    // These keys steer the open palette and never reach the text. Any other key closes it and is
    // then handled as usual.
    if (insight_visible()) {
        static const int palette_keys[] = {Qt::Key_Up,
                                           Qt::Key_Down,
                                           Qt::Key_Right,
                                           Qt::Key_Left,
                                           Qt::Key_Home,
                                           Qt::Key_End,
                                           Qt::Key_Escape,
                                           Qt::Key_Return,
                                           Qt::Key_Enter};
        if (std::find(std::begin(palette_keys), std::end(palette_keys), key) != std::end(palette_keys)) {
            insight_key(e);
            return;
        }
        hide_insight();
    }
    if (ai_prompt_visible())
        hide_ai();

    // False while the caret is in a table cell, whose data is separate from the document's.
    const bool in_doc = &caret_data() == &document();
    const bool editable = !read_only() && in_doc && isEnabled();
    const QString text = e->text();
    const bool typed = key_types_text(e);
    int cell_table = -1, cell_row = -1, cell_col = -1;
    if (typed && !in_doc && !read_only() && isEnabled() && edited_cell(cell_table, cell_row, cell_col)) {
        // Cells are edited in the table dialog: the key opens it at this
        // cell and goes on to it there, as after a double-click.
        if (m_passing_cell_key || !m_delegate || !m_delegate->hold_keys_for_dialog())
            return;
        // sendEvent delivers at once. If the key comes back to this editor instead of the dialog,
        // the flag makes the nested call return rather than send it again without end.
        m_passing_cell_key = true;
        QCoreApplication::sendEvent(this, e);
        m_passing_cell_key = false;
        // The dialog opens later from the main thread, and the editor may have been destroyed by
        // then; the QPointer turns null in that case and the call is dropped.
        QPointer<TkqRVEditor> self(this);
        TkqThread::dispatch_to_main_thread([self, cell_table, cell_row, cell_col] {
            if (self)
                self->edit_table(cell_table, cell_row, cell_col);
        });
        return;
    }
    // True once this function has opened a batch, which end_update further down must close.
    bool began = false;
    // -1 stands for a selection. It matches no stored position, so neither stepping over a closer
    // nor moving the closers along applies.
    const int caret_before = selection_exists() ? -1 : caret_abs_pos();
    m_pair_inserted_by_key = false;
    // Comes before any insertion, so a typed closer that is already there moves the caret instead
    // of being doubled. Stepping over ")" may complete a link just as typing it does.
    if (typed && editable && caret_before > 0 && step_over_pair_closer(text)) {
        if (text == QLatin1String(")"))
            convert_typed_link();
        return;
    }

    // The gate is asked once for the line feed before anything is touched. If process_enter uses
    // the key, the closers move along and the base class is never reached; otherwise a batch is
    // opened for its line feed. Enter with Shift skips all this.
    if (enter && editable && !(mods & Qt::ShiftModifier)) {
        if (!can_edit(QStringLiteral("\n"), false, false))
            return;
        m_last_edited_time = tick_count();
        drop_empty_pair_at_caret();
        if (process_enter()) {
            pair_closers_follow_enter(caret_before);
            make_cursor_visible();
            return;
        }
        begin_update(true);
        began = true;
    } else if (key == Qt::Key_Backspace && editable) {
        if (!can_edit(QString(), true, false))
            return;
        m_last_edited_time = tick_count();
        if (process_backspace())
            return;
        begin_update(true);
        began = true;
        extend_marker_selection(false, false);
    } else if (key == Qt::Key_Delete && editable) {
        if (!can_edit(QString(), false, true))
            return;
        m_last_edited_time = tick_count();
        // A pending closing mark is the first thing Delete takes, and the key is then used up.
        if (!selection_exists() && remove_auto_insert())
            return;
        if (process_delete())
            return;
        begin_update(true);
        began = true;
        int s, end;
        bool inverted;
        get_sel_bounds(s, end, inverted);
        // The selection may grow over the next marker only when it stays within one paragraph; one
        // that already spans several is deleted as it is.
        if (end <= para_of_pos(*this, s).end_pos)
            extend_marker_selection(true, false);
    } else if (key == Qt::Key_Right && !(mods & Qt::ShiftModifier) && !selection_exists() && in_doc) {
        // The result is positive only when the caret touches a pending mark; Right then accepts it
        // and lands behind it. Otherwise the key moves the caret as usual.
        const int behind = confirm_auto_insert(caret_abs_pos());
        if (behind > 0)
            return;
    } else if (key == Qt::Key_Home && !(mods & ~Qt::ShiftModifier) && home_past_number(mods & Qt::ShiftModifier)) {
        return;
    } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Typing never inserts a tab; list levels come from the host.
        if (key == Qt::Key_Tab && in_doc)
            confirm_auto_insert(caret_abs_pos());
        return;
    } else if (typed && selection_exists() && editable) {
        // The typed character replaces the selection inside one batch.
        begin_update(true);
        began = true;
    }

    // None of these four keys has opened a batch above, so returning here leaves nothing
    // unbalanced.
    if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) &&
        option().typewriter_mode() && typewriter_key(e))
        return;

    // A key the gate refuses changes nothing and is not reported.
    int changes = 0;
    // The lambda holds a reference to the local counter, so the connection must be cut before this
    // function ends. There is no return between here and the disconnect, and a new one must not be
    // added without cutting it first.
    const QMetaObject::Connection counting =
        began ? connect(this, &RtView::changed, this, [&changes] { ++changes; }) : QMetaObject::Connection();
    bool handled = false;
    if (typed && editable && option().complete_quotes()) {
        if (const editor_typing::PairRow *row = editor_typing::pair_for(text)) {
            m_last_enter_spec_key = QString::fromUtf16(row->closing);
            // For ’ and ” the opening quote is typed instead, and the base class must not see the
            // key, or both would appear.
            if (*row->instead) {
                typed_text(QString::fromUtf16(row->instead));
                handled = true;
            }
        }
    }
    // The palette opens on the slash key itself, not on a shifted or
    // commanded one.
    if (typed && key == Qt::Key_Slash && text == QLatin1String("/") &&
        !(mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)))
        open_insight_on_slash(false);
    if (!handled)
        RtView::keyPressEvent(e);
    if (!began)
        m_last_enter_spec_key.clear(); // the change that would take it was refused

    // An Enter left to the base class has split the paragraph, and the half above the caret needs
    // its styles again.
    if (enter && editable)
        scan_previous_para();
    if (began) {
        disconnect(counting);
        // Restyling and reporting happen only if the text really changed, but the batch is closed
        // either way. The partner goes in after end_update, once the replacement of the selection
        // is complete.
        if (changes > 0) {
            if (!m_undoing && !m_redoing)
                scan_caret_para();
            update_and_check(caret_abs_pos());
        }
        end_update();
        if (changes > 0 && !m_last_enter_spec_key.isEmpty() && !m_auto_pairing)
            insert_pending_pair();
        m_last_enter_spec_key.clear();
    }
    // The partners ahead stay steppable while the caret only types on
    // before them.
    // A modifier alone (the Shift of a typed ")") changes neither.
    const bool modifier_only = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
                               key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
    if (!m_pair_inserted_by_key && !m_pair_closers.isEmpty() && !modifier_only) {
        // With a closer waiting at 10, typing "a" moves the caret to 11, which is 10 plus the
        // text's length, and the closer's position follows to 11. Any other outcome, such as an
        // arrow key, makes the editor forget the closers, and a closer typed later is inserted
        // normally.
        if (typed && caret_before == m_pair_closers_pos && !selection_exists() &&
            caret_abs_pos() == caret_before + int(text.size()))
            m_pair_closers_pos = caret_abs_pos();
        else if (!(enter && pair_closers_follow_enter(caret_before)))
            m_pair_closers.clear();
    }
    m_pair_inserted_by_key = false;
    if (typed && editable && text == QLatin1String(")") && !selection_exists())
        convert_typed_link();
}

// Enter between an opener and its partner takes the partner down with the
// caret (behind a continued block's marker): it stays the one a typed
// closer steps over.
bool TkqRVEditor::pair_closers_follow_enter(int caret_before)
{
    // For "- (a)" starting at 1, Enter in front of ")" moves the caret from 5 to 8, behind "\n- ",
    // and the stored position becomes 8. The text at the new caret is compared first, so the
    // closers are followed only if they really arrived there.
    if (m_pair_closers.isEmpty() || caret_before != m_pair_closers_pos || selection_exists())
        return false;
    const int caret = caret_abs_pos();
    if (caret <= caret_before || range_position_text(caret, caret + int(m_pair_closers.size())) != m_pair_closers)
        return false;
    m_pair_closers_pos = caret;
    return true;
}

bool TkqRVEditor::step_over_pair_closer(const QString &text)
{
    // m_pair_closers lists nested partners with the nearest first. With "])" waiting at 10, typing
    // "]" moves the caret to 11 and leaves ")" waiting there. The document is checked as well as
    // the stored text, since the character may have changed meanwhile.
    if (m_pair_closers.isEmpty() || text.size() != 1 || !m_pair_closers.startsWith(text) || !option().complete_quotes())
        return false;
    const int caret = caret_abs_pos();
    if (caret != m_pair_closers_pos || range_position_text(caret, caret + 1) != text)
        return false;
    set_sel_bounds(caret + 1, caret + 1);
    m_pair_closers.remove(0, 1);
    m_pair_closers_pos = caret + 1;
    return true;
}

void TkqRVEditor::convert_typed_link()
{
    // Called after a ")" was typed or stepped over, so the caret stands right behind a possible
    // link.
    if (selection_exists() || &caret_data() != &document() || !isEnabled() || read_only())
        return;
    const int caret = caret_abs_pos();
    // The paragraph before the caret, a NUL for each object, so that its
    // length is the positions' distance.
    QString before = range_position_text(std::max(1, caret - 4000), caret);
    // At most 4000 positions are looked at, cut to the current line. Without a line feed
    // lastIndexOf gives -1, and mid(0) keeps everything.
    before = before.mid(before.lastIndexOf(QLatin1Char('\n')) + 1);
    // As a pasted link reads: "[text](address)" or with a quoted title.
    static const QRegularExpression typed_link(
        QStringLiteral("\\[([^\\]\\x{0}\\n]+)\\]\\(([^)\\s\\x{0}]+)(?:\\s+\"([^\"\\x{0}]*)\")?\\)$"));
    const QRegularExpressionMatch match = typed_link.match(before);
    if (!match.hasMatch())
        return;
    // An escaped bracket is text, not a link.
    const qsizetype at = match.capturedStart(0);
    if (at > 0 && before.at(at - 1) == QLatin1Char('\\'))
        return;
    // The pattern excludes the NUL of an object, so the match length equals the distance in
    // positions: "[a](b)" with the caret at 20 starts at 14.
    const int from = caret - int(match.capturedLength(0));
    if (!can_edit(QString(), false, false))
        return;
    // The typed source is selected and insert_link puts the link in its place, both within one
    // batch.
    begin_update();
    set_sel_bounds_no_scroll(from, caret);
    insert_link(match.captured(1), match.captured(2), match.captured(3));
    end_update();
}

void TkqRVEditor::keyReleaseEvent(QKeyEvent *e)
{
    // The same scan code test as on pressing, so that each Shift clears the flag it set.
    switch (e->key()) {
    case Qt::Key_Control:
        m_pressing_ctrl = false;
        break;
    case Qt::Key_Alt:
        // Releasing Alt also ends the Ctrl state, even if Ctrl was pressed on its own.
        m_pressing_ctrl_alt = false;
        m_pressing_ctrl = false;
        break;
    case Qt::Key_Shift:
        if (e->nativeScanCode() == editor_typing::RIGHT_SHIFT_SCAN_CODE)
            m_pressing_right_shift = false;
        else
            m_pressing_left_shift = false;
        break;
    default:
        break;
    }
    RtView::keyReleaseEvent(e);
}
