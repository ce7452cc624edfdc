/*
 * Turns search results into a flat list of card and snippet rows with pixel positions, then
 * answers from it which card header sticks, which row lies under a point and how far to scroll.
 * Text widths are measured once per document and kept in a map the caller passes in; building the
 * rows fills it first, because the row heights and the snippets left out depend on it. Row
 * positions start at the fixed header and ignore scrolling, so the lookups take top_offset into
 * account. The remaining functions prepare colours, elided and wrapped text with its highlights,
 * and icons for drawing.
 */
#include "library_views/global_search_layout.h"

#include "core/display_utils.h"
#include "core/fonts.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Stands for a width that could not be measured. It is too wide for any view, yet leaves room to
// add a margin without overflowing an int.
constexpr int kGslFailedWidth = 1073741823;

// Red is in the lowest byte, then green, then blue: 0x0AD7FF gives 255, 215 and 10.
int gsl_red(TColor c)
{
    return int(c & 0xFF);
}
int gsl_green(TColor c)
{
    return int((c >> 8) & 0xFF);
}
int gsl_blue(TColor c)
{
    return int((c >> 16) & 0xFF);
}

// Undoes the sRGB curve, which is a straight line near black. Channel 10 is 0.0392 and is divided
// by 12.92; channel 11 is 0.0431 and takes the power branch.
double gsl_linear(int channel)
{
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The cube root of CIE Lab, with a straight line for small values. Both meet at the limit: for t =
// (6/29)^3 each gives 6/29, so there is no jump.
double gsl_lab_f(double t)
{
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}

void gsl_lab(TColor c, double &l, double &a, double &b)
{
    const double r = gsl_linear(gsl_red(c));
    const double g = gsl_linear(gsl_green(c));
    const double bl = gsl_linear(gsl_blue(c));
    // sRGB to XYZ, then relative to the D65 white.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * bl) / 0.95047;
    const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * bl) / 1.0;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * bl) / 1.08883;
    const double fx = gsl_lab_f(x);
    const double fy = gsl_lab_f(y);
    const double fz = gsl_lab_f(z);
    // Black has fy = 4/29 and so l = 0; white has fy = 1 and so l = 100.
    l = 116 * fy - 16;
    a = 500 * (fx - fy);
    b = 200 * (fy - fz);
}

// Mixes to an opaque colour, so that its contrast can be measured. Text 0 on background 255 at
// alpha 140 gives 115 * 255 / 255 = 115.
TColor gsl_blend(TColor text, TColor background, int alpha)
{
    auto mix = [alpha](int t, int b) { return (alpha * t + (255 - alpha) * b) / 255; };
    return TColor(mix(gsl_red(text), gsl_red(background)) | (mix(gsl_green(text), gsl_green(background)) << 8) |
                  (mix(gsl_blue(text), gsl_blue(background)) << 16));
}

// The snippets covered by the title form one run from title_snippet on: with title_snippet 0 and
// hidden 2, snippets 0 and 1 are left out.
bool gsl_is_hidden(const TkqSearchDocument *document, int hidden, int i)
{
    return hidden > 0 && i >= document->title_snippet && i < document->title_snippet + hidden;
}

} // namespace

TkqGlobalSearchFontMeasurer::TkqGlobalSearchFontMeasurer(QString family, std::function<float(float)> scale_font)
    : m_family(std::move(family)), m_scale_font(std::move(scale_font))
{
}

QFont TkqGlobalSearchFontMeasurer::font(float points, bool bold) const
{
    return create_gp_font(m_family,
                          bold ? FONT_STYLE_BOLD : FONT_STYLE_REGULAR,
                          m_scale_font ? m_scale_font(points) : points);
}

// The key holds the unscaled size, so one measurer goes with one font scale. The returned
// reference points into the cache; use it before the next lookup.
const QFont &TkqGlobalSearchFontMeasurer::cached_font(float points, bool bold)
{
    const QPair<float, bool> key(points, bold);
    auto it = m_fonts.find(key);
    if (it == m_fonts.end())
        it = m_fonts.insert(key, font(points, bold));
    return it.value();
}

int TkqGlobalSearchFontMeasurer::estimate(const QString &text, float points, bool bold)
{
    const QFontMetricsF metrics(cached_font(points, bold));
    const qreal w = metrics.horizontalAdvance(text);
    if (!std::isfinite(w))
        return kGslFailedWidth;
    // Adds a third of the line height and one pixel as reserve. A text of 100.2 in a font 15 high
    // gives 101 + 5 + 1 = 107.
    return int(std::ceil(w)) + int(std::abs(metrics.height()) / 3) + 1;
}

int TkqGlobalSearchFontMeasurer::exact(const QString &text, float points, bool bold)
{
    QTextLayout layout(text, cached_font(points, bold));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return 1;
    }
    // Wide enough to keep the text on one line, so the natural width is that of the text and not
    // of a wrapped part.
    line.setLineWidth(100000);
    layout.endLayout();
    const qreal w = line.naturalTextWidth();
    if (!std::isfinite(w))
        return kGslFailedWidth;
    // At least 1, because global_search_build_rows reads an exact width of 0 as not yet measured.
    return std::max(1, int(std::ceil(w)));
}

// The badge has a least width of scale(20), also used before the count is measured. At scale 1, a
// count 7 wide gives 20 and one 14 wide gives 24.
int global_search_badge_width(const TkqGlobalSearchWidthMap &widths, const TkqSearchDocument *document,
                              const TkqGlobalSearchGeometry &g)
{
    const auto it = widths.constFind(document);
    if (it == widths.constEnd())
        return g.scale(20);
    return std::max(g.scale(20), g.scale(10) + it->count);
}

// Counts the snippets the title row already shows, which need no row of their own. If the title
// does not fit, the result is 0 and all of them get rows.
int global_search_hidden_title_snippets(const TkqGlobalSearchWidthMap &widths, const TkqSearchDocument *document,
                                        const TkqGlobalSearchGeometry &g)
{
    if (!document || document->title_snippets <= 0)
        return 0;
    const auto it = widths.constFind(document);
    if (it == widths.constEnd())
        return 0;
    // At scale 1, a view of 400 with a badge of 20 leaves 400 - 22 - 20 - 10 - 46 = 302. A title
    // 302 wide still fits, one of 303 does not.
    const int room =
        g.view_width - g.scale(22) - global_search_badge_width(widths, document, g) - g.scale(10) - g.scale(46);
    if (room < it->title)
        return 0;
    // Keeps the run inside the list: 3 title snippets from index 2 in a list of 4 give 2.
    return std::max(0, std::min(document->title_snippets, int(document->snippets.size()) - document->title_snippet));
}

void global_search_measure_widths(const std::vector<TkqSearchDocument *> &results, TkqGlobalSearchWidthMap &widths,
                                  IkqGlobalSearchMeasurer &measurer)
{
    for (const TkqSearchDocument *document : results) {
        // An entry is not refreshed once it exists, so a document whose text has changed must be
        // removed from the map first.
        if (widths.contains(document))
            continue;
        TkqGlobalSearchWidths w;
        for (const TkqSearchSnippet &snippet : document->snippets) {
            w.snippets.append(measurer.estimate(snippet.text, 11, false));
            // A placeholder; global_search_build_rows fills in the exact width when it needs it.
            w.exact.append(0);
        }
        w.count = measurer.estimate(QString::number(document->match_count), 8, false);
        // The exact width matters only with title snippets, where it decides whether they are
        // hidden. Otherwise that width is not compared and an estimate is enough.
        w.title = document->title_snippets < 1 ? measurer.estimate(document->title, 12, true)
                                               : measurer.exact(document->title, 12, true);
        widths.insert(document, w);
    }
}

TkqGlobalSearchRows global_search_build_rows(const std::vector<TkqSearchDocument *> &results,
                                             TkqGlobalSearchWidthMap &widths, IkqGlobalSearchMeasurer &measurer,
                                             const TkqGlobalSearchGeometry &g)
{
    TkqGlobalSearchRows rows;
    global_search_measure_widths(results, widths, measurer);
    const int available = g.view_width - g.scale(68);
    int y = g.fixed_header;
    for (TkqSearchDocument *document : results) {
        TkqGlobalSearchRow card;
        card.document = document;
        card.top = y;
        // The gap above a card is part of its row, except for the first card. Hit tests and
        // scrolling add the inset to skip it.
        card.inset = rows.isEmpty() ? 0 : g.scale(14);
        card.bottom = y + card.inset + g.header_height();
        rows.append(card);
        y = card.bottom;
        if (!document->expanded)
            continue;
        const int hidden = global_search_hidden_title_snippets(widths, document, g);
        // A reference, so exact widths measured below stay in the map for the next layout.
        TkqGlobalSearchWidths &w = widths[document];
        for (int i = 0; i < int(document->snippets.size()); ++i) {
            if (gsl_is_hidden(document, hidden, i))
                continue;
            int width = i < w.snippets.size() ? w.snippets.at(i) : INT_MAX;
            // Exact measuring is kept for close cases. With 300 available, an estimate of 230
            // takes one line and 301 takes two; from 241 to 300 the exact width decides. A missing
            // width counts as INT_MAX and takes two lines.
            if (width <= available && available * 4 / 5 < width && i < w.exact.size()) {
                if (w.exact.at(i) == 0)
                    w.exact[i] = measurer.exact(document->snippets.at(i).text, 11, false);
                width = w.exact.at(i);
            }
            TkqGlobalSearchRow row;
            row.document = document;
            row.snippet = i;
            row.top = y;
            row.lines = width <= available ? 1 : 2;
            // With a line pitch of 20 at scale 1, one line makes 20 - 2 + 10 = 28 and two lines
            // make 48.
            row.bottom = y + g.line_pitch * row.lines - g.scale(2) + 2 * g.scale(5);
            rows.append(row);
            y = row.bottom;
        }
    }
    return rows;
}

// Returns the row of the card whose header stays visible while its snippets scroll, and puts its
// top into y. Without such a card the result is -1 and y is 0.
int global_search_sticky_header(const TkqGlobalSearchRows &rows, int top_offset, const TkqGlobalSearchGeometry &g,
                                int &y)
{
    y = 0;
    if (top_offset <= 0 || rows.isEmpty())
        return -1;
    int found = -1;
    int next = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const TkqGlobalSearchRow &row = rows.at(i);
        if (row.snippet != -1)
            continue;
        // The last card that has moved above the lower edge of the fixed header wins; the first
        // card after it is kept as the one that pushes it away.
        if (row.top + row.inset - top_offset < g.fixed_header) {
            found = i;
            next = -1;
        } else if (found >= 0 && next < 0) {
            next = i;
            break;
        } else {
            break;
        }
    }
    if (found < 0)
        return -1;
    y = g.fixed_header;
    // The next card pushes the sticky header up. With a fixed header of 100, a card header of 40
    // and the next card at 120, y becomes 80.
    if (next >= 0)
        y = std::min(g.fixed_header, rows.at(next).top - top_offset - g.header_height());
    // Shown only while part of it reaches below the fixed header. If the next card is at 100, y is
    // 60, the bottom is exactly 100 and nothing sticks.
    if (g.fixed_header < g.header_height() + y)
        return found;
    y = 0;
    return -1;
}

int global_search_row_at(const TkqGlobalSearchRows &rows, int x, int y, int top_offset,
                         const TkqGlobalSearchGeometry &g)
{
    if (y < g.fixed_header || x < g.scale(10) || x >= g.view_width - g.scale(10))
        return -1;
    int sticky_y = 0;
    const int sticky = global_search_sticky_header(rows, top_offset, g, sticky_y);
    // The sticky header lies over the rows, so it is tested before what is underneath.
    if (sticky >= 0 && sticky_y <= y && y < sticky_y + g.header_height())
        return sticky;
    const int at = y + top_offset;
    for (int i = 0; i < rows.size(); ++i) {
        const TkqGlobalSearchRow &row = rows.at(i);
        // Rows are sorted from top to bottom, so nothing further down can match.
        if (row.top > at)
            break;
        // The gap above a card belongs to no row, so a click there gives -1.
        if (row.top + row.inset <= at && at < row.bottom)
            return i;
    }
    return -1;
}

int global_search_scroll_to_row(const TkqGlobalSearchRows &rows, int row, int top_offset,
                                const TkqGlobalSearchGeometry &g)
{
    if (row < 0 || row >= rows.size())
        return top_offset;
    const TkqGlobalSearchRow &r = rows.at(row);
    // A snippet also has to clear the sticky header of its card. With a fixed header of 100 and a
    // card header of 40, a snippet at 500 under offset 450 shows at 50, which is less than 140, so
    // the new offset is 360.
    const int limit = g.fixed_header + (r.snippet >= 0 ? g.header_height() : 0);
    if (r.top + r.inset - top_offset < limit)
        return r.top + r.inset - limit;
    if (r.bottom - top_offset > g.client_height)
        return r.bottom - g.client_height;
    return top_offset;
}

double global_search_delta_e(TColor a, TColor b)
{
    double l1, a1, b1, l2, a2, b2;
    gsl_lab(a, l1, a1, b1);
    gsl_lab(b, l2, a2, b2);
    // Plain distance in Lab space; black and white are about 100 apart.
    return std::sqrt((l1 - l2) * (l1 - l2) + (a1 - a2) * (a1 - a2) + (b1 - b2) * (b1 - b2));
}

// Looks for the faintest text that still reads well: alpha goes from 140 in steps of 13 up to 244,
// and the first with a contrast of 4.5 is taken. If none reaches it, the text is opaque.
int global_search_meta_alpha(TColor text, TColor background)
{
    for (int alpha = 140; alpha < 255; alpha += 13) {
        if (contrast_ratio(gsl_blend(text, background, alpha), background) >= 4.5)
            return alpha;
    }
    return 255;
}

TkqGlobalSearchMarkColors global_search_mark_colors(TColor marked_background, TColor marked_text,
                                                    TColor library_background, TColor button_text)
{
    TkqGlobalSearchMarkColors colors;
    // A mark colour closer than 15 to the list's background would hardly be seen, so a yellow at
    // 153 of 255, or 60 percent, takes its place along with the button text colour.
    if (global_search_delta_e(marked_background, library_background) < 15) {
        colors.background = TColor(255 | (215 << 8) | (10 << 16));
        colors.background_alpha = 153;
        colors.text = button_text;
    } else {
        colors.background = marked_background;
        colors.background_alpha = 255;
        colors.text = marked_text;
    }
    return colors;
}

// For empty text or no width the result has no layout, so callers must check it before drawing.
TkqGlobalSearchLine global_search_line(const QString &text, const QFont &font, qreal width,
                                       const QList<TkqSearchRange> &ranges)
{
    TkqGlobalSearchLine line;
    if (text.isEmpty() || width <= 0)
        return line;
    const QFontMetricsF metrics(font);
    line.shown = metrics.elidedText(text, Qt::ElideRight, width);
    // The part of the text that shows; an elided line ends in the ellipsis.
    qsizetype kept = line.shown.size();
    // The ellipsis is one character. If five characters are shown and the last is the ellipsis,
    // kept is 4: a range from 4 is skipped and one of 2 to 6 is cut to 2 characters.
    if (line.shown != text && kept > 0)
        --kept;
    line.layout = std::make_shared<QTextLayout>(line.shown, font);
    QTextOption option;
    // The text has been elided to fit; wrapping could still move its end to a second line that is
    // not created here.
    option.setWrapMode(QTextOption::NoWrap);
    line.layout->setTextOption(option);
    line.layout->beginLayout();
    QTextLine l = line.layout->createLine();
    if (l.isValid())
        l.setLineWidth(width);
    line.layout->endLayout();
    if (!l.isValid())
        return line;
    line.height = l.height();
    for (const TkqSearchRange &range : ranges) {
        if (range.start < 0 || range.start >= kept)
            continue;
        const int count = int(std::min<qsizetype>(range.count, kept - range.start));
        if (count <= 0)
            continue;
        const qreal x1 = l.cursorToX(range.start);
        const qreal x2 = l.cursorToX(range.start + count);
        // In right-to-left text the end lies left of the start, hence the minimum and the absolute
        // width.
        line.marks.append(QRectF(std::min(x1, x2), l.y(), std::abs(x2 - x1), l.height()));
    }
    return line;
}

// Returns how many UTF-16 units fit on the first line, or the whole length if no line could be
// made.
int global_search_first_line_units(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // A word longer than the line is broken inside, so text without blanks wraps too.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    int units = int(text.size());
    if (line.isValid()) {
        line.setLineWidth(width);
        units = line.textLength();
    }
    layout.endLayout();
    return units;
}

QList<TkqGlobalSearchSnippetLine> global_search_snippet_lines(const QString &text, const QFont &font, qreal width,
                                                              int lines, const QList<TkqSearchRange> &ranges)
{
    QList<TkqGlobalSearchSnippetLine> out;
    int pos = 0;
    const int length = int(text.size());
    for (int k = 0; k < lines && pos < length; ++k) {
        int end = length;
        // The last permitted line takes all the remaining text, however long it is.
        if (k < lines - 1) {
            const QString rest = text.mid(pos);
            const int fit = global_search_first_line_units(rest, font, width);
            // Takes at least one unit, so the loop moves on even if nothing fits the width.
            if (fit < rest.size())
                end = pos + std::max(1, fit);
        }
        TkqGlobalSearchSnippetLine line;
        line.text = text.mid(pos, end - pos);
        // Blanks that ended the line at the break are not drawn.
        while (!line.text.isEmpty() && (line.text.back() == QLatin1Char(' ') || line.text.back() == QLatin1Char('\t') ||
                                        line.text.back() == QChar(0x3000)))
            line.text.chop(1);
        // A range across a break is split and counted from the start of its line. For a line at
        // 10, a range from 8 to 14 gives start 0 and length 4. Trimmed blanks are not marked.
        for (const TkqSearchRange &range : ranges) {
            const int s = std::max(range.start, pos);
            const int e = std::min(range.start + range.count, pos + int(line.text.size()));
            if (e > s)
                line.ranges.append(make_search_range(s - pos, e - s));
        }
        out.append(line);
        pos = end;
        // Blanks at the break are skipped, so the next line starts with text and a rest of blanks
        // makes no line.
        while (pos < length &&
               (text.at(pos) == QLatin1Char(' ') || text.at(pos) == QLatin1Char('\t') || text.at(pos) == QChar(0x3000)))
            ++pos;
    }
    return out;
}

QImage global_search_icon_image(const QImage &source, int alpha, TColor tint, bool tinted, QPoint &span)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int tr = gsl_red(tint);
    const int tg = gsl_green(tint);
    const int tb = gsl_blue(tint);
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            const int own = qAlpha(px);
            // Tests the source's own alpha before fading, so the span does not depend on the alpha
            // asked for. Nearly transparent edge pixels do not count.
            if (own > 40) {
                if (first < 0 || x < first)
                    first = x;
                last = std::max(last, x);
            }
            const int a = alpha * own / 255;
            // Colours are premultiplied. Tinting keeps only the pixel's alpha; otherwise the
            // colour is scaled by a / own. With alpha 153 and own 200, a is 120 and a red of 180
            // becomes 108. The test for own > 0 avoids a division by zero.
            if (tinted)
                line[x] = qRgba(tr * a / 255, tg * a / 255, tb * a / 255, a);
            else if (own > 0)
                line[x] = qRgba(qRed(px) * a / own, qGreen(px) * a / own, qBlue(px) * a / own, a);
        }
    }
    const qreal ratio = source.devicePixelRatio() > 0 ? source.devicePixelRatio() : 1;
    image.setDevicePixelRatio(ratio);
    // The span is in logical pixels with an exclusive end: at ratio 2, columns 3 to 28 give 1 to
    // 15. An icon without visible pixels gets its whole width.
    span = first < 0 ? QPoint(0, int(std::ceil(image.width() / ratio)))
                     : QPoint(int(first / ratio), int(std::ceil((last + 1) / ratio)));
    return image;
}
