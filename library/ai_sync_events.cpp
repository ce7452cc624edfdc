/*
 * Hands sync events to the registered listener, or to one with empty methods while none is set, so
 * callers need no check.
 */
#include "library/ai_sync_events.h"

#include <atomic>

namespace {

class SilentAISyncEvents : public IkqAISyncEvents
{
public:
    void save_presets(const QString &) override {}
    void downloaded_ai_keys(const TkqStringArray &, const TkqStringArray &) override {}
    void ai_err(const QString &) override {}
    void ai_rate_limited(const QString &) override {}
};

SilentAISyncEvents g_silent_ai_sync_events;
std::atomic<IkqAISyncEvents *> g_ai_sync_events{nullptr};

} // namespace

IkqAISyncEvents &silent_ai_sync_events()
{
    return g_silent_ai_sync_events;
}

IkqAISyncEvents &ai_sync_events()
{
    // One load serves both test and use; a second could return null after the listener
    // unregisters.
    IkqAISyncEvents *events = g_ai_sync_events.load();
    return events ? *events : g_silent_ai_sync_events;
}

void set_ai_sync_events(IkqAISyncEvents *events)
{
    g_ai_sync_events.store(events);
}
