#pragma once
// Paragraphs as the typing rules and formatting commands read them: the
// kind of block a paragraph's first item makes, its marker, its list level
// and number. Shared by editor_typing*.cpp and editor_format.cpp.

#include "editor/rv_editor.h"

#include "library/sheet_text_styles.h"

#include <algorithm>

namespace editor_typing {

inline bool heading_marker(int style)
{
    return style >= STYLE_HEADING_FLAG_1 && style < STYLE_HEADING_FLAG_1 + 6;
}

inline bool block_marker(int style)
{
    return heading_marker(style) || style == STYLE_QUOTE_FLAG || style == STYLE_CODE_LINE_FLAG ||
           style == STYLE_COMMENT_BLOCK_FLAG || style == STYLE_NUMBER_FLAG || style == STYLE_BULLET_FLAG;
}

// The markers the caret never rests inside or before.
inline bool protected_marker(int style)
{
    return block_marker(style) && style != STYLE_NUMBER_FLAG;
}

inline const QString &folded_hint()
{
    static const QString hint = QStringLiteral("folded");
    return hint;
}

} // namespace editor_typing

// One paragraph as the rules see it.
struct TkqTypingPara {
    int para = -1;
    int first = -1;
    int last = -1;
    int start_pos = 0; // absolute position of its start
    int end_pos = 0;   // and of its end
    int first_style = -1;
    int marker_len = 0; // of a block marker, else 0
    QString text;       // objects as one NUL each
    bool folded = false;
    bool valid() const { return para >= 0; }
    bool bullet() const { return first_style == STYLE_BULLET_FLAG; }
    bool ordered() const { return first_style == STYLE_NUMBER_FLAG; }
    // Leading blanks of a list item.
    int level() const
    {
        int n = 0;
        while (n < text.size() && (text[n] == QLatin1Char('\t') || text[n] == QLatin1Char(' ')))
            ++n;
        return n;
    }
};

namespace editor_typing {

inline TkqTypingPara para_at(const TkqRVEditor &ed, int para)
{
    TkqTypingPara p;
    const RtDocument &doc = ed.document();
    if (para < 0 || para >= doc.para_count())
        return p;
    p.para = para;
    p.first = doc.para_first_item(para);
    p.last = doc.para_last_item(para);
    p.start_pos = ed.item_to_pos(p.first, doc.offset_before(p.first));
    p.end_pos = ed.item_to_pos(p.last, doc.offset_after(p.last));
    p.first_style = doc.item_style(p.first);
    p.marker_len = block_marker(p.first_style) ? doc.item_length(p.first) : 0;
    p.text = ed.para_text(p.first, false);
    p.folded = doc.item_hint(p.first) == folded_hint();
    return p;
}

inline TkqTypingPara para_of_pos(const TkqRVEditor &ed, int pos)
{
    const RtPosition at = ed.pos_to_item(pos);
    return at.item < 0 ? TkqTypingPara() : para_at(ed, ed.document().para_of_item(at.item));
}

inline int ordered_number(const TkqRVEditor &ed, const TkqTypingPara &p)
{
    const int n = TkqRVEditor::ordered_number_of_tag(ed.document().item_tag(p.first));
    return n >= 0 ? n : p.text.left(p.text.indexOf(QLatin1Char('.'))).toInt();
}

// Whether a paragraph lies hidden under a folded item.
inline bool hidden_para(const RtDocument &doc, int para)
{
    const int first = doc.para_first_item(para), last = doc.para_last_item(para);
    for (int i = first; i <= last; ++i)
        if (doc.item_style(i) != STYLE_HIDDEN)
            return false;
    return true;
}

// Where a bound goes when the characters from `at` on lose `removed`
// (negative: gain).
inline int shifted(int bound, int at, int removed)
{
    if (bound <= at)
        return bound;
    return std::max(at, bound - removed);
}

} // namespace editor_typing

// The selection in absolute positions, start <= end.
struct TkqSelBounds {
    int start = 0;
    int end = 0;
    bool inverted = false;
    bool empty() const { return start == end; }
};

namespace editor_typing {

inline TkqSelBounds sel_bounds(const TkqRVEditor &ed)
{
    TkqSelBounds b;
    const_cast<TkqRVEditor &>(ed).get_sel_bounds(b.start, b.end, b.inverted);
    return b;
}

// Commands act only on an enabled editor with its caret in the document.
inline bool commands_apply(const TkqRVEditor &ed)
{
    return ed.isEnabled() && ed.caret_item() >= 0 && &ed.caret_data() == &ed.document();
}

} // namespace editor_typing
