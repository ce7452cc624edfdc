// The account-call seam with the cloud client registered behind it, and the
// refresh of the user record into a real user manager.
#include "sync/account_calls.h"

#include "ai/ai.h"
#include "core/account_calls.h"
#include "core/options.h"
#include "core/packed_text.h"
#include "core/tests/event_loop_wait.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"
#include "sync/api_scheduler.h"
#include "sync/tests/fake_sync_clock.h"
#include "sync/user_mgr.h"
#include "testing/fake_cloud.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace account_calls_test {

using json = nlohmann::json;

// Holds only a reference to the scheduler, so the scheduler has to outlive the user manager that
// is given this object.
class Neighbours final : public TkqUserMgrNeighbours
{
public:
    explicit Neighbours(TkqAPIScheduler &scheduler) : m_scheduler(scheduler) {}
    TkqAPIScheduler &scheduler() override { return m_scheduler; }
    int picture_ppi() override { return 96; }

private:
    TkqAPIScheduler &m_scheduler;
};

TEST(AccountCallsSeam, EveryCallFailsUntilOneIsRegistered)
{
    // With nothing registered, account_calls() still returns an object that can be called. Its
    // calls return false and clear their outputs, which is why the flags start as true and presets
    // as junk.
    set_account_calls(nullptr);
    bool a = true, b = true;
    EXPECT_FALSE(account_calls().change_password(QStringLiteral("o"), QStringLiteral("n"), a));
    EXPECT_FALSE(a);
    a = true;
    EXPECT_FALSE(account_calls().update_lock_password(QStringLiteral("n"), a, b));
    EXPECT_FALSE(a || b);
    TkqDictArray records{std::make_shared<TkqDict>()};
    a = true;
    // The same array goes in as input and output, so the one record it holds must be gone after
    // the failed call.
    EXPECT_FALSE(account_calls().batch_update_directory(records, records, a));
    EXPECT_TRUE(records.isEmpty());
    EXPECT_FALSE(a);
    QString presets = QStringLiteral("junk");
    EXPECT_FALSE(account_calls().refresh_user_record(presets));
    EXPECT_TRUE(presets.isEmpty());
}

class AccountCallsTest : public ::testing::Test
{
protected:
    // The scheduler is built before the user manager, whose neighbours refer to it, and the
    // account's token is saved before init_api_caller() so that the calls run for a signed-in
    // user.
    void SetUp() override
    {
        QFile::remove(device_uuid_file());
        ASSERT_TRUE(db().working());
        cloud.use_as_cloud();
        account = cloud.add_account(QStringLiteral("user-1"));
        clock = std::make_shared<FakeSyncClock>();
        scheduler = std::make_unique<TkqAPIScheduler>(clock, false);
        mgr = std::make_unique<TkqUserMgr>(std::make_shared<Neighbours>(*scheduler), clock);
        mgr->save_token(account.clients[0].token, account.user_id);
        // The time-outs are static and outlast the fixture, so TearDown has to set them again for
        // later tests.
        TkqAPICallerEngine::set_time_outs(10000, 10000);
        init_api_caller();
        start_ai();
    }
    // Takes things down in dependency order: the registered calls first, then the manager before
    // the scheduler it refers to, and the database last.
    void TearDown() override
    {
        finalize_api_caller();
        TkqAPICallerEngine::set_time_outs(60000, 60000);
        mgr.reset();
        scheduler.reset();
        finalize_ai();
        free_option();
        free_db();
    }

    // Declared first, so it is destroyed after the other members and after TearDown has closed the
    // database.
    TempDataDir data_dir;
    FakeCloud cloud;
    FakeCloud::Account account;
    std::shared_ptr<FakeSyncClock> clock;
    std::unique_ptr<TkqAPIScheduler> scheduler;
    std::unique_ptr<TkqUserMgr> mgr;
};

TEST_F(AccountCallsTest, RegisteredCallsReachTheCloud)
{
    cloud.set_email_login(account.user_id, "a@x.invalid", "old");
    bool invalid = true;
    EXPECT_FALSE(account_calls().change_password(QStringLiteral("wrong"), QStringLiteral("new"), invalid));
    EXPECT_TRUE(invalid);
    // The flag is still true from the rejected attempt, so this success has to clear it.
    EXPECT_TRUE(account_calls().change_password(QStringLiteral("old"), QStringLiteral("new"), invalid));
    EXPECT_FALSE(invalid);

    bool flag_400 = true, flag_405 = true;
    EXPECT_TRUE(account_calls().update_lock_password(QStringLiteral("lock"), flag_400, flag_405));
    // The cloud gets the lock password as typed, not as a hash.
    EXPECT_EQ(cloud.user_record(account.user_id)["dir_password"], "lock");

    // The folder lock's records: the server keeps the flag and answers with
    // its folder records.
    const TkqDictArray records{std::make_shared<TkqDict>(TkqDict{{QStringLiteral("local_id"), QStringLiteral("g1")},
                                                                 {QStringLiteral("usn"), QStringLiteral("0")},
                                                                 {QStringLiteral("is_locked"), QStringLiteral("1")}})};
    TkqDictArray server;
    bool need_sync = true;
    EXPECT_TRUE(account_calls().batch_update_directory(records, server, need_sync));
    EXPECT_FALSE(need_sync);
    ASSERT_EQ(server.size(), 1);
    EXPECT_EQ(server[0]->value(QStringLiteral("is_locked")), QStringLiteral("1"));

    // Takes the registration away, so the seam falls back to failing. TearDown calls this a second
    // time, which must do no harm.
    finalize_api_caller();
    // "new" is the account's current password by now, so a wrong old password cannot be the reason
    // for this failure.
    EXPECT_FALSE(account_calls().change_password(QStringLiteral("new"), QStringLiteral("x"), invalid));
}

TEST_F(AccountCallsTest, RefreshStoresTheRecordWithTheLockHash)
{
    cloud.set_user_field(account.user_id, "name", "Ann");
    cloud.set_user_field(account.user_id, "dir_password", "secret");
    cloud.set_user_field(account.user_id, "use_size", 42);
    // The nested braces build an array with one object, which comes back below as the compact text
    // [{"name":"p"}].
    cloud.set_user_field(account.user_id, "ai_preset", json::array({{{"name", "p"}}}));
    QString presets;
    ASSERT_TRUE(account_calls().refresh_user_record(presets));
    EXPECT_EQ(presets, QStringLiteral("[{\"name\":\"p\"}]"));
    EXPECT_EQ(db().load_info(QStringLiteral("ai_preset")), presets);
    EXPECT_EQ(mgr->name(), QStringLiteral("Ann"));
    // The record carries the plain password "secret", while the manager holds only its MD5 hash.
    EXPECT_EQ(mgr->lock_password_md5(), md5_hex(QStringLiteral("secret")));
    EXPECT_EQ(mgr->used_space(), 42);

    // A failed fetch stores nothing.
    cloud.set_user_field(account.user_id, "name", "Bob");
    // The server's name is already "Bob" here, so a store from the failed fetch would show up in
    // the manager's name.
    cloud.script("GET", "/api/v1/user/info", FakeCloud::envelope(500, "no"));
    EXPECT_FALSE(account_calls().refresh_user_record(presets));
    // presets still held the text of the first refresh, so a failure must empty it and not leave
    // old data.
    EXPECT_TRUE(presets.isEmpty());
    EXPECT_EQ(mgr->name(), QStringLiteral("Ann"));
    // Lets calls still queued on the event loop run while the manager and scheduler exist, since
    // TearDown destroys them next.
    run_queued_calls();
}

} // namespace account_calls_test
