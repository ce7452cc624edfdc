#pragma once
// One client of the fake cloud for the library sync jobs' tests: a library
// database in a temporary data folder, a signed-in user the test controls,
// the scheduler on a clock that moves only when told, the three jobs with
// views that only record, and the hub recorder. tick() runs one scheduler
// tick and waits until every worker it started has ended.

#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"
#include "sync/api_scheduler.h"
#include "sync/library_sync_jobs.h"
#include "sync/tests/fake_sync_clock.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class SyncTestUser final : public IkqUserMgr
{
public:
    bool signed_in() const override
    {
        const std::lock_guard guard(m_lock);
        return !m_token.isEmpty();
    }
    QString token() const override
    {
        const std::lock_guard guard(m_lock);
        return m_token;
    }
    QString user_id() const override
    {
        const std::lock_guard guard(m_lock);
        return m_user_id;
    }
    QString device_uuid() const override
    {
        const std::lock_guard guard(m_lock);
        return m_device;
    }
    void sign_in(const FakeCloud::Account &account, int client = 0)
    {
        const std::lock_guard guard(m_lock);
        m_user_id = account.user_id;
        m_token = account.clients[size_t(client)].token;
        m_device = account.clients[size_t(client)].device_id;
    }
    void sign_in(const QString &user_id, const QString &token = "tok")
    {
        const std::lock_guard guard(m_lock);
        m_user_id = user_id;
        m_token = token;
    }
    void sign_out()
    {
        const std::lock_guard guard(m_lock);
        m_token.clear();
    }
    int64_t space() const override { return m_space.load(); }
    int64_t used_space() const override { return m_used_space.load(); }
    void set_space(int64_t space, int64_t used)
    {
        m_space = space;
        m_used_space = used;
    }

private:
    mutable std::mutex m_lock;
    QString m_user_id;
    QString m_token;
    QString m_device;
    std::atomic<int64_t> m_space{0};
    std::atomic<int64_t> m_used_space{0};
};

class RecordingSyncViews final : public IkqLibrarySyncViews
{
public:
    void groups_changed() override { add("groups"); }
    void sheets_pulled(bool full_check) override { add(full_check ? "pulled full" : "pulled"); }
    void sheet_list_changed() override { add("list"); }
    void sheet_stored(const QString &guid) override { add("stored " + guid.toStdString()); }
    void sheet_version_updated(const QString &guid, int) override { add("version " + guid.toStdString()); }
    void tags_changed(bool keep) override { add(keep ? "tags keep" : "tags"); }
    void open_folder_and_sheet(QString &folder, QString &sheet) override
    {
        const std::lock_guard guard(lock);
        folder = open_folder;
        sheet = open_sheet;
    }
    void add(const std::string &line)
    {
        const std::lock_guard guard(lock);
        calls.push_back(line);
    }
    std::mutex lock;
    std::vector<std::string> calls;
    QString open_folder;
    QString open_sheet;
};

// A plain HTTP answer, and one held until the test releases it.
inline FakeCloud::Answer status_answer(int status, const std::string &body)
{
    FakeCloud::Answer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}
inline FakeCloud::Answer held_answer()
{
    FakeCloud::Answer answer;
    answer.hold = true;
    return answer;
}

class LibrarySyncFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        cloud.use_as_cloud();
        account = cloud.add_account(QStringLiteral("u1"), 2);
        user.sign_in(account);
        set_user_mgr(&user);
        ASSERT_TRUE(db().working());
        clock = std::make_shared<FakeSyncClock>();
        scheduler = std::make_unique<TkqAPIScheduler>(clock, false);
        auto recording = std::make_unique<RecordingSyncViews>();
        views = recording.get();
        jobs = std::make_unique<TkqLibrarySyncJobs>(*scheduler, std::move(recording));
        messages().add_observer(&hub);
    }

    void TearDown() override
    {
        cloud.release_held();
        messages().remove_observer(&hub);
        scheduler->wait_for_workers(20000);
        jobs.reset();
        scheduler.reset();
        set_user_mgr(nullptr);
        TkqAPICallerEngine::set_stop_requested(false);
        free_db();
    }

    // Waits for every worker and every queued call, also those the queued
    // calls start. The bound is for a busy machine only: the wait ends as
    // soon as the workers do (a large transfer took over 20 s beside a
    // full test run).
    void settle()
    {
        constexpr int kWorkersMs = 120000;
        for (int round = 0; round < 4; ++round) {
            ASSERT_TRUE(scheduler->wait_for_workers(kWorkersMs));
            ASSERT_TRUE(drain_main_queue());
        }
        ASSERT_TRUE(scheduler->wait_for_workers(kWorkersMs));
    }

    // run_queued_calls without its pause between turns of the loop when
    // the queue runs dry at once, as it mostly does here: a tick settles
    // four times, and with the pauses the ticks of run_until_quiet took
    // most of these tests' time.
    static bool drain_main_queue()
    {
        auto reached = std::make_shared<bool>(false);
        TkqThread::dispatch_to_main_thread(
            [reached] { TkqThread::dispatch_to_main_thread([reached] { *reached = true; }); });
        for (int turn = 0; turn < 4 && !*reached; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return *reached || run_events_until([&] { return *reached; });
    }

    // n ticks, each followed by a second of the clock.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            scheduler->on_timer();
            settle();
            clock->advance_s(1);
        }
    }

    // Ticks until nothing new was sent for quiet_ticks ticks in a row, at
    // most max_ticks. A request the same as one sent before in the call
    // (method, path, query, body and parts) is nothing new: while another
    // computer is online the client pulls every few ticks, and those pulls
    // repeat unchanged once all is sent. Meanwhile the cloud changes only
    // through this client's requests, so a repeat brings nothing the first
    // did not.
    void run_until_quiet(int quiet_ticks = 70, int max_ticks = 2000)
    {
        size_t seen = cloud.requests().size();
        std::set<std::string> sent;
        int quiet = 0;
        for (int i = 0; i < max_ticks && quiet < quiet_ticks; ++i) {
            tick();
            const std::vector<FakeCloud::Request> requests = cloud.requests();
            bool news = false;
            for (size_t k = seen; k < requests.size(); ++k) {
                const FakeCloud::Request &r = requests[k];
                std::string request = r.method + ' ' + r.path + '?' + r.query + '\n' + r.body;
                for (const FakeCloud::Part &part : r.parts)
                    request += '\n' + part.name + ';' + part.filename + ';' + part.content;
                news |= sent.insert(request).second;
            }
            quiet = news ? 0 : quiet + 1;
            seen = requests.size();
        }
    }

    // "METHOD path" of every request since the last call, the API prefix
    // left out.
    std::vector<std::string> take_paths()
    {
        std::vector<std::string> out;
        for (const FakeCloud::Request &r : cloud.requests()) {
            std::string path = r.path;
            for (const char *prefix : {"/api/v1/", "/api/v2/"}) {
                if (path.rfind(prefix, 0) == 0)
                    path = path.substr(std::string(prefix).size());
            }
            out.push_back(r.method + " " + path);
        }
        cloud.clear_requests();
        return out;
    }

    static TkqResults query(const QString &sql, const TkqStringArray &params = {})
    {
        TkqResults rows;
        db().with_service_db([&](sqlite3 *connection) { rows = db_query(connection, sql, params); });
        return rows;
    }
    static QString value(const QString &sql, const TkqStringArray &params = {})
    {
        return query(sql, params).value(0).value(0);
    }

    // A sheet that is on the server and in step here.
    QString synced_sheet(const QString &text, const QString &folder = QStringLiteral("0"))
    {
        const QString guid = db().new_sheet_with_group(folder, 0, text, false, 1700000000, 1700000000);
        TkqDict record{{QStringLiteral("local_id"), guid},
                       {QStringLiteral("content"), text},
                       {QStringLiteral("directory_local_id"), folder},
                       {QStringLiteral("sort"), QStringLiteral("0")}};
        TkqDict answer;
        bool missing = false, too_big = false;
        EXPECT_TRUE(api_caller().new_sheet(record, answer, missing, too_big));
        bool reload = false;
        db().sync_sheet_content(answer, text, reload);
        query(QStringLiteral("UPDATE sheets set need_sync = 0 where guid = ?"), {guid});
        return guid;
    }

    int posted(int msg) const
    {
        int count = 0;
        for (const HubRecorder::Message &m : hub.received())
            count += m.msg == msg ? 1 : 0;
        return count;
    }

    TempDataDir dir;
    FakeCloud cloud;
    FakeCloud::Account account;
    SyncTestUser user;
    HubRecorder hub;
    std::shared_ptr<FakeSyncClock> clock;
    std::unique_ptr<TkqAPIScheduler> scheduler;
    RecordingSyncViews *views = nullptr;
    std::unique_ptr<TkqLibrarySyncJobs> jobs;
};
