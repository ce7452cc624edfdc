#pragma once
// Zip archives. Archives are written with zip64 records only when needed,
// deflate at the normal level, entry names relative to the base folder.
// An entry that cannot be read or written, or whose password does not match,
// is skipped and the operation goes on; false means the operation as a
// whole failed. Passwords are handed to the archive as local 8-bit text.
//
// Archives may come from outside: an entry whose name is absolute, holds a
// ".." component or would be written through a symbolic link is skipped, so
// extraction never writes outside the target folder.

#include "core/arrays.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QIODevice;

// What an extraction may take, counted on the bytes actually inflated (an
// archive's stated sizes are not trusted) and on the archive's own size. The
// defaults suit the largest caller, restoring a library backup (database,
// pictures and attachments); callers unpacking their own resources pass less.
struct TkqUnzipLimits {
    qint64 max_entries = 100000;
    qint64 max_total_bytes = 8LL * 1024 * 1024 * 1024;
};
// One entry of a backup is at most the library database.
inline constexpr qint64 kUnzipEntryDefaultMaxBytes = 8LL * 1024 * 1024 * 1024;

// Extracts every entry of the archive held by the device (read from its
// start; it must be open for reading) into the folder, which is created when
// missing; existing files are overwritten. Entries whose name matches the
// exclusion mask (on the bare name, or on the whole path) are left out; an
// entry that cannot be extracted is skipped. False, part-way, when the
// archive has more entries or inflates to more bytes than the limits allow.
bool unzip_to_folder(QIODevice *stream, const QString &folder, const QString &password, const QString &exclusion_mask,
                     const TkqUnzipLimits &limits = {});
// Extracts the one entry into the file, through a temporary file beside it
// that replaces it only when the whole entry was read. False when the entry
// is missing, cannot be read or inflates past max_bytes; the file then stays
// as it was.
bool unzip_entry_to_file(QIODevice *stream, const QString &entry_name, const QString &file_name,
                         const QString &password, qint64 max_bytes = kUnzipEntryDefaultMaxBytes);
// A new archive of every file in the folder and its sub-folders, plus the
// files that the folder followed by the extra mask names. With a password,
// every entry gets traditional PKWARE encryption.
bool zip_folder(const QString &folder, const QString &zip_file_name, const QString &extra_mask,
                const QString &password);
// As zip_folder, with the files that the folder followed by each mask names.
bool zip_masks(const QString &folder, const TkqStringArray &masks, const QString &zip_file_name,
               const QString &password);
// A new archive holding the one file under its bare name, encrypted with
// AES-256. An empty password gives false.
bool zip_file_aes(const QString &file_name, const QString &zip_file_name, const QString &password);
