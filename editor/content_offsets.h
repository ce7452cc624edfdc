#pragma once
// Content offsets: 0-based places in the sheet text get_content gives (UTF-16
// units; an object counts with its markup, every paragraph start after the
// first with its LF). They are what leaves the editor; absolute positions
// never do.

class RtDocument;

// The content offset at which the item's text starts (an item past the end:
// the text's length).
int content_offset_of_item(const RtDocument &doc, int item);
// The content offset of a place inside an item: a text item's offset (1
// before its first character) clamped to its text; an object's is its start
// or, after it, its end.
int content_offset_of(const RtDocument &doc, int item, int offset);
