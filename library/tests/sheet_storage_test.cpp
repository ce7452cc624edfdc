/*
 * Runs the sheet storage of a library database against real SQL. A test seeds rows through the
 * static helpers, calls the database method under test and reads single columns back with the
 * fixture's field and scalar, so what gets checked is the stored state and not just return values.
 * Two columns carry most of the rules: need_sync is the state of the sheet itself (0 synced, 1
 * changed, 2 new, negative for deleted) and need_sync_content the state of its text. The sections
 * follow a sheet's life: snapshot rule, saving, creating, loading, moving, deleting. The SQL,
 * triggers and RAISE included, is SQLite's.
 */
#include "library/database.h"
#include "library/sheet_storage.h"
#include "library/sheets.h"
#include "library/tests/library_fixture.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>
#include <utility>

// Its own namespace: the tests of a folder share translation units.
namespace sheet_storage_test {

namespace {

// One row of the sheets table as a test lays it out.
struct Row {
    QString guid;
    // "0" is the inbox. The tests also use "1" for the trash and "2" for a guide; other values are
    // guids of rows in the groups table, or free names where no group row is needed.
    QString folder = "0";
    // Lower ranks are listed first and may be negative, since a new sheet goes to the top by
    // taking a rank below the ones in use.
    int rank = 0;
    // 0 is synced, 1 a change to send, 2 a sheet the server does not have yet. Negative values
    // mark a deleted row that stays until the server has been told; the listings leave it out.
    int need_sync = 0;
    // 0 is nothing to do, 1 a local text to upload, 2 a server text still to be fetched. 4 is what
    // sheet_toobig sets, and saving over it is treated like saving over 2.
    int need_sync_content = 0;
    QString content = "text";
    // Seconds since the epoch. With 0 the loaded sheet reports its creation time instead.
    int64_t update_time = 1000;
    int64_t create_time = 500;
    bool fav = false;
    bool pin = false;
};

// Gives the tests short ways to lay out rows. The add helpers write with plain SQL and bypass the
// storage code, so a test can start from states that the public methods would not produce in one
// call.
class SheetStorage : public LibraryTest
{
protected:
    // The base has to run first, because db() belongs to the fixture it prepares.
    void SetUp() override
    {
        LibraryTest::SetUp();
        database = &db();
    }

    // Columns without a Row field get fixed values that the tests count on: version 3, text
    // version 7, get_api_ver 1 and original_rank 0. That is why version() and sheet_exists() are
    // expected to give 7 further down. The folder is bound twice, so original_folder starts out
    // equal to folder.
    static void add(const Row &r)
    {
        exec("INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
             "need_sync_content, content, update_time, create_time, fav, pin, version, version_content, "
             "get_api_ver) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, 3, 7, 1)",
             {r.guid,
              r.folder,
              r.folder,
              QString::number(r.rank),
              QString::number(r.need_sync),
              QString::number(r.need_sync_content),
              r.content,
              QString::number(r.update_time),
              QString::number(r.create_time),
              r.fav ? "1" : "0",
              r.pin ? "1" : "0"});
    }

    // The guid doubles as the title. Groups start out selected, which lets the trash test see that
    // emptying the trash clears the selection.
    static void add_group(const QString &guid, const QString &parent, int need_sync = 0, int can_delete = 1)
    {
        exec("INSERT INTO groups (guid, parent_folder, title, can_delete, need_sync, selected) VALUES "
             "(?, ?, ?, ?, ?, 1)",
             {guid, parent, guid, QString::number(can_delete), QString::number(need_sync)});
    }

    // Leaves need_sync out and sets the word count to 1 whatever the content, so a test that
    // checks a real word count must let the storage code write the snapshot.
    static void add_snapshot(const QString &sheet, const QString &guid, int64_t time, const QString &content = "old")
    {
        exec("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) VALUES (?, ?, ?, "
             "1, ?)",
             {guid, sheet, content, QString::number(time)});
    }

    int snapshot_count(const QString &sheet)
    {
        return scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid = ?", {sheet}).toInt();
    }

    // Keeps the order of the list, so one comparison checks both which sheets were found and how
    // they were sorted.
    static QStringList guids(const TkqSheetList &sheets)
    {
        QStringList result;
        for (const TkqSheetPtr &s : sheets)
            result << s->guid();
        return result;
    }

    TkqDB *database = nullptr;
};

// A text of n "a" with the first `changed` characters replaced by c and the
// `extra` characters from position 150 on replaced by "b".
QString text_with(int changed, QChar c = 'c', int extra = 0)
{
    // The length stays 300, so a length difference in a test comes from what that test appends.
    // With `changed` up to 150 the two edited regions do not overlap and the edits add up: 20
    // changed and 15 extra characters make 35 differences from the plain text.
    QString t(300, 'a');
    for (int i = 0; i < changed; ++i)
        t[i] = c;
    for (int i = 0; i < extra; ++i)
        t[150 + i] = 'b';
    return t;
}

} // namespace

// ---- The snapshot rule --------------------------------------------------------

TEST(HistorySnapshotRule, DecidesByTheFirstMatchingLine)
{
    // The newest snapshot in each case: 300 times "a". The first number given to text_with is
    // therefore the distance of a text from the snapshot.
    const QString s = text_with(0);
    struct Case {
        const char *name;
        // The text being replaced and the text replacing it.
        QString a, b;
        // Seconds. The cases come in pairs around a limit, such as 10800 and 10801 for three
        // hours, because the limit itself does not count as passed yet.
        int64_t elapsed;
        // Expected answer. The order of the rules matters: in the first case the length changes by
        // 290, which would keep a snapshot, yet the previous text is already the newest one and
        // that rule wins. The e in the case names is the distance from the snapshot, as in 20 + 15
        // = 35; the larger it is, the shorter the wait before a snapshot is kept.
        bool keep;
    } cases[] = {
        {"previous text is the newest snapshot", s, QString(10, 'z'), 100000, false},
        {"length changed by 31", text_with(20), text_with(20) + QString(31, 'x'), 0, true},
        {"length changed by 30", text_with(20), text_with(20) + QString(30, 'x'), 0, false},
        {"more than 50 edits", text_with(20), text_with(20, 'c', 51), 0, true},
        {"quick small edit", text_with(20), text_with(20, 'c', 5), 29, false},
        {"close to the snapshot", text_with(9), text_with(9, 'c', 40), 100000, false},
        {"far from the snapshot", text_with(70), text_with(70, 'c', 35), 30, true}, // e = 105
        {"e 35 after three hours", text_with(20), text_with(20, 'c', 15), 10801, true},
        {"e 35 at three hours", text_with(20), text_with(20, 'c', 15), 10800, false},
        {"e 55 after an hour", text_with(20), text_with(20, 'c', 35), 3601, true},
        {"e 55 at an hour", text_with(20), text_with(20, 'c', 35), 3600, false},
        {"e 75 after half an hour", text_with(40), text_with(40, 'c', 35), 1801, true},
        {"e 75 at half an hour", text_with(40), text_with(40, 'c', 35), 1800, false},
        {"e 95 after ten minutes", text_with(60), text_with(60, 'c', 35), 601, true},
        {"e 95 at ten minutes", text_with(60), text_with(60, 'c', 35), 600, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(need_history_snapshot(c.a, c.b, c.elapsed, s), c.keep) << c.name;
}

// ---- Saving -------------------------------------------------------------------

TEST_F(SheetStorage, SavingMarksTheTextForUploadUnlessNewOrGuide)
{
    // A guid that saving treats as a guide, just as it does the "introduction-" prefix. Its row
    // starts with need_sync 1, so the missing upload mark cannot come from the sheet being new.
    const QString guide = "e23acc04-7456-429e-800f-923e4a82ee01";
    add({.guid = "new", .need_sync = 2});
    add({.guid = "synced", .need_sync = 0});
    add({.guid = "introduction-1", .need_sync = 0});
    add({.guid = guide, .need_sync = 1});
    // A new sheet has no server text to collide with, so even state 4 leads to a plain save and is
    // cleared.
    add({.guid = "new-too-big", .need_sync = 2, .need_sync_content = 4});
    const TDateTime when = unix_to_datetime(1700000000);
    for (const QString &guid : QStringList{"new", "synced", "introduction-1", guide, "new-too-big"}) {
        bool written = false;
        // Filled beforehand to show that a save without a conflict leaves both outputs as they
        // were.
        QString copy_guid = "x", copy_text = "x";
        // The return value says whether a conflict copy was made, not whether the save worked;
        // success is reported through written.
        EXPECT_FALSE(database->update_sheet_content(guid, "edited", when, 4, 9, written, copy_guid, copy_text));
        EXPECT_TRUE(written) << guid.toStdString();
        EXPECT_EQ(copy_guid, "x");
        EXPECT_EQ(field(guid, "content"), "edited");
        EXPECT_EQ(field(guid, "update_time"), "1700000000");
        EXPECT_EQ(field(guid, "pos"), "4");
        EXPECT_EQ(field(guid, "scroll_pos"), "9");
    }
    EXPECT_EQ(field("new", "need_sync_content"), "0");
    EXPECT_EQ(field("new-too-big", "need_sync_content"), "0");
    // The one row of the five that is neither new nor a guide, and so the one whose text is marked
    // for upload.
    EXPECT_EQ(field("synced", "need_sync_content"), "1");
    EXPECT_EQ(field("introduction-1", "need_sync_content"), "0");
    EXPECT_EQ(field(guide, "need_sync_content"), "0");
}

// A server text is waiting for this sheet while the user saves an older line of edits. Neither may
// be lost, so the user's text moves to a new sheet and the original goes back to waiting for the
// server.
TEST_F(SheetStorage, SavingOverAWaitingServerTextMakesAConflictCopy)
{
    // Both states must end the same way. The tables are emptied at the start of a round because
    // the guids and the snapshot counts are reused.
    for (int state : {2, 4}) {
        SCOPED_TRACE(state);
        exec("DELETE FROM sheets");
        exec("DELETE FROM sheets_history");
        add({.guid = "a",
             .folder = "f",
             .rank = 3,
             .need_sync = 0,
             .need_sync_content = state,
             .content = "server",
             .update_time = 800,
             .create_time = 700});
        // Sits right after "a", so it has to move down to make room for the copy, and being
        // renumbered is a change to send. "gone" has the same rank but is deleted and must stay
        // put.
        add({.guid = "below", .folder = "f", .rank = 4, .need_sync = 0});
        add({.guid = "gone", .folder = "f", .rank = 4, .need_sync = -3});
        add_snapshot("a", "h1", 600, "older text");

        bool written = false;
        QString copy_guid, copy_text;
        // True here means that the text went into a copy; written is true as well, because the
        // text was stored.
        EXPECT_TRUE(
            database->update_sheet_content("a", "mine", unix_to_datetime(900), 1, 2, written, copy_guid, copy_text));
        EXPECT_TRUE(written);
        ASSERT_FALSE(copy_guid.isEmpty());
        // The copy opens with a line telling where it came from; the user's text follows after an
        // empty line, unchanged.
        EXPECT_TRUE(copy_text.startsWith("%% Copy of the sheet edited on \"")) << copy_text.toStdString();
        EXPECT_TRUE(copy_text.endsWith("\n\nmine"));

        EXPECT_EQ(field(copy_guid, "content"), copy_text);
        EXPECT_EQ(field(copy_guid, "need_sync"), "2");
        EXPECT_EQ(field(copy_guid, "rank"), "5");
        // Also after state 4: the row ends up empty and marked for fetching, so the text "server"
        // held until now is dropped in favour of a new download. Rank and creation time survive.
        EXPECT_EQ(field("a", "need_sync_content"), "2");
        EXPECT_EQ(field("a", "content"), "");
        EXPECT_EQ(field("a", "rank"), "3");
        EXPECT_EQ(field("a", "create_time"), "700");
        EXPECT_EQ(field("below", "rank"), "5");
        EXPECT_EQ(field("below", "need_sync"), "1");
        // A deleted row is left where it was and stays deleted.
        EXPECT_EQ(field("gone", "rank"), "4");
        EXPECT_EQ(field("gone", "need_sync"), "-3");
        // The copy takes the history along and adds no snapshot of its own.
        EXPECT_EQ(snapshot_count(copy_guid), 1);
        // The original keeps its snapshot too: the history is duplicated for the copy, not moved
        // to it.
        EXPECT_EQ(snapshot_count("a"), 1);
    }
}

// A download can replace a row while its sheet is open in an editor. The base, the text the edit
// started from, reveals this: if it differs from what the row holds now, writing over the row
// would lose the download, so the edit goes to a copy.
TEST_F(SheetStorage, SavingAnEditWhoseBaseWasReplacedMakesAConflictCopy)
{
    const QString guide = "e23acc04-7456-429e-800f-923e4a82ee01";
    struct Case {
        QString guid;
        int need_sync;
        int need_sync_content;
        // Without a base there is nothing to compare and the save overwrites the row, as the
        // "no-base" case shows.
        std::optional<QString> base;
        bool copy;
    };
    // The row holds "downloaded"; the edit grew from "loaded" unless the
    // base says otherwise.
    const QList<Case> cases = {
        {"synced", 0, 0, QString("loaded"), true},
        {"metadata-pending", 1, 0, QString("loaded"), true},
        {"same-base", 0, 0, QString("downloaded"), false},
        {"no-base", 0, 0, std::nullopt, false},
        {"new", 2, 0, QString("loaded"), false},
        {guide, 0, 0, QString("loaded"), false},
        // An unsynced local text is no download: replaced as before.
        {"edited-elsewhere", 0, 1, QString("loaded"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.guid.toStdString());
        exec("DELETE FROM sheets");
        // fav and pin are set so that a reset of either during the conflict would show in the kept
        // columns below.
        add({.guid = c.guid,
             .folder = "f",
             .rank = 3,
             .need_sync = c.need_sync,
             .need_sync_content = c.need_sync_content,
             .content = "downloaded",
             .update_time = 800,
             .fav = true,
             .pin = true});
        bool written = false;
        QString copy_guid, copy_text;
        EXPECT_EQ(database->update_sheet_content(
                      c.guid, "mine", unix_to_datetime(900), 1, 2, written, copy_guid, copy_text, c.base),
                  c.copy);
        // True on both paths: the text is stored either in the row or in its copy.
        EXPECT_TRUE(written);
        if (!c.copy) {
            EXPECT_EQ(field(c.guid, "content"), "mine");
            // Counts rows as well, since a copy made beside a correct overwrite would not show in
            // the content.
            EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "1");
            continue;
        }
        EXPECT_TRUE(copy_text.endsWith("\n\nmine"));
        EXPECT_EQ(field(copy_guid, "content"), copy_text);
        EXPECT_EQ(field(copy_guid, "need_sync"), "2");
        // The sheet stays as the download left it, with nothing to fetch.
        const QList<std::pair<QString, QString>> kept = {{"content", "downloaded"},
                                                         {"update_time", "800"},
                                                         {"need_sync", QString::number(c.need_sync)},
                                                         {"need_sync_content", "0"},
                                                         {"version", "3"},
                                                         {"version_content", "7"},
                                                         {"fav", "1"},
                                                         {"pin", "1"},
                                                         {"get_api_ver", "1"},
                                                         {"rank", "3"}};
        // The expected versions 3 and 7 are the ones add writes. Making the copy must leave them
        // alone, or the row would no longer match the download it holds.
        for (const auto &[column, value] : kept)
            EXPECT_EQ(field(c.guid, column), value) << column.toStdString();
    }
}

TEST_F(SheetStorage, SavingKeepsThePreviousTextAsSnapshotByTheRule)
{
    const QString first = "The first version of a sheet that is long enough.";
    // The surrounding blanks are there to show that a snapshot stores the trimmed text.
    add({.guid = "s", .content = "  " + first + "\n", .update_time = 5000});
    const QString rewritten = "Something else entirely, written over the whole first version of it.";

    // The shorter overload without the output arguments; false again means that no conflict copy
    // was made.
    ASSERT_FALSE(database->update_sheet_content("s", rewritten, unix_to_datetime(6000), 0, 0));
    ASSERT_EQ(snapshot_count("s"), 1);
    EXPECT_EQ(scalar("SELECT content FROM sheets_history WHERE sheet_guid = 's'"), first); // trimmed
    // The snapshot carries the time its text was last changed, 5000, and not the time of the save
    // that replaced it, 6000.
    EXPECT_EQ(scalar("SELECT update_time FROM sheets_history WHERE sheet_guid = 's'"), "5000");
    // Counted from the text by the storage code: the sentence has ten words.
    EXPECT_EQ(scalar("SELECT word_count FROM sheets_history WHERE sheet_guid = 's'"), "10");
    EXPECT_EQ(scalar("SELECT need_sync FROM sheets_history WHERE sheet_guid = 's'"), "");

    // Five characters changed soon after the newest snapshot: nothing kept.
    ASSERT_FALSE(database->update_sheet_content("s", rewritten + "12345", unix_to_datetime(6010), 0, 0));
    EXPECT_EQ(snapshot_count("s"), 1);

    // A previous text of three characters is never kept.
    add({.guid = "short", .content = "abc"});
    // The text grows by 197 characters, far past the limit of 30, so it is the shortness of the
    // previous text that prevents a snapshot.
    ASSERT_FALSE(database->update_sheet_content("short", QString(200, 'x'), unix_to_datetime(6000), 0, 0));
    EXPECT_EQ(snapshot_count("short"), 0);
}

TEST_F(SheetStorage, SnapshotsAreCappedDroppingTheOldest)
{
    // This text is to become the snapshot that exceeds the cap. Its time, 9000, tells it apart
    // from the seeded ones, which share the time 1000.
    add({.guid = "s", .content = QString(50, 'q'), .update_time = 9000});
    // Fills the history exactly to the cap, so the next snapshot must push one out.
    for (int i = 0; i < kMaxSheetSnapshots; ++i)
        add_snapshot("s", QString("h%1").arg(i), 1000, QString(50, QChar('a' + i % 20)));
    // The length goes from 50 to 200, a change big enough for the rule to keep the previous text.
    ASSERT_FALSE(database->update_sheet_content("s", QString(200, 'z'), unix_to_datetime(9500), 0, 0));
    EXPECT_EQ(snapshot_count("s"), kMaxSheetSnapshots);
    // Equal times: the first inserted goes.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE guid = 'h0'"), "0");
    // h1 still being there shows that just one snapshot was dropped and not a whole batch.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE guid = 'h1'"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE update_time = 9000"), "1");
}

TEST_F(SheetStorage, FailedSavesReportOnlyThroughTheFlags)
{
    // Set to true before the failing calls, so the checks show that the call itself resets it.
    bool written = true;
    // "Sheet not found while saving content".
    EXPECT_FALSE(database->update_sheet_content("missing", "x", unix_to_datetime(1), 0, 0, written));
    EXPECT_FALSE(written);
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "0");

    // "Sheet content update failed": the write changes no row.
    add({.guid = "s", .content = QString(40, 'a')});
    // RAISE(IGNORE) makes SQLite skip the row without an error. The statement succeeds with no row
    // changed, which a check for SQL errors alone would miss.
    exec("CREATE TRIGGER block_update BEFORE UPDATE ON sheets BEGIN SELECT RAISE(IGNORE); END");
    written = true;
    EXPECT_FALSE(database->update_sheet_content("s", QString(100, 'b'), unix_to_datetime(2000), 0, 0, written));
    EXPECT_FALSE(written);
    // No snapshot may be left for a text that was not replaced.
    EXPECT_EQ(snapshot_count("s"), 0);
    exec("DROP TRIGGER block_update");

    // A failing snapshot rolls the text back too.
    exec("CREATE TRIGGER block_history BEFORE INSERT ON sheets_history BEGIN SELECT RAISE(ABORT, "
         "'full'); END");
    written = true;
    // By the time the snapshot fails, the text may already be written in the same transaction.
    // RAISE(ABORT) gives a real error here, and text and upload mark must both be back at their
    // old values.
    EXPECT_FALSE(database->update_sheet_content("s", QString(100, 'b'), unix_to_datetime(2000), 0, 0, written));
    EXPECT_FALSE(written);
    EXPECT_EQ(field("s", "content"), QString(40, 'a'));
    EXPECT_EQ(field("s", "need_sync_content"), "0");
    // The lock and the connection are free again.
    exec("DROP TRIGGER block_history");
    // The same save again, now without the trigger. A transaction left open or a lock still held
    // by the failed attempt would make it fail.
    EXPECT_FALSE(database->update_sheet_content("s", QString(100, 'b'), unix_to_datetime(2000), 0, 0, written));
    EXPECT_TRUE(written);
}

// SQLite does not allow a BEGIN inside an open transaction on the same connection, so the save has
// to take part in the caller's transaction instead of opening one of its own.
TEST_F(SheetStorage, SavingWorksInsideACallersTransaction)
{
    add({.guid = "s", .content = "abc"});
    database->begin_transaction();
    bool written = false;
    database->update_sheet_content("s", "inside", unix_to_datetime(10), 0, 0, written);
    database->end_transaction();
    EXPECT_TRUE(written);
    EXPECT_EQ(field("s", "content"), "inside");
}

// ---- Creating -----------------------------------------------------------------

TEST_F(SheetStorage, NewSheetsGoToTheTopOfTheFolder)
{
    // With the second argument false, the rank and the reference guid after it play no part and
    // the sheet goes to the top.
    const QString first = database->new_sheet_with_group("folder", false, 0, "", "one", true);
    const QString second = database->new_sheet_with_group("folder", false, 0, "", "two", false);
    // The length of a guid in text form with hyphens and without braces.
    ASSERT_EQ(first.size(), 36);
    // The first sheet of an empty folder gets -1, the next one -2. Going below the lowest rank
    // puts a sheet on top without renumbering the others, so nothing else has to be sent.
    EXPECT_EQ(field(first, "rank"), "-1");
    EXPECT_EQ(field(second, "rank"), "-2");
    EXPECT_EQ(field(first, "need_sync"), "2");
    // Sheets made here get 2, unlike the rows from add, which have 1.
    EXPECT_EQ(field(first, "get_api_ver"), "2");
    EXPECT_EQ(field(first, "fav"), "1");
    EXPECT_EQ(field(first, "original_folder"), "folder");
    TkqSheetList list;
    // Sort type 0 goes by rank, lowest first, so the second sheet leads with -2.
    EXPECT_EQ(database->load_sheets_of_group("folder", 0, false, list), 2);
    EXPECT_EQ(guids(list), QStringList({second, first}));

    // This overload is for imports: rank and both times are taken as given instead of being worked
    // out.
    const QString imported = database->new_sheet_with_group("folder", 7, "imported", false, 100, 200);
    EXPECT_EQ(field(imported, "rank"), "7");
    EXPECT_EQ(field(imported, "create_time"), "100");
    EXPECT_EQ(field(imported, "update_time"), "200");
    // A new sheet needs no separate upload mark for its text.
    EXPECT_EQ(field(imported, "need_sync_content"), "0");
}

TEST_F(SheetStorage, PreferredPlaceFollowsTheReferenceSheet)
{
    add({.guid = "four", .folder = "f", .rank = 4, .need_sync = 0, .update_time = 10});
    // Shares rank 5 with the reference. To get the new sheet directly after "ref", this one has to
    // give way as well, although its rank is not above 5.
    add({.guid = "other5", .folder = "f", .rank = 5, .need_sync = 0, .update_time = 10});
    add({.guid = "ref", .folder = "f", .rank = 5, .need_sync = 0, .update_time = 10});
    add({.guid = "deleted6", .folder = "f", .rank = 6, .need_sync = -3, .update_time = 10});
    add({.guid = "deleted5", .folder = "f", .rank = 5, .need_sync = -3, .update_time = 10});

    // Asks for the place after "ref" at rank 5, which gives the new sheet 5 + 1 = 6.
    const QString added = database->new_sheet_with_group("f", true, 5, "ref", "new text", false);
    ASSERT_FALSE(added.isEmpty());
    EXPECT_EQ(field(added, "rank"), "6");
    EXPECT_EQ(field("other5", "rank"), "6");
    // Renumbering changes a synced sheet, so it has to be sent. "ref" keeps its rank and stays
    // unmarked.
    EXPECT_EQ(field("other5", "need_sync"), "1");
    EXPECT_EQ(field("ref", "rank"), "5");
    EXPECT_EQ(field("ref", "need_sync"), "0");
    // Deleted rows are neither renumbered nor brought back.
    EXPECT_EQ(field("deleted5", "need_sync"), "-3");
    EXPECT_EQ(field("deleted5", "rank"), "5");
    EXPECT_EQ(field("deleted6", "rank"), "6");

    TkqSheetList list;
    database->load_sheets_of_group("f", 0, false, list);
    // The new sheet and "other5" both have rank 6 now; the listing puts the new one first.
    EXPECT_EQ(guids(list), QStringList({"four", "ref", added, "other5"}));

    // Room is made below: the sheets from the new rank on move down, new
    // ones stay new.
    add({.guid = "new7", .folder = "f", .rank = 7, .need_sync = 2});
    // Rank 6 is taken this time, so the sheets from 6 on move: the one added before goes from 6 to
    // 7, and "new7" from 7 to 8.
    const QString next = database->new_sheet_with_group("f", true, 5, "ref", "again", false);
    EXPECT_EQ(field(next, "rank"), "6");
    EXPECT_EQ(field(added, "rank"), "7");
    EXPECT_EQ(field("new7", "rank"), "8");
    EXPECT_EQ(field("new7", "need_sync"), "2");
    // Inside the range that moved, yet unchanged, because deleted rows are passed over.
    EXPECT_EQ(field("deleted6", "rank"), "6");
}

// ---- Loading ------------------------------------------------------------------

TEST_F(SheetStorage, FolderListingOrdersAndBuildsObjects)
{
    // Rank, update time and creation time are chosen so that the sort types give different orders.
    // "a" has no update time and is sorted by its creation time, 400, which makes it the latest.
    add({.guid = "b", .folder = "f", .rank = 2, .content = "Beta", .update_time = 300, .create_time = 100});
    add({.guid = "a", .folder = "f", .rank = 3, .content = "Alpha", .update_time = 0, .create_time = 400});
    add({.guid = "c",
         .folder = "f",
         .rank = 1,
         .need_sync_content = 2,
         .content = "Gamma",
         .update_time = 200,
         .create_time = 300,
         .pin = true});
    // Deleted, and first by rank if it were listed. The count of 3 below shows that it is left
    // out.
    add({.guid = "x", .folder = "f", .rank = 0, .need_sync = -1});
    struct Case {
        // As the orders show: 0 is rank, 1 latest update first, 2 oldest creation first, 3 newest
        // creation first.
        int sort_type;
        // Puts pinned sheets ahead of the sort order. For sort type 1 the pinned "c" moves from
        // last place to first, and the other two keep their order.
        bool pin;
        QStringList order;
    } cases[] = {
        {0, false, {"c", "b", "a"}},
        {1, false, {"a", "b", "c"}},
        {2, false, {"b", "c", "a"}},
        {3, false, {"a", "c", "b"}},
        {1, true, {"c", "a", "b"}},
    };
    for (const Case &c : cases) {
        TkqSheetList list;
        EXPECT_EQ(database->load_sheets_of_group("f", c.sort_type, c.pin, list), 3);
        EXPECT_EQ(guids(list), c.order) << c.sort_type << c.pin;
    }
    const TkqSheetPtr a = database->get_single_sheet("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->content(), "Alpha");
    EXPECT_TRUE(a->content_ready());
    EXPECT_EQ(a->update_time(), unix_to_datetime(400)); // no update time: the creation time
    EXPECT_EQ(a->version(), 7);                         // the text version
    EXPECT_EQ(a->group(), "f");
    const TkqSheetPtr c = database->get_single_sheet("c");
    // need_sync_content is 2: the text is still to be fetched, so what the row holds is not ready
    // to be shown.
    EXPECT_FALSE(c->content_ready());
    EXPECT_TRUE(c->pin());
    // A deleted row gives a null pointer, as if it did not exist.
    EXPECT_FALSE(database->get_single_sheet("x"));
}

// The listings read their rows straight from the statement; every field
// must come out as the single read (the text convention) gives it, odd
// stored values included.
TEST_F(SheetStorage, ListingsReadEveryFieldAsTheSingleReadDoes)
{
    add({.guid = "plain",
         .folder = "f",
         .rank = 2,
         .content = "# Title\nbody",
         .update_time = 300,
         .create_time = 100,
         .fav = true,
         .pin = true});
    add({.guid = "empty",
         .folder = "f",
         .rank = 1,
         .need_sync_content = 2,
         .content = "",
         .update_time = 0,
         .create_time = 400});
    add({.guid = "odd", .folder = "f", .rank = 3});
    // Longer than a listing reads, with characters of two, three and four
    // bytes where the listing cuts it.
    QString long_text = "# Long\n" + QString(TkqSheet::kListedTextChars - 12, QChar(0xe9));
    // The text before this has kListedTextChars - 5 characters: 7 for the heading line and the
    // rest two-byte ones. Counted in UTF-16 units, the limit then falls inside the second emoji,
    // between the halves of a surrogate pair.
    long_text += QString::fromUtf8("\u20ac\U0001F600\u20ac\U0001F600 and the end");
    add({.guid = "long", .folder = "f", .rank = 4, .content = long_text, .update_time = 200});
    // A text that is no number, a number past 32 bits, a fraction, NULLs.
    exec("UPDATE sheets SET rank = '12abc', original_rank = 5000000000, pos = 1.5, scroll_pos = NULL, "
         "used_ai = ' 7', version_content = -4, update_time = NULL, content = NULL WHERE guid = 'odd'");
    // "odd" gets a tag of its own, so the listing for t1 has three sheets and the one for both
    // tags has four.
    for (const QString guid : {"plain", "empty", "odd", "long"})
        exec("INSERT INTO sheet_tags (sheet_guid, tag_guid) VALUES (?, ?)", {guid, guid == "odd" ? "t2" : "t1"});
    // Takes the single read as the reference. An ASSERT in a lambda leaves just the lambda, so the
    // loop goes on with the next sheet.
    auto same_fields = [&](const TkqSheetPtr &listed) {
        const TkqSheetPtr single = database->get_single_sheet(listed->guid());
        ASSERT_TRUE(single) << listed->guid().toStdString();
        // Comparing tuples covers the fields in one check. content() is part of it, so a sheet
        // listed with the start of its text must still deliver the whole.
        const auto fields = [](const TkqSheet &s) {
            return std::make_tuple(s.guid(),
                                   s.group(),
                                   s.original_group(),
                                   s.rank(),
                                   s.original_rank(),
                                   s.pos(),
                                   s.scroll_pos(),
                                   s.version(),
                                   s.update_time(),
                                   s.create_time(),
                                   s.used_ai(),
                                   s.fav(),
                                   s.pin(),
                                   s.content_ready(),
                                   s.content(),
                                   s.empty());
        };
        EXPECT_EQ(fields(*listed), fields(*single)) << listed->guid().toStdString();
    };
    // Both ways of listing have to give the same fields; Start differs only in how much text is
    // read at first.
    for (const TkqListedText text : {TkqListedText::Whole, TkqListedText::Start}) {
        for (int sort_type = 0; sort_type <= 3; ++sort_type) {
            TkqSheetList list;
            EXPECT_EQ(database->load_sheets_of_group("f", sort_type, true, list, text), 4);
            for (const TkqSheetPtr &sheet : list)
                same_fields(sheet);
        }
        TkqSheetList all;
        database->load_all_sheets(false, true, false, nullptr, all, QString(), QString(), text);
        // Unlike the folder listing, this one does not fall back to the creation time: "empty" has
        // the update time 0 and "odd" has NULL, which SQLite sorts below 0, so they come last.
        EXPECT_EQ(guids(all), QStringList({"plain", "long", "empty", "odd"})); // no time last
        for (const TkqSheetPtr &sheet : all)
            same_fields(sheet);
        // Tag listings: one tag, and several.
        for (const auto &[tags, count] :
             {std::pair{TkqStringArray{"t1"}, 3}, std::pair{TkqStringArray{"t1", "t2"}, 4}}) {
            TkqSheetList tagged;
            // A sheet with one of the tags is enough. No sheet here has both, so requiring both
            // would give 0 instead of 4.
            EXPECT_EQ(database->load_sheets_with_tags(tags, {}, tagged, true, text), count);
            for (const TkqSheetPtr &sheet : tagged)
                same_fields(sheet);
        }
    }
    const TkqSheetPtr odd = database->get_single_sheet("odd");
    // "12abc" is read as 0 and not as its leading 12, and 5000000000 does not fit 32 bits and
    // becomes 0 too instead of wrapping around.
    EXPECT_EQ(odd->rank(), 0);
    EXPECT_EQ(odd->original_rank(), 0);
    EXPECT_EQ(odd->version(), -4);
    EXPECT_TRUE(odd->empty());
}

// A listed sheet holds only the start of a long text; every use of the text
// gets all of it, and the summary is the one of the whole text, read without
// the rest of a text longer than the summary shows.
TEST_F(SheetStorage, ListedSheetsUseTheirWholeText)
{
    // 10 characters of heading and 8000 more, longer than both a listed start and what a summary
    // shows.
    const QString start = "# Heading\n" + QString(8000, QLatin1Char('w'));
    add({.guid = "long", .folder = "f", .content = start + "the end"});
    TkqSheetList list;
    database->load_sheets_of_group("f", 0, true, list, TkqListedText::Start);
    ASSERT_EQ(list.size(), 1);
    TkqSheet &listed = *list.first();
    ASSERT_TRUE(listed.content_is_prefix());
    // Built by hand with the whole text and no listing involved, as the reference for the summary.
    TkqSheet whole("long", "f", "f", 0, 0, 0, 0, 0, 0, 0, false, false, false);
    whole.set_loaded_content(start + "the end");
    // An ASSERT, because the loop below uses the same index on both summaries.
    ASSERT_EQ(listed.summary().size(), whole.summary().size());
    for (qsizetype i = 0; i < whole.summary().size(); ++i) {
        EXPECT_EQ(listed.summary().at(i).text, whole.summary().at(i).text);
        EXPECT_EQ(listed.summary().at(i).bold, whole.summary().at(i).bold);
    }
    EXPECT_TRUE(listed.content_is_prefix()); // the summary read no more

    // The first use of the full text reads it from the row, so the listed sheet must still find
    // its row in the database.
    EXPECT_EQ(listed.content(), start + "the end");

    // An edit saved over the row it was listed from, not a conflict copy.
    TkqSheetList again;
    // Listed afresh, because the first object has its whole text by now and would no longer test
    // an edit on a mere start.
    database->load_sheets_of_group("f", 0, true, again, TkqListedText::Start);
    TkqSheet &edited = *again.first();
    ASSERT_TRUE(edited.content_is_prefix());
    // Saving compares the text the edit began from with the row. If the start were taken as that
    // text, it would differ from the stored one and the save would end in a conflict copy.
    edited.real_edited(start + "the new end", 0);
    EXPECT_TRUE(edited.try_save_content());
    EXPECT_EQ(field("long"), start + "the new end");
    // A second row would be that copy.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "1");
}

// The text order of listed sheets is the order of their whole texts, and it
// reads a text only when the starts do not decide.
TEST_F(SheetStorage, ListedSheetsSortByTheirWholeTexts)
{
    // Exactly as long as a listed start, so texts 0, 1, 2 and 7 cannot be told apart by their
    // first kListedTextChars characters.
    const QString same(TkqSheet::kListedTextChars, QLatin1Char('m'));
    const QStringList texts = {same + "b", same + "a", same, same.left(100), "zebra" + same, "", "abc", same + "a"};
    // The creation times rise with the index, so of the equal texts 1 and 7 the latter is the
    // newer and comes first.
    for (int i = 0; i < texts.size(); ++i)
        add({.guid = QString::number(i), .folder = "f", .content = texts.at(i), .create_time = 100 + i});
    TkqSheetList list;
    database->load_sheets_of_group("f", kSortByCreateTime, false, list, TkqListedText::Start);
    sort_sheet_list(list, kSortByText, false);
    // Equal texts: the newer first.
    EXPECT_EQ(guids(list), QStringList({"5", "6", "3", "2", "7", "1", "0", "4"}));
    // "4" begins with "z", which settles its place at once, so its rest is never read. 0, 1 and 7
    // share their start and needed their whole texts to be put in order.
    for (const TkqSheetPtr &sheet : list)
        EXPECT_EQ(sheet->content_is_prefix(), sheet->guid() == "4") << sheet->guid().toStdString();
}

// The row changed after the listing: the text read is the row's, and so is
// the summary; a row gone gives no text, never the start alone.
TEST_F(SheetStorage, ListedSheetsReadTheRowAsItIsNow)
{
    // Longer than the summary reads.
    const QString tail(8000, QLatin1Char('t'));
    add({.guid = "changed", .folder = "f", .rank = 1, .content = "Before\n" + tail});
    add({.guid = "gone", .folder = "f", .rank = 2, .content = "Gone\n" + tail});
    TkqSheetList list;
    database->load_sheets_of_group("f", 0, true, list, TkqListedText::Start);
    ASSERT_EQ(guids(list), QStringList({"changed", "gone"}));
    // Asks for the summary before the row changes, so the later check also shows that a summary
    // made earlier is not kept once a different text has been read.
    EXPECT_EQ(list.at(0)->summary().first().text.left(6), "Before");
    exec("UPDATE sheets SET content = 'After' WHERE guid = 'changed'");
    exec("DELETE FROM sheets WHERE guid = 'gone'");
    EXPECT_EQ(list.at(0)->content(), "After");
    EXPECT_EQ(list.at(0)->summary().first().text, "After");
    // The start is still in memory, but handing it out would pass a fragment off as the whole
    // text.
    EXPECT_EQ(list.at(1)->content(), "");
    // Still marked as a start: a read that found no row does not count as having loaded an empty
    // text.
    EXPECT_TRUE(list.at(1)->content_is_prefix());
}

TEST_F(SheetStorage, VirtualListsLeaveOutTrashLockedFoldersAndGuides)
{
    // Two levels inside the trash "1", so being in the trash has to be found through the parents
    // and not just from a sheet's own folder.
    add_group("t1", "1");
    add_group("t2", "t1");
    add_group("locked", "0");
    add_group("it's", "locked"); // a quote in a guid from the server
    add_group("open", "0");
    add({.guid = "in-trash", .folder = "1", .update_time = 10});
    add({.guid = "deep-trash", .folder = "t2", .update_time = 11});
    add({.guid = "locked-sheet", .folder = "locked", .update_time = 12});
    add({.guid = "quoted", .folder = "it's", .update_time = 13});
    add({.guid = "visible", .folder = "open", .content = "apple pie", .update_time = 14, .fav = true});
    add({.guid = "inbox", .folder = "0", .content = "banana", .update_time = 15});
    add({.guid = "introduction-x", .folder = "2", .content = "guide", .update_time = 16});

    TkqSheetList all;
    // Names the upper folder only. "quoted" lies in its subfolder and must be left out all the
    // same.
    const TkqStringArray locked{"locked"};
    // Left of the seven sheets: two are in the trash, two under the locked folder and one is a
    // guide.
    EXPECT_EQ(database->load_all_sheets(false, false, false, &locked, all, "", ""), 2);
    EXPECT_EQ(guids(all), QStringList({"inbox", "visible"}));

    TkqSheetList with_guides;
    // Without a list of locked folders their sheets appear, and the second argument lets the
    // guides in. The trash stays out. The order is latest update first, from 16 down to 12.
    database->load_all_sheets(false, true, false, nullptr, with_guides, "", "");
    EXPECT_EQ(guids(with_guides), QStringList({"introduction-x", "inbox", "visible", "quoted", "locked-sheet"}));

    TkqSheetList favs;
    database->load_all_sheets(true, false, false, &locked, favs, "", "");
    EXPECT_EQ(guids(favs), QStringList({"visible"}));

    TkqSheetList found;
    database->load_all_sheets(false, false, false, &locked, found, "apple", "");
    EXPECT_EQ(guids(found), QStringList({"visible"}));
    TkqSheetList by_guid;
    // The text "banana" does not contain the search word, so the sheet can be found here by its
    // guid alone.
    database->load_all_sheets(false, false, false, &locked, by_guid, "inbox", "inbox");
    EXPECT_EQ(guids(by_guid), QStringList({"inbox"}));

    // Takes no account of locked folders: 4 are the inbox, open and locked sheets. The first
    // argument adds the guide for 5, the second the two in the trash for 7.
    EXPECT_EQ(database->get_sheets_count(false, false), 4);
    EXPECT_EQ(database->get_sheets_count(true, false), 5);
    EXPECT_EQ(database->get_sheets_count(true, true), 7);
    EXPECT_EQ(database->get_sheets_count_of_group("open"), 1);
    EXPECT_TRUE(database->has_trashed_sheets());
}

TEST_F(SheetStorage, LookupsByGuidListGoInSlices)
{
    TkqStringArray wanted;
    // Long enough for the lookup to need several queries. Number 60 is deleted and one guid is
    // unknown, so 119 of 121 can be found; both are left out without making the call fail.
    for (int i = 0; i < 120; ++i) {
        const QString guid = QString("g%1").arg(i);
        add({.guid = guid, .folder = QString("f%1").arg(i % 3), .need_sync = i == 60 ? -3 : 0});
        wanted << guid;
    }
    wanted << "unknown";
    TkqSheetDict sheets;
    ASSERT_TRUE(database->get_sheets_without_content(wanted, sheets));
    EXPECT_EQ(sheets.size(), 119);
    EXPECT_FALSE(sheets.contains("g60"));
    // The last existing sheet, found just when the final, shorter slice is read too. Its folder is
    // f2 because 119 % 3 is 2.
    ASSERT_TRUE(sheets.contains("g119"));
    EXPECT_EQ(sheets.value("g119")->group(), "f2");
    EXPECT_EQ(sheets.value("g119")->content(), "");
    EXPECT_EQ(sheets.value("g119")->version(), 7);

    TkqDict folders;
    ASSERT_TRUE(database->get_sheet_folders(wanted, folders));
    EXPECT_EQ(folders.size(), 119);
    EXPECT_EQ(folders.value("g4"), "f1");

    // A failing slice empties the answer.
    exec("ALTER TABLE sheets RENAME TO sheets_moved");
    // Without the table the query fails. `folders` still holds 119 entries from the call before,
    // so finding it empty shows that a failure clears old results instead of leaving them to be
    // taken for an answer.
    EXPECT_FALSE(database->get_sheet_folders(wanted, folders));
    EXPECT_TRUE(folders.isEmpty());
    exec("ALTER TABLE sheets_moved RENAME TO sheets");
}

TEST_F(SheetStorage, SingleValueLookups)
{
    add({.guid = "s", .content = "body"});
    add({.guid = "d", .need_sync = -3, .content = "deleted body"});
    add_snapshot("s", "h", 1, "history body");
    // Gives the text version of a live sheet, 7 from add, and -1 for a deleted one, so the result
    // is more than a yes or no.
    EXPECT_EQ(database->sheet_exists("s"), 7);
    EXPECT_EQ(database->sheet_exists("d"), -1);
    EXPECT_EQ(database->get_sheet_get_api_ver("s"), 1);
    EXPECT_EQ(database->get_sheet_get_api_ver("none"), 0);
    // Reads the row whatever its sync state, unlike get_single_sheet, which hides deleted sheets.
    EXPECT_EQ(database->get_content_of_sheet("d"), "deleted body");
    EXPECT_EQ(database->get_content_of_sheet("none"), "");
    TkqStringArray contents;
    // Counts the deleted sheet's text as well. With true the snapshots are added: 2 + 1 = 3.
    EXPECT_EQ(database->load_all_contents(false, contents), 2);
    EXPECT_EQ(database->load_all_contents(true, contents), 3);
    EXPECT_TRUE(contents.contains("history body"));
    // "d" is deleted but was in the inbox; being deleted does not make a sheet count as trashed.
    EXPECT_FALSE(database->has_trashed_sheets());
}

TEST_F(SheetStorage, HistoryListsSnapshotsWithTheirSource)
{
    add({.guid = "s", .content = "current words here", .update_time = 900});
    QList<PTkqSheetHistory> history;
    // The current text alone is not a history, so without snapshots the list is empty.
    EXPECT_EQ(database->get_sheet_history("s", history, true), 0);

    add_snapshot("s", "old", 100);
    add_snapshot("s", "newer", 200);
    exec("UPDATE sheets_history SET service_protected = 1 WHERE guid = 'old'");
    // Two entries for one snapshot, of which the later is expected to win, and one with an empty
    // history guid, which must not be attached to a snapshot.
    exec("INSERT INTO service_activity (document_id, history_id, grant_name) VALUES ('s', 'newer', "
         "'first'), ('s', 'newer', 'second'), ('s', '', 'none')");
    // The two snapshots and, in front of them, the current text; the order is newest first.
    EXPECT_EQ(database->get_sheet_history("s", history, true), 3);
    EXPECT_EQ(history[0]->guid, "s");
    // The current state carries the sheet's own guid and cannot be restored, as it is what the
    // sheet already holds.
    EXPECT_FALSE(history[0]->can_be_restored);
    // Counted from the current text, whereas the snapshots bring a stored count.
    EXPECT_EQ(history[0]->word_count, 3);
    EXPECT_EQ(history[0]->update_time_int, 900);
    EXPECT_EQ(history[1]->guid, "newer");
    EXPECT_EQ(history[1]->service_source, "second");
    EXPECT_FALSE(history[1]->service_protected);
    EXPECT_EQ(history[2]->guid, "old");
    EXPECT_TRUE(history[2]->service_protected);
    EXPECT_TRUE(history[2]->can_be_restored);
    EXPECT_EQ(history[2]->service_source, "");
}

// ---- Moving and flags -----------------------------------------------------------

TEST_F(SheetStorage, ToTheTrashAndBack)
{
    add({.guid = "s", .folder = "f", .rank = 3, .need_sync = 0});
    add({.guid = "t", .folder = "1", .rank = -4, .need_sync = 0});
    add({.guid = "n", .folder = "f", .rank = 3, .need_sync = 2});
    add({.guid = "dead", .folder = "f", .rank = 3, .need_sync = -3});

    // The overload with an origin records folder and rank for the way back. In the trash the sheet
    // goes on top: "t" has -4, so it gets -5.
    EXPECT_TRUE(database->update_sheet_group("s", "1", "f", 3));
    EXPECT_EQ(field("s", "folder"), "1");
    EXPECT_EQ(field("s", "rank"), "-5");
    EXPECT_EQ(field("s", "original_folder"), "f");
    EXPECT_EQ(field("s", "original_rank"), "3");
    EXPECT_EQ(field("s", "need_sync"), "1");
    TkqSheetList all;
    database->load_all_sheets(false, true, false, nullptr, all, "", "");
    EXPECT_EQ(guids(all), QStringList({"n"}));

    // The overload without an origin puts the sheet at the given rank. "n" had rank 3 too and
    // makes room by moving to 4, staying new; the deleted row at 3 is passed over.
    EXPECT_TRUE(database->update_sheet_group("s", "f", 3));
    EXPECT_EQ(field("s", "folder"), "f");
    EXPECT_EQ(field("s", "rank"), "3");
    EXPECT_EQ(field("n", "rank"), "4");
    EXPECT_EQ(field("n", "need_sync"), "2");
    EXPECT_EQ(field("dead", "need_sync"), "-3");
    EXPECT_EQ(field("dead", "rank"), "3");

    // A new sheet moved stays new.
    database->update_sheet_group("n", "1", "f", 4);
    EXPECT_EQ(field("n", "need_sync"), "2");
}

// Sheets in front of the first one that comes from elsewhere stay as they are. From there on the
// sheets are renumbered together, even those already in the target, to keep the given order.
TEST_F(SheetStorage, MovingSeveralSheetsStartsAtTheFirstThatChangesFolder)
{
    add({.guid = "A", .folder = "target", .rank = 0});
    add({.guid = "B", .folder = "other", .rank = 0, .need_sync = 2});
    add({.guid = "C", .folder = "target", .rank = 5});
    EXPECT_TRUE(database->update_sheets_group({"A", "B", "C"}, "target"));
    EXPECT_EQ(field("A", "rank"), "0");
    EXPECT_EQ(field("A", "need_sync"), "0");
    // B and C get consecutive ranks below A's 0, so they stand at the top in the order they were
    // given. C leaves rank 5 for this, although its folder does not change.
    EXPECT_EQ(field("B", "rank"), "-3");
    EXPECT_EQ(field("B", "need_sync"), "2");
    EXPECT_EQ(field("C", "rank"), "-2");
    EXPECT_EQ(field("C", "need_sync"), "1");

    // Both are in the target already: nothing is written and the result is false.
    EXPECT_FALSE(database->update_sheets_group({"A", "C"}, "target"));
    EXPECT_EQ(field("C", "rank"), "-2");
}

TEST_F(SheetStorage, FlagChangesGoUpUnlessTheSheetIsNew)
{
    add({.guid = "synced", .need_sync = 0});
    add({.guid = "new", .need_sync = 2});
    // Runs the same changes on a synced and a new sheet. The values must be stored for both; the
    // difference is in need_sync, checked after the loop.
    for (const QString &guid : QStringList{"synced", "new"}) {
        database->update_sheet_fav(guid, true);
        database->update_sheet_pin(guid, true);
        database->update_sheet_rank(guid, 9);
        database->update_sheet_pos(guid, 11, 12);
        database->update_sheet_used_ai(guid);
        EXPECT_EQ(field(guid, "fav"), "1");
        EXPECT_EQ(field(guid, "pin"), "1");
        EXPECT_EQ(field(guid, "rank"), "9");
        EXPECT_EQ(field(guid, "pos"), "11");
        EXPECT_EQ(field(guid, "scroll_pos"), "12");
        EXPECT_EQ(field(guid, "used_ai"), "1");
    }
    EXPECT_EQ(field("synced", "need_sync"), "1");
    // Turning 2 into 1 would make the sheet look known to the server when it has yet to be created
    // there.
    EXPECT_EQ(field("new", "need_sync"), "2");
    // Changes the state of the text only.
    database->sheet_toobig("synced");
    EXPECT_EQ(field("synced", "need_sync_content"), "4");
}

// ---- Deleting -------------------------------------------------------------------

TEST_F(SheetStorage, DeletingNewSheetsAtOnceAndSyncedOnesLater)
{
    add({.guid = "new", .need_sync = 2});
    add({.guid = "synced", .need_sync = 0, .need_sync_content = 1});
    for (const QString &guid : QStringList{"new", "synced"}) {
        // Snapshots, tags and chat messages hang on the sheet's guid and have to go with it, or
        // they would be left without a sheet.
        add_snapshot(guid, "h-" + guid, 1);
        exec("INSERT INTO sheet_tags (sheet_guid, tag_guid) VALUES (?, 't')", {guid});
        exec("INSERT INTO ai_chat (sheet_guid, msg) VALUES (?, 'hi')", {guid});
    }
    // The server does not know the new sheet, so its rows are removed at once. The synced one
    // stays as a hidden row with -3 until its deletion has been sent, and its pending text upload
    // is dropped.
    database->mark_delete_sheets({"new", "synced"});
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE guid = 'new'"), "0");
    EXPECT_EQ(snapshot_count("new"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags WHERE sheet_guid = 'new'"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM ai_chat WHERE sheet_guid = 'new'"), "0");
    EXPECT_EQ(field("synced", "need_sync"), "-3");
    EXPECT_EQ(field("synced", "need_sync_content"), "0");
    EXPECT_FALSE(database->get_single_sheet("synced"));
    EXPECT_EQ(database->get_sheets_count(true, true), 0);

    // The second step for a synced sheet: it removes the row and what hangs on it, leaving the
    // four tables empty.
    database->real_delete_sheets({"synced"});
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM ai_chat"), "0");
}

TEST_F(SheetStorage, AnErasedSheetIsNotBroughtBackByALateChange)
{
    // Erased with an unsent edit: only the deletion is left to go up.
    add({.guid = "synced", .need_sync = 0, .need_sync_content = 1});
    database->mark_delete_sheets({"synced"});
    // Joins both columns that a late change could disturb. It reads the row anew on each call,
    // while `erased` keeps the value from right after the deletion.
    const auto state = [&] { return field("synced", "need_sync") + " " + field("synced", "folder"); };
    const QString erased = state();
    ASSERT_EQ(erased.left(2), "-3");
    // The changes run one after another on the same row, so once one of them brings the sheet
    // back, the later checks fail too; the first name reported is the one to look at.
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"fav", [&] { database->update_sheet_fav("synced", true); }},
        {"pin", [&] { database->update_sheet_pin("synced", true); }},
        {"rank", [&] { database->update_sheet_rank("synced", 4); }},
        {"move", [&] { database->update_sheet_group("synced", "elsewhere", 0); }},
        {"move with origin", [&] { database->update_sheet_group("synced", "elsewhere", "0", 0); }},
        {"move several", [&] { database->update_sheets_group({"synced"}, "elsewhere"); }},
    };
    for (const auto &[name, change] : changes) {
        change();
        EXPECT_EQ(state(), erased) << name;
    }
}

TEST_F(SheetStorage, EmptyingTheTrashWaitsForTheServerOnlyWhereItMust)
{
    // The trash itself, marked as not deletable: its contents go and the folder stays.
    add_group("1", "", 0, 0);
    add_group("sub-synced", "1", 0);
    // A new folder below a synced one, so the walk has to go on past folders that are handled
    // differently.
    add_group("sub-new", "sub-synced", 2);
    add({.guid = "trash-synced", .folder = "1", .need_sync = 0, .need_sync_content = 1});
    // Where the server holds these is not known yet: the server's emptying
    // could miss them, so they wait for their own deletion.
    add({.guid = "trash-moved", .folder = "sub-synced", .need_sync = 1, .need_sync_content = 1});
    add({.guid = "trash-uploading", .folder = "1", .need_sync = 3});
    // Already waiting for its own deletion.
    add({.guid = "trash-erased", .folder = "1", .need_sync = -3});
    add({.guid = "trash-new", .folder = "sub-new", .need_sync = 2});
    add({.guid = "kept", .folder = "0"});
    add_snapshot("trash-new", "h", 1);
    // Sets the inbox as selected to show that emptying the trash takes the selection away from it.
    database->save_info("sel_inbox", true);

    // Afterwards -2 marks what the server removes when it empties its own trash, and -3 what needs
    // a deletion of its own. New sheets and folders are removed at once, since the server has
    // nothing to delete.
    database->empty_trash(true);
    EXPECT_EQ(scalar("SELECT need_sync FROM groups WHERE guid = '1'"), "0"); // cannot be deleted
    EXPECT_EQ(scalar("SELECT need_sync FROM groups WHERE guid = 'sub-synced'"), "-2");
    EXPECT_EQ(scalar("SELECT count(*) FROM groups WHERE guid = 'sub-new'"), "0");
    EXPECT_EQ(field("trash-synced", "need_sync"), "-2");
    // The text of a deleted sheet need not be sent any more, so its upload mark is cleared.
    EXPECT_EQ(field("trash-synced", "need_sync_content"), "0");
    EXPECT_EQ(field("trash-moved", "need_sync"), "-3");
    EXPECT_EQ(field("trash-moved", "need_sync_content"), "0");
    EXPECT_EQ(field("trash-uploading", "need_sync"), "-3");
    EXPECT_EQ(field("trash-erased", "need_sync"), "-3");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE guid = 'trash-new'"), "0");
    EXPECT_EQ(snapshot_count("trash-new"), 0);
    EXPECT_EQ(field("kept", "need_sync"), "0");
    // The deleted rows are still in the table and in the trash folder, but they no longer count.
    EXPECT_FALSE(database->has_trashed_sheets());
    // add_group selected the three folders, so this shows a real change; the trash is the selected
    // and expanded entry afterwards.
    EXPECT_EQ(scalar("SELECT count(*) FROM groups WHERE selected = 1"), "0");
    EXPECT_FALSE(database->load_info_bool("sel_inbox"));
    EXPECT_TRUE(database->load_info_bool("sel_trash"));
    EXPECT_TRUE(database->load_info_bool("exp_trash"));
}

TEST_F(SheetStorage, DeletingAFolderTreeEndsOnParentLoops)
{
    // "a" and "b" are each other's parent. A walk that did not remember the folders it had visited
    // would go round between them without end.
    add_group("a", "b", 0);
    add_group("b", "a", 0);
    add_group("c", "a", 2);
    add({.guid = "in-a", .folder = "a"});
    // Has a change that is not sent yet, so the server may hold it in another folder, where
    // deleting this folder would not reach it.
    add({.guid = "moved-into-b", .folder = "b", .need_sync = 1});
    add({.guid = "in-c", .folder = "c", .need_sync = 2});
    // The tree is deleted inside a transaction opened by the caller, so its many steps take effect
    // together.
    database->begin_transaction();
    database->mark_delete_group_tree("a");
    database->end_transaction();
    EXPECT_EQ(scalar("SELECT need_sync FROM groups WHERE guid = 'a'"), "-1");
    EXPECT_EQ(scalar("SELECT need_sync FROM groups WHERE guid = 'b'"), "-1");
    EXPECT_EQ(scalar("SELECT count(*) FROM groups WHERE guid = 'c'"), "0");
    // -1 marks the sheet as going along with its folder. The one with the unsent change gets -3
    // instead and is deleted on its own.
    EXPECT_EQ(field("in-a", "need_sync"), "-1");
    EXPECT_EQ(field("moved-into-b", "need_sync"), "-3");
    // New, like its folder "c": both are removed at once, with nothing to tell the server.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE guid = 'in-c'"), "0");
}

} // namespace sheet_storage_test
