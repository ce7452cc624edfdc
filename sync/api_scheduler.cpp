/*
 * Runs the background sync jobs: a one-second tick on the main thread asks each listed job whether
 * it is due and starts it on a worker thread. A job kind counts as running while its thread slot
 * is set; the done handler clears the slot and lowers the count of live workers, which shut-down
 * waits on. Each job carries the session id and user it started with, so results that outlive a
 * reset or a change of account can be recognised. Requests to sync set flags or clear times, and
 * those that must survive a restart are also stored in the database.
 */
#include "sync/api_scheduler.h"

#include "core/messages.h"
#include "core/paths.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "sync/api_caller_engine.h"
#include "sync/attachment_check.h"
#include "library/service_error.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <cmath>
#include <optional>
#include <utility>

namespace {

constexpr int kTickMs = 1000;
constexpr uint64_t kShutdownWaitSeconds = 15;

} // namespace

QString attachment_staging_folder()
{
    // The name is appended as plain text, so app_data_folder() has to end with a separator for
    // this to be a subfolder.
    return app_data_folder() + QStringLiteral("attachment-uploads");
}

TkqAPIScheduler::TkqAPIScheduler(std::shared_ptr<TkqSyncClock> clock, bool start_timer)
    : m_clock(clock ? std::move(clock) : std::make_shared<TkqSyncClock>())
{
    // A request of an earlier scheduler's shut-down must not stop this one's
    // transfers.
    TkqAPICallerEngine::set_stop_requested(false);
    // Reads its pending flags from the database, so db() must be usable before a scheduler is
    // built.
    reset();
    m_start_time = m_clock->now();
    if (start_timer) {
        // The tick belongs to the main thread, also when a worker reached
        // the accessor first.
        auto make_timer = [this] {
            // When this was queued, shut-down may have begun before it runs; prepare_to_terminate
            // then found no timer to stop, so none may be created now.
            if (m_should_terminate.load())
                return;
            m_timer = new QTimer;
            m_timer->setInterval(kTickMs);
            // The timer is also the context object: the handler runs in the timer's thread, and
            // the connection goes away with it.
            QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { on_timer(); });
            m_timer->start();
        };
        if (TkqThread::is_in_main_thread())
            make_timer();
        else
            queue_to_main_thread(make_timer);
    }
    // Registered last, so code that asks for the scheduler finds its state already set up.
    set_api_scheduler(this);
}

TkqAPIScheduler::~TkqAPIScheduler()
{
    prepare_to_terminate();
    m_terminated = true;
    stop_running_transfers();
    // Transfers were told to stop first, which keeps this wait short. If it runs out, the stop
    // request stays set for the workers that remain.
    const bool ended = wait_for_workers(30000);
    // Another scheduler may have registered itself since; its registration must stay.
    if (&api_scheduler() == this)
        set_api_scheduler(nullptr);
    delete m_timer;
    // Requests made after the scheduler (a test's, a dialog's) may run.
    if (ended)
        TkqAPICallerEngine::set_stop_requested(false);
}

// ---- Requests ----

void TkqAPIScheduler::set_need_sync_single_sheet()
{
    // Forgets when groups and sheets were last synced and drops the "no need" mark. Nothing starts
    // here; the jobs' due tests decide on a later tick.
    m_last_sync_groups = 0;
    m_last_sync_sheet = 0;
    m_last_sync_sheet_no_need = false;
}

void TkqAPIScheduler::set_need_sync_groups_and_sheets()
{
    m_last_sync_groups = 0;
}

void TkqAPIScheduler::set_need_sync_tags()
{
    m_last_sync_tags = 0;
}

void TkqAPIScheduler::set_need_sync_settings()
{
    m_need_sync_settings = true;
}

void TkqAPIScheduler::set_need_sync_username()
{
    m_need_sync_username = true;
}

void TkqAPIScheduler::set_need_sync_empty_trash()
{
    // Stored as well as set in memory, because reset() reloads the flag from the database: a
    // request still open at a restart or reset is not lost. The upload setters below do the same,
    // while the settings and user name sync flags live in memory only.
    db().save_info(QStringLiteral("sync_empty_trash"), true);
    m_need_sync_empty_trash = true;
}

void TkqAPIScheduler::set_can_check_attachments_deletion()
{
    // Raised before the due test runs, so a test that looks at the count sees this request. The
    // job is tried at once because on_timer does not start this kind itself.
    ++m_can_check_attachments_deletion_requests;
    start_if_due(TkqSyncJobKind::attachment_deletion_check);
}

void TkqAPIScheduler::set_need_upload_username()
{
    db().save_info(QStringLiteral("sync_username"), true);
    m_need_update_username = true;
}

void TkqAPIScheduler::set_need_upload_avatar()
{
    db().save_info(QStringLiteral("sync_avatar"), true);
    m_need_update_avatar = true;
}

void TkqAPIScheduler::set_need_upload_settings()
{
    db().save_info(QStringLiteral("sync_settings"), true);
    m_need_update_settings = true;
}

void TkqAPIScheduler::reset_space_full()
{
    m_space_full = false;
}

void TkqAPIScheduler::reset_upload_limited()
{
    m_upload_limited = 0;
    // The stored time has to go too: reset() reloads it, and check_service_image_upload reads it
    // straight from the database.
    db().save_info(QStringLiteral("upload_limited"), TDateTime(0));
}

// ---- Sessions ----

void TkqAPIScheduler::reset()
{
    {
        // The new session id and the cleared retry state change under one lock. Jobs already
        // running keep the id they started with, so is_session_valid turns false for them: one
        // started in session 7 fails the test once the id is 8.
        const std::lock_guard guard(m_sync_session_cs);
        m_sync_session_id.fetch_add(1);
        m_attachment_upload_retry_after.clear();
        m_attachment_upload_retry_count.clear();
        m_last_attachment_cache_cleanup = 0;
        m_metadata_sheet_retry_after.clear();
        m_metadata_batch_limit = 500;
        m_metadata_retry_after = 0;
        m_next_metadata_recovery_pull = 0;
        m_metadata_read_retry_tick = 0;
        m_list_read_reserved = false;
        m_pulling_remote_lists = false;
        m_done_fullcheck = false;
        m_failed_first_pulls = 0;
        m_last_sync_sheet_err = false;
        m_last_sync_sheet_err_wait = 0;
        m_tag_retry_after = 0;
        m_tag_order_api_available = true;
    }
    m_last_sync_sheet = 0;
    m_last_sync_sheet_no_need = false;
    m_last_sync_groups = 0;
    m_last_sync_tags = 0;
    m_last_sync_alive = 0;
    m_last_sync_token_seconds = 0;
    m_syncing_groups_and_sheets = 0;
    m_syncing_sheet_content = 0;
    m_online_clients = 0;
    m_sync_alive_interval = 240;
    TkqDB &database = db();
    // Work that was still owed is picked up again from the database, where the setters stored it.
    m_need_sync_empty_trash = database.load_info_bool(QStringLiteral("sync_empty_trash"));
    m_need_update_username = database.load_info_bool(QStringLiteral("sync_username"));
    m_need_update_avatar = database.load_info_bool(QStringLiteral("sync_avatar"));
    m_need_update_settings = database.load_info_bool(QStringLiteral("sync_settings"));
    m_token_seconds_left = database.load_info_int(QStringLiteral("token_seconds"), 0);
    m_last_check_notice = 0;
    m_space_full = false;
    m_upload_limited = database.load_info_datetime(QStringLiteral("upload_limited"));
    m_delay_download_attachment = false;
    {
        // The lock is released before the two calls below, which take it themselves. They also
        // recompute the indicator, so clearing the flag alone is enough here.
        const std::lock_guard guard(m_uploading_state_cs);
        m_show_uploading_until_idle = false;
    }
    set_sheet_uploading(false);
    set_attachment_uploading(false);
    m_downloading_attachments_count = 0;
    m_last_sync_settings = 0;
    m_updating_settings = false;
    m_syncing_settings = false;
    m_need_sync_settings = false;
    m_last_check_attachments_deletion = database.load_info_datetime(QStringLiteral("check_attachment_deletion"));
}

void TkqAPIScheduler::clear_attachment_upload_cache()
{
    {
        // Starts a new session as reset() does, but leaves the sync times and pending flags alone.
        // The staged files are purged after the lock is released, so file work does not hold it.
        const std::lock_guard guard(m_sync_session_cs);
        m_sync_session_id.fetch_add(1);
        m_attachment_upload_retry_after.clear();
        m_attachment_upload_retry_count.clear();
        m_last_attachment_cache_cleanup = 0;
    }
    purge_staged_attachments(attachment_staging_folder(), std::nullopt, nullptr, nullptr);
}

bool TkqAPIScheduler::is_session_valid(uint32_t session_id, const QString &user_id) const
{
    // Both tests are needed: the id catches a reset under the same account, the user test catches
    // a sign-out or another account even if the id has not moved. Workers should ask again after a
    // long request, since the answer can change meanwhile.
    if (session_id != m_sync_session_id.load())
        return false;
    const IkqUserMgr &user = user_mgr();
    return user.signed_in() && user.user_id() == user_id;
}

// ---- The uploading indicator ----

void TkqAPIScheduler::update_uploading_state()
{
    // The caller must hold m_uploading_state_cs, as the three inputs and the last shown state are
    // read and changed together.
    const bool shown = m_sheet_uploading || m_attachment_uploading || m_show_uploading_until_idle;
    // Only a change of the combined state posts a message. If a sheet upload starts, an attachment
    // upload joins in and the sheet one ends, only the first step posts MSG_UPLOAD_STARTED;
    // MSG_UPLOAD_ENDED follows when the attachment upload ends too.
    if (shown == m_uploading_start)
        return;
    m_uploading_start = shown;
    const int msg = shown ? MSG_UPLOAD_STARTED : MSG_UPLOAD_ENDED;
    TkqThread::dispatch_to_main_thread([msg] { messages().post_message(msg); });
}

void TkqAPIScheduler::set_sheet_uploading(bool value)
{
    const std::lock_guard guard(m_uploading_state_cs);
    m_sheet_uploading = value;
    update_uploading_state();
}

void TkqAPIScheduler::set_attachment_uploading(bool value)
{
    const std::lock_guard guard(m_uploading_state_cs);
    m_attachment_uploading = value;
    update_uploading_state();
}

void TkqAPIScheduler::show_uploading_until_idle()
{
    const std::lock_guard guard(m_uploading_state_cs);
    m_show_uploading_until_idle = true;
    update_uploading_state();
}

void TkqAPIScheduler::check_uploading_until_idle()
{
    {
        // The lock is held in two short spans because has_pending_uploads takes it as well and
        // queries the database.
        const std::lock_guard guard(m_uploading_state_cs);
        if (!m_show_uploading_until_idle)
            return;
    }
    if (has_pending_uploads())
        return;
    const std::lock_guard guard(m_uploading_state_cs);
    // Tested again, since another thread may have cleared the flag while the lock was free.
    if (m_show_uploading_until_idle) {
        m_show_uploading_until_idle = false;
        update_uploading_state();
    }
}

bool TkqAPIScheduler::has_pending_uploads()
{
    // Goes from cheap to costly: flags and the current key first, the database queries only when
    // those show nothing.
    if (!user_mgr().signed_in())
        return false;
    {
        const std::lock_guard guard(m_uploading_state_cs);
        if (m_sheet_uploading || m_attachment_uploading)
            return true;
    }
    if (!cur_uploading_attachment_key().isEmpty())
        return true;
    try {
        TkqDB &database = db();
        if (database.has_pending_tag_changes() || database.has_unsynced_new_sheets() ||
            database.get_unsynced_modified_or_toobig_sheets_count() >= 1 || database.has_uploading_sheets() ||
            database.has_unsynced_updated_sheets() || database.has_need_upload_attachments())
            return true;
    } catch (...) {
        // A database that cannot be read holds nothing we could upload.
    }
    return has_checking_attachments_upload_keys();
}

void TkqAPIScheduler::set_cur_uploading_attachment(const QString &key, qint64 len, qint64 uploaded_part,
                                                   qint64 uploading_len)
{
    // The key and its three sizes change under one lock, so a reader holding it never pairs one
    // attachment's key with another's progress.
    const std::lock_guard guard(m_progress_lock);
    m_cur_uploading_attachment_key = key;
    m_cur_uploading_attachment_len = len;
    m_cur_uploading_attachment_uploaded_part = uploaded_part;
    m_cur_uploading_attachment_uploading_len = uploading_len;
}

QString TkqAPIScheduler::cur_uploading_attachment_key() const
{
    const std::lock_guard guard(m_progress_lock);
    return m_cur_uploading_attachment_key;
}

void TkqAPIScheduler::add_checking_attachments_upload_key(const QString &key)
{
    const std::lock_guard guard(m_checking_keys_lock);
    // A key is kept once, however often it is reported.
    if (!m_checking_attachments_upload_keys.contains(key))
        m_checking_attachments_upload_keys.append(key);
}

void TkqAPIScheduler::remove_checking_attachments_upload_key(const QString &key)
{
    const std::lock_guard guard(m_checking_keys_lock);
    m_checking_attachments_upload_keys.removeAll(key);
}

bool TkqAPIScheduler::has_checking_attachments_upload_keys() const
{
    const std::lock_guard guard(m_checking_keys_lock);
    return !m_checking_attachments_upload_keys.isEmpty();
}

QStringList TkqAPIScheduler::take_checking_attachments_upload_keys()
{
    const std::lock_guard guard(m_checking_keys_lock);
    // Hands over the whole list and leaves an empty one in a single locked step: a key added right
    // after waits for the next call, and no key is handed out twice.
    return std::exchange(m_checking_attachments_upload_keys, QStringList());
}

void TkqAPIScheduler::check_service_image_upload(int64_t bytes)
{
    constexpr int64_t limit_seconds = 1800;
    // Returning means the upload may go ahead; refusals are thrown. Nothing to upload passes
    // without a look at the limits.
    if (bytes <= 0)
        return;
    // Once the space is marked full, the quota is not looked at again and the call ends in the 409
    // below, until reset_space_full or reset() clears the mark.
    if (!m_space_full.load()) {
        const IkqUserMgr &user = user_mgr();
        const int64_t total = user.space();
        // A total of 0 or less is taken as no quota. Otherwise the bytes must fit in what is left,
        // an exact fit included: with 1000 in total and 900 used, 100 passes and 101 is refused
        // with 409.
        if (total <= 0 || total - user.used_space() >= bytes) {
            const TDateTime limited = db().load_info_datetime(QStringLiteral("upload_limited"));
            const TDateTime now = m_clock->now();
            // The stored time went through text: whole seconds, rounded.
            const int64_t passed = now < limited ? 0 : int64_t(std::llround((now - limited) * 86400.0));
            // A stored time of 0 means no limit. With a limit noted 600 seconds ago, 1800 - 600
            // gives a retry_after of 1200; from 1800 seconds on the upload passes. A limit time
            // ahead of the clock counts as just set, so retry_after never exceeds 1800.
            if (limited != 0 && passed < limit_seconds) {
                throw EkqServiceError(QStringLiteral("attachment_upload_limited"),
                                      429,
                                      nlohmann::ordered_json{{"retry_after", limit_seconds - passed}});
            }
            return;
        }
    }
    throw EkqServiceError(QStringLiteral("attachment_space_full"), 409);
}

// ---- Jobs ----

TkqThread *&TkqAPIScheduler::thread_field(TkqSyncJobKind kind)
{
    // Gives the slot by reference, so start_job and the done handler can write it; a null slot
    // means the kind is not running. A new kind needs its own case here.
    switch (kind) {
    case TkqSyncJobKind::ai:
        return m_check_ai_sync_thread;
    case TkqSyncJobKind::tags:
        return m_check_tags_thread;
    case TkqSyncJobKind::content:
        return m_check_sheet_sync_thread;
    case TkqSyncJobKind::attachments:
        return m_check_attachments_sync_thread;
    case TkqSyncJobKind::groups_and_sheets:
        return m_check_groups_and_sheets_thread;
    case TkqSyncJobKind::attachment_upload_check:
        return m_check_attachment_upload_thread;
    case TkqSyncJobKind::attachment_deletion_check:
        return m_check_attachments_deletion_thread;
    }
    // A kind without its own case would end up sharing the ai slot.
    return m_check_ai_sync_thread;
}

TkqThread *TkqAPIScheduler::thread_field(TkqSyncJobKind kind) const
{
    // The cast only lets the const readers share the switch above; they do not write through the
    // result.
    return const_cast<TkqAPIScheduler *>(this)->thread_field(kind);
}

bool TkqAPIScheduler::job_running(TkqSyncJobKind kind) const
{
    return thread_field(kind) != nullptr;
}

bool TkqAPIScheduler::any_job_running() const
{
    // Relies on the kinds being numbered from 0 without gaps, as the index into m_jobs does.
    for (int i = 0; i < kSyncJobKindCount; ++i) {
        if (job_running(static_cast<TkqSyncJobKind>(i)))
            return true;
    }
    return false;
}

void TkqAPIScheduler::set_job(TkqSyncJobKind kind, TkqSyncJob job)
{
    m_jobs[static_cast<size_t>(kind)] = std::move(job);
}

void TkqAPIScheduler::worker_started()
{
    m_live_workers.fetch_add(1);
}

void TkqAPIScheduler::worker_ended()
{
    m_live_workers.fetch_sub(1);
}

bool TkqAPIScheduler::start_job(TkqSyncJobKind kind)
{
    const TkqSyncJob &job = m_jobs[static_cast<size_t>(kind)];
    // At most one worker per kind: a second start is refused, not queued, until the done handler
    // has cleared the slot. False tells the caller that nothing was started.
    if (stopping() || job_running(kind) || !job.body)
        return false;
    TkqSyncJobStart start;
    // Session, user and token are taken now and travel with the job, so the worker keeps to the
    // account it was started for even if another one signs in meanwhile.
    start.session_id = get_sync_session_id();
    const IkqUserMgr &user = user_mgr();
    start.user_id = user.user_id();
    start.token = user.token();
    // Counted before the thread exists; otherwise a wait could see 0 and let the scheduler go
    // while the worker is just starting.
    worker_started();
    thread_field(kind) = TkqThread::execute_in_thread([body = job.body, start = std::move(start)] { body(start); },
                                                      [this, kind](TkqThread *) {
                                                          // The worker waits for this handler, so the scheduler is
                                                          // alive here: the destructor waits for the count to reach 0.
                                                          const std::function<void()> &on_done =
                                                              m_jobs[static_cast<size_t>(kind)].on_done;
                                                          // An exception must not skip the two steps below:
                                                          // the kind would look busy for good and
                                                          // wait_for_workers would run into its time limit.
                                                          try {
                                                              if (on_done)
                                                                  on_done();
                                                          } catch (...) {
                                                          }
                                                          thread_field(kind) = nullptr;
                                                          // Has to come last: once the count is 0, the waiting
                                                          // side may free the scheduler, so nothing here may
                                                          // touch it afterwards.
                                                          worker_ended();
                                                      });
    return true;
}

void TkqAPIScheduler::run_one_shot(std::function<void()> body, std::function<void()> on_done)
{
    // Takes no slot and makes no test for stopping or for a run already under way, so several can
    // run side by side. Only the worker count tracks them, which is why wait_for_workers sees them
    // and any_job_running does not.
    worker_started();
    TkqThread::execute_in_thread(std::move(body), [this, on_done = std::move(on_done)](TkqThread *) {
        try {
            if (on_done)
                on_done();
        } catch (...) {
        }
        worker_ended();
    });
}

void TkqAPIScheduler::queue_to_main_thread(std::function<void()> proc)
{
    // The weak pointer expires with the scheduler, so a call still queued at that point is dropped
    // and does not reach a freed object.
    TkqThread::dispatch_to_main_thread([life = std::weak_ptr<char>(m_life), proc = std::move(proc)] {
        if (!life.expired())
            proc();
    });
}

void TkqAPIScheduler::start_if_due(TkqSyncJobKind kind)
{
    const TkqSyncJob &job = m_jobs[static_cast<size_t>(kind)];
    // The due test is not asked while the job runs or the scheduler is stopping, so it may be
    // costly or look at state the running job changes.
    if (stopping() || job_running(kind) || !job.due || !job.body)
        return;
    if (job.due())
        start_job(kind);
}

void TkqAPIScheduler::check_tags_sync()
{
    // Tags and sheets share relations: the tag job waits for every sheet
    // transfer to end.
    if (job_running(TkqSyncJobKind::groups_and_sheets) || job_running(TkqSyncJobKind::content) ||
        m_syncing_groups_and_sheets.load() >= 1 || m_syncing_sheet_content.load() >= 1)
        return;
    start_if_due(TkqSyncJobKind::tags);
}

void TkqAPIScheduler::check_sheet_sync()
{
    // The other half of the rule in check_tags_sync: content and group jobs keep out while the tag
    // job runs, but may overlap each other.
    if (job_running(TkqSyncJobKind::tags))
        return;
    start_if_due(TkqSyncJobKind::content);
}

void TkqAPIScheduler::check_groups_and_sheets_sync()
{
    if (job_running(TkqSyncJobKind::tags))
        return;
    start_if_due(TkqSyncJobKind::groups_and_sheets);
}

void TkqAPIScheduler::on_timer()
{
    // The timer keeps ticking while nobody is signed in; the ticks just do nothing.
    if (stopping() || !user_mgr().signed_in())
        return;
    if (m_housekeeping_check)
        m_housekeeping_check();
    start_if_due(TkqSyncJobKind::ai);
    // Tags are tried before content and groups. If the tag job starts here, its slot makes the two
    // sheet checks of the same tick step back; the other way round, frequent sheet jobs could hold
    // tags off.
    check_tags_sync();
    check_sheet_sync();
    start_if_due(TkqSyncJobKind::attachments);
    check_groups_and_sheets_sync();
    check_uploading_until_idle();
}

bool TkqAPIScheduler::timer_active() const
{
    return m_timer && m_timer->isActive();
}

// ---- Shut-down ----

void TkqAPIScheduler::prepare_to_terminate()
{
    m_should_terminate = true;
    if (m_timer)
        m_timer->stop();
}

void TkqAPIScheduler::stop_running_transfers()
{
    // Requests end at their next progress report, at most about a second
    // away, so the workers that wait in one come back soon.
    TkqAPICallerEngine::set_stop_requested(true);
}

void TkqAPIScheduler::set_should_terminate()
{
    // No new ticks from here on, but running transfers get up to 15 seconds to finish by
    // themselves. Only when that time is used up are they told to stop.
    prepare_to_terminate();
    const uint64_t start = m_clock->tick_count();
    for (;;) {
        if (TkqAPICallerEngine::running_engine_count() <= 0 && !any_job_running() &&
            m_downloading_attachments_count.load() <= 0 && m_syncing_sheet_content.load() <= 0 &&
            m_syncing_groups_and_sheets.load() <= 0) {
            m_terminated = true;
            return;
        }
        // Events are handled while waiting, so work posted to this thread can still complete and
        // lower the counts tested above.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_clock->sleep_ms(10);
        // Whole seconds: 14999 ms counts as 14 and the loop goes on, 15000 ms ends it.
        if ((m_clock->tick_count() - start) / 1000 >= kShutdownWaitSeconds)
            break;
    }
    m_terminated = true;
    stop_running_transfers();
}

bool TkqAPIScheduler::wait_for_workers(int max_ms)
{
    QDeadlineTimer deadline(max_ms);
    while (m_live_workers.load() > 0) {
        // False means workers are still alive and may use this object, which is why
        // finalize_api_scheduler does not delete it then.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The events just handled may have ended the last worker; the short sleep is only for when
        // some remain.
        if (m_live_workers.load() > 0)
            QThread::msleep(2);
    }
    return true;
}

// ---- The instance ----

namespace {

std::mutex g_scheduler_lock;
TkqAPIScheduler *g_scheduler = nullptr;

} // namespace

TkqAPIScheduler &sync_api_scheduler()
{
    // The scheduler is built with the lock held, so two first callers get the same object. Nothing
    // the constructor runs may call this accessor, as std::mutex is not recursive.
    const std::lock_guard guard(g_scheduler_lock);
    if (!g_scheduler)
        g_scheduler = new TkqAPIScheduler;
    return *g_scheduler;
}

void finalize_api_scheduler()
{
    TkqAPIScheduler *scheduler = nullptr;
    {
        // Only the pointer is read under the lock. Holding it through the wait would block workers
        // that call the accessor, and the wait could not end.
        const std::lock_guard guard(g_scheduler_lock);
        scheduler = g_scheduler;
    }
    if (!scheduler)
        return;
    scheduler->prepare_to_terminate();
    // Unlike set_should_terminate, this gives running transfers no time to finish.
    TkqAPICallerEngine::set_stop_requested(true);
    // Workers still running reach the scheduler through the accessor until
    // they end.
    const bool ended = scheduler->wait_for_workers(30000);
    {
        const std::lock_guard guard(g_scheduler_lock);
        // Cleared only after the wait: with a null pointer, a worker's call to the accessor would
        // build a second scheduler.
        g_scheduler = nullptr;
    }
    // One still running after this long keeps the object it uses: the
    // process is ending, and freeing it under the worker would crash.
    if (ended)
        delete scheduler;
    else if (&api_scheduler() == scheduler)
        set_api_scheduler(nullptr);
}
