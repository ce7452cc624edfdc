// Keys, clicks, the multi-selection and the context menu of the global
// search, over the search fixture library with a test clock.

#include "library_views/tests/global_search_fixture.h"

#include "core/tests/event_loop_wait.h"
#include "editor_views/type_ahead.h"

#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QMenu>

namespace global_search_input_test {

using global_search_view_test::RecordingSearchView;
using global_search_view_test::result_guids;

// Turns row numbers into real mouse and menu events, so the tests pass through the view's own hit
// testing.
class GlobalSearchInput : public global_search_view_test::GlobalSearchView
{
protected:
    // A point inside the row's box, left of nothing special (x 120).
    QPoint row_point(int row, int x = 120) const
    {
        const TkqGlobalSearchRow &r = view->rows().at(row);
        // Row positions count from the top of the whole list, so the scroll offset is taken off to
        // get a point in the view. The inset skips the gap above the box, and 8 more lands inside
        // it.
        return QPoint(x, r.top + r.inset - view->top_offset() + 8);
    }
    void click_row(int row, Qt::KeyboardModifiers mods = {}, int x = 120)
    {
        // Scrolling comes first: a row out of sight cannot be hit, and row_point() depends on the
        // offset that scrolling changes.
        view->scroll_to_row(row);
        QTest::mouseClick(view, Qt::LeftButton, mods, row_point(row, x));
    }
    void right_click_row(int row)
    {
        view->scroll_to_row(row);
        const QPoint at = row_point(row);
        // Sent straight to the view with both local and global positions. The fixture's view
        // records the menu instead of showing it, so the call returns at once.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at), {});
        QApplication::sendEvent(view, &event);
    }
    void key(QWidget *target, Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(target, k, mods); }
    // The card is the row without a snippet; clicks on it act on the sheet as a whole.
    int card(const QString &guid) const { return row_of(guid, -1); }
    QStringList opens() const { return events.filter("open:"); }
};

TEST_F(GlobalSearchInput, HeldDownMovesWithoutOpeningAndOpensAHundredTwentyMsAfterTheLastPress)
{
    search("apple");
    key(view->search_edit(), Qt::Key_Down);
    EXPECT_EQ(view->selected(), 0);
    for (int i = 0; i < 3; ++i) {
        // The presses come at 0, 60, 120 and 180 ms. If each one did not restart the delay of 120
        // ms, the first row would open during this loop.
        clock->advance(60);
        key(view, Qt::Key_Down);
    }
    EXPECT_EQ(view->selected(), 3);
    EXPECT_TRUE(opens().isEmpty());
    // 110 ms after the last press is still too early; the next 20 bring it to 130, past the 120.
    clock->advance(110);
    EXPECT_TRUE(opens().isEmpty());
    clock->advance(20);
    ASSERT_EQ(opens().size(), 1);
    const TkqGlobalSearchRow &row = view->rows().at(3);
    // Only the row where the selection stopped opens, none of those passed on the way.
    EXPECT_TRUE(opens().first().startsWith("open:" + row.document->guid + ":"));
}

TEST_F(GlobalSearchInput, EnterOpensTheFirstHitNowOrWhenTheTypedQuerysResultsArrive)
{
    search("apple");
    // The shown results are the typed query's: the first hit opens at once.
    key(view->search_edit(), Qt::Key_Return);
    ASSERT_EQ(opens().size(), 1);
    EXPECT_TRUE(opens().first().startsWith("open:s-pie:top"));
    EXPECT_EQ(view->selected(), 0);

    // Typed further: Enter runs the search now and opens its first hit when
    // it arrives.
    events.clear();
    // Opening a hit may take the focus away, so the field gets it back before the typing goes on.
    view->search_edit()->setFocus();
    view->set_query_text("bread");
    ASSERT_TRUE(view->search_pending());
    key(view->search_edit(), Qt::Key_Enter);
    // The view only remembers the wish to open. The rows on show still belong to the old query,
    // and opening one now would give the wrong sheet.
    EXPECT_TRUE(view->open_first_pending());
    EXPECT_TRUE(opens().isEmpty());
    // 50 ms is far short of the typing delay of 250, so a running search proves that Enter cut the
    // delay short.
    clock->advance(50);
    ASSERT_TRUE(view->searching()) << "no 250 ms wait after Enter";
    finish_search();
    ASSERT_EQ(view->rows_query(), "bread");
    ASSERT_EQ(opens().size(), 1);
    EXPECT_TRUE(opens().first().startsWith("open:" + view->results().front()->guid));

    // During a composition Enter and Esc belong to the input method.
    events.clear();
    view->search_edit()->setFocus();
    // Composing text with nothing committed, as an input method sends it while a word is still
    // being chosen.
    QInputMethodEvent preedit(QStringLiteral("pin"), {});
    QCoreApplication::sendEvent(view->search_edit(), &preedit);
    ASSERT_TRUE(view->search_edit()->ime_inputting());
    key(view->search_edit(), Qt::Key_Return);
    key(view->search_edit(), Qt::Key_Escape);
    EXPECT_TRUE(events.isEmpty()) << events.join(' ').toStdString();
    // Return during the composition must not be remembered either, or a hit would open once the
    // results arrive.
    EXPECT_FALSE(view->open_first_pending());
}

// Return before the typed query's hits came, and typing on at once: the
// keys are meant for the first hit's sheet, never for the query.
TEST_F(GlobalSearchInput, KeysTypedAfterAnEarlyReturnWaitForTheFirstHitNotTheQuery)
{
    // Has to be in place before the keys are sent, since the letters are typed while there is no
    // editor to take them yet.
    type_ahead().install();
    auto *editor = new QPlainTextEdit(&host);
    editor->setGeometry(0, 600, 100, 20);
    editor->show();
    // The view knows no editor itself and asks for the focus through this callback.
    view->on_focus_editor = [editor](QObject *) { editor->setFocus(); };
    // Without an active window QApplication has no focus widget, and the keys would have no clear
    // target. Where the platform refuses, the test is skipped.
    QApplication::setActiveWindow(&host);
    search("apple");
    view->search_edit()->setFocus();
    if (QApplication::focusWidget() != view->search_edit())
        GTEST_SKIP() << "no active window on this platform";
    view->set_query_text("bread");
    key(view->search_edit(), Qt::Key_Return);
    ASSERT_TRUE(view->open_first_pending());
    QTest::keyClicks(view->search_edit(), QStringLiteral("ab"));
    // The letters went to the field, yet the query stays as it was; changing it would also start
    // another search and lose the hit that is awaited.
    EXPECT_EQ(view->search_edit()->get_content(), "bread");
    clock->advance(50);
    finish_search();
    ASSERT_EQ(opens().size(), 1);
    // The held letters arrive through the event loop, so the test waits in real time for them; the
    // test clock does not drive this part.
    EXPECT_TRUE(run_events_until([&] { return editor->toPlainText() == "ab"; }, 3000))
        << editor->toPlainText().toStdString();
    EXPECT_EQ(view->search_edit()->get_content(), "bread");
}

// Typing on after a hit opened: letters and the editor's own keys reach the
// editor that shows it, in order; the list's keys stay the list's.
TEST_F(GlobalSearchInput, KeysTheListDoesNotTakeGoOnIntoTheEditorAfterAHit)
{
    auto *editor = new QPlainTextEdit(&host);
    editor->setGeometry(0, 600, 100, 20);
    editor->show();
    view->on_focus_editor = [editor](QObject *) { editor->setFocus(); };
    QApplication::setActiveWindow(&host);
    search("apple");
    key(view->search_edit(), Qt::Key_Down);
    key(view, Qt::Key_Down);
    EXPECT_EQ(view->selected(), 1);
    if (!view->hasFocus())
        GTEST_SKIP() << "no active window on this platform";
    key(view, Qt::Key_Return);
    ASSERT_EQ(opens().size(), 1);
    // Both letters are sent to the list, although the first already moves the focus. Each has to
    // be passed on, and in this order.
    QTest::keyClicks(view, QStringLiteral("ab"));
    EXPECT_TRUE(editor->hasFocus());
    // Puts the cursor before the text, so that only a forwarded Ctrl+End can bring it back to the
    // end. Otherwise the next letter would give "cab" and not "abc".
    editor->moveCursor(QTextCursor::Start);
    view->setFocus();
    key(view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("c"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abc"));
    // Ctrl+End went to the editor alone: it neither moved the selection nor opened another hit.
    EXPECT_EQ(view->selected(), 1);
    EXPECT_EQ(opens().size(), 1);

    // Without an opened hit the list keeps its keys.
    view->setFocus();
    // From row 1 the first Up goes to row 0 and the second back to the field, which leaves no row
    // selected.
    key(view, Qt::Key_Up);
    key(view, Qt::Key_Up);
    ASSERT_EQ(view->selected(), -1);
    editor->clear();
    QTest::keyClicks(view, QStringLiteral("x"));
    EXPECT_TRUE(editor->toPlainText().isEmpty());
}

TEST_F(GlobalSearchInput, EscEmptiesTheFieldThenClosesAndUpOnTheFirstRowReturnsToTheField)
{
    search("apple");
    key(view->search_edit(), Qt::Key_Down);
    ASSERT_EQ(view->selected(), 0);
    // Down had started the delay before opening. Going back to the field has to drop it, or the
    // sheet would open while the user edits the query.
    key(view, Qt::Key_Up);
    EXPECT_EQ(view->selected(), -1);
    EXPECT_FALSE(view->open_pending());
    // Asked of the host and not of the application, because a window knows its focus child even
    // when it is not active.
    EXPECT_EQ(host.focusWidget(), view->search_edit());
    // Well past the 120 ms, so an opening that was still pending would have shown itself.
    clock->advance(500);
    EXPECT_TRUE(opens().isEmpty());

    // The first Esc only empties the field; the view closes on the second, when there is nothing
    // left to empty.
    key(view->search_edit(), Qt::Key_Escape);
    EXPECT_TRUE(view->search_edit()->get_content().isEmpty());
    EXPECT_FALSE(events.contains("close"));
    key(view->search_edit(), Qt::Key_Escape);
    EXPECT_EQ(events.count("close"), 1);
}

TEST_F(GlobalSearchInput, CtrlClicksToggleSheetsButTheOnlySelectedOneStays)
{
    search("apple");
    click_row(card("s-pie"));
    EXPECT_EQ(view->selected_sheet_guids(), TkqStringArray{"s-pie"});
    // Taking out the only selected sheet would leave nothing selected, so the click has no effect.
    click_row(card("s-pie"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_sheet_guids(), TkqStringArray{"s-pie"});
    // A selection of one sheet is not reported through on_select_sheets; that callback serves the
    // multi-selection.
    EXPECT_TRUE(events.filter("select:").isEmpty());

    // The sheet that was added last becomes the anchor, from which a later Shift click measures
    // its range.
    click_row(card("s-meeting"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_sheet_guids(), TkqStringArray({"s-pie", "s-meeting"}));
    EXPECT_EQ(view->anchor(), "s-meeting");
    // Taking the anchor out moves it to the last one left; one left is a
    // plain selection again.
    click_row(card("s-meeting"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_sheet_guids(), TkqStringArray{"s-pie"});

    // Busy: the gesture is ignored.
    view->on_busy = [] { return true; };
    click_row(card("s-garden"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_sheet_guids(), TkqStringArray{"s-pie"});
}

TEST_F(GlobalSearchInput, ShiftAfterCtrlAddsTheRangeFromTheAnchorToTheSelection)
{
    search("apple");
    const QStringList order = result_guids(*view);
    // The ranges below depend on this order, so a changed ranking stops the test here and not with
    // a puzzling selection later.
    ASSERT_EQ(order, QStringList({"s-pie", "s-seasons", "s-meeting", "s-garden", "s-equal-a", "s-equal-b"}));
    click_row(card("s-pie"));
    click_row(card("s-garden"), Qt::ControlModifier);
    // The range from s-garden to s-equal-b joins s-pie, which stays selected. The two sheets
    // between s-pie and the anchor are not taken in.
    click_row(card("s-equal-b"), Qt::ShiftModifier);
    EXPECT_EQ(view->selected_sheet_guids(), TkqStringArray({"s-pie", "s-garden", "s-equal-a", "s-equal-b"}));
    // Shift leaves the anchor in place, so the next range starts from s-garden again and can go
    // the other way.
    EXPECT_EQ(view->anchor(), "s-garden");
    // Upwards from the anchor.
    click_row(card("s-seasons"), Qt::ShiftModifier);
    EXPECT_EQ(view->selected_sheet_guids(),
              TkqStringArray({"s-pie", "s-seasons", "s-meeting", "s-garden", "s-equal-a", "s-equal-b"}));
    // A refused selection changes nothing.
    select_answer = false;
    // Accepted, this click would take s-pie out and leave five. The callback answers false, so the
    // view keeps all six.
    click_row(card("s-pie"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_sheet_guids().size(), 6);
}

TEST_F(GlobalSearchInput, ARightClickOutsideTheSelectionFramesItsRowInsideItFramesNothing)
{
    search("apple");
    click_row(card("s-pie"));
    click_row(card("s-meeting"), Qt::ControlModifier);
    const int sentence = row_of("s-garden", 0);
    ASSERT_GE(sentence, 0);
    // The row is outside the selection, so the menu acts on its sheet alone. The two selected
    // sheets stay selected, as the second menu shows.
    right_click_row(sentence);
    ASSERT_EQ(view->menus.size(), 1);
    const RecordingSearchView::Menu outside = view->menus.last();
    EXPECT_EQ(outside.guids, TkqStringArray{"s-garden"});
    EXPECT_EQ(outside.framed_guid, "s-garden");
    const TkqSearchSnippet &snippet = view->rows().at(sentence).document->snippets.at(0);
    // The frame is identified by guid and by where the hit starts in the source text, which tells
    // two hits of one sheet apart.
    EXPECT_EQ(outside.framed_start, snippet.source_ranges.first().start);
    EXPECT_TRUE(outside.reveal_visible);
    EXPECT_FALSE(outside.merge_visible);
    EXPECT_TRUE(view->menu_framed_guid().isEmpty()) << "the frame goes when the menu closes";

    // Inside the selection the menu stands for both sheets: merging is offered, while revealing,
    // which needs a single target, is hidden.
    right_click_row(card("s-meeting"));
    const RecordingSearchView::Menu inside = view->menus.last();
    EXPECT_EQ(inside.guids, TkqStringArray({"s-pie", "s-meeting"}));
    EXPECT_TRUE(inside.framed_guid.isEmpty());
    EXPECT_FALSE(inside.reveal_visible);
    EXPECT_TRUE(inside.merge_visible);
    EXPECT_TRUE(inside.merge_enabled);
    EXPECT_TRUE(inside.open_enabled);

    // From the keyboard: the selected row, below the header band.
    view->menus.clear();
    view->setFocus();
    // The view answers the keyboard's menu key only for its own focus, which some platforms do not
    // grant; this part is then left out.
    if (view->hasFocus()) {
        // The position (-1, -1) says nothing about a place, so the view has to derive one from the
        // selected row.
        QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(-1, -1), QPoint(-1, -1), {});
        QApplication::sendEvent(view, &keyboard);
        ASSERT_EQ(view->menus.size(), 1);
        EXPECT_EQ(view->menus.last().at.x(), view->mapToGlobal(QPoint(46, 0)).x());
        // The header covers the top of the list, so the menu must not open underneath it even when
        // the row has been scrolled there.
        EXPECT_GE(view->mapFromGlobal(view->menus.last().at).y(), view->header_height());
    }
}

TEST_F(GlobalSearchInput, GuideAndTrashedTargetsDisableItemsAndAnExportThenRefreshesInstead)
{
    // Set before the search, so that the guide sheets are among its candidates.
    library.guide = true;
    search("apple");
    ASSERT_GE(card("introduction-1"), 0);
    right_click_row(card("introduction-1"));
    EXPECT_FALSE(view->menus.last().open_enabled);

    // s-pie goes to the Trash after the search showed it.
    QStringList exported;
    view->on_export = [&](const TkqStringArray &guids, const QString &format) {
        exported << format + ":" + guids.join(',');
    };
    // Recorded in the same list, so the check for an empty list covers opening in a window as well
    // as exporting.
    view->on_open_in_window = [&](const TkqStringArray &guids, const QList<TkqSearchRange> &, const QStringList &) {
        exported << "window:" + guids.join(',');
    };
    click_row(card("s-pie"));
    click_row(card("s-meeting"), Qt::ControlModifier);
    // Changed in the database behind the view's back: the results still show s-pie in its old
    // folder, and only a new lookup finds it in folder "1".
    exec("UPDATE sheets SET folder = '1' WHERE guid = 's-pie'");
    // Picks the item while the menu is up, when its targets are still set.
    view->while_shown = [&] { view->menu_export_format_item("md")->trigger(); };
    right_click_row(card("s-meeting"));
    const RecordingSearchView::Menu menu = view->menus.last();
    // The clicked sheet is fine, but the menu stands for the whole selection, and one trashed
    // sheet in it is enough to disable opening and merging.
    EXPECT_FALSE(menu.open_enabled);
    EXPECT_TRUE(menu.merge_visible);
    EXPECT_FALSE(menu.merge_enabled);
    // The targets are checked again when the item is triggered, so the export is dropped for both
    // sheets and not just for the trashed one.
    EXPECT_TRUE(exported.isEmpty());
    EXPECT_FALSE(result_guids(*view).contains("s-pie")) << "the trashed hit is dropped and the search refreshed";

    // A valid target exports with the item's format.
    view->while_shown = [&] { view->menu_export_format_item("docx")->trigger(); };
    right_click_row(card("s-garden"));
    // s-garden lies outside the selection, so it is exported alone, and the callback gets the
    // format of the item that was picked.
    EXPECT_EQ(exported, QStringList{"docx:s-garden"});
}

TEST_F(GlobalSearchInput, TheExportSubmenuListsTheSevenItemsInOrder)
{
    QStringList items;
    // The status tip of an item carries its format, the same kind of short name that on_export
    // receives. Checking it with the text catches two items that were swapped.
    for (QAction *item : view->menu_export_item()->menu()->actions())
        items << (item->isSeparator() ? QStringLiteral("-") : item->text() + "=" + item->statusTip());
    EXPECT_EQ(items,
              QStringList({"to Image...=jpg",
                           "to PDF Document=pdf",
                           "to DOCX Document=docx",
                           "to Markdown=md",
                           "to TXT=txt",
                           "-",
                           "to NivraSheet=nivra"}));
}

TEST_F(GlobalSearchInput, ClickingLeftOfTheChevronColumnTogglesTheSheetAndWithCtrlEveryOne)
{
    search("apple");
    const int garden = card("s-garden");
    // The hit has to be visible first, or its absence after the click would prove nothing.
    ASSERT_GE(row_of("s-garden", 0), 0);
    // At x 20 the click falls left of the chevron column, where it folds the sheet; the usual x of
    // 120 would open it instead.
    click_row(garden, {}, 20);
    EXPECT_EQ(row_of("s-garden", 0), -1) << "collapsed";
    EXPECT_TRUE(opens().isEmpty());
    // s-garden is folded at this point, so the click unfolds it, and Ctrl applies the same to all
    // the other results.
    click_row(card("s-garden"), Qt::ControlModifier, 20);
    for (const TkqSearchDocumentPtr &doc : view->results())
        EXPECT_TRUE(doc->expanded) << doc->guid.toStdString();
}

} // namespace global_search_input_test
