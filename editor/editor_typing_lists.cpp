// List numbers and levels: ordered items renumbered after every change,
// levels that jump pulled back to one step, and the host's Tab and
// Shift+Tab list commands.

#include "editor/typing_para.h"

#include <QtWidgets/QApplication>

namespace editor_typing_lists {

// The walk's memory of the paragraph before.
enum class PrevLevel { unset, none, level };

// Selection bounds kept across edits at paragraph starts.
struct SelTrack {
    int start = 0;
    int end = 0;
    bool inverted = false;
    // A negative count stands for text that grew. Both bounds go through the same shift, so
    // callers report each edit once, right after making it and with the position it was made at.
    void removed(int at, int count)
    {
        start = editor_typing::shifted(start, at, count);
        end = editor_typing::shifted(end, at, count);
    }
};

} // namespace editor_typing_lists

// Walks down from the paragraph holding pos and corrects each list item against what the walk has
// remembered of those above it. The paragraphs above pos are not read, so the first numbered item
// met keeps its number and sets the count for the rest.
void TkqRVEditor::renumber_ordered_lists(int pos, bool quiet)
{
    using editor_typing_lists::PrevLevel;
    const RtDocument &doc = document();
    pos = std::max(pos, 1);
    if (doc.item_count() == 0 || pos >= get_last_pos())
        return;
    const RtPosition at = pos_to_item(pos);
    if (at.item < 0)
        return;
    int para = doc.para_of_item(at.item);
    // At position 1 nothing stands above, so a first bullet is held to level 0. Elsewhere the
    // state stays unset, and the first bullet met keeps its level because the one above it is
    // unknown.
    PrevLevel pl_kind = pos == 1 ? PrevLevel::none : PrevLevel::unset;
    int pl = 0;
    bool met = false;
    bool began = false;
    editor_typing_lists::SelTrack sel;
    // Opened only at the first correction, so a walk that finds nothing wrong leaves no undo step.
    // The bounds must be read before that first edit moves them.
    auto begin = [&] {
        if (began)
            return;
        began = true;
        get_sel_bounds(sel.start, sel.end, sel.inverted);
        begin_update();
        begin_undo_group(QStringLiteral("check"));
    };
    auto replace_start = [&](const TkqTypingPara &p, int count, const QString &by) {
        begin();
        replace_range(p.start_pos, p.start_pos + count, by);
        sel.removed(p.start_pos, count - int(by.size()));
        restyle_para(pos_to_item(p.start_pos).item, false);
    };

    // The number of the last numbered item at each level of the list met;
    // -1 where an item of another kind or none stands.
    QList<int> numbers;
    // k counts every paragraph walked, plain ones too. From the sixth on, the first item that
    // needs no correction ends the walk, while a run of wrong items is followed as far as it goes.
    for (int k = 0; para < doc.para_count(); ++k, ++para) {
        // Plain paragraphs cost only a look at their first item.
        const int first_item = doc.para_first_item(para);
        const int first_style = doc.item_style(first_item);
        // A numbered item's leading tabs are hidden text before its number.
        const bool nested_number = first_style == STYLE_HIDDEN && first_item < doc.para_last_item(para) &&
                                   doc.item_style(first_item + 1) == STYLE_NUMBER_FLAG;
        if (first_style != STYLE_BULLET_FLAG && first_style != STYLE_NUMBER_FLAG && !nested_number) {
            numbers.clear();
            pl_kind = PrevLevel::none;
            // Plain paragraphs ahead of the first list are skipped; one after it ends the walk, so
            // later lists are left alone.
            if (met)
                break;
            continue;
        }
        const TkqTypingPara p = editor_typing::para_at(*this, para);
        int level = p.level();
        if (p.bullet()) {
            met = true;
            if (pl_kind == PrevLevel::level && level - pl >= 2) {
                // With the item above at level 0 and this one at level 3, 3 - 0 - 1 = 2 leading
                // characters go and the item lands on level 1.
                replace_start(p, level - pl - 1, QString());
                level = pl + 1;
            } else if (pl_kind == PrevLevel::none && level > 0) {
                replace_start(p, level, QString());
                level = 0;
            } else if (k >= 5) {
                break;
            }
        }
        int number = -1;
        if (!p.bullet()) {
            met = true;
            const int dot = int(p.text.indexOf(QStringLiteral(". ")));
            // A nested number is read from the text between the leading tabs and the dot: at level
            // 2, "\t\t12. x" has its dot at 4, so two characters from offset 2 give 12.
            number = level == 0 ? editor_typing::ordered_number(*this, p) : p.text.mid(level, dot - level).toInt();
            // With no earlier number at this level, the item's own number is accepted as the
            // start: 3 followed by 7 becomes 3, 4.
            const int before = level < numbers.size() ? numbers[level] : -1;
            if (before >= 0 && number != before + 1) {
                if (dot > level) {
                    const QString by = QString::number(before + 1);
                    begin();
                    replace_range(p.start_pos + level, p.start_pos + dot, by);
                    // Going from 9 to 10 passes 1 - 2 = -1, since the text has grown by one
                    // character.
                    sel.removed(p.start_pos + level, dot - level - int(by.size()));
                    restyle_para(pos_to_item(p.start_pos).item, false);
                }
                number = before + 1;
            } else if (k >= 5) {
                break;
            }
        }
        // An item ends the lists deeper than it; a numbered one goes on
        // counting at its own level, a bullet stops that count.
        numbers.resize(level + 1, -1);
        numbers[level] = number;
        pl_kind = PrevLevel::level;
        pl = level;
    }
    if (!began)
        return;
    // Restored before the batch closes, because end_update tells the host where the caret stands.
    set_sel_bounds_no_scroll(sel.start, sel.end, false, sel.inverted);
    end_undo_group();
    end_update(!quiet);
}

// ---- List levels ----

void TkqRVEditor::inc_list_level()
{
    if (caret_item() < 0 || &caret_data() != &document())
        return;
    editor_typing_lists::SelTrack sel;
    get_sel_bounds(sel.start, sel.end, sel.inverted);
    const int s0 = sel.start;
    const RtDocument &doc = document();
    const int first_para = doc.para_of_item(pos_to_item(sel.start).item);
    const int last_para = doc.para_of_item(pos_to_item(sel.end).item);
    begin_update();
    begin_undo_group(ai_block_at(sel.start, sel.end) >= 0 ? QStringLiteral("ai_editing") : QStringLiteral("inclist"));
    int tabs = 0;
    bool first_indented = false;
    for (int para = first_para; para <= last_para; ++para) {
        TkqTypingPara p = editor_typing::para_at(*this, para);
        if (!p.bullet() || p.text.isEmpty())
            continue;
        const TkqTypingPara prev = editor_typing::para_at(*this, para - 1);
        // An item may be at most one level below the one above it. The first that cannot go deeper
        // ends the loop, but the indents already made stay.
        if (!prev.valid() || !prev.bullet() || prev.level() < p.level())
            break;
        if (p.folded) {
            unfold_list_item(p.first);
            p = editor_typing::para_at(*this, para);
        }
        replace_range(p.start_pos, p.start_pos, QStringLiteral("\t"));
        restyle_para(pos_to_item(p.start_pos).item, false);
        ++tabs;
        if (para == first_para)
            first_indented = true;
    }
    if (tabs > 0) {
        // With three items indented, the start moves by 1 and the end by 3, one for each tab put
        // in before it.
        set_sel_bounds_no_scroll(sel.start + (first_indented ? 1 : 0), sel.end + tabs, false, sel.inverted);
        // Must be set before the update, which hands this position to the host along with the
        // text.
        m_last_scan_pos = std::max(1, s0 - 1);
        update_and_check(m_last_scan_pos);
    }
    end_undo_group();
    end_update();
}

// Goes from bottom to top, so an edit leaves the positions of the paragraphs still to come
// unchanged. It also keeps a selected child from moving twice: a level 2 child is already at level
// 1 when its level 1 parent is handled, and no longer counts as deeper.
void TkqRVEditor::dec_list_level(bool outdent_top)
{
    if (caret_item() < 0 || &caret_data() != &document())
        return;
    editor_typing_lists::SelTrack sel;
    get_sel_bounds(sel.start, sel.end, sel.inverted);
    const RtDocument &doc = document();
    const int first_para = doc.para_of_item(pos_to_item(sel.start).item);
    const int last_para = doc.para_of_item(pos_to_item(sel.end).item);
    begin_update();
    begin_undo_group(ai_block_at(sel.start, sel.end) >= 0 ? QStringLiteral("ai_editing") : QStringLiteral("declist"));
    bool changed = false;
    for (int para = last_para; para >= first_para; --para) {
        TkqTypingPara p = editor_typing::para_at(*this, para);
        if (!p.bullet())
            break;
        const int level = p.level();
        if (level == 0 && !outdent_top)
            continue;
        if (p.folded) {
            // p was read before the unfolding, so it is read again before its start position is
            // used.
            unfold_list_item(p.first);
            p = editor_typing::para_at(*this, para);
        }
        // A nested item loses one leading character; a top-level one loses the two that open it
        // and stops being that list item.
        const int count = level > 0 ? 1 : 2;
        replace_range(p.start_pos, p.start_pos + count, QString());
        sel.removed(p.start_pos, count);
        restyle_para(pos_to_item(p.start_pos).item, false);
        changed = true;
        // The item's children move out with it.
        for (int child = para + 1; child < doc.para_count(); ++child) {
            const TkqTypingPara c = editor_typing::para_at(*this, child);
            if (!c.bullet() || c.level() <= level)
                break;
            replace_range(c.start_pos, c.start_pos + 1, QString());
            // The start needs no shift, as children lie below para and the selection begins no
            // lower than that. Children past the selection leave its end alone too.
            if (c.start_pos < sel.end)
                sel.end = editor_typing::shifted(sel.end, c.start_pos, 1);
            restyle_para(pos_to_item(c.start_pos).item, false);
        }
    }
    if (changed) {
        set_sel_bounds_no_scroll(sel.start, sel.end, false, sel.inverted);
        m_last_scan_pos = sel.start;
        update_and_check(sel.start);
    }
    end_undo_group();
    end_update();
}

namespace editor_typing_lists {

// Whether the selection holds only list items (nothing selected counts).
bool selection_in_list(TkqRVEditor &ed)
{
    int s, e;
    bool inverted;
    ed.get_sel_bounds(s, e, inverted);
    // A bare caret passes even in plain text; the list commands then find no item in its paragraph
    // and change nothing.
    if (s == e)
        return true;
    const RtDocument &doc = ed.document();
    const int first = doc.para_of_item(ed.pos_to_item(s).item);
    const int last = doc.para_of_item(ed.pos_to_item(e).item);
    for (int para = first; para <= last; ++para)
        if (!editor_typing::para_at(ed, para).bullet())
            return false;
    return true;
}

} // namespace editor_typing_lists

bool TkqRVEditor::pre_process_for_tab()
{
    // Confirming a pending insertion uses up the key, so the same Tab does not indent as well.
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    if (confirm_auto_insert(e) > 0)
        return true;
    if (editor_typing_lists::selection_in_list(*this)) {
        // The guarded pointer turns null if the edit destroys the widget. Focus goes back only to
        // a control that the document still holds.
        QPointer<QWidget> focused = QApplication::focusWidget();
        inc_list_level();
        if (focused && focused != this && isAncestorOf(focused) && document().find_control(focused) >= 0)
            focused->setFocus();
    }
    return true;
}

bool TkqRVEditor::pre_process_for_backtab()
{
    if (editor_typing_lists::selection_in_list(*this))
        dec_list_level(false);
    return true;
}
