#pragma once
// What undo entries hold, shared by the editing and undo code.
//
// Places are absolute positions: 0-based indexes into the document's
// position text with an LF before every paragraph's first item (positions.h
// numbers the same places from 1, the document start being 1). An item's
// range starts at its LF when it starts a paragraph.

#include "platform/richview/document_internal.h"
#include "platform/richview/undo.h"

#include <QtCore/QSize>

// An item out of its document, with its paragraph mark. A control or table
// that stays in the document while the items around it are replaced is not
// moved out: the piece refers to it by its index within the replaced items
// (keep), and item.style holds its kind.
struct RtPiece {
    static constexpr int new_object = -2; // keep: the object being inserted

    RtDocument::Item item;
    bool para_start = false;
    int para_style = 0; // the style of the paragraph the item lies in
    int keep = -1;

    // Positions it takes: its LF, then its characters (one for an object).
    int span() const { return (para_start ? 1 : 0) + (item.style >= 0 ? int(item.text.size()) : 1); }
};

int rt_span(const std::vector<RtPiece> &pieces);

// One place of the position text, or the zero-wide border before an item.
struct RtUnit {
    enum Kind : char { border, mark, character, object };
    Kind kind = character;
    char16_t ch = 0;
    int style = 0;
    const RtDocument::Item *props = nullptr; // for tag and hint
    const void *id = nullptr;                // an object's control or table
    int piece = 0;                           // the piece or item it comes from
    int offset = 0;                          // its character within that
    bool operator==(const RtUnit &o) const;
};

// Positions before unit i (borders take none).
inline int width_to(const std::vector<RtUnit> &units, size_t i)
{
    int w = 0;
    for (size_t k = 0; k < i && k < units.size(); ++k)
        w += units[k].kind != RtUnit::border;
    return w;
}

// Whether an item begins (or the run ends) at position x.
inline bool border_at(const std::vector<RtUnit> &units, int x)
{
    int w = 0;
    for (const RtUnit &u : units) {
        if (w == x && u.kind == RtUnit::border)
            return true;
        if (w > x)
            return false;
        w += u.kind != RtUnit::border;
    }
    return w == x;
}

// The first unit at or after position x.
inline size_t unit_at(const std::vector<RtUnit> &units, int x)
{
    int w = 0;
    for (size_t k = 0; k < units.size(); ++k) {
        if (w >= x)
            return k;
        w += units[k].kind != RtUnit::border;
    }
    return units.size();
}

inline bool same_props(const RtDocument::Item &a, const RtDocument::Item &b)
{
    return a.style == b.style && a.tag() == b.tag() && a.hint() == b.hint();
}

// A change as the position text sees it: at pos, `removed` positions gave
// way to `inserted` new ones.
struct RtChange {
    int pos = 0;
    int removed = 0;
    int inserted = 0;
    bool empty() const { return removed == 0 && inserted == 0; }
};

// One change, stored as what undoes it.
struct RtUndoOp {
    enum class Kind { splice, para_style, tag, item_text, control_size, valign };
    Kind kind = Kind::splice;
    // splice: the run [pos, pos + length) that the change left, to be
    // replaced by pieces: the parts of items it replaced, a piece holding no
    // character standing for a paragraph mark (or an empty item). join_left
    // and join_right: the run's edges lay inside an item, whose parts are
    // joined again. The others: where the item's range (or the paragraph's
    // first item's) starts.
    int pos = 0;
    int length = 0;
    std::vector<RtPiece> pieces;
    bool join_left = false;
    bool join_right = false;
    bool gone = false; // its item was deleted by an unrecorded change
    int number = 0;    // para_style
    QString text;      // tag, item_text
    QSize size;        // control_size
    RtVAlign valign = RtVAlign::bottom;
};

struct RtUndoEntry {
    RtUndoType type = RtUndoType::none;
    QString caption;
    qint64 time_ms = 0;
    QString group_id;
    int moves = 0;             // RtUndo::m_moves when it was added
    std::vector<RtUndoOp> ops; // in the order they were made
    int typing_end = -1;       // an open typing entry: the caret after it
};

// A run of whole items about to be replaced.
struct RtDocument::Window {
    int first = 0; // first item
    int last = -1; // last item; first - 1 when empty
    int pos = 0;   // where first's range starts
    int count() const { return last - first + 1; }
};
