// Caret places and moves. A paragraph's places are counted in its layout
// text (visible items only, one character per control or table), which is
// what grapheme and word boundaries are found in; they map back to item and
// offset pairs at the end of every move.

#include "platform/richview/document.h"

#include "platform/richview/document_internal.h"
#include "platform/richview/style_table.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Length of an item in its paragraph's layout text.
int layout_length(const RtDocument &doc, int item)
{
    // A control or table counts as one character, so it takes up one index in the layout text like
    // any letter.
    return doc.is_text_item(item) ? doc.item_length(item) : 1;
}

// One letter or digit is enough, so "don't" passes while a stretch of spaces or punctuation fails;
// an empty range fails too.
bool is_word_text(const QString &text, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (text[i].isLetterOrNumber())
            return true;
    return false;
}

} // namespace

// The range check comes first because callers pass on what para_of_item() returned, which is
// negative for an item in no paragraph.
bool RtDocument::para_shows(int para) const
{
    return para >= 0 && para < para_count() && m_paras[para].shows;
}

// Turns an item and offset into an index of the paragraph's layout text. The offset is clamped to
// the item, so a stale one lands on the nearer end. A hidden item with nothing visible before it
// gives 0.
int RtDocument::index_of(const ParaMap &map, RtPosition pos) const
{
    int start = map.start_of(pos.item);
    if (start >= 0)
        return start + std::clamp(pos.offset - offset_before(pos.item), 0, layout_length(*this, pos.item));
    // A hidden item sits at the end of the visible item before it.
    for (int i = pos.item - 1; i >= map.first; --i)
        if (map.start_of(i) >= 0)
            return map.start_of(i) + layout_length(*this, i);
    return 0;
}

// The inverse of index_of(), with a choice to make where two items meet. With "ab" at 0 to 2 and
// "cd" at 2 to 4, index 2 is both the end of "ab" and the start of "cd": on one line the end of
// "ab" wins, but if a line break parts them the start of "cd" does.
RtPosition RtDocument::place_at(const ParaMap &map, int k) const
{
    int before = -1, after = -1, empty = -1;
    for (int i = map.first; i <= map.last(); ++i) {
        int s = map.start_of(i);
        if (s < 0)
            continue;
        int e = s + layout_length(*this, i);
        if (s < k && k <= e)
            before = i; // the last item ending at (or holding) k
        if (s <= k && k < e && after < 0)
            after = i; // the first item starting at (or holding) k
        // An empty item is kept as a last resort, used only when no item with characters touches
        // k.
        if (s == k && e == k && empty < 0)
            empty = i;
    }
    auto at = [this, &map, k](int item) { return RtPosition{item, offset_before(item) + (k - map.start_of(item))}; };
    if (before >= 0 && before == after)
        return at(before);
    // When both candidates exist, the lines they stand on decide. A segment that isn't found
    // (negative) counts as the same line.
    if (before >= 0 && after >= 0) {
        int sb = segment_of(map.para, before, offset_after(before));
        int sa = segment_of(map.para, after, offset_before(after));
        bool one_line = sb < 0 || sa < 0 || line_of_segment(map.para, sb) == line_of_segment(map.para, sa);
        return one_line ? at(before) : at(after);
    }
    if (before >= 0)
        return at(before);
    if (after >= 0)
        return at(after);
    if (empty >= 0)
        return at(empty);
    // The paragraph has no visible item at all, so the place falls back to the start of its first
    // item.
    return RtPosition{map.first, offset_before(map.first)};
}

// Gives the form of a position that the caret uses. The start of an item becomes the end of the
// item before it when both are on one line, and a position in a hidden item moves to a visible
// one. A position outside any paragraph comes back unchanged.
RtPosition RtDocument::caret_place(RtPosition pos) const
{
    int pi = para_of_item(pos.item);
    if (pi < 0)
        return pos;
    pos.offset = std::clamp(pos.offset, offset_before(pos.item), offset_after(pos.item));
    ParaMap map(*this, pi);
    bool hidden = map.start_of(pos.item) < 0;
    // An item's end stays as it is: at a line break it is the line's end.
    if (!hidden && pos.offset != offset_before(pos.item))
        return pos;
    return place_at(map, index_of(map, pos));
}

// Unlike ==, this also holds for two item and offset pairs that share one layout index, such as an
// item's end and the start of the next.
bool RtDocument::same_place(RtPosition a, RtPosition b) const
{
    return compare_places(a, b) == 0;
}

// Orders by paragraph first, then by layout index. The end of a line and the start of the next
// therefore compare equal when they share an index, though the caret shows them apart.
int RtDocument::compare_places(RtPosition a, RtPosition b) const
{
    int pa = para_of_item(a.item), pb = para_of_item(b.item);
    if (pa != pb)
        return pa < pb ? -1 : 1;
    if (pa < 0)
        return 0;
    ParaMap map(*this, pa);
    int ka = index_of(map, a), kb = index_of(map, b);
    return ka == kb ? 0 : (ka < kb ? -1 : 1);
}

// Returns `from` itself when the move can't be made, for example at either end of the document or
// in a paragraph that isn't shown.
RtPosition RtDocument::move_caret(RtPosition from, RtMove move) const
{
    if (item_count() == 0)
        return from;
    // Finds the nearest shown paragraph from pi onwards in the direction of step, pi included, or
    // -1.
    auto showing = [this](int pi, int step) {
        for (; pi >= 0 && pi < para_count(); pi += step)
            if (para_shows(pi))
                return pi;
        return -1;
    };
    if (move == RtMove::doc_start || move == RtMove::doc_end) {
        bool start = move == RtMove::doc_start;
        int pi = showing(start ? 0 : para_count() - 1, start ? 1 : -1);
        if (pi < 0)
            return from;
        ParaMap map(*this, pi);
        return place_at(map, start ? 0 : map.length());
    }
    int pi = para_of_item(from.item);
    if (!para_shows(pi))
        return from;
    ParaMap map(*this, pi);
    const int L = map.length();
    const int k = index_of(map, from);
    const Para &p = shaped(pi);

    switch (move) {
    case RtMove::para_start:
        return place_at(map, 0);
    case RtMove::para_end:
        return place_at(map, L);
    case RtMove::char_right:
    case RtMove::word_right: {
        // The end of a line's last item and the start of the next line are
        // one index but two places: step to the line start first.
        RtPosition here = place_at(map, k);
        // Only an item's end can be such a second place, and at the paragraph's end (k == L) there
        // is no next line to step to. The index stays the same here; the next press moves on by a
        // character or word.
        if (!(here == from) && from.offset == offset_after(from.item) && k < L)
            return here;
        if (k >= L) {
            int next = showing(pi + 1, 1);
            return next < 0 ? from : place_at(ParaMap(*this, next), 0);
        }
        if (move == RtMove::char_right) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, map.text);
            finder.setPosition(k);
            int to = int(finder.toNextBoundary());
            return place_at(map, to < 0 ? L : to);
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, map.text);
        finder.setPosition(k);
        // StartOfItem marks where a word begins, so the gap after a word is skipped: in "one two"
        // the move from 0 passes the boundary at 3 and stops at 4.
        for (qsizetype b = finder.toNextBoundary(); b >= 0; b = finder.toNextBoundary())
            if (b >= L || (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
                return place_at(map, int(b));
        return place_at(map, L);
    }
    case RtMove::char_left:
    case RtMove::word_left: {
        // At the paragraph's start, both left moves go to the end of the previous shown paragraph
        // and don't look for a word there.
        if (k <= 0) {
            int prev = showing(pi - 1, -1);
            if (prev < 0)
                return from;
            ParaMap pm(*this, prev);
            return place_at(pm, pm.length());
        }
        if (move == RtMove::char_left) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, map.text);
            finder.setPosition(k);
            return place_at(map, std::max(0, int(finder.toPreviousBoundary())));
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, map.text);
        finder.setPosition(k);
        // Stops at word starts as word_right does: in "one two" from 7 it goes to 4, then to 0.
        // Index 0 ends the search even if the text begins with spaces.
        for (qsizetype b = finder.toPreviousBoundary(); b >= 0; b = finder.toPreviousBoundary())
            if (b == 0 || (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
                return place_at(map, int(b));
        return place_at(map, 0);
    }
    case RtMove::line_start:
    case RtMove::line_end: {
        // Looks the segment up by the position itself, not by k, since one index can stand for the
        // end of one line and the start of the next.
        int seg = segment_of(pi, from.item, from.offset);
        if (seg < 0)
            return from;
        const Line &line = p.lines[line_of_segment(pi, seg)];
        const Segment &first = p.segments[line.first_segment];
        const Segment &last = p.segments[line.first_segment + line.segment_count - 1];
        if (move == RtMove::line_start)
            return place_at(map, first.layout_from);
        bool last_line = &line == &p.lines.back();
        if (last_line)
            return place_at(map, L);
        int end = last.layout_from + last.length;
        const Segment &next = p.segments[line.first_segment + line.segment_count];
        const int last_item = p.item_of(last);
        // Built directly because place_at() would choose the next line's item at this break.
        if (p.item_of(next) != last_item) // the item's own end shows at this line's end
            return RtPosition{last_item,
                              is_text_item(last_item) ? offset_before(last_item) + last.from + last.length : 1};
        // The item runs on into the next line, so the index at the break belongs there. The caret
        // stops one grapheme earlier: for a line covering 0 to 6 that is normally 5, and never
        // before the line's own start.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, map.text);
        finder.setPosition(end);
        return place_at(map, std::max(first.layout_from, int(finder.toPreviousBoundary())));
    }
    default:
        return from;
    }
}

// Moves by a signed number of lines and picks the place nearest x, given in the coordinates of the
// segments' x. `to` is written only on success; running past the first or last shown paragraph
// returns false.
bool RtDocument::caret_line_move(RtPosition from, int lines, int x, RtPosition &to) const
{
    int pi = para_of_item(from.item);
    if (!para_shows(pi) || lines == 0)
        return false;
    int seg = segment_of(pi, from.item, from.offset);
    if (seg < 0)
        return false;
    int li = line_of_segment(pi, seg);
    const int step = lines > 0 ? 1 : -1;
    for (int n = std::abs(lines); n > 0; --n) {
        li += step;
        // A loop rather than a single step, because a paragraph without lines leaves li out of
        // range again and must be passed over too. Going down enters a paragraph at its first
        // line, going up at its last.
        while (li < 0 || li >= int(shaped(pi).lines.size())) {
            pi += step;
            while (pi >= 0 && pi < para_count() && !para_shows(pi))
                pi += step;
            if (pi < 0 || pi >= para_count())
                return false;
            li = step > 0 ? 0 : int(shaped(pi).lines.size()) - 1;
        }
    }
    const Para &p = shaped(pi);
    const Line &line = p.lines[li];
    int k = segment_at_x(p, line, x);
    const Segment &s = p.segments[k];
    const int s_item = p.item_of(s);
    // A control or table has just two places, before it (0) and after it (1), split at the middle
    // of its width.
    if (m_items[s_item].style < 0) {
        to = RtPosition{s_item, x < s.x + s.width / 2 ? 0 : 1};
        to = caret_place(to);
        return true;
    }
    QTextLine tl = text_layout(pi).lineAt(0);
    // The paragraph is laid out as one long line and the segments are cut from it, so x is first
    // shifted from the segment's place on screen to its place on that line.
    int cursor =
        tl.xToCursor(x - s.x + segment_left_on_line(tl, s.layout_from, s.length), QTextLine::CursorBetweenCharacters);
    int index = std::clamp(cursor - s.layout_from, 0, s.length) + s.from;
    // Past the end of a wrapped line: stay on it, before its last character.
    bool last_of_line = k == line.first_segment + line.segment_count - 1;
    // This applies only if the same item continues on the next line, where that index would show.
    // If another item starts there, this item's end is a place of its own.
    if (last_of_line && index == s.from + s.length && li + 1 < int(p.lines.size()) &&
        p.item_of(p.segments[p.lines[li + 1].first_segment]) == s_item && s.length > 0) {
        ParaMap map(*this, pi);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, map.text);
        finder.setPosition(s.layout_from + s.length);
        index = s.from + std::max(0, int(finder.toPreviousBoundary()) - s.layout_from);
    }
    to = caret_place(RtPosition{s_item, index + offset_before(s_item)});
    return true;
}

// Finds the word at or right of pos, or else the one ending there. In "one two" index 3 gives
// "one", since a space follows, and index 5 gives "two". Returns false, leaving start and end
// untouched, if neither side has a letter or digit.
bool RtDocument::word_bounds(RtPosition pos, RtPosition &start, RtPosition &end) const
{
    int pi = para_of_item(pos.item);
    if (pi < 0)
        return false;
    ParaMap map(*this, pi);
    const int k = index_of(map, pos);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, map.text);
    finder.setPosition(k);
    int right = finder.isAtBoundary() ? k : int(finder.toPreviousBoundary());
    if (right < 0)
        right = 0;
    finder.setPosition(right);
    int right_end = int(finder.toNextBoundary());
    int a = -1, b = -1;
    if (right_end > right && is_word_text(map.text, right, right_end)) {
        a = right;
        b = right_end;
    } else if (k > 0) {
        finder.setPosition(k);
        int left = int(finder.toPreviousBoundary());
        // The left side counts only when k is itself a boundary; otherwise the stretch just tested
        // already contained k.
        if (left >= 0 && is_word_text(map.text, left, k) && right == k) {
            a = left;
            b = k;
        }
    }
    if (a < 0)
        return false;
    start = place_at(map, a);
    // The end belongs to the item holding the word's last character.
    end = place_at(map, b);
    RtPosition last = place_at(map, b - 1);
    if (last.item != end.item)
        end = RtPosition{last.item, offset_after(last.item)};
    // place_at() prefers the end of the item before. Index a + 1 lies past the word's first
    // character, so its item is the one holding that character, and the start moves there.
    if (start.offset == offset_after(start.item) && start.item < map.last()) {
        RtPosition first = place_at(map, a + 1);
        if (first.item != start.item)
            start = RtPosition{first.item, offset_before(first.item)};
    }
    return true;
}

// Joins the text between two positions, with a line feed at each paragraph start after the first
// item. Controls and tables add no text. Text offsets count from 1, hence the - 1: offset 3 begins
// at character 2.
QString RtDocument::plain_text(RtPosition start, RtPosition end) const
{
    QString out;
    if (start.item < 0 || end.item < 0)
        return out;
    for (int i = start.item; i <= end.item && i < item_count(); ++i) {
        if (i != start.item && is_para_start(i))
            out += QLatin1Char('\n');
        if (!is_text_item(i))
            continue;
        int from = i == start.item ? start.offset - 1 : 0;
        int to = i == end.item ? end.offset - 1 : item_length(i);
        // Offsets outside the item are pulled in, and an end before the start yields an empty
        // string.
        from = std::clamp(from, 0, item_length(i));
        to = std::clamp(to, from, item_length(i));
        out += m_items[i].text.mid(from, to - from);
    }
    return out;
}

namespace {

// Tells rt_backspace_length() which code points make a cluster go as a whole. The ranges of
// skin_tone() and regional_indicator() are included.
bool emoji_joiner(char32_t c)
{
    return c == 0x200D || c == 0xFE0F || c == 0xFE0E || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0xE0020 && c <= 0xE007F);
}

bool skin_tone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

bool regional_indicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// The code point ending at index at (and its length), or 0.
char32_t point_before(const QString &text, int at, int &length)
{
    length = 0;
    if (at <= 0)
        return 0;
    // Both halves must be present; a lone surrogate is treated as one unit of length 1.
    if (at > 1 && text[at - 1].isLowSurrogate() && text[at - 2].isHighSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(text[at - 2], text[at - 1]);
    }
    length = 1;
    return text[at - 1].unicode();
}

// The forward counterpart of point_before(), giving 0 with length 0 at the end of the text.
char32_t point_at(const QString &text, int at, int &length)
{
    length = 0;
    if (at >= text.size())
        return 0;
    if (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(text[at], text[at + 1]);
    }
    length = 1;
    return text[at].unicode();
}

// The grapheme cluster's start before index at; the text engine's rules
// are older than skin tones and flags, which join here too.
int cluster_start(const QString &text, int at)
{
    // Counts the unbroken run of indicators before at. Each takes two UTF-16 units, so after four
    // the last flag is 4 units long, while after three the last one stands alone with 2.
    int n = 0, len = 0, i = at;
    while (regional_indicator(point_before(text, i, len))) {
        ++n;
        i -= len;
    }
    if (n > 0)
        return at - (n % 2 == 0 ? 4 : 2); // flags pair from the run's start
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    int start = std::max(0, int(finder.toPreviousBoundary()));
    // Where the finder puts a boundary before a skin tone, step back again to include what it
    // modifies: for a base and a tone of two units each, the start goes from 2 to 0.
    while (start > 0 && skin_tone(point_at(text, start, len))) {
        finder.setPosition(start);
        start = std::max(0, int(finder.toPreviousBoundary()));
    }
    return start;
}

int cluster_end(const QString &text, int at)
{
    int len = 0, next = 0;
    // Pairs the two indicators from at onwards without looking at those before, so at should be a
    // cluster's start.
    if (regional_indicator(point_at(text, at, len)) && regional_indicator(point_at(text, at + len, next)))
        return at + len + next;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    int end = int(finder.toNextBoundary());
    // Without a later boundary it still advances by the code point at at, and by at least one
    // unit.
    if (end <= at)
        return at + std::max(1, len);
    while (end < text.size() && skin_tone(point_at(text, end, len))) {
        finder.setPosition(end);
        const int further = int(finder.toNextBoundary());
        end = further > end ? further : end + len;
    }
    return end;
}

} // namespace

// Counts the UTF-16 units a backspace removes. Usually that is one code point, so a combining
// accent goes and its letter stays; a cluster containing an emoji_joiner() code point goes whole.
int rt_backspace_length(const QString &text, int at)
{
    at = std::clamp(at, 0, int(text.size()));
    if (at == 0)
        return 0;
    int one = 0;
    point_before(text, at, one);
    const int start = cluster_start(text, at);
    if (at - start <= one)
        return one;
    for (int i = start; i < at;) {
        int len = 0;
        if (emoji_joiner(point_at(text, i, len)))
            return at - start;
        // Advances by at least one unit so that the loop ends.
        i += std::max(1, len);
    }
    return one;
}

// Unlike backspace, this takes the whole cluster ahead, so a letter goes together with its
// combining accent.
int rt_delete_length(const QString &text, int at)
{
    at = std::clamp(at, 0, int(text.size()));
    if (at >= text.size())
        return 0;
    return cluster_end(text, at) - at;
}
