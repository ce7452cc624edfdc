/*
 * Keeps one atomic process-wide pointer through which any thread reaches the registered local
 * folders.
 */
#include "library/external_folders_link.h"

#include <atomic>

namespace {

std::atomic<IkqExternalFolders *> g_folders{nullptr};

} // namespace

IkqExternalFolders *external_folders_link()
{
    return g_folders.load();
}

void set_external_folders_link(IkqExternalFolders *folders)
{
    g_folders.store(folders);
}
