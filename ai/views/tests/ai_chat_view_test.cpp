// The chat pane over a real library: its modes, what the input sends and
// where the answer's place puts it, the throttle, the owner's calls, the
// layout numbers and the new-chat page's presets.
#include "chat_fixture.h"

#include "editor_views/round_rect_tiny_editor.h"
#include "editor_views/tiny_editor.h"
#include "ui/colors.h"
#include "ui/kit_paint.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace ai_chat_view_test {

// Exactly ten words, the largest count that still gets the presets for an empty sheet.
const QString kTenWords = QStringLiteral("one two three four five six seven eight nine ten");
// Two presets for an empty sheet and one for a sheet with text, so the list of types alone tells
// which set the pane picked.
const QString kPresetsJson = QStringLiteral(
    R"([{"for_empty": 1, "ai_type": "my_outline", "text": "Outline my idea", "command": "Outline It"},)"
    R"( {"for_empty": 1, "ai_type": "my_list", "text": "Make a list of points", "command": "Make a list"},)"
    R"( {"for_empty": 0, "ai_type": "my_words", "text": "Say it in my own words", "command": "My Own Words"}])");

class ChatPaneTest : public ChatFixture
{
public:
    void SetUp() override
    {
        ChatFixture::SetUp();
        get_ai().save_presets(kPresetsJson);
        // The saved presets may take effect only after events have run, so each test waits until
        // one of the new commands is recognised.
        run_events_until([] { return get_ai().is_command(QStringLiteral("Outline It")); });
        get_ai().reload_presets();
    }
    // Puts the text into the box without key events; nothing is sent until parse_input is called.
    void type(const QString &text) { pane->input_editor()->load_content(text); }
    QStringList shown_messages() const
    {
        QStringList out;
        for (const auto &m : pane->chat_messages())
            out << m->value("role") + ":" + m->value("content");
        return out;
    }
    QStringList preset_types() const
    {
        QStringList out;
        for (const auto &p : pane->presets())
            out << p->ai_type;
        return out;
    }
};

TEST(ChatInput, ParsedAsCommandsOrQuestions)
{
    struct Row {
        const char *input, *feature, *text, *shown;
    };
    // Brainstorm matches in any letter case and takes the words after it as its topic. The outline
    // command counts only when it stands alone: with "of this" behind it the whole line becomes a
    // plain question. An empty shown text marks input that is no command, and blanks or line
    // breaks at the end are dropped.
    const Row rows[] = {
        {"/brainstorm ideas about Cats  ", "ai_brainstorm", "about Cats", "/brainstorm ideas"},
        {"/BRAINSTORM IDEAS   Tea and Cake", "ai_brainstorm", "Tea and Cake", "/brainstorm ideas"},
        {"/Brainstorm Ideas", "ai_brainstorm", "", "/brainstorm ideas"},
        {"/generate outline", "ai_outline", "", "/Generate Outline"},
        {"/Generate Outline of this", "", "/Generate Outline of this", ""},
        {"How do I start?\n\n", "", "How do I start?", ""},
        {"/", "", "/", ""},
    };
    for (const Row &row : rows) {
        const TkqChatInputRequest req = parse_chat_input(QString::fromUtf8(row.input));
        EXPECT_EQ(req.feature_id, QString::fromUtf8(row.feature)) << row.input;
        EXPECT_EQ(req.text, QString::fromUtf8(row.text)) << row.input;
        EXPECT_EQ(req.shown, QString::fromUtf8(row.shown)) << row.input;
    }
}

TEST_F(ChatPaneTest, ModesFollowTheSheetAndItsChatRecord)
{
    add_sheet("s-new", "some text");
    // This sheet has a chat but no text, which the check of the menu items below relies on.
    add_sheet("s-chat", "");
    store_chat("s-chat", log_of({{"user", "hi"}, {"assistant", "hello **there**"}}));
    make_pane();

    struct Row {
        const char *guid, *hint;
        bool locked;
        const char *mode;
        bool input, list;
    };
    // The first three rows each have one reason for showing no chat: the lock, a hint, an empty
    // guid. The last two differ only in whether a chat is stored.
    const Row rows[] = {
        {"s-new", "", true, "", false, false},
        {"s-new", "Open a sheet", false, "", false, false},
        {"", "", false, "", false, false},
        {"s-new", "", false, "new", true, false},
        {"s-chat", "", false, "with_contexts", true, true},
    };
    for (const Row &row : rows) {
        pane->set_sheet(QString(), QString(), false); // an empty guid always reloads
        pane->set_sheet(QString::fromUtf8(row.guid), QString::fromUtf8(row.hint), row.locked);
        EXPECT_EQ(pane->cur_mode(), QString::fromUtf8(row.mode)) << row.guid << row.hint << row.locked;
        EXPECT_EQ(pane->input_editor()->isVisible(), row.input) << row.guid;
        EXPECT_EQ(pane->messages_view()->isVisible(), row.list) << row.guid;
    }
    // Stored messages with an empty sheet text: the menu for an empty sheet.
    EXPECT_TRUE(pane->using_menu_for_empty());
    TkqStringArray empty_items;
    get_ai().load_menu_items(true, empty_items);
    EXPECT_EQ(pane->menu_items(), empty_items);
    EXPECT_EQ(roles_of(pane->messages_view()), QStringList({"user", "assistant"}));
}

TEST_F(ChatPaneTest, TheSameGuidDoesNotReload)
{
    add_sheet("s", "text");
    make_pane();
    pane->set_sheet("s", QString(), false);
    ASSERT_EQ(pane->cur_mode(), "new");
    // The record changes behind the pane's back: if the second call reloaded, the mode would
    // become "with_contexts".
    store_chat("s", log_of({{"user", "stored meanwhile"}}));
    pane->set_sheet("s", QString(), false);
    EXPECT_EQ(pane->cur_mode(), "new");
    pane->set_sheet("", QString(), false);
    EXPECT_EQ(pane->cur_mode(), "");
}

TEST_F(ChatPaneTest, TheEleventhWordSwitchesThePresets)
{
    add_sheet("s", kTenWords);
    make_pane();
    pane->set_sheet("s", QString(), false);
    EXPECT_TRUE(pane->using_presets_for_empty());
    EXPECT_EQ(preset_types(), QStringList({"my_outline", "my_list"}));
    // The text is changed directly in the database, so the pane learns of the new count only
    // through update_statistics.
    exec("UPDATE sheets SET content = ? WHERE guid = 's'", {kTenWords + " eleven"});
    pane->update_statistics();
    EXPECT_FALSE(pane->using_presets_for_empty());
    EXPECT_EQ(preset_types(), QStringList({"my_words"}));
}

TEST_F(ChatPaneTest, AChatQuestionIsStoredAndWaits)
{
    add_sheet("s", "text of the sheet");
    make_pane();
    pane->set_sheet("s", QString(), false);
    type("What next?");
    pane->parse_input();
    EXPECT_EQ(owner.calls, QStringList({"chat chat What next? [0]"}));
    QString key;
    // The question is stored at once together with its request key, before any answer exists.
    EXPECT_EQ(stored_chat("s", &key), QStringList({"user:What next?"}));
    EXPECT_EQ(key, "req-1");
    EXPECT_EQ(pane->ai_key(), "req-1");
    EXPECT_TRUE(pane->ai_thinking());
    EXPECT_EQ(pane->cur_mode(), "with_contexts");
    EXPECT_FALSE(pane->input_editor()->isEnabled());
    EXPECT_EQ(pane->input_editor()->get_content(), "");
    // -1 stands for no thinking row, so 0 shows that the animation has started and not yet ticked.
    EXPECT_EQ(pane->messages_view()->ai_thinking_step(), 0);
    EXPECT_EQ(roles_of(pane->messages_view()), QStringList({"user"}));

    // Results of other requests leave the pane alone; its own reloads it.
    store_chat("s", log_of({{"user", "What next?"}, {"assistant", "Write."}}));
    // The record gets its answer and loses its key before the pane is told, because the result
    // call below carries no text and the pane takes the answer from the record.
    db().save_aichat_aikey_for_sheet("s", QString());
    pane->ai_got_result("req-other", QString(), QString());
    pane->ai_err("req-other");
    pane->ai_not_exists("req-other");
    // Three foreign endings have passed by now; the pane must still be waiting for its own key.
    EXPECT_EQ(pane->ai_key(), "req-1");
    pane->ai_got_result("req-1", QString(), QString());
    EXPECT_EQ(pane->ai_key(), "");
    EXPECT_TRUE(pane->input_editor()->isEnabled());
    EXPECT_EQ(pane->messages_view()->ai_thinking_step(), -1);
    EXPECT_EQ(roles_of(pane->messages_view()), QStringList({"user", "assistant"}));
}

TEST_F(ChatPaneTest, AnEditorFeatureShowsItsCommandAndATipOnly)
{
    add_sheet("s", "text of the sheet");
    make_pane();
    pane->set_sheet("s", QString(), false);
    type("/generate outline");
    pane->parse_input();
    // The command reaches the owner as a feature call, not as a chat question.
    EXPECT_EQ(owner.calls, QStringList({"ai chat ai_outline"}));
    EXPECT_EQ(shown_messages(),
              QStringList({"user:/Generate Outline", "tip:AI is generating content in the editing area..."}));
    QString key;
    // The command and its tip live in the pane only. With no text and no key in the record there
    // is nothing to wait for, so the input stays enabled.
    EXPECT_EQ(stored_chat("s", &key), QStringList());
    EXPECT_EQ(key, "");
    EXPECT_EQ(pane->ai_key(), "");
    EXPECT_TRUE(pane->input_editor()->isEnabled());
    // Both go at the next reload.
    pane->set_sheet("", QString(), false);
    pane->set_sheet("s", QString(), false);
    EXPECT_EQ(pane->cur_mode(), "new");
}

TEST_F(ChatPaneTest, TheEditorTipGoesWhenItsRequestEnds)
{
    add_sheet("s", "text of the sheet");
    make_pane();
    // A result, an error and a lost request must all take the tip away, so the same steps run for
    // each of them.
    const std::function<void(TkqAIChatView *, const QString &)> ends[] = {
        [](TkqAIChatView *p, const QString &key) { p->ai_got_result(key, QString(), QString()); },
        [](TkqAIChatView *p, const QString &key) { p->ai_err(key); },
        [](TkqAIChatView *p, const QString &key) { p->ai_not_exists(key); },
    };
    for (const auto &end : ends) {
        pane->set_sheet("", QString(), false);
        pane->set_sheet("s", QString(), false);
        // Moves the clock past the two-second throttle; otherwise the second and third rounds
        // would be refused and end with the wrong tip.
        now_ms += 2000;
        type("/generate outline");
        pane->parse_input();
        // Each round makes a new request, so the key follows the owner's counter instead of being
        // fixed.
        const QString key = "req-" + QString::number(owner.count);
        // The command and its tip; without both present the checks for their removal would prove
        // nothing.
        ASSERT_EQ(shown_messages().size(), 2);
        // Another request's end leaves it.
        end(pane, "req-other");
        EXPECT_EQ(shown_messages().size(), 2);
        end(pane, key);
        EXPECT_EQ(shown_messages(), QStringList());
        EXPECT_EQ(pane->cur_mode(), "new");
    }
}

TEST_F(ChatPaneTest, BrainstormGoesOnTheTopicAlone)
{
    add_sheet("s", "text");
    make_pane();
    pane->set_sheet("s", QString(), false);
    // Mixed case, a double blank and a blank at the end: none of them may show in the topic the
    // owner gets.
    type("/BrainStorm IDEAS  Winter Gardens ");
    pane->parse_input();
    EXPECT_EQ(owner.calls, QStringList({"brainstorm chat Winter Gardens"}));
}

TEST_F(ChatPaneTest, NothingSentKeepsTheTextSelectedAndFocused)
{
    add_sheet("s", "text");
    make_pane();
    // A widget can hold the keyboard focus only in the active window, which the last check needs.
    QApplication::setActiveWindow(host.get());
    pane->set_sheet("s", QString(), false);
    // Makes the owner turn the request down, so the pane must neither add a message nor leave its
    // new-chat page.
    owner.answer = false;
    type("Keep me");
    pane->parse_input();
    EXPECT_EQ(pane->cur_mode(), "new");
    EXPECT_TRUE(pane->chat_messages().isEmpty());
    EXPECT_EQ(pane->input_editor()->get_content(), "Keep me");
    EXPECT_TRUE(pane->input_editor()->editor()->selection_exists());
    EXPECT_TRUE(pane->input_focused());
}

TEST_F(ChatPaneTest, TwoSendsWithinTwoSecondsSendOnce)
{
    add_sheet("s", "text");
    make_pane();
    pane->set_sheet("s", QString(), false);
    type("first");
    pane->parse_input();
    // One millisecond short of the two seconds.
    now_ms += 1999;
    // The first request is ended in the record and in the pane, so that only the throttle can hold
    // back the second one.
    db().save_aichat_aikey_for_sheet("s", QString());
    pane->ai_got_result("req-1", QString(), QString());
    type("second");
    pane->parse_input();
    EXPECT_EQ(owner.calls.size(), 1);
    EXPECT_EQ(shown_messages().last(), "tip:Too many attempts. Please try again later.");
    EXPECT_EQ(pane->input_editor()->get_content(), "second");
    EXPECT_TRUE(pane->input_editor()->editor()->selection_exists());
    // Exactly 2000 ms after the first send the next one passes. The refused text is still in the
    // box and goes out without being typed again.
    now_ms += 1;
    pane->parse_input();
    EXPECT_EQ(owner.calls.size(), 2);
}

// A menu command refused for coming too soon says so where it can be seen:
// in the chat when the pane shows one, else in the editor's notice strip.
TEST_F(ChatPaneTest, ARefusalForComingTooSoonIsNeverSilent)
{
    const QString refusal = "Too many attempts. Please try again later.";
    struct Case {
        const char *what;
        bool pane_shown, locked;
        bool notice;
    };
    // The notice is expected in both cases where the chat cannot be seen; the locked sheet shows
    // that a visible pane alone is not enough.
    const Case cases[] = {{"a chat showing", true, false, false},
                          {"the pane hidden", false, false, true},
                          {"a locked sheet: no chat", true, true, true}};
    for (const Case &c : cases) {
        add_sheet("s", "text");
        make_pane();
        pane->set_sheet("s", QString(), c.locked);
        pane->setVisible(c.pane_shown);
        pane->exec_ai("ai_shorten");
        // The same command again with the clock standing still: the first call goes through and
        // this one is refused.
        pane->exec_ai("ai_shorten");
        EXPECT_EQ(owner.calls.size(), 1) << c.what;
        EXPECT_EQ(owner.notices, c.notice ? QStringList{refusal} : QStringList{}) << c.what;
        if (!c.notice)
            EXPECT_EQ(shown_messages().last(), "tip:" + refusal) << c.what;
        owner.calls.clear();
        owner.notices.clear();
        // Lets the throttle run out, so the next case's first call is not refused on account of
        // this one. The rows are deleted because every case adds the same guid again.
        now_ms += 2000;
        exec("DELETE FROM sheets");
        exec("DELETE FROM ai_chat");
    }
}

TEST_F(ChatPaneTest, ARateLimitOnAnEmptyChatShowsTheTipOnce)
{
    add_sheet("s", "text");
    make_pane();
    pane->set_sheet("s", QString(), false);
    type("hello");
    pane->parse_input();
    // The request failed: the record holds no message and no key.
    exec("DELETE FROM ai_chat");
    pane->ai_rate_limit("req-1");
    EXPECT_EQ(shown_messages(), QStringList({"tip:Too many attempts. Please try again later."}));
    // The tip alone keeps the message list in view, although the record is empty and would
    // otherwise give the new-chat page.
    EXPECT_EQ(pane->cur_mode(), "with_contexts");
    // Counts the tips laid out in the list as well, so one drawn twice would be noticed.
    EXPECT_EQ(pane->messages_view()->painting_tips().size(), 1);
}

TEST_F(ChatPaneTest, ThePaletteStillSendsWhileNoChatShows)
{
    add_sheet("s", "text");
    make_pane();
    // The lock leaves the pane without a mode, so the request has to go out with no chat to show
    // it in.
    pane->set_sheet("s", QString(), true);
    pane->exec_ai("ai_fixspelling");
    EXPECT_EQ(owner.calls, QStringList({"ai chat ai_fixspelling"}));
    EXPECT_EQ(pane->cur_mode(), "");
    // The command must not be added to a chat that is not on show, where it would turn up later.
    EXPECT_TRUE(pane->chat_messages().isEmpty());
}

TEST_F(ChatPaneTest, AskAiShowsTheCaretInAnInputNeverTouched)
{
    add_sheet("s", "text");
    make_pane();
    pane->set_sheet("s", QString(), false);
    QApplication::setActiveWindow(host.get());
    host->activateWindow();
    // The focus is elsewhere, as in the editor.
    QWidget elsewhere(host.get());
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    elsewhere.setFocus();
    // Focus changes need events to run, and the test means nothing unless the focus has really
    // been elsewhere first.
    ASSERT_TRUE(run_events_until([&] { return elsewhere.hasFocus(); }));
    TkqRVTinyEditor *input = pane->input_editor()->editor();
    // The input must start without a caret, or the final check would pass whatever the command
    // did.
    ASSERT_FALSE(input->caret_shown());
    pane->exec_ai("ask_ai");
    ASSERT_TRUE(run_events_until([&] { return input->hasFocus(); }));
    EXPECT_TRUE(input->caret_shown());
}

TEST_F(ChatPaneTest, TheIdeaPageChatHasNoMenuButtonOrChips)
{
    add_sheet("tavlo", "idea");
    store_chat("tavlo", log_of({{"user", "q"}, {"assistant", "a"}}));
    make_pane();
    pane->set_sheet("tavlo", QString(), false);
    EXPECT_TRUE(pane->input_editor()->menu_disabled());
    EXPECT_TRUE(pane->input_editor()->history_disabled());
    EXPECT_TRUE(pane->input_editor()->history().isEmpty());
    // The flag has to reach the bubbles too, not just the input box.
    EXPECT_TRUE(pane->messages_view()->msgviews().last()->in_tavlo());
    // Moving on to an ordinary sheet must give the menu button back, so the setting may not stick
    // to the input box.
    pane->set_sheet("", QString(), false);
    add_sheet("s", "text");
    pane->set_sheet("s", QString(), false);
    EXPECT_FALSE(pane->input_editor()->menu_disabled());
}

TEST_F(ChatPaneTest, LayoutNumbers)
{
    add_sheet("s", kTenWords);
    make_pane(420, 900);
    pane->set_sheet("s", QString(), false);
    // The greeting's height depends on the font, so it is read from the pane and the other numbers
    // are built on it.
    const int greet = pane->new_tip_rect().height();
    ASSERT_GT(greet, 0);
    EXPECT_EQ(pane->new_tip_rect().top(), 200);
    EXPECT_EQ(pane->new_tip_rect().left(), 20);
    EXPECT_EQ(pane->input_editor()->height(), 130);
    EXPECT_EQ(pane->input_editor()->y(), 200 + greet + 30);
    // Apart from the greeting the terms add up to 510, so a change to any gap or fixed height on
    // the page shows here.
    EXPECT_EQ(pane->new_page_height(), 10 + 200 + greet + 30 + 130 + 10 + (2 * 40 + 10) + 40);
    // The box grows with its text up to 500.
    type(QString("line\n").repeated(60));
    pane->place_controls();
    EXPECT_EQ(pane->input_editor()->height(), 500);

    // Empties the box and stores a chat; passing through the empty guid then forces the reload
    // that brings up the message list.
    type(QString());
    store_chat("s", log_of({{"user", "q"}, {"assistant", "a"}}));
    pane->set_sheet("", QString(), false);
    pane->set_sheet("s", QString(), false);
    // An empty box at the bottom: at least 92, as its one line needs.
    const int ih = pane->input_editor()->height();
    EXPECT_GE(ih, 92);
    EXPECT_LE(ih, 100);
    EXPECT_EQ(pane->input_editor()->geometry(), QRect(10, 900 - ih - 10, 400, ih));
    EXPECT_EQ(pane->fixed_footer(), ih + 10);
    // For an input 92 high the footer is 102, and the list gets 900 - 102 - 10 = 788.
    EXPECT_EQ(pane->messages_view()->geometry(), QRect(0, 0, 419, 900 - (ih + 10) - 10));
    pane->set_left_margin_dec(6);
    // The left edge moves from 10 to 4 and the width grows by the same 6, so the right edge stays
    // at 410.
    EXPECT_EQ(pane->input_editor()->geometry(), QRect(4, 900 - ih - 10, 406, ih));
    EXPECT_EQ(pane->messages_view()->left_margin_dec(), 6);
}

TEST_F(ChatPaneTest, APresetClickSurvivesAReloadBeforeItRuns)
{
    add_sheet("s", kTenWords);
    make_pane();
    pane->set_sheet("s", QString(), false);
    // Drawn first, because the click position is taken from the preset's painted rectangle.
    pane->render();
    ASSERT_EQ(pane->presets().size(), 2);
    const QPoint on = pane->presets().first()->paint_rect.center();
    QTest::mouseMove(pane, on);
    EXPECT_EQ(pane->hover_preset(), pane->presets().first());
    QTest::mousePress(pane, Qt::LeftButton, {}, on);
    QTest::mouseRelease(pane, Qt::LeftButton, {}, on);
    // The presets are freed before the queued click runs.
    pane->update_ai_presets();
    run_queued_calls();
    // The click has to carry what it needs by itself, since the preset object it hit no longer
    // exists when it runs.
    EXPECT_EQ(owner.calls, QStringList({"ai chat my_outline"}));
    EXPECT_EQ(shown_messages(), QStringList({"user:/Outline It"}));
    EXPECT_FALSE(owner.moves.isEmpty());
}

TEST_F(ChatPaneTest, TheEdgesBelongToTheWindowBelow)
{
    make_pane(400, 600);
    struct Row {
        QPoint at;
        bool transparent;
    };
    // In a pane of 400 by 600 the outer five pixels at the top, right and bottom are let through:
    // y up to 4, x from 395 and y from 595. The left edge is not, as the last row shows.
    const Row rows[] = {{{200, 4}, true},
                        {{200, 5}, false},
                        {{395, 300}, true},
                        {{394, 300}, false},
                        {{200, 595}, true},
                        {{200, 594}, false},
                        {{0, 300}, false}};
    for (const Row &row : rows)
        EXPECT_EQ(pane->transparent_at(row.at), row.transparent) << row.at.x() << "," << row.at.y();
    // A press there is left to the parent.
    struct PressCounter : QObject {
        int presses = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The comparison adds 1 for a press and 0 for other events; returning false lets the
            // host handle them as usual.
            presses += e->type() == QEvent::MouseButtonPress;
            return false;
        }
    } counter;
    host->installEventFilter(&counter);
    // The press is sent to the pane itself, so the host counts it only if the pane declines it and
    // Qt passes it on to the parent.
    QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(200, 2));
    QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(200, 2));
    EXPECT_EQ(counter.presses, 1);
}

TEST_F(ChatPaneTest, ClearChatEmptiesTheRecord)
{
    add_sheet("s", "text");
    store_chat("s", log_of({{"user", "q"}, {"assistant", "a"}}));
    make_pane();
    pane->set_sheet("s", QString(), false);
    ASSERT_EQ(pane->cur_mode(), "with_contexts");
    // Triggering the action runs the whole path from the list's menu through its callback to the
    // pane and the database.
    pane->messages_view()->context_menu()->actions().first()->trigger();
    EXPECT_EQ(stored_chat("s"), QStringList());
    EXPECT_EQ(pane->cur_mode(), "new");
}

TEST_F(ChatPaneTest, TheListPaintsOnThePanesColour)
{
    add_sheet("s", "text");
    store_chat("s", log_of({{"user", "q"}, {"assistant", "a"}}));
    make_pane();
    pane->set_sheet("s", QString(), false);
    for (const char *theme : {"light", "dark"}) {
        // The theme is switched silently, so the pane's colour and the theme call are passed on by
        // hand.
        colors().set_theme_silently(QString::fromLatin1(theme));
        pane->set_color(colors().library_background());
        pane->theme_changed();
        TkqMessagesView *list = pane->messages_view();
        const QImage shot = list->grab().toImage();
        // Below the bubbles, beside the thinking row's place.
        EXPECT_EQ(shot.pixelColor(list->width() / 2, list->height() - 5), kit_qcolor(colors().library_background()))
            << theme;
    }
    // The colours are shared by the whole process. The checks above do not stop the test when they
    // fail, so this line runs and later tests start from the light theme.
    colors().set_theme_silently(QStringLiteral("light"));
}

TEST_F(ChatPaneTest, SendToSheetReachesTheOwner)
{
    add_sheet("s", "text");
    store_chat("s", log_of({{"user", "q"}, {"assistant", "## Title\n- point"}}));
    make_pane();
    pane->set_sheet("s", QString(), false);
    // Called directly on the last bubble, the answer, without opening the floating menu.
    pane->messages_view()->msgviews().last()->float_menu_send_to_sheet();
    // The owner gets the message's markdown source, heading mark and line break included, not the
    // text as displayed.
    EXPECT_EQ(owner.sent, QStringList({"## Title\n- point"}));
}

} // namespace ai_chat_view_test
