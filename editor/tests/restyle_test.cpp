// The live re-parse: after typing, a paragraph looks the way a reload of the
// same text would make it.

#include "editor_fixture.h"
#include "sheet_pieces.h"

#include "library/sheet_text_styles.h"

// Its own namespace: the tests of a folder share translation units.
namespace restyle_test {

using namespace sheet_pieces;

namespace {

// Per paragraph: its style, and per character of its position text the text
// style (objects as their kind). Tags and item boundaries are left out.
std::vector<std::pair<int, std::vector<int>>> char_styles(const RtDocument &doc)
{
    std::vector<std::pair<int, std::vector<int>>> out;
    for (int p = 0; p < doc.para_count(); ++p) {
        std::vector<int> styles;
        for (int i = doc.para_first_item(p); i <= doc.para_last_item(p); ++i)
            for (int k = 0; k < doc.item_length(i); ++k)
                styles.push_back(doc.item_style(i));
        out.emplace_back(doc.para_style_of(p), styles);
    }
    return out;
}

} // namespace

TEST_F(EditorTest, TypedMarksRestyleTheWayAReloadWould)
{
    struct Case {
        const char *text;
        int pos; // where the insertion goes
        const char *typed;
    } cases[] = {
        {"hello world", 1, "**"},
        {"**hello world", 12, "**"},
        {"a *b* c", 3, "*"},
        {"plain", 1, "# "},
        {"plain", 1, "- "},
        {"plain", 1, "`` "},
        {"# heading", 2, "#"},
        {"x\n- a\n- b", 3, "\t"},
        {"see example.org", 5, "http://"},
        {"mail me", 8, " a@b.org"},
        {"1. a\n2. b", 8, "0"},
        {"a ~~b~~ c", 6, "x"},
        {"中文😋", 3, "**"},
        {"--", 3, "-"},
        {"  3. a", 7, " **b"}, // an ordered item whose blanks are hidden
    };
    for (const Case &c : cases) {
        editor->load_content(QString::fromUtf8(c.text));
        editor->set_selection_bounds(editor->pos_to_item(c.pos), editor->pos_to_item(c.pos));
        ASSERT_TRUE(editor->InsertTextW(QString::fromUtf8(c.typed))) << c.text;
        // A closing mark the typing rules added is drawn as pending until
        // confirmed; confirmed, it reads like any other.
        editor->confirm_auto_insert(editor->nd_pos());
        editor->restyle_range(1, editor->get_last_pos(), false);
        const QString now = editor->get_content();
        const auto styled = char_styles(editor->document());

        TkqRVEditor fresh(nullptr);
        fresh.theme_changed();
        fresh.load_content(now);
        EXPECT_EQ(styled, char_styles(fresh.document())) << c.text << " + " << c.typed;
        EXPECT_EQ(fresh.get_content(), now);
    }
}

TEST_F(EditorTest, TypedObjectMarkupBecomesAnObject)
{
    editor->load_content("ab");
    const QString img = image();
    editor->set_selection_bounds(editor->pos_to_item(2), editor->pos_to_item(2));
    editor->InsertTextW("**x " + img);
    const int shrink = editor->restyle_caret_para(true);
    EXPECT_EQ(shrink, img.size() - 1);
    EXPECT_EQ(editor->get_content(), "a**x " + img + "b");
    const RtDocument &doc = editor->document();
    int controls = 0;
    for (int k = 0; k < doc.item_count(); ++k)
        if (doc.item_style(k) == rt_item_control) {
            ++controls;
            EXPECT_EQ(doc.item_text(k), img);
        }
    EXPECT_EQ(controls, 1);
    // The open bold mark ends at the object, as it does on loading.
    TkqRVEditor fresh(nullptr);
    fresh.theme_changed();
    fresh.load_content(editor->get_content());
    EXPECT_EQ(char_styles(doc), char_styles(fresh.document()));
}

TEST_F(EditorTest, WithoutObjectScanningMarkupStaysText)
{
    editor->load_content("ab");
    editor->set_selection_bounds(editor->pos_to_item(2), editor->pos_to_item(2));
    editor->InsertTextW(image());
    EXPECT_EQ(editor->restyle_caret_para(false), 0);
    for (int k = 0; k < editor->document().item_count(); ++k)
        EXPECT_GE(editor->document().item_style(k), 0);
    EXPECT_EQ(editor->get_content(), "a" + image() + "b");
}

TEST_F(EditorTest, ATypedTableMarkupGetsAParagraphOfItsOwn)
{
    editor->load_content("ab");
    const QString t = table({{"x"}});
    editor->set_selection_bounds(editor->pos_to_item(3), editor->pos_to_item(3));
    editor->InsertTextW(t);
    EXPECT_EQ(editor->restyle_caret_para(true), t.size() - 1);
    EXPECT_EQ(editor->get_content(), "ab\n" + t);
    const RtDocument &doc = editor->document();
    const int table_item = doc.item_count() - 1;
    EXPECT_EQ(doc.item_style(table_item), rt_item_table);
    EXPECT_EQ(doc.item_para_style(table_item), PARA_TABLE);
}

TEST_F(EditorTest, GuidsAndTheFoldedHintSurviveARestyle)
{
    editor->load_content("# head\n- item\n2. n");
    RtDocument &doc = editor->document();
    const QString heading_tag = doc.item_tag(0);
    const int item_para = doc.para_first_item(1);
    const QString item_tag = doc.item_tag(item_para);
    doc.set_item_hint(item_para, QStringLiteral("folded"));

    // Typing at the end of each paragraph, then a restyle of all of them.
    editor->set_selection_bounds(editor->pos_to_item(7), editor->pos_to_item(7));
    editor->InsertTextW("*x*");
    editor->restyle_range(1, editor->get_last_pos(), true);
    EXPECT_EQ(doc.item_tag(0), heading_tag);
    const int item_para_now = doc.para_first_item(1);
    EXPECT_EQ(doc.item_tag(item_para_now), item_tag);
    EXPECT_EQ(doc.item_hint(item_para_now), "folded");

    // The list item's number moves into its tag; the guid stays unless a
    // new id is asked for.
    const int numbered = doc.para_first_item(2);
    const QString old_number_tag = doc.item_tag(numbered);
    const int start = editor->item_to_pos(numbered, 1);
    editor->set_selection_bounds(editor->pos_to_item(start), editor->pos_to_item(start));
    editor->InsertTextW("1");
    editor->restyle_caret_para(false);
    EXPECT_EQ(doc.item_tag(doc.para_first_item(2)), old_number_tag.left(36) + "_12_orderedlist");
    editor->set_force_to_generate_new_para_id(true);
    editor->restyle_para(doc.para_first_item(2), false);
    EXPECT_NE(doc.item_tag(doc.para_first_item(2)).left(36), old_number_tag.left(36));
    EXPECT_EQ(editor->get_content(), "# head*x*\n- item\n12. n");
}

TEST_F(EditorTest, AnEmptiedParagraphBecomesPlain)
{
    editor->load_content("# h\nx");
    editor->select_para_items(0);
    editor->DeleteSelection(false);
    editor->restyle_para(0, false);
    const RtDocument &doc = editor->document();
    EXPECT_EQ(doc.item_para_style(0), PARA_PLAIN);
    EXPECT_EQ(doc.item_tag(0), "");
    EXPECT_EQ(editor->get_content(), "\nx");
}

TEST_F(EditorTest, ARestyleKeepsTheCaretAndReportsWhereItScanned)
{
    editor->load_content("abc **d\nnext");
    editor->set_selection_bounds(editor->pos_to_item(3), editor->pos_to_item(5));
    editor->restyle_para(0, false);
    RtPosition anchor, caret;
    editor->raw_selection_bounds(anchor, caret);
    EXPECT_EQ(editor->item_to_pos(anchor.item, anchor.offset), 3);
    EXPECT_EQ(editor->item_to_pos(caret.item, caret.offset), 5);
    EXPECT_EQ(editor->last_scan_pos(), 1);
    editor->restyle_para(editor->document().item_count() - 1, false);
    EXPECT_EQ(editor->last_scan_pos(), 9);
}

} // namespace restyle_test
