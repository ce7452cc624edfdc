#pragma once
// The attachment store: the image files that sheet text names by key, kept
// in a four-level folder tree under the data folder, with JPEG previews made
// on demand, the keys waiting for upload and their progress, and the images
// of local-folder sheets.
//
// Keys are used as file names. Every key that comes from outside (sheet
// text, the server, the local service) is checked to be a plain name before
// any path is built from it; a key that is not names no file.
//
// Lock order: m_add_image_cs, then m_uploading_cs or the database lock,
// never the reverse.

#include "core/arrays.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <cstdint>
#include <mutex>
#include <stdexcept>

// Raised by install_service_image.
class EkqAttachmentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A key that can name a file in the store: at least four characters,
// letters, digits, "-" and "_", optionally followed by one extension of
// letters and digits. Never a path, never "." or "..".
bool is_valid_attachment_key(const QString &key);

// The six preview sizes, in the order delete_file looks for them.
const TkqStringArray &attachment_preview_sizes();

class TkqAttachmentsMgr
{
public:
    TkqAttachmentsMgr();
    ~TkqAttachmentsMgr();
    TkqAttachmentsMgr(const TkqAttachmentsMgr &) = delete;
    TkqAttachmentsMgr &operator=(const TkqAttachmentsMgr &) = delete;

    // Ensures the folders of the full-size files, the previews and the
    // local-folder previews; the outcome is whether the store works.
    bool check_folders();
    bool enabled() const { return m_enabled; }

    // Imports an image file under a new key (re-encoding a very large
    // picture when the setting add_image_type says so or the user agrees).
    // The key, the cleaned original name and the picture's size come back
    // on success.
    bool add_image(const QString &filename, bool can_show_msg, bool force_original, QString &key,
                   QString &original_name, int &w, int &h);
    // Registers an image known only by its key, to be downloaded unless the
    // file is here.
    bool add_remote_image(const QString &key, const QString &original_filename);
    // Writes the bytes as the full-size file of a new key; returns the file
    // name. Raises EkqAttachmentError "Attachment storage unavailable" for a
    // disabled store or a key that is not a plain name, "Cannot create
    // attachment" when the file exists or cannot be made.
    QString install_service_image(const QString &key, const QByteArray &bytes);

    // The full-size file: the stored one, else (when asked) a local-folder
    // image registered under the key; '' when none.
    QString get_attachment_filename(const QString &key, bool including_external_file);
    // The preview of the size (empty: the setting show_image_size), made on
    // first use; "#" when the picture cannot be read; '' when there is no
    // full-size file or the preview cannot be written.
    QString get_preview_filename(const QString &key, const QString &size = QString());
    // A copy in the private temporary folder that other programs may open.
    QString get_temp_filename(const QString &key);
    bool is_invalid(const QString &key);
    // From memory only: whether the key waits for or is in upload.
    bool is_uploading(const QString &key, int &progress);

    // The size gate of an import: at most 20 MiB, and room in the cloud.
    static bool check_filesize(const QString &filename, bool &space_full);
    static bool check_available_space(int64_t size);

    // Sign-out: every stored file and preview goes.
    void clear();
    // Sign-out that keeps the library: only what is held in memory goes;
    // the files stay for the next sign-in of the same account.
    void clear_in_memory();
    // Removes the key's previews and stored file; a local-folder image
    // itself is never deleted.
    void delete_file(const QString &key);
    // Local-folder images (main thread only).
    void add_external_image(const QString &filename);
    void remove_external_image(const QString &filename);

    // Reports from the sync jobs; callable from any thread.
    bool downloaded_file(const QString &key, const QString &temp_file);
    void uploaded_file(const QString &key);
    void uploading_file(const QString &key, int progress);
    void upload_failed_file(const QString &key);
    void upload_temp_failed_file(const QString &key);
    void disappeared_file(const QString &key);

    const QString &root_path() const { return m_root_path; }
    const QString &cache_path() const { return m_cache_path; }
    const QString &external_cache_path() const { return m_external_cache_path; }
    const QString &temp_path() const { return m_temp_path; }

private:
    // The key's four nested folders under a root, with a trailing "/".
    static QString key_folder(const QString &root, const QString &key);
    QString locate_file(const QString &key, bool &external);
    QString find_external_image(const QString &key);
    QString get_external_temp_filename(const QString &key);
    QString copy_to_temp(const QString &file);
    void remove_uploading(const QString &key);
    QString preview_path(const QString &key, const QString &size, bool external) const;
    // As the public ones; read_failed says the refusal came from a database
    // read, already reported.
    static bool check_filesize(const QString &filename, bool &space_full, bool &read_failed);
    static bool check_available_space(int64_t size, bool &read_failed);

    QString m_root_path;
    QString m_cache_path;
    QString m_external_cache_path;
    QString m_temp_path;
    bool m_enabled = false;
    std::mutex m_add_image_cs;
    std::mutex m_uploading_cs;
    TkqStringArray m_uploading_attachments;
    QHash<QString, int32_t> m_uploading_progress;
    QHash<QString, TkqStringArray> m_external_attachments;
};

// The one store, created on first use.
TkqAttachmentsMgr &attachments();
// Frees it (shut-down, and between tests).
void finalize_attachments();
