#pragma once
// The one sync scheduler. A 1000 ms tick on the main thread decides, in a
// fixed order, whether each sync job is due and starts it on a worker, at
// most one worker per kind. Every job carries the session id and the user id
// of the sign-in it started for: a sign-out or another account starts a new
// session, and a job of an older one must drop what it holds. The scheduler
// also keeps the uploading indicator, takes the "sync this soon" requests of
// the rest of the program, and at shut-down waits a bounded time for running
// work.
//
// The jobs themselves fill the slots of their kind (set_job): when the job
// is due, what its worker does, what runs on the main thread afterwards.

#include "core/api_scheduler.h"
#include "core/date_time.h"
#include "sync/sync_clock.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class QTimer;
class TkqThread;

// The kinds of job that own a worker of their own.
enum class TkqSyncJobKind {
    ai,
    tags,
    content,
    attachments,
    groups_and_sheets,
    attachment_upload_check,
    attachment_deletion_check,
};
inline constexpr int kSyncJobKindCount = 7;

// The sign-in a job works for, read on the main thread as it starts.
struct TkqSyncJobStart {
    uint32_t session_id = 0;
    QString user_id;
    QString token;
};

// One kind of job.
struct TkqSyncJob {
    // Main thread, from the tick once the frame's own gates passed (signed
    // in, not shutting down, no worker of the kind, the tag exclusion):
    // true when the job starts now. Records the job's start clock. Empty:
    // never due from the tick (the job is started by start_job).
    std::function<bool()> due;
    // The worker: one step of the job.
    std::function<void(const TkqSyncJobStart &)> body;
    // Main thread, once the worker has ended, also when its body raised;
    // the worker field is cleared right after it.
    std::function<void()> on_done;
};

class TkqAPIScheduler final : public IkqAPIScheduler
{
public:
    // Main thread. Registers itself as the program's scheduler. Without a
    // clock, the real one; start_timer false leaves the tick to the caller
    // (tests call on_timer themselves).
    explicit TkqAPIScheduler(std::shared_ptr<TkqSyncClock> clock = {}, bool start_timer = true);
    // Main thread. Stops taking work, tells running transfers to stop, waits
    // for the workers it started (see wait_for_workers) and unregisters.
    ~TkqAPIScheduler() override;
    TkqAPIScheduler(const TkqAPIScheduler &) = delete;
    TkqAPIScheduler &operator=(const TkqAPIScheduler &) = delete;

    TkqSyncClock &clock() { return *m_clock; }

    // ---- Requests; any thread ----
    void set_need_sync_single_sheet() override;
    void set_need_sync_groups_and_sheets() override;
    void set_need_sync_tags() override;
    void set_need_sync_settings() override;
    void set_need_sync_username() override;
    void set_need_sync_empty_trash() override;
    // Main thread: a pull found the library in step; the attachment
    // deletion check may run (it starts when its job is set; until then the
    // requests are counted).
    void set_can_check_attachments_deletion();
    int can_check_attachments_deletion_requests() const { return m_can_check_attachments_deletion_requests.load(); }
    void set_need_upload_username();
    void set_need_upload_avatar();
    void set_need_upload_settings() override;
    void reset_space_full() override;
    void reset_upload_limited() override;
    bool space_full() const override { return m_space_full.load(); }

    // ---- Sessions ----
    // A new sync session: every job of the old one drops its results, and
    // the per-session state starts afresh (retry maps and clocks; the upload
    // flags are read back from the info table).
    void reset() override;
    // Ends the session too, forgets the attachment back-offs and empties the
    // staging folder of every user.
    void clear_attachment_upload_cache();
    uint32_t get_sync_session_id() const { return m_sync_session_id.load(); }
    // The session is still the current one and the same user is signed in.
    // Jobs test it under session_lock() together with what they apply.
    bool is_session_valid(uint32_t session_id, const QString &user_id) const;
    // Never held during a server call, nor while taking the indicator lock.
    std::recursive_mutex &session_lock() { return m_sync_session_cs; }

    // ---- The uploading indicator ----
    void set_sheet_uploading(bool value);
    void set_attachment_uploading(bool value);
    // Keeps the indicator on until nothing waits for upload.
    void show_uploading_until_idle() override;
    void check_uploading_until_idle();
    // Something of the signed-in user waits to go up; false while signed
    // out. Main thread (reads the database).
    bool has_pending_uploads() override;

    // ---- Jobs ----
    void set_job(TkqSyncJobKind kind, TkqSyncJob job);
    // Runs first in every tick (the housekeeping tasks start their own
    // one-shot workers).
    void set_housekeeping_check(std::function<void()> check) { m_housekeeping_check = std::move(check); }
    // Main thread: starts the job's worker unless one runs, the body is
    // empty or shut-down was requested; true when it started.
    bool start_job(TkqSyncJobKind kind);
    bool job_running(TkqSyncJobKind kind) const;
    // Whether the kind's slot, the housekeeping check and the attachment
    // jobs' two hooks are filled. Main thread.
    bool has_job(TkqSyncJobKind kind) const { return bool(m_jobs[static_cast<size_t>(kind)].body); }
    bool has_housekeeping_check() const { return bool(m_housekeeping_check); }
    bool has_attachments_upload_check() const { return bool(m_check_attachments_upload); }
    bool has_attachment_deletion_init() const { return bool(m_init_check_attachment_deletion); }
    // Main thread: a worker without a field of its own (a download, a
    // housekeeping task); on_done (may be empty) runs on the main thread
    // after it. Counted for the shut-down.
    void run_one_shot(std::function<void()> body, std::function<void()> on_done = {});
    // Runs proc on the main thread later, unless the scheduler is gone by
    // then. Any thread.
    void queue_to_main_thread(std::function<void()> proc);
    // The tick: does nothing while nobody is signed in or shut-down was
    // requested; otherwise the checks in their fixed order.
    void on_timer();
    bool timer_active() const;

    // ---- Shut-down ----
    // Main thread: no new jobs; the timer stops.
    void prepare_to_terminate() override;
    // Main thread, blocking while it processes events: returns once no
    // request, job worker or counted transfer runs, or after 15 s; then the
    // running transfers are told to stop and nothing may act any more.
    void set_should_terminate() override;
    bool should_terminate() const { return m_should_terminate.load(); }
    bool terminated() const { return m_terminated.load(); }
    // Either shut-down flag: jobs test it before every server call.
    bool stopping() const { return m_should_terminate.load() || m_terminated.load(); }
    // Main thread: processes events until every worker this scheduler
    // started has ended; false when some still run after max_ms.
    bool wait_for_workers(int max_ms);

    // ---- State shared with the jobs ----
    // Counts of work in flight: content transfers, metadata calls,
    // attachment downloads.
    std::atomic<int> m_syncing_sheet_content{0};
    std::atomic<int> m_syncing_groups_and_sheets{0};
    std::atomic<int> m_downloading_attachments_count{0};
    TDateTime m_start_time = 0;

    // Content job. The requests reset these from any thread; the error
    // flag and its counter are guarded by the session lock.
    std::atomic<TDateTime> m_last_sync_sheet{0};
    std::atomic<bool> m_last_sync_sheet_no_need{false};
    bool m_last_sync_sheet_err = false;
    int m_last_sync_sheet_err_wait = 0;
    std::atomic<bool> m_force_sync_sheet_content{false};

    // Folder and sheet metadata; the maps, the batch limit, the retry clocks
    // and the two list flags are guarded by the session lock.
    std::atomic<TDateTime> m_last_sync_groups{0};
    std::atomic<bool> m_need_sync_empty_trash{false};
    QHash<QString, TDateTime> m_metadata_sheet_retry_after;
    int m_metadata_batch_limit = 500;
    TDateTime m_metadata_retry_after = 0;
    TDateTime m_next_metadata_recovery_pull = 0;
    uint64_t m_metadata_read_retry_tick = 0;
    bool m_list_read_reserved = false;
    bool m_pulling_remote_lists = false;
    // Guarded by the session lock.
    bool m_done_fullcheck = false;
    // Failed pulls in a row before the session's first full one succeeded.
    int m_failed_first_pulls = 0;

    // Tags; the retry clock and the order flag are guarded by the session
    // lock.
    std::atomic<TDateTime> m_last_sync_tags{0};
    TDateTime m_tag_retry_after = 0;
    bool m_tag_order_api_available = true;

    // Account housekeeping.
    TDateTime m_last_sync_alive = 0;
    int m_sync_alive_interval = 240;
    // Set by the housekeeping job, read by the library jobs' workers.
    std::atomic<int> m_online_clients{0};
    int m_token_seconds_left = 0;
    TDateTime m_last_sync_token_seconds = 0;
    TDateTime m_last_sync_username = 0;
    bool m_syncing_username = false;
    std::atomic<bool> m_need_sync_username{false};
    bool m_updating_username = false;
    std::atomic<bool> m_need_update_username{false};
    bool m_updating_avatar = false;
    std::atomic<bool> m_need_update_avatar{false};
    bool m_updating_settings = false;
    std::atomic<bool> m_need_update_settings{false};
    TDateTime m_last_sync_settings = 0;
    bool m_syncing_settings = false;
    std::atomic<bool> m_need_sync_settings{false};
    TDateTime m_last_check_notice = 0;

    // Attachments. The retry maps, the staging list and the clean-up clock
    // are guarded by the session lock.
    TDateTime m_last_sync_attachments = 0;
    std::atomic<bool> m_delay_download_attachment{false};
    std::atomic<bool> m_space_full{false};
    std::atomic<TDateTime> m_upload_limited{0};
    QHash<QString, TDateTime> m_attachment_upload_retry_after;
    QHash<QString, int> m_attachment_upload_retry_count;
    std::set<QString> m_attachment_upload_staging;
    TDateTime m_last_attachment_cache_cleanup = 0;
    // The running upload, for progress and has_pending_uploads.
    void set_cur_uploading_attachment(const QString &key, qint64 len, qint64 uploaded_part, qint64 uploading_len);
    QString cur_uploading_attachment_key() const;
    TDateTime m_last_check_attachments_deletion = 0;
    // Keys the attachment upload check is looking at.
    void add_checking_attachments_upload_key(const QString &key);
    void remove_checking_attachments_upload_key(const QString &key);
    bool has_checking_attachments_upload_keys() const;
    // Empties the list, handing out what it held.
    QStringList take_checking_attachments_upload_keys();
    // The local service asks before storing images of bytes in all: raises
    // EkqServiceError "attachment_space_full" (409) or
    // "attachment_upload_limited" (429, "retry_after" in seconds).
    void check_service_image_upload(int64_t bytes) override;
    // Handed to the attachment jobs once they are set (until then nothing).
    void set_need_check_attachments_upload(const QString &content) override
    {
        if (m_check_attachments_upload)
            m_check_attachments_upload(content);
    }
    void set_attachments_upload_check(std::function<void(const QString &)> check)
    {
        m_check_attachments_upload = std::move(check);
    }
    // Handed to the attachment jobs once they are set (until then nothing).
    void init_check_attachment_deletion() override
    {
        if (m_init_check_attachment_deletion)
            m_init_check_attachment_deletion();
    }
    void set_attachment_deletion_init(std::function<void()> init)
    {
        m_init_check_attachment_deletion = std::move(init);
    }

    // AI requests.
    TDateTime m_last_sync_ai = 0;

private:
    TkqThread *&thread_field(TkqSyncJobKind kind);
    TkqThread *thread_field(TkqSyncJobKind kind) const;
    bool any_job_running() const;
    void start_if_due(TkqSyncJobKind kind);
    void check_tags_sync();
    void check_sheet_sync();
    void check_groups_and_sheets_sync();
    void update_uploading_state();
    void stop_running_transfers();
    void worker_started();
    void worker_ended();

    std::shared_ptr<TkqSyncClock> m_clock;
    // Lives as long as the scheduler: queued closures test it.
    std::shared_ptr<char> m_life = std::make_shared<char>(0);
    QTimer *m_timer = nullptr;

    std::atomic<uint32_t> m_sync_session_id{0};
    std::recursive_mutex m_sync_session_cs;
    std::atomic<bool> m_should_terminate{false};
    std::atomic<bool> m_terminated{false};

    TkqThread *m_check_sheet_sync_thread = nullptr;
    TkqThread *m_check_groups_and_sheets_thread = nullptr;
    TkqThread *m_check_tags_thread = nullptr;
    TkqThread *m_check_attachments_sync_thread = nullptr;
    TkqThread *m_check_attachment_upload_thread = nullptr;
    TkqThread *m_check_attachments_deletion_thread = nullptr;
    TkqThread *m_check_ai_sync_thread = nullptr;
    std::array<TkqSyncJob, kSyncJobKindCount> m_jobs;
    std::function<void()> m_housekeeping_check;
    std::function<void(const QString &)> m_check_attachments_upload;
    std::function<void()> m_init_check_attachment_deletion;
    // Workers started here that have not finished their main-thread end.
    std::atomic<int> m_live_workers{0};
    std::atomic<int> m_can_check_attachments_deletion_requests{0};

    std::mutex m_uploading_state_cs;
    bool m_uploading_start = false;
    bool m_sheet_uploading = false;
    bool m_attachment_uploading = false;
    bool m_show_uploading_until_idle = false;

    mutable std::mutex m_progress_lock;
    QString m_cur_uploading_attachment_key;
    qint64 m_cur_uploading_attachment_len = 0;
    qint64 m_cur_uploading_attachment_uploaded_part = 0;
    qint64 m_cur_uploading_attachment_uploading_len = 0;
    mutable std::mutex m_checking_keys_lock;
    QStringList m_checking_attachments_upload_keys;
};

// The program's scheduler, made on first use (main thread).
TkqAPIScheduler &sync_api_scheduler();
// At shut-down: waits for the scheduler's workers, then frees it. When some
// are still running after a generous wait, the object is left alive for
// them rather than freed under them.
void finalize_api_scheduler();

// The folder of staged attachment archives in the data folder.
QString attachment_staging_folder();
