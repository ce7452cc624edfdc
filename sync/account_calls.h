#pragma once
// The cloud client behind the account-call seam of the lower layers, and
// the refresh of the user record from the server.

#include "core/account_calls.h"

class TkqUserMgr;

// Fetches the signed-in user's record and stores it with mgr (which
// announces what changed); ai_presets is the record's AI preset list as
// JSON text, '' when it has none. False, with nothing stored, when the
// fetch fails.
bool refresh_user_record(TkqUserMgr &mgr, QString &ai_presets);

// The account calls, each run through the process's API client. The
// record refresh stores into the registered user manager, which must be
// the program's own.
class TkqAccountCalls final : public IkqAccountCalls
{
public:
    bool change_password(const QString &old_password, const QString &new_password, bool &invalid_old_password) override;
    bool update_lock_password(const QString &new_password, bool &flag_400, bool &flag_405) override;
    bool batch_update_directory(const TkqDictArray &records, TkqDictArray &server_records, bool &need_sync) override;
    bool refresh_user_record(QString &ai_presets) override;
    bool update_ai_privacy_shown() override;
};
