#include "library/db_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace db_lock_test {

// Whether another thread could take the lock right now.
bool free_for_others(TkqDBLock &lock)
{
    bool free = false;
    std::thread other([&] {
        free = lock.try_lock();
        if (free)
            lock.unlock();
    });
    other.join();
    return free;
}

// A worker holds the lock, sees the main thread wait for it, lets go and at
// once asks again, as a search reading row after row does: the main thread
// must get it first. The worker's own nested hold meanwhile does not wait.
TEST(DBLock, AWaitingMainThreadGoesBeforeTheWorkersNextHold)
{
    TkqDBLock lock;
    std::mutex order_lock;
    std::vector<const char *> order;
    const auto note = [&](const char *who) {
        std::lock_guard guard(order_lock);
        order.push_back(who);
    };
    std::atomic<bool> held{false};
    std::thread worker([&] {
        lock.lock();
        held = true;
        while (!lock.main_thread_waiting())
            std::this_thread::yield();
        lock.lock();
        lock.unlock();
        lock.unlock();
        lock.lock();
        note("worker");
        lock.unlock();
    });
    while (!held)
        std::this_thread::yield();
    lock.lock();
    note("main");
    EXPECT_FALSE(lock.main_thread_waiting());
    lock.unlock();
    worker.join();
    EXPECT_EQ(order, (std::vector<const char *>{"main", "worker"}));
}

TEST(DBLock, IsRecursiveAndHeldAgainstOtherThreadsUntilTheLastRelease)
{
    TkqDBLock lock;
    EXPECT_TRUE(free_for_others(lock));
    lock.lock();
    ASSERT_TRUE(lock.try_lock());
    lock.unlock();
    EXPECT_FALSE(free_for_others(lock));
    lock.unlock();
    EXPECT_TRUE(free_for_others(lock));
}

// Workers among themselves take turns without the main thread.
TEST(DBLock, WorkersShareItWithoutLosingACount)
{
    TkqDBLock lock;
    int count = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::lock_guard guard(lock);
                ++count;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        std::lock_guard guard(lock);
        ++count;
    }
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(count, 10000);
}

} // namespace db_lock_test
