#pragma once
// Pictures and shapes: recognising image files by their first bytes, reading
// their size with the EXIF orientation applied, decoding (WebP through
// libwebp, the rest through Qt's readers), writing resized or square-cropped
// JPEG previews, fitting and cropping 32-bit bitmaps, rounded shapes, round
// avatars, window snapshots and a few geometry tests.
//
// Every resampling here is Lanczos (radius 3). The recognising, size, decode
// and JPEG-writing functions are safe on worker threads; the rest draw on the
// main thread.

#include "core/display_utils.h"

#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>

#include <cstdint>
#include <optional>

class QPainter;
class QPen;
class QWidget;

// Image kinds, recognised by content.
enum TkqImageKind : uint8_t {
    IMAGE_KIND_NONE = 0,
    IMAGE_KIND_BMP = 1,
    IMAGE_KIND_GIF = 2,
    IMAGE_KIND_JPEG = 3,
    IMAGE_KIND_PNG = 4,
    IMAGE_KIND_WEBP = 5,
};

// The kind of the file's content. Raises EkqFileOpenError when the file
// cannot be opened.
uint8_t image_type_of_file(const QString &file_name);
// The same for bytes already read.
uint8_t image_type_of_bytes(const QByteArray &head);

// Decodes WebP bytes into a 32-bit image (ARGB, not premultiplied) whose
// pixels stay in libwebp's buffer until the image is freed. False, with a
// null image, when libwebp cannot decode them.
bool decode_webp_to_gp_bitmap(const QByteArray &data, QImage &image);

// Width and height with the EXIF orientation applied (orientations 5 to 8
// swap them). True when both are above 0; otherwise both 0.
bool image_size_of_file(const QString &file_name, int &width, int &height);

// The picture as stored (no orientation applied); nothing on any error.
std::optional<QImage> load_picture(const QString &file_name);

// The picture with its EXIF orientation applied, as 32-bit premultiplied
// ARGB; a null image when it cannot be decoded.
QImage load_oriented_image(const QString &file_name);

// The index of the last writer format whose MIME type is exactly mime_type
// ("image/jpeg", "image/png"); -1 when there is none.
int get_encoder_clsid(const QString &mime_type);

// The whole (oriented) source stretched to exactly width x height and saved
// as JPEG of the quality (0-100). A source that cannot be decoded gives a
// black image of that size. True when the file was written.
bool resize_image_to_jpg_thread_safe(const QString &source, const QString &target, int width, int height, int quality);
// The centred square of the (oriented) source, scaled to size x size.
bool crop_resize_image_to_jpg_thread_safe(const QString &source, const QString &target, int size, int quality);

// The source resampled to width x height with the Lanczos kernel (radius
// 3); the result is 32-bit premultiplied ARGB.
QImage lanczos_resize(const QImage &source, int width, int height);

// How fit_bitmap32 puts the source over the target: replacing the pixels,
// or blending by the source's alpha.
enum class TkqDrawMode { Opaque, Blend };

// The colour value that means "no colour".
inline constexpr TColor CL_NONE = 0x1FFFFFFF;

// The target becomes width x height; the source, scaled by min(width /
// source width, height / source height) to ceil() of each side, is drawn
// centred (offsets rounded down), over the background when one is given
// (anything but CL_NONE; system colours resolved). Always true.
bool fit_bitmap32(const QImage &source, QImage &target, int width, int height, TColor background,
                  TkqDrawMode draw_mode);
// The centred square of the source (offset (longer - shorter) / 2 rounded
// down). False, with the target unchanged, when the source is empty.
bool crop_square_bitmap32(const QImage &source, QImage &target);

// The rounded-rectangle path of (x, y, w, h) whose corner arcs lie in d x d
// boxes (so the radius is d / 2), from the top edge clockwise.
QPainterPath round_rect_path(qreal x, qreal y, qreal w, qreal h, qreal d);

void fill_round_rect_f(QPainter &painter, const QRectF &rect, TArgb argb, qreal d);
void fill_round_rect(QPainter &painter, const QRect &rect, qreal d, TColor color, int alpha);
// Outlines take a radius r and use d = 2r.
void draw_round_rect_f(QPainter &painter, const QPen &pen, const QRectF &rect, qreal r);
// The rectangle spans left..right and top..bottom as given (right = left +
// width), as the integer rectangles of the callers count.
void draw_round_rect(QPainter &painter, const QRect &rect, TColor color, int alpha, qreal r, qreal pen_width,
                     bool antialias, bool dashed);

// A width x height image of the background with the source, scaled to fill
// it, painted inside the ellipse through (0, 0, width - 1, height - 1).
void make_round_avatar(const QImage &source, QImage &target, int width, int height, TColor background);
// The source, painted inside the rounded rectangle of (0, 0, width - 1,
// height - 1) with corner size d, over the background.
void make_round_rect_image(const QImage &source, QImage &target, qreal d, TColor background);

// The widget painted into an image of its size.
QImage snapshot_view(QWidget *control);
// What the widget's window shows at the widget.
QImage snapshot_control(QWidget *control);
// Whatever the screen shows where the widget lies.
QImage snapshot_screen_area(QWidget *control);

// Edges included: left <= x <= left + width, top <= y <= top + height.
bool point_in_rect(int x, int y, const QRect &rect);
// X <= x <= X + Width and Y <= y <= Y + Height of a mind-map node's rect.
bool point_in_mindmap_node(double x, double y, const QRectF &node_rect);
// round(sqrt(dx^2 + dy^2)), halves to even.
int point_distance(const QPoint &a, const QPoint &b);
