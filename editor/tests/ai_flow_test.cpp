// The inline AI flow on a real editor: requests become thinking controls,
// answers become blocks closed by a confirm bar (or wait, parked), and the
// bar keeps or discards them. A fake assistant answers from tables; the
// test clock stands in for the time since the last key press.

#include "editor_fixture.h"
#include "fake_ai.h"
#include "marked_text.h"

#include "editor/ai_block_items.h"
#include "core/display_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "ui/colors.h"
#include "library/ai_objects.h"
#include "library/table.h"
#include "ui/buttons.h"
#include "ui/kit_timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <cmath>
#include <functional>
#include <QtTest/QTest>

namespace ai_flow_test {

// Runs the AI flow on a real editor with a fake assistant. A test loads a sheet, queues a request
// or starts from a thinking control already in the text, hands the answer to ai_got_result, and
// compares the sheet as text. The answer must carry the key of the waiting control, since that is
// how its place is found. The fixture holds the clock, the fake services, the editor and its host;
// loading clears the recorded calls and events, so what a test compares is its own. Work the
// editor puts in the event queue shows up after flush.
const QString K = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString K_OTHER = QStringLiteral("fedcba9876543210fedcba9876543210");

// Keeps the pairs in the order given, which matters: contexts are compared turn by turn, question
// before answer.
TkqDictArray conversation(std::initializer_list<std::pair<QString, QString>> items)
{
    TkqDictArray list;
    for (const auto &[role, content] : items)
        list.append(std::make_shared<TkqDict>(TkqDict{{"role", role}, {"content", content}}));
    return list;
}

// Packs the exchange that goes along with an answer. Its question is what the finished bar stores,
// even where the waiting control held a different one: the list test passes "x" and finds "user:x"
// in the bar.
QString answer_json(const QString &question, const QString &answer)
{
    return json_str_from_messages_list(conversation({{"user", question}, {"assistant", answer}}), false);
}

class AIFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clock and fake services are in place before the editor exists, so whatever it does while
        // being built, shown or focused already meets them.
        clock = std::make_unique<TkqTestClock>();
        set_ai_services_link(&ai);
        editor = std::make_unique<TkqRVEditor>(nullptr);
        editor->resize(800, 600);
        editor->theme_changed();
        host = std::make_shared<AIEventHost>();
        editor->set_delegate(host);
        editor->show();
        editor->setFocus();
    }
    void TearDown() override
    {
        // The editor goes first, while the services and the clock it may use are still there; then
        // the events left in the queue run, and the link, the clock and the options follow.
        editor.reset();
        QCoreApplication::processEvents();
        set_ai_services_link(nullptr);
        clock.reset();
        free_option();
    }

    // Takes text with marks: "‸" is the caret and "⟦⟧" a selection. The refresh finds the AI
    // blocks in the new text, and the clearing comes last so that calls made by loading itself are
    // forgotten. A test of those calls has to use load_content directly.
    void load(const QString &marked)
    {
        marked_text::load(*editor, marked);
        editor->refresh_editor_ai();
        host->clear();
        ai.calls.clear();
    }
    QString now() { return marked_text::read(*editor); }
    // Queued steps run.
    void flush()
    {
        // Several rounds, because a step run from the queue may queue another one.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Brings the editor's lists of AI blocks up to date with the text the steps left.
        editor->refresh_editor_ai();
    }
    // The sheet with every AI object written as "![ait:K?C]" (K for the
    // first fake key, K' for another) or "![aic:K2?C2]"; their contexts,
    // unpacked, go to contexts in order.
    QString shaped(QStringList *contexts = nullptr)
    {
        // Three groups: the kind, a key of exactly 32 hex digits, and the packed context up to the
        // closing bracket. An object with another sort of key does not match and stays in the
        // result as it is.
        static const QRegularExpression object(QStringLiteral("!\\[(ait|aic):([0-9a-f]{32})\\?([^\\]]*)\\]"));
        QString text = now();
        QString out;
        // Marks the end of the last match. The text between matches is copied as it stands, and
        // what follows the last one is added on return.
        qsizetype at = 0;
        for (auto it = object.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            out += text.mid(at, m.capturedStart() - at);
            // A thinking control's key is told apart because tests choose it; a bar's key is not
            // compared here, and confirm_key reads it where it is needed.
            const bool thinking = m.captured(1) == "ait";
            out += thinking ? (m.captured(2) == K ? "![ait:K?C]" : "![ait:K'?C]") : "![aic:K2?C2]";
            if (contexts)
                *contexts << unpacked_context(m.captured(3)).join(" | ");
            at = m.capturedEnd();
        }
        return out + text.mid(at);
    }
    // Gives the first control of the kind in document order, or null. Text items drop out because
    // the cast of a null or foreign pointer gives null.
    TkqAttachmentItem *control(int kind)
    {
        const RtDocument &doc = editor->document();
        for (int i = 0; i < doc.item_count(); ++i)
            if (auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(i)); c && c->kind() == kind)
                return c;
        return nullptr;
    }
    // An empty string means that the sheet has no bar, so comparing with QString() tests for its
    // absence.
    QString confirm_key()
    {
        TkqAttachmentItem *c = control(OBJECT_AI_CONFIRM);
        return c ? c->key() : QString();
    }
    // A key press long enough ago (ms) for the hold-back rule.
    void typed_ago(quint64 ms)
    {
        // Ctrl+End comes first, so the "t" lands at the end of the sheet and a last line "B" reads
        // "Bt" afterwards. The clock moves after the key, which makes the key press exactly ms
        // old.
        QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor.get(), "t");
        clock->advance(ms);
    }
    // A sheet holding one applied block: its answer, then its bar.
    static QString applied(const QString &answer, const QString &question = "q")
    {
        return answer + "\n" +
               ai_object_markup(OBJECT_AI_CONFIRM, K_OTHER, conversation({{"user", question}, {"assistant", answer}}));
    }

    std::unique_ptr<TkqTestClock> clock;
    // A request gets its key from keys, and an empty list makes it fail. What the editor asks for
    // is recorded in calls, in order.
    FakeAIServices ai;
    std::unique_ptr<TkqRVEditor> editor;
    std::shared_ptr<AIEventHost> host;
};

TEST_F(AIFlowTest, WithoutAnAssistantNothingIsQueuedAndSlashIsText)
{
    // SetUp built its editor with the fake linked, so that one is dropped and a new one is made
    // with the link cleared. The same host is attached again.
    editor.reset();
    set_ai_services_link(nullptr);
    editor = std::make_unique<TkqRVEditor>(nullptr);
    editor->resize(800, 600);
    editor->theme_changed();
    editor->set_delegate(host);
    editor->show();
    editor->setFocus();
    load("ab‸");
    EXPECT_EQ(editor->ai_commit_ai("ai_polish", "editor"), "");
    QTest::keyClick(editor.get(), '/');
    flush();
    EXPECT_EQ(now(), "ab/‸");
    // Without an assistant there is no palette at all, so the slash has nothing to open.
    EXPECT_EQ(editor->insight_form(), nullptr);
    EXPECT_EQ(ai.calls, QStringList());
}

TEST_F(AIFlowTest, ASelectionBecomesARequestWithAThinkingControlAfterIt)
{
    // The selection covers the first line; the control gets a line of its own right below it, and
    // the context holds the selected text alone.
    load("⟦Ab⟧\nB");
    ai.keys = {K};
    EXPECT_EQ(editor->ai_commit_ai("ai_polish", "editor"), K);
    QStringList contexts;
    EXPECT_EQ(shaped(&contexts), "Ab\n![ait:K?C]‸\nB");
    EXPECT_EQ(contexts, QStringList{"user:Ab"});
    // The service gets the feature's name without its "ai_" prefix, and the key it returned is
    // then checked once.
    EXPECT_EQ(ai.calls, (QStringList{"add_ai polish", "check " + K}));
    EXPECT_EQ(host->ai_events(), QStringList{"mark_used_ai"});
    // One undo step takes it away.
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "Ab\nB");
}

TEST_F(AIFlowTest, OneSelectedPositionCountsAsNone)
{
    // With a single position selected the whole sheet is sent: the context runs from "A" to "B",
    // and the control goes after the last line instead of after the selection.
    load("⟦A⟧\nB");
    ai.keys = {K};
    EXPECT_EQ(editor->ai_commit_ai("ai_polish", "editor"), K);
    QStringList contexts;
    EXPECT_EQ(shaped(&contexts), "A\nB\n![ait:K?C]‸\n");
    ASSERT_EQ(contexts.size(), 1);
    EXPECT_TRUE(contexts[0].startsWith("user:A") && contexts[0].endsWith("B")) << contexts[0].toStdString();
}

TEST_F(AIFlowTest, RequestsRefusedBeforeQueuing)
{
    load("⟦Ab⟧\nB");
    // One loaded sheet serves all the refusals, as none of them may change it; the content check
    // after the last one covers them together.
    ai.privacy = false;
    EXPECT_EQ(editor->ai_commit_ai("ai_polish", "editor"), "");
    ai.privacy = true;
    EXPECT_EQ(editor->ai_commit_ai("no_such_feature", "editor"), "");
    ai.keys = {};
    EXPECT_EQ(editor->ai_commit_ai("ai_polish", "editor"), "");
    // A key from the service is checked too before it is written into the sheet: one of the wrong
    // form is refused like no key at all.
    ai.keys = {"not a request key"};
    EXPECT_EQ(editor->ai_commit_ai("ai_polish", "editor"), "");
    EXPECT_EQ(editor->get_content(), "Ab\nB");
    // An answer for the chat pane inserts nothing.
    ai.keys = {K};
    // The request does go out and returns its key, but its answer belongs to the pane, so no
    // thinking control is put in the sheet.
    EXPECT_EQ(editor->ai_commit_ai("ai_chat_pane", "editor"), K);
    EXPECT_EQ(editor->get_content(), "Ab\nB");
    // A picture feature without a picture.
    EXPECT_EQ(editor->ai_commit_ai("ai_img", "editor"), "");
    EXPECT_TRUE(host->events.contains("message " + lang_res().get("ai_need_image")));
}

TEST_F(AIFlowTest, InputCheckCountsWords)
{
    struct Case {
        const char *feature;
        int words;
        const char *refusal; // "" when sent
    };
    // Limits differ by feature. A summary needs at least 63 words. At 10001 words expanding is
    // refused while polishing still goes through; polishing is refused at 12601.
    const Case cases[] = {
        {"ai_summary", 62, "ai_text_empty"},
        {"ai_summary", 63, ""},
        {"ai_expand", 10001, "ai_text_too_large"},
        {"ai_polish", 10001, ""},
        {"ai_polish", 12601, "ai_text_too_large"},
        {"ai_polish", 0, "ai_text_empty"},
    };
    for (const Case &c : cases) {
        QStringList words;
        // Builds "w w w" with the exact count; a count of 0 loads an empty sheet.
        for (int i = 0; i < c.words; ++i)
            words << "w";
        load(words.join(' '));
        ai.keys = {K};
        const QString key = editor->ai_commit_ai(c.feature, "editor");
        // An empty refusal text starts with its closing zero, so this is false for the cases that
        // are sent.
        if (*c.refusal) {
            EXPECT_EQ(key, "") << c.feature << " " << c.words;
            // Compares the whole list of events, so the message must also be the one thing the
            // host was told.
            EXPECT_EQ(host->events, QStringList{"message " + lang_res().get(c.refusal)}) << c.feature << " " << c.words;
        } else {
            EXPECT_EQ(key, K) << c.feature << " " << c.words;
        }
    }
}

TEST_F(AIFlowTest, ALongAnswerScrollsTheViewToItsKeepAndDiscardButNeverPastItsStart)
{
    struct Case {
        const char *name;
        int lines;
        bool bar_in_sight;
    };
    // The question near the view's bottom: ten lines fit once the view
    // scrolls; two hundred do not, and the answer's first line then leads.
    for (const Case &c : {Case{"a short answer", 10, true}, Case{"an answer taller than the view", 200, false}}) {
        SCOPED_TRACE(c.name);
        load(QString("Earlier line.\n").repeated(12) + "⟦Ab⟧\nB");
        // Starts from the top, so that any scrolling found later comes from the answer.
        editor->set_vscroll_pos(0);
        ai.keys = {K};
        ASSERT_EQ(editor->ai_commit_ai("ai_polish", "editor"), K);
        // 16 seconds is long enough for the answer to go in at once; with a fresher key press it
        // would be parked and there would be no bar to look for.
        typed_ago(16000);
        const QString answer = QStringList(c.lines, QStringLiteral("A line of the summary.")).join('\n');
        editor->ai_got_result(K, answer, answer_json("Ab", answer));
        flush();
        TkqAttachmentItem *bar = control(OBJECT_AI_CONFIRM);
        ASSERT_NE(bar, nullptr);
        // The bar's geometry and this rectangle are both relative to the editor widget, so they
        // can be compared directly.
        const QRect view = editor->rect();
        if (c.bar_in_sight) {
            EXPECT_TRUE(view.contains(bar->geometry())) << bar->geometry().y() << " in " << view.height();
        } else {
            const RtDocument &doc = editor->document();
            // Looks for the first text item of the answer; the loop ends as soon as one is found,
            // and -1 means none was.
            int first = -1;
            for (int i = 0; i < doc.item_count() && first < 0; ++i)
                if (doc.is_text_item(i) && doc.item_text(i).startsWith("A line of the summary"))
                    first = i;
            ASSERT_GE(first, 0);
            EXPECT_GT(editor->vscroll_pos(), 0);
            // Item rectangles are measured in the sheet, not in the view. The answer's first line
            // is therefore still visible at the top as long as its top is not less than the scroll
            // position.
            EXPECT_GE(doc.item_rect(first).top(), editor->vscroll_pos()) << "the answer's first line stays in sight";
        }
    }
}

TEST_F(AIFlowTest, AnAnswerWaitsWhileTheUserTypedWithin15Seconds)
{
    struct Case {
        quint64 ago;
        bool parked;
    };
    // The border lies between these two ages: at 15900 ms the answer still waits, at 16000 ms it
    // is applied.
    for (const Case &c : {Case{15900, true}, Case{16000, false}}) {
        load("⟦Ab⟧\nB");
        ai.keys = {K};
        ASSERT_EQ(editor->ai_commit_ai("ai_polish", "editor"), K);
        typed_ago(c.ago);
        // Drops the calls of queuing, so that the click below is compared with its own two calls
        // alone.
        ai.calls.clear();
        editor->ai_got_result(K, "X", answer_json("Ab", "X"));
        QStringList contexts;
        if (c.parked) {
            // Parked means that the sheet's text stays as it was and the answer is stored in the
            // thinking control's context next to the question. Nothing is lost if the user never
            // returns to it at once.
            EXPECT_EQ(shaped(&contexts), "Ab\n![ait:K?C]\nBt‸");
            EXPECT_EQ(contexts, QStringList{"user:Ab | assistant:X"});
            auto *thinking = static_cast<TkqAIThinkingItem *>(control(OBJECT_AI_THINKING));
            ASSERT_NE(thinking, nullptr);
            EXPECT_TRUE(thinking->got_result());
            // A click hands it back; the next answer applies at once.
            thinking->on_mouse_up(thinking, Qt::LeftButton, QPoint());
            EXPECT_EQ(ai.calls, (QStringList{"processed " + K, "downloaded " + K}));
            // The control hands back the whole exchange, so the answer need not be fetched from
            // anywhere else.
            EXPECT_EQ(unpacked_context(ai.last_packed), (QStringList{"user:Ab", "assistant:X"}));
            // The clock has not moved since the first try, so it is the click that lifts the wait.
            editor->ai_got_result(K, "X", answer_json("Ab", "X"));
            // shaped appends to the list, so the parked contexts must go before the common check
            // below.
            contexts.clear();
        }
        // Both ways end in the same sheet: the answer on the control's line, the bar beneath it,
        // and the caret still after the typed "t".
        EXPECT_EQ(shaped(&contexts), "Ab\nX\n![aic:K2?C2]\nBt‸");
        EXPECT_EQ(contexts, QStringList{"user:Ab | assistant:X"});
        EXPECT_TRUE(host->events.contains("content_refreshed"));
    }
}

TEST_F(AIFlowTest, WhatHoldsAnAnswerBack)
{
    // No key is pressed in the first part, so an open popup is the one reason left for the answer
    // to wait.
    const QString sheet = "a\n" + ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "q"}})) + "\nb‸";
    // The palette or the prompt box showing.
    for (int which = 0; which < 2; ++which) {
        load(sheet);
        if (which == 0)
            editor->insight_form()->show_noactive(false, false, false);
        else
            editor->ai_form()->show("chat", 0, 0, 100, false, "");
        editor->ai_got_result(K, "X", answer_json("q", "X"));
        EXPECT_EQ(shaped(), "a\n![ait:K?C]\nb‸") << which;
        // Both are hidden whichever was shown, so the next round starts with neither open.
        editor->insight_form()->hide();
        editor->ai_form()->hide();
    }
    // Above the view: parked even without typing; below: applied even
    // right after typing.
    QStringList lines;
    // Two hundred lines are more than the 600 pixel high editor shows, which puts the control out
    // of view at the far end from the caret.
    for (int i = 0; i < 200; ++i)
        lines << QString("line %1").arg(i);
    const QString thinking = ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "q"}}));
    load(thinking + "\n" + lines.join('\n') + "‸");
    editor->ai_got_result(K, "X", answer_json("q", "X"));
    EXPECT_TRUE(shaped().startsWith("![ait:K?C]\n"));
    load("‸" + lines.join('\n') + "\n" + thinking + "\nend");
    // The key is pressed at the caret on the first line and the clock stands still, so typing
    // alone would hold the answer back if the control were in view.
    QTest::keyClicks(editor.get(), "t");
    editor->ai_got_result(K, "X", answer_json("q", "X"));
    EXPECT_TRUE(shaped().endsWith("X\n![aic:K2?C2]\nend")) << shaped().right(40).toStdString();
    // A picture answer never waits.
    const QString picture = "![img:0123456789abcdef0123456789abcdef.png]";
    load("a\n" + thinking + "\nb‸");
    // A fresh key press again: a text answer at this spot would be parked, but the picture
    // replaces the control at once and without a bar.
    QTest::keyClicks(editor.get(), "t");
    editor->ai_got_result(K, picture, answer_json("q", picture));
    EXPECT_EQ(shaped(), "a\n" + picture + "\nbt‸");
}

TEST_F(AIFlowTest, TablesGetNoBarAndTheRefusalOnlyDiscard)
{
    const QString thinking = ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "q"}}));
    // Written by the table class itself, so the answer is table markup the editor reads as a
    // table.
    TkqTable t;
    t.set_size(1, 1);
    t.set_cell(0, 0, "c");
    const QString table = "![tbl:" + t.get_table_text() + "]";
    load("a\n" + thinking + "\nb‸");
    editor->ai_got_result(K, table, answer_json("q", table));
    // The table takes the control's place and is final; there is nothing to keep or discard.
    EXPECT_EQ(shaped(), "a\n" + table + "\nb‸");

    const QString censor = "**" + lang_res().get("ai_censor") + "**";
    load("a\n" + thinking + "\nb‸");
    // Typing just before does not delay a refusal, unlike an ordinary answer.
    QTest::keyClicks(editor.get(), "t");
    editor->ai_got_result(K, censor, answer_json("q", censor));
    EXPECT_EQ(shaped(), "a\n" + censor + "\n![aic:K2?C2]\nbt‸");
    auto *bar = static_cast<TkqAIConfirmItem *>(control(OBJECT_AI_CONFIRM));
    ASSERT_NE(bar, nullptr);
    // There is nothing worth keeping or editing in a refusal, so Discard is the one button left.
    EXPECT_FALSE(bar->edit_button()->isVisibleTo(bar));
    EXPECT_TRUE(bar->discard_button()->isVisibleTo(bar));
    EXPECT_FALSE(bar->keep_button()->isVisibleTo(bar));
}

TEST_F(AIFlowTest, AnAnswerCannotMakeAIControls)
{
    const QString thinking = ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "q"}}));
    // The answer's text is itself the markup of a bar, under a key the request never had.
    const QString forged = ai_object_markup(OBJECT_AI_CONFIRM, K_OTHER, conversation({{"assistant", "z"}}));
    load("a\n" + thinking + "\nb‸");
    editor->ai_got_result(K, forged, answer_json("q", forged));
    editor->refresh_editor_ai();
    // The one bar is the editor's own for this answer. Had the markup in the answer been taken as
    // a control, there would be two.
    EXPECT_EQ(editor->ai_confirms().size(), 1u);
    EXPECT_EQ(editor->ai_thinkings().size(), 0u);
}

TEST_F(AIFlowTest, KeepAndDiscard)
{
    load("A\n" + applied("X") + "\nB‸");
    // Keeping removes the bar with its line and leaves the answer as plain text, with the caret at
    // its end.
    editor->ai_keep(K_OTHER);
    EXPECT_EQ(now(), "A\nX‸\nB");

    load("A\n" + applied("X") + "\nB‸");
    // Discarding takes the answer and the bar together, and a single Undo must bring back both.
    editor->ai_discard(K_OTHER);
    EXPECT_EQ(now(), "A\nB‸");
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "A\n" + applied("X") + "\nB");

    // A pending request is discarded with its line.
    load("A\n" + ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "q"}})) + "\nB‸");
    // The service no longer knows the request, so no answer can come and its control goes away.
    editor->ai_not_exists(K);
    EXPECT_EQ(editor->get_content(), "A\nB");

    // The bar's buttons act after their click, from the event queue.
    load("A\n" + applied("X") + "\nB‸");
    auto *bar = static_cast<TkqAIConfirmItem *>(control(OBJECT_AI_CONFIRM));
    // Calls the handler as a click would. The sheet is unchanged when it returns, so the bar is
    // not removed while its own handler is running; flush then carries out the keep.
    bar->on_keep(bar, K_OTHER);
    EXPECT_EQ(editor->get_content(), "A\n" + applied("X") + "\nB");
    flush();
    EXPECT_EQ(editor->get_content(), "A\nX\nB");
}

TEST_F(AIFlowTest, KeepDiscardAndEditReachTheBlockAnAnswerLeavesTheCaretAfter)
{
    // The answer goes in before the caret, which ends up after the bar.
    for (const QString command : {"keep", "discard", "edit"}) {
        // The caret stands right behind the waiting control, with no line after it.
        load("Ab\n" + ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "Ab"}})) + "‸");
        editor->ai_got_result(K, "X", answer_json("Ab", "X"));
        ASSERT_TRUE(shaped().contains("X\n![aic:K2?C2]")) << shaped().toStdString();
        // The caret is after the block, not inside it.
        EXPECT_EQ(editor->in_ai_confirm(), QString());
        // Being inside a block and having one at the caret are different questions: the second
        // also counts the block just before the caret. Keep, discard and edit without a key go by
        // it.
        EXPECT_EQ(editor->ai_confirm_at_caret(), confirm_key());
        if (command == "keep") {
            editor->ai_keep();
            EXPECT_EQ(confirm_key(), QString());
            EXPECT_TRUE(editor->get_content().startsWith("Ab\nX")) << editor->get_content().toStdString();
        } else if (command == "discard") {
            editor->ai_discard();
            EXPECT_FALSE(editor->get_content().contains("X")) << editor->get_content().toStdString();
        } else {
            // Read before the box opens, to compare with the key the box is given.
            const QString key = confirm_key();
            editor->ai_edit();
            ASSERT_NE(ai.prompt, nullptr);
            EXPECT_EQ(ai.prompt->calls.value(0), "show chat 1 " + key);
        }
    }
    // Elsewhere, away from every block, there is nothing to act on.
    load("A\n" + applied("X") + "\nB\nC‸");
    // The caret is two lines below the bar here, which is too far to count, so the call without a
    // key must leave the bar alone.
    EXPECT_EQ(editor->ai_confirm_at_caret(), QString());
    editor->ai_keep();
    EXPECT_NE(confirm_key(), QString());
}

TEST_F(AIFlowTest, OneUndoTakesBackTheLastRequestWithItsAnswerAndNothingBefore)
{
    // Every step at the same moment, as when the answers come quickly: the
    // steps of one request still do not merge with the user's other steps.
    editor->undo_lists().set_clock([] { return qint64(1'000'000); });
    // The caret moves with undo and is not what is tested, so its mark (0x2038) is taken out.
    const auto blocks = [this] { return shaped().remove(QChar(0x2038)); };
    load("⟦Ab⟧\nB");
    ai.keys = {K};
    ASSERT_EQ(editor->ai_commit_ai("ai_polish", "editor"), K);
    editor->ai_got_result(K, "X", answer_json("Ab", "X"));
    ASSERT_EQ(blocks(), "Ab\nX\n![aic:K2?C2]\nB");
    // Kept to compare with later: the exact markup includes a bar key that the editor chose.
    const QString applied_first = editor->get_content();
    editor->ai_keep(confirm_key());
    const QString kept = editor->get_content();
    ASSERT_EQ(kept, "Ab\nX\nB");

    // Ctrl+Home and Shift+End select "Ab" again, so the second request stands between it and the
    // first answer.
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_End, Qt::ShiftModifier);
    ai.keys = {K_OTHER};
    ASSERT_EQ(editor->ai_commit_ai("ai_polish", "editor"), K_OTHER);
    editor->ai_got_result(K_OTHER, "Y", answer_json("Ab", "Y"));
    ASSERT_EQ(blocks(), "Ab\nY\n![aic:K2?C2]\nX\nB");

    // Going back: the first Undo removes the second request together with its answer, the second
    // brings back the bar that was kept, and the third removes the first request and its answer.
    // The thinking controls in between are never a state of their own.
    const QString steps[] = {kept, applied_first, "Ab\nB"};
    for (const QString &before : steps) {
        editor->Undo();
        EXPECT_EQ(editor->get_content(), before);
    }
    // Redo gives back exactly what each Undo took.
    editor->Redo();
    EXPECT_EQ(editor->get_content(), applied_first);
    editor->Redo();
    EXPECT_EQ(editor->get_content(), kept);
}

TEST_F(AIFlowTest, TheUserDeletesAWaitingThinkingControl)
{
    const QString pending = ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "q"}}));
    struct Row {
        const char *how;
        QString start;
        std::function<void()> act;
        QString left;
    };
    // The first two rows remove the control and leave its empty line. The third selects from the
    // end of "A" to the next line's end, so both the control and a line break go and "AB" is left.
    const Row rows[] = {
        {"a click on it, then Delete",
         "A\n" + pending + "\nB‸",
         [this] {
             TkqAttachmentItem *c = control(OBJECT_AI_THINKING);
             QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() / 2, c->height() / 4));
             // Lets the click take effect before the key, as it would with a real user.
             flush();
             QTest::keyClick(editor.get(), Qt::Key_Delete);
         },
         "A\n\nB"},
        {"Backspace right after the request",
         "A\n" + pending + "‸\nB",
         [this] { QTest::keyClick(editor.get(), Qt::Key_Backspace); },
         "A\n\nB"},
        {"a selection over it, then Delete",
         "A‸\n" + pending + "\nB",
         [this] {
             QTest::keyClick(editor.get(), Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClick(editor.get(), Qt::Key_Delete);
         },
         "AB"},
    };
    for (const Row &row : rows) {
        load(row.start);
        row.act();
        flush();
        EXPECT_EQ(editor->get_content(), row.left) << row.how;
        EXPECT_TRUE(editor->ai_thinkings().empty()) << row.how;
        // An answer that comes after all finds no place and changes nothing.
        editor->ai_got_result(K, "late", answer_json("q", "late"));
        flush();
        EXPECT_EQ(editor->get_content(), row.left) << row.how;
        // The service must not be told that the answer was used when it had no place to go.
        EXPECT_FALSE(ai.calls.contains("processed " + K)) << row.how;
        // Undo brings the waiting request back.
        editor->Undo();
        EXPECT_EQ(editor->get_content(), "A\n" + pending + "\nB") << row.how;
    }
}

TEST_F(AIFlowTest, TypingInsideABlockKeepsItsBar)
{
    // mid(3) cuts "XY" and its line break off the prepared block, and the marked text supplies the
    // answer with the caret in its middle.
    load("A\nX‸Y\n" + applied("XY").mid(3) + "\nB");
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    QTest::keyClicks(editor.get(), "z");
    editor->refresh_editor_ai();
    EXPECT_EQ(editor->ai_confirms().size(), 1u);
    // The bar's stored answer follows the typing, from "XY" to "XzY".
    EXPECT_EQ(editor->ai_confirms()[0].cur_msg, "XzY");
    // Discard removes the block as it now reads, typed letter included, rather than looking for
    // the first answer.
    editor->ai_discard(K_OTHER);
    EXPECT_EQ(editor->get_content(), "A\nB");
}

TEST_F(AIFlowTest, AnEditBeneathTheGateDissolvesTheBlock)
{
    // The same sheet as the one loaded below, written without the caret mark; it is the earliest
    // state an Undo may reach.
    const QString before = "A\n" + applied("XY") + "\nB";
    load("A\nX‸Y\n" + applied("XY").mid(3) + "\nB");
    QTest::keyClicks(editor.get(), "z"); // through the gate, undoable
    const QString typed = editor->get_content();
    // Names the base class to go past the editor's own handling of input, so the block's text
    // changes without the bar being told.
    editor->RtView::InsertTextW("q"); // beneath it
    const QString changed = editor->get_content();
    // The refresh finds a block whose text no longer agrees with its bar, and drops the bar; the
    // text stays, with both typed letters.
    editor->refresh_editor();
    flush();
    EXPECT_EQ(editor->get_content(), "A\nXzqY\nB");
    EXPECT_TRUE(editor->ai_confirms().empty());
    // The states the sheet has really been in. Five undos are more than enough to reach the first,
    // and each must land on one of these, not on a mixture of old text and new bar.
    const QStringList had{before, typed, changed, editor->get_content()};
    for (int i = 0; i < 5; ++i) {
        editor->Undo();
        EXPECT_TRUE(had.contains(editor->get_content())) << editor->get_content().toStdString();
    }
}

TEST_F(AIFlowTest, ExpandingAListNode)
{
    for (const bool typed_after : {false, true}) {
        load("- a\n- z‸");
        // A list node is named by the tag of its first item.
        const QString tag = editor->document().item_tag(0);
        ai.keys = {K};
        ASSERT_TRUE(editor->ai_ext_node(tag, 0, tag, 0));
        QStringList contexts;
        // The request becomes a child of the node, one tab deeper, ahead of the node's next
        // sibling.
        EXPECT_EQ(shaped(&contexts).remove(marked_text::CARET), "- a\n\t- ![ait:K?C]\n- z");
        // The context is the whole list under a default title, with "{**}" marking the node to
        // expand.
        EXPECT_EQ(contexts, QStringList{"user:# " + lang_res().get("default_title") + "\n- {**} a\n- z"});
        if (typed_after)
            QTest::keyClicks(editor.get(), "typed");
        // The typed text is fresh here, but an answer for a list node goes in without waiting. Its
        // two lines become two nodes, and the typed text keeps a node of its own before them.
        editor->ai_got_result(K, "b\nc", answer_json("x", "b\nc"));
        contexts.clear();
        // In a list the bar follows the last node's text directly instead of taking a line of its
        // own.
        const QString want =
            typed_after ? "- a\n\t- typed\n\t- b\n\t- c![aic:K2?C2]\n- z" : "- a\n\t- b\n\t- c![aic:K2?C2]\n- z";
        EXPECT_EQ(shaped(&contexts).remove(marked_text::CARET), want);
        // The bar stores the answer as it stands in the sheet, with tabs and dashes, not as it
        // arrived.
        EXPECT_EQ(contexts, QStringList{"user:x | assistant:\t- b\n\t- c"});
    }
}

TEST_F(AIFlowTest, LoadingRechecksPendingRequestsOnly)
{
    const QString pending = ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "q"}}));
    const QString other = ai_object_markup(OBJECT_AI_THINKING, K_OTHER, conversation({{"user", "q2"}}));
    // Already holds its answer, so there is nothing to ask the service about.
    const QString parked = ai_object_markup(OBJECT_AI_THINKING,
                                            "00000000000000000000000000000000",
                                            conversation({{"user", "q"}, {"assistant", "x"}}));
    // The key has the wrong form, so it must not reach the service.
    const QString bad_key = AI_THINKING_PREFIX + QStringLiteral("../../x?") + "]";
    ai.calls.clear();
    // Goes past the fixture's load, which would clear the very calls checked here.
    editor->load_content("a\n" + pending + "\nb\n" + parked + "\n" + other + "\n" + bad_key);
    EXPECT_EQ(ai.calls, (QStringList{"check " + K, "check " + K_OTHER}));
}

TEST_F(AIFlowTest, ThePromptBoxContinuesABlock)
{
    load("A\n" + applied("X", "first question") + "\nB‸");
    editor->set_sel_bounds(3, 3); // inside the answer
    editor->ai_edit();
    ASSERT_NE(ai.prompt, nullptr);
    // The box opens for a chat and gets the key of the block the caret is in.
    EXPECT_EQ(ai.prompt->calls, QStringList{"show chat 1 " + K_OTHER});
    // Lines up with the editor's left edge, not with the caret.
    EXPECT_EQ(ai.prompt->at.x(), editor->mapToGlobal(QPoint(0, 0)).x());

    // Only a chat continuing a block is sent from here.
    ai.keys = {K};
    editor->send_prompt("more", "polish", K_OTHER);
    editor->send_prompt("more", "chat", "");
    EXPECT_EQ(ai.calls, QStringList());
    editor->send_prompt("more", "chat", K_OTHER);
    EXPECT_EQ(ai.calls, (QStringList{"add_ai chat", "check " + K}));
    QStringList context;
    // The block's question and answer travel as earlier turns, while the new text "more" is not
    // among them.
    for (const auto &m : ai.last_context)
        context << m->value("role") + ":" + m->value("content");
    EXPECT_EQ(context, (QStringList{"user:first question", "assistant:X"}));
    // The new request waits below the old bar; the block it continues stays as it is.
    EXPECT_EQ(shaped().remove(marked_text::CARET), "A\nX\n![aic:K2?C2]\n![ait:K?C]\nB");

    // Insert commands typed in the box.
    host->clear();
    // Naming a block makes the picture command end in a message instead of the insert dialog. The
    // table command has no block and reaches the host, and the footnote leaves no entry among
    // these events.
    editor->insert_command("insert_image", K_OTHER);
    editor->insert_command("insert_table", "");
    editor->insert_command("insert_footnote", "");
    EXPECT_EQ(host->ai_events(), (QStringList{"message " + lang_res().get("ai_no_image"), "show_insert_table"}));
}

TEST_F(AIFlowTest, ChatArticleAndCopy)
{
    // A chat asks its question about the selection, after the marker.
    load("⟦Ab⟧\nB");
    ai.keys = {K};
    const TkqDictArray earlier = conversation({{"user", "u0"}, {"assistant", "a0"}});
    EXPECT_EQ(editor->ai_commit_chat("why?", "editor", earlier), K);
    // The question comes first, then a line with the marker, then the selected text; copying a
    // bar's request relies on the same marker.
    EXPECT_EQ(ai.last_text, "why?\n>>>>\nAb");
    // The two earlier turns alone: the new question is sent as the text, not repeated in the
    // context.
    EXPECT_EQ(ai.last_context.size(), 2);
    EXPECT_EQ(shaped().remove(marked_text::CARET), "Ab\n![ait:K?C]\nB");

    // An article from an outline, written after its last line.
    load("# Title\nintro\n- one **bold**\n\t- two\nafter‸");
    ai.keys = {K};
    // An unknown id returns false and changes nothing, so the same key and sheet serve the next
    // call.
    EXPECT_FALSE(editor->ai_gen_article("not the id", 0));
    ASSERT_TRUE(editor->ai_gen_article(editor->document().item_tag(0), 0));
    // The outline is the heading and the list nodes with their depth; the plain line "intro" and
    // the bold marks are left out.
    EXPECT_EQ(ai.last_text, "# Title\n- one bold\n\t- two");
    // Placed after the outline's last node, so the paragraph that follows stays below the article.
    EXPECT_EQ(shaped().remove(marked_text::CARET), "# Title\nintro\n- one **bold**\n\t- two\n![ait:K?C]\nafter");

    // The request text of a bar, without the document it asked about.
    load("A\n" + applied("X", "polish this\n>>>>\nthe whole sheet") + "\nB‸");
    editor->copy_aiconfirm(control(OBJECT_AI_CONFIRM));
    // What stands before the marker line is copied: "polish this", without the sheet.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "polish this");
}

TEST_F(AIFlowTest, BrainstormPicturesAndKeepingEverything)
{
    // A brainstorm may start from nothing; it goes where the caret is.
    load("A\n‸\nB");
    ai.keys = {K};
    // An empty prompt is accepted here. The caret's line is empty, so the control uses it and no
    // line is added.
    EXPECT_EQ(editor->ai_commit_brainstorm("", "editor"), K);
    EXPECT_EQ(shaped().remove(marked_text::CARET), "A\n![ait:K?C]\nB");

    // A picture drawn from text goes after the first heading.
    ai.types.insert("ai_draw", "txt2img_draw");
    load("# Title\nbody\nend‸");
    ai.keys = {K};
    // The caret is at the end, yet the control goes under the heading, so the feature's type
    // decides the place.
    EXPECT_EQ(editor->ai_commit_ai("ai_draw", "editor"), K);
    EXPECT_TRUE(shaped().startsWith("# Title\n![ait:K?C]")) << shaped().toStdString();

    // Keeping every bar leaves only the answers.
    load("A\n" + applied("X") + "\nB\n" + applied("Y").replace(K_OTHER, K) + "\nC‸");
    // Takes no key: both bars go in one call, although their keys differ.
    editor->ai_keep_all();
    EXPECT_EQ(editor->get_content(), "A\nX\nB\nY\nC");
}

TEST_F(AIFlowTest, ThePromptBoxOpensUnderTheCaret)
{
    load("A line‸\nB");
    editor->show_ai("chat", false, "");
    ASSERT_NE(ai.prompt, nullptr);
    // The flag is 0 and the key is empty, because no block is being continued.
    EXPECT_EQ(ai.prompt->calls, QStringList{"show chat 0 "});
    const QRect caret = editor->caret_rect();
    // The caret's top, but not above the top margin, plus one and a half lines. The box sits 4
    // higher: a caret top of 40 and a line height of 20 give 40 + 30 = 70, so its top is at 66.
    const int below =
        std::max(caret.top(), editor->margins().top()) + int(std::lround(1.5 * editor->standard_line_height()));
    EXPECT_EQ(ai.prompt->at.y(), editor->mapToGlobal(QPoint(0, below)).y() - 4);
    // A key hides it; the palette's navigation keys are not its own.
    QTest::keyClick(editor.get(), 'x');
    // Typing in the sheet means the user has gone back to it.
    EXPECT_FALSE(ai.prompt->shown);
}

TEST_F(AIFlowTest, ThePromptStaysWhenTheActivationGoesToIt)
{
    load("A line‸\nB");
    editor->show_ai("chat", false, "");
    ASSERT_TRUE(ai.prompt->shown);
    // The window system hands the prompt the activation after the showing
    // returned: the editor loses the focus and its window the activation.
    ai.prompt->activated = true;
    // Focus loss and deactivation are two separate signals that reach the editor, and neither may
    // close the box while the box itself is active. They are sent by hand so that the test does
    // not depend on the window system.
    QFocusEvent focus_out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(editor.get(), &focus_out);
    editor->form_deactivate();
    EXPECT_TRUE(ai.prompt->shown);
    // The activation going elsewhere closes it.
    ai.prompt->activated = false;
    editor->form_deactivate();
    EXPECT_FALSE(ai.prompt->shown);
}

// ---- The AI boxes ----

TEST_F(AIFlowTest, DrawsTheAIBlocksInLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        // Switching silently tells nobody, so the editor has to be told on the next line.
        colors().set_theme_silently(QString::fromLatin1(theme));
        editor->theme_changed();
        const QString thinking =
            ai_object_markup(OBJECT_AI_THINKING, K, conversation({{"user", "Write a haiku about tea"}}));
        load("A sheet with AI blocks\n" + thinking + "\nThe answer below keeps its bar:\n" +
             applied("Steam over the cup,\nleaves unfurl in quiet heat,\nthe morning slows down.",
                     "Write a haiku about tea") +
             "\n- Topics\n- z‸");
        const QString tag = editor->document().item_tag(editor->document().item_count() - 3);
        ai.keys = {K_OTHER};
        int topics = -1;
        // Finds the text item and then steps back to its paragraph's first item, which is the one
        // that names the node.
        for (int i = 0; i < editor->document().item_count(); ++i)
            if (editor->document().item_text(i) == "Topics")
                topics = editor->document().para_start_item(i);
        ASSERT_GE(topics, 0);
        const QString topic_tag = editor->document().item_tag(topics);
        ASSERT_TRUE(editor->ai_ext_node(topic_tag, topics, topic_tag, topics));
        Q_UNUSED(tag);
        editor->refresh_editor();
        flush();
        // The loaded request and the one just made under "Topics".
        ASSERT_EQ(editor->ai_thinkings().size(), 2u);
        ASSERT_EQ(editor->ai_confirms().size(), 1u);
        // Numbers skip the blocks: the line after the applied block is 3.
        int numbered = 0;
        // Takes the highest number drawn. "Topics" is 3, so the new node under it is 4 and "z" is
        // 5; the blocks standing outside the list add nothing.
        for (auto it = editor->linenumbers().begin(); it != editor->linenumbers().end(); ++it)
            numbered = std::max(numbered, it.value().number);
        EXPECT_EQ(numbered, 5);
        editor->set_vscroll_pos(0);
        QCoreApplication::processEvents();
        // Controls made by an edit paint like the loaded ones.
        for (QWidget *child : editor->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible()) {
                // A widget with its updates switched off would stay blank on screen, even though
                // it counts as visible.
                EXPECT_TRUE(child->updatesEnabled()) << child->metaObject()->className();
            }
        // The picture is saved for looking at; no check compares it.
        const QImage image = editor->grab().toImage();
        const QString dir = QStringLiteral(NIVRA_EDITOR_OUT_DIR);
        QDir().mkpath(dir);
        image.save(dir + (QString::fromLatin1(theme) == QLatin1String("light")
                              ? QStringLiteral("/ai_blocks.png")
                              : QStringLiteral("/ai_blocks_dark.png")));
    }
    // The colours are shared by the whole program, so the light theme is put back for the tests
    // that follow.
    colors().set_theme_silently(QStringLiteral("light"));
}

// ---- The slash-command palette ----

class InsightTest : public AIFlowTest
{
protected:
    // The cast holds because the fake services supply the form. The same form is used across
    // loads, so its calls and shown flag must be reset by hand between cases.
    FakeInsightForm *palette() { return static_cast<FakeInsightForm *>(editor->insight_form()); }
    // Opens the palette the way a user does. The flush is needed because it is shown from the
    // queue, and the marked caret must be at a place where a slash opens it.
    void open(const QString &marked)
    {
        load(marked);
        QTest::keyClick(editor.get(), '/');
        flush();
    }
};

TEST_F(InsightTest, TheSlashOpensItUnderTheCaret)
{
    load("ab ‸");
    QTest::keyClick(editor.get(), '/');
    ASSERT_NE(palette(), nullptr);
    EXPECT_FALSE(palette()->shown); // placed after the slash is in
    flush();
    EXPECT_EQ(now(), "ab /‸");
    ASSERT_EQ(palette()->calls, QStringList{"show"});
    // Asked after the flush, with the slash already in the text, which is the state the palette
    // was given.
    bool at_empty = false, doc_empty = false, enough = false;
    editor->at_empty(at_empty, doc_empty, enough);
    EXPECT_EQ(palette()->flags[0], at_empty);
    EXPECT_EQ(palette()->flags[1], doc_empty);
    EXPECT_EQ(palette()->flags[2], enough);
    const QPoint caret = editor->mapToGlobal(editor->caret_rect().topLeft());
    // One and a half lines below the caret's top, and a scaled 10 to its left.
    EXPECT_EQ(palette()->rect.top(), caret.y() + int(std::lround(1.5 * editor->standard_line_height())));
    EXPECT_EQ(palette()->rect.left(), caret.x() - scale_for_form(10, nullptr));

    // Too tall for the room below: above the caret.
    load("ab ‸");
    // As tall as the whole screen area, so it cannot fit below the caret wherever the window is.
    palette()->rect.setHeight(editor->screen()->availableGeometry().height());
    QTest::keyClick(editor.get(), '/');
    flush();
    const QPoint caret2 = editor->mapToGlobal(editor->caret_rect().topLeft());
    // QRect::bottom() is one less than top plus height, so adding 1 gives the edge that touches
    // the caret's top.
    EXPECT_EQ(palette()->rect.bottom() + 1, caret2.y());
}

TEST_F(InsightTest, WhatOpensItAndWhatDoesNot)
{
    struct Case {
        const char *name;
        std::function<void(TkqRVEditor &)> act;
        bool opens;
    };
    // Shift or Ctrl with the key does not count as a slash. Text from an input method arrives in
    // an event of its own and not as a key press, so it needs its own cases: the mark "、" opens
    // the palette, the full-width comma does not.
    const Case cases[] = {
        {"slash", [](TkqRVEditor &e) { QTest::keyClick(&e, Qt::Key_Slash, Qt::NoModifier); }, true},
        {"shift slash", [](TkqRVEditor &e) { QTest::keyClick(&e, Qt::Key_Slash, Qt::ShiftModifier); }, false},
        {"ctrl slash", [](TkqRVEditor &e) { QTest::keyClick(&e, Qt::Key_Slash, Qt::ControlModifier); }, false},
        {"input method comma",
         [](TkqRVEditor &e) {
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("、"));
             QApplication::sendEvent(&e, &commit);
         },
         true},
        {"input method other",
         [](TkqRVEditor &e) {
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("，"));
             QApplication::sendEvent(&e, &commit);
         },
         false},
    };
    for (const Case &c : cases) {
        load("ab ‸");
        palette()->calls.clear();
        c.act(*editor);
        flush();
        EXPECT_EQ(palette()->shown, c.opens) << c.name;
        // Nothing in the loop closes the palette, so the flag is cleared for the next case.
        palette()->shown = false;
    }
    // Inside a word the slash is only a slash: a path, an address, "and/or".
    struct Place {
        const char *marked;
        bool opens;
    };
    // It opens at the start of a line or list node and after a blank. A letter or a colon before
    // the caret keeps the slash plain text.
    const Place places[] = {
        {"‸", true},
        {"ab ‸", true},
        {"ab\n‸", true},
        {"- ‸", true},
        {"see http:‸", false},
        {"and‸", false},
        {"a‸b", false},
    };
    for (const Place &p : places) {
        load(p.marked);
        palette()->shown = false;
        QTest::keyClick(editor.get(), '/');
        flush();
        EXPECT_EQ(palette()->shown, p.opens) << p.marked;
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("/"));
        // The sheet is loaded afresh, as the slash from the key is already in it.
        load(p.marked);
        palette()->shown = false;
        QApplication::sendEvent(editor.get(), &commit);
        flush();
        EXPECT_EQ(palette()->shown, p.opens) << "input method " << p.marked;
    }
    // Inside an AI block the slash is only a slash.
    load("A\nX‸Y\n" + applied("XY").mid(3) + "\nB");
    palette()->calls.clear();
    QTest::keyClick(editor.get(), '/');
    flush();
    EXPECT_FALSE(palette()->shown);
    // The slash still goes in as text, inside the answer.
    EXPECT_TRUE(editor->get_content().startsWith("A\nX/Y\n"));
}

TEST_F(InsightTest, NavigationKeysGoToThePaletteOthersHideIt)
{
    open("ab ‸");
    ASSERT_TRUE(palette()->shown);
    // Removes the "show" from opening, so the list below holds the key commands alone.
    palette()->calls.clear();
    for (const Qt::Key key : {Qt::Key_Up,
                              Qt::Key_Down,
                              Qt::Key_Right,
                              Qt::Key_Left,
                              Qt::Key_Home,
                              Qt::Key_End,
                              Qt::Key_Return,
                              Qt::Key_Escape})
        QTest::keyClick(editor.get(), key);
    EXPECT_EQ(palette()->calls, (QStringList{"up", "down", "right", "left", "home", "end", "confirm", "cancel"}));
    // The palette took the keys: neither the caret nor the text has moved.
    EXPECT_EQ(now(), "ab /‸");
    // Just after it opened, a typed key does not hide it; later it does.
    QTest::keyClick(editor.get(), 'x');
    EXPECT_TRUE(palette()->shown);
    // The test clock moves when told to, so the first key counts as pressed at the moment of
    // opening and the second 400 ms later.
    clock->advance(400);
    QTest::keyClick(editor.get(), 'y');
    EXPECT_FALSE(palette()->shown);
    // Both letters are in the sheet: whether the palette stays or hides, typing is not swallowed.
    EXPECT_EQ(now(), "ab /xy‸");
}

TEST_F(InsightTest, ChosenCommands)
{
    open("ab ‸");
    editor->insightform_done("kb_bold");
    // The slash that opened the palette is taken out, and the bold marks go in with the caret
    // between them.
    EXPECT_EQ(now(), "ab **‸**");
    editor->Undo();
    // One Undo returns to the sheet with the slash, so removing it and adding the marks are a
    // single step.
    EXPECT_EQ(editor->get_content(), "ab /");

    // Without the slash before the caret the character stays.
    load("ab ‸");
    editor->insightform_done("insert_date");
    // The character before the caret is a blank, not a slash, and must not be deleted in its
    // place, neither now nor when the queue runs.
    EXPECT_EQ(editor->get_content(), "ab ");
    flush();
    EXPECT_EQ(editor->get_content(), "ab ");
    EXPECT_TRUE(editor->date_menu() != nullptr);

    // Insert commands reach the host later, from the event queue.
    open("ab ‸");
    editor->insightform_done("insert_image");
    // Nothing has reached the host yet; the command arrives once the queue runs, when the slash is
    // already gone.
    EXPECT_EQ(host->ai_events(), QStringList());
    flush();
    EXPECT_EQ(host->ai_events(), QStringList{"show_insert_image"});
    EXPECT_EQ(now(), "ab ‸");
    host->clear();
    open("ab ‸");
    editor->insightform_done("ai_polish");
    flush();
    // An AI command is passed to the host to run; the palette does not queue the request itself.
    EXPECT_EQ(host->ai_events(), QStringList{"run_command ai_polish"});
    // A selection makes it do nothing.
    load("⟦ab⟧");
    // A command works at a caret. With text selected it must leave both the text and the selection
    // as they are.
    editor->insightform_done("kb_bold");
    flush();
    EXPECT_EQ(now(), "⟦ab⟧");
}

} // namespace ai_flow_test
