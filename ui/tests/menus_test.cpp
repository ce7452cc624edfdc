/*
 * Checks the menu code in two layers. The MenuRules tests call plain functions for colours,
 * labels, shortcut texts, sizes and arrow lines, with no window involved. The MenuUtils tests put
 * real QMenu objects through the shared menu_utils() object: init_menu() prepares a menu,
 * popup_menu() announces it, showing it makes it count as opened, and hiding or destroying it ends
 * that. The theme and the menu_utils() object are shared by the whole process, so the fixture
 * resets both after each test.
 */
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/tests/event_loop_wait.h"
#include "ui/colors.h"
#include "ui/tests/pixels.h"
#include "ui/menus.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>

#include <gtest/gtest.h>

namespace menus_test {

// Shows a menu the way the program does and returns once it is on screen.
void open(QMenu &menu)
{
    // popup() returns at once, so the events have to be run until the menu is up. A failed
    // ASSERT_TRUE leaves only this helper; the calling test goes on and may report follow-up
    // failures.
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(run_events_until([&] { return menu.isVisible(); }));
}

// TEST_F uses the class name as the suite name, which is why the alias below the namespace exists:
// the suite is called MenuUtils.
struct Fixture : ::testing::Test {
    void TearDown() override
    {
        // Some tests end with the dark theme set; without this line the next one would start in
        // it.
        colors().set_theme_silently("light");
        reset_menu_utils();
    }
};

} // namespace menus_test

using MenuUtils = menus_test::Fixture;

// Hex pairs are written red, green, blue, while a TColor holds 0x00BBGGRR, so #E0533D becomes
// 0x3D53E0. A pair that is not hex takes that channel of a grey: #GG..00 keeps its blue 00 and
// gets 8E for red and green, giving 0x008E8E. Fewer than six digits or a missing # mean no swatch.
TEST(MenuRules, TagColoursReadHexPairsWithTheGreyForABadPair)
{
    struct Case {
        const char *hint;
        bool swatch;
        // Compared only when a swatch is expected, so the zeros in the other rows say nothing
        // about what a rejected hint leaves behind.
        TColor color;
    };
    const Case cases[] = {
        {"tag-color=#E0533D", true, 0x3D53E0},
        {"tag-mixed tag-color=#102030 more", true, 0x302010},
        {"tag-color=#GG..00", true, 0x008E8E},
        {"tag-color=#GGGGGG", true, 0x938E8E},
        {"tag-color=#12", false, 0},
        {"tag-color=123456x", false, 0},
        {"tag-mixed", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        // Fresh for each case, so a colour read from the previous hint cannot pass for this one's.
        TColor color = 0;
        EXPECT_EQ(parse_tag_color(QString::fromLatin1(c.hint), color), c.swatch) << c.hint;
        if (c.swatch) {
            EXPECT_EQ(color, c.color) << c.hint;
        }
    }
}

// A heading label is H followed by -index - 1: -2 gives H1 and -104 gives H103. Indexes -100 to
// -103 stand for pictures instead, so the numbering has a hole there and the label is empty, as it
// is for -1, 0 and positive values.
TEST(MenuRules, HeadingLabelsAndPictures)
{
    const std::pair<int, const char *> labels[] = {
        {-7, "H6"}, {-2, "H1"}, {-99, "H98"}, {-104, "H103"}, {-1, ""}, {0, ""}, {5, ""}, {-100, ""}, {-103, ""}};
    for (const auto &[index, label] : labels)
        EXPECT_EQ(menu_heading_label(index), QString::fromLatin1(label)) << index;
    EXPECT_EQ(menu_picture_name(-100, false), "unlock");
    // The names with the flag set are not built by one suffix: "lockw" has no underscore,
    // "menu_fav_w" has one.
    EXPECT_EQ(menu_picture_name(-101, true), "lockw");
    EXPECT_EQ(menu_picture_name(-102, true), "menu_fav_w");
    EXPECT_EQ(menu_picture_name(-103, false), "menu_pin");
    EXPECT_EQ(menu_picture_name(-7, false), "");
}

// The fixed texts bypass Qt's own wording. The one with Shift shows it: Qt's portable text would
// put Ctrl before Shift.
TEST(MenuRules, SevenPunctuationShortcutsHaveFixedTexts)
{
    const std::pair<QKeyCombination, const char *> fixed[] = {
        {Qt::CTRL | Qt::Key_Plus, "Ctrl++"},
        {Qt::CTRL | Qt::Key_Minus, "Ctrl+-"},
        {Qt::CTRL | Qt::Key_Slash, "Ctrl+/"},
        {Qt::CTRL | Qt::Key_QuoteLeft, "Ctrl+`"},
        {Qt::SHIFT | Qt::CTRL | Qt::Key_QuoteLeft, "Shift+Ctrl+`"},
        {Qt::CTRL | Qt::ALT | Qt::Key_Comma, "Ctrl+Alt+,"},
        {Qt::CTRL | Qt::ALT | Qt::Key_Slash, "Ctrl+Alt+/"},
    };
    for (const auto &[key, text] : fixed)
        EXPECT_EQ(menu_shortcut_text(QKeySequence(key)), QString::fromLatin1(text));
    const QKeySequence plain(Qt::CTRL | Qt::Key_N);
    // An empty fixed text means that none applies, and menu_shortcut_text() then falls back to
    // Qt's native text. That text depends on the platform, so it is asked from Qt here and not
    // spelled out.
    EXPECT_EQ(menu_fixed_shortcut_text(plain), "");
    EXPECT_EQ(menu_shortcut_text(plain), plain.toString(QKeySequence::NativeText));
}

TEST(MenuRules, ItemSizes)
{
    QFont font;
    set_default_ui_font(font);
    font.setPointSize(10);
    // Caption and shortcut are measured as one string with a single space between them. Measuring
    // in the same font keeps the test valid whatever font is installed.
    const int text = QFontMetrics(font).horizontalAdvance("Open Ctrl+O");
    EXPECT_EQ(menu_item_width("Open", "Ctrl+O", "", false, font, 96), 40 + text);
    // Any "tag-color=" adds the swatch's room, even one too short to draw.
    EXPECT_EQ(menu_item_width("Open", "Ctrl+O", "tag-color=#12", false, font, 96), 52 + text);
    // 144 PPI is 1.5 times 96, so the room around the text becomes (40 + 12) x 1.5 = 78. The text
    // width is added as measured, not scaled again.
    EXPECT_EQ(menu_item_width("Open", "Ctrl+O", "tag-color=#112233", false, font, 144), 78 + text);
    // With the flag set the width is fixed and the caption plays no part: 200 at 96 PPI, 300 at
    // 144.
    EXPECT_EQ(menu_item_width("Cut", "", "", true, font, 96), 200);
    EXPECT_EQ(menu_item_width("Cut", "", "", true, font, 144), 300);
    EXPECT_EQ(menu_item_height(true, 96), 10);
    EXPECT_EQ(menu_item_height(false, 96), 25);
    // 25 x 1.5 = 37.5, rounded up to 38.
    EXPECT_EQ(menu_item_height(false, 144), 38);
}

TEST(MenuRules, SubmenuArrowGeometry)
{
    // 25 px rows at 96 PPI: e 7, w 4, r 10, pad 4, k 7.
    const TkqMenuArrow a = menu_submenu_arrow(QRect(0, 100, 200, 25), 96, 96);
    EXPECT_EQ(a.upper, QLineF(189, 106, 193, 110));
    // Both strokes end at height 110, but the lower one runs one pixel further right, to 194
    // against 193.
    EXPECT_EQ(a.lower, QLineF(189, 115, 194, 110));
    // Short rows fall back to fixed form-scaled strokes.
    const TkqMenuArrow s = menu_submenu_arrow(QRect(0, 0, 200, 16), 96, 96);
    EXPECT_EQ(s.upper, QLineF(190, 3, 194, 7));
}

TEST_F(MenuUtils, MenusMeasureTheirKindsOfItems)
{
    QMenu plain, tagged, wide;
    plain.addAction("Travel");
    // The tag hint travels in the action's status tip.
    tagged.addAction("Travel")->setStatusTip("tag-color=#E0533D");
    // This dynamic property selects the fixed-width rows checked below.
    wide.setProperty("tag", 1);
    wide.addAction("Cut");
    QAction *separator = wide.addSeparator();
    wide.addAction("Paste");
    for (QMenu *menu : {&plain, &tagged, &wide})
        menu_utils().init_menu(menu);
    // The expected sizes are scaled with the screen's own PPI, so the test does not depend on the
    // display.
    const int ppi = screen_ppi();
    // Both menus have the same caption, so everything but the swatch's 12 px cancels out in the
    // difference.
    EXPECT_EQ(tagged.actionGeometry(tagged.actions().first()).width() -
                  plain.actionGeometry(plain.actions().first()).width(),
              scale_by_ppi(12, ppi));
    EXPECT_EQ(wide.actionGeometry(wide.actions().first()).width(), scale_by_ppi(200, ppi));
    EXPECT_EQ(wide.actionGeometry(wide.actions().first()).height(), scale_by_ppi(25, ppi));
    EXPECT_EQ(wide.actionGeometry(separator).height(), scale_by_ppi(10, ppi));
}

TEST_F(MenuUtils, ItemsAreDrawnInTheTheme)
{
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(theme);
        QMenu menu;
        menu.addAction("First");
        QAction *second = menu.addAction("Second");
        menu.addMenu("More")->addAction("Inside");
        menu_utils().init_menu(&menu);
        menus_test::open(menu);
        // Makes the second row the highlighted one without needing a mouse.
        menu.setActiveAction(second);
        const QImage image = menu.grab().toImage();
        const QRect first = menu.actionGeometry(menu.actions().at(0));
        const QRect hot = menu.actionGeometry(second);
        const QRect more = menu.actionGeometry(menu.actions().at(2));
        EXPECT_EQ(pixel(image, first.left() + 5, first.center().y()), rgb_of(colors().window_background())) << theme;
        EXPECT_EQ(pixel(image, hot.left() + 5, hot.center().y()),
                  rgb_of(colors().sheet_card_selected_focus_background()))
            << theme;
        // The chevron stands out: white on the dark theme, dark on the light one.
        int extreme = qGray(rgb_of(colors().window_background()));
        // Starting from the background's grey, the value can only move towards white on dark and
        // towards black on light, so one strong pixel among the last columns is enough. The rows
        // run up to and including bottom(), because QRect counts that edge as inside.
        for (int x = more.right() - 15; x < more.right(); ++x)
            for (int y = more.top(); y <= more.bottom(); ++y) {
                const int g = qGray(pixel(image, x, y));
                extreme = colors().is_dark() ? std::max(extreme, g) : std::min(extreme, g);
            }
        EXPECT_TRUE(colors().is_dark() ? extreme > 200 : extreme < 100) << theme << " " << extreme;
        menu.hide();
    }
}

TEST_F(MenuUtils, ThemeChangesReachLiveMenus)
{
    auto menu = std::make_unique<QMenu>();
    QMenu kept;
    menu_utils().init_menu(menu.get());
    menu_utils().init_menu(&kept);
    // The first menu dies between init_menu() and theme_changed(), so the walk over the known
    // menus must no longer reach it.
    menu.reset();
    colors().set_theme_silently("dark");
    menu_utils().theme_changed();
    EXPECT_EQ(kept.palette().color(QPalette::Window).rgb(), rgb_of(colors().window_background()));
}

TEST_F(MenuUtils, OnlyAnnouncedMenusAreTrackedUntilTheyHide)
{
    QMenu menu, other;
    menu.addAction("One");
    QMenu *sub = menu.addMenu("Sub");
    sub->addAction("Two");
    other.addAction("Three");
    menu_utils().init_menu(&menu);
    int closed = 0;
    // Starts as a non-null pointer, so the null found at the end must have come from the handler's
    // argument.
    QObject *sender = &menu;
    menu_utils().register_menu_callback(&menu, [&](QObject *s) {
        ++closed;
        sender = s;
        EXPECT_FALSE(menu_utils().is_menu_opened(&menu)) << "the handler sees the menu closed";
    });

    // Shown without an announcement: drawn, never tracked.
    menus_test::open(menu);
    EXPECT_FALSE(menu_utils().is_menu_opened(&menu));
    menu.hide();
    EXPECT_EQ(closed, 0);

    // The announcement comes before the show; it is what lets the next show of this menu count as
    // opened.
    menu_utils().popup_menu(&menu);
    menus_test::open(menu);
    EXPECT_TRUE(menu_utils().is_menu_opened(&menu));
    EXPECT_EQ(menu_utils().opened_menu_count(), 1);
    // A submenu and another menu shown meanwhile do not take the binding.
    menus_test::open(*sub);
    menus_test::open(other);
    EXPECT_EQ(menu_utils().opened_menu_count(), 1);
    EXPECT_FALSE(menu_utils().is_menu_opened(sub));
    sub->hide();
    other.hide();
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(menu_utils().is_menu_opened(&menu));

    menu.hide();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(sender, nullptr);
    EXPECT_EQ(menu_utils().opened_menu_count(), 0);

    // With the handler removed, a full round of announcing, showing and hiding leaves the count at
    // 1.
    menu_utils().unreigster_menu_callback(&menu);
    menu_utils().popup_menu(&menu);
    menus_test::open(menu);
    menu.hide();
    EXPECT_EQ(closed, 1);
}

TEST_F(MenuUtils, AMenuDestroyedWhileOpenCountsAsClosed)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction("One");
    int closed = 0;
    menu_utils().register_menu_callback(menu.get(), [&](QObject *) { ++closed; });
    menu_utils().popup_menu(menu.get());
    menus_test::open(*menu);
    menu.reset();
    EXPECT_EQ(menu_utils().opened_menu_count(), 0);
    // Destruction may or may not call the handler, but it must not call it twice.
    EXPECT_LE(closed, 1);
}

// A menu taller than the screen scrolls; scrolled to its end, the last item
// stands whole above the lower edge, none of it under the scroll arrow.
TEST_F(MenuUtils, AScrolledMenuShowsItsLastItemWhole)
{
    QMenu menu;
    const int available = QGuiApplication::primaryScreen()->availableGeometry().height();
    // Enough rows to overflow: with 1040 px and 25 px rows, 41 would fit and 49 are added, 1225 px
    // before the separators.
    const int rows = available / scale_by_ppi(25, screen_ppi()) + 8;
    for (int i = 0; i < rows; ++i) {
        menu.addAction(QStringLiteral("Item %1").arg(i));
        // Separators are 10 px high, so the scrolled distance is not simply a multiple of the row
        // height.
        if (i % 7 == 3)
            menu.addSeparator();
    }
    menu_utils().init_menu(&menu);
    menus_test::open(menu);
    ASSERT_LE(menu.height(), available);
    QAction *last = menu.actions().last();
    // End moves the selection to the last item, scrolling the menu to its end.
    QTest::keyClick(&menu, Qt::Key_End);
    ASSERT_TRUE(run_events_until([&] { return menu.activeAction() == last; }));
    run_events_for(20);
    const QRect item = menu.actionGeometry(last);
    const int frame = menu.style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu);
    // bottom() is the last row of pixels inside the item, hence the - 1 beside the frame width.
    EXPECT_LE(item.bottom(), menu.height() - 1 - frame) << item.bottom() << " of " << menu.height();
    EXPECT_GE(item.top(), 0);
    // Scrolled to its very end, the menu needs no arrow below.
    const QRect first = menu.actionGeometry(menu.actions().first());
    // A negative top proves that the menu really scrolled; without that the checks above would say
    // little.
    EXPECT_LT(first.top(), 0);
    menu.hide();
}
