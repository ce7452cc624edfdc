#include "app/program_parts.h"

namespace {
bool g_registered = false;
} // namespace

void register_program_parts()
{
    if (g_registered)
        return;
    g_registered = true;
}

void unregister_program_parts()
{
    if (!g_registered)
        return;
    g_registered = false;
}
