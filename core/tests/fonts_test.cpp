#include "core/fonts.h"

#include <QtCore/QFileInfo>
#include <QtGui/QFontInfo>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace fonts_test {

namespace {

// The build copies the fetched font files here, as the program folder's
// fonts/ folder.
const QString kFontsDir = QStringLiteral(NIVRA_BUILD_FONTS_DIR);

class Fonts : public ::testing::Test
{
protected:
    void TearDown() override { free_shipped_fonts(); }
};

TEST_F(Fonts, MeasuringUsesTheShippedFont)
{
    ASSERT_TRUE(QFileInfo(kFontsDir + "/Lora-Regular.ttf").isFile()) << "run scripts/install-deps.sh";
    // Lora is not installed on the system: before loading, the name falls
    // back to another family.
    ASSERT_FALSE(font_installed("Lora-Regular.ttf"));
    const QString sample = "Quick brown foxes jump over lazy dogs";
    const QFont fallback = create_gp_font("Lora", FONT_STYLE_REGULAR, 12);
    EXPECT_NE(QFontInfo(fallback).family(), "Lora");
    const int fallback_width = text_width(sample, fallback);

    load_shipped_fonts(kFontsDir);
    EXPECT_TRUE(shipped_family_loaded("Lora"));
    const QFont lora = create_gp_font("Lora", FONT_STYLE_REGULAR, 12);
    EXPECT_EQ(QFontInfo(lora).family(), "Lora");
    EXPECT_NE(text_width(sample, lora), fallback_width);
    // Styles pick the shipped faces.
    const QFont bold = create_gp_font("Lora", FONT_STYLE_BOLD | FONT_STYLE_ITALIC, 12);
    EXPECT_TRUE(bold.bold());
    EXPECT_TRUE(bold.italic());
    EXPECT_NE(text_width(sample, bold), text_width(sample, lora));

    // Families whose files carry another name, and the stand-in for Synonym.
    for (const char *family : {"Nunito",
                               "Merriweather",
                               "Source Code Pro",
                               "Oxygen",
                               "Open Sans",
                               "Inter",
                               "Synonym",
                               "霞鹜文楷",
                               "Noto Color Emoji"})
        EXPECT_TRUE(shipped_family_loaded(family)) << family;
    EXPECT_GT(text_width("😋", create_gp_font("Noto Color Emoji", FONT_STYLE_REGULAR, 12)), 0);
    const QFont code = create_gp_font("Source Code Pro", FONT_STYLE_REGULAR, 12);
    EXPECT_TRUE(QFontInfo(code).fixedPitch());
    EXPECT_EQ(text_width("iiii", code), text_width("MMMM", code));

    // An unknown family is the system's.
    EXPECT_FALSE(shipped_family_loaded("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(create_gp_font("DejaVu Sans", FONT_STYLE_REGULAR, 12)).family(), "DejaVu Sans");
}

TEST_F(Fonts, FamilyFiles)
{
    EXPECT_EQ(font_file_of_family("Lora"), "Lora-Regular.ttf");
    EXPECT_EQ(font_file_of_family("霞鹜文楷"), "LXGWWenKai-Regular.ttf");
    EXPECT_EQ(font_file_of_family("Inter"), "");
    EXPECT_EQ(font_file_of_family("lora"), "");
    EXPECT_TRUE(font_installed("DejaVuSans.ttf"));
    EXPECT_FALSE(font_installed("../../etc/passwd"));
    EXPECT_EQ(shipped_font_files().size(), 22);
}

TEST_F(Fonts, Ellipsize)
{
    load_shipped_fonts(kFontsDir);
    const QFont font = create_gp_font("Open Sans", FONT_STYLE_REGULAR, 11);
    const QString text = "A sentence that is rather long";
    const int width = text_width(text, font);
    EXPECT_EQ(ellipsize_text(text, font, width), text);
    const QString cut = ellipsize_text(text, font, width / 2);
    EXPECT_TRUE(cut.endsWith("..."));
    EXPECT_TRUE(text.startsWith(cut.chopped(3)));
    EXPECT_LE(text_width(cut, font), width / 2);
    // Nothing fits: the shortening stops at "..." alone.
    EXPECT_EQ(ellipsize_text(text, font, 1), "...");
    EXPECT_EQ(ellipsize_text("", font, 0), "");
}

} // namespace

} // namespace fonts_test
