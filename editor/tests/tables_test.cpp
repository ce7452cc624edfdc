// Tables in the editor: built whole from their payload, inserted, replaced
// through the host's dialog and deleted; header colours; the cell range
// queries and the statistics text.

#include "editor_fixture.h"
#include "objects_host.h"
#include "sheet_pieces.h"

#include "core/tests/event_loop_wait.h"
#include "library/table.h"

#include <QtTest/QTest>

// Its own namespace: the tests of a folder share translation units.
namespace tables_test {

using namespace sheet_pieces;

namespace {

// Cuts the six characters of "![tbl:" and the closing bracket, hence size - 7: "![tbl:abc]" has 10
// characters, and mid(6, 3) leaves "abc".
QString payload_of(const QString &markup)
{
    return markup.mid(6, markup.size() - 7);
}

class TablesTest : public ObjectsEditorTest
{
protected:
    // Scans the document anew at each call, since an edit, an Undo or a load can put another item
    // in the table's place. The unchecked cast relies on the editor creating its tables as
    // TkqTableItemInfo. Gives nullptr when there is no table.
    TkqTableItemInfo *first_table()
    {
        const RtDocument &doc = editor->document();
        for (int i = 0; i < doc.item_count(); ++i)
            if (RtTable *t = doc.item_table(i))
                return static_cast<TkqTableItemInfo *>(t);
        return nullptr;
    }
    // The item number that the editor's table calls take, or -1 without a table.
    int table_item()
    {
        const RtDocument &doc = editor->document();
        for (int i = 0; i < doc.item_count(); ++i)
            if (doc.item_table(i))
                return i;
        return -1;
    }
};

} // namespace

TEST_F(TablesTest, InsertingSplitsAParagraphButNotAtItsStart)
{
    const QString t = table({{"a", "b"}, {"c", "d"}});
    struct Case {
        int caret;
        QString content;
    };
    // Positions count from 1, so 3 lies between "b" and "c" and 1 is the start of the paragraph.
    // Splitting at the start would leave an empty line above the table.
    const std::vector<Case> cases = {
        {3, "ab\n" + t + "\ncd"},
        {1, t + "\nabcd"},
    };
    for (const Case &c : cases) {
        editor->load_content("abcd");
        editor->set_sel_bounds(c.caret, c.caret);
        editor->insert_table(payload_of(t));
        EXPECT_EQ(editor->get_content(), c.content) << c.caret;
        EXPECT_EQ(editor->document().item_para_style(table_item()), PARA_TABLE);
        // One Undo must take back both the table and the split it made.
        editor->Undo();
        EXPECT_EQ(editor->get_content(), "abcd") << c.caret;
    }
}

TEST_F(TablesTest, EditingReplacesTheWholeTableWithTheDialogsPayload)
{
    const QString before = table({{"a", "b"}});
    const QString after = table({{"x", "y"}, {"z", "w"}}, false);
    const QString text = "top\n" + before + "\nbottom";
    editor->load_content(text);
    // The host stands in for the dialog: table_answer is the payload it hands back and
    // edit_table_answer tells whether the edit was accepted. The refused edit comes first and must
    // leave the sheet alone even though a payload is waiting.
    host->table_answer = payload_of(after);
    host->edit_table_answer = false;
    editor->edit_table(table_item(), 0, 1);
    EXPECT_EQ(editor->get_content(), text);
    editor->edit_table(0, 0, 0); // not a table
    EXPECT_EQ(editor->get_content(), text);

    host->edit_table_answer = true;
    editor->edit_table(table_item(), 0, 1);
    EXPECT_EQ(editor->get_content(), "top\n" + after + "\nbottom");
    ASSERT_NE(first_table(), nullptr);
    // The old table had one row, so two rows show that the item was rebuilt from the new payload
    // and not just its markup.
    EXPECT_EQ(first_table()->row_count(), 2);
    editor->Undo();
    EXPECT_EQ(editor->get_content(), text);
}

TEST_F(TablesTest, AKeyTypedInACellOpensTheTableDialogThereAndWaitsForIt)
{
    const QString text = "top\n" + table({{"a", "b"}, {"c", "d"}}) + "\nbottom";
    editor->load_content(text);
    // Equal bounds make this a plain caret in row 1, column 0, which is the cell the dialog must
    // open at.
    editor->set_cell_selection_bounds(table_item(), 1, 0, RtPosition{0, 1}, RtPosition{0, 1});
    QTest::keyClick(editor.get(), Qt::Key_X);
    // An arrow still moves the caret in the cell and opens nothing.
    QTest::keyClick(editor.get(), Qt::Key_Left);
    EXPECT_EQ(host->key_holds, 1);
    // The dialog is opened from the event loop and not inside the key press, so the test has to
    // let events run. The hold is counted before that, and the typed X must not reach the sheet.
    EXPECT_TRUE(run_events_until([&] { return !host->tables_opened.isEmpty(); }));
    EXPECT_EQ(host->tables_opened, QStringList{"1,0"});
    EXPECT_EQ(editor->get_content(), text);
}

TEST_F(TablesTest, DeletingATableLeavesTheTextAround)
{
    editor->load_content("top\n" + table({{"a"}}) + "\nbottom");
    editor->delete_table(first_table());
    EXPECT_EQ(first_table(), nullptr);
    EXPECT_FALSE(editor->get_content().contains(TABLE_PREFIX));
    // Checks the two ends, which leaves open how many line breaks remain where the table was.
    EXPECT_TRUE(editor->get_content().startsWith("top\n"));
    EXPECT_TRUE(editor->get_content().endsWith("bottom"));
}

TEST_F(TablesTest, HeaderCellsTakeTheHeaderBackground)
{
    TkqTable t;
    t.set_size(3, 3);
    t.set_has_row_header(true);
    t.set_has_col_header(true);
    editor->load_content(TABLE_PREFIX + t.get_table_text() + "]");
    TkqTableItemInfo *table = first_table();
    ASSERT_NE(table, nullptr);
    const QColor header = tcolor_to_qcolor(colors().table_header_background());
    // With both headers on, the first row and the first column are coloured: five of the nine
    // cells. The other four must differ from the header colour.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(table->cell_color(r, c) == header, r == 0 || c == 0) << r << "," << c;
    // The grid is drawn by the hook, not by the engine's own borders.
    EXPECT_EQ(table->border_width, 0);
    EXPECT_TRUE(bool(table->on_draw_border));
}

TEST_F(TablesTest, AnUndecodablePayloadShowsNothingAndKeepsItsMarkup)
{
    // The payload cannot be read, yet the paragraph still becomes a table item, with 0 rows and 0
    // columns. It has to hold on to the raw markup, or saving the sheet would lose what the user
    // had there.
    const QString text = "a\n![tbl:not a table]\nb";
    editor->load_content(text);
    ASSERT_NE(first_table(), nullptr);
    EXPECT_EQ(first_table()->row_count(), 0);
    EXPECT_EQ(first_table()->col_count(), 0);
    EXPECT_EQ(editor->get_content(), text);
}

TEST_F(TablesTest, SelectedTableReportsTheItemACellRangeOrTextInACell)
{
    editor->load_content("a\n" + table({{"one", "two", "three"}, {"four", "five words", "six"}}) + "\nb");
    const int item = table_item();
    TkqTableItemInfo *table = nullptr;
    int row, col, to_row, to_col, sel_start;
    QString text;

    editor->set_sel_bounds(1, 1);
    EXPECT_FALSE(editor->selected_table());

    // Offsets 0 to 1 select the table item as a whole, which is reported as its full range, 0,0 to
    // 1,2 for two rows of three cells.
    editor->set_selection_bounds({item, 0}, {item, 1}, false, false);
    ASSERT_TRUE(editor->selected_table(table, row, col, to_row, to_col, text, sel_start));
    EXPECT_EQ(table, first_table());
    EXPECT_EQ(std::make_tuple(row, col, to_row, to_col), std::make_tuple(0, 0, 1, 2));
    EXPECT_TRUE(text.isEmpty());

    // The last two arguments are extents, not an end cell: two rows from 0 end at row 1, two
    // columns from 1 end at column 2. A range of cells has no text start, hence -1.
    editor->select_cell_range(item, 0, 1, 2, 2);
    ASSERT_TRUE(editor->selected_table(table, row, col, to_row, to_col, text, sel_start));
    EXPECT_EQ(std::make_tuple(row, col, to_row, to_col), std::make_tuple(0, 1, 1, 2));
    EXPECT_EQ(sel_start, -1);

    RtDocument &cell = first_table()->cell(1, 1);
    // Positions count from 1 in the cell too: in "five words" the "w" is at 6 and the end at 11.
    // The reported sel_start uses the same count.
    editor->set_cell_selection_bounds(
        item, 1, 1, TkqRVEditor::pos_to_item(cell, 6), TkqRVEditor::pos_to_item(cell, 11));
    ASSERT_TRUE(editor->selected_table(table, row, col, to_row, to_col, text, sel_start));
    EXPECT_EQ(std::make_pair(row, col), std::make_pair(1, 1));
    EXPECT_EQ(text, "words");
    EXPECT_EQ(sel_start, 6);
}

TEST_F(TablesTest, StatisticsTextJoinsCellsWithLineBreaks)
{
    editor->load_content(table({{"", "a"}, {"", "b"}}, false));
    TkqTableItemInfo *table = first_table();
    ASSERT_NE(table, nullptr);
    // Cells are read row by row: "", "a", "", "b". The empty cell between the texts leaves a blank
    // line, while the empty one before the first text adds no break.
    EXPECT_EQ(editor->get_text_from_table_for_statictics(table, 0, 0, 1, 1), "a\n\nb");
    EXPECT_EQ(editor->get_text_from_table_for_statictics(table, 1, 1, 1, 1), "b");
    EXPECT_EQ(editor->get_text_from_table_for_statictics(nullptr, 0, 0, 1, 1), "");
}

TEST_F(TablesTest, TableAtPointFindsTheCellUnderIt)
{
    editor->load_content("a\n" + table({{"one", "two"}, {"three", "four"}}) + "\nb");
    // Lays the document out first, because the rectangles below are taken from the layout.
    editor->format();
    const QRect r = editor->item_client_rect(table_item());
    ASSERT_FALSE(r.isEmpty());
    int row = 0, col = 0;
    TkqTableItemInfo *t = editor->table_at_point(r.bottomRight() - QPoint(3, 3), row, col);
    EXPECT_EQ(t, first_table());
    EXPECT_EQ(std::make_pair(row, col), std::make_pair(1, 1));
    // A miss must also reset row and col to -1, so that the cell of the earlier hit, 1,1, does not
    // linger.
    EXPECT_EQ(editor->table_at_point(QPoint(r.left() + 2, r.top() - 20), row, col), nullptr);
    EXPECT_EQ(std::make_pair(row, col), std::make_pair(-1, -1));
}

TEST_F(TablesTest, PicturesInCellsAreLabelsThatOnlyOpen)
{
    host->answers[KEY] = {true, IMAGE_STATUS_READY, QSize(64, 48)};
    editor->load_content(table({{"x " + image("?a.png?64x48?large")}}, false));
    TkqTableItemInfo *t = first_table();
    ASSERT_NE(t, nullptr);
    const auto images = controls_of<TkqImageItem>(t->cell(0, 0));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0]->label_form());
    // The height comes from the text line and not from the 48 pixels of the picture, so a picture
    // does not stretch its row.
    EXPECT_EQ(images[0]->height(), editor->standard_line_height() + 4);
    // Without a handler for the Delete key the label cannot be removed that way; a double click
    // still opens the picture.
    EXPECT_FALSE(bool(images[0]->on_delpress));
    editor->double_click_control(images[0]);
    EXPECT_EQ(host->opened, QStringList({KEY}));
}

} // namespace tables_test
