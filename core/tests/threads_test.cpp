/*
 * Checks how TkqThread runs closures on workers and hands work back to the main thread by
 * dispatching, ensuring or synchronizing. The test body is the main thread, so queued closures run
 * only while it processes events; the tests therefore start something and then call
 * run_events_until with a condition. Locals are captured by reference, so a test has to wait until
 * the closures using them have run. Termination handlers run on the main thread too, while their
 * worker waits, and the thread object is freed afterwards.
 */
#include "core/threads.h"

#include "core/tests/event_loop_wait.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

// Its own namespace: the tests of a folder share translation units.
namespace threads_test {

namespace {

// Records what ran, and whether it ran on the main thread.
struct RunLog {
    // The list has no lock, so it relies on closures running one at a time on the main thread. A
    // call from elsewhere is noted in off_main for the test to check.
    void add(const QString &name)
    {
        names << name;
        if (!TkqThread::is_in_main_thread())
            off_main << name;
    }
    QStringList names;
    QStringList off_main;
};

TEST(TkqThreadTest, OnMainThreadEnsureRunsAtOnceAndDispatchLater)
{
    RunLog log;
    TkqThread::dispatch_to_main_thread([&] { log.add("dispatch"); });
    TkqThread::ensure_in_main_thread([&] { log.add("ensure"); });
    // No events have been processed yet, so the dispatched closure is still waiting although it
    // was queued first. The ensured one ran inside its call.
    EXPECT_EQ(log.names, QStringList{"ensure"});

    ASSERT_TRUE(run_events_until([&] { return log.names.size() == 2; }));
    EXPECT_EQ(log.names, (QStringList{"ensure", "dispatch"}));
}

TEST(TkqThreadTest, DispatchFromAQueuedClosureRunsAfterWhatWasQueuedBefore)
{
    RunLog log;
    TkqThread::dispatch_to_main_thread([&] {
        log.add("A");
        // B is already in the queue at this point, so C goes behind it. It must not run inside A
        // either, which "A end" coming before B and C shows.
        TkqThread::dispatch_to_main_thread([&] { log.add("C"); });
        log.add("A end");
    });
    TkqThread::dispatch_to_main_thread([&] { log.add("B"); });
    ASSERT_TRUE(run_events_until([&] { return log.names.size() == 4; }));
    EXPECT_EQ(log.names, (QStringList{"A", "A end", "B", "C"}));
}

TEST(TkqThreadTest, WorkerQueuesDispatchAndEnsureInOneOrder)
{
    RunLog log;
    // Starts out true so that the check below fails if the worker never stores its answer.
    bool worker_is_main = true;
    std::atomic<bool> worker_done = false;
    bool ended = false;
    TkqThread::execute_in_thread(
        [&] {
            worker_is_main = TkqThread::is_in_main_thread();
            TkqThread::dispatch_to_main_thread([&] { log.add("A"); });
            // Off the main thread, ensure can't run the closure at once. It queues it like a
            // dispatch, so B keeps its place between A and C.
            TkqThread::ensure_in_main_thread([&] { log.add("B"); });
            TkqThread::dispatch_to_main_thread([&] { log.add("C"); });
            worker_done = true;
        },
        [&](TkqThread *) { ended = true; });
    // The worker may still be storing worker_done when C has run: wait for
    // its end, which its termination handler marks.
    ASSERT_TRUE(run_events_until([&] { return log.names.size() == 3 && ended; }));
    EXPECT_TRUE(worker_done);
    EXPECT_FALSE(worker_is_main);
    EXPECT_EQ(log.names, (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(log.off_main.isEmpty());
    EXPECT_TRUE(TkqThread::is_in_main_thread());
}

TEST(TkqThreadTest, ClosuresRunInQueueOrderWhicheverThreadQueuedThem)
{
    RunLog log;
    QSemaphore queued;
    TkqThread::execute_in_thread([&] {
        TkqThread::dispatch_to_main_thread([&] { log.add("worker"); });
        // Released only after the dispatch, so once the main thread gets past acquire the worker's
        // closure is already in the queue, ahead of its own.
        queued.release();
    });
    // The worker never waits for the main thread here (no handler), so
    // blocking on it is safe.
    queued.acquire();
    TkqThread::dispatch_to_main_thread([&] { log.add("main"); });
    ASSERT_TRUE(run_events_until([&] { return log.names.size() == 2; }));
    EXPECT_EQ(log.names, (QStringList{"worker", "main"}));
}

// What a termination handler saw when it ran. Plain fields are enough because the handler writes
// them on the main thread, where the test reads them.
struct HandlerCall {
    int calls = 0;
    bool on_main = false;
    bool sender_matches = false;
    bool worker_still_running = false;
    bool closure_done_first = false;
};

// Leaves closure_done_first alone, since workers that throw never set it.
void expect_handler_ran_while_worker_waited(const HandlerCall &call)
{
    EXPECT_EQ(call.calls, 1);
    EXPECT_TRUE(call.on_main);
    EXPECT_TRUE(call.sender_matches);
    EXPECT_TRUE(call.worker_still_running);
}

TEST(TkqThreadTest, TerminationHandlerRunsOnMainWhileWorkerWaitsThenThreadFreesItself)
{
    std::atomic<bool> closure_done = false;
    HandlerCall call;
    TkqThread *started = nullptr;
    // The handler compares its sender with started, which is assigned only when this call returns.
    // That works because the handler needs the main thread's event loop, and this thread doesn't
    // get there before the assignment.
    started = TkqThread::execute_in_thread([&] { closure_done = true; },
                                           [&](TkqThread *sender) {
                                               ++call.calls;
                                               call.on_main = TkqThread::is_in_main_thread();
                                               call.sender_matches = sender == started;
                                               call.worker_still_running = sender->isRunning();
                                               call.closure_done_first = closure_done;
                                           });
    // A QPointer turns null when its object is destroyed, so waiting for null shows that the
    // thread freed itself. It has to be set before events run, while the object surely still
    // exists.
    QPointer<TkqThread> alive(started);
    ASSERT_TRUE(run_events_until([&] { return alive.isNull(); }));
    expect_handler_ran_while_worker_waited(call);
    EXPECT_TRUE(call.closure_done_first);
}

TEST(TkqThreadTest, RaisingWorkerStillCallsItsHandler)
{
    // One standard exception and one plain int: catching std::exception alone would let the second
    // escape the thread and end the program.
    const std::function<void()> raisers[] = {
        [] { throw std::runtime_error("disk gone"); },
        [] { throw 42; },
    };
    for (const auto &raise : raisers) {
        HandlerCall call;
        TkqThread *started = nullptr;
        started = TkqThread::execute_in_thread(raise, [&](TkqThread *sender) {
            ++call.calls;
            call.on_main = TkqThread::is_in_main_thread();
            call.sender_matches = sender == started;
            call.worker_still_running = sender->isRunning();
        });
        QPointer<TkqThread> alive(started);
        ASSERT_TRUE(run_events_until([&] { return alive.isNull(); }));
        expect_handler_ran_while_worker_waited(call);
    }
}

TEST(TkqThreadTest, EmptyHandlerRunsTheWorkerAndCallsNothingAtItsEnd)
{
    std::atomic<int> runs = 0;
    // Without a handler the worker has no one to wait for, but its object must still be freed.
    QPointer<TkqThread> alive(TkqThread::execute_in_thread([&] { ++runs; }));
    ASSERT_TRUE(run_events_until([&] { return alive.isNull(); }));
    EXPECT_EQ(runs, 1);
}

TEST(TkqThreadTest, ManyWorkersWaitingForHandlersAllFinish)
{
    // Many workers end at about the same time and each waits for the main thread to run its
    // handler. A handler lost or called twice shows in the counts.
    constexpr int kWorkers = 24;
    int handled = 0;
    std::atomic<int> ran = 0;
    QList<QPointer<TkqThread>> threads;
    for (int i = 0; i < kWorkers; ++i) {
        threads << TkqThread::execute_in_thread([&] { ++ran; }, [&](TkqThread *) { ++handled; });
    }
    ASSERT_TRUE(run_events_until(
        [&] { return std::all_of(threads.begin(), threads.end(), [](const auto &t) { return t.isNull(); }); }));
    EXPECT_EQ(ran, kWorkers);
    EXPECT_EQ(handled, kWorkers);
}

TEST(TkqThreadTest, WorkerStartedFromAWorkerIsFreedOnTheMainThread)
{
    std::atomic<bool> inner_ran = false;
    QPointer<TkqThread> inner;
    bool handler_on_main = false;
    TkqThread::execute_in_thread([&] {
        TkqThread::execute_in_thread([&] { inner_ran = true; },
                                     [&](TkqThread *sender) {
                                         handler_on_main = TkqThread::is_in_main_thread();
                                         // The handler is where the test gets hold of the inner
                                         // thread, on the main thread and while the object still
                                         // exists.
                                         inner = sender;
                                     });
    });
    // inner is null until the handler has set it, so waiting for null alone would succeed at once.
    // This first wait makes the second one mean that the thread was freed.
    ASSERT_TRUE(run_events_until([&] { return handler_on_main; }));
    ASSERT_TRUE(run_events_until([&] { return inner.isNull(); }));
    EXPECT_TRUE(inner_ran);
}

TEST(TkqThreadTest, QueueDrainsInsideANestedEventLoop)
{
    bool ran_inside = false;
    bool outer_done = false;
    TkqThread::dispatch_to_main_thread([&] {
        // What a modal dialog or a menu does: run its own loop.
        QEventLoop modal;
        bool inside = true;
        TkqThread::execute_in_thread([&] {
            TkqThread::dispatch_to_main_thread([&] {
                // Copies the flag while it is still true only if the closure runs within
                // modal.exec(). If the queue waited for the outer closure to finish, the flag
                // would be false by then.
                ran_inside = inside;
                modal.quit();
            });
        });
        // Ends the inner loop after 10 seconds if the closure never arrives, so the test fails and
        // doesn't hang. The outer wait of 15 seconds is longer, to let that happen first.
        QTimer::singleShot(10000, &modal, &QEventLoop::quit);
        modal.exec();
        inside = false;
        outer_done = true;
    });
    ASSERT_TRUE(run_events_until([&] { return outer_done; }, 15000));
    EXPECT_TRUE(ran_inside);
}

TEST(TkqThreadTest, SynchronizeFromAWorkerReturnsAfterTheMainThreadRanIt)
{
    std::atomic<bool> returned = false;
    bool ran_on_main = false;
    // Starts out true, so the check holds only if the closure ran and found that synchronize had
    // not yet returned.
    bool returned_before_run = true;
    QString error;
    std::atomic<bool> done = false;
    TkqThread::execute_in_thread([&] {
        TkqThread::synchronize([&] {
            ran_on_main = TkqThread::is_in_main_thread();
            returned_before_run = returned;
        });
        returned = true;
        try {
            // The exception is thrown on the main thread but has to surface here, in the worker
            // that asked for the call.
            TkqThread::synchronize([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error &err) {
            error = err.what();
        }
        done = true;
    });
    // The worker sets done last, after storing error, so the text is complete when the main thread
    // reads it. Processing events here is also what lets the worker's synchronize calls go
    // through.
    ASSERT_TRUE(run_events_until([&] { return done.load(); }));
    EXPECT_TRUE(ran_on_main);
    EXPECT_FALSE(returned_before_run);
    EXPECT_EQ(error, "refused");
}

TEST(TkqThreadTest, ExceptionInAQueuedClosureDoesNotStopTheQueue)
{
    bool after = false;
    // No caller is left to receive this exception, so the queue has to absorb it and go on to the
    // next closure.
    TkqThread::dispatch_to_main_thread([] { throw std::runtime_error("bad handler"); });
    TkqThread::dispatch_to_main_thread([&] { after = true; });
    EXPECT_TRUE(run_events_until([&] { return after; }));
}

} // namespace

} // namespace threads_test
