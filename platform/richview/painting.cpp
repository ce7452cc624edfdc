/*
 * Draws the paragraphs that meet the clip rectangle, each from its background up to its glyphs.
 * Paragraphs are painted from the top down, and each line's text segments are cut into pieces at
 * the selection's edges. A piece carries both its box on screen and its place in the paragraph's
 * one long shaped line, so it can draw its own glyphs and find x positions. Callbacks in the style
 * table see the paragraph background, then each piece's background and text, and can switch off
 * the default drawing. Tables paint their own documents by the same route with a shifted origin.
 */
#include "platform/richview/painting.h"

#include "platform/richview/document.h"
#include "platform/richview/document_internal.h"
#include "platform/richview/style_table.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

// offset counts from 0 within the item's text, unlike caret offsets. Without a document the result
// is empty.
QString RtTextPiece::text() const
{
    return doc ? doc->item_text(item).mid(offset, length) : QString();
}

// Gives the painter x of an offset in the item, clamped to the piece. With offset 5 and
// layout_from 12, item offset 7 asks the shaped line for cursor 14. Without a shaped line it can
// only give the left edge.
double RtTextPiece::x_at(int item_offset) const
{
    if (!shaped_line)
        return rect.left();
    int k = std::clamp(item_offset, offset, offset + length) - offset;
    return shift_x + shaped_line->cursorToX(layout_from + k);
}

// Draws only the glyphs and line decorations, no background. It needs shaped_line, which
// paint_para() sets just before the callbacks run.
void RtTextPiece::draw_glyphs(QPainter &painter, const QColor &color) const
{
    if (!shaped_line || length <= 0 || !color.isValid())
        return;
    painter.save();
    painter.setPen(color);
    // Glyph positions already include the shaped line's ascent, so it is taken off to make the
    // glyphs land on the piece's baseline.
    QPointF shift(shift_x, baseline - shaped_line->ascent());
    // Decorations are drawn here over the piece's own box: a run cut from
    // a longer shaped line would place them by the whole line.
    for (QGlyphRun run : shaped_line->glyphRuns(layout_from, length)) {
        run.setUnderline(false);
        run.setStrikeOut(false);
        run.setOverline(false);
        painter.drawGlyphRun(shift, run);
    }
    const RtTextStyle &style = doc->style_table() ? doc->style_table()->text_style(this->style) : RtTextStyle();
    if (style.underline || style.strike_out) {
        QFontMetricsF fm(style.font());
        auto draw_line = [&](double y, const QColor &line_color) {
            // Keeps the line at least one unit thick where a small font reports less.
            painter.setPen(QPen(line_color, std::max(1.0, fm.lineWidth())));
            painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
        };
        // The underline may have its own colour; the strike-out takes the text's colour.
        if (style.underline)
            draw_line(baseline + fm.underlinePos(), style.underline_color.isValid() ? style.underline_color : color);
        if (style.strike_out)
            draw_line(baseline - fm.strikeOutPos(), color);
    }
    painter.restore();
}

namespace {

// The highlight of a selected piece. Where the piece mixes directions its
// characters are not one stretch on screen: each run of one direction is lit
// where its glyphs stand, so no unselected letter between them is lit.
void fill_selected(QPainter &painter, const RtTextPiece &piece, const QRect &line_rect, const QColor &color)
{
    const auto band = [&](double left, double right) {
        painter.fillRect(QRectF(left, line_rect.top(), right - left, line_rect.height()), color);
    };
    const QList<QGlyphRun> runs =
        piece.shaped_line ? piece.shaped_line->glyphRuns(piece.layout_from, piece.length) : QList<QGlyphRun>();
    // A single right-to-left run counts as mixed too, so it is lit by its glyph boxes rather than
    // by the piece's rectangle.
    const bool mixed =
        runs.size() > 1 || std::any_of(runs.begin(), runs.end(), [](const QGlyphRun &r) { return r.isRightToLeft(); });
    if (!mixed)
        return band(piece.rect.left(), piece.rect.right());
    for (const QGlyphRun &run : runs) {
        // The run's box is in the shaped line's coordinates, and shift_x brings it to the
        // painter's.
        const QRectF box = run.boundingRect();
        band(piece.shift_x + box.left(), piece.shift_x + box.right());
    }
}

} // namespace

void RtDocument::paint(QPainter &painter, const RtPaintContext &context) const
{
    if (m_paras.empty())
        return;
    // The clip is in painter coordinates and paragraph tops are in document coordinates: a clip
    // top of 100 with an origin at -50 becomes 150.
    int top = context.clip.top() - context.origin.y();
    // The + 1 makes this an exclusive limit, as the loop's `top < bottom` expects.
    int bottom = context.clip.bottom() + 1 - context.origin.y();
    int pi = para_at_y(top);
    // Block backgrounds may reach above their paragraph; start one earlier.
    pi = std::max(0, pi - 1);
    for (; pi < para_count() && m_paras[pi].top < bottom; ++pi)
        paint_para(painter, context, pi);
}

// Paints one paragraph line by line. Controls and tables are handled while the pieces are
// collected; text waits until the line's pieces are complete.
void RtDocument::paint_para(QPainter &painter, const RtPaintContext &context, int pi) const
{
    const Para &p = shaped(pi);
    if (p.lines.empty())
        return;
    // Stands in for a document without a style table, so the code below needs no null checks.
    static const RtStyleTable fallback;
    const RtStyleTable &st = m_styles ? *m_styles : fallback;
    const RtParaStyle &ps = st.para_style(p.style);
    const QPoint o = context.origin;

    RtParaBack back;
    back.doc = this;
    back.para = pi;
    back.first_item = p.first_item;
    back.para_style = p.style;
    back.rect = para_rect(pi).translated(o);
    bool do_default = true;
    // The callback may draw and still leave do_default set, in which case the default fill goes on
    // top of its work. It receives the rectangle without the back offsets.
    if (st.draw_para_back)
        st.draw_para_back(painter, back, do_default);
    if (do_default && ps.back_color.isValid())
        painter.fillRect(back.rect.adjusted(0, -ps.back_offset_top, 0, ps.back_offset_bottom), ps.back_color);

    // Without a filter, each selected item shows its selection.
    auto selected_look = [&](int item) { return !context.draws_selected || context.draws_selected(*this, item); };

    for (size_t li = 0; li < p.lines.size(); ++li) {
        const Line &line = p.lines[li];
        const int line_top = o.y() + p.top + line.top;
        const double baseline = line_top + line.ascent;
        QRect line_rect(int(std::floor(o.x() + line.x)), line_top, int(std::ceil(line.width)), line.height);

        std::vector<RtTextPiece> pieces;
        for (int k = line.first_segment; k < line.first_segment + line.segment_count; ++k) {
            const Segment &s = p.segments[k];
            const int s_item = p.item_of(s);
            const Item &it = m_items[s_item];
            if (it.style < 0) {
                QRect r(o.x() + int(std::round(s.x)), line_top + s.top, int(std::round(s.width)), s.height);
                int from = 0, to = 0;
                bool selected = item_selected_range(s_item, from, to) && selected_look(s_item);
                if (it.style == rt_item_table && it.table()) {
                    // Only the origin changes for the cell contents; the clip stays in painter
                    // coordinates and serves as it is.
                    RtPaintContext inner = context;
                    inner.origin = r.topLeft();
                    it.table()->paint(painter, inner);
                    // The table is already painted, so the selection goes over it as a translucent
                    // veil that lets the contents show through.
                    if (selected)
                        painter.fillRect(r,
                                         QColor(st.selection_color.red(),
                                                st.selection_color.green(),
                                                st.selection_color.blue(),
                                                80));
                } else if (selected) {
                    painter.fillRect(r, st.selection_color);
                }
                continue;
            }
            // The segment in up to three pieces: before, inside and after the selection.
            int sel_from = 0, sel_to = 0;
            bool any = item_selected_range(s_item, sel_from, sel_to) && selected_look(s_item);
            int bounds[4] = {s.from, s.from + s.length, s.from + s.length, s.from + s.length};
            // With a segment at 10 of length 8 and a selection from 12 to 15, the bounds become
            // 10, 12, 15, 18. With no selection, parts two and three are empty and the whole
            // segment is part one.
            if (any) {
                bounds[1] = std::clamp(sel_from, s.from, s.from + s.length);
                bounds[2] = std::clamp(sel_to, s.from, s.from + s.length);
            }
            QTextLine tl = text_layout(pi).lineAt(0);
            const RtFontMetrics &fm = st.metrics(it.style);
            // Added to an x on the shaped line, this gives the painter x, because it places the
            // segment's left edge there at s.x.
            double shift_x = o.x() + s.x - segment_left_on_line(tl, s.layout_from, s.length);
            for (int part = 0; part < 3; ++part) {
                int a = bounds[part], b = bounds[part + 1];
                // Empty parts are dropped, but an empty segment keeps one unselected piece so that
                // the callbacks still see it.
                if (b <= a && !(s.length == 0 && part == 0))
                    continue;
                RtTextPiece piece;
                piece.doc = this;
                piece.item = s_item;
                piece.style = it.style;
                piece.offset = a;
                piece.length = b - a;
                piece.line_rect = line_rect;
                piece.baseline = baseline;
                piece.selected = part == 1;
                piece.layout_from = s.layout_from + (a - s.from);
                piece.shift_x = shift_x;
                // The piece's two ends; in right-to-left text its start is
                // on the right.
                const double seg_start = p.rtl ? o.x() + s.x + s.width : o.x() + s.x;
                const double seg_end = p.rtl ? o.x() + s.x : o.x() + s.x + s.width;
                // The segment's outer ends come from its own box; only cuts made by the selection
                // ask the shaped line.
                const double xa = a == s.from ? seg_start : shift_x + tl.cursorToX(piece.layout_from);
                const double xb =
                    b == s.from + s.length ? seg_end : shift_x + tl.cursorToX(piece.layout_from + piece.length);
                const double left = std::min(xa, xb), right = std::max(xa, xb);
                // The height comes from the style's font, not the line, so a text background can
                // be lower than the selection, which fills the line's height.
                piece.rect = QRectF(left, baseline - fm.ascent(), right - left, fm.ascent() + fm.descent());
                pieces.push_back(piece);
            }
        }
        if (pieces.empty())
            continue;
        // All backgrounds of the line first, so no background covers the
        // overhang of the glyphs before it.
        QTextLine tl = text_layout(pi).lineAt(0);
        for (RtTextPiece &piece : pieces) {
            // tl is local to this pass, so the pointer is good only while this line is being
            // painted; a callback must not keep the piece.
            piece.shaped_line = &tl;
            // An item that goes on continues as the first piece of the next line.
            piece.last_line_of_item =
                li + 1 == p.lines.size() || p.item_of(p.segments[p.lines[li + 1].first_segment]) != piece.item;
            bool draw = true;
            // Clearing draw here drops the selection highlight as well as the style's background,
            // so the callback then has to show the selection itself.
            if (st.draw_text_back)
                st.draw_text_back(painter, piece, draw);
            if (!draw)
                continue;
            const RtTextStyle &ts = st.text_style(piece.style);
            // The selection colour replaces the style's background rather than being laid over it.
            if (piece.selected)
                fill_selected(painter, piece, line_rect, st.selection_color);
            else if (ts.back_color.isValid())
                painter.fillRect(piece.rect, ts.back_color);
        }
        for (const RtTextPiece &piece : pieces) {
            bool draw = true;
            // Clearing draw here skips only the default glyphs and decorations, as the backgrounds
            // are already painted. The callback can call draw_glyphs() with a colour of its own.
            if (st.draw_style_text)
                st.draw_style_text(painter, piece, draw);
            if (!draw)
                continue;
            const RtTextStyle &ts = st.text_style(piece.style);
            piece.draw_glyphs(painter, piece.selected ? st.selection_text_color : ts.color);
        }
    }
}
