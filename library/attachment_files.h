#pragma once
// Where the stored file of an attachment key lies. The attachment store
// registers itself here; readers that only need a key's file (the exports)
// ask through this, so they need nothing else of the store. While no store
// is registered every key has no file.

#include <QtCore/QString>

class TkqAttachmentFiles
{
public:
    virtual ~TkqAttachmentFiles() = default;
    // The stored original file of the key when it exists; else, with
    // allow_fallback, the file at the store's fallback location when it
    // exists; else ''.
    virtual QString get_attachment_filename(const QString &key, bool allow_fallback) = 0;
};

// Any thread; the registered object must be safe to call from any thread.
void set_attachment_files(TkqAttachmentFiles *files);
// Unregisters files when it is the registered one.
void unset_attachment_files(TkqAttachmentFiles *files);
// The registered store's answer; '' when none is registered.
QString attachment_filename(const QString &key, bool allow_fallback);
