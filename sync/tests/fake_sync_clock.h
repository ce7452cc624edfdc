#pragma once
// A sync clock that moves only when told: sleeping advances it instead of
// waiting, and its random numbers come from a fixed seed.

#include "sync/sync_clock.h"

#include <atomic>

class FakeSyncClock final : public TkqSyncClock
{
public:
    explicit FakeSyncClock(uint32_t seed = 12345) : TkqSyncClock(seed) {}

    TDateTime now() override { return m_base + static_cast<double>(m_ms.load()) / 86400000.0; }
    uint64_t tick_count() override { return m_ms.load(); }
    void sleep_ms(int ms) override { advance_ms(ms); }

    void advance_ms(int64_t ms) { m_ms.fetch_add(static_cast<uint64_t>(ms)); }
    void advance_s(int64_t s) { advance_ms(s * 1000); }

private:
    // 2026-03-01 00:00 local time, as days since 1899-12-30.
    const TDateTime m_base = 46082.0;
    std::atomic<uint64_t> m_ms{1000000};
};
