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
    tiff.append(QByteArray("\x08\x00\x00\x00", 4)); // first IFD at 8
    tiff.append(QByteArray("\x01\x00", 2));         // one entry
    tiff.append(QByteArray("\x12\x01\x03\x00", 4)); // tag 0x0112, SHORT
    tiff.append(QByteArray("\x01\x00\x00\x00", 4)); // count 1
    tiff.append(static_cast<char>(orientation));
    tiff.append(QByteArray("\x00\x00\x00", 3));     // value padding
    tiff.append(QByteArray("\x00\x00\x00\x00", 4)); // no next IFD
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
    const size_t size = WebPEncodeLosslessRGBA(
        rgba.constBits(), rgba.width(), rgba.height(), static_cast<int>(rgba.bytesPerLine()), &output);
    QByteArray bytes(reinterpret_cast<const char *>(output), static_cast<qsizetype>(size));
    WebPFree(output);
    return bytes;
}

inline bool write_webp(const QString &path, const QImage &image)
{
    return write_bytes(path, webp_bytes(image));
}

// A lossless WebP of one opaque colour at any size in a few dozen bytes:
// every prefix code holds a single symbol, so no pixel takes a bit.
inline QByteArray one_colour_webp(int width, int height, QRgb colour)
{
    QByteArray bits;
    int used = 0; // bits written into the last byte
    const auto put = [&](quint32 value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 0)
                bits.append('\0');
            if ((value >> i) & 1)
                bits[bits.size() - 1] = char(bits.at(bits.size() - 1) | (1 << used));
            used = (used + 1) % 8;
        }
    };
    const auto one_symbol_code = [&](int symbol) {
        put(1, 1); // simple code
        put(0, 1); // one symbol
        put(1, 1); // of eight bits
        put(quint32(symbol), 8);
    };
    bits.append(char(0x2f));
    put(quint32(width - 1), 14);
    put(quint32(height - 1), 14);
    put(0, 1); // no alpha
    put(0, 3); // version
    put(0, 1); // no transform
    put(0, 1); // no colour cache
    put(0, 1); // no meta prefix codes
    one_symbol_code(qGreen(colour));
    one_symbol_code(qRed(colour));
    one_symbol_code(qBlue(colour));
    one_symbol_code(255);
    one_symbol_code(0); // distance
    if (bits.size() % 2)
        bits.append('\0');
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    return "RIFF" + le32(quint32(12 + bits.size())) + "WEBPVP8L" + le32(quint32(bits.size())) + bits;
}

// The first part of a valid file: recognisable, not decodable.
inline bool write_truncated(const QString &path, const QByteArray &bytes, int keep)
{
    return write_bytes(path, bytes.left(keep));
}

} // namespace test_images
