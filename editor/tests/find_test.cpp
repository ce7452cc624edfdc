// Find and replace in the sheet editor, search results shown as highlights,
// and content offsets turned back into places.

#include "hosted_editor.h"
#include "sheet_pieces.h"

#include "library/ai_objects.h"

#include <QtTest/QTest>

namespace find_test {

using namespace sheet_pieces;

const QString BLOCK_KEY = QStringLiteral("0123456789abcdef0123456789abcdef");

// The answer stands twice in the sheet: as plain text, and inside the AI object below it as the
// assistant's message. The lines before and after give a search for "x" matches outside the block.
QString sheet_with_block(const QString &answer)
{
    TkqDictArray messages;
    auto user = std::make_shared<TkqDict>();
    user->insert(QStringLiteral("role"), QStringLiteral("user"));
    user->insert(QStringLiteral("content"), QStringLiteral("say it"));
    auto assistant = std::make_shared<TkqDict>();
    assistant->insert(QStringLiteral("role"), QStringLiteral("assistant"));
    assistant->insert(QStringLiteral("content"), answer);
    messages << user << assistant;
    return QStringLiteral("x intro\n") + answer + QLatin1Char('\n') +
           ai_object_markup(OBJECT_AI_CONFIRM, BLOCK_KEY, messages) + QStringLiteral("\nafter x");
}

class FindTest : public HostedEditorTest<TkqRVEditor>
{
protected:
    // Counts highlighted pieces, not matches: a range that crosses items is split, so one match
    // over "**two**" adds three.
    int highlight_total() const
    {
        int n = 0;
        for (const auto &list : editor->search_highlights())
            n += int(list.size());
        return n;
    }
    // The highlighted texts, in item order.
    QStringList highlighted() const
    {
        const RtDocument &doc = editor->document();
        QStringList out;
        for (int i = 0; i < doc.item_count(); ++i)
            for (const auto &h : editor->search_highlights().value(i))
                out << doc.item_text(i).mid(h.first, h.second);
        return out;
    }
    // The selection start as an offset in the sheet's source text, unlike the document positions
    // that set_sel_bounds() takes; it is -1 if nothing is filled in.
    int content_caret()
    {
        int start = -1, count = -1;
        bool has = false;
        editor->service_selection(start, count, has);
        return start;
    }
};

TEST_F(FindTest, SearchesSelectTheMatch)
{
    struct Case {
        const char *name;
        QString marked;
        bool down_from_start;
        QString text;
        bool found;
        QString after;
    };
    // In these texts ‸ is the caret and ⟦ ⟧ enclose the selection, both in what is loaded and in
    // what now() gives back. The search for "a**b" shows that markup characters are part of the
    // searched text.
    const Case cases[] = {
        {"case ignored", "‸x ABC y", true, "abc", true, "x ⟦ABC⟧ y"},
        {"across a bold mark", "‸xa**b**c", true, "a**b", true, "x⟦a**b⟧**c"},
        {"from the end upwards", "‸ab ab", false, "AB", true, "ab ⟦ab⟧"},
        {"nothing found keeps the caret", "a‸b", true, "zz", false, "a‸b"},
    };
    for (const Case &c : cases) {
        load(c.marked);
        const bool found = c.down_from_start ? editor->find_start(c.text) : editor->find_end(c.text);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(now(), c.after) << c.name;
    }
}

TEST_F(FindTest, NextAndPriorWrapAndReportIt)
{
    load("ab x ⟦ab⟧");
    // False here means that the search had to wrap, not that it failed: from the second "ab" it
    // comes round to the first and selects it all the same. The next call finds its match ahead
    // and returns true.
    EXPECT_FALSE(editor->find_next("ab"));
    EXPECT_EQ(now(), "⟦ab⟧ x ab");
    EXPECT_TRUE(editor->find_next("ab"));
    EXPECT_EQ(now(), "ab x ⟦ab⟧");

    load("⟦ab⟧ x ab");
    EXPECT_FALSE(editor->find_prior("ab"));
    EXPECT_EQ(now(), "ab x ⟦ab⟧");
}

TEST_F(FindTest, FindsInTableCellsAndAfterThem)
{
    // The match in the header row, second column, opens that cell for editing; the next one lies
    // in the line after the table, so the search must leave the cell again.
    load("‸a\n" + table({{"h", "key"}, {"c", "d"}}) + "\nkey");
    ASSERT_TRUE(editor->find_start("KEY"));
    int t = -1, r = -1, c = -1;
    ASSERT_TRUE(editor->edited_cell(t, r, c));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(editor->selected_text(), "key");
    EXPECT_TRUE(editor->find_next("key"));
    EXPECT_FALSE(editor->edited_cell(t, r, c));
    EXPECT_EQ(editor->selected_text(), "key");
}

TEST_F(FindTest, ReplaceSearchesFirstWhenTheSelectionIsNoMatch)
{
    // Nothing is selected, so the first call looks for a match, replaces it and selects the next.
    // The second replaces that selection and finds no more, leaving a bare caret; the third has
    // nothing to replace and returns false.
    load("x‸ ab ab");
    EXPECT_TRUE(editor->replace("ab", "cd"));
    EXPECT_EQ(now(), "x cd ⟦ab⟧");
    EXPECT_TRUE(editor->replace("ab", "cd"));
    EXPECT_EQ(now(), "x cd cd‸");
    EXPECT_FALSE(editor->replace("ab", "cd"));
    EXPECT_EQ(plain(now()), "x cd cd");
    editor->Undo();
    EXPECT_EQ(plain(now()), "x cd ab");
}

TEST_F(FindTest, ReplaceInACellRebuildsTheTableAndMovesOn)
{
    load("‸" + table({{"h", "x x"}, {"x", "d"}}) + "\nx");
    ASSERT_TRUE(editor->find_start("x"));
    EXPECT_TRUE(editor->replace("x", "yy"));
    EXPECT_EQ(editor->get_content(), table({{"h", "yy x"}, {"x", "d"}}) + "\nx");
    // The next match is selected once the queued search has run.
    QCoreApplication::processEvents();
    int t = -1, r = -1, c = -1;
    ASSERT_TRUE(editor->edited_cell(t, r, c));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 1);
    EXPECT_TRUE(editor->replace("x", "yy"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->edited_cell(t, r, c));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(editor->get_content(), table({{"h", "yy yy"}, {"x", "d"}}) + "\nx");
}

TEST_F(FindTest, TheQueuedSearchGivesWayToAChange)
{
    load("‸" + table({{"h", "x"}, {"x", "d"}}) + "\nend");
    ASSERT_TRUE(editor->find_start("x"));
    ASSERT_TRUE(editor->replace("x", "y"));
    // The caret moves to the end of the document and text goes in while the search is still
    // queued. Had the search run anyway, a cell would be open and the caret gone from behind the
    // "!".
    editor->set_sel_bounds(editor->get_last_pos(), editor->get_last_pos());
    editor->InsertTextW("!");
    QCoreApplication::processEvents();
    int t = -1, r = -1, c = -1;
    EXPECT_FALSE(editor->edited_cell(t, r, c));
    EXPECT_EQ(now(), table({{"h", "y"}, {"x", "d"}}) + "\nend!‸");
}

TEST_F(FindTest, ReplaceAllIsOneUndoStep)
{
    const QString before = "x one\n" + table({{"x", "h"}, {"b", "ax"}}) + "\ntwo x\n- three **x**";
    const QString after = "y one\n" + table({{"y", "h"}, {"b", "ay"}}) + "\ntwo y\n- three **y**";
    load(before + "‸");
    // One in the first line, two in table cells, one in "two x" and the bold one make five; the
    // capital X shows that case is ignored.
    EXPECT_EQ(editor->replace_all("X", "y"), 5);
    EXPECT_EQ(editor->get_content(), after);
    editor->Undo();
    EXPECT_EQ(editor->get_content(), before);
    editor->Redo();
    EXPECT_EQ(editor->get_content(), after);
    // A single replacement stays a step of its own, however quickly the
    // next one follows.
    editor->Undo();
    editor->set_sel_bounds(1, 1);
    // The first call changes "x one", the second the table's first cell, so one undo must bring
    // back just the cell.
    EXPECT_TRUE(editor->replace("x", "y"));
    EXPECT_TRUE(editor->replace("x", "y"));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "y one\n" + table({{"x", "h"}, {"b", "ax"}}) + "\ntwo x\n- three **x**");
}

TEST_F(FindTest, ReplaceAllEndsAfterOnePassWhenTheTextGrows)
{
    load("‸a ba\n" + table({{"a", "aa"}, {"c", "d"}}) + "\nab");
    // Two in "a ba", three in the table and one in "ab" make six. Searching the inserted "aa"
    // again would find new matches without end.
    EXPECT_EQ(editor->replace_all("a", "aa"), 6);
    EXPECT_EQ(editor->get_content(), "aa baa\n" + table({{"aa", "aaaa"}, {"c", "d"}}) + "\naab");
}

TEST_F(FindTest, ReplaceAllOpensFoldedListsFirst)
{
    load("‸- a x\n\t- b x\n- c");
    const RtDocument &doc = editor->document();
    editor->fold_list_item(doc.para_first_item(0));
    ASSERT_EQ(editor->folded_count(), 1);
    // Find leaves folds alone; replacing everything does not skip them.
    EXPECT_TRUE(editor->find_start("x"));
    EXPECT_EQ(editor->folded_count(), 1);
    EXPECT_EQ(editor->replace_all("x", "y"), 2);
    EXPECT_EQ(editor->get_content(), "- a y\n\t- b y\n- c");
}

TEST_F(FindTest, AMatchInsideAnAiBlockStays)
{
    const QString sheet = sheet_with_block("x marks the spot");
    load(sheet);
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    // The block's match: refused, nothing written.
    const int block_start = editor->ai_confirms()[0].flag_pos - int(editor->ai_confirms()[0].cur_msg.size());
    // The answer's text ends where flag_pos stands, so stepping back by its length gives the
    // block's first character, the "x" of "x marks the spot".
    editor->set_sel_bounds(block_start, block_start + 1);
    EXPECT_FALSE(editor->replace("x", "y"));
    EXPECT_EQ(editor->get_content(), sheet);
    // Replacing everything passes over it.
    editor->set_sel_bounds(1, 1);
    // Three lines hold an "x", but the one in the block is neither changed nor counted.
    EXPECT_EQ(editor->replace_all("x", "y"), 2);
    EXPECT_EQ(editor->get_content(),
              sheet_with_block("x marks the spot").replace("x intro", "y intro").replace("after x", "after y"));
}

TEST_F(FindTest, RevealedRangesBecomeItemHighlights)
{
    const QString sheet = "one two\nsay **two** more two";
    load(sheet);
    const int first = int(sheet.indexOf("two"));
    const int bold = int(sheet.indexOf("**two**"));
    // The first "two" starts at 4 and the bold piece at 12. The seven characters of the bold range
    // cover three items, the opening marks, the word and the closing marks, so two ranges give
    // four highlights; the caret goes to the first range.
    editor->reveal_search_ranges({{first, 3}, {bold, 7}}, {"two", "**two**"}, false);
    EXPECT_EQ(highlighted(), QStringList({"two", "**", "two", "**"}));
    EXPECT_EQ(content_caret(), first);

    // Stale ranges move to the nearest occurrence.
    editor->reveal_search_ranges({{int(sheet.lastIndexOf("two")) - 2, 3}}, {"two"}, false);
    // The range was given at 23 and the word is at 25; the bold "two" at 14 is farther off.
    EXPECT_EQ(highlighted(), QStringList({"two"}));
    EXPECT_EQ(content_caret(), int(sheet.lastIndexOf("two")));

    // A text that no longer occurs leaves nothing.
    editor->reveal_search_ranges({{0, 4}}, {"gone"}, false);
    EXPECT_EQ(highlight_total(), 0);
}

TEST_F(FindTest, RevealAtTopTakesEveryOccurrenceOnce)
{
    QString sheet;
    for (int i = 0; i < 80; ++i)
        sheet += QStringLiteral("line %1 with a word\n").arg(i);
    load(sheet + "‸end");
    editor->set_vscroll_pos(editor->vscroll_max());
    // Both words match the same places when case is ignored, yet each place is highlighted once:
    // 80 lines, 80 highlights. The view starts at the bottom, so the scroll check depends on the
    // reveal moving it.
    editor->reveal_search_ranges({{0, 4}, {9, 4}}, {"word", "WORD"}, true);
    EXPECT_EQ(highlight_total(), 80);
    EXPECT_EQ(content_caret(), 0);
    EXPECT_EQ(editor->vscroll_pos(), editor->get_should_top_vscrollpos());
}

TEST_F(FindTest, RevealKeepsAtMost2000Ranges)
{
    QStringList words;
    for (int i = 0; i < 2001; ++i)
        words << "ab";
    load(words.join(' '));
    editor->reveal_search_ranges({{0, 2}}, {"ab"}, true);
    EXPECT_EQ(highlight_total(), 2000);
}

TEST_F(FindTest, TheFirstEditClearsHighlights)
{
    load("one two‸");
    editor->reveal_search_ranges({{4, 3}}, {"two"}, false);
    ASSERT_EQ(highlight_total(), 1);
    QTest::keyClick(editor.get(), Qt::Key_X);
    EXPECT_EQ(highlight_total(), 0);
}

TEST_F(FindTest, SourceRangesRoundTripThroughTheServiceSelection)
{
    const QString sheet = "# Head **b** `c`\n> quote\n- a\n\t- hidden " + image() + "\n- b " + link() + " x" +
                          footnote() + "\n" + table({{"h", "c"}, {"1", "2"}}) +
                          "\n%% note\n`` code\n1. one\n---\nend ~~s~~";
    load(sheet);
    const RtDocument &doc = editor->document();
    auto fold = [&] {
        // Folds only when nothing is folded, so the loop below can call it before each offset
        // whether or not the last selection opened the list.
        if (editor->folded_count() == 0)
            editor->fold_list_item(doc.para_first_item(2));
    };
    fold();
    ASSERT_EQ(editor->folded_count(), 1);
    // Where the caret may rest: the places a checked move leaves alone.
    QList<int> offsets;
    for (int pos = 1; pos <= editor->get_last_pos(); ++pos) {
        // With the list open, positions in the hidden line are collected too. A position that the
        // checked set_sel_bounds() moves elsewhere is no resting place and is skipped.
        editor->unfold_all_lists();
        editor->set_sel_bounds(pos, pos, true);
        int s, e;
        bool inv;
        editor->get_sel_bounds(s, e, inv);
        if (s == pos)
            offsets << content_caret();
    }
    ASSERT_GT(offsets.size(), 40);
    for (int o : offsets) {
        fold();
        editor->select_source_range(o, 0);
        EXPECT_EQ(content_caret(), o) << o;
    }
    // An offset past the end is held to the end: size plus 50 comes back as size.
    editor->select_source_range(int(sheet.size()) + 50, 0);
    EXPECT_EQ(content_caret(), int(sheet.size()));
}

} // namespace find_test
