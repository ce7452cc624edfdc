/*
 * Exercises the delayed-call object that delay() returns: requests go in with a delay in
 * milliseconds, the event loop is run, and counters or lists show which calls ran and in what
 * order. A test must let events run before it checks results, because no call runs inside the
 * request itself. Callbacks capture locals by reference, so each test settles or cancels its
 * requests before those locals go away.
 */
#include "core/delay.h"

#include "core/tests/event_loop_wait.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <atomic>

// Its own namespace: the tests of a folder share translation units.
namespace delay_test {

namespace {

// Destroying the shared instance on both sides of a test keeps pending calls and a disabled state
// from reaching the next one.
class DelayTest : public ::testing::Test
{
protected:
    void SetUp() override { TkqDelay::destroy_instance(); }
    void TearDown() override { TkqDelay::destroy_instance(); }
};

// A plain object and a window-like QObject with a method to schedule.
struct Saver {
    void save() { ++saves; }
    void other() { ++others; }
    int saves = 0;
    int others = 0;
};

// The counter belongs to the test, so it can still be read after the window is deleted.
class Window : public QObject
{
public:
    explicit Window(int *calls) : m_calls(calls) {}
    void relayout() { ++*m_calls; }

private:
    int *m_calls;
};

TEST_F(DelayTest, CallRunsLaterOnTheMainThreadAndStopsTheTimer)
{
    // Negative delays must act like 0: the call is still deferred to the event loop, and its
    // earliest time is the time of the request.
    for (qint32 after_ms : {0, -1, -100000, 20}) {
        SCOPED_TRACE(after_ms);
        int calls = 0;
        const uint64_t requested = tick_count();
        uint64_t ran_at = 0;
        delay().run(
            [&] {
                ++calls;
                ran_at = tick_count();
            },
            after_ms);
        // Checked before any event is processed, so a call made directly from run would show up
        // here.
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(delay().timer_enabled());
        ASSERT_TRUE(delays_settle());
        EXPECT_EQ(calls, 1);
        EXPECT_GE(ran_at, requested + std::max(after_ms, 0));
    }
}

TEST_F(DelayTest, CallsRunInDueOrderAndEarlierRequestsFirstWithinATick)
{
    // The later call is requested first, so an order that merely followed the requests would fail.
    QStringList order;
    uint64_t start = tick_count();
    QList<uint64_t> ran_after;
    delay().run(
        [&] {
            order << "late";
            ran_after << tick_count() - start;
        },
        100);
    delay().run(
        [&] {
            order << "early";
            ran_after << tick_count() - start;
        },
        50);
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(order, (QStringList{"early", "late"}));
    // value() gives 0 for a missing entry, so a call that never ran fails the comparison instead
    // of reading past the list.
    EXPECT_GE(ran_after.value(0), 50u);
    EXPECT_GE(ran_after.value(1), 100u);

    // Both due at the first tick (10 ms away): the earlier request runs
    // first although it is due later.
    order.clear();
    delay().run([&] { order << "first requested"; }, 5);
    delay().run([&] { order << "second requested"; }, 0);
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(order, (QStringList{"first requested", "second requested"}));
}

TEST_F(DelayTest, ASteadyStreamOfRequestsDoesNotHoldBackDueCalls)
{
    bool due_ran = false;
    delay().run([&] { due_ran = true; }, 0);
    // New requests faster than the tick interval, as typing produces them,
    // for many times the interval; the due call must not wait for a pause.
    int requests = 0;
    // The condition itself makes a new request each time it is evaluated. If every request
    // restarted the timer, the due call would be pushed back again and again, and the loop would
    // end at 150 requests with due_ran still false.
    run_events_until([&] {
        delay().run([] {}, 1000);
        return due_ran || ++requests >= 150;
    });
    EXPECT_TRUE(due_ran);
    delay().cancel();
    ASSERT_TRUE(delays_settle());
}

TEST_F(DelayTest, CancelThenRunDebouncesRepeatedRequests)
{
    Saver saver;
    // Each pass cancels a request that is about 15 ms into its 40 ms delay and makes a new one.
    // Only the last survives, so five edits lead to a single save.
    for (int edit = 0; edit < 5; ++edit) {
        delay().cancel(&saver, &Saver::save);
        delay().run(&saver, &Saver::save, 40);
        run_events_for(15);
    }
    EXPECT_EQ(saver.saves, 0);
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(saver.saves, 1);
}

TEST_F(DelayTest, CancelByMethodOnlyHitsThatMethodOnThatObject)
{
    // The derived type inherits both methods, so the calls on c pair a derived object with a base
    // class method pointer. Cancelling must find such a pair just as it does for a plain Saver.
    struct AutoSaver : Saver {};
    Saver a;
    Saver b;
    AutoSaver c;
    delay().run(&a, &Saver::save, 0);
    delay().run(&a, &Saver::other, 0);
    delay().run(&b, &Saver::save, 0);
    delay().run(&c, &Saver::save, 0);
    delay().run(&c, &Saver::other, 0);
    delay().cancel(&a, &Saver::save);
    delay().cancel(&c, &Saver::other);
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(a.saves, 0);
    EXPECT_EQ(a.others, 1);
    EXPECT_EQ(b.saves, 1);
    EXPECT_EQ(c.saves, 1);
    EXPECT_EQ(c.others, 0);
}

TEST_F(DelayTest, CancelByClosureHitsOnlyThatClosureObject)
{
    int kept = 0;
    int dropped = 0;
    TkqDelayProc drop = make_delay_proc([&] { ++dropped; });
    // Same code, another closure object.
    TkqDelayProc keep = make_delay_proc([&] { ++kept; });
    // One closure object is requested twice with different delays, and a single cancel has to
    // remove both requests.
    delay().run(drop, 0);
    delay().run(drop, 30);
    delay().run(keep, 0);
    delay().cancel(drop);
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(kept, 1);
}

TEST_F(DelayTest, CancelAllDropsEverythingAndTheNextTickStopsTheTimer)
{
    int calls = 0;
    Saver saver;
    delay().run([&] { ++calls; }, 0);
    delay().run(&saver, &Saver::save, 1000);
    delay().cancel();
    // Cancelling empties the list but does not stop the timer; that is left to the next tick,
    // which finds nothing to do.
    EXPECT_TRUE(delay().timer_enabled());
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(saver.saves, 0);
}

TEST_F(DelayTest, DisabledDropsNewRequestsAndHoldsPendingOnes)
{
    QStringList ran;
    // This request is made before disabling, so it is held back and runs after end_disable. The
    // one made while disabled is lost for good.
    delay().run([&] { ran << "pending"; }, 0);
    delay().begin_disable();
    delay().begin_disable();
    delay().run([&] { ran << "while disabled"; }, 0);
    // Fifty milliseconds span several ticks, enough for the pending call to run if disabling did
    // not hold it.
    run_events_for(50);
    EXPECT_TRUE(ran.isEmpty());

    // One end_disable undoes both begin_disable calls.
    delay().end_disable();
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(ran, QStringList{"pending"});
}

TEST_F(DelayTest, CancelStopsACallAlreadyHandedToTheQueue)
{
    // Both become due at the same tick; the first one cancels the second
    // after the tick has queued it, as an object's destructor would.
    Saver saver;
    delay().run([&] { delay().cancel(&saver, &Saver::save); }, 0);
    delay().run(&saver, &Saver::save, 0);
    ASSERT_TRUE(delays_settle());
    // The extra time gives a call that slipped past the cancel a chance to run before the count is
    // read.
    run_events_for(20);
    EXPECT_EQ(saver.saves, 0);
}

TEST_F(DelayTest, DeletedWindowMissesItsCall)
{
    int calls = 0;
    auto *kept = new Window(&calls);
    auto *deleted = new Window(&calls);
    delay().run(kept, &Window::relayout, 0);
    delay().run(deleted, &Window::relayout, 0);
    // The window goes away while its call is still pending. The other window's call must be
    // unaffected, so the shared count ends at 1 and not 2.
    delete deleted;
    ASSERT_TRUE(delays_settle());
    run_events_for(20);
    EXPECT_EQ(calls, 1);
    delete kept;
}

TEST_F(DelayTest, RequestsFromAWorkerTakeEffectOnTheMainThread)
{
    QStringList ran;
    bool on_main = false;
    Saver saver;
    // Written by the worker and read by the main thread, hence atomic.
    std::atomic<bool> requested = false;
    TkqThread::execute_in_thread([&] {
        delay().run(
            [&] {
                ran << "closure";
                on_main = TkqThread::is_in_main_thread();
            },
            0);
        // The cancel must take effect after the run that precedes it on the worker; in the other
        // order the save would remain and be counted.
        delay().run(&saver, &Saver::save, 0);
        delay().cancel(&saver, &Saver::save);
        requested = true;
    });
    // Waiting for requested as well as for the closure matters: the closure may run before the
    // worker has finished using saver and the other locals.
    ASSERT_TRUE(run_events_until([&] { return requested && ran.size() == 1; }));
    ASSERT_TRUE(delays_settle());
    EXPECT_TRUE(on_main);
    EXPECT_EQ(saver.saves, 0);
}

} // namespace

} // namespace delay_test
