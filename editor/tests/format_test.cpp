// The formatting commands on sheets with the caret or selection written in:
// the sheet after the command and after one Undo, and the date menu.

#include "hosted_editor.h"
#include "sheet_pieces.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include <functional>

namespace format_test {

// Runs the editor's formatting commands on small sheets that have the caret or selection written
// into the text, and compares text and marks afterwards. Table rows go through run(), which loads
// the sheet, moves the undo clock, calls the command, reads the sheet back and then checks that
// one Undo restores the text. Cases that don't fit a row, such as calls that must change nothing
// or the date menu, drive the editor directly. The fixture supplies the editor, and its undo clock
// stands still unless a test moves it.
struct CommandRow {
    const char *name;
    QString before;
    std::function<void(TkqRVEditor &)> command;
    QString after;
};

class FormatTest : public HostedEditorTest<WatchedEditor>
{
protected:
    // The command, the sheet after it, and one Undo back to the start.
    void run(const CommandRow &row)
    {
        SCOPED_TRACE(row.name);
        load(row.before);
        // The undo clock advances only by hand, so ten seconds pass here between loading the sheet
        // and the command.
        clock_ms += 10000;
        row.command(*editor);
        EXPECT_EQ(now(), row.after);
        editor->Undo();
        // Compared without marks, so where Undo leaves the caret is not checked. A command that
        // recorded two steps would be only half undone here and fail.
        EXPECT_EQ(editor->get_content(), plain(row.before));
    }
};

TEST_F(FormatTest, InlineMarks)
{
    const QString img = sheet_pieces::image();
    auto strong = [](TkqRVEditor &e) { e.strong(); };
    // With a picture in the selection the pair closes before it and opens again after it, and the
    // selection then starts inside the first pair and ends inside the second. Over three
    // paragraphs only the first is marked and the selection shrinks to it. The row that changes
    // nothing still goes through Undo in run(), which must then leave the loaded text alone.
    const CommandRow rows[] = {
        {"wrap", "a ⟦bold⟧ c", strong, "a **⟦bold⟧** c"},
        {"inner text of a bold run unbolded", "a **⟦bold⟧** c", strong, "a ⟦bold⟧ c"},
        {"an image splits the wrap", "⟦ab" + img + "cd⟧", strong, "**⟦ab**" + img + "**cd⟧**"},
        {"only objects: nothing", "a ⟦" + img + "⟧", strong, "a ⟦" + img + "⟧"},
        {"three paragraphs, the first wrapped", "x⟦one\ntwo\nthree⟧", strong, "x**⟦one⟧**\ntwo\nthree"},
        {"empty pair at the caret", "ab‸", strong, "ab**‸**"},
        {"italic", "a ⟦it⟧", [](TkqRVEditor &e) { e.emphasis(); }, "a *⟦it⟧*"},
        {"inline code", "a ⟦x⟧", [](TkqRVEditor &e) { e.code(); }, "a `⟦x⟧`"},
        {"comment", "a ⟦x⟧", [](TkqRVEditor &e) { e.comment(); }, "a ++⟦x⟧++"},
        {"highlight", "a ⟦x⟧", [](TkqRVEditor &e) { e.marked(); }, "a ::⟦x⟧::"},
        {"deleted", "a ⟦x⟧", [](TkqRVEditor &e) { e.markup_delete(); }, "a ~~⟦x⟧~~"},
        {"empty italic pair", "ab‸", [](TkqRVEditor &e) { e.emphasis(); }, "ab*‸*"},
        {"empty code pair", "ab‸", [](TkqRVEditor &e) { e.code(); }, "ab`‸`"},
        {"empty highlight pair", "ab‸", [](TkqRVEditor &e) { e.marked(); }, "ab::‸::"},
    };
    for (const CommandRow &row : rows)
        run(row);
}

TEST_F(FormatTest, AnEmptyPairGoesOutAgain)
{
    struct Case {
        std::function<void(TkqRVEditor &)> command;
        // Opening and closing mark together: "****" is two stars on each side of the caret, "**"
        // is one on each side.
        QString pair;
    };
    const Case cases[] = {
        {[](TkqRVEditor &e) { e.strong(); }, QStringLiteral("****")},
        {[](TkqRVEditor &e) { e.emphasis(); }, QStringLiteral("**")},
        {[](TkqRVEditor &e) { e.code(); }, QStringLiteral("``")},
        {[](TkqRVEditor &e) { e.comment(); }, QStringLiteral("++++")},
        {[](TkqRVEditor &e) { e.marked(); }, QStringLiteral("::::")},
        {[](TkqRVEditor &e) { e.markup_delete(); }, QStringLiteral("~~~~")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pair.toStdString());
        load(QStringLiteral("ab‸ cd"));
        c.command(*editor);
        // Stops the test if the pair did not go in, since the second call would then insert it
        // rather than take it out.
        ASSERT_EQ(editor->get_content(), QStringLiteral("ab") + c.pair + QStringLiteral(" cd"));
        // Relies on the first call having left the caret between the two marks.
        c.command(*editor);
        EXPECT_EQ(now(), QStringLiteral("ab‸ cd"));
    }
}

TEST_F(FormatTest, BlockPrefixes)
{
    // The list commands collapse the selection to a caret behind the first marker, while heading
    // keeps it on the same letter. Turning "1. a" into a bullet gives "-  a": the new marker
    // brings its own blank and the one after the number stays. A heading over a divider replaces
    // the dashes, and over another heading it replaces the old level.
    const CommandRow rows[] = {
        {"olist numbers 1, 2, 3", "intro\n⟦a\nb\nc⟧", [](TkqRVEditor &e) { e.olist(); }, "intro\n1. ‸a\n2. b\n3. c"},
        {"olist at the document start", "⟦a\nb⟧", [](TkqRVEditor &e) { e.olist(); }, "1. ‸a\n2. b"},
        {"ulist on an ordered item leaves two spaces", "1. ‸a", [](TkqRVEditor &e) { e.ulist(); }, "-  ‸a"},
        {"heading on a divider", "---‸", [](TkqRVEditor &e) { e.heading(2); }, "## ‸"},
        {"heading on a heading", "# T‸", [](TkqRVEditor &e) { e.heading(3); }, "### T‸"},
        {"heading on plain text", "a⟦b⟧c", [](TkqRVEditor &e) { e.heading(1); }, "# a⟦b⟧c"},
        {"code block", "a‸", [](TkqRVEditor &e) { e.codeblock(); }, "`` a‸"},
        {"comment block over a quote", "> a‸", [](TkqRVEditor &e) { e.commentblock(); }, "%% a‸"},
    };
    for (const CommandRow &row : rows)
        run(row);

    // The same marker again changes nothing and leaves no undo step.
    for (const QString &before : {QStringLiteral("> q‸"), QStringLiteral("## t‸")}) {
        SCOPED_TRACE(before.toStdString());
        load(before);
        // Counted after the load, so that only steps added by the command can make a difference.
        const int steps = editor->undo_lists().count(RtUndoListKind::undo);
        if (before.startsWith(QLatin1Char('>')))
            editor->quoteblock();
        else
            editor->heading(2);
        EXPECT_EQ(now(), before);
        // The text alone could not tell an untouched marker from one replaced by itself; the step
        // count can.
        EXPECT_EQ(editor->undo_lists().count(RtUndoListKind::undo), steps);
    }
    load(QStringLiteral("a‸"));
    // Levels 7 and 0 are no heading levels and leave the paragraph as it is.
    editor->heading(7);
    editor->heading(0);
    EXPECT_EQ(now(), QStringLiteral("a‸"));
}

TEST_F(FormatTest, DividerEscapeAndClearing)
{
    // The divider goes in after the caret's whole paragraph, never splitting it: "a‸b" becomes
    // "ab", then the dashes, with the caret at the start of what follows. Clearing works on the
    // selected text only, so in "x **ab⟦cd**⟧ e" the closing stars go and the opening ones stay.
    // clear_para_markup needs no selection: it strips the whole paragraph and puts the caret at
    // its end.
    const CommandRow rows[] = {
        {"divider at the end", "a‸", [](TkqRVEditor &e) { e.divider(); }, "a\n---\n‸"},
        {"divider mid-sheet", "a‸b\nc", [](TkqRVEditor &e) { e.divider(); }, "ab\n---\n‸c"},
        {"divider collapses a selection", "⟦a⟧b\nc", [](TkqRVEditor &e) { e.divider(); }, "ab\n---\n‸c"},
        {"escape replaces the selection", "a⟦b⟧c", [](TkqRVEditor &e) { e.escape(); }, "a\\‸c"},
        {"clear keeps an opening mark before the selection",
         "x **ab⟦cd**⟧ e",
         [](TkqRVEditor &e) { e.clear_markup(); },
         "x **ab⟦cd⟧ e"},
        {"clear over paragraphs", "⟦## T\n- *i*⟧", [](TkqRVEditor &e) { e.clear_markup(); }, "⟦T\ni⟧"},
        {"clear a divider", "---‸", [](TkqRVEditor &e) { e.clear_markup(); }, "‸"},
        {"clear a list marker", "\t- a‸", [](TkqRVEditor &e) { e.clear_markup(); }, "a‸"},
        {"clear a paragraph", "## **T**i‸tle", [](TkqRVEditor &e) { e.clear_para_markup(); }, "Title‸"},
    };
    for (const CommandRow &row : rows)
        run(row);

    load(QStringLiteral("plain‸"));
    editor->clear_markup();
    EXPECT_EQ(now(), QStringLiteral("plain‸"));
}

TEST_F(FormatTest, ContainsBlock)
{
    // Counting each character and paragraph break as one position, the quote starts at 6 and the
    // code paragraph at 20. The range 16 to 20 stops exactly where the code begins and does not
    // count it; 16 to 25 reaches into it.
    load(QStringLiteral("plain\n> quote\nplain\n`` code\n%% note"));
    EXPECT_FALSE(editor->contains_block(1, 5));
    EXPECT_TRUE(editor->contains_block(1, 9));
    EXPECT_FALSE(editor->contains_block(16, 20));
    EXPECT_TRUE(editor->contains_block(16, 25));
    EXPECT_TRUE(editor->contains_block(editor->get_last_pos() - 1, editor->get_last_pos()));
}

TEST_F(FormatTest, CommandsDoNothingWhenDisabled)
{
    load(QStringLiteral("a⟦b⟧c"));
    // Disabled only after loading, with a selection in place, so that each command would have
    // something to work on.
    editor->SetEnabled(false);
    editor->strong();
    editor->olist();
    editor->divider();
    editor->escape();
    editor->clear_markup();
    EXPECT_EQ(editor->get_content(), QStringLiteral("abc"));
}

TEST_F(FormatTest, DateCaptionsFollowTheLocale)
{
    // Day and month are single digits and differ, which shows both their order and their padding:
    // 3/7/26 against 07.03.26.
    const QDateTime when(QDate(2026, 3, 7), QTime(14, 5));
    struct Case {
        QLocale locale;
        QString long_date_part;
        QString short_date;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("March 7, 2026"), QStringLiteral("3/7/26")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("7. März 2026"), QStringLiteral("07.03.26")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const QStringList captions = TkqRVEditor::date_captions(when, c.locale);
        ASSERT_EQ(captions.size(), 4);
        // Only a part of the long form is looked for, so the text around it may vary.
        EXPECT_TRUE(captions[0].contains(c.long_date_part)) << captions[0].toStdString();
        EXPECT_EQ(captions[1], c.short_date);
        // The third caption is the second and fourth joined by a blank, in German "07.03.26
        // 14:05".
        EXPECT_EQ(captions[2], captions[1] + QLatin1Char(' ') + captions[3]);
        EXPECT_EQ(captions[3], c.locale.toString(QTime(14, 5), QLocale::ShortFormat));
        EXPECT_NE(captions[0], captions[1]);
    }
}

TEST_F(FormatTest, ADateMenuEntryIsInsertedAsOneStep)
{
    load(QStringLiteral("on ⟦x⟧!"));
    QMenu *menu = editor->date_menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 4);
    // The captions are now's; a day may turn meanwhile.
    const auto today = [] { return TkqRVEditor::date_captions(QDateTime::currentDateTime(), QLocale::system()); };
    const QStringList before = today();
    // Refreshes the captions without opening the menu. The second entry is a date without a time,
    // so it can differ from the earlier list only if midnight passes.
    emit menu->aboutToShow();
    EXPECT_TRUE(menu->actions()[1]->text() == before[1] || menu->actions()[1]->text() == today()[1]);
    QAction *entry = menu->actions()[1];
    clock_ms += 10000;
    entry->trigger();
    // What goes into the sheet is the entry's data, not its caption, and it replaces the selected
    // x.
    EXPECT_EQ(now(), QStringLiteral("on ") + entry->data().toString() + QStringLiteral("‸!"));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("on x!"));

    // Shown below the caret, with its captions made afresh.
    menu->actions()[0]->setText(QString());
    editor->show();
    editor->insert_date();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(menu->actions()[0]->text().isEmpty());
    EXPECT_TRUE(menu->actions()[0]->text() == before[0] || menu->actions()[0]->text() == today()[0]);
    // The menu's position is in screen coordinates, so the caret's has to be mapped before they
    // are compared.
    EXPECT_GT(menu->pos().y(), editor->mapToGlobal(editor->caret_rect().topLeft()).y());
    menu->hide();
}

TEST_F(FormatTest, TheDateMenuOpensOnItsFirstEntrySoReturnTakesIt)
{
    load(QStringLiteral("on ⟦x⟧!"));
    editor->show();
    editor->insert_date();
    QMenu *menu = editor->date_menu();
    ASSERT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->activeAction(), menu->actions().value(0));
    // Read after the menu has opened, because opening makes the entries afresh, and before Return
    // closes it.
    const QString first = menu->actions()[0]->data().toString();
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(now(), QStringLiteral("on ") + first + QStringLiteral("‸!"));
}

} // namespace format_test
