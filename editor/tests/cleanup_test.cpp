// The sheet clean-up: each switch alone, before and after, the parts it
// must leave alone, table cells, and one undo for the whole of it.

#include "hosted_editor.h"
#include "sheet_pieces.h"

#include "editor/sheet_cleanup.h"
#include "library/ai_objects.h"

#include <QtGui/QGuiApplication>

namespace cleanup_test {

using namespace sheet_pieces;

// These tests run the sheet clean-up and compare the content it leaves behind. The table-driven
// ones load a sheet, turn on the one pass a Switch value picks and read the result back; the later
// ones call format_sheet themselves to check undo, pending answers and a disabled editor. The last
// test needs no editor and calls the functions that work on pieces and cell text. The number
// behind a Switch value shows up in failure messages, while run picks the pass by comparing names.
enum Switch { spaces_out, blank_out, blank_in, spaces_in, indent, fullwidth };

class CleanupTest : public HostedEditorTest<TkqRVEditor>
{
protected:
    // Loads the sheet afresh on each call, so no case builds on the result of the one before. One
    // of the six comparisons is true: blank_in gives format_sheet(false, false, true, false,
    // false, false).
    QString run(const QString &sheet, Switch which)
    {
        load(sheet);
        // The flags are plain bools told apart by position, so two swapped lines would still
        // compile and run the wrong pass.
        editor->format_sheet(which == spaces_out,
                             which == blank_out,
                             which == blank_in,
                             which == spaces_in,
                             which == indent,
                             which == fullwidth);
        return editor->get_content();
    }
};

struct Case {
    Switch which;
    QString before;
    QString after;
};

// Googletest finds this through the namespace of Case, so it has to stay in that namespace for
// PrintToString to use it.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << "switch " << int(c.which) << ": \"" << c.before.toStdString() << "\"";
}

TEST_F(CleanupTest, EachSwitchAlone)
{
    // Several pairs mark a border. "end " loses its last space but "end. " keeps it. Removing
    // blank lines takes the empty paragraph, quote and comment line but leaves the empty code line
    // and the final break. Adding them gives a quote an empty line with its own "> " mark, while
    // neighbouring list items stay together.
    const Case cases[] = {
        {spaces_out, "a  b", "a b"},
        {spaces_out, "a, b", "a, b"},
        {spaces_out, "中 文", "中文"},
        {spaces_out, "end ", "end"},
        {spaces_out, "end. ", "end. "},
        {spaces_out, "中 a ( b ) c", "中a(b)c"},
        {spaces_out, "a …… b", "a…… b"},
        {spaces_out, "**a** b", "**a** b"}, // across a mark
        // An object stands like a word: one space beside it stays, runs
        // shrink, and spaces touching CJK go.
        {spaces_out, "Visit " + link() + " now.", "Visit " + link() + " now."},
        {spaces_out,
         "Note " + footnote() + " here " + image() + " x",
         "Note " + footnote() + " here " + image() + " x"},
        {spaces_out, "a  " + link() + "   " + footnote() + "  b", "a " + link() + " " + footnote() + " b"},
        {spaces_out, "中 " + link() + " 文", "中" + link() + "文"},
        {spaces_out, "(" + link() + " )", "(" + link() + ")"},
        {blank_out, "a\n\n> \n%% \n`` \nb\n", "a\n`` \nb\n"},
        {blank_out, "\na", "a"},
        {blank_in, "> a\n> b", "> a\n> \n> b"},
        {blank_in, "%% a\n%% b", "%% a\n%% \n%% b"},
        {blank_in, "- a\n- b", "- a\n- b"},
        {blank_in, "1. a\n2. b", "1. a\n2. b"},
        {blank_in, "# H\n- a", "# H\n\n- a"},
        {blank_in, "a\n\nb", "a\n\nb"},
        {spaces_in, "中文abc", "中文 abc"},
        {spaces_in, "中文123", "中文123"},
        {spaces_in, "abc中文，x", "abc 中文，x"},
        {indent, "a\n# H\n\nb", "\u3000\u3000a\n# H\n\n\u3000\u3000b"},
        {fullwidth, "\"hi\"", "“hi”"},
        {fullwidth, "don't", "don’t"},
        {fullwidth, "'x'", "‘x’"},
        {fullwidth, "5\" x", "5″ x"},
        {fullwidth, "12:30", "12:30"},
        {fullwidth, "3.5", "3.5"},
        {fullwidth, "a...", "a……"},
        {fullwidth, "a--b", "a——b"},
        {fullwidth, "end.", "end。"},
        {fullwidth, "a, b? (c) :) 3!", "a， b？ （c） :) 3!"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.before, c.which), c.after) << ::testing::PrintToString(c);
}

TEST_F(CleanupTest, CodeUrlsAndMarksStayInEveryPass)
{
    const QString kept = "`a  ,b.` https://x.org/a--b.c\n`` x  ,  y...\n" + image() + "\n---";
    for (Switch which : {spaces_out, blank_out, spaces_in, fullwidth}) {
        const QString after = run(kept, which);
        // The comparison stops after the image, so the last line of the sheet is not checked here.
        // Indenting is not in the loop: it puts two wide spaces before a paragraph, and startsWith
        // would fail.
        EXPECT_TRUE(after.startsWith("`a  ,b.` https://x.org/a--b.c\n`` x  ,  y...\n" + image()))
            << int(which) << after.toStdString();
    }
}

TEST_F(CleanupTest, TableCellsAreProcessedAndTrimmed)
{
    const QString before = table({{" a  b ", "x"}, {"中 文", "`c  d` e."}});
    EXPECT_EQ(run(before, spaces_out), table({{"a b", "x"}, {"中文", "`c  d` e."}}));
    EXPECT_EQ(run(table({{"h"}, {"see  " + link() + " now"}}), spaces_out), table({{"h"}, {"see " + link() + " now"}}));
    // The outer spaces of " a  b " go in this pass too, while the two inner ones stay. Trimming a
    // cell therefore does not depend on the space switch.
    EXPECT_EQ(run(before, fullwidth), table({{"a  b", "x"}, {"中 文", "`c  d` e。"}}));
    // An empty line above a table goes at the end of the line before it.
    EXPECT_EQ(run("a\n" + table({{"h"}, {"1"}}), blank_in), "a\n\n" + table({{"h"}, {"1"}}));
}

TEST_F(CleanupTest, OneUndoRestoresTheSheet)
{
    const QString before = "a  b\n\n\n> x\n> y\n中文abc \"q\"\n" + table({{" a ", "b"}, {"c", "d"}}) + "\nend...";
    load(before);
    editor->format_sheet(true, true, true, true, true, true);
    // Without this check, a clean-up that changed nothing could still pass the comparison after
    // Undo.
    EXPECT_NE(editor->get_content(), before);
    // A single call must be enough. If each pass made its own undo step, the sheet would come back
    // only partly restored.
    editor->Undo();
    EXPECT_EQ(editor->get_content(), before);
}

TEST_F(CleanupTest, PendingAiAnswersAreKeptFirst)
{
    TkqDictArray messages;
    auto assistant = std::make_shared<TkqDict>();
    assistant->insert(QStringLiteral("role"), QStringLiteral("assistant"));
    assistant->insert(QStringLiteral("content"), QStringLiteral("an  answer"));
    messages << assistant;
    load("intro\nan  answer\n" + ai_object_markup(OBJECT_AI_CONFIRM, QString(32, 'a'), messages) + "\nafter");
    // If the object were not recognised as a pending answer, the rest would test ordinary text, so
    // the test stops here.
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    editor->format_sheet(true, false, false, false, false, false);
    // The object's line is gone and the answer, now plain sheet text, has been through the pass:
    // "an  answer" became "an answer".
    EXPECT_EQ(editor->get_content(), "intro\nan answer\nafter");
    // A null override cursor means that any busy cursor set on the way was restored.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(CleanupTest, ADisabledEditorIsLeftAsItIs)
{
    load("a  b");
    editor->SetEnabled(false);
    editor->format_sheet(true, true, true, true, true, true);
    EXPECT_EQ(editor->get_content(), "a  b");
    // Leaving early must not leave a busy cursor behind either.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(CleanupTest, PureLinePieces)
{
    // In a paragraph a mark at its start is a neighbour; inside, it is not.
    std::vector<TkqCleanPiece> pieces = {{"- ", TkqCleanPiece::Kind::mark},
                                         {" a", TkqCleanPiece::Kind::unit},
                                         {"**", TkqCleanPiece::Kind::mark},
                                         {" b", TkqCleanPiece::Kind::unit}};
    // The pieces are edited in place, so indexes 1 and 3 still name the two units afterwards. " b"
    // keeps its space because its neighbour, seen through the "**", is the word "a".
    clean_pieces(pieces, false, TkqCleanPass::remove_spaces);
    EXPECT_EQ(pieces[1].text, "a");
    EXPECT_EQ(pieces[3].text, " b");
    // Each line of a cell is trimmed by itself and the break between them survives.
    EXPECT_EQ(clean_cell_text(" x  y \n z ", TkqCleanPass::remove_spaces), "x y\nz");
}

} // namespace cleanup_test
