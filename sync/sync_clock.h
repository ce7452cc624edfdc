#pragma once
// The clocks and the random source the sync scheduler and its jobs read.
// The program uses the real ones; tests put a clock in its place that moves
// only when told, so that hours of scheduling run without waiting.

#include "core/date_time.h"

#include <cstdint>
#include <mutex>
#include <random>

class TkqSyncClock
{
public:
    TkqSyncClock();
    virtual ~TkqSyncClock() = default;
    TkqSyncClock(const TkqSyncClock &) = delete;
    TkqSyncClock &operator=(const TkqSyncClock &) = delete;

    // The local date-time.
    virtual TDateTime now();
    // Milliseconds of a monotonic clock.
    virtual uint64_t tick_count();
    // A number in [0, range); 0 when range is 0. Any thread.
    virtual uint32_t random(uint32_t range);
    // Lets ms milliseconds pass on the calling thread.
    virtual void sleep_ms(int ms);

protected:
    // For clocks that choose their own seed.
    explicit TkqSyncClock(uint32_t seed);

private:
    std::mutex m_random_lock;
    std::mt19937 m_random;
};

// Whole seconds between two date-times, whichever comes first.
int64_t seconds_between(TDateTime a, TDateTime b);
