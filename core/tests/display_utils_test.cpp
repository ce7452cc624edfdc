/*
 * Checks the display helpers in groups: version rules, scaling, colours, the system look and the
 * stacking of windows. The first groups are mostly plain calculations with pinned results. The
 * later ones change the application palette or show real windows, and run the event loop where a
 * result arrives by event. Tests that set the palette create a PaletteGuard first.
 */
#include "core/display_utils.h"
#include "core/system_theme_watcher.h"
#include "core/tests/event_loop_wait.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include "testing/palette_guard.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace display_utils_test {

namespace {

TkqWindowsVersion version(int major, int minor, int build, bool nt = true)
{
    TkqWindowsVersion v;
    v.nt_platform = nt;
    v.major = major;
    v.minor = minor;
    v.build = build;
    return v;
}

// Starts from the current palette and changes three roles. Base gets the window colour too, so a
// reader of either background role sees the same darkness.
QPalette palette_with(QColor window, QColor text)
{
    QPalette p = QGuiApplication::palette();
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, window);
    return p;
}

} // namespace

TEST(WindowsVersion, RulesOnExplicitVersions)
{
    // Each flag means "this version or later", so the true values in a row fill up from the left
    // as the build grows. The last row repeats the build before it but is not an NT platform,
    // which must turn every answer to false.
    struct Case {
        TkqWindowsVersion v;
        bool win8, w1607, w1803, w11, w24h2;
    } cases[] = {
        {version(6, 1, 7601), false, false, false, false, false}, // Windows 7
        {version(6, 2, 9200), true, false, false, false, false},  // Windows 8
        {version(10, 0, 14393), true, true, false, false, false}, // 1607
        {version(10, 0, 19045), true, true, true, false, false},  // 22H2
        {version(10, 0, 22000), true, true, true, true, false},   // Windows 11
        {version(10, 0, 26100), true, true, true, true, true},    // 24H2
        {version(10, 0, 26100, false), false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v.build);
        EXPECT_EQ(is_win8_or_later(c.v), c.win8);
        EXPECT_EQ(is_win10_1607_or_later(c.v), c.w1607);
        EXPECT_EQ(is_win10_1803_or_later(c.v), c.w1803);
        EXPECT_EQ(is_win11(c.v), c.w11);
        EXPECT_EQ(is_win11_24h2_or_later(c.v), c.w24h2);
    }
}

// Called without a version, every rule must answer yes, so code that branches on them takes the
// newest path.
TEST(WindowsVersion, ProgramTakesTheCurrentBranchEverywhere)
{
    EXPECT_TRUE(is_win8_or_later());
    EXPECT_TRUE(is_win10_1607_or_later());
    EXPECT_TRUE(is_win10_1803_or_later());
    EXPECT_TRUE(is_win11());
    EXPECT_TRUE(is_win11_24h2_or_later());
}

TEST(DpiScaling, RoundsHalvesToEven)
{
    // The ties decide this test: 2.5 goes down to 2 while 3.5 goes up to 4, where rounding halves
    // up would give 3 and 4.
    struct Case {
        double value;
        int expected;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {22.5, 22}, {18.75, 19}, {0.49, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(round_half_even(c.value), c.expected) << c.value;
}

TEST(DpiScaling, ScalesDesignPixelsByPpi)
{
    // A design pixel is 1/96 inch, so 15 at 144 ppi is 15 * 144 / 96 = 22.5 and falls to the even
    // 22. On the way back, 15 at 192 ppi is 7.5 and rises to the even 8.
    EXPECT_EQ(scale_by_ppi(15, 144), 22); // 22.5
    EXPECT_EQ(scale_by_ppi(15, 120), 19); // 18.75
    EXPECT_EQ(scale_by_ppi(15, 96), 15);
    EXPECT_EQ(unscale_by_ppi(45, 144), 30);
    EXPECT_EQ(unscale_by_ppi(33, 144), 22); // 22
    EXPECT_EQ(unscale_by_ppi(27, 144), 18); // 18 exactly
    EXPECT_EQ(unscale_by_ppi(15, 192), 8);  // 7.5 -> 8
}

TEST(DpiScaling, WithoutFormIntegerUsesScreenAndFloatUses96)
{
    EXPECT_EQ(scale_for_form(100, nullptr), scale_by_ppi(100, screen_ppi()));
    // At 96 ppi the factor is 1, so the fraction must come back unrounded.
    EXPECT_FLOAT_EQ(scale_float_for_form(nullptr, 13.3f), 13.3f);
    EXPECT_EQ(unscale_for_form(30, nullptr), 30);
    EXPECT_FLOAT_EQ(unscale_float_for_form(nullptr, 7.25f), 7.25f);
}

TEST(DpiScaling, FormTakesItsScreensPpi)
{
    QWidget form;
    ASSERT_NE(form.screen(), nullptr);
    // The expected value is taken from the screen the widget is on, so the test does not depend on
    // the resolution of the machine it runs on.
    const int expected = round_half_even(form.screen()->logicalDotsPerInch());
    EXPECT_EQ(form_ppi(&form), expected);
    EXPECT_EQ(monitor_ppi_of_window(&form), expected);
    EXPECT_EQ(scale_for_form(15, &form), scale_by_ppi(15, expected));
    // From 96 ppi upwards the round trip is exact here: scaling is off by at most half a pixel,
    // and dividing by the factor shrinks that error before the second rounding.
    EXPECT_EQ(unscale_for_form(scale_for_form(40, &form), &form), 40);
    EXPECT_GT(primary_ppi(), 0);
    EXPECT_FLOAT_EQ(scale_float_to_primary(96.0f), static_cast<float>(primary_ppi()));
    EXPECT_FLOAT_EQ(unscale_float_from_primary(nullptr, static_cast<float>(primary_ppi())), 96.0f);
}

TEST(Colors, MakeArgbPutsRedFromTheLowByte)
{
    // The colour's bytes run blue, green, red from high to low, while the result runs alpha, red,
    // green, blue. So 0x332211 has red 0x11 and becomes 0x112233 under the alpha byte.
    EXPECT_EQ(make_argb(128, 0x0000FF), 0x80FF0000u);
    EXPECT_EQ(make_argb(255, 0x332211), 0xFF112233u);
    EXPECT_EQ(make_argb(0, 0x00FF00), 0x0000FF00u);
}

TEST(Colors, BlendEndsAndMiddle)
{
    const TColor a = 0x102030, b = 0xF0E0D0;
    // The third argument is the weight of the first colour out of 255: 0 gives all of b and 255
    // all of a.
    EXPECT_EQ(blend_colors(a, b, 0), b);
    EXPECT_EQ(blend_colors(a, b, 255), a);
    // A high byte in the inputs never reaches the result.
    EXPECT_EQ(blend_colors(0x7F000000 | a, b, 255), a);
    // Halfway between 0 and 255 for t = 128/255: 128.
    EXPECT_EQ(blend_colors(0xFFFFFF, 0x000000, 128), 0x808080);
    // t = 0.2: 0.8 * 0 + 0.2 * 5 = 1 per channel.
    EXPECT_EQ(blend_colors(0x050505, 0x000000, 51), 0x010101);
}

TEST(Colors, LuminanceAndContrast)
{
    EXPECT_DOUBLE_EQ(relative_luminance(0x000000), 0.0);
    EXPECT_NEAR(relative_luminance(0xFFFFFF), 1.0, 1e-12);
    // The ratio is (1.0 + 0.05) / (0.0 + 0.05) = 21, and it must not depend on which colour is
    // given first.
    EXPECT_NEAR(contrast_ratio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(0xFFFFFF, 0x000000), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(contrast_ratio(0x3366CC, 0x3366CC), 1.0);
    // Pure red: only the red weight counts.
    EXPECT_NEAR(relative_luminance(0x0000FF), 0.2126, 1e-12);
    // A dark channel below the 0.03928 knee is linear.
    EXPECT_NEAR(relative_luminance(0x000A00), 0.7152 * (10 / 255.0) / 12.92, 1e-12);
}

TEST(Colors, SystemColoursResolveThroughThePalette)
{
    PaletteGuard guard;
    QGuiApplication::setPalette(palette_with(Qt::white, Qt::black));
    // The high byte 0xFF marks a system colour and the low byte is its index: 5 is the window
    // background and 8 the window text. They must be looked up in the palette before any luminance
    // is calculated.
    const TColor sys_window = static_cast<TColor>(0xFF000005u);
    const TColor sys_window_text = static_cast<TColor>(0xFF000008u);
    EXPECT_EQ(resolve_color(sys_window), 0xFFFFFF);
    EXPECT_NEAR(relative_luminance(sys_window), 1.0, 1e-12);
    EXPECT_NEAR(contrast_ratio(sys_window, sys_window_text), 21.0, 1e-9);
}

TEST(SystemLook, DarkModeFollowsThePaletteWithoutPortal)
{
    // No session bus: the portal cannot answer, so the palette decides.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    PaletteGuard guard;
    // A dark window with light text has to count as dark mode, and the reverse as light.
    QGuiApplication::setPalette(palette_with(QColor(0x20, 0x20, 0x20), QColor(0xEE, 0xEE, 0xEE)));
    EXPECT_TRUE(is_system_dark_mode());
    QGuiApplication::setPalette(palette_with(QColor(0xF5, 0xF5, 0xF5), QColor(0x10, 0x10, 0x10)));
    EXPECT_FALSE(is_system_dark_mode());
}

TEST(SystemLook, FrameIsOpaqueBlackWithoutAccentTitleBars)
{
    EXPECT_FALSE(dwm_accent_on_title_bars());
    EXPECT_EQ(window_frame_color(), 0xFF000000u);
    // The shift leaves only the alpha byte, so the colour itself is not fixed by this test.
    EXPECT_EQ(dwm_colorization_argb() >> 24, 0xFFu);
}

TEST(SystemLook, WatcherReportsPaletteChanges)
{
    PaletteGuard guard;
    TkqSystemThemeWatcher watcher;
    int changes = 0;
    QObject::connect(&watcher, &TkqSystemThemeWatcher::system_theme_changed, [&] { ++changes; });
    QGuiApplication::setPalette(palette_with(QColor(0x20, 0x20, 0x20), QColor(0xEE, 0xEE, 0xEE)));
    // Any positive count will do, as the test does not fix how many signals one palette change
    // causes.
    EXPECT_TRUE(run_events_until([&] { return changes > 0; }));
}

TEST(Windows, LastActivatedLiesAbove)
{
    QWidget a, b;
    a.setWindowTitle("a");
    b.setWindowTitle("b");
    a.show();
    b.show();
    // The first call starts recording activations.
    EXPECT_GE(count_windows_below(&a), -1);

    a.activateWindow();
    a.windowHandle()->requestActivate();
    // Activation is only a request to the window system, so the order is compared after the focus
    // has really moved.
    ASSERT_TRUE(run_events_until([&] { return QGuiApplication::focusWindow() == a.windowHandle(); }));
    EXPECT_GT(count_windows_below(&a), count_windows_below(&b));

    b.windowHandle()->requestActivate();
    ASSERT_TRUE(run_events_until([&] { return QGuiApplication::focusWindow() == b.windowHandle(); }));
    EXPECT_GT(count_windows_below(&b), count_windows_below(&a));

    // A hidden window is not in the stack, which gives -1 just as a null window does.
    b.hide();
    EXPECT_EQ(count_windows_below(&a), -1);
    EXPECT_EQ(count_windows_below(nullptr), -1);
}

TEST(Windows, AWindowShownOrRaisedWithoutActivationComesToTheTop)
{
    QWidget main_window, tool;
    main_window.show();
    EXPECT_GE(count_windows_below(&main_window), -1);
    main_window.windowHandle()->requestActivate();
    ASSERT_TRUE(run_events_until([&] { return QGuiApplication::focusWindow() == main_window.windowHandle(); }));

    // Keeps show() from moving the focus, so the tool window can only reach the top by being
    // shown.
    tool.setAttribute(Qt::WA_ShowWithoutActivating);
    tool.show();
    // No events are run between showing or raising a window and counting, so the recorded order
    // has to change at once.
    EXPECT_GT(count_windows_below(&tool), count_windows_below(&main_window));
    main_window.raise();
    EXPECT_GT(count_windows_below(&main_window), count_windows_below(&tool));
    tool.raise();
    EXPECT_GT(count_windows_below(&tool), count_windows_below(&main_window));
    // The focus never left the main window, so the changes of order above came from show and raise
    // and not from an activation.
    EXPECT_EQ(QGuiApplication::focusWindow(), main_window.windowHandle());
}

} // namespace display_utils_test
