/*
 * Drives a formatted view with synthetic keys and mouse events and reads back where the caret and
 * the selection end up. The fixture builds three short paragraphs of text, a control and a marker
 * item, and several tests replace them with their own text or a table. Positions are pairs of item
 * and offset: in text, offset 1 stands before the first character, while a control or table has 0
 * before it and 1 after it. Layout must be current before a test asks for rectangles or clicks on
 * them, which is why format follows each direct change of the document.
 */
#include "input_fixture.h"
#include "platform/richview/table.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtWidgets/QLineEdit>

// Its own namespace: the tests of a folder share translation units.
namespace caret_test {

using namespace rt_test;

namespace {

// The caret never rests inside a marker item, only at its end.
class MarkerView : public RtView
{
public:
    // Rectangles the view asked to bring into view, oldest first.
    std::vector<QRect> shown;

protected:
    bool caret_position_allowed(const RtDocument &data, RtPosition pos) const override
    {
        // For the marker "# " offsets 1 and 2 are refused and 3, its end, is accepted. Items in
        // other styles accept any offset.
        return data.item_style(pos.item) != marked || pos.offset == data.offset_after(pos.item);
    }
    void show_rectangle(const QRect &rect) override
    {
        // The base call still does the scrolling; the override just keeps a record of it.
        shown.push_back(rect);
        RtView::show_rectangle(rect);
    }
};

} // namespace

class RtCaret : public testing::Test
{
protected:
    // The view gets a bare pointer to this table. Declared first, the table is destroyed last and
    // outlives the view.
    std::unique_ptr<RtStyleTable> styles = make_styles();
    MarkerView view;
    RtDocument &doc = view.document();
    void SetUp() override
    {
        view.set_style_table(styles.get());
        view.resize(400, 200);
        view.set_margins(5, 5, 5, 5);
        // 0 "ab" 1 "cd" 2 control 3 "ef" | 4 "# " 5 "Head" | 6 "xyz"
        doc.add_text("ab", plain, normal);
        // A call without a paragraph style goes on in the current paragraph, so items 0 to 3 share
        // one line, and the style normal starts new paragraphs at items 0, 4 and 6.
        doc.add_text("cd", bold_red);
        doc.add_control("![img:k]", make_control(20, 12));
        doc.add_text("ef", plain);
        doc.add_text("# ", marked, normal);
        doc.add_text("Head", plain);
        doc.add_text("xyz", plain, normal);
        view.format();
        // The caret shows and blinks while the view has the focus, so this comes before the tests
        // look at it.
        focus(view);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&view, Qt::Key(k), mods); }
    QPoint client_of(int item, int offset) const
    {
        // The point lies on the left edge of the offset and halfway down its line, so a click
        // there lands on that offset. The conversion takes scrolling into account.
        QRect r = doc.offset_rect(item, offset);
        return view.document_to_client(QPoint(r.x(), r.center().y()));
    }
};

TEST_F(RtCaret, AnEmptyEditorShowsItsCaretAtTheFirstLine)
{
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "editable");
        RtView empty;
        empty.set_style_table(styles.get());
        empty.resize(300, 100);
        empty.set_margins(7, 4, 5, 5);
        empty.set_read_only(read_only);
        empty.format();
        focus(empty);
        // An empty read-only view has no place to type, so no caret is expected even with the
        // focus.
        if (read_only) {
            EXPECT_FALSE(empty.caret_shown());
            continue;
        }
        EXPECT_TRUE(empty.caret_shown());
        const QRect caret = empty.caret_rect();
        // With no text laid out, the caret stands at the left and top margins, 7 and 4.
        EXPECT_EQ(caret.topLeft(), QPoint(7, 4));
        // There is no line to measure, so the height comes from the font of the plain style.
        EXPECT_EQ(caret.height(), styles->metrics(plain).ascent() + styles->metrics(plain).descent());
        // Typed text starts there.
        QTest::keyClicks(&empty, "hi");
        // The view has not scrolled, so document and client coordinates can be compared directly.
        EXPECT_EQ(empty.document().offset_rect(0, empty.document().offset_before(0)).topLeft(), caret.topLeft());
    }
}

TEST_F(RtCaret, RightArrowWalksAcrossItemsControlsAndMarkers)
{
    view.set_selection_bounds(at(0, 1), at(0, 1));
    // An item's end stands for the start of the next one on its line; the
    // marker is passed over to its end.
    const RtPosition expected[] = {at(0, 2),
                                   at(0, 3),
                                   at(1, 2),
                                   at(1, 3),
                                   at(2, 1),
                                   at(3, 2),
                                   at(3, 3),
                                   at(4, 3),
                                   at(5, 2),
                                   at(5, 3),
                                   at(5, 4),
                                   at(5, 5),
                                   at(6, 1),
                                   at(6, 2),
                                   at(6, 3),
                                   at(6, 4),
                                   at(6, 4)};
    // Seventeen presses: the last two both end at (6, 4), since Right at the document's end stays
    // there. From (3, 3) the next paragraph starts with the marker, whose offsets 1 and 2 are
    // refused, so the caret lands on (4, 3). The start of "xyz" is a stop of its own because it
    // lies on another line than the end of "Head".
    for (const RtPosition &want : expected) {
        key(Qt::Key_Right);
        EXPECT_EQ(view.caret_position(), want);
    }
}

TEST_F(RtCaret, LeftArrowStepsBackOverAMarkerIntoThePreviousParagraph)
{
    // One step before "e" is the start of "Head", which is reported as the end of the marker, the
    // item before it on the same line.
    view.set_selection_bounds(at(5, 2), at(5, 2));
    key(Qt::Key_Left);
    EXPECT_EQ(view.caret_position(), at(4, 3)); // after the marker, where "Head" starts
    key(Qt::Key_Left);
    EXPECT_EQ(view.caret_position(), at(3, 3)); // inside the marker is refused: back to the line above
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(view.caret_position(), at(2, 1)); // after the control
    key(Qt::Key_Left);
    EXPECT_EQ(view.caret_position(), at(1, 3)); // before it
    key(Qt::Key_Home);
    EXPECT_EQ(view.caret_position(), at(0, 1));
    key(Qt::Key_Left); // the document start
    EXPECT_EQ(view.caret_position(), at(0, 1));
}

TEST_F(RtCaret, ACaretPlacedInsideAMarkerMovesBehindIt)
{
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, client_of(4, 2));
    EXPECT_EQ(view.caret_position(), at(4, 3));
    // At the document start a backward check turns forward.
    doc.set_item_style(0, marked);
    // The new style reaches the caret check through the document, but the rectangles need a fresh
    // layout.
    view.format();
    // The last argument asks for the check to look backward first. Offsets 2 and 1 of the marked
    // item are refused and nothing lies before them, so the caret goes forward to 3.
    view.set_selection_bounds(at(0, 2), at(0, 2), false, true, true);
    EXPECT_EQ(view.caret_position(), at(0, 3));
    // With no allowed position to the left, the key leaves the caret where it is.
    key(Qt::Key_Left);
    EXPECT_EQ(view.caret_position(), at(0, 3));
}

TEST_F(RtCaret, ShiftKeysSelectWithTheirDirection)
{
    view.set_selection_bounds(at(0, 1), at(0, 1));
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Right, Qt::ShiftModifier);
    RtPosition s, e;
    // Starts as the opposite of the expected value, so a call that did not write it would fail the
    // check below.
    bool inverted = true;
    view.selection_bounds(s, e, inverted);
    EXPECT_EQ(s, at(0, 1));
    EXPECT_EQ(e, at(1, 2));
    EXPECT_FALSE(inverted);
    EXPECT_EQ(view.selected_text(), "abc");

    key(Qt::Key_End); // moving without Shift drops the selection
    EXPECT_FALSE(view.selection_exists());
    // End left the caret at (3, 3), which becomes the anchor; the caret runs back to the line's
    // start. selection_bounds gives the ends in document order and reports the direction apart,
    // while raw_selection_bounds keeps anchor and caret as they are.
    key(Qt::Key_Home, Qt::ShiftModifier);
    view.selection_bounds(s, e, inverted);
    EXPECT_TRUE(inverted);
    EXPECT_EQ(view.selected_text(), "abcdef"); // the control is left out
    RtPosition anchor, caret;
    view.raw_selection_bounds(anchor, caret);
    EXPECT_EQ(anchor, at(3, 3));
    EXPECT_EQ(caret, at(0, 1));

    // Without Shift the key does not step on from the caret at (0, 1); it uses up the selection
    // and stops at its later end.
    key(Qt::Key_Right); // collapses to the selection's end
    EXPECT_EQ(view.caret_position(), at(3, 3));
    // The selection starts at the end of the first paragraph, so its text opens with the line
    // break.
    key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.selected_text(), "\n# Head\nxyz");
}

TEST_F(RtCaret, WordMovesAndWordSelection)
{
    doc.clear();
    doc.add_text("alpha beta, ", plain, normal);
    doc.add_text("gam", bold_red);
    doc.add_text("ma", plain);
    view.format();
    view.set_selection_bounds(at(0, 1), at(0, 1));
    // "alpha" covers offsets 1 to 5 and the space is 6, so the next word starts at 7. From there
    // the comma at 11 and the space at 12 are skipped together, which gives 13.
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.caret_position(), at(0, 7));
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.caret_position(), at(0, 13)); // the word after the comma, in the next item
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.caret_position(), at(2, 3)); // the paragraph's end
    // "gam" and "ma" touch without a separator and count as one word, so the step back passes the
    // item border between them.
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(view.caret_position(), at(0, 13));
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(view.caret_position(), at(0, 7));

    // A double click selects the word under it, across the items it spans.
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, client_of(1, 2));
    EXPECT_EQ(view.selected_text(), "gamma");
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, client_of(0, 8));
    EXPECT_EQ(view.selected_text(), "beta");
    // The word just before the caret counts as the current word.
    view.set_selection_bounds(at(0, 6), at(0, 6));
    EXPECT_TRUE(view.select_current_word());
    EXPECT_EQ(view.selected_text(), "alpha");
    // Neither neighbour of offset 12 is a letter, so there is no current word and nothing gets
    // selected.
    view.set_selection_bounds(at(0, 12), at(0, 12)); // between comma and space
    EXPECT_FALSE(view.select_current_word());
}

TEST_F(RtCaret, UpAndDownKeepTheirColumnAndReportLeavingTheDocument)
{
    doc.clear();
    doc.add_text("a long first line of text", plain, normal);
    doc.add_text("short", plain, normal);
    doc.add_text("another long line of text", plain, normal);
    view.format();
    int out_top = 0, out_bottom = 0;
    QObject::connect(&view, &RtView::caret_get_out, [&](RtCaretOut where) {
        (where == RtCaretOut::top ? out_top : out_bottom)++;
    });
    view.set_selection_bounds(at(0, 16), at(0, 16));
    // The x of the starting place is what the vertical moves should come back to.
    const int column = doc.offset_rect(0, 16).x();
    key(Qt::Key_Down);
    EXPECT_EQ(view.caret_position(), at(1, 6)); // the short line's end
    key(Qt::Key_Down);
    // The short line forced the caret to its end, but the wanted column is remembered from the
    // first line and not taken from there.
    EXPECT_EQ(view.caret_item(), 2);
    // Offsets fall on character borders, so the x can miss the column by part of a character; six
    // pixels allow for that.
    EXPECT_NEAR(doc.offset_rect(2, view.caret_offset()).x(), column, 6);
    // On the last line Down leaves the caret in place and reports the bottom instead.
    key(Qt::Key_Down);
    EXPECT_EQ(out_bottom, 1);
    EXPECT_EQ(view.caret_item(), 2);
    // Two steps up pass the short line again, with the column kept while Shift extends the
    // selection.
    key(Qt::Key_Up, Qt::ShiftModifier);
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view.caret_item(), 0);
    EXPECT_NEAR(doc.offset_rect(0, view.caret_offset()).x(), column, 6);
    EXPECT_TRUE(view.selection_exists());
    key(Qt::Key_Up);
    EXPECT_EQ(out_top, 1);
    // Ctrl+Down goes to the end of the paragraph, offset 26 for 25 characters; already standing
    // there, it goes to the end of the next one.
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view.caret_position(), at(0, 26));
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view.caret_position(), at(1, 6));
}

TEST_F(RtCaret, WrappedLinesHaveTheirOwnHomeAndEnd)
{
    doc.clear();
    doc.add_text("one two three four five six seven eight nine ten eleven twelve", plain, normal);
    // A narrow view forces the wrapping, and the layout has to be redone for the new width.
    view.resize(150, 200);
    view.format();
    ASSERT_GT(doc.line_count(0), 2);
    view.set_selection_bounds(at(0, 1), at(0, 1));
    key(Qt::Key_End);
    QRect end_rect = doc.offset_rect(0, view.caret_offset());
    // The offset at a soft break could belong to either line; after End it has to be drawn on the
    // line that was left.
    EXPECT_EQ(end_rect.top(), doc.line_rect(0, 0).top()); // still on the first line
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(doc.offset_rect(0, view.caret_offset()).top(), doc.line_rect(0, 1).top());
    key(Qt::Key_Home);
    EXPECT_EQ(doc.offset_rect(0, view.caret_offset()).x(), doc.line_rect(0, 1).left());
    key(Qt::Key_Down);
    EXPECT_EQ(doc.offset_rect(0, view.caret_offset()).top(), doc.line_rect(0, 2).top());
}

TEST_F(RtCaret, MouseDragAndShiftClickSelect)
{
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, client_of(0, 2));
    // The button is still down here, so the move extends the selection from the place of the
    // press.
    QTest::mouseMove(&view, client_of(5, 3));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, client_of(5, 3));
    EXPECT_EQ(view.selected_text(), "bcdef\n# He");
    // Shift keeps the anchor of the earlier drag, (0, 2), and moves just the other end.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, client_of(6, 2));
    EXPECT_EQ(view.selected_text(), "bcdef\n# Head\nx");
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, client_of(6, 3));
    EXPECT_FALSE(view.selection_exists());
    EXPECT_EQ(view.caret_position(), at(6, 3));
    // A right click outside the selection drops it; inside keeps it.
    view.set_selection_bounds(at(0, 1), at(0, 3));
    QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, client_of(0, 2));
    EXPECT_TRUE(view.selection_exists());
    QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, client_of(6, 2));
    EXPECT_FALSE(view.selection_exists());
    EXPECT_EQ(view.caret_position(), at(6, 2));
}

TEST_F(RtCaret, CellsHoldTheCaretAndWholeCellsSelect)
{
    doc.clear();
    doc.add_text("before", plain, normal);
    auto table = std::make_unique<RtTable>(2, 2);
    const char *texts[] = {"a1", "b2", "c3", "d4"};
    // Fills row by row: index 2 goes to row 1, column 0.
    for (int i = 0; i < 4; ++i)
        table->cell(i / 2, i % 2).add_text(texts[i], plain, normal);
    table->cell_padding_h = 4;
    // Taken before the move below. The document then owns the table, and this pointer serves to
    // reach its cells.
    RtTable *t = table.get();
    doc.add_table("![tbl:x]", std::move(table), normal);
    doc.add_text("after", plain, normal);
    view.format();
    // A cell is laid out in its own coordinates, so the point adds up the table's place, the
    // cell's origin inside it and the offset's place inside the cell.
    auto cell_point = [&](int r, int c, int offset) {
        QPoint origin = doc.item_rect(1).topLeft() + t->cell_origin(r, c);
        QRect rr = t->cell(r, c).offset_rect(0, offset);
        return view.document_to_client(origin + QPoint(rr.x(), rr.center().y()));
    };
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cell_point(0, 1, 2));
    int ti, row, col;
    ASSERT_TRUE(view.edited_cell(ti, row, col));
    EXPECT_EQ(ti, 1);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 1);
    // While a cell is edited, caret positions refer to the cell's own document, so (0, 2) below
    // means inside "b2", not item 0 of the main text.
    EXPECT_EQ(&view.caret_data(), &t->cell(0, 1));
    EXPECT_EQ(view.caret_position(), at(0, 2));
    QRect caret = view.caret_rect();
    EXPECT_NEAR(caret.x(), cell_point(0, 1, 2).x(), 1);

    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selected_text(), "2");
    // The first Right collapses the selection to the end of the cell's text; the second has
    // nowhere to go in the cell and leaves it.
    key(Qt::Key_Right);
    key(Qt::Key_Right); // out of the cell: after the table
    EXPECT_FALSE(view.edited_cell(ti, row, col));
    EXPECT_EQ(view.caret_position(), at(1, 1));
    key(Qt::Key_Right);
    EXPECT_EQ(view.caret_position(), at(2, 1));

    // Ctrl+End and Ctrl+Home in a cell go to the document's end and start.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cell_point(1, 0, 1));
    ASSERT_TRUE(view.edited_cell(ti, row, col));
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_FALSE(view.edited_cell(ti, row, col));
    // "after" has five characters, so its end is offset 6.
    EXPECT_EQ(view.caret_position(), at(2, 6));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cell_point(1, 1, 1));
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_FALSE(view.edited_cell(ti, row, col));
    EXPECT_EQ(view.caret_position(), at(0, 1));

    // Dragging from one cell into another selects whole cells.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cell_point(0, 0, 1));
    QTest::mouseMove(&view, cell_point(1, 1, 2));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, cell_point(1, 1, 2));
    RtCellRange range = view.cell_range();
    EXPECT_TRUE(range.valid());
    EXPECT_EQ(range.rows, 2);
    EXPECT_EQ(range.cols, 2);
    EXPECT_TRUE(view.selection_exists());
    // Columns are parted by tabs and rows by line breaks.
    EXPECT_EQ(view.selected_text(), "a1\tb2\nc3\td4");
    // A selection of whole cells has no single insertion place, so the caret rectangle is null.
    EXPECT_TRUE(view.caret_rect().isNull());
    // Dragging on out of the table selects the table item with the text.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cell_point(1, 0, 1));
    QTest::mouseMove(&view, client_of(2, 3));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, client_of(2, 3));
    EXPECT_FALSE(view.cell_range().valid());
    RtPosition s, e;
    bool inverted;
    view.selection_bounds(s, e, inverted);
    // Once the drag leaves the table, the cell range gives way to a selection in the main
    // document. It starts before the table item, at offset 0, so the table is selected as a whole.
    EXPECT_EQ(s, at(1, 0));
    EXPECT_EQ(e, at(2, 3));
}

TEST_F(RtCaret, TheCaretIsDrawnBlinksAndHidesForAFocusedControl)
{
    // The flash time belongs to the application, so it is kept here and put back at the end.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // A phase far longer than the test: the blink is stepped by hand below.
    QGuiApplication::styleHints()->setCursorFlashTime(2000000);
    view.clearFocus();
    focus(view); // restarts blinking at that pace
    QTimer *blink = nullptr;
    for (QTimer *timer : view.findChildren<QTimer *>()) {
        // A flash time covers one shown and one hidden phase, so the blink timer runs at half of
        // it: 2,000,000 gives 1,000,000 ms. That odd interval tells it apart from the view's other
        // timers.
        if (timer->isActive() && timer->interval() == 1000000)
            blink = timer;
    }
    ASSERT_NE(blink, nullptr);
    const QColor caret_color(0xc6, 0x8e, 0x2a);
    view.set_caret_color(caret_color);
    view.set_selection_bounds(at(6, 2), at(6, 2));
    ASSERT_TRUE(view.caret_shown());
    QRect r = view.caret_rect();
    QImage image = view.render_image();
    // Two pixels wide, one left of the place, the line's height and two more.
    EXPECT_EQ(count_color(image, QRect(r.x() - 1, r.y() - 1, 2, r.height() + 2), caret_color), 2 * (r.height() + 2));
    // A wider area with the same count shows that no caret pixel falls outside the expected strip.
    EXPECT_EQ(count_color(image, QRect(r.x() - 3, r.y() - 3, 7, r.height() + 6), caret_color), 2 * (r.height() + 2));
    // Emits the timer's signal by hand, which steps the blink without waiting.
    QMetaObject::invokeMethod(blink, "timeout");
    EXPECT_FALSE(view.caret_shown());
    EXPECT_EQ(count_color(view.render_image(), r.adjusted(-1, -1, 1, 1), caret_color), 0);
    QMetaObject::invokeMethod(blink, "timeout");
    EXPECT_TRUE(view.caret_shown());
    EXPECT_EQ(count_color(view.render_image(), r.adjusted(-1, -1, 1, 1), caret_color), 2 * (r.height() + 2));

    auto *edit = new QLineEdit;
    edit->resize(60, 20);
    doc.add_control("![lnk:x]", edit, normal);
    view.format();
    edit->setFocus();
    // Focus may arrive only through the event loop, so the test waits for it before it looks at
    // the caret.
    ASSERT_TRUE(wait_for([&] { return edit->hasFocus(); }));
    EXPECT_FALSE(view.caret_shown());
    EXPECT_EQ(count_color(view.render_image(), r.adjusted(-1, -1, 1, 1), caret_color), 0);
    QGuiApplication::styleHints()->setCursorFlashTime(flash);
}

TEST_F(RtCaret, TheCaretIsScrolledIntoView)
{
    doc.clear();
    for (int i = 0; i < 40; ++i)
        doc.add_text(QString("line %1").arg(i), plain, normal);
    view.resize(300, 100);
    view.set_vsmall_step(2);
    view.format();
    view.set_selection_bounds(at(0, 1), at(0, 1));
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.vscroll_pos(), view.vscroll_max());
    // back() on an empty vector is undefined, hence the assert.
    ASSERT_FALSE(view.shown.empty());
    EXPECT_EQ(view.shown.back().width(), 5); // the caret's place, five pixels wide
    EXPECT_EQ(view.shown.back().height(), line_height(*styles, plain));
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.vscroll_pos(), 0);
    // Going down past the bottom scrolls just far enough, plus one small step.
    for (int i = 0; i < 10; ++i)
        key(Qt::Key_Down);
    QRect caret = doc.offset_rect(view.caret_item(), view.caret_offset());
    // QRect's bottom is the last row inside, so one is added to get the edge. With a bottom of 195
    // the view scrolls to 195 + 1 + 2 - 100 = 98, which leaves two rows free under the caret in a
    // view 100 high.
    EXPECT_EQ(view.vscroll_pos(), caret.bottom() + 1 + 2 - 100);
    key(Qt::Key_PageDown);
    EXPECT_GT(view.caret_item(), 10);
    // caret_rect is in client coordinates, so these limits say that the caret is visible after the
    // jump.
    EXPECT_GE(view.caret_rect().top(), 0);
    EXPECT_LE(view.caret_rect().bottom(), 100);
    // A selection set without scrolling leaves the view where it is.
    int before = view.vscroll_pos();
    view.set_selection_bounds(at(39, 1), at(39, 1), false, false);
    EXPECT_EQ(view.vscroll_pos(), before);
}

TEST_F(RtCaret, SelectionOperationsReportTheirChanges)
{
    int moved = 0, selected = 0;
    QObject::connect(&view, &RtView::caret_moved, [&] { ++moved; });
    QObject::connect(&view, &RtView::selection_changed, [&] { ++selected; });
    // The third argument puts the caret at the first position and the anchor at the second, which
    // makes the selection inverted.
    view.set_selection_bounds(at(0, 1), at(5, 3), true);
    EXPECT_EQ(view.caret_position(), at(0, 1));
    RtPosition s, e;
    bool inverted = false;
    view.selection_bounds(s, e, inverted);
    EXPECT_EQ(s, at(0, 1));
    EXPECT_EQ(e, at(5, 3));
    EXPECT_TRUE(inverted);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(selected, 1);

    // Dropping the selection keeps the caret end, here the earlier one.
    view.deselect();
    EXPECT_FALSE(view.selection_exists());
    EXPECT_EQ(view.caret_position(), at(0, 1));
    EXPECT_EQ(moved, 1); // the caret stayed
    EXPECT_EQ(selected, 2);
    view.deselect(); // nothing to drop: no report
    EXPECT_EQ(selected, 2);

    view.select_all();
    EXPECT_EQ(view.selected_text(), "abcdef\n# Head\nxyz");
    EXPECT_EQ(view.caret_position(), at(6, 4));
}

} // namespace caret_test
