// Batches, named undo groups, the merging undo and redo, and what the host
// hears after each change.

#include "editor_fixture.h"
#include "event_host.h"

#include "core/delay.h"
#include "core/options.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

namespace update_test {

// Drives a real editor widget through edits, undo, redo and key presses, and checks the text, the
// item styles and the events a recording host collects. Each test loads a text, which also empties
// the host's event list, places the caret, edits, and then reads the results back. Undo timing
// comes from a counter that the tests move by hand, so steps merge or stay apart without real
// waiting. Style checks compare the live document with a second editor that has freshly loaded the
// same text. Work the editor puts off is seen only after the Qt event loop has run.
class UpdateTest : public ::testing::Test
{
protected:
    // The size and theme are set before any text is loaded, and reloaded() uses the same ones, so
    // that two item dumps can differ only through the editing. The clock callback captures the
    // fixture and reads clock_ms at each call, so raising the field takes effect at once.
    void SetUp() override
    {
        editor = std::make_unique<WatchedEditor>(nullptr);
        editor->resize(800, 600);
        editor->theme_changed();
        host = std::make_shared<EditorEventHost>();
        editor->set_delegate(host);
        editor->undo_lists().set_clock([this] { return clock_ms; });
    }
    // The order matters: the editor goes first, then the event loop runs what it had queued, and
    // the options are freed last, when neither can still need them.
    void TearDown() override
    {
        editor.reset();
        QCoreApplication::processEvents();
        free_option();
    }

    // Clearing the host after the load keeps events caused by loading out of the counts a test
    // makes. Positions are 1-based and a paragraph break takes one: in "ab\ncd" the caret can
    // stand at 1 to 6, with 4 just before "c".
    void load(const QString &text)
    {
        editor->load_content(text);
        host->clear();
    }
    // The caret to an absolute position.
    void caret_to(int pos) { editor->set_sel_bounds(pos, pos); }

    // What a fresh load of the same text gives: the re-parse after undo and
    // redo must leave the styles a reload would.
    std::vector<ItemDump> reloaded(const QString &text)
    {
        TkqRVEditor fresh(nullptr);
        fresh.resize(800, 600);
        fresh.theme_changed();
        fresh.load_content(text);
        return dump_items(fresh.document());
    }

    // Milliseconds as the undo lists see them. Nothing but a test moves this on, and the tests add
    // 10000 where two edits must not merge by time.
    qint64 clock_ms = 1000000;
    std::unique_ptr<WatchedEditor> editor;
    std::shared_ptr<EditorEventHost> host;
};

// Two inserts of the same kind share one Undo if they are close enough in time, even at different
// places in the text.
TEST_F(UpdateTest, QuickStepsOfOneTypeUndoAsOne)
{
    struct Case {
        qint64 gap_ms;
        QString after_first_undo;
    };
    // The two gaps bracket the limit: 2500 ms still merges, so one Undo takes both X and Y, while
    // 3000 ms already separates, so the first Undo takes Y alone.
    const Case cases[] = {
        {2500, QStringLiteral("ab")},
        {3000, QStringLiteral("Xab")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gap_ms);
        load(QStringLiteral("ab"));
        caret_to(1);
        editor->insert_text(QStringLiteral("X"));
        clock_ms += c.gap_ms;
        caret_to(4);
        editor->insert_text(QStringLiteral("Y"));
        ASSERT_EQ(editor->get_content(), QStringLiteral("XabY"));
        editor->Undo();
        EXPECT_EQ(editor->get_content(), c.after_first_undo);
        // With the merged pair the list is already used up and this call must change nothing. With
        // the separate pair it takes X.
        editor->Undo();
        EXPECT_EQ(editor->get_content(), QStringLiteral("ab"));
        // Everything one Undo took comes back with one Redo.
        editor->Redo();
        EXPECT_EQ(editor->get_content(),
                  c.after_first_undo == QLatin1String("ab") ? QStringLiteral("XabY") : QStringLiteral("Xab"));
    }
}

// Undo has to run back through "check" and "scan" to the "markup" step that caused them, and Redo
// has to bring all three back together.
TEST_F(UpdateTest, ANamedStepUndoesWithItsInternalSteps)
{
    load(QStringLiteral("one\ntwo"));
    caret_to(1);
    editor->insert_text(QStringLiteral("X"));
    clock_ms += 10000;

    // A user step followed by the steps the editor adds on its own.
    editor->begin_update();
    editor->begin_undo_group(QStringLiteral("markup"));
    caret_to(1);
    editor->InsertTextW(QStringLiteral("# "));
    editor->end_undo_group();
    // The long gap shows that the groups are joined by their names and not by the time between
    // them.
    clock_ms += 10000;
    editor->begin_undo_group(QStringLiteral("scan"));
    editor->restyle_para(0, true);
    editor->end_undo_group();
    editor->begin_undo_group(QStringLiteral("check"));
    caret_to(editor->get_last_pos());
    editor->InsertTextW(QStringLiteral("!"));
    editor->end_undo_group();
    editor->end_update();
    const QString done = editor->get_content();
    ASSERT_EQ(done, QStringLiteral("# Xone\ntwo!"));
    ASSERT_EQ(editor->document().item_para_style(0), heading_para_style(1));
    // The list reports its newest entry, so the caption is that of the last internal step and not
    // of the user's step.
    ASSERT_EQ(editor->undo_lists().info(RtUndoListKind::undo).caption, QStringLiteral("check"));

    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("Xone\ntwo"));
    EXPECT_EQ(dump_items(editor->document()), reloaded(QStringLiteral("Xone\ntwo")));
    editor->Redo();
    EXPECT_EQ(editor->get_content(), done);
    EXPECT_EQ(dump_items(editor->document()), reloaded(done));
    editor->Undo();
    // The first of these two undoes the three groups again. The second reaches the X typed before
    // them, which stayed a step of its own.
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("one\ntwo"));
}

// The re-parse after an undo changes styles. If it were recorded, it would add entries of its own,
// and the later undos and redos would no longer line up with the user's edits.
TEST_F(UpdateTest, UndoReparsesWithoutRecordingSoLaterStepsStayRight)
{
    load(QStringLiteral("ab\ncd"));
    caret_to(1);
    editor->insert_text(QStringLiteral("# "));
    ASSERT_EQ(editor->document().item_para_style(0), heading_para_style(1));
    clock_ms += 10000;

    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab\ncd"));
    EXPECT_EQ(dump_items(editor->document()), reloaded(QStringLiteral("ab\ncd")));

    // More edits after the undo, then undo and redo over them.
    caret_to(editor->get_last_pos());
    editor->insert_text(QStringLiteral("**x**"));
    clock_ms += 10000;
    caret_to(1);
    editor->insert_text(QStringLiteral("- "));
    const QString edited = QStringLiteral("- ab\ncd**x**");
    ASSERT_EQ(editor->get_content(), edited);

    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab\ncd**x**"));
    EXPECT_EQ(dump_items(editor->document()), reloaded(QStringLiteral("ab\ncd**x**")));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab\ncd"));
    editor->Redo();
    editor->Redo();
    EXPECT_EQ(editor->get_content(), edited);
    EXPECT_EQ(dump_items(editor->document()), reloaded(edited));

    // Styles changed without recording (as folding does) come right again
    // in whatever an undo touches.
    editor->begin_update();
    editor->begin_ignore_undo();
    editor->apply_text_style_range(1, editor->get_last_pos(), STYLE_NORMAL);
    editor->end_ignore_undo();
    editor->end_update();
    // Proves that the styles really were spoiled. Without this the last comparison could pass even
    // if undo repaired nothing.
    ASSERT_NE(dump_items(editor->document()), reloaded(edited));
    clock_ms += 10000;
    // Position 6 is the start of the second paragraph, since "- ab" takes 1 to 5. The edit and its
    // undo therefore touch the paragraph that holds the bold text.
    caret_to(6);
    editor->insert_text(QStringLiteral("z"));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), edited);
    EXPECT_EQ(dump_items(editor->document()), reloaded(edited));
}

TEST_F(UpdateTest, NothingToUndoReportsNothing)
{
    load(QStringLiteral("ab"));
    editor->Undo();
    editor->Redo();
    // Requests for mind maps are queued, so the loop must run before a count of zero means
    // anything.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->events.isEmpty()) << host->events.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(host->mindmap_asks, 0);
}

// A nested group adds no entry: both inserts land in the outer one, and the inner name merely
// replaces its caption when it is "ai_editing".
TEST_F(UpdateTest, ANestedAiEditingGroupRenamesTheNewestEntry)
{
    load(QStringLiteral("ab"));
    caret_to(3);
    editor->begin_update();
    editor->begin_undo_group(QStringLiteral("markup"));
    editor->InsertTextW(QStringLiteral("x"));
    editor->begin_undo_group(QStringLiteral("ai_editing"));
    editor->InsertTextW(QStringLiteral("y"));
    editor->end_undo_group();
    // The nesting depth is back to 1 here, so the outer group is still open after the inner one
    // ends.
    EXPECT_EQ(editor->in_group_undo(), 1);
    editor->end_undo_group();
    editor->end_update();
    EXPECT_EQ(editor->undo_lists().count(RtUndoListKind::undo), 1);
    EXPECT_EQ(editor->undo_lists().info(RtUndoListKind::undo).caption, QStringLiteral("ai_editing"));
    // Any other nested name leaves the caption alone.
    editor->begin_undo_group(QStringLiteral("enter"));
    editor->InsertTextW(QStringLiteral("z"));
    editor->begin_undo_group(QStringLiteral("delete"));
    editor->end_undo_group();
    editor->end_undo_group();
    EXPECT_EQ(editor->undo_lists().info(RtUndoListKind::undo).caption, QStringLiteral("enter"));
}

TEST_F(UpdateTest, TheHostHearsOfChangesInOrderAndNothingDuringABatch)
{
    load(QStringLiteral("ab\ncd"));
    editor->show();
    editor->setFocus();
    caret_to(3);
    host->clear();

    QTest::keyClick(editor.get(), Qt::Key_X);
    ASSERT_FALSE(host->events.isEmpty());
    EXPECT_EQ(host->events.first(), QStringLiteral("changed 1"));
    EXPECT_EQ(host->contents.first(), QStringLiteral("abx\ncd"));
    // The caret moves from 3 to 4 with the typed letter. An index above 0 places this event after
    // the change report, and the selection event must follow directly.
    const int pos = host->events.indexOf(QStringLiteral("pos 4"));
    ASSERT_GT(pos, 0) << host->events.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(host->events.indexOf(QStringLiteral("selection")), pos + 1);

    // Inside a batch nothing is reported until the caller reports.
    host->clear();
    editor->begin_update();
    editor->begin_undo_group(QStringLiteral("markup"));
    editor->InsertTextW(QStringLiteral("yz"));
    caret_to(1);
    editor->restyle_caret_para(true);
    EXPECT_TRUE(host->events.isEmpty()) << host->events.join(QLatin1Char('|')).toStdString();
    // The explicit report goes out while both the batch and the group are still open, and it is
    // the single event: the caret move and the restyle stay silent.
    editor->update_and_check(1);
    EXPECT_EQ(host->events, QStringList{QStringLiteral("changed 1")});
    EXPECT_EQ(host->contents.last(), QStringLiteral("abxyz\ncd"));
    editor->end_undo_group();
    editor->end_update();

    // A plain caret move reports the position, then the selection.
    host->clear();
    QTest::keyClick(editor.get(), Qt::Key_Down);
    ASSERT_GE(host->events.size(), 2);
    // The number is left open and just the kind of event is checked. More events may follow these
    // two.
    EXPECT_TRUE(host->events[0].startsWith(QLatin1String("pos ")));
    EXPECT_EQ(host->events[1], QStringLiteral("selection"));
}

TEST_F(UpdateTest, MindMapsAreAskedForOnlyOnceTheEventLoopRuns)
{
    load(QStringLiteral("ab"));
    host->mindmap_ids = {QStringLiteral("p1")};
    caret_to(3);
    editor->insert_text(QStringLiteral("x"));
    EXPECT_EQ(host->mindmap_asks, 0);
    // The insert only queued the question, so the count was still 0 above. Waiting here runs the
    // loop, and the ids the host answers with are passed on for refreshing.
    QTRY_COMPARE_WITH_TIMEOUT(host->mindmap_asks, 1, 5000);
    EXPECT_EQ(editor->refreshed_mindmaps, QStringList{QStringLiteral("p1")});

    // A closure for an editor that is gone does nothing.
    caret_to(1);
    editor->insert_text(QStringLiteral("y"));
    // The editor is destroyed while its second request is still queued. The fixture holds the host
    // separately, so the count can be read afterwards and must stay at 1.
    editor.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(host->mindmap_asks, 1);
}

namespace {
// A tick source that stands still until a test changes ms. Real waits then let the event loop run
// without bringing a delay any closer to its end.
class StepClock : public TkqTickSource
{
public:
    uint64_t ms = 50000;
    uint64_t now() override { return ms; }
};
} // namespace

TEST_F(UpdateTest, ABurstOfTypingStartsSpellingOnce200msAfterTheLastKey)
{
    TempDataDir data;
    StepClock clock;
    set_tick_source(&clock);
    option().set_check_spelling(true);
    load(QStringLiteral("ab"));
    editor->show();
    editor->setFocus();
    caret_to(3);
    // The keys fall at 50000, 50100, 50200 and 50300, and the loop leaves the clock at 50400. Each
    // key must restart the wait, or the first one would have started spelling at 50200.
    for (int k = 0; k < 4; ++k) {
        QTest::keyClick(editor.get(), Qt::Key_X);
        clock.ms += 100;
    }
    clock.ms += 99; // 199 ms after the last key
    QTest::qWait(40);
    EXPECT_EQ(editor->spelling_starts, 0);
    clock.ms += 1;
    QTRY_COMPARE_WITH_TIMEOUT(editor->spelling_starts, 1, 5000);
    // A further second passes with no key pressed, which shows that the delay fires once and does
    // not repeat.
    clock.ms += 1000;
    QTest::qWait(40);
    EXPECT_EQ(editor->spelling_starts, 1);

    // With the option off nothing is scheduled.
    option().set_check_spelling(false);
    QTest::keyClick(editor.get(), Qt::Key_Y);
    clock.ms += 1000;
    QTest::qWait(40);
    EXPECT_EQ(editor->spelling_starts, 1);
    // The clock is a local object, so the global tick source must let go of it before the test
    // returns.
    set_tick_source(nullptr);
}

TEST_F(UpdateTest, InsertingReparsesAndReportsTheEditedPlace)
{
    load(QStringLiteral("ab\ncd"));
    caret_to(3);
    host->clear();
    editor->insert_and_scan(QStringLiteral("\n# h"), 3, 0, -1);
    EXPECT_EQ(editor->get_content(), QStringLiteral("ab\n# h\ncd"));
    EXPECT_EQ(editor->document().item_para_style(editor->para_start_item(editor->pos_to_item(5).item)),
              heading_para_style(1));
    ASSERT_FALSE(host->events.isEmpty());
    EXPECT_EQ(host->events.first(), QStringLiteral("changed 3"));
    int s, e;
    bool inv;
    editor->get_sel_bounds(s, e, inv);
    // The caret ends at the end of the whole document, position 10, and not at 7, just behind the
    // inserted text.
    EXPECT_EQ(s, editor->get_last_pos());

    load(QStringLiteral("ab"));
    caret_to(3);
    editor->insert_named(QStringLiteral("c"), QStringLiteral("enter"), 3, 1);
    EXPECT_EQ(editor->get_content(), QStringLiteral("abc"));
    EXPECT_EQ(editor->undo_lists().info(RtUndoListKind::undo).caption, QStringLiteral("enter"));
    editor->get_sel_bounds(s, e, inv);
    // The text went in at 3, but the call leaves the caret at 1, in front of "abc".
    EXPECT_EQ(s, 1);
    EXPECT_EQ(host->events.count(QStringLiteral("changed 1")), 1);
}

TEST_F(UpdateTest, AtEmptyTellsTheHostWhatKindOfPlaceTheCaretIsIn)
{
    struct Case {
        QString text;
        int caret;
        bool result, caret_at_empty, doc_empty, enough;
    };
    const QString long_text(600, QLatin1Char('w'));
    // The first flag needs a nearly empty paragraph below a blank one. At 10, "x" or nothing
    // passes and "xy" does not; at 14 the paragraph is empty, but "body" stands above it. A
    // document holding one letter between spaces still counts as empty, and 600 letters are enough
    // text.
    const Case cases[] = {
        {QString(), 1, true, false, true, false},
        {QStringLiteral(" x "), 1, true, false, true, false},
        {long_text, 1, true, false, false, true},
        {QStringLiteral("# Title\n\nx"), 10, true, true, false, false},
        {QStringLiteral("# Title\n\nxy"), 10, true, false, false, false},
        {QStringLiteral("# Title\n\n"), 10, true, true, false, false},
        {QStringLiteral("# Title\nbody\n"), 14, true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        load(c.text);
        caret_to(c.caret);
        // All three start as true, so an expected false shows that the call really wrote the
        // value.
        bool at = true, empty = true, enough = true;
        EXPECT_EQ(editor->at_empty(at, empty, enough), c.result);
        EXPECT_EQ(at, c.caret_at_empty);
        EXPECT_EQ(empty, c.doc_empty);
        EXPECT_EQ(enough, c.enough);
    }
    // A disabled editor gives no answer. Only the return value is checked, so the three outputs
    // need no starting values.
    editor->setEnabled(false);
    bool at, empty, enough;
    EXPECT_FALSE(editor->at_empty(at, empty, enough));
}

} // namespace update_test
