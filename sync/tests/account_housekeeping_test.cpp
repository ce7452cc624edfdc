// The account housekeeping over simulated time against the fake cloud, with
// the real user manager signed in to a fake account.

#include "sync/account_housekeeping.h"

#include "ai/ai.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/packed_text.h"
#include "core/tests/event_loop_wait.h"
#include "library/database.h"
#include "sync/api_scheduler.h"
#include "sync/tests/fake_sync_clock.h"
#include "sync/user_mgr.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace account_housekeeping_test {

// Gives the manager this fixture's scheduler by reference and turns the reset of the local service
// account into a no-op.
class QuietNeighbours final : public TkqUserMgrNeighbours
{
public:
    explicit QuietNeighbours(TkqAPIScheduler &scheduler) : m_scheduler(scheduler) {}
    TkqAPIScheduler &scheduler() override { return m_scheduler; }
    void reset_local_service_account() override {}
    int picture_ppi() override { return 96; }

private:
    TkqAPIScheduler &m_scheduler;
};

// Counts the reloads, so a test can tell an answer that brought publishing accounts from one that
// did not.
class RecordingHooks final : public IkqHousekeepingHooks
{
public:
    void reload_publishing_accounts() override { ++reloads; }
    int reloads = 0;
};

// Drives the scheduler by hand: a test moves the fake clock, fires on_timer() and waits for the
// work to finish, then counts the requests the fake cloud logged.
class Housekeeping : public ::testing::Test
{
public:
    void SetUp() override
    {
        cloud.use_as_cloud();
        account = cloud.add_account(QStringLiteral("u1"));
        ASSERT_TRUE(db().working());
        init_option();
        start_ai();
        clock = std::make_shared<FakeSyncClock>();
        scheduler = std::make_unique<TkqAPIScheduler>(clock, false);
        mgr = std::make_unique<TkqUserMgr>(std::make_shared<QuietNeighbours>(*scheduler), clock);
        // The other tests depend on a signed-in account, so anything but a stored token ends the
        // setup here.
        ASSERT_EQ(mgr->save_token(account.clients[0].token, account.user_id), TkqUserMgr::SaveTokenResult::stored);
        hooks = std::make_shared<RecordingHooks>();
        housekeeping = std::make_unique<TkqAccountHousekeeping>(*scheduler, hooks);
        messages().add_observer(&hub);
        // Work started by the sign-in has to finish before the start time is taken and the log
        // cleared, or its requests would count in the first test step.
        settle();
        start = clock->now();
        cloud.clear_requests();
    }
    void TearDown() override
    {
        // A worker may still be waiting for a held answer. Releasing it first lets the wait for
        // the workers below end.
        cloud.release_held();
        messages().remove_observer(&hub);
        scheduler->wait_for_workers(20000);
        // The housekeeping and the manager both refer to the scheduler, so they go before it.
        housekeeping.reset();
        mgr.reset();
        scheduler.reset();
        set_user_mgr(nullptr);
        finalize_ai();
        free_option();
        free_db();
    }

    // Workers can queue calls on the event loop and those calls can start new workers, so the two
    // waits alternate for four rounds. A failed ASSERT leaves only this function, not the test
    // that called it.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            ASSERT_TRUE(scheduler->wait_for_workers(20000));
            ASSERT_TRUE(run_queued_calls());
        }
    }
    // Fires the timer at the current second and moves the clock on afterwards, so at() is then one
    // past the second that ran. After tick_at(6), at() returns 7.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            scheduler->on_timer();
            settle();
            clock->advance_s(1);
        }
    }
    // Seconds since the scheduler began.
    int64_t at() const { return seconds_between(start, clock->now()); }
    // Moves the clock to that second, then ticks once.
    void tick_at(int64_t second)
    {
        clock->advance_s(second - at());
        tick();
    }

    // Requests of method and API path since the log was last cleared.
    int calls(const std::string &method, const std::string &call) const
    {
        int n = 0;
        for (const FakeCloud::Request &r : cloud.requests())
            n += r.method == method && r.path == "/api/v1/" + call ? 1 : 0;
        return n;
    }
    // Counts requests of any method. rfind with position 0 tries only the start of the path, which
    // makes it a prefix test.
    int calls_starting(const std::string &prefix) const
    {
        int n = 0;
        for (const FakeCloud::Request &r : cloud.requests())
            n += r.path.rfind("/api/v1/" + prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    TempDataDir dir;
    FakeCloud cloud;
    FakeCloud::Account account;
    HubRecorder hub;
    std::shared_ptr<FakeSyncClock> clock;
    std::unique_ptr<TkqAPIScheduler> scheduler;
    std::unique_ptr<TkqUserMgr> mgr;
    std::shared_ptr<RecordingHooks> hooks;
    std::unique_ptr<TkqAccountHousekeeping> housekeeping;
    // Set at the end of SetUp, so second 0 is the first tick of a test.
    TDateTime start = 0;
};

// Builds a success answer with the remaining token life in seconds. With hold set, the cloud keeps
// the answer back until release_held(), which lets a test look at a check still in progress.
FakeCloud::Answer validity(long long seconds, bool hold = false)
{
    FakeCloud::Answer answer = FakeCloud::envelope(200, "success", {{"validity_period", seconds}});
    answer.hold = hold;
    return answer;
}

TEST_F(Housekeeping, TokenIsCheckedWhenUnknownAndRefreshedBelowThreeHundredSixtyDays)
{
    // Unknown validity: one check, and only one while it runs.
    cloud.script_once("GET", "/api/v1/jwt/validity", validity(FakeCloud::token_validity, true));
    // Calls on_timer() directly, because tick() would settle and wait for a worker that cannot
    // finish while its answer is held.
    scheduler->on_timer();
    clock->advance_s(1);
    scheduler->on_timer();
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }));
    EXPECT_TRUE(housekeeping->token_check_running());
    EXPECT_EQ(calls("GET", "jwt/validity"), 1);
    cloud.release_held();
    settle();
    // The checked value is kept both in the scheduler and in the database.
    EXPECT_EQ(scheduler->m_token_seconds_left, FakeCloud::token_validity);
    EXPECT_EQ(db().load_info_int(QStringLiteral("token_seconds")), FakeCloud::token_validity);

    // Exactly 360 days: nothing to do.
    cloud.clear_requests();
    tick(3);
    EXPECT_EQ(calls_starting("jwt/"), 0);

    // A second less: a refresh, then the new token's check.
    scheduler->m_token_seconds_left = FakeCloud::token_validity - 1;
    const QString old_token = mgr->token();
    tick();
    EXPECT_EQ(calls("GET", "jwt/refresh"), 1);
    EXPECT_NE(mgr->token(), old_token);
    // Zero stands for unknown validity, so the next tick checks the new token and does not refresh
    // it again.
    EXPECT_EQ(scheduler->m_token_seconds_left, 0);
    cloud.clear_requests();
    tick();
    EXPECT_EQ(calls("GET", "jwt/validity"), 1);
    EXPECT_EQ(calls("GET", "jwt/refresh"), 0);
}

TEST_F(Housekeeping, ShortLivedTokensAreRefreshedAtMostOnceADay)
{
    // 2592000 s is 30 days, always below the 360-day limit. The answer stays in place for
    // refreshed tokens too, so without a daily limit each check would lead to another refresh.
    cloud.script("GET", "/api/v1/jwt/validity", validity(2592000));
    tick(5);
    // One check for the first token and one for its replacement. The remaining ticks send nothing,
    // although the new token is just as short-lived.
    EXPECT_EQ(calls("GET", "jwt/validity"), 2);
    EXPECT_EQ(calls("GET", "jwt/refresh"), 1);
    cloud.clear_requests();
    // Each round takes 3590 + 1 s, so 24 rounds come to 86184 s, still short of the 86400 s in a
    // day.
    for (int i = 0; i < 24; ++i) {
        clock->advance_s(3590);
        tick();
    }
    EXPECT_EQ(calls_starting("jwt/"), 0);
    // These 300 s carry the clock past a full day since the refresh, and the two ticks leave room
    // for the refresh and the check of its token.
    clock->advance_s(300);
    tick(2);
    EXPECT_EQ(calls("GET", "jwt/validity"), 1);
    EXPECT_EQ(calls("GET", "jwt/refresh"), 1);
}

TEST_F(Housekeeping, FirstRunsWaitThreeFiveAndNineSecondsThenPresenceFollowsTheServer)
{
    // emplace() keeps the entry already there, so each request stays mapped to the second it was
    // first seen. The key drops the 8 characters of "/api/v1/", and the min() keeps substr() from
    // throwing on a shorter path.
    std::map<std::string, int64_t> first;
    for (int second = 0; second <= 11; ++second) {
        tick_at(second);
        for (const FakeCloud::Request &r : cloud.requests())
            first.emplace(r.method + " " + r.path.substr(std::min<size_t>(r.path.size(), 8)), second);
        cloud.clear_requests();
    }
    EXPECT_EQ(first.at("GET jwt/validity"), 0);
    // Each delay in the test's name shows up one second later: 3 gives 4, 5 gives 6 and 9 gives
    // 10.
    EXPECT_EQ(first.at("GET user/set"), 4);
    EXPECT_EQ(first.at("GET user/info"), 6);
    EXPECT_EQ(first.at("POST user/notice"), 10);
    EXPECT_EQ(first.at("GET sync/" + mgr->device_uuid().toStdString()), 10);
    EXPECT_EQ(scheduler->m_online_clients.load(), 1);

    // Every 240 s, or at the interval the server gives.
    tick_at(249);
    EXPECT_EQ(calls_starting("sync/"), 0);
    // The server gives milliseconds and the scheduler keeps seconds: 60000 becomes 60. The answer
    // at 250 brings the new interval, so the next request is due at 310.
    cloud.set_presence_interval_ms(60000);
    tick_at(250);
    EXPECT_EQ(calls_starting("sync/"), 1);
    EXPECT_EQ(scheduler->m_sync_alive_interval, 60);
    tick_at(309);
    EXPECT_EQ(calls_starting("sync/"), 1);
    tick_at(310);
    EXPECT_EQ(calls_starting("sync/"), 2);
}

TEST_F(Housekeeping, UserRecordIsFetchedAfterEachOneWhileNamelessThenEvery960Seconds)
{
    // Runs the first fetch at second 6. The account has no name yet, so each of the following
    // ticks must fetch again.
    tick_at(6);
    for (int i = 0; i < 3; ++i) {
        cloud.clear_requests();
        tick();
        EXPECT_EQ(calls("GET", "user/info"), 1);
    }
    const nlohmann::json presets = {
        {{"for_empty", false}, {"ai_type", "poem"}, {"text", "Write a poem"}, {"command", "poem"}}};
    cloud.set_user_field(account.user_id, "name", "Ann");
    cloud.set_user_field(account.user_id, "ai_preset", presets);
    hub.clear();
    cloud.clear_requests();
    tick();
    EXPECT_EQ(calls("GET", "user/info"), 1);
    EXPECT_EQ(mgr->name(), QStringLiteral("Ann"));
    EXPECT_EQ(hub.count(MSG_USER_INFO_CHANGED), 1);
    EXPECT_TRUE(db().load_info(QStringLiteral("ai_preset")).contains(QStringLiteral("Write a poem")));
    // tick() has already moved the clock on, so the fetch happened one second before at().
    const int64_t fetched = at() - 1;
    tick_at(fetched + 959);
    EXPECT_EQ(calls("GET", "user/info"), 1);
    tick_at(fetched + 960);
    EXPECT_EQ(calls("GET", "user/info"), 2);
    // The second fetch brought the same record, so no further change message is sent.
    EXPECT_EQ(hub.count(MSG_USER_INFO_CHANGED), 1);
}

TEST_F(Housekeeping, SettingsDownloadRetriesAfterAMinuteAndWaitsForUploads)
{
    // Only the first download fails. It runs at second 4, which puts the retry at 64 and, after
    // that success, the next download at 64 + 960 = 1024.
    cloud.script_once("GET", "/api/v1/user/set", FakeCloud::envelope(500, "busy"));
    tick_at(4);
    EXPECT_EQ(calls("GET", "user/set"), 1);
    tick_at(63);
    EXPECT_EQ(calls("GET", "user/set"), 1);
    tick_at(64);
    EXPECT_EQ(calls("GET", "user/set"), 2);
    tick_at(64 + 959);
    EXPECT_EQ(calls("GET", "user/set"), 2);
    tick_at(64 + 960);
    EXPECT_EQ(calls("GET", "user/set"), 3);

    // Local settings waiting to go up hold the download back.
    cloud.script("POST", "/api/v1/user/set", FakeCloud::envelope(500, "busy"));
    // Both directions are requested at once. A download now would overwrite local settings that
    // have not reached the server.
    scheduler->set_need_upload_settings();
    scheduler->set_need_sync_settings();
    cloud.clear_requests();
    tick(3);
    // A failed upload is tried again on the next tick, without the minute's wait of a failed
    // download.
    EXPECT_EQ(calls("POST", "user/set"), 3);
    EXPECT_EQ(calls("GET", "user/set"), 0);
}

TEST_F(Housekeeping, SettingsGoUpAndTheServersAnswerIsApplied)
{
    const QString local = QStringLiteral("1\thttps://blog.invalid\tBlog\tann\tpw\t1\tuid1");
    ASSERT_TRUE(db().set_publishing_accounts_sync(local));
    // Read back from the database, because the upload is compared with the text the database
    // returns and not with the string put in.
    const QString local_text = db().get_publishing_accounts_sync();
    option().set_export_footer(QStringLiteral("Foot"));
    option().set_reading_speed(300);
    option().set_show_image_size(QStringLiteral("medium"));
    const QString remote = QStringLiteral("1\thttps://other.invalid\tOther\tbob\tpw2\t0\tuid2");
    cloud.script("POST",
                 "/api/v1/user/set",
                 FakeCloud::envelope(200,
                                     "success",
                                     {{"footer", ""},
                                      {"readingspeed", 250},
                                      {"image_size", "large"},
                                      {"publishing", pack_text(remote).trimmed().toStdString()}}));
    scheduler->set_need_upload_settings();
    tick();
    ASSERT_EQ(calls("POST", "user/set"), 1);
    // Copied out of the log so that the form can be examined field by field.
    FakeCloud::Request sent;
    for (const FakeCloud::Request &r : cloud.requests()) {
        if (r.method == "POST" && r.path == "/api/v1/user/set")
            sent = r;
    }
    EXPECT_EQ(sent.form.at("footer"), "Foot");
    EXPECT_EQ(sent.form.at("readingspeed"), "300");
    EXPECT_EQ(sent.form.at("image_size"), "medium");
    EXPECT_EQ(unpack_text(QString::fromStdString(sent.form.at("publishing"))), local_text);
    // The pending upload is recorded in memory and in the database, and success must clear both.
    EXPECT_FALSE(scheduler->m_need_update_settings.load());
    EXPECT_FALSE(db().load_info_bool(QStringLiteral("sync_settings")));
    // A footer the server keeps empty arrives as a tab and is stored empty.
    EXPECT_EQ(option().export_footer(), QString());
    // The server's answer wins over the values just sent: 300 went up and 250 is what stays.
    EXPECT_EQ(option().reading_speed(), 250);
    EXPECT_EQ(option().show_image_size(), QStringLiteral("large"));
    EXPECT_TRUE(db().get_publishing_accounts_sync().contains(QStringLiteral("other.invalid")));
    EXPECT_EQ(hooks->reloads, 1);

    // A download applies what the account holds.
    cloud.script(
        "GET",
        "/api/v1/user/set",
        FakeCloud::envelope(200, "success", {{"footer", "Sig"}, {"readingspeed", 400}, {"image_size", "small"}}));
    scheduler->set_need_sync_settings();
    // Second 4 is the first at which a download may run, as the test of the first runs shows.
    tick_at(4);
    EXPECT_EQ(option().export_footer(), QStringLiteral("Sig"));
    EXPECT_EQ(option().reading_speed(), 400);
    EXPECT_EQ(option().show_image_size(), QStringLiteral("small"));
    // This answer has no publishing accounts, so the count stays at the one reload from the
    // upload.
    EXPECT_EQ(hooks->reloads, 1);
}

TEST_F(Housekeeping, UploadRequestsSurviveARestartUntilTheyGoUp)
{
    mgr->update_name(QStringLiteral("Ann"));
    scheduler->set_need_upload_username();
    scheduler->set_need_upload_avatar();
    // Only the first upload fails, so the request has to outlast both the error and the reset that
    // follows.
    cloud.script_once("POST", "/api/v1/user/update", FakeCloud::envelope(500, "busy"));
    tick();
    EXPECT_EQ(calls("POST", "user/update"), 1);
    // Plays the restart: the flags must still be set afterwards, which shows that the requests are
    // kept outside the scheduler's memory.
    scheduler->reset();
    EXPECT_TRUE(scheduler->m_need_update_username.load());
    EXPECT_TRUE(scheduler->m_need_update_avatar.load());

    tick();
    EXPECT_EQ(calls("POST", "user/update"), 2);
    EXPECT_EQ(cloud.user_record(account.user_id)["name"], "Ann");
    // No avatar file: the request goes without a call.
    QFile::remove(mgr->get_avatar_local_file());
    tick();
    EXPECT_EQ(calls("POST", "user/update"), 2);
    // A second reset shows that the finished requests were also cleared from storage and do not
    // come back.
    scheduler->reset();
    EXPECT_FALSE(scheduler->m_need_update_username.load());
    EXPECT_FALSE(scheduler->m_need_update_avatar.load());
}

TEST_F(Housekeeping, OnlyNewNoticesAreAnnounced)
{
    cloud.add_notice({{"_id", "n1"}, {"system", "win"}, {"content", "Hello"}, {"build", 0}});
    tick_at(10);
    EXPECT_EQ(calls("POST", "user/notice"), 1);
    EXPECT_EQ(hub.count(MSG_CHECK_SERVER_MESSAGE), 1);
    tick_at(10 + 86399);
    EXPECT_EQ(calls("POST", "user/notice"), 1);
    // One day after the check at second 10 the notices are fetched again. The cloud still returns
    // n1, which was announced before, so the message count stays at 1.
    tick_at(10 + 86400);
    EXPECT_EQ(calls("POST", "user/notice"), 2);
    EXPECT_EQ(hub.count(MSG_CHECK_SERVER_MESSAGE), 1);
}

} // namespace account_housekeeping_test
