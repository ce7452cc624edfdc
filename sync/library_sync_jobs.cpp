// What the three library sync jobs share: their slots in the scheduler,
// the clock, the pull interval, and the way results reach the main thread.

#include "sync/library_sync_jobs.h"

#include "core/messages.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "sync/api_scheduler.h"

#include <QtCore/QSet>

#include <algorithm>

namespace {

constexpr int kLibrarySyncAloneSeconds = 180;
constexpr uint32_t kLibrarySyncAloneSpread = 5;
constexpr int kLibrarySyncTogetherSeconds = 10;
constexpr uint32_t kLibrarySyncTogetherSpread = 3;

// The program's models.
class TkqLibrarySyncModelViews final : public IkqLibrarySyncViews
{
public:
    void groups_changed() override { groups().reload_groups(true); }
    void sheets_pulled(bool full_check) override { sheets().refresh_after_sync(full_check); }
    void sheet_list_changed() override { sheets().reload_sheets_with_select(QString()); }
    // The list reload carries unsaved edits across.
    void sheet_stored(const QString &) override { sheets().refresh_after_sync(false); }
    void sheet_version_updated(const QString &guid, int version) override
    {
        sheets().sheet_version_updated(guid, version);
    }
    void tags_changed(bool keep_sheets) override { tags().reload(true, keep_sheets); }
    void open_folder_and_sheet(QString &folder, QString &sheet) override
    {
        folder = navi_mgr().cur_group();
        sheet = navi_mgr().cur_sheet();
    }
};

} // namespace

void drop_textless_content(TkqDict &record)
{
    // The test is on the plain_content key, not on its value: a record that has the key keeps its
    // content even when that text is empty, so an empty text that was really fetched is not taken
    // for a missing one.
    if (record.value(QStringLiteral("zip_content")).isEmpty() && !record.contains(QStringLiteral("plain_content")))
        record.remove(QStringLiteral("content"));
}

std::unique_ptr<IkqLibrarySyncViews> make_library_sync_views()
{
    return std::make_unique<TkqLibrarySyncModelViews>();
}

TkqLibrarySyncJobs::TkqLibrarySyncJobs(TkqAPIScheduler &scheduler, std::unique_ptr<IkqLibrarySyncViews> views)
    : m_scheduler(scheduler), m_views(std::move(views))
{
    // Each slot pairs a due check with a body that runs once the check has answered true. The
    // lambdas capture this, so the object must stay in place while the slots are filled.
    TkqSyncJob tags_job;
    tags_job.due = [this] { return check_tags_sync(); };
    tags_job.body = [this](const TkqSyncJobStart &start) { do_check_tags_sync(start); };
    m_scheduler.set_job(TkqSyncJobKind::tags, std::move(tags_job));

    TkqSyncJob content_job;
    content_job.due = [this] { return check_sheet_sync(); };
    content_job.body = [this](const TkqSyncJobStart &start) { do_check_sheet_sync(start); };
    m_scheduler.set_job(TkqSyncJobKind::content, std::move(content_job));

    TkqSyncJob metadata_job;
    metadata_job.due = [this] { return check_groups_and_sheets_sync(); };
    metadata_job.body = [this](const TkqSyncJobStart &start) { do_check_groups_and_sheets_sync(start); };
    m_scheduler.set_job(TkqSyncJobKind::groups_and_sheets, std::move(metadata_job));
}

TkqLibrarySyncJobs::~TkqLibrarySyncJobs()
{
    for (TkqSyncJobKind kind : {TkqSyncJobKind::tags, TkqSyncJobKind::content, TkqSyncJobKind::groups_and_sheets})
        m_scheduler.set_job(kind, {});
}

TDateTime TkqLibrarySyncJobs::now()
{
    return m_scheduler.clock().now();
}

int TkqLibrarySyncJobs::pull_interval_seconds()
{
    TkqSyncClock &clock = m_scheduler.clock();
    // The spread is drawn afresh on each call, so the wait is not fixed per pull: two checks in a
    // row may hold the elapsed time against 181 and then 184 seconds.
    if (m_scheduler.m_online_clients >= 2)
        return kLibrarySyncTogetherSeconds + int(clock.random(kLibrarySyncTogetherSpread));
    return kLibrarySyncAloneSeconds + int(clock.random(kLibrarySyncAloneSpread));
}

bool TkqLibrarySyncJobs::valid(uint32_t session_id, const QString &user_id)
{
    // The lock is let go on return, so the answer can be out of date at once. Code that writes
    // server data must test the session again inside its own locked block.
    const std::lock_guard guard(m_scheduler.session_lock());
    return m_scheduler.is_session_valid(session_id, user_id);
}

void TkqLibrarySyncJobs::count_in_session(std::atomic<int> &count, uint32_t session_id)
{
    // The session's end bumps the id under this lock before it zeroes the
    // counts.
    const std::lock_guard guard(m_scheduler.session_lock());
    // A run of session 7 that gets here after a sign-out made the id 8 finds the ids differ and
    // leaves the count at 0, so the new session's checks are not held up.
    if (m_scheduler.get_sync_session_id() == session_id)
        ++count;
}

// Takes no lock itself: do_pull_groups_and_sheets and finish_metadata_sync call it with the
// session lock already held.
void TkqLibrarySyncJobs::uncount(std::atomic<int> &count, uint32_t session_id)
{
    // A new session starts its counts at 0: a call of the old one must not
    // take one off them.
    if (m_scheduler.get_sync_session_id() == session_id && count.load() > 0)
        --count;
}

void TkqLibrarySyncJobs::on_main_if_valid(uint32_t session_id, const QString &user_id, std::function<void()> proc)
{
    // The session is tested when the main thread gets to the call, not when it is queued, since a
    // sign-out can come in between; proc is then dropped.
    m_scheduler.queue_to_main_thread([this, session_id, user_id, proc = std::move(proc)] {
        if (m_scheduler.is_session_valid(session_id, user_id))
            proc();
    });
}

void TkqLibrarySyncJobs::post_on_main(int msg, uint32_t session_id, const QString &user_id)
{
    // Iterating a QHash gives its values, so the search is for session ids, not guids. With {A: 7}
    // among the failed texts, an OK of session 7 goes out as MSG_SYNC_FAILED, while one of session
    // 8 stays an OK. Other messages pass unchanged.
    if (msg == MSG_SYNC_OK) {
        const std::lock_guard guard(m_scheduler.session_lock());
        for (const QHash<QString, uint32_t> *failed : {&m_failed_uploads.texts, &m_failed_uploads.creations}) {
            if (std::find(failed->cbegin(), failed->cend(), session_id) != failed->cend())
                msg = MSG_SYNC_FAILED;
        }
    }
    on_main_if_valid(session_id, user_id, [msg] { messages().post_message(msg); });
}

void TkqLibrarySyncJobs::note_upload(QHash<QString, uint32_t> &failed, const QString &guid, bool failed_now,
                                     uint32_t session_id)
{
    if (guid.isEmpty())
        return;
    if (failed_now)
        failed.insert(guid, session_id);
    else
        failed.remove(guid);
}

void TkqLibrarySyncJobs::keep_failed_of(QHash<QString, uint32_t> &failed, const TkqDictArray &waiting,
                                        uint32_t session_id)
{
    if (failed.isEmpty())
        return;
    QSet<QString> guids;
    for (const std::shared_ptr<TkqDict> &record : waiting) {
        if (record)
            guids.insert(record->value(QStringLiteral("local_id")));
    }
    // With {A: 7, B: 7, C: 6} and just A waiting in session 7, B goes because it no longer waits
    // and C because its session is over; A stays.
    failed.removeIf([&](const QHash<QString, uint32_t>::iterator it) {
        return it.value() != session_id || !guids.contains(it.key());
    });
}

void TkqLibrarySyncJobs::post_too_big(const QString &guid, uint32_t session_id, const QString &user_id)
{
    on_main_if_valid(session_id, user_id, [guid] {
        messages().post_message(MSG_SHEET_TOO_BIG, TkqDict{{QStringLiteral("guid"), guid}});
    });
}
