// The Qt measurer on the program's own fonts, offscreen.
#include "core/fonts.h"
#include "mindmap/tests/mindmap_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QFontInfo>
#include <QtGui/QTextLayout>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace mindmap_real_fonts_test {

namespace {

// Mixes Latin and CJK text, has topics long enough to wrap, and puts "deep" two tabs in under an
// item with none, so a level is skipped.
const char kSheet[] = "## Planning 计划\n- Vegetables\n\t- Tomatoes and a topic long enough to wrap in its box\n"
                      "\t- 西红柿和黄瓜，还有一个足够长的主题用来换行\n- Flowers\n\t\t- deep\n- Paths";

class RealFonts : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, but TearDown() still runs, so
    // free_shipped_fonts() is also called when nothing was loaded.
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(QStringLiteral(NIVRA_BUILD_FONTS_DIR "/DroidSansFallbackFull.ttf")).isFile())
            << "run scripts/install-deps.sh";
        load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR));
    }
    void TearDown() override { free_shipped_fonts(); }
};

TEST_F(RealFonts, WrapWidthsComeFromFifteenCjkCharactersOfTheShippedFont)
{
    auto measurer = std::make_shared<QtTextMeasurer>();
    const QString sample(15, QChar(0x6211));
    for (int ppi : {96, 144}) {
        // A lone root is enough: the layout run fills in the fonts and width limits read below,
        // and those do not depend on the topics.
        TkqMindmapNodeRec root;
        std::unique_ptr<TkqMindmapRender> render = create_mindmap_render(0);
        render->generate_layout(&root, 1.0f, fixed_env(ppi, measurer));
        // The Latin sheet font has no CJK glyphs: the shipped CJK family
        // measures them, the same on every machine.
        const QFont lora = measurer->qfont(render->m_f2);
        EXPECT_EQ(lora.families().value(1), mindmap_cjk_family());
        EXPECT_TRUE(shipped_family_loaded(mindmap_cjk_family()));
        const QSizeF one = measurer->measure(QString(QChar(0x6211)), render->m_f2, 0);
        EXPECT_NEAR(render->m_level2_max_width, 15 * one.width(), 0.01) << ppi;
        // Naming the CJK family directly must give the same width as reaching it through the sheet
        // font, which shows that the fallback is what measured the characters.
        EXPECT_NEAR(render->m_level2_max_width,
                    measurer->measure(sample, {mindmap_cjk_family(), render->m_f2.pixel_size}, 0).width(),
                    0.01);
        // Each character is one em of the pixel size.
        EXPECT_NEAR(one.width(), render->m_f2.pixel_size, 0.5) << ppi;
        EXPECT_GT(render->m_level0_max_width, render->m_level1_max_width);
        EXPECT_GT(render->m_level2_min_height, 0);
    }
}

TEST_F(RealFonts, WrappingKeepsTextInsideTheWrapWidth)
{
    QtTextMeasurer measurer;
    const TkqMindmapFont font{"Lora", 20};
    const QSizeF line = measurer.measure("short", font, 0);
    const QSizeF wrapped = measurer.measure("a sentence with enough words to need several lines", font, 120);
    EXPECT_LE(wrapped.width(), 120);
    // The text must take at least three lines at this width; the 0.01 leaves room for fractions in
    // the summed line heights.
    EXPECT_GE(wrapped.height(), 3 * line.height() - 0.01);
    // Lora is the shipped face, not a fallback.
    EXPECT_EQ(QFontInfo(measurer.qfont(font)).family(), "Lora");
}

TEST_F(RealFonts, TwoRunsGiveTheSameJson)
{
    std::string first;
    for (int run = 0; run < 2; ++run) {
        for (int style = 0; style <= 4; ++style) {
            TkqMindmapEnvironment env;
            env.ppi = [] { return 120; };
            env.measurer = std::make_shared<QtTextMeasurer>(); // fresh caches each run
            env.font_name = [] { return QStringLiteral("Lora"); };
            env.preview_file = [](const QString &) { return QString(); };
            TkqMindmap map(env);
            load_map(map, read_sheet_section(QString::fromUtf8(kSheet)));
            map.set_style(style);
            const std::string json = mindmap_to_json(map, "qt");
            if (run == 0 && style == 0)
                first = json;
            // The comparison between runs is made on style 0; the other styles only have to
            // produce a node list.
            if (run == 1 && style == 0) {
                EXPECT_EQ(json, first);
            }
            EXPECT_NE(json.find("\"nodes\""), std::string::npos);
        }
    }
}

TEST_F(RealFonts, PicturesOfEveryStyle)
{
    auto measurer = std::make_shared<QtTextMeasurer>();
    const QString out = QStringLiteral(MINDMAP_OUT_DIR "/pictures");
    // QImage::save() does not create folders, so without this the first save would fail.
    QDir().mkpath(out);
    TkqMindmap map(fixed_env(96, measurer));
    load_map(map, read_sheet_section(QString::fromUtf8(kSheet)));
    for (int style = 0; style <= 4; ++style) {
        map.set_style(style);
        // The measurer that laid the map out also draws it, so both use the same fonts and
        // wrapping rules.
        const QImage image = draw_mindmap_picture(map, measurer.get());
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(out + QStringLiteral("/test_style_%1.png").arg(style)));
    }
}

} // namespace

} // namespace mindmap_real_fonts_test
