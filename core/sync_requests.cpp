/*
 * Keeps one plain pointer that is neither owned nor guarded by a lock.
 */
#include "core/sync_requests.h"

namespace {

IkqSyncRequests *g_requests = nullptr;

}  // namespace

IkqSyncRequests *sync_requests()
{
    return g_requests;
}

void set_sync_requests(IkqSyncRequests *requests)
{
    g_requests = requests;
}
