/*
 * Builds the style table that the tests draw and measure with, and offers small helpers for text
 * width, line height, embedded widgets and counting pixels. The enums are indexes into that table,
 * so they hold only as long as the styles are added in the same order.
 */
#pragma once
// A small style table shared by the engine's tests.

#include "platform/richview/document.h"
#include "platform/richview/style_table.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

namespace rt_test {

// Each value is the place of the matching add_text_style call in make_styles; a style put in
// between would shift the ones after it.
enum TextStyle { plain = 0, bold_red = 1, no_color = 2, hidden = 3, marked = 4, big = 5 };
enum ParaStyle { normal = 0, hanging = 1, block = 2 };

inline std::unique_ptr<RtStyleTable> make_styles()
{
    auto st = std::make_unique<RtStyleTable>();
    RtTextStyle base;
    base.font_name = "DejaVu Sans";
    base.size = 12;
    st->add_text_style(base);
    RtTextStyle bold = base;
    bold.bold = true;
    bold.color = QColor(200, 0, 0);
    st->add_text_style(bold);
    RtTextStyle none = base;
    // A default QColor is invalid, which differs from black: this style names no colour at all.
    none.color = QColor();
    st->add_text_style(none);
    RtTextStyle hide = base;
    hide.hidden = true;
    st->add_text_style(hide);
    RtTextStyle mark = base;
    mark.back_color = QColor(255, 255, 0);
    st->add_text_style(mark);
    RtTextStyle large = base;
    large.size = 24;
    st->add_text_style(large);

    st->add_para_style(RtParaStyle());
    RtParaStyle hang;
    hang.left_indent = 40;
    hang.first_indent = -20;
    hang.right_indent = 10;
    hang.line_spacing = 4;
    hang.space_before = 3;
    hang.space_after = 5;
    st->add_para_style(hang);
    RtParaStyle back;
    back.back_color = QColor(0, 0, 255);
    back.back_offset_top = 6;
    back.back_offset_bottom = -6;
    st->add_para_style(back);
    return st;
}

inline double text_width(const RtStyleTable &st, int style, const QString &text)
{
    return st.metrics(style).width(text);
}

inline int line_height(const RtStyleTable &st, int style)
{
    // Leaves out the paragraph's line_spacing and the space before and after it.
    return st.metrics(style).ascent() + st.metrics(style).descent();
}

// A plain control of a fixed size, as the editor's embedded objects are.
inline QWidget *make_control(int w, int h)
{
    // Created without a parent, so whoever takes the pointer has to see to its deletion.
    auto *c = new QWidget;
    c->resize(w, h);
    return c;
}

// Number of pixels of one colour in an area.
inline int count_color(const QImage &image, const QRect &area, const QColor &color)
{
    int n = 0;
    // Clipped to the image, so an area outside it gives 0. QRect's right and bottom are the last
    // pixels inside, hence the <= below.
    QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) == color)
                ++n;
    return n;
}

} // namespace rt_test
