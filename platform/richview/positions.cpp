/*
 * Converts between item offsets and absolute positions. Both directions use the document's
 * paragraph index: one asks where the item starts, the other jumps to the paragraph reaching the
 * position and walks its items. Text offsets count from 1, others from 0, hence the corrections by
 * one.
 */
#include "platform/richview/positions.h"

#include "platform/richview/document.h"

#include <algorithm>

int item_to_pos(const RtDocument &doc, int item, int offset)
{
    int pos = doc.item_start_pos(item) + offset;
    if (!doc.is_para_start(item))
        pos -= 1;
    if (!doc.is_text_item(item))
        pos += 1;
    return pos;
}

RtPosition pos_to_item(const RtDocument &doc, int pos)
{
    const int para = doc.para_reaching(pos);
    if (para < 0)
        return RtPosition();
    return pos_to_item_from(doc, doc.para_first_item(para), pos - doc.para_start_pos(para));
}

RtPosition pos_to_item_from(const RtDocument &doc, int first, int remaining)
{
    RtPosition result;
    int n = doc.item_count();
    for (int i = std::max(first, 0); i < n; ++i) {
        bool start = doc.is_para_start(i);
        int amount = doc.item_length(i) + (start ? 1 : 0);
        // On a border the earlier item wins: with "ab" and "cd" in one paragraph, position 3 gives
        // offset 3 of "ab".
        if (amount >= remaining || i == n - 1) {
            result.item = i;
            if (doc.is_text_item(i))
                result.offset = remaining + (start ? 0 : 1);
            else
                result.offset = remaining - (start ? 1 : 0);
            result.offset = std::clamp(result.offset, doc.offset_before(i), doc.offset_after(i));
            return result;
        }
        remaining -= amount;
    }
    return result;
}

int last_pos(const RtDocument &doc)
{
    int n = doc.item_count();
    return n == 0 ? 1 : item_to_pos(doc, n - 1, doc.offset_after(n - 1));
}
