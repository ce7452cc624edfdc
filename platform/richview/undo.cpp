/*
 * Keeps two lists of entries, one to undo and one to redo, each entry holding the ops that take
 * one step back. Edits reach record(), which adds the op to the open group, to the entry of the
 * running action or to a new one. step() takes the newest entry of one list, has
 * RtDocument::apply_undo_op run its ops from last to first, and puts the inverse ops on the other
 * list. Ops name places by position, so a change that is not recorded has to go through rebase()
 * or the entries would point at the wrong text.
 */
#include "platform/richview/undo.h"

#include "platform/richview/document.h"
#include "platform/richview/document_internal.h"
#include "platform/richview/undo_internal.h"

#include <QtCore/QDateTime>

#include <algorithm>

RtUndo::RtUndo(RtDocument &doc) : m_doc(doc) {}

RtUndo::~RtUndo() = default;

qint64 RtUndo::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void RtUndo::set_clock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

int RtUndo::count(RtUndoListKind kind) const
{
    return int(list(kind).size());
}

RtUndoInfo RtUndo::info(RtUndoListKind kind, int depth) const
{
    const Entries &l = list(kind);
    RtUndoInfo result;
    // Depth 0 is the newest entry, which is the last in the list; with 3 entries, depth 2 reads
    // index 0. Other depths give a default result.
    if (depth < 0 || depth >= int(l.size()))
        return result;
    const RtUndoEntry &e = *l[l.size() - 1 - depth];
    result.type = e.type;
    result.caption = e.caption;
    result.time_ms = e.time_ms;
    result.group_id = e.group_id;
    result.moves = e.moves;
    return result;
}

const QString &RtUndo::group_id(RtUndoListKind kind) const
{
    return m_group_ids[int(kind)];
}

void RtUndo::set_group_id(RtUndoListKind kind, const QString &id)
{
    // Entries already in the list keep their id. A new id also ends the merging of keystrokes,
    // since open_typing_op compares it with that of the newest entry.
    m_group_ids[int(kind)] = id;
}

void RtUndo::begin_ignore(RtUndoListKind kind)
{
    ++m_ignore[int(kind)];
}

void RtUndo::end_ignore(RtUndoListKind kind)
{
    // Calls nest, and one end too many leaves the count at 0, so it cannot cancel a later begin.
    m_ignore[int(kind)] = std::max(0, m_ignore[int(kind)] - 1);
}

bool RtUndo::ignoring(RtUndoListKind kind) const
{
    return m_ignore[int(kind)] > 0;
}

bool RtUndo::recording() const
{
    return !ignoring(RtUndoListKind::undo);
}

void RtUndo::rename_newest_caption(const QString &caption)
{
    if (!m_undo.empty())
        m_undo.back()->caption = caption;
}

// ---------------------------------------------------------------------------
// Groups and recording.

void RtUndo::begin_group(const QString &caption)
{
    // An inner group only raises the depth; its caption is dropped and its ops go to the outer
    // entry.
    if (m_group_depth++ > 0)
        return;
    m_group_caption = caption;
    auto e = std::make_unique<RtUndoEntry>();
    e->type = RtUndoType::custom;
    e->caption = caption;
    e->time_ms = now();
    e->group_id = group_id(RtUndoListKind::undo);
    e->moves = m_moves;
    // The list owns the entry and this is a plain pointer to it. It stays good when the list
    // grows, as the entry lives on the heap, but drop() has to reset it when the entry goes.
    m_group = e.get();
    m_undo.push_back(std::move(e));
}

void RtUndo::end_group()
{
    // The depth is already 0 when an undo closed the group early, and the caller's end_group then
    // does nothing.
    if (m_group_depth == 0 || --m_group_depth > 0)
        return;
    close_group();
}

void RtUndo::close_group()
{
    m_group_depth = 0;
    // An entry without ops would be an undo step that changes nothing, so it is removed. m_group
    // is null when drop() has already taken the entry away.
    if (m_group && m_group->ops.empty()) {
        auto it = std::find_if(m_undo.begin(), m_undo.end(), [this](const auto &e) { return e.get() == m_group; });
        if (it != m_undo.end())
            m_undo.erase(it);
    }
    m_group = nullptr;
}

void RtUndo::begin_action(RtUndoType type)
{
    // The outermost action decides the type. No entry is made yet: record() makes it with the
    // first op, so an action that changes nothing leaves none.
    if (m_action_depth++ == 0) {
        m_action = type;
        m_action_entry = nullptr;
    }
}

void RtUndo::end_action()
{
    if (m_action_depth > 0 && --m_action_depth == 0)
        m_action_entry = nullptr;
}

// Ops are appended in the order of the edits, which step() relies on when it runs them backwards.
// Neither the ignore counts nor the redo list are looked at here. typing_end is the caret behind
// typed text and is stored only in typing entries; -1 elsewhere keeps keystrokes from merging.
void RtUndo::record(RtUndoOp op, int typing_end)
{
    RtUndoEntry *e;
    if (m_group_depth > 0) {
        if (!m_group) {
            // Its entry went with older history: start it again.
            m_group_depth = 0;
            // The depth was set to 0 first because begin_group makes an entry only from there.
            begin_group(m_group_caption);
        }
        e = m_group;
    } else {
        if (!m_action_entry) {
            auto fresh = std::make_unique<RtUndoEntry>();
            fresh->type = m_action_depth > 0 ? m_action : RtUndoType::modify_item;
            fresh->time_ms = now();
            fresh->group_id = group_id(RtUndoListKind::undo);
            fresh->moves = m_moves;
            m_action_entry = fresh.get();
            m_undo.push_back(std::move(fresh));
        }
        e = m_action_entry;
    }
    e->ops.push_back(std::move(op));
    e->typing_end = e->type == RtUndoType::typing ? typing_end : -1;
}

// The newest entry when it is typing that ended at the caret.
RtUndoOp *RtUndo::open_typing_op(int caret) const
{
    // Gives an op that the next keystroke may extend, or null when a new entry is needed. After
    // typing one character at 3 the op covers 3 to 4 and typing_end is 4, so only a keystroke at
    // caret 4 can merge.
    if (!recording() || m_group_depth > 0 || m_undo.empty())
        return nullptr;
    RtUndoEntry &e = *m_undo.back();
    if (e.type != RtUndoType::typing || e.typing_end < 0 || e.typing_end != caret || e.ops.size() != 1 ||
        e.group_id != group_id(RtUndoListKind::undo) || e.moves != m_moves)
        return nullptr;
    RtUndoOp &op = e.ops.back();
    // rebase() moves the op but not typing_end. If two units were put in front, the op would end
    // at 6 while typing_end still said 4, so no caret fits both and typing starts a new entry.
    if (op.kind != RtUndoOp::Kind::splice || op.pos + op.length != caret)
        return nullptr;
    return &op;
}

void RtUndo::typing_merged(int caret)
{
    // Only the end mark moves here. open_typing_op also wants pos + length to equal the caret, so
    // the op's length has to grow along with it.
    if (!m_undo.empty())
        m_undo.back()->typing_end = caret;
}

// ---------------------------------------------------------------------------
// Keeping entries in step with changes that were not recorded.
//
// Each entry's places hold for the document as it will be when the entry's
// turn comes: the current one with every newer entry undone. A change at the
// current document is carried down the list, newest entry first, op by op:
// places after it move; a change inside an op's range becomes part of that
// range (undoing the op replaces it too, so older entries never see it); a
// change that overlaps a range only in part cannot be carried on, and that
// entry and all older ones are dropped.

void RtUndo::rebase(RtUndoListKind kind, RtChange c)
{
    // The change is taken by value because its position is rewritten on the way down to older
    // entries.
    if (c.empty())
        return;
    Entries &l = list(kind);
    for (size_t i = l.size(); i-- > 0;) {
        std::vector<RtUndoOp> &ops = l[i]->ops;
        for (size_t k = ops.size(); k-- > 0;) {
            RtUndoOp &op = ops[k];
            const int s = c.pos, d = c.removed, n = c.inserted;
            // These ops change a property of the item starting at pos and move nothing, so the
            // change passes them unaltered. If that item's start was removed, the op is marked
            // gone and stays in its entry without effect.
            if (op.kind != RtUndoOp::Kind::splice) {
                if (op.gone || op.pos < s)
                    continue;
                if (op.pos >= s + d)
                    op.pos += n - d;
                else
                    op.gone = true;
                continue;
            }
            const int p = op.pos, len = op.length;
            // An insertion exactly at the start of the range counts as before it and one exactly
            // at its end as after it; neither becomes part of the range.
            if (s + d <= p) {
                op.pos += n - d;
            } else if (s >= p + len) {
                // Older entries see the document with this op undone, where its range is replaced
                // by its pieces. For an op that inserted 6 units and holds no pieces, a change at
                // 20 is at 14 for the entries below.
                c.pos += rt_span(op.pieces) - len;
            } else if (s >= p && s + d <= p + len) {
                // Removing one unit from a range of length 1 leaves length 0, and undoing the op
                // then takes nothing out.
                op.length += n - d;
                return;
            } else {
                // Lower indexes are older. The newer entries have already been moved and stay
                // usable.
                drop(l, 0, i + 1);
                return;
            }
        }
    }
}

// Removes the entries from "from" up to but not including "to". Pieces with keep -1 hold an item
// of their own instead of referring to one in the document, so their controls are reported as
// destroyed before the entries go.
void RtUndo::drop(Entries &entries, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        RtUndoEntry *e = entries[i].get();
        if (e == m_group)
            m_group = nullptr;
        if (e == m_action_entry)
            m_action_entry = nullptr;
        for (const RtUndoOp &op : e->ops)
            for (const RtPiece &p : op.pieces)
                if (p.keep == -1)
                    m_doc.control_action(RtControlAction::destroyed, p.item.control());
    }
    entries.erase(entries.begin() + from, entries.begin() + to);
}

void RtUndo::clear(RtUndoListKind kind)
{
    Entries &l = list(kind);
    drop(l, 0, l.size());
}

void RtUndo::clear_all()
{
    clear(RtUndoListKind::undo);
    clear(RtUndoListKind::redo);
}

// ---------------------------------------------------------------------------
// Undo and redo.

bool RtUndo::undo()
{
    return step(RtUndoListKind::undo);
}

bool RtUndo::redo()
{
    return step(RtUndoListKind::redo);
}

bool RtUndo::step(RtUndoListKind from_kind)
{
    // An undo inside a group ends it. An entry still empty is removed by this, so it is not
    // mistaken for the step to undo.
    if (m_group_depth > 0)
        close_group();
    Entries &from = list(from_kind);
    if (from.empty())
        return false;
    const RtUndoListKind to_kind = from_kind == RtUndoListKind::undo ? RtUndoListKind::redo : RtUndoListKind::undo;
    // Looks at the list the entry would move to. If that list is ignoring, the step is still
    // carried out but cannot be reversed.
    const bool keep = !ignoring(to_kind);
    std::unique_ptr<RtUndoEntry> e = std::move(from.back());
    from.pop_back();
    // An entry that later comes back through redo must not take in new keystrokes.
    e->typing_end = -1;

    // Undo the ops newest first; each gives back the op that redoes it.
    std::vector<RtUndoOp> inverse;
    inverse.reserve(e->ops.size());
    int lo = -1, hi = -1;
    // An op's place holds for the document with the later ops undone, hence the backward order.
    // Ops A, B, C give the inverses C', B', A', and the next step, again from the back, runs A'
    // first.
    for (size_t k = e->ops.size(); k-- > 0;) {
        RtChange c;
        int r0 = 0, r1 = 0;
        inverse.push_back(m_doc.apply_undo_op(e->ops[k], c, r0, r1));
        if (lo >= 0) {
            // Carries the touched range so far through the latest change. A position of 6 becomes
            // 4 when three units at 2 give way to one. At the place of the change itself the start
            // stays and the end moves behind the inserted part, so the range grows around it.
            auto map = [&c](int x, bool end) {
                if (x < c.pos || (!end && x == c.pos))
                    return x;
                if (x >= c.pos + c.removed)
                    return x + c.inserted - c.removed;
                return end ? c.pos + c.inserted : c.pos;
            };
            lo = map(lo, false);
            hi = map(hi, true);
            lo = std::min(lo, r0);
            hi = std::max(hi, r1);
        } else {
            lo = r0;
            hi = r1;
        }
        // An entry that is kept lies on top of the other list, whose older entries expect it to be
        // reversed first. Without it they have to follow the change themselves.
        if (!keep)
            rebase(to_kind, c);
    }
    e->ops = std::move(inverse);
    for (const RtUndoOp &op : e->ops)
        for (const RtPiece &p : op.pieces)
            if (p.keep == -1 && p.item.control()) {
                // A control that left the document survives only if the entry does; it is hidden
                // because it may be shown again by the opposite step.
                if (keep) {
                    p.item.control()->hide();
                    m_doc.control_action(RtControlAction::moved_to_history, p.item.control());
                } else {
                    m_doc.control_action(RtControlAction::destroyed, p.item.control());
                }
            }

    if (m_doc.item_count() > 0) {
        m_touched_first = m_doc.item_covering(lo);
        // hi is the end and not part of the range, so the last touched unit is hi - 1; an empty
        // range falls back to lo.
        m_touched_last = m_doc.item_covering(std::max(lo, hi - 1));
        m_doc.set_selection_pos(hi, hi);
    } else {
        m_touched_first = m_touched_last = -1;
        m_doc.clear_selection();
    }
    if (keep) {
        e->group_id = group_id(to_kind);
        list(to_kind).push_back(std::move(e));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Applying one op (the document's side).

// After changes that were not recorded, an undo can leave an empty item in
// front of items of its own paragraph; its mark goes to the next item, which
// moves no position.
void RtDocument::absorb_lone_marks(int from, int to)
{
    // Looks for an empty text that starts a paragraph and is followed by an item of the same
    // paragraph. The start counts one unit whichever of the two carries it, so merging them keeps
    // every position.
    for (int k = std::max(0, from); k <= to && k + 1 < item_count(); ++k) {
        if (!is_text_item(k) || !m_items[k].text.isEmpty() || !is_para_start(k) || is_para_start(k + 1))
            continue;
        const Item &next = m_items[k + 1];
        RtPiece p;
        if (next.style >= 0) {
            p.item.style = next.style;
            p.item.text = next.text;
            p.item.set_tag(next.tag());
            p.item.set_hint(next.hint());
        } else {
            // An item that is not text is not copied: keep 1 refers to the second of the two items
            // being replaced.
            p.keep = 1;
            p.item.style = next.style;
        }
        p.para_start = true;
        p.para_style = item_para_style(k);
        Pieces one;
        one.push_back(std::move(p));
        splice(k, 2, std::move(one));
        // Two items became one, so the rest of the range lies one index lower.
        --to;
    }
}

// Applies one op and returns the op that reverses it. A splice replaces the units from pos to pos
// + length with the op's pieces, which are moved out, so the op is used up. "change" tells the
// caller how positions moved and stays empty for the property ops; r0 and r1 bound the touched
// range.
RtUndoOp RtDocument::apply_undo_op(RtUndoOp &op, RtChange &change, int &r0, int &r1)
{
    RtUndoOp inv;
    inv.kind = op.kind;
    change = RtChange();
    if (op.kind == RtUndoOp::Kind::splice) {
        const int n = item_count(), total = item_start_pos(n);
        const int a = std::clamp(op.pos, 0, total), b = std::clamp(op.pos + op.length, a, total);
        Window w = window_for(a, b, -1);
        int end = w.pos;
        for (int k = w.first; k <= w.last; ++k)
            end += item_span(k);
        // Parts to be joined again need their neighbours.
        if (op.join_left && !(w.count() > 0 && w.pos < a) && w.first > 0) {
            --w.first;
            w.pos = item_start_pos(w.first);
            // The window held no items, so the left neighbour becomes its only one and the end has
            // to be set to match.
            if (w.last < w.first) {
                w.last = w.first;
                end = w.pos + item_span(w.first);
            }
        }
        if (op.join_right && !(w.count() > 0 && end > b) && w.last + 1 < n) {
            ++w.last;
            end = item_start_pos(w.last + 1);
        }
        Pieces pieces, after;
        // Sorts the window into what lies before a and what lies behind b; the units between them
        // are what the op replaces.
        for (int k = w.first, start = w.pos; k <= w.last; ++k) {
            const int span = item_span(k);
            append_portion(pieces, k, start, start, a);
            append_portion(after, k, start, b, start + span);
            start += span;
        }
        // The portions refer to items by document index, while splice counts from the first
        // replaced item.
        for (RtPiece &p : pieces)
            if (p.keep >= 0)
                p.keep -= w.first;
        for (RtPiece &p : after)
            if (p.keep >= 0)
                p.keep -= w.first;
        std::vector<QWidget *> restored;
        const size_t seam_left = pieces.size();
        for (RtPiece &p : op.pieces) {
            if (p.item.style == rt_item_control && p.item.control())
                restored.push_back(p.item.control());
            pieces.push_back(std::move(p));
        }
        const size_t seam_right = pieces.size();
        const bool inserts = seam_right > seam_left;
        for (RtPiece &p : after)
            pieces.push_back(std::move(p));
        op.pieces.clear();
        // Rejoins the two pieces that meet at the seam. A following piece that starts a paragraph
        // stays apart, and texts are merged only if their properties match.
        auto join = [&pieces](size_t seam) {
            if (seam == 0 || seam >= pieces.size() || pieces[seam].para_start)
                return;
            RtPiece &l = pieces[seam - 1], &r = pieces[seam];
            if (l.keep != -1 || l.item.style < 0)
                return;
            if (l.para_start && l.item.text.isEmpty()) {
                // A paragraph mark goes back to the item it belonged to.
                r.para_start = true;
                r.para_style = l.para_style;
                pieces.erase(pieces.begin() + seam - 1);
            } else if (r.keep == -1 && same_props(l.item, r.item)) {
                l.item.text += r.item.text;
                pieces.erase(pieces.begin() + seam);
            }
        };
        // The right seam comes first, because a join erases a piece and would shift the index of a
        // seam behind it.
        if (inserts) {
            if (op.join_right)
                join(seam_right);
            if (op.join_left)
                join(seam_left);
        } else if (op.join_left && op.join_right) {
            // With nothing put in, both seams are the same place: taking "x" out of "axb" leaves
            // "a" and "b", which become one text again.
            join(seam_left);
        }

        const int before = item_count();
        Pieces old = splice(w.first, w.count(), std::move(pieces));
        // The pieces were moved away and cannot be counted any more, so the number comes from the
        // growth: a window of 1 in a document going from 5 to 7 items now holds 3.
        const int new_count = item_count() - before + w.count();
        change = diff(w.pos, old, w.first, new_count, false);
        const RtChange shown = diff(w.pos, old, w.first, new_count, true);
        r0 = shown.pos;
        r1 = shown.pos + shown.inserted;

        // What the run held comes out as the op that puts it back.
        std::vector<RtUnit> units;
        units_of(old, w.first, units);
        const int new_end = item_start_pos(w.first + new_count);
        inv.pos = a;
        // From a to the new end, less the untouched part behind b. Putting "x" into "ab" at 2 has
        // end 3 and new end 4, so the length is 4 - 2 - (3 - 2) = 1.
        inv.length = new_end - a - (end - b);
        // If a or b fell inside an item, the splice cut it in two, and the reversing op must join
        // the parts again.
        inv.join_left = !border_at(units, a - w.pos);
        inv.join_right = !border_at(units, b - w.pos);
        inv.pieces = cut_out(old, units, unit_at(units, a - w.pos), unit_at(units, b - w.pos));
        // Done only after the reversing op is complete, which stays valid because this moves no
        // position.
        absorb_lone_marks(w.first - 1, w.first + new_count);
        for (QWidget *c : restored)
            control_action(RtControlAction::restored, c);
        for (RtPiece &p : old)
            if (p.keep == -1 && p.item.style == rt_item_control)
                control_action(RtControlAction::destroyed, p.item.control());
        return inv;
    }

    inv.pos = op.pos;
    // A position that no longer starts a suitable item makes the op do nothing, as does one marked
    // gone. The cases below save the old value before overwriting it, so the op and its inverse
    // can alternate.
    const int k = op.gone ? -1 : item_starting_at(op.pos);
    r0 = r1 = std::clamp(op.pos, 0, item_start_pos(item_count()));
    Item *it = item_ptr(k);
    bool ok = it != nullptr;
    switch (op.kind) {
    case RtUndoOp::Kind::para_style:
        // The item may have been joined to the paragraph before it; the style would then land on
        // the wrong paragraph.
        ok = ok && is_para_start(k);
        if (ok) {
            const int p = para_of_item(k);
            inv.number = m_paras[p].style;
            set_para_style(p, op.number);
        }
        break;
    case RtUndoOp::Kind::tag:
        if (ok) {
            inv.text = it->tag();
            it->set_tag(op.text);
        }
        break;
    case RtUndoOp::Kind::item_text:
        ok = ok && it->style < 0;
        if (ok) {
            inv.text = it->text;
            it->text = op.text;
        }
        break;
    case RtUndoOp::Kind::control_size:
        ok = ok && it->style == rt_item_control && it->control();
        if (ok) {
            inv.size = it->control()->size();
            it->control()->resize(op.size);
        }
        break;
    case RtUndoOp::Kind::valign:
        ok = ok && it->style < 0;
        if (ok) {
            inv.valign = it->valign;
            it->valign = op.valign;
        }
        break;
    case RtUndoOp::Kind::splice:
        break;
    }
    if (!ok) {
        // The inverse is marked gone too, so an op that could not be applied is not tried again
        // when the step is reversed.
        inv.gone = true;
        return inv;
    }
    mark_changed(k);
    r1 = r0 + item_span(k);
    return inv;
}
