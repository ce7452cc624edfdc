/*
 * Checks tag colours and their popups in layers: first the text and blending helpers, then
 * placement and hit-test arithmetic on fixed rectangles, then the live picker and hover list
 * driven by simulated mouse and key input. The widget tests share a fixture whose callback appends
 * the reported colour to a list, so an empty list shows that nothing was called. The popups, the
 * dialog runner and the theme are program-wide state, so teardown resets them after each test. Tag
 * rows have to be added and reloaded before a hover list is shown, because it is given ids and
 * finds the titles itself.
 */
#include "library_views/tag_popups.h"

#include "core/display_utils.h"
#include "library/tests/sheet_list_fixture.h"
#include "library_views/sheets_view.h"
#include "ui/colors.h"

#include <QtCore/QDir>
#include <QtTest/QTest>

namespace tag_popups_test {

namespace geo = tag_popup_geometry;

// The first character is skipped whatever it is, then each pair gives one channel; a missing or
// bad pair takes that channel's own fallback from 8E, 8E, 93. So "#12" keeps its red and falls
// back for green and blue. Signed pairs such as "+1" must be refused too, although QString::toInt
// would accept them.
TEST(TagColorText, HexToColorReadsEachPairAndFallsBackPerChannel)
{
    struct Case {
        const char *text;
        int r, g, b;
    } cases[] = {
        {"#FF3B30", 0xFF, 0x3B, 0x30},
        {"#ff3b30", 0xFF, 0x3B, 0x30},
        {"", 0x8E, 0x8E, 0x93},
        {"red", 0xED, 0x8E, 0x93}, // "ed" reads as a pair
        {"#GG0000", 0x8E, 0x00, 0x00},
        {"#12", 0x12, 0x8E, 0x93},
        {"#+1-2+3", 0x8E, 0x8E, 0x93},
    };
    for (const Case &c : cases) {
        const QColor color = hex_to_color(QString::fromLatin1(c.text));
        EXPECT_EQ(color, QColor(c.r, c.g, c.b)) << c.text;
    }
}

TEST(TagColorText, ColorToHexIsUpperCaseAndZeroPadded)
{
    EXPECT_EQ(color_to_hex(QColor(255, 59, 48)), "#FF3B30");
    EXPECT_EQ(color_to_hex(QColor(0, 10, 171)), "#000AAB");
    // Lower-case input comes back in upper case, so a round trip can change the text but not the
    // colour.
    EXPECT_EQ(color_to_hex(hex_to_color("#abcdef")), "#ABCDEF");
}

// Each channel is (a * alpha + b * (255 - alpha)) / 255. For 10 over 0 at 204 that is 2040 / 255 =
// 8; alpha 255 gives the first colour unchanged and 0 the second.
TEST(TagColorText, BlendWeighsTheFirstColourByAlphaWithIntegerDivision)
{
    struct Case {
        QColor a, b;
        int alpha;
        QColor expected;
    } cases[] = {
        {QColor(255, 0, 0), QColor(0, 0, 255), 204, QColor(204, 0, 51)},
        {QColor(10, 10, 10), QColor(0, 0, 0), 204, QColor(8, 8, 8)},
        {QColor(1, 2, 3), QColor(200, 100, 50), 255, QColor(1, 2, 3)},
        {QColor(1, 2, 3), QColor(200, 100, 50), 0, QColor(200, 100, 50)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(blend_color(c.a, c.b, c.alpha), c.expected) << c.alpha;
}

TEST(TagPopupGeometry, ThePickerOpensBelowElseLeftOrAboveAndStaysInTheWorkArea)
{
    // The popup sits 2 pixels from the anchor: below it at 100 + 20 + 2 = 122, or above it at 760
    // - 2 - 106 = 652 when the bottom would pass the work area. Past the right edge, its right
    // side lines up with the anchor's: 950 + 40 - 160 = 830. The clamp to the work area comes
    // last: on the short screen, above would be 10 - 2 - 106 = -98, so the top becomes 0.
    const QSize size(160, 106);
    struct Case {
        const char *name;
        QRect anchor, work;
        QPoint expected;
    } cases[] = {
        {"room everywhere", QRect(100, 100, 40, 20), QRect(0, 0, 1000, 800), QPoint(100, 122)},
        {"right edge", QRect(950, 100, 40, 20), QRect(0, 0, 1000, 800), QPoint(830, 122)},
        {"bottom edge", QRect(100, 760, 40, 20), QRect(0, 0, 1000, 800), QPoint(100, 652)},
        {"bottom right corner", QRect(950, 760, 40, 20), QRect(0, 0, 1000, 800), QPoint(830, 652)},
        {"left of the work area", QRect(-50, 100, 40, 20), QRect(0, 0, 1000, 800), QPoint(0, 122)},
        {"top of a short screen", QRect(100, 10, 40, 20), QRect(0, 0, 1000, 100), QPoint(100, 0)},
        {"second monitor", QRect(1750, 10, 40, 20), QRect(1000, 0, 800, 600), QPoint(1630, 32)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(geo::picker_position(c.anchor, size, c.work), c.expected) << c.name;
}

TEST(TagPopupGeometry, TheHoverListIsCentredBelowElseAboveAndStaysInTheWorkArea)
{
    // Centring gives 100 + 20 - 50 = 70. At the left edge it gives -40, clamped to 0; at the right
    // edge 945, pulled back to 1000 - 100 = 900. Above the anchor the top is 780 - 2 - 64 = 714.
    const QSize size(100, 64);
    struct Case {
        const char *name;
        QRect anchor;
        QPoint expected;
    } cases[] = {
        {"room everywhere", QRect(100, 100, 40, 20), QPoint(70, 122)},
        {"left edge", QRect(0, 100, 20, 10), QPoint(0, 112)},
        {"right edge", QRect(990, 100, 10, 10), QPoint(900, 112)},
        {"bottom edge", QRect(100, 780, 40, 10), QPoint(70, 714)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(geo::hover_position(c.anchor, size, QRect(0, 0, 1000, 800)), c.expected) << c.name;
}

TEST(TagPopupGeometry, SwatchHitTestIncludesEdgesAndMissesGaps)
{
    // With swatches of 22 and gaps of 8 the pitch is 30, five to a row. Swatch 0 spans 8 to 30
    // with both ends counted, so 31 is a miss. Swatch 9 is the fifth in the second row, spanning
    // 128 to 150 across. The third row holds only swatch 10, so (40, 70) misses although a second
    // column would be there.
    struct Case {
        QPoint p;
        int expected;
    } cases[] = {
        {{8, 8}, 0},
        {{30, 30}, 0},
        {{31, 31}, -1},
        {{38, 8}, 1},
        {{150, 38}, 9},
        {{151, 38}, -1},
        {{8, 68}, 10},
        {{40, 70}, -1},
        {{0, 0}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(geo::picker_hit_test(c.p, 22, 8), c.expected) << c.p.x() << "," << c.p.y();
}

// Index 10 is the custom swatch, given for a colour outside the palette. Empty text means no
// current colour and gives -1, so no swatch is ringed.
TEST(TagPopupGeometry, TheRingFindsAPaletteColourInAnyCaseElseTheCustomSwatch)
{
    EXPECT_EQ(geo::picker_ring_index("#ff3b30"), 0);
    EXPECT_EQ(geo::picker_ring_index("#8E8E93"), 9);
    EXPECT_EQ(geo::picker_ring_index("#123456"), 10);
    EXPECT_EQ(geo::picker_ring_index(""), -1);
}

class TagPopupsTest : public SheetListTest
{
protected:
    // The popups go first, while the fixture members that their callback and owner refer to still
    // exist. The dialog runner must go too, since the tests install lambdas that hold references
    // to their own local variables.
    void TearDown() override
    {
        finalize_tag_popups();
        set_tag_color_dialog_runner(nullptr);
        colors().set_theme_silently("light");
        SheetListTest::TearDown();
    }

    // Repeats the form's own layout with the scaled swatch size and gap, so clicks land on the
    // swatches at other display scales as well.
    static QPoint item_center(int index)
    {
        return geo::picker_item_rect(index, scale_for_form(22, nullptr), scale_for_form(8, nullptr)).center();
    }
    static void click_item(QWidget *w, int index) { QTest::mouseClick(w, Qt::LeftButton, {}, item_center(index)); }

    // Each grab paints the widget afresh, so it shows the theme set just before. Only the saving
    // is checked; the pictures are compared with nothing.
    static void screenshot(QWidget *w, const QString &name)
    {
        const QString folder = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
        QDir().mkpath(folder);
        for (const char *theme : {"light", "dark"}) {
            colors().set_theme_silently(QString::fromLatin1(theme));
            EXPECT_TRUE(w->grab().save(folder + "/" + name + "_" + theme + ".png"));
        }
        colors().set_theme_silently("light");
    }

    QObject owner;
    QStringList chosen;
    // The callback holds the fixture's address, so it must not be called after the fixture is
    // gone.
    TkqTagColorSelectedEvent record()
    {
        return [this](const QString &c) { chosen << c; };
    }
};

TEST_F(TagPopupsTest, APaletteClickClosesThePickerThenReportsTheEntry)
{
    show_tag_color_picker(QRect(100, 100, 40, 20), "#ff3b30", nullptr, record(), &owner);
    TkqTagColorPickerForm *picker = tag_color_picker_form();
    ASSERT_TRUE(picker && picker->isVisible());
    click_item(picker, 2);
    EXPECT_EQ(chosen, QStringList{"#FFCC00"});
    EXPECT_FALSE(picker->isVisible());
    // Closing also lets go of the owner, so a hidden picker keeps no link to it.
    EXPECT_EQ(picker->callback_owner(), nullptr);
}

// A choice needs press and release on the same swatch; otherwise the picker stays open for another
// try.
TEST_F(TagPopupsTest, APressThatEndsOnAnotherSwatchChoosesNothing)
{
    show_tag_color_picker(QRect(100, 100, 40, 20), "", nullptr, record(), &owner);
    TkqTagColorPickerForm *picker = tag_color_picker_form();
    QTest::mousePress(picker, Qt::LeftButton, {}, item_center(0));
    QTest::mouseRelease(picker, Qt::LeftButton, {}, item_center(1));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(picker->isVisible());
}

TEST_F(TagPopupsTest, TheCustomSwatchOpensTheDialogOnTheColourAndACancelCallsNothing)
{
    QColor initial;
    bool accept = false;
    // The runner fills in a colour even when it returns false, so the cancel case shows that the
    // return value alone decides. It reads accept by reference, so the second half only has to
    // flip the flag.
    set_tag_color_dialog_runner([&](QWidget *, const QColor &start, QColor &picked) {
        initial = start;
        picked = QColor(0xAB, 0xCD, 0xEF);
        return accept;
    });
    show_tag_color_picker(QRect(100, 100, 40, 20), "#123456", nullptr, record(), &owner);
    click_item(tag_color_picker_form(), 10);
    EXPECT_EQ(initial, QColor(0x12, 0x34, 0x56));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_FALSE(tag_color_picker_form()->isVisible());

    accept = true;
    // The picker closed when the dialog was opened, and the cancel did not bring it back, so it
    // has to be shown again.
    show_tag_color_picker(QRect(100, 100, 40, 20), "#123456", nullptr, record(), &owner);
    click_item(tag_color_picker_form(), 10);
    EXPECT_EQ(chosen, QStringList{"#ABCDEF"});
}

// The owner dies inside the dialog call, so it must be checked again after the dialog returns, not
// only before. The callback writes to the fixture, which is still alive, so a wrong call would
// show up as an entry in the list.
TEST_F(TagPopupsTest, AnOwnerDestroyedWhileTheDialogRunsIsNotCalled)
{
    auto doomed = std::make_unique<QObject>();
    set_tag_color_dialog_runner([&](QWidget *, const QColor &, QColor &picked) {
        doomed.reset();
        picked = Qt::red;
        return true;
    });
    show_tag_color_picker(QRect(100, 100, 40, 20), "", nullptr, record(), doomed.get());
    click_item(tag_color_picker_form(), 10);
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(TagPopupsTest, OnlyTheOwnerOrNobodyHidesThePickerAndEscapeCloses)
{
    QObject other;
    show_tag_color_picker(QRect(100, 100, 40, 20), "", nullptr, record(), &owner);
    TkqTagColorPickerForm *picker = tag_color_picker_form();
    // A hide from a different owner is ignored, so one view cannot close a picker that another has
    // opened. A null owner closes it whoever opened it.
    hide_tag_color_picker(&other);
    EXPECT_TRUE(picker->isVisible());
    hide_tag_color_picker(&owner);
    EXPECT_FALSE(picker->isVisible());

    show_tag_color_picker(QRect(100, 100, 40, 20), "", nullptr, record(), &owner);
    hide_tag_color_picker(nullptr);
    EXPECT_FALSE(picker->isVisible());

    // The pointer taken after the first show is still used here: the form is hidden and shown
    // again, not rebuilt.
    show_tag_color_picker(QRect(100, 100, 40, 20), "", nullptr, record(), &owner);
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(TagPopupsTest, TheHoverListSkipsDeletedTagsAndHidesWhenNoneIsLeft)
{
    add_tag_row("t1", "Work", 0, 0, 0, 0, "#FF3B30");
    add_tag_row("t2", "R&D", 0, 1, 0, 0, "#007AFF");
    tags().reload(false, false);
    // These serve only as owners: the hover list is given their addresses and the values are not
    // used.
    int a = 0, b = 0;
    show_tag_hover(QRect(100, 100, 60, 12), {"t2", "gone", "t1"}, nullptr, &a);
    TkqTagHoverForm *hover = tag_hover_form();
    ASSERT_TRUE(hover && hover->isVisible());
    ASSERT_EQ(hover->items().size(), 2);
    // The rows follow the order of the ids passed in, not the order the tags were added, and the
    // unknown id leaves no empty row.
    EXPECT_EQ(hover->items().at(0).title, "R&D");
    // Two rows of 24 plus a margin of 8 above and below, 64 at normal scale.
    EXPECT_EQ(hover->height(), 2 * scale_for_form(24, nullptr) + 2 * scale_for_form(8, nullptr));

    hide_tag_hover(&b);
    EXPECT_TRUE(hover->isVisible());

    // With no known id left, the call also hides the list already on screen and clears its rows
    // and owner.
    show_tag_hover(QRect(100, 100, 60, 12), {"gone", "also-gone"}, nullptr, &a);
    EXPECT_FALSE(hover->isVisible());
    EXPECT_TRUE(hover->items().isEmpty());
    EXPECT_EQ(hover->hover_owner(), nullptr);
}

TEST_F(TagPopupsTest, ALongTitleIsCutToTheWidestAllowedList)
{
    add_tag_row("t1", QString("A very long tag title that goes on and on & on past any sensible width"), 0);
    tags().reload(false, false);
    int a = 0;
    show_tag_hover(QRect(100, 100, 60, 12), {"t1"}, nullptr, &a);
    // 280 before scaling is the upper limit on the width, however long the title.
    EXPECT_EQ(tag_hover_form()->width(), scale_for_form(280, nullptr));
}

TEST_F(TagPopupsTest, TheSheetListGetsTheSharedHoverListUnlessAnotherIsRegistered)
{
    class Other : public IkqTagHoverPopup
    {
    public:
        void show_for_owner(const void *, const QRect &, const TkqStringArray &) override {}
        void hide_for_owner(const void *) override {}
    } other;
    set_tag_hover_popup(&other);
    // Installing fills only an empty slot, so a popup registered earlier stays in place.
    install_tag_hover_popup();
    EXPECT_EQ(tag_hover_popup(), &other);
    // The stub is a local object, so it must be unregistered before the test ends.
    set_tag_hover_popup(nullptr);
    install_tag_hover_popup();
    ASSERT_NE(tag_hover_popup(), nullptr);

    add_tag_row("t1", "Work", 0);
    tags().reload(false, false);
    int a = 0, b = 0;
    tag_hover_popup()->show_for_owner(&a, QRect(10, 10, 30, 10), {"t1"});
    ASSERT_TRUE(tag_hover_form() && tag_hover_form()->isVisible());
    // The interface follows the same ownership rule as the direct calls: only the owner that
    // showed the list can hide it.
    tag_hover_popup()->hide_for_owner(&b);
    EXPECT_TRUE(tag_hover_form()->isVisible());
    tag_hover_popup()->hide_for_owner(&a);
    EXPECT_FALSE(tag_hover_form()->isVisible());
    set_tag_hover_popup(nullptr);
}

TEST_F(TagPopupsTest, Screenshots)
{
    show_tag_color_picker(QRect(100, 100, 40, 20), "#ff9500", nullptr, record(), &owner);
    // Puts the pointer over a swatch so that the picture can include the hover look.
    QTest::mouseMove(tag_color_picker_form(), item_center(6));
    screenshot(tag_color_picker_form(), "tag_picker");
    show_tag_color_picker(QRect(100, 100, 40, 20), "#123456", nullptr, record(), &owner);
    screenshot(tag_color_picker_form(), "tag_picker_custom");

    add_tag_row("t1", "Work", 0, 0, 0, 0, "#FF3B30");
    add_tag_row("t2", "R&D budget", 0, 1, 0, 0, "#007AFF");
    // Too long for the widest list, so the picture includes a cut title.
    add_tag_row("t3", "A very long tag title that goes on past the widest list & more", 0, 2, 0, 0, "#34C759");
    tags().reload(false, false);
    int a = 0;
    show_tag_hover(QRect(100, 100, 60, 12), {"t1", "t2", "t3"}, nullptr, &a);
    screenshot(tag_hover_form(), "tag_hover");
}

} // namespace tag_popups_test
