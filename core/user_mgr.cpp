/*
 * Resolves the current manager through an atomic pointer, with a static fallback while it is null.
 */
#include "core/user_mgr.h"

#include <atomic>

namespace {

class NobodySignedIn final : public IkqUserMgr
{
public:
    bool signed_in() const override { return false; }
};

NobodySignedIn g_nobody;
std::atomic<IkqUserMgr *> g_user_mgr{nullptr};

} // namespace

IkqUserMgr &user_mgr()
{
    // One load, so test and dereference see the same pointer.
    IkqUserMgr *mgr = g_user_mgr.load();
    return mgr ? *mgr : g_nobody;
}

void set_user_mgr(IkqUserMgr *mgr)
{
    g_user_mgr.store(mgr);
}
