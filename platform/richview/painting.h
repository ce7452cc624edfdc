#pragma once
// What the paint hooks of RtStyleTable receive. Rectangles are in painter
// coordinates (the view's client coordinates for its own document).

#include <QtCore/QRect>
#include <QtCore/QString>

class QColor;
class QPainter;
class QTextLine;
class RtDocument;

// A paragraph about to be painted. rect runs from the paragraph's leftmost
// line start (left indent, or the hanging first line) to its right indent,
// and from the top of its first line to the bottom of its last line with
// that line's spacing (space before and after excluded).
struct RtParaBack {
    const RtDocument *doc = nullptr;
    int para = 0;
    int first_item = 0;
    int para_style = 0;
    QRect rect;
};

// One drawn piece of a text item: the part of it on one line that is either
// wholly selected or wholly not.
struct RtTextPiece {
    const RtDocument *doc = nullptr;
    int item = 0;
    int style = 0;
    int offset = 0; // 0-based start of the piece within the item's text
    int length = 0;
    QRectF rect;     // the piece's box: its font's ascent and descent on the baseline
    QRect line_rect; // the line it lies on, spacing excluded
    double baseline = 0;
    bool selected = false;
    bool last_line_of_item = false;

    QString text() const;
    // x of a 0-based offset within the item, for offsets within the piece.
    double x_at(int item_offset) const;
    // The default glyph drawing in a colour (decorations of the style included).
    void draw_glyphs(QPainter &painter, const QColor &color) const;

    // Set by the painter: where the piece lies in its paragraph's shaped text.
    const QTextLine *shaped_line = nullptr;
    int layout_from = 0;
    double shift_x = 0;
};
