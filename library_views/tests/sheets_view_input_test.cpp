/*
 * Drives the list with synthetic mouse, key, focus and drag events and checks the selection, the
 * stored fields and the calls that reach the view's log, the pane and the scheduler. Effects may
 * be queued or delayed, so tests run the queued calls, advance a test clock or wait for the worker
 * before they look. A row drag is played in two halves: a press and a move on the view start it,
 * then ScriptedDrag sends the drag and drop events, and end_drag closes it.
 */
#include "library_views/tests/sheets_view_fixture.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <unistd.h>

namespace sheets_view_input_test {

using SheetsViewInput = SheetsViewTest;

// A synthetic drag over the list: enter, move, then drop or leave. Its
// source is null, as in any synthetic event.
struct ScriptedDrag {
    // The events keep only a pointer to the mime data, so the data lives here, beside the target,
    // for the whole drag. The x position is fixed at 100 because the drop place depends on y.
    QWidget *target;
    QMimeData data;

    // Qt creates drag and drop events as ignored, so a true result means that a handler accepted
    // the event.
    bool move_to(int y)
    {
        QDragMoveEvent move(QPoint(100, y), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        return move.isAccepted();
    }
    bool enter_at(int y)
    {
        QDragEnterEvent enter(QPoint(100, y), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        return enter.isAccepted();
    }
    bool drop_at(int y)
    {
        QDropEvent drop(QPointF(100, y), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
};

TEST_F(SheetsViewInput, ShiftAfterCtrlExtendsFromTheLastCtrlRowAndKeepsTheOthers)
{
    standard_library(6);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    paint();
    click(card_center("c"), Qt::ControlModifier);
    // Painting before each click lets card_center read a rectangle of the present layout.
    paint();
    click(card_center("e"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray({"a", "c", "e"}));
    paint();
    // The range runs from e, the last row taken with Ctrl, to f. Had it started at a, then b and d
    // would be selected as well; a and c stay because they were picked before.
    click(card_center("f"), Qt::ShiftModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray({"a", "c", "e", "f"}));
    // The model's opened sheets have to agree with the selection shown in the list.
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray({"a", "c", "e", "f"}));
    // Ctrl on a selected row takes it out; a plain click selects one.
    paint();
    click(card_center("c"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray({"a", "e", "f"}));
    paint();
    click(card_center("b"));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"b"});
}

TEST_F(SheetsViewInput, EachButtonOfAHoveredCardActsOnItsRow)
{
    TkqTestClock clock;
    standard_library(3);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    const auto hover = [&](const QString &guid) {
        // The first paint gives current rectangles to aim at. 250 ms is past the 200 ms the card
        // needs to grow, and the second paint then places the buttons on the full-size card.
        paint();
        move_to(card_center(guid));
        clock.advance(250);
        paint();
    };
    hover("b");
    ASSERT_FALSE(view->fav_btn_rect().isEmpty());
    // The rectangles of the 243-wide drawing move right by twice the grown
    // card's horizontal place, which lands them on the fitted buttons.
    const int shift = 2 * ((kListWidth - 249) / 2);
    // With a list 263 wide the shift is 2 * 7 = 14. The pin's left edge is then 14 + 243 - 5 - 22
    // = 230, the star's is 26 px further left at 204, and the info button starts 96 px below the
    // card's top.
    EXPECT_EQ(view->pin_btn_rect(), QRect(shift + 243 - 5 - 22, view->row("b")->rect.top() + 4, 22, 22));
    EXPECT_EQ(view->fav_btn_rect().left(), shift + 243 - 5 - 22 - 4 - 22);
    EXPECT_EQ(view->info_btn_rect().top(), view->row("b")->rect.top() + 122 - 4 - 22);
    click(view->fav_btn_rect().center());
    // The click has to reach the database and also ask for the card to be refreshed.
    EXPECT_EQ(field("b", "fav"), "1");
    EXPECT_TRUE(view->recorded_calls().contains("refresh_sheets_fav:b"));

    // The hover is repeated before each button, and its rectangle read again, so no click relies
    // on the layout from before the last one.
    hover("b");
    ASSERT_FALSE(view->pin_btn_rect().isEmpty());
    click(view->pin_btn_rect().center());
    EXPECT_EQ(field("b", "pin"), "1");

    hover("b");
    ASSERT_FALSE(view->info_btn_rect().isEmpty());
    click(view->info_btn_rect().center());
    // b becomes the only selection, and the panel opens 200 ms later.
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"b"});
    EXPECT_FALSE(view->recorded_calls().contains("show_info_panel:b"));
    // The clock is moved just past the delay. The call itself arrives through the event loop, and
    // 2000 is only the upper limit of that wait.
    clock.advance(210);
    ASSERT_TRUE(run_events_until([&] { return view->recorded_calls().contains("show_info_panel:b"); }, 2000));
    // The rectangles lie over the drawn buttons of the grown card: inside
    // the card, at its right edge.
    PTkqSheetsViewSheet b = view->row("b");
    EXPECT_TRUE(b->rect.contains(view->info_btn_rect().center()));
    EXPECT_GT(view->info_btn_rect().center().x(), b->rect.center().x());
}

TEST_F(SheetsViewInput, AReleaseActsOnlyWhereItsPressBegan)
{
    TkqTestClock clock;
    standard_library(2);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    paint();
    move_to(card_center("b"));
    clock.advance(250);
    paint();
    // Taken before any press, so both halves of the test use the same spot even if the button
    // rectangle changes in between.
    const QPoint fav = view->fav_btn_rect().center();
    ASSERT_FALSE(view->fav_btn_rect().isEmpty());
    // Press elsewhere, release on the button.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(5, 690));
    QTest::mouseRelease(view, Qt::LeftButton, {}, fav);
    run_queued_calls();
    // The press at (5, 690) fell on the empty area below the two cards, so the release over the
    // star counts for nothing.
    EXPECT_EQ(field("b", "fav"), "0");
    // Press on the button, release elsewhere on the card.
    QTest::mousePress(view, Qt::LeftButton, {}, fav);
    QTest::mouseRelease(view, Qt::LeftButton, {}, view->row("b")->rect.topLeft() + QPoint(20, 60));
    run_queued_calls();
    EXPECT_EQ(field("b", "fav"), "0");
    // The release landed on b's card, yet it does not select b either, because the press belonged
    // to the star.
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"a"});
}

TEST_F(SheetsViewInput, RightClickOnAnUnselectedRowActsOnItAlone)
{
    standard_library(3);
    open_and_reload({"F"}, "a\nb");
    run_queued_calls();
    paint();
    click(card_center("c"), {}, Qt::RightButton);
    ASSERT_EQ(view->menus.size(), 1);
    // The right click leaves the selection at a and b. What the menu acts on is kept apart from it
    // and is asked through is_applied: here c alone.
    EXPECT_EQ(view->selected_in_order(), TkqStringArray({"a", "b"}));
    EXPECT_TRUE(view->is_applied("c"));
    EXPECT_FALSE(view->is_applied("a"));
    click(card_center("b"), {}, Qt::RightButton);
    // b is part of the selection, so this time the menu acts on every selected row, a included.
    EXPECT_TRUE(view->is_applied("a"));
    EXPECT_TRUE(view->is_applied("b"));
}

// The user picks folder F while the idea page's cards are shown, then clicks
// one of those cards before F's list arrives: the click means what a click on
// the idea page means, and F's stored sheet is left alone.
TEST_F(SheetsViewInput, AnIdeaPageCardClickedWhileAFolderLoadsGoesToTheInbox)
{
    standard_library(2);
    put_sheet("i1", "0", 1, "inbox one");
    put_sheet("i2", "0", 2, "inbox two");
    // Written before load_tree, so the model starts with b as the current sheet of F and the check
    // below can tell whether the click changed it.
    exec("UPDATE groups SET cur_sheet = 'b' WHERE guid = 'F'");
    load_tree();
    open_and_reload({"tavlo"});
    run_queued_calls();
    paint();
    {
        // F's worker waits for the database until the click is handled.
        std::unique_lock hold(db().lock());
        groups().deselect_all_groups();
        // Selecting the folder and opening it are done by hand here, as two steps, with the idea
        // page's cards still in the list.
        groups().get_group_by_guid("F")->set_selected(true);
        sheets().open_groups({"F"}, true);
        // Without a load still under way the click would be an ordinary one and the test would
        // prove nothing.
        ASSERT_TRUE(sheets().loading());
        click(card_center("i2"));
        EXPECT_EQ(groups().get_group_by_guid("F")->cur_sheet_guid(), "b");
        // The click is stored with the inbox, which also becomes the selected group, while F keeps
        // b.
        EXPECT_EQ(groups().get_group_by_guid(kGroupInbox)->cur_sheet_guid(), "i2");
        EXPECT_TRUE(groups().get_group_by_guid(kGroupInbox)->selected());
    }
    // Waiting is possible only now: the block has ended and released the database lock that F's
    // worker needs.
    ASSERT_TRUE(settle());
}

TEST_F(SheetsViewInput, KeysMoveTheSelection)
{
    standard_library(4);
    open_and_reload({"F"}, "b");
    run_queued_calls();
    struct Case {
        Qt::Key key;
        const char *selected;
    };
    // Each case starts from the row the case before it ended on, so their order matters. From b,
    // Down gives c and Page Down gives d; a second Down stays on d because it is the last row,
    // just as Up stays on a.
    const Case cases[] = {{Qt::Key_Down, "c"},
                          {Qt::Key_PageDown, "d"},
                          {Qt::Key_Down, "d"},
                          {Qt::Key_Home, "a"},
                          {Qt::Key_Up, "a"},
                          {Qt::Key_End, "d"},
                          {Qt::Key_PageUp, "c"}};
    for (const Case &c : cases) {
        QTest::keyClick(view, c.key);
        run_queued_calls();
        EXPECT_EQ(view->selected_in_order(), TkqStringArray{c.selected}) << c.key;
    }
    // Only the model's state after the last key is checked: Page Up from d opened c.
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"c"});
}

TEST_F(SheetsViewInput, PointerReportsAtTheTopEdgeOrInAMaximizedWindowOnly)
{
    standard_library(1);
    open_and_reload({"F"});
    struct Case {
        bool maximized;
        QPoint at;
        bool reported;
    };
    const int w = kListWidth;
    // With w = 263, a maximized window reports at y = 200 up to x = 177 and no longer at 178. In a
    // normal window the height decides: y = 10 is reported even at x = 261, while y = 11 is not.
    const Case cases[] = {{false, {20, 8}, true},
                          {false, {20, 200}, false},
                          {true, {20, 200}, true},
                          {true, {w - 86, 200}, true},
                          {true, {w - 85, 200}, false},
                          {true, {w - 80, 20}, false},
                          // The top edge over the list's right end, where
                          // the bar's pane buttons show.
                          {false, {w - 80, 8}, true},
                          {false, {w - 2, 10}, true},
                          {false, {w - 80, 11}, false}};
    for (const Case &c : cases) {
        view->maximized = c.maximized;
        // Cleared for each case, or a report from an earlier case would count for this one.
        pane.calls.clear();
        move_to(c.at);
        EXPECT_EQ(!pane.calls.filter("mouse_move:").isEmpty(), c.reported) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(SheetsViewInput, PressesInTheEdgeBandsAreLeftToTheWindowBehind)
{
    standard_library(1);
    open_and_reload({"F"});
    view->clear_recorded_calls();
    paint();
    // The band at the top: the list does not see the press.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 2));
    // No row is noted as pressed, so the release that follows has nothing to act on.
    EXPECT_EQ(TkqSheetsViewTestAccess::mousedown(*view), nullptr);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(100, 2));
    QTest::mousePress(view, Qt::LeftButton, {}, card_center("a"));
    // The counter-check: a press on the card itself is noted, so the null above comes from the
    // band and not from presses that get lost.
    EXPECT_EQ(TkqSheetsViewTestAccess::mousedown(*view), view->row("a"));
    QTest::mouseRelease(view, Qt::LeftButton, {}, card_center("a"));
}

TEST_F(SheetsViewInput, DraggingInAManualFolderStoresTheDropRankAndAsksForUpload)
{
    standard_library(5);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    paint();
    // Drag a from its card to below d's middle: it lands after d.
    const QPoint from = card_center("a");
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    move_to(from + QPoint(0, 6));
    // The distance that starts a drag lies between the two moves: 6 px is still part of a click,
    // 12 px begins the drag.
    EXPECT_EQ(view->drags, 0);
    move_to(from + QPoint(0, 12));
    ASSERT_EQ(view->drags, 1);
    EXPECT_TRUE(view->dragging_started());
    EXPECT_EQ(view->dragging_guids(), QStringList{"a"});
    ASSERT_TRUE(view->last_drag && view->last_drag->mimeData());
    ScriptedDrag drag{view, {}};
    // The payload is copied from the drag the view made, so the drop is tested with the view's own
    // format.
    drag.data.setData(TkqSheetsView::sheets_mime_type(),
                      view->last_drag->mimeData()->data(TkqSheetsView::sheets_mime_type()));
    const PTkqSheetsViewSheet d = view->row("d");
    // A point below a card's middle means the place after that card. d has index 3, so the drop
    // index is 4, and a ends up between d and e.
    const int y = d->rect.center().y() + 3;
    EXPECT_TRUE(drag.enter_at(y));
    EXPECT_TRUE(drag.move_to(y));
    EXPECT_EQ(view->dragging_over_y(), y);
    EXPECT_TRUE(view->dragging_sheets_can_be_moved());
    EXPECT_TRUE(drag.drop_at(y));
    // Called by hand, because the replaced drag loop returned before the drop took place.
    view->end_drag();
    // The new ranks are read from the database below, so the work started by the drop has to be
    // finished first.
    ASSERT_TRUE(settle());
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(100, y));
    EXPECT_EQ(pane.count("dragend"), 1);
    EXPECT_EQ(view->dragging_over_y(), -1);
    EXPECT_EQ(column("SELECT guid FROM sheets WHERE folder = 'F' ORDER BY rank"),
              TkqStringArray({"b", "c", "d", "a", "e"}));
    // The moved sheet is marked for upload, and the scheduler is told that something waits.
    EXPECT_EQ(field("a", "need_sync"), "1");
    EXPECT_TRUE(scheduler.calls().contains("set_need_sync_groups_and_sheets"));
}

TEST_F(SheetsViewInput, ADragGoesOnWhenTheListReloadsUnderIt)
{
    // A sync that ends reloads the list while the user drags a card.
    standard_library(3);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    paint();
    const QPoint from = card_center("b");
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    move_to(from + QPoint(0, 12));
    ASSERT_TRUE(view->dragging_started());
    view->reload_sheets(QString(), false, false, false, false);
    run_queued_calls();
    // After the reload the drag still counts as the view's own and still carries b, although a is
    // the selected row.
    EXPECT_TRUE(view->dragging_sheets_can_be_moved());
    EXPECT_EQ(view->dropping_sheets(), TkqStringArray{"b"});
    view->end_drag();
    QTest::mouseRelease(view, Qt::LeftButton, {}, from);
    // Ending the drag clears this state; otherwise a later drag could be taken for a row drag of
    // this view.
    EXPECT_FALSE(view->dragging_sheets_can_be_moved());
}

TEST_F(SheetsViewInput, NoRowMovesInADateSortedFolderTheGuideFolderOrFromAnotherProcess)
{
    standard_library(3);
    add_folder("2", "", 0, 9, "Guide");
    put_sheet("introduction-1", "2", 1, "one");
    put_sheet("introduction-2", "2", 2, "two");
    load_tree();
    struct Case {
        const char *node;
        int sort_type;
        bool own_process;
    };
    // Each case has one reason to refuse and is otherwise in order: a folder sorted by update
    // time, the guide folder though it is sorted by rank, and a rank-sorted folder with a foreign
    // process id.
    const Case cases[] = {{"F", kSortByUpdateTime, true}, {"2", kSortByRank, true}, {"F", kSortByRank, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        // The sort type is stored first and the tree loaded after it, so the model works with the
        // value of this case.
        exec("UPDATE groups SET sort_type = ? WHERE guid = ?", {QString::number(c.sort_type), c.node});
        load_tree();
        open_and_reload({c.node});
        paint();
        const TkqStringArray before = row_guids();
        view->begin_drag_rows(view->rows().first());
        ScriptedDrag drag{view, {}};
        // The payload is the process id as decimal text; one more than our own id names a
        // different process.
        const qint64 pid = c.own_process ? ::getpid() : ::getpid() + 1;
        drag.data.setData(TkqSheetsView::sheets_mime_type(), QByteArray::number(pid));
        // Only a row drag that this view started counts.
        TkqSheetsViewTestAccess::set_dragging_over(*view, -1);
        QTest::mousePress(view, Qt::LeftButton, {}, card_center(before.first()));
        move_to(card_center(before.first()) + QPoint(0, 20));
        const int y = view->rows().last()->rect.bottom() - 2;
        EXPECT_FALSE(drag.move_to(y));
        EXPECT_EQ(view->dragging_over_y(), -1);
        EXPECT_FALSE(drag.drop_at(y));
        view->end_drag();
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(100, y));
        ASSERT_TRUE(settle());
        // Opened again from the database, so the comparison covers the stored order and not just
        // the rows on screen.
        open({c.node});
        EXPECT_EQ(listed(), before);
        exec("UPDATE groups SET sort_type = 0 WHERE guid = ?", {c.node});
    }
    // Asked once after the loop: no case may have led to an upload request.
    EXPECT_FALSE(scheduler.calls().contains("set_need_sync_groups_and_sheets"));
}

TEST_F(SheetsViewInput, OnlyImportableLocalFilesOfADropAreImported)
{
    standard_library(3);
    open_and_reload({"F"});
    paint();
    ScriptedDrag drag{view, {}};
    // One file of a type that cannot be imported, one Markdown file, and one address that is not a
    // local file. The drag is accepted because a single usable file is enough.
    drag.data.setUrls({QUrl::fromLocalFile("/tmp/report.docx"),
                       QUrl::fromLocalFile("/tmp/notes.md"),
                       QUrl("https://example.com/remote.md")});
    const int y = view->row("b")->rect.top() + 5;
    EXPECT_TRUE(drag.enter_at(y));
    EXPECT_EQ(view->dragging_over_y(), y);
    EXPECT_TRUE(drag.drop_at(y));
    // The drop clears the position, so no drop line stays behind.
    EXPECT_EQ(view->dragging_over_y(), -1);
    EXPECT_EQ(view->recorded_calls().filter("import:"), QStringList{"import::1:/tmp/notes.md"});

    ScriptedDrag docx{view, {}};
    docx.data.setUrls({QUrl::fromLocalFile("/tmp/report.docx")});
    // With nothing importable the drag is turned away on entry, and the count below stays at the
    // one import made by the first drop.
    EXPECT_FALSE(docx.enter_at(y));
    EXPECT_FALSE(docx.drop_at(y));
    EXPECT_EQ(view->recorded_calls().filter("import:").size(), 1);
}

TEST_F(SheetsViewInput, ThePlaceholderCardCreatesOrAsksToUnlock)
{
    add_folder("0", "", 0);
    add_folder("E", "", 0, 1, "Empty");
    add_folder("L", "", 0, 2, "Locked");
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    load_tree();
    struct Case {
        const char *node;
        const char *recorded;
        const char *pane_call;
    };
    // An empty string means that the call must not come: the empty folder creates a sheet and
    // leaves the pane alone, while the locked one asks the pane to unlock and creates nothing.
    const Case cases[] = {{"E", "new_sheet", ""}, {"L", "", "unlock_group"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        view->clear_recorded_calls();
        pane.calls.clear();
        open_and_reload({c.node});
        paint();
        ASSERT_TRUE(view->rows().isEmpty());
        const QPoint inside = view->placeholder_rect().center();
        // A press outside and a release inside does nothing.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(inside.x(), 400));
        QTest::mouseRelease(view, Qt::LeftButton, {}, inside);
        EXPECT_TRUE(view->recorded_calls().isEmpty());
        click(inside);
        // Both calls are checked in both cases, so a card that did the two things at once would
        // fail.
        EXPECT_EQ(view->recorded_calls().contains("new_sheet"), QString(c.recorded) == "new_sheet");
        EXPECT_EQ(pane.count("unlock_group"), QString(c.pane_call) == "unlock_group" ? 1 : 0);
    }
}

// A click into another box within those 200 ms (the chat's) keeps the focus
// there: the question typed next is not typed into the sheet.
TEST_F(SheetsViewInput, AFocusMovedBeforeTheEditorTakesItStaysWhereItWasPut)
{
    TkqTestClock clock;
    standard_library(2);
    auto *chat = new QLineEdit(&host);
    // Real keyboard focus needs a shown, active window. Where the platform gives none, the test is
    // skipped below.
    host.show();
    QApplication::setActiveWindow(&host);
    view->setFocus();
    if (!view->hasFocus())
        GTEST_SKIP() << "no active window on this platform";
    open({"F"});
    // Starts with no sheet selected, so that the reload with b applies a new selection.
    sheets().set_cur_selected_sheets({}, false);
    view->reload_sheets("b", false, true, false, false);
    run_queued_calls();
    // The focus moves before the clock does, so the delayed step finds the list without it.
    chat->setFocus();
    clock.advance(210);
    // A call that must not come cannot be waited for, so the loop runs for a fixed 300 ms to give
    // a late one time to appear.
    run_events_for(300);
    EXPECT_EQ(pane.count("focus_editor"), 0);
    EXPECT_TRUE(chat->hasFocus());
}

TEST_F(SheetsViewInput, TheEditorGetsTheFocusTwoHundredMsAfterASelectionIsApplied)
{
    TkqTestClock clock;
    standard_library(2);
    open({"F"});
    sheets().set_cur_selected_sheets({}, false);
    view->reload_sheets("b", false, true, false, false);
    run_queued_calls();
    // The sheet is opened at once; only the move of the focus into the editor is delayed.
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"b"});
    EXPECT_EQ(pane.count("focus_editor"), 0);
    clock.advance(210);
    ASSERT_TRUE(run_events_until([&] { return pane.count("focus_editor") == 1; }, 2000));
    // A double click: the first click selected, the release ending the
    // double click changes nothing more.
    paint();
    QTest::mouseDClick(view, Qt::LeftButton, Qt::ControlModifier, card_center("a"));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, card_center("a"));
    run_queued_calls();
    // The release carries Ctrl, which on a plain click would add a to the selection. After a
    // double click it must not, so b stays alone.
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"b"});
}

TEST_F(SheetsViewInput, ARowDragNearAnEdgeScrollsOneNotchPerTick)
{
    TkqTestClock clock;
    // Nine cards of 132 px with their gaps make 1188 px in a view 700 px high, which leaves more
    // room than the 88 px scrolled below.
    standard_library(9);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    paint();
    // Brings the content height up to date, on which max_offset depends.
    view->update_content_height();
    ASSERT_GT(view->max_offset(), 100);
    QTest::mousePress(view, Qt::LeftButton, {}, card_center("a"));
    move_to(card_center("a") + QPoint(0, 15));
    ASSERT_TRUE(view->dragging_started());
    ScriptedDrag drag{view, {}};
    drag.data.setData(TkqSheetsView::sheets_mime_type(), QByteArray::number(qint64(::getpid())));
    // y = 690 is 10 px from the bottom edge, inside the zone that scrolls.
    ASSERT_TRUE(drag.enter_at(690));
    clock.advance(100);
    // One tick comes every 100 ms and moves the list by 44, so after two ticks the offset is 88.
    EXPECT_EQ(view->top_offset(), view->scale(44));
    clock.advance(100);
    EXPECT_EQ(view->top_offset(), view->scale(88));
    // Away from the edges the scrolling stops.
    drag.move_to(300);
    // Three more ticks would fit into this time and take the offset to 220 if the timer were still
    // running.
    clock.advance(300);
    EXPECT_EQ(view->top_offset(), view->scale(88));
    // Near the top edge a tick goes the other way: 88 - 44 = 44.
    drag.move_to(10);
    clock.advance(100);
    EXPECT_EQ(view->top_offset(), view->scale(44));
    view->end_drag();
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(100, 300));
}

TEST_F(SheetsViewInput, FocusChangesReachThePane)
{
    // The events are sent directly, because the host is not shown here and the view cannot take
    // real focus.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(view, &in);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(view, &out);
    // Compares the whole log, so an extra call or a changed order fails as well.
    EXPECT_EQ(pane.calls, QStringList({"cancel_dimming", "focus_changed"}));
}

} // namespace sheets_view_input_test
