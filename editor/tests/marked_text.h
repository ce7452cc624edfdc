#pragma once
// Sheet text with the caret and selection written into it: "‸" is the
// caret, "⟦" and "⟧" the selection's start and end (the caret at the end).
// Neither character occurs in the fixtures otherwise. Positions are
// converted through the sheet text, so objects (whose markup is long but
// takes one position) may stand before the marks.

#include "editor/rv_editor.h"

#include <QtCore/QString>

namespace marked_text {

inline const QString CARET = QStringLiteral("‸");
inline const QString SEL_START = QStringLiteral("⟦");
inline const QString SEL_END = QStringLiteral("⟧");

// The absolute position at a 0-based offset into the sheet text.
inline int pos_of_offset(const TkqRVEditor &editor, int offset)
{
    const int last = editor.get_last_pos();
    for (int pos = 1; pos <= last; ++pos)
        if (editor.range_text(1, pos, true).size() >= offset)
            return pos;
    return last;
}

inline int offset_of_pos(const TkqRVEditor &editor, int pos)
{
    return int(editor.range_text(1, pos, true).size());
}

// Loads the text and sets the caret or selection it shows.
inline void load(TkqRVEditor &editor, const QString &marked)
{
    QString text = marked;
    const int caret = int(text.indexOf(CARET));
    const int sel_start = int(text.indexOf(SEL_START));
    text.remove(CARET);
    text.remove(SEL_START);
    int sel_end = int(text.indexOf(SEL_END));
    text.remove(SEL_END);
    editor.load_content(text);
    if (caret >= 0) {
        const int pos = pos_of_offset(editor, caret);
        editor.set_sel_bounds(pos, pos);
    } else if (sel_start >= 0 && sel_end >= 0) {
        editor.set_sel_bounds(pos_of_offset(editor, sel_start), pos_of_offset(editor, sel_end));
    }
}

// The sheet text with the caret or selection written in.
inline QString read(TkqRVEditor &editor)
{
    QString text = editor.get_content();
    int s, e;
    bool inverted;
    editor.get_sel_bounds(s, e, inverted);
    const int so = offset_of_pos(editor, s), eo = offset_of_pos(editor, e);
    if (s == e)
        return text.insert(so, CARET);
    text.insert(eo, SEL_END);
    return text.insert(so, SEL_START);
}

} // namespace marked_text
