/*
 * Checks the numbered text and paragraph styles that the editor builds from the options and the
 * theme colours. Tests that change an option call reset_rvs() to rebuild the table and then read
 * it back through rvs(); the theme test goes through theme_changed() instead. Tests that load
 * nested lists check that styles derived for those lists keep their numbers over a rebuild,
 * because the items of a document refer to styles by number. Expected widths are measured here
 * with a style from the same table, so they hold for whatever font the platform substitutes.
 */
#include "editor_fixture.h"

#include "core/fonts.h"
#include "library/sheet_text_styles.h"
#include "ui/editor_text_styles.h"

#include <QtGui/QFontMetricsF>

#include <cmath>

// Its own namespace: the tests of a folder share translation units.
namespace styles_test {

namespace {

// Uses the style's font name and size but not bold or italic, and rounds the fractional advance to
// a whole pixel, halves away from zero. The exact comparisons below need the editor to arrive at
// the same pixel; an empty text gives 0.
int width_of(const QString &text, const RtTextStyle &style)
{
    QFont f(style.font_name);
    f.setPointSizeF(style.size);
    return int(std::lround(QFontMetricsF(f).horizontalAdvance(text)));
}

} // namespace

TEST_F(EditorTest, Builds54TextAnd58ParagraphStyles)
{
    // Numbers start at 0, so the fixed text styles are 0 to 53 and the fixed paragraph styles 0 to
    // 57. Styles derived from a document's lists come on top of the 58.
    EXPECT_EQ(editor->rvs().text_style_count(), 54);
    EXPECT_EQ(editor->rvs().para_style_count(), 58);
    const RtStyleTable &rvs = editor->rvs();
    // Markers the margin painter stands in for draw nothing; 53 is hidden.
    for (int no : {7, 8, 9, 10, 11, 12, 24, 30, 38, 53})
        EXPECT_FALSE(rvs.text_style(no).color.isValid()) << no;
    EXPECT_TRUE(rvs.text_style(53).hidden);
    EXPECT_TRUE(rvs.text_style(15).bold);
    EXPECT_TRUE(rvs.text_style(17).italic);
    EXPECT_TRUE(rvs.text_style(33).strike_out);
    EXPECT_EQ(rvs.text_style(25).font_name, option().fixed_width_font_name());
    EXPECT_EQ(rvs.text_style(1).size, option().font_size_heading1());
    EXPECT_EQ(rvs.text_style(45).size, option().font_size_table());
    EXPECT_EQ(rvs.text_style(27).back_color, tcolor_to_qcolor(colors().editor_code_background()));
    EXPECT_EQ(rvs.para_style(PARA_QUOTE).back_color, tcolor_to_qcolor(colors().editor_quotes_background()));
    // Markers hang into the margin by their own width.
    EXPECT_EQ(rvs.para_style(PARA_HEADING_1 + 1).first_indent, -width_of("## ", rvs.text_style(8)));
    EXPECT_EQ(rvs.para_style(PARA_QUOTE).first_indent, -width_of("> ", rvs.text_style(24)));
    // A level adds 40 to a base of 25, so level 3 starts at 25 + 120 = 145.
    EXPECT_EQ(rvs.para_style(PARA_BULLET_0 + 3).left_indent, 25 + 40 * 3);
    // The hang leaves out the width of one digit. With a digit 10 wide and 8 for the dot and
    // blank, 10 - 28 = -18, which is the room "9. " takes.
    EXPECT_EQ(rvs.para_style(PARA_NUMBERED).first_indent,
              width_of("9", rvs.text_style(37)) - width_of("99. ", rvs.text_style(37)));
}

TEST_F(EditorTest, LineHeightsAreMeasuredOnTheSampleText)
{
    EXPECT_GT(editor->standard_line_height(), 0);
    option().set_font_size_heading1(30);
    editor->reset_rvs();
    EXPECT_GT(editor->heading_line_height(1), editor->standard_line_height());
    option().set_line_height(200);
    editor->reset_rvs();
    // The extra spacing is one whole line at 200 %.
    EXPECT_EQ(editor->rvs().para_style(PARA_PLAIN).line_spacing, editor->standard_line_height());
    // Half of the extra line lies above the text, rounded halves away from zero: a height of 21
    // gives 10.5 and so 11.
    EXPECT_EQ(editor->standard_line_topoffs(), std::lround(editor->standard_line_height() / 2.0));
}

TEST_F(EditorTest, FirstLineIndentIsMeasuredInTheBodyFont)
{
    // The sample is the text whose width the indent must equal. In the rows with a Chinese font a
    // full-width character counts as two units and a digit fills an odd one: 3 is "我0", 4 is "我我",
    // 1 is "0". Lora gets digits alone, "000" for 3.
    struct Case {
        const char *font;
        int indent;
        const char *sample;
    } cases[] = {
        {"Microsoft Yahei UI", 3, "我0"},
        {"Lora", 3, "000"},
        {"方正书宋", 4, "我我"},
        {"楷体", 1, "0"},
        {"DejaVu Sans", 0, ""},
    };
    for (const Case &c : cases) {
        option().set_font_name(QString::fromUtf8(c.font));
        option().set_firstline_indent(c.indent);
        editor->reset_rvs();
        // Text style 0 is read after the rebuild, so the sample is measured in the font just set.
        EXPECT_EQ(editor->rvs().para_style(PARA_PLAIN).first_indent,
                  width_of(QString::fromUtf8(c.sample), editor->rvs().text_style(0)))
            << c.font;
    }
}

TEST_F(EditorTest, ParagraphSpacingFollowsTheOption)
{
    option().set_para_spacing(0);
    editor->reset_rvs();
    for (int no = 0; no <= PARA_LAST; ++no) {
        // Table spacing does not follow the option: with the option at 0 a table paragraph still
        // keeps its 14.
        if (no == PARA_TABLE || no == PARA_TABLE_CELL)
            continue;
        EXPECT_EQ(editor->rvs().para_style(no).space_after, 0) << no;
    }
    EXPECT_EQ(editor->rvs().para_style(PARA_TABLE).space_after, 14);

    option().set_para_spacing(50);
    editor->reset_rvs();
    EXPECT_GT(editor->rvs().para_style(PARA_PLAIN).space_after, 0);
    // The last bullet of a list has styles of its own, which lets spacing follow the list without
    // opening gaps between its items. The loop below relies on PARA_CODE to PARA_LAST being
    // numbered without a break.
    EXPECT_GT(editor->rvs().para_style(PARA_BULLET_LAST_0).space_after, 0);
    // Items and code lines followed by their own kind never get it.
    for (int no = PARA_CODE; no <= PARA_LAST; ++no)
        EXPECT_EQ(editor->rvs().para_style(no).space_after, 0) << no;
}

TEST_F(EditorTest, ListLevelsAboveNineteenUseLevelNineteen)
{
    // For bullets the first argument is the level, for numbers it is the number and the second is
    // the level; true asks for the last item's style. Level 25 is held at 19, as 25 added to the
    // base would reach a style outside the bullet levels. Numbers change style with their digits:
    // 9 gives 13, 10 gives 14.
    EXPECT_EQ(editor->unordered_list_para_style(25, 0, true), PARA_BULLET_LAST_0 + 19);
    EXPECT_EQ(editor->unordered_list_para_style(25, 0, false), PARA_BULLET_0 + 19);
    EXPECT_EQ(editor->unordered_list_para_style(3, 0, false), PARA_BULLET_0 + 3);
    EXPECT_EQ(editor->ordered_list_para_style(9, 0, true), 13);
    EXPECT_EQ(editor->ordered_list_para_style(10, 0, true), 14);
    EXPECT_EQ(editor->ordered_list_para_style(9, 0, false), 36);
    EXPECT_EQ(editor->ordered_list_para_style(10, 0, false), 37);
    EXPECT_EQ(editor->ordered_list_para_style(9, 25, true), editor->ordered_list_para_style(9, 19, true));
}

// Where each paragraph's text is drawn: a nested item, numbered or not,
// starts right of the item it is nested in, and items of one level line up.
TEST_F(EditorTest, NestedItemsAreDrawnAtTheirDepth)
{
    struct Case {
        const char *name;
        const char *text;
        // Per paragraph, the paragraph its text lines up with, or -1 when it
        // lies right of the paragraph before.
        std::vector<int> same_as;
    };
    // In the first row paragraph 3, "2. d", must line up with paragraph 1, "1. b", and paragraph 4
    // with paragraph 0.
    const Case cases[] = {
        {"numbers in numbers", "1. a\n\t1. b\n\t\t1. c\n\t2. d\n2. e", {-1, -1, -1, 1, 0}},
        {"numbers in bullets", "- a\n\t1. b\n\t\t1. c\n\t\t\t- d", {-1, -1, -1, -1}},
        {"bullets in numbers", "1. a\n\t- b\n\t\t12. c\n\t\t13. d", {-1, -1, -1, 2}},
        {"a number indented by spaces", "1. a\n    1. b\n1. c", {-1, -1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->load_content(QString::fromUtf8(c.text));
        const RtDocument &doc = editor->document();
        ASSERT_EQ(doc.para_count(), int(c.same_as.size()));
        // The last item of a paragraph is its text, behind the marker, so these are the left edges
        // of the texts and not of the bullets or numbers.
        std::vector<int> lefts;
        for (int para = 0; para < doc.para_count(); ++para)
            lefts.push_back(editor->item_client_rect(doc.para_last_item(para)).left());
        // Starts at 1 because paragraph 0 has none before it; its -1 is not read.
        for (int para = 1; para < int(lefts.size()); ++para) {
            if (c.same_as[size_t(para)] >= 0)
                EXPECT_EQ(lefts[size_t(para)], lefts[size_t(c.same_as[size_t(para)])]) << para;
            else
                EXPECT_GT(lefts[size_t(para)], lefts[size_t(para - 1)] + 20) << para;
        }
        EXPECT_EQ(editor->get_content(), QString::fromUtf8(c.text));
    }
}

TEST_F(EditorTest, DerivedNumberStylesKeepTheirNumbersAcrossRebuilds)
{
    load("1. a\n\t1. b\n\t- c\n  - d\n\t\t1. e");
    const QHash<QString, int> numbered = editor->olist_paras();
    const QHash<QString, int> bullets = editor->ulist_paras();
    ASSERT_EQ(numbered.size(), 2);
    ASSERT_EQ(bullets.size(), 1);
    // A bullet's style is never a number's: bullets are drawn by their style.
    for (const int no : numbered)
        EXPECT_FALSE(editor->ulist_paras_level().contains(no));
    const int para_of_e = editor->document().item_para_style(editor->document().para_first_item(4));
    const int left_of_e = editor->rvs().para_style(para_of_e).left_indent;
    option().set_font_size(24);
    editor->reset_rvs();
    // Equal maps mean that the same key still leads to the same number. If a rebuild renumbered
    // them, items already in the document would be drawn in another item's style.
    EXPECT_EQ(editor->olist_paras(), numbered);
    EXPECT_EQ(editor->ulist_paras(), bullets);
    // Rebuilt from the key: a bigger font's number is wider.
    EXPECT_GT(editor->rvs().para_style(para_of_e).left_indent, left_of_e);
    // A new document takes the same styles again.
    const int count = editor->rvs().para_style_count();
    load("1. a\n\t1. b\n\t- c\n  - d\n\t\t1. e");
    EXPECT_EQ(editor->rvs().para_style_count(), count);
}

TEST_F(EditorTest, MarkStylesInTheBodyAndInCells)
{
    // The content style is for the text between the marks, the flag style for the marks
    // themselves, and each has a counterpart for table cells: "**" gives 15 and 16 in the body, 39
    // and 40 in a cell. An unknown mark falls back to plain text, 0 or 14.
    struct Case {
        const char *mark;
        int content, flag, cell_content, cell_flag;
    } cases[] = {
        {"`", 27, 28, 45, 46},
        {"**", 15, 16, 39, 40},
        {"__", 15, 16, 39, 40},
        {"++", 31, 32, 47, 48},
        {"~~", 33, 34, 49, 50},
        {"::", 35, 36, 51, 52},
        {"*", 17, 18, 41, 42},
        {"_", 17, 18, 41, 42},
        {"x", 0, 0, 14, 14},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TkqRVEditor::mark_style(c.mark, false, false), c.content) << c.mark;
        EXPECT_EQ(TkqRVEditor::mark_style(c.mark, true, false), c.flag) << c.mark;
        EXPECT_EQ(TkqRVEditor::mark_style(c.mark, false, true), c.cell_content) << c.mark;
        EXPECT_EQ(TkqRVEditor::mark_style(c.mark, true, true), c.cell_flag) << c.mark;
    }
}

TEST_F(EditorTest, DerivedListStylesKeepTheirNumbersAcrossRebuilds)
{
    load("  - a\n    - b\n\t  - c");
    const QHash<QString, int> before = editor->ulist_paras();
    ASSERT_EQ(before.size(), 3);
    const int para_of_b = editor->document().item_para_style(2);
    // A copy, because the rebuild below changes the table this style comes from.
    const RtParaStyle old_style = editor->rvs().para_style(para_of_b);
    option().set_font_size(20);
    editor->reset_rvs();
    EXPECT_EQ(editor->ulist_paras(), before);
    // QHash::value gives 0 for a missing key, so a lost or renamed key fails here as well.
    EXPECT_EQ(editor->ulist_paras_level().value(before.value("0#4_4")), 4);
    EXPECT_EQ(editor->rvs().para_style_count(), 58 + 3);
    // Rebuilt from the key: a bigger font hangs further.
    EXPECT_LT(editor->rvs().para_style(para_of_b).first_indent, old_style.first_indent);
    EXPECT_EQ(editor->get_content(), "  - a\n    - b\n\t  - c");
}

TEST_F(EditorTest, ADarkThemeRecolours)
{
    EXPECT_EQ(editor->comment_flag_index(), 0);
    const QColor light_text = editor->rvs().text_style(0).color;
    colors().set_theme_silently(QStringLiteral("dark"));
    editor->theme_changed();
    EXPECT_EQ(editor->comment_flag_index(), 1);
    EXPECT_EQ(editor->rvs().text_style(0).color, tcolor_to_qcolor(colors().editor_text()));
    EXPECT_NE(editor->rvs().text_style(0).color, light_text);
    EXPECT_EQ(editor->color(), tcolor_to_qcolor(colors().editor_background()));
    EXPECT_EQ(editor->heading_flag_color(), tcolor_to_qcolor(colors().editor_flag()));
}

TEST_F(EditorTest, FlagFontsAndTheirMetrics)
{
    EXPECT_TRUE(editor->heading_flag_font().bold());
    EXPECT_EQ(editor->heading_flag_font().pointSizeF(), 8);
    EXPECT_EQ(editor->quote_flag_font().pointSizeF(), 16);
    EXPECT_EQ(editor->code_flag_font().pointSizeF(), 9);
    EXPECT_GT(editor->heading_flag_width()[5], 0);
    EXPECT_GT(editor->heading_flag_height(), 0);
    // Line numbers: half the body size, at least 9.
    option().set_font_size(24);
    editor->reset_rvs();
    EXPECT_EQ(editor->linenumber_font().pointSizeF(), 12);
    // Half of 12 would be 6, so the lower limit of 9 takes over.
    option().set_font_size(12);
    editor->reset_rvs();
    EXPECT_EQ(editor->linenumber_font().pointSizeF(), 9);
}

TEST_F(EditorTest, TheMarginsAreTheNormalOnes)
{
    // QMargins takes left, top, right, bottom. Read-only keeps the left margin and shrinks the
    // other three.
    EXPECT_EQ(editor->margins(), QMargins(40, 110, 110, 220));
    editor->set_read_only(true);
    editor->reset_margins();
    EXPECT_EQ(editor->margins(), QMargins(40, 40, 40, 80));
}

// Uses TEST and not the fixture, so theme_changed() is not called before loading: the styles must
// already be there when load_content() looks them up.
TEST(EditorStylesWithoutTheme, LoadingBeforeThemeChangedWorks)
{
    TkqRVEditor editor(nullptr);
    editor.resize(600, 400);
    editor.load_content(QStringLiteral("# a\n**b**"));
    EXPECT_EQ(editor.get_content(), QStringLiteral("# a\n**b**"));
    EXPECT_EQ(editor.rvs().text_style_count(), 54);
    free_option();
}

} // namespace styles_test
