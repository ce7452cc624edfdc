/*
 * Tests the service's records per connection and account: sliding-window limits, the pause after
 * too many changed documents, replay of repeated writes, and activity and usage. Time comes from a
 * clock the tests move by hand, so waiting times come out as exact numbers. A refused call throws
 * EkqServiceError, which failure() turns into JSON to compare. count_request both checks and
 * records a request; for document writes and images the tests call the check and record_event
 * separately, check first.
 */
#include "service/service_limits.h"

#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/tests/library_fixture.h"

#include <sqlite3.h>

// Its own namespace: the tests of a folder share translation units.
namespace service_limits_test {

namespace {

class ServiceLimitsTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The service clock counts milliseconds and m_now seconds; stored timestamps come out in
        // seconds again.
        set_service_clock([this] { return m_now * 1000; });
    }
    void TearDown() override
    {
        // The clock function holds this, so it must be dropped before the fixture object goes; a
        // later call would read a dead m_now.
        set_service_clock({});
        LibraryTest::TearDown();
    }

    // Limits go by id and account together: grant("a") and grant("a", "user-2") share no counts.
    static TkqJson grant(const char *id, const char *account = "user-1")
    {
        return TkqJson{{"id", id}, {"account_id", account}, {"name", std::string("App ") + id}};
    }

    // Runs the call under the lock; the error's details object, or null.
    static TkqJson failure(const std::function<void(sqlite3 *)> &call)
    {
        TkqJson result;
        // The error is caught inside the callback, so it does not pass through with_service_db.
        // Other exception types are let through and fail the test.
        db().with_service_db([&](sqlite3 *c) {
            try {
                call(c);
            } catch (const EkqServiceError &error) {
                result = error.details_object();
            }
        });
        return result;
    }

    // A modification of the document as a content write makes it.
    static TkqJson modify(const TkqJson &record, const QString &document)
    {
        return failure([&](sqlite3 *c) {
            // A refusal throws here, before record_event, so a refused write leaves no event
            // behind.
            check_write_safety(c, record, {document});
            record_event(c, record, QStringLiteral("modify"), document, 1);
        });
    }

    int64_t m_now = 1740787200;
};

TEST_F(ServiceLimitsTest, RequestLimitsPerConnectionAndAccount)
{
    const TkqJson a = grant("a");
    const TkqJson b = grant("b");
    for (int i = 0; i < 360; ++i)
        ASSERT_TRUE(failure([&](sqlite3 *c) { count_request(c, a); }).is_null());
    // The 360 events are now 1 s old and leave the 60 s window in 59 s, which is the retry_after
    // below.
    ++m_now;
    const TkqJson refused = failure([&](sqlite3 *c) { count_request(c, a); });
    EXPECT_EQ(
        refused.dump(),
        R"({"error":"rate_limited","scope":"connection","kind":"request","limit":360,"window_seconds":60,"retry_after":59})");
    // Other connections of the account go on until 720 in all.
    for (int i = 0; i < 360; ++i)
        ASSERT_TRUE(failure([&](sqlite3 *c) { count_request(c, b); }).is_null()) << i;
    // With 360 requests of a and 360 of b, this one is number 721. The refused request of a was
    // not counted, or b would have been stopped at its 360th.
    const TkqJson account = failure([&](sqlite3 *c) { count_request(c, grant("c")); });
    EXPECT_EQ(account["scope"], "account");
    EXPECT_EQ(account["limit"], 720);
    // Another account is counted apart.
    EXPECT_TRUE(failure([&](sqlite3 *c) { count_request(c, grant("a", "user-2")); }).is_null());
    // The window slides: a minute later the old events no longer count.
    m_now += 60;
    // The events of a are 61 s old and those of b exactly 60 s, so both are outside the window.
    EXPECT_TRUE(failure([&](sqlite3 *c) { count_request(c, a); }).is_null());
    // A day later they are gone.
    m_now += 86401;
    EXPECT_TRUE(failure([&](sqlite3 *c) { count_request(c, a); }).is_null());
    // The one row left is the request just made; counting it also cleared the rows of over a day
    // ago, that of user-2 included.
    EXPECT_EQ(scalar("SELECT count(*) FROM service_events"), "1");
}

// The minute holds 8 images: 5 + 3 pass, 5 + 4 do not. retry_after is the wait until enough of the
// oldest rows have left for the asked amount to fit, or the whole window if it can never fit.
TEST_F(ServiceLimitsTest, RetryAfterAtWindowEdges)
{
    const TkqJson a = grant("a");
    const auto images = [&](int64_t n) { return failure([&](sqlite3 *c) { check_rate(c, a, "image", n); }); };
    // Nine images never fit the minute window.
    EXPECT_EQ(images(9)["retry_after"], 60);
    db().with_service_db([&](sqlite3 *c) { record_event(c, a, "image", "", 3); });
    m_now += 20;
    db().with_service_db([&](sqlite3 *c) { record_event(c, a, "image", "", 5); });
    m_now += 39; // 3 at -59 s, 5 at -39 s
    // One more fits once the first row leaves, in 1 s; four need both gone.
    EXPECT_EQ(images(1)["retry_after"], 1);
    // The second row is 39 s old and leaves in 60 - 39 = 21 s.
    EXPECT_EQ(images(4)["retry_after"], 21);
    m_now += 1; // the first row is exactly a window old and no longer counts
    EXPECT_TRUE(images(3).is_null());
    EXPECT_EQ(images(4)["retry_after"], 20);
    EXPECT_TRUE(failure([&](sqlite3 *c) { check_rate(c, a, "image", 0); }).is_null());
    // An unknown kind is an error, not a kind without a limit.
    EXPECT_EQ(failure([&](sqlite3 *c) { check_rate(c, a, "pictures", 1); })["error"], "invalid_request");
    // A byte window with an amount far beyond 32 bits.
    EXPECT_EQ(failure([&](sqlite3 *c) { check_rate(c, a, "image_bytes", 67108865); })["limit"], 67108864);
    // The refused amount was not recorded, so a single byte still fits.
    EXPECT_EQ(failure([&](sqlite3 *c) { check_rate(c, a, "image_bytes", 1); }), TkqJson());
}

// A connection may change ten different documents; the eleventh pauses it until resume_writes is
// called with the id of that pause.
TEST_F(ServiceLimitsTest, WriteSafetyPauseAndResume)
{
    const TkqJson a = grant("a");
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(modify(a, QString::number(i)).is_null());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(modify(a, "3").is_null()); // the same document again never pauses
    const TkqJson paused = modify(a, "10");
    EXPECT_EQ(paused["error"], "write_paused");
    EXPECT_EQ(paused["scope"], "connection");
    // Ten recorded documents and the one just refused.
    EXPECT_EQ(paused["affected_documents"], 11);
    EXPECT_EQ(paused["recovery"], "resume_in_nivra_settings");
    const std::string pause_id = paused["pause_id"];
    // Folder creation and moves see the pause too; reading and counting do not.
    EXPECT_EQ(failure([&](sqlite3 *c) { check_write_pause(c, a); })["pause_id"], pause_id);
    EXPECT_TRUE(failure([&](sqlite3 *c) { check_write_pause(c, grant("b")); }).is_null());
    TkqJson pauses;
    db().with_service_db([&](sqlite3 *c) { pauses = service_pauses(c, "user-1"); });
    EXPECT_EQ(pauses.dump(), R"({"a":{"pause_id":")" + pause_id + R"(","affected_documents":11}})");

    // Starts as true, so the false checked below must come from the call.
    bool resumed = true;
    db().with_service_db([&](sqlite3 *c) {
        resumed = resume_writes(c, "user-1", "a", "");
        EXPECT_FALSE(resume_writes(c, "user-1", "a", "other"));
    });
    EXPECT_FALSE(resumed);
    db().with_service_db(
        [&](sqlite3 *c) { resumed = resume_writes(c, "user-1", "a", QString::fromStdString(pause_id)); });
    EXPECT_TRUE(resumed);
    // The earlier modifications no longer count toward the next pause.
    for (int i = 20; i < 30; ++i)
        ASSERT_TRUE(modify(a, QString::number(i)).is_null());
    // The clock stands still in this test, so it is the resume, not the passing of time, that
    // clears the earlier ten.
    EXPECT_EQ(modify(a, "30")["error"], "write_paused");
}

TEST_F(ServiceLimitsTest, AccountPauseAcrossConnections)
{
    // Odd numbers go to a and even ones to b, ten each, which a single connection may still write.
    // Only the account's total can stop document 21.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(modify(grant(i % 2 ? "a" : "b"), QString::number(i)).is_null());
    const TkqJson paused = modify(grant("c"), "20");
    EXPECT_EQ(paused["scope"], "account");
    EXPECT_EQ(paused["affected_documents"], 21);
    EXPECT_EQ(failure([&](sqlite3 *c) { check_write_pause(c, grant("d")); })["scope"], "account");
    TkqJson pauses;
    db().with_service_db([&](sqlite3 *c) { pauses = service_pauses(c, "user-1"); });
    // The account's pause is listed under the empty key, where a connection's pause has the
    // connection id.
    EXPECT_TRUE(pauses.contains(""));
}

TEST_F(ServiceLimitsTest, PauseOutlivesItsRolledBackWrite)
{
    const TkqJson a = grant("a");
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(modify(a, QString::number(i)).is_null());
    // The write that passes the threshold fails inside its transaction.
    db().with_service_db([&](sqlite3 *c) {
        service_execute(c, "BEGIN");
        try {
            // The check stores the pause row and then throws. Inside an open transaction the
            // rollback removes that row too, so a caller must run the check before BEGIN for the
            // pause to last. The error is swallowed here so that ROLLBACK is reached.
            check_write_safety(c, a, {"10"});
        } catch (const EkqServiceError &) {
        }
        service_execute(c, "ROLLBACK");
    });
    EXPECT_EQ(scalar("SELECT count(*) FROM service_write_safety WHERE pause_id<>''"), "0");
    // Its check runs before the transaction, so its pause row stays.
    EXPECT_EQ(modify(a, "10")["error"], "write_paused");
    EXPECT_EQ(scalar("SELECT count(*) FROM service_write_safety WHERE pause_id<>''"), "1");
}

TEST_F(ServiceLimitsTest, RepeatedWritesReplay)
{
    const TkqJson a = grant("a");
    // args and same differ only in the order of their members, which must not matter when a repeat
    // is matched.
    const TkqJson args = TkqJson::parse(R"({"request_id":"r-1","text":"x","id":"s1"})");
    const TkqJson same = TkqJson::parse(R"({"id":"s1","text":"x","request_id":"r-1"})");
    const TkqJson reply = TkqJson::parse(R"({"id":"s1","title":"Ünïcode"})");
    db().with_service_db([&](sqlite3 *c) {
        EXPECT_FALSE(find_service_write(c, a, args, "write_document").has_value());
        save_service_write(c, a, args, reply, "write_document");
        const auto found = find_service_write(c, a, same, "write_document");
        // A failed ASSERT returns from the lambda only: it keeps the next line from reading an
        // empty optional, but the test body goes on.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, reply);
        // Another connection's request id is its own.
        EXPECT_FALSE(find_service_write(c, grant("b"), args, "write_document").has_value());
    });
    EXPECT_EQ(scalar("SELECT sheet_guid FROM service_writes"), "s1");
    // A known request id with another operation or changed arguments is a conflict; it is neither
    // replayed nor treated as new.
    EXPECT_EQ(failure([&](sqlite3 *c) { find_service_write(c, a, args, "move_document"); })["error"],
              "idempotency_conflict");
    TkqJson changed = args;
    changed["text"] = "y";
    EXPECT_EQ(failure([&](sqlite3 *c) { find_service_write(c, a, changed, "write_document"); })["error"],
              "idempotency_conflict");
    for (const char *bad : {R"({})", R"({"request_id":""})", R"({"request_id":"a b"})", R"({"request_id":5.0})"})
        EXPECT_EQ(failure([&](sqlite3 *c) { find_service_write(c, a, TkqJson::parse(bad), "x"); })["error"],
                  "invalid_request_id")
            << bad;
}

TEST_F(ServiceLimitsTest, ActivityAndUsage)
{
    const TkqJson a = grant("a");
    add_folder("10", "", 0, 0, "Folder title");
    add_sheet("s1", "0", 0);
    const TkqJson detail = {{"blocks", 2}};
    db().with_service_db([&](sqlite3 *c) {
        record_activity(c, a, "create_folder", nullptr, "", "10");
        // With the folder entry this makes 32 entries, of which the list returns the newest 30,
        // h30 down to h1. They share one timestamp, so the order cannot come from the time.
        for (int i = 0; i < 31; ++i)
            record_activity(c, a, "write_document", &detail, "h" + QString::number(i), "s1");
        const TkqJson list = service_activity_list(c, "user-1", "a");
        ASSERT_EQ(list.size(), 30u);
        EXPECT_EQ(list[0]["history_id"], "h30");
        // The caller passed only blocks; the title is added beside it.
        EXPECT_EQ(list[0]["detail"]["title"], "text of s1");
        EXPECT_EQ(list[0]["detail"]["blocks"], 2);
        EXPECT_EQ(list[0]["timestamp"], 1740787200);
        EXPECT_EQ(list[29]["history_id"], "h1");
        // Recording activity does not count as use; usage stays empty until touch_connection_usage
        // runs.
        EXPECT_EQ(connection_usage(c, "user-1", "a"), TkqJson::object());
        touch_connection_usage(c, a);
    });
    EXPECT_EQ(scalar("SELECT grant_name FROM service_activity WHERE history_id='h3'"), "App a");
    m_now += 50;
    db().with_service_db([&](sqlite3 *c) {
        touch_connection_usage(c, a);
        // The second touch moves last_used by the 50 s and leaves first_used alone.
        EXPECT_EQ(connection_usage(c, "user-1", "a").dump(), R"({"first_used":1740787200,"last_used":1740787250})");
    });
    db().with_service_db([&](sqlite3 *c) {
        record_activity(c, grant("b"), "create_folder", nullptr, "", "10");
        EXPECT_EQ(service_activity_list(c, "user-1", "b")[0]["detail"]["title"], "Folder title");
    });
}

} // namespace

} // namespace service_limits_test
