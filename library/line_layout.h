#pragma once
// How one line of sheet text becomes the items of a paragraph: the styled
// ranges of the dialect scan laid out as consecutive pieces. Inside nested
// ranges the innermost one decides; an object takes precedence over any
// mark that runs across it.

#include "library/sheet_text.h"

#include <vector>

struct TkqLinePiece {
    int start = 0; // 0-based in the line
    int length = 0;
    int style = 0;                                     // text style, or an object kind
    bool span = false;                                 // from a range (tagged), not a gap in the line's text style
    std::shared_ptr<const TkqAttachmentItemStyle> att; // objects
};

std::vector<TkqLinePiece> layout_line_ranges(const QList<TkqStyleRange> &ranges, int line_length, int text_style);
// The same into pieces, which keeps its room.
void layout_line_ranges(const QList<TkqStyleRange> &ranges, int line_length, int text_style,
                        std::vector<TkqLinePiece> &pieces);
