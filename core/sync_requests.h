#pragma once
// The requests the core and the library make of the sync scheduler. Each
// only changes what the scheduler's next tick does and returns at once. The
// scheduler implements this interface and registers itself when it is
// created; while none is registered the requests go nowhere.

class IkqSyncRequests
{
public:
    virtual ~IkqSyncRequests() = default;
    // The next tick downloads the account's settings.
    virtual void set_need_sync_settings() = 0;
    // The next tick downloads the user's information (name, avatar).
    virtual void set_need_sync_username() = 0;
};

// The registered scheduler, or null. Main thread.
IkqSyncRequests *sync_requests();
void set_sync_requests(IkqSyncRequests *requests);
