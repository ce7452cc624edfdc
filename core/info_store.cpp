/*
 * Holds one atomic pointer to the registered store, and never deletes the store it points to.
 */
#include "core/info_store.h"

#include <atomic>

namespace {

std::atomic<TkqInfoStore *> g_store{nullptr};

} // namespace

TkqInfoStore *info_store()
{
    return g_store.load();
}

void set_info_store(TkqInfoStore *store)
{
    g_store.store(store);
}

void unset_info_store(TkqInfoStore *store)
{
    TkqInfoStore *expected = store;
    // Clears the pointer only while it still equals store, so a late call for an old store leaves
    // its successor registered.
    g_store.compare_exchange_strong(expected, nullptr);
}
