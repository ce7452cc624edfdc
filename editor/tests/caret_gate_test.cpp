// The caret off markers and AI controls, the edit gate around AI blocks and
// tables, and the selection queries.

#include "editor_fixture.h"
#include "event_host.h"
#include "hosted_editor.h"
#include "sheet_pieces.h"

#include "core/lang_res.h"
#include "library/ai_objects.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

namespace caret_gate_test {

// Drives a hosted editor with keys, clicks and direct calls, then checks where the caret lands,
// which edits go through and what a selection yields. The helpers build a sheet whose AI answer
// stands both as visible text and inside the context of the control below it, so one comparison of
// the whole content proves both copies agree. Tests start with load(), then place the caret by
// linear positions that count from 1, with a line break taking one position. Edits pass through
// can_edit(), where false can mean refused or already carried out, so content is checked beside
// the result.
const QString BLOCK_KEY = QStringLiteral("0123456789abcdef0123456789abcdef");

// Builds the smallest exchange the tests need: one user message followed by one assistant message
// holding the given answer. The assistant comes last, which is where answer_of() starts looking.
TkqDictArray conversation(const QString &answer)
{
    TkqDictArray messages;
    auto user = std::make_shared<TkqDict>();
    user->insert(QStringLiteral("role"), QStringLiteral("user"));
    user->insert(QStringLiteral("content"), QStringLiteral("say hello"));
    auto assistant = std::make_shared<TkqDict>();
    assistant->insert(QStringLiteral("role"), QStringLiteral("assistant"));
    assistant->insert(QStringLiteral("content"), answer);
    messages << user << assistant;
    return messages;
}

QString confirm_markup(const QString &answer)
{
    return ai_object_markup(OBJECT_AI_CONFIRM, BLOCK_KEY, conversation(answer));
}

// The answer a confirm markup's context holds.
QString answer_of(const QString &markup)
{
    // Cuts off the prefix, the key and one separator in front, and one closing character behind,
    // leaving the bare context. The offsets hold only for markup made with a key as long as
    // BLOCK_KEY.
    const QString context = markup.mid(AI_CONFIRM_PREFIX.size() + BLOCK_KEY.size() + 1).chopped(1);
    TkqDictArray messages;
    // A context that can't be read gives a visible placeholder, so a failed comparison differs
    // from the empty string returned when there is no assistant message.
    if (!ai_object_messages(context, messages))
        return QStringLiteral("<bad context>");
    // Walks backwards so that the last assistant message wins if a conversation holds several.
    for (int i = int(messages.size()) - 1; i >= 0; --i)
        if (messages[i]->value(QStringLiteral("role")) == QLatin1String("assistant"))
            return messages[i]->value(QStringLiteral("content"));
    return QString();
}

// The answer goes in twice, as plain lines and within the control's context. A test that expects
// sheet_with_block("Hello, world") therefore fails if an edit reaches the visible text but leaves
// the context stale.
QString sheet_with_block(const QString &answer)
{
    return QStringLiteral("intro\n") + answer + QLatin1Char('\n') + confirm_markup(answer) + QStringLiteral("\nafter");
}

class CaretGateTest : public HostedEditorTest<WatchedEditor>
{
protected:
    // Plain sheet text: no caret marks here.
    void load(const QString &text)
    {
        // The AI state is refreshed after the text is in place, since tests read ai_confirms()
        // straight after loading. Clearing the host comes last, so events raised by loading don't
        // count towards later checks such as exactly one "changed".
        editor->load_content(text);
        editor->refresh_editor_ai();
        host->clear();
    }
    // Returns the upper bound of the selection. That is the caret when the selection is collapsed,
    // which is how the tests use it; for an inverted range it would be the far end.
    int caret() const
    {
        int s, e;
        bool inv;
        editor->get_sel_bounds(s, e, inv);
        return e;
    }
    // The block's text runs from its start to flag_pos.
    int block_start() const
    {
        // Needs a loaded sheet with at least one block, and looks only at the first. With "intro"
        // on positions 1 to 6 and "Hello world" after it, flag_pos is 18 and the start is 18 - 11
        // = 7. It is worked out afresh on each call, so it stays right after an edit changes the
        // length.
        const TkqAIConfirmRec &rec = editor->ai_confirms().at(0);
        return rec.flag_pos - int(rec.cur_msg.size());
    }
    QPoint center_of_item(int item) const { return editor->item_client_rect(item).center(); }
};

TEST_F(CaretGateTest, AClickInsideAHiddenMarkerLandsAfterIt)
{
    struct Case {
        QString text;
        int expected;
    };
    // Each expected value is the position just after the marker: "# " has two characters and
    // covers positions 1 to 3, while the leading tab makes the last marker three characters long
    // and moves the result to 4.
    const Case cases[] = {
        {QStringLiteral("# Title"), 3},
        {QStringLiteral("- item"), 3},
        {QStringLiteral("\t- item"), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        load(c.text + QStringLiteral("\nnext"));
        const QRect marker = editor->item_client_rect(0);
        ASSERT_FALSE(marker.isNull());
        // A list bullet drawn over the marker's left part takes the clicks
        // there: the click goes just right of it, still inside the marker.
        int x = marker.left() + 1;
        if (!editor->bullets().empty())
            x = editor->bullets()[0].rect.left() + editor->bullets()[0].rect.width() + 2;
        // Makes sure the click really falls within the marker. Were the bullet to cover it fully,
        // the click would land in the text and the test would prove nothing.
        ASSERT_LT(x, marker.right());
        QTest::mouseClick(editor.get(), Qt::LeftButton, {}, QPoint(x, marker.center().y()));
        EXPECT_EQ(caret(), c.expected);
    }
}

TEST_F(CaretGateTest, ArrowsIntoAMarkerMoveOnInTheirDirection)
{
    // "ab" covers positions 1 to 3, the marker 4 to 6, "Title" 6 to 11, and "xyz" starts at 12.
    // Left from 6 would stop at 5, inside the marker, so it carries on to 3.
    load(QStringLiteral("ab\n# Title\nxyz"));
    // Left from just after the marker goes back to the line before.
    editor->set_sel_bounds(6, 6);
    QTest::keyClick(editor.get(), Qt::Key_Left);
    EXPECT_EQ(caret(), 3);
    // Up from the line below lands after the marker at most.
    editor->set_sel_bounds(13, 13);
    // The column reached by Up depends on glyph widths, so the checks accept a range, from just
    // after the marker to the end of "Title".
    QTest::keyClick(editor.get(), Qt::Key_Up);
    EXPECT_GE(caret(), 6);
    EXPECT_LE(caret(), 11);

    // At the document start a backward move turns forward.
    load(QStringLiteral("# Title\nab"));
    // Left from 3 would enter the marker and there is no earlier line to go to, so the caret comes
    // back to 3. Home ends there too, not at position 1.
    editor->set_sel_bounds(3, 3);
    QTest::keyClick(editor.get(), Qt::Key_Left);
    EXPECT_EQ(caret(), 3);
    QTest::keyClick(editor.get(), Qt::Key_Home);
    EXPECT_EQ(caret(), 3);
}

TEST_F(CaretGateTest, TheCaretNeverRestsBesideAnAiControl)
{
    load(QStringLiteral("ab\n") + sheet_pieces::ai_thinking() + QStringLiteral("\ncd"));
    // The control sits alone on its line and covers positions 4 and 5, with "cd" starting at 6.
    // Neither side of it may hold the caret.
    const int before_control = 4;
    editor->set_sel_bounds(before_control, before_control, true);
    EXPECT_EQ(caret(), 6); // the start of "cd"
    editor->set_sel_bounds(6, 6);
    QTest::keyClick(editor.get(), Qt::Key_Left);
    EXPECT_EQ(caret(), 3); // the end of "ab"
    // A click on the control may send the caret to either neighbouring line, so only the two
    // positions beside the control are ruled out.
    QTest::mouseClick(editor.get(), Qt::LeftButton, {}, center_of_item(1) + QPoint(0, 0));
    EXPECT_NE(caret(), 4);
    EXPECT_NE(caret(), 5);
}

TEST_F(CaretGateTest, TypingAcrossAnAiBlockStartIsRefused)
{
    load(sheet_with_block(QStringLiteral("Hello world")));
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    const QString before = editor->get_content();
    // The range starts in "intro" and ends two characters into the answer, so replacing it would
    // join outside text with the block. Both typing and Delete must leave the sheet as it was.
    editor->set_sel_bounds(3, block_start() + 2);
    QTest::keyClick(editor.get(), Qt::Key_Z);
    EXPECT_EQ(editor->get_content(), before);
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    EXPECT_EQ(editor->get_content(), before);
    // From inside the block into its control.
    const TkqAIConfirmRec rec = editor->ai_confirms().at(0);
    editor->set_sel_bounds(rec.flag_pos - 2, rec.flag_pos + 1);
    QTest::keyClick(editor.get(), Qt::Key_Z);
    EXPECT_EQ(editor->get_content(), before);
    // Enter right before the block opens a paragraph before it.
    editor->set_sel_bounds(block_start(), block_start());
    // True here means the ordinary edit may go ahead; the call itself inserts nothing, which the
    // check for no "changed" event relies on.
    EXPECT_TRUE(editor->can_edit(QStringLiteral("\n"), false, false));
    // Lets queued notifications arrive first, so that a late "changed" event can't slip past the
    // check below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->events.filter(QStringLiteral("changed")).isEmpty());
}

TEST_F(CaretGateTest, TypingInsideABlockRewritesItsAnswerInOneUndoStep)
{
    const QString original = sheet_with_block(QStringLiteral("Hello world"));
    load(original);
    editor->set_sel_bounds(block_start() + 5, block_start() + 5);
    QTest::keyClick(editor.get(), Qt::Key_Comma);
    const QString edited = sheet_with_block(QStringLiteral("Hello, world"));
    EXPECT_EQ(editor->get_content(), edited);
    // The start of the block stays put because flag_pos and the answer's length both grow by one,
    // so the caret is expected one past its old place, right after the comma.
    EXPECT_EQ(caret(), block_start() + 6);
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    EXPECT_EQ(editor->ai_confirms()[0].cur_msg, QStringLiteral("Hello, world"));
    EXPECT_EQ(answer_of(editor->ai_confirms()[0].aic->item_style().text), QStringLiteral("Hello, world"));
    EXPECT_EQ(editor->undo_lists().info(RtUndoListKind::undo).caption, QStringLiteral("ai_editing"));
    // Rewriting the text and the control's context must share a single undo step; otherwise one
    // Undo would leave the two copies disagreeing.
    EXPECT_EQ(editor->undo_lists().count(RtUndoListKind::undo), 1);
    EXPECT_EQ(host->events.filter(QStringLiteral("changed")).size(), 1);

    // Deleting inside the block goes the same way, as a step of its own.
    clock_ms += 10000;
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    EXPECT_EQ(editor->get_content(), sheet_with_block(QStringLiteral("Hello world")));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), edited);

    editor->Undo();
    EXPECT_EQ(editor->get_content(), original);
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    // After both undos the control must carry its first context again, not just show the old text.
    // The expected value is cut from fresh markup in the same way as in answer_of().
    EXPECT_EQ(
        editor->ai_confirms()[0].aic->item_style().original_name,
        confirm_markup(QStringLiteral("Hello world")).mid(AI_CONFIRM_PREFIX.size() + BLOCK_KEY.size() + 1).chopped(1));
    editor->Redo();
    EXPECT_EQ(editor->get_content(), edited);
    EXPECT_EQ(answer_of(editor->ai_confirms().at(0).aic->item_style().text), QStringLiteral("Hello, world"));
}

TEST_F(CaretGateTest, AnOversizedBlockIsRefusedWithAQueuedMessage)
{
    load(sheet_with_block(QStringLiteral("Hello world")));
    const QString before = editor->get_content();
    editor->set_sel_bounds(block_start() + 5, block_start() + 5);
    // Adding 600 characters to the 11 already there goes over the limit. The refusal returns at
    // once, and the message must not be sent from within the call; it turns up only once the event
    // loop runs.
    EXPECT_FALSE(editor->can_edit(QString(600, QLatin1Char('z')), false, false));
    EXPECT_EQ(editor->get_content(), before);
    EXPECT_TRUE(host->events.filter(QStringLiteral("message")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!host->events.filter(QStringLiteral("message")).isEmpty(), 5000);
    EXPECT_EQ(host->events.filter(QStringLiteral("message")),
              QStringList{QStringLiteral("message ") + lang_res().get(QStringLiteral("ai_text_toolarge"))});
    // A short insertion into a long block is still fine.
    EXPECT_FALSE(editor->can_edit(QStringLiteral("!"), false, false));
    EXPECT_EQ(editor->get_content(), sheet_with_block(QStringLiteral("Hello! world")));
}

TEST_F(CaretGateTest, DeletingAllOfABlocksTextHandsItToTheRemoval)
{
    load(sheet_with_block(QStringLiteral("Hello world")));
    const QString before = editor->get_content();
    // Selects exactly the answer's text, without the control. Emptying a block is not treated as a
    // rewrite: its key is passed to the removal, which the watched editor records, and the content
    // stays unchanged.
    editor->set_sel_bounds(block_start(), editor->ai_confirms().at(0).flag_pos);
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    EXPECT_EQ(editor->deleted_blocks, QStringList{BLOCK_KEY});
    EXPECT_EQ(editor->get_content(), before);
}

TEST_F(CaretGateTest, SelectAllInsideABlockSelectsItsText)
{
    load(sheet_with_block(QStringLiteral("Hello world")));
    editor->set_sel_bounds(block_start() + 3, block_start() + 3);
    editor->sel_all();
    int s, e;
    bool inv;
    editor->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, block_start());
    EXPECT_EQ(e, editor->ai_confirms().at(0).flag_pos);
    // With the caret in "intro", outside the block, the same call takes the whole document, from
    // position 1 to the last.
    editor->set_sel_bounds(2, 2);
    editor->sel_all();
    editor->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, editor->get_last_pos());
}

TEST_F(CaretGateTest, TableCellRangesTakeOnlyGroupedEdits)
{
    load(QStringLiteral("ab\n") + sheet_pieces::table({{QStringLiteral("h1"), QStringLiteral("h2")},
                                                       {QStringLiteral("c1"), QStringLiteral("c2")}}));
    int table = -1;
    for (int i = 0; i < editor->document().item_count(); ++i)
        if (editor->document().item_style(i) == rt_item_table)
            table = i;
    ASSERT_GE(table, 0);
    // The last two arguments are counts of rows and columns: two rows by one column from the top
    // left cell give "h1" and "c1", as the statistics text confirms.
    editor->select_cell_range(table, 0, 0, 2, 1);
    EXPECT_FALSE(editor->can_edit(QStringLiteral("x"), false, false));
    EXPECT_FALSE(editor->can_edit(QString(), true, false));
    // The same insertion that was refused above is let through while an undo group is open.
    editor->begin_undo_group(QStringLiteral("markup"));
    EXPECT_TRUE(editor->can_edit(QStringLiteral("x"), false, false));
    editor->end_undo_group();
    EXPECT_EQ(editor->get_selected_text_for_statistics(), QStringLiteral("h1\nc1"));
}

TEST_F(CaretGateTest, ACellRangeIsCountedCellByCell)
{
    // Empty cells add nothing before the first text and one line each after.
    load(QStringLiteral("ab\n") +
         sheet_pieces::table({{QString(), QStringLiteral("a")}, {QString(), QStringLiteral("b c")}}));
    int table = -1;
    for (int i = 0; i < editor->document().item_count(); ++i)
        if (editor->document().item_style(i) == rt_item_table)
            table = i;
    ASSERT_GE(table, 0);
    editor->select_cell_range(table, 0, 0, 2, 2);
    // Cells are read row by row, and a line break goes in before a cell only once there is some
    // text. Thus an empty cell leaves nothing, "a" gives "a", the next empty cell gives "a\n", and
    // "b c" completes "a\n\nb c".
    EXPECT_EQ(editor->get_selected_text_for_statistics(), QStringLiteral("a\n\nb c"));
}

TEST_F(CaretGateTest, SelectionQueries)
{
    load(QStringLiteral("one\ntwo\nthree"));
    // "one" covers 1 to 4, "two" 5 to 8 and "three" 9 to 14, so this range runs from "ne" to
    // "thr". The single line query keeps only the part on the first line.
    editor->set_sel_bounds(2, 12);
    EXPECT_EQ(editor->get_selected_text_in_single_line(), QStringLiteral("ne"));
    EXPECT_EQ(editor->get_selected_text_for_statistics(), QStringLiteral("ne\ntwo\nthr"));
    editor->set_sel_bounds(6, 7);
    EXPECT_EQ(editor->get_selected_text_in_single_line(), QStringLiteral("w"));
    editor->set_sel_bounds(3, 3);
    EXPECT_EQ(editor->get_selected_text_in_single_line(), QString());

    // Inverted selections keep their direction.
    editor->set_sel_bounds(2, 6, false, true);
    int s, e;
    bool inv;
    editor->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(e, 6);
    EXPECT_TRUE(inv);

    // One whole object, also when the selection starts at the end of the
    // item before it.
    load(QStringLiteral("ab") + sheet_pieces::link() + QStringLiteral("cd"));
    int item = -1;
    // Position 3 is both the end of "ab" and the start of the link, so 3 to 4 holds just the link.
    // Starting at 2 adds the "b", and the selection is no longer a single item.
    editor->set_sel_bounds(3, 4);
    EXPECT_TRUE(editor->selected_single_item(item));
    EXPECT_EQ(item, 1);
    editor->set_sel_bounds(2, 4);
    EXPECT_FALSE(editor->selected_single_item(item));
    EXPECT_EQ(editor->get_selected_text_for_statistics(), QStringLiteral("b") + sheet_pieces::link());

    // A disabled editor reports no selected text, though the selection itself was not changed.
    editor->setEnabled(false);
    EXPECT_EQ(editor->get_selected_text_for_statistics(), QString());
    EXPECT_FALSE(editor->can_format());
}

TEST_F(CaretGateTest, AiControlsAreNeverDrawnSelected)
{
    load(QStringLiteral("ab\n") + sheet_pieces::ai_thinking() + QStringLiteral("\ncd ") + sheet_pieces::link() +
         QStringLiteral("\n") + sheet_pieces::ai_confirm() + QStringLiteral("\nef"));
    editor->select_all();
    const QImage image = editor->render_image();
    const QColor selected = editor->rvs().selection_color;
    int checked = 0;
    for (int i = 0; i < editor->document().item_count(); ++i) {
        if (editor->document().is_text_item(i))
            continue;
        const QRect r = editor->item_client_rect(i);
        ASSERT_FALSE(r.isNull());
        // The centre pixel tells whether the selection colour was painted over the item. The plain
        // link serves as the counterexample: it must show that colour, which proves the selection
        // was drawn at all.
        const QColor pixel = image.pixelColor(r.center());
        const bool ai = editor->document().item_text(i).startsWith(AI_CONFIRM_PREFIX) ||
                        editor->document().item_text(i).startsWith(AI_THINKING_PREFIX);
        SCOPED_TRACE(editor->document().item_text(i).left(8).toStdString());
        if (ai)
            EXPECT_NE(pixel.rgb(), selected.rgb());
        else
            EXPECT_EQ(pixel.rgb(), selected.rgb());
        ++checked;
    }
    // The two AI controls and the link make three. Without this count, a document with no objects
    // would pass the loop unchecked.
    EXPECT_EQ(checked, 3);
}

} // namespace caret_gate_test

namespace caret_gate_test {

// The engine's layout keeps a marker or hidden blanks on the line of the
// text they lead, and gives a hidden paragraph no line at all.
TEST_F(CaretGateTest, MarkersAndHiddenItemsNeverMakeALineOfTheirOwn)
{
    const QString prefixes[] = {
        QStringLiteral("# "), QStringLiteral("- "), QStringLiteral("> "), QStringLiteral("  3. ")};
    for (const QString &prefix : prefixes) {
        SCOPED_TRACE(prefix.toStdString());
        load(prefix + QStringLiteral("Title words\nnext"));
        const RtDocument &doc = editor->document();
        // The last item of the first paragraph is the visible text, and those before it are its
        // marker or blanks. Items with no rectangle or no width are skipped, as they can't be seen
        // to start a line.
        const int last = doc.para_end_item(0);
        const QRect text = editor->item_client_rect(last);
        ASSERT_FALSE(text.isNull());
        for (int i = 0; i < last; ++i) {
            const QRect lead = editor->item_client_rect(i);
            if (!lead.isNull() && lead.width() > 0) {
                EXPECT_EQ(lead.top(), text.top()) << i;
            }
        }
        EXPECT_LT(text.top(), editor->item_client_rect(last + 1).top());
    }

    // A paragraph whose items are all hidden (folded away) takes no height.
    load(QStringLiteral("one\ntwo\nthree"));
    const int before = editor->document_height();
    // Both measurements must be taken before the item is hidden. After format() lays the document
    // out again, "three" should have moved up to exactly where "two" began.
    const int two_top = editor->item_client_rect(1).top();
    editor->document().set_item_style(1, STYLE_HIDDEN);
    editor->format();
    EXPECT_LT(editor->document_height(), before);
    EXPECT_EQ(editor->item_client_rect(2).top(), two_top);
}

} // namespace caret_gate_test
