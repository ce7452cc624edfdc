// Editing operations of RtDocument.
//
// Every edit that changes text or structure is one replacement: a run of
// whole items (the window) is taken out and replaced by new items. An
// operation reads the window, builds the new items (the window's parts
// outside the edited range around what is inserted), tidies them (equal
// neighbours joined, empty text items dropped unless one stands alone in its
// paragraph, tables alone in theirs) and hands them to splice, which moves
// the old items into the undo entry. Controls and tables that stay are
// never copied: a piece refers to them by their place (RtPiece::keep).

#include "platform/richview/document.h"

#include "platform/richview/document_internal.h"
#include "platform/richview/table.h"
#include "platform/richview/undo.h"
#include "platform/richview/undo_internal.h"

#include <algorithm>

namespace {

auto by_first_item = [](const auto &para, int item) { return para.first_item < item; };

// Positions an item's characters take (its mark aside).
int length_of(const RtDocument::Item &it)
{
    return it.style >= 0 ? int(it.text.size()) : 1;
}

bool joinable(const RtPiece &left, const RtPiece &right)
{
    return left.keep == -1 && right.keep == -1 && left.item.style >= 0 && !right.para_start &&
           same_props(left.item, right.item);
}

bool is_empty_text(const RtPiece &p)
{
    return p.keep == -1 && p.item.style >= 0 && p.item.text.isEmpty();
}

RtPiece text_piece(const RtDocument::Item &props, const QString &text)
{
    RtPiece p;
    p.item.style = props.style;
    p.item.text = text;
    p.item.set_tag(props.tag());
    p.item.set_hint(props.hint());
    return p;
}

} // namespace

int rt_span(const std::vector<RtPiece> &pieces)
{
    int n = 0;
    for (const RtPiece &p : pieces)
        n += p.span();
    return n;
}

RtUndo &RtDocument::undo()
{
    if (!m_undo)
        m_undo = std::make_unique<RtUndo>(*this);
    return *m_undo;
}

void RtDocument::set_control_action_handler(std::function<void(RtControlAction, QWidget *)> handler)
{
    m_control_action = std::move(handler);
}

void RtDocument::control_action(RtControlAction action, QWidget *control) const
{
    if (control && m_control_action)
        m_control_action(action, control);
}

// ---------------------------------------------------------------------------
// Positions: 0-based indexes into the position text with an LF before each
// paragraph's first item, which equal the 1-based positions of positions.h.

int RtDocument::item_span(int item) const
{
    return (is_para_start(item) ? 1 : 0) + item_length(item);
}

// The walks below start at the paragraph the index finds for a position.

RtPosition RtDocument::position_at(int pos) const
{
    const int n = item_count();
    const int from_para = std::max(0, para_reaching(pos));
    int start = para_start_pos(from_para);
    size_t pi = size_t(from_para);
    for (int k = para_first_item(from_para); k < n && k >= 0; ++k) {
        bool ps = pi < m_paras.size() && m_paras[pi].first_item == k;
        if (ps)
            ++pi;
        int content = start + (ps ? 1 : 0);
        int len = length_of(m_items[k]);
        if (pos <= content + len || k == n - 1) {
            int off = std::clamp(pos - content, 0, len);
            return RtPosition{k, m_items[k].style >= 0 ? off + 1 : off};
        }
        start = content + len;
    }
    return RtPosition();
}

int RtDocument::pos_of(RtPosition position) const
{
    if (position.item < 0 || position.item >= item_count())
        return item_start_pos(item_count());
    int item = position.item;
    int off = std::clamp(position.offset, offset_before(item), offset_after(item)) - offset_before(item);
    return item_start_pos(item) + (is_para_start(item) ? 1 : 0) + off;
}

// The first item whose range starts at pos, or -1.
int RtDocument::item_starting_at(int pos) const
{
    const int from_para = std::max(0, para_reaching(pos));
    int start = para_start_pos(from_para);
    size_t pi = size_t(from_para);
    for (int k = para_first_item(from_para); k >= 0 && k < item_count() && start <= pos; ++k) {
        if (start == pos)
            return k;
        if (pi < m_paras.size() && m_paras[pi].first_item == k) {
            ++pi;
            ++start;
        }
        start += length_of(m_items[k]);
    }
    return -1;
}

// The item whose range holds the place after pos (the last item at the end).
int RtDocument::item_covering(int pos) const
{
    const int n = item_count();
    const int from_para = std::max(0, para_reaching(pos));
    int start = para_start_pos(from_para);
    size_t pi = size_t(from_para);
    for (int k = para_first_item(from_para); k >= 0 && k < n; ++k) {
        int span = length_of(m_items[k]);
        if (pi < m_paras.size() && m_paras[pi].first_item == k) {
            ++pi;
            ++span;
        }
        if (pos < start + span)
            return k;
        start += span;
    }
    return n - 1;
}

void RtDocument::set_selection_pos(int anchor, int caret)
{
    const RtPosition c = position_at(caret);
    set_selection(anchor == caret ? c : position_at(anchor), c);
}

// ---------------------------------------------------------------------------
// The one structural change.

void RtDocument::invalidate_para(int para)
{
    Para &p = m_paras[para];
    p.dirty = true;
    note_dirty(para);
    p.shows = false;
    if (releasable(p))
        --m_layouts->shaped;
    std::vector<Line>().swap(p.lines);
    std::vector<Segment>().swap(p.segments);
    drop_text_layout(p);
}

void RtDocument::make_para_start(int item, int style)
{
    if (item < 0 || item >= item_count() || is_para_start(item))
        return;
    int at = int(std::lower_bound(m_paras.begin(), m_paras.end(), item, by_first_item) - m_paras.begin());
    Para p;
    p.first_item = item;
    p.style = std::max(0, style);
    m_paras.insert(m_paras.begin() + at, std::move(p));
    index_insert_paras(at, 1);
    index_paras(at - 1, at + 1);
    if (at > 0)
        invalidate_para(at - 1);
}

RtDocument::Pieces RtDocument::splice(int first, int count, Pieces pieces)
{
    const int n = item_count();
    first = std::clamp(first, 0, n);
    count = std::clamp(count, 0, n - first);
    const int lo = int(std::lower_bound(m_paras.begin(), m_paras.end(), first, by_first_item) - m_paras.begin());
    const int hi =
        int(std::lower_bound(m_paras.begin(), m_paras.end(), first + count, by_first_item) - m_paras.begin());

    // What the window held, with each item's paragraph mark and the style of
    // the paragraph it lay in.
    Pieces old(count);
    {
        int style = lo > 0 ? m_paras[lo - 1].style : 0;
        int pi = lo;
        for (int j = 0; j < count; ++j) {
            if (pi < hi && m_paras[pi].first_item == first + j) {
                old[j].para_start = true;
                style = m_paras[pi].style;
                ++pi;
            }
            old[j].para_style = style;
            old[j].item = std::move(m_items[first + j]);
        }
    }

    std::vector<Item> fresh;
    std::vector<char> fresh_start;
    std::vector<int> fresh_style;
    std::vector<int> kept_at(count, -1);
    fresh.reserve(pieces.size());
    for (RtPiece &p : pieces) {
        if (p.keep >= 0) {
            // A control or table that stays; a reference that no longer fits
            // (after changes that were not recorded) is left out.
            if (p.keep >= count || kept_at[p.keep] >= 0 || old[p.keep].item.style >= 0)
                continue;
            kept_at[p.keep] = int(fresh.size());
            fresh.push_back(std::move(old[p.keep].item));
        } else if (p.keep == -1) {
            fresh.push_back(std::move(p.item));
        } else {
            continue;
        }
        fresh_start.push_back(p.para_start);
        fresh_style.push_back(p.para_style);
    }
    const bool table_before = first > 0 && m_items[first - 1].style == rt_item_table;
    for (size_t j = 0; j < fresh.size(); ++j) {
        bool after_table = j > 0 ? fresh[j - 1].style == rt_item_table : table_before;
        if (fresh[j].style == rt_item_table || after_table || (j == 0 && first == 0))
            fresh_start[j] = 1;
    }
    for (int j = 0; j < count; ++j)
        if (kept_at[j] >= 0) {
            old[j].keep = kept_at[j];
            old[j].item.style = fresh[kept_at[j]].style;
        }

    // Only a change in the number of items moves the ones after.
    const int common = std::min(count, int(fresh.size()));
    for (int j = 0; j < common; ++j)
        m_items[first + j] = std::move(fresh[j]);
    if (int(fresh.size()) > count)
        m_items.insert(size_t(first + count), fresh.data() + count, fresh.size() - size_t(count));
    else if (count > common)
        m_items.erase(size_t(first + common), size_t(first + count));

    int want = 0;
    for (char s : fresh_start)
        want += s;
    for (int i = lo; i < hi; ++i) {
        drop_text_layout(m_paras[i]);
        note_natural_width(m_paras[i].natural_width, 0); // replaced or gone
    }
    if (hi - lo > want) {
        m_paras.erase(m_paras.begin() + lo + want, m_paras.begin() + hi);
        index_erase_paras(lo + want, hi - lo - want);
    } else if (hi - lo < want) {
        std::vector<Para> more(want - (hi - lo));
        m_paras.insert(m_paras.begin() + hi,
                       std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
        index_insert_paras(hi, want - (hi - lo));
    }
    for (int j = 0, t = lo; j < int(fresh.size()); ++j)
        if (fresh_start[j]) {
            note_dirty(t);
            Para &p = m_paras[t++];
            p = Para();
            p.first_item = first + j;
            p.style = std::max(0, fresh_style[j]);
        }
    const int delta = int(fresh.size()) - count;
    if (delta != 0)
        for (size_t i = lo + want; i < m_paras.size(); ++i)
            m_paras[i].first_item += delta; // their segments count from it
    if (lo > 0)
        invalidate_para(lo - 1);
    // The paragraph before the window may have lost or gained items at its
    // end; those after it kept their sizes.
    index_paras(lo - 1, lo + want);

    // Rules the new items cannot keep by themselves: the item after a table
    // starts a paragraph, and so does the document's first item.
    const int after = first + int(fresh.size());
    if (after < item_count() && !is_para_start(after) && (after == 0 || m_items[after - 1].style == rt_item_table))
        make_para_start(after, 0);
    return old;
}

// What a replacement changed in the position text: its characters, objects
// and paragraph marks, and with styles, their styles and item properties.
RtChange RtDocument::diff(int pos, const Pieces &old, int first, int new_count, bool styles) const
{
    std::vector<RtUnit> a, b;
    units_of(old, first, a);
    units_of_items(first, new_count, b);
    auto no_borders = [](const RtUnit &u) { return u.kind == RtUnit::border; };
    std::erase_if(a, no_borders);
    std::erase_if(b, no_borders);
    auto same = [styles](const RtUnit &x, const RtUnit &y) {
        if (styles || x.kind == RtUnit::object)
            return x == y;
        return x.kind == y.kind && x.ch == y.ch;
    };
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && same(a[prefix], b[prefix]))
        ++prefix;
    size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           same(a[a.size() - 1 - suffix], b[b.size() - 1 - suffix]))
        ++suffix;
    return RtChange{pos + int(prefix), int(a.size() - prefix - suffix), int(b.size() - prefix - suffix)};
}

// ---------------------------------------------------------------------------
// Undo ops are kept tight: only the run of positions a replacement changed
// (its core), as parts of items, with the knowledge whether the run's edges
// lay inside items. Undoing cuts the items at the edges and joins the parts
// again, so the item structure comes back exactly, and changes made around
// the run while recording was suspended stay.

bool RtUnit::operator==(const RtUnit &o) const
{
    if (kind != o.kind)
        return false;
    switch (kind) {
    case border:
        return true;
    case mark: // an empty item shows its style here only
        return style == o.style && same_props(*props, *o.props);
    case character:
        return ch == o.ch && style == o.style && props->tag() == o.props->tag() && props->hint() == o.props->hint();
    case object:
        return id ? id == o.id : !o.id && props->text == o.props->text;
    }
    return false;
}

namespace {

void add_item_units(std::vector<RtUnit> &out, const RtDocument::Item &it, bool para_start, int para_style, int piece)
{
    out.push_back({RtUnit::border, 0, 0, &it, nullptr, piece, 0});
    if (para_start)
        out.push_back({RtUnit::mark, 0, para_style, &it, nullptr, piece, 0});
    if (it.style >= 0) {
        for (int i = 0; i < it.text.size(); ++i)
            out.push_back({RtUnit::character, char16_t(it.text[i].unicode()), it.style, &it, nullptr, piece, i});
    } else {
        const void *id = it.table() ? static_cast<const void *>(it.table()) : static_cast<const void *>(it.control());
        out.push_back({RtUnit::object, 0, it.style, &it, id, piece, 0});
    }
}

struct Span {
    size_t a0, a1, b0, b1; // unit runs of the old and the new sequence
};

void trim(const std::vector<RtUnit> &a, const std::vector<RtUnit> &b, Span &s)
{
    while (s.a0 < s.a1 && s.b0 < s.b1 && a[s.a0] == b[s.b0])
        ++s.a0, ++s.b0;
    while (s.a0 < s.a1 && s.b0 < s.b1 && a[s.a1 - 1] == b[s.b1 - 1])
        --s.a1, --s.b1;
}

// The changed runs, cut apart at controls and tables that stay (so that
// no run holds an object that is in both).
std::vector<Span> changed_runs(const std::vector<RtUnit> &a, const std::vector<RtUnit> &b)
{
    Span all{0, a.size(), 0, b.size()};
    trim(a, b, all);
    std::vector<Span> out;
    auto add = [&](Span s) {
        trim(a, b, s);
        if (s.a0 < s.a1 || s.b0 < s.b1)
            out.push_back(s);
    };
    size_t i0 = all.a0, j0 = all.b0;
    for (size_t i = all.a0; i < all.a1; ++i) {
        if (a[i].kind != RtUnit::object)
            continue;
        size_t j = j0;
        while (j < all.b1 && !(b[j].kind == RtUnit::object && b[j] == a[i]))
            ++j;
        if (j == all.b1)
            continue;
        add({i0, i, j0, j});
        i0 = i + 1;
        j0 = j + 1;
    }
    add({i0, all.a1, j0, all.b1});
    return out;
}

} // namespace

void RtDocument::units_of(const Pieces &pieces, int first, std::vector<RtUnit> &out) const
{
    for (size_t q = 0; q < pieces.size(); ++q) {
        const RtPiece &p = pieces[q];
        const Item &it = p.keep >= 0 ? m_items[first + p.keep] : p.item;
        add_item_units(out, it, p.para_start, p.para_style, int(q));
    }
}

void RtDocument::units_of_items(int first, int count, std::vector<RtUnit> &out) const
{
    for (int k = first; k < first + count; ++k)
        add_item_units(out, m_items[k], is_para_start(k), item_para_style(k), k);
}

// The parts of the pieces that units [u0, u1) cover; their controls and
// tables move out of the pieces.
RtDocument::Pieces RtDocument::cut_out(Pieces &pieces, const std::vector<RtUnit> &units, size_t u0, size_t u1)
{
    Pieces out;
    size_t u = u0;
    while (u < u1) {
        const int q = units[u].piece;
        RtPiece &src = pieces[q];
        bool border = false, mark = false, object = false;
        int from = -1, count = 0;
        for (; u < u1 && units[u].piece == q; ++u) {
            switch (units[u].kind) {
            case RtUnit::border:
                border = true;
                break;
            case RtUnit::mark:
                mark = true;
                break;
            case RtUnit::character:
                if (from < 0)
                    from = units[u].offset;
                ++count;
                break;
            case RtUnit::object:
                object = src.keep == -1;
                break;
            }
        }
        const bool text = src.keep == -1 && src.item.style >= 0;
        // An empty item has its border only, or its paragraph mark too.
        const bool empty_item = border && text && src.item.text.isEmpty() && !src.para_start;
        if (!mark && count == 0 && !object && !empty_item)
            continue;
        RtPiece p;
        if (object) {
            p.item = std::move(src.item);
            src.item.style = p.item.style; // what is left stays readable
        } else if (text) {
            p = text_piece(src.item, count ? src.item.text.mid(from, count) : QString());
        }
        p.para_start = mark;
        p.para_style = src.para_style;
        out.push_back(std::move(p));
    }
    return out;
}

// Records a replacement just made, or moves the recorded entries along with
// it when recording is suspended.
void RtDocument::finish_change(int pos, Pieces old, int first, int new_count, RtUndoType type, int typing_from,
                               int typing_end)
{
    RtUndo &u = undo();
    const bool recording = u.recording();
    if (!recording || u.count(RtUndoListKind::redo) > 0) {
        // Styles move no position: folding and re-parsing leave entries be.
        RtChange c = diff(pos, old, first, new_count, false);
        if (!recording)
            u.rebase(RtUndoListKind::undo, c);
        u.rebase(RtUndoListKind::redo, c);
    }
    if (recording) {
        std::vector<RtUnit> a, b;
        units_of(old, first, a);
        units_of_items(first, new_count, b);
        std::vector<Span> runs = changed_runs(a, b);
        // A typed run between equal characters can be read at several
        // places ("three four" + " " after "three"); take the one that ends
        // at the caret, so the next keystroke continues it.
        if (typing_end >= 0 && runs.size() == 1) {
            Span &r = runs[0];
            while (r.a0 == r.a1 && r.b0 > 0 && r.a0 > 0 && pos + width_to(b, r.b1) > typing_end &&
                   b[r.b0 - 1] == b[r.b1 - 1])
                --r.a0, --r.a1, --r.b0, --r.b1;
        }
        RtUndoOp *open =
            typing_end >= 0 && runs.size() == 1 && runs[0].a0 == runs[0].a1 ? u.open_typing_op(typing_from) : nullptr;
        if (open && pos + width_to(b, runs[0].b0) == typing_from) {
            open->length += width_to(b, runs[0].b1) - width_to(b, runs[0].b0);
            u.typing_merged(typing_end);
        } else {
            u.begin_action(type);
            for (const Span &r : runs) {
                RtUndoOp op;
                op.kind = RtUndoOp::Kind::splice;
                op.pos = pos + width_to(b, r.b0);
                op.length = width_to(b, r.b1) - width_to(b, r.b0);
                op.join_left = !border_at(a, width_to(a, r.a0));
                op.join_right = !border_at(a, width_to(a, r.a1));
                op.pieces = cut_out(old, a, r.a0, r.a1);
                for (RtPiece &p : op.pieces)
                    if (p.item.control() && p.item.style == rt_item_control) {
                        p.item.control()->hide();
                        control_action(RtControlAction::moved_to_history, p.item.control());
                    }
                u.record(std::move(op), typing_end);
            }
            u.end_action();
        }
    }
    for (RtPiece &p : old)
        if (p.keep == -1 && p.item.style == rt_item_control)
            control_action(RtControlAction::destroyed, p.item.control()); // they die here
}

void RtDocument::record_item_op(RtUndoOp op, RtUndoType type)
{
    RtUndo &u = undo();
    if (!u.recording())
        return; // positions did not move: nothing to adjust
    u.begin_action(type);
    u.record(std::move(op), -1);
    u.end_action();
}

// ---------------------------------------------------------------------------
// Building the new items of a window.

// The part of item k (whose range starts at s) that lies in [from, to).
void RtDocument::append_portion(Pieces &out, int k, int s, int from, int to) const
{
    const Item &it = m_items[k];
    const int para = para_of_item(k);
    const bool ps = m_paras[para].first_item == k;
    const int content = s + (ps ? 1 : 0);
    const int len = item_length(k);
    const bool lf = ps && from <= s && s < to;
    RtPiece p;
    p.para_start = lf;
    p.para_style = m_paras[para].style;
    if (it.style >= 0) {
        int x = std::max(from, content), y = std::min(to, content + len);
        if (!lf && y <= x)
            return;
        p = text_piece(it, it.text.mid(x - content, std::max(0, y - x)));
        p.para_start = lf;
        p.para_style = m_paras[para].style;
    } else if (from <= content && content < to) {
        p.keep = k; // absolute while building
        p.item.style = it.style;
    } else if (lf) {
        p.item.style = 0; // the mark of a control or table whose character lies outside
    } else {
        return;
    }
    out.push_back(std::move(p));
}

// The smallest window holding every item that meets [from, to), any item
// that from or to falls inside of, and the anchor item.
RtDocument::Window RtDocument::window_for(int from, int to, int anchor) const
{
    Window w;
    w.first = -1;
    int insert_at = -1;
    int from_para = std::max(0, para_reaching(from));
    if (anchor >= 0 && anchor < item_count())
        from_para = std::min(from_para, para_of_item(anchor));
    int start = para_start_pos(from_para);
    size_t pi = size_t(from_para);
    const int n = item_count();
    for (int k = std::max(0, para_first_item(from_para)); k < n; ++k) {
        int span = length_of(m_items[k]);
        if (pi < m_paras.size() && m_paras[pi].first_item == k) {
            ++pi;
            ++span;
        }
        const int end = start + span;
        bool meets = std::max(start, from) < std::min(end, to);
        bool inside = (start < from && from < end) || (start < to && to < end);
        if (meets || inside || k == anchor) {
            if (w.first < 0) {
                w.first = k;
                w.pos = start;
            }
            w.last = k;
        }
        if (insert_at < 0 && start >= from)
            insert_at = k;
        if (start > to && k > anchor)
            break;
        start = end;
    }
    if (w.first < 0) {
        w.first = insert_at < 0 ? item_count() : insert_at;
        w.last = w.first - 1;
        w.pos = item_start_pos(w.first);
    }
    return w;
}

// Tidies the new items of a window. Returns false when the window has to
// take in a neighbour first.
bool RtDocument::tidy(Window &w, Pieces &pieces) const
{
    const int n = item_count();
    for (size_t j = 1; j < pieces.size();) {
        if (joinable(pieces[j - 1], pieces[j])) {
            pieces[j - 1].item.text += pieces[j].item.text;
            pieces.erase(pieces.begin() + j);
        } else {
            ++j;
        }
    }
    auto next_starts_para = [&](size_t j) {
        if (j + 1 < pieces.size())
            return bool(pieces[j + 1].para_start);
        return w.last + 1 >= n || is_para_start(w.last + 1);
    };
    for (size_t j = 0; j < pieces.size();) {
        if (!is_empty_text(pieces[j]) || (pieces[j].para_start && next_starts_para(j))) {
            ++j;
            continue;
        }
        if (pieces[j].para_start) {
            if (j + 1 == pieces.size()) {
                ++w.last; // its paragraph goes on after the window
                return false;
            }
            pieces[j + 1].para_start = true;
            pieces[j + 1].para_style = pieces[j].para_style;
        }
        pieces.erase(pieces.begin() + j);
    }
    for (size_t j = 0; j < pieces.size(); ++j) {
        bool after_table = j > 0 ? pieces[j - 1].item.style == rt_item_table
                                 : w.first > 0 && m_items[w.first - 1].style == rt_item_table;
        if (!pieces[j].para_start && (pieces[j].item.style == rt_item_table || after_table)) {
            pieces[j].para_start = true;
            if (after_table)
                pieces[j].para_style = 0;
        }
    }
    if (w.first == 0 && !pieces.empty() && !pieces[0].para_start) {
        pieces[0].para_start = true;
        pieces[0].para_style = n > 0 ? m_paras[0].style : 0;
    }
    const bool next_in_para = w.last + 1 < n && !is_para_start(w.last + 1);
    // An empty item before the window no longer stands alone when what
    // follows goes on with its paragraph.
    if (w.first > 0 && is_text_item(w.first - 1) && m_items[w.first - 1].text.isEmpty() &&
        (pieces.empty() ? next_in_para : !pieces.front().para_start)) {
        --w.first;
        return false;
    }
    if (next_in_para) {
        // After a table (or at the document start) the next item has to
        // start a paragraph.
        bool must_start = pieces.empty() ? w.first == 0 || m_items[w.first - 1].style == rt_item_table
                                         : pieces.back().item.style == rt_item_table;
        if (must_start) {
            ++w.last;
            return false;
        }
    }
    // Equal text neighbours are joined.
    if (!pieces.empty()) {
        const RtPiece &front = pieces.front(), &back = pieces.back();
        if (w.first > 0 && !front.para_start && front.keep == -1 && front.item.style >= 0 &&
            same_props(m_items[w.first - 1], front.item)) {
            --w.first;
            return false;
        }
        if (next_in_para && back.keep == -1 && back.item.style >= 0 && same_props(m_items[w.last + 1], back.item)) {
            ++w.last;
            return false;
        }
    } else if (w.first > 0 && next_in_para && is_text_item(w.first - 1) &&
               same_props(m_items[w.first - 1], m_items[w.last + 1])) {
        --w.first;
        ++w.last;
        return false;
    }
    return true;
}

bool RtDocument::unchanged(const Window &w, const Pieces &pieces) const
{
    if (int(pieces.size()) != w.count())
        return false;
    for (int j = 0; j < w.count(); ++j) {
        const int k = w.first + j;
        const RtPiece &p = pieces[j];
        const Item &it = m_items[k];
        if (bool(p.para_start) != is_para_start(k) || (p.para_start && p.para_style != item_para_style(k)))
            return false;
        if (p.keep >= 0) {
            if (p.keep != k)
                return false;
        } else if (p.keep != -1 || it.style < 0 || p.item.text != it.text || !same_props(p.item, it)) {
            return false;
        }
    }
    return true;
}

// Replaces the positions [from, to) by `insert` (whose first piece goes on
// with the paragraph at from unless it starts one) and selects from
// sel_anchor to sel_caret. The anchor item takes part so that text inserted
// next to it joins it. Pieces of insert may stand for the new objects, taken
// from the array in order. Typing
// (typing_end >= 0, the caret after it) joins the open typing entry when it
// goes on where that ended.
bool RtDocument::replace_range(int from, int to, const Pieces &insert, int anchor, RtUndoType type, int sel_anchor,
                               int sel_caret, int typing_end, Item *new_object)
{
    Window w = window_for(from, to, anchor);
    Pieces pieces;
    for (int guard = 0;; ++guard) {
        pieces.clear();
        Pieces after;
        int start = w.pos;
        for (int k = w.first; k <= w.last; ++k) {
            int span = item_span(k);
            append_portion(pieces, k, start, start, from);
            append_portion(after, k, start, to, start + span);
            start += span;
        }
        for (const RtPiece &p : insert) {
            RtPiece copy = text_piece(p.item, p.item.text);
            copy.keep = p.keep;
            copy.para_start = p.para_start;
            copy.para_style = p.para_style;
            pieces.push_back(std::move(copy));
        }
        for (RtPiece &p : after)
            pieces.push_back(std::move(p));
        const int first_before = w.first;
        if (tidy(w, pieces) || guard == 8)
            break;
        if (w.first != first_before)
            w.pos = item_start_pos(w.first);
    }
    if (unchanged(w, pieces))
        return false;
    for (RtPiece &p : pieces) {
        if (p.keep >= 0) {
            p.keep -= w.first;
        } else if (p.keep == RtPiece::new_object && new_object) {
            p.item = std::move(*new_object++);
            p.keep = -1;
        }
    }

    const int before = item_count();
    Pieces old = splice(w.first, w.count(), std::move(pieces));
    finish_change(w.pos, std::move(old), w.first, item_count() - before + w.count(), type, from, typing_end);
    set_selection_pos(sel_anchor, sel_caret);
    return true;
}

// ---------------------------------------------------------------------------
// The operations.

// Where text (or an object) goes in for the selection start: the item whose
// properties it takes, and whether it needs a paragraph of its own.
struct RtDocument::InsertPlace {
    int from = 0;
    int to = 0;
    int anchor = -1;             // text item it joins
    const Item *props = nullptr; // style, tag and hint of inserted text
    int text_style = 0;          // when props is null
    int para_style = 0;          // for new paragraphs
    bool own_para = false;       // next to a table: starts a paragraph
};

bool RtDocument::insert_place(InsertPlace &place) const
{
    if (item_count() == 0) {
        place.own_para = true;
        return true;
    }
    RtPosition start, end;
    selection_bounds(start, end);
    if (start.item < 0)
        return false;
    place.from = pos_of(start);
    place.to = start == end ? place.from : pos_of(end);
    const int k = start.item;
    place.para_style = item_para_style(k);
    if (is_text_item(k)) {
        place.anchor = k;
        place.props = &m_items[k];
        return true;
    }
    if (item_style(k) == rt_item_table) {
        // Beside a table: a paragraph of its own, before or after it.
        place.para_style = 0;
        if (place.from == place.to) {
            place.own_para = true;
            if (start.offset == 0)
                place.from = place.to = item_start_pos(k);
        }
        return true;
    }
    int neighbour = start.offset == 0 ? (is_para_start(k) ? -1 : k - 1)
                                      : (k + 1 < item_count() && !is_para_start(k + 1) ? k + 1 : -1);
    if (neighbour >= 0 && is_text_item(neighbour)) {
        place.anchor = neighbour;
        place.props = &m_items[neighbour];
        return true;
    }
    // The nearest text style of the paragraph.
    const int para = para_of_item(k);
    for (int i = k; i >= para_first_item(para); --i)
        if (is_text_item(i)) {
            place.text_style = item_style(i);
            return true;
        }
    for (int i = k; i <= para_last_item(para); ++i)
        if (is_text_item(i)) {
            place.text_style = item_style(i);
            break;
        }
    return true;
}

bool RtDocument::insert_text(const QString &text, bool typing, bool caret_before)
{
    return insert_lines(text, typing, caret_before, {});
}

bool RtDocument::insert_styled_text(const QString &text, const RtLineStyler &styler)
{
    return insert_lines(text, false, false, styler);
}

bool RtDocument::insert_lines(const QString &text, bool typing, bool caret_before, const RtLineStyler &styler)
{
    if (text.isEmpty())
        return false;
    InsertPlace place;
    if (!insert_place(place))
        return false;
    Item props;
    if (place.props) {
        props.style = place.props->style;
        props.set_tag(place.props->tag());
        props.set_hint(place.props->hint());
    } else {
        props.style = place.text_style;
    }
    Item styled; // a run's own style carries none of the caret item's tag
    std::vector<Item> objects;
    Pieces insert;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const size_t line_first = insert.size();
        int done = 0;
        auto add = [&](const Item &with, int from, int to) {
            if (to > from)
                insert.push_back(text_piece(with, line.mid(from, to - from)));
        };
        if (styler)
            for (const RtStyleRun &run : styler(line)) {
                const int from = std::clamp(run.start, done, int(line.size()));
                const int to = std::clamp(run.start + run.length, from, int(line.size()));
                if (to <= from || (run.style < 0 && !run.control)) {
                    delete run.control;
                    continue;
                }
                add(props, done, from);
                done = to;
                if (run.control) {
                    Item &object = objects.emplace_back();
                    object.style = rt_item_control;
                    object.text = line.mid(from, to - from);
                    object.set_control(run.control);
                    object.valign = run.valign;
                    run.control->hide(); // shown by the view once it has a place
                    RtPiece p;
                    p.keep = RtPiece::new_object;
                    p.item.style = rt_item_control;
                    insert.push_back(std::move(p));
                    continue;
                }
                styled.style = run.style;
                add(run.style == props.style ? props : styled, from, to);
            }
        add(props, done, int(line.size()));
        if (insert.size() == line_first)
            insert.push_back(text_piece(props, QString()));
        insert[line_first].para_start = i > 0 || place.own_para;
        for (size_t k = line_first; k < insert.size(); ++k)
            insert[k].para_style = place.para_style;
    }
    const int caret = caret_before ? place.from : place.from + rt_span(insert);
    const int typing_end = typing && lines.size() == 1 ? caret : -1;
    return replace_range(place.from,
                         place.to,
                         insert,
                         place.anchor,
                         typing ? RtUndoType::typing : RtUndoType::insert,
                         caret,
                         caret,
                         typing_end,
                         objects.empty() ? nullptr : objects.data());
}

bool RtDocument::delete_selection()
{
    if (!has_selection())
        return false;
    RtPosition start, end;
    selection_bounds(start, end);
    int from = pos_of(start), to = pos_of(end);
    return replace_range(from, to, {}, -1, RtUndoType::del, from, from, -1, nullptr);
}

bool RtDocument::delete_char(bool backspace)
{
    if (has_selection())
        return delete_selection();
    if (m_sel_caret.item < 0)
        return false;
    const int c = pos_of(m_sel_caret);
    int from, to;
    if (backspace) {
        if (c <= 1)
            return false;
        from = c - 1;
        const int k = item_covering(from);
        const int s = item_start_pos(k);
        const bool lf = is_para_start(k) && from == s;
        if (!lf && is_text_item(k)) {
            const QString &t = m_items[k].text;
            const int i = from - s - (is_para_start(k) ? 1 : 0);
            from = c - std::max(1, rt_backspace_length(t, i + 1));
        }
        to = c;
    } else {
        if (c >= item_start_pos(item_count()))
            return false;
        to = c + 1;
        const int k = item_covering(c);
        const int s = item_start_pos(k);
        const bool lf = is_para_start(k) && c == s;
        if (!lf && is_text_item(k)) {
            const QString &t = m_items[k].text;
            const int i = c - s - (is_para_start(k) ? 1 : 0);
            to = c + std::max(1, rt_delete_length(t, i));
        }
        from = c;
    }
    return replace_range(from, to, {}, -1, RtUndoType::del, from, from, -1, nullptr);
}

bool RtDocument::apply_text_style(const std::function<int(int)> &convert)
{
    if (!has_selection() || !convert)
        return false;
    const int anchor = pos_of(m_sel_anchor), caret = pos_of(m_sel_caret);
    const int from = std::min(anchor, caret), to = std::max(anchor, caret);
    Pieces insert;
    bool any = false;
    int start = item_start_pos(item_covering(from));
    for (int k = item_covering(from); k < item_count() && start < to; ++k) {
        const int span = item_span(k);
        const size_t at = insert.size();
        append_portion(insert, k, start, from, to);
        for (size_t j = at; j < insert.size(); ++j) {
            RtPiece &p = insert[j];
            if (p.keep != -1 || p.item.text.isEmpty())
                continue;
            int style = convert(p.item.style);
            if (style >= 0 && style != p.item.style) {
                p.item.style = style;
                any = true;
            }
        }
        start += span;
    }
    if (!any)
        return false;
    return replace_range(from, to, insert, -1, RtUndoType::style_no, anchor, caret, -1, nullptr);
}

bool RtDocument::apply_para_style(int para_style)
{
    RtPosition start, end;
    selection_bounds(start, end);
    if (start.item < 0)
        return false;
    para_style = std::max(0, para_style);
    bool any = false;
    RtUndo &u = undo();
    u.begin_action(RtUndoType::para);
    for (int p = para_of_item(start.item); p <= para_of_item(end.item); ++p) {
        if (m_paras[p].style == para_style)
            continue;
        RtUndoOp op;
        op.kind = RtUndoOp::Kind::para_style;
        op.pos = item_start_pos(m_paras[p].first_item);
        op.number = m_paras[p].style;
        set_para_style(p, para_style);
        record_item_op(std::move(op), RtUndoType::para);
        any = true;
    }
    u.end_action();
    return any;
}

bool RtDocument::insert_control(const QString &name, QWidget *control, RtVAlign valign)
{
    Item object;
    object.style = rt_item_control;
    object.text = name;
    object.set_control(control);
    object.valign = valign;
    if (control)
        control->hide(); // shown by the view once it has a place
    InsertPlace place;
    if (!insert_place(place))
        return false; // object deletes the control
    RtPiece p;
    p.keep = RtPiece::new_object;
    p.item.style = rt_item_control;
    p.para_start = place.own_para;
    p.para_style = place.para_style;
    const int caret = place.from + p.span();
    Pieces insert;
    insert.push_back(std::move(p));
    return replace_range(place.from, place.to, insert, -1, RtUndoType::insert, caret, caret, -1, &object);
}

bool RtDocument::insert_table(const QString &markup, std::unique_ptr<RtTable> table, int para_style)
{
    Item object;
    object.style = rt_item_table;
    object.text = markup;
    object.set_table(std::move(table));
    share_styles(object.table());
    InsertPlace place;
    if (!insert_place(place))
        return false;
    // At a paragraph's start the table goes in before the paragraph.
    if (item_count() > 0 && !place.own_para && place.from == place.to) {
        RtPosition caret = position_at(place.from);
        if (is_para_start(caret.item) && caret.offset == offset_before(caret.item))
            place.from = place.to = place.from - 1;
    } else if (item_count() > 0 && !place.own_para) {
        // A selection over a whole paragraph's text: the table takes the
        // paragraph's place, leaving no empty paragraph before it.
        const RtPosition a = position_at(place.from), b = position_at(place.to);
        if (a.item >= 0 && b.item >= 0 && is_para_start(a.item) && a.offset == offset_before(a.item) &&
            para_of_item(a.item) == para_of_item(b.item) && b.item == para_end_item(b.item) &&
            b.offset == offset_after(b.item))
            place.from -= 1;
    }
    RtPiece p;
    p.keep = RtPiece::new_object;
    p.item.style = rt_item_table;
    p.para_start = true;
    p.para_style = para_style;
    const int caret = place.from + p.span();
    Pieces insert;
    insert.push_back(std::move(p));
    return replace_range(place.from, place.to, insert, -1, RtUndoType::insert, caret, caret, -1, &object);
}

bool RtDocument::change_item_text(int item, const QString &text)
{
    if (item < 0 || item >= item_count() || is_text_item(item) || m_items[item].text == text)
        return false;
    RtUndoOp op;
    op.kind = RtUndoOp::Kind::item_text;
    op.pos = item_start_pos(item);
    op.text = m_items[item].text;
    m_items[item].text = text;
    mark_changed(item);
    record_item_op(std::move(op), RtUndoType::modify_item);
    return true;
}

bool RtDocument::change_item_tag(int item, const QString &tag)
{
    if (item < 0 || item >= item_count() || m_items[item].tag() == tag)
        return false;
    RtUndoOp op;
    op.kind = RtUndoOp::Kind::tag;
    op.pos = item_start_pos(item);
    op.text = m_items[item].tag();
    m_items[item].set_tag(tag);
    record_item_op(std::move(op), RtUndoType::tag);
    return true;
}

bool RtDocument::resize_control(int item, QSize size)
{
    QWidget *w = item_control(item);
    if (!w || item_style(item) != rt_item_control || w->size() == size)
        return false;
    RtUndoOp op;
    op.kind = RtUndoOp::Kind::control_size;
    op.pos = item_start_pos(item);
    op.size = w->size();
    w->resize(size);
    mark_changed(item);
    record_item_op(std::move(op), RtUndoType::resize);
    return true;
}

bool RtDocument::change_control_valign(int item, RtVAlign valign)
{
    if (item < 0 || item >= item_count() || is_text_item(item))
        return false;
    mark_changed(item); // laid out again even when it stays
    if (m_items[item].valign == valign)
        return false;
    RtUndoOp op;
    op.kind = RtUndoOp::Kind::valign;
    op.pos = item_start_pos(item);
    op.valign = m_items[item].valign;
    m_items[item].valign = valign;
    record_item_op(std::move(op), RtUndoType::modify_item);
    return true;
}
