#pragma once
// The global search list as pure functions: measured widths per result
// sheet, the rows built from the results (a card per sheet, one or two
// lines per sentence), the sticky card, the hit test, scrolling a row into
// view, the colours derived from the theme and the placement of marks on a
// drawn line. The view feeds them its sizes and a measurer, so they can be
// tested without painting.

#include "library/document_search.h"
#include "ui/theme_color.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <vector>

class QTextLayout;

// One visible line of the list.
struct TkqGlobalSearchRow {
    TkqSearchDocument *document = nullptr; // owned by the view's results
    int snippet = -1;                      // -1: the sheet's card
    int top = 0;                           // content coordinates
    int bottom = 0;                        // the next row's top
    int inset = 0;                         // gap above the row's box
    int lines = 1;
};
using TkqGlobalSearchRows = QList<TkqGlobalSearchRow>;

// Text widths of one result sheet, kept until the results, font or DPI
// change.
struct TkqGlobalSearchWidths {
    QList<int> snippets; // estimates, 11 pt regular
    QList<int> exact;    // exact widths, 0 until measured
    int title = 0;       // 12 pt bold
    int count = 0;       // the match count, 8 pt regular
};
using TkqGlobalSearchWidthMap = QHash<const TkqSearchDocument *, TkqGlobalSearchWidths>;

// Measures text widths in pixels. The estimate is cheap; the exact width
// is the layout's and is asked only where the estimate is close to the
// limit.
class IkqGlobalSearchMeasurer
{
public:
    virtual ~IkqGlobalSearchMeasurer() = default;
    virtual int estimate(const QString &text, float points, bool bold) = 0;
    virtual int exact(const QString &text, float points, bool bold) = 0;
};

// Font-metrics estimate (width + |height| / 3 + 1) and layout measure, in
// fonts of one family scaled for a form.
class TkqGlobalSearchFontMeasurer : public IkqGlobalSearchMeasurer
{
public:
    // scale_font turns points into the form's points.
    TkqGlobalSearchFontMeasurer(QString family, std::function<float(float)> scale_font);
    int estimate(const QString &text, float points, bool bold) override;
    int exact(const QString &text, float points, bool bold) override;
    QFont font(float points, bool bold) const;

private:
    // The fonts made so far, by size and weight: making one costs more than
    // measuring with it.
    const QFont &cached_font(float points, bool bold);

    QString m_family;
    std::function<float(float)> m_scale_font;
    QHash<QPair<float, bool>, QFont> m_fonts;
};

// Sizes the layout works with; scale turns design pixels into pixels.
struct TkqGlobalSearchGeometry {
    std::function<int(int)> scale;
    int view_width = 0;
    int fixed_header = 0;
    int client_height = 0;
    int line_pitch = 0;
    int header_height() const { return scale(53); }
};

int global_search_badge_width(const TkqGlobalSearchWidthMap &widths, const TkqSearchDocument *document,
                              const TkqGlobalSearchGeometry &g);
// Sentences that repeat the title line and are not listed while the title
// fits whole.
int global_search_hidden_title_snippets(const TkqGlobalSearchWidthMap &widths, const TkqSearchDocument *document,
                                        const TkqGlobalSearchGeometry &g);
// Fills the widths of every result without an entry.
void global_search_measure_widths(const std::vector<TkqSearchDocument *> &results, TkqGlobalSearchWidthMap &widths,
                                  IkqGlobalSearchMeasurer &measurer);
// The rows of the results at the geometry's width; measures what is
// missing, and measures exactly the sentences estimated in the last fifth
// of the width.
TkqGlobalSearchRows global_search_build_rows(const std::vector<TkqSearchDocument *> &results,
                                             TkqGlobalSearchWidthMap &widths, IkqGlobalSearchMeasurer &measurer,
                                             const TkqGlobalSearchGeometry &g);
// The card that sticks below the fixed header at this offset (-1: none),
// and its top.
int global_search_sticky_header(const TkqGlobalSearchRows &rows, int top_offset, const TkqGlobalSearchGeometry &g,
                                int &y);
// The row under a client point; -1 in the header, the margins and the gaps.
int global_search_row_at(const TkqGlobalSearchRows &rows, int x, int y, int top_offset,
                         const TkqGlobalSearchGeometry &g);
// The offset that shows the row (unclamped).
int global_search_scroll_to_row(const TkqGlobalSearchRows &rows, int row, int top_offset,
                                const TkqGlobalSearchGeometry &g);

// CIE 1976 colour difference in CIELAB (D65) of two sRGB colours.
double global_search_delta_e(TColor a, TColor b);
// The first alpha from 140 in steps of 13 (below 255) whose blend of text
// over background reaches a contrast of 4.5; 255 when none does.
int global_search_meta_alpha(TColor text, TColor background);
struct TkqGlobalSearchMarkColors {
    TColor background = 0;
    int background_alpha = 255;
    TColor text = 0;
};
// The theme's marked-text colours, or gold marks when its marked
// background can hardly be told from the library background.
TkqGlobalSearchMarkColors global_search_mark_colors(TColor marked_background, TColor marked_text,
                                                    TColor library_background, TColor button_text);

// An icon as the list draws it, in premultiplied ARGB: every pixel in the
// tint (or its own colour) at alpha x its own alpha / 255. span: the first
// and one past the last column (device-independent) holding a pixel whose
// own alpha is above 40; (0, width) when none does.
QImage global_search_icon_image(const QImage &source, int alpha, TColor tint, bool tinted, QPoint &span);

// One line as it is drawn: the text elided to the width with an ellipsis,
// laid out once, and the rectangles of its marks taken from that layout
// (relative to the line's left and top).
struct TkqGlobalSearchLine {
    QString shown;
    std::shared_ptr<QTextLayout> layout;
    QList<QRectF> marks;
    qreal height = 0;
};
TkqGlobalSearchLine global_search_line(const QString &text, const QFont &font, qreal width,
                                       const QList<TkqSearchRange> &ranges);
// How many code units of text fit on the first line of a word-wrapped
// layout of that width.
int global_search_first_line_units(const QString &text, const QFont &font, qreal width);
// The two lines of a sentence: the first ends where the wrap breaks it,
// the rest (after blanks at the break) goes to the last line. Ranges come
// back clipped to each line and shifted to it.
struct TkqGlobalSearchSnippetLine {
    QString text;
    QList<TkqSearchRange> ranges;
};
QList<TkqGlobalSearchSnippetLine> global_search_snippet_lines(const QString &text, const QFont &font, qreal width,
                                                              int lines, const QList<TkqSearchRange> &ranges);
