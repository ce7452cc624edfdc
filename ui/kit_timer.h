#pragma once
// The kit's timers and blocking waits run on the program's tick clock
// (tick_count). A test installs a TkqTestClock: kit timers then tick only
// when the test advances that clock, and a blocking wait of the kit steps
// the clock itself until it ends, so no test waits for real time.

#include "core/delay.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QEventLoop;
class QTimer;

class TkqKitTimer : public QObject
{
public:
    // Created disabled.
    TkqKitTimer(int interval_ms, std::function<void()> on_tick, QObject *parent = nullptr);
    ~TkqKitTimer() override;

    void set_interval(int interval_ms);
    int interval() const { return m_interval; }
    void set_enabled(bool enabled);
    bool enabled() const { return m_enabled; }

    // One tick, as the timer gives it.
    void tick();

private:
    friend class TkqTestClock;
    QTimer *m_timer = nullptr;
    std::function<void()> m_on_tick;
    int m_interval = 0;
    bool m_enabled = false;
    bool m_ticking = false;
    // Under a test clock: the tick time of the next tick.
    uint64_t m_due = 0;
};

class TkqTestClock : public TkqTickSource
{
public:
    // Installs itself as the program's clock; the destructor restores the
    // monotonic one.
    explicit TkqTestClock(uint64_t start = 1'000'000);
    ~TkqTestClock() override;
    TkqTestClock(const TkqTestClock &) = delete;
    TkqTestClock &operator=(const TkqTestClock &) = delete;

    uint64_t now() override { return m_now; }

    // Moves the time forward by ms, ticking every enabled kit timer at each
    // of its due times on the way, in time order.
    void advance(uint64_t ms);

    // How far a blocking wait of the kit moves the clock per round (5 ms
    // unless set; at least 1).
    void set_step(uint64_t step_ms) { m_step = step_ms ? step_ms : 1; }
    uint64_t step() const { return m_step; }

    // The installed test clock, if any.
    static TkqTestClock *current();

private:
    // Read by tick_count on any thread.
    std::atomic<uint64_t> m_now;
    uint64_t m_step = 5;
};

// A blocking wait that keeps the main thread's event processing alive: a
// nested event loop that ends when the condition holds. Held through a
// shared pointer so that whoever wakes it may outlive the waiter or not.
class TkqKitWait
{
public:
    // Returns once done() holds, or at once while the application quits.
    // Under a test clock the clock is stepped instead of waiting for real
    // time.
    void wait_until(const std::function<bool()> &done);
    // Makes the waiter look at its condition again.
    void wake();

private:
    QEventLoop *m_loop = nullptr;
};
