#pragma once
// The database lock: recursive like the mutex it replaces, and a main thread
// waiting for it goes before every other waiter. A worker that reads in many
// short holds, one after the other, would otherwise win the lock again at
// each release and keep the window waiting through all of them.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TkqDBLock
{
public:
    void lock();
    void unlock();
    bool try_lock();

    // Whether the main thread waits for the lock now; a worker holding it
    // for a batch of reads ends the batch early.
    bool main_thread_waiting() const { return m_main_waiting.load(std::memory_order_relaxed); }

private:
    std::mutex m_state;
    std::condition_variable m_released;
    std::thread::id m_owner;
    int m_depth = 0;
    int m_waiters = 0;
    std::atomic<bool> m_main_waiting{false};
};
