/*
 * Passes sync requests to the registered scheduler, or to one that drops them, through an atomic
 * pointer that any thread may read.
 */
#include "core/api_scheduler.h"

#include <atomic>

namespace {

class NoScheduler final : public IkqAPIScheduler
{
public:
    void set_need_sync_single_sheet() override {}
    void set_need_sync_groups_and_sheets() override {}
    void set_need_sync_empty_trash() override {}
    void set_need_sync_tags() override {}
    void set_need_sync_settings() override {}
    void set_need_sync_username() override {}
};

NoScheduler g_no_scheduler;
std::atomic<IkqAPIScheduler *> g_scheduler{nullptr};

} // namespace

IkqAPIScheduler &api_scheduler()
{
    // One load serves both the test and the result, so a change in between has no effect here.
    IkqAPIScheduler *scheduler = g_scheduler.load();
    return scheduler ? *scheduler : g_no_scheduler;
}

void set_api_scheduler(IkqAPIScheduler *scheduler)
{
    g_scheduler.store(scheduler);
}
