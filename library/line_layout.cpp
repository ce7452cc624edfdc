#include "library/line_layout.h"

#include <algorithm>

std::vector<TkqLinePiece> layout_line_ranges(const QList<TkqStyleRange> &ranges, int line_length, int text_style)
{
    std::vector<TkqLinePiece> pieces;
    layout_line_ranges(ranges, line_length, text_style, pieces);
    return pieces;
}

void layout_line_ranges(const QList<TkqStyleRange> &ranges, int line_length, int text_style,
                        std::vector<TkqLinePiece> &pieces)
{
    pieces.clear();
    // At most a piece per range edge and one between: grown once.
    pieces.reserve(size_t(ranges.size()) * 2 + 1);
    auto emit_text = [&](int start, int length, int style, bool span) {
        if (length <= 0)
            return;
        if (!pieces.empty()) {
            TkqLinePiece &last = pieces.back();
            if (!is_object_style(last.style) && last.style == style && last.span == span &&
                last.start + last.length == start) {
                last.length += length;
                return;
            }
        }
        pieces.push_back({start, length, style, span, nullptr});
    };

    // Ranges arrive ordered by start; a later one lies inside (or over) an
    // earlier one, so the active range of highest priority is the innermost.
    // Objects outrank everything.
    const int m = int(ranges.size());
    auto priority = [&](int i) -> qint64 { return (is_object_style(ranges[i].style) ? (qint64(1) << 40) : 0) + i; };
    auto end_of = [&](int i) { return ranges[i].start + ranges[i].length; };
    auto cmp = [&](int a, int b) { return priority(a) < priority(b); };
    // A heap of the active ranges; its room is kept from line to line.
    thread_local std::vector<int> active;
    active.clear();
    auto push = [&](int i) {
        active.push_back(i);
        std::push_heap(active.begin(), active.end(), cmp);
    };
    auto pop = [&]() {
        std::pop_heap(active.begin(), active.end(), cmp);
        active.pop_back();
    };

    int pos = 0;
    int next = 0;
    while (pos < line_length) {
        while (next < m && ranges[next].start <= pos) {
            if (ranges[next].length > 0 && end_of(next) > pos)
                push(next);
            ++next;
        }
        while (!active.empty() && end_of(active.front()) <= pos)
            pop();
        const int next_start = next < m ? std::max(ranges[next].start, pos + 1) : line_length;
        if (active.empty()) {
            const int to = std::min(next_start, line_length);
            emit_text(pos, to - pos, text_style, false);
            pos = to;
            continue;
        }
        const int top = active.front();
        const TkqStyleRange &r = ranges[top];
        if (is_object_style(r.style)) {
            const int to = std::min(end_of(top), line_length);
            pieces.push_back({pos, to - pos, r.style, true, r.att});
            pos = to;
            // Whatever starts inside the object is covered by it.
            continue;
        }
        const int to = std::min({next_start, end_of(top), line_length});
        emit_text(pos, to - pos, r.style, true);
        pos = to;
    }
}
