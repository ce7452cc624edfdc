/*
 * Drives the tree of the library through rebuilds, clicks and searches, and compares what it shows
 * with what the model holds. A typical test fills the library, builds the view, acts on it and
 * then reads places that have to agree: the view's selected rows, the current groups of sheets(),
 * and the stored selection flags. A rebuild makes the selection anew from the model, so whatever
 * should outlive it must already be stored there. Queued and background work is awaited with
 * settle() or settle_folders() before its results are read.
 */
#include "library_views/tests/groups_view_fixture.h"

#include "core/options.h"
#include "core/threads.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"

namespace groups_view_rows_test {

using GroupsViewRows = GroupsViewTest;

TEST_F(GroupsViewRows, RowsFollowTheModelTheTagsAndTheOptions)
{
    standard_library();
    add_tag_row("t1", "Red tag", 0, 1, 0, 0, "#FF3B30");
    build();
    EXPECT_EQ(row_keys(),
              TkqStringArray({"newsheet",
                              "search",
                              "all",
                              "tavlo",
                              "tags_root",
                              "tag:t1",
                              "fav",
                              "1",
                              "0",
                              "A",
                              "B",
                              "B1",
                              "B1a",
                              "B2",
                              "C"}));
    // Without local folders: the button, the library's own rows, the Inbox
    // and the folders.
    EXPECT_EQ(view->section_count(), 3);
    EXPECT_EQ(view->row("newsheet")->f_type, -1);
    EXPECT_EQ(view->row("tag:t1")->tag_color, "#FF3B30");
    EXPECT_EQ(view->row("B1a")->parent, view->row("B1"));
    EXPECT_EQ(view->row("B1a")->level, 2);
    EXPECT_EQ(pane.count("loaded"), 1);

    // The option takes effect at the next rebuild, which drops the "fav" row. The pane's "loaded"
    // count stays at 1, because a rebuild after the first load is not reported again.
    option().set_show_fav(false);
    rebuild();
    EXPECT_FALSE(view->row("fav"));
    EXPECT_EQ(pane.count("loaded"), 1);

    // The first local folder adds the fourth section at the next rebuild.
    const QString root = folder("notes");
    folder("notes/Sub");
    external_folders().add_folder(root);
    ASSERT_TRUE(settle_folders());
    rebuild();
    EXPECT_EQ(view->section_count(), 4);
    PTkqGroupsViewGroup sub = view->row("ext:" + root + "Sub/");
    ASSERT_TRUE(sub);
    // Sections count from 0, so the fourth section has index 3.
    EXPECT_EQ(sub->section, 3);
    EXPECT_EQ(sub->parent, view->row("ext:" + root));
    EXPECT_EQ(sub->image_index, 7);
}

TEST_F(GroupsViewRows, ARebuildWithNothingSelectedSelectsTavloAndOpensIt)
{
    standard_library();
    load_tree();
    view->reload_groups(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"tavlo"});
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"tavlo"});
    // The selection of Tavlo is stored in the info table under its own key, not as the flag of a
    // folder that folder_state reads for the others.
    EXPECT_EQ(scalar("SELECT value FROM info WHERE key = 'sel_tavlo'"), "1");
    EXPECT_EQ(navi_mgr().cur_group(), "tavlo");
    EXPECT_TRUE(view->reloaded());
}

// Another computer erased the selected folder after moving its open sheet
// out: the tree goes where the sheet lies now, not to the idea page, so the
// writer's keys keep going into it.
TEST_F(GroupsViewRows, ARebuildWithoutTheSelectedFolderFollowsTheOpenSheet)
{
    standard_library();
    build();
    click(title_point("A"));
    ASSERT_TRUE(settle());
    sheets().set_cur_selected_sheets({"s1"}, true);
    ASSERT_TRUE(sheets().editing_sheet());
    ASSERT_EQ(sheets().editing_sheet()->guid(), "s1");
    // The sheet is moved before its folder is deleted, straight in the database, so neither the
    // model nor the view hears of it. The model is then reloaded first and the view second, since
    // the view takes its rows from the model.
    exec("UPDATE sheets SET folder = 'C' WHERE guid = 's1'");
    exec("DELETE FROM groups WHERE guid = 'A'");
    groups().reload_groups(false);
    ASSERT_TRUE(settle());
    view->reload_groups(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"C"});
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"C"});
    ASSERT_TRUE(sheets().editing_sheet());
    EXPECT_EQ(sheets().editing_sheet()->guid(), "s1");
}

TEST_F(GroupsViewRows, AClickPersistsTheSelectionAndOpensItsSheets)
{
    standard_library();
    build();
    click(title_point("A"));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"A"});
    // The first field is the selection flag: it is 1 here, and "0,0,,1" is what A shows once
    // another row has replaced it.
    EXPECT_EQ(folder_state("A"), "1,0,,1");
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"A"});
    EXPECT_EQ(navi_mgr().cur_group(), "A");
    EXPECT_EQ(scheduler.count("set_need_sync_single_sheet"), 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(listed(), TkqStringArray({"s1", "s2"}));
    // The selection survives a rebuild through the model.
    rebuild();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"A"});
}

TEST_F(GroupsViewRows, ARefusedChangeKeepsTheSelectionAndTheModel)
{
    standard_library();
    build();
    click(title_point("A"));
    // The refusal comes after A was opened normally, so the test can tell a kept selection from an
    // empty one. Both sides must hold: C's stored flag stays 0 and the current group stays A.
    pane.allow_change = false;
    click(title_point("C"));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"A"});
    EXPECT_EQ(folder_state("C"), "0,0,,3");
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"A"});
}

TEST_F(GroupsViewRows, TheSearchRowOpensTheGlobalSearchAndKeepsThePriorSelection)
{
    standard_library();
    build();
    click(title_point("A"));
    pane.calls.clear();
    // With a pane attached the search row acts as a button: it asks the pane to open its search
    // and leaves A selected. The view's own search box stays hidden.
    click(title_point("search"));
    EXPECT_EQ(pane.count("open_search"), 1);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"A"});
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"A"});
    view->search();
    EXPECT_EQ(pane.count("open_search"), 2);
    EXPECT_FALSE(view->search_panel()->isVisibleTo(view));
}

TEST_F(GroupsViewRows, WithoutAPaneTheSearchBoxShowsOverTheSearchRowAndEscRestores)
{
    standard_library();
    // Without a delegate there is no pane to open a search, so the view falls back to its own box
    // and makes "search" the selected row.
    view->set_delegate(nullptr);
    build();
    click(title_point("B2"));
    // Hidden box: the edit commands answer no.
    EXPECT_FALSE(view->can_undo());
    EXPECT_FALSE(view->can_paste());
    EXPECT_FALSE(view->has_focused_edit());
    view->search();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"search"});
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"search"});
    ASSERT_TRUE(view->search_panel()->isVisibleTo(view));
    paint();
    view->place_controls();
    const QRect row = view->row("search")->rect;
    // The box covers the search row in height but not in width: it starts at 5 and is kTreeWidth -
    // 15 wide, so it ends 10 pixels before kTreeWidth.
    EXPECT_EQ(view->search_panel()->geometry(), QRect(5, row.top(), kTreeWidth - 15, row.height()));
    view->search_escape();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"B2"});
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"B2"});
    EXPECT_FALSE(view->search_panel()->isVisibleTo(view));
}

TEST_F(GroupsViewRows, TheLocalSectionKeepsItsSelectionThenFallsBackToTheFirstRootThenTheInbox)
{
    standard_library();
    const QString notes = folder("notes");
    folder("notes/Sub");
    const QString other = folder("other");
    external_folders().add_folder(notes);
    ASSERT_TRUE(settle_folders());
    external_folders().add_folder(other);
    ASSERT_TRUE(settle_folders());
    // The flags are written on the folders themselves, without a click, so that exactly one
    // folder, Sub, is marked when the view is built.
    for (const auto &f : external_folders().folders())
        f->set_selected(f->key() == notes + "Sub/");
    build();
    ASSERT_EQ(view->selected_in_order(), TkqStringArray{"ext:" + notes + "Sub/"});

    // Kept through its stored flag.
    view->reload_external_folders();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"ext:" + notes + "Sub/"});
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"ext:" + notes + "Sub/"});

    // Its flag gone: the first root folder, and the list follows.
    external_folders().get_external_folder_by_key(notes + "Sub/")->set_selected(false);
    view->reload_external_folders();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"ext:" + notes});
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"ext:" + notes});
    // The fallback also writes the flag of the folder it picked, so the next reload finds that
    // folder by its flag.
    EXPECT_TRUE(external_folders().get_external_folder_by_key(notes)->selected());

    // No local folder left: the Inbox.
    external_folders().delete_folder(notes);
    external_folders().delete_folder(other);
    ASSERT_TRUE(settle_folders());
    view->reload_external_folders();
    EXPECT_EQ(view->section_count(), 3);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"0"});
    EXPECT_EQ(sheets().cur_groups(), TkqStringArray{"0"});
}

TEST_F(GroupsViewRows, AFolderSetToBeSelectedReplacesTheSelection)
{
    standard_library();
    const QString notes = folder("notes");
    external_folders().add_folder(notes);
    ASSERT_TRUE(settle_folders());
    // The flag is cleared so that the selection at the end can come only from the request made
    // below.
    external_folders().get_external_folder_by_key(notes)->set_selected(false);
    build();
    click(title_point("A"));
    // The request must be made before the reload that carries it out. It wins over A, which is
    // still selected, and A's stored flag is then taken back.
    view->set_should_select_external_folder(notes);
    view->reload_external_folders();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"ext:" + notes});
    EXPECT_EQ(folder_state("A"), "0,0,,1");
}

TEST_F(GroupsViewRows, WaitingForARebuildEndsAtTheRebuildOrFailsAtTheTimeOut)
{
    standard_library();
    build();
    TkqTestClock clock;
    // The rebuild the pane makes when the model's message arrives.
    TkqThread::dispatch_to_main_thread([this] { view->reload_groups(false); });
    EXPECT_TRUE(view->wait_for_reload(10000));
    // The bounds fit a test clock that starts at 1,000,000 ms. Ending below 1,000,000 + 10,000
    // shows that the rebuild ended the wait, not the time-out; the second wait has to use up its
    // 500 ms and so reaches at least 1,000,500.
    EXPECT_LT(clock.now(), 1'010'000u);
    // No rebuild comes: the wait reports the failure at the time-out.
    EXPECT_FALSE(view->wait_for_reload(500));
    EXPECT_GE(clock.now(), 1'000'500u);
}

TEST_F(GroupsViewRows, OnTheProgramsClockAWaitWithoutARebuildEndsToo)
{
    standard_library();
    build();
    // No test clock is set here, so these waits run on real time. The 20 ms are really spent,
    // while the 60000 ms are only a ceiling that the queued rebuild cuts short.
    EXPECT_FALSE(view->wait_for_reload(20));
    TkqThread::dispatch_to_main_thread([this] { view->reload_groups(false); });
    EXPECT_TRUE(view->wait_for_reload(60000));
}

} // namespace groups_view_rows_test
