#pragma once
// Absolute positions: 1-based places in a document's position text, which is
// its text with LF between paragraphs and one character for each control or
// table. Position 1 is the document start; the last is the position text's
// length + 1.

class RtDocument;
struct RtPosition;

int item_to_pos(const RtDocument &doc, int item, int offset);
// A position beyond the end resolves to the end of the last item; an empty
// document gives item -1.
RtPosition pos_to_item(const RtDocument &doc, int pos);
// The walk from item first, a paragraph's first item, with the position
// counted from just before that paragraph.
RtPosition pos_to_item_from(const RtDocument &doc, int first, int remaining);
// The position after the last item (1 for an empty document).
int last_pos(const RtDocument &doc);
