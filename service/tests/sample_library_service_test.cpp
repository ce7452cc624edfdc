// The service's checks and reads over the realistic sample library, with a
// locked folder and a deleted tagged sheet added.

#include "library/service_tables.h"
#include "library/tests/attachment_store_fixture.h"
#include "service/recovery_points.h"
#include "service/service_queries.h"
#include "service/service_scope.h"
#include "testing/sample_library_builder.h"

#include <sqlite3.h>

// Its own namespace: the tests of a folder share translation units.
namespace sample_library_service_test {

namespace {

class SampleLibraryServiceTest : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        ASSERT_EQ(sample_library::build(), QString());
        set_service_clock([] { return int64_t(1780000000000); });
    }
    void TearDown() override
    {
        set_service_clock({});
        AttachmentStoreTest::TearDown();
    }

    static QString folder(const QString &title) { return scalar("SELECT guid FROM groups WHERE title=?", {title}); }
};

TEST_F(SampleLibraryServiceTest, GrantsTagsAndRecoveryPoints)
{
    exec("UPDATE groups SET locked=1 WHERE guid=?", {folder("Research")});
    const QString journal_sheet =
        scalar("SELECT guid FROM sheets WHERE folder=? ORDER BY id LIMIT 1", {folder("Journal")});
    exec("UPDATE sheets SET need_sync=-1 WHERE guid=?", {journal_sheet});

    // Everything but the locked folder and the Trash with what lies in it.
    TkqJson all = {{"schema", 4},
                   {"id", "g1"},
                   {"account_id", "user-1"},
                   {"scope_kind", "all"},
                   {"groups", TkqJson::array()},
                   {"include_subfolders", true},
                   {"include_locked", false}};
    QSet<QString> opened;
    db().with_service_db([&](sqlite3 *c) { opened = check_grant_scope(c, all); });
    const QSet<QString> want = {
        "0", folder("Projects"), folder("Novel"), folder("Chapters"), folder("Journal"), folder("Recipes")};
    EXPECT_EQ(opened, want);

    // Every relation of the four tags; those of the deleted sheet stay live
    // relations, but the sheet has no folder any more.
    const QStringList tags = column("SELECT guid FROM tags ORDER BY id");
    ASSERT_EQ(tags.size(), sample_library::expected_summary().tags);
    TkqResults members;
    QStringList journal_relations;
    db().with_service_db([&](sqlite3 *c) {
        members = tag_members(c, tags);
        const QString journal_tag = column("SELECT guid FROM tags WHERE title='journal'").value(0);
        for (const TkqStringArray &row : tag_member_page(c, journal_tag, QString(), 0, 50))
            journal_relations << row[1] + "@" + row[2];
    });
    EXPECT_EQ(members.size(), sample_library::expected_summary().tag_relations);
    EXPECT_EQ(journal_relations.size(), 2);
    EXPECT_TRUE(journal_relations.contains(journal_sheet + "@")) << journal_relations.join(' ').toStdString();

    // A service write on a sheet with ordinary history keeps that history
    // and adds a protected point holding the text it replaced.
    const QString chapter =
        scalar("SELECT sheet_guid FROM sheets_history GROUP BY sheet_guid ORDER BY count(*) DESC LIMIT 1");
    const QString history_before = scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid=?", {chapter});
    const QString text = field(chapter);
    const TkqJson record = {{"id", "g1"}, {"account_id", "user-1"}};
    TkqRecoveryPoint point;
    db().with_service_db([&](sqlite3 *c) {
        qint64 budget = kRecoveryWorkBudget;
        const TkqServiceHistoryPlan plan =
            plan_recovery_point(c, record, chapter, text, text, text + "\nMore.", service_now(), budget);
        service_execute(c, "BEGIN");
        point = take_recovery_point(c, record, chapter, plan, true, text);
        service_execute(c, "UPDATE sheets SET content=? WHERE guid=?", {text + "\nMore.", chapter});
        save_history_batch(c, record, chapter, point.anchor_id, point.started_at, point.history_id);
        service_execute(c, "COMMIT");
    });
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid=?", {chapter}),
              QString::number(history_before.toInt() + 1));
    EXPECT_EQ(scalar("SELECT content FROM sheets_history WHERE guid=? AND service_protected=1", {point.history_id}),
              text);
    std::optional<QStringList> batch;
    db().with_service_db([&](sqlite3 *c) { batch = read_history_batch(c, chapter, "user-1", false); });
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->mid(0, 4), QStringList({point.history_id, "1780000000", "g1", point.history_id}));
}

} // namespace

} // namespace sample_library_service_test
