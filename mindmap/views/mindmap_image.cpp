// The whole map as a JPEG picture (PNG when the file's name asks for
// one): a copy of the model laid out at twice
// the design size, painted in the Light theme's colours on white with an
// optional footer. The picture is painted in horizontal bands that go to
// the encoder line by line, so even the largest map allowed needs only one
// band in memory; the file is written beside the target and renamed over it
// once complete.

#include "mindmap/views/mindmap_panel.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/image_utils.h"
#include "core/options.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QSaveFile>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

namespace {

// The image's margin around the map, and the largest map it takes.
constexpr int kImageMargin = 100;
constexpr float kImageLimit = 30000;
// Rows painted at a time.
constexpr int kBandRows = 256;

// 96 DPI in dots per metre: the canvas font's points read the same on
// every screen.
constexpr int kDotsPerMetre96 = 3780;

struct MmJpegSink {
    jpeg_destination_mgr dest;
    jpeg_error_mgr err;
    std::jmp_buf jump;
    QIODevice *device = nullptr;
    JOCTET buffer[65536];
    bool write_failed = false;
};

void mm_jpeg_error_exit(j_common_ptr cinfo)
{
    auto *sink = static_cast<MmJpegSink *>(cinfo->client_data);
    std::longjmp(sink->jump, 1);
}

void mm_jpeg_output_message(j_common_ptr) {}

void mm_jpeg_init_destination(j_compress_ptr cinfo)
{
    auto *sink = static_cast<MmJpegSink *>(cinfo->client_data);
    sink->dest.next_output_byte = sink->buffer;
    sink->dest.free_in_buffer = sizeof(sink->buffer);
}

boolean mm_jpeg_empty_output_buffer(j_compress_ptr cinfo)
{
    auto *sink = static_cast<MmJpegSink *>(cinfo->client_data);
    if (sink->device->write(reinterpret_cast<const char *>(sink->buffer), sizeof(sink->buffer)) !=
        qint64(sizeof(sink->buffer))) {
        sink->write_failed = true;
        mm_jpeg_error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    sink->dest.next_output_byte = sink->buffer;
    sink->dest.free_in_buffer = sizeof(sink->buffer);
    return TRUE;
}

void mm_jpeg_term_destination(j_compress_ptr cinfo)
{
    auto *sink = static_cast<MmJpegSink *>(cinfo->client_data);
    const qint64 n = qint64(sizeof(sink->buffer) - sink->dest.free_in_buffer);
    if (n > 0 && sink->device->write(reinterpret_cast<const char *>(sink->buffer), n) != n) {
        sink->write_failed = true;
        mm_jpeg_error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
}

// Paints rows [top, top + band.height()) of the picture into band.
using MmBandPainter = std::function<void(QImage &band, int top)>;

// Encodes a width x height picture painted band by band at quality 100.
// Only plain data lives in this frame, since the encoder's errors jump
// back into it.
bool mm_write_jpeg(QIODevice *device, int width, int height, QImage *band, const MmBandPainter &paint,
                   TkqMindmapImageError &error)
{
    auto sink = std::make_unique<MmJpegSink>();
    jpeg_compress_struct cinfo;
    sink->device = device;
    cinfo.err = jpeg_std_error(&sink->err);
    sink->err.error_exit = mm_jpeg_error_exit;
    sink->err.output_message = mm_jpeg_output_message;
    cinfo.client_data = sink.get();
    if (setjmp(sink->jump)) {
        jpeg_destroy_compress(&cinfo);
        error = sink->write_failed ? TkqMindmapImageError::WriteFailed : TkqMindmapImageError::NoMemory;
        return false;
    }
    jpeg_create_compress(&cinfo);
    sink->dest.init_destination = mm_jpeg_init_destination;
    sink->dest.empty_output_buffer = mm_jpeg_empty_output_buffer;
    sink->dest.term_destination = mm_jpeg_term_destination;
    cinfo.dest = &sink->dest;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    // RGB32 rows as they lie in memory on little-endian machines.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int top = 0; top < height; top += band->height()) {
        paint(*band, top);
        const int rows = std::min(band->height(), height - top);
        for (int y = 0; y < rows; ++y) {
            JSAMPROW row = band->scanLine(y);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

struct MmPngSink {
    std::jmp_buf jump;
    QIODevice *device = nullptr;
    bool write_failed = false;
};

void mm_png_error(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<MmPngSink *>(png_get_error_ptr(png))->jump, 1);
}

void mm_png_warning(png_structp, png_const_charp) {}

void mm_png_write(png_structp png, png_bytep data, png_size_t length)
{
    auto *sink = static_cast<MmPngSink *>(png_get_io_ptr(png));
    if (sink->device->write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length)) {
        sink->write_failed = true;
        png_error(png, "write");
    }
}

void mm_png_flush(png_structp) {}

// The same bands as a PNG, row by row, so a picture of any allowed size
// needs only one band in memory.
bool mm_write_png(QIODevice *device, int width, int height, QImage *band, const MmBandPainter &paint,
                  TkqMindmapImageError &error)
{
    auto sink = std::make_unique<MmPngSink>();
    sink->device = device;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink.get(), mm_png_error, mm_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = TkqMindmapImageError::NoMemory;
        return false;
    }
    if (setjmp(sink->jump)) {
        png_destroy_write_struct(&png, &info);
        error = sink->write_failed ? TkqMindmapImageError::WriteFailed : TkqMindmapImageError::NoMemory;
        return false;
    }
    png_set_write_fn(png, sink.get(), mm_png_write, mm_png_flush);
    png_set_IHDR(png,
                 info,
                 png_uint_32(width),
                 png_uint_32(height),
                 8,
                 PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, png_uint_32(kDotsPerMetre96), png_uint_32(kDotsPerMetre96), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // RGB32 rows as they lie in memory on little-endian machines: B, G, R, X.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int top = 0; top < height; top += band->height()) {
        paint(*band, top);
        const int rows = std::min(band->height(), height - top);
        for (int y = 0; y < rows; ++y)
            png_write_row(png, band->scanLine(y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct MmWaitCursor {
    MmWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~MmWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// Paints the copy of the map for the picture.
class TkqMindmapImageWriter
{
public:
    TkqMindmapImageWriter(TkqMindmapPanel &panel, TkqMindmap &map) : m_panel(panel), m_map(map) {}

    void paint_lines_for_image(QPainter &painter, const QPen &pen, const TkqMindmapNodeRec *n, const QRectF &band)
    {
        const TkqMindmapNodeRec *q = n->parent;
        if (n->line_type != ltNone && !(q && q->folded)) {
            const QRectF keep = band.adjusted(-4, -4, 4, 4);
            const QPainterPath path = mindmap_line_path(*n, kImageMargin, kImageMargin, &keep);
            // Grown: a straight line's box has no height or width.
            if (!path.isEmpty() && path.controlPointRect().adjusted(-1, -1, 1, 1).intersects(keep))
                painter.strokePath(path, pen);
        }
        if (n->folded)
            return;
        for (const TkqMindmapNodeRec *child : n->children)
            paint_lines_for_image(painter, pen, child, band);
    }

    void paint_node_for_image(QPainter &painter, const QPen &pen, const TkqMindmapNodeRec *n, const QRectF &band)
    {
        const TkqColors &c = colors();
        const QString light = QStringLiteral("light");
        const QRectF box(n->rect.X + kImageMargin, n->rect.Y + kImageMargin, n->rect.Width, n->rect.Height);
        const QPointF centre(n->fold_btn_point.X + kImageMargin, n->fold_btn_point.Y + kImageMargin);
        const bool expand = n->level > 0 && n->folded;
        QRectF reach = box;
        if (expand)
            reach = reach.united(QRectF(centre.x() - 8, centre.y() - 8, 16, 16));
        if (reach.adjusted(-4, -4, 4, 4).intersects(band)) {
            TColor back, text;
            if (n->level == 0) {
                back = c.mindmap_rootnode_background(light);
                text = c.mindmap_rootnode_text(light);
            } else if (n->level == 1) {
                back = c.mindmap_level1node_background(light);
                text = c.mindmap_level1node_text(light);
            } else {
                back = n->level == 2 ? c.mindmap_level2node_background(light) : TColor(0xFFFFFF);
                text = c.mindmap_level2node_text(light);
            }
            const QPainterPath shape = round_rect_path(box.x(), box.y(), box.width(), box.height(), 32);
            if (n->level == 2)
                painter.strokePath(shape, pen);
            else
                painter.fillPath(shape, tcolor_to_qcolor(back));
            if (expand) {
                const QPointF out(n->line_out_point.X + kImageMargin, n->line_out_point.Y + kImageMargin);
                mindmap_paint_fold_button(painter, pen, Qt::white, centre, 16, 3, true, box, &out);
            }
            const int k = std::min(n->level, 2);
            const double inset = k == 0 ? 30 : k == 1 ? 20 : 10;
            m_panel.paint_node_content(painter,
                                       m_map,
                                       *n,
                                       box.adjusted(inset, inset, -inset, -inset),
                                       10,
                                       tcolor_to_qcolor(text),
                                       tcolor_to_qcolor(back),
                                       32,
                                       true);
        }
        if (n->folded)
            return;
        for (const TkqMindmapNodeRec *child : n->children)
            paint_node_for_image(painter, pen, child, band);
    }

private:
    TkqMindmapPanel &m_panel;
    TkqMindmap &m_map;
};

bool TkqMindmapPanel::save_to_image(const QString &filename, TkqMindmapImageError *error)
{
    TkqMindmapImageError local = TkqMindmapImageError::None;
    TkqMindmapImageError &err = error ? *error : local;
    err = TkqMindmapImageError::None;
    MmWaitCursor cursor;

    // The copy is laid out at 96 PPI and scale 2, which is what scale 2 x
    // 96 / PPI at the window's PPI comes to, without the rounding that the
    // window's PPI would bring into the layout: every monitor gives the same
    // picture.
    TkqMindmapEnvironment env = m_mindmap->environment();
    env.ppi = [] { return 96; };
    TkqMindmap copy(env);
    copy.clone(*m_mindmap);
    copy.set_scale(2.0f);
    const TkqMindmapNodeRec *root = copy.root_node();
    if (!root || root->full_size.Width > kImageLimit || root->full_size.Height > kImageLimit) {
        err = TkqMindmapImageError::TooLarge;
        return false;
    }
    const int wi = round_half_even(double(root->full_size.Width) + 2 * kImageMargin);
    int hi = round_half_even(double(root->full_size.Height) + 2 * kImageMargin);

    QFont font;
    set_default_ui_font(font);
    // 26 points on a 96 DPI canvas, as pixels so that no screen changes it.
    font.setPixelSize(round_half_even(26.0 * 96.0 / 72.0));
    QString footer = option().export_footer();
    if (!footer.isEmpty()) {
        footer = ellipsize_text(footer, font, wi - 106);
        hi += 35;
    }

    QImage band(wi, std::min(kBandRows, hi), QImage::Format_RGB32);
    if (band.isNull()) {
        err = TkqMindmapImageError::NoMemory;
        return false;
    }
    band.setDotsPerMeterX(kDotsPerMetre96);
    band.setDotsPerMeterY(kDotsPerMetre96);

    QImage powered_by;
    int footer_x = 0;
    if (!footer.isEmpty()) {
        const int tw = text_width(footer, font);
        footer_x = (wi - (tw + 86)) / 2;
        if (const std::optional<QPixmap> pix = TkqImages::load_image_original(QStringLiteral("poweredby")))
            fit_bitmap32(pix->toImage(), powered_by, 66, 66, CL_NONE, TkqDrawMode::Blend);
    }

    TkqMindmapImageWriter writer(*this, copy);
    const QColor line = tcolor_to_qcolor(colors().mindmap_line(QStringLiteral("light")));
    const MmBandPainter paint = [&](QImage &image, int top) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(0, -top);
        const QRectF rows(0, top, wi, image.height());
        const QPen pen(line, 2);
        writer.paint_lines_for_image(painter, pen, root, rows);
        writer.paint_node_for_image(painter, pen, root, rows);
        if (!footer.isEmpty() && rows.bottom() >= hi - 96) {
            if (!powered_by.isNull())
                painter.drawImage(QPointF(footer_x, hi - 96), powered_by);
            painter.setFont(font);
            painter.setPen(QColor(0x87, 0x87, 0x87));
            painter.drawText(QRectF(footer_x + 86, hi - 96, wi - footer_x - 86, 66),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             footer);
        }
    };

    // Written beside the target and renamed over it only when complete.
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly)) {
        err = TkqMindmapImageError::WriteFailed;
        return false;
    }
    // The picture's kind follows the name, so a ".png" file holds a PNG.
    const bool png = filename.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    if (!(png ? mm_write_png(&file, wi, hi, &band, paint, err) : mm_write_jpeg(&file, wi, hi, &band, paint, err))) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        err = TkqMindmapImageError::WriteFailed;
        return false;
    }
    return true;
}
