/*
 * Forwards file lookups to the registered store through an atomic pointer.
 */
#include "library/attachment_files.h"

#include <atomic>

namespace {
std::atomic<TkqAttachmentFiles *> g_files{nullptr};
}

void set_attachment_files(TkqAttachmentFiles *files)
{
    g_files.store(files);
}

void unset_attachment_files(TkqAttachmentFiles *files)
{
    TkqAttachmentFiles *expected = files;
    // Clears the pointer just when it still holds files, so a store shutting down late cannot
    // unregister its successor.
    g_files.compare_exchange_strong(expected, nullptr);
}

QString attachment_filename(const QString &key, bool allow_fallback)
{
    TkqAttachmentFiles *files = g_files.load();
    return files ? files->get_attachment_filename(key, allow_fallback) : QString();
}
