/*
 * Sends key events, input-method events and clipboard pastes to an RtView and checks the document
 * text and the undo count that result. Except for the single-line test, which makes a field of its
 * own, the tests start from the fixture's two paragraphs, "one two" and "three four", held as
 * three items because "two" has its own style. They place the selection with at(item, offset),
 * whose offsets start at 1, then compare text_of(doc). Steps within a test build on one another,
 * so an expected text depends on the input sent before it.
 */
#include "editing_fixture.h"
#include "input_fixture.h"
#include "platform/richview/spelling.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>

// Its own namespace: the tests of a folder share translation units.
namespace typing_test {

using namespace rt_test;

class RtTyping : public testing::Test
{
protected:
    // The view is given only a raw pointer to this table, so the table is declared before the view
    // and destroyed after it.
    std::unique_ptr<RtStyleTable> styles = make_styles();
    RtView view;
    RtDocument &doc = view.document();
    void SetUp() override
    {
        view.set_style_table(styles.get());
        view.resize(400, 200);
        doc.add_text("one ", plain, normal);
        // Without a paragraph style an item continues the current paragraph, so items 0 and 1
        // share the first one and item 2 starts the second.
        doc.add_text("two", bold_red);
        doc.add_text("three four", plain, normal);
        view.format();
        focus(view);
    }
    int undo_count() { return view.undo_lists().count(RtUndoListKind::undo); }
};

TEST_F(RtTyping, ACompositionCommitsChineseTextAsOneUndoStep)
{
    view.set_selection_bounds(at(0, 5), at(0, 5));
    int composing = 0;
    // A start adds 1 and an end takes 1 away, so the final 0 shows that the second preedit
    // announced no start without an end.
    QObject::connect(&view, &RtView::composition_changed, [&](bool on) { composing += on ? 1 : -1; });
    compose(view, QStringLiteral("ni"));
    compose(view, QStringLiteral("nihao"));
    EXPECT_EQ(text_of(doc), "one two\nthree four"); // nothing in the document yet
    EXPECT_EQ(undo_count(), 0);
    compose(view, QString(), QStringLiteral("你好"));
    EXPECT_FALSE(view.composing());
    EXPECT_EQ(composing, 0);
    EXPECT_EQ(text_of(doc), "one 你好two\nthree four");
    // The commit joined item 0, left of the caret: "one " has 4 characters and the commit 2, so
    // the end of the item is offset 7.
    EXPECT_EQ(view.caret_position(), at(0, 7));
    EXPECT_EQ(undo_count(), 1);
    view.Undo();
    EXPECT_EQ(text_of(doc), "one two\nthree four");

    // Over a selection the commit replaces it, still in one step.
    view.set_selection_bounds(at(2, 1), at(2, 6));
    compose(view, QString(), QStringLiteral("三"));
    EXPECT_EQ(text_of(doc), "one two\n三 four");
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text_of(doc), "one two\nthree four");
    QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(text_of(doc), "one two\n三 four");
}

TEST_F(RtTyping, TypedKeysAndTheEditingKeys)
{
    view.set_selection_bounds(at(2, 6), at(2, 6));
    QTest::keyClicks(&view, " and");
    EXPECT_EQ(text_of(doc), "one two\nthree and four");
    EXPECT_EQ(undo_count(), 1); // keystrokes merge
    QTest::keyClick(&view, Qt::Key_Backspace, Qt::ControlModifier);
    // Only the word goes. The space typed before it stays, next to the one in front of "four", and
    // the plain Backspace below removes it.
    EXPECT_EQ(text_of(doc), "one two\nthree  four");
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(text_of(doc), "one two\nthree four");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(text_of(doc), "one two\nthree\n four");
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(text_of(doc), "one two\nthree four");
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(text_of(doc), "one two\nthreefour");
    // Home goes to the start of "threefour". After the join the caret stands between "two" and
    // "threefour", where Ctrl+Delete then finds its word.
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_Backspace); // joins the paragraphs
    EXPECT_EQ(text_of(doc), "one twothreefour");
    QTest::keyClick(&view, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(text_of(doc), "one two");
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier); // never a break
    EXPECT_EQ(text_of(doc), "one two");
    expect_well_formed(doc);

    // Typing over a selection replaces it; keys with Ctrl type nothing.
    view.set_selection_bounds(at(0, 1), at(0, 4));
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EQ(text_of(doc), "x two");
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(text_of(doc), "x two");

    // A read-only view refuses everything.
    view.set_read_only(true);
    QTest::keyClicks(&view, "abc");
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(text_of(doc), "x two");
}

TEST_F(RtTyping, CutAndPasteThroughTheClipboard)
{
    view.set_selection_bounds(at(2, 1), at(2, 6));
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "three");
    EXPECT_EQ(text_of(doc), "one two\n four");
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text_of(doc), "one two\nthree four");
    EXPECT_EQ(undo_count(), 2);

    // The CR LF pair counts as one break. The paste leaves the caret behind "b", which is where
    // the HTML below lands.
    QApplication::clipboard()->setText("a\r\nb");
    view.set_selection_bounds(at(0, 1), at(0, 1));
    view.paste();
    EXPECT_EQ(text_of(doc), "a\nbone two\nthree four");
    auto *html = new QMimeData;
    // Only the words arrive: the bold markup is lost and the end of the HTML paragraph adds no
    // break.
    html->setHtml("<p><b>bold</b> words</p>");
    QApplication::clipboard()->setMimeData(html);
    view.paste();
    EXPECT_EQ(text_of(doc), "a\nbbold wordsone two\nthree four");
}

TEST_F(RtTyping, ASingleLineTakesNoBreaksAndAPasswordEveryPrintableCharacter)
{
    RtView field;
    field.set_style_table(styles.get());
    field.resize(120, 24);
    field.set_single_line(true);
    focus(field);
    QTest::keyClicks(&field, "ab");
    QTest::keyClick(&field, Qt::Key_Return);
    compose(field, QString(), "c\nd");
    QApplication::clipboard()->setText("e\r\nf");
    field.paste();
    // This is "ab", then "c d", then "e f": Return added nothing, and a break inside committed or
    // pasted text became one space, the CR LF pair included.
    EXPECT_EQ(text_of(field.document()), "abc de f");

    field.select_all();
    field.set_password_char("*");
    compose(field, QString(), QString::fromUtf8("pässwort"));
    EXPECT_EQ(text_of(field.document()), QString::fromUtf8("pässwort"));
    // Control characters never enter a password, C1 ones included.
    compose(field, QString(), QString(QChar(0x85)) + QChar(0x7F) + QChar(0x07) + "!");
    EXPECT_EQ(text_of(field.document()), QString::fromUtf8("pässwort!"));
    QApplication::clipboard()->setText("before");
    field.select_all();
    field.cut();
    EXPECT_EQ(text_of(field.document()), QString::fromUtf8("pässwort!")); // no cut of a password
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(RtTyping, TableCellsAreNotEditedInPlace)
{
    auto table = std::make_unique<RtTable>(1, 1);
    table->cell(0, 0).add_text("cell", plain, normal);
    // The document takes over the table below; this plain pointer still reaches the cell
    // afterwards.
    RtTable *t = table.get();
    doc.add_table("![tbl:x]", std::move(table), normal);
    view.format();
    // The fixture made items 0 to 2, so the table is item 3.
    view.set_cell_selection_bounds(3, 0, 0, at(0, 3), at(0, 3));
    QTest::keyClicks(&view, "zz");
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Return);
    compose(view, QString(), "x");
    EXPECT_EQ(t->cell(0, 0).item_text(0), "cell");
    EXPECT_EQ(text_of(doc), "one two\nthree four\n![tbl:x]");
    EXPECT_EQ(undo_count(), 0);
}

TEST_F(RtTyping, SpellingIsCheckedAgainAfterAnEdit)
{
    RtSpeller speller("/usr/share/hunspell");
    speller.load_dictionaries({"en_us"});
    view.set_speller(&speller);
    view.start_live_spelling();
    ASSERT_TRUE(wait_for([&] { return view.live_spelling_done(); }));
    EXPECT_TRUE(view.misspellings(doc, 2).isEmpty());
    view.set_selection_bounds(at(2, 11), at(2, 11));
    QTest::keyClicks(&view, " wrnog");
    EXPECT_FALSE(view.live_spelling_done()); // waiting for the typing to pause
    ASSERT_TRUE(wait_for([&] { return view.live_spelling_done(); }));
    // A pair is a start counted from 0 and a length: "three four " takes 11 characters, and
    // "wrnog" has 5.
    EXPECT_EQ(view.misspellings(doc, 2), (QList<QPair<int, int>>{{11, 5}}));
}

} // namespace typing_test
