#pragma once
// What the sync jobs tell the AI assistant: the account's presets text as
// the cloud sent it, and how the requests they sent ended. The assistant
// registers itself here when it starts; until then (a client without the
// assistant) nothing hears of them. Callable from any thread.

#include "core/arrays.h"

#include <QtCore/QString>

class IkqAISyncEvents
{
public:
    virtual ~IkqAISyncEvents() = default;
    // The account's "ai_preset" text.
    virtual void save_presets(const QString &presets_json) = 0;
    // The answers fetched into the database, and the keys the cloud no
    // longer knows.
    virtual void downloaded_ai_keys(const TkqStringArray &downloaded_keys, const TkqStringArray &not_exists_keys) = 0;
    virtual void ai_err(const QString &key) = 0;
    virtual void ai_rate_limited(const QString &key) = 0;
};

// The listener that hears nothing, whatever is registered.
IkqAISyncEvents &silent_ai_sync_events();
// The registered listener, or the silent one.
IkqAISyncEvents &ai_sync_events();
// Registers the listener (null: none); the caller keeps it alive until it
// registers null again.
void set_ai_sync_events(IkqAISyncEvents *events);
