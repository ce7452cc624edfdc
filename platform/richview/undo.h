#pragma once
// The undo and redo lists of a document.
//
// An entry is one undoable step: its kind, a caption, the time it was added
// and a group id. Undoing an entry moves it to the redo list and the other
// way round. Entries remember the places they changed as absolute positions
// (positions.h) and whole items, so a step undone restores exactly what it
// changed. Changes made while recording is suspended are not steps; the
// entries move along with them: a change before an entry's items shifts it,
// a change within them is undone with it, and an entry that such a change
// overlaps only in part is dropped with everything older, never replayed at
// the wrong place. A change of styles alone moves nothing.

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class RtDocument;
struct RtChange;
struct RtUndoEntry;
struct RtUndoOp;

enum class RtUndoType {
    none,        // no entry
    typing,      // typed text; consecutive keystrokes merge
    insert,      // text, a paragraph break, a control or a table inserted
    del,         // a selection, character or paragraph break deleted
    para,        // paragraph style
    style_no,    // text style
    tag,         // item tag
    modify_item, // a control's markup or vertical alignment
    resize,      // a control's size
    custom,      // a named group of steps
};

enum class RtUndoListKind { undo, redo };

enum class RtControlAction {
    moved_to_history, // its item was deleted; it waits, hidden, in an entry
    restored,         // an undo or redo brought it back into the document
    destroyed,        // deleted: by an unrecorded edit, or its entry went
};

struct RtUndoInfo {
    RtUndoType type = RtUndoType::none;
    QString caption;
    qint64 time_ms = 0; // when it was added, ms since the epoch
    QString group_id;
    int moves = 0; // the caret moves made before it was added
};

class RtUndo
{
public:
    explicit RtUndo(RtDocument &doc);
    ~RtUndo();
    RtUndo(const RtUndo &) = delete;
    RtUndo &operator=(const RtUndo &) = delete;

    int count(RtUndoListKind list) const;
    // The entry that the next undo (or redo) takes, or deeper ones; type none
    // beyond the end.
    RtUndoInfo info(RtUndoListKind list, int depth = 0) const;

    // Undo or redo one entry; false when there was none. The selection ends
    // after what the entry changed.
    bool undo();
    bool redo();
    // Items touched by the last undo or redo, or -1.
    int touched_first() const { return m_touched_first; }
    int touched_last() const { return m_touched_last; }

    // Named groups: steps made between begin_group and the matching
    // end_group form one custom entry with that caption (nested calls join
    // the outer group). An empty group leaves no entry.
    void begin_group(const QString &caption);
    void end_group();
    bool in_group() const { return m_group_depth > 0; }
    void rename_newest_caption(const QString &caption);

    // The id given to entries as they enter a list (new steps, or steps
    // moved there by undo or redo); empty by default.
    const QString &group_id(RtUndoListKind list) const;
    void set_group_id(RtUndoListKind list, const QString &id);

    // While the undo list ignores, edits are not recorded; while the redo
    // list ignores, undone entries are dropped instead of kept for redo.
    void begin_ignore(RtUndoListKind list);
    void end_ignore(RtUndoListKind list);
    bool ignoring(RtUndoListKind list) const;

    void clear(RtUndoListKind list);
    void clear_all();

    // The user moved the caret (keys, a click): steps before and after it
    // are apart, and typing after it starts an entry of its own.
    void note_caret_move() { ++m_moves; }

    // The clock that stamps entries (ms); tests replace it.
    void set_clock(std::function<qint64()> clock);

private:
    friend class RtDocument;
    using Entries = std::vector<std::unique_ptr<RtUndoEntry>>;
    struct Change;

    Entries &list(RtUndoListKind kind) { return kind == RtUndoListKind::undo ? m_undo : m_redo; }
    const Entries &list(RtUndoListKind kind) const { return kind == RtUndoListKind::undo ? m_undo : m_redo; }
    qint64 now() const;

    // Recording, used by the document's editing operations.
    void begin_action(RtUndoType type);
    void end_action();
    bool recording() const;
    void record(RtUndoOp op, int typing_end);
    RtUndoOp *open_typing_op(int caret) const;
    void typing_merged(int caret);
    void rebase(RtUndoListKind list, RtChange change);

    bool step(RtUndoListKind from);
    void close_group();
    void drop(Entries &entries, size_t from, size_t to);

    RtDocument &m_doc;
    Entries m_undo;
    Entries m_redo;
    QString m_group_ids[2];
    int m_ignore[2] = {0, 0};
    int m_group_depth = 0;
    RtUndoEntry *m_group = nullptr; // the open named group, when there is one
    QString m_group_caption;
    RtUndoType m_action = RtUndoType::none;
    int m_action_depth = 0;
    RtUndoEntry *m_action_entry = nullptr;
    int m_touched_first = -1;
    int m_touched_last = -1;
    std::function<qint64()> m_clock;
    int m_moves = 0;
};
