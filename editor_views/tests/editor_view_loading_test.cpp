// Loading sheets into the editor view and saving what is typed: the caret
// and scroll rules of a load, the delayed save of typing, the saves on
// deactivation, late edits after a switch, newer stored copies and search
// navigation that waits for its sheet.

#include "editor_view_fixture.h"

#include <thread>

namespace editor_view_loading_test {

// Drives the editor view over a real library and compares the editor, the sheet in memory and the
// stored row. A test fills the library, makes the view, puts a sheet into it and then types,
// reloads, switches or activates. In the main window sheets arrive through the library's
// selection, while an editor window is handed its sheet with set_sheet. Where the delay of a save
// matters, a test clock stands in for time, so the save comes due when the test moves the clock.
struct LoadCase {
    const char *name;
    int lines;         // lines of the sheet text
    int stored_pos;    // -1: the document's end + 50
    int stored_scroll; // -1: beyond the scroll range
    bool typewriter;
    int expected_caret;  // -1: the document's end
    int expected_scroll; // -1: the preferred top
};

class EditorViewLoadTable : public EditorViewTest, public ::testing::WithParamInterface<LoadCase>
{};

// The sheet is loaded twice. A first view measures the document's end, the scroll range and the
// preferred top; a second view then loads the row with positions derived from them. The
// measurements carry over because text, window size and typewriter setting stay the same.
TEST_P(EditorViewLoadTable, FreshLoadPlacesCaretAndScroll)
{
    const LoadCase &lc = GetParam();
    folder_library();
    put_sheet("a", "F", 1, long_text(lc.lines));
    load_tree();
    option().set_typewriter_mode(lc.typewriter);
    make_view(false);
    // A first load to learn the document's end and scroll range.
    TkqSheetPtr probe = db().get_single_sheet("a");
    view->set_sheet(probe.get());
    const int last = view->editor()->get_last_pos();
    const int max = view->editor()->vscroll_max();
    const int top = view->editor()->get_should_top_vscrollpos();
    // The probe view has to go before make_view stores a new pointer in view, since TearDown
    // deletes just the one that view points to then.
    delete view;
    view = nullptr;

    // A stored -1 turns into a value past the measured limit: with a document ending at 160 the
    // caret would be stored as 210. The row is written directly, so the next get_single_sheet
    // reads these positions.
    set_row_positions("a",
                      lc.stored_pos == -1 ? last + 50 : lc.stored_pos,
                      lc.stored_scroll == -1 ? max + 100 : lc.stored_scroll);
    make_view(false);
    TkqSheetPtr sheet = db().get_single_sheet("a");
    view->set_sheet(sheet.get());
    const int expected_caret = lc.expected_caret == -1 ? last : lc.expected_caret;
    const int expected_scroll = lc.expected_scroll == -1 ? top : lc.expected_scroll;
    EXPECT_EQ(caret(), expected_caret);
    // caret() asks the editor for its selection while view_caret_pos() asks the view, and after a
    // load both must name the same place. The two scroll getters below are paired for the same
    // reason.
    EXPECT_EQ(view->view_caret_pos(), expected_caret);
    EXPECT_EQ(view->editor()->vscroll_pos(), expected_scroll);
    EXPECT_EQ(view->view_scroll_pos(), expected_scroll);
}

// A stored caret of 0 or less counts as none, and the length of the text decides: 3 lines put it
// at the end, 60 lines at position 1. A caret of 12 is kept. A scroll of 200 is kept in the
// 60-line sheet but gives way to the preferred top in typewriter mode, as a stored 0 does in the
// other cases.
INSTANTIATE_TEST_SUITE_P(
    Loads, EditorViewLoadTable,
    ::testing::Values(LoadCase{"short_no_caret_goes_to_end", 3, 0, 0, false, -1, -1},
                      LoadCase{"short_negative_caret_goes_to_end", 3, -4, 0, false, -1, -1},
                      LoadCase{"long_no_caret_goes_to_start", 60, 0, 0, false, 1, -1},
                      LoadCase{"caret_beyond_end_is_clamped", 3, -1, 0, false, -1, -1},
                      LoadCase{"caret_inside_is_kept", 60, 12, 0, false, 12, -1},
                      LoadCase{"scroll_beyond_range_gives_preferred_top", 60, 12, -1, false, 12, -1},
                      LoadCase{"scroll_inside_range_is_kept", 60, 12, 200, false, 12, 200},
                      LoadCase{"typewriter_scroll_above_top_margin_gives_preferred_top", 200, 12, 200, true, 12, -1}),
    [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

// Reloading the sheet already in the editor must keep the live caret and scroll, which were moved
// after the first load, instead of placing them anew as a fresh load does.
TEST_F(EditorViewTest, SameSheetReloadKeepsCaretAndScroll)
{
    library_with({{"a", long_text(80)}});
    select({"a"});
    ASSERT_TRUE(view->editor()->isEnabled());
    view->editor()->set_sel_bounds(40, 40, true, false);
    view->editor()->set_vscroll_pos(300);
    ASSERT_EQ(view->view_caret_pos(), 40);
    ASSERT_EQ(view->view_scroll_pos(), 300);

    view->refresh_sheet("a", false);
    EXPECT_EQ(caret(), 40);
    EXPECT_EQ(view->editor()->vscroll_pos(), 300);
    // The main window keeps the pair with the sheet in memory.
    EXPECT_EQ(sheets().editing_sheet()->pos(), 40);
    // Both numbers must reach the sheet object too, because the main window later writes them to
    // the row from there.
    EXPECT_EQ(sheets().editing_sheet()->scroll_pos(), 300);
}

TEST_F(EditorViewTest, TypingIsSavedOnceAfterTheLastKeyOfABurst)
{
    folder_library();
    put_sheet("a", "F", 1, "Start");
    load_tree();
    open({"F"});
    TkqTestClock clock;
    make_view(true);
    select({"a"});
    // The row holds no caret and the text is short, so the load leaves the caret at the end and
    // the keys land after "Start".
    view->focus_editor();
    QTest::keyClicks(view->editor(), "ab");
    // The letters "ab" alone would be due at 600 ms, but "c" comes at 300 ms and starts the pause
    // again. The save is then due at 900 ms: nothing at 899, the whole burst at 900.
    clock.advance(300);
    QTest::keyClicks(view->editor(), "c");
    ASSERT_EQ(view->editor()->get_content(), "Startabc");
    EXPECT_TRUE(rec.calls.contains("content_changed"));

    // The pause restarts with every key: 599 ms after the last nothing is
    // written yet.
    clock.advance(599);
    // Running the event loop gives a timer that came due too early the chance to write, so the
    // check below can catch it.
    run_events_for(40);
    EXPECT_EQ(field("a"), "Start");
    clock.advance(1);
    EXPECT_TRUE(run_events_until([&] { return field("a") == "Startabc"; }));
    // A finished save also has to clear the modified mark, or the sheet would still count as
    // unsaved.
    EXPECT_FALSE(sheets().editing_sheet()->modified());
}

struct EmptySheetCase {
    const char *name;
    bool made_now; // a new sheet of the library, else an empty row from the last run
};

class EditorViewEmptySheet : public EditorViewTest, public ::testing::WithParamInterface<EmptySheetCase>
{};

// An empty sheet must be as usable as a filled one: enabled, with a visible caret, able to take
// focus from a click, and saved by the usual pause. The two cases differ in whether the library
// makes the sheet after loading its list or reads it as an empty row.
TEST_P(EditorViewEmptySheet, TakesAClickTypingAndItsSave)
{
    folder_library();
    put_sheet("other", "F", 1, "Another sheet");
    if (!GetParam().made_now)
        put_sheet("empty", "F", 2, QString());
    load_tree();
    open({"F"});
    TkqTestClock clock;
    make_view(true);
    QString guid = QStringLiteral("empty");
    if (GetParam().made_now) {
        // The library chooses the guid of a new sheet, so the test takes it from the result; an
        // empty result means that no sheet was made.
        guid = sheets().new_sheet_with_selected_sheet(nullptr, QString(), false);
        ASSERT_FALSE(guid.isEmpty());
        ASSERT_TRUE(settle());
    }
    select({guid});
    TkqRVEditor *editor = view->editor();
    ASSERT_TRUE(editor->isEnabled());
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->get_content(), QString());
    EXPECT_TRUE(view->editor_enabled());
    EXPECT_FALSE(editor->caret_rect().isEmpty()) << "the caret has a place to stand";

    // The user clicks into the white page and types a title and a line.
    host.activateWindow();
    // A widget gets keyboard focus only in an active window, so the click below must wait for the
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
    ASSERT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, "# Title");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "A first line");
    EXPECT_EQ(editor->get_content(), "# Title\nA first line");
    // This is exactly the length of the pause, counted from the last key, since the clock has not
    // moved while typing.
    clock.advance(600);
    EXPECT_TRUE(run_events_until([&] { return field(guid) == "# Title\nA first line"; }));
}

INSTANTIATE_TEST_SUITE_P(Sheets, EditorViewEmptySheet,
                         ::testing::Values(EmptySheetCase{"new_sheet", true},
                                           EmptySheetCase{"empty_row_after_a_restart", false}),
                         [](const ::testing::TestParamInfo<EmptySheetCase> &info) {
                             return std::string(info.param.name);
                         });

struct DeactivateCase {
    const char *name;
    bool main_window;
};

class EditorViewDeactivate : public EditorViewTest, public ::testing::WithParamInterface<DeactivateCase>
{};

// Losing activation must write the text without waiting for the typing pause. The main window also
// stores caret and scroll, while a separate editor window leaves both columns as they were.
TEST_P(EditorViewDeactivate, SavesAtOnce)
{
    const bool main_window = GetParam().main_window;
    library_with({{"a", long_text(80)}}, main_window);
    // Declared outside the branch so that the sheet handed over as a plain pointer lasts through
    // the deactivation below.
    TkqSheetPtr own;
    if (main_window) {
        select({"a"});
    } else {
        own = db().get_single_sheet("a");
        view->set_sheet(own.get());
    }
    view->editor()->set_sel_bounds(30, 30, true, false);
    view->editor()->set_vscroll_pos(250);
    QTest::keyClicks(view->editor(), "X");
    const QString typed = view->editor()->get_content();
    // Proves that the typing is still unsaved, so the write found below comes from the
    // deactivation.
    ASSERT_NE(field("a"), typed);

    view->form_deactivate();
    // The row is read straight after the call, with no event loop run between, so the save has to
    // happen inside form_deactivate.
    EXPECT_EQ(field("a"), typed);
    if (main_window) {
        EXPECT_EQ(field("a", "pos"), QString::number(view->view_caret_pos()));
        EXPECT_EQ(field("a", "scroll_pos"), QString::number(view->view_scroll_pos()));
        // The row starts with 0, so this rules out a match in which neither the view nor the row
        // ever had a real position.
        EXPECT_NE(field("a", "pos"), "0");
    } else {
        EXPECT_EQ(field("a", "pos"), "0");
        EXPECT_EQ(field("a", "scroll_pos"), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, EditorViewDeactivate,
                         ::testing::Values(DeactivateCase{"main_window_writes_text_and_positions", true},
                                           DeactivateCase{"editor_window_writes_text_only", false}),
                         [](const ::testing::TestParamInfo<DeactivateCase> &info) {
                             return std::string(info.param.name);
                         });

// A caller about to change the sheet first asks prepare_to_set_sheet, which stores pending text
// and answers whether the change may go ahead. With nothing shown there is nothing to save, and
// the answer is yes.
TEST_F(EditorViewTest, PrepareToSetSheetTakesTheEditorTextAndSaves)
{
    library_with({{"a", "Alpha"}});
    EXPECT_TRUE(view->prepare_to_set_sheet()); // nothing shown yet
    select({"a"});
    // set_sel_bounds counts from 1: "Alpha" has 5 characters, so 6 is the place after the last
    // one.
    view->editor()->set_sel_bounds(6, 6, true, false);
    QTest::keyClicks(view->editor(), "!");
    EXPECT_TRUE(view->prepare_to_set_sheet());
    EXPECT_EQ(field("a"), "Alpha!");
}

TEST_F(EditorViewTest, FailedSaveKeepsTheUserOnTheSheetWithTheEdit)
{
    library_with({{"a", "Alpha"}});
    select({"a"});
    view->editor()->set_sel_bounds(6, 6, true, false);
    QTest::keyClicks(view->editor(), "?");
    // The trigger makes SQLite abort each update of the content column, a save failure that the
    // test can switch on and off.
    exec("CREATE TRIGGER refuse_sheet_writes BEFORE UPDATE OF content ON sheets BEGIN SELECT RAISE(ABORT, 'full'); "
         "END");
    // False tells the caller to stay on this sheet, because going on would lose the edit. The text
    // therefore stays in the editor and the sheet stays modified.
    EXPECT_FALSE(view->prepare_to_set_sheet());
    EXPECT_TRUE(sheets().editing_sheet()->modified());
    EXPECT_EQ(view->editor()->get_content(), "Alpha?");
    // A wait cursor put up for the save must be taken down on the failing path too.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Deactivating ignores the failure; the edit waits for the next try.
    view->form_deactivate();
    EXPECT_EQ(field("a"), "Alpha");
    exec("DROP TRIGGER refuse_sheet_writes");
    EXPECT_TRUE(view->prepare_to_set_sheet());
    EXPECT_EQ(field("a"), "Alpha?");
}

// An edit reported from another thread is delivered later through the event queue. By then the
// editor may hold another sheet, and the text must go into neither the old one nor the new one.
TEST_F(EditorViewTest, LateEditFromAWorkerAfterASwitchChangesNeitherSheet)
{
    library_with({{"a", "Sheet A"}, {"b", "Sheet B"}});
    select({"a"});
    ASSERT_EQ(view->loaded_sheet_guid(), "a");

    // The join makes sure that the late edit is reported while A is still loaded. It is then
    // delivered by run_queued_calls, after the switch to B.
    std::thread worker([this] { view->editor_do_changed("late text", 3); });
    worker.join();
    ASSERT_TRUE(view->prepare_to_set_sheet());
    select({"b"});
    ASSERT_EQ(view->loaded_sheet_guid(), "b");
    ASSERT_TRUE(run_queued_calls());

    EXPECT_EQ(sheets().sheet_by_guid("a")->content(), "Sheet A");
    EXPECT_EQ(sheets().sheet_by_guid("b")->content(), "Sheet B");
    EXPECT_FALSE(sheets().sheet_by_guid("b")->modified());
    EXPECT_EQ(field("a"), "Sheet A");
    EXPECT_EQ(field("b"), "Sheet B");
    EXPECT_FALSE(rec.calls.contains("content_changed"));
}

// The open sheet is erased on another computer while the writer types: the
// words go to a copy headed by a line of its own, which the editor then
// holds. The caret stays on the writer's text, so the next keys follow the
// last ones, not the old offset inside the heading or the title.
TEST_F(EditorViewTest, AKeptCopyOfAnErasedSheetGoesOnWhereTheLastKeyWas)
{
    struct Case {
        const char *name;
        int caret; // in "# Title\nFirst line."; -1: its end
        // The text below the copy's heading after " more" before the switch and "Z" after it.
        QString typed_then;
    };
    for (const Case &c : {Case{"typing at the end", -1, "# Title\nFirst line. moreZ"},
                          Case{"typing in the title", 7, "# Title moreZ\nFirst line."}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one database, so the rows of the first must go before library_with adds
        // the same guids again.
        exec("DELETE FROM sheets");
        exec("DELETE FROM groups");
        library_with({{"a", "# Title\nFirst line."}});
        TkqTestClock clock;
        select({"a"});
        ASSERT_TRUE(view->editor()->isEnabled());
        if (c.caret < 0)
            view->editor()->set_sel_bounds(view->editor()->get_last_pos(), view->editor()->get_last_pos(), true, false);
        else
            view->editor()->service_select_ends(c.caret, c.caret, false);
        view->focus_editor();
        QTest::keyClicks(view->editor(), " more");
        // The edit must still be unsaved when the row disappears, otherwise there would be no
        // words to carry over to the copy.
        ASSERT_TRUE(sheets().editing_sheet()->modified());
        // The pull kept the saved text as a conflict copy and erased the sheet.
        exec("INSERT INTO sheets (guid, folder, rank, need_sync, need_sync_content, content) VALUES ('k', 'F', 9, 2, "
             "0, '%% Copy of the sheet\n\n# Title\nFirst line.')");
        exec("DELETE FROM sheets WHERE guid = 'a'");
        db().note_erased_elsewhere("a");
        sheets().refresh_after_sync(false);
        ASSERT_TRUE(settle());
        ASSERT_NE(sheets().editing_sheet(), nullptr);
        ASSERT_EQ(sheets().editing_sheet()->guid(), "k");
        view->selected_sheets();
        ASSERT_TRUE(run_queued_calls());
        ASSERT_EQ(view->loaded_sheet_guid(), "k");
        // The heading with its two line breaks is 22 characters long. In the title case the caret
        // stood at offset 12, after "# Title more", so in the copy it must stand at 34 for "Z" to
        // follow "more".
        QTest::keyClicks(view->editor(), "Z");
        EXPECT_EQ(view->editor()->get_content(), "%% Copy of the sheet\n\n" + c.typed_then);
        EXPECT_EQ(sheets().editing_sheet()->content(), "%% Copy of the sheet\n\n" + c.typed_then);
        // Longer than the 600 ms pause, so the carried-over text is due for its save into the row
        // of the copy.
        clock.advance(1000);
        ASSERT_TRUE(run_events_until([&] { return !sheets().editing_sheet()->modified(); }));
        EXPECT_EQ(field("k"), "%% Copy of the sheet\n\n" + c.typed_then);
    }
}

TEST_F(EditorViewTest, NewerStoredCopyReplacesTheTextOnActivationAndKeepsTheCaret)
{
    folder_library();
    put_sheet("a", "F", 1, "Old text of the sheet", 1000, 2000);
    load_tree();
    open({"F"});
    make_view(true);
    select({"a"});
    view->editor()->set_sel_bounds(5, 5, true, false);
    ASSERT_EQ(view->view_caret_pos(), 5);
    // Written behind the library's back: the sheet in memory keeps the old text and time, and the
    // higher update_time marks the row as newer.
    exec("UPDATE sheets SET content = 'New text written elsewhere', update_time = 3000 WHERE guid = 'a'");

    view->form_activate();
    EXPECT_EQ(view->editor()->get_content(), "New text written elsewhere");
    EXPECT_EQ(sheets().editing_sheet()->content(), "New text written elsewhere");
    EXPECT_EQ(caret(), 5);
    // Nothing newer: a second activation loads nothing.
    rec.calls.clear();
    view->form_activate();
    EXPECT_FALSE(rec.calls.contains("sheet_loaded"));
}

// A newer row replaces the text on activation only when nothing is unsaved. Here the writer's
// words stay in the editor, and the next save has to settle the conflict without dropping either
// text.
TEST_F(EditorViewTest, UnsavedEditIsNotDroppedForANewerStoredCopy)
{
    folder_library();
    put_sheet("a", "F", 1, "Shared start", 1000, 2000);
    load_tree();
    open({"F"});
    make_view(true);
    select({"a"});
    view->editor()->set_sel_bounds(13, 13, true, false);
    QTest::keyClicks(view->editor(), " mine");
    ASSERT_TRUE(sheets().editing_sheet()->modified());
    exec("UPDATE sheets SET content = 'Shared start theirs', update_time = 9999999999 WHERE guid = 'a'");

    view->form_activate();
    EXPECT_EQ(view->editor()->get_content(), "Shared start mine");
    // The sheet's own save keeps both texts: the edit is stored somewhere.
    view->form_deactivate();
    // The texts of every row are joined, since the test does not fix which sheet ends up with
    // which text.
    const QString stored = column("SELECT content FROM sheets").join(" | ");
    EXPECT_TRUE(stored.contains("Shared start mine")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("Shared start theirs")) << stored.toStdString();
}

// A search hit can be asked for before its sheet is in the editor. The request is kept, marks
// nothing in the sheet still shown, and is carried out by the load of its own sheet.
TEST_F(EditorViewTest, SearchNavigationWaitsForItsSheetThenReveals)
{
    library_with({{"a", "Sheet A"}, {"b", "Sheet B has the needle inside"}});
    select({"a"});

    // The range counts from 0: "Sheet B has the " is 16 characters long, and "needle" takes the
    // next 6.
    view->navigate_search_result("b", {make_search_range(16, 6)}, {"needle"}, false, true);
    const auto marks = [this] { return view->editor()->search_highlights(); };
    EXPECT_TRUE(marks().isEmpty());
    // The library reloaded its list while the editor still holds A.
    view->finish_search_navigation("b");
    // The waiting flag ends with the library's reload, yet the target is still remembered, because
    // the load of B below reveals it.
    EXPECT_FALSE(view->search_waiting_for_sheet());
    EXPECT_TRUE(marks().isEmpty());

    select({"b"});
    // The hit is marked, not selected (a selection hides the mark), and the
    // caret stands before it.
    ASSERT_EQ(marks().size(), 1);
    EXPECT_EQ(marks().begin().value(), (QList<QPair<int, int>>{{16, 6}}));
    EXPECT_EQ(view->editor()->get_selected_text_in_single_line(), "");
    int start = 0, count = 0;
    bool has_selection = true;
    view->editor()->service_selection(start, count, has_selection);
    EXPECT_EQ(start, 16);
    EXPECT_FALSE(has_selection);
    EXPECT_TRUE(view->search_guid().isEmpty());
    // Done once: another load of the sheet marks nothing again.
    view->refresh_sheet("b", false);
    EXPECT_TRUE(marks().isEmpty());
}

// When the library's reload is over and the sheet is not in it, the request must be forgotten, or
// it would wait for a load that cannot come.
TEST_F(EditorViewTest, SearchNavigationForAVanishedSheetIsCancelled)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    view->navigate_search_result("gone", {make_search_range(0, 2)}, {"xx"}, false, true);
    view->finish_search_navigation("gone");
    EXPECT_TRUE(view->search_guid().isEmpty());
    EXPECT_FALSE(view->search_waiting_for_sheet());
}

} // namespace editor_view_loading_test
