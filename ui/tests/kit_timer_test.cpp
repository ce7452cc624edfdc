/*
 * Checks timers, delayed calls and blocking waits, mostly against a test clock that stands in for
 * real time while it exists. That clock moves by advance or, during a blocking wait, by a set
 * step, so exact tick times can be expected. The last test runs on real time and covers a wait
 * begun while the application quits.
 */
#include "core/delay.h"
#include "core/tests/event_loop_wait.h"
#include "ui/kit_timer.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace kit_timer_test {

TEST(KitTimer, TicksFollowTheTestClockInTimeOrder)
{
    TkqTestClock clock(1000);
    QList<std::pair<char, uint64_t>> ticks;
    TkqKitTimer slow(50, [&] { ticks.append({'s', tick_count()}); });
    TkqKitTimer fast(20, [&] { ticks.append({'f', tick_count()}); });
    TkqKitTimer off(10, [&] { ticks.append({'o', tick_count()}); });
    slow.set_enabled(true);
    fast.set_enabled(true);
    clock.advance(100);
    // At 1100 both timers are due, and the slow one, enabled first, ticks first. The third was
    // never enabled and leaves no entry.
    const QList<std::pair<char, uint64_t>> expected = {
        {'f', 1020}, {'f', 1040}, {'s', 1050}, {'f', 1060}, {'f', 1080}, {'s', 1100}, {'f', 1100}};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(tick_count(), 1100u);
}

TEST(KitTimer, ATimerFreedByItsOwnTickTicksNoMore)
{
    TkqTestClock clock;
    int ticks = 0;
    std::unique_ptr<TkqKitTimer> timer;
    timer = std::make_unique<TkqKitTimer>(5, [&] {
        // The second tick, at 5 + 5, frees the timer from inside its own callback, with 90 of the
        // 100 still to go.
        if (++ticks == 2)
            timer.reset();
    });
    timer->set_enabled(true);
    clock.advance(100);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer);
}

TEST(KitTimer, DelayedCallsWaitForTheTestClock)
{
    auto clock = std::make_unique<TkqTestClock>();
    bool ran = false;
    delay().run([&] { ran = true; }, 200);
    run_events_for(60);
    EXPECT_FALSE(ran) << "real time must not bring the call due";
    clock->advance(200);
    EXPECT_TRUE(run_events_until([&] { return ran; }));
    clock.reset();
    EXPECT_TRUE(delays_settle());
}

TEST(KitTimer, ABlockingWaitStepsTheTestClock)
{
    TkqTestClock clock(0);
    clock.set_step(10);
    bool done = false;
    TkqKitTimer timer(30, [&] { done = true; });
    timer.set_enabled(true);
    TkqKitWait wait;
    wait.wait_until([&] { return done; });
    EXPECT_TRUE(done);
    // Three steps of 10 bring the timer due, and the wait must not step beyond that.
    EXPECT_EQ(clock.now(), 30u);
}

TEST(KitTimer, ABlockingWaitEndsWhenTheApplicationQuits)
{
    // A window closed while the program quits still runs its animations,
    // each a blocking wait on the real clock.
    int asked = 0;
    bool returned = false;
    QTimer::singleShot(0, [&] {
        QCoreApplication::exit(0);
        TkqKitWait wait;
        // This turns true at the 101st asking, so a count of at most 2 shows that the wait gave up
        // by itself.
        wait.wait_until([&] { return ++asked > 100; });
        returned = true;
    });
    QCoreApplication::exec();
    EXPECT_TRUE(returned);
    EXPECT_LE(asked, 2) << "the wait spun without an event loop";
}

} // namespace kit_timer_test
