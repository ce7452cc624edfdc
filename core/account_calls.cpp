/*
 * Routes account calls to the registered object, or to a built-in one that refuses them, so
 * callers need no null check.
 */
#include "core/account_calls.h"

#include <atomic>

namespace {

class NoAccountCalls final : public IkqAccountCalls
{
public:
    bool change_password(const QString &, const QString &, bool &invalid_old_password) override
    {
        // Cleared so that a caller can tell this failure from a refused old password.
        invalid_old_password = false;
        return false;
    }
    bool update_lock_password(const QString &, bool &flag_400, bool &flag_405) override
    {
        flag_400 = false;
        flag_405 = false;
        return false;
    }
    bool batch_update_directory(const TkqDictArray &, TkqDictArray &server_records, bool &need_sync) override
    {
        server_records.clear();
        need_sync = false;
        return false;
    }
    bool refresh_user_record(QString &ai_presets) override
    {
        ai_presets.clear();
        return false;
    }
};

NoAccountCalls g_no_account_calls;
std::atomic<IkqAccountCalls *> g_account_calls{nullptr};

} // namespace

IkqAccountCalls &account_calls()
{
    // Loaded once, so a concurrent change to null cannot come between the test and the use.
    IkqAccountCalls *calls = g_account_calls.load();
    return calls ? *calls : g_no_account_calls;
}

void set_account_calls(IkqAccountCalls *calls)
{
    g_account_calls.store(calls);
}
