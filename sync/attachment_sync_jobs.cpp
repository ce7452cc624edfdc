// The attachment transfer job: staging, checking and sending uploads,
// deletions on the server and downloads, with the per-key back-off.

#include "sync/attachment_sync_jobs.h"

#include "core/file_utils.h"
#include "core/guid.h"
#include "core/messages.h"
#include "core/packed_text.h"
#include "core/paths.h"
#include "core/user_mgr.h"
#include "core/zip_handles.h"
#include "core/zip_utils.h"
#include "library/attachments.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"
#include "sync/attachment_check.h"
#include "sync/cloud_urls.h"
#include "sync/http_transfer.h"
#include "sync/user_mgr.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <zip.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The archive password is the MD5 of this text followed by the user id. It
// keeps a casual reader out only: the user id is no secret.
constexpr char kAttachmentPasswordPrefix[] = "nivra/attachment-archive/1:";
// A multiple of 4, so each part but the last holds whole Base64 groups: 4194304 characters carry
// 3145728 bytes.
constexpr qsizetype kAttachmentPartChars = 4194304;
constexpr int kAttachmentBackoffSeconds = 30;
constexpr int kAttachmentBackoffMaxSeconds = 1800;
constexpr int kAttachmentBackoffMaxCount = 7;
constexpr int kAttachmentUploadLimitSeconds = 1800;
constexpr int kAttachmentDownloadPauseSeconds = 30;
constexpr int kAttachmentCleanupSeconds = 59;
constexpr int kAttachmentDownloadsPerRun = 4;
constexpr int kAttachmentPartTries = 3;
constexpr int kAttachmentPartRetryWaitSeconds = 10;
constexpr int kAttachmentDoneTries = 3;
constexpr int kAttachmentDoneWaitMs = 500;
constexpr long kAttachmentHeadTimeoutMs = 10000;
// The store takes images of up to 20 MiB; an archive adds a little.
constexpr qint64 kAttachmentMaxEntryBytes = 20971520;
// The Base64 length of the largest archive expected: 20971520 + 65536 bytes make 7012352 groups of
// three, so 28049408 characters. Adding 2 before the division rounds an incomplete group up.
constexpr qint64 kAttachmentMaxBodyBytes = (kAttachmentMaxEntryBytes + 65536 + 2) / 3 * 4;
constexpr char kAttachmentUserAgent[] = "Nivra";

// A date-time reached, allowing for the day fraction's rounding.
bool attachment_time_reached(TDateTime now, TDateTime when)
{
    // The allowance of 1e-8 days is just under one millisecond.
    return now >= when - 1e-8;
}

// Gives 32 lower-case hex digits whatever the text holds, so the result can serve as a file or
// folder name without escaping.
QString attachment_md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Full space stops uploads until the flag is reset. A limit reported by the server stops them for
// 1800 seconds from the stored time; a clock set back to before that time still counts as limited,
// and 0 means no limit was reported.
bool attachment_uploads_stopped(TkqAPIScheduler &scheduler, TDateTime now)
{
    if (scheduler.m_space_full.load())
        return true;
    const TDateTime limited = scheduler.m_upload_limited.load();
    return limited != 0 && (now < limited || seconds_between(limited, now) < kAttachmentUploadLimitSeconds);
}

// Reads a whole file; false when it cannot be read.
bool attachment_read_file(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so the error state decides whether
    // bytes is complete.
    return file.error() == QFileDevice::NoError;
}

// A plain entry name the store could hold: no folder, no parent, no drive.
bool attachment_entry_name_plain(const QString &name)
{
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QLatin1String("..")) &&
           !name.contains(u':') && is_valid_attachment_key(name);
}

} // namespace

// Names the database entry in which the deletion check keeps its candidates between runs, one key
// per line.
const char *const TkqAttachmentSyncJobs::kDeletionCandidatesKey = "attachment_deletion_candidates";

// Depends on the user id alone, so any computer signed in to the account derives the same
// password. Changing the prefix or the hash would leave archives already on the server unreadable.
QString attachment_archive_password(const QString &user_id)
{
    return attachment_md5(QString::fromLatin1(kAttachmentPasswordPrefix) + user_id);
}

// Unpacks the archive's single entry into folder under the key's name. The key, the entry's name,
// its size and its file type are checked before anything is created, and file is set only after
// complete success, so an empty file means that nothing is left behind. The folder must exist and
// must not hold a file of that name yet.
bool extract_attachment_entry(const QByteArray &archive_bytes, const QString &key, const QString &password,
                              const QString &folder, qint64 max_entry_bytes, QString &file)
{
    file.clear();
    if (!attachment_entry_name_plain(key) || archive_bytes.isEmpty())
        return false;
    const std::unique_ptr<zip_t, ZipCloser> archive = open_zip_bytes(archive_bytes);
    if (!archive)
        return false;
    // Exactly one entry, named as the key letter for letter.
    zip_stat_t st;
    if (!zip_only_entry(archive.get(), st, ZIP_FL_ENC_RAW))
        return false;
    const QString name = QString::fromUtf8(st.name);
    if (name != key || !attachment_entry_name_plain(name) || qint64(st.size) > max_entry_bytes)
        return false;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), 0, 0, &opsys, &attributes) < 0)
        return false;
    // Archives made on Unix keep the file mode in the upper 16 bits: 0x81A40000 gives 0x81A4,
    // octal 100644, a regular file. A type of 0 means none was recorded and is accepted; links,
    // folders and devices are refused.
    if (opsys == ZIP_OPSYS_UNIX) {
        const mode_t mode = mode_t((attributes >> 16) & 0xFFFF);
        if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG)
            return false;
    }

    // The password is made of hex digits, so the conversion to Latin-1 loses nothing.
    const QByteArray password_bytes = password.toLatin1();
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(
        zip_fopen_index_encrypted(archive.get(), 0, 0, password_bytes.constData()));
    if (!entry)
        return false;
    const QString target = QDir(folder).filePath(key);
    const int fd =
        ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    qint64 written = 0;
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // The directory's size is a claim; the bytes read are counted.
        written += got;
        if (written > max_entry_bytes) {
            ok = false;
            break;
        }
        const char *at = buffer.constData();
        zip_int64_t left = got;
        // write may take fewer bytes than offered or be interrupted by a signal, so the rest is
        // offered again until the block is out.
        while (left > 0) {
            const ssize_t put = ::write(fd, at, size_t(left));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            at += put;
            left -= put;
        }
        if (!ok)
            break;
    }
    // The descriptor is closed whatever happened before, because close stands first in the
    // condition. Its result counts as well, since a write error may show up only there. An entry
    // shorter than the size it announced is also refused.
    ok = ::close(fd) == 0 && ok && written == qint64(st.size);
    if (!ok) {
        QFile::remove(target);
        return false;
    }
    file = target;
    return true;
}

// Registers both jobs and the two hooks with the scheduler. Each callback holds this object's
// address, so the scheduler must outlive the object and the destructor has to take the callbacks
// back.
TkqAttachmentSyncJobs::TkqAttachmentSyncJobs(TkqAPIScheduler &scheduler)
    : m_scheduler(scheduler), m_max_body_bytes(kAttachmentMaxBodyBytes), m_max_entry_bytes(kAttachmentMaxEntryBytes)
{
    TkqSyncJob transfer;
    transfer.due = [this] { return check_attachments_sync(); };
    transfer.body = [this](const TkqSyncJobStart &start) { do_check_attachments_sync(start); };
    // do_check_attachments_sync sets the uploading flag and has no code to clear it; that is left
    // to this callback.
    transfer.on_done = [this] { m_scheduler.set_attachment_uploading(false); };
    m_scheduler.set_job(TkqSyncJobKind::attachments, std::move(transfer));

    TkqSyncJob deletion;
    deletion.due = [this] { return check_attachments_deletion(); };
    deletion.body = [this](const TkqSyncJobStart &start) { do_check_attachments_deletion(start); };
    m_scheduler.set_job(TkqSyncJobKind::attachment_deletion_check, std::move(deletion));
    m_scheduler.set_attachments_upload_check(
        [this](const QString &content) { set_need_check_attachments_upload(content); });
    m_scheduler.set_attachment_deletion_init([this] { init_check_attachment_deletion(); });
}

TkqAttachmentSyncJobs::~TkqAttachmentSyncJobs()
{
    m_scheduler.set_job(TkqSyncJobKind::attachments, {});
    m_scheduler.set_job(TkqSyncJobKind::attachment_deletion_check, {});
    m_scheduler.set_attachments_upload_check({});
    m_scheduler.set_attachment_deletion_init({});
}

void TkqAttachmentSyncJobs::set_download_limits(qint64 max_body_bytes, qint64 max_entry_bytes)
{
    m_max_body_bytes = max_body_bytes;
    m_max_entry_bytes = max_entry_bytes;
}

TDateTime TkqAttachmentSyncJobs::now()
{
    return m_scheduler.clock().now();
}

// The answer holds only for the moment, because the lock is released on return. It serves to end
// long work early; code that writes for the account checks the session again while holding the
// lock.
bool TkqAttachmentSyncJobs::guard(uint32_t session_id, const QString &user_id)
{
    if (m_scheduler.stopping())
        return false;
    const std::lock_guard lock(m_scheduler.session_lock());
    return m_scheduler.is_session_valid(session_id, user_id);
}

void TkqAttachmentSyncJobs::post_if_valid(int msg, uint32_t session_id, const QString &user_id)
{
    // The session is checked when the main thread gets to the call, not when it is queued, so a
    // message for an account that has signed out meanwhile is dropped.
    m_scheduler.queue_to_main_thread([this, msg, session_id, user_id] {
        if (!m_scheduler.stopping() && m_scheduler.is_session_valid(session_id, user_id))
            messages().post_message(msg);
    });
}

QString TkqAttachmentSyncJobs::attachment_staging_path(const QString &key, const QString &user_id)
{
    // The path follows from the user and the key alone, so a later attempt finds the archive an
    // earlier one staged. cleanup_attachment_staging builds the same file names to know which to
    // keep, and the two must stay in step.
    return attachment_staging_folder() + u'/' + attachment_md5(user_id) + u'/' + attachment_md5(key) +
           QStringLiteral(".zip");
}

// ---- The run ----

bool TkqAttachmentSyncJobs::check_attachments_sync()
{
    const TDateTime at = now();
    // After a network failure in a download the whole job rests, uploads included. The 30 seconds
    // count from the start of the last run: a run at 12:00:00 whose download fails at 12:00:20
    // lets the next one start at 12:00:30.
    if (m_scheduler.m_delay_download_attachment.load()) {
        if (seconds_between(m_scheduler.m_last_sync_attachments, at) < kAttachmentDownloadPauseSeconds)
            return false;
        m_scheduler.m_delay_download_attachment = false;
    }
    m_scheduler.m_last_sync_attachments = at;
    return true;
}

// One run does one kind of transfer: it uploads one picture, or else handles one deletion, or else
// starts up to four downloads. A waiting upload thus goes before deletions, and a pending deletion
// before downloads. An upload in back-off or without a local file does not hold up the others.
void TkqAttachmentSyncJobs::do_check_attachments_sync(const TkqSyncJobStart &start)
{
    if (m_scheduler.stopping())
        return;
    const uint32_t session_id = start.session_id;
    const QString &user_id = start.user_id;
    cleanup_attachment_staging(session_id, user_id);
    QString key = next_upload_attachment_key();
    if (!guard(session_id, user_id))
        return;
    TkqAttachmentsMgr &store = attachments();
    if (attachment_uploads_stopped(m_scheduler, now())) {
        // Files gone from this computer may still come back from the server.
        TkqStringArray waiting;
        db().get_all_need_upload_attachments(waiting);
        const TDateTime at = now();
        for (const QString &each : waiting) {
            TDateTime retry_after = 0;
            {
                // The lock covers just the lookup, because handle_missing_attachment_file takes it
                // itself.
                const std::lock_guard lock(m_scheduler.session_lock());
                retry_after = m_scheduler.m_attachment_upload_retry_after.value(each, 0);
            }
            if (is_valid_attachment_key(each) && attachment_time_reached(at, retry_after) &&
                store.get_attachment_filename(each, false).isEmpty())
                handle_missing_attachment_file(each, session_id, user_id);
        }
        // With uploads stopped the run goes on to deletions and downloads, which a full or limited
        // account may still do.
        key.clear();
    } else if (!key.isEmpty() && store.get_attachment_filename(key, false).isEmpty()) {
        handle_missing_attachment_file(key, session_id, user_id);
        key.clear();
    }
    if (!key.isEmpty()) {
        m_scheduler.set_attachment_uploading(true);
        do_upload_attachment(key, session_id, start.token, user_id);
        return;
    }
    if (m_scheduler.stopping())
        return;
    const QString doomed = db().get_need_delete_attachment();
    if (!doomed.isEmpty()) {
        // A key of another form never reaches the server's address space.
        const bool deleted = !is_valid_attachment_key(doomed) || api_caller().delete_attachment(doomed, start.token);
        if (deleted) {
            const std::lock_guard lock(m_scheduler.session_lock());
            if (m_scheduler.is_session_valid(session_id, user_id))
                db().real_delete_attachment(doomed);
        }
        // A failed deletion keeps its record and is tried again in a later run.
        return;
    }
    // Take the whole batch before starting: a download that fails at once
    // puts its key back, and must not be tried again in the same run.
    TkqStringArray batch;
    for (int i = 0; i < kAttachmentDownloadsPerRun && !m_scheduler.stopping(); ++i) {
        const QString wanted = db().get_need_download_attachment();
        if (wanted.isEmpty())
            break;
        batch.append(wanted);
    }
    for (const QString &wanted : batch)
        do_download_attachment(wanted, session_id, user_id);
}

// Returns the first waiting key that has no back-off or whose back-off has run out, and an empty
// string if there is none. A failing picture therefore does not block those behind it.
QString TkqAttachmentSyncJobs::next_upload_attachment_key()
{
    TkqStringArray waiting;
    db().get_all_need_upload_attachments(waiting);
    const TDateTime at = now();
    const std::lock_guard lock(m_scheduler.session_lock());
    for (const QString &key : waiting) {
        const auto found = m_scheduler.m_attachment_upload_retry_after.constFind(key);
        if (found == m_scheduler.m_attachment_upload_retry_after.cend() || attachment_time_reached(at, *found))
            return key;
    }
    return QString();
}

void TkqAttachmentSyncJobs::delay_attachment_upload(const QString &key, uint32_t session_id, const QString &user_id)
{
    const std::lock_guard lock(m_scheduler.session_lock());
    if (!m_scheduler.is_session_valid(session_id, user_id))
        return;
    // The wait doubles with each failure: 30, 60, 120, 240, 480 and 960 seconds, then 1920 cut to
    // 1800. Capping the count at 7 also keeps the shift small however often the upload fails.
    const int count =
        std::min(m_scheduler.m_attachment_upload_retry_count.value(key, 0) + 1, kAttachmentBackoffMaxCount);
    const int wait = std::min(kAttachmentBackoffSeconds << (count - 1), kAttachmentBackoffMaxSeconds);
    m_scheduler.m_attachment_upload_retry_count.insert(key, count);
    m_scheduler.m_attachment_upload_retry_after.insert(key, now() + double(wait) / 86400.0);
}

// Tries to have a picture without a local file fetched from the server instead of uploaded. If the
// database cannot arrange that, the key gets the usual back-off, so it is not looked at in each
// run.
void TkqAttachmentSyncJobs::handle_missing_attachment_file(const QString &key, uint32_t session_id,
                                                           const QString &user_id)
{
    if (m_scheduler.stopping())
        return;
    bool delay = false;
    {
        const std::lock_guard lock(m_scheduler.session_lock());
        // The file is looked up again under the lock, as it may have arrived since the caller
        // found it missing.
        if (!m_scheduler.is_session_valid(session_id, user_id) ||
            !attachments().get_attachment_filename(key, false).isEmpty())
            return;
        if (db().recover_missing_attachment(key)) {
            m_scheduler.m_attachment_upload_retry_after.remove(key);
            m_scheduler.m_attachment_upload_retry_count.remove(key);
        } else {
            delay = true;
        }
    }
    // delay_attachment_upload takes the session lock itself, so it is called after the block above
    // has released it.
    if (delay)
        delay_attachment_upload(key, session_id, user_id);
}

// Runs at most about once a minute; a stored time of 0 lets the first call through. Archives of
// keys still waiting are kept for a later attempt, and so are temporary files being written now.
// The lock is held throughout, so no upload can register or rename a staged file between the
// listing and the purge.
void TkqAttachmentSyncJobs::cleanup_attachment_staging(uint32_t session_id, const QString &user_id)
{
    const std::lock_guard lock(m_scheduler.session_lock());
    if (!m_scheduler.is_session_valid(session_id, user_id))
        return;
    const TDateTime at = now();
    if (m_scheduler.m_last_attachment_cache_cleanup != 0 &&
        seconds_between(m_scheduler.m_last_attachment_cache_cleanup, at) <= kAttachmentCleanupSeconds)
        return;
    TkqStringArray waiting;
    db().get_all_need_upload_attachments(waiting);
    TkqStringArray needed;
    for (const QString &key : waiting)
        needed.append(attachment_md5(key) + QStringLiteral(".zip"));
    needed.sort();
    TkqStringArray staging;
    for (const QString &name : m_scheduler.m_attachment_upload_staging)
        staging.append(name);
    purge_staged_attachments(attachment_staging_folder(), attachment_md5(user_id), &needed, &staging);
    m_scheduler.m_last_attachment_cache_cleanup = at;
}

// ---- Upload ----

void TkqAttachmentSyncJobs::do_upload_attachment(const QString &key, uint32_t session_id, const QString &token,
                                                 const QString &user_id)
{
    TkqAttachmentsMgr &store = attachments();
    QString temp_path;
    bool built = false;
    bool parts_started = false;
    bool local_failed = false;
    bool fresh_check_failed = false;
    bool handled = false;
    bool succeeded = false;
    const QString staging = attachment_staging_path(key, user_id);
    try {
        if (!is_valid_attachment_key(key)) {
            // Never a name or an address: given up at once.
            fresh_check_failed = true;
            throw std::runtime_error("attachment key");
        }
        const QString file = store.get_attachment_filename(key, false);
        if (file.isEmpty()) {
            handle_missing_attachment_file(key, session_id, user_id);
            handled = true;
            throw std::runtime_error("no file");
        }
        // The size of the picture itself, not of the archive or its text; it goes to the server
        // with each part and with the final call.
        const int64_t size = QFileInfo(file).size();
        const QString password = attachment_archive_password(user_id);

        QByteArray archive;
        bool ready = false;
        // At most two rounds: a stale archive, then one built afresh.
        for (int round = 0; round < 2 && guard(session_id, user_id); ++round) {
            if (!QFileInfo::exists(staging)) {
                {
                    const std::lock_guard lock(m_scheduler.session_lock());
                    const QString folder = QFileInfo(staging).path();
                    if (!QDir().mkpath(folder)) {
                        local_failed = true;
                        break;
                    }
                    QFile::setPermissions(folder,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                    // The temporary file lies beside its target, so the rename stays within one
                    // folder. Its name is registered before the file exists, so a cleanup that
                    // runs while it is being written leaves it alone.
                    temp_path = staging + u'.' + new_guid_text(false) + QStringLiteral(".tmp");
                    m_scheduler.m_attachment_upload_staging.insert(QFileInfo(temp_path).fileName());
                }
                if (!zip_file_aes(file, temp_path, password) || !make_file_private(temp_path)) {
                    local_failed = true;
                    break;
                }
                {
                    const std::lock_guard lock(m_scheduler.session_lock());
                    // One that appeared meanwhile is as good.
                    if (!QFileInfo::exists(staging) && !QFile::rename(temp_path, staging)) {
                        local_failed = true;
                        break;
                    }
                }
                built = true;
                if (m_staged_hook)
                    m_staged_hook(staging);
            }
            bool loaded = false;
            {
                // The cleanup deletes under the same lock, so the archive cannot vanish while it
                // is being read.
                const std::lock_guard lock(m_scheduler.session_lock());
                loaded = attachment_read_file(staging, archive);
            }
            bool local_error = false;
            if (loaded && verify_attachment_zip(archive, key, file, password, local_error)) {
                ready = true;
                break;
            }
            // Trouble reading the local picture says nothing about the archive, so the archive
            // stays and the upload is tried again later.
            if (local_error) {
                local_failed = true;
                break;
            }
            bool removed = false;
            {
                const std::lock_guard lock(m_scheduler.session_lock());
                // A file that is already gone counts as removed; what matters is that the next
                // round finds the place free.
                removed = QFile::remove(staging) || !QFileInfo::exists(staging);
            }
            if (!removed) {
                local_failed = true;
                break;
            }
            if (built) {
                fresh_check_failed = true;
                break;
            }
        }

        if (ready) {
            const QString text = QString::fromLatin1(archive.toBase64());
            // The text replaces the archive, so its bytes are released before the long transfer.
            archive.clear();
            const qsizetype length = text.size();
            // Position and length count Base64 characters, not bytes of the picture. Position
            // moves on only after the server took a part, so a retry sends the same part again.
            qsizetype position = 0;
            bool matched = false;
            bool ended = false;
            int failures = 0;
            m_scheduler.set_cur_uploading_attachment(key, length, 0, 0);
            while (position < length && guard(session_id, user_id)) {
                const QString part = text.mid(position, kAttachmentPartChars);
                m_scheduler.set_cur_uploading_attachment(key, length, position, part.size());
                parts_started = true;
                bool full = false, exists = false, limited = false, network_err = false;
                // The part's percent as the whole upload's, for the picture's indicator.
                const auto progress = [&store, key, position, part_length = part.size(), length](int percent) {
                    // With 10000000 characters in all, the second part starts at 4194304; at 50
                    // percent of it 6291456 are sent, which is reported as 62 percent.
                    const qsizetype sent = position + part_length * std::clamp(percent, 0, 100) / 100;
                    store.uploading_file(key, int(sent * 100 / length));
                };
                if (api_caller().upload_attachment_part(
                        key, part, position, size, progress, token, full, exists, limited, network_err)) {
                    position += part.size();
                    failures = 0;
                    continue;
                }
                // The refusals are told apart in this order. Full space and a rate limit are
                // settled here and marked handled; an existing object, a network error and a third
                // failure in a row end the loop; other failures wait and try the part again.
                if (full) {
                    m_scheduler.m_space_full = true;
                    store.upload_temp_failed_file(key);
                    post_if_valid(MSG_SPACE_FULL, session_id, user_id);
                    // No back-off is needed for this key, because m_space_full holds back all
                    // uploads.
                    handled = true;
                } else if (limited) {
                    const TDateTime at = now();
                    m_scheduler.m_upload_limited = at;
                    db().save_info(QStringLiteral("upload_limited"), at);
                    store.upload_temp_failed_file(key);
                    // The general pause and this key's own back-off both apply. Marking it handled
                    // keeps the end of the method from counting the failure twice.
                    delay_attachment_upload(key, session_id, user_id);
                    post_if_valid(MSG_UPLOAD_LIMITED, session_id, user_id);
                    handled = true;
                } else if (exists) {
                    // The server already holds something under this key. If its content equals the
                    // local picture the upload counts as done, and the remaining parts are not
                    // sent.
                    matched = verify_remote_attachment(
                        attachment_base_url() + key,
                        key,
                        file,
                        QString::fromLatin1(kAttachmentUserAgent),
                        [this, session_id, user_id] { return guard(session_id, user_id); },
                        password);
                    ended = !matched;
                } else if (network_err) {
                    store.upload_temp_failed_file(key);
                    ended = true;
                } else if (++failures >= kAttachmentPartTries) {
                    ended = true;
                } else {
                    // The ten seconds are slept one at a time, so a stop or a sign-out ends the
                    // wait within about a second.
                    for (int s = 0; s < kAttachmentPartRetryWaitSeconds && guard(session_id, user_id); ++s)
                        m_scheduler.clock().sleep_ms(1000);
                    continue;
                }
                break;
            }

            // Reaching the end is not enough by itself: a loop ended by guard leaves position
            // short of length, and ended or handled marks an attempt that failed.
            const bool all_sent = matched || (!handled && !ended && position >= length);
            bool confirmed = matched;
            // Asks whether the object can be fetched before the upload is declared done, with
            // headers that tell caches not to answer from an old copy. A match needs no such
            // request, as its content was just downloaded.
            if (all_sent && !matched && guard(session_id, user_id)) {
                TkqHttpRequest head;
                head.url = attachment_base_url() + key;
                head.method = "HEAD";
                head.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
                head.user_agent = kAttachmentUserAgent;
                head.connect_timeout_ms = kAttachmentHeadTimeoutMs;
                head.read_timeout_s = kAttachmentHeadTimeoutMs / 1000;
                const TkqHttpResponse answer = http_transfer(head);
                confirmed = answer.answered && answer.status == 200;
            }
            if (all_sent && confirmed) {
                int64_t space = 0, used = 0;
                bool done = false;
                // Up to three tries with 500 ms between them, so at most one second is spent
                // waiting.
                for (int attempt = 0; attempt < kAttachmentDoneTries && guard(session_id, user_id); ++attempt) {
                    if (attempt > 0)
                        m_scheduler.clock().sleep_ms(kAttachmentDoneWaitMs);
                    done = api_caller().upload_attachment_done(key, size, token, space, used);
                    if (done)
                        break;
                }
                if (done) {
                    bool registered = false;
                    {
                        const std::lock_guard lock(m_scheduler.session_lock());
                        if (m_scheduler.is_session_valid(session_id, user_id) && !m_scheduler.stopping()) {
                            // The space figures are stored only if the user manager is of the type
                            // that can keep them; otherwise the upload is completed without them.
                            if (auto *manager = dynamic_cast<TkqUserMgr *>(&user_mgr()))
                                manager->save_space(space, used);
                            // The upload record, the back-off and the staged archive go together
                            // under the lock, so a later run finds nothing left to send for this
                            // key.
                            db().uploaded_attachment(key);
                            m_scheduler.m_attachment_upload_retry_after.remove(key);
                            m_scheduler.m_attachment_upload_retry_count.remove(key);
                            QFile::remove(staging);
                            registered = true;
                        }
                    }
                    if (registered) {
                        store.uploaded_file(key);
                        succeeded = true;
                    }
                }
            }
        }
    } catch (const std::runtime_error &) {
        // Ends the attempt; what it leaves is decided below.
    } catch (...) {
        // Failures of other kinds, such as lack of memory, may pass, so they lead to a back-off
        // rather than to giving the key up.
        local_failed = true;
    }

    if (!temp_path.isEmpty()) {
        // After a successful rename there is no file under this name any more, and the removal has
        // no effect. The name leaves the staging set in either case.
        const std::lock_guard lock(m_scheduler.session_lock());
        m_scheduler.m_attachment_upload_staging.erase(QFileInfo(temp_path).fileName());
        QFile::remove(temp_path);
    }
    m_scheduler.set_cur_uploading_attachment(QString(), 0, 0, 0);
    if (succeeded || handled || !guard(session_id, user_id))
        return;
    // This test comes first, so a key is given up only if the check of a fresh archive failed with
    // no local error and no part sent.
    if (parts_started || local_failed) {
        delay_attachment_upload(key, session_id, user_id);
    } else if (fresh_check_failed) {
        {
            const std::lock_guard lock(m_scheduler.session_lock());
            if (!m_scheduler.is_session_valid(session_id, user_id))
                return;
            db().error_attachment(key);
        }
        store.upload_temp_failed_file(key);
    }
}

// ---- Download ----

void TkqAttachmentSyncJobs::do_download_attachment(const QString &key, uint32_t session_id, const QString &user_id)
{
    if (m_scheduler.stopping())
        return;
    // Raised before the start, so that a download ending at once still finds its own count to take
    // off.
    ++m_scheduler.m_downloading_attachments_count;
    m_scheduler.run_one_shot([this, key, session_id, user_id] { download_one(key, session_id, user_id); },
                             [this, session_id] {
                                 // A new session started its count afresh.
                                 if (m_scheduler.get_sync_session_id() == session_id &&
                                     m_scheduler.m_downloading_attachments_count.load() > 0)
                                     --m_scheduler.m_downloading_attachments_count;
                             });
}

// Fetches the Base64 text under the key, decodes and unpacks it in a private folder and hands the
// picture to the store. The outcome is success, gone, or a failure that may be retried; network
// additionally makes the whole job pause. What is recorded is decided at the end, under the
// session lock.
void TkqAttachmentSyncJobs::download_one(const QString &key, uint32_t session_id, const QString &user_id)
{
    bool success = false;
    bool gone = false;
    bool network = false;
    QString folder;
    try {
        if (!is_valid_attachment_key(key)) {
            gone = true;
        } else {
            TkqHttpRequest request;
            request.url = attachment_base_url() + key;
            request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
            request.user_agent = kAttachmentUserAgent;
            QByteArray body;
            bool over = false;
            const qint64 cap = m_max_body_bytes;
            // The body is limited while it arrives, before it takes up memory. Returning false
            // ends the transfer, and over remembers that the limit was the cause.
            request.sink = [&body, &over, cap](const char *data, size_t size) {
                if (body.size() + qint64(size) > cap) {
                    over = true;
                    return false;
                }
                body.append(data, qsizetype(size));
                return true;
            };
            request.progress = [](curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
                return !TkqAPICallerEngine::stop_requested();
            };
            const TkqHttpResponse response = http_transfer(request);
            if (!response.answered) {
                // A transfer ended for its size is no sign of a bad connection and must not hold
                // up other transfers.
                network = !over;
            } else if (response.status == 404 || response.status == 403) {
                gone = true;
            } else if (response.status == 200 && response.transfer_ok && !body.isEmpty() && user_mgr().signed_in()) {
                // Space around the text is accepted, but a character outside the alphabet fails
                // the whole decoding instead of being skipped, which would yield a damaged
                // archive.
                auto decoded = QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
                body.clear();
                if (decoded && !decoded.decoded.isEmpty()) {
                    const QString root = m_download_temp_root.isEmpty() ? temp_folder() : m_download_temp_root;
                    // A new folder for each download means that extraction finds no file of the
                    // same name, even when several downloads run at once.
                    folder = QDir(root).filePath(new_guid_text(false));
                    if (QDir().mkpath(folder) &&
                        QFile::setPermissions(
                            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
                        QString file;
                        if (extract_attachment_entry(decoded.decoded,
                                                     key,
                                                     attachment_archive_password(user_id),
                                                     folder,
                                                     m_max_entry_bytes,
                                                     file)) {
                            // An account switch meanwhile must not put this
                            // picture in the new account's store.
                            const std::lock_guard lock(m_scheduler.session_lock());
                            success = m_scheduler.is_session_valid(session_id, user_id) &&
                                      attachments().downloaded_file(key, file);
                        }
                    }
                }
            }
        }
    } catch (...) {
    }
    // The folder goes after success as well as after failure, so downloaded_file must be finished
    // with the file when it returns.
    if (!folder.isEmpty())
        delete_folder_tree(folder);

    bool missing = false;
    {
        const std::lock_guard lock(m_scheduler.session_lock());
        // For an ended session nothing is recorded, because the database may already serve another
        // account.
        if (m_scheduler.stopping() || !m_scheduler.is_session_valid(session_id, user_id))
            return;
        if (success) {
            db().uploaded_attachment(key);
        } else if (gone) {
            db().error_attachment(key);
            missing = true;
        } else {
            // The database decides whether the key may be tried again; a false answer is treated
            // like a picture that is gone.
            missing = !db().download_attachment_failed(key);
        }
    }
    if (missing)
        attachments().disappeared_file(key);
    // Makes check_attachments_sync hold the next run back, so that a lost connection is not met
    // with one failing download after another.
    if (network)
        m_scheduler.m_delay_download_attachment = true;
}
