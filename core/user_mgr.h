#pragma once
// What the lower layers ask of the signed-in user: whether anybody is
// signed in, the session token the cloud calls carry, the account's id and
// name, the device identifier and the folder-lock password. The user
// manager lives in the sync layer and registers itself here when it is
// created; until then (and in tests that register none) nobody is signed
// in. Callable from any thread.

#include <QtCore/QString>

#include <cstdint>

class IkqUserMgr
{
public:
    virtual ~IkqUserMgr() = default;
    virtual bool signed_in() const = 0;
    // "" while nobody is signed in.
    virtual QString token() const { return {}; }
    virtual QString user_id() const { return {}; }
    // This computer's identifier towards the cloud; "" when unknown.
    virtual QString device_uuid() const { return {}; }
    // The user's name, or else the part of the e-mail address before its
    // first "@"; "" when neither gives one.
    virtual QString name() const { return {}; }
    // The signed-in user's cloud storage and what of it is used, in bytes;
    // 0 when nothing is known.
    virtual int64_t space() const { return 0; }
    virtual int64_t used_space() const { return 0; }
    // Lower-case hexadecimal MD5 of the folder-lock password; "" when none
    // is set.
    virtual QString lock_password_md5() const { return {}; }
    // Stores the hash of a new folder-lock password (given in plain).
    virtual void save_lock_password(const QString &lock_password) {}
    // The user accepted the AI user agreement; recording it keeps it in
    // memory and in the info table until the account signs out.
    virtual bool ai_privacy_shown() const { return false; }
    virtual void update_ai_privacy_shown() {}
    // Forgets the session (main thread); the account's library stays.
    virtual void sign_out() {}
};

// The registered user manager, or one with nobody signed in.
IkqUserMgr &user_mgr();
// Registers the user manager (null: none); the caller keeps it alive until
// it registers null again.
void set_user_mgr(IkqUserMgr *mgr);
