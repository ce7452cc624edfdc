// The message text view: sheet text in and out unchanged, its items, block
// boxes, bullets, the table grid, dividers, positions counted as the editor
// counts them, and what copying puts on the clipboard.
#include "chat_fixture.h"

#include "core/clipboard.h"
#include "editor/rv_editor.h"
#include "editor/tests/event_host.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "platform/richview/positions.h"
#include "platform/richview/table.h"
#include "ui/colors.h"
#include "ui/kit_paint.h"

#include <QtCore/QMimeData>
#include <QtCore/QRandomGenerator>
#include <QtGui/QClipboard>
#include <QtTest/QTest>

namespace chat_msg_view_test {

// Gives the sheet text of one table: the prefix, the text TkqTable writes for itself and a closing
// bracket. The column count comes from the first row, so rows needs at least one row, and later
// rows should be no longer than the first.
QString table_markup(const QList<QStringList> &rows, bool row_header)
{
    TkqTable t;
    t.set_size(int(rows.size()), int(rows.first().size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            t.set_cell(r, c, rows[r][c]);
    t.set_has_row_header(row_header);
    return QString(TABLE_PREFIX) + t.get_table_text() + QLatin1Char(']');
}

// Holds one message view in a plain host window. The tests load sheet text into the view, act on
// it by calls or by synthetic keys and clicks, and then compare its document, its rendered pixels
// or the clipboard.
class ChatTextTest : public ChatFixture
{
public:
    void SetUp() override
    {
        ChatFixture::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(500, 800);
        // The view gets host in both arguments and the fixture does not delete it, so view must
        // not be used once host is gone.
        view = new TkqRVChatMsgView(host.get(), host.get());
        view->setGeometry(0, 0, 480, 780);
        host->show();
    }
    // Loading is followed at once by format(), because the tests read paragraph, table and bullet
    // rectangles straight afterwards.
    void load(const QString &text, bool assistant = true)
    {
        view->load_content(text, false, assistant);
        view->format();
    }
    // Selects sheet-text characters [from, to) of a text without tables.
    void select_chars(int from, int to)
    {
        const RtDocument &doc = view->document();
        // Text offsets start at 0 and editor positions at 1, hence the + 1. The characters [0, 2)
        // become positions 1 and 3, and the end stays exclusive.
        view->set_selection_bounds(pos_to_item(doc, from + 1), pos_to_item(doc, to + 1), false, false);
    }
    // Reads the application's own clipboard format. It compares equal to an empty string when a
    // copy has put none there, which the whole-message test relies on.
    static QString own_text() { return clipboard_own_text(QApplication::clipboard()->mimeData()); }
    TkqRVChatMsgView *view = nullptr;
};

// Builds random messages out of the line kinds and a table, and asks for the text back character
// for character. Unclosed marks, lines of blanks and image-like tags are in the list because a
// parser could easily drop or tidy them.
TEST_F(ChatTextTest, SheetTextComesBackUnchanged)
{
    const QStringList kinds = {
        "# Heading one",
        "###### Heading six",
        "> a quote with **bold**",
        "%% a comment block",
        "`` code line with *no* marks",
        "- bullet",
        "  - nested bullet",
        "+ plus bullet",
        "* star bullet",
        "\u2022 dot bullet",
        "1. first",
        "12. twelfth",
        "---",
        "plain with **bold**, *italic*, `code`, ~~gone~~",
        "==marked== and %%comment%% and \\*escaped\\*",
        "see https://example.com/a?b=1 or me@example.com",
        "![img:0123456789abcdef0123456789abcdef.png?a?1x1?s] stays text",
        "![lnk:abc] ![fnt:xyz] ![aic:k] ![ait:k]",
        "",
        "   ",
        "**unclosed mark",
    };
    // One cell holds a line break, so the table must come through even though the message itself
    // is split into lines at '\n'.
    const QString table = table_markup({{"h1", "h2"}, {"**b** cell", "two\nlines"}}, true);
    // The seed is fixed, so each run makes the same messages and the round number printed on
    // failure is enough to find the text again.
    QRandomGenerator rng(7405);
    for (int round = 0; round < 25; ++round) {
        QStringList lines;
        // bounded(14) gives 0 to 13, so a message has 1 to 14 lines. About one line in nine is the
        // table.
        const int n = 1 + int(rng.bounded(14));
        for (int i = 0; i < n; ++i)
            lines << (rng.bounded(9) == 0 ? table : kinds[int(rng.bounded(int(kinds.size())))]);
        QString text = lines.join('\n');
        // A closing line break is part of the text: "a" and "a\n" must come back as different
        // messages.
        if (rng.bounded(3) == 0)
            text += '\n';
        load(text);
        // The assertion ends the test at the first round that differs, since later rounds would
        // add little to the report.
        ASSERT_EQ(view->get_content(), text) << "round " << round;
    }
}

TEST_F(ChatTextTest, ItemsOfTheLineKinds)
{
    // Each expected item is three fields split by '|', the last being the item's text. Put
    // together in order, those texts give back the source line with its marks: "# " and "Big", or
    // "2." and " two", where the blank goes with the text.
    struct Row {
        const char *text;
        QStringList items;
    };
    const Row rows[] = {
        {"# Big", {"2|7|# ", "2|1|Big"}},
        {"### Three", {"4|9|### ", "4|3|Three"}},
        {"![img:0123456789abcdef0123456789abcdef.png] and **b**",
         {"0|0|![img:0123456789abcdef0123456789abcdef.png] and ", "0|16|**", "0|15|b", "0|16|**"}},
        {"---", {"1|19|---"}},
        {"`` a\n`` b", {"35|26|`` ", "35|25|a", "9|26|`` ", "9|25|b"}},
        {"> q", {"8|24|> ", "8|23|q"}},
        {"2. two", {"13|37|2.", "13|0| two"}},
    };
    for (const Row &row : rows) {
        load(QString::fromUtf8(row.text));
        EXPECT_EQ(view->item_dump(), row.items) << row.text;
    }
    // A whole table is one item, dumped with its size and header flag instead of its cell texts.
    load(table_markup({{"a", "b"}, {"c", "d"}}, true));
    EXPECT_EQ(view->item_dump(), QStringList({"11|table 2x2 row-header"}));
    // Headings are bold at the body size.
    EXPECT_TRUE(view->rvs().text_style(STYLE_HEADING_1).bold);
    EXPECT_EQ(view->rvs().text_style(STYLE_HEADING_1).size, view->rvs().text_style(STYLE_NORMAL).size);
}

TEST_F(ChatTextTest, PositionsCountAsTheEditorCounts)
{
    // The text has 33 characters, with bold, a bullet, inline code, an empty line and a heading,
    // so the offsets below fall on marks as well as on words.
    const QString text = QStringLiteral("ab **cd** ef\n- item `x`\n\n# h\nlast");
    load(text);
    struct Row {
        int from, to;
    };
    // Row{3, 9} is exactly "**cd**", Row{5, 16} starts inside the bold and ends in the bullet's
    // word, and Row{13, 25} takes in the empty line. Marks and line breaks each count as one
    // character.
    for (const Row row : {Row{0, 2}, Row{3, 9}, Row{5, 16}, Row{13, 25}, Row{27, 33}, Row{0, int(text.size())}}) {
        select_chars(row.from, row.to);
        int s = 0, e = 0;
        // Starts as true so that the later check proves the call wrote it.
        bool inverted = true;
        view->get_sel_bounds(s, e, inverted);
        EXPECT_EQ(s, row.from + 1) << row.from;
        EXPECT_EQ(e, row.to + 1) << row.from;
        EXPECT_FALSE(inverted);
        EXPECT_EQ(view->get_selected_content(), text.mid(row.from, row.to - row.from));
    }
    // Made backwards.
    const RtDocument &doc = view->document();
    // The bounds still come back in ascending order, 4 then 9. The direction is told by the flag
    // alone.
    view->set_selection_bounds(pos_to_item(doc, 4), pos_to_item(doc, 9), true, false);
    int s = 0, e = 0;
    bool inverted = false;
    view->get_sel_bounds(s, e, inverted);
    EXPECT_EQ(QPoint(s, e), QPoint(4, 9));
    EXPECT_TRUE(inverted);
    view->deselect();
    // With nothing selected both bounds are 0, which lies below the first position, 1.
    view->get_sel_bounds(s, e, inverted);
    EXPECT_EQ(QPoint(s, e), QPoint(0, 0));
    // The last position is the place after the final character: 34 for these 33 characters.
    EXPECT_EQ(view->get_last_pos(), int(text.size()) + 1);
    // The sheet editor holding the same text, a table among it, gives the
    // same positions for the same places.
    const QString with_table = "ab *c*\n- item\n" + table_markup({{"a"}}, false) + "\n`` code\nlast";
    load(with_table);
    TkqRVEditor editor(host.get());
    editor.set_delegate(std::make_shared<EditorHostStub>());
    editor.resize(480, 400);
    editor.theme_changed();
    editor.load_content(with_table);
    // The loop below takes its range from the view, so both sides must agree on the last position
    // before single places are compared.
    ASSERT_EQ(view->get_last_pos(), editor.get_last_pos());
    const int last = view->get_last_pos();
    // Starts are three apart. From each one a span of one position, one of four and one to the end
    // are tried, so selections begin and end before, at and after the table.
    for (int from = 1; from < last; from += 3)
        for (int to : {from + 1, from + 4, last}) {
            // Only from + 4 can run past the end here, as from is less than last.
            if (to > last)
                continue;
            // doc was taken before this text was loaded, so the line relies on the view refilling
            // the same document object and not replacing it.
            view->set_selection_bounds(pos_to_item(doc, from), pos_to_item(doc, to), false, false);
            editor.set_sel_bounds_no_scroll(from, to);
            int es = 0, ee = 0, vs = 0, ve = 0;
            bool ei = false, vi = false;
            editor.get_sel_bounds(es, ee, ei);
            view->get_sel_bounds(vs, ve, vi);
            EXPECT_EQ(QPoint(vs, ve), QPoint(es, ee)) << from << "-" << to;
            EXPECT_EQ(view->get_selected_content(), editor.range_text(from, to, true)) << from << "-" << to;
        }
}

TEST_F(ChatTextTest, BlocksJoinIntoOneBoxPerRun)
{
    // Paragraphs 0 to 2 are code, 3 is the quote, 4 is plain and 5 to 6 are the comment, which
    // makes three boxes. The quote touches the code and still gets a box of its own.
    load("`` one\n`` two\n`` three\n> quote\nplain\n%% c1\n%% c2");
    const QList<QRect> boxes = view->block_boxes();
    ASSERT_EQ(boxes.size(), 3);
    const RtDocument &doc = view->document();
    // A box is its paragraphs' area moved up by this offset. Top and bottom move together, so the
    // height stays that of the paragraphs.
    const int topoffs = view->standard_line_topoffs();
    EXPECT_EQ(boxes[0].top(), doc.para_rect(0).top() - topoffs);
    EXPECT_EQ(boxes[0].bottom(), doc.para_rect(2).bottom() - topoffs);
    EXPECT_EQ(boxes[1].top(), doc.para_rect(3).top() - topoffs);
    EXPECT_EQ(boxes[1].height(), doc.para_rect(3).height());
    EXPECT_EQ(boxes[2].top(), doc.para_rect(5).top() - topoffs);
    // Drawn: inside the code box the code background, between boxes none.
    const QImage image = view->render_image();
    // The sample is taken at half the width, to the right of these short words, so it meets the
    // background and not a letter.
    const QPoint in_code(view->width() / 2, view->document_to_client(doc.para_rect(1).center()).y());
    EXPECT_EQ(image.pixelColor(in_code), kit_qcolor(colors().editor_codeblock_background()));
    const QPoint in_plain(view->width() / 2, view->document_to_client(doc.para_rect(4).center()).y());
    EXPECT_EQ(image.pixelColor(in_plain), view->color());
}

TEST_F(ChatTextTest, TheTableHasAGridAndShadedHeaders)
{
    load("above\n" + table_markup({{"Head A", "Head B"}, {"1", "2"}}, true));
    const RtDocument &doc = view->document();
    // Item 0 is the word "above", so the table is item 1.
    const QRect table = view->item_client_rect(1);
    ASSERT_FALSE(table.isEmpty());
    const QImage image = view->render_image();
    const RtTable *t = doc.item_table(1);
    // Cell rectangles are relative to the table, so they are moved by its top left corner before
    // pixels of the view are read.
    const QRect header = t->cell_rect(0, 0).translated(table.topLeft());
    const QRect body = t->cell_rect(1, 1).translated(table.topLeft());
    EXPECT_EQ(image.pixelColor(header.topLeft() + QPoint(header.width() / 2, 0)),
              kit_qcolor(colors().table_border_ai_chat()));
    EXPECT_EQ(image.pixelColor(body.left(), body.center().y()), kit_qcolor(colors().table_border_ai_chat()));
    // Two pixels in from the bottom right corner lies inside the cell and off its grid line. The
    // header cell is shaded there, while the body cell shows the view's own colour.
    EXPECT_EQ(image.pixelColor(header.right() - 2, header.bottom() - 2),
              kit_qcolor(colors().table_header_background_ai_chat()));
    EXPECT_EQ(image.pixelColor(body.right() - 2, body.bottom() - 2), view->color());
}

TEST_F(ChatTextTest, BulletSizesFollowThePPI)
{
    struct Row {
        int ppi, size;
    };
    // The pairs stand on both sides of the steps: 120 still gives 17 and 144 gives 26, 167 still
    // gives 26 and 168 gives 34.
    for (const Row row : {Row{96, 17}, Row{120, 17}, Row{144, 26}, Row{167, 26}, Row{168, 34}, Row{192, 34}}) {
        EXPECT_EQ(chat_bullet_size(row.ppi), row.size) << row.ppi;
    }
    for (const Row row : {Row{96, 17}, Row{144, 26}, Row{192, 34}}) {
        // The PPI is set before the load so that the bullets are laid out with it.
        view->set_form_ppi_override(row.ppi);
        load("- one\n  - two");
        ASSERT_EQ(view->bullets().size(), 2);
        EXPECT_EQ(view->bullets()[0]->rect.size(), QSize(row.size, row.size));
        EXPECT_EQ(view->bullets()[1]->level, 2);
        // Comparing the two left edges cancels out the view's own margin and leaves the indent of
        // one level.
        EXPECT_EQ(view->bullets()[1]->rect.left() - view->bullets()[0]->rect.left(), scale_by_ppi(60, row.ppi));
    }
}

TEST_F(ChatTextTest, ADividerIsALineUntilSelected)
{
    load("above\n---\nbelow");
    const RtDocument &doc = view->document();
    // The line runs through the middle of a text line's height, so half a standard line is added
    // to the paragraph's top.
    const int y = view->document_to_client(doc.para_rect(1).topLeft()).y() + view->standard_line_height() / 2;
    const QColor line = kit_qcolor(colors().ai_chat_msg_assistant_line());
    EXPECT_EQ(view->render_image().pixelColor(view->width() / 2, y), line);
    view->sel_all();
    // Tells only that the line's colour is gone from that pixel, not what is drawn in its place.
    EXPECT_NE(view->render_image().pixelColor(view->width() / 2, y), line);
}

TEST_F(ChatTextTest, CtrlClickDoesNothing)
{
    load("some words to click on");
    const QPoint at = view->document_to_client(view->document().item_rect(0).center());
    // The same point is double-clicked without Ctrl further down. That it selects a word there
    // shows that these clicks did land on text.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_FALSE(view->selection_exists());
    // Without Ctrl a double click selects a word.
    QTest::mouseDClick(view, Qt::LeftButton, {}, at);
    EXPECT_TRUE(view->selection_exists());
}

TEST_F(ChatTextTest, EditsAreRefused)
{
    load("fixed");
    // Everything is selected first, so that a deletion or a typed letter would have something to
    // remove.
    view->select_all();
    EXPECT_FALSE(view->InsertTextW("x"));
    EXPECT_FALSE(view->delete_at_caret(true));
    EXPECT_EQ(view->get_content(), "fixed");
}

TEST_F(ChatTextTest, CopyingASelection)
{
    struct Row {
        const char *text;
        int from, to;
        const char *own;
    };
    // A copy that starts inside code gets the opening mark put back. Offset 7 of the first row is
    // the "x" after "let ", so "x = 1;" is copied as "`` x = 1;". The second and fourth rows
    // already begin with their mark and get no second one. The closing backtick is not added: "rep
    // " becomes "`rep ".
    const Row rows[] = {
        {"`` let x = 1;\n`` x += 1;", 7, 13, "`` x = 1;"},
        {"`` only code", 0, 8, "`` only "},
        {"use `grep -r` here", 6, 10, "`rep "},
        {"use `grep` here", 4, 9, "`grep"},
        {"plain **bold** text", 0, 5, "plain"},
    };
    for (const Row &row : rows) {
        load(QString::fromUtf8(row.text));
        select_chars(row.from, row.to);
        // Emptied for each row, so that what the row before left behind cannot pass for this copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(own_text(), QString::fromUtf8(row.own)) << row.text;
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        EXPECT_FALSE(mime->text().isEmpty()) << row.text;
        EXPECT_TRUE(mime->hasHtml()) << row.text;
    }
}

TEST_F(ChatTextTest, CopyingTheWholeMessage)
{
    // With a table in the message the plain text carries it as a grid of '|' columns, the marks
    // around words stay, and an HTML form is added for programs that can paste tables.
    load("Intro **bold**\n" + table_markup({{"Name", "Age"}, {"Ann", "7"}}, true) + "\nOutro");
    QApplication::clipboard()->clear();
    view->copy_all();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    const QString plain = mime->text();
    EXPECT_TRUE(plain.startsWith("Intro **bold**\n")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("| Name")) << plain.toStdString();
    EXPECT_TRUE(plain.endsWith("\nOutro")) << plain.toStdString();
    EXPECT_FALSE(plain.contains("![tbl:"));
    EXPECT_TRUE(mime->hasHtml());
    EXPECT_TRUE(mime->html().contains("<table", Qt::CaseInsensitive));
    // Unlike copying a selection, copying the whole message leaves out the application's own
    // format.
    EXPECT_EQ(own_text(), QString());

    // Without a table the text goes out as it stands, and no HTML is offered.
    load("Just **text**\n- and a list");
    QApplication::clipboard()->clear();
    view->copy_all();
    // Asked for again because the second copy replaced the clipboard's data, and the earlier
    // pointer may no longer be valid.
    mime = QApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->text(), "Just **text**\n- and a list");
    EXPECT_FALSE(mime->hasHtml());
    EXPECT_EQ(own_text(), QString());
}

} // namespace chat_msg_view_test
