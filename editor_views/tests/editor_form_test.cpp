// The separate sheet window: the sheet object it shares with the list,
// saving on deactivation and close, closing when the sheet goes, the guid
// change, the notices the hub asks for with their shared throttles, the menu
// bar's band and the resize edges.

#include "editor_views/tests/editor_form_fixture.h"

#include "core/messages.h"
#include "library/ai_objects.h"
#include "library/groups.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "ui/menu_bar.h"
#include "ui/themed_controls.h"
#include "ui/window_move.h"

#include <QtTest/QTest>

namespace editor_form_test {

using namespace editor_form_fixture;

// Drives real sheet windows with typed text, database writes and posted messages, then reads back
// the sheet object, the stored row and the window registry. The window tests fill the library
// before they open a window; "G1" is a sheet in storage that the list does not hold. Posted
// messages take effect only once events run, so run_events_for stands between an action and its
// check. A closed window is deleted later, so tests that expect it gone watch it through a
// QPointer and send the deferred deletions themselves. The last test needs no window and checks
// the edge function on plain numbers.
class EditorForm : public EditorFormTest
{};

TEST_F(EditorForm, ListedSheetIsSharedAndStoredSheetTakenOver)
{
    library_with({{"A", "# A & B\n\ntext"}});
    TEditorForm *listed = open_window("A");
    ASSERT_TRUE(listed);
    ASSERT_TRUE(listed->sheet());
    // The list's own object: one text for every view of the sheet.
    EXPECT_EQ(listed->sheet(), sheets().sheet_by_guid("A").get());
    EXPECT_EQ(listed->sheet()->content(), "# A & B\n\ntext");
    EXPECT_EQ(listed->editor_view()->editor()->get_content(), "# A & B\n\ntext");
    // Window titles show "&" as typed.
    EXPECT_EQ(listed->windowTitle(), QString("Sheet \u203A A & B"));

    // "G1" is stored but not listed, so the window holds the sheet on its own. Opening it must not
    // add it to the list, which still answers null for that guid.
    TEditorForm *stored = open_window("G1");
    ASSERT_TRUE(stored && stored->sheet());
    EXPECT_EQ(stored->sheet()->guid(), "G1");
    EXPECT_EQ(sheets().sheet_by_guid("G1"), nullptr);

    // A guid found nowhere: no sheet, and closing asks nothing.
    TEditorForm *none = open_window("missing");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->sheet(), nullptr);
    EXPECT_TRUE(none->prepare_to_close());
}

TEST_F(EditorForm, TypingThenDeactivatingStoresTheText)
{
    library_with({{"A", "first"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    activate(form);
    ASSERT_TRUE(form->active());
    TkqRVEditor *editor = form->editor_view()->editor();
    // Positions count from 1, so 6 is the place after the five letters of "first".
    editor->set_sel_bounds(6, 6);
    editor->insert_text(" typed");
    run_events_for(5);
    ASSERT_EQ(form->sheet()->content(), "first typed");
    // Typing has changed only the object in memory. That the row still holds the old text shows
    // that the later write comes from the deactivation.
    EXPECT_NE(field("A"), "first typed");
    activate(&main);
    EXPECT_FALSE(form->active());
    EXPECT_EQ(field("A"), "first typed");
}

TEST_F(EditorForm, FailingSaveKeepsTheWindowOpenWithItsNotice)
{
    library_with({{"A", "first"}});
    // The QPointer turns null when the window is deleted, so the test can tell a kept window from
    // a deleted one without touching freed memory.
    QPointer<TEditorForm> form = open_window("A");
    ASSERT_TRUE(form);
    form->editor_view()->editor()->set_sel_bounds(6, 6);
    form->editor_view()->editor()->insert_text(" more");
    run_events_for(5);
    // The trigger aborts every UPDATE on the table, so the save meets a real SQLite error while
    // reads still work.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON sheets BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    form->close();
    run_events_for(5);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->last_notice(), "The sheet could not be saved. Please try closing it again in a moment.");
    EXPECT_EQ(form->editor_view()->notificationbar()->cur_level(), "error");
    EXPECT_FALSE(navi_mgr().save_editorforms());

    exec("DROP TRIGGER refuse");
    // The typed text stayed in the sheet after the failed close, so this save succeeds without
    // typing it again.
    EXPECT_TRUE(navi_mgr().save_editorforms());
    form->close();
    // Deferred deletions are not sure to run while a test pumps events by hand, so they are sent
    // explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);
    EXPECT_EQ(navi_mgr().get_editor_form("A"), nullptr);
    EXPECT_EQ(field("A"), "first more");
}

TEST_F(EditorForm, LockedFolderOrDeletedSheetClosesTheWindow)
{
    library_with({{"A", "a"}, {"B", "b"}});
    QPointer<TEditorForm> a = open_window("A");
    QPointer<TEditorForm> b = open_window("B");
    ASSERT_TRUE(a && b);

    // Another sheet's row goes: only B's window closes at the next reload.
    exec("DELETE FROM sheets WHERE guid = 'B'");
    // The row was deleted behind the library's back; opening the folder again is the reload that
    // notices it.
    open({"F"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);

    // The folder gets locked: the tree reloads and announces it.
    exec("UPDATE groups SET locked = 1 WHERE guid = 'F'");
    groups().lock_group("F");
    // The reload comes after the UPDATE, so it reads the folder as locked.
    load_tree();
    run_events_for(5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(a);
}

TEST_F(EditorForm, GuidChangeRebindsOnlyWhenBothGuidsMatch)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("G1");
    ASSERT_TRUE(form);

    // The old guid matches but the window's sheet does not carry the new one.
    messages().post_message(MSG_SHEET_GUID_CHANGED, {{"old_guid", "G1"}, {"new_guid", "X"}});
    run_events_for(5);
    EXPECT_EQ(form->sheet_guid(), "G1");
    EXPECT_EQ(navi_mgr().get_editor_form("G1"), form);

    // A sheet that only the window holds turns into its conflict copy while
    // saving.
    form->sheet()->set_version(5);
    form->sheet()->real_edited("a edit", 1);
    // The flag is changed directly in the row, so the save finds it there and moves the edit to a
    // copy with a new guid.
    exec("UPDATE sheets SET need_sync_content = 2 WHERE guid = 'G1'");
    ASSERT_TRUE(form->sheet()->try_save_content());
    run_events_for(5);
    const QString copy = form->sheet()->guid();
    ASSERT_NE(copy, "G1");
    EXPECT_EQ(form->sheet_guid(), copy);
    EXPECT_EQ(navi_mgr().get_editor_form(copy), form);
    // The old entry has to go as well, or a lookup of G1 would find a window that shows another
    // sheet.
    EXPECT_EQ(navi_mgr().get_editor_form("G1"), nullptr);
}

TEST_F(EditorForm, StorageNoticesAreThrottledAcrossWindowsWithTheirOwnClocks)
{
    library_with({{"A", "a"}, {"B", "b"}});
    TEditorForm *a = open_window("A");
    TEditorForm *b = open_window("B");
    ASSERT_TRUE(a && b);
    // Answers how many notices one message adds over both windows together, so 1 means that just
    // one of them showed it. The difference is needed because earlier steps leave their counts
    // behind.
    const auto post = [&](int msg, qint64 at_ms) {
        clock_ms = 1'000'000 + at_ms;
        const int before = a->notice_count() + b->notice_count();
        messages().post_message(msg);
        run_events_for(2);
        return a->notice_count() + b->notice_count() - before;
    };
    struct Step {
        int msg;
        qint64 at_ms;
        int notices;
    };
    // The wait is five whole seconds since the last notice shown, not since the last one asked
    // for. The space notice refused at 4900 does not restart its clock, so 6000 shows one, only
    // 1.1 s later. The upload notice shown at 3000 blocks 7900 (4900 ms, 4 whole seconds) and lets
    // 8000 through (5000 ms).
    const Step steps[] = {
        {MSG_SPACE_FULL, 0, 1},        // one of the two windows shows it
        {MSG_SPACE_FULL, 3000, 0},     // 3 s later: suppressed
        {MSG_UPLOAD_LIMITED, 3000, 1}, // its own clock
        {MSG_SPACE_FULL, 4900, 0},     // 4.9 s is 4 whole seconds
        {MSG_SPACE_FULL, 6000, 1},     // 6 s after the first
        {MSG_UPLOAD_LIMITED, 7900, 0}, // 4.9 s after its last
        {MSG_UPLOAD_LIMITED, 8000, 1}, // 5.0 s
    };
    for (const Step &step : steps)
        EXPECT_EQ(post(step.msg, step.at_ms), step.notices) << step.msg << " at " << step.at_ms;
}

TEST_F(EditorForm, ImageTooBigNamesTwentyMegabytes)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    messages().post_message(MSG_IMAGE_TOO_BIG);
    run_events_for(2);
    EXPECT_EQ(form->last_notice(), "Sorry, the image file size cannot be larger than 20 MB.");
    EXPECT_EQ(form->editor_view()->notificationbar()->cur_level(), "error");
}

TEST_F(EditorForm, AIFailuresDropThePendingRequestAndShowTheirNotice)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    TkqDictArray question;
    question.append(std::make_shared<TkqDict>(TkqDict{{"role", "user"}, {"content", "q"}}));
    const QString pending = ai_object_markup(OBJECT_AI_THINKING, key, question);
    // The pending object stands on a line of its own between A and B. Removing it must take one
    // line break along, so that "A\nB" remains and not an empty line in between.
    library_with({{"A", "A\n" + pending + "\nB"}, {"B", "A\n" + pending + "\nB"}});
    // Each failure gets its own sheet, since handling it removes the object from the text.
    for (const auto &[guid, msg, notice] :
         {std::tuple{"A", MSG_AI_ERROR, "ai_err"}, std::tuple{"B", MSG_AI_RATE_LIMITED, "try_freq"}}) {
        TEditorForm *form = open_window(guid);
        ASSERT_TRUE(form);
        ASSERT_TRUE(form->editor_view()->editor()->get_content().contains(key));
        messages().post_message(msg, {{"key", key}});
        run_events_for(2);
        EXPECT_EQ(form->editor_view()->editor()->get_content(), "A\nB") << msg;
        EXPECT_EQ(form->last_notice(), lang_res().get(notice)) << msg;
        form->close();
        run_events_for(2);
    }
}

TEST_F(EditorForm, PointerInTheTopBandShowsTheBarUnlessANoticeShows)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    ASSERT_FALSE(form->menu_bar()->isVisible());
    // mouse_move takes screen coordinates, hence the mapping. A pointer 200 pixels down is outside
    // the band, one 20 pixels down is inside.
    form->mouse_move(form->mapToGlobal(QPoint(100, 200)).x(), form->mapToGlobal(QPoint(100, 200)).y());
    EXPECT_FALSE(form->menu_bar()->isVisible());
    const QPoint top = form->mapToGlobal(QPoint(100, 20));
    form->mouse_move(top.x(), top.y());
    EXPECT_TRUE(form->menu_bar()->isVisible());
    EXPECT_EQ(form->menu_bar()->y(), form->editor_view()->y());

    // A notice hides the bar and keeps it hidden.
    form->show_message("note");
    EXPECT_FALSE(form->menu_bar()->isVisible());
    form->mouse_move(top.x(), top.y());
    EXPECT_FALSE(form->menu_bar()->isVisible());
}

TEST_F(EditorForm, DensityChangeRelaysOutWithUpdatesOff)
{
    library_with({{"A", "a"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    form->ppi_changed();
    // Updates go off at once, while the new layout comes from the event loop and turns them on
    // again. If they stayed off, the window would no longer repaint.
    EXPECT_FALSE(form->updatesEnabled());
    run_events_for(5);
    EXPECT_TRUE(form->updatesEnabled());
    EXPECT_EQ(form->menu_bar()->buttons().size(), 3);
}

TEST(EditorFormEdges, ResizeEdgeOfAPoint)
{
    const QSize size(300, 200);
    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    // With a border of 5 in a width of 300, the left band is x 0 to 4 and the right one x 295 to
    // 299, so 4 and 295 count while 5 and 294 do not. Where two bands meet, both edges are
    // answered.
    const Case cases[] = {
        {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
        {{297, 2}, Qt::RightEdge | Qt::TopEdge},
        {{297, 197}, Qt::RightEdge | Qt::BottomEdge},
        {{0, 197}, Qt::LeftEdge | Qt::BottomEdge},
        {{4, 100}, Qt::LeftEdge},
        {{5, 100}, {}},
        {{150, 4}, Qt::TopEdge},
        {{295, 100}, Qt::RightEdge},
        {{294, 100}, {}},
        {{150, 199}, Qt::BottomEdge},
        {{150, 100}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frame_resize_edges(size, c.at, 5, false), c.edges) << c.at.x() << "," << c.at.y();
    // With the last argument true even a corner point gives no edge.
    EXPECT_EQ(frame_resize_edges(size, {2, 2}, 5, true), Qt::Edges());
}

} // namespace editor_form_test
