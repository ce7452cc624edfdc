#pragma once
// The attachment jobs: the transfer job (one upload, one deletion on the
// server, or up to four downloads per run), the upload check that a restored
// history version asks for, and the daily deletion check that removes from
// the account the pictures nothing refers to any more.
//
// Uploads are staged as an encrypted archive in the user's staging folder,
// checked byte for byte against the local file, sent in Base64 parts and
// confirmed. Downloads take the archive's one entry named exactly as the key
// and nothing else. Keys reach URLs, staging names and store paths only when
// they have the store's key form.
//
// Every job reads the session id and user id it started for and tests them
// under the session lock before it applies anything; the lock is never held
// during a server call or while waiting on the main thread.

#include "core/arrays.h"
#include "core/date_time.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TkqAPIScheduler;
struct TkqSyncJobStart;

// The archive password of an account's attachments: 32 lower-case
// hexadecimal characters, the same on every computer of the account.
QString attachment_archive_password(const QString &user_id);

// Extracts from the archive the one entry named exactly as key (no folder,
// no link, no other entry beside it) into folder, at most max_entry_bytes of
// it; file gets the written file. False, with nothing left in folder, for
// any other archive.
bool extract_attachment_entry(const QByteArray &archive, const QString &key, const QString &password,
                              const QString &folder, qint64 max_entry_bytes, QString &file);

class TkqAttachmentSyncJobs
{
public:
    // Fills the scheduler's attachment, upload-check and deletion-check
    // slots; must outlive the scheduler's workers.
    explicit TkqAttachmentSyncJobs(TkqAPIScheduler &scheduler);
    ~TkqAttachmentSyncJobs();
    TkqAttachmentSyncJobs(const TkqAttachmentSyncJobs &) = delete;
    TkqAttachmentSyncJobs &operator=(const TkqAttachmentSyncJobs &) = delete;

    // ---- The transfer job ----
    // Main thread: whether a run starts now.
    bool check_attachments_sync();
    void do_check_attachments_sync(const TkqSyncJobStart &start);
    void do_upload_attachment(const QString &key, uint32_t session_id, const QString &token, const QString &user_id);
    // Starts the download on a one-shot worker.
    void do_download_attachment(const QString &key, uint32_t session_id, const QString &user_id);
    QString next_upload_attachment_key();
    void delay_attachment_upload(const QString &key, uint32_t session_id, const QString &user_id);
    void handle_missing_attachment_file(const QString &key, uint32_t session_id, const QString &user_id);
    void cleanup_attachment_staging(uint32_t session_id, const QString &user_id);
    static QString attachment_staging_path(const QString &key, const QString &user_id);

    // ---- Reconciliation ----
    // Any thread: the image keys of a restored text are checked against the
    // server; those it lacks and this computer has are queued for upload.
    void set_need_check_attachments_upload(const QString &content);
    // Main thread: the first deletion check after a sign-in waits 192 h.
    void init_check_attachment_deletion();
    bool upload_check_running() const { return m_upload_checks.load() > 0; }

    // Limits of a download: the Base64 body and the extracted entry. The
    // defaults follow the store's image limit.
    void set_download_limits(qint64 max_body_bytes, qint64 max_entry_bytes);
    // Where downloads are unpacked (a fresh folder each); the system's
    // temporary folder unless set.
    void set_download_temp_root(const QString &folder) { m_download_temp_root = folder; }

    // Tests: runs on the worker once a freshly built archive is in place.
    void set_staged_hook(std::function<void(const QString &staging_path)> hook) { m_staged_hook = std::move(hook); }

    // The info key of the server keys found unreferenced at the last
    // successful deletion check.
    static const char *const kDeletionCandidatesKey;

private:
    TDateTime now();
    // Shut-down not asked and the session still holds; takes the session
    // lock.
    bool guard(uint32_t session_id, const QString &user_id);
    // Posts msg on the main thread while the session still holds.
    void post_if_valid(int msg, uint32_t session_id, const QString &user_id);
    void download_one(const QString &key, uint32_t session_id, const QString &user_id);
    void do_check_attachments_upload(uint32_t session_id, const QString &user_id);
    bool check_attachments_deletion();
    void do_check_attachments_deletion(const TkqSyncJobStart &start);
    void complete_attachments_deletion_check(bool succeeded, uint32_t session_id, const QString &user_id);

    TkqAPIScheduler &m_scheduler;
    std::atomic<int> m_upload_checks{0};
    qint64 m_max_body_bytes;
    qint64 m_max_entry_bytes;
    QString m_download_temp_root;
    std::function<void(const QString &)> m_staged_hook;
    // Lives as long as the jobs: closures queued to the main thread test it.
    std::shared_ptr<char> m_life = std::make_shared<char>(0);
};
