// The folder-and-sheet job: one kind of local change goes up per run, in a
// fixed order; when nothing waits, the remote folder and sheet lists are
// pulled and merged. Metadata batches shrink after too-large answers; a
// sheet the server refuses alone waits ten minutes; after a failed batch
// uploads wait 30 s while recovery pulls keep bringing remote changes.

#include "sync/library_sync_jobs.h"

#include "core/messages.h"
#include "library/database.h"
#include "library/sync_state.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <QtCore/QHash>
#include <QtCore/QSet>

namespace {

// Times here count in days, so a second is 1/86400 and a wait is added as seconds times this. The
// 600 s hold comes to about 0.0069.
constexpr double kMetadataSecond = 1.0 / 86400.0;
constexpr int kMetadataHeldBackSeconds = 600;
constexpr int kMetadataRetrySeconds = 30;
constexpr int kMetadataRecoveryPullSeconds = 10;
constexpr uint64_t kMetadataPullPauseMs = 30000;
// Added to the fixed 30000 ms through the clock's random, whose upper bound is left out, so the
// pause falls between 30 and 60 s.
constexpr uint32_t kMetadataPullPauseSpreadMs = 30001;
// Until the first full pull of a session succeeds the library is empty or
// stale: a failure there is tried again after 3 s, doubling, before the
// usual pause applies.
constexpr uint64_t kMetadataFirstPullRetryMs = 3000;
constexpr int kMetadataBatchLimit = 500;

} // namespace

// ---- The check ----

bool TkqLibrarySyncJobs::check_groups_and_sheets_sync()
{
    TkqAPIScheduler &s = m_scheduler;
    // The count is up while a server call of this job is on its way, and a second run must not
    // start beside it.
    if (s.m_syncing_groups_and_sheets.load() > 0 || s.stopping())
        return false;
    const TDateTime current = now();
    bool new_tags = false;
    // A database that cannot be read counts as having no new tags, and the check goes on with its
    // ordinary timing.
    try {
        new_tags = db().has_pending_new_tags();
    } catch (...) {
    }
    bool held = false;
    bool reserved = false;
    TDateTime recovery = 0;
    {
        const std::lock_guard guard(s.session_lock());
        held = s.m_metadata_retry_after > current;
        recovery = s.m_next_metadata_recovery_pull;
        reserved = s.m_list_read_reserved;
    }
    if (held || new_tags) {
        // Sheet records name tags the server must know first; remote
        // changes keep coming meanwhile.
        if (recovery > current)
            return false;
        // The worker reads this flag at the start of the run and then pulls without trying an
        // upload. The ordinary path below clears it, so a flag left from an earlier grant cannot
        // turn a normal run into a recovery pull.
        m_next_run_is_recovery_pull = true;
        return true;
    }
    int wait = pull_interval_seconds();
    // Emptying the Trash does not wait out the interval. With sheets held back
    // metadata_empty_trash would decline, so a wait of 0 would then start a run at each check
    // without getting the Trash emptied.
    if (s.m_need_sync_empty_trash.load() && get_metadata_waiting_sheets().isEmpty())
        wait = 0;
    // An earlier pull gave way to content transfers and reserved the lists. Its turn is overdue,
    // so the interval is not tested again.
    if (!reserved) {
        const TDateTime last = s.m_last_sync_groups.load();
        // A last time of 0 asks for a run at once: INT64_MAX seconds exceeds whatever wait was
        // chosen. Steps of this job store 0 there to have the next check start another run.
        const int64_t seconds = last == 0 ? INT64_MAX : seconds_between(last, current);
        if (seconds < wait)
            return false;
    }
    // Stamped when the run is granted, not when it ends. The body writes its own value afterwards
    // where it wants the next run sooner.
    s.m_last_sync_groups = current;
    m_next_run_is_recovery_pull = false;
    return true;
}

TkqStringArray TkqLibrarySyncJobs::get_metadata_waiting_sheets()
{
    const TDateTime current = now();
    TkqStringArray result;
    const std::lock_guard guard(m_scheduler.session_lock());
    for (auto it = m_scheduler.m_metadata_sheet_retry_after.begin();
         it != m_scheduler.m_metadata_sheet_retry_after.end();) {
        // An entry whose time is exactly now has expired. A sheet refused at 12:00 is dropped from
        // the map by a call at 12:10:00 and goes up again with the next batch; erase returns the
        // next iterator, so the loop must not advance it a second time.
        if (it.value() <= current) {
            it = m_scheduler.m_metadata_sheet_retry_after.erase(it);
        } else {
            result.append(it.key());
            ++it;
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

// ---- One step ----

void TkqLibrarySyncJobs::do_check_groups_and_sheets_sync(const TkqSyncJobStart &start)
{
    // exchange takes the flag and clears it in one step, so one grant gives one recovery pull.
    // Pending local changes are preserved because no upload step has run before it.
    if (m_next_run_is_recovery_pull.exchange(false)) {
        do_pull_groups_and_sheets(true, start);
        return;
    }
    if (m_scheduler.stopping())
        return;
    // Taken once, so that the steps of this run agree: the batch leaves these sheets out, and the
    // Trash is not emptied while there are some, even if a hold expires halfway.
    const TkqStringArray held_back = get_metadata_waiting_sheets();
    try {
        // The first step that finds work ends the run, whether its upload succeeds or not. Folders
        // go before sheets because a new sheet may lie in a new folder, and the server refuses a
        // sheet whose folder it does not know.
        if (metadata_new_folder(start) || metadata_new_sheet(start))
            return;
        // Reached when no new sheet is waiting. metadata_new_sheet raises this flag and leaves it
        // up on return, so it stays raised across runs until the last new sheet is done.
        m_scheduler.set_sheet_uploading(false);
        if (metadata_deleted_sheets(start) || metadata_changed_folders(start) ||
            metadata_deleted_folders(start, held_back) || metadata_batch(start, held_back) ||
            metadata_reset_sheet(start) || metadata_empty_trash(start, held_back))
            return;
    } catch (...) {
        // The database failed; the step is tried again at a later run.
        return;
    }
    // A sheet held back still has changes the server lacks, so the pull must then preserve pending
    // ones and not write the server's older record over them.
    if (m_scheduler.is_session_valid(start.session_id, start.user_id))
        do_pull_groups_and_sheets(!held_back.isEmpty(), start);
}

bool TkqLibrarySyncJobs::metadata_new_folder(const TkqSyncJobStart &start)
{
    TkqAPIScheduler &s = m_scheduler;
    const TkqDictArray folders = db().get_need_sync_new_groups();
    // One folder goes up per run; the rest wait for later runs.
    if (folders.isEmpty() || !folders.first())
        return false;
    const TkqDict folder = *folders.first();
    TkqDictArray answer;
    count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
    const bool ok = !s.stopping() && api_caller().new_directory(folder, answer);
    uncount(s.m_syncing_groups_and_sheets, start.session_id);
    bool changed = false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!ok || !s.is_session_valid(start.session_id, start.user_id))
            return true;
        // Handing over the folder as sent confirms it. A pull passes nullptr there, as it sent
        // nothing that could be confirmed.
        const TkqDictArray sent{std::make_shared<TkqDict>(folder)};
        changed = db().sync_groups(answer, &sent, false);
    }
    if (changed)
        on_main_if_valid(start.session_id, start.user_id, [this] { m_views->groups_changed(); });
    return true;
}

bool TkqLibrarySyncJobs::metadata_new_sheet(const TkqSyncJobStart &start)
{
    TkqAPIScheduler &s = m_scheduler;
    TkqDictArray sheets;
    {
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(start.session_id, start.user_id))
            return true;
        // A run that stopped at the session test after its call settled its sheet neither as
        // uploaded nor as failed, so the marks are reset before the list of new sheets is read.
        db().reset_uploading_sheets();
        sheets = db().get_unsynced_new_sheets();
        // Done before the return on an empty list: a failed sheet that was since deleted must lose
        // its entry here too, or post_on_main would go on turning OK into failed.
        keep_failed_of(m_failed_uploads.creations, sheets, start.session_id);
    }
    if (sheets.isEmpty() || !sheets.first())
        return false;
    s.set_sheet_uploading(true);
    const TkqDict record = *sheets.first();
    const QString guid = record.value(QStringLiteral("local_id"));
    db().uploading_sheet(guid);
    TkqDict answer;
    bool folder_not_exists = false;
    bool too_big = false;
    count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
    const bool ok = !s.stopping() && api_caller().new_sheet(record, answer, folder_not_exists, too_big);
    uncount(s.m_syncing_groups_and_sheets, start.session_id);

    bool sync_err = false;
    bool version_changed = false;
    bool reload = false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(start.session_id, start.user_id))
            return true;
        if (ok) {
            db().uploading_sheet_succ(guid);
            // The answer is stored as the sheet's new state, so the tag links that were sent are
            // put into it, provided it speaks of this sheet. The guids are compared without regard
            // to case.
            if (answer.value(QStringLiteral("local_id")).compare(guid, Qt::CaseInsensitive) == 0 &&
                record.contains(QStringLiteral("tag_local_ids")))
                answer.insert(QStringLiteral("tag_local_ids"), record.value(QStringLiteral("tag_local_ids")));
            version_changed = db().sync_sheet_content(answer, record.value(QStringLiteral("content")), reload);
            s.m_last_sync_groups = 0;
            // Words typed while the creation was on its way went nowhere yet:
            // they go up at the next tick, not an idle wait later.
            if (db().has_pending_changes(guid))
                s.m_last_sync_sheet_no_need = false;
        } else if (too_big) {
            // Too big is not counted as a sync failure: sync_err stays false, so note_upload
            // clears an older failure of this sheet, and the user gets a message of its own
            // instead of a sync result.
            db().sheet_toobig(guid);
        } else {
            db().uploading_sheet_failed(guid);
            sync_err = true;
            // The server does not know the folder, so the sheet moves to folder "0"; left where it
            // was, the next attempt would name the same missing folder.
            if (folder_not_exists)
                db().update_sheet_group(guid, QStringLiteral("0"), 0);
        }
        // Must come before post_on_main below, which reads these notes to decide whether OK may be
        // reported.
        note_upload(m_failed_uploads.creations, guid, sync_err, start.session_id);
    }
    if (version_changed) {
        bool number = false;
        int version = answer.value(QStringLiteral("content_usn")).toInt(&number);
        if (!number)
            version = 0;
        on_main_if_valid(start.session_id, start.user_id, [this, guid, version] {
            m_views->sheet_version_updated(guid, version);
        });
    }
    if (reload)
        on_main_if_valid(start.session_id, start.user_id, [this] { m_views->sheet_list_changed(); });
    if (too_big)
        post_too_big(guid, start.session_id, start.user_id);
    else
        post_on_main(sync_err ? MSG_SYNC_FAILED : MSG_SYNC_OK, start.session_id, start.user_id);
    return true;
}

bool TkqLibrarySyncJobs::keep_sheets_written_elsewhere(std::initializer_list<EkqSheetSync> erasing_states,
                                                       const TkqSyncJobStart &start, TkqStringArray &kept)
{
    TkqAPIScheduler &s = m_scheduler;
    TkqDictArray erasing;
    for (const EkqSheetSync state : erasing_states)
        erasing += db().get_erasing_sheets(state);
    // With nothing to erase the answer is true and kept stays empty, without a call to the server.
    if (erasing.isEmpty())
        return true;
    // The live sheets' versions, as a pull sends them: the erased ones are
    // not among them, so the cloud answers each of those whole (where it
    // lies, its versions), as long as it has it.
    TkqDictArray sheets;
    TkqDictArray deleted;
    count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
    const bool ok = !s.stopping() && api_caller().get_sheets(db().get_all_local_sheets_and_version(), sheets, deleted);
    uncount(s.m_syncing_groups_and_sheets, start.session_id);
    if (!ok)
        return false;
    QHash<QString, TkqDict> cloud;
    for (const auto &record : std::as_const(sheets)) {
        if (record)
            cloud.insert(record->value(QStringLiteral("local_id")), *record);
    }
    const auto number = [](const TkqDict &record, const char *key) {
        // A missing or unreadable number reads as 0, which is why the tests below ask for text > 0
        // before they compare it with a move.
        return record.value(QLatin1String(key)).toLongLong();
    };
    // A sheet in a folder of the Trash went there with the folder: the
    // folders' versions tell when.
    std::optional<QHash<QString, TkqDict>> folders;
    // trashed_with_folder_at answers nullopt both when the list could not be fetched and when the
    // folder does not lead to the Trash. This flag tells the first case, where the erase must
    // wait, from the second, where it may go on.
    bool folders_unread = false;
    const auto trashed_with_folder_at = [&](const QString &folder) -> std::optional<qint64> {
        // The folder list is fetched when the first sheet needs it and then reused, so a run whose
        // sheets lie outside such folders saves the call.
        if (!folders) {
            TkqDictArray list;
            count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
            const bool read = !s.stopping() && api_caller().get_directory(list);
            uncount(s.m_syncing_groups_and_sheets, start.session_id);
            if (!read) {
                folders_unread = true;
                return std::nullopt;
            }
            folders.emplace();
            for (const auto &entry : std::as_const(list)) {
                if (entry)
                    folders->insert(entry->value(QStringLiteral("local_id")), *entry);
            }
        }
        // Its last change and its parents' up to the Trash: the move is
        // among them, and no later change of a folder is older than it.
        qint64 moved = 0;
        // Guards against parent links that form a ring: a folder met twice ends the walk with no
        // answer instead of looping for ever.
        QSet<QString> seen;
        for (QString at = folder; !seen.contains(at);) {
            seen.insert(at);
            const auto found = folders->constFind(at);
            if (found == folders->constEnd())
                return std::nullopt;
            // Folder C with usn 40 in folder B with usn 55, itself in the Trash "1", gives 55.
            // Without B the move would be dated too early, and an older text would pass for one
            // written after it.
            moved = std::max(moved, number(*found, "usn"));
            at = found->value(QStringLiteral("primary_directory_local_id"));
            if (at == QLatin1String("1"))
                return moved;
        }
        return std::nullopt;
    };
    QHash<QString, TkqDict> keep;
    for (const auto &record : erasing) {
        const QString guid = record->value(QStringLiteral("local_id"));
        const auto found = cloud.constFind(guid);
        if (found == cloud.constEnd())
            continue; // gone there already
        const TkqDict &there = *found;
        // With content_usn 90 in the cloud and 80 here, the text is unseen and the sheet is kept
        // wherever it lies. With 80 on both sides the place in the Trash decides.
        const qint64 text = number(there, "content_usn");
        // A text this computer never had.
        const bool unseen = text > number(*record, "content_usn");
        // Every change there takes the account's next sequence number, and
        // a text change sets both: a text at least as new as the sheet's
        // last change came after its move into the Trash; in a folder of the
        // Trash, a text newer than the folder's move.
        const QString folder = there.value(QStringLiteral("directory_local_id"));
        // Directly in the Trash, text 120 with usn 120 means the text was the last change, so the
        // sheet is kept; text 100 with usn 120 means the move came later, and the erase goes on.
        // In a folder moved at 55, a text of 60 is kept and one of 50 is not. Sheets in folder "0"
        // or without a folder are kept just for an unseen text.
        bool written_in_trash = false;
        if (text > 0 && !unseen && folder == QLatin1String("1")) {
            written_in_trash = text >= number(there, "usn");
        } else if (text > 0 && !unseen && folder != QLatin1String("0") && !folder.isEmpty()) {
            const std::optional<qint64> moved = trashed_with_folder_at(folder);
            // Unsure what the folder's sheets hold: the erase waits.
            if (folders_unread)
                return false;
            written_in_trash = moved && text > *moved;
        }
        if (unseen || written_in_trash)
            keep.insert(guid, there);
    }
    if (keep.isEmpty())
        return true;
    TkqDB::KeptSheets titles;
    {
        // The comparison ran without the lock, so the session is tested before the sheets are put
        // back. If it has ended the answer is false, and the callers then send no erase.
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(start.session_id, start.user_id))
            return false;
        titles = db().keep_erasing_sheets(keep);
        s.set_need_sync_groups_and_sheets();
    }
    // Callers must respect this list: metadata_deleted_sheets takes the guids out of its request,
    // while the folder and Trash steps put off their whole erase.
    kept = keep.keys();
    on_main_if_valid(start.session_id, start.user_id, [this, titles] {
        m_scheduler.set_need_sync_single_sheet();
        m_views->sheet_list_changed();
        messages().post_message(MSG_SHEETS_KEPT_FROM_ERASE,
                                TkqDict{{QStringLiteral("titles"), titles.in_folder.join(QLatin1Char('\n'))},
                                        {QStringLiteral("inbox_titles"), titles.in_inbox.join(QLatin1Char('\n'))}});
    });
    return true;
}

bool TkqLibrarySyncJobs::metadata_deleted_sheets(const TkqSyncJobStart &start)
{
    TkqAPIScheduler &s = m_scheduler;
    TkqStringArray guids = db().get_unsynced_deleted_sheets();
    if (guids.isEmpty())
        return false;
    TkqStringArray kept;
    // The cloud could not be asked, so the deletions stay pending. Returning true still ends the
    // run, as work was found.
    if (!keep_sheets_written_elsewhere({EkqSheetSync::Deleted}, start, kept))
        return true;
    for (const QString &guid : kept)
        guids.removeAll(guid);
    if (guids.isEmpty())
        return true;
    count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
    const bool ok = !s.stopping() && api_caller().delete_sheets(guids);
    uncount(s.m_syncing_groups_and_sheets, start.session_id);
    const std::lock_guard guard(s.session_lock());
    // The local records go after the server has accepted the deletion. On failure they stay, and a
    // later run asks again.
    if (ok && s.is_session_valid(start.session_id, start.user_id))
        db().real_delete_sheets(guids);
    return true;
}

bool TkqLibrarySyncJobs::metadata_changed_folders(const TkqSyncJobStart &start)
{
    TkqAPIScheduler &s = m_scheduler;
    const TkqDictArray folders = db().get_need_sync_updated_groups();
    if (folders.isEmpty())
        return false;
    TkqDictArray answer;
    bool need_sync = false;
    count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
    const bool ok = !s.stopping() && api_caller().batch_update_directory(folders, answer, need_sync);
    uncount(s.m_syncing_groups_and_sheets, start.session_id);
    bool changed = false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(start.session_id, start.user_id))
            return true;
        // A refused batch is not confirmed: its changes stay pending and go
        // up again on the server's newer folder list.
        if (!answer.isEmpty()) {
            // The server's list is merged even when it refused the batch. Passing nullptr then
            // keeps the local changes pending, and taking over the server's versions lets the next
            // attempt build on its newer state.
            changed = db().sync_groups(answer, ok ? &folders : nullptr, false);
            if (!ok)
                db().take_server_group_versions(answer);
        }
        if (need_sync)
            s.m_last_sync_groups = 0;
    }
    if (changed)
        on_main_if_valid(start.session_id, start.user_id, [this] { m_views->groups_changed(); });
    return true;
}

bool TkqLibrarySyncJobs::metadata_deleted_folders(const TkqSyncJobStart &start, const TkqStringArray &held_back)
{
    TkqAPIScheduler &s = m_scheduler;
    const TkqStringArray guids = db().get_need_sync_deleted_groups();
    if (guids.isEmpty())
        return false;
    // The server erases the sheets lying in the folders: a sheet put back
    // out of them (below) moves there first.
    if (!db().get_unsynced_updated_sheet(&held_back).isEmpty())
        return false;
    // The folders of an emptied Trash are erased here too, and the server
    // erases their sheets with them.
    TkqStringArray kept;
    // One kept sheet is enough to put off the whole request: it must first move out of its folder
    // through metadata_batch, or the server would erase it along with the folder.
    if (!keep_sheets_written_elsewhere(
            {EkqSheetSync::DeletedWithFolder, EkqSheetSync::DeletedByEmptyTrash}, start, kept) ||
        !kept.isEmpty())
        return true;
    TkqDictArray answer;
    count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
    const bool ok = !s.stopping() && api_caller().delete_groups(guids, answer);
    uncount(s.m_syncing_groups_and_sheets, start.session_id);
    bool changed = false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!ok || !s.is_session_valid(start.session_id, start.user_id))
            return true;
        db().real_delete_groups(false);
        changed = db().sync_groups(answer, nullptr, false);
    }
    if (changed)
        on_main_if_valid(start.session_id, start.user_id, [this] { m_views->groups_changed(); });
    return true;
}

bool TkqLibrarySyncJobs::metadata_batch(const TkqSyncJobStart &start, const TkqStringArray &held_back)
{
    TkqAPIScheduler &s = m_scheduler;
    // Sheets held back are left out here, so one that the server refuses alone does not block the
    // changes of the others.
    const TkqDictArray records = db().get_unsynced_updated_sheet(&held_back);
    if (records.isEmpty())
        return false;
    int limit = kMetadataBatchLimit;
    {
        const std::lock_guard guard(s.session_lock());
        limit = s.m_metadata_batch_limit;
    }
    const TkqSheetBatch batch = TkqAPICaller::metadata_batch_from_sheets(records, limit);
    // Records may be waiting and the batch still come out empty. Answering false then lets the
    // later steps and the pull have their turn.
    if (batch.sheets.isEmpty())
        return false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(start.session_id, start.user_id) || s.should_terminate())
            return true;
        // Counted by hand because the lock is already held and the session just tested.
        // finish_metadata_sync takes it off again; the early return below need not, as the end of
        // a session zeroes the counts.
        ++s.m_syncing_groups_and_sheets;
    }
    TkqStringArray errors;
    TkqDictArray done;
    int code = 0;
    const bool ok = api_caller().batch_update_sheets(batch, errors, done, code);
    bool reload = false;
    bool tag_relations_changed = false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(start.session_id, start.user_id))
            return true;
        if (ok) {
            // The sheets listed in errors are reset, and metadata_reset_sheet then fetches them
            // one per run; the request for another run keeps that from waiting out the interval.
            if (!errors.isEmpty()) {
                // Unknown to the server as sent: fetched again from it.
                reload = db().reset_sheets(errors);
                s.set_need_sync_groups_and_sheets();
            }
            if (!done.isEmpty())
                db().update_version_for_updated_sheets(done, batch.sheets, tag_relations_changed);
            // The call succeeded but names no sheet, neither done nor in error. The whole batch is
            // then marked as newly created, and metadata_new_sheet sends it up sheet by sheet.
            if (errors.isEmpty() && done.isEmpty()) {
                for (const auto &record : batch.sheets) {
                    if (record)
                        db().make_sheet_as_newly_create(record->value(QStringLiteral("local_id")));
                }
            }
        }
    }
    if (reload)
        on_main_if_valid(start.session_id, start.user_id, [this] { m_views->sheet_list_changed(); });
    if (tag_relations_changed)
        post_on_main(MSG_SHEET_TAGS_CHANGED, start.session_id, start.user_id);
    finish_metadata_sync(ok, code, start.user_id, start.session_id, batch.sheets);
    return true;
}

bool TkqLibrarySyncJobs::metadata_reset_sheet(const TkqSyncJobStart &start)
{
    TkqAPIScheduler &s = m_scheduler;
    const QString guid = db().get_reset_sheet();
    if (guid.isEmpty())
        return false;
    TkqDict record;
    bool unknown = false;
    count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
    const bool ok = !s.stopping() && api_caller().get_sheet(guid, true, record, &unknown);
    uncount(s.m_syncing_groups_and_sheets, start.session_id);
    bool stored = false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(start.session_id, start.user_id))
            return true;
        // Tested before the plain failure below: a sheet the server never knew needs another
        // route, while after other failures it stays reset and is fetched again at a later run.
        if (!ok && unknown) {
            // Not deleted there but never known (another server, a fresh
            // account): fetching it again would fail for ever, so it goes up
            // as a new sheet at the next tick.
            db().make_sheet_as_newly_create(guid);
            s.set_need_sync_groups_and_sheets();
            return true;
        }
        if (!ok)
            return true;
        // Has to run before the size test: a record with just local_id and an empty content
        // shrinks to one key and so counts as gone.
        drop_textless_content(record);
        if (!record.contains(QStringLiteral("local_id")) || record.size() <= 1) {
            // One key or none, or no local_id, means the server no longer has the sheet. stored is
            // set all the same, so that the views refresh the list without it.
            delete_gone_sheets({guid});
            stored = true;
        } else {
            stored = db().sync_sheet(record);
        }
    }
    if (stored)
        on_main_if_valid(start.session_id, start.user_id, [this, guid] { m_views->sheet_stored(guid); });
    return true;
}

bool TkqLibrarySyncJobs::metadata_empty_trash(const TkqSyncJobStart &start, const TkqStringArray &held_back)
{
    TkqAPIScheduler &s = m_scheduler;
    // Emptying waits until no sheet is held back, since a held sheet may have a move out of the
    // Trash that the server has not heard of.
    if (!s.m_need_sync_empty_trash.load() || !held_back.isEmpty())
        return false;
    // Kept sheets leave the Trash on the server before it is emptied.
    TkqStringArray kept;
    if (!keep_sheets_written_elsewhere({EkqSheetSync::DeletedByEmptyTrash}, start, kept) || !kept.isEmpty())
        return true;
    TkqDictArray answer;
    count_in_session(s.m_syncing_groups_and_sheets, start.session_id);
    const bool ok = !s.stopping() && api_caller().empty_trash(answer);
    uncount(s.m_syncing_groups_and_sheets, start.session_id);
    bool changed = false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!ok || !s.is_session_valid(start.session_id, start.user_id))
            return true;
        db().real_delete_groups(true);
        // Cleared in memory and in the database once the server has emptied its Trash; after a
        // failure the request stands and a later run repeats it.
        s.m_need_sync_empty_trash = false;
        db().save_info(QStringLiteral("sync_empty_trash"), false);
        changed = db().sync_groups(answer, nullptr, false);
    }
    if (changed)
        on_main_if_valid(start.session_id, start.user_id, [this] { m_views->groups_changed(); });
    return true;
}

// ---- The pull ----

namespace {

// The pause after a failed pull; the session lock is held.
uint64_t pull_pause_ms(TkqAPIScheduler &s, bool full_check)
{
    if (full_check) {
        // Failures in a row give 3, 6, 12 and 24 s. The fifth would give 48 s, which is over 30 s,
        // so the usual pause takes over; the shift stops at 4, so later failures cannot overflow
        // it.
        const uint64_t pause = kMetadataFirstPullRetryMs << std::min(s.m_failed_first_pulls++, 4);
        if (pause < kMetadataPullPauseMs)
            return pause;
    }
    return kMetadataPullPauseMs + s.clock().random(kMetadataPullPauseSpreadMs);
}

} // namespace

void TkqLibrarySyncJobs::do_pull_groups_and_sheets(bool preserve_pending, const TkqSyncJobStart &start)
{
    TkqAPIScheduler &s = m_scheduler;
    const uint32_t session_id = start.session_id;
    const QString &user_id = start.user_id;
    bool full_check = false;
    {
        const std::lock_guard guard(s.session_lock());
        // A pull of a session that ended would hold the lists for good.
        if (s.stopping() || s.m_pulling_remote_lists || !s.is_session_valid(session_id, user_id))
            return;
        // The pause after a failed pull is still running. Storing 0 lets the next checks come back
        // at once, so the pull starts soon after the pause ends and not a whole interval later.
        if (s.clock().tick_count() < s.m_metadata_read_retry_tick) {
            s.m_last_sync_groups = 0;
            return;
        }
        if (s.m_syncing_sheet_content.load() >= 1) {
            // Content transfers end first; downloads yield meanwhile.
            s.m_list_read_reserved = true;
            return;
        }
        s.m_list_read_reserved = false;
        // Set in the same locked block as the test above, so two pulls cannot both get past it. It
        // is cleared at the end while the session still holds.
        s.m_pulling_remote_lists = true;
        full_check = !s.m_done_fullcheck;
        ++s.m_syncing_groups_and_sheets;
    }

    bool success = false;
    bool groups_changed = false;
    bool sheets_changed = false;
    bool moved_orphans = false;
    // An exception counts as a failed pull but must not leave this method: the block at the end
    // has to release the lists and lower the count, or no further pull could start in this
    // session.
    try {
        TkqDictArray folders;
        // Folders are merged before sheets, so that a sheet arriving in a new folder finds it
        // there.
        if (!s.stopping() && s.is_session_valid(session_id, user_id) && api_caller().get_directory(folders)) {
            const std::lock_guard guard(s.session_lock());
            if (s.is_session_valid(session_id, user_id))
                groups_changed = db().sync_groups(folders, nullptr, preserve_pending);
        }
        // The server leaves out what the list shows to be up to date. A full check sends an empty
        // list and so gets the sheets whole.
        const TkqDictArray local = full_check ? TkqDictArray() : db().get_all_local_sheets_and_version();
        // Read before the call: an upload that finishes while the lists are on their way may be
        // missing from the answer, so it must not be confirmed by it.
        const quint64 uploads_before = db().upload_mark();
        TkqDictArray sheets, deleted;
        if (!s.stopping() && s.is_session_valid(session_id, user_id) &&
            api_caller().get_sheets(local, sheets, deleted)) {
            const std::lock_guard guard(s.session_lock());
            if (s.is_session_valid(session_id, user_id)) {
                sheets_changed = full_check ? db().sync_sheets_for_fullcheck(sheets, deleted, preserve_pending)
                                            : db().sync_sheets(sheets, deleted, preserve_pending);
                if (full_check)
                    s.m_done_fullcheck = true;
                else
                    db().confirm_uploads(uploads_before); // a full check erases nothing
                // A folder the list dropped leaves no sheet behind it: once
                // the server's own moves are in (a full check applies none),
                // what still points at a missing folder goes to the Inbox.
                if (!full_check && !preserve_pending && db().move_orphaned_sheets_to_inbox()) {
                    sheets_changed = true;
                    moved_orphans = true;
                }
                success = true;
            }
        }
    } catch (...) {
        success = false;
    }
    if (groups_changed)
        on_main_if_valid(session_id, user_id, [this] { m_views->groups_changed(); });
    if (sheets_changed) {
        on_main_if_valid(session_id, user_id, [this, full_check] {
            // Pulled records bring metadata without the text, so the content job is told to look
            // for sheets to download.
            m_scheduler.set_need_sync_single_sheet();
            m_views->sheets_pulled(full_check);
        });
    }
    if (success && !preserve_pending && !full_check) {
        // Starts as true, so a database that cannot be read withholds the permission, just as a
        // sheet still waiting for its text does.
        bool waits_for_download = true;
        try {
            waits_for_download = db().has_unsynced_need_content();
        } catch (...) {
        }
        if (!waits_for_download) {
            on_main_if_valid(session_id, user_id, [this] { m_scheduler.set_can_check_attachments_deletion(); });
        }
    }
    {
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(session_id, user_id))
            return;
        s.m_pulling_remote_lists = false;
        uncount(s.m_syncing_groups_and_sheets, session_id);
        // The last sync time set below is the current one after a good incremental pull. After a
        // full check it is 0, so an incremental pull follows at the next check and brings the
        // moves the full check did not apply.
        const TDateTime current = now();
        s.m_next_metadata_recovery_pull = current + kMetadataRecoveryPullSeconds * kMetadataSecond;
        // A success sets the tick to 0, which ends the pause. pull_pause_ms counts failed first
        // pulls as it works, so it is called once per failure.
        s.m_metadata_read_retry_tick = success ? 0 : s.clock().tick_count() + pull_pause_ms(s, full_check);
        // Sheets moved out of a dropped folder go up at the next tick.
        s.m_last_sync_groups = (success && !full_check && !moved_orphans) ? current : 0;
    }
    // A failed pull is always reported, but a good one that preserved pending changes says
    // nothing, since uploads are still waiting and OK would be too early.
    if (!success)
        post_on_main(MSG_SYNC_FAILED, session_id, user_id);
    else if (!preserve_pending)
        post_on_main(MSG_SYNC_OK, session_id, user_id);
}

void TkqLibrarySyncJobs::finish_metadata_sync(bool succeeded, int code, const QString &user_id, uint32_t session_id,
                                              const TkqDictArray &batch)
{
    TkqAPIScheduler &s = m_scheduler;
    bool sync_err = false;
    {
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(session_id, user_id))
            return;
        const TDateTime current = now();
        const bool too_large = code == 413 || code == -413;
        // A batch of one that is too large shows which sheet is to blame; with more than one, the
        // batch has to shrink first.
        const bool single = too_large && !succeeded && batch.size() == 1;
        if (succeeded) {
            for (const auto &record : batch) {
                if (record)
                    s.m_metadata_sheet_retry_after.remove(record->value(QStringLiteral("local_id")));
            }
        } else if (single) {
            if (batch.first())
                s.m_metadata_sheet_retry_after.insert(batch.first()->value(QStringLiteral("local_id")),
                                                      current + kMetadataHeldBackSeconds * kMetadataSecond);
            // The sheet at fault is now out of the way, so the others may go up in full batches
            // again.
            s.m_metadata_batch_limit = kMetadataBatchLimit;
        } else if (too_large) {
            // Half of what was sent, not of the limit: a refused batch of 40 under a limit of 500
            // gives 20 next. From 500 the sizes run 250, 125, 62, 31, 15, 7, 3, 1, and a refusal
            // at 1 takes the branch above.
            s.m_metadata_batch_limit = std::max(int(batch.size()) / 2, 1);
        }
        // A single refused sheet does not stop the others, so uploads go on at once. After other
        // failures, a too-large batch included, uploads wait 30 s, and the 0 below makes the first
        // recovery pull due immediately.
        if (succeeded || single) {
            s.m_metadata_retry_after = 0;
        } else {
            s.m_metadata_retry_after = current + kMetadataRetrySeconds * kMetadataSecond;
            s.m_next_metadata_recovery_pull = 0;
        }
        s.m_last_sync_groups = 0;
        uncount(s.m_syncing_groups_and_sheets, session_id);
        // Even a batch that went up reports failure while a sheet is held back, because that
        // sheet's changes have not reached the server.
        sync_err = !succeeded || !s.m_metadata_sheet_retry_after.isEmpty();
    }
    post_on_main(sync_err ? MSG_SYNC_FAILED : MSG_SYNC_OK, session_id, user_id);
}
