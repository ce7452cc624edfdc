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
    void removed(int at, int count)
    {
        start = editor_typing::shifted(start, at, count);
        end = editor_typing::shifted(end, at, count);
    }
};

} // namespace editor_typing_lists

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
    PrevLevel pl_kind = pos == 1 ? PrevLevel::none : PrevLevel::unset;
    int pl = 0;
    int pn = -1; // none
    bool met = false;
    bool began = false;
    editor_typing_lists::SelTrack sel;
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

    for (int k = 0; para < doc.para_count(); ++k, ++para) {
        // Plain paragraphs cost only a look at their first item.
        const int first_style = doc.item_style(doc.para_first_item(para));
        if (first_style != STYLE_BULLET_FLAG && first_style != STYLE_NUMBER_FLAG) {
            pn = -1;
            pl_kind = PrevLevel::none;
            if (met)
                break;
            continue;
        }
        const TkqTypingPara p = editor_typing::para_at(*this, para);
        if (p.bullet()) {
            met = true;
            const int level = p.level();
            if (pl_kind == PrevLevel::level && level - pl >= 2) {
                replace_start(p, level - pl - 1, QString());
                pl += 1;
            } else if (pl_kind == PrevLevel::none && level > 0) {
                replace_start(p, level, QString());
                pl_kind = PrevLevel::level;
                pl = 0;
            } else {
                if (k >= 5)
                    break;
                pl_kind = PrevLevel::level;
                pl = level;
            }
            pn = -1;
        } else {
            met = true;
            const int number = editor_typing::ordered_number(*this, p);
            if (pn < 0 || number == pn + 1) {
                if (k >= 5)
                    break;
                pn = number;
            } else {
                const int dot = int(p.text.indexOf(QStringLiteral(". ")));
                if (dot > 0)
                    replace_start(p, dot, QString::number(pn + 1));
                pn += 1;
            }
            pl_kind = PrevLevel::none;
        }
    }
    if (!began)
        return;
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
        set_sel_bounds_no_scroll(sel.start + (first_indented ? 1 : 0), sel.end + tabs, false, sel.inverted);
        m_last_scan_pos = std::max(1, s0 - 1);
        update_and_check(m_last_scan_pos);
    }
    end_undo_group();
    end_update();
}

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
            unfold_list_item(p.first);
            p = editor_typing::para_at(*this, para);
        }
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
    auto [s, e, inverted] = editor_typing::sel_bounds(*this);
    if (confirm_auto_insert(e) > 0)
        return true;
    if (editor_typing_lists::selection_in_list(*this)) {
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
