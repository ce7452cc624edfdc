/*
 * Checks timed changes of widget geometry, window opacity and picture frames against exact
 * numbers. Where time matters, a TkqTestClock is created first. Tests of single animations then
 * move it by hand with advance and look at the widget between steps. Group tests call run, which
 * returns once the steps are over or the group is gone, and compare tick_count before and after.
 * The remaining checks cover handlers that force the progress or delete the control or group in
 * the middle of a run.
 */
#include "ui/animate.h"
#include "ui/kit_timer.h"

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace animate_test {

namespace {

// A parent with one child control at (50, 20), 100 x 40.
struct Scene {
    Scene()
    {
        parent.resize(400, 300);
        control = new QWidget(&parent);
        control->setGeometry(50, 20, 100, 40);
    }
    QWidget parent;
    // A QPointer turns null when the control is deleted, which lets a test delete it and then
    // check that it is gone. The parent owns the control otherwise.
    QPointer<QWidget> control;
};

} // namespace

// Nothing is started, so each target is computed from the untouched control, 100 wide at x 50.
// Width 121 adds 21, half of which truncates to 10, giving x 40. For width 79, rounding down would
// give 61 in place of 60.
TEST(Animate, SizeToKeepingTheCentreTruncatesTheHalf)
{
    Scene scene;
    TkqAnimate animate(scene.control);
    animate.size_to(121, 40, true, 100, 0);
    EXPECT_EQ(animate.target(), QRect(40, 20, 121, 40));
    animate.size_to(79, 40, true, 100, 0);
    EXPECT_EQ(animate.target(), QRect(60, 20, 79, 40)) << "-21 div 2 = -10";
    // The right edge stays at 50 + 100 = 150, so x becomes 150 - 130 = 20.
    animate.expand_to_left(130, 100, 0);
    EXPECT_EQ(animate.target(), QRect(20, 20, 130, 40));
}

TEST(Animate, BoundsFollowTheClockAndLandExactly)
{
    TkqTestClock clock;
    Scene scene;
    TkqAnimate animate(scene.control);
    QList<int> completed;
    animate.OnAnimateComplete = [&](TkqAnimate *, int tag) { completed.append(tag); };
    // The last two arguments are the duration, 200 ms, and the tag that OnAnimateComplete hands
    // back.
    animate.change_to(150, 20, 101, 40, 200, 7);
    animate.start();
    clock.advance(50);
    // A quarter: 50 + round(25), 100 + round(0.25) -> 100.
    EXPECT_EQ(scene.control->geometry(), QRect(75, 20, 100, 40));
    clock.advance(100);
    // Three quarters of the time: x is 50 + 75 = 125, and the width 100 + round(0.75) = 101 has
    // already arrived although the animation is still running.
    EXPECT_EQ(scene.control->geometry(), QRect(125, 20, 101, 40));
    EXPECT_TRUE(completed.isEmpty());
    clock.advance(50);
    EXPECT_EQ(scene.control->geometry(), QRect(150, 20, 101, 40));
    EXPECT_EQ(completed, QList<int>{7});
    EXPECT_FALSE(animate.running());
}

TEST(Animate, AProgressForcedToOneJumpsButCompletesOnTime)
{
    TkqTestClock clock;
    Scene scene;
    TkqAnimate animate(scene.control);
    int completions = 0;
    // progress is a reference, so the handler's value replaces the one computed from the clock.
    animate.OnAnimateProgress = [](TkqAnimate *, int, double &progress) { progress = 1; };
    animate.OnAnimateComplete = [&](TkqAnimate *, int) { ++completions; };
    animate.move_to(300, 200, 200, 0);
    animate.start();
    clock.advance(5);
    EXPECT_EQ(scene.control->pos(), QPoint(300, 200));
    // 195 ms have passed in total: the control has long arrived, but completion waits for the full
    // 200.
    clock.advance(190);
    EXPECT_EQ(completions, 0);
    clock.advance(5);
    EXPECT_EQ(completions, 1);
}

TEST(Animate, AFadeRunsOnTheWindowOpacityAndSkipsNonWindows)
{
    TkqTestClock clock;
    QWidget window;
    window.setWindowOpacity(1.0);
    TkqAnimate fade(&window);
    fade.alpha_to(0, 100, 0);
    fade.start();
    clock.advance(50);
    EXPECT_EQ(window_alpha(&window), 128) << "255 + trunc(-127.5)";
    clock.advance(50);
    EXPECT_EQ(window_alpha(&window), 0);

    // Opacity belongs to top-level windows, so a child control has none to fade. The check is that
    // alpha_to leaves its geometry alone.
    Scene scene;
    TkqAnimate not_a_window(scene.control);
    int completions = 0;
    not_a_window.OnAnimateComplete = [&](TkqAnimate *, int) { ++completions; };
    not_a_window.alpha_to(0, 100, 0);
    EXPECT_EQ(scene.control->geometry(), QRect(50, 20, 100, 40));
}

TEST(AnimateGroup, StepsRunInOrderAndRunReturnsAfterTheLast)
{
    TkqTestClock clock;
    Scene scene;
    TkqAnimateGroup group(scene.control);
    group.add_move_animate(10, 10, 100);
    group.add_size_animate(120, 60, false, 50);
    group.add_change_animate(0, 0, 20, 20, 80);
    QList<std::pair<int, uint64_t>> completed;
    group.OnStepComplete = [&](TkqAnimate *, int tag) { completed.append({tag, tick_count()}); };
    const uint64_t start = tick_count();
    group.run();
    ASSERT_EQ(completed.size(), 3);
    // The add calls take no tag; the group numbers its steps from 0 in the order they were added.
    EXPECT_EQ(completed[0].first, 0);
    EXPECT_EQ(completed[1].first, 1);
    EXPECT_EQ(completed[2].first, 2);
    EXPECT_GE(completed[0].second - start, 100u);
    // 100 + 50 + 80 = 230 ms one after the other. The bound is a minimum because a step may end on
    // a timer tick slightly later.
    EXPECT_GE(completed[2].second - start, 230u);
    EXPECT_EQ(scene.control->geometry(), QRect(0, 0, 20, 20));
}

TEST(AnimateGroup, AnEmptyGroupReturnsAtOnce)
{
    TkqTestClock clock;
    Scene scene;
    TkqAnimateGroup group(scene.control);
    const uint64_t start = tick_count();
    group.run();
    // Equal ticks show that run did not wait even for a single timer step.
    EXPECT_EQ(tick_count(), start);
}

// Also run under the address sanitizer: the freed control and group must not
// be touched again.
TEST(AnimateGroup, AHandlerThatFreesTheControlOrTheGroupEndsTheRun)
{
    TkqTestClock clock;
    {
        Scene scene;
        TkqAnimateGroup group(scene.control);
        group.add_move_animate(200, 0, 100);
        group.add_move_animate(0, 0, 100);
        int completions = 0;
        group.OnStepComplete = [&](TkqAnimate *, int) { ++completions; };
        // The first call deletes the control. In later calls the QPointer is null, and deleting
        // null does nothing.
        group.run([&](TkqAnimate *, int, double &) { delete scene.control.data(); });
        EXPECT_FALSE(scene.control);
        EXPECT_EQ(completions, 2) << "a gone control still completes every step";
    }
    {
        Scene scene;
        auto *group = new TkqAnimateGroup(scene.control);
        group->add_move_animate(200, 0, 100);
        // A second call of this handler would delete the group twice, so run must stop calling it
        // after the first.
        group->run([&](TkqAnimate *, int, double &) { delete group; });
        // The unchanged position shows that the handler is called before the control is moved.
        EXPECT_EQ(scene.control->pos(), QPoint(50, 20));
    }
    {
        Scene scene;
        auto *group = new TkqAnimateAsyncGroup;
        group->add_move_animate(scene.control, 200, 0, 100);
        group->add_size_animate(scene.control, 10, 10, true, 100);
        group->run([&](TkqAnimate *, int, double &) { delete group; });
        // Both objects' state is beyond checking here; returning from run is the result.
        SUCCEED();
    }
}

TEST(AnimateAsyncGroup, AnimationsRunSideBySideUntilTheLast)
{
    TkqTestClock clock;
    Scene scene;
    auto *second = new QWidget(&scene.parent);
    second->setGeometry(0, 100, 50, 50);
    QWidget window;
    TkqAnimateAsyncGroup group;
    group.add_move_animate(scene.control, 0, 0, 100);
    group.add_expand_to_left_animate(second, 80, 300);
    group.add_alpha_animate(&window, 51, 200);
    ASSERT_EQ(group.animates().size(), 3u);
    QList<int> tags;
    const uint64_t start = tick_count();
    group.run([&](TkqAnimate *, int tag, double &) {
        if (!tags.contains(tag))
            tags.append(tag);
    });
    // The longest animation sets the time, 300 ms, and not the sum of 600.
    EXPECT_GE(tick_count() - start, 300u);
    EXPECT_EQ(tags, (QList<int>{0, 1, 2}));
    EXPECT_EQ(scene.control->pos(), QPoint(0, 0));
    // The right edge stays at 0 + 50, so x is 50 - 80 = -30.
    EXPECT_EQ(second->geometry(), QRect(-30, 100, 80, 50));
    EXPECT_EQ(window_alpha(&window), 51);
}

TEST(AnimateImages, FramesFollowTheCycleAndLoop)
{
    TkqTestClock clock;
    QList<QPixmap> frames;
    for (int i = 0; i < 12; ++i) {
        // Each frame has its own width, 8 + i, so the view's width tells which one is shown.
        QPixmap frame(8 + i, 8);
        frame.fill(Qt::black);
        frames.append(frame);
    }
    TkqAnimateImagesView view;
    TkqAnimateImages animation(&view, &frames, 1200);
    // 12 frames in 1200 ms give 100 ms per frame; the timer runs at half of that.
    EXPECT_EQ(animation.interval(), 50);
    EXPECT_EQ(animation.cur_idx(), -1);
    animation.start_animate();
    EXPECT_EQ(animation.cur_idx(), 0);
    clock.advance(100);
    // round(100 / 100) = 1, less one, is still frame 0.
    EXPECT_EQ(animation.cur_idx(), 0);
    clock.advance(450);
    EXPECT_EQ(animation.cur_idx(), 5) << "round(5.5) = 6, less one";
    EXPECT_EQ(view.width(), 8 + 5);
    clock.advance(550);
    EXPECT_EQ(animation.cur_idx(), 10);
    clock.advance(50);
    EXPECT_EQ(animation.cur_idx(), 11) << "1150 ms: round(11.5) = 12, less one";
    clock.advance(50);
    EXPECT_EQ(animation.cur_idx(), 11) << "1200 ms: the last frame, and the cycle starts again";
    // 50 ms into the second cycle: round(0.5) = 1, less one, is frame 0 again.
    clock.advance(50);
    EXPECT_EQ(animation.cur_idx(), 0);
    animation.stop_animate();
    clock.advance(500);
    EXPECT_EQ(animation.cur_idx(), 0);
    EXPECT_FALSE(animation.running());
}

} // namespace animate_test
