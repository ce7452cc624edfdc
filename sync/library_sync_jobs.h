#pragma once
// The three jobs that carry the library between this computer and the
// cloud account: the folder-and-sheet metadata job (folders, sheet
// metadata, deletions, the trash, and the pull of the remote lists), the
// content job (sheet texts, one upload or up to three downloads per run) and
// the tag job (tags, their order and each sheet's tag links). They fill the
// scheduler's job slots; every clock, tick count and random interval comes
// from the scheduler's clock.
//
// A job reads the session id and user id it started for, and tests them
// under the session lock before it writes anything it got from the server,
// so a job of an account that signed out meanwhile changes nothing. The
// session lock is never held during a server call. Workers touch no object
// of the main thread: what the views must hear of goes through
// IkqLibrarySyncViews on the main thread.

#include "core/arrays.h"
#include "core/date_time.h"
#include "library/sync_state.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class TkqAPIScheduler;
struct TkqSyncJobStart;

// What the library's models hear of the sync jobs. Main thread only.
class IkqLibrarySyncViews
{
public:
    virtual ~IkqLibrarySyncViews() = default;
    // The folder tree changed.
    virtual void groups_changed() = 0;
    // A pull changed sheets (a full check or an incremental one).
    virtual void sheets_pulled(bool full_check) = 0;
    // The sheet list must be read again.
    virtual void sheet_list_changed() = 0;
    // A downloaded sheet was stored.
    virtual void sheet_stored(const QString &guid) = 0;
    virtual void sheet_version_updated(const QString &guid, int version) = 0;
    virtual void tags_changed(bool keep_sheets) = 0;
    // The folder and the sheet open in the library, for the order of
    // downloads.
    virtual void open_folder_and_sheet(QString &folder, QString &sheet) = 0;
};

// A record of a metadata fetch carries no text, yet reads as one with an
// empty "content": that key goes, so that no stored text is replaced by
// nothing.
void drop_textless_content(TkqDict &record);

// The program's models: the sheet list, the folder tree, the tags and the
// navigation manager.
std::unique_ptr<IkqLibrarySyncViews> make_library_sync_views();

class TkqLibrarySyncJobs
{
public:
    // Fills the scheduler's tag, content and folder-and-sheet slots. Both
    // must outlive the scheduler's workers: destroy the scheduler first.
    TkqLibrarySyncJobs(TkqAPIScheduler &scheduler, std::unique_ptr<IkqLibrarySyncViews> views);
    ~TkqLibrarySyncJobs();
    TkqLibrarySyncJobs(const TkqLibrarySyncJobs &) = delete;
    TkqLibrarySyncJobs &operator=(const TkqLibrarySyncJobs &) = delete;

    // ---- Content (main thread unless said) ----
    // True while content transfers must give way to a folder-and-sheet
    // pull. Any thread.
    bool content_waits_for_metadata();
    bool check_sheet_sync();
    void do_check_sheet_sync(const TkqSyncJobStart &start);
    void schedule_downloads(const TkqStringArray &guids, uint32_t session_id, const QString &user_id);
    void do_get_sheet(const QString &sheet_guid, uint32_t session_id, const QString &user_id);

    // ---- Folders and sheet metadata ----
    bool check_groups_and_sheets_sync();
    void do_check_groups_and_sheets_sync(const TkqSyncJobStart &start);
    void do_pull_groups_and_sheets(bool preserve_pending, const TkqSyncJobStart &start);
    void finish_metadata_sync(bool succeeded, int code, const QString &user_id, uint32_t session_id,
                              const TkqDictArray &batch);
    // Sheets still held back after the server refused them alone, sorted;
    // entries whose time has passed are dropped. Any thread.
    TkqStringArray get_metadata_waiting_sheets();

    // ---- Tags ----
    bool check_tags_sync();
    void do_check_tags_sync(const TkqSyncJobStart &start);


private:
    TDateTime now();
    // 180 to 184 s, or 10 to 12 s while another client is online.
    int pull_interval_seconds();
    void post_on_main(int msg, uint32_t session_id, const QString &user_id);
    void post_too_big(const QString &guid, uint32_t session_id, const QString &user_id);
    // Runs proc on the main thread while the session still holds.
    void on_main_if_valid(uint32_t session_id, const QString &user_id, std::function<void()> proc);
    // The session still holds; takes the session lock. Worker.
    bool valid(uint32_t session_id, const QString &user_id);
    // Increments a transfer count while the session is the current one: a
    // run a sign-out overtook must not leave the next session's count up.
    void count_in_session(std::atomic<int> &count, uint32_t session_id);
    // Decrements a transfer count unless a new session has reset it.
    void uncount(std::atomic<int> &count, uint32_t session_id);

    // One step of the metadata job; each answers whether it found work.
    bool metadata_new_folder(const TkqSyncJobStart &start);
    bool metadata_new_sheet(const TkqSyncJobStart &start);
    bool metadata_deleted_sheets(const TkqSyncJobStart &start);
    bool metadata_changed_folders(const TkqSyncJobStart &start);
    bool metadata_deleted_folders(const TkqSyncJobStart &start, const TkqStringArray &held_back);
    bool metadata_batch(const TkqSyncJobStart &start, const TkqStringArray &held_back);
    bool metadata_reset_sheet(const TkqSyncJobStart &start);
    bool metadata_empty_trash(const TkqSyncJobStart &start, const TkqStringArray &held_back);
    // Before an erase goes up, the sheets it takes are compared with the
    // cloud's: one another computer wrote into since this one last had it,
    // or since it went to the Trash, is kept (put back, with a notice) and
    // named in kept. False when the cloud could not be asked: nothing is
    // erased then.
    bool keep_sheets_written_elsewhere(std::initializer_list<EkqSheetSync> erasing_states, const TkqSyncJobStart &start,
                                       TkqStringArray &kept);

    // Sheets whose last upload failed, each with the session it failed in.
    // While one is left, no pass reports the sync as fine: a pull that works
    // must not hide a sheet that cannot get up. Under the session lock.
    struct FailedUploads {
        QHash<QString, uint32_t> texts;     // text updates
        QHash<QString, uint32_t> creations; // new sheets
    };
    static void note_upload(QHash<QString, uint32_t> &failed, const QString &guid, bool failed_now,
                            uint32_t session_id);
    // Forgets the sheets no longer waiting to go up (uploaded another way,
    // deleted, or of another session).
    static void keep_failed_of(QHash<QString, uint32_t> &failed, const TkqDictArray &waiting, uint32_t session_id);

    // Deletes the sheets found gone on the server; a text edited here and
    // not yet uploaded stays as a conflict copy. Under the session lock.
    void delete_gone_sheets(const TkqStringArray &guids);

    TkqAPIScheduler &m_scheduler;
    std::unique_ptr<IkqLibrarySyncViews> m_views;
    // The metadata job's next run is a recovery pull.
    std::atomic<bool> m_next_run_is_recovery_pull{false};
    // The library's open folder and sheet as the content check read them
    // on the main thread; guarded by the session lock.
    QString m_open_folder;
    QString m_open_sheet;
    FailedUploads m_failed_uploads;
};
