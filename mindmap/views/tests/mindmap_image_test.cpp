// The map as a JPEG picture.
#include "mindmap/views/tests/mindmap_views_fixture.h"

#include "core/options.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QImageReader>
#include <QtGui/QPainterPath>

namespace mindmap_image_test {

using namespace mindmap_views_fixture;

// Saves a mind map to picture files through the panel's save_to_image and reads the files back, to
// check their size, pixels, file kind and failures. picture() builds a fresh view for each call,
// saves it, and leaves the measurements of that map in full and line_middles. A test may therefore
// read those two members only after a call, and they describe the latest one. The theme and the
// options are shared between tests, so TearDown puts the light theme back and lets the options go.
class MindmapImage : public ::testing::Test
{
protected:
    void TearDown() override
    {
        colors().set_theme_silently("light");
        free_option();
    }

    // The picture of the fixture at a PPI, in a theme.
    QImage picture(int ppi, const char *theme = "light", QString *path_out = nullptr)
    {
        ViewFixture f(QSize(800, 600), ppi);
        colors().set_theme_silently(QString::fromLatin1(theme));
        f.load(fixture_paras());
        // The view stands at 1.5 while the expected size is measured at 2, so the size check holds
        // only if the picture ignores the view's own zoom.
        f.panel->set_scale(1.5f);
        const QString path = out.filePath(QStringLiteral("map_%1_%2.jpg").arg(ppi).arg(theme));
        // Starts as an error, so the check for None proves that a successful save writes the
        // value.
        TkqMindmapImageError error = TkqMindmapImageError::TooLarge;
        EXPECT_TRUE(f.panel->save_to_image(path, &error));
        EXPECT_EQ(error, TkqMindmapImageError::None);
        if (path_out)
            *path_out = path;
        // The copy the picture came from, for its expected size.
        TkqMindmap copy(f.panel->mindmap().environment());
        // Scaling happens on a clone, which leaves the panel's own model at its scale.
        copy.clone(f.panel->mindmap());
        copy.set_scale(2);
        full = copy.root_node()->full_size;
        // A test may call picture() several times; without this the lines of earlier maps would
        // pile up.
        line_middles.clear();
        for (const TkqMindmapNodeRec *n : copy.all_nodes()) {
            // A folded ancestor hides a line. The node's own fold does not, since the walk starts
            // at its parent.
            bool shown = n->line_type != ltNone;
            for (const TkqMindmapNodeRec *p = n->parent; p; p = p->parent)
                shown = shown && !p->folded;
            if (shown)
                line_middles.append(mindmap_line_path(*n, 100, 100).pointAtPercent(0.5));
        }
        return QImage(path);
    }

    // Each test gets an empty directory of its own, which the check for leftover files relies on.
    QTemporaryDir out;
    TkqSizeS full;
    // The middle of every line the picture shows.
    QList<QPointF> line_middles;
};

TEST_F(MindmapImage, TheSamePictureOnEveryMonitorAndThemeAtTheExactSize)
{
    option().set_export_footer(QString());
    const QImage base = picture(96);
    ASSERT_FALSE(base.isNull());
    // The margin is 100 pixels on each side, so a map 700 by 400 at scale 2 gives a picture of 900
    // by 600.
    EXPECT_EQ(base.size(), QSize(qRound(full.Width + 200), qRound(full.Height + 200)));
    for (int ppi : {144, 240}) {
        SCOPED_TRACE(ppi);
        const QImage other = picture(ppi);
        EXPECT_TRUE(other == base);
        // Runs only after a mismatch, and only at equal sizes, where pixels can be compared one to
        // one. It saves both pictures again to tell a PPI difference from a picture that changes
        // on every save.
        if (other != base && other.size() == base.size()) {
            QRect diff;
            int most = 0;
            for (int y = 0; y < base.height(); ++y)
                for (int x = 0; x < base.width(); ++x)
                    if (base.pixel(x, y) != other.pixel(x, y)) {
                        // Uniting single pixels grows the empty rectangle into the box around all
                        // the differences.
                        diff |= QRect(x, y, 1, 1);
                        most = std::max(most, color_gap(base.pixelColor(x, y), other.pixelColor(x, y)));
                    }
            ADD_FAILURE() << "most " << most << " again96 " << (picture(96) == base) << " again144 "
                          << (picture(144) == other);
            base.save(QStringLiteral(MINDMAP_OUT_DIR "/views/diff_base.png"));
            other.save(QStringLiteral(MINDMAP_OUT_DIR "/views/diff_other.png"));
            ADD_FAILURE() << "differs in " << diff.x() << "," << diff.y() << " " << diff.width() << "x"
                          << diff.height();
        }
    }
    // This call also refills line_middles, so the points tested below come from the dark view's
    // map and are looked up in the light picture.
    EXPECT_TRUE(picture(96, "dark") == base);
    // Every line is drawn, straight ones included.
    EXPECT_GE(line_middles.size(), 7);
    // Lightness runs from 0 to 255 for white. The limit of 230 accepts pale or smoothed lines but
    // not bare background.
    for (const QPointF &p : line_middles)
        EXPECT_LT(base.pixelColor(p.toPoint()).lightness(), 230) << p.x() << "," << p.y();
    // The map starts 100 pixels in: the margin is white.
    for (int y = 0; y < 95; y += 7)
        EXPECT_GE(base.pixelColor(50, y).lightness(), 250);
}

TEST_F(MindmapImage, ALongFooterIsShortenedAndStaysInside)
{
    option().set_export_footer(QStringLiteral("A footer that goes on and on ").repeated(30));
    const QImage image = picture(96);
    ASSERT_FALSE(image.isNull());
    // The footer adds 35 pixels below the map and its two margins.
    EXPECT_EQ(image.height(), qRound(full.Height + 200) + 35);
    // The footer band's right edge stays white; the text reaches near it.
    const int w = image.width(), h = image.height();
    int darkest_right = 255, dark_in_band = 0;
    for (int y = h - 96; y < h - 30; ++y) {
        for (int x = w - 12; x < w; ++x)
            darkest_right = std::min(darkest_right, image.pixelColor(x, y).lightness());
        for (int x = 0; x < w; ++x)
            dark_in_band += image.pixelColor(x, y).lightness() < 200;
    }
    EXPECT_GE(darkest_right, 245);
    // Without this count, a footer that was not drawn at all would pass the white-edge check.
    EXPECT_GT(dark_in_band, 100);
    // The text was cut with "..." to fit.
    QFont font;
    set_default_ui_font(font);
    font.setPixelSize(35);
    // The 29 characters repeated 30 times make 870, far more than the width leaves room for at 35
    // pixels.
    const QString shown = ellipsize_text(option().export_footer(), font, w - 106);
    EXPECT_TRUE(shown.endsWith("..."));
}

TEST_F(MindmapImage, AnOutsideReaderSeesAQuality100Jpeg)
{
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (identify.isEmpty())
        GTEST_SKIP() << "imagemagick's identify is not installed";
    QString path;
    const QImage image = picture(96, "light", &path);
    QProcess p;
    p.start(identify, {QStringLiteral("-format"), QStringLiteral("%m %w %h %Q"), path});
    // False when the program cannot start or needs more than 30 seconds.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
              QStringLiteral("JPEG %1 %2 100").arg(image.width()).arg(image.height()));
}

TEST_F(MindmapImage, TheFileNamesKindIsTheKindWritten)
{
    option().set_export_footer(QString());
    ViewFixture f;
    f.load(fixture_paras());
    struct Case {
        const char *name;
        QByteArray magic;
        QByteArray format;
    };
    // The suffix chooses the kind in either letter case, and a name without one gives a JPEG.
    const Case cases[] = {{"map.png", "\x89PNG\r\n\x1a\n", "png"},
                          {"map.PNG", "\x89PNG\r\n\x1a\n", "png"},
                          {"map.jpeg", "\xff\xd8\xff", "jpeg"},
                          {"map.jpg", "\xff\xd8\xff", "jpeg"},
                          {"map", "\xff\xd8\xff", "jpeg"}};
    QSize size;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = out.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(f.panel->save_to_image(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Looks at the bytes themselves, since the name alone says nothing about what was written.
        EXPECT_EQ(file.read(c.magic.size()), c.magic);
        file.close();
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), c.format);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        // The first case sets the size that the later ones must match, whatever their kind.
        if (size.isEmpty())
            size = image.size();
        EXPECT_EQ(image.size(), size);
        // A white margin around a map that was drawn.
        EXPECT_EQ(image.pixelColor(5, 5).lightness(), 255);
        int dark = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                dark += image.pixelColor(x, y).lightness() < 128;
        // Only every fourth pixel in both directions is looked at, so this asks for more than 100
        // dark ones among a sixteenth of the picture.
        EXPECT_GT(dark, 100);
    }
}

TEST_F(MindmapImage, TooLargeOrUnwritableGivesNoFile)
{
    option().set_export_footer(QString());
    ViewFixture f;
    std::vector<Para> paras{{"Root", -1}};
    for (int i = 0; i < 500; ++i)
        paras.push_back({QStringLiteral("Topic %1").arg(i), 0});
    f.load(paras);
    const QString big = out.filePath(QStringLiteral("big.jpg"));
    // Starts as None here, so the failed save has to set the reason.
    TkqMindmapImageError error = TkqMindmapImageError::None;
    EXPECT_FALSE(f.panel->save_to_image(big, &error));
    EXPECT_EQ(error, TkqMindmapImageError::TooLarge);
    EXPECT_FALSE(QFileInfo::exists(big));

    // Back to a map that fits; otherwise the size would fail before the target is tried.
    f.load(fixture_paras());
    // One target lies in a directory that does not exist, the other is itself a directory.
    for (const QString &target : {out.filePath(QStringLiteral("missing/x.jpg")), out.path()}) {
        SCOPED_TRACE(target.toStdString());
        error = TkqMindmapImageError::None;
        EXPECT_FALSE(f.panel->save_to_image(target, &error));
        EXPECT_EQ(error, TkqMindmapImageError::WriteFailed);
    }
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    // The view's own model is untouched by a save.
    EXPECT_FLOAT_EQ(f.panel->scale(), 1);
}

} // namespace mindmap_image_test
