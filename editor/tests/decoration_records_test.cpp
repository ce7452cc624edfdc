// Where refresh_editor puts the margin decorations: mind-map buttons for a
// list run (at its heading when it has one), foldable and folded bullets,
// paragraph numbers, and how far down the document it looks.

#include "decoration_host.h"

#include "library/sheet_text.h"
#include "library/sheet_text_styles.h"
#include "library/table.h"

#include <QtTest/QTest>

namespace decoration_records_test {

struct ButtonCase {
    const char *name;
    QString text;
    std::vector<int> button_paras; // paragraphs whose first item gets a button
};

TEST_F(DecorationTest, MindmapButtonsSitAtTheHeadingOrTheListsFirstItem)
{
    // One blank paragraph still ties a list to its heading, two do not: in "# H\n\n\n- a" the list
    // is paragraph 3 and gets the button itself. Plain text between them cuts the tie as well, and
    // also splits one list into two runs with a button each.
    const std::vector<ButtonCase> cases = {
        {"heading then list", "# H\n- a\n- b", {0}},
        {"heading, blank, list", "# H\n\n- a\n- b", {0}},
        {"list without heading", "text\n- a\n- b", {1}},
        {"second list after a plain paragraph", "# H\n- a\ntext\n- b", {0, 3}},
        {"heading, two blanks, list", "# H\n\n\n- a", {3}},
        {"heading, plain, list", "# H\ntext\n- a", {2}},
    };
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        const auto &buttons = editor->mindmap_btns();
        // Fatal on a mismatch, because the loop below indexes both vectors with the same i.
        ASSERT_EQ(buttons.size(), c.button_paras.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i].item_no, para(c.button_paras[i]));
            EXPECT_EQ(buttons[i].rect.top(), client_top(c.button_paras[i]));
            // Buttons stand in the right margin, 10 pixels past the edge of the text area,
            // whatever paragraph they belong to.
            EXPECT_EQ(buttons[i].rect.left(), editor->width() - editor->margins().right() + 10);
            EXPECT_EQ(buttons[i].rect.width(), editor->decoration_size());
        }
    }
    // Switched off, by the editor or by the option.
    load("# H\n- a");
    // The editor's own switch shows in the records without a refresh here, while a changed option
    // is followed by refresh_editor.
    editor->set_no_show_mindmap_btn(true);
    EXPECT_TRUE(editor->mindmap_btns().empty());
    editor->set_no_show_mindmap_btn(false);
    option().set_show_mindmapbtn(false);
    editor->refresh_editor();
    EXPECT_TRUE(editor->mindmap_btns().empty());
    // Only the buttons are gone: the bullet of "- a" keeps its record.
    EXPECT_EQ(editor->bullets().size(), 1u);
}

TEST_F(DecorationTest, BulletsAreFoldableOnlyWithDeeperChildren)
{
    load("- a\n\t- b\n\t\t- c\n\t- d\n- e");
    ASSERT_EQ(editor->bullets().size(), 5u);
    // What counts is the level of the very next item: c (level 2) is followed by d (level 1), and
    // d by e (level 0), so neither can fold.
    const bool foldable[] = {true, true, false, false, false};
    for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        const TkqBulletRec *b = bullet_of(p);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->foldable, foldable[p]);
        EXPECT_FALSE(b->folded);
        EXPECT_EQ(b->level, p == 0 || p == 4 ? 0 : (p == 2 ? 2 : 1));
        // Each level moves the bullet 40 pixels right, so c at level 2 starts 80 pixels past the
        // left margin.
        EXPECT_EQ(b->rect.left(), editor->margins().left() + 40 * b->level);
        // Centred on a standard line height, counted from the top of the paragraph's first line.
        EXPECT_EQ(b->rect.top(), client_top(p) + (editor->standard_line_height() - editor->decoration_size()) / 2);
    }
    // A bullet's region ends where the next paragraph starts.
    EXPECT_EQ(bullet_of(0)->para_rect.bottom(), client_top(1) - editor->block_offs());
    // The region runs to the editor's full width, across the right margin too.
    EXPECT_EQ(bullet_of(0)->para_rect.right(), editor->width());

    // Folded: its children have no records, it keeps its foldable look.
    editor->fold_list_item(para(0));
    // Folding a hides b, c and d, which leaves the records of a and e. Hidden paragraphs still
    // count in the document, so e remains paragraph 4.
    ASSERT_EQ(editor->bullets().size(), 2u);
    EXPECT_TRUE(bullet_of(0)->folded);
    EXPECT_TRUE(bullet_of(0)->foldable);
    EXPECT_EQ(editor->bullets()[1].item_no, para(4));
}

TEST_F(DecorationTest, AfterAnUndoNoBulletIsFolded)
{
    load("- a\n\t- b\n- c");
    // The caret goes to the end, so the x lands in the last item, outside the list part that is
    // folded next.
    editor->set_sel_bounds(editor->get_last_pos(), editor->get_last_pos());
    editor->insert_text(QStringLiteral("x"));
    editor->fold_list_item(para(0));
    ASSERT_TRUE(bullet_of(0)->folded);
    // A single Undo takes back the typed x although the fold came after it, and b gets its record
    // back, which makes three bullets again.
    editor->Undo();
    for (const TkqBulletRec &b : editor->bullets())
        EXPECT_FALSE(b.folded);
    EXPECT_EQ(editor->bullets().size(), 3u);
    EXPECT_EQ(editor->get_content(), QStringLiteral("- a\n\t- b\n- c"));
}

TEST_F(DecorationTest, ParagraphNumbersSkipBlanksAndCountHiddenStarts)
{
    // An ordered item with leading blanks starts with hidden text.
    load("one\n\ntwo\n  1. three\nfour");
    const RtDocument &doc = editor->document();
    ASSERT_EQ(doc.item_style(para(3)), STYLE_HIDDEN);
    const auto &numbers = editor->linenumbers();
    // The map is keyed by a paragraph's first item. Here "one" is 1, the blank has no entry and
    // uses no number, and "two" is 2. The ordered item uses up 3 without an entry, so "four" is 4.
    EXPECT_EQ(numbers.size(), 3);
    EXPECT_EQ(numbers.value(para(0)).number, 1);
    // Absence has to be asked with contains, since value gives a default record for a missing key.
    EXPECT_FALSE(numbers.contains(para(1)));
    EXPECT_EQ(numbers.value(para(2)).number, 2);
    EXPECT_FALSE(numbers.contains(para(3)));
    EXPECT_EQ(numbers.value(para(4)).number, 4);
    EXPECT_EQ(numbers.value(para(4)).y, client_top(4));
}

TEST_F(DecorationTest, TypedParagraphsAreNumberedAsTheyAppear)
{
    load(QStringLiteral("one"));
    editor->setFocus();
    editor->set_sel_bounds(editor->get_last_pos(), editor->get_last_pos());
    // One character at a time, so the records are updated through every half-typed state. No
    // refresh_editor call follows: the numbers must come from the typing itself.
    const auto type = [&](const QString &text) {
        for (const QChar ch : text)
            QTest::keyClicks(editor.get(), QString(ch));
    };
    QTest::keyClick(editor.get(), Qt::Key_Return);
    type("two");
    QTest::keyClick(editor.get(), Qt::Key_Return);
    QTest::keyClick(editor.get(), Qt::Key_Return);
    type("four");
    ASSERT_EQ(editor->get_content(), QStringLiteral("one\ntwo\n\nfour"));
    const auto &numbers = editor->linenumbers();
    EXPECT_EQ(numbers.value(para(0)).number, 1);
    EXPECT_EQ(numbers.value(para(1)).number, 2);
    EXPECT_FALSE(numbers.contains(para(2)));
    // The blank paragraph 2 uses no number, so paragraph 3 is numbered 3, and "- five" in
    // paragraph 4 gets 4.
    EXPECT_EQ(numbers.value(para(3)).number, 3);
    EXPECT_EQ(numbers.value(para(3)).y, client_top(3));

    // A paragraph typed into a list item gets its bullet at once.
    QTest::keyClick(editor.get(), Qt::Key_Return);
    type("- five");
    ASSERT_NE(bullet_of(4), nullptr);
    EXPECT_EQ(bullet_of(4)->level, 0);
    EXPECT_EQ(editor->linenumbers().value(para(4)).number, 4);
}

TEST_F(DecorationTest, TableButtonsFollowTheOption)
{
    TkqTable t;
    t.set_size(2, 2);
    t.set_cell(0, 0, QStringLiteral("a"));
    // A table is written inline as the prefix, its own text and a closing bracket, here on a line
    // between two plain ones.
    const QString text = QStringLiteral("before\n") + TABLE_PREFIX + t.get_table_text() + QStringLiteral("]\nafter");
    load(text);
    const RtDocument &doc = editor->document();
    // Found by its style, so the test does not depend on how many items the text is split into. It
    // stays -1 when there is no table.
    int table_item = -1;
    for (int i = 0; i < doc.item_count(); ++i)
        if (doc.item_style(i) == rt_item_table)
            table_item = i;
    ASSERT_GE(table_item, 0);
    ASSERT_EQ(editor->table_btns().size(), 1u);
    EXPECT_EQ(editor->table_btns()[0].item_no, table_item);
    option().set_show_tablebtn(false);
    editor->refresh_editor();
    EXPECT_TRUE(editor->table_btns().empty());
}

TEST_F(DecorationTest, ALongSheetGetsRecordsForTheVisibleParagraphsPlusOne)
{
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines << QStringLiteral("- item %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    const RtDocument &doc = editor->document();
    const int first = doc.para_of_item(editor->first_visible_item());
    const int last = doc.para_of_item(editor->last_visible_item());
    // Both ends count, and one paragraph below the view is added: with 0 to 29 visible, 31 records
    // are expected.
    const int expected = last - first + 1 + 1;
    EXPECT_EQ(int(editor->bullets().size()), expected);
    EXPECT_EQ(editor->linenumbers().size(), expected);
    // All 20000 items form one run, so there is one button however long the list is.
    EXPECT_EQ(editor->mindmap_btns().size(), 1u);

    // Further down, paragraphs above the view are only counted.
    editor->set_vscroll_pos(doc.para_top(10000));
    const int top_para = doc.para_of_item(editor->first_visible_item());
    // One past the last visible paragraph, so that end_para - top_para + 1 covers the extra record
    // too.
    const int end_para = doc.para_of_item(editor->last_visible_item()) + 1;
    ASSERT_GT(top_para, 9000);
    EXPECT_EQ(int(editor->bullets().size()), end_para - top_para + 1);
    // No paragraph here is blank, so paragraph p carries number p + 1.
    EXPECT_EQ(editor->linenumbers().value(para(top_para)).number, top_para + 1);
    EXPECT_EQ(editor->linenumbers().value(para(end_para)).number, end_para + 1);
    // The run is open from the first paragraph in view: its button is there.
    ASSERT_EQ(editor->mindmap_btns().size(), 1u);
    EXPECT_EQ(editor->mindmap_btns()[0].item_no, para(top_para));
}

// A list scrolled under its heading keeps its button at the heading, above
// the view.
TEST_F(DecorationTest, AListScrolledPastItsHeadingKeepsTheButtonThere)
{
    QStringList lines{QStringLiteral("# H")};
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("- item %1").arg(i);
    load(lines.join(QLatin1Char('\n')));
    const RtDocument &doc = editor->document();
    // Puts the first list item at the top of the view, which leaves the heading just above it.
    editor->set_vscroll_pos(doc.para_top(1));
    ASSERT_GT(doc.para_of_item(editor->first_visible_item()), 0);
    ASSERT_EQ(editor->mindmap_btns().size(), 1u);
    EXPECT_EQ(editor->mindmap_btns()[0].item_no, para(0));
    EXPECT_EQ(editor->mindmap_btns()[0].rect.top(), client_top(0));
    EXPECT_LT(editor->mindmap_btns()[0].rect.top(), 0);
}

// The number of the first paragraph in view, counted the plain way: every
// paragraph above it that shows and is not blank.
int number_counted_from_the_start(const TkqRVEditor &editor, int top_para)
{
    const RtDocument &doc = editor.document();
    // Starts at 1 because the result is the number of top_para itself, which therefore has to be a
    // paragraph that gets a number.
    int n = 1;
    for (int p = 0; p < top_para; ++p) {
        const int first = doc.para_first_item(p);
        // Blank means a single item of normal style with no text. A paragraph that starts with
        // hidden text fails this test and is counted.
        const bool blank =
            first == doc.para_last_item(p) && doc.item_style(first) == STYLE_NORMAL && doc.item_text(first).isEmpty();
        // A paragraph folded away has no lines and takes no number.
        n += doc.line_count(p) > 0 && !blank ? 1 : 0;
    }
    return n;
}

TEST_F(DecorationTest, NumbersInViewFollowEditsAboveIt)
{
    // The first matching rule wins: 150 is both 7 * 21 + 3 and a multiple of 50, and becomes a
    // blank. Item 5 is followed by the deeper sub 6, which is what the fold below relies on.
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << (i % 7 == 3    ? QString()
                  : i % 50 == 0 ? QStringLiteral("# part %1").arg(i)
                  : i % 3 == 0  ? QStringLiteral("\t- sub %1").arg(i)
                                : QStringLiteral("- item %1").arg(i));
    load(lines.join(QLatin1Char('\n')));
    RtDocument &doc = editor->document();
    const int view_top = doc.para_top(2000);
    // Goes to the same height each time, though edits may have moved another paragraph there, so
    // the top paragraph is read anew. A fatal assertion in here leaves only the lambda, and the
    // later steps still run.
    const auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        editor->set_vscroll_pos(view_top);
        const int top_para = doc.para_of_item(editor->first_visible_item());
        ASSERT_GT(top_para, 1000);
        int p = top_para;
        // The top paragraph can be a blank one without an entry, so the first numbered paragraph
        // from there on is compared.
        while (!editor->linenumbers().contains(para(p)))
            ++p;
        EXPECT_EQ(editor->linenumbers().value(para(p)).number, number_counted_from_the_start(*editor, p));
    };
    check("loaded");
    // A paragraph above the view emptied, then a new one there.
    editor->set_sel_bounds(editor->item_to_pos(para(11), 1), editor->item_to_pos(para(12), 1) - 1);
    editor->DeleteSelection(false);
    ASSERT_TRUE(doc.item_text(para(11)).isEmpty());
    check("emptied");
    editor->set_sel_bounds(editor->item_to_pos(para(20), 1), editor->item_to_pos(para(20), 1));
    editor->insert_text(QStringLiteral("\nnew"));
    check("inserted");
    // A list folded above the view, then undone.
    editor->fold_list_item(para(5));
    // Makes sure that the fold really hid a paragraph, or the next check would prove nothing new.
    ASSERT_EQ(doc.line_count(6), 0);
    check("folded");
    editor->Undo();
    check("undone");
    // Scrolled up and down again: the count moves with the view.
    editor->set_vscroll_pos(doc.para_top(500));
    check("scrolled back");
}

TEST_F(DecorationTest, LoadingASheetReplacesTheFormerRecords)
{
    load(QStringLiteral("- a\n\t- b\n- c"));
    ASSERT_EQ(editor->bullets().size(), 3u);
    // Calls load_content directly, without the refresh that load adds, so loading alone has to
    // rebuild the records.
    editor->load_content(QStringLiteral("plain\n# H\n- x"));
    ASSERT_EQ(editor->bullets().size(), 1u);
    EXPECT_EQ(editor->bullets()[0].item_no, para(2));
    EXPECT_EQ(editor->mindmap_btns()[0].item_no, para(1));
}

TEST_F(DecorationTest, NothingWithoutAHost)
{
    // The same text gives a bullet while a host is set, so the empty records come from its
    // absence.
    editor->set_delegate(nullptr);
    editor->load_content(QStringLiteral("# H\n- a"));
    editor->refresh_editor();
    EXPECT_TRUE(editor->bullets().empty());
    EXPECT_TRUE(editor->linenumbers().isEmpty());
}

} // namespace decoration_records_test
