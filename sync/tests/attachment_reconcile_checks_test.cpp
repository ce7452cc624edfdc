// The attachment checks beside the transfer job: the upload check of a
// restored text, the daily deletion check and the local service's pre-check.

#include "sync/tests/attachment_sync_fixture.h"

#include "library/navi_mgr.h"
#include "library/service_error.h"
#include "library/sheet_text.h"

namespace attachment_reconcile_checks_test {

// Wraps a key in the markup by which a sheet's text refers to an image, so the tests can make a
// key count as referenced.
QString image_markup(const QString &key)
{
    return IMAGE_PREFIX + key + QLatin1Char(']');
}

// Adds the navigation manager and a server-side file store to the sync fixture, and removes the
// attachment job so that queued uploads stay visible in state() instead of being carried out.
class Reconcile : public AttachmentSyncFixture
{
public:
    void SetUp() override
    {
        AttachmentSyncFixture::SetUp();
        init_navi_mgr();
        // The transfer job stays out of these tests.
        scheduler->set_job(TkqSyncJobKind::attachments, {});
    }
    void TearDown() override
    {
        // The base is torn down first, so the navigation manager still exists while the base
        // fixture shuts down.
        AttachmentSyncFixture::TearDown();
        finalize_navi_mgr();
    }

    // A file the server holds for this account.
    void on_server(const QString &key)
    {
        // Serves the file at the file base only; the account's listing does not know it until the
        // upload below. There eA== is the Base64 text of the single byte x, matching the size of
        // 1.
        cloud.put_file(key.toStdString(), "x");
        // The listing comes from the account's library: upload it there.
        bool full = false, exists = false, limited = false, network_err = false;
        ASSERT_TRUE(api_caller().upload_attachment_part(
            key, QStringLiteral("eA=="), 0, 1, {}, full, exists, limited, network_err));
        int64_t space = 0, used = 0;
        ASSERT_TRUE(api_caller().upload_attachment_done(key, 1, space, used));
    }
    std::set<std::string> server_keys() const
    {
        std::set<std::string> keys;
        // The library is kept in a local because items() refers to it for the whole loop. As it is
        // const, the files entry must exist: a const lookup does not create it.
        const nlohmann::json library = cloud.library(account.user_id);
        for (const auto &[key, size] : library["files"].items())
            keys.insert(key);
        return keys;
    }

    // A deletion check once the day has passed, waited for.
    void deletion_check()
    {
        // 86400 seconds are one day, the shortest gap after a successful check. The clock must
        // move before the scheduler is told that it may check.
        clock->advance_s(86400);
        scheduler->set_can_check_attachments_deletion();
        settle();
    }
};

// Covers the three ways a key can be placed. One listing request serves the whole text; only the
// key that is stored here and absent from the server is queued, which shows as state 2, while -100
// remains for the other two.
TEST_F(Reconcile, RestoredTextQueuesOnlyWhatTheServerLacksAndThisComputerHas)
{
    const QString on_both = key_of(1), local_only = key_of(2), nowhere = key_of(3);
    store_file(on_both);
    on_server(on_both);
    store_file(local_only);
    cloud.clear_requests();
    // Through the scheduler, as the library reaches it.
    api_scheduler().set_need_check_attachments_upload(QStringLiteral("restored ") + image_markup(on_both) +
                                                      image_markup(local_only) + QStringLiteral("\n") +
                                                      image_markup(nowhere));
    settle();
    EXPECT_EQ(count_requests("GET", "/api/v1/user/file"), 1);
    EXPECT_EQ(state(local_only), 2);
    EXPECT_EQ(state(on_both), -100);
    EXPECT_EQ(state(nowhere), -100);
    EXPECT_FALSE(scheduler->has_checking_attachments_upload_keys());
}

TEST_F(Reconcile, UploadCheckEndsAtSignOutWithAtMostOneRejectedToken)
{
    const QString key = key_of(4);
    store_file(key);
    // The first listing is refused with 401 and the next one is held open, so the check is caught
    // in the middle of its second attempt.
    cloud.script_once("GET", "/api/v1/user/file", status_answer(401, ""));
    cloud.script("GET", "/api/v1/user/file", held_answer());
    att->set_need_check_attachments_upload(image_markup(key));
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }, 10000));
    // Signing out before the held answer is released makes that answer arrive for a user who is
    // gone. The check must then end without queuing the key.
    user.sign_out();
    cloud.release_held();
    settle();
    EXPECT_FALSE(att->upload_check_running());
    EXPECT_LE(hub.count(MSG_TOKEN_REJECTED), 1);
    EXPECT_EQ(state(key), -100);
}

// Deletion takes two checks: the first marks a key without references, the next deletes it if it
// still has none. References count from sheets, their history, the open sheet and attachments just
// added to it.
TEST_F(Reconcile, UnreferencedKeysGoOnlyWhenTheyWereUnreferencedAtThePreviousCheck)
{
    const QString in_sheet = key_of(10), in_history = key_of(11), in_open = key_of(12), added = key_of(13),
                  unused = key_of(14), missing_here = key_of(15);
    for (const QString &key : {in_sheet, in_history, in_open, added, unused})
        on_server(key);
    store_file(unused);
    store_file(missing_here);
    const QString guid = db().new_sheet_with_group(
        QStringLiteral("0"), 0, image_markup(in_sheet) + image_markup(missing_here), false, 1700000000, 1700000000);
    query(QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) "
                         "VALUES ('h1', ?, ?, 0, 1)"),
          {guid, image_markup(in_history)});
    // The text of the open sheet and its new attachment are known only to the navigation manager
    // here, not to the database, so the check has to ask both.
    navi_mgr().set_cur_sheet(QStringLiteral("open"), image_markup(in_open));
    navi_mgr().add_cur_sheet_newly_added_attachment(added);
    scheduler->m_space_full = true;

    deletion_check();
    // The first sighting only marks it.
    EXPECT_EQ(server_keys().size(), 5u);
    // A key used in a sheet and stored here but absent from the server is queued already at the
    // first check; only deletion waits for a second one.
    EXPECT_EQ(state(missing_here), 2);
    EXPECT_FALSE(scheduler->space_full());
    EXPECT_TRUE(scheduler->m_need_sync_username.load());
    EXPECT_EQ(seconds_between(db().load_info_datetime(QStringLiteral("check_attachment_deletion")),
                              scheduler->m_last_check_attachments_deletion),
              0);

    // Not yet a day later: nothing runs.
    cloud.clear_requests();
    clock->advance_s(3600);
    scheduler->set_can_check_attachments_deletion();
    settle();
    EXPECT_TRUE(cloud.requests().empty());

    deletion_check();
    EXPECT_EQ(server_keys(),
              (std::set<std::string>{
                  in_sheet.toStdString(), in_history.toStdString(), in_open.toStdString(), added.toStdString()}));
    EXPECT_TRUE(attachments().get_attachment_filename(unused, false).isEmpty());

    // A key referenced again before the next check is no longer a candidate.
    on_server(unused);
    deletion_check();
    db().new_sheet_with_group(QStringLiteral("0"), 0, image_markup(unused), false, 1700000000, 1700000000);
    deletion_check();
    EXPECT_EQ(server_keys().count(unused.toStdString()), 1u);
}

// A failed listing keeps the earlier mark and shortens the wait to 300 seconds. Nothing runs after
// 299; one second later the retry deletes the key without having to mark it again.
TEST_F(Reconcile, FailedListingDeletesNothingAndRetriesFiveMinutesLater)
{
    on_server(key_of(20));
    deletion_check(); // marks it
    cloud.script_once("GET", "/api/v1/user/file", FakeCloud::envelope(500, "busy"));
    deletion_check();
    EXPECT_EQ(server_keys().size(), 1u);
    cloud.clear_requests();
    clock->advance_s(299);
    scheduler->set_can_check_attachments_deletion();
    settle();
    EXPECT_TRUE(cloud.requests().empty());
    clock->advance_s(1);
    scheduler->set_can_check_attachments_deletion();
    settle();
    EXPECT_TRUE(server_keys().empty());
}

TEST_F(Reconcile, FailedDeletionStopsTheRestButStillQueuesMissingUploads)
{
    on_server(key_of(30));
    on_server(key_of(31));
    const QString missing = key_of(32);
    store_file(missing);
    deletion_check(); // marks both
    // The sheet is added after the marking check, so the upload state tested below can only come
    // from the check whose deletion fails.
    db().new_sheet_with_group(QStringLiteral("0"), 0, image_markup(missing), false, 1700000000, 1700000000);
    cloud.script("POST", "/api/v1/file", FakeCloud::envelope(500, "no"));
    cloud.clear_requests();
    deletion_check();
    EXPECT_EQ(count_requests("POST", "/api/v1/file"), 1);
    EXPECT_EQ(server_keys().size(), 2u);
    // The stored time is set back so that 300 of the 86400 seconds remain, hence 86100.
    EXPECT_EQ(state(missing), 2);
    // Failed: the next check may come 5 minutes later.
    EXPECT_EQ(seconds_between(scheduler->m_last_check_attachments_deletion, clock->now()), 86100);
}

// Eight days are 192 hours: after 191 nothing is requested, and one more hour lets the first check
// run.
TEST_F(Reconcile, FirstCheckAfterSignInWaitsEightDays)
{
    on_server(key_of(40));
    att->init_check_attachment_deletion();
    clock->advance_s(191 * 3600);
    scheduler->set_can_check_attachments_deletion();
    settle();
    EXPECT_EQ(count_requests("GET", "/api/v1/user/file"), 0);
    clock->advance_s(3600);
    scheduler->set_can_check_attachments_deletion();
    settle();
    EXPECT_EQ(count_requests("GET", "/api/v1/user/file"), 1);
}

// Each row sets space, full mark and limit time afresh, so no row depends on the one before. Zero
// bytes pass even with the storage marked full. With an unknown total of 0 the room is not
// compared, but the mark and the limit still apply. The limit lasts 1800 seconds: 100 seconds
// after it began, 1700 are left to wait.
TEST_F(Reconcile, ServiceImagePreCheck)
{
    struct Case {
        const char *name;
        int64_t bytes;
        int64_t total;
        int64_t used;
        bool space_full;
        int limited_seconds_ago; // -1: none
        const char *error;       // "" : accepted
        int status;
        int64_t retry_after;
    };
    const Case cases[] = {
        {"nothing to store", 0, 100, 100, true, -1, "", 0, 0},
        {"unknown total, limited 100 s ago", 1000, 0, 0, false, 100, "attachment_upload_limited", 429, 1700},
        {"room, limit passed", 1000, 5000, 0, false, 1800, "", 0, 0},
        {"not enough room", 1000, 5000, 4500, false, -1, "attachment_space_full", 409, 0},
        {"marked full", 1, 0, 0, true, -1, "attachment_space_full", 409, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        user.set_space(c.total, c.used);
        scheduler->m_space_full = c.space_full;
        // TDateTime counts in days, so the seconds are divided by 86400.0. A time of 0 stands for
        // no limit recorded.
        db().save_info(QStringLiteral("upload_limited"),
                       c.limited_seconds_ago < 0 ? TDateTime(0) : clock->now() - c.limited_seconds_ago / 86400.0);
        try {
            scheduler->check_service_image_upload(c.bytes);
            // Reached only if the check did not throw, so it fails any row that expects an error.
            EXPECT_STREQ(c.error, "");
        } catch (const EkqServiceError &error) {
            EXPECT_EQ(error.code().toStdString(), c.error);
            EXPECT_EQ(error.http_status(), c.status);
            if (c.retry_after) {
                EXPECT_EQ(error.details_object()["retry_after"].get<int64_t>(), c.retry_after);
            }
        }
    }
}

} // namespace attachment_reconcile_checks_test
