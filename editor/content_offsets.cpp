/*
 * Turns item numbers into offsets by adding up the text lengths of all items before, so the cost
 * grows with the item's place in the sheet.
 */
#include "editor/content_offsets.h"

#include "platform/richview/document.h"

#include <algorithm>

int content_offset_of_item(const RtDocument &doc, int item)
{
    const int n = std::min(item, doc.item_count());
    int offset = 0;
    for (int i = 0; i < n; ++i) {
        // The LF belongs before the item: with paragraphs "ab" and "cd", the second starts at 3.
        if (i > 0 && doc.is_para_start(i))
            ++offset;
        offset += int(doc.item_text(i).size());
    }
    if (item > 0 && item < doc.item_count() && doc.is_para_start(item))
        ++offset;
    return offset;
}

int content_offset_of(const RtDocument &doc, int item, int offset)
{
    if (item < 0 || item >= doc.item_count())
        return content_offset_of_item(doc, item);
    const int base = content_offset_of_item(doc, item);
    const int len = int(doc.item_text(item).size());
    // Text offsets count from 1, so 1 gives the item's start; an object has no places between its
    // two ends.
    if (doc.is_text_item(item))
        return base + std::clamp(offset - 1, 0, len);
    return base + (offset >= doc.offset_after(item) ? len : 0);
}
