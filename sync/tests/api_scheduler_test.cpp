// The sync scheduler's frame with jobs the tests make up, on a clock that
// moves only when told. The database is real, the jobs' workers are real
// threads.

#include "sync/api_scheduler.h"

#include "core/messages.h"
#include "core/paths.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "sync/api_caller_engine.h"
#include "sync/tests/fake_sync_clock.h"
#include "sync/tests/library_sync_fixture.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace api_scheduler_test {

namespace {

using StandInUser = SyncTestUser;

// A gate a job's worker waits at until the test opens it.
class Gate
{
public:
    // Counts the worker in before it blocks. A test that sees waiting() reach 1 therefore knows
    // the job's body has got this far and stays there until open() is called.
    void wait()
    {
        std::unique_lock lock(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        // The predicate handles spurious wake-ups and also a gate opened before the worker
        // arrived, which lets the worker straight through. The wait releases m_lock, so open() and
        // waiting() can get in meanwhile.
        m_open_cv.wait(lock, [&] { return m_open; });
        --m_waiting;
    }
    // Opening is final: nothing sets m_open back to false, so later workers pass without stopping.
    // A test that wants to hold a kind again puts a new Gate in its place.
    void open()
    {
        const std::lock_guard guard(m_lock);
        m_open = true;
        m_open_cv.notify_all();
    }
    int waiting()
    {
        const std::lock_guard guard(m_lock);
        return m_waiting;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_open_cv;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// The names end up in log lines that the tests compare as text, so changing a spelling here breaks
// their expected strings. The empty result is for a value outside the listed kinds.
const char *kind_name(TkqSyncJobKind kind)
{
    switch (kind) {
    case TkqSyncJobKind::ai:
        return "ai";
    case TkqSyncJobKind::tags:
        return "tags";
    case TkqSyncJobKind::content:
        return "content";
    case TkqSyncJobKind::attachments:
        return "attachments";
    case TkqSyncJobKind::groups_and_sheets:
        return "groups_and_sheets";
    case TkqSyncJobKind::attachment_upload_check:
        return "attachment_upload_check";
    case TkqSyncJobKind::attachment_deletion_check:
        return "attachment_deletion_check";
    }
    return "";
}

// The two attachment check kinds are left out, so a test that loops over this array registers no
// job for them.
const TkqSyncJobKind kTickKinds[] = {TkqSyncJobKind::ai,
                                     TkqSyncJobKind::tags,
                                     TkqSyncJobKind::content,
                                     TkqSyncJobKind::attachments,
                                     TkqSyncJobKind::groups_and_sheets};

// The due flags are set by a test and read inside on_timer on the same thread, so they carry no
// lock. The log is also written by the jobs' workers and goes through log_lock.
class SchedulerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(db().working());
        set_user_mgr(&user);
        clock = std::make_shared<FakeSyncClock>();
        scheduler = std::make_unique<TkqAPIScheduler>(clock, false);
        messages().add_observer(&hub);
    }

    // The order matters. Gates open first because freeing the scheduler waits for its workers, and
    // one may still be held, as after the hung job test. The database goes last, once no job can
    // write to it.
    void TearDown() override
    {
        for (auto &gate : gates)
            gate->open();
        messages().remove_observer(&hub);
        scheduler.reset();
        set_user_mgr(nullptr);
        // This flag is static, so it outlives the scheduler. A test whose shut-down gave up leaves
        // it set, and without this line the next test would start with requests told to stop.
        TkqAPICallerEngine::set_stop_requested(false);
        free_db();
    }

    // A job of the kind whose due check answers due[kind] and logs its
    // call; its worker logs, then waits at the kind's gate when held.
    void add_job(TkqSyncJobKind kind, bool held = false)
    {
        const int k = static_cast<int>(kind);
        TkqSyncJob job;
        // The closure reads due[k] when it is called, not when the job is registered, so a test
        // can switch a kind on or off between ticks without setting the job again.
        job.due = [this, kind, k] {
            log_line(QString("due ") + kind_name(kind));
            return due[k];
        };
        // The run line is logged before the gate, so a test can see it while the worker is held.
        // The gate is looked up on each run, which is why a replaced Gate takes effect for the
        // next one.
        job.body = [this, kind, k, held](const TkqSyncJobStart &start) {
            log_line(QString("run ") + kind_name(kind) + " " + start.user_id);
            if (held)
                gates[k]->wait();
        };
        job.on_done = [this, kind] { log_line(QString("done ") + kind_name(kind)); };
        scheduler->set_job(kind, std::move(job));
    }

    void log_line(const QString &line)
    {
        const std::lock_guard guard(log_lock);
        log << line;
    }

    // Copying and clearing happen under one lock, so a line a worker logs at the same moment lands
    // either in this batch or in the next and is never lost.
    QStringList take_log()
    {
        const std::lock_guard guard(log_lock);
        QStringList copy = log;
        log.clear();
        return copy;
    }

    // Leaves the log as it is, so counts add up over a test until take_log() empties it.
    int count_in_log(const QString &line)
    {
        const std::lock_guard guard(log_lock);
        return static_cast<int>(log.count(line));
    }

    // Runs the main thread's events until no kind reports a running job, including kinds outside
    // kTickKinds. Tests look for done lines right afterwards, so they rely on on_done having run
    // before job_running() turns false. The clock is not moved here.
    bool idle()
    {
        return run_events_until([&] {
            for (int i = 0; i < kSyncJobKindCount; ++i) {
                if (scheduler->job_running(static_cast<TkqSyncJobKind>(i)))
                    return false;
            }
            return true;
        });
    }

    // Declared first, so the folder is there before the other members are built and is removed
    // after they are destroyed.
    TempDataDir m_dir;
    StandInUser user;
    HubRecorder hub;
    // Shared with the scheduler, so advancing it here changes the time the scheduler sees.
    std::shared_ptr<FakeSyncClock> clock;
    std::unique_ptr<TkqAPIScheduler> scheduler;
    bool due[kSyncJobKindCount] = {};
    // Indexed by the kind's number, like due. Gates are held by pointer because a mutex can't be
    // moved or assigned, so a used gate is swapped for a new object. Do that only when no worker
    // waits at the old one.
    std::array<std::unique_ptr<Gate>, kSyncJobKindCount> gates = make_gates();

    static std::array<std::unique_ptr<Gate>, kSyncJobKindCount> make_gates()
    {
        std::array<std::unique_ptr<Gate>, kSyncJobKindCount> result;
        for (auto &gate : result)
            gate = std::make_unique<Gate>();
        return result;
    }
    std::mutex log_lock;
    QStringList log;
};

TEST_F(SchedulerTest, SignedOutTicksStartNothing)
{
    // Every kind is due, so an empty log at the end shows that being signed out stops the tick
    // before it asks a due check or the housekeeping check.
    for (TkqSyncJobKind kind : kTickKinds) {
        add_job(kind);
        due[static_cast<int>(kind)] = true;
    }
    scheduler->set_housekeeping_check([this] { log_line("housekeeping"); });
    for (int i = 0; i < 5; ++i) {
        scheduler->on_timer();
        clock->advance_s(1);
    }
    // Messages may be posted through queued calls, so the queue is run before the hub is checked;
    // otherwise a late message would go unnoticed.
    ASSERT_TRUE(run_queued_calls());
    EXPECT_TRUE(take_log().isEmpty());
    EXPECT_TRUE(hub.numbers().isEmpty());
}

TEST_F(SchedulerTest, OneTickChecksInItsFixedOrder)
{
    user.sign_in("u1");
    for (TkqSyncJobKind kind : kTickKinds)
        add_job(kind);
    scheduler->set_housekeeping_check([this] { log_line("housekeeping"); });
    // All due flags are still false here, so this tick asks each check and starts nothing, which
    // makes the log an exact list that can be compared in order.
    scheduler->on_timer();
    EXPECT_EQ(
        take_log(),
        (QStringList{"housekeeping", "due ai", "due tags", "due content", "due attachments", "due groups_and_sheets"}));

    // Due jobs start with the tick's sign-in; tags go first and keep the
    // sheet jobs out of this tick.
    for (bool &d : due)
        d = true;
    scheduler->on_timer();
    ASSERT_TRUE(idle());
    // The workers log from their own threads, so the order of the lines can vary. This part
    // therefore tests for single lines and not for a whole list.
    const QStringList lines = take_log();
    EXPECT_TRUE(lines.contains("run ai u1"));
    EXPECT_TRUE(lines.contains("run tags u1"));
    EXPECT_TRUE(lines.contains("run attachments u1"));
    // The due line is missing altogether: with the tag job just started, the scheduler doesn't
    // even ask the sheet jobs' checks. That matters because a real check may change state when it
    // answers yes.
    EXPECT_FALSE(lines.contains("due content"));
    EXPECT_FALSE(lines.contains("due groups_and_sheets"));
    EXPECT_TRUE(lines.contains("done tags"));
    EXPECT_TRUE(hub.all_on_main());
}

TEST_F(SchedulerTest, TagsNeverRunBesideContentOrMetadata)
{
    user.sign_in("u1");
    // All jobs are held at their gates, so a started job is certain to be still running during the
    // ticks that follow.
    for (TkqSyncJobKind kind : kTickKinds)
        add_job(kind, true);
    const int tags = static_cast<int>(TkqSyncJobKind::tags);
    const int content = static_cast<int>(TkqSyncJobKind::content);
    const int groups = static_cast<int>(TkqSyncJobKind::groups_and_sheets);

    // A sheet job runs: the tag job waits, whatever its due check says.
    for (int other : {content, groups}) {
        SCOPED_TRACE(other);
        due[other] = true;
        scheduler->on_timer();
        ASSERT_TRUE(scheduler->job_running(static_cast<TkqSyncJobKind>(other)));
        // Drops the lines of the tick that started the sheet job. Tags are asked before both sheet
        // jobs, so that tick has already logged one "due tags", which would spoil the count of 0
        // below.
        take_log();
        // Cleared so that in the second round, where groups_and_sheets is the job under test, the
        // content job doesn't start as well.
        due[other] = false;
        due[tags] = true;
        for (int i = 0; i < 3; ++i)
            scheduler->on_timer();
        EXPECT_FALSE(scheduler->job_running(TkqSyncJobKind::tags));
        EXPECT_EQ(count_in_log("due tags"), 0);
        // Must be off before the next round, or its first tick would start the tag job and keep
        // out the sheet job the round needs.
        due[tags] = false;
        gates[other]->open();
        ASSERT_TRUE(idle());
        // The opened gate would let every later run through. A fresh one holds the sheet jobs
        // again, so they are still running when the end of the test looks at them.
        gates[other] = std::make_unique<Gate>();
        take_log();
    }

    // Counted sheet transfers hold it back as well.
    due[tags] = true;
    // No job is running in this part and tags are due, so the counter set to 1 is the one thing
    // that can keep the tag job back. Each is set to 0 again so that the next is tested alone.
    for (std::atomic<int> *counter : {&scheduler->m_syncing_sheet_content, &scheduler->m_syncing_groups_and_sheets}) {
        *counter = 1;
        scheduler->on_timer();
        EXPECT_FALSE(scheduler->job_running(TkqSyncJobKind::tags));
        *counter = 0;
    }

    // The tag job runs: neither sheet job starts.
    scheduler->on_timer();
    ASSERT_TRUE(scheduler->job_running(TkqSyncJobKind::tags));
    due[content] = due[groups] = true;
    for (int i = 0; i < 3; ++i)
        scheduler->on_timer();
    EXPECT_FALSE(scheduler->job_running(TkqSyncJobKind::content));
    EXPECT_FALSE(scheduler->job_running(TkqSyncJobKind::groups_and_sheets));
    gates[tags]->open();
    ASSERT_TRUE(idle());
    // With tags no longer due, a single tick starts both sheet jobs: they exclude the tag job but
    // not each other. Both are left held, and TearDown opens their gates.
    due[tags] = false;
    scheduler->on_timer();
    EXPECT_TRUE(scheduler->job_running(TkqSyncJobKind::content));
    EXPECT_TRUE(scheduler->job_running(TkqSyncJobKind::groups_and_sheets));
}

TEST_F(SchedulerTest, OneWorkerPerKind)
{
    user.sign_in("u1");
    add_job(TkqSyncJobKind::ai, true);
    due[static_cast<int>(TkqSyncJobKind::ai)] = true;
    for (int i = 0; i < 4; ++i)
        scheduler->on_timer();
    // Index 0 has to be the ai kind's number. Waiting for the worker to reach the gate guarantees
    // that its run line is already in the log when it is counted.
    ASSERT_TRUE(run_events_until([&] { return gates[0]->waiting() == 1; }));
    EXPECT_EQ(count_in_log("run ai u1"), 1);
    // Four ticks asked the check once: while a kind's job runs, its due check is skipped. A direct
    // start_job() is refused as well.
    EXPECT_EQ(count_in_log("due ai"), 1);
    EXPECT_FALSE(scheduler->start_job(TkqSyncJobKind::ai));
    gates[0]->open();
    ASSERT_TRUE(idle());
    EXPECT_EQ(count_in_log("done ai"), 1);
    // The gate stays open, so this second run goes straight through. The log was never emptied,
    // hence a count of 2 and not 1.
    scheduler->on_timer();
    ASSERT_TRUE(idle());
    EXPECT_EQ(count_in_log("run ai u1"), 2);
}

// A job writes what it got only while its sign-in is still the current
// one, testing that together with the write under the session lock.
TEST_F(SchedulerTest, JobHeldAcrossASignOutChangesNothing)
{
    // Each between step runs while the worker is held at the gate, after the job took its start
    // data and before it writes. The field applies says whether the write and the message should
    // still happen.
    const struct {
        const char *name;
        std::function<void(SchedulerTest &)> between;
        bool applies;
    } cases[] = {
        {"nothing happened", [](SchedulerTest &) {}, true},
        {"signed out", [](SchedulerTest &t) { t.user.sign_out(); }, false},
        {"signed out and the session reset",
         [](SchedulerTest &t) {
             t.user.sign_out();
             t.scheduler->reset();
         },
         false},
        {"another account",
         [](SchedulerTest &t) {
             t.user.sign_in("u2");
             t.scheduler->reset();
         },
         false},
        {"same account, new session",
         [](SchedulerTest &t) {
             // The user id is u1 again when the worker goes on, so comparing ids alone would
             // accept the old job. The session number that reset() raised is what tells the two
             // sign-ins apart.
             t.user.sign_out();
             t.scheduler->reset();
             t.user.sign_in("u1");
         },
         false},
        {"upload cache cleared", [](SchedulerTest &t) { t.scheduler->clear_attachment_upload_cache(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        user.sign_in("u1");
        // Wipes the result of the case before, so that a leftover u1 can't pass for a write by
        // this one.
        db().save_info("job_result", QString());
        // Shared with the job's closure, because the scheduler keeps the job after this turn of
        // the loop has ended.
        auto gate = std::make_shared<Gate>();
        TkqSyncJob job;
        job.body = [this, gate](const TkqSyncJobStart &start) {
            gate->wait();
            const std::lock_guard guard(scheduler->session_lock());
            if (!scheduler->is_session_valid(start.session_id, start.user_id))
                return;
            db().save_info("job_result", start.user_id);
            // The closure runs later on the main thread, after the worker has let go of the
            // session lock. The session may have ended in between, so it is tested a second time
            // before the message is posted.
            scheduler->queue_to_main_thread([this, start] {
                if (scheduler->is_session_valid(start.session_id, start.user_id))
                    messages().post_message(MSG_SPACE_FULL);
            });
        };
        scheduler->set_job(TkqSyncJobKind::attachments, job);
        ASSERT_TRUE(scheduler->start_job(TkqSyncJobKind::attachments));
        ASSERT_TRUE(run_events_until([&] { return gate->waiting() == 1; }));
        c.between(*this);
        // Drops whatever the between step posted, so the count below covers the job's own message
        // alone.
        hub.clear();
        gate->open();
        ASSERT_TRUE(idle());
        // The worker may have queued its closure just before it ended, so the queue is run before
        // the messages are counted.
        ASSERT_TRUE(run_queued_calls());
        EXPECT_EQ(db().load_info("job_result"), c.applies ? "u1" : "");
        EXPECT_EQ(hub.count(MSG_SPACE_FULL), c.applies ? 1 : 0);
    }
}

// The content job as the requests see it: due once its clock is cleared.
TEST_F(SchedulerTest, TwoSingleSheetRequestsMakeOneContentJob)
{
    user.sign_in("u1");
    // Both clocks get the current time first, so that a 0 found later must come from the requests.
    scheduler->m_last_sync_sheet = clock->now();
    scheduler->m_last_sync_groups = clock->now();
    int started = 0;
    TkqSyncJob job;
    job.due = [this, &started] {
        if (scheduler->m_last_sync_sheet.load() != 0)
            return false;
        // Setting the clock again uses up the request. The first of the three ticks finds 0 and
        // starts the job; the other two find a time and answer no, so started stays at 1.
        scheduler->m_last_sync_sheet = clock->now();
        ++started;
        return true;
    };
    job.body = [](const TkqSyncJobStart &) {};
    scheduler->set_job(TkqSyncJobKind::content, job);

    scheduler->set_need_sync_single_sheet();
    clock->advance_ms(400);
    std::thread worker([&] { scheduler->set_need_sync_single_sheet(); });
    // Joined before the first tick, so both requests are in when the due check is asked, and they
    // merge because each merely clears the same clock.
    worker.join();
    EXPECT_EQ(scheduler->m_last_sync_groups.load(), 0);
    for (int i = 0; i < 3; ++i) {
        scheduler->on_timer();
        ASSERT_TRUE(idle());
        clock->advance_ms(300);
    }
    EXPECT_EQ(started, 1);
}

// Hours of ticks on the fake clock: a job due every 60 s runs 60 times an
// hour.
TEST_F(SchedulerTest, SimulatedHourOfTicks)
{
    user.sign_in("u1");
    TkqSyncJob job;
    job.due = [this] {
        // The first tick has to be due for the total to come out. Runs then fall at seconds 0, 60,
        // 120 and so on up to 3540, which makes 60; starting at second 60 would give 59.
        if (seconds_between(scheduler->m_last_sync_ai, clock->now()) < 60)
            return false;
        scheduler->m_last_sync_ai = clock->now();
        return true;
    };
    int runs = 0;
    job.body = [](const TkqSyncJobStart &) {};
    job.on_done = [&runs] { ++runs; };
    scheduler->set_job(TkqSyncJobKind::ai, job);
    for (int second = 0; second < 3600; ++second) {
        scheduler->on_timer();
        if (scheduler->job_running(TkqSyncJobKind::ai)) {
            // Lets the job finish within its simulated second, so a slow real thread can't still
            // be running at a later due time and cost a run.
            ASSERT_TRUE(idle());
        }
        clock->advance_s(1);
    }
    EXPECT_EQ(runs, 60);
}

TEST_F(SchedulerTest, UploadingUntilIdleWithNothingPending)
{
    user.sign_in("u1");
    scheduler->show_uploading_until_idle();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.numbers(), QList<int>{MSG_UPLOAD_STARTED});
    scheduler->on_timer();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.numbers(), (QList<int>{MSG_UPLOAD_STARTED, MSG_UPLOAD_ENDED}));

    // While something waits the indicator stays; it goes once that is sent.
    hub.clear();
    db_query(db().connection(), "INSERT INTO attachments (key, need_sync) VALUES ('k1', 2)");
    scheduler->show_uploading_until_idle();
    // The waiting row has need_sync 2, so this tick finds something pending and posts no end
    // message. The tick after the update to 0 posts it.
    scheduler->on_timer();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.numbers(), QList<int>{MSG_UPLOAD_STARTED});
    db_query(db().connection(), "UPDATE attachments SET need_sync = 0");
    scheduler->on_timer();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.numbers(), (QList<int>{MSG_UPLOAD_STARTED, MSG_UPLOAD_ENDED}));
    EXPECT_TRUE(hub.all_on_main());

    // Flags set from a worker post on the main thread, once per change.
    hub.clear();
    // The two flags overlap: sheet on starts the indicator, attachment on changes nothing, sheet
    // off leaves it up because of the attachment, and attachment off ends it. Four calls give two
    // messages.
    std::thread worker([&] {
        scheduler->set_sheet_uploading(true);
        scheduler->set_attachment_uploading(true);
        scheduler->set_sheet_uploading(false);
        scheduler->set_attachment_uploading(false);
    });
    worker.join();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.numbers(), (QList<int>{MSG_UPLOAD_STARTED, MSG_UPLOAD_ENDED}));
    EXPECT_TRUE(hub.all_on_main());
}

TEST_F(SchedulerTest, PendingUploads)
{
    // Each statement changes one thing in an otherwise synced database. The guide sheet case has
    // the same need_sync = 1 as the case before it and differs by its guid alone, which is what
    // keeps it from counting.
    const struct {
        const char *name;
        const char *sql;
        bool pending;
    } cases[] = {
        {"nothing", nullptr, false},
        {"too big text", "UPDATE sheets SET need_sync_content = 4", true},
        {"edited text", "UPDATE sheets SET need_sync_content = 1", true},
        {"new sheet", "UPDATE sheets SET need_sync = 2", true},
        {"being uploaded", "UPDATE sheets SET need_sync = 3", true},
        {"changed metadata", "UPDATE sheets SET need_sync = 1", true},
        {"changed guide sheet",
         "UPDATE sheets SET need_sync = 1, guid = 'e23acc04-7456-429e-800f-923e4a82ee01'",
         false},
        {"tag",
         "INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, dirty_fields, "
         "usn) VALUES ('t', 'x', '#FF3B30', 0, 1, 1, 1, 0, 0)",
         true},
        {"sheet tag",
         "INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES ('s1', 't', 1, 2)",
         true},
        {"image", "INSERT INTO attachments (key, need_sync) VALUES ('k1', 2)", true},
        {"image to download", "INSERT INTO attachments (key, need_sync) VALUES ('k1', 1)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *table : {"sheets", "tags", "sheet_tags", "attachments"})
            db_query(db().connection(), QString("DELETE FROM ") + table);
        // The base sheet has need_sync and need_sync_content at 0, so whatever is reported as
        // pending comes from the case's own statement.
        db_query(db().connection(),
                 "INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
                 "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES "
                 "('s1', '0', '0', 0, 0, 0, 1, 1, 'text', 100, 200, 0, 0, 0, 0, 0)");
        if (c.sql)
            db_query(db().connection(), c.sql);
        user.sign_in("u1");
        EXPECT_EQ(scheduler->has_pending_uploads(), c.pending);
        user.sign_out();
        // Signed out, nothing counts as pending, even with the case's rows still in the database.
        EXPECT_FALSE(scheduler->has_pending_uploads());
    }

    // The last case left a row that counts as not pending, so each true below comes from the
    // scheduler's own state. Every source is cleared before the next is set, to show that it is
    // enough alone.
    user.sign_in("u1");
    scheduler->set_cur_uploading_attachment("k2", 10, 0, 10);
    EXPECT_TRUE(scheduler->has_pending_uploads());
    scheduler->set_cur_uploading_attachment(QString(), 0, 0, 0);
    scheduler->add_checking_attachments_upload_key("k3");
    EXPECT_TRUE(scheduler->has_pending_uploads());
    scheduler->remove_checking_attachments_upload_key("k3");
    scheduler->set_attachment_uploading(true);
    EXPECT_TRUE(scheduler->has_pending_uploads());
    scheduler->set_attachment_uploading(false);
    EXPECT_FALSE(scheduler->has_pending_uploads());
}

TEST_F(SchedulerTest, ResetStartsANewSessionFromTheStoredFlags)
{
    TkqDB &database = db();
    database.save_info("sync_empty_trash", true);
    database.save_info("sync_username", true);
    // One flag is stored as false among true ones, so the test would notice a reset that sets them
    // all without reading.
    database.save_info("sync_avatar", false);
    database.save_info("sync_settings", true);
    database.save_info("token_seconds", 77);
    database.save_info("upload_limited", TDateTime(46000.5));
    database.save_info("check_attachment_deletion", TDateTime(46001.25));
    // From here on the fields get values that differ from what reset() should leave, so that each
    // check below proves a change or, for the kept ones, that nothing was touched.
    scheduler->m_metadata_batch_limit = 3;
    scheduler->m_metadata_sheet_retry_after.insert("s1", 1);
    scheduler->m_attachment_upload_retry_after.insert("k1", 1);
    scheduler->m_attachment_upload_retry_count.insert("k1", 2);
    scheduler->m_space_full = true;
    scheduler->m_sync_alive_interval = 30;
    scheduler->m_tag_order_api_available = false;
    // The m_need_sync_ and m_need_update_ flags are separate. Reset loads the latter from the
    // database, clears m_need_sync_settings and keeps m_need_sync_username.
    scheduler->m_need_sync_settings = true;
    scheduler->m_need_sync_username = true;
    scheduler->m_last_sync_attachments = 9;
    scheduler->m_last_sync_ai = 8;
    const uint32_t session = scheduler->get_sync_session_id();

    scheduler->reset();

    EXPECT_EQ(scheduler->get_sync_session_id(), session + 1);
    EXPECT_TRUE(scheduler->m_need_sync_empty_trash.load());
    EXPECT_TRUE(scheduler->m_need_update_username.load());
    EXPECT_FALSE(scheduler->m_need_update_avatar.load());
    EXPECT_TRUE(scheduler->m_need_update_settings.load());
    EXPECT_EQ(scheduler->m_token_seconds_left, 77);
    EXPECT_DOUBLE_EQ(scheduler->m_upload_limited.load(), 46000.5);
    EXPECT_DOUBLE_EQ(scheduler->m_last_check_attachments_deletion, 46001.25);
    EXPECT_EQ(scheduler->m_metadata_batch_limit, 500);
    EXPECT_TRUE(scheduler->m_metadata_sheet_retry_after.isEmpty());
    EXPECT_TRUE(scheduler->m_attachment_upload_retry_after.isEmpty());
    EXPECT_TRUE(scheduler->m_attachment_upload_retry_count.isEmpty());
    EXPECT_FALSE(scheduler->m_space_full.load());
    EXPECT_EQ(scheduler->m_sync_alive_interval, 240);
    EXPECT_TRUE(scheduler->m_tag_order_api_available);
    EXPECT_FALSE(scheduler->m_need_sync_settings.load());
    // Kept across sessions.
    EXPECT_TRUE(scheduler->m_need_sync_username.load());
    EXPECT_DOUBLE_EQ(scheduler->m_last_sync_attachments, 9);
    EXPECT_DOUBLE_EQ(scheduler->m_last_sync_ai, 8);

    // The requests write the flags reset reads back.
    scheduler->set_need_upload_avatar();
    scheduler->set_need_sync_empty_trash();
    scheduler->reset_upload_limited();
    EXPECT_EQ(database.load_info("sync_avatar"), "1");
    EXPECT_DOUBLE_EQ(database.load_info_datetime("upload_limited"), 0);
    // The stored avatar flag was false and the upload limit 46000.5 at the first reset, so the new
    // values seen after this one show that the requests reached the database.
    scheduler->reset();
    EXPECT_TRUE(scheduler->m_need_update_avatar.load());
    EXPECT_DOUBLE_EQ(scheduler->m_upload_limited.load(), 0);
}

TEST_F(SchedulerTest, ClearingTheUploadCacheEndsTheSessionAndEmptiesStaging)
{
    const QString staging = attachment_staging_folder();
    ASSERT_TRUE(QDir().mkpath(staging + "/" + "aa"));
    ASSERT_TRUE(QDir().mkpath(staging + "/" + "bb"));
    // The names cover two subfolders and both endings, so clearing has to go below the top folder
    // and can't pick by ending. Each file is closed at the end of its turn, before anything tries
    // to delete it.
    for (const QString name : {"/aa/1.zip", "/aa/2.tmp", "/bb/3.zip"}) {
        QFile file(staging + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    scheduler->m_attachment_upload_retry_after.insert("k1", 1);
    scheduler->m_attachment_upload_retry_count.insert("k1", 2);
    scheduler->m_last_attachment_cache_cleanup = 5;
    scheduler->m_metadata_batch_limit = 3;
    const uint32_t session = scheduler->get_sync_session_id();

    scheduler->clear_attachment_upload_cache();

    EXPECT_EQ(scheduler->get_sync_session_id(), session + 1);
    EXPECT_TRUE(scheduler->m_attachment_upload_retry_after.isEmpty());
    EXPECT_TRUE(scheduler->m_attachment_upload_retry_count.isEmpty());
    EXPECT_DOUBLE_EQ(scheduler->m_last_attachment_cache_cleanup, 0);
    // The limit stays at 3, where reset() would put it back to 500: clearing the cache starts a
    // new session but isn't a full reset.
    EXPECT_EQ(scheduler->m_metadata_batch_limit, 3);
    for (const QString name : {"/aa/1.zip", "/aa/2.tmp", "/bb/3.zip"})
        EXPECT_FALSE(QFileInfo::exists(staging + name)) << name.toStdString();
}

TEST_F(SchedulerTest, ShutDownGivesUpOnAHungJobAfter15Seconds)
{
    user.sign_in("u1");
    add_job(TkqSyncJobKind::attachments, true);
    ASSERT_TRUE(scheduler->start_job(TkqSyncJobKind::attachments));
    const uint64_t start = clock->tick_count();

    // Nothing in the test moves the clock or opens the gate, so the shut-down wait itself has to
    // pass the simulated time and return with the worker still held.
    scheduler->set_should_terminate();

    EXPECT_TRUE(scheduler->terminated());
    // Whole seconds, rounded down: anything from 15000 to 15999 ms passes, which leaves room for
    // the length of the wait's steps.
    EXPECT_EQ((clock->tick_count() - start) / 1000, 15u);
    // Giving up raises the stop flag for requests still under way. A shut-down that finds all
    // quiet in time leaves it down, as the next test checks.
    EXPECT_TRUE(TkqAPICallerEngine::stop_requested());
    // No new work once shut-down was asked for.
    due[static_cast<int>(TkqSyncJobKind::ai)] = true;
    add_job(TkqSyncJobKind::ai);
    scheduler->on_timer();
    EXPECT_FALSE(scheduler->start_job(TkqSyncJobKind::ai));
    EXPECT_FALSE(scheduler->job_running(TkqSyncJobKind::ai));
}

TEST_F(SchedulerTest, ShutDownReturnsAsSoonAsAllIsQuiet)
{
    user.sign_in("u1");
    // These counters stand for transfers without a job behind them; the wait has to watch them as
    // well as the running jobs.
    scheduler->m_downloading_attachments_count = 1;
    scheduler->m_syncing_sheet_content = 1;
    const uint64_t start = clock->tick_count();
    // The last transfers end three simulated seconds in, seen by a closure
    // the wait's own event processing runs.
    std::function<void()> watch = [&] {
        if (clock->tick_count() - start >= 3000) {
            scheduler->m_downloading_attachments_count = 0;
            scheduler->m_syncing_sheet_content = 0;
        } else {
            TkqThread::dispatch_to_main_thread(watch);
        }
    };
    TkqThread::dispatch_to_main_thread(watch);
    scheduler->set_should_terminate();
    EXPECT_TRUE(scheduler->terminated());
    EXPECT_EQ((clock->tick_count() - start) / 1000, 3u);
    EXPECT_FALSE(TkqAPICallerEngine::stop_requested());
}

TEST_F(SchedulerTest, RealTimerTicksOnTheMainThreadUntilShutDown)
{
    // Freed before the new one is made; a plain assignment would build the second scheduler while
    // the first still exists.
    scheduler.reset();
    scheduler = std::make_unique<TkqAPIScheduler>();
    user.sign_in("u1");
    std::atomic<int> ticks{0};
    bool on_main = true;
    scheduler->set_housekeeping_check([&] {
        on_main = on_main && TkqThread::is_in_main_thread();
        ++ticks;
    });
    ASSERT_TRUE(scheduler->timer_active());
    ASSERT_TRUE(run_events_until([&] { return ticks.load() >= 1; }));
    EXPECT_TRUE(on_main);
    // Also needed because the housekeeping closure refers to locals of this test, while the
    // scheduler lives on until TearDown: no tick may come after they are gone.
    scheduler->prepare_to_terminate();
    EXPECT_FALSE(scheduler->timer_active());
}

// A real request the cloud holds at shut-down: the wait gives up, the
// request stops about a second after the stop flag, and the scheduler is
// freed only after its worker has ended.
TEST_F(SchedulerTest, HeldRequestStopsAfterTheWaitAndFreeingIsClean)
{
    FakeCloud cloud;
    cloud.use_as_cloud();
    const QString token = cloud.add_account("u1").clients[0].token;
    FakeCloud::Answer held = FakeCloud::envelope(200);
    held.hold = true;
    cloud.script("GET", "/api/v1/user/info", held);
    user.sign_in("u1", token);
    // Starts at a value other than the expected -100, so the check below can't pass unless the
    // request has really returned.
    std::atomic<int> result{1};
    TkqSyncJob job;
    job.body = [&result](const TkqSyncJobStart &start) {
        TkqAPICallerEngine engine("user/info", start.token, nullptr, false);
        QString msg;
        std::optional<nlohmann::ordered_json> data;
        result = engine.act(msg, data);
    };
    scheduler->set_job(TkqSyncJobKind::ai, job);
    ASSERT_TRUE(scheduler->start_job(TkqSyncJobKind::ai));
    // Shut-down must begin with the request already held at the cloud; otherwise the stop flag
    // might be met before anything was sent.
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }));

    scheduler->set_should_terminate();
    EXPECT_TRUE(scheduler->terminated());
    // The worker writes to result, a local, so it has to end before the value is read and before
    // the test returns.
    EXPECT_TRUE(scheduler->wait_for_workers(10000));
    EXPECT_EQ(result.load(), -100);
    // The fake cloud is a local too, so the scheduler is freed here and not left to TearDown. The
    // held answer is let go afterwards, which shows that the stop flag, not a late answer, ended
    // the request.
    scheduler.reset();
    cloud.release_held();
}

} // namespace

} // namespace api_scheduler_test
