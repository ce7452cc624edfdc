#pragma once
// Colour checks on rendered images.

#include "ui/colors.h"

#include <QtGui/QImage>

inline QRgb rgb_of(TColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The opaque colour at a point given in logical pixels.
inline QRgb pixel(const QImage &image, int x, int y)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixel(int(x * dpr), int(y * dpr)) | 0xFF000000;
}
