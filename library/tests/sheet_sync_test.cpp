/*
 * Pins down how TkqDB keeps its sheets table in step with a server's records: which rows are
 * handed out for upload, how need_sync and need_sync_content move when answers arrive, and how
 * pulled, fetched or deleted records meet local changes. A test writes the starting rows straight
 * into the database with put, calls the TkqDB methods, and reads the columns back with field,
 * scalar or column. Columns a test leaves out keep the defaults of Row, and many expectations rest
 * on them, above all version 3 and version_content 5, which the usn and content_usn of a record
 * are measured against.
 */
#include "core/system_info.h"
#include "library/db_transaction.h"
#include "library/tests/library_fixture.h"

#include <QtCore/QDateTime>

// Its own namespace: the tests of a folder share translation units.
namespace sheet_sync_test {

namespace {

// A sheet row as a test lays it out.
struct Row {
    // Designated initialisers must follow the order of declaration, so reordering these fields
    // breaks the put calls below. The guid has no default, since the tests find their rows again
    // by it.
    QString guid;
    QString folder = "f";
    int rank = 0;
    // Values the tests use: 0 is settled, 1 has changed metadata to upload, 2 is new to the
    // server, 3 is on its way up. Negative values belong to deletion: -3 is handed out as a
    // deletion, -1 is not, and -2 marks a sheet that keep_erasing_sheets can bring back.
    int need_sync = 0;
    // Tracks the text apart from the metadata: 0 is in step, 1 holds a local edit to upload, 2
    // waits for a download, and 4 is a text counted as too big and held back from upload.
    int need_sync_content = 0;
    QString content = "stored text";
    // Compared with a record's usn; version_content below is compared with its content_usn. The
    // two move independently, so a record can bring a newer text with unchanged metadata, or the
    // reverse.
    int version = 3;
    int version_content = 5;
    // Tiny on purpose of comparison: 2000 and 1000 lie in 1970, so a row that kept its own times
    // cannot be mistaken for one that took a server date or the current time.
    qint64 update_time = 2000;
    qint64 create_time = 1000;
    QString fav = "0";
    QString pin = "0";
};

// Unix seconds of a local wall-clock time: what the server's local date
// texts name in this time zone.
qint64 local_seconds(int y, int mo, int d, int h, int mi, int s)
{
    // The result depends on the machine's zone: local_seconds(2024, 1, 1, 1, 0, 0) is 1704070800
    // in UTC and 3600 less one hour further east. Expected times must therefore be computed here
    // and not written as literals.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch();
}

// Adds static helpers to LibraryTest and holds no state of its own; what one step of a test passes
// to the next lives in the database or in the test's local variables.
class SheetSync : public LibraryTest
{
protected:
    static void put(const Row &r)
    {
        // Plain SQL lets a test start from any state, even one that would take several TkqDB calls
        // to reach. The folder is bound twice, also as original_folder, which makes thirteen
        // values for twelve fields. The fixed values matter too: pos 4 is the base of the caret
        // check on a conflict copy, and get_api_ver 1 makes a later 2 visible as a change.
        exec("INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
             "need_sync_content, "
             "content, version, version_content, update_time, create_time, fav, pin, pos, scroll_pos, "
             "get_api_ver) "
             "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, 4, 6, 1)",
             {r.guid,
              r.folder,
              r.folder,
              QString::number(r.rank),
              QString::number(r.need_sync),
              QString::number(r.need_sync_content),
              r.content,
              QString::number(r.version),
              QString::number(r.version_content),
              QString::number(r.update_time),
              QString::number(r.create_time),
              r.fav,
              r.pin});
    }

    // The guid of the only sheet that is not one of the given ones.
    static QString other_sheet(const TkqStringArray &known)
    {
        // A conflict copy gets a guid the test cannot foresee, so it is found by elimination:
        // whatever remains once the known guids are struck out.
        TkqStringArray guids = column("SELECT guid FROM sheets");
        for (const QString &guid : known)
            guids.removeAll(guid);
        // Empty for no leftover as well as for several, so a caller that asserts a non-empty
        // result also proves that exactly one copy was made.
        return guids.size() == 1 ? guids.first() : QString();
    }

    static TkqDictArray list(std::initializer_list<std::shared_ptr<TkqDict>> records) { return TkqDictArray(records); }
};

// A time of day is written down to the second with \":0\" after it, while exact midnight leaves
// only the date. Reading the text back must give the same second, or a sheet's times would drift
// with each trip to the server and back.
TEST_F(SheetSync, DateTextsAreLocalWithoutMidnight)
{
    const qint64 afternoon = local_seconds(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(db().date_to_str(unix_to_datetime(afternoon)), "2024-03-05 14:07:09:0");
    EXPECT_EQ(db().date_to_str(unix_to_datetime(local_seconds(2024, 3, 5, 0, 0, 0))), "2024-03-05");
    EXPECT_EQ(datetime_to_unix(db().str_to_date("2024-03-05 14:07:09:0")), afternoon);
    EXPECT_EQ(datetime_to_unix(db().str_to_date(db().date_to_str(unix_to_datetime(afternoon)))), afternoon);
}

// Four queries share out the rows by state, and a row must not turn up in the wrong one. The
// records are compared as whole dictionaries, so an extra or missing key fails just as a wrong
// value does.
TEST_F(SheetSync, OutgoingRecordsCarryTheServersKeys)
{
    const qint64 modified = local_seconds(2024, 1, 2, 3, 4, 5);
    put({.guid = "new",
         .rank = 4,
         .need_sync = 2,
         .content = "new text",
         .update_time = modified,
         .create_time = local_seconds(2023, 12, 1, 8, 0, 0),
         .fav = "1"});
    // New like the first row, but need_sync_content 4 keeps it out of get_unsynced_new_sheets,
    // which is why only one fresh record is expected.
    put({.guid = "too-big", .need_sync = 2, .need_sync_content = 4});
    // Pending in both ways at once. It must appear among the modified texts and be absent from the
    // metadata batch, where only \"moved\" is expected.
    put({.guid = "edited",
         .need_sync = 1,
         .need_sync_content = 1,
         .content = "edited text",
         .version_content = 8,
         .update_time = modified});
    put({.guid = "moved", .rank = 9, .need_sync = 1, .version = 12, .pin = "1"});
    // Of the two negative states only -3 is reported by get_unsynced_deleted_sheets; the row at -1
    // must stay out of the list.
    put({.guid = "deleted", .need_sync = -3});
    put({.guid = "gone", .need_sync = -1});
    add_tag_row("t1", "One", 0);
    add_tag_row("t2", "Two", 0);
    // Added in the order t2, t1, and the expected tag_local_ids keeps that order. The relation
    // still pending at 2 and the settled one at 0 are both sent.
    add_relation("new", "t2", 2);
    add_relation("new", "t1", 0);

    const TkqDictArray fresh = db().get_unsynced_new_sheets();
    ASSERT_EQ(fresh.size(), 1);
    // Neither usn nor content_usn is among the keys, as the server has given this sheet no version
    // yet. Numbers and flags travel as text, so rank 4 becomes \"4\".
    const TkqDict expected_new{{"local_id", "new"},
                               {"directory_local_id", "f"},
                               {"history_directory_local_id", "f"},
                               {"sort", "4"},
                               {"content", "new text"},
                               {"modified_at", "2024-01-02 03:04:05:0"},
                               {"fav", "1"},
                               {"pin", "0"},
                               {"created_at", "2023-12-01 08:00:00:0"},
                               {"tag_local_ids", R"(["t2","t1"])"}};
    EXPECT_EQ(*fresh.first(), expected_new);

    const TkqDictArray edited = db().get_unsynced_modified_sheets();
    ASSERT_EQ(edited.size(), 1);
    // A text upload carries the content version it was based on, here 8, but no usn, rank, flags
    // or tags.
    const TkqDict expected_edited{{"local_id", "edited"},
                                  {"content_usn", "8"},
                                  {"content", "edited text"},
                                  {"modified_at", "2024-01-02 03:04:05:0"},
                                  {"directory_local_id", "f"}};
    EXPECT_EQ(*edited.first(), expected_edited);

    // The edited text goes up first; its metadata waits.
    const TkqDictArray moved = db().get_unsynced_updated_sheet(nullptr);
    ASSERT_EQ(moved.size(), 1);
    // The metadata record is the counterpart: it has the usn but neither content nor modified_at.
    // A sheet without tags sends \"[]\" rather than leaving the key out.
    const TkqDict expected_moved{{"local_id", "moved"},
                                 {"usn", "12"},
                                 {"directory_local_id", "f"},
                                 {"history_directory_local_id", "f"},
                                 {"sort", "9"},
                                 {"fav", "0"},
                                 {"pin", "1"},
                                 {"tag_local_ids", "[]"}};
    EXPECT_EQ(*moved.first(), expected_moved);

    EXPECT_EQ(db().get_unsynced_deleted_sheets(), TkqStringArray({"deleted"}));
    // The two counted here are \"edited\" with need_sync_content 1 and \"too-big\" with 4, so a
    // text that cannot go up still shows as outstanding.
    EXPECT_EQ(db().get_unsynced_modified_or_toobig_sheets_count(), 2);
    EXPECT_EQ(db().get_all_local_sheets_and_version().size(), 4);
}

TEST_F(SheetSync, MetadataBatchesStopAt500AndSkipGuides)
{
    {
        // One transaction around 511 inserts spares a commit per row. The inner block ends the
        // transaction's scope before the batch is queried, and an exit before commit would roll
        // the rows back.
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        for (int i = 0; i < 510; ++i)
            put({.guid = QString("s%1").arg(i, 3, 10, QChar('0')), .need_sync = 1});
        // The one guid that does not begin with \"s\", so the prefix check in the loop below
        // exposes it if it slips into the batch.
        put({.guid = "e23acc04-7456-429e-800f-923e4a82ee01", .need_sync = 1});
        transaction.commit();
    }
    // Taking 3 out of 510 leaves 507 candidates, still more than 500, so the size of the batch
    // shows the limit at work and not a shortage of rows. The zero padding above makes i = 0 into
    // \"s000\", which matches these names.
    const TkqStringArray excluded{"s000", "s001", "s002"};
    const TkqDictArray batch = db().get_unsynced_updated_sheet(&excluded);
    EXPECT_EQ(batch.size(), 500);
    for (const auto &record : batch) {
        EXPECT_FALSE(excluded.contains(record->value("local_id")));
        EXPECT_TRUE(record->value("local_id").startsWith("s"));
    }
}

// Checks the ranking of downloads: the open sheet first, then the sheets of the folder in view,
// then the rest from newest to oldest. The update times 10 to 40 are all different, so the
// expected order has no ties.
TEST_F(SheetSync, DownloadOrderPutsTheOpenSheetAndFolderFirst)
{
    put({.guid = "g-old", .folder = "2", .need_sync_content = 2, .update_time = 10});
    put({.guid = "inbox-old", .folder = "0", .need_sync_content = 2, .update_time = 20});
    put({.guid = "inbox-new", .folder = "0", .need_sync_content = 2, .update_time = 30});
    put({.guid = "other", .folder = "x", .need_sync_content = 2, .update_time = 40});
    put({.guid = "ready", .folder = "0"});

    // Folder \"0\" leads with its two sheets, 30 before 20, and the others follow by time, 40
    // before 10. The node names \"tavlo\" and \"0\" must give the same list. \"ready\" has its
    // text already and is left out.
    EXPECT_EQ(db().get_unsynced_need_content_sheets("tavlo", ""),
              TkqStringArray({"inbox-new", "inbox-old", "other", "g-old"}));
    EXPECT_EQ(db().get_unsynced_need_content_sheets("0", ""),
              TkqStringArray({"inbox-new", "inbox-old", "other", "g-old"}));
    // With these nodes the sheet in folder \"2\" comes first although it has the oldest time of
    // all, so the folder outweighs the age here.
    for (const char *node : {"", "all", "search", "fav", "1"})
        EXPECT_EQ(db().get_unsynced_need_content_sheets(node, "").first(), "g-old") << node;
    // The open sheet wins even over the folder in view: node \"x\" would favour \"other\". A size
    // of 4 shows that the preferred sheet is moved to the front and not listed a second time.
    const TkqStringArray preferred = db().get_unsynced_need_content_sheets("x", "inbox-old");
    EXPECT_EQ(preferred.first(), "inbox-old");
    EXPECT_EQ(preferred.size(), 4);
    EXPECT_TRUE(db().has_unsynced_need_content());
}

TEST_F(SheetSync, UploadStatesMoveOnlyFromTheExpectedState)
{
    // A pointer to member lets one loop drive the three methods, as they share the same signature;
    // from and to are values of need_sync.
    struct Case {
        int from;
        void (TkqDB::*op)(const QString &);
        int to;
    };
    // The normal path is 2 to 3 when an upload starts, then 0 on success or back to 2 on failure.
    // The other rows check that a late call leaves a changed state alone: success reported for a
    // sheet at 2 must not settle it, or it would never be uploaded. Making a sheet new again works
    // from 0 and 1, but not during an upload or after a deletion.
    const QList<Case> cases = {
        {2, &TkqDB::uploading_sheet, 3},
        {0, &TkqDB::uploading_sheet, 0},
        {3, &TkqDB::uploading_sheet_succ, 0},
        {2, &TkqDB::uploading_sheet_succ, 2},
        {3, &TkqDB::uploading_sheet_failed, 2},
        {1, &TkqDB::uploading_sheet_failed, 1},
        {0, &TkqDB::make_sheet_as_newly_create, 2},
        {1, &TkqDB::make_sheet_as_newly_create, 2},
        {3, &TkqDB::make_sheet_as_newly_create, 3},
        {-3, &TkqDB::make_sheet_as_newly_create, -3},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A fresh row per case, s0 to s9, keeps one transition from feeding into the next.
        const QString guid = QString("s%1").arg(n++);
        put({.guid = guid, .need_sync = c.from});
        (db().*c.op)(guid);
        EXPECT_EQ(field(guid, "need_sync"), QString::number(c.to)) << guid.toStdString();
    }
    // Changed during its first upload: without a version the server lacks
    // it, so it is new again.
    put({.guid = "first", .need_sync = 1, .version = 0});
    // The difference from the case in the table that stays at 1 is the version: there the default
    // 3, here 0.
    db().uploading_sheet_failed("first");
    EXPECT_EQ(field("first", "need_sync"), "2");
    // Rows s0 and s8 were also left at 3 by the table, so reset_uploading_sheets has three rows to
    // turn back before has_uploading_sheets may answer false.
    put({.guid = "up", .need_sync = 3});
    EXPECT_TRUE(db().has_uploading_sheets());
    db().reset_uploading_sheets();
    EXPECT_FALSE(db().has_uploading_sheets());
    EXPECT_EQ(field("up", "need_sync"), "2");
}

// A reset gives up the pending metadata change, 1 becoming 0, and writes version -1 as the mark
// that get_reset_sheet looks for. An empty list changes nothing and returns false, and with no
// marked sheet the answer is an empty string.
TEST_F(SheetSync, ResetSheetsAreHandedOutForAFreshFetch)
{
    put({.guid = "a", .need_sync = 1});
    EXPECT_FALSE(db().reset_sheets({}));
    EXPECT_EQ(db().get_reset_sheet(), "");
    EXPECT_TRUE(db().reset_sheets({"a"}));
    EXPECT_EQ(field("a", "need_sync"), "0");
    EXPECT_EQ(field("a", "version"), "-1");
    EXPECT_EQ(db().get_reset_sheet(), "a");
}

// An empty guid asks about the whole library, any other about one sheet. Only work that still has
// to go up counts: \"waiting\" has nothing but a download ahead of it and so is not pending.
TEST_F(SheetSync, PendingChanges)
{
    put({.guid = "synced"});
    put({.guid = "moved", .need_sync = 1});
    put({.guid = "edited", .need_sync_content = 1});
    put({.guid = "too-big", .need_sync_content = 4});
    put({.guid = "waiting", .need_sync_content = 2});
    put({.guid = "tagged"});
    // The sheet row itself is settled; the relation at -1 alone must make it count as pending.
    add_relation("tagged", "t", -1);
    EXPECT_TRUE(db().has_pending_changes(""));
    EXPECT_FALSE(db().has_pending_changes("synced"));
    EXPECT_FALSE(db().has_pending_changes("waiting"));
    EXPECT_FALSE(db().has_pending_changes("unknown"));
    for (const char *guid : {"moved", "edited", "too-big", "tagged"})
        EXPECT_TRUE(db().has_pending_changes(guid)) << guid;
}

TEST_F(SheetSync, PullInsertsUnknownSheetsToDownloadLater)
{
    // There is no content key, so the new row can hold only metadata and must be marked with 2 for
    // a later download. The modified_at without a time stands for local midnight.
    const auto rec = record({{"local_id", "n"},
                             {"directory_local_id", "f"},
                             {"history_directory_local_id", "h"},
                             {"created_at", "2024-02-01 08:00:00:0"},
                             {"modified_at", "2024-02-03"},
                             {"sort", "7"},
                             {"usn", "11"},
                             {"content_usn", "13"},
                             {"v2", "1"},
                             {"tag_local_ids", R"(["t"])"}});
    add_tag_row("t", "T", 0);
    // The second record has no local_id. It must be skipped without spoiling the first, which the
    // row count of 1 confirms at the end.
    EXPECT_TRUE(db().sync_sheets(list({rec, record({{"sort", "1"}})}), {}, false));
    EXPECT_EQ(field("n", "folder"), "f");
    EXPECT_EQ(field("n", "original_folder"), "h");
    EXPECT_EQ(field("n", "rank"), "7");
    EXPECT_EQ(field("n", "create_time"), QString::number(local_seconds(2024, 2, 1, 8, 0, 0)));
    EXPECT_EQ(field("n", "update_time"), QString::number(local_seconds(2024, 2, 3, 0, 0, 0)));
    EXPECT_EQ(field("n", "version"), "11");
    EXPECT_EQ(field("n", "version_content"), "13");
    EXPECT_EQ(field("n", "need_sync"), "0");
    EXPECT_EQ(field("n", "need_sync_content"), "2");
    // Follows from v2 being \"1\" in the record. The record has no flags either, and the two
    // columns differ in that case: fav is stored as an empty text, pin as 0.
    EXPECT_EQ(field("n", "get_api_ver"), "2");
    EXPECT_EQ(field("n", "fav"), "");
    EXPECT_EQ(field("n", "pin"), "0");
    EXPECT_EQ(db().get_tag_guids_of_sheet("n"), TkqStringArray({"t"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "1");
}

TEST_F(SheetSync, ARecordWithoutACreationTimeNeverStoresTheZeroDate)
{
    // A server that did not keep the creation time answers without it (or
    // with one it cannot read): the row keeps its own times, a new row takes
    // the update time, or now. The zero date-time would show as 1899.
    const qint64 modified = local_seconds(2024, 2, 3, 4, 5, 6);
    const QString modified_text = "2024-02-03 04:05:06:0";
    struct Case {
        const char *name;
        bool single; // sync_sheet, else the pull list
        bool known;  // a row exists
        QString created_at;
        QString modified_at;
    };
    const QList<Case> cases = {
        {"pull-kept", false, true, QString(), modified_text},
        {"pull-garbled", false, true, "not a date", modified_text},
        {"pull-new", false, false, QString(), modified_text},
        {"pull-bare", false, false, QString(), QString()},
        {"single-kept", true, true, QString(), modified_text},
        {"single-new", true, false, QString(), modified_text},
        {"single-bare", true, false, QString(), QString()},
    };
    // Taken before the first call, as a lower bound for rows that get the current time. The clock
    // may move on during the loop, so those rows are compared with \"at least\" and not with
    // equality.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    for (const Case &c : cases) {
        if (c.known)
            put({.guid = c.name, .version = 3, .update_time = 2000, .create_time = 1000});
        auto rec = record({{"local_id", c.name}, {"directory_local_id", "f"}, {"sort", "0"}, {"usn", "4"}});
        // Null and empty are kept apart: a null QString leaves the key out of the record, while a
        // text such as \"not a date\" is sent and has to be rejected by the reader.
        if (!c.created_at.isNull())
            rec->insert("created_at", c.created_at);
        if (!c.modified_at.isNull())
            rec->insert("modified_at", c.modified_at);
        // sync_sheet gets a record with its text, the pull list one without. Both ways in must
        // treat the missing creation time alike.
        if (c.single)
            rec->insert("content", "text");
        // The usn 4 lies above the stored version 3, so a known row counts as outdated and its
        // metadata is really applied; with an equal version the kept creation time would prove
        // little.
        EXPECT_TRUE(c.single ? db().sync_sheet(*rec) : db().sync_sheets(list({rec}), {}, false)) << c.name;

        const qint64 created = field(c.name, "create_time").toLongLong();
        const qint64 updated = field(c.name, "update_time").toLongLong();
        if (c.known)
            EXPECT_EQ(created, 1000) << c.name;
        else if (!c.modified_at.isNull())
            EXPECT_EQ(created, modified) << c.name;
        else
            EXPECT_GE(created, before) << c.name;
        // With no date at all a new row gets the same moment in both columns. Otherwise
        // update_time follows the server, also for a known row whose create_time stays at 1000.
        EXPECT_EQ(updated, c.modified_at.isNull() ? created : modified) << c.name;
    }
}

// Two rows differ only in need_sync and get the same change. The one with a metadata change of its
// own keeps folder, rank, time and flag so that its upload is not lost; the settled one takes them
// all from the server.
TEST_F(SheetSync, PullKeepsPendingMetadataAndAppliesTheRest)
{
    put({.guid = "mine", .rank = 1, .need_sync = 1, .version = 3});
    put({.guid = "theirs", .rank = 1, .need_sync = 0, .version = 3});
    auto change = [](const QString &guid) {
        return record({{"local_id", guid},
                       {"directory_local_id", "g"},
                       {"sort", "9"},
                       {"usn", "4"},
                       {"created_at", "2024-01-01 10:00:00:0"},
                       {"fav", "1"},
                       {"pin", "true"}});
    };
    EXPECT_TRUE(db().sync_sheets(list({change("mine"), change("theirs")}), {}, false));
    EXPECT_EQ(field("mine", "folder"), "f");
    EXPECT_EQ(field("mine", "rank"), "1");
    EXPECT_EQ(field("mine", "update_time"), "2000");
    EXPECT_EQ(field("mine", "fav"), "0");
    EXPECT_EQ(field("mine", "need_sync"), "1");
    EXPECT_EQ(field("theirs", "folder"), "g");
    EXPECT_EQ(field("theirs", "rank"), "9");
    EXPECT_EQ(field("theirs", "version"), "4");
    EXPECT_EQ(field("theirs", "fav"), "1");
    // Only 1 reads as set.
    EXPECT_EQ(field("theirs", "pin"), "0");
    // The first pull stored version 4, so the same usn 4 is no longer newer and the call reports
    // that nothing changed.
    EXPECT_FALSE(db().sync_sheets(list({change("theirs")}), {}, false));
}

TEST_F(SheetSync, PullOfANewerTextMarksItOrKeepsTheLocalEditAsACopy)
{
    // Same rank as \"edited\" but in folder \"a\", and without a local edit: a newer server text
    // only marks it for download and needs no copy.
    put({.guid = "clean", .folder = "a", .rank = 3, .content = "clean text", .version_content = 5});
    put({.guid = "edited",
         .folder = "f",
         .rank = 3,
         .need_sync = 0,
         .need_sync_content = 1,
         .content = "my local edit",
         .version_content = 5,
         .update_time = local_seconds(2024, 6, 7, 9, 8, 7)});
    // The rows from here on surround \"edited\" at rank 3 in the same folder, one for each way the
    // room made for the copy can touch a neighbour: equal rank, higher rank, a sheet not yet
    // uploaded, lower rank, and a deleted sheet.
    put({.guid = "below", .folder = "f", .rank = 3});
    put({.guid = "later", .folder = "f", .rank = 8, .need_sync = 0});
    put({.guid = "fresh", .folder = "f", .rank = 5, .need_sync = 2});
    put({.guid = "above", .folder = "f", .rank = 2});
    put({.guid = "gone", .folder = "f", .rank = 4, .need_sync = -3});
    add_history("edited");
    add_tag_row("t", "T", 0);
    add_relation("edited", "t", 0);
    // The usn 3 equals the stored version while content_usn 6 is above 5, so the text alone is
    // newer and no metadata change mixes into the results.
    auto newer = [](const QString &guid) { return record({{"local_id", guid}, {"usn", "3"}, {"content_usn", "6"}}); };

    EXPECT_TRUE(db().sync_sheets(list({newer("clean"), newer("edited")}), {}, true));
    // preserve_pending leaves the edited sheet alone entirely.
    EXPECT_EQ(field("edited", "content"), "my local edit");
    EXPECT_EQ(field("clean", "need_sync_content"), "2");
    EXPECT_EQ(field("clean", "version_content"), "6");
    EXPECT_EQ(field("clean", "content"), "clean text");

    EXPECT_TRUE(db().sync_sheets(list({newer("edited")}), {}, false));
    // Had the pull made no copy, or more than one, this would be empty. The copy's text is the
    // heading with the computer's name and the time of the local edit, a blank line, then the
    // edit. The caret shifts by the length of everything before the edit: stored at 4, it would
    // stand at 64 below a heading part of 60 characters.
    const QString copy = other_sheet({"clean", "edited", "below", "later", "fresh", "above", "gone"});
    ASSERT_FALSE(copy.isEmpty());
    const QString heading = QString("%% Copy of the sheet edited on \"%1\" on ").arg(computer_name());
    const QString text = field(copy, "content");
    EXPECT_TRUE(text.startsWith(heading)) << text.toStdString();
    EXPECT_TRUE(text.contains("6/7/24 9:08:07")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\nmy local edit"));
    // To the server the copy is a new sheet: need_sync 2 and version 0, with its text already
    // here. Its rank 5 puts it after \"below\", now at 4, and before \"fresh\", now at 6.
    EXPECT_EQ(field(copy, "need_sync"), "2");
    EXPECT_EQ(field(copy, "need_sync_content"), "0");
    EXPECT_EQ(field(copy, "version"), "0");
    EXPECT_EQ(field(copy, "rank"), "5");
    // The caret stays on the same words, below the heading.
    EXPECT_EQ(field(copy, "pos"), QString::number(4 + text.size() - QString("my local edit").size()));
    // The original is emptied and marked for download, since its local words now live in the copy.
    // It keeps its own rank and update time, and need_sync stays 0 because its metadata did not
    // change.
    EXPECT_EQ(field("edited", "content"), "");
    EXPECT_EQ(field("edited", "need_sync"), "0");
    EXPECT_EQ(field("edited", "need_sync_content"), "2");
    EXPECT_EQ(field("edited", "rank"), "3");
    EXPECT_EQ(field("edited", "update_time"), QString::number(local_seconds(2024, 6, 7, 9, 8, 7)));
    // Live neighbours at rank 3 or more move down by one. A settled sheet becomes 1 so that its
    // new rank is uploaded; \"fresh\" stays at 2, as its first upload carries the rank anyway. The
    // lower rank 2 and the deleted row must not move.
    EXPECT_EQ(field("below", "rank"), "4");
    EXPECT_EQ(field("below", "need_sync"), "1");
    EXPECT_EQ(field("later", "rank"), "9");
    EXPECT_EQ(field("fresh", "rank"), "6");
    EXPECT_EQ(field("fresh", "need_sync"), "2");
    EXPECT_EQ(field("above", "rank"), "2");
    EXPECT_EQ(field("gone", "rank"), "4");
    EXPECT_EQ(field("gone", "need_sync"), "-3");
    // History and live tags go with the copy as new relations.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid = ?", {copy}), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid = 'edited'"), "1");
    EXPECT_NE(scalar("SELECT guid FROM sheets_history WHERE sheet_guid = ?", {copy}), "edited-h");
    EXPECT_EQ(scalar("SELECT need_sync FROM sheet_tags WHERE sheet_guid = ?", {copy}), "2");
}

// A sheet an erase keeps takes the cloud's text, also when a pull before
// the emptying already named that text's version: the emptying dropped the
// download the pull asked for, and the row still holds the older text.
TEST_F(SheetSync, ASheetKeptFromAnEraseDownloadsTheCloudsText)
{
    struct Case {
        const char *name;
        int version_content;
    };
    // In the first case the row's content version 5 is behind the cloud's 6. In the second both
    // are 6, so comparing versions alone would find nothing to fetch; the download has to be asked
    // for regardless.
    for (const Case &c : {Case{"never pulled", 5}, Case{"pulled before the emptying", 6}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the guid \"kept\", so the row of the previous round must go first.
        exec("DELETE FROM sheets");
        put({.guid = "kept",
             .folder = "1",
             .need_sync = -2,
             .need_sync_content = 0,
             .content = "older text",
             .version_content = c.version_content});
        const auto there =
            record({{"local_id", "kept"}, {"usn", "7"}, {"content_usn", "6"}, {"directory_local_id", "1"}});
        db().keep_erasing_sheets({{QStringLiteral("kept"), *there}});
        EXPECT_EQ(field("kept", "need_sync_content"), "2");
        EXPECT_EQ(field("kept", "version_content"), "6");
        // Keeping the sheet is itself a change the server has to hear of, so the row ends with
        // metadata to upload and not settled at 0.
        EXPECT_EQ(field("kept", "need_sync"), "1");
    }
}

// A kept sheet goes back to its folder only while that folder lives; the
// writer is told which sheets went to the Inbox instead.
TEST_F(SheetSync, ASheetKeptFromAnEraseIsNamedWhereItLands)
{
    const QString live = db().new_group("Live", "icon-02", "", 1, 0);
    const QString gone = db().new_group("Gone", "icon-02", "", 2, 0);
    // Moves the folder below \"1\", the Trash of the cases that follow. It still exists as a
    // folder but no longer counts as a place to put a sheet back.
    db().update_group_parent(gone, "1", 0, "", 2);
    struct Case {
        const char *name;
        QString folder;
        QString original_folder;
        QString lands;
        bool in_inbox;
    };
    // A sheet lying in \"1\" is judged by its original folder, one lying elsewhere by the folder
    // it is in. If that folder is in the Trash, the sheet lands in \"0\", the Inbox. A sheet that
    // came from the Inbox is also reported as landing there.
    const Case cases[] = {
        {"in the Trash from a live folder", "1", live, live, false},
        {"in the Trash from a folder also there", "1", gone, "0", true},
        {"in the Trash from the Inbox", "1", "0", "0", true},
        {"in a folder in the Trash", gone, gone, "0", true},
        {"in a live folder", live, live, live, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM sheets");
        put({.guid = "kept", .folder = c.folder, .need_sync = -2, .content = "# Kept title\nbody"});
        // put writes the folder into original_folder as well, so a sheet in the Trash needs its
        // origin set separately.
        exec("UPDATE sheets SET original_folder = ? WHERE guid = 'kept'", {c.original_folder});
        // The record always places the sheet in \"1\". The expected landing place differs from
        // case to case, so it must come from the local row and not from the server's folder.
        const auto there =
            record({{"local_id", "kept"}, {"usn", "7"}, {"content_usn", "6"}, {"directory_local_id", "1"}});
        const TkqDB::KeptSheets kept = db().keep_erasing_sheets({{QStringLiteral("kept"), *there}});
        EXPECT_EQ(field("kept", "folder"), c.lands);
        // Sheets are reported by title, the first line without its heading mark: \"# Kept title\"
        // gives \"Kept title\". It must be in exactly one of the two lists.
        EXPECT_EQ(kept.in_inbox, c.in_inbox ? TkqStringArray{"Kept title"} : TkqStringArray{});
        EXPECT_EQ(kept.in_folder, c.in_inbox ? TkqStringArray{} : TkqStringArray{"Kept title"});
    }
}

TEST_F(SheetSync, ServerFlagsReachTheSheetMadeAnewByAConflictCopy)
{
    // Another computer pinned and starred the sheet after its newer text:
    // the merge copies the local edit away and makes the sheet again; the
    // server's version and flags must both land on that new row, or the
    // version hides the flags from every later pull.
    put({.guid = "pulled", .need_sync_content = 1, .content = "edit one"});
    // Apart: a copy moves the sheets below it in its folder.
    put({.guid = "fetched", .folder = "g", .need_sync_content = 1, .content = "edit two"});
    // Both versions are ahead of the row, 9 over 3 and 6 over 5. With need_sync_content at 1 this
    // forces the copy, and in the same step there are flags to apply.
    auto newer = [](const QString &guid) {
        return record({{"local_id", guid},
                       {"directory_local_id", guid == "pulled" ? "f" : "g"},
                       {"created_at", "2024-04-01"},
                       {"sort", "0"},
                       {"usn", "9"},
                       {"content_usn", "6"},
                       {"fav", "1"},
                       {"pin", "1"}});
    };
    // The same conflict through both ways in, the pull list and the single record. Neither record
    // carries a text, so both sheets end up waiting for a download.
    EXPECT_TRUE(db().sync_sheets(list({newer("pulled")}), {}, false));
    EXPECT_TRUE(db().sync_sheet(*newer("fetched")));

    for (const char *guid : {"pulled", "fetched"}) {
        EXPECT_EQ(field(guid, "version"), "9") << guid;
        EXPECT_EQ(field(guid, "need_sync"), "0") << guid;
        EXPECT_EQ(field(guid, "need_sync_content"), "2") << guid;
        EXPECT_EQ(field(guid, "fav"), "1") << guid;
        EXPECT_EQ(field(guid, "pin"), "1") << guid;
    }
    // The copies keep the local edits.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE need_sync = 2 AND (content LIKE '%\n\nedit one' OR "
                     "content LIKE '%\n\nedit two')"),
              "2");
}

// The last argument decides about sheets with unsent changes: with true \"pending\" outlives its
// deletion, with false the same list removes it. A deleted sheet takes its history and tag
// relations along, and naming the already missing \"synced\" again does no harm.
TEST_F(SheetSync, PullDeletionsHonourPendingChanges)
{
    put({.guid = "pending", .need_sync = 1});
    put({.guid = "synced"});
    add_history("synced");
    add_relation("synced", "t", 0);
    const TkqDictArray deleted = list({record({{"local_id", "pending"}}), record({{"local_id", "synced"}})});
    EXPECT_TRUE(db().sync_sheets({}, deleted, true));
    EXPECT_EQ(column("SELECT guid FROM sheets"), TkqStringArray({"pending"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags"), "0");
    EXPECT_TRUE(db().sync_sheets({}, deleted, false));
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "0");
}

// The computer erasing a sheet checks its text first: an upload from here
// landing between that check and the erase is known only here, until a
// pull begun after it has seen the sheet stand.
TEST_F(SheetSync, AnEraseNoPullHasSeenPastTheUploadKeepsTheUploadedTextAsACopy)
{
    put({.guid = "settled", .content = "Settled\nolder words"});
    // In a folder gone with the erase: the copy must not lie there.
    put({.guid = "raced", .folder = "gone", .content = "Raced\nlast words"});
    bool refresh = false;
    // Stands for a successful text upload: the text passed as sent is the one in the row, so the
    // sheet is settled at content version 6 afterwards.
    const auto upload = [&](const QString &guid) {
        db().sync_sheet_content(*record({{"local_id", guid}, {"usn", "4"}, {"content_usn", "6"}}),
                                field(guid, "content"),
                                refresh);
    };
    upload("settled");
    // The order is the point. The mark is taken after \"settled\" and before \"raced\", so
    // confirm_uploads covers the first upload only. The deletion may then remove \"settled\"
    // outright, while the words of \"raced\" are not known to have been seen by the other
    // computer.
    const quint64 pull_began = db().upload_mark();
    upload("raced");
    db().confirm_uploads(pull_began);

    EXPECT_TRUE(
        db().sync_sheets({}, list({record({{"local_id", "settled"}}), record({{"local_id", "raced"}})}), false));
    // With nothing excluded, this finds a guid only if a single sheet is left in the whole table,
    // so it also proves that \"settled\" left no copy.
    const QString copy = other_sheet({});
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(field(copy, "content").endsWith("Raced\nlast words"));
    EXPECT_EQ(field(copy, "folder"), "0");
}

// The full check compares texts, flags and tags but leaves placement alone: usn 99 and folder
// \"z\" in the records must not reach the rows. It also inserts nothing, so \"unknown\" stays
// absent and the count remains 4.
TEST_F(SheetSync, FullCheckOnlyMarksTextsAndFixesFlagsAndTags)
{
    put({.guid = "clean", .version_content = 5});
    put({.guid = "edited", .need_sync_content = 1, .version_content = 5});
    put({.guid = "new", .need_sync = 2, .version_content = 0});
    put({.guid = "introduction-a"});
    add_relation("introduction-a", "t", 0);
    // A relation whose sheet has no row here. It must go with the deletion of \"dropped\", just as
    // the one of \"introduction-a\" goes because its record names no tags.
    add_relation("dropped", "t", 0);
    auto rec = [](const QString &guid) {
        return record({{"local_id", guid},
                       {"content_usn", "6"},
                       {"fav", "1"},
                       {"v2", "1"},
                       {"usn", "99"},
                       {"directory_local_id", "z"}});
    };
    EXPECT_TRUE(db().sync_sheets_for_fullcheck(
        list({rec("clean"), rec("edited"), rec("new"), rec("introduction-a"), rec("unknown")}),
        list({record({{"local_id", "dropped"}})}),
        false));
    EXPECT_EQ(field("clean", "need_sync_content"), "2");
    EXPECT_EQ(field("clean", "fav"), "1");
    EXPECT_EQ(field("clean", "get_api_ver"), "2");
    EXPECT_EQ(field("clean", "folder"), "f");
    EXPECT_EQ(field("clean", "version"), "3");
    // A local edit keeps its mark 1, for a 2 would let the download replace it. The new sheet has
    // content version 0 against the server's 6 and is still not marked, as its only text is the
    // local one.
    EXPECT_EQ(field("edited", "need_sync_content"), "1");
    EXPECT_EQ(field("new", "need_sync_content"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "4");
}

// The row has no local changes, so one record may replace text and metadata together, without a
// conflict copy. The old text goes into the history with its own update time 1500, not the
// server's.
TEST_F(SheetSync, ServerTextIsMergedOverAnUnchangedSheet)
{
    const QString old_text = "The text this device wrote and uploaded, before another device rewrote it.";
    put({.guid = "s", .rank = 2, .content = old_text, .version = 3, .version_content = 5, .update_time = 1500});
    const auto rec = record({{"local_id", "s"},
                             {"directory_local_id", "g"},
                             {"created_at", "2024-04-01 12:00:00:0"},
                             {"modified_at", "2024-04-02 13:14:15:0"},
                             {"sort", "8"},
                             {"usn", "4"},
                             {"content_usn", "6"},
                             {"content", QString("server\u200B text\r\nline\x01")},
                             {"pin", "1"}});
    EXPECT_TRUE(db().sync_sheet(*rec));
    // The incoming text is tidied before it is stored: the zero-width space and the control
    // character are dropped, and the line ending becomes a bare newline.
    EXPECT_EQ(field("s", "content"), "server text\nline");
    EXPECT_EQ(field("s", "need_sync_content"), "0");
    EXPECT_EQ(field("s", "version_content"), "6");
    EXPECT_EQ(field("s", "version"), "4");
    EXPECT_EQ(field("s", "folder"), "g");
    EXPECT_EQ(field("s", "rank"), "8");
    EXPECT_EQ(field("s", "update_time"), QString::number(local_seconds(2024, 4, 2, 13, 14, 15)));
    EXPECT_EQ(field("s", "pin"), "1");
    // The replaced text stays in the sheet's history.
    EXPECT_EQ(scalar("SELECT content FROM sheets_history WHERE sheet_guid = 's'"), old_text);
    EXPECT_EQ(scalar("SELECT update_time FROM sheets_history WHERE sheet_guid = 's'"), "1500");

    // The same text again changes nothing.
    EXPECT_FALSE(db().sync_sheet(*rec));
}

TEST_F(SheetSync, SingleRecordMeetingLocalStates)
{
    put({.guid = "edited", .need_sync_content = 1, .content = "local edit"});
    put({.guid = "new", .need_sync = 2, .content = "local new"});
    // Its content version already equals the record's 6. The text must be taken all the same,
    // because the mark 2 says that it never arrived.
    put({.guid = "waiting", .need_sync_content = 2, .content = "", .version_content = 6});
    // In a folder of its own, so the room made for the copy of \"edited\" in \"f\" cannot shift
    // the rank 4 checked below.
    put({.guid = "moved", .folder = "m", .rank = 4, .need_sync = 1, .version = 2});
    auto rec = [](const QString &guid) {
        return record({{"local_id", guid},
                       {"directory_local_id", "g"},
                       {"created_at", "2024-04-01"},
                       {"sort", "1"},
                       {"usn", "9"},
                       {"content_usn", "6"},
                       {"content", "server text"}});
    };
    for (const char *guid : {"edited", "new", "waiting", "moved"})
        EXPECT_TRUE(db().sync_sheet(*rec(guid))) << guid;

    // The local edit moves into a copy, and although the record brings a text, the sheet is left
    // empty and marked for download.
    EXPECT_EQ(field("edited", "content"), "");
    EXPECT_EQ(field("edited", "need_sync_content"), "2");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE content LIKE '%%\n\nlocal edit'"), "1");
    // The server answering for a sheet still marked new shows that it has it, so need_sync drops
    // to 0 and the version is taken over, while the local text stays.
    EXPECT_EQ(field("new", "content"), "local new");
    EXPECT_EQ(field("new", "need_sync"), "0");
    EXPECT_EQ(field("new", "version_content"), "6");
    EXPECT_EQ(field("waiting", "content"), "server text");
    EXPECT_EQ(field("waiting", "need_sync_content"), "0");
    // Pending metadata stays; the text is taken.
    EXPECT_EQ(field("moved", "rank"), "4");
    EXPECT_EQ(field("moved", "need_sync"), "1");
    EXPECT_EQ(field("moved", "content"), "server text");
}

TEST_F(SheetSync, IncompleteRecordNeverMovesASheet)
{
    put({.guid = "s", .folder = "f", .rank = 2, .version = 3, .version_content = 5});
    // Has no usn, folder or rank. The missing keys must not be read as an empty folder and rank 0,
    // which would move the sheet; only the text with its newer version 6 is applied.
    const auto partial = record({{"local_id", "s"}, {"content_usn", "6"}, {"content", "text"}});
    EXPECT_TRUE(db().sync_sheet(*partial));
    EXPECT_EQ(field("s", "folder"), "f");
    EXPECT_EQ(field("s", "rank"), "2");
    EXPECT_EQ(field("s", "version"), "3");
    EXPECT_EQ(field("s", "content"), "text");

    // With no row to fall back on, the missing values do become defaults: version 0, an empty
    // folder and rank 0.
    const auto unknown = record({{"local_id", "n"}, {"content", "body"}, {"modified_at", "2024-01-01 01:00:00:0"}});
    EXPECT_TRUE(db().sync_sheet(*unknown));
    EXPECT_EQ(field("n", "version"), "0");
    EXPECT_EQ(field("n", "folder"), "");
    EXPECT_EQ(field("n", "rank"), "0");
    // Without a creation time the sheet is dated by its update.
    EXPECT_EQ(field("n", "create_time"), QString::number(local_seconds(2024, 1, 1, 1, 0, 0)));
    EXPECT_EQ(field("n", "update_time"), QString::number(local_seconds(2024, 1, 1, 1, 0, 0)));
    EXPECT_EQ(field("n", "content"), "body");
}

TEST_F(SheetSync, TextUploadAnswerStoresVersionsBack)
{
    put({.guid = "s", .need_sync_content = 1, .content = "sent text", .version = 3, .version_content = 5});
    const auto answer = record({{"local_id", "s"}, {"usn", "4"}, {"content_usn", "6"}, {"fav", "1"}});
    // An output: the first call turns it to true as the server's flag changes the row, and the
    // second sets it back to false since the flag already matches.
    bool refresh = false;
    // The user typed while the upload ran: the newer text stays pending.
    EXPECT_TRUE(db().sync_sheet_content(*answer, "older sent text", refresh));
    // The text now in the row is compared with the one that was sent. They differ, so the edit
    // stays marked, yet the new versions are stored; otherwise the next upload would still be
    // based on version 5.
    EXPECT_EQ(field("s", "need_sync_content"), "1");
    EXPECT_EQ(field("s", "version_content"), "6");
    EXPECT_EQ(field("s", "version"), "4");
    EXPECT_TRUE(refresh);
    EXPECT_EQ(field("s", "fav"), "1");

    // Now the sent text is the row's text and the mark is cleared. An answer for a sheet that does
    // not exist is ignored and returns false.
    EXPECT_FALSE(db().sync_sheet_content(*answer, "sent text", refresh));
    EXPECT_FALSE(refresh);
    EXPECT_EQ(field("s", "need_sync_content"), "0");
    EXPECT_FALSE(db().sync_sheet_content(*record({{"local_id", "none"}}), "", refresh));
}

// An answer settles a row only if its usn is exactly one above the version sent, the row still
// equals what was sent, and the server's values agree with it. From version 7, usn 8 is this
// upload alone, while 9 means that another device wrote in between. The version is stored in all
// four cases, so the next attempt starts from the right number.
TEST_F(SheetSync, MetadataAnswerClearsOnlyWhatNobodyChanged)
{
    for (const char *guid : {"plain", "other-device", "changed-meanwhile", "fav-differs"})
        put({.guid = guid, .rank = 4, .need_sync = 1, .version = 7});
    const TkqDictArray sent = db().get_unsynced_updated_sheet(nullptr);
    ASSERT_EQ(sent.size(), 4);
    // Runs after the batch was read and before the answer is applied, like a sheet moved by the
    // user during the upload.
    exec("UPDATE sheets SET rank = 5 WHERE guid = 'changed-meanwhile'");

    const TkqDictArray answers = list({
        record({{"local_id", "plain"}, {"usn", "8"}}),
        record({{"local_id", "other-device"}, {"usn", "9"}}),
        record({{"local_id", "changed-meanwhile"}, {"usn", "8"}}),
        record({{"local_id", "fav-differs"}, {"usn", "8"}, {"fav", "1"}}),
    });
    // Starts as true so that the false expected below shows the method writing it, not just
    // leaving it.
    bool tags_changed = true;
    EXPECT_TRUE(db().update_version_for_updated_sheets(answers, sent, tags_changed));
    EXPECT_FALSE(tags_changed);
    EXPECT_EQ(field("plain", "need_sync"), "0");
    EXPECT_EQ(field("plain", "version"), "8");
    EXPECT_EQ(field("other-device", "need_sync"), "1");
    EXPECT_EQ(field("other-device", "version"), "9");
    EXPECT_EQ(field("changed-meanwhile", "need_sync"), "1");
    EXPECT_EQ(field("changed-meanwhile", "version"), "8");
    EXPECT_EQ(field("fav-differs", "need_sync"), "1");
    // Not synced: the server's flag waits.
    EXPECT_EQ(field("fav-differs", "fav"), "0");

    // Sent, then its changes went into a conflict copy and the sheet was
    // made again without them: its version stays for the pull, which
    // brings the server's folder and rank with it.
    put({.guid = "remade", .rank = 4, .need_sync = 1, .version = 7});
    // The batch also holds the three sheets still at 1 from before; the answer names only
    // \"remade\", so they are not touched again.
    const TkqDictArray remade_sent = db().get_unsynced_updated_sheet(nullptr);
    exec("UPDATE sheets SET need_sync = 0, version = 0, rank = 9 WHERE guid = 'remade'");
    db().update_version_for_updated_sheets(list({record({{"local_id", "remade"}, {"usn", "8"}})}),
                                           remade_sent,
                                           tags_changed);
    EXPECT_EQ(field("remade", "version"), "0");
    EXPECT_EQ(field("remade", "need_sync"), "0");
}

// The answers are stored in one step or not at all. \"a\" comes first and could be stored before
// \"b\" is refused, so its unchanged version shows that the earlier write was undone.
TEST_F(SheetSync, AMetadataAnswerThatFailsHalfWayKeepsNothing)
{
    for (const char *guid : {"a", "b"})
        put({.guid = guid, .rank = 4, .need_sync = 1, .version = 7});
    const TkqDictArray sent = db().get_unsynced_updated_sheet(nullptr);
    ASSERT_EQ(sent.size(), 2);
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON sheets WHEN NEW.guid = 'b' BEGIN SELECT RAISE(ABORT, 'refused'); "
         "END");
    bool tags_changed = false;
    EXPECT_THROW(db().update_version_for_updated_sheets(list({record({{"local_id", "a"}, {"usn", "8"}}),
                                                              record({{"local_id", "b"}, {"usn", "8"}})}),
                                                        sent,
                                                        tags_changed),
                 std::exception);
    // Both stay to be uploaded again, as before the answer.
    EXPECT_EQ(field("a", "need_sync"), "1");
    EXPECT_EQ(field("a", "version"), "7");
    exec("DROP TRIGGER refuse");
    // The same answers and the same batch work once the obstacle is gone. That holds only because
    // version 7 was kept: usn 8 is still exactly one above it.
    EXPECT_TRUE(db().update_version_for_updated_sheets(list({record({{"local_id", "a"}, {"usn", "8"}}),
                                                             record({{"local_id", "b"}, {"usn", "8"}})}),
                                                       sent,
                                                       tags_changed));
    EXPECT_EQ(field("a", "version"), "8");
}

// Both relations go up as new, but the answer names only \"a\". As both were part of what was
// sent, both are settled at 0, and \"b\" is not removed.
TEST_F(SheetSync, MetadataAnswerAppliesTheSentTags)
{
    put({.guid = "s", .need_sync = 1, .version = 7});
    add_tag_row("a", "A", 0);
    add_tag_row("b", "B", 0);
    add_relation("s", "a", 2);
    add_relation("s", "b", 2);
    const TkqDictArray sent = db().get_unsynced_updated_sheet(nullptr);
    ASSERT_EQ(sent.size(), 1);
    const auto answer = record({{"local_id", "s"}, {"usn", "8"}, {"tag_local_ids", R"(["a"])"}});
    bool tags_changed = false;
    EXPECT_TRUE(db().update_version_for_updated_sheets(list({answer}), sent, tags_changed));
    EXPECT_EQ(field("s", "need_sync"), "0");
    EXPECT_EQ(scalar("SELECT group_concat(need_sync) FROM sheet_tags WHERE sheet_guid = 's'"), "0,0");
}

TEST_F(SheetSync, ConflictCopyOutsideAndInsideATransaction)
{
    put({.guid = "a", .rank = 1, .content = "first text"});
    put({.guid = "b", .rank = 1, .content = "second text"});
    QString copy_guid, copy_text;
    // The text passed in takes the place of the stored one, as when an editor holds words not yet
    // saved. Guid and full text of the copy come back through the last two arguments.
    EXPECT_TRUE(db().process_conflict("a", "typed text", copy_guid, copy_text));
    EXPECT_EQ(field(copy_guid, "content"), copy_text);
    EXPECT_TRUE(copy_text.endsWith("\n\ntyped text"));
    EXPECT_FALSE(copy_text.contains("first text"));
    EXPECT_EQ(field("a", "need_sync_content"), "2");

    // Inside a transaction the caller still holds open, the copy is part of
    // it and stands once the caller commits.
    db().begin_transaction();
    // The caller's own change, checked after the commit together with the copy: neither may cost
    // the other. It sets the rank outright, whatever the first copy left there.
    exec("UPDATE sheets SET rank = 40 WHERE guid = 'b'");
    EXPECT_TRUE(db().process_conflict("b"));
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE content LIKE '%%\n\nsecond text'"), "1");
    db().end_transaction();
    // Dropping the database here makes the following reads see what was really committed, not what
    // an open transaction still holds.
    free_db();
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE content LIKE '%%\n\nsecond text'"), "1");
    EXPECT_EQ(field("b", "rank"), "40");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "4");

    EXPECT_FALSE(db().process_conflict("missing"));
    // copy_guid still holds the guid of the first copy at this point, so a failure has to clear
    // it, or a caller could open the wrong sheet.
    EXPECT_FALSE(db().process_conflict("missing", "x", copy_guid, copy_text));
    EXPECT_TRUE(copy_guid.isEmpty());
}

TEST_F(SheetSync, FailedConflictCopyChangesNothing)
{
    put({.guid = "a", .rank = 1, .content = "kept text"});
    put({.guid = "b", .rank = 1});
    // Must come before the trigger, which would refuse this insert too. It also gives the copy a
    // history row to take along, and that is the insert which then fails.
    add_history("a");
    exec("CREATE TEMP TRIGGER refuse_history BEFORE INSERT ON sheets_history BEGIN SELECT RAISE(ABORT, "
         "'refused'); "
         "END");
    // Covers rank and both states of the two sheets. Since \"b\" shares folder and rank with
    // \"a\", a half-finished copy would show as its rank moving from 1 to 2, or as an extra row.
    const QString before = column("SELECT guid || rank || need_sync || need_sync_content || content FROM sheets "
                                  "ORDER BY guid")
                               .join("|");
    EXPECT_FALSE(db().process_conflict("a"));

    // Inside a caller's transaction the failed copy leaves the caller's own
    // work in place.
    db().begin_transaction();
    exec("UPDATE sheets SET rank = 7 WHERE guid = 'b'");
    // The failure must undo only the copy's own writes. Rolling back the whole transaction would
    // also lose rank 7, which is checked both before and after the caller ends it.
    EXPECT_FALSE(db().process_conflict("a"));
    EXPECT_EQ(field("b", "rank"), "7");
    db().end_transaction();
    EXPECT_EQ(field("b", "rank"), "7");
    // Takes back the caller's change, so that the final comparison with the snapshot can only
    // differ through traces of the failed copies.
    exec("UPDATE sheets SET rank = 1 WHERE guid = 'b'");
    EXPECT_EQ(
        column("SELECT guid || rank || need_sync || need_sync_content || content FROM sheets ORDER BY guid").join("|"),
        before);
}

} // namespace

} // namespace sheet_sync_test
