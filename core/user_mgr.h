#pragma once
// What the lower layers ask of the signed-in user: whether anybody is
// signed in, and who. The user manager lives in the sync layer and registers itself
// here when it is created; until then (and in tests that register none)
// nobody is signed in. Callable from any thread.

#include <QtCore/QString>

class IkqUserMgr {
public:
    virtual ~IkqUserMgr() = default;
    virtual bool signed_in() const = 0;
    // The signed-in user's id; empty when nobody is signed in.
    virtual QString user_id() const { return QString(); }
};

// The registered user manager, or one with nobody signed in.
IkqUserMgr &user_mgr();
// Registers the user manager (null: none); the caller keeps it alive until
// it registers null again.
void set_user_mgr(IkqUserMgr *mgr);
