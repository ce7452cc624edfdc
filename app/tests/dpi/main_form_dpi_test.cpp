// The main window over two offscreen screens side by side, the second at
// device pixel ratio 1.5: where a saved position is used, what a move to
// the denser screen tells the hosted panel, and the screenshots at 1.5.
#include "app/main_form.h"

#include "ai/views/ai_views_start.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/main_form_shots.h"
#include "core/options.h"
#include "core/text_utils.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/tests/local_folder_fixture.h"
#include "sync/user_mgr.h"
#include "sync/views/login_panel.h"
#include "testing/recording_api_scheduler.h"
#include "testing/sample_library_builder.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/panels.h"

#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace main_form_dpi_test {

// Adds the two screens to the main window fixture, ordered by density: screens[0] is the plain one
// and screens[1] the one at ratio 1.5. The tests rely on these indexes.
class MainFormDpiTest : public main_form_fixture::MainFormFixture
{
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2);
        // Sorting by ratio makes the indexes independent of the order in which the platform lists
        // its screens.
        std::sort(screens.begin(), screens.end(), [](const QScreen *a, const QScreen *b) {
            return a->devicePixelRatio() < b->devicePixelRatio();
        });
    }
    // The offset counts from the screen's own top left corner. If the move alone has not changed
    // the window's screen, it is set outright; the queued calls then run, so the delayed last step
    // of a density change is done on return.
    void move_to(QScreen *screen, QPoint offset = QPoint(50, 50))
    {
        form->move(screen->geometry().topLeft() + offset);
        if (form->windowHandle()->screen() != screen)
            form->windowHandle()->setScreen(screen);
        ASSERT_TRUE(run_queued_calls());
    }

    QList<QScreen *> screens;
};

TEST_F(MainFormDpiTest, ASavedPositionIsUsedOnlyWhenItFitsTheScreenItStartsOn)
{
    const QRect dense = screens[1]->geometry();
    const QRect plain_area = QGuiApplication::primaryScreen()->availableGeometry();
    // What the window falls back to when its saved position is refused, worked out from the
    // primary screen's work area at 96 PPI.
    const QRect first_start = TMainForm::default_bounds(plain_area, 96);
    // The first case keeps its position; the other three start afresh. A left edge of -3000 with a
    // width of 900 ends at -2101, left of both screens; a window that fills its whole screen is
    // refused, and so is a width of 0.
    const struct {
        const char *name;
        QRect saved;
        QRect expected;
        QScreen *screen;
    } cases[] = {
        {"on the dense screen",
         QRect(dense.left() + 40, 60, 900, 700),
         QRect(dense.left() + 40, 60, 900, 700),
         screens[1]},
        {"off every screen", QRect(-3000, 60, 900, 700), first_start, QGuiApplication::primaryScreen()},
        {"as large as its screen", dense, first_start, QGuiApplication::primaryScreen()},
        {"no width", QRect(100, 60, 0, 700), first_start, QGuiApplication::primaryScreen()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Saved before the form starts, since the position is used at the start. The form is
        // dropped after each case so that the next one starts with its own position.
        db().save_info(QStringLiteral("window_pos"), rect_to_text(c.saved));
        TMainForm &f = started_form(true);
        EXPECT_EQ(f.geometry(), c.expected);
        EXPECT_EQ(f.screen(), c.screen);
        form.reset();
    }
}

TEST_F(MainFormDpiTest, MovingToTheDenserScreenTellsThePanelOnceAndKeepsTheLogicalMinimum)
{
    db().save_info(QStringLiteral("window_pos"), rect_to_text(QRect(50, 50, 900, 700)));
    TMainForm &f = started_form(true);
    ASSERT_EQ(f.devicePixelRatioF(), 1.0);
    // Forgets what starting up logged, so the lists below hold just the steps of the move.
    log.clear();
    f.windowHandle()->setScreen(screens[1]);
    // The after step waits for the loop.
    EXPECT_EQ(log, (QStringList{"before_ppi", "ppi_changed"}));
    // Runs the queue and so brings the third step. The window is already on that screen, and the
    // exact list shows that the move does not tell the panel a second time.
    move_to(screens[1]);
    EXPECT_EQ(f.devicePixelRatioF(), 1.5);
    EXPECT_EQ(log, (QStringList{"before_ppi", "ppi_changed", "after_ppi"}));
    // Design pixels stay logical: drawn 1.5 times as large.
    EXPECT_EQ(f.minimumSize(), QSize(480, 480));
    EXPECT_EQ(f.size(), QSize(900, 700));
    // The signed-in user's pictures follow the window's density.
    EXPECT_EQ(TkqUserMgrNeighbours().picture_ppi(), 144);

    // Going from offset 50 to 80 stays on one screen and logs nothing; going back to the plain
    // screen is a density change again and logs the three steps.
    log.clear();
    move_to(screens[1], QPoint(80, 80));
    EXPECT_TRUE(log.isEmpty());
    move_to(screens[0]);
    EXPECT_EQ(log, (QStringList{"before_ppi", "ppi_changed", "after_ppi"}));
}

TEST_F(MainFormDpiTest, ScreenshotsAtOneAndAHalf)
{
    // An empty string means the library was built. It is filled before the form starts, so that
    // the pictures have something to show.
    ASSERT_EQ(sample_library::build(), QString());
    external_folders().reload();
    start_ai_views();
    set_main_panel_factory(nullptr);
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/main_form");
    const QRect dense = screens[1]->geometry();
    // Leaves 20 pixels free on either side when the screen is narrow: one 1200 wide would give
    // 1160, while any of 1320 or more gives 1280. The left edge lies on the dense screen, so the
    // window starts at ratio 1.5.
    db().save_info(QStringLiteral("window_pos"),
                   rect_to_text(QRect(dense.left() + 20, 20, std::min(1280, dense.width() - 40), 800)));
    started_form(true);
    ASSERT_EQ(form->devicePixelRatioF(), 1.5);
    main_form_shots::write_signed_in_shots(*form, folder, QStringLiteral("_dpr1.5"));
    ASSERT_TRUE(settle());
    // The first window goes before the login panel factory is set, and the second starts with its
    // own saved position. The AI views are finalized after both windows are gone.
    form.reset();

    set_login_panel_factory([](QWidget *owner) { return new TkqLoginPanelPro(owner); });
    db().save_info(QStringLiteral("window_pos"), rect_to_text(QRect(dense.left() + 20, 20, 900, 700)));
    started_form(false);
    ASSERT_EQ(form->devicePixelRatioF(), 1.5);
    main_form_shots::write_sign_in_shots(*form, folder, QStringLiteral("_dpr1.5"));
    form.reset();
    finalize_ai_views();
}

} // namespace main_form_dpi_test
