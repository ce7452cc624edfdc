// The content job: the texts of sheets edited here go up one per run; the
// texts the folder-and-sheet pull marked as changed on the server come down,
// up to three per run, the open sheet first.

#include "sync/library_sync_jobs.h"

#include "core/messages.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"

#include <QtCore/QScopeGuard>

#include <climits>

namespace {

constexpr int kContentIdleWaitSeconds = 60;
constexpr int kContentIdleWaitSpread = 3;
constexpr int kContentDownloadsPerRun = 3;
constexpr int kContentErrorPauseRuns = 10;

// A record of the server that says the sheet is gone: nothing but the
// fields the client adds itself.
bool content_job_record_is_gone(const TkqDict &record)
{
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (it.key() != QLatin1String("content") && it.key() != QLatin1String("local_id"))
            return false;
    }
    return record.value(QStringLiteral("content")).isEmpty();
}

// A document is written with the text; metadata changed since then comes
// with the sheet lists. A document older than what is stored here gives only
// its text, so that a download never rolls a move, a flag or a tag back.
void content_job_drop_stale_metadata(TkqDict &record, const QString &guid)
{
    QString stored;
    db().with_service_db([&](sqlite3 *connection) {
        stored =
            db_query(connection, QStringLiteral("SELECT version FROM sheets where guid = ?"), {guid}).value(0).value(0);
    });
    bool number = false;
    const qint64 document_usn = record.value(QStringLiteral("usn")).toLongLong(&number);
    if (number && document_usn >= stored.toLongLong())
        return;
    for (const char *key :
         {"usn", "fav", "pin", "tag_local_ids", "directory_local_id", "history_directory_local_id", "sort"})
        record.remove(QString::fromLatin1(key));
}

int content_job_usn(const TkqDict &record)
{
    bool ok = false;
    const int value = record.value(QStringLiteral("content_usn")).toInt(&ok);
    return ok ? value : 0;
}

} // namespace

bool TkqLibrarySyncJobs::content_waits_for_metadata()
{
    // Read first: the database is not read under the session lock.
    const bool new_tags = [] {
        try {
            return db().has_pending_new_tags();
        } catch (...) {
            return false;
        }
    }();
    TkqSyncClock &clock = m_scheduler.clock();
    const uint64_t tick = clock.tick_count();
    const TDateTime current = clock.now();
    const std::lock_guard guard(m_scheduler.session_lock());
    if (tick < m_scheduler.m_metadata_read_retry_tick)
        return false;
    if (m_scheduler.m_next_metadata_recovery_pull > current)
        return false;
    if (m_scheduler.m_metadata_retry_after > current)
        return true;
    return new_tags;
}

bool TkqLibrarySyncJobs::check_sheet_sync()
{
    TkqAPIScheduler &s = m_scheduler;
    if (s.m_syncing_sheet_content.load() >= 1 && !s.m_force_sync_sheet_content.load())
        return false;
    {
        const std::lock_guard guard(s.session_lock());
        if (s.m_pulling_remote_lists)
            return false;
    }
    if (s.terminated() || content_waits_for_metadata())
        return false;
    int wait = kContentIdleWaitSeconds + int(s.clock().random(kContentIdleWaitSpread));
    if (s.m_force_sync_sheet_content.exchange(false))
        wait = 0;
    if (s.should_terminate())
        wait = 0;
    const TDateTime current = now();
    const TDateTime last = s.m_last_sync_sheet.load();
    const int64_t seconds = last == 0 ? INT64_MAX : seconds_between(last, current);
    if (!((seconds >= 1 && !s.m_last_sync_sheet_no_need.load()) || seconds >= wait))
        return false;
    s.m_last_sync_sheet = current;
    QString folder, sheet;
    m_views->open_folder_and_sheet(folder, sheet);
    {
        const std::lock_guard guard(s.session_lock());
        m_open_folder = folder;
        m_open_sheet = sheet;
    }
    return true;
}

void TkqLibrarySyncJobs::do_check_sheet_sync(const TkqSyncJobStart &start)
{
    TkqAPIScheduler &s = m_scheduler;
    if (s.stopping())
        return;
    TkqDictArray modified;
    try {
        modified = db().get_unsynced_modified_sheets();
    } catch (...) {
        return;
    }

    {
        const std::lock_guard guard(s.session_lock());
        keep_failed_of(m_failed_uploads.texts, modified, start.session_id);
    }

    if (!modified.isEmpty() && modified.first()) {
        const bool waits = content_waits_for_metadata();
        {
            const std::lock_guard guard(s.session_lock());
            if (s.m_pulling_remote_lists || !s.is_session_valid(start.session_id, start.user_id) || waits) {
                // The pull or the metadata upload went first; the edit goes
                // up at the first tick after it, not an idle wait later.
                s.m_last_sync_sheet_no_need = false;
                return;
            }
            ++s.m_syncing_sheet_content;
        }
        const TkqDict record = *modified.first();
        const QString guid = record.value(QStringLiteral("local_id"));
        TkqDict answer;
        bool conflict = false;
        bool too_big = false;
        bool unknown = false;
        const bool ok = !s.stopping() && api_caller().update_sheet(record, answer, conflict, too_big, &unknown);
        // The update of a sheet erased on the server is refused like that of
        // one it never had; only a read tells them apart. An erased sheet
        // waits for the pull, which keeps the unsent text as a copy.
        if (!ok && unknown && !guid.isEmpty()) {
            TkqDict current;
            bool never_had = false;
            unknown = !s.stopping() && !api_caller().get_sheet(guid, true, current, &never_had) && never_had;
        }

        bool sync_err = false;
        bool reload = false;
        bool version_changed = false;
        {
            const std::lock_guard guard(s.session_lock());
            if (!s.is_session_valid(start.session_id, start.user_id)) {
                uncount(s.m_syncing_sheet_content, start.session_id);
                return;
            }
            try {
                if (ok) {
                    // The text that went up: the stored one may have grown
                    // meanwhile and then stays pending.
                    version_changed =
                        db().sync_sheet_content(answer, record.value(QStringLiteral("content")), reload) &&
                        answer.contains(QStringLiteral("local_id"));
                } else if (conflict) {
                    if (answer.contains(QStringLiteral("local_id")) &&
                        db().process_conflict(answer.value(QStringLiteral("local_id"))))
                        s.m_force_sync_sheet_content = true;
                } else if (too_big) {
                    if (!guid.isEmpty())
                        db().sheet_toobig(guid);
                } else if (unknown) {
                    // A cloud that never had the sheet (another server, a
                    // fresh account) cannot update it: it is created there
                    // with its text by the folder-and-sheet job, at once.
                    db().make_sheet_as_newly_create(guid);
                    s.set_need_sync_groups_and_sheets();
                } else {
                    sync_err = true;
                }
            } catch (...) {
                sync_err = true;
                too_big = false;
                conflict = false;
            }
            note_upload(m_failed_uploads.texts, guid, sync_err, start.session_id);
            uncount(s.m_syncing_sheet_content, start.session_id);
        }
        if (version_changed) {
            const QString local_id = answer.value(QStringLiteral("local_id"));
            const int version = content_job_usn(answer);
            on_main_if_valid(start.session_id, start.user_id, [this, local_id, version] {
                m_views->sheet_version_updated(local_id, version);
            });
        }
        if (reload)
            on_main_if_valid(start.session_id, start.user_id, [this] { m_views->sheet_list_changed(); });
        if (too_big && !conflict) {
            if (!guid.isEmpty())
                post_too_big(guid, start.session_id, start.user_id);
        } else if (sync_err) {
            post_on_main(MSG_SYNC_FAILED, start.session_id, start.user_id);
        } else if (conflict) {
            on_main_if_valid(start.session_id, start.user_id, [this] { m_views->sheet_list_changed(); });
        } else {
            post_on_main(MSG_SYNC_OK, start.session_id, start.user_id);
        }
        return;
    }

    // Downloads.
    s.m_last_sync_sheet_no_need = false;
    bool download = false;
    QString folder, sheet;
    {
        const std::lock_guard guard(s.session_lock());
        download = s.m_force_sync_sheet_content.load() || !s.m_last_sync_sheet_err;
        if (!download && ++s.m_last_sync_sheet_err_wait > kContentErrorPauseRuns) {
            s.m_last_sync_sheet_err = false;
            s.m_last_sync_sheet_err_wait = 0;
        }
        folder = m_open_folder;
        sheet = m_open_sheet;
    }
    if (!download)
        return;
    TkqStringArray guids;
    bool guide_sheets = false;
    try {
        guids = db().get_unsynced_need_content_sheets(folder, sheet);
        if (guids.isEmpty())
            guide_sheets = db().get_sheets_count_of_group(QStringLiteral("2")) >= 1;
    } catch (...) {
        return;
    }
    if (guids.isEmpty()) {
        if (guide_sheets)
            post_on_main(MSG_DOWNLOAD_ENDED, start.session_id, start.user_id);
        s.m_last_sync_sheet_no_need = true;
        return;
    }
    const uint32_t session_id = start.session_id;
    const QString user_id = start.user_id;
    s.queue_to_main_thread([this, guids, session_id, user_id] { schedule_downloads(guids, session_id, user_id); });
}

void TkqLibrarySyncJobs::schedule_downloads(const TkqStringArray &guids, uint32_t session_id, const QString &user_id)
{
    TkqAPIScheduler &s = m_scheduler;
    if (s.stopping() || !s.is_session_valid(session_id, user_id) || guids.isEmpty())
        return;
    const bool waits = content_waits_for_metadata();
    QString folder, open_sheet;
    m_views->open_folder_and_sheet(folder, open_sheet);
    TkqStringArray kept;
    {
        const std::lock_guard guard(s.session_lock());
        if (s.m_pulling_remote_lists || !s.is_session_valid(session_id, user_id) || waits)
            return;
        if (s.m_list_read_reserved) {
            // A pull waits for the transfers to end: only the sheet the
            // user is looking at may still come first.
            if (open_sheet.isEmpty() || guids.first() != open_sheet)
                return;
            kept = {open_sheet};
        } else {
            kept = guids.mid(0, kContentDownloadsPerRun);
        }
        s.m_syncing_sheet_content += int(kept.size());
    }
    messages().post_message(MSG_DOWNLOAD_STARTED);
    for (const QString &guid : kept) {
        // The count goes down on the worker: a download holds the session
        // lock while it writes, and the main thread must not wait for it.
        s.run_one_shot([this, guid, session_id, user_id] {
            const auto uncount_download = qScopeGuard([this, session_id] {
                const std::lock_guard guard(m_scheduler.session_lock());
                uncount(m_scheduler.m_syncing_sheet_content, session_id);
            });
            do_get_sheet(guid, session_id, user_id);
        });
    }
}

void TkqLibrarySyncJobs::do_get_sheet(const QString &sheet_guid, uint32_t session_id, const QString &user_id)
{
    TkqAPIScheduler &s = m_scheduler;
    if (s.stopping() || !s.is_session_valid(session_id, user_id))
        return;
    TkqDict record;
    const bool ok = api_caller().get_sheet(sheet_guid, false, record);
    bool sync_err = !ok;
    bool stored = false;
    {
        // A download that ends after a sign-out must not write the old
        // account's sheet into the library of the next one.
        const std::lock_guard guard(s.session_lock());
        if (s.stopping() || !s.is_session_valid(session_id, user_id))
            return;
        try {
            if (ok && content_job_record_is_gone(record)) {
                delete_gone_sheets({sheet_guid});
                stored = true;
            } else if (ok) {
                drop_textless_content(record);
                content_job_drop_stale_metadata(record, sheet_guid);
                stored = db().sync_sheet(record);
            }
        } catch (...) {
            sync_err = true;
        }
        s.m_last_sync_sheet_err = sync_err;
        if (sync_err)
            s.m_last_sync_sheet_err_wait = 0;
    }
    if (stored)
        on_main_if_valid(session_id, user_id, [this, sheet_guid] { m_views->sheet_stored(sheet_guid); });
    post_on_main(sync_err ? MSG_SYNC_FAILED : MSG_SYNC_OK, session_id, user_id);
}

void TkqLibrarySyncJobs::delete_gone_sheets(const TkqStringArray &guids)
{
    for (const QString &guid : guids) {
        db().keep_unsynced_text_before_delete(guid);
        db().note_erased_elsewhere(guid);
    }
    db().real_delete_sheets(guids);
}
