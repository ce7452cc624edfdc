/*
 * Paints a filled, outlined rounded rectangle, inset by half a pixel so the thin outline falls on
 * whole pixels.
 */
#include "ui/rounded_frame.h"

#include <QtGui/QPainter>

void TkqRoundedFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kit_qcolor(outline));
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.setBrush(kit_qcolor(fill));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
