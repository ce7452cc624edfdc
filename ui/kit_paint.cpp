#include "ui/kit_paint.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

QImage kit_paint_buffer(const QWidget *widget, TColor fill)
{
    const qreal dpr = widget->devicePixelRatioF();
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
