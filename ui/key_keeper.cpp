/*
 * Stores the program-wide keeper pointer, without owning or deleting it.
 */
#include "ui/key_keeper.h"

namespace {
IkqKeyKeeper *g_keeper = nullptr;
} // namespace

IkqKeyKeeper *key_keeper()
{
    return g_keeper;
}

void set_key_keeper(IkqKeyKeeper *keeper)
{
    g_keeper = keeper;
}
