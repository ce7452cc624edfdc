// The document service's frame over the service fixture: the order of its
// checks, the grant rules, visibility, the newest text, ISO times and
// open_document, through perform on a real keyed database.

#include "library/attachments.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/tests/attachment_store_fixture.h"
#include "service/document_service.h"
#include "service/service_limits.h"
#include "service/service_projections.h"
#include "testing/fake_service_hooks.h"
#include "testing/service_fixture.h"

#include <sqlite3.h>

#include <functional>
#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace document_service_test {

namespace {

using service_fixture::Fixture;

// Milliseconds since the Unix epoch: 1780000000000 is 2026-05-28T20:26:40Z, the current_time that
// IsoTimesFollowTheZone expects. Changing it means changing those strings too.
constexpr int64_t kNow = 1780000000000;

// Tools run through call(), which turns the outcome into one word, so a test can compare a refusal
// and a success in the same way. The database comes from the base class, the sheets, folders and
// grants from m_fixture, and the editor texts from m_editors.
class DocumentServiceTest : public AttachmentStoreTest
{
protected:
    // The base goes first because the fixture is built in the database it prepares. build returns
    // an error text, empty on success; the fatal assertion keeps a test body from running on a
    // half-built fixture.
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        set_service_clock([] { return kNow; });
        ASSERT_EQ(service_fixture::build(m_fixture), QString());
    }
    // Zone, budget and clock are set through free functions and so outlive the test object. They
    // are put back here so that a later test in the same process does not inherit them.
    void TearDown() override
    {
        set_service_zone_override(QTimeZone());
        set_service_annotation_budget_ms(200);
        set_service_clock({});
        AttachmentStoreTest::TearDown();
    }

    // The code word of the refusal ("" on success, "plain" for a failure
    // that is not a service error).
    QString call(const QString &grant, const QString &tool, const TkqJson &params, TkqJson *result = nullptr)
    {
        try {
            TkqDocumentService service;
            // A new service per call, so nothing held in the object carries over from one call to
            // the next. The callback reads m_authorized whenever perform asks, not once
            // beforehand, which lets a hook end the grant in the middle of a call.
            TkqJson answer =
                service.perform(tool, params, m_fixture.grants.value(grant), [this] { return m_authorized; });
            // Written on success only: after a refusal the caller's object still holds the answer
            // of an earlier call.
            if (result)
                *result = std::move(answer);
            return QString();
        } catch (const EkqServiceError &error) {
            m_last_error = error.details_object();
            return error.code();
        } catch (const std::exception &) {
            // Tells an ordinary exception apart from a refusal with a code. The handler stands
            // after the one for service errors because the first matching handler wins.
            return QStringLiteral("plain");
        }
    }

    // Names come in the iteration order of the object, and the tests compare them as lists, so
    // moving a member in an answer fails a test just as dropping one does.
    static QStringList members(const TkqJson &object)
    {
        QStringList names;
        for (auto it = object.begin(); it != object.end(); ++it)
            names << QString::fromStdString(it.key());
        return names;
    }

    // Counts the whole table, so the tests compare a difference or an earlier count instead of
    // relying on a fixed total.
    static int activity_rows() { return scalar("SELECT count(*) FROM service_activity").toInt(); }

    // A name the fixture does not know gives an empty id rather than an error, so a misspelt name
    // shows up only as an unexpected refusal.
    QString sheet(const char *name) const { return m_fixture.sheets.value(name); }
    TkqJson doc(const char *name) const { return TkqJson{{"document_id", sheet(name).toStdString()}}; }

    Fixture m_fixture;
    FakeServiceEditors m_editors;
    // Read through the callback that call() passes to perform; setting it to false ends the grant,
    // even while a tool is running.
    bool m_authorized = true;
    TkqJson m_last_error;
};

// Closes the member list of the plain document reads. Other answers differ: a search ends with
// only the last two, a history version has no created_at_iso, and open_document has none of them.
const QStringList kReadTail = {"created_at_iso", "updated_at_iso", "current_time", "time_zone"};

struct PerformCase {
    const char *name;
    const char *grant;
    const char *tool;
    // A function rather than a value, because the ids it needs are looked up in the fixture when
    // the case runs.
    std::function<TkqJson(const Fixture &)> params;
    // Runs inside the case's savepoint and before the parameters are made. It may change the
    // database, the fixture copy, the editors or the authorization; empty means the case needs no
    // preparation.
    std::function<void(Fixture &, FakeServiceEditors &, bool &)> setup;
    const char *error;   // "" on success
    QStringList members; // of the result, in order, on success
};

// Puts document_id first and then copies the members of more over it; a document_id in more would
// replace the first one.
TkqJson with_id(const Fixture &f, const char *name, TkqJson more = TkqJson::object())
{
    TkqJson params = {{"document_id", f.sheets.value(name).toStdString()}};
    for (auto it = more.begin(); it != more.end(); ++it)
        params[it.key()] = it.value();
    return params;
}

// Each case runs one tool on the same starting state: setup, call, comparison of the code word
// and, on success, of the member names. Several cases break more than one rule on purpose, so that
// the expected word shows which check comes first.
TEST_F(DocumentServiceTest, PerformTable)
{
    // Shared start of the answers about a current document; the tool's own members go between this
    // list and kReadTail.
    const QStringList document_head = {"id", "group_id", "revision", "source", "updated_at", "created_at"};
    const std::vector<PerformCase> cases = {
        {"write on a read-only grant",
         "read",
         "create_document",
         [](const Fixture &) {
             return TkqJson{{"markdown", "x"}, {"request_id", "r1"}};
         },
         {},
         "read_only",
         {}},
        {"create_folder without subfolders",
         "journal",
         "create_folder",
         [](const Fixture &f) {
             // The setup switches allow_create_folders on, so the refusal cannot come from that
             // permission being absent; it comes from the reach of the grant.
             return TkqJson{{"parent_id", f.folders.value("Journal").toStdString()},
                            {"name", "N"},
                            {"request_id", "r2"}};
         },
         [](Fixture &f, FakeServiceEditors &, bool &) { f.grants["journal"]["allow_create_folders"] = true; },
         "forbidden",
         {}},
        {"move_folder without the permission",
         "read_write",
         "move_folder",
         [](const Fixture &) {
             // The folder id is made up, yet the answer is forbidden and not not_found: the
             // permission is checked before the folder is looked up.
             return TkqJson{{"folder_id", "x"}, {"parent_id", ""}, {"request_id", "r3"}};
         },
         {},
         "forbidden",
         {}},
        {"a built-in sheet",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "guide"); },
         {},
         "not_found",
         {}},
        {"an introduction- sheet",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "introduction"); },
         {},
         "not_found",
         {}},
        {"a trashed sheet",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "trashed"); },
         {},
         "not_found",
         {}},
        {"a locked folder's sheet",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "locked"); },
         {},
         "not_found",
         {}},
        {"a sheet outside the grant",
         "read",
         "get_document",
         [](const Fixture &f) { return with_id(f, "inbox"); },
         {},
         "not_found",
         {}},
        {"an unknown id",
         "read_write",
         "get_document",
         [](const Fixture &) {
             // Well-formed but unknown. It gets the same not_found as the built-in, trashed,
             // locked and out-of-scope sheets above, so the answer does not reveal that a hidden
             // sheet exists.
             return TkqJson{{"document_id", "no-such-sheet"}};
         },
         {},
         "not_found",
         {}},
        {"an id of the wrong syntax",
         "read_write",
         "get_document",
         [](const Fixture &) {
             // The space breaks the id syntax, which gives invalid_request where a well-formed
             // unknown id gives not_found.
             return TkqJson{{"document_id", "a b"}};
         },
         {},
         "invalid_request",
         {}},
        {"still downloading",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "downloading"); },
         {},
         "not_ready",
         {}},
        {"2097152 characters",
         "read_write",
         "get_document_statistics",
         [](const Fixture &f) { return with_id(f, "limit"); },
         {},
         "",
         document_head + QStringList{"word_count", "char_count"} + kReadTail},
        {"2097153 characters",
         "read_write",
         "get_document_statistics",
         [](const Fixture &f) { return with_id(f, "too_big"); },
         {},
         "document_too_large",
         {}},
        {"a live text above the limit",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "inbox"); },
         [](Fixture &f, FakeServiceEditors &e, bool &) {
             // One character above the limit of 2 * 1024 * 1024 = 2097152. The same sheet is
             // readable from the database in other tests, so the limit applies to the editor's
             // text, not just to the stored one.
             e.live.insert(f.sheets.value("inbox"), QString(2097153, 'z'));
         },
         "document_too_large",
         {}},
        {"an editor is busy",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "inbox"); },
         [](Fixture &f, FakeServiceEditors &e, bool &) { e.errors.insert(f.sheets.value("inbox"), "busy"); },
         "busy",
         {}},
        {"two editors differ",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "inbox"); },
         [](Fixture &f, FakeServiceEditors &e, bool &) {
             e.errors.insert(f.sheets.value("inbox"), "editing_conflict");
         },
         "editing_conflict",
         {}},
        {"the grant ends while the tool runs",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "inbox"); },
         [](Fixture &, FakeServiceEditors &e, bool &authorized) {
             // The hook fires while the editors are being asked, after the call has begun with a
             // valid grant. The expected unauthorized therefore needs a second look at the
             // authorization before the answer is given out. The reference is to m_authorized,
             // which outlives the hook.
             e.during = [&authorized](const QString &) { authorized = false; };
         },
         "unauthorized",
         {}},
        {"a revoked grant",
         "read_write",
         "get_document",
         [](const Fixture &f) { return with_id(f, "inbox"); },
         [](Fixture &, FakeServiceEditors &, bool &authorized) { authorized = false; },
         "unauthorized",
         {}},
        {"a grant whose folder was deleted",
         "read",
         "get_document",
         [](const Fixture &f) { return with_id(f, "chapter"); },
         [](Fixture &f, FakeServiceEditors &, bool &) {
             // A need_sync of -1 marks the folder as deleted while its row stays. The sheet itself
             // is untouched, and the answer is scope_revoked rather than not_found because the
             // grant has lost its own folder.
             db_query(db().connection(), "UPDATE groups SET need_sync=-1 WHERE guid=?", {f.folders.value("Projects")});
         },
         "scope_revoked",
         {}},
        {"get_document",
         "read",
         "get_document",
         [](const Fixture &f) { return with_id(f, "chapter"); },
         {},
         "",
         document_head + QStringList{"title", "markdown", "attachments", "format", "lossless", "limitations"} +
             kReadTail},
        {"get_document with a history_id goes to the history tools",
         "read",
         "get_document",
         [](const Fixture &f) {
             // The extra history_id changes the shape of the answer: it starts with the version's
             // own members and has neither revision nor title.
             return with_id(f, "chapter", {{"history_id", "fixture-recovery-1"}});
         },
         {},
         "",
         QStringList{"id",
                     "updated_at",
                     "word_count",
                     "agent_checkpoint",
                     "markdown",
                     "attachments",
                     "source",
                     "format",
                     "lossless",
                     "limitations",
                     "history_revision",
                     "restore_supported",
                     "history_id",
                     "group_id",
                     "updated_at_iso",
                     "current_time",
                     "time_zone"}},
        {"a history read checks its history_id first",
         "read",
         "get_document_history",
         [](const Fixture &f) {
             // A number where a string is expected; the refusal comes from the type alone, before
             // a version is looked for.
             return with_id(f, "chapter", {{"history_id", 5}});
         },
         {},
         "invalid_request",
         {}},
        {"search on the calling thread",
         "read",
         "search_documents",
         [](const Fixture &) { return TkqJson::object(); },
         {},
         "",
         {"documents",
          "next_cursor",
          "complete",
          "partial",
          "scanned",
          "elapsed_ms",
          "timings_ms",
          "current_time",
          "time_zone"}},
        {"limit 5.0",
         "read",
         "get_document_annotations",
         [](const Fixture &f) {
             // Equal to 5 in value but stored as a floating-point number in the JSON object, and
             // refused for that. The next case does the same with 1e1, which the parser also reads
             // as a float.
             return with_id(f, "chapter", {{"limit", 5.0}});
         },
         {},
         "invalid_request",
         {}},
        {"limit 1e1",
         "read",
         "get_document_annotations",
         [](const Fixture &f) { return with_id(f, "chapter", TkqJson::parse(R"({"limit": 1e1})")); },
         {},
         "invalid_request",
         {}},
        {"limit 51",
         "read",
         "get_document_annotations",
         [](const Fixture &f) {
             // An integer this time, so the refusal is about the range.
             return with_id(f, "chapter", {{"limit", 51}});
         },
         {},
         "invalid_request",
         {}},
        {"a blank comment",
         "read_write",
         "add_document_comment",
         [](const Fixture &f) {
             // Only whitespace counts as blank. The revision has the right length but matches no
             // text; the answer is invalid_request and not revision_conflict, so the text is
             // checked before the revision is compared.
             return with_id(f,
                            "inbox",
                            {{"block_id", "0_x"},
                             {"expected_revision", std::string(64, 'a')},
                             {"request_id", "c1"},
                             {"text", " \r\n\t"}});
         },
         {},
         "invalid_request",
         {}},
        {"a comment of 8193 characters",
         "read_write",
         "add_document_comment",
         [](const Fixture &f) {
             // One character more than 8192, with the same unmatched revision as in the blank
             // comment.
             return with_id(f,
                            "inbox",
                            {{"block_id", "0_x"},
                             {"expected_revision", std::string(64, 'a')},
                             {"request_id", "c2"},
                             {"text", std::string(8193, 'c')}});
         },
         {},
         "invalid_request",
         {}},
        {"a stored reply despite bad parameters",
         "read_write",
         "add_document_comment",
         [](const Fixture &) {
             // Both the id and the empty text would be refused on a first call. The request must
             // still reach the stored reply, so the lookup by request has to come before the
             // parameter checks.
             return TkqJson{{"document_id", "bad id"}, {"request_id", "c3"}, {"text", ""}};
         },
         [](Fixture &f, FakeServiceEditors &, bool &) {
             // Records a finished write under the same grant, tool and parameters that the case
             // then sends. The reply carries a member the real tool would hardly produce, so its
             // presence shows the replay.
             db().with_service_db([&](sqlite3 *c) {
                 save_service_write(c,
                                    f.grants.value("read_write"),
                                    TkqJson{{"document_id", "bad id"}, {"request_id", "c3"}, {"text", ""}},
                                    TkqJson{{"applied", true}, {"stored", "first reply"}},
                                    "add_document_comment");
             });
         },
         "",
         {"applied", "stored"}},
        {"a write at another revision",
         "read_write",
         "update_document",
         [](const Fixture &f) {
             // Valid parameters with a revision of 64 letters that is not the sheet's, so the call
             // gets past the checks of form and fails on the comparison.
             return with_id(f,
                            "inbox",
                            {{"markdown", "x"}, {"expected_revision", std::string(64, 'a')}, {"request_id", "u1"}});
         },
         {},
         "revision_conflict",
         {}},
    };
    for (const PerformCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Setup may edit grants inside the fixture, which the savepoint does not cover; this copy
        // is what brings them back.
        Fixture saved = m_fixture;
        m_editors.live.clear();
        m_editors.errors.clear();
        m_editors.during = nullptr;
        m_authorized = true;
        // Undoes what the setup and the tool write, so the order of the cases does not matter and
        // the database need not be rebuilt for each.
        exec("SAVEPOINT perform_case");
        if (c.setup)
            c.setup(m_fixture, m_editors, m_authorized);
        // Counted after the setup, so rows written there are not taken for the tool's own.
        const int rows_before = activity_rows();
        TkqJson result;
        const QString error = call(c.grant, c.tool, c.params(m_fixture), &result);
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        if (error.isEmpty()) {
            // Compares names and order, not values; the whole answer is printed when they differ.
            EXPECT_EQ(members(result), c.members) << result.dump();
        }
        // A successful read of a document leaves one activity row, a refused
        // one none; a search reads no one document.
        const bool read = !TkqDocumentService::is_write(c.tool) && QLatin1String(c.tool) != "search_documents";
        if (read) {
            // A failing read must leave the count unchanged: a row on refusal would record a read
            // that gave nothing out.
            EXPECT_EQ(activity_rows() - rows_before, error.isEmpty() ? 1 : 0);
        }
        // Dropped before the clean-up so that a hook of this case cannot fire again later.
        m_editors.during = nullptr;
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it
        // closes it. Without that, savepoints would pile up from case to case.
        exec("ROLLBACK TO perform_case");
        exec("RELEASE perform_case");
        m_fixture = saved;
    }
}

TEST_F(DocumentServiceTest, UnknownToolComesBeforeTheDatabase)
{
    // Closes the open database so that the next db() has to open one from the changed folder.
    free_db();
    const QByteArray saved = qgetenv("NIVRA_DATA_DIR");
    // /dev/null is not a folder, so nothing can be created below it and opening fails, whatever
    // rights the test runs with.
    qputenv("NIVRA_DATA_DIR", "/dev/null/no-folder/");
    EXPECT_FALSE(db().working());
    // With no working database the unknown tool still gets its own code word, while the known tool
    // below fails with a plain error. The tool name must therefore be checked before the database
    // is touched.
    EXPECT_EQ(call("read_write", "no_such_tool", TkqJson::object()), "unknown_operation");
    EXPECT_EQ(call("read_write", "get_document", doc("inbox")), "plain");
    // Lets go of the failed database; otherwise the restored folder would not be tried and the
    // following tests would find no working one.
    free_db();
    qputenv("NIVRA_DATA_DIR", saved);
    EXPECT_TRUE(db().working());
}

TEST_F(DocumentServiceTest, NewestTextNamesItsSource)
{
    TkqJson result;
    // Differs from the stored text, so the editor's version has to win.
    m_editors.live.insert(sheet("inbox"), "Buy lamp oil and wicks");
    ASSERT_EQ(call("read_write", "get_document", doc("inbox"), &result), "");
    EXPECT_EQ(result["source"], "editor");
    // The markdown given out ends in two line breaks that the editor's text lacks, whereas the
    // revision below is computed from the text without them. A client cannot derive the revision
    // by hashing the markdown.
    EXPECT_EQ(result["markdown"], "Buy lamp oil and wicks\n\n");
    EXPECT_EQ(result["revision"], service_revision(sheet("inbox"), "Buy lamp oil and wicks").toStdString());

    // Saved and unchanged: the same text in the editor reads as stored.
    m_editors.live.insert(sheet("inbox"), field(sheet("inbox")));
    ASSERT_EQ(call("read_write", "get_document", doc("inbox"), &result), "");
    EXPECT_EQ(result["source"], "database");
    m_editors.live.clear();
    ASSERT_EQ(call("read_write", "get_document", doc("inbox"), &result), "");
    EXPECT_EQ(result["source"], "database");
    // The newest text is taken once per call.
    EXPECT_EQ(m_editors.calls.count("service_snapshot"), 3);
}

TEST_F(DocumentServiceTest, IsoTimesFollowTheZone)
{
    // The columns hold seconds, the answers milliseconds: 1772323200 becomes 1772323200000. A
    // create_time of 0 stands for an unknown time.
    exec("UPDATE sheets SET create_time=0, update_time=1772323200 WHERE guid=?", {sheet("inbox")});
    struct ZoneCase {
        const char *zone;
        const char *updated;
        const char *now;
    };
    // Same instants in both rows. Shanghai is eight hours ahead, so 20:26:40 on 28 May turns into
    // 04:26:40 on 29 May, which also covers the change of date.
    for (const ZoneCase &z :
         {ZoneCase{"UTC", "2026-03-01T00:00:00.000Z", "2026-05-28T20:26:40.000Z"},
          ZoneCase{"Asia/Shanghai", "2026-03-01T08:00:00.000+08:00", "2026-05-29T04:26:40.000+08:00"}}) {
        SCOPED_TRACE(z.zone);
        set_service_zone_override(QTimeZone(z.zone));
        TkqJson result;
        ASSERT_EQ(call("read_write", "get_document_statistics", doc("inbox"), &result), "");
        // The number stays the same in both zones; only the ISO strings move.
        EXPECT_EQ(result["updated_at"], 1772323200000);
        EXPECT_EQ(result["updated_at_iso"], z.updated);
        // The zero time gives null instead of a date in 1970.
        EXPECT_TRUE(result["created_at_iso"].is_null());
        EXPECT_EQ(result["current_time"], z.now);
        EXPECT_EQ(result["time_zone"], z.zone);
    }
}

TEST_F(DocumentServiceTest, OpenDocument)
{
    TkqJson result;
    // No main window yet.
    EXPECT_EQ(call("read", "open_document", doc("chapter")), "busy");
    // From here on a main window exists, so the refusals that follow come from the sheet and not
    // from the absent window.
    FakeServiceMainWindow window;
    EXPECT_EQ(call("read", "open_document", doc("inbox")), "not_found");
    EXPECT_EQ(call("read_write", "open_document", doc("downloading")), "not_ready");
    // Neither refused sheet reached the window: scope and readiness are checked before it is told
    // to open anything.
    EXPECT_TRUE(window.opened.isEmpty());

    const int rows = activity_rows();
    ASSERT_EQ(call("read", "open_document", doc("chapter"), &result), "");
    EXPECT_EQ(members(result), QStringList({"id", "group_id", "status"}));
    EXPECT_EQ(result["status"], "opening");
    // The fake window notes sheet and folder joined by @, so this also proves that the right
    // folder was passed along.
    EXPECT_EQ(window.opened, QStringList{sheet("chapter") + "@" + m_fixture.folders.value("Chapters")});
    EXPECT_EQ(activity_rows(), rows + 1);

    // A code word raised by the window reaches the caller unchanged, unlike the plain failure
    // below, which becomes navigation_failed.
    window.error = "folder_locked";
    EXPECT_EQ(call("read", "open_document", doc("chapter")), "folder_locked");
    window.error.clear();
    window.plain_failure = true;
    EXPECT_EQ(call("read", "open_document", doc("chapter")), "navigation_failed");
    // The grant ends while the window switches: nothing is recorded.
    window.plain_failure = false;
    window.during = [this] { m_authorized = false; };
    EXPECT_EQ(call("read", "open_document", doc("chapter")), "unauthorized");
    // Still the one row of the successful open, so the locked, failed and unauthorized attempts
    // left none.
    EXPECT_EQ(activity_rows(), rows + 1);
}

} // namespace
} // namespace document_service_test

namespace document_service_test {
namespace {

TEST_F(DocumentServiceTest, HistoryScope)
{
    // One object for the whole test, not call(): history_scope relies on the grant that the
    // preceding perform left in this service.
    TkqDocumentService service;
    const TkqJson grant = m_fixture.grants.value("read");
    // Only through perform do tools get their grant; a read-only probe here.
    service.perform("get_document_statistics", doc("chapter"), grant, [] { return true; });
    TkqResults rows;
    QString folder;
    ASSERT_TRUE(service.history_scope(sheet("chapter"), true, &rows, folder));
    EXPECT_EQ(folder, m_fixture.folders.value("Chapters"));
    QStringList ids;
    for (const TkqStringArray &row : rows)
        ids << row.value(0);
    EXPECT_TRUE(ids.contains("fixture-recovery-1")) << ids.join(' ').toStdString();
    // A lower bound, so the fixture may gain versions without breaking the test.
    EXPECT_GE(ids.size(), 4);
    // rows and folder are still filled from the call before. A refused sheet must empty both, or a
    // caller could go on with another sheet's history.
    EXPECT_FALSE(service.history_scope(sheet("inbox"), true, &rows, folder));
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(folder.isEmpty());
}

} // namespace
} // namespace document_service_test
