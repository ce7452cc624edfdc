#include "core/delay.h"
#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "core/window_message.h"
#include "ui/kit_timer.h"
#include "ui/menu_bar.h"
#include "ui/menus.h"

#include <QtGui/QCursor>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace menu_bar_test {

// The window the bar stands in a title bar for: it answers whether it is in
// full screen and counts the requests to toggle it.
class Host : public QWidget
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == TkqWindowMessageEvent::event_type()) {
            auto *message = static_cast<TkqWindowMessageEvent *>(event);
            if (message->msg() == MSG_GET_FULLSCREEN)
                message->set_result(full_screen ? 1 : 0);
            else if (message->msg() == MSG_TOGGLE_FULLSCREEN)
                ++toggles;
            return true;
        }
        return QWidget::event(event);
    }

    bool full_screen = false;
    int toggles = 0;
};

// A move with the left button held.
void drag_to(QWidget *widget, QPoint local)
{
    QMouseEvent move(QEvent::MouseMove,
                     QPointF(local),
                     QPointF(widget->mapToGlobal(local)),
                     Qt::NoButton,
                     Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Runs once, at the first step of the bar's slide.
class OnFirstMove : public QObject
{
public:
    OnFirstMove(QWidget *widget, std::function<void()> act) : m_act(std::move(act))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move && !ran) {
            ran = true;
            m_act();
        }
        return false;
    }

    bool ran = false;

private:
    std::function<void()> m_act;
};

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        clock = std::make_unique<TkqTestClock>();
        host.setGeometry(100, 100, 800, 300);
        bar = new TkqMenuBar(&host, &host, &host);
        bar->setGeometry(0, 0, 800, 32);
        bar->on_hide = [this](QObject *) { ++hides; };
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        bar->show_me_immediatelly();
        point_at(QPoint(400, 10));
    }

    void TearDown() override
    {
        delete bar;
        clock.reset();
        EXPECT_TRUE(delays_settle());
        reset_menu_utils();
    }

    // The enter and leave events the move brings are handled before the test
    // goes on.
    void point_at(QPoint in_bar)
    {
        QCursor::setPos(bar->mapToGlobal(in_bar));
        ASSERT_TRUE(run_queued_calls());
    }

    // The scheduled hide has run (and slid the bar away or not).
    bool hide_ran()
    {
        clock->advance(1000);
        return run_events_until([&] { return !bar->hiding(); });
    }

    std::unique_ptr<TkqTestClock> clock;
    Host host;
    TkqMenuBar *bar = nullptr;
    int hides = 0;
};

} // namespace menu_bar_test

using MenuBar = menu_bar_test::Fixture;

TEST(MenuBarRules, CaptionButtonsFromTheRightEdge)
{
    const TkqMenuBarButtonRects with = menu_bar_button_rects(800, 32, 40, true);
    EXPECT_EQ(with.close, QRect(760, 0, 40, 32));
    EXPECT_EQ(with.max, QRect(720, 0, 40, 32));
    EXPECT_EQ(with.min, QRect(680, 0, 40, 32));
    EXPECT_EQ(with.hide_right, QRect(620, 0, 40, 32));
    EXPECT_EQ(with.hide_left, QRect(580, 0, 40, 32));
    // Without minimize the pane buttons move one button to the right.
    const TkqMenuBarButtonRects without = menu_bar_button_rects(800, 32, 40, false);
    EXPECT_EQ(without.min, with.min);
    EXPECT_EQ(without.hide_right, with.hide_right.translated(40, 0));
    EXPECT_EQ(without.hide_left, with.hide_left.translated(40, 0));
}

TEST_F(MenuBar, ThePointerInTheStripAboveKeepsTheBar)
{
    point_at(QPoint(400, -1));
    clock->advance(500);
    EXPECT_FALSE(bar->hiding());
    point_at(QPoint(400, -2));
    clock->advance(500);
    EXPECT_FALSE(bar->hiding());

    point_at(QPoint(400, -3));
    clock->advance(500);
    EXPECT_TRUE(bar->hiding());
    ASSERT_TRUE(hide_ran());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(hides, 1);
}

TEST_F(MenuBar, AnOpenMenuKeepsTheBarAndItsCloseChecksAgain)
{
    QMenu menu;
    menu.addAction("New Sheet");
    menu_utils().init_menu(&menu);
    bar->set_menus({&menu}, {"File"});
    QObject *clicked = nullptr;
    bar->OnMenuClick = [&](QObject *sender) { clicked = sender; };

    point_at(QPoint(400, 200));
    clock->advance(500);
    ASSERT_TRUE(bar->hiding());
    menu.popup(QPoint(600, 600));
    ASSERT_TRUE(run_events_until([&] { return menu.isVisible(); }));
    EXPECT_EQ(clicked, &menu);
    EXPECT_TRUE(menu_utils().is_menu_opened(&menu));
    EXPECT_TRUE(bar->buttons().first()->highlighted());

    ASSERT_TRUE(hide_ran());
    EXPECT_TRUE(bar->isVisible()) << "an open menu keeps the bar";
    EXPECT_EQ(hides, 0);

    point_at(QPoint(400, 200));
    menu.hide();
    EXPECT_TRUE(bar->hiding()) << "the close schedules a new check";
    ASSERT_TRUE(hide_ran());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(hides, 1);
}

// The pointer left the title while its menu held the pointer: once the
// menu closes the title is no longer lit.
TEST_F(MenuBar, AClosedMenuLeavesNoTitleLit)
{
    QMenu menu;
    menu.addAction("New Sheet");
    menu_utils().init_menu(&menu);
    bar->set_menus({&menu}, {"File"});
    TkqToolButton *title = bar->buttons().first();
    point_at(title->geometry().center());
    menu.popup(QPoint(600, 600));
    ASSERT_TRUE(run_events_until([&] { return menu.isVisible(); }));
    point_at(QPoint(title->geometry().right() + 200, 12));
    menu.hide();
    ASSERT_TRUE(run_events_until([&] { return !menu_utils().is_menu_opened(&menu); }));
    // The window system never told the title that the pointer left it.
    title->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_FALSE(title->highlighted());
    point_at(title->geometry().center());
    EXPECT_TRUE(title->highlighted());
}

TEST_F(MenuBar, APressOnAnotherTitleSwitchesToItsMenu)
{
    QMenu file, edit;
    file.addAction("New Sheet");
    edit.addAction("Undo");
    for (QMenu *menu : {&file, &edit})
        menu_utils().init_menu(menu);
    bar->set_menus({&file, &edit}, {"File", "Edit"});
    TkqToolButton *edit_title = bar->buttons().at(1);

    // Each menu runs its own loop: the test goes on from timers.
    bool edit_opened = false;
    bool file_lit = true;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (edit.isVisible()) {
            edit_opened = true;
            // The window system may never tell the File title that the
            // pointer left it while the menus held the pointer.
            bar->buttons().at(0)->setAttribute(Qt::WA_UnderMouse, true);
            file_lit = bar->buttons().at(0)->highlighted();
            edit.hide();
        }
    });
    watcher.start();
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(run_events_until([&] { return file.isVisible(); }));
        // As the window system delivers it: to the open popup.
        const QPoint at = edit_title->mapToGlobal(edit_title->rect().center());
        QTest::mousePress(file.windowHandle(), Qt::LeftButton, {}, file.windowHandle()->mapFromGlobal(at));
    });
    // Dropped down by a key, as Alt does: no press opened it.
    bar->buttons().at(0)->showMenu();
    EXPECT_FALSE(file.isVisible());
    EXPECT_TRUE(run_events_until([&] { return edit_opened; }, 3000));
    EXPECT_FALSE(file_lit) << "only the open menu's title is lit";
    // The button goes up again, for the tests after this one.
    QTest::mouseRelease(host.windowHandle(), Qt::LeftButton, {}, host.mapFromGlobal(edit_title->mapToGlobal(QPoint())));
}

TEST_F(MenuBar, ReturningBeforeTheDelayCancelsTheHide)
{
    point_at(QPoint(400, 200));
    clock->advance(500);
    ASSERT_TRUE(bar->hiding());
    point_at(QPoint(400, 10));
    EXPECT_FALSE(bar->hiding());
    clock->advance(1500);
    run_events_for(30);
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(MenuBar, InFullScreenTheBarLeavesItInsteadOfMaximizingOrMoving)
{
    host.full_screen = true;
    const QPoint max = bar->button_rects().max.center();
    QTest::mouseClick(bar, Qt::LeftButton, {}, max);
    ASSERT_TRUE(run_events_until([&] { return host.toggles == 1; }));
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(300, 15));
    ASSERT_TRUE(run_events_until([&] { return host.toggles == 2; }));
    run_events_for(20);
    EXPECT_FALSE(host.isMaximized());

    struct Case {
        bool full_screen;
        QPoint press;
        bool moves;
    };
    for (const Case &c : {Case{true, {300, 15}, false}, Case{false, {300, 3}, false}, Case{false, {300, 15}, true}}) {
        host.full_screen = c.full_screen;
        const QPoint start = host.pos();
        QTest::mousePress(bar, Qt::LeftButton, {}, c.press);
        menu_bar_test::drag_to(bar, c.press + QPoint(40, 15));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, c.press + QPoint(40, 15));
        EXPECT_EQ(host.pos(), c.moves ? start + QPoint(40, 15) : start) << "press at " << c.press.y();
    }
    EXPECT_EQ(host.toggles, 2);
}

TEST_F(MenuBar, CaptionButtonsCommandTheWindow)
{
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->button_rects().max.center());
    ASSERT_TRUE(run_events_until([&] { return host.isMaximized(); }));
    bar->setGeometry(0, 0, 800, 32);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->button_rects().max.center());
    ASSERT_TRUE(run_events_until([&] { return !host.isMaximized(); }));
    // Released outside the pressed button: nothing.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->button_rects().close.center());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, 20));
    run_events_for(20);
    EXPECT_TRUE(host.isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->button_rects().close.center());
    EXPECT_TRUE(run_events_until([&] { return !host.isVisible(); }));
}

TEST_F(MenuBar, ASecondSetMenusLeavesOnlyItsButtons)
{
    QMenu a, b, c;
    bar->set_menus({&a, &b}, {"File", "Edit"});
    bar->set_menus({&c}, {"View"});
    int clicks = 0;
    bar->OnMenuClick = [&](QObject *) { ++clicks; };
    ASSERT_EQ(bar->buttons().size(), 1);
    EXPECT_EQ(bar->findChildren<TkqToolButton *>().size(), 1);
    EXPECT_EQ(bar->buttons().first()->menu(), &c);
    EXPECT_EQ(bar->buttons().first()->text(), "  View");
    emit a.aboutToShow();
    EXPECT_EQ(clicks, 0);
    emit c.aboutToShow();
    EXPECT_EQ(clicks, 1);
}

TEST_F(MenuBar, AForcedHideSlidesAwayAtOnce)
{
    int shows = 0;
    bar->on_show = [&](QObject *) { ++shows; };
    bar->hide_me_force();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(bar->y(), -33);
    bar->show_me_immediatelly();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->y(), 0);
    EXPECT_EQ(shows, 1);
}

TEST_F(MenuBar, AForcedHideDoesNotWaitForAHideTheLeavingPointerBegan)
{
    point_at(QPoint(400, 200));
    clock->advance(500);
    ASSERT_TRUE(bar->hiding());
    ASSERT_TRUE(bar->isVisible());
    bar->hide_me_force();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(hides, 1);
    ASSERT_TRUE(hide_ran());
    EXPECT_EQ(hides, 1);
}

// The find bar or a notice takes the top with the pointer resting where
// the bar was: the bar stays away until its host shows it again.
TEST_F(MenuBar, AForcedHideUnderThePointerIsNotUndoneByIt)
{
    point_at(QPoint(400, 10));
    bar->hide_me_force();
    ASSERT_FALSE(bar->isVisible());
    ASSERT_TRUE(run_queued_calls());
    clock->advance(1500);
    run_events_for(30);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(bar->hiding());
    bar->show_me_immediatelly();
    EXPECT_TRUE(bar->isVisible());
}

// The same when the pointer's own hide is sliding the bar away at the time,
// and the pointer comes back meanwhile.
TEST_F(MenuBar, AForcedHideDuringTheSlideIsNotUndoneByThePointer)
{
    point_at(QPoint(400, 200));
    clock->advance(500);
    ASSERT_TRUE(bar->hiding());
    menu_bar_test::OnFirstMove force(bar, [this] {
        bar->hide_me_force();
        QCursor::setPos(host.mapToGlobal(QPoint(400, 10)));
    });
    ASSERT_TRUE(hide_ran());
    ASSERT_TRUE(force.ran);
    ASSERT_TRUE(run_queued_calls());
    clock->advance(1500);
    run_events_for(30);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(hides, 1);
}

TEST(WindowMessage, SentMessagesAnswerAndUnhandledOnesAnswerZero)
{
    menu_bar_test::Host host;
    QObject plain;
    EXPECT_EQ(send_window_message(&plain, MSG_GET_FULLSCREEN), 0);
    EXPECT_EQ(send_window_message(nullptr, MSG_GET_FULLSCREEN), 0);
    host.full_screen = true;
    EXPECT_EQ(send_window_message(&host, MSG_GET_FULLSCREEN), 1);
    post_window_message(&host, MSG_TOGGLE_FULLSCREEN);
    EXPECT_EQ(host.toggles, 0) << "posted messages arrive later";
    EXPECT_TRUE(run_events_until([&] { return host.toggles == 1; }));
}
