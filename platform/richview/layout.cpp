// Paragraph layout: line breaking, line heights and the placement of
// paragraphs, and the geometry queries built on them.
//
// Breaking measures runs of text between break opportunities with cached
// widths instead of shaping whole paragraphs, which keeps formatting a large
// document fast; the shaped QTextLayout of a paragraph is built only when it
// is painted or hit-tested, and each drawn piece is placed at the x the
// breaking gave it.

#include "platform/richview/document.h"

#include "platform/richview/document_internal.h"
#include "platform/richview/style_table.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

const RtStyleTable &fallback_styles()
{
    static RtStyleTable table;
    return table;
}

constexpr double fit_slack = 0.01;

struct Piece {
    int item = 0;
    int from = 0;
    int length = 0;
    int layout_from = 0;
    double width = 0;
    double trailing_space = 0; // width of trailing spaces, which may hang past the edge
    bool break_after = false;
    bool object = false; // a control or table: never split
};

// How many layouts a thread keeps shaped at once, over all its documents;
// beyond it the least recently used half goes.
constexpr int kept_layouts = 400;
// The same for paragraphs' lines, which are cheaper to keep and to rebuild.
constexpr int kept_lines = 1000;

template <typename T>
void release_vector(std::vector<T> &v)
{
    std::vector<T>().swap(v);
}

int control_width(const QWidget *w)
{
    return w ? std::max(0, w->width()) : 0;
}
int control_height(const QWidget *w)
{
    return w ? std::max(0, w->height()) : 0;
}

} // namespace

QString RtDocument::layout_text(int para, std::vector<int> *item_starts) const
{
    QString text;
    layout_text(para, item_starts, text);
    return text;
}

void RtDocument::layout_text(int para, std::vector<int> *item_starts, QString &text) const
{
    const RtStyleTable &st = m_styles ? *m_styles : fallback_styles();
    int first = para_first_item(para), last = para_last_item(para);
    if (item_starts)
        item_starts->assign(last - first + 1, -1);
    qsizetype total = 0;
    for (int i = first; i <= last; ++i) {
        const Item &it = m_items[i];
        total += it.style >= 0 ? it.text.size() : 1;
    }
    // Written straight into the buffer: appending item by item cost more
    // than the copying itself.
    text.resize(total);
    QChar *const begin = text.data();
    QChar *d = begin;
    // Tabs before the first other character are the line's indentation (a
    // list item's level), which the paragraph's indent shows: they take no
    // room of their own.
    bool leading = true;
    for (int i = first; i <= last; ++i) {
        const Item &it = m_items[i];
        if (it.style >= 0 && st.text_style(it.style).hidden)
            continue;
        if (item_starts)
            (*item_starts)[i - first] = int(d - begin);
        if (it.style < 0) {
            *d++ = QChar(QChar::ObjectReplacementCharacter);
            leading = false;
            continue;
        }
        if (!st.mask_char.isNull()) {
            std::fill(d, d + it.text.size(), st.mask_char);
            d += it.text.size();
            continue;
        }
        // As rt_display_text, in place.
        for (QChar c : it.text) {
            if (leading && c == QLatin1Char('\t')) {
                *d++ = QChar(0x200B);
                continue;
            }
            leading = leading && c == QLatin1Char(' ');
            *d++ = rt_display_char(c);
        }
    }
    text.truncate(d - begin);
}

void RtDocument::layout_para(int pi, bool keep_lines)
{
    Para &p = m_paras[pi];
    if (releasable(p))
        --m_layouts->shaped;
    drop_text_layout(p);
    p.dirty = false;
    // A table's line always stays (see releasable).
    keep_lines = keep_lines || m_items[p.first_item].style == rt_item_table;
    // Lines not kept are made in working room kept from one paragraph to the
    // next: a load measures hundreds of thousands of paragraphs and keeps
    // the lines of few.
    thread_local std::vector<Line> spare_lines;
    thread_local std::vector<Segment> spare_segments;
    if (!keep_lines) {
        release_vector(p.lines);
        release_vector(p.segments);
        p.lines.swap(spare_lines);
        p.segments.swap(spare_segments);
    }
    const int natural_before = p.natural_width;
    shape_para(p, pi);
    note_natural_width(natural_before, p.natural_width);
    p.shows = !p.lines.empty();
    p.lines_top = p.lines_bottom = 0;
    if (p.shows) {
        const Line &last = p.lines.back();
        p.lines_top = p.lines.front().top;
        p.lines_bottom = last.top + last.height + last.spacing;
    }
    if (!keep_lines) {
        p.lines.swap(spare_lines);
        p.segments.swap(spare_segments);
    } else if (p.shows) {
        keep_shaped(p);
    }
}

void RtDocument::shape_para(Para &p, int pi) const
{
    const RtStyleTable &st = m_styles ? *m_styles : fallback_styles();
    p.lines.clear();
    p.segments.clear();
    p.height = p.natural_width = p.min_width = p.max_width = 0;

    const RtParaStyle &ps = st.para_style(p.style);
    const int first = p.first_item, last = para_last_item(pi);
    const double left = m_margin_left + ps.left_indent;
    const double right_edge = m_width - m_margin_right - ps.right_indent;
    const bool wrap = m_word_wrap;
    const int indents = ps.left_indent + ps.right_indent;

    if (m_items[first].style == rt_item_table) {
        layout_table_para(p, int(left), int(right_edge - left));
        return;
    }

    // Scratch kept between paragraphs: a load lays out hundreds of
    // thousands of them, and fresh vectors for each were a sixth of the
    // layout's time.
    thread_local std::vector<int> starts;
    thread_local std::vector<char> can_break;
    thread_local std::vector<Piece> pieces;
    thread_local std::vector<unsigned char> finder_buffer;
    thread_local QString text;
    layout_text(pi, &starts, text);
    p.rtl = text.isRightToLeft();
    can_break.assign(size_t(text.size()) + 1, 0);
    {
        // The finder's character table in our buffer (it takes one
        // byte-sized entry per character and one more) instead of its own.
        finder_buffer.resize(std::max(finder_buffer.size(), size_t(text.size()) + 1));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line,
                                   text.constData(),
                                   text.size(),
                                   finder_buffer.data(),
                                   qsizetype(finder_buffer.size()));
        for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary())
            can_break[b] = 1;
    }

    // Cut the visible items into pieces at every break opportunity.
    pieces.clear();
    for (int i = first; i <= last; ++i) {
        int start = starts[i - first];
        if (start < 0)
            continue;
        const Item &it = m_items[i];
        if (it.style < 0) {
            Piece pc;
            pc.item = i;
            pc.length = 1;
            pc.layout_from = start;
            pc.width = it.table() ? 0 : control_width(it.control());
            pc.break_after = can_break[start + 1];
            pc.object = true;
            pieces.push_back(pc);
            continue;
        }
        const RtFontMetrics &fm = st.metrics(it.style);
        int len = int(it.text.size());
        int from = 0;
        do {
            int to = from + 1;
            while (to < len && !can_break[start + to])
                ++to;
            to = std::min(to, len);
            Piece pc;
            pc.item = i;
            pc.from = from;
            pc.length = to - from;
            pc.layout_from = start + from;
            const QStringView run = QStringView(text).mid(start + from, to - from);
            pc.width = fm.width(run);
            int spaces = 0;
            while (spaces < run.size() && run[run.size() - 1 - spaces] == QLatin1Char(' '))
                ++spaces;
            pc.trailing_space = std::min(pc.width, spaces * fm.space_width());
            pc.break_after = len > 0 && can_break[start + to];
            pieces.push_back(pc);
            from = to;
        } while (from < len);
    }

    // Fill lines greedily, atom by atom (an atom ends at a break opportunity).
    struct Placed {
        Piece piece;
        double x;
    };
    // The placed pieces of every line in one list; line k holds
    // [line_starts[k], line_starts[k + 1]).
    thread_local std::vector<Placed> placed;
    thread_local std::vector<size_t> line_starts;
    placed.clear();
    line_starts.assign(1, 0);
    auto line_empty = [&]() { return placed.size() == line_starts.back(); };
    double line_start = left + ps.first_indent;
    double x = line_start;
    double max_atom = 0, natural = 0;
    auto avail_end = [&]() { return wrap ? right_edge : std::numeric_limits<double>::infinity(); };
    auto new_line = [&]() {
        line_starts.push_back(placed.size());
        line_start = left;
        x = line_start;
    };
    auto split_chars = [&](const Piece &pc) {
        // A run wider than a whole line breaks between characters.
        const Item &it = m_items[pc.item];
        const RtFontMetrics &fm = st.metrics(it.style);
        int pos = pc.from, end = pc.from + pc.length;
        while (pos < end) {
            int n = (QChar::isHighSurrogate(it.text[pos].unicode()) && pos + 1 < end) ? 2 : 1;
            double w = fm.width(rt_display_text(it.text.mid(pos, n)));
            if (!line_empty() && x + w > avail_end() + fit_slack)
                new_line();
            Piece part = pc;
            part.from = pos;
            part.length = n;
            part.layout_from = pc.layout_from + (pos - pc.from);
            part.width = w;
            part.trailing_space = 0;
            part.break_after = false;
            placed.push_back({part, x});
            x += w;
            pos += n;
        }
    };

    size_t a = 0;
    while (a < pieces.size()) {
        size_t b = a;
        double atom_width = 0;
        while (true) {
            atom_width += pieces[b].width;
            if (pieces[b].break_after || b + 1 == pieces.size())
                break;
            ++b;
        }
        double fit_width = atom_width - pieces[b].trailing_space;
        max_atom = std::max(max_atom, fit_width);
        natural += atom_width;
        if (!line_empty() && x + fit_width > avail_end() + fit_slack)
            new_line();
        if (line_empty() && x + fit_width > avail_end() + fit_slack) {
            for (size_t k = a; k <= b; ++k) {
                if (pieces[k].object) {
                    if (!line_empty() && x + pieces[k].width > avail_end() + fit_slack)
                        new_line();
                    placed.push_back({pieces[k], x});
                    x += pieces[k].width;
                } else {
                    split_chars(pieces[k]);
                }
            }
        } else {
            for (size_t k = a; k <= b; ++k) {
                placed.push_back({pieces[k], x});
                x += pieces[k].width;
            }
        }
        a = b + 1;
    }
    if (line_empty())
        line_starts.pop_back();
    const size_t line_total = line_starts.size();
    line_starts.push_back(placed.size());

    p.min_width = int(std::ceil(max_atom)) + indents + std::max(0, ps.first_indent);
    p.max_width = int(std::ceil(natural)) + indents + ps.first_indent;
    if (line_total == 0)
        return; // nothing visible: the paragraph takes no room

    // Merge pieces into one segment per item and line, and measure heights.
    // The paragraph keeps its lines: sized exactly, they hold no spare room.
    size_t segment_total = 0;
    for (size_t l = 0; l < line_total; ++l)
        for (size_t k = line_starts[l]; k < line_starts[l + 1]; ++k) {
            const Piece &pc = placed[k].piece;
            const Piece *prev = k > line_starts[l] ? &placed[k - 1].piece : nullptr;
            if (!(prev && prev->item == pc.item && !pc.object && !prev->object))
                ++segment_total;
        }
    p.segments.reserve(segment_total);
    p.lines.reserve(line_total);
    int y = ps.space_before;
    for (size_t l = 0; l < line_total; ++l) {
        Line line;
        line.top = y;
        line.first_segment = int(p.segments.size());
        line.x = placed[line_starts[l]].x;
        int ascent = 0, descent = 0;
        for (size_t k = line_starts[l]; k < line_starts[l + 1]; ++k) {
            const Placed &pl = placed[k];
            const Piece &pc = pl.piece;
            Segment *prev = p.segments.size() > size_t(line.first_segment) ? &p.segments.back() : nullptr;
            if (prev && p.item_of(*prev) == pc.item && !pc.object) {
                prev->length += pc.length;
                prev->width += pc.width;
            } else {
                Segment s;
                s.item_in_para = pc.item - first;
                s.from = pc.from;
                s.length = pc.length;
                s.layout_from = pc.layout_from;
                s.x = pl.x;
                s.width = pc.width;
                p.segments.push_back(s);
            }
            if (!pc.object) {
                const RtFontMetrics &fm = st.metrics(m_items[pc.item].style);
                ascent = std::max(ascent, fm.ascent());
                descent = std::max(descent, fm.descent());
            }
        }
        line.segment_count = int(p.segments.size()) - line.first_segment;
        const Segment &tail = p.segments.back();
        line.width = tail.x + tail.width - line.x;
        // Controls: bottom-aligned ones grow the line upwards, centred ones
        // grow it evenly.
        int middle = 0;
        for (int k = line.first_segment; k < int(p.segments.size()); ++k) {
            const Item &it = m_items[p.item_of(p.segments[k])];
            if (it.style >= 0)
                continue;
            int h = control_height(it.control());
            if (it.valign == RtVAlign::bottom)
                ascent = std::max(ascent, h - descent);
            else
                middle = std::max(middle, h);
        }
        if (middle > ascent + descent) {
            int extra = middle - ascent - descent;
            ascent += extra / 2;
            descent += extra - extra / 2;
        }
        line.ascent = ascent;
        line.height = ascent + descent;
        line.spacing = ps.line_spacing;
        for (int k = line.first_segment; k < int(p.segments.size()); ++k) {
            Segment &s = p.segments[k];
            const Item &it = m_items[p.item_of(s)];
            if (it.style >= 0)
                continue;
            s.height = control_height(it.control());
            s.top = it.valign == RtVAlign::bottom ? line.height - s.height : (line.height - s.height) / 2;
        }
        // A right-to-left paragraph: the line's pieces mirrored, so that it
        // starts at the right edge and its items follow leftwards.
        if (p.rtl && wrap) {
            for (int k = line.first_segment; k < int(p.segments.size()); ++k) {
                Segment &s = p.segments[k];
                s.x = right_edge - (s.x - line.x) - s.width;
            }
            line.x = right_edge - line.width;
        }
        y += line.height + line.spacing;
        p.natural_width = std::max(p.natural_width, int(std::ceil(line.x + line.width)));
        p.lines.push_back(line);
    }
    p.height = y + ps.space_after;
}

void RtDocument::layout_table_para(Para &p, int avail_left, int avail_width) const
{
    const RtStyleTable &st = m_styles ? *m_styles : fallback_styles();
    const RtParaStyle &ps = st.para_style(p.style);
    RtTable *table = m_items[p.first_item].table();
    int w = 0, h = 0;
    if (table) {
        table->format(m_styles, std::max(0, avail_width));
        w = table->width();
        h = table->height();
        p.min_width = table->min_width() + ps.left_indent + ps.right_indent;
        p.max_width = table->max_width() + ps.left_indent + ps.right_indent;
    }
    Segment s;
    s.item_in_para = 0;
    s.length = 1;
    s.x = avail_left;
    s.width = w;
    s.height = h;
    p.segments.push_back(s);
    Line line;
    line.top = ps.space_before;
    line.ascent = h;
    line.height = h;
    line.spacing = ps.line_spacing;
    line.segment_count = 1;
    line.x = avail_left;
    line.width = w;
    p.lines.push_back(line);
    p.natural_width = avail_left + w;
    p.height = line.top + h + line.spacing + ps.space_after;
}

// Past the last changed paragraph, the first one found where it stood
// shows that every later one stands where it was too.
void RtDocument::place_paras_from(int para, int last_changed)
{
    int y = para <= 0 ? m_margin_top : m_paras[para - 1].top + m_paras[para - 1].height;
    for (int i = std::max(0, para); i < para_count(); ++i) {
        if (i > last_changed && m_paras[i].top == y)
            break;
        m_paras[i].top = y;
        y += m_paras[i].height;
    }
}

void RtDocument::format(int width)
{
    m_width = std::max(0, width);
    // Only the last of a long document keep their lines: any are rebuilt
    // when asked for.
    const int keep_from = para_count() - kept_lines / 2;
    for (int i = 0; i < para_count(); ++i)
        layout_para(i, i >= keep_from);
    place_paras_from(0);
    m_dirty_lo = m_dirty_hi = 0;
    m_formatted = true;
    m_changed_from = 0; // which paragraphs show may differ at another width
    m_last_format_count = para_count();
}

void RtDocument::format_changed()
{
    if (!m_formatted) {
        format(m_width);
        return;
    }
    int first_dirty = -1, last_dirty = -1, count = 0;
    const int end = std::min(m_dirty_hi, para_count());
    for (int i = m_dirty_lo; i < end; ++i)
        if (m_paras[i].dirty) {
            layout_para(i);
            if (first_dirty < 0)
                first_dirty = i;
            last_dirty = i;
            ++count;
        }
    if (first_dirty >= 0)
        place_paras_from(first_dirty, last_dirty);
    m_dirty_lo = m_dirty_hi = 0;
    m_last_format_count = count;
}

bool RtDocument::needs_format() const
{
    if (!m_formatted)
        return true;
    const int end = std::min(m_dirty_hi, para_count());
    return std::any_of(m_paras.begin() + std::min(m_dirty_lo, end), m_paras.begin() + end, [](const Para &p) {
        return p.dirty;
    });
}

void RtDocument::note_dirty(int para)
{
    if (para < 0)
        return;
    if (m_dirty_lo >= m_dirty_hi) {
        m_dirty_lo = para;
        m_dirty_hi = para + 1;
    } else {
        m_dirty_lo = std::min(m_dirty_lo, para);
        m_dirty_hi = std::max(m_dirty_hi, para + 1);
    }
}

// Paragraphs inserted (delta > 0) or erased (delta < 0) at `at`: the
// waiting ones after them move with them.
void RtDocument::shift_dirty(int at, int delta)
{
    if (m_dirty_lo >= m_dirty_hi)
        return;
    const auto moved = [at, delta](int i) { return i <= at ? i : std::max(at, i + delta); };
    m_dirty_lo = moved(m_dirty_lo);
    m_dirty_hi = std::max(moved(m_dirty_hi), m_dirty_lo + 1);
}

void RtDocument::note_natural_width(int before, int after)
{
    if (!m_widest_valid)
        return;
    if (after >= m_widest)
        m_widest = after;
    else if (before >= m_widest)
        m_widest_valid = false; // the widest one narrowed: counted again when asked
}

int RtDocument::height() const
{
    int content = m_paras.empty() ? m_margin_top : m_paras.back().top + m_paras.back().height;
    return content + m_margin_bottom;
}

int RtDocument::content_width() const
{
    if (!m_widest_valid) {
        m_widest = 0;
        for (const Para &p : m_paras)
            m_widest = std::max(m_widest, p.natural_width);
        m_widest_valid = true;
    }
    return std::max(m_widest + m_margin_right, m_width);
}

int RtDocument::min_width() const
{
    int w = 0;
    for (const Para &p : m_paras)
        w = std::max(w, p.min_width);
    return w + m_margin_left + m_margin_right;
}

int RtDocument::max_width() const
{
    int w = 0;
    for (const Para &p : m_paras)
        w = std::max(w, p.max_width);
    return w + m_margin_left + m_margin_right;
}

// A table's single line stays: rebuilding it would lay out its cells again.
bool RtDocument::releasable(const Para &p) const
{
    return !p.lines.empty() && m_items[p.first_item].style != rt_item_table;
}

void RtDocument::keep_shaped(const Para &p) const
{
    p.lines_used = ++m_layouts->clock;
    if (!releasable(p) || ++m_layouts->shaped <= kept_lines)
        return;
    const std::uint64_t keep_after = m_layouts->clock - kept_lines / 2;
    m_layouts->shaped = 0;
    for (const Para &other : m_paras)
        if (releasable(other)) {
            if (other.lines_used < keep_after) {
                release_vector(other.lines);
                release_vector(other.segments);
            } else {
                ++m_layouts->shaped;
            }
        }
}

const RtDocument::Para &RtDocument::shaped(int para) const
{
    const Para &p = m_paras[para];
    if (!p.lines.empty()) {
        p.lines_used = ++m_layouts->clock;
        return p;
    }
    if (!p.shows)
        return p;
    // The same breaking at the same width gives the same lines; what was
    // measured for the whole document stays as it was (a paragraph changed
    // since is measured again by the next format).
    Para &q = const_cast<Para &>(p); // only its lines change
    const int height = p.height, natural = p.natural_width, min = p.min_width, max = p.max_width;
    shape_para(q, para);
    q.height = height;
    q.natural_width = natural;
    q.min_width = min;
    q.max_width = max;
    if (!p.lines.empty())
        keep_shaped(p);
    return p;
}

RtDocument::LayoutPool *&RtDocument::thread_layout_pool()
{
    thread_local std::unique_ptr<LayoutPool> pool = std::make_unique<LayoutPool>();
    thread_local LayoutPool *current = pool.get();
    return current;
}

// The documents that outlive their thread's pool forget it.
RtDocument::LayoutPool::~LayoutPool()
{
    while (!holders.empty())
        holders.back()->drop_text_layouts();
    thread_layout_pool() = nullptr;
}

void RtDocument::drop_text_layout(const Para &p) const
{
    if (!p.text_layout)
        return;
    p.text_layout.reset();
    LayoutPool *pool = m_layouts->pool;
    --pool->live;
    if (--m_layouts->live > 0)
        return;
    // Out of the holders: the last one takes this one's place.
    const RtDocument *last = pool->holders.back();
    pool->holders[m_layouts->pool_index] = last;
    last->m_layouts->pool_index = m_layouts->pool_index;
    pool->holders.pop_back();
    m_layouts->pool = nullptr;
}

void RtDocument::drop_text_layouts() const
{
    for (const Para &p : m_paras) {
        if (m_layouts->live == 0)
            break;
        drop_text_layout(p);
    }
}

void RtDocument::drop_old_layouts(std::uint64_t keep_after) const
{
    for (const Para &p : m_paras) {
        if (m_layouts->live == 0)
            break;
        if (p.layout_used < keep_after)
            drop_text_layout(p);
    }
}

QTextLayout &RtDocument::text_layout(int para) const
{
    const Para &p = m_paras[para];
    LayoutPool *pool = m_layouts->pool ? m_layouts->pool : thread_layout_pool();
    Q_ASSERT(pool);
    p.layout_used = ++pool->clock;
    if (p.text_layout)
        return *p.text_layout;

    if (pool->live >= kept_layouts) {
        const std::uint64_t keep_after = pool->clock - kept_layouts / 2;
        // Backwards: a holder that drops its last layout swaps the last one
        // into its place, which was seen already.
        for (size_t h = pool->holders.size(); h-- > 0;)
            if (h < pool->holders.size())
                pool->holders[h]->drop_old_layouts(keep_after);
    }

    const RtStyleTable &st = m_styles ? *m_styles : fallback_styles();
    std::vector<int> starts;
    QString text = layout_text(para, &starts);
    auto layout = std::make_unique<QTextLayout>(text, st.metrics(0).font());
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(qsizetype(starts.size()));
    // A line has few styles but many runs: one format per style, shared.
    std::unordered_map<int, QTextCharFormat> style_formats;
    int first = p.first_item;
    for (size_t k = 0; k < starts.size(); ++k) {
        const Item &it = m_items[first + int(k)];
        if (starts[k] < 0 || it.style < 0 || it.text.isEmpty())
            continue;
        auto found = style_formats.find(it.style);
        if (found == style_formats.end()) {
            found = style_formats.emplace(it.style, QTextCharFormat()).first;
            found->second.setFont(st.metrics(it.style).font());
        }
        QTextLayout::FormatRange range;
        range.start = starts[k];
        range.length = int(it.text.size());
        range.format = found->second;
        formats.append(range);
    }
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(p.rtl ? Qt::RightToLeft : Qt::LeftToRight);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setNumColumns(int(text.size()));
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    p.text_layout = std::move(layout);
    if (!m_layouts->pool) {
        m_layouts->pool = pool;
        m_layouts->pool_index = pool->holders.size();
        pool->holders.push_back(this);
    }
    ++m_layouts->live;
    ++pool->live;
    return *p.text_layout;
}

QRect RtDocument::item_rect(int item) const
{
    QRect r;
    for (const QRect &piece : item_piece_rects(item))
        r = r.united(piece);
    return r;
}

QList<QRect> RtDocument::item_piece_rects(int item) const
{
    QList<QRect> out;
    int pi = para_of_item(item);
    if (pi < 0)
        return out;
    const Para &p = shaped(pi);
    for (const Line &line : p.lines)
        for (int k = line.first_segment; k < line.first_segment + line.segment_count; ++k) {
            const Segment &s = p.segments[k];
            if (p.item_of(s) != item)
                continue;
            int left = int(std::floor(s.x));
            int right = int(std::ceil(s.x + s.width));
            if (m_items[item].style >= 0)
                out.append(QRect(left, p.top + line.top, right - left, line.height));
            else // controls and tables keep their own size
                out.append(QRect(int(std::round(s.x)), p.top + line.top + s.top, int(std::round(s.width)), s.height));
        }
    return out;
}

QRect RtDocument::para_rect(int para) const
{
    if (para < 0 || para >= para_count() || !m_paras[para].shows)
        return QRect();
    const RtStyleTable &st = m_styles ? *m_styles : fallback_styles();
    const RtParaStyle &ps = st.para_style(m_paras[para].style);
    const Para &p = m_paras[para];
    int left = m_margin_left + ps.left_indent + std::min(ps.first_indent, 0);
    int right = m_width - m_margin_right - ps.right_indent;
    int top = p.top + p.lines_top;
    int bottom = p.top + p.lines_bottom;
    return QRect(left, top, std::max(0, right - left), bottom - top);
}

int RtDocument::para_top(int para) const
{
    return para >= 0 && para < para_count() ? m_paras[para].top : 0;
}

int RtDocument::para_height(int para) const
{
    return para >= 0 && para < para_count() ? m_paras[para].height : 0;
}

int RtDocument::line_count(int para) const
{
    return para >= 0 && para < para_count() ? int(shaped(para).lines.size()) : 0;
}

QRect RtDocument::line_rect(int para, int line) const
{
    if (line < 0 || line >= line_count(para))
        return QRect();
    const Para &p = shaped(para);
    const Line &l = p.lines[line];
    return QRect(int(std::floor(l.x)), p.top + l.top, int(std::ceil(l.width)), l.height);
}

// The segment of an item that shows an offset: the one holding its
// character, or the item's last one for its end; -1 when none shows it.
int RtDocument::segment_of(int para, int item, int offset) const
{
    const Para &p = shaped(para);
    const bool text = m_items[item].style >= 0;
    const int index = offset - offset_before(item); // 0-based
    int found = -1;
    for (int k = 0; k < int(p.segments.size()); ++k) {
        const Segment &s = p.segments[k];
        if (p.item_of(s) != item)
            continue;
        found = k;
        if (text ? index < s.from + s.length : index <= 0)
            break;
    }
    return found;
}

int RtDocument::line_of_segment(int para, int segment) const
{
    const Para &p = shaped(para);
    for (int li = 0; li < int(p.lines.size()); ++li)
        if (segment >= p.lines[li].first_segment && segment < p.lines[li].first_segment + p.lines[li].segment_count)
            return li;
    return 0;
}

QRect RtDocument::offset_rect(int item, int offset) const
{
    int pi = para_of_item(item);
    if (pi < 0)
        return QRect();
    int found = segment_of(pi, item, offset);
    if (found < 0)
        return QRect();
    const Para &p = shaped(pi);
    const Segment &s = p.segments[found];
    const Line *line = &p.lines[line_of_segment(pi, found)];
    const int index = offset - offset_before(item);
    double x;
    if (m_items[item].style < 0) {
        x = index <= 0 ? s.x : s.x + s.width;
    } else {
        int k = std::clamp(index, s.from, s.from + s.length);
        QTextLine tl = text_layout(pi).lineAt(0);
        // A segment's logical end is its right edge, or its left one in
        // right-to-left text.
        x = k == s.from + s.length
                ? (p.rtl ? s.x : s.x + s.width)
                : s.x + tl.cursorToX(s.layout_from + (k - s.from)) - segment_left_on_line(tl, s.layout_from, s.length);
    }
    return QRect(int(std::round(x)), p.top + line->top, 1, line->height);
}

QRect RtDocument::empty_caret_rect() const
{
    if (item_count() > 0)
        return QRect();
    const RtStyleTable &st = m_styles ? *m_styles : fallback_styles();
    const RtParaStyle &ps = st.para_style(0);
    const RtFontMetrics &fm = st.metrics(0);
    return QRect(m_margin_left + ps.left_indent + ps.first_indent,
                 m_margin_top + ps.space_before,
                 1,
                 fm.ascent() + fm.descent());
}

int RtDocument::para_at_y(int y) const
{
    if (m_paras.empty())
        return -1;
    auto it = std::upper_bound(m_paras.begin(), m_paras.end(), y, [](int v, const Para &p) { return v < p.top; });
    int pi = int(it - m_paras.begin()) - 1;
    return std::clamp(pi, 0, para_count() - 1);
}

int RtDocument::segment_at_x(const Para &p, const Line &line, double x) const
{
    int best = line.first_segment;
    for (int k = line.first_segment; k < line.first_segment + line.segment_count; ++k) {
        if (x >= p.segments[k].x)
            best = k;
    }
    return best;
}

RtHit RtDocument::hit_test(QPoint point) const
{
    RtHit hit;
    hit.data = this;
    if (m_paras.empty())
        return hit;
    // The nearest paragraph that shows something, searching down then up.
    int pi = para_at_y(point.y());
    int found = -1;
    for (int i = pi; i < para_count() && found < 0; ++i)
        if (m_paras[i].shows)
            found = i;
    for (int i = pi - 1; i >= 0 && found < 0; --i)
        if (m_paras[i].shows)
            found = i;
    if (found < 0)
        return hit;
    const Para &p = shaped(found);
    int li = 0;
    while (li + 1 < int(p.lines.size()) && point.y() >= p.top + p.lines[li + 1].top)
        ++li;
    const Line &line = p.lines[li];
    int k = segment_at_x(p, line, point.x());
    const Segment &s = p.segments[k];
    const int s_item = p.item_of(s);
    const Item &it = m_items[s_item];
    hit.item = s_item;
    int line_top = p.top + line.top;
    bool inside_line = point.y() >= line_top && point.y() < line_top + line.height;
    bool inside_x = point.x() >= s.x && point.x() < s.x + s.width;

    if (it.style == rt_item_table && it.table()) {
        QPoint local = point - QPoint(int(s.x), line_top + s.top);
        int row = -1, col = -1;
        hit.offset = point.x() < s.x + s.width / 2 ? 0 : 1;
        hit.on_item = inside_line && inside_x;
        if (hit.on_item && it.table()->cell_at(local, row, col)) {
            const RtDocument &cell = it.table()->cell(row, col);
            RtHit inner = cell.hit_test(local - it.table()->cell_origin(row, col));
            if (inner.table)
                return inner; // a table nested in the cell
            inner.table = it.table();
            inner.table_item = s_item;
            inner.row = row;
            inner.col = col;
            return inner;
        }
        return hit;
    }
    if (it.style < 0) {
        hit.offset = point.x() < s.x + s.width / 2 ? 0 : 1;
        hit.on_item = inside_x && point.y() >= line_top + s.top && point.y() < line_top + s.top + s.height;
        return hit;
    }
    hit.on_item = inside_line && inside_x;
    QTextLine tl = text_layout(found).lineAt(0);
    double lx = point.x() - s.x + segment_left_on_line(tl, s.layout_from, s.length);
    int cursor = tl.xToCursor(lx, QTextLine::CursorBetweenCharacters);
    int index = std::clamp(cursor - s.layout_from, 0, s.length) + s.from;
    hit.offset = index + offset_before(s_item);
    return hit;
}
