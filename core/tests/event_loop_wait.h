#pragma once
// Drives the main thread's event loop until a condition holds.

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <functional>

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
