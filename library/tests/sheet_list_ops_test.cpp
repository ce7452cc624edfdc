#include "library/tests/sheet_list_fixture.h"
#include "testing/recording_api_scheduler.h"

// Its own namespace: the tests of a folder share translation units.
namespace sheet_list_ops_test {

namespace {

// Gives each test the two folders the operations fall back on: "0", the inbox, which takes sheets
// that the chosen node can't hold, and "1", the Trash.
class SheetListOps : public SheetListTest
{
protected:
    void SetUp() override
    {
        SheetListTest::SetUp();
        add_folder("0", "", 0);
        add_folder("1", "", 0);
    }

    static TkqStringArray folder_order(const QString &folder)
    {
        return column("SELECT guid FROM sheets WHERE folder = ? AND need_sync >= 0 ORDER BY rank, guid", {folder});
    }

    // An empty string stands for no sheet in the editor, so comparisons need no null check.
    static QString editing() { return sheets().editing_sheet() ? sheets().editing_sheet()->guid() : QString(); }

    // Records the server work that operations ask for, so that tests can count the requests by
    // name.
    InstalledRecordingScheduler m_scheduler;
};

TEST_F(SheetListOps, ANewSheetFromAllGoesToTheInboxAndIsShownThere)
{
    load_tree();
    // "all" lists sheets but is no folder that could hold one, so the new sheet needs another
    // home.
    open({"all"});
    const QString guid = sheets().new_sheet_with_selected_sheet(nullptr, "hello", false);
    ASSERT_FALSE(guid.isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(field(guid, "folder"), "0");
    // The tree's selection and the list's open groups are separate states. Both have to move to
    // the inbox, or the new sheet would be stored there but not be in view.
    EXPECT_EQ(LibraryPane::selected_tree_nodes(), TkqStringArray({"0"}));
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray({"0"}));
    EXPECT_EQ(listed(), TkqStringArray({guid}));
    EXPECT_EQ(editing(), guid);
}

TEST_F(SheetListOps, TheGuideFolderTakesNoNewSheets)
{
    add_folder("2", "", 0, 1, "Guide");
    put_sheet("introduction-welcome", "2", 0, "# Welcome");
    load_tree();
    open({"2"});
    // Makes the guide's sheet the one being edited, which is then passed as the anchor. Even an
    // anchor inside folder 2 must not pull the new sheet in there.
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"introduction-welcome"}, false));
    const QString guid = sheets().new_sheet_with_selected_sheet(sheets().editing_sheet(), "mine", false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(field(guid, "folder"), "0");
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray({"0"}));
}

TEST_F(SheetListOps, ANewSheetLandsRightAfterTheSelectedOne)
{
    add_folder("F", "", 0, 1);
    // Ranks 1, 2 and 3 leave no gap, so placing a sheet between b and c takes more than picking a
    // free number.
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("c", "F", 3, "c");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"b"}, false));
    const QString guid = sheets().new_sheet_with_selected_sheet(sheets().editing_sheet(), "new", false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(listed(), TkqStringArray({"a", "b", guid, "c"}));
    EXPECT_EQ(editing(), guid);
    EXPECT_EQ(last_reload().value("focus_editor"), "1");
    // The folder's tree node has to remember the new sheet too, not just the list and the editor.
    EXPECT_EQ(groups().get_group_by_guid("F")->cur_sheet_guid(), guid);
}

TEST_F(SheetListOps, ANewSheetFromATagGoesToTheInboxWithTheTag)
{
    add_tag_row("t1", "One", 0);
    load_tree();
    // The tree keys a tag as "tag:" plus its guid, while the link stored for the sheet uses the
    // bare guid t1.
    open({"tag:t1"});
    // The last argument makes the sheet a favourite, which is the 1 after the slash in the
    // expected "0/1".
    const QString guid = sheets().new_sheet_with_selected_sheet(nullptr, "tagged", true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(field(guid, "folder || '/' || fav"), "0/1");
    EXPECT_EQ(db().get_tag_guids_of_sheet(guid), TkqStringArray({"t1"}));
}

TEST_F(SheetListOps, ImportedTextsFollowTheAnchorOrTheirOwnRanks)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 10, "a");
    put_sheet("b", "F", 20, "b");
    load_tree();
    open({"F"});

    // With no ranks given, the last argument decides: 1 is the gap after the first sheet. The gap
    // doesn't move along with the texts, so they end up in reverse order.
    sheets().import_sheets({"t1", "t2", "t3"}, {}, {}, {}, "F", 1);
    ASSERT_TRUE(settle());
    const TkqStringArray order = listed();
    ASSERT_EQ(order.size(), 5);
    auto text_at = [&](int i) { return sheets().sheet_by_guid(order.at(i))->content(); };
    EXPECT_EQ(order.first(), "a");
    EXPECT_EQ(text_at(1), "t3"); // each lands right after the anchor
    EXPECT_EQ(text_at(2), "t2");
    EXPECT_EQ(text_at(3), "t1");
    EXPECT_EQ(order.last(), "b");
    // All the imported sheets are left open, not just the last one.
    EXPECT_EQ(sheets().opened_sheets().size(), 3);

    // Explicit ranks and times, after the first sheet.
    sheets().import_sheets({"x", "y"}, {2, 1}, {111, 222}, {333, 444}, "F", 1);
    ASSERT_TRUE(settle());
    TkqStringArray texts;
    for (const TkqSheetPtr &sheet : sheets().get_sheet_list())
        texts.append(sheet->content());
    // x was given rank 2 and y rank 1, so y comes first in the gap, and the sheets that stood
    // behind it keep their order.
    EXPECT_EQ(texts, TkqStringArray({"a", "y", "x", "t3", "t2", "t1", "b"}));
    // The lists run in step with the texts: x is the first text and takes the first create time,
    // 111, and the first update time, 333.
    EXPECT_EQ(scalar("SELECT create_time || '/' || update_time FROM sheets WHERE content = 'x'"), "111/333");
}

TEST_F(SheetListOps, ImportingIntoANodeWithoutSheetsUsesTheInbox)
{
    load_tree();
    open({"all"});
    // Here "all" is named outright as the target, not just open in the tree, and is still replaced
    // by the inbox.
    sheets().import_sheets({"one"}, {}, {}, {}, "all", -1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(scalar("SELECT folder FROM sheets WHERE content = 'one'"), "0");
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray({"0"}));
}

TEST_F(SheetListOps, ReorderingGivesRanksFromTwoHundred)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("c", "F", 3, "c");
    put_sheet("d", "F", 4, "d");
    load_tree();
    open({"F"});
    // The number is a place in the list as it stands before the move: d goes in front of the sheet
    // at index 1, which is b.
    sheets().move_sheets(TkqStringArray{"d"}, 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(listed(), TkqStringArray({"a", "d", "b", "c"}));
    // The whole folder is renumbered, not only the sheet that moved.
    EXPECT_EQ(column("SELECT rank FROM sheets WHERE folder = 'F' ORDER BY rank"),
              TkqStringArray({"200", "201", "202", "203"}));

    // A sheet dragged down from before the drop point takes its later place.
    sheets().move_sheets(TkqStringArray{"a"}, 3);
    ASSERT_TRUE(settle());
    // In a, d, b, c place 3 is the gap before c. Taking a out shifts that gap to 2, so a lands
    // between b and c.
    EXPECT_EQ(listed(), TkqStringArray({"d", "b", "a", "c"}));
}

// A batch the database refuses part-way keeps nothing of what it did, and
// the list shows what is stored.
TEST_F(SheetListOps, ABatchThatFailsPartWayKeepsNothing)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("c", "F", 3, "c");
    load_tree();
    open({"F"});
    // Forgets what loading sent, so that the messages counted below come from the two batches.
    m_pane.clear();
    // Refused at the last sheet each batch writes.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON sheets WHEN OLD.guid = 'b' OR (OLD.guid = 'a' AND NEW.folder = '1') "
         "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    // The new order would be c, a, b. The trigger stops the batch at b, when c and a already have
    // their new ranks.
    sheets().move_sheets(TkqStringArray{"c"}, 0);
    ASSERT_TRUE(settle());
    // The batch is written from its end, so c has already gone to folder 1 when a is refused.
    sheets().move_sheets(TkqStringArray{"a", "c"}, QStringLiteral("1"));
    ASSERT_TRUE(settle());
    exec("DROP TRIGGER refuse");
    // Each entry reads guid, rank, folder. Ranks 1 to 3 and folder F are the starting values, so
    // the writes made before the refusal were undone too.
    EXPECT_EQ(column("SELECT guid || rank || folder FROM sheets ORDER BY guid"), TkqStringArray({"a1F", "b2F", "c3F"}));
    EXPECT_EQ(listed(), TkqStringArray({"a", "b", "c"}));
    // One message for each failed batch, with the database's own text in it.
    ASSERT_EQ(m_pane.payloads(MSG_DATABASE_ERROR).size(), 2);
    EXPECT_TRUE(m_pane.payloads(MSG_DATABASE_ERROR).first().value("error").contains("disk is full"));
}

TEST_F(SheetListOps, MovingSheetsOutSelectsTheNextOne)
{
    add_folder("F", "", 0, 1);
    add_folder("G", "", 0, 2);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("c", "F", 3, "c");
    load_tree();
    open({"F"});
    // A string as second argument names a target folder; a number would reorder within the open
    // list instead.
    sheets().move_sheets(TkqStringArray{"b"}, QStringLiteral("G"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(field("b", "folder"), "G");
    EXPECT_EQ(listed(), TkqStringArray({"a", "c"}));
    // c stood right behind b, so it takes over the editor.
    EXPECT_EQ(editing(), "c");
    EXPECT_EQ(m_scheduler->count("set_need_sync_groups_and_sheets"), 1);
}

TEST_F(SheetListOps, MovingTheLastSheetsOutFollowsThemIntoTheirFolder)
{
    add_folder("F", "", 0, 1);
    add_folder("G", "", 0, 2);
    put_sheet("a", "F", 1, "a");
    put_sheet("g", "G", 1, "g");
    load_tree();
    open({"F"});
    // a is the only sheet in F, so there is no neighbour to select and the view goes along with
    // the moved sheet.
    sheets().move_sheets(TkqStringArray{"a"}, QStringLiteral("G"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(LibraryPane::selected_tree_nodes(), TkqStringArray({"G"}));
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray({"G"}));
    // Both sheets had rank 1 in their own folders; the one that moves in is placed ahead of g.
    EXPECT_EQ(listed(), TkqStringArray({"a", "g"}));
    EXPECT_EQ(editing(), "a");
}

TEST_F(SheetListOps, MovingToTheTrashDeletesEmptySheets)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "");
    put_sheet("b", "F", 2, "b");
    put_sheet("c", "F", 3, "c");
    load_tree();
    open({"F"});
    sheets().move_sheets(TkqStringArray{"a", "b"}, QStringLiteral("1"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(field("a", "need_sync"), "-3");
    // A trashed sheet notes where it came from: it is in folder 1 now and was in F at rank 2.
    // Putting it back relies on these two columns.
    EXPECT_EQ(field("b", "folder || '/' || original_folder || '/' || original_rank"), "1/F/2");
    EXPECT_EQ(listed(), TkqStringArray({"c"}));
}

TEST_F(SheetListOps, TrashingFromTheListSelectsTheNeighbour)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("e", "F", 3, "");
    put_sheet("c", "F", 4, "c");
    put_sheet("t", "1", 1, "t");
    load_tree();
    open({"F"});
    // b and e stand next to each other, so the search for the next sheet has to go past both and
    // end at c, not at e, which is going as well.
    sheets().trash_sheets({sheets().sheet_by_guid("b"), sheets().sheet_by_guid("e")});
    ASSERT_TRUE(settle());
    EXPECT_EQ(field("b", "folder || '/' || original_folder"), "1/F");
    EXPECT_EQ(field("e", "need_sync"), "-3"); // empty: deleted, not trashed
    EXPECT_EQ(listed(), TkqStringArray({"a", "c"}));
    EXPECT_EQ(editing(), "c");

    // A sheet already in the Trash stays as it is.
    open({"1"});
    // Noted before the call, because trashing t again could overwrite its original folder with the
    // Trash itself and lose the way back.
    const QString rank_before = field("t", "rank || '/' || original_folder");
    sheets().trash_sheets({sheets().sheet_by_guid("t")});
    ASSERT_TRUE(settle());
    EXPECT_EQ(field("t", "folder || '/' || rank || '/' || original_folder"), "1/" + rank_before);
}

TEST_F(SheetListOps, PuttingBackGoesToTheOriginalFolderOrTheInbox)
{
    add_folder("F", "", 0, 1);
    put_sheet("x", "1", 1, "x");
    put_sheet("y", "1", 2, "y");
    put_sheet("z", "1", 3, "z");
    exec("UPDATE sheets SET original_folder = 'F', original_rank = 7 WHERE guid = 'x'");
    // There is no folder "gone", so y and z have nowhere to return to and their original rank has
    // no use.
    exec("UPDATE sheets SET original_folder = 'gone', original_rank = 3 WHERE guid IN ('y', 'z')");
    load_tree();
    open({"1"});
    sheets().putback_sheets({"x", "y", "z"});
    ASSERT_TRUE(settle());
    // x gets its old rank 7 back together with its folder.
    EXPECT_EQ(field("x", "folder || '/' || rank"), "F/7");
    EXPECT_EQ(field("y", "folder"), "0");
    EXPECT_EQ(field("z", "folder"), "0");
    // The last given sheet is handled first: its folder is shown, with the
    // sheets that went there selected.
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray({"0"}));
    // x isn't among the selected sheets, since it went to F and the inbox is what is shown.
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray({"z", "y"}));
    EXPECT_EQ(m_scheduler->count("set_need_sync_groups_and_sheets"), 1);
}

TEST_F(SheetListOps, PuttingBackFromAFolderInTheTrashUsesTheInbox)
{
    // T exists, but its parent is folder 1, so returning x to it would leave x inside the Trash.
    add_folder("T", "1", 0, 1);
    put_sheet("x", "1", 1, "x");
    exec("UPDATE sheets SET original_folder = 'T' WHERE guid = 'x'");
    load_tree();
    open({"1"});
    // "nowhere" belongs to no sheet. It stands last and so is handled first, and must not keep x
    // from being put back.
    sheets().putback_sheets({"x", "nowhere"});
    ASSERT_TRUE(settle());
    EXPECT_EQ(field("x", "folder"), "0");
}

TEST_F(SheetListOps, DeletingForGood)
{
    put_sheet("t", "1", 1, "t");
    load_tree();
    open({"1"});
    sheets().delete_sheets({"t"});
    ASSERT_TRUE(settle());
    // The row stays in the table with need_sync at -3, which marks a deleted sheet; it is the list
    // that drops it.
    EXPECT_EQ(field("t", "need_sync"), "-3");
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(SheetListOps, PinsAndFavouritesSkipLocalFolderSheets)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("elsewhere", "0", 1, "e");
    load_tree();
    open({"F"});
    m_pane.clear();
    // A listed sheet, a local file and a sheet of another folder. The file has no row to pin,
    // while "elsewhere" is pinned although it isn't in the open list.
    sheets().pin_sheets({"b", "ext:/notes/x.md", "elsewhere"});
    // The new order is announced by a message, so the wait is for that and not for the workers
    // that settle() watches.
    ASSERT_TRUE(run_events_until([&] { return m_pane.count(MSG_SHEETS_RESORT) == 1; }));
    EXPECT_EQ(listed(), TkqStringArray({"b", "a"}));
    EXPECT_EQ(column("SELECT guid FROM sheets WHERE pin = 1 ORDER BY guid"), TkqStringArray({"b", "elsewhere"}));
    EXPECT_TRUE(sheets().sheet_by_guid("b")->display_pin());

    sheets().fav_sheets({"a"});
    sheets().unpin_sheets({"b"});
    // Read without settle(): the flags are in the table once the calls return. "a01" is guid a,
    // pin 0, fav 1.
    EXPECT_EQ(column("SELECT guid || pin || fav FROM sheets ORDER BY guid"),
              TkqStringArray({"a01", "b00", "elsewhere10"}));
}

TEST_F(SheetListOps, OneServerSheetRefreshesTheListedObject)
{
    SignedInUser user;
    set_user_mgr(&user);
    add_folder("F", "", 0, 1);
    add_folder("G", "", 0, 2);
    put_sheet("a", "F", 1, "old text");
    put_sheet("b", "F", 2, "b");
    load_tree();
    open({"F"});
    // Held to tell later whether the list got a new object or had the old one altered.
    const TkqSheetPtr before = sheets().sheet_by_guid("a");
    m_pane.clear();

    // Moved to another folder on the server: the list stays as it is.
    sheets().set_sheet(*record({{"local_id", "b"},
                                {"directory_local_id", "G"},
                                {"sort", "2"},
                                {"usn", "5"},
                                {"created_at", "2024-01-01 10:00:00"}}));
    ASSERT_TRUE(settle());
    // The table has b in G while the open list of F still shows it, so listed() can't be taken for
    // the stored content of a folder.
    EXPECT_EQ(field("b", "folder"), "G");
    EXPECT_EQ(listed(), TkqStringArray({"a", "b"}));
    EXPECT_EQ(m_pane.count(MSG_SHEETS_RELOAD), 0);

    // Same folder and rank, new text: the object is replaced in place.
    sheets().set_sheet(*record({{"local_id", "a"},
                                {"directory_local_id", "F"},
                                {"sort", "1"},
                                {"usn", "5"},
                                {"content_usn", "4"},
                                {"content", "new text"},
                                {"created_at", "2024-01-01 10:00:00"}}));
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_pane.payloads(MSG_SHEET_REFRESH).size(), 1);
    EXPECT_EQ(m_pane.payloads(MSG_SHEET_REFRESH).first().value("guid"), "a");
    EXPECT_NE(sheets().sheet_by_guid("a"), before);
    // Compared with the stored row instead of a fixed text, so object and table have to agree.
    EXPECT_EQ(sheets().sheet_by_guid("a")->content(), field("a", "content"));
    // The lookup by guid and the ordered list must give the same new object, or one of them would
    // go on showing the old text.
    EXPECT_EQ(sheets().get_sheet_list().first(), sheets().sheet_by_guid("a"));
}

TEST_F(SheetListOps, ServerSheetListsRefreshTheListWhenSignedIn)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    load_tree();
    open({"F"});
    // Sort 0 puts n ahead of a, which has rank 1.
    const TkqDictArray server{record({{"local_id", "n"},
                                      {"directory_local_id", "F"},
                                      {"sort", "0"},
                                      {"usn", "3"},
                                      {"content", "from afar"},
                                      {"created_at", "2024-01-01 10:00:00"}})};
    sheets().set_sheets(server, {}); // signed out: ignored
    ASSERT_TRUE(settle());
    EXPECT_EQ(listed(), TkqStringArray({"a"}));

    SignedInUser user;
    set_user_mgr(&user);
    sheets().set_sheets(server, {});
    ASSERT_TRUE(settle());
    EXPECT_EQ(listed(), TkqStringArray({"n", "a"}));
    // The count covers both calls, the ignored one included, and comes to a single request.
    EXPECT_EQ(m_scheduler->count("set_need_sync_single_sheet"), 1);
    EXPECT_EQ(last_reload().value("focus_editor"), "1");

    // The record brings an id and a flag but no text, and this path too ends in a reload of the
    // list.
    sheets().set_sheets_for_fullcheck({record({{"local_id", "n"}, {"fav", "1"}})}, {});
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_reload().value("keep_pos"), "0");
}

TEST_F(SheetListOps, VersionsReachTheListedObject)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    load_tree();
    open({"F"});
    // put_sheet stores version 1, so 42 can only come from this call.
    sheets().sheet_version_updated("a", 42);
    EXPECT_NE(sheets().sheet_by_guid("a")->version(), 42); // applied on the main thread, later
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheets().sheet_by_guid("a")->version(), 42);
}

TEST_F(SheetListOps, ResetIsForSignedInUsersOnly)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    // put_sheet writes 0 here, so a pending mark of 1 is set by hand for the reset to change.
    exec("UPDATE sheets SET need_sync = 1 WHERE guid = 'a'");
    load_tree();
    open({"F"});
    sheets().reset_sheets({"a"});
    ASSERT_TRUE(settle());
    EXPECT_EQ(field("a", "need_sync"), "1");
    SignedInUser user;
    set_user_mgr(&user);
    // Drops the messages of opening the folder, so that the single reload counted below belongs to
    // the signed-in reset.
    m_pane.clear();
    sheets().reset_sheets({"a"});
    ASSERT_TRUE(settle());
    EXPECT_NE(field("a", "need_sync"), "1");
    EXPECT_EQ(m_pane.count(MSG_SHEETS_RELOAD), 1);
}

} // namespace

} // namespace sheet_list_ops_test
