#include "sync/sync_clock.h"

#include "core/delay.h"

#include <QtCore/QThread>

#include <chrono>
#include <cmath>

TkqSyncClock::TkqSyncClock()
    : TkqSyncClock(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()))
{
}

TkqSyncClock::TkqSyncClock(uint32_t seed) : m_random(seed) {}

TDateTime TkqSyncClock::now()
{
    return now_datetime();
}

uint64_t TkqSyncClock::tick_count()
{
    return ::tick_count();
}

uint32_t TkqSyncClock::random(uint32_t range)
{
    if (range == 0)
        return 0;
    const std::lock_guard guard(m_random_lock);
    return std::uniform_int_distribution<uint32_t>(0, range - 1)(m_random);
}

void TkqSyncClock::sleep_ms(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

int64_t seconds_between(TDateTime a, TDateTime b)
{
    // A small allowance keeps a whole second that went through the day
    // fraction from reading as one less.
    return static_cast<int64_t>(std::floor(std::fabs(b - a) * 86400.0 + 1e-6));
}
