#pragma once
// What the lower layers ask of the signed-in user: whether anybody is
// signed in, the session token the cloud calls carry and the account's id.
// The user manager lives in the sync layer and registers itself here when
// it is created; until then (and in tests that register none) nobody is
// signed in. Callable from any thread.

#include <QtCore/QString>

class IkqUserMgr {
public:
    virtual ~IkqUserMgr() = default;
    virtual bool signed_in() const = 0;
    // "" while nobody is signed in.
    virtual QString token() const { return {}; }
    virtual QString user_id() const { return {}; }
};

// The registered user manager, or one with nobody signed in.
IkqUserMgr &user_mgr();
// Registers the user manager (null: none); the caller keeps it alive until
// it registers null again.
void set_user_mgr(IkqUserMgr *mgr);
