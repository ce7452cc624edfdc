#pragma once
// Shared pieces of the kit's custom-painted controls: each paints into an
// off-screen image of device pixels (its logical size x its device pixel
// ratio) and copies that image to the screen in one go.

#include "core/display_utils.h"

#include <QtGui/QImage>
#include <QtGui/QPainterPath>

#include <functional>

class QObject;
class QPainter;
class QWidget;

// A handler of a control's plain notification ("something happened to
// sender").
using TkqNotifyEvent = std::function<void(QObject *sender)>;

// An image of the widget's size in device pixels, with its device pixel
// ratio, filled with the colour (opaque).
QImage kit_paint_buffer(const QWidget *widget, TColor fill);

// Opaque QColor of a colour value (system colours resolved).
QColor kit_qcolor(TColor color);

// Design pixels to the widget's form's pixels.
int kit_scale(const QWidget *form, int value);

// A rounded rectangle whose top or bottom corners may be square (where a
// band line cuts it, or a block joins the next).
QPainterPath kit_round_rect_path(const QRectF &r, qreal radius, bool round_top, bool round_bottom);
