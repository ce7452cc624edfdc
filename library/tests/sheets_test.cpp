#include "core/delay.h"
#include "library/external_folders_link.h"
#include "library/tests/sheet_list_fixture.h"

#include <QtCore/QSet>

#include <atomic>
#include <mutex>

#include <QtCore/QDir>
#include <QtCore/QFile>

// Its own namespace: the tests of a folder share translation units.
namespace sheets_test {

namespace {

using SheetList = SheetListTest;

TEST_F(SheetList, FolderOrdersFollowTheSortType)
{
    struct Case {
        int sort_type;
        TkqStringArray expected;
        int need_resort;
    };
    // a: rank 3, text "b", created 10, changed 400; b: rank 1, "c", 30, 100;
    // c: rank 2, "a", 20, 400; p: pinned, rank 9, "z", 5, 50.
    const Case cases[] = {
        {0, {"p", "b", "c", "a"}, 0},
        {1, {"p", "c", "a", "b"}, 1},
        {2, {"p", "c", "a", "b"}, 1}, // equal change times: later creation first
        {3, {"p", "b", "c", "a"}, 0},
    };
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 3, "b", 10, 400);
    put_sheet("b", "F", 1, "c", 30, 100);
    put_sheet("c", "F", 2, "a", 20, 400);
    put_sheet("p", "F", 9, "z", 5, 50, true);
    for (const Case &c : cases) {
        exec("UPDATE groups SET sort_type = ? WHERE guid = 'F'", {QString::number(c.sort_type)});
        load_tree();
        open({"F"});
        EXPECT_EQ(listed(), c.expected) << c.sort_type;
        EXPECT_EQ(sheets().need_resort(), c.need_resort) << c.sort_type;

        // The in-memory order agrees with the database's.
        TkqSheetList copy = sheets().get_sheet_list();
        std::reverse(copy.begin(), copy.end());
        sort_sheet_list(copy, c.sort_type, true);
        TkqStringArray resorted;
        for (const TkqSheetPtr &sheet : copy)
            resorted.append(sheet->guid());
        EXPECT_EQ(resorted, c.expected) << c.sort_type;
    }
}

TEST_F(SheetList, TheTreesOwnNodesListWhatTheyStandFor)
{
    add_folder("0", "", 0);
    add_folder("F", "", 0, 1);
    add_folder("L", "", 0, 2);
    add_folder("T", "1", 0, 1);
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    put_sheet("inbox1", "0", 1, "alpha", 1000, 5000);
    put_sheet("f1", "F", 1, "beta keyword", 1000, 4000, true, true);
    put_sheet("f2", "F", 2, "gamma", 1000, 3000);
    put_sheet("locked1", "L", 1, "secret keyword", 1000, 6000, false, true);
    put_sheet("trashed1", "1", 1, "old", 1000, 7000);
    put_sheet("trashed2", "T", 1, "older", 1000, 7000);
    add_tag_row("t1", "One", 0);
    add_tag_row("t2", "Two", 0);
    add_relation("f2", "t1", 0);
    add_relation("inbox1", "t2", 0);
    add_relation("locked1", "t1", 0);

    struct Case {
        TkqStringArray nodes;
        QString keyword;
        TkqStringArray expected;
    };
    const Case cases[] = {
        {{"all"}, "", {"inbox1", "f1", "f2"}}, // newest first, pins not first, no Trash, no locked folder
        {{"search"}, "keyword", {"f1"}},
        {{"fav"}, "", {"f1"}},
        {{"tavlo"}, "", {"inbox1"}},
        {{"0"}, "", {"inbox1"}},
        {{"1"}, "", {"trashed1"}},
        {{"L"}, "", {}},
        {{"tag:t1"}, "", {"f2"}},
        {{"tags_root"}, "", {"inbox1", "f2"}},
        {{"tag:t1", "tag:t2"}, "", {"inbox1", "f2"}},
        {{"tag:t1", "F"}, "", {}},
        {{"F", "0"}, "", {}},
        {{}, "", {}},
    };
    load_tree();
    for (const Case &c : cases) {
        open(c.nodes);
        if (!c.keyword.isEmpty()) {
            sheets().filter_by_keyword(c.keyword);
            ASSERT_TRUE(settle());
        }
        EXPECT_EQ(listed(), c.expected) << c.nodes.join(',').toStdString();
    }

    // Unlocked, the locked folder lists its sheets and "all" includes them.
    groups().unlock_group("L");
    open({"L"});
    EXPECT_EQ(listed(), TkqStringArray({"locked1"}));
    open({"all"});
    EXPECT_EQ(listed(), TkqStringArray({"locked1", "inbox1", "f1", "f2"}));
    EXPECT_FALSE(sheets().get_sheet_list().at(2)->display_pin()); // pinned, but "all" shows no pins
}

TEST_F(SheetList, ReloadsAskForTheSelectionEachNodeRemembers)
{
    add_folder("0", "", 0);
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("i", "0", 1, "i", 1000, 2000, false, true);
    put_sheet("j", "0", 2, "j", 1000, 3000, false, true);
    exec("UPDATE groups SET cur_sheet = 'b' WHERE guid = 'F'");
    db().save_info("sheet_fav", "i");
    load_tree();

    open({"F"});
    EXPECT_EQ(last_reload().value("select"), "b");
    EXPECT_EQ(last_reload().value("for_search"), "0");
    EXPECT_EQ(sheets().editing_sheet()->guid(), "b");

    // Tavlo lists the Inbox and asks for no selection of its own.
    open({"tavlo"});
    EXPECT_EQ(listed(), TkqStringArray({"i", "j"}));
    EXPECT_EQ(last_reload().value("select"), "");

    // Favourites always select the sheet stored for them.
    open({"fav"});
    sheets().reload_sheets_with_select("j");
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_reload().value("select"), "i");
    EXPECT_EQ(last_reload().value("animation"), "1");
}

// The local service wrote a sheet the user may be typing in: its reload
// leaves the keyboard focus where it is; the user's own reloads do not.
TEST_F(SheetList, AReloadAfterTheServiceWroteKeepsTheFocus)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    load_tree();
    open({"F"});
    EXPECT_EQ(last_reload().value("keep_focus"), "0");
    sheets().refresh_after_service();
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_reload().value("keep_focus"), "1");
    EXPECT_EQ(last_reload().value("focus_editor"), "0");
    EXPECT_EQ(last_reload().value("keep_pos"), "1");
    sheets().reload_sheets_with_select("a");
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_reload().value("keep_focus"), "0");
}

TEST_F(SheetList, SelectionSurvivesAReloadOnAFreshObject)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"b"}, false));
    const TkqSheetPtr before = sheets().sheet_by_guid("b");
    EXPECT_EQ(sheets().editing_sheet(), before.get());
    EXPECT_EQ(navi_mgr().cur_sheet(), "b");
    EXPECT_EQ(groups().get_group_by_guid("F")->cur_sheet_guid(), "b");
    EXPECT_EQ(scalar("SELECT cur_sheet FROM groups WHERE guid = 'F'"), "b");

    m_pane.clear();
    sheets().refresh_after_sync(false);
    ASSERT_TRUE(settle());
    ASSERT_NE(sheets().editing_sheet(), nullptr);
    EXPECT_EQ(sheets().editing_sheet()->guid(), "b");
    EXPECT_NE(sheets().editing_sheet(), before.get());
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray({"b"}));
    const QList<TkqDict> changed = m_pane.payloads(MSG_SHEET_CHANGED);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().value("guid"), "b");
    EXPECT_EQ(changed.first().value("refresh_editor"), "0");
}

// Another computer takes the open sheet while this one types in it. Moved
// to the Trash: the list follows it there and it stays open with the words
// typed. Erased: the words go to a copy, which opens in its place (the
// pull's conflict copy of the saved text when it made one, else a new
// sheet). A bar tells each time; a sheet taken with nothing unsent just goes.
TEST_F(SheetList, TheOpenSheetTakenByAnotherComputerKeepsItsWords)
{
    add_folder("0", "", 0);
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    sheets().editing_sheet()->real_edited("a typed", 7);
    m_pane.clear();
    exec("UPDATE sheets SET folder = '1' WHERE guid = 'a'");
    sheets().refresh_after_sync(false);
    ASSERT_TRUE(settle());
    ASSERT_NE(sheets().editing_sheet(), nullptr);
    EXPECT_EQ(sheets().editing_sheet()->guid(), "a");
    EXPECT_EQ(LibraryPane::selected_tree_nodes(), TkqStringArray({"1"}));
    EXPECT_EQ(listed(), TkqStringArray({"a"}));
    EXPECT_EQ(scalar("SELECT content FROM sheets WHERE guid = 'a'"), "a typed");
    EXPECT_EQ(m_pane.payloads(MSG_OPEN_SHEET_TAKEN).size(), 1);

    // Erased with a word not yet saved: a new sheet holds all of it.
    sheets().editing_sheet()->real_edited("a typed more", 12);
    sheets().editing_sheet()->set_pos(12);
    m_pane.clear();
    exec("DELETE FROM sheets WHERE guid = 'a'");
    db().note_erased_elsewhere("a");
    sheets().refresh_after_sync(false);
    ASSERT_TRUE(settle());
    ASSERT_NE(sheets().editing_sheet(), nullptr);
    const QString copy = sheets().editing_sheet()->guid();
    EXPECT_NE(copy, "a");
    EXPECT_EQ(scalar("SELECT content FROM sheets WHERE guid = ?", {copy}), "a typed more");
    EXPECT_EQ(scalar("SELECT pos FROM sheets WHERE guid = ?", {copy}), "12");
    EXPECT_EQ(m_pane.payloads(MSG_OPEN_SHEET_TAKEN).size(), 1);

    // Erased after the pull kept the saved text as a conflict copy: the copy
    // takes the word typed since, and no second copy is made.
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"b"}, false));
    sheets().editing_sheet()->real_edited("b saved", 7);
    ASSERT_TRUE(sheets().editing_sheet()->save_for_close(true));
    sheets().editing_sheet()->real_edited("b saved and typed", 17);
    exec("INSERT INTO sheets (guid, folder, rank, need_sync, need_sync_content, content) VALUES ('k', 'F', 9, 2, 0, "
         "'%% kept\n\nb saved')");
    exec("DELETE FROM sheets WHERE guid = 'b'");
    db().note_erased_elsewhere("b");
    const QString rows_before = scalar("SELECT count(*) FROM sheets");
    sheets().refresh_after_sync(false);
    ASSERT_TRUE(settle());
    ASSERT_NE(sheets().editing_sheet(), nullptr);
    EXPECT_EQ(sheets().editing_sheet()->guid(), "k");
    EXPECT_EQ(scalar("SELECT content FROM sheets WHERE guid = 'k'"), "%% kept\n\nb saved and typed");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), rows_before);

    // Nothing unsent: the erase stands.
    m_pane.clear();
    exec("DELETE FROM sheets WHERE guid = 'k'");
    db().note_erased_elsewhere("k");
    sheets().refresh_after_sync(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheets().editing_sheet(), nullptr);
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets"), QString::number(rows_before.toInt() - 1));
    EXPECT_EQ(m_pane.payloads(MSG_OPEN_SHEET_TAKEN).size(), 1);
}

// The bar names what the other computer did to the open sheet: a move, or
// a move to the Trash that this computer's writing undid (the sheet's folder
// went to the Trash, or was erased, and the sheet came back out of it).
TEST_F(SheetList, TheBarNamesWhatTheOtherComputerDidToTheOpenSheet)
{
    struct Case {
        const char *name;
        QString from;        // the sheet's folder while open
        QString folder_then; // F's parent after the pull; "gone": erased
        QString to;          // the sheet's folder after the pull
        QString text;
    };
    const QString kept = "“Draft” was moved to the Trash on another computer. What you wrote into it since keeps it: "
                         "it is back in %1.";
    const Case cases[] = {
        {"moved between folders",
         "F",
         "",
         "G",
         "“Draft” was moved to Other on another computer. It stays open here, "
         "and what you write is kept in it."},
        {"moved to the Trash",
         "F",
         "",
         "1",
         "“Draft” was moved to Trash on another computer. It stays open here, "
         "and what you write is kept in it."},
        {"put back out of a folder in the Trash", "F", "1", "0", kept.arg("Inbox")},
        {"put back out of an erased folder", "F", "gone", "G", kept.arg("Other")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM sheets");
        exec("DELETE FROM groups");
        add_folder("0", "", 0, 0, "Inbox");
        add_folder("1", "", 0, 0, "Trash");
        add_folder("F", "", 0, 1, "Folder");
        add_folder("G", "", 0, 2, "Other");
        put_sheet("a", c.from, 1, "# Draft\ntext");
        put_sheet("b", c.from, 2, "another");
        load_tree();
        open({c.from});
        ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
        sheets().editing_sheet()->real_edited("# Draft\ntext typed", 17);
        m_pane.clear();
        if (c.folder_then == "gone")
            exec("DELETE FROM groups WHERE guid = 'F'");
        else if (!c.folder_then.isEmpty())
            exec("UPDATE groups SET parent_folder = ? WHERE guid = 'F'", {c.folder_then});
        exec("UPDATE sheets SET folder = ? WHERE guid = 'a'", {c.to});
        sheets().refresh_after_sync(false);
        ASSERT_TRUE(settle());
        const QList<TkqDict> bars = m_pane.payloads(MSG_OPEN_SHEET_TAKEN);
        ASSERT_EQ(bars.size(), 1);
        EXPECT_EQ(bars.first().value("text"), c.text);
    }
}

TEST_F(SheetList, AWantedSheetWinsTheFirstListThatHoldsIt)
{
    add_folder("F", "", 0, 1);
    add_folder("G", "", 0, 2);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("g", "G", 1, "g");
    exec("UPDATE groups SET cur_sheet = 'a' WHERE guid = 'F'");
    load_tree();
    open({"F"});
    ASSERT_EQ(sheets().editing_sheet()->guid(), "a");

    // A sheet handed in while a load that read the old stored sheet runs.
    sheets().reload_sheets_with_select("a");
    sheets().want_sheet("b");
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_reload().value("select"), "b");
    EXPECT_TRUE(sheets().wanted_sheet().isEmpty());

    // Not in the list: the list keeps its own choice, and the sheet waits for
    // a list that holds it.
    sheets().want_sheet("g");
    sheets().reload_sheets_with_select("a");
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_reload().value("select"), "a");
    open({"G"});
    EXPECT_EQ(last_reload().value("select"), "g");
    EXPECT_TRUE(sheets().wanted_sheet().isEmpty());
}

// The user picks G in the tree while F's list is shown; a pick made in F's
// list before G's list arrives (a queued one, or a click on a card still on
// screen) belongs to F. A sync that ends meanwhile asks for another load,
// which reads G's stored sheet afresh.
TEST_F(SheetList, APickInTheListBeingLeftStaysWithItsFolder)
{
    add_folder("F", "", 0, 1);
    add_folder("G", "", 0, 2);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    put_sheet("g1", "G", 1, "g1");
    put_sheet("g2", "G", 2, "g2");
    exec("UPDATE groups SET cur_sheet = 'g2' WHERE guid = 'G'");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    m_pane.clear();
    {
        // G's worker waits for the database until the picks are made.
        std::unique_lock hold(db().lock());
        groups().deselect_all_groups();
        groups().get_group_by_guid("G")->set_selected(true);
        sheets().open_groups({"G"}, true);
        ASSERT_TRUE(sheets().loading());
        EXPECT_TRUE(sheets().set_cur_selected_sheets({"b"}, false));
        sheets().refresh_after_sync(false);
        EXPECT_EQ(groups().get_group_by_guid("G")->cur_sheet_guid(), "g2");
        EXPECT_EQ(groups().get_group_by_guid("F")->cur_sheet_guid(), "b");
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(listed(), TkqStringArray({"g1", "g2"}));
    EXPECT_EQ(last_reload().value("select"), "g2");
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray({"g2"}));
    EXPECT_EQ(scalar("SELECT cur_sheet FROM groups WHERE guid = 'G'"), "g2");
    EXPECT_EQ(scalar("SELECT cur_sheet FROM groups WHERE guid = 'F'"), "b");
}

// A sync refreshes F's list; the user picks b while its worker runs, after
// the worker read a as F's stored sheet.
TEST_F(SheetList, APickWhileTheListReloadsSurvivesTheReload)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    m_pane.clear();
    {
        std::unique_lock hold(db().lock());
        sheets().refresh_after_sync(false);
        ASSERT_TRUE(sheets().loading());
        EXPECT_TRUE(sheets().set_cur_selected_sheets({"b"}, false));
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_reload().value("select"), "b");
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray({"b"}));
    EXPECT_EQ(groups().get_group_by_guid("F")->cur_sheet_guid(), "b");
}

TEST_F(SheetList, RequestsDuringALoadCollapseIntoTheLatest)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    load_tree();
    open({"F"});
    m_pane.clear();
    sheets().reload_sheets_with_select("a");
    EXPECT_TRUE(sheets().loading());
    sheets().reload_sheets_with_select("a");
    sheets().reload_sheets_with_select("b");
    ASSERT_TRUE(settle());
    const QList<TkqDict> reloads = m_pane.payloads(MSG_SHEETS_RELOAD);
    ASSERT_EQ(reloads.size(), 1); // the running load's result was dropped
    EXPECT_EQ(reloads.first().value("select"), "b");
    EXPECT_EQ(m_pane.count(MSG_SHEETS_LOADING_STARTED), 2);
    EXPECT_EQ(m_pane.count(MSG_SHEETS_LOADING_ENDED), 1);
    EXPECT_EQ(m_pane.posted().last().msg, MSG_SHEETS_LOADING_ENDED);
}

TEST_F(SheetList, ClearingDropsTheRunningLoad)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    load_tree();
    open({"F"});
    sheets().reload_sheets_with_select("a");
    sheets().clear();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(sheets().cur_groups_count(), 0);
}

TEST_F(SheetList, AnEditMadeWhileTheWorkerRanIsKeptAndSaved)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "first");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    sheets().reload_sheets_with_select("a");
    // The worker reads the stored text; the user types meanwhile.
    sheets().editing_sheet()->real_edited("first, then more", 5);
    ASSERT_TRUE(settle());
    TkqSheet *sheet = sheets().editing_sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->content(), "first, then more");
    EXPECT_TRUE(sheet->modified());
    EXPECT_TRUE(run_events_until([&] { return field("a", "content") == "first, then more"; }, 5000));
    EXPECT_FALSE(sheets().editing_sheet()->modified());
}

TEST_F(SheetList, AnEditThatCannotBeSavedStopsTheReload)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "first");
    put_sheet("b", "F", 2, "second");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    sheets().editing_sheet()->real_edited("unsaved words", 3);
    exec("DELETE FROM sheets WHERE guid = 'a'"); // the save has nowhere to go
    put_sheet("c", "F", 3, "third");
    m_pane.clear();
    sheets().reload_sheets_with_select("");
    ASSERT_TRUE(settle());
    EXPECT_EQ(listed(), TkqStringArray({"a", "b"}));
    EXPECT_EQ(m_pane.count(MSG_SHEETS_RELOAD), 0);
    EXPECT_EQ(m_pane.count(MSG_SHEETS_LOADING_ENDED), 1);
    EXPECT_EQ(sheets().editing_sheet()->content(), "unsaved words");
    EXPECT_EQ(sheets().modified_sheet_guids(), TkqStringArray({"a"}));
}

TEST_F(SheetList, AnEditThatCannotBeSavedAtShutDownIsKeptInAFile)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "first");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    sheets().editing_sheet()->real_edited("the only copy", 3);
    exec("DELETE FROM sheets WHERE guid = 'a'");
    TkqStringArray failed;
    EXPECT_FALSE(sheets().save_all_for_close(&failed));
    EXPECT_EQ(failed, TkqStringArray({"a"}));

    const TkqStringArray files = finalize_sheets();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(unsaved_sheets_folder()));
    QFile file(files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "the only copy");
}

TEST_F(SheetList, AnEditChangingTheOrderResortsInMemory)
{
    add_folder("F", "", 0, 1);
    exec("UPDATE groups SET sort_type = 1 WHERE guid = 'F'");
    put_sheet("a", "F", 1, "apple");
    put_sheet("b", "F", 2, "banana");
    load_tree();
    open({"F"});
    ASSERT_EQ(listed(), TkqStringArray({"a", "b"}));
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    m_pane.clear();
    sheets().editing_sheet()->real_edited("zucchini", 0);
    ASSERT_TRUE(run_events_until([&] { return m_pane.count(MSG_SHEETS_RESORT) > 0; }, 5000));
    EXPECT_EQ(listed(), TkqStringArray({"b", "a"}));
    EXPECT_EQ(m_pane.payloads(MSG_SHEETS_RESORT).first().value("visible_sel"), "1");
    EXPECT_EQ(m_pane.count(MSG_SHEETS_RELOAD), 0);
}

TEST_F(SheetList, ListSelectionAndSearchSelection)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    put_sheet("b", "F", 2, "b");
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a", "b", "unlisted"}, false));
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray({"a", "b"}));
    EXPECT_EQ(sheets().editing_sheet(), nullptr); // several selected
    EXPECT_EQ(groups().get_group_by_guid("F")->cur_sheet_guid(), "a,b");

    run_events_for(10);
    m_pane.clear();
    EXPECT_FALSE(sheets().set_cur_selected_sheets({"b", "a"}, false));
    EXPECT_FALSE(sheets().set_cur_selected_sheets({"b", "a"}, true));
    run_events_for(10);
    EXPECT_EQ(m_pane.count(MSG_SELECTED_SHEETS_CHANGED), 1);

    sheets().select_search_sheets({"x", "y", "z"});
    EXPECT_EQ(sheets().selected_sheet_count(), 3);
    EXPECT_EQ(navi_mgr().cur_sheet(), "");
    EXPECT_FALSE(sheets().set_cur_selected_sheets({"b"}, false)); // hidden behind the search selection
    EXPECT_FALSE(sheets().selection_refresh_pending());
    sheets().end_search_sheets(false);
    EXPECT_TRUE(sheets().selection_refresh_pending());
    sheets().restore_list_selection();
    EXPECT_FALSE(sheets().selection_refresh_pending());
    EXPECT_EQ(sheets().editing_sheet()->guid(), "b");
    EXPECT_EQ(navi_mgr().cur_sheet(), "b");
}

TEST_F(SheetList, ALongTextIsReadOffTheMainThreadBeforeItIsAnnounced)
{
    add_folder("F", "", 0, 1);
    put_sheet("a", "F", 1, "a");
    const QString long_text = QStringLiteral("# Long\n") + QString(int(TkqSheet::kLongTextBytes), u'x');
    put_sheet("long", "F", 2, long_text);
    put_sheet("long2", "F", 3, long_text);
    load_tree();
    open({"F"});
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    ASSERT_TRUE(sheets().sheet_by_guid("long")->long_text_unread());
    ASSERT_TRUE(settle());

    // The open sheet stays announced until the text is read; then the new
    // one comes with all of it.
    m_pane.clear();
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"long"}, false));
    EXPECT_EQ(sheets().editing_sheet()->guid(), "a");
    EXPECT_EQ(navi_mgr().cur_sheet(), "a");
    ASSERT_TRUE(settle());
    ASSERT_NE(sheets().editing_sheet(), nullptr);
    EXPECT_EQ(sheets().editing_sheet()->guid(), "long");
    EXPECT_FALSE(sheets().editing_sheet()->content_is_prefix());
    EXPECT_EQ(sheets().editing_sheet()->content(), long_text);
    EXPECT_EQ(navi_mgr().cur_sheet_init_content(), long_text);
    EXPECT_EQ(m_pane.count(MSG_SELECTED_SHEETS_CHANGED), 1);

    // A pick made while a long text is read wins: the late read announces
    // nothing.
    ASSERT_TRUE(sheets().sheet_by_guid("long2")->long_text_unread());
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"long2"}, false));
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"a"}, false));
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheets().editing_sheet()->guid(), "a");
    EXPECT_EQ(navi_mgr().cur_sheet(), "a");
}

TEST_F(SheetList, NodeQueries)
{
    add_folder("L", "", 0, 1);
    add_folder("M", "", 0, 2);
    exec("UPDATE groups SET locked = 1");
    load_tree();
    open({"L", "M"});
    EXPECT_TRUE(sheets().cur_groups_all_locked());
    EXPECT_EQ(sheets().cur_single_group_guid(), "");
    EXPECT_FALSE(sheets().cur_groups_tag_related());
    groups().unlock_group("M");
    EXPECT_FALSE(sheets().cur_groups_all_locked());
    open({"tags_root"});
    EXPECT_TRUE(sheets().cur_groups_tag_related());
    EXPECT_EQ(sheets().cur_single_group(), groups().get_group_by_guid("tags_root"));
    open({});
    EXPECT_FALSE(sheets().cur_groups_all_locked());
}

TEST_F(SheetList, ContentsOfSeveralSheetsAreJoined)
{
    put_sheet("a", "F", 1, "one\n");
    put_sheet("b", "F", 2, "two");
    put_sheet("c", "F", 3, "three");
    // One LF after a text that ends with one, two otherwise: a blank line
    // between the texts either way.
    EXPECT_EQ(sheets().get_sheets_content({"a", "b"}), "one\n\ntwo");
    EXPECT_EQ(sheets().get_sheets_content({"b", "c"}), "two\n\nthree");
    // An unlisted local-folder sheet adds no text but its separator.
    EXPECT_EQ(sheets().get_sheets_content({"b", "ext:/x/gone.md", "c"}), "two\n\n\nthree");
    EXPECT_TRUE(TkqSheets::is_guide_sheet("introduction-1"));
    EXPECT_TRUE(TkqSheets::is_guide_sheet("e23acc04-7456-429e-800f-923e4a82ee01"));
    EXPECT_FALSE(TkqSheets::is_guide_sheet("Introduction-1"));
}

TEST_F(SheetList, AWindowsSheetIsTheObjectEveryListShowsWhileTheWindowHoldsIt)
{
    add_folder("F", "", 0, 1);
    add_folder("G", "", 0, 2);
    put_sheet("f", "F", 1, "listed");
    put_sheet("g", "G", 1, "stored");
    load_tree();
    open({"F"});
    EXPECT_EQ(sheets().sheet_for_window("f"), sheets().sheet_by_guid("f"));
    const TkqSheetPtr held = sheets().sheet_for_window("g");
    ASSERT_TRUE(held);
    EXPECT_EQ(sheets().sheet_for_window("g"), held);

    // Listed later: the window's object, with the row's flags.
    held->real_edited("edited in the window", 1);
    exec("UPDATE sheets SET pin = 1 WHERE guid = 'g'");
    open({"G"});
    EXPECT_EQ(sheets().sheet_by_guid("g"), held);
    EXPECT_TRUE(held->pin());
    EXPECT_EQ(held->content(), "edited in the window");
    ASSERT_TRUE(held->try_save_content());

    // Another computer's text, with nothing unsaved here: the object takes it.
    exec("UPDATE sheets SET content = 'from the cloud' WHERE guid = 'g'");
    sheets().reload_sheets_with_select("g");
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheets().sheet_by_guid("g"), held);
    EXPECT_EQ(held->content(), "from the cloud");
}

TEST_F(SheetList, SheetsOutsideTheListComeFromTheDatabaseOnRequest)
{
    put_sheet("a", "F", 1, "text");
    bool from_db = true;
    EXPECT_EQ(sheets().sheet_by_guid("a", from_db, false), nullptr);
    EXPECT_FALSE(from_db);
    const TkqSheetPtr sheet = sheets().sheet_by_guid("a", from_db, true);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(from_db);
    EXPECT_EQ(sheet->content(), "text");
}

} // namespace

namespace {

// A local folder "/notes/" as the local-folder model would offer it.
class LocalFoldersFake : public IkqExternalFolders
{
public:
    struct File {
        QString name;
        QString text;
        qint64 changed;
    };
    QList<File> files;
    int sort_type = kSortByUpdateTime;
    QString cur_sheet;
    std::atomic<int> reloads{0};
    QSet<const TkqSheet *> kept;
    std::mutex kept_lock;

    void reload() override { ++reloads; }
    void deselect_all_folders() override {}
    void deselect_all_stored_folders() override {}
    bool get_folder_info(const QString &key, QString &path, QString &cur, int &sort) override
    {
        if (key != "/notes/")
            return false;
        path = "/notes/";
        cur = cur_sheet;
        sort = sort_type;
        return true;
    }
    int get_folder_sort_type(const QString &) override { return sort_type; }
    void set_folder_cur_sheet(const QString &, const QString &sheet_keys) override { cur_sheet = sheet_keys; }
    void list_folder_sheets(const QString &path, TkqSheetList &results,
                            const QHash<QString, TkqSheetPtr> &listed) override
    {
        for (const File &file : files) {
            const QString file_path = path + file.name;
            if (const TkqSheetPtr reused = listed.value(file_path)) {
                std::lock_guard guard(kept_lock);
                kept.insert(reused.get());
                results.append(reused);
                continue;
            }
            const TDateTime changed = unix_to_datetime(file.changed);
            auto sheet = std::make_shared<TkqSheet>(
                "ext:" + file_path, QString(), QString(), 0, 0, 0, 0, 0, changed, changed, false, false, false);
            sheet->set_content(file.text);
            sheet->set_content_ready(true);
            results.append(sheet);
        }
    }
    bool release_kept(TkqSheet &sheet) override
    {
        std::lock_guard guard(kept_lock);
        return kept.remove(&sheet);
    }
};

class LocalFolderList : public SheetListTest
{
protected:
    void SetUp() override
    {
        SheetListTest::SetUp();
        m_folders.files = {{"B.md", "bee", 100}, {"a.md", "ant", 300}, {"c.nivra", "cat", 200}};
        set_external_folders_link(&m_folders);
    }
    void TearDown() override
    {
        SheetListTest::TearDown();
        set_external_folders_link(nullptr);
    }
    LocalFoldersFake m_folders;
};

TEST_F(LocalFolderList, ListsTheFolderInItsOrderAndReusesTheObjects)
{
    m_folders.cur_sheet = "ext:/notes/c.nivra";
    groups().reload_groups(true);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(run_events_until([&] { return m_folders.reloads.load() == 1; }));

    open({"ext:/notes/"});
    EXPECT_EQ(listed(), TkqStringArray({"ext:/notes/a.md", "ext:/notes/c.nivra", "ext:/notes/B.md"}));
    EXPECT_EQ(sheets().need_resort(), 1);
    EXPECT_EQ(sheets().editing_external_sheet(), sheets().editing_sheet());
    EXPECT_EQ(sheets().editing_sheet()->guid(), "ext:/notes/c.nivra");

    const TkqSheetPtr before = sheets().external_sheet_by_guid("ext:/notes/a.md");
    ASSERT_TRUE(sheets().set_cur_selected_sheets({"ext:/notes/a.md"}, false));
    EXPECT_EQ(m_folders.cur_sheet, "ext:/notes/a.md");
    sheets().refresh_after_service();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheets().external_sheet_by_guid("ext:/notes/a.md"), before); // the file was not read again
    EXPECT_TRUE(m_folders.kept.isEmpty());

    // In the scan's own order.
    m_folders.sort_type = kSortByRank;
    sheets().refresh_after_service();
    ASSERT_TRUE(settle());
    EXPECT_EQ(listed(), TkqStringArray({"ext:/notes/B.md", "ext:/notes/a.md", "ext:/notes/c.nivra"}));
    EXPECT_EQ(sheets().need_resort(), 0);
}

TEST_F(LocalFolderList, AWindowsFileSheetIsTheObjectTheFolderListsAgain)
{
    add_folder("F", "", 0, 1);
    load_tree();
    open({"ext:/notes/"});
    const TkqSheetPtr held = sheets().sheet_for_window("ext:/notes/a.md");
    ASSERT_EQ(held, sheets().sheet_by_guid("ext:/notes/a.md"));
    open({"F"});
    EXPECT_EQ(sheets().sheet_by_guid("ext:/notes/a.md"), nullptr);
    open({"ext:/notes/"});
    EXPECT_EQ(sheets().sheet_by_guid("ext:/notes/a.md"), held); // one object writes the file
    EXPECT_NE(sheets().sheet_by_guid("ext:/notes/B.md"), nullptr);
}

TEST_F(LocalFolderList, ARenamedFileKeepsItsObjectUntilTheReload)
{
    load_tree();
    open({"ext:/notes/"});
    const TkqSheetPtr sheet = sheets().sheet_by_guid("ext:/notes/B.md");
    m_folders.files[0].name = "bee.md";
    sheets().external_sheet_renamed("/notes/B.md", "/notes/bee.md");
    EXPECT_EQ(sheets().sheet_by_guid("ext:/notes/bee.md"), sheet);
    ASSERT_TRUE(settle());
    EXPECT_EQ(last_reload().value("select"), "ext:/notes/bee.md");
    EXPECT_EQ(sheets().editing_sheet()->guid(), "ext:/notes/bee.md");
    // Local-folder sheets carry no pins.
    sheets().pin_sheets({"ext:/notes/bee.md"});
    EXPECT_FALSE(sheets().editing_sheet()->pin());
}

} // namespace

} // namespace sheets_test
