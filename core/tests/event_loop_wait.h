#pragma once
// Drives the main thread's event loop until a condition holds.

#include "core/delay.h"
#include "core/threads.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <functional>
#include <memory>

// Returns false when the condition still fails after timeout_ms.
inline bool run_events_until(const std::function<bool()> &condition, int timeout_ms = 10000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets the loop run for ms milliseconds: for showing that something does
// not happen while it would have had the chance.
inline void run_events_for(int ms)
{
    QDeadlineTimer deadline(ms);
    run_events_until([&] { return deadline.hasExpired(); }, ms + 1000);
}

// Runs every call and event queued for the main thread so far, and what
// those queue in turn (a hub message posted from a queued call); false when
// they have not run after timeout_ms.
inline bool run_queued_calls(int timeout_ms = 10000)
{
    // Shared, so that a marker still queued after a time-out finds it alive.
    auto reached = std::make_shared<bool>(false);
    // The marker queues itself once more: what ran before it has queued its
    // follow-ups by then, and they run before the second marker.
    TkqThread::dispatch_to_main_thread(
        [reached] { TkqThread::dispatch_to_main_thread([reached] { *reached = true; }); });
    return run_events_until([&] { return *reached; }, timeout_ms);
}

// Every pending delayed call has run or been dropped and the timer is off.
inline bool delays_settle()
{
    if (!run_events_until([] { return !delay().timer_enabled(); }))
        return false;
    // The last tick queued its due calls; they run before the marker.
    return run_queued_calls();
}
