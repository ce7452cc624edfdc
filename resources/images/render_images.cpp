// Draws the interface pictures of pictures.txt in every density and writes
// them, with a resource list for rcc, into the output folder:
//   render_images <folder of pictures.txt> <output folder>
// Icons come from SVG files recoloured for light and dark themes; bullets,
// buttons, folder marks, the thinking frames, the logo, the theme previews
// and the backdrops are drawn here from the themes' colours.

#include "ui/colors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>
#include <QtGui/QGuiApplication>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtSvg/QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

QColor qc(TColor color, int alpha = 255)
{
    return tcolor_to_qcolor(color, alpha);
}

// A t of 0 gives a and 1 gives b, so 0.12 with white as b adds 12 percent white. The result is
// opaque, whatever alpha the inputs had.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t,
                            a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

// Replaces the alpha instead of multiplying it. A caller that wants to fade an already translucent
// colour has to multiply by its alphaF() itself.
QColor with_alpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// The colours a drawn picture takes from its theme.
struct Ink {
    QColor ink;        // marks and outlines
    QColor accent;     // under the mouse
    QColor on_accent;  // marks on the accent
    QColor background; // what the picture sits on
};

// Marks are 72 percent editor text and 28 percent background, which softens them on light and dark
// themes alike. The accent pair is that of a selected sheet card.
Ink ink_of(const TkqColor &t)
{
    const QColor background = qc(t.editor_background());
    return {mix(background, qc(t.editor_text()), 0.72),
            qc(t.sheet_card_selected_focus_background()),
            qc(t.sheet_card_selected_focus_text()),
            background};
}

// Icons are grey on light themes and nearly white on dark ones.
QColor icon_ink(bool white)
{
    const TkqColors &c = colors();
    return qc(c.theme(white ? "dark" : "light")->button_line());
}

using Draw = std::function<void(QPainter &, QSizeF, const TkqColor &)>;

// Leaves the painter without a pen and with this colour as its brush, so a caller that goes on
// with lines has to set both again.
void disc(QPainter &p, QPointF centre, double r, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, r, r);
}

// Round caps and joins for the small marks. A caller whose strokes must end flush changes the cap
// on the returned pen.
QPen stroke(const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Draws around the fixed centre (8.5, 8.5), the middle of a 17-unit square. A halo comes first,
// then either a chevron for a foldable bullet or a dot.
void bullet(QPainter &p, const TkqColor &t, bool on, bool folded, bool foldable)
{
    const Ink k = ink_of(t);
    const QPointF c(8.5, 8.5);
    const QColor ink = on ? k.accent : k.ink;
    // Folded takes precedence over on: a folded bullet has a halo in both states, stronger under
    // the mouse, while an unfolded one gets a fainter halo under the mouse and none otherwise.
    if (folded)
        disc(p, c, 6.2, with_alpha(ink, on ? 0.32 : 0.24));
    else if (on)
        disc(p, c, 6.2, with_alpha(ink, 0.16));
    if (foldable) {
        // The halo's disc may have removed the pen and set a brush, so both are set anew before
        // the lines.
        p.setPen(stroke(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{5.6, 7.2}, {8.5, 10.1}, {11.4, 7.2}}));
        return;
    }
    disc(p, c, on ? 2.9 : 2.6, ink);
}

// The rounded frame of a button beside a paragraph, filled with the accent
// under the mouse; leaves the pen set for the glyph and returns its colour.
QColor button_frame(QPainter &p, const TkqColor &t, bool on)
{
    const Ink k = ink_of(t);
    const QRectF frame(1.5, 1.5, 14, 14);
    // Under the mouse the filled accent marks the shape and the outline is dropped; otherwise
    // there is a faint outline and no fill.
    p.setPen(on ? Qt::NoPen : stroke(with_alpha(k.ink, 0.55), 1.0));
    p.setBrush(on ? QBrush(k.accent) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(frame, 3.5, 3.5);
    const QColor ink = on ? k.on_accent : k.ink;
    p.setPen(stroke(ink, 1.1));
    p.setBrush(Qt::NoBrush);
    return ink;
}

// Two curves leave the same point at (5.5, 8.5) and end 3.3 units above and below it. The discs
// come last: they cover the line ends, and drawing one removes the pen that the curves need.
void mindmap_button(QPainter &p, const TkqColor &t, bool on)
{
    const QColor ink = button_frame(p, t, on);
    QPainterPath branches;
    branches.moveTo(5.5, 8.5);
    branches.cubicTo(8, 8.5, 8, 5.2, 10.8, 5.2);
    branches.moveTo(5.5, 8.5);
    branches.cubicTo(8, 8.5, 8, 11.8, 10.8, 11.8);
    p.drawPath(branches);
    disc(p, {5.2, 8.5}, 1.7, ink);
    disc(p, {11.6, 5.2}, 1.4, ink);
    disc(p, {11.6, 11.8}, 1.4, ink);
}

void table_button(QPainter &p, const TkqColor &t, bool on)
{
    // The returned colour is not needed, because the grid consists of lines and the frame has left
    // the right pen set.
    button_frame(p, t, on);
    const QRectF grid(4.5, 5, 8, 7);
    p.drawRoundedRect(grid, 1, 1);
    p.drawLine(QPointF(grid.left(), 7.5), QPointF(grid.right(), 7.5));
    p.drawLine(QPointF(grid.left(), 9.8), QPointF(grid.right(), 9.8));
    // Starts at 7.5, below the first row, so the top row stays undivided like a heading.
    p.drawLine(QPointF(8.5, 7.5), QPointF(8.5, grid.bottom()));
}

// Folder marks: a chevron pointing right (collapsed) or down (expanded).
void folder_flag(QPainter &p, bool white, bool expanded)
{
    p.setPen(stroke(icon_ink(white), 1.25));
    p.setBrush(Qt::NoBrush);
    // Both chevrons are centred on (4.5, 4.5) and have the same points with x and y exchanged, so
    // folding does not shift the mark.
    if (expanded)
        p.drawPolyline(QPolygonF({{1.8, 3.2}, {4.5, 5.9}, {7.2, 3.2}}));
    else
        p.drawPolyline(QPolygonF({{3.2, 1.8}, {5.9, 4.5}, {3.2, 7.2}}));
}

// The frame counts from 0 and names the lit dot. The dots sit at x = 4.5, 10 and 15.5; the lit one
// is larger and opaque, the others are at 35 percent.
void ai_thinking(QPainter &p, int frame)
{
    const QColor accent = qc(colors().theme("light")->ai_thinking_text());
    for (int i = 0; i < 3; ++i) {
        const bool lit = i == frame;
        disc(p, {4.5 + 5.5 * i, 10}, lit ? 2.3 : 1.8, with_alpha(accent, lit ? 1.0 : 0.35));
    }
}

// as_white: the light tile with a coloured mark, for dark backgrounds.
void about_logo(QPainter &p, bool as_white = false)
{
    const TkqColor &light = *colors().theme("light");
    const QColor accent = qc(light.sheet_card_selected_focus_background());
    QLinearGradient fill(0, 4, 0, 60);
    // Both forms run from a lighter top to a darker bottom: white to a pale accent for the light
    // tile, a slightly whitened accent to the pressed-button colour for the coloured one.
    fill.setColorAt(0, as_white ? QColor(Qt::white) : mix(accent, Qt::white, 0.12));
    fill.setColorAt(1, as_white ? mix(accent, Qt::white, 0.82) : qc(light.button_mousedown_background()));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 13, 13);
    p.setPen(stroke(as_white ? accent : QColor(Qt::white), 6));
    p.setBrush(Qt::NoBrush);
    // One line through four points, up, diagonally down and up again, so the round joins form the
    // corners.
    p.drawPolyline(QPolygonF({{22, 43}, {22, 21}, {42, 43}, {42, 21}}));
}

// The sign-in page's logo, frame by frame (1 to 41) on a 90-unit square.
// The frames play in a loop, so the logo itself stays whole: a glint
// crosses the tile and a soft ring breathes around it, and the last frame
// leads back into the first.
void anilogo(QPainter &p, int frame)
{
    const TkqColor &light = *colors().theme("light");
    // Divides by 41 and not by 40: frame 1 is at 0 and frame 41 at 40/41, one step before the loop
    // starts again. With 40 the last frame would repeat the first.
    const double t = (frame - 1) / 41.0;
    const QColor accent = qc(light.sheet_card_selected_focus_background());
    // Goes from 0 at the start to 1 in the middle and back to 0, without a jump at the loop's
    // seam. The ring's radius follows it from 36 to almost 39 units.
    const double breath = 0.5 - 0.5 * std::cos(2 * M_PI * t);
    p.setPen(stroke(with_alpha(accent, 0.10 + 0.22 * breath), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(45, 45), 36 + 3 * breath, 36 + 3 * breath);

    const QRectF tile(15, 15, 60, 60);
    QPainterPath shape;
    shape.addRoundedRect(tile, 14, 14);
    QLinearGradient fill(0, tile.top(), 0, tile.bottom());
    fill.setColorAt(0, mix(accent, Qt::white, 0.12));
    fill.setColorAt(1, qc(light.button_mousedown_background()));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(shape);
    // The glint: a slanted band of light from the left edge to the right
    // during the first half of the loop.
    const double sweep = std::clamp(t / 0.5, 0.0, 1.0);
    if (sweep > 0 && sweep < 1) {
        // The saved state removes the clip and the glint's brush again. Without it the ring and
        // mark settings of this picture would be limited to the tile.
        p.save();
        p.setClipPath(shape);
        // Starts 30 units left of the tile and ends 30 right of it. Frame 2 has its centre at
        // about -9 and frame 21 at about 102; with 22 units to either side, the band is outside
        // the tile's 15 to 75 in both, so it neither appears nor vanishes abruptly.
        const double x = tile.left() - 30 + (tile.width() + 60) * sweep;
        QLinearGradient glint(x - 14, 0, x + 14, 0);
        glint.setColorAt(0, with_alpha(Qt::white, 0));
        glint.setColorAt(0.5, with_alpha(Qt::white, 0.35));
        glint.setColorAt(1, with_alpha(Qt::white, 0));
        p.setBrush(glint);
        p.drawPolygon(
            QPolygonF({{x - 22, tile.bottom()}, {x - 6, tile.top()}, {x + 22, tile.top()}, {x + 6, tile.bottom()}}));
        p.restore();
    }
    p.setPen(stroke(Qt::white, 6.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{34, 58}, {34, 32}, {56, 58}, {56, 32}}));
}

// The avatar of an account without a picture of its own: a head and
// shoulders in white on a soft tint of the accent, filling the square (the
// avatar views cut it round).
void default_avatar(QPainter &p, QSizeF s)
{
    const TkqColor &light = *colors().theme("light");
    const QColor accent = qc(light.sheet_card_selected_focus_background());
    const QRectF all(QPointF(0, 0), s);
    QLinearGradient fill(0, 0, 0, s.height());
    fill.setColorAt(0, mix(accent, Qt::white, 0.62));
    fill.setColorAt(1, mix(accent, Qt::white, 0.30));
    p.fillRect(all, fill);
    // The figure is laid out on 80 units and scaled by the width; its height follows the same
    // factor, so the picture is meant to be square.
    const double u = s.width() / 80.0;
    p.setClipRect(all);
    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(Qt::white, 0.94));
    p.drawEllipse(QPointF(40 * u, 31 * u), 14 * u, 14 * u);
    // The shoulders are a full circle centred on the lower edge of a square picture, of which the
    // clip leaves the upper half.
    p.drawEllipse(QPointF(40 * u, 80 * u), 27 * u, 27 * u);
}

// The browser sign-in buttons' pictures: a round badge with a mark of our
// own for each provider.
void signin_badge(QPainter &p, QSizeF s, bool apple)
{
    // One unit of margin keeps the outline, half of which lies outside the ellipse, within the
    // picture.
    const QRectF round(1, 1, s.width() - 2, s.height() - 2);
    p.setPen(stroke(QColor(0xDA, 0xDC, 0xE0), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(round);
    const QPointF c = round.center();
    if (apple) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1D, 0x1D, 0x1F));
        QPainterPath body;
        body.addEllipse(QPointF(c.x() - 3.6, c.y() + 2), 6.6, 8);
        body.addEllipse(QPointF(c.x() + 3.6, c.y() + 2), 6.6, 8);
        // The two ellipses overlap by 6 units in the middle. The default odd-even rule would leave
        // that overlap as a hole; the winding rule fills it.
        body.setFillRule(Qt::WindingFill);
        QPainterPath bite;
        bite.addEllipse(QPointF(c.x() + 10.5, c.y() + 0.5), 3.6, 4.2);
        // The bite is cut out of the shape instead of painted over it, so it needs no background
        // colour.
        p.drawPath(body.subtracted(bite));
        QPainterPath leaf;
        leaf.moveTo(c.x() + 0.5, c.y() - 6.5);
        leaf.cubicTo(c.x() + 0.5, c.y() - 11, c.x() + 4, c.y() - 13, c.x() + 6, c.y() - 13);
        leaf.cubicTo(c.x() + 6, c.y() - 9, c.x() + 3.5, c.y() - 6.5, c.x() + 0.5, c.y() - 6.5);
        p.drawPath(leaf);
        return;
    }
    // Four arcs in four colours, open on the right, with a bar into the
    // centre: a "G" of our own drawing.
    const QRectF ring(c.x() - 9, c.y() - 9, 18, 18);
    const QColor inks[] = {
        QColor(0xEA, 0x43, 0x35), QColor(0xFB, 0xBC, 0x05), QColor(0x34, 0xA8, 0x53), QColor(0x42, 0x85, 0xF4)};
    // Start and length in degrees, counter-clockwise from the right. Each arc starts where the one
    // before ends (40 + 100 = 140, then 220 and 310) and the last ends at 360, which leaves 0 to
    // 40 open.
    const int spans[][2] = {{40, 100}, {140, 80}, {220, 90}, {310, 50}};
    for (int i = 0; i < 4; ++i) {
        QPen pen = stroke(inks[i], 3.6);
        // The round caps of stroke() would run over the neighbouring colours and into the opening.
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree.
        p.drawArc(ring, spans[i][0] * 16, spans[i][1] * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(inks[3]);
    // As thick as the arcs, and 9 + 1.8 long: the ring's radius plus half the pen, which makes it
    // end at the ring's outer edge.
    p.drawRect(QRectF(c.x(), c.y() - 1.8, 9 + 1.8, 3.6));
}

// A small window in the theme's colours: library pane, sheet cards, editor.
void preview(QPainter &p, QSizeF size, const TkqColor &t)
{
    // Half a unit of inset puts the one-unit outline inside the picture and, at single density, on
    // whole pixels.
    const QRectF all(0.5, 0.5, size.width() - 1, size.height() - 1);
    QPainterPath clip;
    clip.addRoundedRect(all, 6, 6);
    // Rounds the corners of everything below, so the panes can be filled as plain rectangles.
    p.setClipPath(clip);
    p.fillRect(all, qc(t.window_background()));
    const QRectF library(0, 0, 38, size.height());
    p.fillRect(library, qc(t.library_background()));
    int alpha = 0;
    // Lies behind the second of the five entries: that entry's dot is at y = 12 + 11 + 2.5 = 25.5,
    // the middle of 21 to 30.
    p.fillRect(QRectF(4, 21, 30, 9), qc(t.group_button_highlight_background()));
    for (int i = 0; i < 5; ++i) {
        const double y = 12 + 11 * i;
        disc(p, {9, y + 2.5}, 1.6, with_alpha(qc(t.group_button_text()), 0.55));
        p.fillRect(QRectF(13, y + 1.5, i % 2 ? 14 : 18, 2), with_alpha(qc(t.group_button_text()), 0.45));
    }
    for (int i = 0; i < 4; ++i) {
        // Cards start at y = 8, 30, 52 and 74 and are 18 high, which leaves gaps of 4. The second
        // is shown as selected.
        const QRectF card(42, 8 + 22 * i, 36, 18);
        const bool selected = i == 1;
        p.setPen(Qt::NoPen);
        p.setBrush(selected ? qc(t.sheet_card_selected_focus_background()) : qc(t.sheet_card_background()));
        p.drawRoundedRect(card, 3, 3);
        const QColor text = selected ? qc(t.sheet_card_selected_focus_text()) : qc(t.sheet_card_text(alpha), alpha);
        p.fillRect(QRectF(card.left() + 4, card.top() + 4, 22, 2), text);
        p.fillRect(QRectF(card.left() + 4, card.top() + 9, 28, 1.5), with_alpha(text, text.alphaF() * 0.6));
        p.fillRect(QRectF(card.left() + 4, card.top() + 13, 18, 1.5), with_alpha(text, text.alphaF() * 0.6));
    }
    // Takes the width that remains after 82 units, 78 in a preview of 160. The text bars have
    // fixed lengths and do not follow the size.
    const QRectF editor(82, 0, size.width() - 82, size.height());
    p.fillRect(editor, qc(t.editor_background()));
    const double x = editor.left() + 9;
    p.fillRect(QRectF(x, 12, 40, 4), qc(t.editor_headings()));
    const QColor text = qc(t.editor_text());
    p.fillRect(QRectF(x, 23, 60, 2), text);
    p.fillRect(QRectF(x, 29, 18, 2), text);
    p.fillRect(QRectF(x + 20, 29, 14, 2), qc(t.editor_bold_text()));
    p.fillRect(QRectF(x + 36, 29, 22, 2), text);
    p.fillRect(QRectF(x, 35, 46, 2), text);
    p.fillRect(QRectF(x - 3, 43, 66, 18), qc(t.editor_codeblock_background()));
    p.fillRect(QRectF(x + 1, 48, 36, 2), qc(t.editor_codeblock_text()));
    p.fillRect(QRectF(x + 1, 54, 26, 2), qc(t.editor_codeblock_text()));
    p.fillRect(QRectF(x - 3, 67, 2, 12), qc(t.editor_quotes_flag()));
    p.fillRect(QRectF(x + 2, 69, 40, 2), qc(t.editor_quotes_text()));
    p.fillRect(QRectF(x + 2, 75, 30, 2), qc(t.editor_quotes_text()));
    p.fillRect(QRectF(x, 85, 16, 2), text);
    p.fillRect(QRectF(x + 18, 84, 20, 4), qc(t.editor_marked_background()));
    // The outline lies on the edge of the clip, which would cut off its outer half.
    p.setClipping(false);
    p.setPen(QPen(qc(t.editor_flag()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(all, 6, 6);
}

// The what's-new picture: a sketch of the settings window on its themes
// page, with six theme previews and the current one ringed.
void whatsnew_themes_page(QPainter &p, QSizeF size, const QList<const TkqColor *> &themes)
{
    const TkqColor &light = *colors().theme("light");
    const QColor accent = qc(light.sheet_card_selected_focus_background());
    const QRectF frame(0.5, 0.5, size.width() - 1, size.height() - 1);
    p.setPen(QPen(QColor(0xd8, 0xdb, 0xe0), 1));
    p.setBrush(QColor(0xf7, 0xf8, 0xfa));
    p.drawRoundedRect(frame, 8, 8);
    // The caption and the page buttons on the left.
    p.fillRect(QRectF(14, 12, 70, 5), QColor(0xb8, 0xbc, 0xc4));
    // Page buttons are 24 units apart. The third one, at y = 80, is the current page and gets the
    // tint and the accent.
    for (int i = 0; i < 6; ++i) {
        const QRectF row(10, 32 + 24 * i, 76, 18);
        if (i == 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(with_alpha(accent, 0.16));
            p.drawRoundedRect(row, 4, 4);
        }
        disc(p, {row.left() + 9, row.center().y()}, 3, i == 2 ? accent : QColor(0xa0, 0xa5, 0xae));
        p.fillRect(QRectF(row.left() + 17, row.center().y() - 1.5, i % 2 ? 36 : 46, 3),
                   i == 2 ? accent : QColor(0xa0, 0xa5, 0xae));
    }
    // Six themes, two rows of three.
    const double left = 100, top = 32, w = 76, h = 47.5, gap_x = 10, gap_y = 22;
    // With fewer than six themes the remaining cells stay empty.
    for (int i = 0; i < 6 && i < themes.size(); ++i) {
        const QRectF cell(left + (i % 3) * (w + gap_x), top + (i / 3) * (h + gap_y), w, h);
        // Restoring takes back the move and the scale, and also the clip, pen and brush that
        // preview() changes.
        p.save();
        p.translate(cell.topLeft());
        // preview() draws with coordinates made for 160 by 100 units, so the painter is scaled to
        // the cell, by 0.475 in both directions, instead of passing a smaller size.
        p.scale(w / 160.0, h / 100.0);
        preview(p, QSizeF(160, 100), *themes[i]);
        p.restore();
        p.fillRect(QRectF(cell.left() + 18, cell.bottom() + 6, w - 36, 3), QColor(0xb8, 0xbc, 0xc4));
        if (i == 1) {
            p.setPen(stroke(accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(cell.adjusted(-3, -3, 3, 3), 5, 5);
        }
    }
}

// The soft backdrop behind blurred panes: the library colour with washes of
// the accent and the heading colour; the "_win11" form is a shade lighter.
void backdrop(QPainter &p, QSizeF size, const TkqColor &t, bool win11)
{
    const QRectF all(QPointF(0, 0), size);
    p.fillRect(all, qc(t.library_background()));
    // Fades to the same colour with alpha 0 rather than to a general transparent one, so the hue
    // stays the same along the way. Past the radius the last stop goes on, which adds nothing.
    const auto wash = [&](QPointF centre, double radius, const QColor &color) {
        QRadialGradient g(centre, radius);
        g.setColorAt(0, color);
        g.setColorAt(1, with_alpha(color, 0));
        p.fillRect(all, g);
    };
    // The order matters because the washes overlap: the accent from the upper left, the heading
    // colour from the lower right, and then the window colour, which lightens or darkens the
    // middle over both.
    wash({size.width() * 0.2, size.height() * 0.15},
         size.width() * 0.7,
         with_alpha(qc(t.sheet_card_selected_focus_background()), 0.22));
    wash({size.width() * 0.85, size.height() * 0.9}, size.width() * 0.6, with_alpha(qc(t.editor_headings()), 0.16));
    wash({size.width() * 0.5, size.height() * 0.5}, size.width() * 0.5, with_alpha(qc(t.window_background()), 0.5));
    if (win11)
        p.fillRect(all, with_alpha(qc(t.window_background()), 0.3));
}

// Colours an SVG by replacing the word currentColor in its text before it is parsed; parts with a
// colour of their own stay as they are. The name is written as #rrggbb, so an alpha in the colour
// is dropped.
void icon(QPainter &p, QSizeF size, const QByteArray &svg, const QColor &color)
{
    QByteArray coloured = svg;
    coloured.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(coloured);
    const double side = std::min(size.width(), size.height());
    // Up to 16 units the icon fills the shorter side. Larger ones keep a margin and get a whole
    // number of units: 24 gives 19.2, so a box of 19 with 2.5 units on either side.
    const double box = side <= 16 ? side : std::round(side * 0.8);
    renderer.render(&p, QRectF((size.width() - box) / 2, (size.height() - box) / 2, box, box));
}

// One picture to be written, in as many densities as it needs. The draw function carries its own
// theme and colours, so pictures can be collected first and drawn later.
struct Picture {
    QString name;
    // In logical units, which is what the drawing functions work in; render() turns them into
    // pixels.
    QSizeF size;
    Draw draw;
    // Set for pictures that are written at single density only.
    bool single = false;
};

// The sheet information panel's pictures: the back button, the export
// buttons (a page with the format's name) and the revision-history entry;
// grey or white, and in the accent blue under the mouse.
const QColor kInfoAccent(0x37, 0x7B, 0xFF);

void info_back(QPainter &p, QSizeF s, const QColor &ink)
{
    QPen pen(ink, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1, 1, s.width() - 2, s.height() - 2));
    // The arrow is laid out on 24 units and grows with the width, while the pen keeps its 1.5
    // units.
    const double cx = s.width() / 2, cy = s.height() / 2, u = s.width() / 24;
    p.drawLine(QPointF(cx - 5 * u, cy), QPointF(cx + 5 * u, cy));
    p.drawPolyline(
        QPolygonF({QPointF(cx - 1 * u, cy - 4 * u), QPointF(cx - 5 * u, cy), QPointF(cx - 1 * u, cy + 4 * u)}));
}

// A short text as a picture: the quick-reference cells and hints of the
// slash palette. flags: b bold, i italic, s struck out, u a smaller size.
void text_glyph(QPainter &p, QSizeF s, const QColor &ink, const QString &text, const QString &flags)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(flags.contains('b'));
    font.setItalic(flags.contains('i'));
    font.setStrikeOut(flags.contains('s'));
    // Letters take 80 percent of the height, or 62 percent with the u flag: a height of 20 gives
    // 16 or 12 pixels. Pixel sizes must be above 0, hence the lower limit of 1.
    const double size = s.height() * (flags.contains('u') ? 0.62 : 0.8);
    font.setPixelSize(std::max(1, int(size)));
    // Texts of three or more characters are narrowed to 80 percent, so that they have a better
    // chance to fit the cell.
    if (text.size() > 2)
        font.setStretch(80);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(QPointF(0, 0), s), Qt::AlignCenter, text);
}

// Two links of a chain across the picture.
void chain_link(QPainter &p, QSizeF s, const QColor &ink)
{
    const double w = s.width(), h = s.height();
    QPen pen(ink, w / 11);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.save();
    p.translate(w / 2, h / 2);
    // After the move to the centre, a turn of -45 degrees makes the chain rise from the lower left
    // to the upper right.
    p.rotate(-45);
    const double lw = w * 0.46, lh = h * 0.3;
    // Relative to the centre the first link reaches from -0.40 to 0.06 of the width and the second
    // from -0.06 to 0.40, so they overlap by 0.12.
    p.drawRoundedRect(QRectF(-lw + w * 0.06, -lh / 2, lw, lh), lh / 2, lh / 2);
    p.drawRoundedRect(QRectF(-w * 0.06, -lh / 2, lw, lh), lh / 2, lh / 2);
    p.restore();
}

// The assistant's mark: a blue tile with a four-pointed spark.
void ai_spark(QPainter &p, QSizeF s)
{
    const double w = s.width(), h = s.height();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3B, 0x88, 0xFD));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), w * 0.26, h * 0.26);
    // Four curves between the tips, each with the star's centre as its control point, which pulls
    // the sides inward.
    const auto star = [&](double cx, double cy, double r) {
        QPainterPath path;
        path.moveTo(cx, cy - r);
        path.quadTo(cx, cy, cx + r, cy);
        path.quadTo(cx, cy, cx, cy + r);
        path.quadTo(cx, cy, cx - r, cy);
        path.quadTo(cx, cy, cx, cy - r);
        p.fillPath(path, Qt::white);
    };
    star(w * 0.45, h * 0.55, w * 0.3);
    star(w * 0.74, h * 0.26, w * 0.13);
}

void info_export(QPainter &p, QSizeF s, const QColor &ink, const QString &label)
{
    const double w = s.width(), h = s.height(), fold = w * 0.3;
    // The outline leaves out the upper right corner, where the fold is, and rounds the two lower
    // ones.
    QPainterPath page;
    page.moveTo(1.5, 2);
    page.lineTo(w - fold, 2);
    page.lineTo(w - 1.5, fold + 0.5);
    page.lineTo(w - 1.5, h - 2);
    page.quadTo(w - 1.5, h - 0.75, w - 3, h - 0.75);
    page.lineTo(3, h - 0.75);
    page.quadTo(1.5, h - 0.75, 1.5, h - 2);
    page.closeSubpath();
    QPen pen(ink, 1.25);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(w - fold, 2), QPointF(w - fold, fold + 0.5), QPointF(w - 1.5, fold + 0.5)}));
    // The format's name on a band across the lower half.
    const QRectF band(0, h * 0.52, w, h * 0.3);
    p.fillRect(band, ink);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Longer names get smaller letters, and from five characters on narrower ones as well. With a
    // height of 24 the band is 7.2 high: three letters get 5 pixels, four get 4.
    font.setPixelSize(int(band.height() * (label.size() > 3 ? 0.62 : 0.72)));
    font.setStretch(label.size() > 4 ? 80 : 100);
    p.setFont(font);
    p.setPen(Qt::transparent);
    QPainterPath text;
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(label);
    // addText takes the baseline, not the top. Half of ascent minus descent below the band's
    // middle centres the line of text vertically.
    text.addText(QPointF((w - tw) / 2, band.center().y() + (metrics.ascent() - metrics.descent()) / 2), font, label);
    // Cuts the letters out of the band, so whatever lies behind the picture shows through them.
    // Black serves for its opacity here; its colour does not appear. The usual mode is set again
    // afterwards.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.fillPath(text, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void info_history(QPainter &p, QSizeF s, const QColor &ink)
{
    const double u = s.width() / 18;
    QPen pen(ink, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF ring(2 * u, 2 * u, 14 * u, 14 * u);
    // An open ring turning back, with its arrow head, around the hands.
    p.drawArc(ring, 150 * 16, -300 * 16);
    // The arc's starting point, where the arrow head goes. Angles count upward while y grows
    // downward, hence the minus: about (2.9, 5.5) in units of u.
    const QPointF end(ring.center().x() + 7 * u * std::cos(150 * M_PI / 180),
                      ring.center().y() - 7 * u * std::sin(150 * M_PI / 180));
    p.drawPolyline(QPolygonF({end + QPointF(-2.5 * u, -0.5 * u), end, end + QPointF(0.5 * u, -2.8 * u)}));
    const QPointF c = ring.center();
    p.drawPolyline(QPolygonF({c + QPointF(0, -4 * u), c, c + QPointF(3 * u, 2 * u)}));
}

// The mind-map view's toolbar pictures; ink is grey or white, the AI
// pictures carry a small spark in the accent blue.
void mindmap_spark(QPainter &p, QPointF c, double r, const QColor &color)
{
    QPainterPath star;
    star.moveTo(c.x(), c.y() - r);
    star.quadTo(c.x(), c.y(), c.x() + r, c.y());
    star.quadTo(c.x(), c.y(), c.x(), c.y() + r);
    star.quadTo(c.x(), c.y(), c.x() - r, c.y());
    star.quadTo(c.x(), c.y(), c.x(), c.y() - r);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(star);
}

// Draws one toolbar picture on 18 units. The zoom kinds and the article page return early;
// whatever kind is left is drawn as the node.
void mindmap_tool(QPainter &p, QSizeF s, const QColor &ink, const QString &kind)
{
    const double u = s.width() / 18;
    QPen pen(ink, 1.5 * u);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (kind.startsWith("zoom")) {
        // A magnifier with a plus or a minus.
        const QPointF c(7.5 * u, 7.5 * u);
        p.drawEllipse(c, 5.5 * u, 5.5 * u);
        // The handle begins at 11.6, just outside the lens, whose edge on the diagonal is at 7.5 +
        // 5.5 * 0.707 = 11.4.
        p.drawLine(QPointF(11.6 * u, 11.6 * u), QPointF(16 * u, 16 * u));
        // The horizontal bar serves both zoom pictures; the upright one below turns the minus into
        // a plus.
        p.drawLine(QPointF(5 * u, 7.5 * u), QPointF(10 * u, 7.5 * u));
        if (kind == "zoom_in")
            p.drawLine(QPointF(7.5 * u, 5 * u), QPointF(7.5 * u, 10 * u));
        return;
    }
    if (kind == "genarticle") {
        // A page with lines of text and a spark.
        QPainterPath page;
        page.moveTo(3 * u, 2 * u);
        page.lineTo(10.5 * u, 2 * u);
        page.lineTo(14 * u, 5.5 * u);
        page.lineTo(14 * u, 16 * u);
        page.lineTo(3 * u, 16 * u);
        page.closeSubpath();
        p.drawPath(page);
        for (double y : {7.0, 10.0, 13.0})
            p.drawLine(QPointF(5.5 * u, y * u), QPointF(11.5 * u, y * u));
        // Comes last, because the spark leaves the painter without a pen and with the accent as
        // its brush.
        mindmap_spark(p, QPointF(15 * u, 3.5 * u), 3 * u, kInfoAccent);
        return;
    }
    // Extend node: a node with two new branches and a spark; greyed out
    // when no node is selected.
    if (kind == "extnode_disabled") {
        QColor faded = ink;
        faded.setAlphaF(0.4);
        // The painter holds a copy of the pen, so the changed pen has to be set again to take
        // effect.
        pen.setColor(faded);
        p.setPen(pen);
    }
    p.drawRoundedRect(QRectF(1.5 * u, 7 * u, 6 * u, 4 * u), 1.5 * u, 1.5 * u);
    p.drawPolyline(
        QPolygonF({QPointF(7.5 * u, 9 * u), QPointF(10 * u, 9 * u), QPointF(10 * u, 5 * u), QPointF(13 * u, 5 * u)}));
    p.drawPolyline(QPolygonF({QPointF(10 * u, 9 * u), QPointF(10 * u, 13 * u), QPointF(13 * u, 13 * u)}));
    p.drawEllipse(QPointF(14.5 * u, 13 * u), 1.5 * u, 1.5 * u);
    // The spark takes the place of the upper branch's end; the greyed form has a plain circle
    // there, like the lower branch.
    if (kind == "extnode")
        mindmap_spark(p, QPointF(14.5 * u, 4.5 * u), 3 * u, kInfoAccent);
    else
        p.drawEllipse(QPointF(14.5 * u, 5 * u), 1.5 * u, 1.5 * u);
}

// The style picker's pictures: a small sketch of each map layout (1 logic,
// 2 balance, 3 timeline, 4 tree, 5 org). The current style is drawn in the
// accent blue, the others in the interface grey or white.
void mindmap_style(QPainter &p, QSizeF s, const QColor &ink, int style)
{
    // The layouts below are written in twentieths of the width; the helpers multiply by u, so the
    // cases can use plain numbers.
    const double u = s.width() / 20;
    QPen pen(ink, 1.4 * u);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Fills the box and then takes the brush away again; otherwise the open curves drawn later
    // would be filled too.
    const auto box = [&](double x, double y, double w, double h) {
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(x * u, y * u, w * u, h * u), 0.8 * u, 0.8 * u);
        p.setBrush(Qt::NoBrush);
    };
    const auto line = [&](double x1, double y1, double x2, double y2) {
        p.drawLine(QPointF(x1 * u, y1 * u), QPointF(x2 * u, y2 * u));
    };
    const auto curve = [&](double x1, double y1, double x2, double y2) {
        QPainterPath path(QPointF(x1 * u, y1 * u));
        // Both control points lie halfway across, one at the height of each end, so the curve
        // leaves and arrives horizontally.
        path.cubicTo(QPointF((x1 + x2) / 2 * u, y1 * u), QPointF((x1 + x2) / 2 * u, y2 * u), QPointF(x2 * u, y2 * u));
        p.drawPath(path);
    };
    switch (style) {
    case 1: // root on the left, topics curving off to the right
        // The box ends at x = 7 with its middle at y = 10, which is where the three curves start.
        box(1, 8, 6, 4);
        for (double y : {3.5, 10.0, 16.5}) {
            curve(7, 10, 13, y);
            line(13, y, 19, y);
        }
        break;
    case 2: // root in the middle, topics on both sides
        box(7, 8, 6, 4);
        for (double y : {4.0, 16.0}) {
            curve(7, 10, 3, y);
            line(1, y, 3, y);
            curve(13, 10, 17, y);
            line(17, y, 19, y);
        }
        break;
    case 3: // an axis with topics above and below
        line(1, 10, 19, 10);
        box(1, 8, 4, 4);
        // From the axis at x = 8 a slanted line leads up to (10, 4) and another, two units further
        // on, down to (12, 16); both topics end at x = 13. The second group is 6 units to the
        // right.
        for (double x : {8.0, 14.0}) {
            line(x, 10, x + 2, 4);
            line(x + 2, 4, x + 5, 4);
            line(x + 2, 10, x + 4, 16);
            line(x + 4, 16, x + 5, 16);
        }
        break;
    case 4: // an indented tree
        box(2, 1.5, 7, 4);
        // The trunk runs from the root's lower edge to the middle of the last child, so nothing
        // sticks out below it.
        line(4, 5.5, 4, 16);
        for (double y : {9.5, 16.0}) {
            line(4, y, 8, y);
            box(8, y - 2, 10, 4);
        }
        break;
    // Also takes numbers outside 1 to 5, and the 0 that a style which is no number turns into.
    default: // an org chart, top-down
        box(6.5, 1.5, 7, 4.5);
        line(10, 6, 10, 10);
        line(3.5, 10, 16.5, 10);
        for (double x : {3.5, 10.0, 16.5}) {
            line(x, 10, x, 13);
            // Boxes are 5 wide and centred on their lines at 3.5, 10 and 16.5, so the outer ones
            // reach from 1 to 19.
            box(x - 2.5, 13, 5, 4.5);
        }
        break;
    }
}

// Prints the message and returns false, so that a failing function can report and leave in one
// statement.
bool fail(const QString &message)
{
    std::fprintf(stderr, "render_images: %s\n", qPrintable(message));
    return false;
}

// Expands one line of the list into pictures.
bool expand(const QString &line, const QString &folder, QList<Picture> &out)
{
    // Fields are separated by white space: name, size, source, then flags in free order. None of
    // them can contain a space, not even the text of a glyph.
    const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (f.size() < 3)
        return fail("bad line: " + line);
    const QString name = f[0];
    const QStringList wh = f[1].split('x');
    // A single number means a square: "24" is 24 by 24, "24x16" is 24 by 16. A part that is no
    // number becomes 0 and is refused as an empty size.
    const QSizeF size(wh[0].toDouble(), wh.value(1, wh[0]).toDouble());
    if (size.isEmpty())
        return fail("bad size: " + line);
    const QStringList flags = f.mid(3);
    const bool single = flags.contains("single");
    const bool w = flags.contains("w");
    const bool white = flags.contains("white");
    QString theme_suffix;
    for (const QString &flag : flags) {
        if (flag.startsWith("themes:"))
            theme_suffix = flag.mid(7);
    }
    const TkqColors &c = colors();
    const TkqColor &light = *c.theme("light");
    const TkqColor &dark = *c.theme("dark");
    QList<const TkqColor *> themes;
    c.all_colors(themes);

    const QString source = f[2];
    if (source.startsWith("icon:")) {
        // The file name may be followed by a fixed colour, as in "icon:name.svg:#377bff". The grey
        // and the white form then look the same.
        const QStringList parts = source.mid(5).split(':');
        QFile file(folder + "/icons/" + parts[0]);
        if (!file.open(QIODevice::ReadOnly))
            return fail("missing icon " + parts[0]);
        const QByteArray svg = file.readAll();
        // The result holds copies of the SVG text and the colour, because it runs after this
        // function has returned.
        const auto make = [&](bool as_white) -> Draw {
            const QColor color = parts.size() > 1 ? QColor(parts[1]) : icon_ink(as_white);
            return [svg, color](QPainter &p, QSizeF s, const TkqColor &) { icon(p, s, svg, color); };
        };
        out.append({name, size, make(white), single});
        if (w)
            out.append({name + "_w", size, make(true), single});
        return true;
    }
    if (!source.startsWith("draw:"))
        return fail("bad source: " + line);
    const QString what = source.mid(5);
    // Takes a white flag in addition to what Draw takes; bind below fixes it, so one drawing can
    // serve the plain, the white and the per-theme pictures.
    std::function<void(QPainter &, QSizeF, const TkqColor &, bool white)> draw;
    if (what.startsWith("bullet")) {
        const bool on = what.endsWith("_on");
        // "bullet_folded" and "bullet_foldable" part at their last letters, so neither prefix
        // matches the other's names, with or without "_on".
        const bool folded = what.startsWith("bullet_folded");
        const bool foldable = what.startsWith("bullet_foldable");
        draw = [=](QPainter &p, QSizeF, const TkqColor &t, bool) { bullet(p, t, on, folded, foldable); };
    } else if (what.startsWith("mindmap_button")) {
        const bool on = what.endsWith("_on");
        draw = [=](QPainter &p, QSizeF, const TkqColor &t, bool) { mindmap_button(p, t, on); };
    } else if (what.startsWith("table_button")) {
        const bool on = what.endsWith("_on");
        draw = [=](QPainter &p, QSizeF, const TkqColor &t, bool) { table_button(p, t, on); };
    } else if (what == "collapsed" || what == "expanded") {
        const bool expanded = what == "expanded";
        draw = [=](QPainter &p, QSizeF, const TkqColor &, bool as_white) { folder_flag(p, as_white, expanded); };
    } else if (what.startsWith("ai_thinking")) {
        // The list counts frames from 1 by the last digit, the drawing from 0.
        const int frame = what.right(1).toInt() - 1;
        draw = [=](QPainter &p, QSizeF, const TkqColor &, bool) { ai_thinking(p, frame); };
    } else if (what.startsWith("info_")) {
        const bool hover = what.contains("_hover");
        // "info_export_hover:PDF" gives hover, the kind "info_export" and the label "PDF". A kind
        // other than back or history is drawn as an export page.
        const QString kind = what.section(':', 0, 0).remove("_hover");
        const QString label = what.section(':', 1);
        draw = [=](QPainter &p, QSizeF s, const TkqColor &, bool as_white) {
            const QColor ink = hover ? kInfoAccent : icon_ink(as_white);
            if (kind == "info_back")
                info_back(p, s, ink);
            else if (kind == "info_history")
                info_history(p, s, ink);
            else
                info_export(p, s, ink, label);
        };
    } else if (what.startsWith("mindmap_tool:")) {
        const QString kind = what.section(':', 1);
        draw = [=](QPainter &p, QSizeF s, const TkqColor &, bool as_white) {
            mindmap_tool(p, s, icon_ink(as_white), kind);
        };
    } else if (what.startsWith("anilogo:")) {
        const int frame = what.mid(8).toInt();
        draw = [=](QPainter &p, QSizeF, const TkqColor &, bool) { anilogo(p, frame); };
    } else if (what == "signin_google" || what == "signin_apple") {
        const bool apple = what == "signin_apple";
        draw = [=](QPainter &p, QSizeF s, const TkqColor &, bool) { signin_badge(p, s, apple); };
    } else if (what.startsWith("mindmap_style:")) {
        const int style = what.section(':', 1, 1).toInt();
        // "mindmap_style:3:current" draws layout 3 in the accent; without the third part it takes
        // the interface colour.
        const bool current = what.section(':', 2, 2) == "current";
        draw = [=](QPainter &p, QSizeF s, const TkqColor &, bool as_white) {
            mindmap_style(p, s, current ? kInfoAccent : icon_ink(as_white), style);
        };
    } else if (what.startsWith("glyph:")) {
        // "glyph:H1:bu" draws H1 bold and small. The colon separates the parts, so the text itself
        // cannot contain one.
        const QString text = what.section(':', 1, 1);
        const QString flags = what.section(':', 2, 2);
        draw = [=](QPainter &p, QSizeF s, const TkqColor &, bool as_white) {
            text_glyph(p, s, icon_ink(as_white), text, flags);
        };
    } else if (what == "chain_link") {
        draw = [](QPainter &p, QSizeF s, const TkqColor &, bool as_white) { chain_link(p, s, icon_ink(as_white)); };
    } else if (what == "default_avatar") {
        draw = [](QPainter &p, QSizeF s, const TkqColor &, bool) { default_avatar(p, s); };
    } else if (what == "ai_spark") {
        draw = [](QPainter &p, QSizeF s, const TkqColor &, bool) { ai_spark(p, s); };
    } else if (what == "about_logo") {
        draw = [](QPainter &p, QSizeF s, const TkqColor &, bool as_white) {
            // Drawn on 64 units; smaller pictures shrink it whole.
            if (s.width() < 64)
                p.scale(s.width() / 64.0, s.height() / 64.0);
            about_logo(p, as_white);
        };
    } else if (what == "whatsnew") {
        // Copies the list but not the themes, which must therefore live until the pictures are
        // drawn.
        draw = [themes](QPainter &p, QSizeF s, const TkqColor &, bool) { whatsnew_themes_page(p, s, themes); };
    } else if (what == "preview") {
        // One picture per theme, named by putting the theme's key in place of {key}. This branch
        // returns early, so the w and themes: flags have no effect on previews.
        for (const TkqColor *t : themes) {
            QString n = name;
            n.replace("{key}", t->key());
            out.append({n, size, [t](QPainter &p, QSizeF s, const TkqColor &) { preview(p, s, *t); }, single});
        }
        return true;
    } else if (what == "backdrop") {
        for (const TkqColor *t : themes) {
            for (const bool win11 : {false, true}) {
                // The name comes from the theme's library_mask and not from the line. Two pictures
                // are added per theme, with and without "_win11".
                const QString n = t->library_mask() + (win11 ? "_win11" : "");
                out.append({n,
                            size,
                            [t, win11](QPainter &p, QSizeF s, const TkqColor &) { backdrop(p, s, *t, win11); },
                            single});
            }
        }
        return true;
    } else {
        return fail("unknown drawing: " + what);
    }
    // Fixes the theme and the white flag. The theme that render() passes later is ignored.
    const auto bind = [draw](const TkqColor *t, bool as_white) -> Draw {
        return [draw, t, as_white](QPainter &p, QSizeF s, const TkqColor &) { draw(p, s, *t, as_white); };
    };
    // With the white flag the plain picture itself is drawn in the dark theme's colours; the w
    // flag adds a white one beside it under its own name.
    out.append({name, size, bind(white ? &dark : &light, white), single});
    if (w)
        out.append({name + "_w", size, bind(&dark, true), single});
    if (!theme_suffix.isEmpty()) {
        // Light and dark are left out, as the plain and "_w" pictures use those two. For the
        // others the theme's own darkness chooses between grey and white ink.
        for (const TkqColor *t : themes) {
            if (t->key() != "light" && t->key() != "dark")
                out.append({"theme_" + t->key() + theme_suffix, size, bind(t, t->is_dark()), single});
        }
    }
    return true;
}

// Draws one picture in one density, saves it and adds its line to the resource list, which
// therefore names a file only after it was written.
bool render(const Picture &picture, const QString &suffix, double factor, const QString &png_dir, QTextStream &qrc)
{
    const QSize device(qRound(picture.size.width() * factor), qRound(picture.size.height() * factor));
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Uses the rounded pixel size rather than the factor. 17 units at 1.5 are 25.5, rounded to
        // 26 pixels, so the scale is 26 / 17 and the drawing reaches the edge.
        p.scale(device.width() / picture.size.width(), device.height() / picture.size.height());
        picture.draw(p, picture.size, *colors().theme("light"));
    }
    // Upper case covers the density suffix as well: "_1.5x" becomes "_1.5X" in both the alias and
    // the file name.
    const QString alias = (picture.name + suffix).toUpper();
    if (!image.save(png_dir + "/" + alias + ".png", "PNG"))
        return fail("cannot write " + alias);
    qrc << "    <file alias=\"" << alias << "\">png/" << alias << ".png</file>\n";
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object, which chooses its platform when it is built.
    // "offscreen" lets the program run without a display, while the application object still
    // provides the fonts that the drawn texts need.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_images <source folder> <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QFile list(folder + "/pictures.txt");
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail("cannot read pictures.txt"), 1;
    QList<Picture> pictures;
    QTextStream in(&list);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The whole list is read before the output folder is touched, so a bad line leaves the
        // earlier pictures in place.
        if (!expand(line, folder, pictures))
            return 1;
    }
    const QString png_dir = out + "/png";
    // Clears the folder first, so pictures that were taken out of the list do not remain from an
    // earlier run.
    QDir(png_dir).removeRecursively();
    QDir().mkpath(png_dir);
    QFile qrc_file(out + "/images.qrc");
    if (!qrc_file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail("cannot write images.qrc"), 1;
    QTextStream qrc(&qrc_file);
    qrc << "<RCC>\n  <qresource prefix=\"/IMAGES\">\n";
    for (const Picture &picture : pictures) {
        if (!render(picture, "", 1, png_dir, qrc))
            return 1;
        if (picture.single)
            continue;
        // A picture that is not single is written three times: 16 units give 16, 24 and 32 pixels.
        if (!render(picture, "_1.5x", 1.5, png_dir, qrc) || !render(picture, "_2x", 2, png_dir, qrc))
            return 1;
    }
    qrc << "  </qresource>\n</RCC>\n";
    return 0;
}
