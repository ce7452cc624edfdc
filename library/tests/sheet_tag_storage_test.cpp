/*
 * Checks how the tags of a sheet are stored in sheet_tags and brought in line with the lists the
 * server sends. A test seeds folders, tags, sheets and relations through the fixture, calls the
 * database object from db(), then reads the rows back with SQL. The need_sync column carries the
 * state between calls: 0 is settled with the server, 2 is an addition and -1 a removal still to be
 * uploaded. Server lists go in through apply_sheet_tag_ids and its callers, pending changes come
 * out through get_need_sync_sheet_tags, and the order of a sheet's tags is the id order of its
 * rows.
 */
#include "library/sheet.h"
#include "library/tests/library_fixture.h"

#include <sqlite3.h>

#include <tuple>

// Its own namespace: the tests of a folder share translation units.
namespace sheet_tag_storage_test {

namespace {

class SheetTagStorage : public LibraryTest
{
protected:
    // "tag:need_sync" in id order.
    static TkqStringArray tags_of(const QString &sheet_guid)
    {
        // Sorting by id makes the expectations cover the tag order as well as the states, because
        // a reordered sheet shows up as a different sequence here.
        return column("SELECT tag_guid || ':' || need_sync FROM sheet_tags WHERE sheet_guid = ? ORDER BY id",
                      {sheet_guid});
    }
};

TEST_F(SheetTagStorage, TagIdListsAreReadAsJsonOrCommaLists)
{
    // A JSON array is read as such; other text is split at commas outside quotes. Items are
    // trimmed, lose a matching pair of quotes, and are dropped when empty or already seen, so
    // "a,,b,a" gives a and b. A JSON object is no array: it falls to the comma split and keeps its
    // braces, with quotes that do not enclose the whole item left in place.
    const QList<std::pair<QString, TkqStringArray>> cases = {
        {R"(["a","b","a"])", {"a", "b"}},
        {R"( 'a' , 'b' ,"c")", {"a", "b", "c"}},
        {R"("x,y", z)", {"x,y", "z"}},
        {"", {}},
        {"  ", {}},
        {"[]", {}},
        {R"([" a ", "", "'b'"])", {"a", "b"}},
        {R"({"a":1,"b":2})", {R"({"a":1)", R"("b":2})"}},
        {"a,,b,a", {"a", "b"}},
        {R"([1, "c"])", {"1", "c"}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(TkqDB::parse_tag_id_list(text), expected) << text.toStdString();
}

TEST_F(SheetTagStorage, ServerOrderComesFirstThenTheRest)
{
    add_sheet("s", "0", 0);
    for (const char *tag : {"A", "B", "C"}) {
        add_tag_row(tag, tag, 0);
        add_relation("s", tag, 0);
    }
    // A distinctive creation time on one relation shows whether reordering keeps it: the row may
    // move, but 500 has to survive.
    exec("UPDATE sheet_tags SET create_time = 500 WHERE tag_guid = 'A'");
    EXPECT_TRUE(db().apply_sheet_tag_ids("s", {"B", "A", "C"}));
    EXPECT_EQ(db().get_tag_guids_of_sheet("s"), TkqStringArray({"B", "A", "C"}));
    EXPECT_EQ(scalar("SELECT create_time FROM sheet_tags WHERE tag_guid = 'A'"), "500");
    // The result tells whether something changed, so the same list applied twice reports false the
    // second time.
    EXPECT_FALSE(db().apply_sheet_tag_ids("s", {"B", "A", "C"}));

    // A partial list moves its tags in front.
    EXPECT_TRUE(db().reconcile_sheet_tags("s", R"(["C","B","A"])"));
    EXPECT_EQ(db().get_tag_guids_of_sheet("s"), TkqStringArray({"C", "B", "A"}));
}

TEST_F(SheetTagStorage, PartialServerListReordersFromTheFront)
{
    add_sheet("s", "0", 0);
    for (const char *tag : {"A", "B", "C"}) {
        add_tag_row(tag, tag, 0);
        add_relation("s", tag, 2);
    }
    // B and A confirmed, C still waits for the server.
    EXPECT_TRUE(db().apply_sheet_tag_ids("s", {"B", "A"}));
    // The two listed tags become settled and take the server's order in front. C is missing from
    // the list, but its state 2 means the server has not heard of it yet, so it stays pending
    // behind them.
    EXPECT_EQ(tags_of("s"), TkqStringArray({"B:0", "A:0", "C:2"}));
    EXPECT_FALSE(db().apply_sheet_tag_ids("s", {"B", "A"}));
}

TEST_F(SheetTagStorage, PendingChangesWaitForTheServer)
{
    add_sheet("s", "0", 0);
    for (const char *tag :
         {"added", "removed", "confirmed-add", "confirmed-remove", "gone-elsewhere", "deleted-tag", "new-there"})
        add_tag_row(tag, tag, 0);
    // The tag itself is marked deleted here, which is separate from the state of a relation. A
    // server list that still names it must not bring a relation back.
    exec("UPDATE tags SET need_sync = -1 WHERE guid = 'deleted-tag'");
    add_relation("s", "added", 2);
    add_relation("s", "removed", -1);
    add_relation("s", "confirmed-add", 2);
    add_relation("s", "confirmed-remove", -1);
    add_relation("s", "gone-elsewhere", 0);

    // Listed tags: a pending removal stays at -1, a pending addition settles to 0, and a tag
    // without a relation gets one, even "unknown", which has no tag row. Unlisted tags: "added"
    // keeps waiting at 2, while the pending removal and the settled relation lose their rows.
    EXPECT_TRUE(db().apply_sheet_tag_ids("s", {"removed", "confirmed-add", "deleted-tag", "new-there", "unknown"}));
    EXPECT_EQ(column("SELECT tag_guid || ':' || need_sync FROM sheet_tags WHERE sheet_guid = 's' ORDER BY tag_guid"),
              TkqStringArray({"added:2", "confirmed-add:0", "new-there:0", "removed:-1", "unknown:0"}));
}

TEST_F(SheetTagStorage, ConfirmedRemovalAloneIsNoChange)
{
    add_sheet("s", "0", 0);
    add_tag_row("t", "T", 0);
    add_relation("s", "t", -1);
    // The row at -1 was already hidden from readers of the sheet's tags. Dropping it once the
    // server's list lacks the tag changes nothing visible, hence false although a row disappears.
    EXPECT_FALSE(db().apply_sheet_tag_ids("s", {}));
    EXPECT_TRUE(tags_of("s").isEmpty());
}

TEST_F(SheetTagStorage, SheetsThatKeepNoTagsLoseThemAll)
{
    // Four reasons for keeping no tags: a guid starting with "introduction" in either case, one
    // fixed guide guid, a sheet at need_sync -3, and a relation whose sheet has no row.
    const QStringList sheets = {
        "introduction-x", "IntroductionAbc", "e23acc04-7456-429e-800f-923e4a82ee01", "deleted", "missing"};
    for (const QString &sheet : sheets) {
        if (sheet != "missing")
            add_sheet(sheet, "0", sheet == "deleted" ? -3 : 0);
        add_relation(sheet, "t", 0);
        // True because the seeded relation is deleted, even though the server's list names that
        // very tag. The repeated call below finds nothing left to delete and must not insert the
        // tag either.
        EXPECT_TRUE(db().apply_sheet_tag_ids(sheet, {"t"})) << sheet.toStdString();
        EXPECT_TRUE(tags_of(sheet).isEmpty()) << sheet.toStdString();
        EXPECT_FALSE(db().apply_sheet_tag_ids(sheet, {"t"})) << sheet.toStdString();
    }
    // The guide guids match exactly only.
    EXPECT_FALSE(is_tag_free_guide_sheet("E23ACC04-7456-429E-800F-923E4A82EE01"));
    // The prefix ignores case but has to stand at the start of the guid, so "my-introduction" is
    // an ordinary sheet. The fixed guid, by contrast, is compared with case.
    EXPECT_TRUE(is_tag_free_guide_sheet("INTRODUCTION"));
    EXPECT_FALSE(is_tag_free_guide_sheet("my-introduction"));
}

TEST_F(SheetTagStorage, AddingAndRemovingRelations)
{
    add_tag_row("t", "T", 0);
    add_tag_row("u", "U", 0);
    db().add_tag_to_sheet("t", "s");
    EXPECT_EQ(tags_of("s"), TkqStringArray({"t:2"}));
    // Puts the relation in the state it has after the server confirmed it. Adding the same tag
    // again must then leave both values alone, otherwise a settled relation would be uploaded once
    // more.
    exec("UPDATE sheet_tags SET need_sync = 0, create_time = 5");
    db().add_tag_to_sheet("t", "s");
    EXPECT_EQ(scalar("SELECT need_sync || ':' || create_time FROM sheet_tags"), "0:5");
    db().remove_tag_from_sheet("t", "s");
    // Removal keeps the row at -1, so that the upload can still tell the server about it. Readers
    // skip such a row, and adding the tag again turns it back into a pending addition.
    EXPECT_EQ(tags_of("s"), TkqStringArray({"t:-1"}));
    EXPECT_TRUE(db().get_tag_guids_of_sheet("s").isEmpty());
    db().add_tag_to_sheet("t", "s");
    EXPECT_EQ(tags_of("s"), TkqStringArray({"t:2"}));
    db().add_tag_to_sheet("u", "s");
    // Unlike removing a single tag, this deletes the rows outright, pending ones included, and
    // leaves nothing to upload.
    db().remove_sheet_tags_for_sheet("s");
    EXPECT_TRUE(tags_of("s").isEmpty());
}

TEST_F(SheetTagStorage, CountsAndReadsSkipDeadRelations)
{
    add_tag_row("live", "L", 0);
    add_tag_row("dead", "D", -1);
    add_relation("s", "live", 0);
    add_relation("s", "dead", -1);
    add_relation("s", "no-row", 2);
    add_relation("s", "removed", -1);
    // Reading the tags needs a live tag row, so "no-row" is left out here, while the count below
    // includes it. Both pass over relations at -1.
    EXPECT_EQ(db().get_tag_guids_of_sheet("s"), TkqStringArray({"live"}));
    // A relation whose tag row is missing still counts.
    EXPECT_EQ(db().get_tag_relation_count_of_sheet("s"), 2);
    EXPECT_EQ(db().get_tag_relation_count_of_sheet("other"), 0);

    add_relation("only-missing", "no-row", 0);
    // The relation itself is settled, but its tag is marked deleted, and that alone keeps it from
    // counting. A missing tag row does not have this effect.
    add_relation("only-dead", "dead", 0);
    EXPECT_TRUE(db().sheets_have_tag_relations({"x", "only-missing"}));
    EXPECT_FALSE(db().sheets_have_tag_relations({"x", "only-dead"}));
    EXPECT_FALSE(db().sheets_have_tag_relations({}));
}

// Trace callback with the signature SQLite asks for. The context pointer is the caller's counter,
// which must stay alive for as long as the trace is installed.
int count_statements(unsigned, void *context, void *, void *)
{
    ++*static_cast<int *>(context);
    return 0;
}

TEST_F(SheetTagStorage, BatchLoadingMatchesOneByOne)
{
    for (int t = 0; t < 4; ++t)
        add_tag_row(QString("t%1").arg(t), QString("T%1").arg(t), t == 3 ? -1 : 0);
    TkqStringArray sheets;
    for (int i = 0; i < 120; ++i) {
        const QString sheet = QString("s%1").arg(i, 3, 10, QChar('0'));
        sheets.append(sheet);
        // Varied sets and orders, some sheets without tags.
        for (int t = 0; t < 4; ++t) {
            // Starts each sheet at another tag, so insertion order differs between sheets. Sheet 1
            // tries t1, t2, t3, t0, and the condition below skips t3, which leaves t1, t2, t0 in
            // that order.
            const int tag = (i + t) % 4;
            if ((i * 7 + t) % 3 != 0)
                add_relation(sheet, QString("t%1").arg(tag), i % 5 == 0 ? -1 : 0);
        }
    }
    // A repeated guid brings the request to 121 entries. It is sheet 5, whose relations are at -1,
    // so the repetition also covers a sheet without readable tags.
    sheets.append(sheets[5]);

    int statements = 0;
    // Tracing is switched on just for the batched call and off again right after it, so neither
    // the seeding nor the single reads below enter the count.
    sqlite3_trace_v2(conn(), SQLITE_TRACE_STMT, count_statements, &statements);
    QHash<QString, TkqStringArray> batched{{"stale", {"x"}}};
    batched.clear();
    ASSERT_TRUE(db().get_tag_guids_of_sheets(sheets, batched));
    sqlite3_trace_v2(conn(), 0, nullptr, nullptr);
    EXPECT_EQ(statements, 3); // 50, 50 and 21 guids

    int with_tags = 0;
    for (const QString &sheet : sheets) {
        const TkqStringArray single = db().get_tag_guids_of_sheet(sheet);
        EXPECT_EQ(batched.value(sheet), single) << sheet.toStdString();
        // A lookup of a missing key yields an empty list, so the comparison above cannot tell an
        // absent entry from an empty one. This line requires that sheets without tags get no
        // entry.
        EXPECT_EQ(batched.contains(sheet), !single.isEmpty());
        with_tags += single.isEmpty() ? 0 : 1;
    }
    // Guards against a comparison of empty lists with empty lists. Every fifth sheet has removed
    // relations only, and the other 96 keep at least one live tag.
    EXPECT_GT(with_tags, 50);
}

TEST_F(SheetTagStorage, FailedBatchReadEmptiesTheResult)
{
    add_tag_row("t", "T", 0);
    add_relation("s", "t", 0);
    // With the table renamed, the queries on sheet_tags fail, which stands in for a storage error
    // without closing the connection.
    exec("ALTER TABLE sheet_tags RENAME TO sheet_tags_away");
    QHash<QString, TkqStringArray> tags{{"old", {"x"}}};
    EXPECT_FALSE(db().get_tag_guids_of_sheets({"s"}, tags));
    // The entry from before the call has to go as well, so a caller that ignores the result cannot
    // take old tags for current ones.
    EXPECT_TRUE(tags.isEmpty());
    EXPECT_FALSE(db().sheets_have_tag_relations({"s"}));
    exec("ALTER TABLE sheet_tags_away RENAME TO sheet_tags");
}

TEST_F(SheetTagStorage, SheetCountLeavesOutTrashAndLockedFolders)
{
    add_folder("1", "", 0);
    add_folder("in-trash", "1", 0);
    add_folder("deep-in-trash", "in-trash", 0);
    add_folder("locked", "", 0);
    add_folder("under-locked", "locked", 0);
    add_folder("open", "", 0);
    // The apostrophe would end a string literal if the guid were pasted unescaped into the SQL
    // text. This folder is used both as a sheet's folder and in the locked list.
    add_folder("quote'd", "", 0);
    add_tag_row("t", "T", 0);
    int n = 0;
    for (const char *folder : {"1", "in-trash", "deep-in-trash", "locked", "under-locked", "open", "quote'd", "0"}) {
        const QString sheet = QString("s%1").arg(n++);
        add_sheet(sheet, folder, 0);
        add_relation(sheet, "t", 0);
    }
    add_sheet("deleted", "open", -3);
    add_relation("deleted", "t", 0);
    add_sheet("untagged", "open", 0);
    add_relation("untagged", "t", -1);

    // Of the eight sheets made in the loop, those in folder 1, in-trash and deep-in-trash drop
    // out, because trash covers nested folders. The deleted sheet and the one with a removed
    // relation do not count either.
    EXPECT_EQ(db().get_sheet_count_of_tag("t", {}), 5);
    // Locking a folder hides its subfolders too: the five lose "locked" and "under-locked",
    // leaving three.
    EXPECT_EQ(db().get_sheet_count_of_tag("t", {"locked"}), 3);
    EXPECT_EQ(db().get_sheet_count_of_tag("t", {"locked", "quote'd"}), 2);
    EXPECT_EQ(db().get_sheet_count_of_tag("other", {}), 0);
}

TEST_F(SheetTagStorage, SheetsOfTagsComeOnceNewestFirst)
{
    add_folder("1", "", 0);
    add_folder("locked", "", 0);
    add_tag_row("a", "A", 0);
    add_tag_row("b", "B", 0);
    // guid, folder, update time, create time, pin
    const QList<std::tuple<QString, QString, int, int, int>> sheets = {{"both", "0", 300, 10, 0},
                                                                       {"a-only", "0", 0, 250, 0},
                                                                       {"b-old", "0", 100, 10, 0},
                                                                       {"b-pinned", "0", 50, 10, 1},
                                                                       {"same-time", "0", 100, 20, 0},
                                                                       {"trashed", "1", 900, 1, 0},
                                                                       {"locked-in", "locked", 900, 1, 0}};
    for (const auto &[guid, folder, update, create, pin] : sheets) {
        add_sheet(guid, folder, 0);
        exec("UPDATE sheets SET update_time = ?, create_time = ?, pin = ? WHERE guid = ?",
             {QString::number(update), QString::number(create), QString::number(pin), guid});
    }
    add_sheet("deleted", "0", -3);
    for (const char *sheet : {"both", "a-only", "trashed", "locked-in", "deleted"})
        add_relation(sheet, "a", 0);
    for (const char *sheet : {"both", "b-old", "b-pinned", "same-time"})
        add_relation(sheet, "b", 0);
    // This sheet is reached through tag a alone; a removed relation to b must not make it a result
    // for b.
    add_relation("a-only", "b", -1);

    auto guids = [](const TkqSheetList &list) {
        QStringList result;
        for (const TkqSheetPtr &sheet : list)
            result << sheet->guid();
        return result;
    };
    TkqSheetList results;
    // The empty guid is ignored, and "both" counts once although it has both tags. Trash, the
    // locked folder and the deleted sheet leave five. The pinned sheet leads despite its update
    // time of 50, and the tie at 100 is settled by the later creation time, 20 before 10.
    EXPECT_EQ(db().load_sheets_with_tags({"a", "", "b"}, {"locked"}, results, true), 5);
    // An update time of 0 reads as the creation time.
    EXPECT_EQ(guids(results), QStringList({"b-pinned", "both", "a-only", "same-time", "b-old"}));
    EXPECT_EQ(results[1]->content(), "text of both");

    results.clear();
    EXPECT_EQ(db().load_sheets_with_tags({"a"}, {}, results, false), 3);
    EXPECT_EQ(guids(results), QStringList({"locked-in", "both", "a-only"}));

    // Appended to what the list holds, and the whole list sorted.
    EXPECT_EQ(db().load_sheets_with_tags({"b"}, {}, results, true), 7);
    // The returned 7 is the size of the list, not the number loaded: three sheets were there and
    // four came with b. "both" is now in it twice, since repeats are dropped within one call and
    // not across calls.
    EXPECT_EQ(results.first()->guid(), "b-pinned");
    // Empty guids select nothing, so the list stays as it was and its size is returned again.
    EXPECT_EQ(db().load_sheets_with_tags({"", ""}, {}, results, true), 7);
}

TEST_F(SheetTagStorage, UploadRecordTakesOneSynchronisedSheet)
{
    add_tag_row("a", "A", 0);
    add_tag_row("b", "B", 0);
    // The third argument is the sheet's own need_sync. At 1 the sheet itself is still to be
    // uploaded, and its tag changes wait until that is done.
    add_sheet("meta-waits", "0", 1, 0, 3);
    add_sheet("ready", "0", 0, 0, 8);
    add_sheet("introduction-1", "0", 0);
    add_sheet("later", "0", 0, 0, 2);
    add_relation("orphan", "a", 2);
    add_relation("meta-waits", "a", 2);
    add_relation("introduction-1", "a", 2);
    add_relation("ready", "b", 0);
    add_relation("ready", "a", -1);
    add_relation("ready", "c", 2);
    add_relation("later", "a", 2);

    // The record lists the tags the sheet should have, so the removal of a is expressed by its
    // absence. Asking for it also deletes the pending relations of a sheet without a row and of a
    // guide sheet.
    const std::optional<TkqDict> rec = db().get_need_sync_sheet_tags();
    ASSERT_TRUE(rec.has_value());
    // The relation to the tag without a row does not travel.
    EXPECT_EQ(*rec, TkqDict({{"local_id", "ready"}, {"usn", "8"}, {"tag_local_ids", R"(["b"])"}}));
    EXPECT_TRUE(tags_of("orphan").isEmpty());
    EXPECT_TRUE(tags_of("introduction-1").isEmpty());
    EXPECT_EQ(tags_of("meta-waits"), TkqStringArray({"a:2"}));

    // The server's answer settles it; then the next sheet comes up.
    TkqDict answer{{"local_id", "ready"}, {"usn", "9"}, {"tag_local_ids", R"(["b"])"}};
    EXPECT_FALSE(db().sync_sheet_tags_from_article(answer));
    EXPECT_EQ(tags_of("ready"), TkqStringArray({"b:0", "c:2"}));
    EXPECT_EQ(scalar("SELECT version FROM sheets WHERE guid = 'ready'"), "9");
    // The answer did not name c, so that relation is still pending on "ready". It is taken away by
    // hand before the next sheet is asked for.
    exec("DELETE FROM sheet_tags WHERE tag_guid = 'c'");
    EXPECT_EQ(db().get_need_sync_sheet_tags()->value("local_id"), "later");

    db().apply_sheet_tag_ids("later", {"a"});
    EXPECT_FALSE(db().get_need_sync_sheet_tags().has_value());
}

TEST_F(SheetTagStorage, ArticleAnswersNeedALiveSheet)
{
    add_tag_row("a", "A", 0);
    add_sheet("s", "0", 0, 0, 5);
    add_sheet("deleted", "0", -3, 0, 5);
    // Without a local_id there is no sheet to apply the tags to. Deleted and unknown sheets are
    // refused in the same way.
    EXPECT_FALSE(db().sync_sheet_tags_from_article({{"usn", "9"}, {"tag_local_ids", "a"}}));
    EXPECT_FALSE(db().sync_sheet_tags_from_article({{"local_id", "deleted"}, {"tag_local_ids", "a"}}));
    EXPECT_FALSE(db().sync_sheet_tags_from_article({{"local_id", "missing"}, {"tag_local_ids", "a"}}));
    // An older or unreadable usn leaves the version alone.
    EXPECT_FALSE(db().sync_sheet_tags_from_article({{"local_id", "s"}, {"usn", "3"}}));
    EXPECT_FALSE(db().sync_sheet_tags_from_article({{"local_id", "s"}, {"usn", "x"}}));
    EXPECT_EQ(scalar("SELECT version FROM sheets WHERE guid = 's'"), "5");
    // An answer without a usn still has its tags applied; the version and the tags are handled
    // independently.
    EXPECT_TRUE(db().sync_sheet_tags_from_article({{"local_id", "s"}, {"tag_local_ids", "a"}}));
    EXPECT_EQ(tags_of("s"), TkqStringArray({"a:0"}));
}

TEST_F(SheetTagStorage, ArticleAnswerTakesAVersionThatHidesNoOtherChange)
{
    // (stored version, own change waiting, answer) -> version afterwards.
    // An answer beyond the next version covers another computer's change
    // (a move, say) that it does not carry: the pull must still see the
    // sheet as older and bring that change with its version.
    struct Case {
        int version;
        int need_sync;
        const char *answer;
        const char *expected;
    };
    // From version 5 the next is 6, which is taken. 8 skips a version and is refused while the
    // sheet has no change of its own, but accepted when one is waiting. 4 is older and never
    // lowers the stored version.
    const Case cases[] = {
        {5, 0, "6", "6"},
        {5, 0, "8", "5"},
        {5, 1, "8", "8"},
        {5, 1, "4", "5"},
    };
    for (const Case &c : cases) {
        exec("DELETE FROM sheets");
        add_sheet("s", "0", c.need_sync, 0, c.version);
        db().sync_sheet_tags_from_article({{"local_id", "s"}, {"usn", c.answer}});
        EXPECT_EQ(scalar("SELECT version FROM sheets WHERE guid = 's'"), c.expected)
            << c.version << " " << c.need_sync << " " << c.answer;
    }
}

TEST_F(SheetTagStorage, RefusedTagUploadTakesTheServerRecord)
{
    add_tag_row("a", "A", 0);
    add_tag_row("b", "B", 0);
    add_sheet("synced", "0", 0, 0, 5);
    add_sheet("moved", "0", 1, 0, 5);
    // Builds a full server record: another folder, version 7 and a single tag. From a stored 5
    // that skips a version, yet it may be taken, because this record carries the folder along with
    // the tags.
    const auto record = [](const QString &guid) {
        return TkqDict{{"local_id", guid},
                       {"directory_local_id", "g"},
                       {"usn", "7"},
                       {"sort", "3"},
                       {"tag_local_ids", R"(["b"])"},
                       {"modified_at", "2024-04-02 13:14:15:0"},
                       {"created_at", "2024-04-01 12:00:00:0"}};
    };
    EXPECT_FALSE(db().sync_sheet_from_tag_conflict({{"tag_local_ids", R"(["b"])"}}));
    EXPECT_FALSE(db().sync_sheet_from_tag_conflict(record("missing")));

    // A synchronised sheet takes the whole record, its tags with it.
    EXPECT_TRUE(db().sync_sheet_from_tag_conflict(record("synced")));
    EXPECT_EQ(scalar("SELECT folder || ':' || version FROM sheets WHERE guid = 'synced'"), "g:7");
    EXPECT_EQ(tags_of("synced"), TkqStringArray({"b:0"}));

    // A sheet whose own change waits keeps it and takes only the tags.
    EXPECT_TRUE(db().sync_sheet_from_tag_conflict(record("moved")));
    // Folder and need_sync stay as they were, so the waiting change can still be uploaded instead
    // of being overwritten by the server's folder.
    EXPECT_EQ(scalar("SELECT folder || ':' || need_sync FROM sheets WHERE guid = 'moved'"), "0:1");
    EXPECT_EQ(tags_of("moved"), TkqStringArray({"b:0"}));
}

} // namespace

} // namespace sheet_tag_storage_test
