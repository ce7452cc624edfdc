// What the line parser makes of a line: the items with their styles, texts,
// paragraph styles and tags.

#include "editor_fixture.h"
#include "sheet_pieces.h"

#include "library/sheet_text_styles.h"
#include "platform/richview/positions.h"

// Its own namespace: the tests of a folder share translation units.
namespace model_test {

using namespace sheet_pieces;

namespace {

// One row of the parser table. The text is loaded as a sheet, and the dump of the items made from
// it must equal the expected list in order, length and each field. The name only labels a failure.
struct DumpCase {
    const char *name;
    QString text;
    std::vector<ItemDump> items;
};

// An item that starts a paragraph, so the third field is true. In a tag, G stands where the
// document's own tag has 36 characters that differ from paragraph to paragraph, which lets a case
// name the tag exactly.
ItemDump p(int style, const char *text, int para, const char *tag = "")
{
    return {style, QString::fromUtf8(text), true, para, QString::fromUtf8(tag)};
}
// An item that goes on in the paragraph of the item before it. An empty tag is compared too: the
// text after a list number must carry none.
ItemDump i(int style, const char *text, int para, const char *tag = "")
{
    return {style, QString::fromUtf8(text), false, para, QString::fromUtf8(tag)};
}

} // namespace

TEST_F(EditorTest, LinesBecomeTheItemsTheDialectSays)
{
    // The numbers are text styles and paragraph styles. In "**a *b* c**" the outer marks are 16
    // and their text 15, the inner marks 18 and their text 17, and after the inner mark closes the
    // text is 15 again. The last line of a list or code block has a paragraph style of its own:
    // two code lines give 35, then 9, and "10." followed by "11." gives 37, then 14.
    const std::vector<DumpCase> cases = {
        {"nested marks",
         "**a *b* c**",
         {p(16, "**", 0), i(15, "a ", 0), i(18, "*", 0), i(17, "b", 0), i(18, "*", 0), i(15, " c", 0), i(16, "**", 0)}},
        {"second nested mark keeps the outer style",
         "**a *b* c *d* e**",
         {p(16, "**", 0),
          i(15, "a ", 0),
          i(18, "*", 0),
          i(17, "b", 0),
          i(18, "*", 0),
          i(15, " c ", 0),
          i(18, "*", 0),
          i(17, "d", 0),
          i(18, "*", 0),
          i(15, " e", 0),
          i(16, "**", 0)}},
        {"unclosed bold", "**bold", {p(16, "**", 0), i(15, "bold", 0)}},
        {"escape", "\\*x*", {p(22, "\\", 0), i(0, "*x", 0), i(18, "*", 0)}},
        {"url stops at (", "see http://a.b/c(d)", {p(0, "see ", 0), i(20, "http://a.b/c", 0), i(0, "(d)", 0)}},
        {"url runs over * and _", "http://a.b/c_d*e f", {p(20, "http://a.b/c_d*e", 0), i(0, " f", 0)}},
        {"e-mail loses a trailing -", "a@b.c- x", {p(20, "a@b.c", 0), i(0, "- x", 0)}},
        {"no . no e-mail", "a@bc x", {p(0, "a@bc x", 0)}},
        {"heading",
         "## Title *x*",
         {p(8, "## ", 3, "G_heading"),
          i(2, "Title ", 3),
          i(18, "*", 3, "G_heading"),
          i(17, "x", 3, "G_heading"),
          i(18, "*", 3, "G_heading")}},
        {"no space after #", "#x", {p(0, "#x", 0)}},
        {"quote", "> q", {p(24, "> ", 8), i(23, "q", 8)}},
        {"comment block", "%% c", {p(30, "%% ", 10), i(29, "c", 10)}},
        {"code lines", "`` a **b**\n`` c", {p(26, "`` ", 35), i(25, "a **b**", 35), p(26, "`` ", 9), i(25, "c", 9)}},
        {"divider", "---  ", {p(19, "---  ", 1)}},
        {"ordered list",
         "10. item\n11. next",
         {p(37, "10.", 37, "G_10_orderedlist"),
          i(0, " item", 37),
          p(37, "11.", 14, "G_11_orderedlist"),
          i(0, " next", 14)}},
        {"lone ordered", "1. a", {p(37, "1.", 13, "G_1_orderedlist"), i(0, " a", 13)}},
        {"zero ordered", "0. a", {p(37, "0.", 13, "G_0_orderedlist"), i(0, " a", 13)}},
        {"minus one is not ordered", "-1. a", {p(0, "-1. a", 0)}},
        // Its level's own style, the first one derived.
        {"ordered with blanks",
         "  3. a",
         {p(53, "  ", 58, "G_3_orderedlist"), i(37, "3.", 58, "G_3_orderedlist"), i(0, " a", 58)}},
        {"bullets",
         "- a\n\t- b",
         {p(38, "- ", 38, "G_0_unorderlist"), i(0, "a", 38), p(38, "\t- ", 16, "G_1_unorderlist"), i(0, "b", 16)}},
        {"short image key", "![img:short]", {p(0, "![img:short]", 0)}},
        {"image in a code line",
         "`` **" + image() + "**",
         {p(26, "`` ", 9), i(25, "**", 9), i(rt_item_control, image().toUtf8().constData(), 9), i(25, "**", 9)}},
        {"table on its own paragraph",
         "x" + table({{"a"}}) + "y",
         {p(0, "x", 0), p(rt_item_table, table({{"a"}}).toUtf8().constData(), 11), p(0, "y", 0)}},
        {"empty lines", "\n", {p(0, "", 0), p(0, "", 0)}},
    };
    // The cases share one fixture, so a style derived for an earlier sheet must not push up the
    // numbers of a later one: the ordered line with blanks expects exactly 58. EXPECT lets the
    // remaining cases run after a failure.
    for (const DumpCase &c : cases)
        EXPECT_EQ(load(c.text), c.items) << c.name;
}

// A blank counts as one level, just as a tab does, so four blanks give level 4. The two lines have
// the same level but need two derived styles, because the last bullet of a list is styled apart
// from one that has another after it.
TEST_F(EditorTest, ABulletIndentedBySpacesGetsADerivedStyle)
{
    const auto items = load("    - a\n    - b");
    // Each line gives its mark and its text, so items 0 and 2 are the two marks. The assert guards
    // the indexing below.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].tag, "G_4_unorderlist");
    // The key starts with 1 for the last bullet of a list and with 0 for one with more to follow.
    // A key that was not registered gives -1, which fails the check against 58, the lowest number
    // a derived style may have here.
    const int last = editor->ulist_paras().value("1#4_4", -1);
    const int more = editor->ulist_paras().value("0#4_4", -1);
    EXPECT_GE(last, 58);
    EXPECT_GE(more, 58);
    EXPECT_EQ(items[0].para, more);
    EXPECT_EQ(items[2].para, last);
    EXPECT_EQ(editor->ulist_paras_level().value(last), 4);
    // Shorter by the four blanks than the style of level 4 it comes from.
    EXPECT_LT(editor->rvs().para_style(last).first_indent,
              editor->rvs().para_style(PARA_BULLET_LAST_0 + 4).first_indent);
    // Only the start of the first line moves; the left indent stays that of the level's own style.
    EXPECT_EQ(editor->rvs().para_style(last).left_indent, editor->rvs().para_style(PARA_BULLET_LAST_0 + 4).left_indent);
}

TEST_F(EditorTest, TagsReadBackTheirNumbersAndLevels)
{
    // Every line here makes two items, so the marks of the three lines are items 0, 2 and 4. Two
    // tabs make level 2 and twelve blanks level 12.
    load("12. a\n\t\t- b\n" + QString(12, ' ') + "- c");
    const RtDocument &doc = editor->document();
    EXPECT_EQ(TkqRVEditor::ordered_number_of_tag(doc.item_tag(0)), 12);
    EXPECT_EQ(TkqRVEditor::unordered_level_of_tag(doc.item_tag(2)), 2);
    EXPECT_EQ(TkqRVEditor::unordered_level_of_tag(doc.item_tag(4)), 12);
    // The ending is right, but there is no guid and no number in front of it. The answer for such
    // a tag, or for one of the other list kind, is -1 and not 0, since 0 is a valid number and a
    // valid level.
    EXPECT_EQ(TkqRVEditor::ordered_number_of_tag(QStringLiteral("short_orderedlist")), -1);
    EXPECT_EQ(TkqRVEditor::unordered_level_of_tag(doc.item_tag(0)), -1);
    // Every paragraph gets a guid of its own.
    EXPECT_NE(doc.item_tag(2).left(36), doc.item_tag(4).left(36));
}

TEST_F(EditorTest, ObjectsKeepTheirMarkupAndParsedFields)
{
    // The optional fields after the key are set apart by question marks: the name, the width and
    // height, and the display size.
    const QString img = image("?n.png?640x480?small");
    load("a " + img + " " + link() + footnote() + footnote());
    const RtDocument &doc = editor->document();
    // Collects the embedded controls in document order. The cast yields null for text items, so
    // the indexes below count objects only: image, link, footnote, footnote.
    std::vector<TkqAttachmentItem *> controls;
    for (int k = 0; k < doc.item_count(); ++k)
        if (auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(k)))
            controls.push_back(c);
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(controls[0]->item_style().text, img);
    EXPECT_EQ(controls[0]->item_style().key, KEY);
    EXPECT_EQ(controls[0]->item_style().w, 640);
    EXPECT_EQ(controls[0]->item_style().h, 480);
    EXPECT_EQ(controls[0]->item_style().show_size, "small");
    // The fields are shared between the kinds of object: a link keeps its text in original_name
    // and its title in show_size, and a footnote keeps its whole text in key.
    EXPECT_EQ(controls[1]->item_style().original_name, "the text");
    EXPECT_EQ(controls[1]->item_style().show_size, "title");
    EXPECT_EQ(controls[2]->item_style().key, QString::fromUtf8("a footnote with **bold** and 中文"));
    // Footnotes are numbered through the document.
    EXPECT_EQ(controls[2]->footnote_no(), 1);
    // The second footnote has the same text as the first and still gets a number of its own:
    // occurrences are counted, not distinct texts.
    EXPECT_EQ(controls[3]->footnote_no(), 2);
    // Links and footnotes sit in the middle of their line.
    EXPECT_EQ(doc.item_valign(doc.find_control(controls[1])), RtVAlign::middle);
}

TEST_F(EditorTest, TableCellsAreStyledByTheCellParser)
{
    // The cells cover a header with bold, a header with a link, a body cell of two lines and a
    // body cell with an image.
    const QString t = table({{"**h**", "x " + link()}, {"a\nb", image()}});
    load(t);
    const RtDocument &doc = editor->document();
    // However many cells it has, a table is one item of the document; each cell holds items of its
    // own.
    ASSERT_EQ(doc.item_count(), 1);
    const RtTable *table = doc.item_table(0);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->row_count(), 2);
    // Cells use other styles than the body text: bold is 39 with marks of 40, where a body line
    // has 15 and 16.
    EXPECT_EQ(dump_items(table->cell(0, 0)), (std::vector<ItemDump>{p(40, "**", 12), i(39, "h", 12), i(40, "**", 12)}));
    // The link is not shown in the cell.
    EXPECT_EQ(dump_items(table->cell(0, 1)), (std::vector<ItemDump>{p(13, "x ", 12)}));
    // A line break inside a cell starts a new paragraph. Plain text is 14 here and 13 in the
    // header row.
    EXPECT_EQ(dump_items(table->cell(1, 0)), (std::vector<ItemDump>{p(14, "a", 12), p(14, "b", 12)}));
    const auto img = dump_items(table->cell(1, 1));
    ASSERT_EQ(img.size(), 1u);
    EXPECT_EQ(img[0].style, rt_item_control);
    // The link that the cell does not show must still be in the sheet text, or saving would lose
    // it.
    EXPECT_EQ(editor->get_content(), t);
}

TEST_F(EditorTest, PositionsAndItemsAreInverse)
{
    const QString t = table({{"ab", "c"}});
    const QString texts[] = {
        "",
        "a",
        "\n",
        "# h **b** " + image() + " x\n\n- l\n" + t + "\n" + link() + footnote() + "\n1. n",
        "中😋" + image() + image(),
    };
    // Only the way from position to item and back is checked. Neighbouring items of one paragraph
    // share the position at their border, so the other way round need not return the same item.
    for (const QString &text : texts) {
        load(text);
        const int last = editor->get_last_pos();
        // An empty sheet has the single position 1.
        if (text.isEmpty()) {
            EXPECT_EQ(last, 1);
            continue;
        }
        for (int pos = 1; pos <= last; ++pos) {
            const RtPosition at = editor->pos_to_item(pos);
            EXPECT_EQ(editor->item_to_pos(at.item, at.offset), pos) << text.toStdString() << " at " << pos;
            // The editor's paragraph index answers as the walk over all
            // items does.
            EXPECT_EQ(at, ::pos_to_item(editor->document(), pos)) << text.toStdString() << " at " << pos;
        }
        // The position text has one place per character of a paragraph, one
        // per object and one per paragraph break.
        EXPECT_EQ(last, editor->range_position_text(1, last).size() + 1) << text.toStdString();
    }
    // A cell's own positions.
    load("x\n" + t);
    // A cell is a document of its own: its positions start at 1 again and do not depend on where
    // the table stands.
    const RtDocument &cell = editor->document().item_table(1)->cell(0, 0);
    for (int pos = 1; pos <= last_pos(cell); ++pos) {
        const RtPosition at = TkqRVEditor::pos_to_item(cell, pos);
        EXPECT_EQ(TkqRVEditor::item_to_pos(cell, at.item, at.offset), pos);
    }
}

TEST_F(EditorTest, PositionsFollowEdits)
{
    load("ab\ncd\nef");
    // Offsets in text start at 1, the place before the first character. The lines "ab" and "cd"
    // take positions 1 to 3 and 4 to 6, so the place before "e" is 7.
    EXPECT_EQ(editor->item_to_pos(2, 1), 7);
    // Position 2 lies between "a" and "b", so the insertion splits the first line and shifts all
    // items after it.
    editor->set_selection_bounds(editor->pos_to_item(2), editor->pos_to_item(2));
    editor->InsertTextW("xyz\n");
    EXPECT_EQ(editor->get_content(), "axyz\nb\ncd\nef");
    const RtDocument &doc = editor->document();
    // Every offset of every item is compared with the plain walk over the items, so an index left
    // stale by the edit shows up.
    for (int item = 0; item < doc.item_count(); ++item)
        for (int off = doc.offset_before(item); off <= doc.offset_after(item); ++off)
            EXPECT_EQ(editor->item_to_pos(item, off), ::item_to_pos(doc, item, off));
    // One step takes back the text and the line break together, and position 7 must be the start
    // of "ef" again.
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "ab\ncd\nef");
    EXPECT_EQ(editor->pos_to_item(7), ::pos_to_item(doc, 7));
}

TEST_F(EditorTest, APositionBeyondTheEndIsTheLastItem)
{
    load("ab\ncd");
    // The last real position of this sheet is 6.
    const RtPosition at = editor->pos_to_item(1000);
    EXPECT_EQ(at.item, editor->document().item_count() - 1);
}

TEST_F(EditorTest, TextQueriesTakeObjectsAsMarkupOrAsPlaces)
{
    const QString img = image();
    load("ab" + img + "c\n" + table({{"t"}}) + "\nd");
    EXPECT_EQ(editor->para_text(0, true), "ab" + img + "c");
    // An object becomes one null character here, whereas range_text with false drops it entirely.
    // Only texts with the placeholder can be indexed by position.
    EXPECT_EQ(editor->para_text(0, false), QString("ab") + QChar(0) + "c");
    // The item before the last is the table. Its paragraph gives no text even when markup is asked
    // for, unlike range_text.
    EXPECT_EQ(editor->para_text(editor->document().item_count() - 2, true), "");
    const int last = editor->get_last_pos();
    EXPECT_EQ(editor->range_text(1, last, true), "ab" + img + "c\n" + table({{"t"}}) + "\nd");
    EXPECT_EQ(editor->range_text(1, last, false), "abc\n\nd");
    EXPECT_EQ(editor->range_position_text(1, last), QString("ab") + QChar(0) + "c\n" + QChar(0) + "\nd");
    // From just after the image: the image is left out.
    EXPECT_EQ(editor->range_text(4, 6, true), "c\n");
    // The places before "a", before "b" and before the image are 1, 2 and 3, and the one after the
    // image is 4. The range 2 to 4 therefore holds "b" and the image, and 4 to 6 holds "c" and the
    // line break.
    EXPECT_EQ(editor->range_text(2, 4, true), "b" + img);
    EXPECT_TRUE(editor->item_ends_para(2));
    EXPECT_FALSE(editor->item_ends_para(0));
}

TEST_F(EditorTest, ClearAllForgetsTheDocumentAndItsListStyles)
{
    // Two blanks before the bullet force a derived style, so there is something to forget.
    load("  - a");
    EXPECT_FALSE(editor->ulist_paras().isEmpty());
    editor->clear_all();
    EXPECT_EQ(editor->document().item_count(), 0);
    EXPECT_TRUE(editor->ulist_paras().isEmpty());
    EXPECT_EQ(editor->get_content(), "");
    EXPECT_EQ(editor->last_scan_pos(), -1);
}

} // namespace model_test
