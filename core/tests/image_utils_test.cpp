#include "core/image_utils.h"

#include "core/text_utils.h"
#include "testing/image_files.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Its own namespace: the tests of a folder share translation units.
namespace image_utils_test {

namespace {

using namespace test_images;

class ImageUtils : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

QImage read_back(const QString &file)
{
    QImageReader reader(file);
    reader.setAutoTransform(false);
    return reader.read();
}

bool near_color(QRgb pixel, QColor expected, int tolerance = 40)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

TEST_F(ImageUtils, KindsAreRecognisedByTheirFirstBytes)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        uint8_t kind;
    };
    const QByteArray png_sig("\x89PNG\r\n\x1A\n", 8);
    const Case cases[] = {
        {"gif", "GIF89a......", IMAGE_KIND_GIF},
        {"jpeg", QByteArray("\xFF\xD8\xFF\xE0", 4), IMAGE_KIND_JPEG},
        {"png", png_sig + "rest", IMAGE_KIND_PNG},
        {"png broken after byte 3", QByteArray("\x89PNX\r\n\x1A\n", 8), IMAGE_KIND_NONE},
        {"webp", QByteArray("RIFF\x10\0\0\0WEBPVP8L", 16), IMAGE_KIND_WEBP},
        {"wav", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), IMAGE_KIND_NONE},
        {"bmp", "BM\x36\0\0\0", IMAGE_KIND_BMP},
        {"text", "hello world", IMAGE_KIND_NONE},
        {"empty", "", IMAGE_KIND_NONE},
    };
    for (const Case &c : cases) {
        const QString file = path(c.name);
        ASSERT_TRUE(write_bytes(file, c.bytes));
        EXPECT_EQ(image_type_of_file(file), c.kind) << c.name;
    }
    EXPECT_THROW(image_type_of_file(path("missing")), EkqFileOpenError);
}

TEST_F(ImageUtils, SizeSwapsSidesForRotatingOrientations)
{
    for (int orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
        const QString file = path(QString("o%1.jpg").arg(orientation));
        ASSERT_TRUE(write_jpeg(file, two_halves(40, 30), orientation));
        int w = 0, h = 0;
        ASSERT_TRUE(image_size_of_file(file, w, h)) << orientation;
        if (orientation >= 5)
            EXPECT_EQ(QSize(w, h), QSize(30, 40)) << orientation;
        else
            EXPECT_EQ(QSize(w, h), QSize(40, 30)) << orientation;
    }
}

TEST_F(ImageUtils, WebpPngAndBrokenFiles)
{
    int w = 0, h = 0;
    ASSERT_TRUE(write_webp(path("a.webp"), half_transparent(24, 10)));
    EXPECT_EQ(image_type_of_file(path("a.webp")), IMAGE_KIND_WEBP);
    EXPECT_TRUE(image_size_of_file(path("a.webp"), w, h));
    EXPECT_EQ(QSize(w, h), QSize(24, 10));

    ASSERT_TRUE(write_png(path("a.png"), half_transparent(16, 8)));
    EXPECT_TRUE(image_size_of_file(path("a.png"), w, h));
    EXPECT_EQ(QSize(w, h), QSize(16, 8));

    // Recognisable heads whose data is cut off, a file that is no image and
    // a missing file: no size, no crash.
    ASSERT_TRUE(write_truncated(path("cut.webp"), webp_bytes(two_halves(64, 64)), 30));
    ASSERT_TRUE(write_truncated(path("cut.jpg"), jpeg_bytes(two_halves(64, 64)), 20));
    ASSERT_TRUE(write_bytes(path("notes.png"), "just some text, not a picture"));
    for (const char *name : {"cut.webp", "cut.jpg", "notes.png", "missing.png"}) {
        w = h = 7;
        EXPECT_FALSE(image_size_of_file(path(name), w, h)) << name;
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_FALSE(load_picture(path(name)).has_value()) << name;
    }
    const auto webp = load_picture(path("a.webp"));
    ASSERT_TRUE(webp.has_value());
    EXPECT_EQ(webp->size(), QSize(24, 10));
}

TEST_F(ImageUtils, WebpPixelBombsAreRefusedFromTheHeader)
{
    // The crafted form decodes as a real picture.
    ASSERT_TRUE(write_bytes(path("small.webp"), one_colour_webp(64, 48, qRgb(10, 200, 30))));
    const auto small = load_picture(path("small.webp"));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->size(), QSize(64, 48));
    EXPECT_EQ(small->pixelColor(63, 47), QColor(10, 200, 30));

    // 16383 x 16383 in a few dozen bytes, and 9000 x 9000: more pixels than
    // a JPEG or PNG may have. A child process under a memory limit tries
    // them, so a decoder that did not refuse cannot take the machine's
    // memory, and reports what it was given and how much memory it took.
    const QByteArray bomb = one_colour_webp(16383, 16383, qRgb(1, 2, 3));
    ASSERT_LT(bomb.size(), 200);
    ASSERT_TRUE(write_bytes(path("bomb.webp"), bomb));
    const QByteArray large = one_colour_webp(9000, 9000, qRgb(1, 2, 3));
    ASSERT_TRUE(write_bytes(path("large.webp"), large));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A decoder stuck without memory ends here rather than holding the
        // test.
        ::alarm(120);
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (768u << 20);
        const struct rlimit memory {
            limit, limit
        };
        ::setrlimit(RLIMIT_AS, &memory);
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        int failures = 0;
        int w = 0, h = 0;
        QImage image;
        if (image_size_of_file(path("bomb.webp"), w, h))
            failures |= 1;
        if (load_picture(path("bomb.webp")).has_value())
            failures |= 2;
        if (decode_webp_to_gp_bitmap(bomb, image))
            failures |= 4;
        if (image_size_of_file(path("large.webp"), w, h))
            failures |= 8;
        if (load_picture(path("large.webp")).has_value())
            failures |= 16;
        if (decode_webp_to_gp_bitmap(large, image))
            failures |= 32;
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        if (after.ru_maxrss - before.ru_maxrss > 64 * 1024) // kilobytes
            failures |= 64;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ImageUtils, ResizedJpegAppliesOrientationAndKeepsTheRequestedSize)
{
    // Orientation 6 turns the picture a quarter clockwise: the red left half
    // ends up on top.
    ASSERT_TRUE(write_jpeg(path("photo.jpg"), two_halves(80, 60), 6));
    ASSERT_TRUE(resize_image_to_jpg_thread_safe(path("photo.jpg"), path("out.jpg"), 30, 40, 90));
    const QImage out = read_back(path("out.jpg"));
    ASSERT_EQ(out.size(), QSize(30, 40));
    EXPECT_TRUE(near_color(out.pixel(15, 5), Qt::red));
    EXPECT_TRUE(near_color(out.pixel(15, 35), Qt::blue));

    // Orientation 8 turns it the other way: red at the bottom.
    ASSERT_TRUE(write_jpeg(path("photo8.jpg"), two_halves(80, 60), 8));
    ASSERT_TRUE(resize_image_to_jpg_thread_safe(path("photo8.jpg"), path("out8.jpg"), 30, 40, 90));
    const QImage out8 = read_back(path("out8.jpg"));
    EXPECT_TRUE(near_color(out8.pixel(15, 35), Qt::red));

    // An undecodable source still gives a file of the requested size.
    ASSERT_TRUE(write_truncated(path("cut.jpg"), jpeg_bytes(two_halves(64, 64)), 20));
    ASSERT_TRUE(resize_image_to_jpg_thread_safe(path("cut.jpg"), path("blank.jpg"), 12, 9, 80));
    EXPECT_EQ(read_back(path("blank.jpg")).size(), QSize(12, 9));
}

TEST_F(ImageUtils, CropResizeTakesTheCentredSquare)
{
    // 300 x 200: the square from x 50 is a red third and a blue two thirds,
    // split at source x 150, that is in the middle of the square.
    QImage source(300, 200, QImage::Format_RGB32);
    source.fill(Qt::blue);
    QPainter(&source).fillRect(0, 0, 150, 200, Qt::red);
    ASSERT_TRUE(write_png(path("wide.png"), source));
    ASSERT_TRUE(crop_resize_image_to_jpg_thread_safe(path("wide.png"), path("sq.jpg"), 100, 90));
    const QImage out = read_back(path("sq.jpg"));
    ASSERT_EQ(out.size(), QSize(100, 100));
    EXPECT_TRUE(near_color(out.pixel(20, 50), Qt::red));
    EXPECT_TRUE(near_color(out.pixel(80, 50), Qt::blue));
    EXPECT_TRUE(near_color(out.pixel(45, 50), Qt::red));
    EXPECT_TRUE(near_color(out.pixel(55, 50), Qt::blue));
}

TEST_F(ImageUtils, LanczosKeepsFlatColoursAndSharpensLessThanItRings)
{
    QImage flat(37, 23, QImage::Format_ARGB32);
    flat.fill(QColor(10, 200, 90));
    for (const QSize size : {QSize(11, 7), QSize(80, 50), QSize(1, 1)}) {
        const QImage out = lanczos_resize(flat, size.width(), size.height());
        ASSERT_EQ(out.size(), size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_TRUE(near_color(out.pixel(x, y), QColor(10, 200, 90), 1)) << x << "," << y;
    }
    // Shrinking a fine black-and-white checkerboard averages it to grey
    // rather than picking every other pixel.
    QImage board(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage small = lanczos_resize(board, 8, 8);
    EXPECT_TRUE(near_color(small.pixel(4, 4), QColor(128, 128, 128), 12));
    // Alpha is resampled with the colour: a transparent half stays clear.
    const QImage alpha = lanczos_resize(half_transparent(40, 20), 20, 10);
    EXPECT_EQ(qAlpha(alpha.pixel(1, 5)), 0);
    EXPECT_EQ(qAlpha(alpha.pixel(18, 5)), 255);
}

TEST_F(ImageUtils, FitDrawsCentredOverTheBackground)
{
    QImage source(200, 100, QImage::Format_ARGB32);
    source.fill(Qt::red);
    QImage target;
    // Colour values are 0x00BBGGRR: this is pure green.
    ASSERT_TRUE(fit_bitmap32(source, target, 100, 100, 0x0000FF00, TkqDrawMode::Opaque));
    ASSERT_EQ(target.size(), QSize(100, 100));
    EXPECT_TRUE(near_color(target.pixel(50, 10), Qt::green, 2));
    EXPECT_TRUE(near_color(target.pixel(50, 24), Qt::green, 2));
    EXPECT_TRUE(near_color(target.pixel(50, 26), Qt::red, 2));
    EXPECT_TRUE(near_color(target.pixel(50, 73), Qt::red, 2));
    EXPECT_TRUE(near_color(target.pixel(50, 76), Qt::green, 2));
    // Without a background the bands stay transparent.
    ASSERT_TRUE(fit_bitmap32(source, target, 100, 100, CL_NONE, TkqDrawMode::Blend));
    EXPECT_EQ(qAlpha(target.pixel(50, 10)), 0);
}

TEST_F(ImageUtils, CropSquare)
{
    QImage target(3, 3, QImage::Format_ARGB32);
    target.fill(Qt::yellow);
    EXPECT_FALSE(crop_square_bitmap32(QImage(), target));
    EXPECT_EQ(target.size(), QSize(3, 3));
    EXPECT_EQ(target.pixel(1, 1), QColor(Qt::yellow).rgb());

    QImage tall(10, 31, QImage::Format_ARGB32);
    tall.fill(Qt::white);
    tall.setPixel(0, 10, qRgb(1, 2, 3)); // first row of the square: (31 - 10) / 2 = 10
    ASSERT_TRUE(crop_square_bitmap32(tall, target));
    EXPECT_EQ(target.size(), QSize(10, 10));
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3));
}

TEST_F(ImageUtils, RoundRectPathRunsClockwiseWithCornerBoxesOfSizeD)
{
    const QPainterPath path = round_rect_path(10, 20, 100, 50, 20);
    EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 100, 50));
    // The corners are cut by arcs of radius d / 2, the edges' middles are in.
    EXPECT_FALSE(path.contains(QPointF(11, 21)));
    EXPECT_FALSE(path.contains(QPointF(109, 69)));
    EXPECT_TRUE(path.contains(QPointF(60, 21)));
    EXPECT_TRUE(path.contains(QPointF(11, 45)));
    EXPECT_TRUE(path.contains(QPointF(20, 30))); // the arc's centre

    // Filled on an image: corners stay clear, the middle takes the colour.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        fill_round_rect(painter, QRect(0, 0, 40, 40), 20, 0x000000FF, 255);
    }
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixel(20, 20), qRgb(255, 0, 0));
}

TEST_F(ImageUtils, Geometry)
{
    const QRect rect(10, 20, 30, 40);
    EXPECT_TRUE(point_in_rect(10, 20, rect));
    EXPECT_TRUE(point_in_rect(40, 60, rect));
    EXPECT_FALSE(point_in_rect(41, 60, rect));
    EXPECT_FALSE(point_in_rect(9, 30, rect));
    EXPECT_TRUE(point_in_mindmap_node(1.5, 2.5, QRectF(1.5, 2.5, 10, 10)));
    EXPECT_TRUE(point_in_mindmap_node(11.5, 12.5, QRectF(1.5, 2.5, 10, 10)));
    EXPECT_FALSE(point_in_mindmap_node(11.6, 5, QRectF(1.5, 2.5, 10, 10)));
    EXPECT_EQ(point_distance(QPoint(0, 0), QPoint(3, 4)), 5);
    EXPECT_EQ(point_distance(QPoint(5, 5), QPoint(4, 4)), 1); // 1.414
    EXPECT_EQ(point_distance(QPoint(0, 0), QPoint(0, -7)), 7);
}

TEST_F(ImageUtils, EncoderLookup)
{
    EXPECT_GE(get_encoder_clsid("image/jpeg"), 0);
    EXPECT_GE(get_encoder_clsid("image/png"), 0);
    EXPECT_EQ(get_encoder_clsid("image/x-none"), -1);
}

TEST_F(ImageUtils, RoundAvatarIsClearOutsideTheCircle)
{
    QImage source(20, 20, QImage::Format_ARGB32);
    source.fill(Qt::red);
    QImage avatar;
    make_round_avatar(source, avatar, 40, 40, 0x00FFFFFF);
    ASSERT_EQ(avatar.size(), QSize(40, 40));
    EXPECT_EQ(avatar.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_TRUE(near_color(avatar.pixel(20, 20), Qt::red, 2));

    // A sheet of the shapes for the eye, written into the build folder.
    QImage sheet(260, 100, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    {
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        fill_round_rect(painter, QRect(10, 10, 70, 40), 16, 0x00D07020, 255);
        draw_round_rect(painter, QRect(90, 10, 70, 40), 0x00000000, 255, 8, 1.5, true, true);
        draw_round_rect_f(painter, QPen(Qt::darkGreen, 2), QRectF(170, 10, 80, 40), 12);
        painter.drawImage(10, 55, avatar);
        QImage rounded;
        make_round_rect_image(two_halves(80, 40), rounded, 14, 0x00FFFFFF);
        painter.drawImage(90, 55, rounded);
    }
    EXPECT_TRUE(sheet.save("image_shapes.png"));
}

} // namespace

} // namespace image_utils_test
