// The editor view as a pane: the placeholder by library selection and its
// "New Sheet" button, the idea page in the main window, the private folder
// every view unpacks, the resize bands, margin clicks, the editor's width
// and the loading state.

#include "editor_view_fixture.h"

#include "core/lang_res.h"
#include "core/options.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QWheelEvent>

#include <sys/stat.h>

namespace editor_view_pane_test {

// A new view starts out loading and not enabled. An empty selection also counts as a load: it ends
// the loading state though there is no sheet to show.
TEST_F(EditorViewTest, EditorLoadingUntilTheFirstLoad)
{
    folder_library();
    load_tree();
    make_view(true);
    EXPECT_TRUE(view->editor_loading());
    EXPECT_FALSE(view->editor_enabled());
    select({});
    EXPECT_FALSE(view->editor_loading());
}

TEST_F(EditorViewTest, NoSelectionShowsNoSheetSelectedWithANewSheetButton)
{
    library_with({{"a", "Sheet A"}});
    select({});
    TkqRVEditor *editor = view->editor();
    EXPECT_FALSE(editor->isEnabled());
    EXPECT_EQ(editor->disabled_text(), "No Sheet Selected");
    EXPECT_TRUE(editor->disabled_button_show());
    EXPECT_EQ(editor->disabled_button_text(), "New Sheet");
    // The record joins the sheet's id, the placeholder text and a state with bars. Without a sheet
    // the id is empty, so it starts with a bar; a loaded sheet "a" gives "a||open" instead.
    EXPECT_EQ(rec.last_sheet_change(), "|No Sheet Selected|open");
    EXPECT_EQ(view->view_caret_pos(), 0);

    // The button is where the editor painted it; a click asks for a sheet.
    editor->grab();
    // The rectangle is in the editor's coordinates, but the click below goes to the view around
    // it, so it is moved by the editor's position.
    const QRect button = editor->disabled_button_rect().translated(editor->pos());
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(view, Qt::LeftButton, {}, button.center());
    EXPECT_EQ(rec.calls.count("new_sheet"), 1);
    // A press outside the button and a release on it do nothing.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(2, 2));
    // The release lands on the button, yet the count stays at 1: press and release must both be on
    // it.
    QTest::mouseRelease(view, Qt::LeftButton, {}, button.center());
    EXPECT_EQ(rec.calls.count("new_sheet"), 1);
}

TEST_F(EditorViewTest, SeveralSelectedSheetsShowMultipleSheetsSelectedWithoutButton)
{
    library_with({{"a", "Sheet A"}, {"b", "Sheet B"}});
    select({"a", "b"});
    EXPECT_FALSE(view->editor()->isEnabled());
    EXPECT_EQ(view->editor()->disabled_text(), "Multiple Sheets Selected");
    EXPECT_FALSE(view->editor()->disabled_button_show());
    EXPECT_EQ(rec.last_sheet_change(), "|Multiple Sheets Selected|open");
    // The selection holds two guids, but neither counts as loaded.
    EXPECT_TRUE(view->loaded_sheet_guid().isEmpty());
}

TEST_F(EditorViewTest, LoadedSheetIsReportedWithItsGuid)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    EXPECT_TRUE(view->editor()->isEnabled());
    EXPECT_TRUE(view->editor_enabled());
    // A wait cursor set during the load must be gone once the sheet is up.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(rec.last_sheet_change(), "a||open");
    const qsizetype loaded = rec.calls.indexOf("sheet_loaded");
    // indexOf gives -1 for a missing call, and -1 would pass the "less than" check below, so
    // presence is checked first.
    ASSERT_GE(loaded, 0);
    EXPECT_LT(loaded, rec.calls.indexOf("cur_sheet_changed:a||open"));
}

TEST_F(EditorViewTest, LiveSpellingFollowsTheOptionOnLoadAndWhenItChanges)
{
    option().set_check_spelling(true);
    library_with({{"a", "Sheet A"}, {"b", "Sheet B"}});
    select({"a"});
    EXPECT_TRUE(view->editor()->live_spelling());
    // With the option unchanged the call leaves checking on: it applies the option and does not
    // toggle it.
    view->update_checkspelling();
    EXPECT_TRUE(view->editor()->live_spelling());

    option().set_check_spelling(false);
    view->update_checkspelling();
    EXPECT_FALSE(view->editor()->live_spelling());
    // The load of another sheet must take the option too and not switch checking back on.
    select({"b"});
    EXPECT_FALSE(view->editor()->live_spelling());

    // No update_checkspelling here: loading the dictionary has to bring the changed option to the
    // editor by itself.
    option().set_check_spelling(true);
    view->load_spelling_dict("en_us");
    EXPECT_TRUE(view->editor()->live_spelling());
    option().set_check_spelling(false);
}

TEST_F(EditorViewTest, IdeaNodeShowsThePageInsteadOfTheEditor)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    auto *page = dynamic_cast<TkqPlainTavloPage *>(view->tavlo_page());
    // The cast gives null both for no page and for a page of another class; either ends the test
    // before the pointer is used.
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->page_visible());

    // A last refresh time of 0 makes the page out of date, so the next showing has to rebuild it.
    navi_mgr().set_last_refresh_tavlo_time(0);
    // Taken as a baseline, so that builds made before this point do not matter.
    const int reloads = page->reloads();
    open({"tavlo"});
    select({});
    EXPECT_EQ(rec.last_sheet_change(), "tavlo||open");
    EXPECT_TRUE(view->editor()->isHidden());
    EXPECT_TRUE(page->page_visible());
    // Older than three hours: the page was built again.
    EXPECT_EQ(page->reloads(), reloads + 1);
    // The page leaves 25 pixels free above it and 2 at the right and the bottom. In a view of 900
    // by 600 it is 898 by 573 at (0, 25).
    EXPECT_EQ(page->page_geometry(), QRect(0, 25, view->width() - 2, view->height() - 27));
    // Fresh: another load does not rebuild it.
    select({});
    EXPECT_EQ(page->reloads(), reloads + 1);

    open({"F"});
    select({"a"});
    EXPECT_FALSE(view->editor()->isHidden());
    EXPECT_FALSE(page->page_visible());
}

TEST_F(EditorViewTest, EditorWindowViewHasNoPage)
{
    make_view(false);
    EXPECT_FALSE(view->in_main_form());
    EXPECT_EQ(view->tavlo_page(), nullptr);
    EXPECT_TRUE(view->editor()->no_show_mindmap_btn());
}

TEST_F(EditorViewTest, EveryViewUnpacksThePageIntoAPrivateFolderRemovedWithIt)
{
    make_view(false);
    const QString folder = view->temp_path();
    // File names are appended straight to the path, as with index.html below, so it has to end in
    // a slash.
    ASSERT_TRUE(folder.endsWith('/'));
    EXPECT_TRUE(QFile::exists(folder + "index.html"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir::cleanPath(folder)).constData(), &st), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The second view lives only inside this lambda, so its folder can be checked after it is
    // gone. Both views are in the static list meanwhile.
    const QString other_folder = [&] {
        WatchedEditorView *second = TkqBaseView::Create<WatchedEditorView>(&host, &host);
        const QString path = second->temp_path();
        EXPECT_NE(path, folder);
        EXPECT_EQ(TkqEditorView::editor_view_list().size(), 2);
        delete second;
        return path;
    }();
    EXPECT_FALSE(QDir(other_folder).exists());
    EXPECT_EQ(TkqEditorView::editor_view_list().size(), 1);
    delete view;
    // The pointer belongs to the fixture and must not be left pointing at the deleted view.
    view = nullptr;
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_TRUE(TkqEditorView::editor_view_list().isEmpty());
}

// One hit test: a point, which sides the host reports as edges, and whether the point is in a
// resize band. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct BandCase {
    const char *name;
    bool left_edge;
    bool right_edge;
    QPoint at; // negative x or y: from the right or bottom edge
    bool transparent;
};

class EditorViewBands : public EditorViewTest, public ::testing::WithParamInterface<BandCase>
{};

TEST_P(EditorViewBands, HitTest)
{
    const BandCase &bc = GetParam();
    make_view(true);
    rec.left_edge = bc.left_edge;
    rec.right_edge = bc.right_edge;
    // A negative coordinate counts back from the far edge: in a view 600 high, -5 means y 595.
    const QPoint p(bc.at.x() < 0 ? view->width() + bc.at.x() : bc.at.x(),
                   bc.at.y() < 0 ? view->height() + bc.at.y() : bc.at.y());
    EXPECT_EQ(view->in_resize_band(p), bc.transparent);
}

// Neighbouring points pin the borders to the pixel: y 5 is in and 6 is out, height - 5 is in and
// height - 6 is out. Top and bottom count without any flag, a side only with its own flag, so a
// right edge does not open the left band.
INSTANTIATE_TEST_SUITE_P(Bands, EditorViewBands,
                         ::testing::Values(BandCase{"top_band", false, false, QPoint(400, 5), true},
                                           BandCase{"below_top_band", false, false, QPoint(400, 6), false},
                                           BandCase{"bottom_band", false, false, QPoint(400, -5), true},
                                           BandCase{"above_bottom_band", false, false, QPoint(400, -6), false},
                                           BandCase{"right_side_not_an_edge", false, false, QPoint(-3, 300), false},
                                           BandCase{"right_side_an_edge", false, true, QPoint(-3, 300), true},
                                           BandCase{"left_side_not_an_edge", false, true, QPoint(3, 300), false},
                                           BandCase{"left_side_an_edge", true, false, QPoint(5, 300), true},
                                           BandCase{"inside", true, true, QPoint(400, 300), false}),
                         [](const ::testing::TestParamInfo<BandCase> &info) { return std::string(info.param.name); });

TEST_F(EditorViewTest, MarginClicksPutTheCaretAtTheLineStartOrEnd)
{
    library_with({{"a", "First line here\nSecond line"}});
    select({"a"});
    TkqRVEditor *editor = view->editor();
    // The left click below is at x 5, which is in the margin only if the editor starts further
    // right.
    ASSERT_GT(editor->x(), 20);
    const int first_line_y = editor->y() + editor->item_client_rect(0).center().y();
    // Positions count from 1. The first line has 15 characters, so its end is 16, and the line
    // break puts the start of the second line at 17.
    const int second_item = editor->pos_to_item(17).item;
    const int second_line_y = editor->y() + editor->item_client_rect(second_item).center().y();

    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(editor->x() + editor->width() + 10, first_line_y));
    EXPECT_EQ(caret(), 16); // after "First line here"
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, second_line_y));
    EXPECT_EQ(caret(), 17); // before "Second line"
}

TEST_F(EditorViewTest, WheelOverAMarginScrollsTheSheet)
{
    library_with({{"a", long_text(80)}});
    select({"a"});
    // Starting at the top is what lets a position above 0 prove the scrolling.
    ASSERT_EQ(view->editor()->vscroll_pos(), 0);
    // The point at x 5 is in the margin, and the event goes to the view, not to the editor. An
    // angle delta of -120 is one wheel notch down.
    QWheelEvent wheel(QPointF(5, 300),
                      view->mapToGlobal(QPointF(5, 300)),
                      QPoint(),
                      QPoint(0, -120),
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_GT(view->editor()->vscroll_pos(), 0);
    EXPECT_EQ(view->view_scroll_pos(), view->editor()->vscroll_pos());
}

TEST_F(EditorViewTest, HiddenPaneLaysTheEditorOutBeforeALoad)
{
    folder_library();
    put_sheet("a", "F", 1, "Sheet A");
    load_tree();
    shell.main = &other_main;
    view = TkqBaseView::Create<WatchedEditorView>(&host, &host);
    view->setGeometry(0, 0, 900, 600);
    // Qt holds back resize events until a widget is shown, so in a hidden view the load itself has
    // to size the editor.
    ASSERT_FALSE(view->isVisible());
    TkqSheetPtr sheet = db().get_single_sheet("a");
    view->set_sheet(sheet.get());
    EXPECT_EQ(view->editor()->width(), std::min(view->prefer_min_width(), 900 - 40));
    EXPECT_EQ(view->editor()->height(), 600);
}

TEST_F(EditorViewTest, NarrowPaneGivesTheEditorThePaneWidthLessForty)
{
    make_view(true);
    const int wide = view->prefer_min_width();
    view->resize(wide + 200, 500);
    EXPECT_EQ(view->editor()->width(), wide);
    // The editor sits 5 pixels right of the middle: with 200 pixels to spare, x is (200 + 10) / 2
    // = 105.
    EXPECT_EQ(view->editor()->x(), (view->width() - wide + 10) / 2);
    view->resize(300, 400);
    // Checks the premise: the preferred width plus the 40 pixels does not fit in 300, so the
    // editor gets 260.
    EXPECT_LT(300, wide + 40);
    EXPECT_EQ(view->editor()->width(), 260);
    EXPECT_EQ(view->editor()->height(), 400);
    EXPECT_EQ(view->editor()->x(), (300 - 260 + 10) / 2);
}

TEST_F(EditorViewTest, SnapshotIsTheEditorOrOnePixelOfTheViewColour)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    QImage shot;
    // The return value is the screen x of the picture's left edge, for the editor here and for the
    // page's area below.
    EXPECT_EQ(view->get_snapshot_of_editor(shot), view->editor_left());
    // The picture is in device pixels and the editor's size in logical ones, hence the ratio.
    EXPECT_EQ(shot.size(), view->editor()->size() * shot.devicePixelRatio());

    open({"tavlo"});
    select({});
    EXPECT_EQ(view->get_snapshot_of_editor(shot), view->mapToGlobal(QPoint(0, 25)).x());
    EXPECT_EQ(shot.size(), QSize(1, 1));
}

TEST_F(EditorViewTest, DisplayChangesAskTheHostOnceForARelayout)
{
    make_view(true);
    TkqTestClock clock;
    // Drops what the making of the view recorded, so that only the relayouts asked for below are
    // counted.
    rec.calls.clear();
    view->display_changed();
    clock.advance(200);
    view->display_changed();
    clock.advance(299);
    // Gives a relayout that comes too early the chance to show up. At 499 on the clock the first
    // call is long past 300, so the second call must have restarted the wait.
    run_events_for(30);
    EXPECT_EQ(rec.calls.count("relayout"), 0);
    // Now 300 have passed since the second call, and the two calls together give one relayout.
    clock.advance(1);
    EXPECT_TRUE(run_events_until([&] { return rec.calls.count("relayout") == 1; }));
}

} // namespace editor_view_pane_test
