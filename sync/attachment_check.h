#pragma once
// Checks around staged attachment archives: that a staged archive holds
// exactly the local attachment file, that what the server holds under an
// attachment's key is that archive, and the removal of staged archives
// nobody needs any more. Every check catches its own errors and answers
// false; memory stays bounded by the attachment's size.

#include "core/arrays.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>
#include <stdexcept>

// Ends a check: an irregular archive, an overrun or a stop request.
class TkqStreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An in-memory stream that refuses to grow beyond its limit and, when given
// a continue function, asks it before every write.
class TkqAttachmentCheckStream
{
public:
    explicit TkqAttachmentCheckStream(qint64 limit, std::function<bool()> can_continue = {});

    // Raise TkqStreamError: "Attachment verification size exceeded" for a
    // size beyond the limit or below 0; "Attachment verification stopped"
    // for a write that would end beyond the limit, a negative count, or
    // when the continue function answers false.
    void set_size(qint64 size);
    void write(const char *data, qint64 count);

    // Room for size bytes (at most the limit) taken at once, so that growing
    // never holds two copies.
    void reserve(qint64 size);

    const QByteArray &bytes() const { return m_bytes; }
    qint64 limit() const { return m_limit; }

    // verify_attachment_zip on the stream's bytes; local_error dropped.
    bool verify_zip(const QString &entry_name, const QString &file_path, const QString &password) const;
    // The stream holds Base64 text: decodes it into a stream limited to the
    // text's size and checks that; false on any error.
    bool verify_base64_zip(const QString &entry_name, const QString &file_path, const QString &password) const;

private:
    qint64 m_limit;
    std::function<bool()> m_can_continue;
    QByteArray m_bytes;
};

// True when the archive holds exactly one entry, named entry_name (letter
// case counts) with no stored path, whose data under the password equals the
// file at file_path byte for byte. local_error is true when the check failed
// because the local file could not be opened or read. failure, when given,
// gets the reason of a failed check.
bool verify_attachment_zip(const QByteArray &archive, const QString &entry_name, const QString &file_path,
                           const QString &password, bool &local_error, QString *failure = nullptr);

// Downloads the URL (no token; the user agent as given) and checks the
// answer, the Base64 text of the archive, as verify_base64_zip does. The
// download may not grow beyond twice the local file's size plus 1 MiB, and
// ends as soon as can_continue answers false.
bool verify_remote_attachment(const QString &url, const QString &entry_name, const QString &file_path,
                              const QString &user_agent, const std::function<bool()> &can_continue,
                              const QString &password);

// Deletes the ".zip" and ".tmp" files in the direct sub-folders of folder,
// except those of user_folder that needed names and, when user_folder is
// given, those that staging names in any sub-folder (names compared ignoring
// case); removes sub-folders left empty. Symbolic links, and sub-folders
// that do not really lie in folder, are left alone.
void purge_staged_attachments(const QString &folder, const std::optional<QString> &user_folder,
                              const TkqStringArray *needed, const TkqStringArray *staging);
