#pragma once
// Small real image files made by the tests themselves: JPEG (optionally with
// an EXIF orientation), PNG with alpha, WebP, and broken ones.

#include <QtCore/QByteArray>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <webp/encode.h>

namespace test_images {

// A picture whose left half is red and right half blue, so orientation and
// cropping show in the pixels.
inline QImage two_halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

inline bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray jpeg_bytes(const QImage &image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// An APP1 segment holding a little-endian TIFF block with the one tag 274.
inline QByteArray exif_orientation_segment(int orientation)
{
    QByteArray tiff("II*\0", 4);
    tiff.append(QByteArray("\x08\x00\x00\x00", 4));       // first IFD at 8
    tiff.append(QByteArray("\x01\x00", 2));               // one entry
    tiff.append(QByteArray("\x12\x01\x03\x00", 4));       // tag 0x0112, SHORT
    tiff.append(QByteArray("\x01\x00\x00\x00", 4));       // count 1
    tiff.append(static_cast<char>(orientation));
    tiff.append(QByteArray("\x00\x00\x00", 3));           // value padding
    tiff.append(QByteArray("\x00\x00\x00\x00", 4));       // no next IFD
    QByteArray payload("Exif\0\0", 6);
    payload.append(tiff);
    const int length = payload.size() + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(static_cast<char>((length >> 8) & 0xFF));
    segment.append(static_cast<char>(length & 0xFF));
    segment.append(payload);
    return segment;
}

// A JPEG of the picture, with an EXIF orientation when one is given.
inline bool write_jpeg(const QString &path, const QImage &image, int orientation = 0, int quality = 90)
{
    QByteArray bytes = jpeg_bytes(image, quality);
    if (orientation > 0)
        bytes.insert(2, exif_orientation_segment(orientation));
    return write_bytes(path, bytes);
}

inline bool write_png(const QString &path, const QImage &image)
{
    return image.save(path, "PNG");
}

// A PNG with a transparent left half and an opaque green right half.
inline QImage half_transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::green);
    return image;
}

inline QByteArray webp_bytes(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    uint8_t *output = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.constBits(), rgba.width(), rgba.height(),
                                               static_cast<int>(rgba.bytesPerLine()), &output);
    QByteArray bytes(reinterpret_cast<const char *>(output), static_cast<qsizetype>(size));
    WebPFree(output);
    return bytes;
}

inline bool write_webp(const QString &path, const QImage &image)
{
    return write_bytes(path, webp_bytes(image));
}

// The first part of a valid file: recognisable, not decodable.
inline bool write_truncated(const QString &path, const QByteArray &bytes, int keep)
{
    return write_bytes(path, bytes.left(keep));
}

}  // namespace test_images
