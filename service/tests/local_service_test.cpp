/*
 * Exercises the local service from the outside: a fake user, a fake listener and a fixed clock
 * stand in for its surroundings, while folders and grants live in a real test database. The
 * fixture signs in user-1, builds a small folder tree and switches the service on before a test
 * body runs. Tests then save a connection, cut its token out of the set-up text and try to open it
 * again after a change to the token, the folders, the account or the switch. Folder changes are
 * made as plain SQL, and a refusal is compared as one text of error name and status number. The
 * fakes and their log belong to the fixture, so they outlast a service that a test destroys and
 * makes again.
 */
#include "service/local_service.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/tests/library_fixture.h"
#include "service/service_limits.h"
#include "service/service_scope.h"
#include "service/tests/service_error_text.h"

#include <QtCore/QCoreApplication>

#include <sqlite3.h>

// Its own namespace: the tests of a folder share translation units.
namespace local_service_test {

namespace {

// Signed in exactly when the id is not empty, so a test changes account by assigning an id and
// signs out by clearing it. Nothing announces the change; the service has to notice it in its next
// call.
class FakeUser : public IkqUserMgr
{
public:
    QString id;
    bool signed_in() const override { return !id.isEmpty(); }
    QString user_id() const override { return id; }
};

// Records starts and stops; takes the asked port, or 45678 for "any".
class FakeListener : public IkqServiceListener
{
public:
    // Kept outside the listener, which goes away with its service. The counts therefore run on
    // across several services of one test.
    struct Log {
        QList<int> starts;
        int stops = 0;
        bool fail = false;
    };
    explicit FakeListener(Log &log) : m_log(log) {}
    int start(int port) override
    {
        m_log.starts.append(port);
        // The attempt is already in the log at this point, so a failed start is recorded too,
        // while the listener stays inactive.
        if (m_log.fail)
            throw std::runtime_error("port taken");
        m_active = true;
        return port ? port : 45678;
    }
    void stop() override
    {
        // Stopping an idle listener adds nothing, so the count tells how often a running listener
        // was really stopped.
        if (m_active)
            ++m_log.stops;
        m_active = false;
    }
    bool active() const override { return m_active; }

private:
    Log &m_log;
    bool m_active = false;
};

// Takes the 64 characters after the 7 of "Bearer ", or an empty text when there is no such word. A
// shorter rest is returned as it is, so the first test checks the form with is_access_token.
QString bearer_token(const QString &configuration)
{
    const qsizetype at = configuration.indexOf(QStringLiteral("Bearer "));
    return at < 0 ? QString() : configuration.mid(at + 7, 64);
}

class LocalServiceTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The clock counts milliseconds while the records hold seconds: 1740787200000 here is
        // expected as 1740787200 in created_at and in the usage times.
        set_service_clock([] { return int64_t(1740787200000); });
        m_user.id = QStringLiteral("user-1");
        // Must come before the service is switched on, since set_enabled(true) without a signed-in
        // user is refused with sign_in_required.
        set_user_mgr(&m_user);
        // 10 > 11 (locked) > 12; 20; 30 under the Trash.
        add_folder("10", "", 0);
        add_folder("11", "10", 0);
        add_folder("12", "11", 0);
        add_folder("20", "", 0);
        add_folder("30", "1", 0);
        exec("UPDATE groups SET locked='1' WHERE guid='11'");
        m_service = make_service();
        m_service->set_enabled(true);
    }

    void TearDown() override
    {
        // The service goes first, while the user, the clock and the groups it worked with are
        // still in place.
        m_service.reset();
        // A reload of the groups finishes in the event loop, so it is waited for before the groups
        // are torn down.
        EXPECT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        finalize_groups();
        free_option();
        TkqMessages::destroy_instance();
        // The global pointer refers to a member of this fixture and would dangle once the fixture
        // is destroyed.
        set_user_mgr(nullptr);
        set_service_clock({});
        LibraryTest::TearDown();
    }

    // The fake listener is put in before anything can switch the service on, so no real port is
    // opened. Called a second time in a test, it plays the next run of the program on the same
    // database and log.
    std::unique_ptr<TkqLocalService> make_service()
    {
        auto service = std::make_unique<TkqLocalService>();
        service->set_listener(std::make_unique<FakeListener>(m_log));
        return service;
    }

    // Lists the folders right before saving, so the generations are fresh and the save cannot fail
    // as scope_changed. The empty id asks for a new connection, whose id is returned. Tests of
    // stale listings or of changes to an existing connection call save_connection themselves.
    QString add(const TkqJson &options)
    {
        TkqJson generations;
        m_service->folder_choices(generations);
        return m_service->save_connection(QString(), options, nullptr, generations);
    }

    static TkqJson folders_options(const char *folder, const char *access = "read")
    {
        return TkqJson{{"name", "App"}, {"access", access}, {"groups", {folder}}};
    }

    // Asks with the current listener generation. An unknown token gives null, but a known one
    // whose folder was lost throws scope_revoked, so callers must expect both.
    const TkqJson *open(const QString &token) { return m_service->authorized(token, m_service->generation()); }

    FakeUser m_user;
    FakeListener::Log m_log;
    std::unique_ptr<TkqLocalService> m_service;
};

TEST_F(LocalServiceTest, ConnectionOpensWithItsTokenUntilRotated)
{
    EXPECT_EQ(m_service->status(), QStringLiteral("service_running"));
    EXPECT_EQ(m_service->endpoint(), QStringLiteral("http://127.0.0.1:45678/mcp"));
    const QString id = add(folders_options("10"));
    const QString config = m_service->configuration(id);
    const QString token = bearer_token(config);
    ASSERT_TRUE(is_access_token(token)) << config.toStdString();
    EXPECT_TRUE(config.contains(QStringLiteral("\"url\": \"http://127.0.0.1:45678/mcp\"")));
    const TkqJson *record = open(token);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(json_string(record, "id"), id);
    EXPECT_EQ(json_string(record, "account_id"), QStringLiteral("user-1"));
    // The suffix is the first six hex digits of the hash over account id and connection id joined
    // without a separator.
    EXPECT_EQ(json_string(record, "client_identifier"),
              QStringLiteral("nivra_other_") + sha256_hex(QStringLiteral("user-1") + id).left(6));
    EXPECT_EQ(json_int64(record, "created_at", 0), 1740787200);
    // Replaces the last character by 1 if it was 0 and by 0 otherwise, so the text keeps its
    // length and form but surely differs from the token.
    EXPECT_EQ(open(token.left(63) + (token.endsWith('0') ? "1" : "0")), nullptr);
    // A request queued before a restart of the listener runs under nothing.
    EXPECT_EQ(m_service->authorized(token, m_service->generation() - 1), nullptr);

    // Rotating keeps the connection and its id; the old token stops opening at once and the set-up
    // text carries the new one.
    m_service->rotate(id);
    EXPECT_EQ(open(token), nullptr);
    const QString rotated = bearer_token(m_service->configuration(id));
    EXPECT_NE(rotated, token);
    EXPECT_NE(open(rotated), nullptr);
    EXPECT_EQ(error_of([&] { m_service->rotate(QStringLiteral("missing")); }),
              QStringLiteral("connection_unavailable 409"));

    m_service->revoke(id);
    EXPECT_EQ(open(rotated), nullptr);
    EXPECT_TRUE(m_service->grants().empty());
    // Revoking an id that is already gone passes silently, unlike rotating an unknown one.
    EXPECT_NO_THROW(m_service->revoke(id));
}

TEST_F(LocalServiceTest, SaveRefusals)
{
    EXPECT_EQ(error_of([&] {
                  add(TkqJson{{"name", "A"}, {"groups", {"10", "20"}}});
              }),
              QStringLiteral("invalid_scope 400"));
    TkqJson inbox = folders_options("0", "read_write");
    inbox["allow_create_folders"] = true;
    EXPECT_EQ(error_of([&] { add(inbox); }), QStringLiteral("invalid_permission 400"));
    inbox.erase("allow_create_folders");
    // An empty text from error_of means that nothing was thrown. The same options pass once the
    // right to create folders is taken out, so that right was what the Inbox refused.
    EXPECT_EQ(error_of([&] { add(inbox); }), QString());
    // A locked folder not unlocked in this session is refused.
    groups().reload_groups(true);
    // The reload has to be finished and its posted events delivered before the lock state is asked
    // for.
    ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(error_of([&] { add(folders_options("12")); }), QStringLiteral("folder_locked 403"));
    // Folder 12 carries no lock itself; it is held back by its parent 11, so unlocking 11 is
    // enough to grant 12.
    groups().unlock_group(QStringLiteral("11"));
    EXPECT_EQ(error_of([&] { add(folders_options("12")); }), QString());
    // The Trash and what lies in it are never granted.
    EXPECT_EQ(error_of([&] { add(folders_options("30")); }), QStringLiteral("scope_revoked 403"));
    // The two saves that passed, for the Inbox and folder 12; no refused save left a record
    // behind.
    EXPECT_EQ(m_service->grants().size(), 2u);

    m_service->set_enabled(false);
    EXPECT_EQ(error_of([&] { add(folders_options("10")); }), QStringLiteral("service_disabled 409"));
}

TEST_F(LocalServiceTest, ThirtyThreeConnections)
{
    QString first;
    // All 32 share one name and one folder, so neither has to be unique. The limit is reached by
    // the count alone.
    for (int i = 0; i < 32; ++i) {
        const QString id = add(folders_options("20"));
        if (i == 0)
            first = id;
    }
    EXPECT_EQ(error_of([&] { add(folders_options("20")); }), QStringLiteral("connection_limit 400"));
    TkqJson generations;
    m_service->folder_choices(generations);
    // A copy, not a reference, so it still holds the old state after the record is renamed below.
    TkqJson expected;
    for (const TkqJson &record : m_service->grants())
        if (json_string(&record, "id") == first)
            expected = record;
    TkqJson options = folders_options("10");
    options["name"] = "Renamed";
    // Changing an existing connection is allowed at the full count because it adds none.
    EXPECT_EQ(m_service->save_connection(first, options, &expected, generations), first);
    EXPECT_EQ(m_service->grants().size(), 32u);
    // The record as it was before the change is stale now.
    EXPECT_EQ(error_of([&] { m_service->save_connection(first, options, &expected, generations); }),
              QStringLiteral("connection_changed 409"));
    // For an existing connection the caller must say which state it saw; passing null is refused
    // like a stale record.
    EXPECT_EQ(error_of([&] { m_service->save_connection(first, options, nullptr, generations); }),
              QStringLiteral("connection_changed 409"));
}

TEST_F(LocalServiceTest, FolderMovedSinceListedIsScopeChanged)
{
    TkqJson generations;
    m_service->folder_choices(generations);
    // The folder ends up exactly where it was listed, so comparing its place would find no
    // difference. The trip through the Trash still raises its generation, and the save with the
    // older listing is refused.
    exec("UPDATE groups SET parent_folder='1' WHERE guid='10'");
    exec("UPDATE groups SET parent_folder='' WHERE guid='10'");
    EXPECT_EQ(error_of([&] { m_service->save_connection(QString(), folders_options("10"), nullptr, generations); }),
              QStringLiteral("scope_changed 409"));
    // Renaming or moving between ordinary folders keeps the generation.
    m_service->folder_choices(generations);
    exec("UPDATE groups SET title='Other', parent_folder='20' WHERE guid='10'");
    EXPECT_EQ(error_of([&] { m_service->save_connection(QString(), folders_options("10"), nullptr, generations); }),
              QString());
}

TEST_F(LocalServiceTest, TrashedAndRestoredFolderRevokesTheGrant)
{
    const QString id = add(folders_options("10"));
    const QString token = bearer_token(m_service->configuration(id));
    ASSERT_NE(open(token), nullptr);
    exec("UPDATE groups SET parent_folder='1' WHERE guid='10'");
    EXPECT_EQ(error_of([&] { open(token); }), QStringLiteral("scope_revoked 403"));
    // Putting the folder back does not revive the grant. The record is still there, which is why
    // opening throws instead of giving null.
    exec("UPDATE groups SET parent_folder='' WHERE guid='10'");
    EXPECT_EQ(error_of([&] { open(token); }), QStringLiteral("scope_revoked 403"));
    EXPECT_EQ(error_of([&] { m_service->configuration(id); }), QStringLiteral("scope_revoked 403"));
}

TEST_F(LocalServiceTest, GrantsSurviveAReopenWithoutTheirTokens)
{
    const QString id = add(folders_options("20"));
    const QString token = bearer_token(m_service->configuration(id));
    const TkqJson before = m_service->grants();
    // The service is dropped before its database is closed; the next db() call opens the same data
    // again.
    m_service.reset();
    free_db();
    ASSERT_TRUE(db().working());

    // Every text of every table, the tokens' upper-case form too.
    for (const QString &table : column("SELECT name FROM sqlite_master WHERE type='table'")) {
        const TkqResults rows = db_query(conn(), "SELECT * FROM \"" + table + "\"");
        for (const TkqStringArray &row : rows)
            for (const QString &cell : row)
                EXPECT_FALSE(cell.contains(token, Qt::CaseInsensitive)) << table.toStdString();
    }

    // Nothing calls set_enabled on this service: the switch, the port and the grants all come from
    // the database.
    m_service = make_service();
    EXPECT_EQ(canonical_json(m_service->grants()), canonical_json(before));
    EXPECT_TRUE(m_service->enabled());
    EXPECT_EQ(m_service->port(), 45678);
    EXPECT_EQ(m_log.starts.last(), 45678); // the saved port is asked for again
    // The token is gone with the run: the set-up text needs a new one.
    EXPECT_EQ(error_of([&] { m_service->configuration(id); }), QStringLiteral("connection_unavailable 409"));
    m_service->rotate(id);
    EXPECT_NE(open(bearer_token(m_service->configuration(id))), nullptr);
}

TEST_F(LocalServiceTest, SwitchOnNeedsRiskVersionOne)
{
    // The stored switch is on but has no risk_version beside it, so it counts as off. Port 70000
    // lies above the highest possible 65535 and reads as 0.
    exec("INSERT OR REPLACE INTO info(key,value) VALUES(?,?)",
         {TkqLocalService::storage_key("user-2"), R"({"records":[],"credentials":"","enabled":true,"port":70000})"});
    m_user.id = QStringLiteral("user-2");
    m_service->sync_account();
    EXPECT_FALSE(m_service->enabled());
    EXPECT_EQ(m_service->status(), QStringLiteral("service_disabled"));
    EXPECT_EQ(m_service->port(), 0);
    exec("UPDATE info SET value=? WHERE key=?",
         {R"({"records":[],"enabled":true,"risk_version":1,"port":2000})", TkqLocalService::storage_key("user-2")});
    // user-2 is already the loaded account, so its rewritten row is picked up by going to another
    // account and back.
    m_user.id = QStringLiteral("user-3");
    m_service->sync_account();
    m_user.id = QStringLiteral("user-2");
    m_service->sync_account();
    EXPECT_TRUE(m_service->enabled());
    EXPECT_EQ(m_service->port(), 2000);
}

TEST_F(LocalServiceTest, SignOutAndAccountSwitch)
{
    const QString id = add(folders_options("20"));
    const QString token = bearer_token(m_service->configuration(id));
    // The count is compared with its value just before the reset, so earlier stops do not matter.
    const int stops = m_log.stops;
    m_service->reset_account();
    EXPECT_FALSE(m_service->enabled());
    EXPECT_EQ(m_log.stops, stops + 1);
    EXPECT_EQ(open(token), nullptr);
    m_user.id.clear();
    m_service->sync_account();
    EXPECT_EQ(m_service->status(), QStringLiteral("service_sign_in"));
    EXPECT_TRUE(m_service->grants().empty());
    EXPECT_EQ(error_of([&] { m_service->set_enabled(true); }), QStringLiteral("sign_in_required 401"));

    // Signing in again finds the grants switched off; switching on brings them back.
    m_user.id = QStringLiteral("user-1");
    // No sync_account call is needed here; asking for the grants is enough for the service to
    // notice the new user.
    EXPECT_EQ(m_service->grants().size(), 1u);
    EXPECT_FALSE(m_service->enabled());
    EXPECT_EQ(open(token), nullptr);
    // The token saved before signing out opens again, since the same service object lived on.
    // After a restart it would have to be rotated.
    m_service->set_enabled(true);
    EXPECT_NE(open(token), nullptr);
    // Another account's user sees nothing of them.
    m_user.id = QStringLiteral("user-9");
    EXPECT_EQ(open(token), nullptr);
}

TEST_F(LocalServiceTest, FailedStartIsReported)
{
    m_log.fail = true;
    // The fixture has already started the listener, so the service is switched off first to force
    // another start, which now throws. The exception does not reach the caller; it shows in the
    // status and the empty endpoint.
    m_service->set_enabled(false);
    m_service->set_enabled(true);
    EXPECT_EQ(m_service->status(), QStringLiteral("service_start_failed"));
    EXPECT_TRUE(m_service->endpoint().isEmpty());
    EXPECT_EQ(error_of([&] { add(folders_options("10")); }), QStringLiteral("unavailable 503"));
}

TEST_F(LocalServiceTest, FolderListAndScopeCheck)
{
    TkqJson list;
    db().with_service_db([&](sqlite3 *c) { list = service_folder_list(c); });
    EXPECT_EQ(list.back()["id"], "0"); // the Inbox is always offered
    TkqJson grant = {
        {"schema", 4}, {"id", "g1"}, {"account_id", "user-1"}, {"scope_kind", "folders"}, {"groups", TkqJson::array()}};
    db().with_service_db([&](sqlite3 *c) {
        // An empty folder list grants nothing and must not be taken for all folders.
        EXPECT_EQ(error_of([&] { check_grant_scope(c, grant); }), QStringLiteral("scope_revoked 403"));
        grant["schema"] = 3;
        EXPECT_EQ(error_of([&] { check_grant_scope(c, grant); }), QStringLiteral("unauthorized 401"));
        grant["schema"] = 4;
        grant["scope_kind"] = "all";
        // With "all", the Inbox and the ordinary folders 10 and 20 remain. Left out are 11, which
        // is locked, 12 below it, and 30 in the Trash.
        EXPECT_EQ(check_grant_scope(c, grant), (QSet<QString>{"0", "10", "20"}));
    });
}

TEST_F(LocalServiceTest, ProjectionVersionEmptiesTheSearchCache)
{
    const auto cached = [] { return scalar("SELECT count(*) FROM service_search_text"); };
    // Stores the current version first, so the row added next counts as cached under it and
    // survives the second check.
    db().with_service_db([](sqlite3 *c) { check_search_projection_version(c); });
    exec("INSERT INTO service_search_text(sheet_guid,title,body) VALUES('s1','t','b')");
    db().with_service_db([](sqlite3 *c) { check_search_projection_version(c); });
    EXPECT_EQ(cached(), "1");
    // Starts with the same 2 as the current value and differs after it, so the test shows that the
    // whole text is compared. A mismatch empties the cache and writes the current text back.
    exec("UPDATE info SET value='2\nother' WHERE key='service_search_projection_version'");
    db().with_service_db([](sqlite3 *c) { check_search_projection_version(c); });
    EXPECT_EQ(cached(), "0");
    EXPECT_EQ(scalar("SELECT value FROM info WHERE key='service_search_projection_version'"),
              QStringLiteral("2\nIMG\nTABLE\nAI\nUnnamed"));
}

} // namespace

TEST_F(LocalServiceTest, ActivityUsageAndPausesOfTheSignedInAccount)
{
    // Both grants have the id g1 and differ in the account, so a query by grant id alone would mix
    // their rows.
    const TkqJson mine = {{"id", "g1"}, {"account_id", "user-1"}, {"name", "App"}};
    const TkqJson theirs = {{"id", "g1"}, {"account_id", "user-2"}, {"name", "App"}};
    db().with_service_db([&](sqlite3 *c) {
        record_activity(
            c, mine, QStringLiteral("update_document"), nullptr, QStringLiteral("h1"), QStringLiteral("d1"));
        record_activity(c, theirs, QStringLiteral("create_document"), nullptr, QString(), QStringLiteral("d2"));
        touch_connection_usage(c, mine);
    });
    exec("INSERT INTO service_write_safety(account_id,grant_id,pause_id,affected) VALUES('user-1','g1','p1',11),"
         "('user-2','','p2',21)");

    const TkqJson activity = m_service->activity(QStringLiteral("g1"));
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0]["operation"], "update_document");
    // One use sets both times to the fixed clock; a grant never used gives an empty object rather
    // than an error.
    EXPECT_EQ(m_service->usage(QStringLiteral("g1")).dump(), R"({"first_used":1740787200,"last_used":1740787200})");
    EXPECT_EQ(m_service->usage(QStringLiteral("g2")).dump(), "{}");
    EXPECT_EQ(m_service->pauses().dump(), R"({"g1":{"pause_id":"p1","affected_documents":11}})");

    // A pause is lifted when account, grant and pause id all match. p2 exists but belongs to
    // user-2, and "other" is not the pause of g1, so both calls return false and change nothing.
    EXPECT_FALSE(m_service->resume(QString(), QStringLiteral("p2")));
    EXPECT_FALSE(m_service->resume(QStringLiteral("g1"), QStringLiteral("other")));
    EXPECT_TRUE(m_service->resume(QStringLiteral("g1"), QStringLiteral("p1")));
    EXPECT_EQ(m_service->pauses().dump(), "{}");
    EXPECT_EQ(scalar("SELECT pause_id FROM service_write_safety WHERE account_id='user-2'"), "p2");
}

} // namespace local_service_test
