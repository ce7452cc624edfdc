/*
 * Recognises, decodes, resamples and writes pictures, and draws rounded shapes and widget
 * snapshots. The first twelve bytes of a file choose the decoder: WebP data goes to libwebp,
 * everything else to Qt's readers. For a JPEG preview the oriented source becomes premultiplied
 * ARGB, passes through lanczos_resize, is painted on a black canvas and is flattened by save_jpeg.
 * Bitmap fitting and round avatars use the same resampler, and the rounded shapes all get their
 * outline from round_rect_path. No state is kept between calls; the helpers work on their
 * arguments and locals.
 */
#include "core/image_utils.h"

#include "core/text_utils.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Throws when the file cannot be opened, unlike read_all, which reports that by its result. A file
// shorter than size gives fewer bytes, so callers must not count on the full length.
QByteArray read_head(const QString &file_name, qint64 size)
{
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        throw EkqFileOpenError(file_name, file.errorString());
    return file.read(size);
}

bool read_all(const QString &file_name, QByteArray &data)
{
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return true;
}

// Draws the oriented, decoded source. Qt's readers apply the EXIF
// orientation when asked; WebP files carry none that we read.
QImage decode_oriented(const QString &file_name)
{
    QByteArray data;
    if (!read_all(file_name, data))
        return {};
    // Twelve bytes are enough for every kind, since the longest test looks at bytes 8 to 11 for
    // "WEBP".
    if (image_type_of_bytes(data.left(12)) == IMAGE_KIND_WEBP) {
        QImage image;
        if (!decode_webp_to_gp_bitmap(data, image))
            return {};
        // The conversion allocates pixels of its own, so libwebp's buffer is released when the
        // local image goes out of scope.
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QBuffer buffer(&data);
    // Neither a format nor a file name is given, so the reader picks the decoder from the content
    // and a wrong file extension does no harm.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool save_jpeg(const QImage &image, const QString &target, int quality)
{
    // JPEG has no alpha: transparent parts show as black, as a 24-bit bitmap
    // drawn over would.
    QImage rgb(image.size(), QImage::Format_RGB888);
    // A new QImage has undefined pixels, and the drawing below blends with what is there, so the
    // fill must come first.
    rgb.fill(Qt::black);
    {
        // The inner block ends the painter before the writer reads the pixels.
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    }
    QImageWriter writer(target, "jpeg");
    writer.setQuality(std::clamp(quality, 0, 100));
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(false);
    return writer.write(rgb);
}

// ---- Lanczos resampling -----------------------------------------------------

constexpr double kLanczosRadius = 3.0;

// The windowed sinc that weighs a source pixel at distance x. It is 1 at 0, crosses zero at 1 and
// 2, and is 0 from 3 on; between 1 and 2 it is negative, about -0.135 at 1.5, which sharpens edges
// but lets sums leave the 0 to 255 range.
double lanczos(double x)
{
    x = std::fabs(x);
    // Near zero the formula below would divide 0 by 0; its limit there is 1.
    if (x < 1e-9)
        return 1.0;
    if (x >= kLanczosRadius)
        return 0.0;
    const double px = std::numbers::pi * x;
    return kLanczosRadius * std::sin(px) * std::sin(px / kLanczosRadius) / (px * px);
}

// The source pixels behind one target pixel along one axis: weights[k] belongs to source position
// first + k, so the run is contiguous and stays inside the source.
struct Contribution {
    int first = 0;
    std::vector<float> weights;
};

// For each target position, the source positions that contribute and their
// normalised weights. Shrinking widens the kernel so every source pixel
// counts.
std::vector<Contribution> contributions(int source_size, int target_size)
{
    std::vector<Contribution> result(static_cast<size_t>(target_size));
    // With 100 source and 50 target pixels, scale is 0.5 and support 6. Target 10 has its centre
    // at 10.5 / 0.5 = 21 and so takes source pixels 15 to 27. When enlarging, filter_scale stays 1
    // and support 3.
    const double scale = static_cast<double>(target_size) / source_size;
    const double filter_scale = std::min(1.0, scale);
    const double support = kLanczosRadius / filter_scale;
    for (int i = 0; i < target_size; ++i) {
        const double center = (i + 0.5) / scale;
        // The window is cut off at the picture's borders, so pixels near an edge have fewer
        // contributors.
        const int first = std::max(0, static_cast<int>(std::floor(center - support)));
        const int last = std::min(source_size - 1, static_cast<int>(std::ceil(center + support)));
        Contribution &c = result[static_cast<size_t>(i)];
        c.first = first;
        double total = 0;
        std::vector<double> w;
        for (int j = first; j <= last; ++j) {
            // Pixel centres lie at j + 0.5. The factor maps the widened window back to the
            // kernel's radius: source 15 in the example gives (15.5 - 21) * 0.5 = -2.75.
            const double value = lanczos((j + 0.5 - center) * filter_scale);
            w.push_back(value);
            total += value;
        }
        c.weights.reserve(w.size());
        // Dividing by the total makes the weights add up to 1, even where the window was cut off,
        // so a plain area keeps its brightness up to the border.
        for (double value : w)
            c.weights.push_back(static_cast<float>(total != 0 ? value / total : 0));
    }
    return result;
}

// Rounds before limiting, so 254.6 becomes 255, and the overshoot of the kernel's negative lobes
// cannot wrap around in the cast.
inline uint8_t clamp_channel(float v)
{
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

uint8_t image_type_of_bytes(const QByteArray &head)
{
    // Positions past the end read as 0, so a short or empty head fails the signature tests instead
    // of being read out of bounds.
    const auto b = [&](int i) { return i < head.size() ? static_cast<uint8_t>(head[i]) : 0; };
    if (head.startsWith("GIF"))
        return IMAGE_KIND_GIF;
    if (b(0) == 0xFF && b(1) == 0xD8 && b(2) == 0xFF)
        return IMAGE_KIND_JPEG;
    // Once the first three bytes match, the rest of the signature decides alone: a damaged or
    // truncated PNG signature gives IMAGE_KIND_NONE. The length is passed explicitly for the byte
    // array.
    if (b(0) == 0x89 && b(1) == 0x50 && b(2) == 0x4E)
        return head.mid(3, 5) == QByteArray("\x47\x0D\x0A\x1A\x0A", 5) ? IMAGE_KIND_PNG : IMAGE_KIND_NONE;
    if (head.startsWith("RIF"))
        return head.mid(8, 4) == "WEBP" ? IMAGE_KIND_WEBP : IMAGE_KIND_NONE;
    if (head.startsWith("BM"))
        return IMAGE_KIND_BMP;
    return IMAGE_KIND_NONE;
}

uint8_t image_type_of_file(const QString &file_name)
{
    return image_type_of_bytes(read_head(file_name, 12));
}

namespace {

// The size a WebP's header gives, within the pixels a JPEG or PNG may have:
// what Qt's readers may allocate for a picture, at four bytes a pixel.
bool webp_size_within_budget(const QByteArray &data, int &width, int &height)
{
    width = 0;
    height = 0;
    if (!WebPGetInfo(
            reinterpret_cast<const uint8_t *>(data.constData()), static_cast<size_t>(data.size()), &width, &height) ||
        width <= 0 || height <= 0)
        return false;
    // allocationLimit is in megabytes, and 0 means no limit, hence the test for budget <= 0. At
    // 256 the budget is 67,108,864 pixels, which 8192 x 8192 just meets. The 64-bit product keeps
    // large sides from overflowing.
    const qint64 budget = qint64(QImageReader::allocationLimit()) * 1024 * 1024 / 4;
    return budget <= 0 || qint64(width) * height <= budget;
}

} // namespace

bool decode_webp_to_gp_bitmap(const QByteArray &data, QImage &image)
{
    // Cleared first, so each failing return leaves a null image and not the caller's earlier
    // picture.
    image = QImage();
    int width = 0;
    int height = 0;
    // The size is checked before decoding because WebPDecodeBGRA allocates the whole picture by
    // itself, outside the limit of Qt's readers.
    if (!webp_size_within_budget(data, width, height))
        return false;
    uint8_t *pixels = WebPDecodeBGRA(
        reinterpret_cast<const uint8_t *>(data.constData()), static_cast<size_t>(data.size()), &width, &height);
    if (!pixels)
        return false;
    if (width <= 0 || height <= 0) {
        WebPFree(pixels);
        return false;
    }
    // BGRA bytes are Qt's ARGB32 on a little-endian machine; the image owns
    // libwebp's buffer and hands it back to libwebp when freed.
    image = QImage(
        pixels, width, height, width * 4, QImage::Format_ARGB32, [](void *buffer) { WebPFree(buffer); }, pixels);
    return true;
}

bool image_size_of_file(const QString &file_name, int &width, int &height)
{
    width = 0;
    height = 0;
    QByteArray head;
    // An unreadable file counts as having no size here, so the exception of read_head is turned
    // into the false result.
    try {
        head = read_head(file_name, 12);
    } catch (const EkqFileOpenError &) {
        return false;
    }
    if (image_type_of_bytes(head) == IMAGE_KIND_WEBP) {
        // The size from the header; the data is decoded into a picture of
        // one pixel, so broken data still does not count.
        QByteArray data;
        int w = 0;
        int h = 0;
        if (read_all(file_name, data) && webp_size_within_budget(data, w, h)) {
            WebPDecoderConfig config;
            if (WebPInitDecoderConfig(&config)) {
                // Scaling the output to one pixel still makes libwebp go through the compressed
                // data, but without a full-size output buffer. The reported size must therefore
                // come from the header values w and h, not from the output.
                config.options.use_scaling = 1;
                config.options.scaled_width = 1;
                config.options.scaled_height = 1;
                config.output.colorspace = MODE_BGRA;
                if (WebPDecode(reinterpret_cast<const uint8_t *>(data.constData()),
                               static_cast<size_t>(data.size()),
                               &config) == VP8_STATUS_OK) {
                    width = w;
                    height = h;
                }
                // libwebp allocated the output buffer, so it is released here whether or not the
                // decoding succeeded.
                WebPFreeDecBuffer(&config.output);
            }
        }
    } else {
        QImageReader reader(file_name);
        // The picture is read as stored and the sides are swapped by hand below; with automatic
        // transformation on as well, they would be swapped twice.
        reader.setAutoTransform(false);
        // The header alone gives the size; a picture whose data is broken
        // must still not count, so decode it once.
        const QImage image = reader.read();
        if (!image.isNull()) {
            width = image.width();
            height = image.height();
            // The quarter-turn bit is also set in Qt's 270-degree and mirrored quarter-turn
            // values, so this one test covers each orientation that exchanges width and height.
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                std::swap(width, height);
        }
    }
    if (width > 0 && height > 0)
        return true;
    width = 0;
    height = 0;
    return false;
}

std::optional<QImage> load_picture(const QString &file_name)
{
    QByteArray data;
    if (!read_all(file_name, data))
        return std::nullopt;
    QImage image;
    if (image_type_of_bytes(data.left(12)) == IMAGE_KIND_WEBP) {
        QImage decoded;
        if (!decode_webp_to_gp_bitmap(data, decoded))
            return std::nullopt;
        // Drawn onto a 24-bit bitmap of its own, so the decoded buffer goes.
        image = QImage(decoded.size(), QImage::Format_RGB888);
        // Transparent WebP parts end up black, as in save_jpeg. Pictures from Qt's readers keep
        // the format the reader delivers, so callers must not assume one pixel format.
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.drawImage(0, 0, decoded);
    } else {
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        reader.setAutoTransform(false);
        image = reader.read();
    }
    if (image.isNull())
        return std::nullopt;
    return image;
}

QImage load_oriented_image(const QString &file_name)
{
    return decode_oriented(file_name);
}

int get_encoder_clsid(const QString &mime_type)
{
    int found = -1;
    const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
    // The loop runs on after a match, which is what makes the last one win. The index refers to
    // the list of supportedMimeTypes only.
    for (int i = 0; i < types.size(); ++i) {
        if (QString::fromLatin1(types[i]) == mime_type)
            found = i;
    }
    return found;
}

// Resamples in two passes, first along rows and then along columns, so the cost per pixel grows
// with the sum of the two windows and not with their product. An empty source gives a transparent
// picture of the requested size, an empty target size a null image.
QImage lanczos_resize(const QImage &source, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) {
        target.fill(Qt::transparent);
        return target;
    }
    // Premultiplied pixels, so transparent neighbours add no colour fringe.
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width();
    const int sh = src.height();

    // Horizontal pass into a float buffer of width x source height.
    const std::vector<Contribution> cx = contributions(sw, width);
    // Four floats per pixel in the order alpha, red, green, blue. The values are neither rounded
    // nor limited between the passes, so overshoot from the first can still cancel out in the
    // second.
    std::vector<float> mid(static_cast<size_t>(width) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        float *out = &mid[static_cast<size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            const Contribution &c = cx[static_cast<size_t>(x)];
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < c.weights.size(); ++k) {
                const QRgb p = row[c.first + static_cast<int>(k)];
                const float w = c.weights[k];
                a += w * qAlpha(p);
                r += w * qRed(p);
                g += w * qGreen(p);
                b += w * qBlue(p);
            }
            out[x * 4 + 0] = a;
            out[x * 4 + 1] = r;
            out[x * 4 + 2] = g;
            out[x * 4 + 3] = b;
        }
    }

    // Vertical pass into the target.
    const std::vector<Contribution> cy = contributions(sh, height);
    for (int y = 0; y < height; ++y) {
        const Contribution &c = cy[static_cast<size_t>(y)];
        auto *row = reinterpret_cast<QRgb *>(target.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < c.weights.size(); ++k) {
                // Steps down one column: row first + k, each row width * 4 floats long, then pixel
                // x within it.
                const float *p = &mid[(static_cast<size_t>(c.first) + k) * width * 4 + static_cast<size_t>(x) * 4];
                const float w = c.weights[k];
                a += w * p[0];
                r += w * p[1];
                g += w * p[2];
                b += w * p[3];
            }
            // The kernel's negative lobes can push colour above the alpha;
            // premultiplied pixels must keep each channel within it.
            const uint8_t alpha = clamp_channel(a);
            // For example, alpha 100.2 and red 104.6 round to 100 and 105, and red is then cut to
            // 100.
            row[x] = qRgba(std::min(clamp_channel(r), alpha),
                           std::min(clamp_channel(g), alpha),
                           std::min(clamp_channel(b), alpha),
                           alpha);
        }
    }
    return target;
}

bool resize_image_to_jpg_thread_safe(const QString &source, const QString &target, int width, int height, int quality)
{
    if (width <= 0 || height <= 0)
        return false;
    // Any exception, such as a failed allocation of the resampling buffers, ends as false and does
    // not leave the worker's call.
    try {
        const QImage image = decode_oriented(source);
        QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        if (!image.isNull()) {
            QPainter painter(&canvas);
            painter.drawImage(0, 0, lanczos_resize(image, width, height));
        }
        return save_jpeg(canvas, target, quality);
    } catch (...) {
        return false;
    }
}

bool crop_resize_image_to_jpg_thread_safe(const QString &source, const QString &target, int size, int quality)
{
    if (size <= 0)
        return false;
    try {
        const QImage image = decode_oriented(source);
        QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        if (!image.isNull()) {
            QImage square;
            // Cropping before resampling keeps the proportions; the square is then the only part
            // that gets scaled.
            crop_square_bitmap32(image, square);
            QPainter painter(&canvas);
            painter.drawImage(0, 0, lanczos_resize(square, size, size));
        }
        return save_jpeg(canvas, target, quality);
    } catch (...) {
        return false;
    }
}

// The target is replaced before the source is read, so the two must not be the same object.
bool fit_bitmap32(const QImage &source, QImage &target, int width, int height, TColor background, TkqDrawMode draw_mode)
{
    target = QImage(std::max(0, width), std::max(0, height), QImage::Format_ARGB32_Premultiplied);
    // A width or height of 0 or less gives a null image, which nothing can be painted on; this
    // still counts as success.
    if (target.isNull())
        return true;
    if (background != CL_NONE) {
        // A resolved TColor holds red in its lowest byte, then green, then blue, so 0x0000FF is
        // red.
        const TColor rgb = resolve_color(background);
        target.fill(QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
    } else {
        target.fill(Qt::transparent);
    }
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return true;
    // The smaller ratio makes the whole source fit. A 400 x 251 source in 200 x 200 gets scale 0.5
    // and is drawn 200 x 126, at y = floor(74 / 2.0) = 37. Rounding up keeps a very thin source at
    // least one pixel wide.
    const double scale =
        std::min(static_cast<double>(width) / source.width(), static_cast<double>(height) / source.height());
    const int drawn_w = static_cast<int>(std::ceil(source.width() * scale));
    const int drawn_h = static_cast<int>(std::ceil(source.height() * scale));
    const int x = static_cast<int>(std::floor((width - drawn_w) / 2.0));
    const int y = static_cast<int>(std::floor((height - drawn_h) / 2.0));
    QPainter painter(&target);
    // Opaque copies the source's alpha too, so its transparent pixels erase the background inside
    // the drawn area; Blend lets the background show through them.
    painter.setCompositionMode(draw_mode == TkqDrawMode::Opaque ? QPainter::CompositionMode_Source
                                                                : QPainter::CompositionMode_SourceOver);
    painter.drawImage(x, y, lanczos_resize(source, drawn_w, drawn_h));
    return true;
}

bool crop_square_bitmap32(const QImage &source, QImage &target)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return false;
    const int w = source.width();
    const int h = source.height();
    if (w == h) {
        target = source.copy();
        return true;
    }
    const int side = std::min(w, h);
    // A 7 x 4 source gives side 4 and offset 3 / 2 = 1, leaving out one column on the left and two
    // on the right.
    const int offset = (std::max(w, h) - side) / 2;
    target = w > h ? source.copy(offset, 0, side, side) : source.copy(0, offset, side, side);
    return true;
}

QPainterPath round_rect_path(qreal x, qreal y, qreal w, qreal h, qreal d)
{
    // Qt's arcs run counter-clockwise for positive sweeps and measure angles
    // with y up, so each clockwise quarter turn is a negative sweep from the
    // mirrored start angle.
    QPainterPath path;
    // The straight edges stop d from the corners although the arcs start only d / 2 away; arcTo
    // adds the missing straight piece from the current point to the start of its arc.
    path.moveTo(x + d, y);
    path.lineTo(x + w - d, y);
    path.arcTo(QRectF(x + w - d, y, d, d), 90, -90);
    path.lineTo(x + w, y + h - d);
    path.arcTo(QRectF(x + w - d, y + h - d, d, d), 0, -90);
    path.lineTo(x + d, y + h);
    path.arcTo(QRectF(x, y + h - d, d, d), -90, -90);
    path.lineTo(x, y + d);
    path.arcTo(QRectF(x, y, d, d), 180, -90);
    path.closeSubpath();
    return path;
}

namespace {

// fromRgba keeps the alpha byte; building the QColor directly from the number would make it
// opaque.
QColor color_of_argb(TArgb argb)
{
    return QColor::fromRgba(argb);
}

} // namespace

void fill_round_rect_f(QPainter &painter, const QRectF &rect, TArgb argb, qreal d)
{
    painter.fillPath(round_rect_path(rect.x(), rect.y(), rect.width(), rect.height(), d), color_of_argb(argb));
}

void fill_round_rect(QPainter &painter, const QRect &rect, qreal d, TColor color, int alpha)
{
    fill_round_rect_f(painter, QRectF(rect.x(), rect.y(), rect.width(), rect.height()), make_argb(alpha, color), d);
}

// Antialiasing stays as the caller set it on the painter, whereas draw_round_rect sets it from its
// argument. Both restore the painter's state afterwards.
void draw_round_rect_f(QPainter &painter, const QPen &pen, const QRectF &rect, qreal r)
{
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(round_rect_path(rect.x(), rect.y(), rect.width(), rect.height(), 2 * r));
    painter.restore();
}

void draw_round_rect(QPainter &painter, const QRect &rect, TColor color, int alpha, qreal r, qreal pen_width,
                     bool antialias, bool dashed)
{
    QPen pen(color_of_argb(make_argb(alpha, color)), pen_width);
    if (dashed)
        pen.setDashPattern({4, 4});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, antialias);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(round_rect_path(rect.x(), rect.y(), rect.width(), rect.height(), 2 * r));
    painter.restore();
}

namespace {

QColor opaque_color(TColor color)
{
    const TColor rgb = resolve_color(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

} // namespace

// The source is stretched to both sides separately, so one of other proportions is distorted
// unless cropped first. A null source leaves the plain background. Source and target must be
// different objects, since the target is overwritten first.
void make_round_avatar(const QImage &source, QImage &target, int width, int height, TColor background)
{
    target = QImage(std::max(0, width), std::max(0, height), QImage::Format_ARGB32_Premultiplied);
    if (target.isNull())
        return;
    target.fill(opaque_color(background));
    if (source.isNull())
        return;
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // A texture brush starts at the painter's origin, so the scaled picture lines up with the
    // target and the ellipse merely cuts it out, with smoothed edges.
    painter.setBrush(QBrush(lanczos_resize(source, width, height)));
    painter.drawEllipse(QRectF(0, 0, width - 1, height - 1));
}

// Works at the source's own size, without resampling. The target is replaced before the source's
// pixels are used, so it must be another object.
void make_round_rect_image(const QImage &source, QImage &target, qreal d, TColor background)
{
    target = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (target.isNull())
        return;
    target.fill(opaque_color(background));
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(round_rect_path(0, 0, source.width() - 1, source.height() - 1, d),
                     QBrush(source.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
}

QImage snapshot_view(QWidget *control)
{
    if (!control)
        return {};
    QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
    // Areas the widget does not paint stay transparent; without the fill they would hold undefined
    // pixels.
    image.fill(Qt::transparent);
    control->render(&image);
    return image;
}

QImage snapshot_control(QWidget *control)
{
    if (!control)
        return {};
    return control->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage snapshot_screen_area(QWidget *control)
{
    if (!control)
        return {};
    QScreen *screen = control->screen() ? control->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QPoint origin = control->mapToGlobal(QPoint(0, 0));
    return screen->grabWindow(0, origin.x(), origin.y(), control->width(), control->height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Counts one more column and row than QRect::contains: with x = 0 and width 10, x = 10 is still
// inside.
bool point_in_rect(int x, int y, const QRect &rect)
{
    return rect.x() <= x && x <= rect.x() + rect.width() && rect.y() <= y && y <= rect.y() + rect.height();
}

// The edges are computed in single precision while the point stays double, which matters exactly
// on an edge: a node at 0.1 has its left edge at about 0.1000000015, so x = 0.1 lies just outside.
bool point_in_mindmap_node(double x, double y, const QRectF &node_rect)
{
    const float X = static_cast<float>(node_rect.x());
    const float Y = static_cast<float>(node_rect.y());
    return X <= x && x <= X + static_cast<float>(node_rect.width()) && Y <= y &&
           y <= Y + static_cast<float>(node_rect.height());
}

int point_distance(const QPoint &a, const QPoint &b)
{
    // The differences become doubles before they are squared, so long distances do not overflow an
    // int. Differences of 1 and 1 give 1.41 and thus 1.
    const double dx = std::abs(a.x() - b.x());
    const double dy = std::abs(a.y() - b.y());
    return round_half_even(std::sqrt(dx * dx + dy * dy));
}
