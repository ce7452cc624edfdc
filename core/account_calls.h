#pragma once
// The blocking calls to the cloud account that windows and library views
// make directly, outside the sync scheduler: the account password, the
// folder-lock password, the folders' lock flags and a fresh copy of the
// user record. The cloud client in the sync layer registers itself here;
// until then (and in tests that register none) every call fails at once
// with its out values cleared. Each call blocks its thread.

#include "core/arrays.h"

#include <QtCore/QString>

class IkqAccountCalls
{
public:
    virtual ~IkqAccountCalls() = default;
    // invalid_old_password: the server refused the old password.
    virtual bool change_password(const QString &old_password, const QString &new_password,
                                 bool &invalid_old_password) = 0;
    // flag_400: a lock password exists and no matching hash came with the
    // request; flag_405: the stored hash did not match the server's.
    virtual bool update_lock_password(const QString &new_password, bool &flag_400, bool &flag_405) = 0;
    // Changed folder records ("local_id", "usn", "is_locked", ...) go up;
    // server_records holds the server's folder records that came back, and
    // need_sync is set when the server wants the folders pulled again first.
    virtual bool batch_update_directory(const TkqDictArray &records, TkqDictArray &server_records, bool &need_sync) = 0;
    // Fetches the signed-in user's record and stores it with the user
    // manager (the folder-lock hash included) and its AI presets with the
    // AI catalogue; ai_presets is the record's AI preset list as JSON text,
    // '' when it has none.
    virtual bool refresh_user_record(QString &ai_presets) = 0;
    // Tells the server that the user accepted the AI user agreement.
    virtual bool update_ai_privacy_shown() { return false; }
};

// The registered calls, or ones that always fail.
IkqAccountCalls &account_calls();
// Registers the calls (null: none); the caller keeps them alive until it
// registers null again.
void set_account_calls(IkqAccountCalls *calls);
