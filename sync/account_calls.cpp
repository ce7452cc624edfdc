/*
 * Forwards account calls from the lower layers to the process's API client and fetches the user
 * record. Most methods pass their arguments and flags straight through. The record refresh does
 * more: the free function fetches the record and saves it with the manager, then the method hands
 * any AI presets on to the sync events.
 */
#include "sync/account_calls.h"

#include "library/ai_sync_events.h"
#include "sync/api_caller.h"
#include "sync/user_mgr.h"

bool refresh_user_record(TkqUserMgr &mgr, QString &ai_presets)
{
    ai_presets.clear();
    TkqUserInfo info;
    if (!api_caller().get_user_info(info))
        return false;
    mgr.save(info.name,
             info.avatar,
             info.gender,
             info.unionid,
             info.apple_id,
             info.user_id,
             info.email,
             info.login_type,
             info.space,
             info.used_space,
             info.lock_password,
             info.ai_privacy_shown,
             info.mobile);
    ai_presets = info.ai_preset;
    return true;
}

bool TkqAccountCalls::change_password(const QString &old_password, const QString &new_password,
                                      bool &invalid_old_password)
{
    return api_caller().change_password(old_password, new_password, invalid_old_password);
}

// flag_400 and flag_405 are named after the reply codes that set them.
bool TkqAccountCalls::update_lock_password(const QString &new_password, bool &flag_400, bool &flag_405)
{
    return api_caller().update_lock_password(new_password, flag_400, flag_405);
}

bool TkqAccountCalls::batch_update_directory(const TkqDictArray &records, TkqDictArray &server_records, bool &need_sync)
{
    return api_caller().batch_update_directory(records, server_records, need_sync);
}

bool TkqAccountCalls::refresh_user_record(QString &ai_presets)
{
    ai_presets.clear();
    // Gives null when the registered manager is of another type; the refresh then returns false
    // without asking the server.
    auto *mgr = dynamic_cast<TkqUserMgr *>(&user_mgr());
    // The leading :: is needed because the method of the same name hides the free function.
    if (!mgr || !::refresh_user_record(*mgr, ai_presets))
        return false;
    // The record's presets are the account's current ones.
    if (!ai_presets.isEmpty())
        ai_sync_events().save_presets(ai_presets);
    return true;
}

bool TkqAccountCalls::update_ai_privacy_shown()
{
    return api_caller().update_ai_privacy_shown();
}
