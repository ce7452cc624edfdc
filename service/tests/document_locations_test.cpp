// Folder creation and moves through perform: every refusal leaves the
// library as it was, successful changes get their ranks and upload marks,
// the library views follow, and a folder tree with a parent loop cannot
// hang a tool.

#include "library/database.h"
#include "core/tests/event_loop_wait.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "service/service_limits.h"
#include "service/service_scope.h"
#include "service/tests/document_tool_test.h"

#include <QtCore/QCoreApplication>

#include <sqlite3.h>

#include <cctype>
#include <stdexcept>
#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace document_locations_test {

namespace {

class DocumentLocationsTest : public DocumentToolTest
{
public:
    void SetUp() override
    {
        DocumentToolTest::SetUp();
        m_fixture.grants.insert("projects",
                                service_fixture::make_grant("grant-projects",
                                                            m_fixture.account,
                                                            {{"name", "Projects organizer"},
                                                             {"access", "read_write"},
                                                             {"groups", {folder("Projects").toStdString()}},
                                                             {"include_subfolders", true},
                                                             {"allow_create_folders", true},
                                                             {"allow_move_folders", true}}));
    }
    void TearDown() override
    {
        EXPECT_TRUE(settle());
        finalize_sheets();
        finalize_groups();
        DocumentToolTest::TearDown();
    }

    // Everything a location change may touch, apart from the request count.
    static QString library_state(bool with_writes = true)
    {
        QStringList parts;
        for (const char *sql :
             {"SELECT guid,parent_folder,original_parent,title,rank,original_rank,need_sync FROM groups ORDER BY guid",
              "SELECT guid,folder,rank,need_sync FROM sheets ORDER BY guid",
              "SELECT kind,amount FROM service_events WHERE kind<>'request' ORDER BY id",
              "SELECT operation,document_id,detail FROM service_activity ORDER BY id",
              with_writes ? "SELECT request_id FROM service_writes ORDER BY request_id" : "SELECT 1",
              "SELECT guid,generation FROM service_group_generations ORDER BY guid"})
            for (const TkqStringArray &row : db_query(conn(), sql, {}))
                parts << row.join('|');
        return parts.join('\n');
    }
    static QString new_folder(const QString &title, const QString &parent)
    {
        return db().new_group(title, "icon-01", parent, 10, 0);
    }
    TkqJson move_args(const char *kind, const QString &id, const QString &target, const QString &expected,
                      const QString &request) const
    {
        if (QLatin1String(kind) == QLatin1String("document"))
            return {{"document_id", id.toStdString()},
                    {"group_id", target.toStdString()},
                    {"expected_group_id", expected.toStdString()},
                    {"request_id", request.toStdString()}};
        return {{"folder_id", id.toStdString()},
                {"parent_id", target.toStdString()},
                {"expected_parent_id", expected.toStdString()},
                {"request_id", request.toStdString()}};
    }
    static TkqJson create_args(const QString &parent, const QString &name, const QString &request)
    {
        return {{"parent_id", parent.toStdString()},
                {"name", name.toStdString()},
                {"request_id", request.toStdString()}};
    }
    using DocumentToolTest::conn;
    using DocumentToolTest::folder;
    using DocumentToolTest::m_editors;
    using DocumentToolTest::m_fixture;
    using DocumentToolTest::scalar;
    using DocumentToolTest::sheet;
};

struct RefusalCase {
    const char *name;
    const char *grant;
    const char *tool;
    // Prepares the library and returns the arguments.
    std::function<TkqJson(DocumentLocationsTest &, QHash<QString, QString> &)> arrange;
    const char *error;
};

using T = DocumentLocationsTest;

T &self(T &t)
{
    return t;
}

const std::vector<RefusalCase> &refusal_cases()
{
    static const std::vector<RefusalCase> cases = {
        {"a folder id of the wrong syntax",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) { return self(t).move_args("folder", "a b", "", "", "r1"); },
         "invalid_request"},
        {"a target of the wrong syntax",
         "organizer",
         "move_document",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("document", self(t).sheet("chapter"), "x/y", "", "r2");
         },
         "invalid_request"},
        {"a name with a solidus",
         "organizer",
         "create_folder",
         [](T &t, QHash<QString, QString> &) {
             return DocumentLocationsTest::create_args(self(t).folder("Projects"), "a/b", "r3");
         },
         "invalid_name"},
        {"a trimmed name equal to a sibling's but for ASCII case",
         "organizer",
         "create_folder",
         [](T &t, QHash<QString, QString> &) {
             DocumentLocationsTest::new_folder("notes", self(t).folder("Projects"));
             return DocumentLocationsTest::create_args(self(t).folder("Projects"), "  Notes  ", "r4");
         },
         "folder_exists"},
        {"a moved folder meeting a sibling's name",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             DocumentLocationsTest::new_folder("RESEARCH", self(t).folder("Journal"));
             return self(t).move_args(
                 "folder", self(t).folder("Research"), self(t).folder("Journal"), self(t).folder("Projects"), "r5");
         },
         "folder_exists"},
        {"a folder created in the Inbox",
         "organizer",
         "create_folder",
         [](T &, QHash<QString, QString> &) { return DocumentLocationsTest::create_args("0", "Sorted", "r6"); },
         "parent_not_supported"},
        {"a folder moved into the Inbox",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", self(t).folder("Research"), "0", self(t).folder("Projects"), "r7");
         },
         "parent_not_supported"},
        {"the Inbox moved",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", "0", self(t).folder("Journal"), "", "r8");
         },
         "protected_folder"},
        // The Trash and the guide folder are never visible to the service.
        {"the Trash moved",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", "1", self(t).folder("Journal"), "", "r9");
         },
         "not_found"},
        {"the guide folder moved",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", "2", self(t).folder("Journal"), "", "r10");
         },
         "not_found"},
        {"a granted root moved",
         "projects",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", self(t).folder("Projects"), self(t).folder("Research"), "", "r11");
         },
         "protected_folder"},
        {"a folders grant creating at the top",
         "projects",
         "create_folder",
         [](T &, QHash<QString, QString> &) { return DocumentLocationsTest::create_args("", "Loose", "r12"); },
         "forbidden"},
        {"a folders grant moving to the top",
         "projects",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", self(t).folder("Research"), "", self(t).folder("Projects"), "r13");
         },
         "forbidden"},
        {"a folders grant moving out of its roots",
         "projects",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args(
                 "folder", self(t).folder("Research"), self(t).folder("Journal"), self(t).folder("Projects"), "r14");
         },
         "forbidden"},
        {"a folders grant moving a folder it cannot see",
         "projects",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", self(t).folder("Recipes"), self(t).folder("Research"), "", "r15");
         },
         "not_found"},
        {"a document moved to the top",
         "organizer",
         "move_document",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("document", self(t).sheet("chapter"), "", "", "r16");
         },
         "forbidden"},
        {"a folder moved below itself",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", self(t).folder("Projects"), self(t).folder("Chapters"), "", "r17");
         },
         "invalid_parent"},
        {"a folder moved into itself",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args(
                 "folder", self(t).folder("Novel"), self(t).folder("Novel"), self(t).folder("Projects"), "r18");
         },
         "invalid_parent"},
        {"a stale expected folder",
         "organizer",
         "move_document",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args(
                 "document", self(t).sheet("chapter"), self(t).folder("Journal"), self(t).folder("Recipes"), "r19");
         },
         "location_conflict"},
        {"a stale expected parent",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("folder", self(t).folder("Research"), self(t).folder("Journal"), "", "r20");
         },
         "location_conflict"},
        {"a document still downloading",
         "organizer",
         "move_document",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args(
                 "document", self(t).sheet("downloading"), self(t).folder("Recipes"), self(t).folder("Journal"), "r21");
         },
         "not_ready"},
        {"a document busy in an editor",
         "organizer",
         "move_document",
         [](T &t, QHash<QString, QString> &) {
             self(t).m_editors.errors.insert(self(t).sheet("lines"), "busy");
             return self(t).move_args(
                 "document", self(t).sheet("lines"), self(t).folder("Recipes"), self(t).folder("Journal"), "r22");
         },
         "busy"},
        {"a guide sheet moved",
         "organizer",
         "move_document",
         [](T &t, QHash<QString, QString> &) {
             return self(t).move_args("document", self(t).sheet("guide"), self(t).folder("Recipes"), "0", "r23");
         },
         "not_found"},
        {"a moved folder holding a built-in sheet",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             db_query(T::conn(),
                      "UPDATE sheets SET folder=? WHERE guid=?",
                      {self(t).folder("Research"), self(t).sheet("guide")});
             return self(t).move_args(
                 "folder", self(t).folder("Research"), self(t).folder("Journal"), self(t).folder("Projects"), "r24");
         },
         "forbidden"},
        {"a moved folder holding a sheet still downloading",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             db_query(T::conn(),
                      "UPDATE sheets SET folder=? WHERE guid=?",
                      {self(t).folder("Research"), self(t).sheet("downloading")});
             return self(t).move_args(
                 "folder", self(t).folder("Research"), self(t).folder("Journal"), self(t).folder("Projects"), "r25");
         },
         "not_ready"},
        {"a moved folder holding a sheet busy in an editor",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             db_query(T::conn(),
                      "UPDATE sheets SET folder=? WHERE guid=?",
                      {self(t).folder("Research"), self(t).sheet("empty")});
             self(t).m_editors.errors.insert(self(t).sheet("empty"), "editing_conflict");
             return self(t).move_args(
                 "folder", self(t).folder("Research"), self(t).folder("Journal"), self(t).folder("Projects"), "r26");
         },
         "editing_conflict"},
        {"21 folders moved",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             for (int i = 0; i < 20; ++i)
                 DocumentLocationsTest::new_folder(QString("Part %1").arg(i), self(t).folder("Research"));
             return self(t).move_args(
                 "folder", self(t).folder("Research"), self(t).folder("Journal"), self(t).folder("Projects"), "r27");
         },
         "move_too_large"},
        {"11 documents moved",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             const int existing =
                 T::scalar("SELECT count(*) FROM sheets WHERE folder=? AND need_sync>=0", {self(t).folder("Recipes")})
                     .toInt();
             for (int i = existing; i < 11; ++i)
                 db().new_sheet_with_group(
                     self(t).folder("Recipes"), 1, QString("# Recipe %1").arg(i), false, 100, 100);
             return self(t).move_args("folder", self(t).folder("Recipes"), self(t).folder("Journal"), "", "r28");
         },
         "move_too_large"},
        {"a folder created 9 levels below its root",
         "organizer",
         "create_folder",
         [](T &t, QHash<QString, QString> &) {
             // Projects, Novel and Chapters are levels 0 to 2.
             QString parent = self(t).folder("Chapters");
             for (int level = 3; level <= 8; ++level)
                 parent = DocumentLocationsTest::new_folder(QString("Level %1").arg(level), parent);
             return DocumentLocationsTest::create_args(parent, "Level 9", "r29");
         },
         "folder_depth_limit"},
        {"a subtree moved too deep",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             QString parent = self(t).folder("Chapters");
             for (int level = 3; level <= 7; ++level)
                 parent = DocumentLocationsTest::new_folder(QString("Level %1").arg(level), parent);
             // Research (with a child) under level 7: the child lands on level 9.
             DocumentLocationsTest::new_folder("Notes", self(t).folder("Research"));
             return self(t).move_args("folder", self(t).folder("Research"), parent, self(t).folder("Projects"), "r30");
         },
         "folder_depth_limit"},
        {"the 501st folder of a root",
         "organizer",
         "create_folder",
         [](T &t, QHash<QString, QString> &) {
             db_query(T::conn(),
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<499) "
                      "INSERT INTO groups(guid,parent_folder,title,rank,need_sync) SELECT 'bulk-'||i,?,'Bulk '||i,"
                      "i,0 FROM n",
                      {self(t).folder("Recipes")});
             return DocumentLocationsTest::create_args(self(t).folder("Recipes"), "One more", "r31");
         },
         "folder_count_limit"},
        {"a paused connection",
         "organizer",
         "create_folder",
         [](T &t, QHash<QString, QString> &) {
             db_query(T::conn(),
                      "INSERT INTO service_write_safety(account_id,grant_id,pause_id,affected) VALUES(?,?,'p1',10)",
                      {self(t).m_fixture.account, "grant-organizer"});
             return DocumentLocationsTest::create_args(self(t).folder("Projects"), "Paused", "r32");
         },
         "write_paused"},
        // The replay record is written last: its failure must take the
        // change back with it.
        {"a folder whose replay record fails",
         "organizer",
         "create_folder",
         [](T &t, QHash<QString, QString> &) {
             db_query(T::conn(),
                      "CREATE TRIGGER fail_replay BEFORE INSERT ON service_writes BEGIN SELECT "
                      "RAISE(ABORT,'full'); END",
                      {});
             return DocumentLocationsTest::create_args(self(t).folder("Projects"), "Lost", "r33");
         },
         "save_failed"},
        {"a folder move whose replay record fails",
         "organizer",
         "move_folder",
         [](T &t, QHash<QString, QString> &) {
             db_query(T::conn(),
                      "CREATE TRIGGER fail_replay BEFORE INSERT ON service_writes BEGIN SELECT "
                      "RAISE(ABORT,'full'); END",
                      {});
             return self(t).move_args(
                 "folder", self(t).folder("Research"), self(t).folder("Journal"), self(t).folder("Projects"), "r34");
         },
         "save_failed"},
    };
    return cases;
}

class LocationRefusalTest : public DocumentLocationsTest, public ::testing::WithParamInterface<size_t>
{};

TEST_P(LocationRefusalTest, ChangesNothing)
{
    const RefusalCase &c = refusal_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    QHash<QString, QString> ids;
    const TkqJson params = c.arrange(*this, ids);
    const QString before = library_state();
    const int requests = scalar("SELECT count(*) FROM service_events WHERE kind='request'").toInt();
    EXPECT_EQ(call(c.grant, c.tool, params), QString::fromLatin1(c.error));
    EXPECT_EQ(library_state(), before);
    EXPECT_EQ(scalar("SELECT count(*) FROM service_events WHERE kind='request'").toInt(), requests + 1);
    EXPECT_TRUE(m_editors.moved.isEmpty());
    EXPECT_TRUE(m_scheduler->calls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, LocationRefusalTest, ::testing::Range<size_t>(0, refusal_cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string name;
                             for (const char ch : std::string(refusal_cases()[info.param].name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(DocumentLocationsTest, CreateFolder)
{
    groups().reload_groups(true);
    ASSERT_TRUE(settle());
    const QString projects = folder("Projects");
    const int64_t top_rank =
        std::max<int64_t>(500, scalar("SELECT MAX(rank) FROM groups WHERE parent_folder=?", {projects}).toLongLong());
    TkqJson reply;
    // "Cafe" with a combining acute accent, padded: stored trimmed and composed.
    ASSERT_EQ(
        call("projects", "create_folder", create_args(projects, QString::fromUtf8("  Cafe\xcc\x81 "), "c1"), &reply),
        QString());
    EXPECT_EQ(members(reply), (QStringList{"id", "changed", "saved", "cloud_synced", "parent_id", "name"}));
    const QString id = QString::fromStdString(reply["id"].get<std::string>());
    EXPECT_EQ(reply["name"], "Caf\u00e9");
    EXPECT_EQ(reply["changed"], true);
    EXPECT_EQ(scalar("SELECT title||'|'||rank||'|'||need_sync||'|'||original_parent FROM groups WHERE guid=?", {id}),
              QString("Caf\u00e9|%1|2|%2").arg(top_rank + 1).arg(projects));
    EXPECT_EQ(scalar("SELECT amount FROM service_events WHERE kind='folder'"), "1");
    const TkqJson detail = TkqJson::parse(scalar("SELECT detail FROM service_activity WHERE operation='create_folder' "
                                                 "AND document_id=?",
                                                 {id})
                                              .toStdString());
    EXPECT_EQ(detail["from_id"], "");
    EXPECT_FALSE(detail.contains("from_name"));
    EXPECT_EQ(detail["to_id"], projects.toStdString());
    EXPECT_EQ(detail["to_name"], "Projects");

    // Upload and views: the scheduler was asked to sync, the folder waits
    // for upload and the library's folder tree holds it.
    EXPECT_EQ(m_scheduler->count("set_need_sync_groups_and_sheets"), 1);
    bool queued = false;
    for (const auto &row : db().get_need_sync_new_groups())
        queued = queued || row->values().contains(id);
    EXPECT_TRUE(queued);
    ASSERT_TRUE(settle());
    ASSERT_NE(groups().get_group_by_guid(id), nullptr);
    EXPECT_EQ(groups().get_group_by_guid(id)->parent_guid(), projects);

    // The same folders grant passes its next scope check and sees the new
    // folder; a child of it sorts after nothing, at 501.
    TkqJson child;
    ASSERT_EQ(call("projects", "create_folder", create_args(id, "Inner", "c2"), &child), QString());
    EXPECT_EQ(scalar("SELECT rank FROM groups WHERE guid=?", {QString::fromStdString(child["id"].get<std::string>())}),
              "501");
    db().with_service_db(
        [&](sqlite3 *c) { EXPECT_TRUE(check_grant_scope(c, m_fixture.grants.value("projects")).contains(id)); });

    // Only ASCII letters compare without case.
    DocumentLocationsTest::new_folder(QString::fromUtf8("\xc3\xa4pfel"), projects);
    EXPECT_EQ(call("projects", "create_folder", create_args(projects, QString::fromUtf8("\xc3\x84pfel"), "c3")),
              QString());
}

TEST_F(DocumentLocationsTest, MoveDocument)
{
    const QString chapter = sheet("chapter"), journal = folder("Journal"), chapters = folder("Chapters");
    db_query(conn(), "UPDATE sheets SET need_sync=0 WHERE guid=?", {chapter});
    const int64_t first_rank = scalar("SELECT MIN(rank) FROM sheets WHERE folder=?", {journal}).toLongLong();
    TkqJson reply;
    ASSERT_EQ(call("organizer", "move_document", move_args("document", chapter, journal, chapters, "m1"), &reply),
              QString());
    EXPECT_EQ(members(reply),
              (QStringList{"id",
                           "changed",
                           "saved",
                           "cloud_synced",
                           "group_id",
                           "previous_group_id",
                           "rank",
                           "affected_folders",
                           "affected_documents"}));
    EXPECT_EQ(reply["rank"], first_rank - 1);
    EXPECT_EQ(reply["affected_folders"], 0);
    EXPECT_EQ(reply["affected_documents"], 1);
    EXPECT_EQ(scalar("SELECT folder||'|'||rank||'|'||need_sync FROM sheets WHERE guid=?", {chapter}),
              QString("%1|%2|1").arg(journal).arg(first_rank - 1));
    EXPECT_EQ(scalar("SELECT amount FROM service_events WHERE kind='move'"), "1");
    const TkqJson detail =
        TkqJson::parse(scalar("SELECT detail FROM service_activity WHERE operation='move_document'").toStdString());
    EXPECT_EQ(detail["from_name"], "Chapters");
    EXPECT_EQ(detail["to_name"], "Journal");
    // The open editors follow, the sync is asked for, the sheet waits for
    // upload.
    EXPECT_EQ(m_editors.moved, QStringList{chapter + "@" + journal});
    EXPECT_EQ(m_scheduler->count("set_need_sync_groups_and_sheets"), 1);
    bool queued = false;
    for (const auto &row : db().get_unsynced_updated_sheet(nullptr))
        queued = queued || row->values().contains(chapter);
    EXPECT_TRUE(queued);

    // A sheet never uploaded stays new.
    const QString lines = sheet("lines");
    db_query(conn(), "UPDATE sheets SET need_sync=2 WHERE guid=?", {lines});
    ASSERT_EQ(call("organizer", "move_document", move_args("document", lines, chapters, journal, "m2")), QString());
    EXPECT_EQ(scalar("SELECT need_sync FROM sheets WHERE guid=?", {lines}), "2");
}

TEST_F(DocumentLocationsTest, MoveFolder)
{
    groups().reload_groups(true);
    ASSERT_TRUE(settle());
    const QString research = folder("Research"), novel = folder("Novel"), projects = folder("Projects");
    db_query(conn(), "UPDATE groups SET need_sync=0 WHERE guid=?", {research});
    const QString documents = scalar("SELECT count(*) FROM sheets WHERE folder=? AND need_sync>=0", {research});
    const QString generations = scalar("SELECT group_concat(guid||generation) FROM service_group_generations");
    const int64_t last_rank =
        std::max<int64_t>(500, scalar("SELECT MAX(rank) FROM groups WHERE parent_folder=?", {novel}).toLongLong());
    TkqJson reply;
    ASSERT_EQ(call("projects", "move_folder", move_args("folder", research, novel, projects, "f1"), &reply), QString());
    EXPECT_EQ(members(reply),
              (QStringList{"id",
                           "changed",
                           "saved",
                           "cloud_synced",
                           "parent_id",
                           "name",
                           "previous_parent_id",
                           "rank",
                           "affected_folders",
                           "affected_documents"}));
    EXPECT_EQ(reply["name"], "Research");
    EXPECT_EQ(reply["rank"], last_rank + 1);
    EXPECT_EQ(reply["affected_folders"], 1);
    EXPECT_EQ(reply["affected_documents"], documents.toInt());
    EXPECT_EQ(scalar("SELECT parent_folder||'|'||original_parent||'|'||rank||'|'||original_rank||'|'||need_sync FROM "
                     "groups WHERE guid=?",
                     {research}),
              QString("%1|%1|%2|%2|1").arg(novel).arg(last_rank + 1));
    // A move between ordinary folders keeps every generation, so the
    // caller's own grant still holds.
    EXPECT_EQ(scalar("SELECT group_concat(guid||generation) FROM service_group_generations"), generations);
    EXPECT_EQ(call("projects", "move_folder", move_args("folder", research, projects, novel, "f2")), QString());
    EXPECT_EQ(m_scheduler->count("set_need_sync_groups_and_sheets"), 2);
    ASSERT_TRUE(settle());
    ASSERT_NE(groups().get_group_by_guid(research), nullptr);
    EXPECT_EQ(groups().get_group_by_guid(research)->parent_guid(), projects);
    bool queued = false;
    for (const auto &row : db().get_need_sync_updated_groups())
        queued = queued || row->values().contains(research);
    EXPECT_TRUE(queued);

    // A folder never uploaded stays new when it moves.
    TkqJson created;
    ASSERT_EQ(call("organizer", "create_folder", create_args(projects, "Fresh", "f3"), &created), QString());
    const QString fresh = QString::fromStdString(created["id"].get<std::string>());
    ASSERT_EQ(call("organizer", "move_folder", move_args("folder", fresh, "", projects, "f4")), QString());
    EXPECT_EQ(scalar("SELECT need_sync||'|'||COALESCE(parent_folder,'') FROM groups WHERE guid=?", {fresh}), "2|");
}

TEST_F(DocumentLocationsTest, NoOpAndReplay)
{
    const QString chapter = sheet("chapter"), chapters = folder("Chapters"), journal = folder("Journal");
    const QString rank = scalar("SELECT rank FROM sheets WHERE guid=?", {chapter});
    const QString before = library_state(false);
    TkqJson reply;
    ASSERT_EQ(call("organizer", "move_document", move_args("document", chapter, chapters, chapters, "n1"), &reply),
              QString());
    EXPECT_EQ(reply["changed"], false);
    EXPECT_EQ(reply["rank"], rank.toLongLong());
    EXPECT_EQ(reply["affected_documents"], 0);
    EXPECT_EQ(library_state(false), before);
    EXPECT_EQ(scalar("SELECT group_concat(request_id) FROM service_writes"), "n1");
    EXPECT_TRUE(m_editors.moved.isEmpty());
    EXPECT_TRUE(m_scheduler->calls().isEmpty());

    // A repeated request gets the first reply and changes nothing more.
    TkqJson first, second;
    ASSERT_EQ(call("organizer", "move_document", move_args("document", chapter, journal, chapters, "n2"), &first),
              QString());
    const QString after_first = library_state();
    ASSERT_EQ(call("organizer", "move_document", move_args("document", chapter, journal, chapters, "n2"), &second),
              QString());
    EXPECT_EQ(second, first);
    EXPECT_EQ(library_state(), after_first);
    EXPECT_EQ(m_editors.moved.size(), 1);
    // The same request id with other arguments is refused.
    EXPECT_EQ(call("organizer", "move_document", move_args("document", chapter, chapters, journal, "n2")),
              "idempotency_conflict");
}

TEST_F(DocumentLocationsTest, RefreshFailureIsAWarningAfterTheCommit)
{
    GoneAPIScheduler failing;
    set_api_scheduler(&failing);
    TkqJson reply;
    const QString code = call("organizer",
                              "move_document",
                              move_args("document", sheet("chapter"), folder("Journal"), folder("Chapters"), "w1"),
                              &reply);
    set_api_scheduler(&*m_scheduler);
    ASSERT_EQ(code, QString());
    EXPECT_EQ(reply["warning"], "library_refresh_failed");
    EXPECT_EQ(scalar("SELECT folder FROM sheets WHERE guid=?", {sheet("chapter")}), folder("Journal"));
    EXPECT_EQ(m_editors.moved.size(), 1);
    // The stored reply is the committed one, without the warning.
    TkqJson replay;
    ASSERT_EQ(call("organizer",
                   "move_document",
                   move_args("document", sheet("chapter"), folder("Journal"), folder("Chapters"), "w1"),
                   &replay),
              QString());
    EXPECT_FALSE(replay.contains("warning"));
}

TEST_F(DocumentLocationsTest, ParentLoopHangsNoTool)
{
    db_query(conn(),
             "INSERT INTO groups(guid,parent_folder,title,rank,need_sync) VALUES('loop-a','loop-b','A',1,0),"
             "('loop-b','loop-a','B',1,0)",
             {});
    struct Call {
        const char *tool;
        TkqJson params;
    };
    const std::vector<Call> calls = {
        {"create_folder", create_args("loop-a", "Inside", "p1")},
        {"move_folder", move_args("folder", "loop-a", folder("Journal"), "loop-b", "p2")},
        {"move_folder", move_args("folder", folder("Research"), "loop-b", folder("Projects"), "p3")},
        {"move_document", move_args("document", sheet("chapter"), "loop-a", folder("Chapters"), "p4")},
        {"get_document", {{"document_id", sheet("chapter").toStdString()}}},
    };
    for (const Call &c : calls) {
        const QString code = call("organizer", c.tool, c.params);
        EXPECT_NE(code, "plain") << c.tool;
    }
    // A walk over the loop ends without finding the folder.
    const QHash<QString, QString> parents = {{"a", "b"}, {"b", "a"}, {"c", ""}};
    EXPECT_FALSE(TkqDocumentService::is_within(parents, "a", "c"));
    EXPECT_TRUE(TkqDocumentService::is_within(parents, "a", "b"));
}

} // namespace

} // namespace document_locations_test
