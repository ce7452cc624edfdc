/*
 * Supplies the drawing helpers shared by the painted controls: a pre-filled off-screen image,
 * colour and size conversion, and an outline with optional square corners.
 */
#include "ui/kit_paint.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

QImage kit_paint_buffer(const QWidget *widget, TColor fill)
{
    const qreal dpr = widget->devicePixelRatioF();
    // Rounding up keeps a partly covered last pixel: 101 at ratio 1.25 is 126.25, so 127. The
    // minimum of 1 avoids a null image for an empty widget.
    const QSize size(std::max(1, static_cast<int>(std::ceil(widget->width() * dpr))),
                     std::max(1, static_cast<int>(std::ceil(widget->height() * dpr))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(kit_qcolor(fill));
    return image;
}

QColor kit_qcolor(TColor color)
{
    return tcolor_to_qcolor(resolve_color(color));
}

int kit_scale(const QWidget *form, int value)
{
    return scale_for_form(value, form);
}

QPainterPath kit_round_rect_path(const QRectF &r, qreal radius, bool round_top, bool round_bottom)
{
    QPainterPath path;
    // Limiting the radius to half of each side keeps opposite corners from overlapping: a 20 by 10
    // rectangle with radius 8 uses 5.
    const qreal rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) {
        path.addRect(r);
        return path;
    }
    const qreal d = 2 * rad;
    // The outline runs clockwise from the left edge, so the arcs sweep by -90.
    if (round_top) {
        path.moveTo(r.left(), r.top() + rad);
        path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
        path.lineTo(r.right() - rad, r.top());
        path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    } else {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right(), r.top());
    }
    if (round_bottom) {
        path.lineTo(r.right(), r.bottom() - rad);
        path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
        path.lineTo(r.left() + rad, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    } else {
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left(), r.bottom());
    }
    path.closeSubpath();
    return path;
}
