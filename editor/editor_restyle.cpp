// The live re-parse: after an edit, a paragraph's text is read again and the
// styles of its characters follow what the dialect says, in place.

#include "editor/attachment_item.h"
#include "editor/line_layout.h"
#include "editor/rv_editor.h"

#include "core/guid.h"
#include "platform/richview/positions.h"

#include <algorithm>

namespace {

// Hint on the first item of a folded paragraph. reparse_para clears the hints of the whole
// paragraph, so it reads this one beforehand and sets it again afterwards.
const QString FOLDED_HINT = QStringLiteral("folded");

// One item with another style is enough for false. The any flag keeps an empty item range from
// counting as hidden.
bool para_all_hidden(const RtDocument &doc, int first)
{
    const int last = doc.para_end_item(first);
    bool any = false;
    for (int i = first; i <= last; ++i) {
        if (doc.item_style(i) != STYLE_HIDDEN)
            return false;
        any = true;
    }
    return any;
}

} // namespace

// Shared with the line parser (editor_content.cpp).
struct TkqParaShape;

// Selects from before the first item to after the last, so that the style calls that follow cover
// the whole paragraph. The caller's selection is lost here; restyle_para puts it back.
void TkqRVEditor::select_para_items(int item)
{
    const RtDocument &doc = document();
    if (item < 0 || item >= doc.item_count())
        return;
    const int first = doc.para_start_item(item);
    const int last = doc.para_end_item(item);
    set_selection_bounds({first, doc.offset_before(first)}, {last, doc.offset_after(last)}, false, !in_batch());
}

// The range is in document positions and half open: to is not styled. It works through the
// selection, which stays on the range afterwards.
void TkqRVEditor::apply_text_style_range(int from, int to, int style)
{
    if (style < 0 || to <= from)
        return;
    const RtPosition a = pos_to_item(from);
    const RtPosition b = pos_to_item(to);
    if (a.item < 0)
        return;
    set_selection_bounds(a, b, false, false);
    apply_style_conversion(style, false);
}

// Only stores the mark. restyle_para refreshes its position before each re-read, and reparse_para
// gives it STYLE_EDITOR_MARKER for as long as the text found there still equals this one.
void TkqRVEditor::set_pending_closing_mark(const QString &text, int pos, int len)
{
    m_inserting_nd = text;
    m_nd_pos = pos;
    m_nd_len = len;
}

// Must be called before each change made during a re-style. The first call opens the batch and
// locks selection events, further calls do nothing, and restyle_para closes both once at its end.
void TkqRVEditor::restyle_edit()
{
    if (m_restyle_edits)
        return;
    m_restyle_edits = true;
    begin_batch();
    lock_selection_events();
}

// Takes a paragraph index, not an item index, and gives 1 when there is no such paragraph.
int TkqRVEditor::para_start_pos(int para) const
{
    const int first = document().para_first_item(para);
    return first < 0 ? 1 : item_to_pos(first, document().offset_before(first));
}

// Returns how many positions the paragraph lost because markup became objects. Callers must
// subtract this from positions they hold behind the paragraph.
int TkqRVEditor::restyle_para(int item, bool scan_objects)
{
    RtDocument &doc = document();
    if (item < 0 || item >= doc.item_count())
        return 0;
    int first = doc.para_start_item(item);
    // Hidden paragraphs (folded away) are left alone.
    if (para_all_hidden(doc, first))
        return 0;

    // Taken before any change. Edits happen only from here onwards, so this position stays valid
    // while item indexes may not.
    const int start_pos = item_to_pos(first, doc.offset_before(first));

    // The pending closing mark follows its item.
    if (m_nd_pos >= 0) {
        // Text put in before the mark moves it, so its position is read anew from the first item
        // in marker style. Without such an item the old position stays, and the text comparison in
        // reparse_para decides.
        const int last = doc.para_end_item(first);
        for (int i = first; i <= last; ++i)
            if (doc.item_style(i) == STYLE_EDITOR_MARKER) {
                m_nd_pos = item_to_pos(i, doc.offset_before(i));
                m_nd_len = doc.item_length(i);
                break;
            }
    }

    // The caret and selection come back where they were.
    RtPosition anchor, caret;
    raw_selection_bounds(anchor, caret);
    // Positions are kept as numbers because re-styling can split or replace items. If the caret is
    // in another document's data, -1 is kept and no selection is restored.
    const bool in_doc = &caret_data() == &doc;
    const int anchor_pos = in_doc && anchor.item >= 0 ? item_to_pos(anchor.item, anchor.offset) : -1;
    const int caret_pos = in_doc && caret.item >= 0 ? item_to_pos(caret.item, caret.offset) : -1;

    // The batch starts with the first change: a keystroke that changes no
    // style costs no layout here.
    m_restyle_edits = false;
    int shrink = 0;
    if (doc.item_style(first) == rt_item_table) {
        if (doc.item_para_style(first) != PARA_TABLE) {
            restyle_edit();
            select_para_items(first);
            apply_para_style(PARA_TABLE, false);
        }
    } else {
        const QString text = para_text(first, false);
        if (text.isEmpty()) {
            restyle_edit();
            select_para_items(first);
            apply_style_conversion(STYLE_NORMAL, false);
            if (doc.item_para_style(first) != PARA_PLAIN)
                apply_para_style(PARA_PLAIN, false);
            // The style change may have altered the items, so the first one is looked up again,
            // clamped to the item count. An empty paragraph keeps no id, hence the cleared tag.
            first = doc.para_start_item(std::min(first, doc.item_count() - 1));
            doc.set_item_tag(first, QString());
        } else {
            // The line below is needed because the paragraph style of code and list lines depends
            // on whether the block continues there.
            const int para = doc.para_of_item(first);
            const int next_first = doc.para_first_item(para + 1);
            const QString next_text = next_first >= 0 ? para_text(next_first, false) : QString();
            shrink = reparse_para(text, next_text, scan_objects, first, start_pos);
        }
    }
    if (m_restyle_edits) {
        // With start_pos 10 and a shrink of 4, position 20 becomes 16, while 12 would become 8 and
        // is held at 10. Positions up to the start do not move.
        auto fix = [&](int pos) { return pos > start_pos ? std::max(start_pos, pos - shrink) : pos; };
        if (caret_pos >= 0)
            set_selection_bounds(pos_to_item(fix(anchor_pos)), pos_to_item(fix(caret_pos)), false, false);
        // The selection is restored while its events are still locked, so the temporary selections
        // stay unreported; the caret is reported once, after the batch has ended.
        unlock_selection_events();
        end_batch();
        m_restyle_edits = false;
        report_caret_moved_in_batch();
    }
    m_last_scan_pos = start_pos;
    return shrink;
}

// Works in two readings: the first turns markup into objects, the second reads the shortened text
// with each object as one NUL and sets paragraph style, character styles, tags and alignment.
// Returns the positions lost in the first.
int TkqRVEditor::reparse_para(const QString &text, const QString &next_text, bool scan_objects, int first_item,
                              int start_pos)
{
    RtDocument &doc = document();
    // Tag and hint are read before anything changes, since the inserts can replace the first item
    // and the loop near the end overwrites both.
    const QString old_tag = doc.item_tag(first_item);
    const bool was_folded = doc.item_hint(first_item) == FOLDED_HINT;
    int shrink = 0;

    // Markup typed or pasted as text becomes objects, from the last back so
    // the positions of the earlier ones hold.
    if (scan_objects) {
        TkqScanOptions options;
        options.nul_is_object = true;
        const TkqStyledLine styled = style_line(text, options);
        std::vector<const TkqStyleRange *> objects;
        for (const TkqStyleRange &r : styled.ranges)
            if (is_object_style(r.style))
                objects.push_back(&r);
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            const TkqStyleRange &r = **it;
            const QString markup = text.mid(r.start, r.length);
            restyle_edit();
            set_selection_bounds(
                pos_to_item(start_pos + r.start), pos_to_item(start_pos + r.start + r.length), false, false);
            if (r.style == OBJECT_TABLE) {
                // The object takes one position, so markup of 12 characters shortens the paragraph
                // by 11. Nothing is counted when the insert fails, as the text is then taken to be
                // still there.
                if (insert_table_item(markup, make_table_item(r.att ? r.att->key : QString()), PARA_TABLE))
                    shrink += r.length - 1;
            } else {
                TkqAttachmentItem *control = make_attachment(r.style, r.att);
                const RtVAlign valign = control_valign(control);
                if (insert_control(markup, control, valign))
                    shrink += r.length - 1;
            }
        }
        if (shrink > 0) {
            // The inserts may have changed the item indexes, so the first item is found again from
            // the unmoved start position.
            first_item = pos_to_item(start_pos).item;
            if (first_item < 0)
                return shrink;
            first_item = doc.para_start_item(first_item);
            // A table that took the whole paragraph's place keeps its style.
            if (doc.item_style(first_item) == rt_item_table)
                return shrink;
        }
    }

    const QString now = shrink > 0 ? para_text(first_item, false) : text;
    TkqScanOptions options;
    options.scan_objects = false;
    options.nul_is_object = true;
    const TkqStyledLine styled = style_line(now, options);
    const TkqLineInfo &info = styled.info;

    // The paragraph style.
    int para_style = PARA_PLAIN;
    // Stays empty for lines without a paragraph id; only headings, bullets and numbered lines fill
    // it.
    QString tag_suffix;
    std::vector<TkqLinePiece> pieces;
    if (info.kind == TkqLineKind::divider) {
        para_style = PARA_DIVIDER;
        pieces.push_back({0, int(now.size()), STYLE_DIVIDER, true, nullptr});
        if (m_nd_pos >= start_pos && m_nd_pos < start_pos + now.size())
            m_nd_pos = -1; // the pending mark no longer stands as typed
    } else {
        switch (info.kind) {
        case TkqLineKind::heading:
            para_style = heading_para_style(info.level);
            tag_suffix = QStringLiteral("_heading");
            break;
        case TkqLineKind::quote:
            para_style = PARA_QUOTE;
            break;
        case TkqLineKind::comment_block:
            para_style = PARA_COMMENT_BLOCK;
            break;
        case TkqLineKind::code:
            para_style = code_para_style(next_text.startsWith(QLatin1String("`` ")));
            break;
        case TkqLineKind::bullet: {
            // Counts only blanks among the first info.level characters: at level 2, two blanks
            // give 2 and two tabs give 0.
            int spaces = 0;
            for (int i = 0; i < info.level; ++i)
                if (now[i] == QLatin1Char(' '))
                    ++spaces;
            // The last argument is true when the next line is no bullet, so this line ends the
            // list.
            para_style = unordered_list_para_style(info.level, spaces, bullet_level_of(next_text) < 0);
            tag_suffix = QLatin1Char('_') + QString::number(info.level) + QStringLiteral("_unorderlist");
            break;
        }
        case TkqLineKind::numbered: {
            int level = 0;
            para_style = ordered_list_para_style(info.number, info.level, ordered_number_of(next_text, level) < 0);
            tag_suffix = QLatin1Char('_') + QString::number(info.number) + QStringLiteral("_orderedlist");
            break;
        }
        default:
            break;
        }
        pieces = layout_line_ranges(styled.ranges, int(now.size()), styled.text_style);
    }

    // The pending closing mark keeps its own style while it stands as typed.
    int nd_from = -1, nd_to = -1;
    if (m_nd_pos >= start_pos && m_nd_len > 0 && !m_inserting_nd.isEmpty()) {
        // With start_pos 10, a mark at 14 and length 2, the range is 4 to 6 in the line. If the
        // text there has changed, the range stays unset and the mark is styled like its
        // surroundings.
        const int at = m_nd_pos - start_pos;
        if (at + m_nd_len <= now.size() && now.mid(at, m_nd_len) == m_inserting_nd) {
            nd_from = at;
            nd_to = at + m_nd_len;
        }
    }

    if (doc.item_para_style(first_item) != para_style) {
        restyle_edit();
        select_para_items(first_item);
        apply_para_style(para_style, false);
    }

    // The styles the characters have now, to touch only what changes.
    std::vector<int> current(now.size(), -1);
    {
        // k runs over the characters of the line across its items. Places no item fills stay -1,
        // and apply ignores them.
        int k = 0;
        const int last = doc.para_end_item(first_item);
        for (int i = first_item; i <= last && k < int(current.size()); ++i) {
            const int len = doc.item_length(i);
            const int style = doc.item_style(i);
            if (style == rt_item_table)
                continue;
            for (int j = 0; j < len && k < int(current.size()); ++j)
                current[k++] = style;
        }
    }
    auto apply = [&](int from, int to, int style) {
        if (to <= from)
            return;
        // One differing character re-styles the whole range; if none differs, no batch is opened.
        bool differs = false;
        for (int k = from; k < to && !differs; ++k)
            differs = current[k] >= 0 && current[k] != style;
        if (!differs)
            return;
        restyle_edit();
        apply_text_style_range(start_pos + from, start_pos + to, style);
    };
    for (const TkqLinePiece &piece : pieces) {
        if (is_object_style(piece.style))
            continue;
        // The piece is styled around the mark, so the mark does not change style and back on each
        // re-read. A piece from 0 to 10 with a mark from 4 to 6 gives 0 to 4 and 6 to 10; an empty
        // side is dropped by apply.
        if (nd_from >= 0 && piece.start < nd_to && nd_from < piece.start + piece.length) {
            apply(piece.start, std::max(piece.start, nd_from), piece.style);
            apply(std::min(piece.start + piece.length, nd_to), piece.start + piece.length, piece.style);
        } else {
            apply(piece.start, piece.start + piece.length, piece.style);
        }
    }
    if (nd_from >= 0)
        apply(nd_from, nd_to, STYLE_EDITOR_MARKER);

    // The paragraph id: a heading keeps its guid, a list item too unless a
    // new id is asked for; tags are never undo steps.
    first_item = doc.para_start_item(std::min(first_item, doc.item_count() - 1));
    QString tag;
    if (!tag_suffix.isEmpty()) {
        // The id is the first 36 characters of the tag, so a bullet turned into a heading keeps it
        // under a new suffix. A shorter tag holds no id and gets a fresh one.
        QString guid = old_tag.size() >= 36 ? old_tag.left(36) : QString();
        if (guid.isEmpty() || (info.kind != TkqLineKind::heading && m_force_to_generate_new_para_id))
            guid = new_guid_text(true);
        tag = guid + tag_suffix;
    }
    const int last = doc.para_end_item(first_item);
    for (int i = first_item; i <= last; ++i) {
        // Besides the first item, only text items whose style differs from the line's base style
        // carry the tag; the others are cleared.
        const bool marked = i == first_item || (doc.is_text_item(i) && doc.item_style(i) != styled.text_style);
        doc.set_item_tag(i, marked ? tag : QString());
        doc.set_item_hint(i, QString());
    }
    if (was_folded && !m_undoing && !m_redoing)
        doc.set_item_hint(first_item, FOLDED_HINT);

    // Controls in the paragraph line up the way a loaded line would.
    if (now.contains(QChar(0))) {
        // Both flags are needed before any alignment is set, hence two loops. A picture shown as a
        // tag or missing does not count as a normal image.
        bool only_controls = true;
        bool normal_image = false;
        for (int i = first_item; i <= last; ++i) {
            if (doc.is_text_item(i)) {
                only_controls = only_controls && doc.item_length(i) == 0;
                continue;
            }
            auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(i));
            if (c && c->kind() == OBJECT_IMAGE && !c->shown_as_tag() && !c->missing())
                normal_image = true;
        }
        m_resizing_control = true;
        for (int i = first_item; i <= last; ++i) {
            auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(i));
            if (!c || (c->kind() == OBJECT_IMAGE && !c->shown_as_tag() && !c->missing()))
                continue;
            if (c->kind() != OBJECT_IMAGE && c->kind() != OBJECT_LINK && c->kind() != OBJECT_FOOTNOTE)
                continue;
            // A link alone beside a normal image goes to the bottom; with any text in the
            // paragraph it goes to the middle. Normal images themselves were skipped above.
            const RtVAlign want = only_controls && normal_image ? RtVAlign::bottom : RtVAlign::middle;
            if (doc.item_valign(i) != want)
                doc.set_item_valign(i, want);
        }
        m_resizing_control = false;
    }
    recolor_controls_of_para(first_item);
    return shrink;
}

// Both bounds are positions from before the re-style, so the end moves back by what was lost so
// far: with to at 100 and 10 lost, a paragraph starting at 95 is no longer reached.
int TkqRVEditor::restyle_range(int from, int to, bool scan_objects)
{
    RtDocument &doc = document();
    if (doc.item_count() == 0)
        return 0;
    int total = 0;
    int para = doc.para_of_item(pos_to_item(from).item);
    while (para >= 0 && para < doc.para_count()) {
        if (para_start_pos(para) > to - total)
            break;
        // If a paragraph becomes three, the count grows by 2 and the loop moves on by 3, past all
        // the parts.
        const int before = doc.para_count();
        total += restyle_para(doc.para_first_item(para), scan_objects);
        // A table typed into a paragraph splits it; the parts count as read.
        para += 1 + std::max(0, doc.para_count() - before);
    }
    // Each restyle_para has set this to its own paragraph, so it is put back to the start of the
    // range.
    m_last_scan_pos = from;
    return total;
}

// The paragraph above is read too, as its style may depend on this line. It comes second, so that
// changes in it cannot make the caret's item index stale.
int TkqRVEditor::restyle_caret_para(bool scan_objects)
{
    const RtDocument &doc = document();
    const int item = caret_item();
    if (item < 0 || &caret_data() != &doc)
        return 0;
    const int para = doc.para_of_item(item);
    int shrink = restyle_para(item, scan_objects);
    if (para > 0)
        shrink += restyle_para(doc.para_first_item(para - 1), scan_objects);
    return shrink;
}

// Re-reads only the paragraph above the caret's and gives 0 when there is none or the caret is in
// other data.
int TkqRVEditor::restyle_previous_para(bool scan_objects)
{
    const RtDocument &doc = document();
    const int item = caret_item();
    if (item < 0 || &caret_data() != &doc)
        return 0;
    const int para = doc.para_of_item(item);
    return para > 0 ? restyle_para(doc.para_first_item(para - 1), scan_objects) : 0;
}
