/*
 * Checks how folders are stored, deleted, listed for upload and merged with the server's list, by
 * writing rows, calling the database object and reading the tables back with SQL. The column
 * need_sync ties the tests together: 0 is synchronised, 1 changed, 2 new and unknown to the
 * server, -1 deleted, and -2 removed by emptying the Trash. Local calls move a folder between
 * these states, the get_need_sync functions collect what has to go up, and sync_groups or
 * real_delete_groups settles the rows once the server has answered. The folders 0, 1 and 2 are the
 * Inbox, the Trash and the Guide, and have rules of their own.
 */
#include "library/group.h"
#include "library/tests/library_fixture.h"

#include <QtCore/QDateTime>

// Its own namespace: the tests of a folder share translation units.
namespace folder_storage_test {

namespace {

// Adds two kinds of shorthand to the shared library fixture: reading a folder's upload state, and
// building folder records in the form the server sends them.
class FolderStorage : public LibraryTest
{
protected:
    // Returns the state as text, since scalar gives strings, so it is compared with "1" and not
    // with 1.
    static QString state(const QString &guid) { return scalar("SELECT need_sync FROM groups WHERE guid = ?", {guid}); }

    static TkqDictArray server_list(std::initializer_list<std::shared_ptr<TkqDict>> records)
    {
        return TkqDictArray(records);
    }

    // Builds a complete record with fixed values for what the caller does not choose. Its icon-05
    // differs from the icon-01 of folders made with add_folder, so a test can tell from the icon
    // whose version was kept. The parent is also entered as the original parent.
    static std::shared_ptr<TkqDict> server_folder(const QString &id, const QString &name, const QString &parent = "",
                                                  int usn = 1)
    {
        return record({{"local_id", id},
                       {"name", name},
                       {"icon", "icon-05"},
                       {"primary_directory_local_id", parent},
                       {"history_primary_directory_id", parent},
                       {"sort", "3"},
                       {"sort_type", "1"},
                       {"usn", QString::number(usn)},
                       {"is_locked", "0"},
                       {"created_at", "2024-03-01 10:00:00"},
                       {"updated_at", "2024-03-02 11:30:00"}});
    }
};

TEST_F(FolderStorage, ChangesMarkOnlySynchronisedFolders)
{
    // Pairs one setter with a name. The name labels failures and also becomes the first part of
    // the folder's guid.
    struct Change {
        const char *name;
        std::function<void(const QString &)> apply;
    };
    const QList<Change> changes = {
        {"title", [](const QString &g) { db().update_group_title(g, "Renamed"); }},
        {"icon", [](const QString &g) { db().update_group_icon(g, "icon-07"); }},
        {"sort type", [](const QString &g) { db().update_group_sort_type(g, 3); }},
        {"rank", [](const QString &g) { db().update_group_rank(g, 9); }},
        {"parent", [](const QString &g) { db().update_group_parent(g, "p2", 4, "p1", 6); }},
    };
    // state before -> state after
    const QList<std::pair<int, int>> states = {{0, 1}, {1, 1}, {2, 2}, {-1, -1}, {-2, -2}};
    for (const Change &change : changes) {
        // Runs each of the five setters against each of the five states on a folder of its own, 25
        // in total, so no result depends on an earlier change. Only a synchronised folder changes
        // state, from 0 to 1. A new one has to stay 2, or it would go up as an update of a folder
        // the server does not have, and a deleted one must not come back to life.
        for (const auto &[before, after] : states) {
            const QString guid = QString("%1-%2").arg(change.name).arg(before);
            add_folder(guid, "p1", before);
            change.apply(guid);
            EXPECT_EQ(state(guid), QString::number(after)) << change.name << " from " << before;
        }
    }
    // The states alone would also be right if a setter wrote no value, so one folder for each
    // setter is checked for the value itself.
    EXPECT_EQ(scalar("SELECT title FROM groups WHERE guid = 'title-2'"), "Renamed");
    EXPECT_EQ(scalar("SELECT icon FROM groups WHERE guid = 'icon-0'"), "icon-07");
    EXPECT_EQ(scalar("SELECT sort_type FROM groups WHERE guid = 'sort type-0'"), "3");
    EXPECT_EQ(scalar("SELECT rank FROM groups WHERE guid = 'rank-0'"), "9");
    // Reads as parent p2, original parent p1, rank 4 and original rank 6, which pins the argument
    // order of update_group_parent: parent, rank, original parent, original rank.
    EXPECT_EQ(scalar("SELECT parent_folder || original_parent || rank || original_rank FROM groups WHERE guid = "
                     "'parent-0'"),
              "p2p146");

    // A snapshot of the row count and the states. Setters called with an unknown guid must neither
    // add a row nor touch another folder.
    const QString before = scalar("SELECT count(*) || group_concat(need_sync) FROM groups");
    db().update_group_title("missing", "x");
    db().update_group_rank("missing", 3);
    EXPECT_EQ(scalar("SELECT count(*) || group_concat(need_sync) FROM groups"), before);
    EXPECT_EQ(scalar("SELECT count(*) FROM groups WHERE guid = 'missing'"), "0");
}

TEST_F(FolderStorage, NewFolderIsSelectedAloneAndWaitsForUpload)
{
    add_folder("old", "", 0);
    // Everything is selected first, the folder as well as the entries kept as saved flags, so that
    // the test can see new_group clear them.
    exec("UPDATE groups SET selected = 1");
    for (const char *key : {"sel_all", "sel_trash", "sel_inbox", "sel_fav", "sel_tavlo", "sel_tags_root", "sel_tag:t1"})
        db().save_info(key, true);

    const QString guid = db().new_group("Drafts", "icon-03", "old", 7, 2);
    // 36 characters is a UUID with its four hyphens and without braces; the next check requires
    // lower case.
    EXPECT_EQ(guid.size(), 36);
    EXPECT_EQ(guid, guid.toLower());
    // The last two arguments are the rank, 7, and the sort type, 2. The folder starts with its
    // parent as original parent too, in state 2 and with version 0, as the server has not seen it
    // yet.
    EXPECT_EQ(
        scalar("SELECT parent_folder || '|' || original_parent || '|' || title || '|' || sort_type || '|' || rank "
               "|| '|' || can_delete || '|' || selected || '|' || icon || '|' || need_sync || '|' || usn FROM "
               "groups WHERE guid = ?",
               {guid}),
        "old|old|Drafts|2|7|1|1|icon-03|2|0");
    EXPECT_EQ(scalar("SELECT selected FROM groups WHERE guid = 'old'"), "0");
    for (const char *key : {"sel_all", "sel_trash", "sel_inbox", "sel_fav", "sel_tags_root", "sel_tag:t1"})
        EXPECT_FALSE(db().load_info_bool(key)) << key;
    // The idea page keeps its selection.
    EXPECT_TRUE(db().load_info_bool("sel_tavlo"));
}

// The two root folders come before the nested one. b is added first and has the lower rank, so
// neither insertion order nor ascending rank would give the expected a, b, c.
TEST_F(FolderStorage, LoadsLiveFoldersInTreeOrder)
{
    add_folder("b", "", 0, 1);
    add_folder("a", "", 0, 5);
    add_folder("c", "a", 2, 0);
    add_folder("gone", "", -1, 9);
    exec("UPDATE groups SET locked = 1, cur_sheet = 's1', expanded = 1, original_rank = 4 WHERE guid = 'a'");

    std::vector<std::unique_ptr<TkqGroup>> groups;
    // An entry left over from an earlier load: load_groups has to replace the contents of the
    // vector, not add to them. The count of 3 also shows that the deleted folder is left out.
    groups.push_back(std::make_unique<TkqGroup>("stale", "", "", "", 0, 0, 0, true, false, false, false, "", ""));
    ASSERT_EQ(db().load_groups(groups), 3);
    EXPECT_EQ(groups[0]->guid(), "a");
    EXPECT_EQ(groups[1]->guid(), "b");
    EXPECT_EQ(groups[2]->guid(), "c");
    EXPECT_TRUE(groups[0]->locked());
    EXPECT_TRUE(groups[0]->expanded());
    EXPECT_TRUE(groups[0]->can_delete());
    EXPECT_EQ(groups[0]->cur_sheet_guid(), "s1");
    EXPECT_EQ(groups[0]->original_rank(), 4);
    EXPECT_EQ(groups[0]->rank(), 5);
    EXPECT_EQ(groups[2]->parent_guid(), "a");
}

// Builds a three-level tree, a with b and d below it and c below b, next to a folder that stays
// outside. It is moved by changing the parent of a alone; the others follow because they hang
// below it.
TEST_F(FolderStorage, NestedFoldersGoIntoTheTrashAndBackToTheirPlace)
{
    add_folder("1", "", 0);
    add_folder("a", "", 0, 5);
    add_folder("b", "a", 0, 2);
    add_folder("c", "b", 2, 1);
    add_folder("d", "a", 0, 3);
    add_folder("other", "", 0, 6);

    // The list starts with a stale entry to show that it is emptied even when the Trash holds
    // nothing.
    TkqStringArray trashed{"stale"};
    EXPECT_EQ(db().get_all_trashed_group_guids(trashed), 0);

    // Into the Trash, remembering where the folder stood.
    db().update_group_parent("a", "1", 0, "", 5);
    // Four folders count as trashed: a, b, c and d. Folder 1 itself is not part of the result, and
    // neither is other.
    ASSERT_EQ(db().get_all_trashed_group_guids(trashed), 4);
    EXPECT_EQ(trashed[0], "a");
    // Depth first: each folder is followed by its own descendants.
    const int b = trashed.indexOf("b");
    // The order of b and d is left open, so the position of c is checked relative to b.
    EXPECT_EQ(trashed.indexOf("c"), b + 1);
    EXPECT_TRUE(trashed.contains("d"));
    EXPECT_EQ(state("a"), "1");

    TkqStringArray children;
    db().get_all_direct_children_group_guids("a", children);
    // Sorted because the order of the children is not part of what is tested. c is missing on
    // purpose, being a grandchild.
    children.sort();
    EXPECT_EQ(children, TkqStringArray({"b", "d"}));

    // Back to the original parent and rank.
    const TkqStringArray row =
        db_query(conn(), "SELECT original_parent, original_rank FROM groups WHERE guid = 'a'").value(0);
    // Moving back uses the same setter, with the remembered place passed both as the new and as
    // the original position. The original parent was the root, so the row reads as an empty parent
    // and rank 5.
    db().update_group_parent("a", row[0], row[1].toInt(), row[0], row[1].toInt());
    EXPECT_EQ(scalar("SELECT parent_folder || '|' || rank FROM groups WHERE guid = 'a'"), "|5");
    EXPECT_EQ(db().get_all_trashed_group_guids(trashed), 0);
}

// Parents can form a loop, here x below y and y below x, or a folder below itself. A walk that did
// not remember where it had been would never end.
TEST_F(FolderStorage, DescendantWalksEndOnLoopingParents)
{
    add_folder("x", "y", 0);
    add_folder("y", "x", 0);
    add_folder("z", "y", 0);
    add_folder("self", "self", 0);

    TkqStringArray results;
    // From x the walk finds y, then z below y. It meets x again as a child of y and leaves it out,
    // so the starting folder is not listed among its own descendants.
    db().get_all_children_group_guids("x", results);
    EXPECT_EQ(results, TkqStringArray({"y", "z"}));
    results.clear();
    db().get_all_children_group_guids("self", results);
    EXPECT_TRUE(results.isEmpty());

    // Deletion goes down the same loop, and each of the three folders has to be marked, including
    // the one it started from.
    db().mark_delete_groups({"x"});
    EXPECT_EQ(column("SELECT need_sync FROM groups WHERE guid IN ('x', 'y', 'z') ORDER BY guid"),
              TkqStringArray({"-1", "-1", "-1"}));
}

// Sets up the combinations that matter for deletion: known and new folders, each with sheets in
// different states. What the server has never seen can go at once, while the rest must stay as
// marked rows until the server has confirmed the deletion.
TEST_F(FolderStorage, DeletingAFolderDropsWhatNeverReachedTheServer)
{
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    add_folder("top", "", 0, 1);
    add_folder("new-sub", "top", 2);
    add_folder("old-sub", "top", 0);
    add_folder("keep", "", 0);
    add_sheet("s-new", "new-sub", 2);
    add_sheet("s-old", "old-sub", 0);
    add_sheet("s-old-new", "old-sub", 2);
    add_sheet("s-top", "top", 1);
    add_sheet("s-keep", "keep", 0);
    for (const char *sheet : {"s-new", "s-old", "s-old-new"}) {
        add_history(sheet);
        add_relation(sheet, "t1", 0);
    }
    // A pending content change on a sheet that is about to be deleted; the mark has to be cleared
    // along with the deletion.
    exec("UPDATE sheets SET need_sync_content = 1 WHERE guid = 's-old'");
    exec("UPDATE groups SET selected = 1 WHERE guid = 'keep'");

    // The Inbox and the Trash are in the request as well and have to be ignored: both rows are
    // expected unchanged, in state 0.
    db().mark_delete_groups({"top", "0", "1"});

    // Each entry is the guid followed by the state, so 00 is folder 0 in state 0 and top-1 is
    // folder top in state -1. The new folder new-sub has no row any more.
    EXPECT_EQ(column("SELECT guid || need_sync FROM groups ORDER BY guid"),
              TkqStringArray({"00", "10", "keep0", "old-sub-1", "top-1"}));
    // s-top's change has not gone up (it may lie elsewhere on the server):
    // it waits for its own deletion.
    EXPECT_EQ(column("SELECT guid || need_sync || need_sync_content FROM sheets ORDER BY guid"),
              TkqStringArray({"s-keep00", "s-old-10", "s-top-30"}));
    // The history and tag links of a removed sheet go with it. Those of s-old stay as long as its
    // row does.
    EXPECT_EQ(column("SELECT sheet_guid FROM sheets_history"), TkqStringArray({"s-old"}));
    EXPECT_EQ(column("SELECT sheet_guid FROM sheet_tags"), TkqStringArray({"s-old"}));
    TkqStringArray deleted = db().get_need_sync_deleted_groups();
    deleted.sort();
    EXPECT_EQ(deleted, TkqStringArray({"old-sub", "top"}));
    // The next load selects and opens the Trash.
    EXPECT_EQ(scalar("SELECT count(*) FROM groups WHERE selected = 1"), "0");
    EXPECT_TRUE(db().load_info_bool("sel_trash"));
    EXPECT_TRUE(db().load_info_bool("exp_trash"));

    // The server confirmed: the rows, their history and tag links go.
    db().real_delete_groups(false);
    EXPECT_EQ(column("SELECT guid FROM groups ORDER BY guid"), TkqStringArray({"0", "1", "keep"}));
    EXPECT_EQ(column("SELECT guid FROM sheets ORDER BY guid"), TkqStringArray({"s-keep", "s-top"}));
    // s-top outlives the folder it was in, because its state -3 asks for a deletion of its own,
    // and that one has not been confirmed.
    EXPECT_EQ(db().get_unsynced_deleted_sheets(), TkqStringArray({"s-top"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags"), "0");
}

// The counterpart of the confirmed folder deletion: with true, the call removes the rows in state
// -2 and leaves the -1 rows, which still wait for their own answer. Sheets, history and tag links
// follow the same division.
TEST_F(FolderStorage, ConfirmedTrashEmptyingRemovesOnlyItsRows)
{
    add_folder("1", "", -2);
    add_folder("emptied", "1", -2);
    add_folder("deleted", "", -1);
    add_sheet("s-emptied", "emptied", -2);
    add_sheet("s-deleted", "deleted", -1);
    for (const char *sheet : {"s-emptied", "s-deleted"}) {
        add_history(sheet);
        add_relation(sheet, "t1", 0);
    }

    db().real_delete_groups(true);
    // Trash itself is never removed.
    EXPECT_EQ(column("SELECT guid FROM groups ORDER BY guid"), TkqStringArray({"1", "deleted"}));
    EXPECT_EQ(column("SELECT guid FROM sheets"), TkqStringArray({"s-deleted"}));
    EXPECT_EQ(column("SELECT sheet_guid FROM sheets_history"), TkqStringArray({"s-deleted"}));
    EXPECT_EQ(column("SELECT sheet_guid FROM sheet_tags"), TkqStringArray({"s-deleted"}));
}

// Separates the three upload lists: new, changed and deleted folders. The Inbox, Trash and Guide
// are all marked as changed, so that the different treatment of each can be seen.
TEST_F(FolderStorage, UploadListsCarryTheRightFields)
{
    add_folder("0", "", 1, 0, "Inbox", 3);
    add_folder("1", "", 1, 0, "Trash", 4);
    add_folder("2", "", 1, 1, "Guide", 5);
    add_folder("changed-a", "p", 1, 4, "A", 5);
    add_folder("changed-b", "", 1, 6, "B", 9);
    add_folder("synced", "", 0, 0, "S", 12);
    add_folder("new-b", "p", 2, 2, "NB");
    add_folder("new-a", "", 2, 1, "NA");
    add_folder("gone", "", -1);
    // Gives the original parent a value other than the parent, so the record shows which column
    // history_primary_directory_id is filled from.
    exec("UPDATE groups SET original_parent = 'op', sort_type = 2 WHERE guid = 'changed-a'");

    const TkqDictArray created = db().get_need_sync_new_groups();
    ASSERT_EQ(created.size(), 2);
    // Ordered by parent: root folders first.
    EXPECT_EQ(created[0]->value("local_id"), "new-a");
    // The creation time is computed with the same conversion the program uses, so the test holds
    // in any time zone.
    const TkqDict expected_new{{"local_id", "new-b"},
                               {"name", "NB"},
                               {"icon", "icon-01"},
                               {"primary_directory_local_id", "p"},
                               {"sort", "2"},
                               {"sort_type", "0"},
                               {"usn", "0"},
                               {"history_primary_directory_id", "p"},
                               {"created_at", db().date_to_str(unix_to_datetime(0))}};
    EXPECT_EQ(*created[1], expected_new);

    // Three records: the Inbox, changed-a and changed-b. The Trash and the Guide do not go up
    // although they are in state 1.
    const TkqDictArray updated = db().get_need_sync_updated_groups();
    ASSERT_EQ(updated.size(), 3);
    // Records are looked up by id because their order is not tested for this list.
    QHash<QString, TkqDict> by_id;
    for (const auto &rec : updated) {
        by_id.insert(rec->value("local_id"), *rec);
        // The folder list's version, the same for every record.
        EXPECT_EQ(rec->value("usn"), "12");
    }
    EXPECT_FALSE(by_id.contains("1"));
    EXPECT_FALSE(by_id.contains("2"));
    // For the Inbox just the sort type goes up; its name, icon and place are left out.
    EXPECT_EQ(by_id.value("0"), TkqDict({{"local_id", "0"}, {"sort_type", "0"}, {"usn", "12"}}));
    const TkqDict expected_changed{{"local_id", "changed-a"},
                                   {"name", "A"},
                                   {"icon", "icon-01"},
                                   {"primary_directory_local_id", "p"},
                                   {"sort", "4"},
                                   {"sort_type", "2"},
                                   {"usn", "12"},
                                   {"history_primary_directory_id", "op"}};
    EXPECT_EQ(by_id.value("changed-a"), expected_changed);

    EXPECT_EQ(db().get_need_sync_deleted_groups(), TkqStringArray({"gone"}));
}

TEST_F(FolderStorage, VersionAndSmallReads)
{
    // Without rows the version is -1, and reads of an unknown folder give 0 or an empty string
    // instead of failing.
    EXPECT_EQ(db().get_groups_version(), -1);
    EXPECT_EQ(db().get_group_sort_type("none"), 0);
    EXPECT_EQ(db().get_group_cur_sheet("none"), "");
    add_folder("a", "", 0, 0, "A", 7);
    add_folder("b", "", 0, 0, "B", 3);
    exec("UPDATE groups SET locked = 1, sort_type = 4 WHERE guid = 'b'");
    db().update_group_cur_sheet("a", "sheet-1");
    db().update_group_expanded("a", true);
    db().update_group_selected("a", true);
    EXPECT_EQ(db().get_groups_version(), 7);
    EXPECT_EQ(db().get_group_sort_type("b"), 4);
    EXPECT_EQ(db().get_group_cur_sheet("a"), "sheet-1");
    // Reads as expanded 1, selected 1 and need_sync 0: how a folder is shown on this computer is
    // not a change to upload. The same holds for the current sheet set above.
    EXPECT_EQ(scalar("SELECT expanded || selected || need_sync FROM groups WHERE guid = 'a'"), "110");
    TkqStringArray locked{"stale"};
    EXPECT_EQ(db().get_locked_groups(locked), 1);
    EXPECT_EQ(locked, TkqStringArray({"b"}));
}

TEST_F(FolderStorage, MakingRoomForSheetsLeavesDeletedSheetsAlone)
{
    add_folder("f", "", 0);
    add_sheet("low", "f", 0, 1);
    add_sheet("synced", "f", 0, 5);
    add_sheet("new", "f", 2, 6);
    add_sheet("deleted", "f", -3, 7);
    add_sheet("elsewhere", "g", 0, 8);

    // Shifts sheets past rank 2 by 10, so 5 becomes 15 and 6 becomes 16, while the sheet at rank 1
    // stays. The synchronised one is then marked as changed and the new one stays 2. The deleted
    // sheet keeps rank and state, and folder g is not touched.
    db().pre_process_ranks_of_group("f", 2, 10);
    EXPECT_EQ(column("SELECT guid || ':' || rank || ':' || need_sync FROM sheets ORDER BY guid"),
              TkqStringArray({"deleted:7:-3", "elsewhere:8:0", "low:1:0", "new:16:2", "synced:15:1"}));
}

TEST_F(FolderStorage, ServerFoldersAreInsertedWithDefaults)
{
    TkqDictArray server = {server_folder("f1", "Work"),
                           server_folder("0", "Inbox"),
                           server_folder("1", "Trash"),
                           server_folder("2", "Guide"),
                           record({{"name", "no id"}})};
    // Takes the icon out of the records for the special folders. The search result can be used
    // directly because the three ids are in the list above.
    for (const char *id : {"0", "1", "2"})
        (*std::find_if(server.begin(), server.end(), [&](auto &r) {
            return r->value("local_id") == id;
        }))->remove("icon");
    server[0]->remove("icon");

    // The true result means that something was written. The record without a local_id produces no
    // row, so five records give four folders.
    EXPECT_TRUE(db().sync_groups(server, nullptr, false));
    // Without an icon an ordinary folder gets icon-01, while the special ones keep an empty icon.
    // The Inbox and the Trash cannot be deleted; the Guide can.
    EXPECT_EQ(column("SELECT guid || '|' || icon || '|' || can_delete || '|' || need_sync FROM groups ORDER BY guid"),
              TkqStringArray({"0||0|0", "1||0|0", "2||1|0", "f1|icon-01|1|0"}));
    // The time strings carry no zone and are read as local time, so the expected seconds are built
    // the same way.
    const qint64 created = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::LocalTime).toSecsSinceEpoch();
    const qint64 updated = QDateTime(QDate(2024, 3, 2), QTime(11, 30), Qt::LocalTime).toSecsSinceEpoch();
    EXPECT_EQ(scalar("SELECT title || '|' || rank || '|' || sort_type || '|' || usn || '|' || create_time || '|' || "
                     "update_time FROM groups WHERE guid = 'f1'"),
              QString("Work|3|1|1|%1|%2").arg(created).arg(updated));

    // The same list again writes nothing.
    EXPECT_FALSE(db().sync_groups(server, nullptr, false));
}

// An update time that cannot be read takes the value of the creation time, which is valid in this
// record.
TEST_F(FolderStorage, UnreadableUpdateTimeFallsBackToCreation)
{
    auto rec = server_folder("f1", "Work");
    rec->insert("updated_at", "not a date");
    EXPECT_TRUE(db().sync_groups({rec}, nullptr, false));
    EXPECT_EQ(scalar("SELECT create_time = update_time FROM groups WHERE guid = 'f1'"), "1");
}

TEST_F(FolderStorage, ARecordWithoutTimesNeverStoresTheZeroDate)
{
    // A folder this computer made keeps its times; one only the server
    // knows takes the time that is there, or now. Never 1899.
    add_folder("mine", "", 0, 0, "Mine", 1);
    exec("UPDATE groups SET create_time = 1700000000, update_time = 1700000500 WHERE guid = 'mine'");
    auto mine = server_folder("mine", "Mine", "", 2);
    mine->remove("created_at");
    mine->remove("updated_at");
    auto garbled = server_folder("garbled", "G");
    garbled->insert("created_at", "not a date");
    garbled->remove("updated_at");
    auto bare = server_folder("bare", "B");
    bare->remove("created_at");
    bare->remove("updated_at");
    // Taken before the merge, so a time that falls back to "now" can be equal or later, but not
    // earlier.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(db().sync_groups({mine, garbled, bare}, nullptr, false));

    EXPECT_EQ(scalar("SELECT create_time || '|' || update_time FROM groups WHERE guid = 'mine'"),
              "1700000000|1700000500");
    for (const char *guid : {"garbled", "bare"}) {
        EXPECT_GE(scalar("SELECT create_time FROM groups WHERE guid = ?", {guid}).toLongLong(), before) << guid;
        EXPECT_GE(scalar("SELECT update_time FROM groups WHERE guid = ?", {guid}).toLongLong(), before) << guid;
    }
}

TEST_F(FolderStorage, ANewFolderSendsItsCreationTime)
{
    const QString guid = db().new_group("Made here", "icon-02", "", 0, 0);
    // The stored time has to be a current one, which the lower bound checks. The upload record
    // carries it as text, and converting that back must give the same second.
    const qint64 created = scalar("SELECT create_time FROM groups WHERE guid = ?", {guid}).toLongLong();
    EXPECT_GT(created, 1700000000);
    const TkqDictArray records = db().get_need_sync_new_groups();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(datetime_to_unix(db().str_to_date(records.first()->value("created_at"))), created);
}

TEST_F(FolderStorage, FolderMovedOnAnotherComputerFollowsTheServer)
{
    add_folder("a", "", 0, 1, "A", 1);
    add_folder("b", "", 0, 2, "B", 1);
    add_folder("c", "b", 0, 0, "C", 1);
    // Elsewhere, c moved under a and b was locked.
    auto a = server_folder("a", "A", "", 1);
    auto b = server_folder("b", "B", "", 4);
    b->insert("is_locked", "1");
    auto c = server_folder("c", "C", "a", 5);
    EXPECT_TRUE(db().sync_groups({a, b, c}, nullptr, false));
    // The parent and the original parent both become a, because the record names a in both fields.
    // The folder also takes version 5 and stays synchronised, as the change came from the server.
    EXPECT_EQ(scalar("SELECT parent_folder || '|' || original_parent || '|' || usn || '|' || need_sync FROM groups "
                     "WHERE guid = 'c'"),
              "a|a|5|0");
    EXPECT_EQ(scalar("SELECT locked FROM groups WHERE guid = 'b'"), "1");
    TkqStringArray children;
    db().get_all_children_group_guids("a", children);
    EXPECT_EQ(children, TkqStringArray({"c"}));
}

TEST_F(FolderStorage, LocalChangesSurviveAPlainMerge)
{
    add_folder("changed", "", 1, 0, "Mine", 1);
    add_folder("deleted", "", -1, 0, "Gone", 1);
    // Without a list of sent records there is nothing to compare a pending change with, so both
    // rows stay as they are. Nothing is written, and the result is false.
    EXPECT_FALSE(
        db().sync_groups({server_folder("changed", "Theirs"), server_folder("deleted", "Back")}, nullptr, false));
    EXPECT_EQ(column("SELECT title || need_sync FROM groups ORDER BY guid"), TkqStringArray({"Mine1", "Gone-1"}));
}

// A folder the server's list dropped takes no sheet with it: every live
// sheet that points at a folder without a row goes to the Inbox (on top,
// in its old order), marked for upload unless still new; deleted sheets,
// the special folders (whose rows may not have come yet), local-folder
// sheets and sheets of existing folders stay.
TEST_F(FolderStorage, SheetsOfAFolderThatIsGoneGoToTheInbox)
{
    add_folder("0", "", 0);
    add_folder("kept", "", 0);
    add_sheet("in-inbox", "0", 0, 0);
    add_sheet("first", "gone", 0, 0, 3);
    add_sheet("second", "gone", 0, 1, 3);
    add_sheet("new", "gone", 2, 2);
    add_sheet("deleted", "gone", -1, 3);
    add_sheet("kept-sheet", "kept", 0);
    add_sheet("guide", "2", 0);
    add_sheet("trashed", "1", 0);
    add_sheet("ext:/notes/a.md", "ext:/notes/", 0);

    // The folders 0 and kept have rows; gone, 1, 2 and the ext: path have none. Of the sheets in
    // those four, the live ones in gone are the ones that move.
    EXPECT_TRUE(db().move_orphaned_sheets_to_inbox());
    // in-inbox was already in the right folder but is marked as changed too, since its rank moved
    // to make room for the three on top. The new sheet keeps state 2.
    EXPECT_EQ(column("SELECT guid || '|' || folder || '|' || need_sync FROM sheets ORDER BY guid"),
              TkqStringArray({"deleted|gone|-1",
                              "ext:/notes/a.md|ext:/notes/|0",
                              "first|0|1",
                              "guide|2|0",
                              "in-inbox|0|1",
                              "kept-sheet|kept|0",
                              "new|0|2",
                              "second|0|1",
                              "trashed|1|0"}));
    EXPECT_EQ(column("SELECT guid FROM sheets WHERE folder = '0' ORDER BY rank"),
              TkqStringArray({"first", "second", "new", "in-inbox"}));
    // Nothing is left to move.
    EXPECT_FALSE(db().move_orphaned_sheets_to_inbox());
}

TEST_F(FolderStorage, MergeDropsFoldersTheServerNoLongerHasUnlessNew)
{
    add_folder("listed", "", 0, 0, "L", 1);
    add_folder("changed", "", 1, 0, "C", 1);
    add_folder("synced", "", 0, 0, "S", 1);
    add_folder("pending-delete", "", -1);
    add_folder("new", "", 2);

    // With preserve_pending everything stays.
    db().sync_groups({server_folder("listed", "L")}, nullptr, true);
    EXPECT_EQ(scalar("SELECT count(*) FROM groups"), "5");

    // Now absence means the server no longer has the folder. A synchronised row goes, and so do a
    // changed one and one waiting for deletion. The new folder stays, because the server could not
    // have listed it.
    EXPECT_TRUE(db().sync_groups({server_folder("listed", "L")}, nullptr, false));
    EXPECT_EQ(column("SELECT guid FROM groups ORDER BY guid"), TkqStringArray({"listed", "new"}));
}

// The merge compares each local row with what was sent: if they still agree, the upload is
// settled, and if they differ, the folder was edited while the upload was on its way.
TEST_F(FolderStorage, AnswerToAnUploadKeepsChangesMadeMeanwhile)
{
    add_folder("p", "", 0, 0, "P", 1);
    add_folder("plain", "p", 2, 0, "Plain");
    add_folder("renamed", "p", 2, 0, "Renamed meanwhile");
    add_folder("changed-again", "p", 1, 0, "Second title", 2);

    // What was sent.
    TkqDictArray sent = {
        record({{"local_id", "plain"}, {"name", "Plain"}, {"icon", "icon-01"}, {"primary_directory_local_id", "p"}}),
        record({{"local_id", "renamed"},
                {"name", "First title"},
                {"icon", "icon-01"},
                {"primary_directory_local_id", "p"}}),
        record({{"local_id", "changed-again"},
                {"name", "First title"},
                {"icon", "icon-01"},
                {"primary_directory_local_id", "p"}})};
    const TkqDictArray answer = {server_folder("p", "P", "", 1),
                                 server_folder("plain", "Plain", "p", 7),
                                 server_folder("renamed", "First title", "p", 8),
                                 server_folder("changed-again", "First title", "p", 9)};
    EXPECT_TRUE(db().sync_groups(answer, &sent, false));

    // Unchanged since it was sent: the server's version, synchronised.
    EXPECT_EQ(scalar("SELECT need_sync || usn || icon FROM groups WHERE guid = 'plain'"), "07icon-05");
    // Created, then renamed during its upload: now a change of a known folder.
    EXPECT_EQ(scalar("SELECT title || '|' || need_sync || '|' || usn FROM groups WHERE guid = 'renamed'"),
              "Renamed meanwhile|1|8");
    // Already changed and changed again: waits for its next upload.
    EXPECT_EQ(scalar("SELECT title || '|' || need_sync || '|' || usn FROM groups WHERE guid = 'changed-again'"),
              "Second title|1|2");
}

// The answer lists folders that were not part of the upload. Being listed does not confirm their
// pending changes, so each has to be judged by whether it was sent.
TEST_F(FolderStorage, AnswerToOneUploadLeavesOtherPendingFoldersWaiting)
{
    add_folder("0", "", 1, 0, "Inbox", 1);
    add_folder("1", "", 1, 0, "Trash", 1);
    add_folder("renamed", "", 1, 0, "Local title", 1);
    add_folder("uploaded", "", 2, 0, "Up");
    add_folder("other-new", "", 2, 0, "Other new");
    // A local sort type of 5, against the 1 in the server's records, shows for both special
    // folders whose value remains.
    exec("UPDATE groups SET sort_type = 5 WHERE guid IN ('0', '1')");

    const TkqDictArray sent = {
        record({{"local_id", "uploaded"}, {"name", "Up"}, {"icon", "icon-01"}, {"primary_directory_local_id", ""}})};
    auto inbox = server_folder("0", "Inbox", "", 3);
    auto trash = server_folder("1", "Trash", "", 3);
    const TkqDictArray answer = {inbox,
                                 trash,
                                 server_folder("renamed", "Server title", "", 2),
                                 server_folder("uploaded", "Up", "", 4),
                                 server_folder("other-new", "Other new", "", 6)};
    EXPECT_TRUE(db().sync_groups(answer, &sent, false));

    EXPECT_EQ(scalar("SELECT title || '|' || need_sync FROM groups WHERE guid = 'renamed'"), "Local title|1");
    EXPECT_EQ(scalar("SELECT need_sync FROM groups WHERE guid = 'uploaded'"), "0");
    // Known to the server already: its local values go up as an update.
    EXPECT_EQ(scalar("SELECT need_sync || '|' || usn FROM groups WHERE guid = 'other-new'"), "1|6");
    // The Inbox was not in this upload; the Trash never goes up.
    EXPECT_EQ(scalar("SELECT sort_type || need_sync FROM groups WHERE guid = '0'"), "51");
    // Sort type 1, state 0 and version 3: the Trash takes the server's values although it was
    // marked as changed.
    EXPECT_EQ(scalar("SELECT sort_type || need_sync || usn FROM groups WHERE guid = '1'"), "103");

    // The Inbox's own upload takes the server's sort type.
    const TkqDictArray inbox_sent = {record({{"local_id", "0"}, {"sort_type", "5"}, {"usn", "3"}})};
    // The answer holds the Inbox alone, so preserve_pending is set to keep the other folders from
    // being dropped as missing. The sort type sent, 5, equals the local one, so the upload counts
    // as settled and the row ends with the server's 1 and state 0.
    EXPECT_TRUE(db().sync_groups({inbox}, &inbox_sent, true));
    EXPECT_EQ(scalar("SELECT sort_type || need_sync FROM groups WHERE guid = '0'"), "10");
}

} // namespace

} // namespace folder_storage_test
