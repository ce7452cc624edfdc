/*
 * Runs a sheet list over a small library and checks its rows, its selection and what it hands to
 * the model and the pane. A typical test fills the library, loads a node with open_and_reload,
 * acts on the view and compares row_guids, selected_in_order and the model's opened sheets.
 * Selecting and applying are two steps: the list moves its own selection at once, and a queued
 * call asks the pane and tells the model. Tests therefore look at the state both before and after
 * run_queued_calls. The pane counts the calls it gets and can refuse a change.
 */
#include "core/file_reveal.h"
#include "core/messages.h"
#include "library_views/tests/sheets_view_fixture.h"

namespace sheets_view_rows_test {

using SheetsViewRows = SheetsViewTest;

TEST(SheetsViewSelectText, GuidsMatchAsSubstringsLocalKeysOnlyWhole)
{
    struct Case {
        const char *select;
        const char *guid;
        bool named;
    };
    // An ext: key is a path, and one path can be the start of another: a substring search would
    // find ext:/home/u/a.md inside ext:/home/u/a.md.nivra. Such a key has to fill a whole entry
    // between commas or line breaks.
    const Case cases[] = {
        {"x,abc-1,y", "abc-1", true},
        {"prefix abc-1 suffix", "abc-1", true}, // any separator works for guids
        {"", "abc-1", false},
        {"ext:/home/u/a.md.nivra", "ext:/home/u/a.md", false},
        {"ext:/home/u/a.md.nivra\next:/home/u/a.md", "ext:/home/u/a.md", true},
        {"ext:/home/u/a.md\r\n", "ext:/home/u/a.md", true},
        {"ext:/home/u/a.md,ext:/home/u/b.md", "ext:/home/u/a.md", true},
        {"ext:/home/u/a.md.nivra", "ext:/home/u/a.md.nivra", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TkqSheetsView::select_text_names(c.select, c.guid), c.named) << c.select << " / " << c.guid;
}

TEST(SheetsViewTagHint, TheGuidRunsToTheNextSemicolon)
{
    EXPECT_EQ(TkqSheetsView::tag_guid_from_hint("tag-guid=t1;tag-color=#FF0000"), "t1");
    EXPECT_EQ(TkqSheetsView::tag_guid_from_hint("x;tag-guid=t2"), "t2");
    // A hint without the field gives an empty string, so menu items that stand for no tag can be
    // told apart.
    EXPECT_EQ(TkqSheetsView::tag_guid_from_hint("tag-color=#FF0000"), "");
}

TEST_F(SheetsViewRows, NeighbourGuidPicksTheRowToSelectNext)
{
    standard_library(5);
    open_and_reload({"F"});
    ASSERT_EQ(row_guids(), TkqStringArray({"a", "b", "c", "d", "e"}));
    // One guid that is not a row empties the whole answer: {b, zz} gives nothing although b alone
    // gives c. The answer is also empty when no row would remain.
    struct Case {
        TkqStringArray leaving;
        const char *expected;
    };
    const Case cases[] = {
        {{"b"}, "c"},           // the row after
        {{"e"}, "d"},           // the last row: the one before
        {{"b", "d"}, "c"},      // a row between the first and the last given
        {{"b", "c", "d"}, "e"}, // none between: after the last
        {{"a", "b", "c", "d", "e"}, ""},
        {{"zz"}, ""}, // not a row
        {{"b", "zz"}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view->neighbour_guid(c.leaving), c.expected) << c.leaving.join(',').toStdString();
}

TEST_F(SheetsViewRows, AnEmptyListStillReportsLoadedOnceAndPostsTheSelectionChange)
{
    add_folder("0", "", 0);
    add_folder("E", "", 0, 1);
    load_tree();
    // The recorder has to exist before the first load, or the message posted by that load would go
    // uncounted.
    HubRecorder hub(HubRecorder::kRegisterWithHub);
    open_and_reload({"E"});
    run_queued_calls();
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_FALSE(view->has_seleted_sheet());
    EXPECT_EQ(pane.count("loaded"), 1);
    EXPECT_EQ(hub.posted().count({MSG_SELECTED_SHEETS_CHANGED, 0, 0}), 1);

    // The second reload: still empty before and after, posted again; the
    // pane hears of the load only once.
    view->reload_sheets(QString(), false, false, false, false);
    run_queued_calls();
    EXPECT_EQ(pane.count("loaded"), 1);
    EXPECT_EQ(hub.posted().count({MSG_SELECTED_SHEETS_CHANGED, 0, 0}), 2);
    // Drops must be accepted with no rows too, otherwise nothing could be dropped on an empty
    // list.
    EXPECT_TRUE(view->acceptDrops());
}

// The first load may be a sync's refresh, which asks for the animation of a
// changed list: the pane still hears that the list has loaded (the window
// shows the library only then), at once.
TEST_F(SheetsViewRows, AnAnimatedFirstLoadStillReportsLoaded)
{
    standard_library(1);
    // The third argument asks for the animation; the empty string before it names no sheet to
    // select.
    open_and_reload({"F"}, QString(), true);
    run_queued_calls();
    EXPECT_EQ(row_guids(), TkqStringArray({"a"}));
    EXPECT_EQ(pane.count("loaded"), 1);
    EXPECT_TRUE(view->acceptDrops());
}

TEST_F(SheetsViewRows, AReloadKeepsTheSelectionExceptOnTavlo)
{
    standard_library(4);
    // The tavlo node lists the sheets of group 0, so these two are its rows.
    put_sheet("i1", "0", 1, "inbox one");
    put_sheet("i2", "0", 2, "inbox two");
    struct Case {
        const char *node;
        const char *chosen;
        bool kept;
    };
    for (const Case c : {Case{"F", "c", true}, Case{"tavlo", "i2", false}}) {
        SCOPED_TRACE(c.node);
        open_and_reload({c.node}, c.chosen);
        EXPECT_EQ(view->selected_in_order(), TkqStringArray{c.chosen});
        // The text is empty and names no sheet, so a selection found afterwards was carried over
        // from before the reload.
        view->reload_sheets(QString(), false, false, false, false);
        // Without rows the check for an empty selection would pass for the wrong reason.
        ASSERT_FALSE(view->rows().isEmpty());
        if (c.kept)
            EXPECT_EQ(view->selected_in_order(), TkqStringArray{c.chosen});
        else // dropped, and no first row chosen in its place
            EXPECT_TRUE(view->selected_in_order().isEmpty()) << view->selected_in_order().join(',').toStdString();
        // Both cases share one view, so the rows of F must go before tavlo is loaded.
        view->clear();
    }
}

TEST_F(SheetsViewRows, WithoutSelectionTheFirstRowIsSelectedAndAppliedAfterTheEvent)
{
    standard_library(3);
    open({"F"});
    // With the model's own selection emptied, the reload has nothing to restore and falls back to
    // the first row.
    sheets().set_cur_selected_sheets({}, false);
    view->reload_sheets(QString(), false, false, false, false);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"a"});
    // Not yet handed to the model: that happens after the current event.
    EXPECT_TRUE(sheets().opened_sheets().isEmpty());
    EXPECT_EQ(pane.count("prepare"), 0);
    run_queued_calls();
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"a"});
    EXPECT_EQ(pane.count("prepare"), 1);

    // A text naming another sheet moves the selection the same way.
    view->reload_sheets("x\nc\ny", false, false, false, false);
    // The list has moved to c, but the model keeps a until the queued call runs.
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"a"});
    run_queued_calls();
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"c"});
}

TEST_F(SheetsViewRows, ARefusedChangeSnapsTheListBackToTheModelsSelection)
{
    standard_library(3);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    ASSERT_EQ(sheets().opened_sheets(), TkqStringArray{"a"});
    pane.allow_change = false;
    // The list moves to b at once, while the pane is asked only when the queued call applies the
    // change. On a refusal the list is thus ahead of the model and has to be put back to a.
    view->next_sheet();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"b"});
    run_queued_calls();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"a"});
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"a"});

    pane.allow_change = true;
    view->next_sheet();
    run_queued_calls();
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"b"});
    // At the ends nothing moves.
    view->last_sheet();
    run_queued_calls();
    // The list now stands on c, the last of three rows. The count is taken here to show that a
    // further step does not even ask the pane.
    const int asked = pane.count("prepare");
    view->next_sheet();
    run_queued_calls();
    EXPECT_EQ(pane.count("prepare"), asked);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"c"});
}

TEST_F(SheetsViewRows, ResortDropsRowsTheModelLostWithoutDanglingState)
{
    standard_library(4);
    open_and_reload({"F"}, "b\nc");
    run_queued_calls();
    // The view's four references to a row are all set to b, so that each can be seen to be reset
    // once b has left the list.
    PTkqSheetsViewSheet b = view->row("b");
    ASSERT_TRUE(b);
    TkqSheetsViewTestAccess::mouseover(*view) = b;
    TkqSheetsViewTestAccess::mousedown(*view) = b;
    TkqSheetsViewTestAccess::last_ctrl(*view) = b;
    TkqSheetsViewTestAccess::right_clicked(*view) = b;

    sheets().move_sheets(TkqStringArray{"b"}, kGroupTrash);
    ASSERT_TRUE(settle());
    view->resort_sheets(false);
    EXPECT_EQ(row_guids(), TkqStringArray({"a", "c", "d"}));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"c"});
    // The selection container is looked at directly as well: an entry for a row that is gone need
    // not show up in the ordered list.
    EXPECT_FALSE(TkqSheetsViewTestAccess::selection(*view).contains("b"));
    EXPECT_EQ(TkqSheetsViewTestAccess::mouseover(*view), nullptr);
    EXPECT_EQ(TkqSheetsViewTestAccess::mousedown(*view), nullptr);
    EXPECT_EQ(TkqSheetsViewTestAccess::last_ctrl(*view), nullptr);
    EXPECT_EQ(TkqSheetsViewTestAccess::right_clicked(*view), nullptr);
    // Painting runs the drawing code over the remaining rows with those references empty.
    paint();
}

TEST_F(SheetsViewRows, CommandTargetsFollowTheMenuTheSearchAndTheSelection)
{
    standard_library(4);
    open_and_reload({"F"}, "a\nc");
    run_queued_calls();
    // False means that the command does not come from the row menu; the right-clicked row is then
    // ignored.
    EXPECT_EQ(view->selected_guids(false), TkqStringArray({"a", "c"}));
    EXPECT_TRUE(view->is_applied("a"));

    // From the menu on an unselected row: that row alone.
    TkqSheetsViewTestAccess::right_clicked(*view) = view->row("d");
    EXPECT_EQ(view->selected_guids(true), TkqStringArray{"d"});
    // Sheet a is still selected, but does not count as applied while the menu stands on the
    // unselected d.
    EXPECT_FALSE(view->is_applied("a"));
    // On a selected row: the whole selection.
    TkqSheetsViewTestAccess::right_clicked(*view) = view->row("c");
    EXPECT_EQ(view->selected_guids(true), TkqStringArray({"a", "c"}));

    // With the global search shown and hits present, the hits.
    sheets().select_search_sheets({"b", "d"});
    pane.search_shown = true;
    EXPECT_EQ(view->selected_guids(false), TkqStringArray({"b", "d"}));
    // A search hit is a target of commands without being an applied sheet.
    EXPECT_FALSE(view->is_applied("b"));
    pane.search_shown = false;
    // Hiding the search is enough to return to the selection; the model still holds the hits until
    // end_search_sheets below.
    EXPECT_EQ(view->selected_guids(false), TkqStringArray({"a", "c"}));
    sheets().end_search_sheets(false);
}

TEST_F(SheetsViewRows, AppliedSheetsAreSharedWithinOneMenuBatchOnly)
{
    standard_library(2);
    put_sheet("elsewhere", "0", 1, "not listed");
    open_and_reload({"F"});
    // The guids need not be rows of the list: one from another group is found too, and an unknown
    // one gives null.
    const auto outside = view->applied_sheets_for({"a", "elsewhere"});
    ASSERT_TRUE(outside->sheet("elsewhere"));
    EXPECT_EQ(outside->sheet("a"), sheets().sheet_by_guid("a").get());
    EXPECT_EQ(outside->sheet("nowhere"), nullptr);
    // Outside a menu batch two calls with the same guids give two objects.
    EXPECT_NE(view->applied_sheets_for({"a"}), view->applied_sheets_for({"a"}));

    view->begin_menu_update();
    const auto first = view->applied_sheets_for({"a", "b"});
    EXPECT_EQ(view->applied_sheets_for({"a", "b"}), first);
    // Sharing depends on the guids: another set gets its own object even within the batch.
    EXPECT_NE(view->applied_sheets_for({"b"}), first);
    view->end_menu_update();
    // The earlier result is still held here, so an equal one would mean that the shared object had
    // outlived its batch.
    EXPECT_NE(view->applied_sheets_for({"a", "b"}), first);
}

TEST_F(SheetsViewRows, ActivationTakesOnlyNewerStoredTexts)
{
    standard_library(2);
    open_and_reload({"F"});
    // a: stored later by another window; b: stored earlier than the model.
    exec("UPDATE sheets SET content = 'Changed elsewhere', update_time = 999999 WHERE guid = 'a'");
    exec("UPDATE sheets SET content = 'Older text', update_time = 10 WHERE guid = 'b'");
    // Activation compares the stored update_time with the model's: 999999 is later, so a takes the
    // stored text, while 10 is earlier and b keeps what it has.
    view->form_activate();
    EXPECT_EQ(sheets().sheet_by_guid("a")->content(), "Changed elsewhere");
    ASSERT_TRUE(view->row_summary(view->row("a")));
    // The card's summary has to be rebuilt along with the model's text, or the row would go on
    // showing the old first line.
    EXPECT_EQ(view->row_summary(view->row("a"))->first().text, "Changed elsewhere");
    EXPECT_NE(sheets().sheet_by_guid("b")->content(), "Older text");
}

// The list holds only the start of a long text; a newer stored text still
// reaches its card.
TEST_F(SheetsViewRows, ActivationTakesNewerTextsOfLongSheets)
{
    standard_library(1);
    // The tail alone is as long as the listed limit, so with a first line in front the text is
    // bound to exceed it and be cut.
    const QString tail(TkqSheet::kListedTextChars, QLatin1Char('x'));
    exec("UPDATE sheets SET content = ? WHERE guid = 'a'", {"Long before\n" + tail});
    open_and_reload({"F"});
    ASSERT_TRUE(sheets().sheet_by_guid("a")->content_is_prefix());
    exec("UPDATE sheets SET content = ?, update_time = 999999 WHERE guid = 'a'", {"Long after\n" + tail});
    view->form_activate();
    ASSERT_TRUE(view->row_summary(view->row("a")));
    EXPECT_TRUE(view->row_summary(view->row("a"))->first().text.startsWith("Long after"));
    // The model gives the whole new text here, not only its listed start.
    EXPECT_EQ(sheets().sheet_by_guid("a")->content(), "Long after\n" + tail);
}

TEST_F(SheetsViewRows, TavloSelectionMovesTheTreeToTheInbox)
{
    standard_library(1);
    put_sheet("i1", "0", 1, "inbox one");
    put_sheet("i2", "0", 2, "inbox two");
    open_and_reload({"tavlo"});
    run_queued_calls();
    ASSERT_EQ(row_guids(), TkqStringArray({"i1", "i2"}));
    EXPECT_TRUE(view->selected_in_order().isEmpty());
    // The row goes straight into the selection, without a click, so that apply_selection can be
    // called and checked by itself.
    TkqSheetsViewTestAccess::selection(*view).insert("i2", view->row("i2"));
    EXPECT_TRUE(view->apply_selection(false, false));
    TkqGroup *inbox = groups().get_group_by_guid(kGroupInbox);
    ASSERT_TRUE(inbox);
    EXPECT_TRUE(inbox->selected());
    EXPECT_EQ(inbox->cur_sheet_guid(), "i2");
    // The selection now belongs to the inbox group, and the tavlo list is left with none.
    EXPECT_TRUE(view->selected_in_order().isEmpty());
    ASSERT_TRUE(settle());
}

TEST_F(SheetsViewRows, ShowInFileManagerOnlyForLocalFiles)
{
    const QString root = folder("notes");
    write_text("notes/a.md", "# Local\n");
    QStringList revealed;
    set_file_reveal_handler([&revealed](const QString &path) { revealed << path; });
    // Of an existing local file, a guid without the ext: prefix and a missing file, only the first
    // may reach the handler.
    view->show_in_explorer("ext:" + root + "a.md");
    view->show_in_explorer("abc");
    view->show_in_explorer("ext:" + root + "missing.md");
    // The handler refers to the local list, so it is removed before the ASSERT, which can leave
    // the test early.
    set_file_reveal_handler({});
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_TRUE(revealed.first().endsWith("/notes/a.md"));
}

TEST_F(SheetsViewRows, TheInfoPanelSideForwardsToThePane)
{
    view->nav_heading(7);
    EXPECT_EQ(pane.calls.last(), "nav:7");
    view->panel_shown();
    EXPECT_TRUE(view->disable_mouse_wheel());
    view->panel_hidden();
    EXPECT_FALSE(view->disable_mouse_wheel());
    // Without a pane there is nobody to ask: no headings are found, and a change of sheet is
    // allowed.
    view->set_delegate(nullptr);
    TkqStringArray lines{"x"};
    TkqIntegerArray positions;
    EXPECT_EQ(view->get_headings(lines, positions), 0);
    EXPECT_TRUE(view->may_change_sheet());
}

} // namespace sheets_view_rows_test
