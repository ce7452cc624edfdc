#include "core/threads.h"

#include <QtCore/QSemaphore>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace threads_workers_test {

namespace {

// Holds workers inside their job until released; releases them however the
// test ends, so no worker outlives it blocked.
struct Gate {
    ~Gate() { open(); }
    void open()
    {
        if (!opened) {
            opened = true;
            pass.release(100);
        }
    }
    QSemaphore pass;
    bool opened = false;
};

TEST(TkqThreadWorkers, WaitNamesTheWorkersStillRunningAndEndsOnceTheirHandBacksRan)
{
    ASSERT_TRUE(TkqThread::wait_for_workers(10000)) << "a worker of an earlier test still runs";
    Gate gate;
    QStringList log;
    TkqThread::execute_in_thread(
        QStringLiteral("avatar download"),
        [&] {
            gate.pass.acquire();
            // A hand-back queued by the job itself, as a download's result.
            TkqThread::dispatch_to_main_thread([&] { log << "hand-back"; });
        },
        [&](TkqThread *) { log << "terminate"; });
    TkqThread::execute_in_thread([&] { gate.pass.acquire(); });

    QStringList running;
    EXPECT_FALSE(TkqThread::wait_for_workers(50, &running));
    ASSERT_EQ(running.size(), 2) << running.join(" | ").toStdString();
    EXPECT_TRUE(running.contains(QStringLiteral("avatar download")));
    // Without a name, the worker is known by where it was started.
    const QString unnamed = running.at(running.indexOf(QStringLiteral("avatar download")) == 0 ? 1 : 0);
    EXPECT_TRUE(unnamed.contains(QStringLiteral("WaitNamesTheWorkersStillRunning"))) << unnamed.toStdString();
    EXPECT_TRUE(log.isEmpty());

    gate.open();
    EXPECT_TRUE(TkqThread::wait_for_workers(10000, &running));
    EXPECT_TRUE(running.isEmpty());
    EXPECT_EQ(TkqThread::worker_count(), 0);
    // Both main-thread parts of the named worker ran before the wait ended.
    EXPECT_EQ(log, (QStringList{"hand-back", "terminate"}));
}

TEST(TkqThreadWorkers, AWorkerWhoseJobThrowsStillEndsForTheWait)
{
    ASSERT_TRUE(TkqThread::wait_for_workers(10000));
    TkqThread::execute_in_thread(QStringLiteral("thrower"), [] { throw 1; });
    QStringList running;
    EXPECT_TRUE(TkqThread::wait_for_workers(10000, &running)) << running.join(" | ").toStdString();
}

} // namespace

} // namespace threads_workers_test
