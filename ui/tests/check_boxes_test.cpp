/*
 * Checks the colours, painting, width and input handling of the check box and radio button. The
 * first test compares the colour functions with roles of the current theme. The painting tests
 * call Paint() directly on controls that are never shown and read single pixels from the returned
 * image. Only the keyboard and grouping test needs a visible, active window. The theme is state
 * shared through colors(), so the fixture resets it around each test, and a test picks its theme
 * before asking for colours.
 */
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/tests/pixels.h"

#include <QtGui/QFontMetrics>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace check_boxes_test {

namespace {

class CheckBoxes : public ::testing::Test
{
protected:
    void SetUp() override { reset_colors(); }
    void TearDown() override { reset_colors(); }
};

} // namespace

TEST_F(CheckBoxes, BoxColoursPerStateAndTheme)
{
    struct Case {
        const char *theme;
        bool checked, enabled, disable_dark;
        const char *fill;    // role or #hex
        const char *outline; // role, or nullptr for none
    };
    const Case cases[] = {
        {"light", true, true, false, "focus", nullptr},
        {"light", true, false, false, "flag", nullptr},
        {"light", false, true, false, "white", "focus"},
        {"light", false, false, false, "flag", nullptr},
        {"dark", true, true, false, "focus", nullptr},
        {"dark", false, true, false, "white", nullptr},
        {"dark", false, true, true, "white", "focus"},
        {"dark", false, false, true, "flag", nullptr},
        {"nord", false, true, false, "white", nullptr},
    };
    for (const Case &c : cases) {
        colors().set_theme_silently(c.theme);
        // Looks the role up in the theme set just above, so it must run after that call. A name
        // other than focus or flag, such as "white", gives 0xFFFFFF.
        auto role = [](const char *name) -> TColor {
            const QString n = QString::fromLatin1(name);
            if (n == "focus")
                return colors().sheet_card_selected_focus_background();
            if (n == "flag")
                return colors().editor_flag();
            return 0xFFFFFF;
        };
        const TkqCheckPaintColors got = check_box_colors(c.checked, c.enabled, colors().is_light(), c.disable_dark);
        const std::string what = std::string(c.theme) + (c.checked ? " checked" : " unchecked") +
                                 (c.enabled ? " enabled" : " disabled") + (c.disable_dark ? " disable_dark" : "");
        EXPECT_EQ(got.fill, role(c.fill)) << what;
        // An absent outline is expected as clNone, which lies outside the 24-bit colour range and
        // so can't be mistaken for black or white.
        EXPECT_EQ(got.outline, c.outline ? role(c.outline) : clNone) << what;
    }
    colors().set_theme_silently("dark");
    EXPECT_EQ(radio_button_color(false, true), colors().editor_flag());
    EXPECT_EQ(radio_button_color(true, true), colors().sheet_card_selected_focus_background());
    EXPECT_EQ(radio_button_color(true, false), colors().editor_flag());
}

TEST_F(CheckBoxes, UncheckedOnDarkIsWhiteWithoutOutlineUnlessDisableDark)
{
    colors().set_theme_silently("dark");
    QWidget form;
    TkqCheckBox box(&form, &form);
    box.resize(120, 21);
    // A dark backdrop, so that white at x 0 must have been painted by the box. All three bytes are
    // equal, so the byte order of TColor doesn't matter.
    box.set_color(0x202020);
    // The box spans x 0..14, y 3..17; its straight left edge is at x 0, y 10.
    QImage image = box.Paint();
    EXPECT_EQ(pixel(image, 7, 10), qRgb(255, 255, 255));
    // The outline would run through this pixel; white here means the fill reaches the edge.
    EXPECT_EQ(pixel(image, 0, 10), qRgb(255, 255, 255));
    box.set_disable_dark(true);
    image = box.Paint();
    EXPECT_EQ(pixel(image, 7, 10), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(image, 0, 10), rgb_of(colors().sheet_card_selected_focus_background()));
    // Checked: the fill colour with a white mark through the box's middle.
    box.setChecked(true);
    // The earlier image is a snapshot, so each state change needs a new Paint() before pixels are
    // read.
    image = box.Paint();
    EXPECT_EQ(pixel(image, 1, 10), rgb_of(colors().sheet_card_selected_focus_background()));
    // A threshold instead of pure white, because smoothing may blend the mark with the fill.
    EXPECT_GT(qGray(pixel(image, 6, 12)), 200);
}

TEST_F(CheckBoxes, ShouldWidthIsKnownAfterThePaint)
{
    QWidget form;
    TkqCheckBox box(&form, &form);
    box.setText("&Remember me");
    box.resize(200, 21);
    EXPECT_EQ(box.should_width(), 0);
    box.Paint();
    // The ampersand only marks the shortcut letter, so the text is measured without it. Before the
    // first paint the width reads 0, so a caller that lays out by it has to paint first.
    EXPECT_EQ(box.should_width(), QFontMetrics(box.font()).horizontalAdvance("Remember me") + 18);
}

TEST_F(CheckBoxes, KeyboardAndGroupingStayThePlatforms)
{
    QWidget form;
    TkqCheckBox box(&form, &form);
    TkqRadioButton one(&form, &form);
    TkqRadioButton two(&form, &form);
    box.resize(100, 20);
    one.resize(100, 20);
    two.resize(100, 20);
    form.show();
    box.setFocus();
    // Key events need an active window with the focus on the box; without that the key check below
    // would mean nothing, hence the assert.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_TRUE(box.isChecked());
    // x 60 is far to the right of the box itself, so this click lands in the caption area.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_FALSE(box.isChecked()) << "the caption answers the mouse too";
    QTest::mouseClick(&one, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(one.isChecked());
    // Both radios have the form as their parent, and that alone makes them exclusive: no button
    // group is set up here.
    QTest::mouseClick(&two, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(two.isChecked());
    EXPECT_FALSE(one.isChecked());
}

TEST_F(CheckBoxes, ACheckedRadioIsARingAroundTheControlColour)
{
    QWidget form;
    TkqRadioButton radio(&form, &form);
    radio.resize(120, 21);
    radio.set_color(0xFFFFFF);
    radio.setChecked(true);
    const QImage image = radio.Paint();
    const QRgb ring = rgb_of(colors().sheet_card_selected_focus_background());
    // Circle 0..15 at y 3; centre (7.5, 10.5); hole inset 4.
    EXPECT_EQ(pixel(image, 7, 10), qRgb(255, 255, 255));
    // With an inset of 4 the hole covers about x 4 to 11, so x 2 is on the ring and x 7 in the
    // hole.
    EXPECT_EQ(pixel(image, 2, 10), ring);
    radio.setChecked(false);
    EXPECT_EQ(pixel(radio.Paint(), 2, 10), qRgb(255, 255, 255));
}

} // namespace check_boxes_test
