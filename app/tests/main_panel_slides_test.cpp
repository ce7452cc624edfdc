// The side panes shown and hidden, at once and as slides on the kit's test
// clock, in a plain top-level window standing in for the main window, over
// a real keyed library with the real panes.

#include "app/main_panel.h"
#include "app/main_panel_slides.h"
#include "app/tests/main_panel_fixture.h"
#include "library/database.h"
#include "ui/kit_timer.h"

#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace main_panel_slides_test {

struct FitCase {
    const char *name;
    int pane, cap, half, splitter, other, floor, floor_width, panel;
    int needed, pane_after;
    bool grow;
};

TEST(MainPanelSlidesTest, ShowingAPaneNeedsItsCountedWidthHalfTheEditorAndTheOtherSide)
{
    const FitCase cases[] = {
        {"library: below the floor sets 400 and needs 804", 440, 520, 300, 4, 0, 804, 400, 700, 804, 400, true},
        {"library: below the floor in a wide window still sets 400",
         440,
         520,
         300,
         4,
         0,
         804,
         400,
         1600,
         804,
         400,
         false},
        {"library 600 counts 520 and is narrowed to it", 600, 520, 300, 4, 0, 804, 400, 700, 824, 520, true},
        {"library 600 in a wide window keeps its width", 600, 520, 300, 4, 0, 804, 400, 1600, 824, 600, false},
        {"library beside a shown chat", 440, 520, 300, 4, 304, 804, 400, 1000, 1048, 440, true},
        {"chat: below the floor keeps its width", 250, 300, 300, 4, 0, 804, 0, 700, 804, 250, true},
        {"chat 350 beside the library is narrowed to 300", 350, 300, 300, 4, 444, 804, 0, 900, 1048, 300, true},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TkqPaneFit fit =
            fit_side_pane(c.pane, c.cap, c.half, c.splitter, c.other, c.floor, c.floor_width, c.panel);
        EXPECT_EQ(fit.needed, c.needed);
        EXPECT_EQ(fit.pane_width, c.pane_after);
        EXPECT_EQ(fit.grow, c.grow);
    }
}

class SlidesTest : public main_panel_fixture::MainPanelFixture
{
protected:
    void TearDown() override
    {
        clock.reset();
        free_panel();
        shown_sheet.reset();
        MainPanelFixture::TearDown();
    }
    QString sheet_text() const override
    {
        return QStringLiteral("# Apple harvest\nApples picked early keep well.\n\nThe late ones go to the press: "
                              "a barrel a tree, in a good year.");
    }

    // Loaded, with the sheet open in the editor when asked, then on the
    // test clock.
    void make_loaded_panel(bool with_sheet = false)
    {
        make_panel();
        if (with_sheet) {
            panel->libview()->groups_view()->reload_groups(false);
            ASSERT_TRUE(settle());
            open({"F"});
            panel->libview()->sheets_view()->reload_sheets("a", false, false, false, false);
            run_queued_calls();
            shown_sheet = db().get_single_sheet("a");
            panel->editorview()->set_sheet(shown_sheet.get());
        }
        show_loaded();
        panel->theme_changed();
        panel->place_controls();
        ASSERT_TRUE(settle());
        QApplication::processEvents();
        clock.emplace();
    }
    // The window's width, as the main window lays its panel out.
    void set_width(int w)
    {
        host.resize(w, 800);
        panel->setGeometry(0, 0, w, 800);
    }
    void finish()
    {
        clock->advance(kSideSlideMs);
        run_queued_calls();
    }
    bool sliding() const { return panel->library_sliding() || panel->chat_sliding(); }
    bool lib_shown() const { return !panel->libview()->isHidden(); }
    bool chat_shown() const { return !panel->aichatview()->isHidden(); }
    // A pointer x in the panel, delivered at the splitter where it lies now.
    void mouse(TkqSplitter *splitter, QEvent::Type type, int panel_x)
    {
        const QPointF local = splitter->mapFrom(panel, QPoint(panel_x, 100));
        const bool move = type == QEvent::MouseMove;
        QMouseEvent event(type,
                          local,
                          splitter->mapToGlobal(local),
                          move ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(splitter, &event);
    }

    std::optional<TkqTestClock> clock;
    TkqSheetPtr shown_sheet;
};

// The window grows within its work area: a screen wider than it grows to
// (CTest runs these on a tall and wide one too).
bool screen_wider_than(int width)
{
    return QGuiApplication::primaryScreen()->availableGeometry().width() > width;
}

TEST_F(SlidesTest, AWideLibraryInANarrowWindowIsCountedAt520AndTheWindowGrows)
{
    if (!screen_wider_than(1200))
        GTEST_SKIP() << "the screen is narrower than the window grows";
    host.resize(700, 800);
    make_loaded_panel();
    panel->hide_libview(false);
    panel->hide_aichatview(false, false);
    panel->libview()->resize(600, 800);
    const int half = int(std::lround(panel->editorview()->general_min_width() * 0.5));
    const int needed = std::max(520 + half + 4, 804);
    panel->show_libview(false);
    EXPECT_EQ(panel->libview()->width(), 520 + half + 4 < 804 ? 400 : 520);
    EXPECT_EQ(panel->width(), needed);
    EXPECT_EQ(host.width(), needed);
    EXPECT_TRUE(lib_shown());
    EXPECT_EQ(panel->editorview()->x(), panel->libview()->width() + 4);
}

TEST_F(SlidesTest, AWindowGrownForAPaneMovesBackOntoTheScreenButNotPastItsLeftEdge)
{
    if (!screen_wider_than(1200))
        GTEST_SKIP() << "the screen is narrower than the window grows";
    // Frameless, as the main window is: its geometry is the window's.
    host.setWindowFlags(Qt::FramelessWindowHint);
    make_loaded_panel();
    const QRect area = host.screen()->availableGeometry();
    for (const int left : {area.right() + 1 - 700, area.left()}) {
        SCOPED_TRACE(left);
        panel->hide_libview(false);
        panel->hide_aichatview(false, false);
        set_width(700);
        host.move(left, area.top() + 10);
        panel->show_libview(false);
        ASSERT_GT(host.width(), 700);
        EXPECT_EQ(host.x(), std::clamp(area.right() + 1 - host.width(), area.left(), left));
        EXPECT_EQ(host.y(), area.top() + 10);
    }
}

TEST_F(SlidesTest, NarrowingHidesTheLibraryThenTheChatAndWideningBringsThemBackInReverse)
{
    make_loaded_panel();
    const int p08 = int(0.8 * panel->editorview()->prefer_min_width());
    // The editor a little narrower than 0.8 of its preferred width.
    const int narrow = 440 + 4 + 300 + 4 + p08 - 20;
    set_width(narrow);
    panel->check_sizing_width_dec(narrow);
    EXPECT_TRUE(panel->animating_hide_lib());
    // The chat waits for the library's slide.
    const int narrower = 300 + 4 + p08 - 20;
    set_width(narrower);
    panel->check_sizing_width_dec(narrower);
    EXPECT_TRUE(chat_shown());
    finish();
    EXPECT_FALSE(lib_shown());
    // No further resize needed: the end of the library's slide finds the
    // editor still too narrow.
    EXPECT_FALSE(chat_shown());
    EXPECT_FALSE(sliding()) << "the chat goes at once";

    // Widening: the chat first, at once; then the library, sliding.
    const int wide = 440 + p08 + 20;
    set_width(wide);
    panel->check_sizing_width_inc(wide);
    EXPECT_TRUE(chat_shown());
    EXPECT_FALSE(lib_shown());
    EXPECT_FALSE(sliding());
    panel->check_sizing_width_inc(panel->width());
    EXPECT_TRUE(panel->animating_show_lib());
    finish();
    EXPECT_TRUE(lib_shown());
    EXPECT_TRUE(chat_shown());

    // Hidden by hand, the library stays hidden however wide the window.
    panel->switch_library();
    finish();
    ASSERT_FALSE(lib_shown());
    set_width(1800);
    panel->check_sizing_width_inc(1800);
    panel->check_sizing_width_inc(1800);
    EXPECT_FALSE(lib_shown());
    EXPECT_FALSE(sliding());
}

TEST_F(SlidesTest, AWindowMadeSmallAtOnceKeepsTheEditorUsableAndAWideOneBringsThePanesBack)
{
    make_loaded_panel();
    // The least the editor keeps: what showing a pane may leave it.
    const int least = int(std::lround(panel->editorview()->general_min_width() * 0.5));
    const struct {
        const char *name;
        int width;
        bool lib, chat;
    } cases[] = {
        {"roomy", 1400, true, true},
        {"only the library gives way", 440 + 4 + 300 + 4 + least - 20, false, true},
        // The chat goes too unless the editor has its room beside it.
        {"640 x 480", 640, false, 640 - 300 - 4 >= least},
        {"480, the smallest window", 480, false, false},
        {"wide again: both back", 1800, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set_width(c.width);
        panel->fit_side_panes();
        EXPECT_FALSE(sliding()) << "nothing follows a jump to finish a slide";
        EXPECT_EQ(lib_shown(), c.lib);
        EXPECT_EQ(chat_shown(), c.chat);
        EXPECT_EQ(host.width(), c.width) << "the window is never made wider";
        EXPECT_GE(panel->editorview()->width(), std::min(least, c.width));
    }

    // Hidden by hand, a pane stays hidden when the window widens again.
    panel->switch_aichat();
    finish();
    ASSERT_FALSE(chat_shown());
    set_width(480);
    panel->fit_side_panes();
    EXPECT_FALSE(lib_shown());
    set_width(1800);
    panel->fit_side_panes();
    EXPECT_TRUE(lib_shown());
    EXPECT_FALSE(chat_shown());
}

TEST_F(SlidesTest, AWindowDraggedSmallThenWideBringsBothPanesBackAndCtrl1HidesTheLibrary)
{
    make_loaded_panel();
    // The right edge dragged in steps to 640, then out to 1380, while the
    // slides it starts run on.
    const auto drag = [&](int from, int to) {
        const int step = from < to ? 20 : -20;
        for (int w = from; w != to; w += step) {
            const int next = std::abs(to - w) < 20 ? to : w + step;
            if (step < 0)
                panel->check_sizing_width_dec(next);
            else
                panel->check_sizing_width_inc(next);
            set_width(next);
            clock->advance(40);
            run_queued_calls();
        }
        finish();
    };
    drag(1400, 640);
    EXPECT_FALSE(lib_shown());
    drag(640, 1380);
    EXPECT_FALSE(sliding());
    EXPECT_TRUE(lib_shown());
    EXPECT_TRUE(chat_shown());
    EXPECT_TRUE(panel->libview()->isVisible());
    EXPECT_GT(panel->libview()->width(), 0);
    EXPECT_EQ(panel->editorview()->x(), panel->libview()->width() + 4);
    // The first toggle hides the library at once.
    panel->switch_library();
    finish();
    EXPECT_FALSE(lib_shown());
    EXPECT_EQ(panel->editorview()->x(), 0);
}

// The main window lays its panel out at every change of width and lets the
// panes give way or come back.
class LaysOutLikeTheMainWindow : public QObject
{
public:
    explicit LaysOutLikeTheMainWindow(TkqMainPanel *panel) : m_panel(panel) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *window = static_cast<QWidget *>(watched);
            m_panel->setGeometry(0, 0, window->width(), window->height());
            m_panel->fit_side_panes();
        }
        return false;
    }

private:
    TkqMainPanel *m_panel;
};

// Ctrl+1 in a window made small: the window grows for the library alone and
// the editor keeps its room; hiding the library gives the room back to the
// chat that gave way.
TEST_F(SlidesTest, TheLibraryShownInASmallWindowGrowsItForItselfAndHidingItBringsTheChatBack)
{
    if (!screen_wider_than(1100))
        GTEST_SKIP() << "the screen is narrower than the window grows";
    make_loaded_panel();
    LaysOutLikeTheMainWindow lays_out(panel);
    host.installEventFilter(&lays_out);
    host.resize(640, 480);
    ASSERT_FALSE(lib_shown());
    ASSERT_FALSE(chat_shown());
    const int least = int(std::lround(panel->editorview()->general_min_width() * 0.5));

    panel->switch_library();
    finish();
    EXPECT_GT(host.width(), 640);
    EXPECT_TRUE(lib_shown());
    EXPECT_FALSE(chat_shown()) << "the chat came back into the library's room";
    EXPECT_GE(panel->editorview()->width(), least);

    panel->switch_library();
    finish();
    EXPECT_FALSE(lib_shown());
    EXPECT_TRUE(chat_shown());
    EXPECT_GE(panel->editorview()->width(), least);
    host.removeEventFilter(&lays_out);
}

// A change of width that comes while a slide runs is not lost: the slide's
// end weighs the window's width as it is then. And a pane hidden by hand
// does not keep one hidden by narrowing from coming back.
TEST_F(SlidesTest, AWidthChangeDuringASlideIsWeighedWhenTheSlideEnds)
{
    make_loaded_panel();
    const int p08 = int(0.8 * panel->editorview()->prefer_min_width());
    const int least = int(std::lround(panel->editorview()->general_min_width() * 0.5));
    const auto lib_room = [&] { return panel->libview()->width() + 4; };
    const auto chat_room = [&] { return panel->aichatview()->width() + 4; };
    const struct {
        const char *name;
        std::function<void()> act;
        bool lib, chat;
    } cases[] = {
        {"widened to 1380 while the library slides out as the window narrows",
         [&] {
             const int narrow = lib_room() + chat_room() + p08 - 20;
             set_width(narrow);
             panel->check_sizing_width_dec(narrow);
             ASSERT_TRUE(panel->animating_hide_lib());
             set_width(1380);
             panel->check_sizing_width_inc(1380);
         },
         true,
         true},
        {"made 480 wide by the window manager while the chat slides out by hand",
         [&] {
             panel->switch_aichat();
             set_width(480);
             panel->fit_side_panes();
         },
         false,
         false},
        {"the chat hidden by hand, the library by narrowing, then widened",
         [&] {
             panel->switch_aichat();
             finish();
             const int narrow = lib_room() + p08 - 20;
             set_width(narrow);
             panel->check_sizing_width_dec(narrow);
             finish();
             ASSERT_FALSE(lib_shown());
             set_width(1380);
             panel->check_sizing_width_inc(1380);
         },
         true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set_width(1400);
        panel->show_libview(false);
        panel->show_aichatview(false);
        c.act();
        finish();
        finish();
        EXPECT_FALSE(sliding());
        EXPECT_EQ(lib_shown(), c.lib);
        EXPECT_EQ(chat_shown(), c.chat);
        EXPECT_GE(panel->editorview()->width(), std::min(least, panel->width()));
        // The first Ctrl+1 acts at once.
        panel->switch_library();
        EXPECT_TRUE(c.lib ? panel->animating_hide_lib() : panel->animating_show_lib());
        finish();
        EXPECT_NE(lib_shown(), c.lib);
    }
}

enum class Slide { none, hide_lib, show_lib, hide_chat, show_chat };

struct WheelCase {
    const char *name;
    bool lib, chat;
    int delta; // positive to the right
    Slide slide;
};

TEST_F(SlidesTest, TheHorizontalWheelHidesOrShowsAPaneBeyondAThreshold)
{
    const WheelCase cases[] = {
        {"left: a shown chat hides", true, true, -120, Slide::hide_chat},
        {"left: both hidden, the library shows", false, false, -120, Slide::show_lib},
        {"left: library shown, chat hidden: nothing", true, false, -120, Slide::none},
        {"right: a shown library hides", true, true, 120, Slide::hide_lib},
        {"right: both hidden, the chat shows", false, false, 120, Slide::show_chat},
        {"left at the threshold: nothing", true, true, -60, Slide::none},
        {"right at the threshold: nothing", true, true, 60, Slide::none},
    };
    make_loaded_panel();
    for (const WheelCase &c : cases) {
        SCOPED_TRACE(c.name);
        panel->show_libview(false);
        panel->show_aichatview(false);
        if (!c.lib)
            panel->hide_libview(false);
        if (!c.chat)
            panel->hide_aichatview(false, false);
        // The toolkit counts a turn to the left as positive.
        QWheelEvent wheel(QPointF(20, 20),
                          panel->editorview()->mapToGlobal(QPointF(20, 20)),
                          QPoint(),
                          QPoint(-c.delta, 0),
                          Qt::NoButton,
                          Qt::NoModifier,
                          Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(panel->editorview(), &wheel);
        EXPECT_EQ(panel->animating_hide_lib(), c.slide == Slide::hide_lib);
        EXPECT_EQ(panel->animating_show_lib(), c.slide == Slide::show_lib);
        EXPECT_EQ(panel->animating_hide_chat(), c.slide == Slide::hide_chat);
        EXPECT_EQ(panel->animating_show_chat(), c.slide == Slide::show_chat);
        finish();
    }

    // Nothing while any slide runs.
    panel->show_libview(false);
    panel->show_aichatview(false);
    panel->switch_library();
    panel->on_mouse_hwheel(-120);
    EXPECT_FALSE(panel->chat_sliding());
    finish();
    EXPECT_TRUE(chat_shown());
}

TEST_F(SlidesTest, SplittersResizeTheirPaneLiveAndTheChatDraggedShutHidesIt)
{
    make_loaded_panel();
    TkqSplitter *lib_splitter = panel->splitter();
    // The library grows with the pointer and stops at its minimum.
    mouse(lib_splitter, QEvent::MouseButtonPress, 442);
    mouse(lib_splitter, QEvent::MouseMove, 502);
    EXPECT_EQ(panel->libview()->width(), 500);
    EXPECT_EQ(lib_splitter->x(), 500);
    EXPECT_EQ(panel->editorview()->x(), 504);
    mouse(lib_splitter, QEvent::MouseMove, 50);
    EXPECT_EQ(panel->libview()->width(), 400);
    mouse(lib_splitter, QEvent::MouseButtonRelease, 50);

    // The chat: one pixel above its minimum is kept.
    TkqSplitter *chat_splitter = panel->splitter2();
    const int w = panel->width();
    const int start = chat_splitter->x() + 2;
    mouse(chat_splitter, QEvent::MouseButtonPress, start);
    mouse(chat_splitter, QEvent::MouseMove, start + 99);
    EXPECT_EQ(panel->aichatview()->width(), 201);
    EXPECT_EQ(chat_splitter->x(), w - 201 - 4);
    // At its minimum it goes, sliding, and will come back 150 wider.
    mouse(chat_splitter, QEvent::MouseMove, start + 100);
    EXPECT_TRUE(panel->animating_hide_chat());
    EXPECT_FALSE(chat_splitter->dragging());
    mouse(chat_splitter, QEvent::MouseButtonRelease, start + 100);
    finish();
    EXPECT_FALSE(chat_shown());
    panel->show_aichatview(false);
    EXPECT_EQ(panel->aichatview()->width(), 200 + 150);
    EXPECT_EQ(panel->aichatview()->x(), w - 350);
}

TEST_F(SlidesTest, IrregularTicksGlideAndTheLastLandsOnTheEndPositions)
{
    make_loaded_panel(true);
    panel->hide_libview(true);
    ASSERT_TRUE(panel->animating_hide_lib());
    const int editor_start = panel->animating_editor_left();
    const int editor_end = panel->animating_end_editor_left();
    EXPECT_EQ(panel->animating_ev_left(), 444);
    EXPECT_NE(editor_start, editor_end);
    int elapsed = 0;
    int last = editor_start;
    for (int step : {3, 1, 17, 40, 2, 95, 61, 79}) {
        clock->advance(step);
        elapsed += step;
        panel->animating_timer_tick(); // a tick late on the timer's grid
        SCOPED_TRACE(elapsed);
        EXPECT_EQ(panel->animating_editor_left(), slide_value(editor_start, editor_end, elapsed));
        EXPECT_EQ(panel->animating_ev_left(), slide_value(444, 0, elapsed));
        EXPECT_TRUE(editor_end < editor_start ? panel->animating_editor_left() <= last
                                              : panel->animating_editor_left() >= last);
        last = panel->animating_editor_left();
    }
    ASSERT_TRUE(panel->animating_hide_lib());
    clock->advance(7);
    run_queued_calls();
    EXPECT_FALSE(panel->animating_hide_lib());
    EXPECT_EQ(panel->animating_editor_left(), editor_end);
    EXPECT_EQ(panel->animating_ev_left(), 0);
    EXPECT_FALSE(lib_shown());
    EXPECT_EQ(panel->editorview()->geometry(), QRect(0, 0, panel->width() - 304, 800));

    // A chat slide started during a library slide restarts the shared clock;
    // both end on the same tick.
    panel->show_libview(true);
    clock->advance(100);
    panel->hide_aichatview(true, false);
    clock->advance(kSideSlideMs - 5);
    EXPECT_TRUE(panel->animating_show_lib());
    EXPECT_TRUE(panel->animating_hide_chat());
    clock->advance(5);
    run_queued_calls();
    EXPECT_FALSE(sliding());
    EXPECT_TRUE(lib_shown());
    EXPECT_FALSE(chat_shown());
    EXPECT_EQ(panel->animating_ev_width(), panel->animating_end_ev_width());
    EXPECT_EQ(panel->editorview()->geometry(), QRect(444, 0, panel->width() - 444, 800));
}

struct ToggleCase {
    const char *name;
    bool first_library;
    bool then_library;
    int then_presses;
    bool waits;     // the second toggle waits for the first slide's end
    bool shown_end; // the first toggled side at the end
};

// A toggle of a side while that side slides would turn the slide around
// mid-way: it acts once the slide ends, so that no key the user pressed
// (a Ctrl+1 as the library is seen coming) is lost.
TEST_F(SlidesTest, AToggleDuringItsOwnSlideActsWhenTheSlideEnds)
{
    const ToggleCase cases[] = {
        {"library during its slide", true, true, 1, true, true},
        {"chat during its slide", false, false, 1, true, true},
        {"chat during the library's slide", true, false, 1, false, false},
        {"library twice during its slide: the second takes the first back", true, true, 2, true, false},
    };
    make_loaded_panel();
    for (const ToggleCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.first_library ? panel->switch_library() : panel->switch_aichat();
        clock->advance(100);
        for (int i = 0; i < c.then_presses; ++i)
            c.then_library ? panel->switch_library() : panel->switch_aichat();
        const bool second_ran = c.then_library != c.first_library && panel->chat_sliding();
        EXPECT_EQ(second_ran, !c.waits);
        EXPECT_TRUE(c.first_library ? panel->animating_hide_lib() : panel->animating_hide_chat())
            << "the first slide goes on";
        finish();
        if (c.waits && c.shown_end)
            EXPECT_TRUE(c.first_library ? panel->animating_show_lib() : panel->animating_show_chat());
        finish();
        EXPECT_FALSE(sliding());
        EXPECT_EQ(c.first_library ? lib_shown() : chat_shown(), c.shown_end);
        panel->show_libview(false);
        panel->show_aichatview(false);
    }
}

TEST_F(SlidesTest, APanelFreedDuringASlideLeavesNothingTicking)
{
    make_loaded_panel();
    panel->hide_libview(true);
    panel->hide_aichatview(true, false);
    panel->uninit();
    EXPECT_FALSE(sliding());
    clock->advance(kSideSlideMs);
    run_queued_calls();
    QWheelEvent wheel(QPointF(20, 20),
                      QPointF(320, 320),
                      QPoint(),
                      QPoint(120, 0),
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(panel, &wheel);
    EXPECT_FALSE(panel->grab().isNull());
}

TEST_F(SlidesTest, ScreenshotsOfTheSlides)
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/main_panel");
    QDir().mkpath(folder);
    make_loaded_panel(true);
    panel->hide_libview(true);
    for (int at : {0, 150, 300}) {
        if (at > 0)
            clock->advance(150);
        run_queued_calls();
        QApplication::processEvents();
        EXPECT_TRUE(host.grab().toImage().save(folder + QStringLiteral("/slide_library_%1ms.png").arg(at)));
    }
    EXPECT_FALSE(lib_shown());
    panel->show_libview(false);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        images().reload_for_theme();
        panel->theme_changed();
        panel->place_controls();
        QApplication::processEvents();
        panel->hide_aichatview(true, false);
        clock->advance(150);
        QApplication::processEvents();
        EXPECT_TRUE(
            host.grab().toImage().save(folder + QStringLiteral("/slide_chat_half_%1.png").arg(QLatin1String(theme))));
        finish();
        panel->show_aichatview(false);
    }
}

} // namespace main_panel_slides_test
