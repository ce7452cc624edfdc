// The editor under the mouse: bullets fold and unfold on a click that ends
// where it began, Ctrl+click leaves the caret alone, table cells open the
// table editor and the table menu, the band under the top edge keeps mouse
// moves from the host; and the page margins and typewriter mode.

#include "decoration_host.h"
#include "sheet_pieces.h"

#include "library/sheet_text.h"
#include "library/table.h"
#include "ui/scroll_bars.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace mouse_test {

namespace {

// Delivers one mouse event straight to the widget and returns once it has been handled. Tests use
// it where a single press, release or move is needed instead of a whole click.
void send_mouse(QWidget &w, QEvent::Type type, QPoint at, Qt::MouseButton button,
                Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Qt reports the buttons held after the event: a press or double click includes its own
    // button, a release no longer does. Moves are sent with no button held, so this helper cannot
    // make a drag.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent e(type, QPointF(at), QPointF(w.mapToGlobal(at)), button, held, mods);
    QApplication::sendEvent(&w, &e);
}

// A hover: the pointer moves with no button down.
void move_to(QWidget &w, QPoint at)
{
    send_mouse(w, QEvent::MouseMove, at, Qt::NoButton);
}

// The markup of a table whose cells name their place, row first: row 1, column 2 holds "c12". Its
// last cell is empty.
QString three_by_three()
{
    TkqTable t;
    t.set_size(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.set_cell(r, c, QStringLiteral("c%1%2").arg(r).arg(c));
    // One empty cell lets the menu test tell an empty cell from a filled one.
    t.set_cell(2, 2, QString());
    return TABLE_PREFIX + t.get_table_text() + QLatin1Char(']');
}

} // namespace

class MouseTest : public DecorationTest
{
public:
    // The item number of the first table, or -1 if there is none. cell_centre uses the result
    // unchecked, so a sheet loaded for it must contain a table.
    int table_item() const
    {
        const RtDocument &doc = editor->document();
        for (int i = 0; i < doc.item_count(); ++i)
            if (doc.item_style(i) == rt_item_table)
                return i;
        return -1;
    }
    // Client centre of a table cell.
    QPoint cell_centre(int row, int col) const
    {
        // cell_rect counts from the table's own corner, while item_client_rect follows the scroll
        // position. Their sum is a client point that holds only until the view scrolls or the
        // layout changes.
        const int item = table_item();
        const QRect r = editor->item_client_rect(item);
        return r.topLeft() + editor->document().item_table(item)->cell_rect(row, col).center();
    }
};

TEST_F(MouseTest, AClickOnAFoldedBulletUnfoldsIt)
{
    load(QStringLiteral("- a\n\t- b\n\t\t- c\n- d"));
    // The inner bullet is folded first, while it is still visible, so that it has a fold of its
    // own to keep when the outer one opens.
    editor->fold_list_item(para(1));
    editor->fold_list_item(para(0));
    ASSERT_TRUE(bullet_of(0)->folded);
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, bullet_of(0)->rect.center());
    // One level: b shows, still folded, c stays hidden.
    EXPECT_FALSE(editor->is_para_folded(para(0)));
    // bullet_of gives null for a paragraph hidden by a fold, hence the assert before the pointer
    // is used.
    ASSERT_NE(bullet_of(1), nullptr);
    EXPECT_TRUE(bullet_of(1)->folded);
    EXPECT_EQ(bullet_of(2), nullptr);
    EXPECT_TRUE(host->mouse_ups.isEmpty()) << "the bullet took the click";

    // And a click on an open foldable bullet folds it.
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, bullet_of(0)->rect.center());
    EXPECT_TRUE(editor->is_para_folded(para(0)));
    // Folding changes the view only; the sheet text stays as it was loaded.
    EXPECT_EQ(editor->get_content(), QStringLiteral("- a\n\t- b\n\t\t- c\n- d"));
}

TEST_F(MouseTest, ClicksThatChangeNothing)
{
    load(QStringLiteral("- a\n\t- b\n- c"));
    editor->set_sel_bounds(2, 2);
    const QPoint on_a = bullet_of(0)->rect.center();
    // Pressed on the bullet, released off it.
    QTest::mousePress(editor.get(), Qt::LeftButton, {}, on_a);
    // Three line heights down is well off the bullet. The press alone must not fold, since the
    // fold is made only when the release lands on the same bullet.
    QTest::mouseRelease(editor.get(), Qt::LeftButton, {}, on_a + QPoint(0, 3 * editor->standard_line_height()));
    EXPECT_FALSE(editor->is_para_folded(para(0)));
    // A leaf bullet: nothing to fold.
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, bullet_of(1)->rect.center());
    EXPECT_FALSE(editor->is_para_folded(para(1)));
    EXPECT_EQ(editor->folded_count(), 0);
    EXPECT_EQ(editor->get_content(), QStringLiteral("- a\n\t- b\n- c"));

    // Ctrl+click on text: caret and selection stay.
    editor->set_sel_bounds(3, 5);
    // The first item of the paragraph is the bullet mark, so its last item is the text "c".
    const QRect text = editor->item_client_rect(editor->document().para_last_item(2));
    QTest::mouseClick(editor.get(), Qt::LeftButton, Qt::ControlModifier, text.center());
    int start, end;
    bool inverted;
    editor->get_sel_bounds(start, end, inverted);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 5);
    // The same click without Ctrl moves the caret.
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, text.center());
    editor->get_sel_bounds(start, end, inverted);
    EXPECT_EQ(start, end);
    // The selection ended at 5, the start of the second line. The clicked line starts at 10, so a
    // caret beyond 5 shows that the click moved it.
    EXPECT_GT(start, 5);
}

TEST_F(MouseTest, AMindmapButtonOpensTheSectionsMap)
{
    load(QStringLiteral("# Plan\n- a\n\t- b\ntext"));
    // One heading with a list under it gives one button.
    ASSERT_EQ(editor->mindmap_btns().size(), 1u);
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, editor->mindmap_btns()[0].rect.center());
    ASSERT_EQ(host->opened_maps.size(), 1);
    // The map receives the heading and its list lines with their tabs; the plain line after the
    // list is not part of it.
    EXPECT_EQ(host->opened_maps[0], (QStringList{"# Plan", "- a", "\t- b"}));
    EXPECT_TRUE(host->mouse_ups.isEmpty());
    // Anywhere else the host hears of the release.
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, QPoint(200, client_top(3) + 5));
    // The count is one, so the click on the button before was not passed on late either. The host
    // gets the point in client coordinates.
    ASSERT_EQ(host->mouse_ups.size(), 1);
    EXPECT_EQ(host->mouse_ups[0], QPoint(200, client_top(3) + 5));
}

TEST_F(MouseTest, TableCellsOpenTheEditorAndTheMenu)
{
    load(QStringLiteral("before\n") + three_by_three() + QStringLiteral("\nafter"));
    // Without a table the cell points below would be worked out from item -1.
    ASSERT_GE(table_item(), 0);
    QTest::mouseDClick(editor.get(), Qt::LeftButton, {}, cell_centre(1, 2));
    EXPECT_TRUE(host->table_edits.isEmpty()) << "queued, not at once";
    // The request waits in the event queue until the mouse handler has returned; processEvents
    // delivers it.
    QCoreApplication::processEvents();
    ASSERT_EQ(host->table_edits.size(), 1);
    EXPECT_EQ(host->table_edits[0], qMakePair(1, 2));

    // The right button opens the table's menu once per click.
    QTest::mouseClick(editor.get(), Qt::RightButton, {}, cell_centre(2, 2));
    // A click is a press and a release, and only one of them may open the menu.
    ASSERT_EQ(host->table_menus.size(), 1);
    EXPECT_EQ(host->table_menus[0].row, 2);
    EXPECT_EQ(host->table_menus[0].col, 2);
    // The flag tells of the clicked cell, not of the table: cell 2, 2 was left empty, and cell 0,
    // 1 below holds "c01".
    EXPECT_TRUE(host->table_menus[0].empty);
    QTest::mouseClick(editor.get(), Qt::RightButton, {}, cell_centre(0, 1));
    ASSERT_EQ(host->table_menus.size(), 2);
    EXPECT_FALSE(host->table_menus[1].empty);

    // The table button queues the editor for the whole table.
    ASSERT_EQ(editor->table_btns().size(), 1u);
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, editor->table_btns()[0].rect.center());
    QCoreApplication::processEvents();
    ASSERT_EQ(host->table_edits.size(), 2);
    // A row and column of -1 stand for the table as a whole, with no cell chosen.
    EXPECT_EQ(host->table_edits[1], qMakePair(-1, -1));
}

TEST_F(MouseTest, HoverLightsBulletsAndCoversTheirChildren)
{
    load(QStringLiteral("- a\n\t- b\n\t\t- c\n- d"));
    move_to(*editor, bullet_of(0)->rect.center());
    EXPECT_TRUE(bullet_of(0)->mousein);
    EXPECT_EQ(editor->cursor().shape(), Qt::PointingHandCursor);
    // The covered region runs from the bullet's own line to its last descendant: "a" covers "b"
    // and "c" but not its sibling "d".
    EXPECT_EQ(editor->cover_rect().top(), bullet_of(0)->para_rect.top());
    EXPECT_EQ(editor->cover_rect().bottom(), bullet_of(2)->para_rect.bottom());
    EXPECT_TRUE(host->mouse_moves.isEmpty());
    // A leaf bullet shows the arrow and covers only itself.
    move_to(*editor, bullet_of(2)->rect.center());
    EXPECT_EQ(editor->cursor().shape(), Qt::ArrowCursor);
    // Nothing hangs below "c", so its region is its own line, and with nothing to fold the cursor
    // is not the hand.
    EXPECT_EQ(editor->cover_rect(), bullet_of(2)->para_rect);
    // Over text: the text cursor, no region, the host hears of the move.
    move_to(*editor, QPoint(300, client_top(3) + 5));
    EXPECT_EQ(editor->cursor().shape(), Qt::IBeamCursor);
    EXPECT_TRUE(editor->cover_rect().isEmpty());
    // Exactly one move arrived, so neither of the two moves over bullets reached the host.
    EXPECT_EQ(host->mouse_moves.size(), 1);
    // Leaving clears every hover.
    move_to(*editor, bullet_of(0)->rect.center());
    // The leave event is sent by hand because the moves before were sent events too, and the real
    // pointer never entered the editor.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(editor.get(), &leave);
    EXPECT_FALSE(bullet_of(0)->mousein);
    EXPECT_TRUE(editor->cover_rect().isEmpty());
}

TEST_F(MouseTest, APartialRepaintKeepsTheHoverBackground)
{
    load(QStringLiteral("- a\n\t- b\n\t- c\n\t- d\n- e"));
    move_to(*editor, bullet_of(0)->rect.center());
    ASSERT_FALSE(editor->cover_rect().isEmpty());
    // A small part of the last child, the way the caret's blink repaints.
    const QRect line = editor->document().line_rect(3, 0).translated(0, -editor->vscroll_pos());
    // The strip starts 20 pixels right of the text, where only the background is painted.
    const QRect part(line.right() + 20, line.top(), 10, line.height());
    // Grabbing a part paints just that rectangle. The hovered bullet lies outside it, so the
    // background must come from the kept hover state and not from drawing the bullet.
    const QImage image = editor->grab(part).toImage();
    const QColor hover = tcolor_to_qcolor(colors().editor_list_hover_background());
    // The middle is taken from the image's own size, which differs from the strip's on a scaled
    // display.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), hover.rgb());
}

TEST_F(MouseTest, TheTopBandBesideACutOffButtonSendsNoMouseMoves)
{
    QStringList lines{QStringLiteral("# Heading")};
    // Enough lines to make the sheet scroll, so that the heading can be moved partly out of view.
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("- item %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    // Scroll so that the heading's button is cut by the top edge.
    const int d = editor->decoration_size();
    // Half a button's height past the top of the heading line leaves the button crossing the edge;
    // the two asserts below make sure of it.
    editor->set_vscroll_pos(editor->document().line_rect(0, 0).top() + d / 2);
    ASSERT_EQ(editor->mindmap_btns().size(), 1u);
    const QRect button = editor->mindmap_btns()[0].rect;
    ASSERT_LT(button.top(), 0);
    ASSERT_GE(button.bottom(), 0);
    // The point is 30 pixels left of the button and 10 below the edge, inside the quiet band. The
    // two later points change one distance each, to 80 pixels left or to 40 down, and both leave
    // the band.
    move_to(*editor, QPoint(button.left() - 30, 10));
    EXPECT_TRUE(host->mouse_moves.isEmpty());
    // Farther away, or lower down, the moves go to the host.
    move_to(*editor, QPoint(button.left() - 80, 10));
    move_to(*editor, QPoint(button.left() - 30, 40));
    EXPECT_EQ(host->mouse_moves.size(), 2);
}

TEST_F(MouseTest, PointsNearTheTopAndBottomEdgesAreLeftToTheParent)
{
    load(QStringLiteral("text"));
    // The event is built here rather than by QTest because its accepted flag is read afterwards. A
    // new event starts as accepted, so a false flag means that the editor declined it, and Qt then
    // offers it to the parent.
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(100, 2), QPointF(100, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.get(), &press);
    EXPECT_FALSE(press.isAccepted());
    QMouseEvent move(QEvent::MouseMove,
                     QPointF(100, editor->height() - 3),
                     QPointF(100, 0),
                     Qt::NoButton,
                     Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(editor.get(), &move);
    EXPECT_FALSE(move.isAccepted());
    EXPECT_TRUE(host->mouse_moves.isEmpty());
}

// An editor that counts its own menu.
class MenuEditor : public TkqRVEditor
{
public:
    using TkqRVEditor::TkqRVEditor;
    // The screen point of each request, in order; its size is the number of menus asked for.
    QList<QPoint> menus;

protected:
    // Notes the point and opens nothing, so the test goes on without a menu to close.
    void popup_editor_menu(QPoint screen) override { menus << screen; }
};

TEST_F(MouseTest, ContextMenus)
{
    // The fixture's editor is replaced by one that counts its menus, so the size, theme, delegate
    // and visibility have to be set again on the new one.
    auto own = std::make_unique<MenuEditor>(nullptr);
    // The plain pointer is taken before the move. It stays valid because the fixture's editor
    // member owns the same object from then on.
    MenuEditor *menu_editor = own.get();
    editor = std::move(own);
    editor->resize(800, 600);
    editor->theme_changed();
    editor->set_delegate(host);
    editor->show();
    load(QStringLiteral("plain text with a ") + sheet_pieces::link() + QStringLiteral(" in it\n") + three_by_three());

    // Text: the editor's menu, once per click, at the caret the click set.
    editor->set_sel_bounds(2, 2);
    const QPoint at(60, client_top(0) + 5);
    QTest::mouseClick(editor.get(), Qt::RightButton, {}, at);
    ASSERT_EQ(menu_editor->menus.size(), 1);
    ASSERT_FALSE(editor->caret_rect().isNull());
    EXPECT_GT(editor->caret_rect().left(), 40);
    // The menu hangs from the lower left corner of the caret, not from the point clicked.
    EXPECT_EQ(menu_editor->menus[0], editor->mapToGlobal(editor->caret_rect().bottomLeft()));
    // The keyboard's menu opens at once; the mouse's waits for the release.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
    QApplication::sendEvent(editor.get(), &key);
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, at, QCursor::pos());
    QApplication::sendEvent(editor.get(), &mouse);
    EXPECT_EQ(menu_editor->menus.size(), 2);
    // Over an embedded control: nothing (the control has its own menu).
    int control = -1;
    for (int i = 0; i < editor->document().item_count(); ++i)
        if (editor->document().item_style(i) == rt_item_control)
            control = i;
    ASSERT_GE(control, 0);
    const QPoint on_control = editor->item_client_rect(control).center();
    send_mouse(*editor, QEvent::MouseButtonPress, on_control, Qt::RightButton);
    send_mouse(*editor, QEvent::MouseButtonRelease, on_control, Qt::RightButton);
    EXPECT_EQ(menu_editor->menus.size(), 2);
    EXPECT_TRUE(host->table_menus.isEmpty());
    // Whole cells selected: the table's menu with the range.
    editor->select_cell_range(table_item(), 0, 0, 2, 2);
    QTest::mouseClick(editor.get(), Qt::RightButton, {}, cell_centre(0, 0));
    ASSERT_EQ(host->table_menus.size(), 1);
    EXPECT_EQ(host->table_menus[0].last_row, 1);
    EXPECT_EQ(host->table_menus[0].last_col, 1);
    // The table's menu takes the place of the editor's, so that count has not moved.
    EXPECT_EQ(menu_editor->menus.size(), 2);
}

TEST_F(MouseTest, FocusChangesReachTheHostQueued)
{
    load(QStringLiteral("text"));
    // A second window, there only to take the focus away.
    QWidget other;
    other.show();
    editor->setFocus();
    QApplication::setActiveWindow(editor.get());
    editor->setFocus();
    QCoreApplication::processEvents();
    // Some platforms, such as one without a real window system, grant no focus. The test is then
    // skipped, as it could prove nothing.
    if (!editor->hasFocus())
        GTEST_SKIP() << "no focus on this platform";
    QCoreApplication::processEvents();
    // Drops the reports of gaining focus, so that the list compared below holds the loss alone.
    host->focus_changes.clear();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    EXPECT_TRUE(host->focus_changes.isEmpty()) << "queued";
    QCoreApplication::processEvents();
    EXPECT_EQ(host->focus_changes, QList<bool>{false});
}

TEST_F(MouseTest, LosingTheHostWindowForgetsHeldKeys)
{
    load(QStringLiteral("text"));
    editor->setFocus();
    // The keys are pressed and never released, as happens when the user switches windows with them
    // down.
    QTest::keyPress(editor.get(), Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(editor.get(), Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_TRUE(editor->pressing_ctrl());
    ASSERT_TRUE(editor->pressing_left_shift());
    // The release goes to another window: the flags must not stick.
    editor->form_deactivate();
    EXPECT_FALSE(editor->pressing_ctrl());
    EXPECT_FALSE(editor->pressing_left_shift());
}

TEST_F(MouseTest, ACaretPushedPastTheEndsScrollsToThem)
{
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("line %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    editor->setFocus();
    editor->set_sel_bounds(2, 2);
    // The caret is on the first line and the view is scrolled away from it. Up finds no line
    // above, yet it must bring the top into view; Down on the last line does the same for the
    // bottom.
    editor->set_vscroll_pos(300);
    QTest::keyClick(editor.get(), Qt::Key_Up);
    EXPECT_EQ(editor->vscroll_pos(), editor->get_should_top_vscrollpos());
    const int end = editor->get_last_pos();
    editor->set_sel_bounds(end, end);
    editor->set_vscroll_pos(0);
    QTest::keyClick(editor.get(), Qt::Key_Down);
    EXPECT_EQ(editor->vscroll_pos(), editor->get_should_bottom_vscrollpos());
}

TEST_F(MouseTest, TheOverlayBarFollowsScrollingAndDragsTheEditor)
{
    QWidget parent;
    // The parent widget owns the bar. Deleting it by hand further down is allowed, since Qt takes
    // a deleted child off its parent's list.
    auto *bar = new TkqRVEScrollBar(&parent, nullptr);
    editor->set_vscrollbar(bar);
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    editor->set_vscroll_pos(500);
    EXPECT_EQ(bar->pos(), 500);
    EXPECT_EQ(bar->max(), editor->vscroll_max());
    EXPECT_EQ(bar->doc_height(), editor->document_height());
    // A drag on the bar scrolls the editor, which shows the bar again.
    bar->on_dragging_scroll(bar, 800);
    EXPECT_EQ(editor->vscroll_pos(), 800);
    EXPECT_EQ(bar->pos(), 800);
    // Told not to show it, scrolling leaves the bar alone.
    editor->set_no_show_scrollbar(true);
    editor->set_vscroll_pos(100);
    EXPECT_EQ(bar->pos(), 800);
    // A bar that goes away is forgotten.
    delete bar;
    // Scrolling after the deletion would reach a dead object if the editor still held the pointer.
    editor->set_vscroll_pos(200);
    EXPECT_EQ(editor->vscrollbar(), nullptr);
}

// ---- Margins ----

struct MarginCase {
    const char *name;
    bool read_only;
    // Has no effect together with read_only: both read-only cases expect the same margins.
    bool typewriter;
    QMargins expected; // left, top, right, bottom
};

TEST_F(MouseTest, Margins)
{
    editor->resize(800, 1000);
    const std::vector<MarginCase> cases = {
        {"normal", false, false, QMargins(40, 110, 110, 220)},
        {"read-only", true, false, QMargins(40, 40, 40, 80)},
        {"read-only in typewriter mode", true, true, QMargins(40, 40, 40, 80)},
        {"typewriter mode", false, true, QMargins(40, 800, 110, 800)},
    };
    for (const MarginCase &c : cases) {
        SCOPED_TRACE(c.name);
        option().set_typewriter_mode(c.typewriter);
        editor->set_read_only(c.read_only);
        // The margins are worked out anew only by this call, so it has to come after the option
        // and the read-only state are set.
        editor->reset_margins();
        EXPECT_EQ(editor->margins(), c.expected);
    }
}

TEST_F(MouseTest, SwitchingTypewriterModeMovesTheViewByTheMarginChange)
{
    editor->resize(800, 1000);
    // Sets the ordinary margins for the new size first, so that the top margin before the switch
    // is 110.
    editor->reset_margins();
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    editor->set_vscroll_pos(1500);
    // Shows that the position was not cut to the end of the sheet, which would spoil the sum
    // below.
    ASSERT_EQ(editor->vscroll_pos(), 1500);
    option().set_typewriter_mode(true);
    editor->reset_margins(false, true);
    EXPECT_EQ(editor->margins().top(), 800);
    // The top margin grows from 110 to 800, which pushes the text down by 690. Scrolling on by the
    // same amount, to 2190, keeps the same lines on the screen.
    EXPECT_EQ(editor->vscroll_pos(), 1500 + 800 - 110);
}

TEST_F(MouseTest, TypewriterModeKeepsTheCaretLine)
{
    editor->resize(800, 1000);
    option().set_typewriter_mode(true);
    editor->reset_margins();
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    editor->setFocus();
    // The caret on line 20, scrolled so that it sits at 600 px.
    const int pos = editor->item_to_pos(para(20), 3);
    editor->set_sel_bounds(pos, pos);
    // caret_rect is relative to the view, so adding the scroll position gives the caret's place in
    // the document. Taking 600 off that leaves it at 600: a caret at 1400 in the document needs a
    // scroll position of 800.
    editor->set_vscroll_pos(editor->caret_rect().top() + editor->vscroll_pos() - 600);
    const int y = editor->caret_rect().top();
    ASSERT_EQ(y, 600);

    QTest::keyClick(editor.get(), Qt::Key_Return);
    EXPECT_EQ(editor->document().para_count(), 201);
    // The caret is now one line further down in the document, so the view must have scrolled by
    // that line to keep it at the same height.
    EXPECT_EQ(editor->caret_rect().top(), y);
    QTest::keyClick(editor.get(), Qt::Key_A);
    EXPECT_EQ(editor->caret_rect().top(), y);

    // A jump made by the host.
    editor->begin_sliding();
    const int far = editor->item_to_pos(para(150), 2);
    editor->set_sel_bounds(far, far);
    editor->end_sliding();
    EXPECT_EQ(editor->caret_rect().top(), y);
    // Without the brackets the caret may leave its line (here: the screen).
    editor->set_sel_bounds(editor->item_to_pos(para(10), 1), editor->item_to_pos(para(10), 1));
    EXPECT_NE(editor->caret_rect().top(), y);
}

TEST_F(MouseTest, TypewriterArrowsKeepTheCaretLineAndStopAtTheEnds)
{
    editor->resize(800, 1000);
    option().set_typewriter_mode(true);
    editor->reset_margins();
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    editor->setFocus();
    const int pos = editor->item_to_pos(para(20), 3);
    editor->set_sel_bounds(pos, pos);
    editor->set_vscroll_pos(editor->caret_rect().top() + editor->vscroll_pos() - 600);
    ASSERT_EQ(editor->caret_rect().top(), 600);

    for (int i = 0; i < 30; ++i)
        QTest::keyClick(editor.get(), Qt::Key_Down);
    EXPECT_EQ(editor->document().para_of_item(editor->caret_item()), 50);
    EXPECT_EQ(editor->caret_rect().top(), 600);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(editor.get(), Qt::Key_Up);
    QTest::keyClick(editor.get(), Qt::Key_End);
    QTest::keyClick(editor.get(), Qt::Key_Right); // on to the next line
    EXPECT_EQ(editor->document().para_of_item(editor->caret_item()), 46);
    EXPECT_EQ(editor->caret_rect().top(), 600);

    // Up on the first line keeps the caret and the page where they are.
    const int first = editor->item_to_pos(para(0), 2);
    // Jumps to the first line while holding the caret's height, so the page is scrolled the way
    // typewriter mode would leave it.
    editor->begin_sliding();
    editor->set_sel_bounds(first, first);
    editor->end_sliding();
    const int scrolled = editor->vscroll_pos();
    QTest::keyClick(editor.get(), Qt::Key_Up);
    // Outside typewriter mode the same key scrolls to the top of the sheet; here that would tear
    // the caret from its line.
    EXPECT_EQ(editor->vscroll_pos(), scrolled);
    int s, e;
    bool inverted;
    editor->get_sel_bounds(s, e, inverted);
    EXPECT_EQ(s, first);
}

TEST_F(MouseTest, ScrollPositionsThatShowTheEnds)
{
    editor->resize(800, 600);
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("line %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    const RtDocument &doc = editor->document();
    EXPECT_EQ(editor->get_should_top_vscrollpos(), 0); // 110 px margin: clamped
    const int last = doc.para_count() - 1;
    // The bottom of a QRect is its last row of pixels, so one is added to get the edge below the
    // line.
    const int bottom = doc.line_rect(last, 0).bottom() + 1;
    // The last line ends 110 pixels, the margin, above the bottom of a view 600 high. If the edge
    // were at 2900, the position would be 2410.
    EXPECT_EQ(editor->get_should_bottom_vscrollpos(), bottom + 110 - 600);
    load(QString());
    // With an empty sheet the answer is the end of the scroll range.
    EXPECT_EQ(editor->get_should_bottom_vscrollpos(), editor->vscroll_max());
}

} // namespace mouse_test
