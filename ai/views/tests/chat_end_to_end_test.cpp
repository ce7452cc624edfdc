// A chat question from the pane to the cloud and back: the owner passes the
// pane's calls to a real sheet editor, the scheduler's AI job sends and
// polls the request against the fake cloud on the job clock, and the hub's
// AI messages reach the pane the way the main panel forwards them.
#include "ai/ai.h"
#include "ai/views/ai_chat_view.h"
#include "ai/views/chat_bubble.h"
#include "ai/views/chat_msg_view.h"
#include "ai/views/messages_view.h"
#include "core/options.h"
#include "editor/rv_editor.h"
#include "editor/tests/event_host.h"
#include "editor_views/round_rect_tiny_editor.h"
#include "library/ai_messages.h"
#include "library/navi_mgr.h"
#include "sync/ai_sync_job.h"
#include "testing/demo_ai_model.h"
#include "sync/tests/library_sync_fixture.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QMenu>
#include <QtTest/QTest>

namespace chat_end_to_end_test {

// The main panel's part: every pane call goes to the editor.
class EditorPassingOwner : public IkqAIChatViewDelegate
{
public:
    // The editor is held by reference, so it has to exist before this object. open_sheet builds
    // the editor first and the owner second.
    explicit EditorPassingOwner(TkqRVEditor &editor) : m_editor(editor) {}
    void aichat_view_mouse_move(int, int) override {}
    QString aichat_view_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts) override
    {
        return m_editor.ai_commit_chat(text, from, contexts);
    }
    QString aichat_view_commit_brainstorm(const QString &text, const QString &from) override
    {
        return m_editor.ai_commit_brainstorm(text, from);
    }
    QString aichat_view_commit_ai(const QString &feature_id, const QString &from) override
    {
        return m_editor.ai_commit_ai(feature_id, from);
    }
    void aichat_view_send_text(const QString &text) override { m_editor.send_text(text); }
    // Notices and mouse moves go nowhere, because the tests here judge a request by the library
    // rows, the bubbles and the sheet text.
    void aichat_view_show_message(const QString &) override {}

private:
    TkqRVEditor &m_editor;
};

// Each test follows the same path: open_sheet builds the editor and the pane, ask submits a
// question, and tick lets the AI job talk to the fake cloud. What the job announces then reaches
// the widgets through the hub handler, so a test has to run events before it looks at the pane.
class ChatEndToEnd : public LibrarySyncFixture
{
public:
    void SetUp() override
    {
        LibrarySyncFixture::SetUp();
        jobs.reset();
        init_option();
        register_image_resources();
        colors().set_theme_silently(QStringLiteral("light"));
        // Both modules hold state for the whole process. They are torn down before start_ai so
        // that a request left by an earlier test can't show up in this one.
        finalize_navi_mgr();
        finalize_ai();
        start_ai();
        // A commit asks for consent first. This runner agrees at once, so no dialog can stop the
        // test. It is also process-wide, which is why TearDown puts an empty one back.
        set_ai_consent_runner([] { return true; });
        // The chat's two-second throttle runs on the job clock.
        navi_mgr().set_clock([c = clock] { return int64_t(c->tick_count()); });
        // The job is made last, when options, AI module and clock are in place. It runs on the
        // base fixture's scheduler, so a tick of that scheduler drives it.
        ai_job = std::make_unique<TkqAISyncJob>(*scheduler);
    }
    void TearDown() override
    {
        // A worker may still be in the middle of a request. It has to finish before the widgets,
        // the job and the library disappear under it.
        scheduler->wait_for_workers(20000);
        // The host window takes the editor and the pane with it, so both raw pointers dangle from
        // here on.
        host.reset();
        ai_job.reset();
        set_ai_consent_runner({});
        LibrarySyncFixture::TearDown();
        finalize_ai();
        finalize_navi_mgr();
        // Options were set up before the AI and navigation parts and are freed after them.
        free_option();
    }
    static void sent_seconds_ago(const QString &key, int64_t seconds)
    {
        // Puts the row into the sent state with a send time in the past, in wall-clock seconds.
        // With 601 the request is one second past the ten-minute limit of 600, with 590 it is ten
        // seconds short of it, and with 10 it is simply no longer brand new.
        query(QStringLiteral("UPDATE ai SET need_sync = 1, timestamp = ? WHERE key = ?"),
              {QString::number(QDateTime::currentSecsSinceEpoch() - seconds), key});
    }

    // A sheet in the editor beside the chat pane, the hub's AI messages
    // passed on as the main panel passes them.
    void open_sheet(const QString &text)
    {
        // The sheet goes into the library as well as into the editor, because the chat is stored
        // under the sheet's guid.
        guid = db().new_sheet_with_group(QStringLiteral("0"), 0, text, false, 1700000000, 1700000000);
        host = std::make_unique<QWidget>();
        host->resize(1100, 800);
        editor = new TkqRVEditor(host.get());
        editor->set_delegate(editor_host);
        // The editor takes 680 of the host's 1100 pixels and the pane the remaining 420, so the
        // two stand side by side without overlapping.
        editor->setGeometry(0, 0, 680, 800);
        editor->theme_changed();
        editor->load_content(text);
        owner = std::make_unique<EditorPassingOwner>(*editor);
        pane = TkqBaseView::Create<TkqAIChatView>(host.get(), host.get());
        pane->setGeometry(680, 0, 420, 800);
        pane->set_delegate(owner.get());
        host->show();
        // The handler uses editor and pane directly, so it is installed after both have been
        // created and before the first question can be asked.
        hub.set_on_message([this](const TkqMessageEvent &message) {
            const QString key = message.userinfo() ? message.userinfo()->value("key") : QString();
            switch (message.msg()) {
            case MSG_AI_RESULT:
                editor->ai_got_result(key, message.userinfo()->value("cur_msg"), message.userinfo()->value("messages"));
                pane->ai_got_result(key, message.userinfo()->value("cur_msg"), message.userinfo()->value("messages"));
                break;
            // For the editor an error, a missing request and a rate limit come to the same thing:
            // the block waiting for this key has to go. The pane gets a different call for each of
            // them.
            case MSG_AI_ERROR:
                editor->ai_not_exists(key);
                pane->ai_err(key);
                break;
            case MSG_AI_NOT_FOUND:
                editor->ai_not_exists(key);
                pane->ai_not_exists(key);
                break;
            case MSG_AI_RATE_LIMITED:
                editor->ai_not_exists(key);
                pane->ai_rate_limit(key);
                break;
            // Changed presets concern no single request, so no key is passed and the editor isn't
            // told.
            case MSG_AI_PRESETS_CHANGED:
                pane->update_ai_presets();
                break;
            default:
                break;
            }
        });
        pane->set_sheet(guid, QString(), false);
    }
    QString ask(const QString &question)
    {
        // Takes the way of a typed question: the text goes into the input editor and parse_input
        // submits it. The returned key is the one the pane waits for now. Tests check that it has
        // 32 characters before they go on, since an empty key would mean that nothing was asked.
        pane->input_editor()->load_content(question);
        pane->parse_input();
        return pane->ai_key();
    }
    static int state(const QString &key)
    {
        // The values met in these tests are 2 for stored but not yet sent, 1 for sent and waiting,
        // and -3 for given up. A missing row gives -100, which can't be mistaken for one of them.
        const QString v = value("SELECT need_sync FROM ai WHERE key = ?", {key});
        return v.isEmpty() ? -100 : v.toInt();
    }
    // The sheet's chat as stored: the contents of its messages, and the key
    // it waits for.
    QStringList stored_chat(QString &waiting) const
    {
        QString packed;
        // The row holds the messages as compressed base64 JSON, so they are unpacked before
        // comparing. An empty waiting key means that the chat expects no answer.
        db().get_aichat_for_sheet(guid, packed, waiting);
        TkqDictArray log;
        messages_list_from_compressed_base64_jason_str(packed, log);
        QStringList out;
        for (const auto &m : log)
            out << m->value("content");
        return out;
    }
    std::string bubbles_text() const
    {
        std::string out;
        for (const auto *m : pane->messages_view()->msgviews())
            out += (m->role() + QStringLiteral(": ") + m->content() + QLatin1Char('\n')).toStdString();
        return out;
    }
    bool thinking() const
    {
        // Three signs have to agree: the pane's own flag, a picture step of 0 or more in the list
        // (-1 means no thinking row), and a locked input. Checking one alone would miss a pane
        // that is only half reset.
        return pane->ai_thinking() && pane->messages_view()->ai_thinking_step() >= 0 &&
               !pane->input_editor()->isEnabled();
    }
    // The user right-clicks the message list and chooses Clear Chat.
    void clear_chat_from_the_context_menu()
    {
        TkqMessagesView *list = pane->messages_view();
        QTest::mouseClick(list, Qt::RightButton, {}, QPoint(list->width() / 2, list->height() / 2));
        QMenu *menu = list->context_menu();
        // The popup appears through the event loop, hence the wait. A failed ASSERT leaves just
        // this helper and the calling test runs on, so the checks after the call still matter.
        ASSERT_TRUE(run_events_until([menu] { return menu->isVisible(); }));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), "Clear Chat");
        menu->actions().first()->trigger();
        // Triggering the action from code doesn't close the popup the way a click would, so it is
        // hidden by hand.
        menu->hide();
    }

    std::unique_ptr<TkqAISyncJob> ai_job;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<EditorHostStub> editor_host = std::make_shared<EditorHostStub>();
    // The owner is still there when TearDown destroys the host, so the pane doesn't lose its
    // delegate while it is being destroyed.
    std::unique_ptr<EditorPassingOwner> owner;
    // Editor and pane belong to the host window and are not deleted here.
    TkqRVEditor *editor = nullptr;
    TkqAIChatView *pane = nullptr;
    QString guid;
};

TEST_F(ChatEndToEnd, AQuestionGoesOutAndItsAnswerComesBackIntoTheChatAndTheSheet)
{
    open_sheet(QStringLiteral("Notes on gardens."));
    ASSERT_EQ(pane->cur_mode(), "new");

    // 1. The question becomes a stored request; the chat waits.
    const QString key = ask(QStringLiteral("How should I plan the beds?"));
    ASSERT_EQ(key.size(), 32) << key.toStdString();
    EXPECT_EQ(value("SELECT type FROM ai WHERE key = ?", {key}), "chat");
    // 2 means that the request is in the library but the job hasn't sent it yet. The next tick
    // turns it into 1.
    EXPECT_EQ(value("SELECT need_sync FROM ai WHERE key = ?", {key}), "2");
    EXPECT_EQ(pane->cur_mode(), "with_contexts");
    EXPECT_EQ(pane->messages_view()->ai_thinking_step(), 0);
    EXPECT_FALSE(pane->input_editor()->isEnabled());

    // 2. The job sends it; the cloud answers in Markdown.
    tick();
    EXPECT_EQ(value("SELECT need_sync FROM ai WHERE key = ?", {key}), "1");
    // The answer mixes a list, a fenced code block and a table, since each has its own form in a
    // sheet. Below, the fence has become a line starting with two backticks and the table a
    // "![tbl:" item, while the list looks the same in both.
    const std::string answer = "Plan in three steps:\n\n- Sun first\n- Then soil\n\n```\nbeds = 4\n```\n\n"
                               "| Bed | Plant |\n|---|---|\n| A | Beans |\n";
    // The answer is filed under the account and the request's own key, which is how the job finds
    // it on its next poll.
    cloud.answer_ai(account.user_id,
                    key.toStdString(),
                    {{"type", "chat"},
                     {"messages",
                      {{{"role", "user"}, {"content", "How should I plan the beds?"}},
                       {{"role", "assistant"}, {"content", answer}}}}});
    sent_seconds_ago(key, 10);
    // Messages from the sending tick are dropped, so the count below covers the tick that fetches
    // the answer.
    hub.clear();
    tick();

    // 3. Converted, stored and announced.
    EXPECT_GE(hub.count(MSG_AI_RESULT), 1);
    // 4. Both bubbles, the input back, the chat row with both messages.
    ASSERT_TRUE(run_events_until([&] { return pane->ai_key().isEmpty(); }));
    EXPECT_TRUE(pane->input_editor()->isEnabled());
    EXPECT_EQ(pane->messages_view()->ai_thinking_step(), -1);
    const auto &bubbles = pane->messages_view()->msgviews();
    ASSERT_EQ(bubbles.size(), 2);
    EXPECT_EQ(bubbles[0]->role(), "user");
    EXPECT_EQ(bubbles[1]->role(), "assistant");
    const QString sheet_answer = bubbles[1]->view()->get_content();
    EXPECT_TRUE(sheet_answer.contains("- Sun first")) << sheet_answer.toStdString();
    EXPECT_TRUE(sheet_answer.contains("`` beds = 4")) << sheet_answer.toStdString();
    EXPECT_TRUE(sheet_answer.contains("![tbl:")) << sheet_answer.toStdString();
    QString waiting;
    // The stored answer equals the text in the bubble, so the chat row keeps the converted sheet
    // text and not the Markdown the cloud sent.
    EXPECT_EQ(stored_chat(waiting), QStringList({"How should I plan the beds?", sheet_answer}));
    EXPECT_TRUE(waiting.isEmpty());

    // 5. Send to Sheet puts the answer into the sheet.
    editor->set_sel_bounds(editor->get_last_pos(), editor->get_last_pos());
    // Nothing is selected in the bubble, so the whole answer travels through the pane and the
    // owner to the editor's send_text. The caret was put at the end, which is why the old text
    // must still come first.
    bubbles[1]->float_menu_send_to_sheet();
    const QString sheet = editor->get_content();
    EXPECT_TRUE(sheet.startsWith("Notes on gardens.")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("- Sun first")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("![tbl:")) << sheet.toStdString();
}

// The demo model, answering at once.
const DemoAiTimes kAtOnce{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

TEST_F(ChatEndToEnd, AQuestionTheCloudNeverAnswersWaitsUntilTheUserClearsTheChat)
{
    use_demo_ai(cloud, kAtOnce);
    open_sheet(QStringLiteral("Notes on gardens."));
    // The words demo-never in the question tell the demo model to leave the request unanswered.
    const QString key = ask(QStringLiteral("Will it ever come? demo-never"));
    ASSERT_EQ(key.size(), 32);
    tick();
    ASSERT_EQ(state(key), 1);
    // The key must really be in the cloud's queue. Otherwise the long wait below would test a lost
    // request instead of a slow one.
    ASSERT_TRUE(cloud.library(account.user_id)["ai_queue"].contains(key.toStdString()));

    // The cloud still lists it as queued past the ten minutes: the chat
    // keeps waiting.
    sent_seconds_ago(key, 601);
    hub.clear();
    // Several ticks give the job more than one chance to drop the request wrongly.
    tick(3);
    EXPECT_EQ(state(key), 1);
    EXPECT_EQ(hub.count(MSG_AI_NOT_FOUND), 0);
    EXPECT_TRUE(thinking());

    clear_chat_from_the_context_menu();
    EXPECT_TRUE(pane->ai_key().isEmpty());
    EXPECT_EQ(pane->messages_view()->ai_thinking_step(), -1);
    EXPECT_TRUE(pane->input_editor()->isEnabled());
    EXPECT_EQ(pane->cur_mode(), "new");
    QString waiting;
    EXPECT_EQ(stored_chat(waiting), QStringList());
    EXPECT_TRUE(waiting.isEmpty());
    // Clearing concerns the chat alone and leaves the sheet as it was.
    EXPECT_EQ(editor->get_content(), "Notes on gardens.");

    // An answer that comes after all stays out of the cleared chat.
    cloud.answer_ai(account.user_id,
                    key.toStdString(),
                    {{"type", "chat"},
                     {"messages",
                      {{{"role", "user"}, {"content", "q"}}, {{"role", "assistant"}, {"content", "Late."}}}}});
    tick();
    // The queue is emptied before looking, because a late message still on its way would make the
    // checks below pass too early.
    ASSERT_TRUE(drain_main_queue());
    EXPECT_EQ(pane->cur_mode(), "new");
    EXPECT_EQ(stored_chat(waiting), QStringList());

    // The chat takes questions again.
    const QString again = ask(QStringLiteral("What is a sheet?"));
    ASSERT_EQ(again.size(), 32);
    // The first tick sends the question and the second fetches the answer, which the demo model
    // has ready without delay.
    tick();
    sent_seconds_ago(again, 10);
    tick();
    ASSERT_TRUE(run_events_until([&] { return pane->ai_key().isEmpty(); }));
    ASSERT_EQ(pane->messages_view()->msgviews().size(), 2) << bubbles_text();
    EXPECT_TRUE(pane->messages_view()->msgviews()[1]->view()->get_content().contains("Demo answer"));
}

TEST_F(ChatEndToEnd, RequestsTheCloudForgetsAreGivenUpAfterTenMinutesAndTheQuestionsStay)
{
    use_demo_ai(cloud, kAtOnce);
    const QString text = QStringLiteral("Notes on gardens, demo-lost.\nMore notes.");
    open_sheet(text);
    const QString in_chat = ask(QStringLiteral("Where did it go? demo-lost"));
    // Selects the first line with its line break: the break is at index 28, so the bounds are 0
    // and 29. The second line stays outside, and the selected part carries the demo-lost mark to
    // the cloud.
    editor->set_sel_bounds(0, int(text.indexOf(u'\n')) + 1);
    const QString in_sheet = editor->ai_commit_ai(QStringLiteral("ai_translate_fra"), QStringLiteral("editor"));
    ASSERT_EQ(in_chat.size(), 32);
    ASSERT_EQ(in_sheet.size(), 32);
    // The block with the request's key marks the place in the sheet where the translation is
    // awaited.
    ASSERT_TRUE(editor->get_content().contains(QStringLiteral("![ait:") + in_sheet));
    tick(2);
    ASSERT_EQ(state(in_chat), 1);
    ASSERT_EQ(state(in_sheet), 1);

    // Short of the ten minutes by more than a slow tick takes: the expiry
    // reads the wall clock.
    for (const QString &key : {in_chat, in_sheet})
        sent_seconds_ago(key, 590);
    tick();
    EXPECT_EQ(state(in_chat), 1);
    EXPECT_EQ(state(in_sheet), 1);
    EXPECT_TRUE(thinking());

    for (const QString &key : {in_chat, in_sheet})
        sent_seconds_ago(key, 601);
    hub.clear();
    tick();
    ASSERT_TRUE(drain_main_queue());
    EXPECT_EQ(state(in_chat), -3);
    EXPECT_EQ(state(in_sheet), -3);
    // One message for each of the two requests, the chat's and the sheet's.
    EXPECT_EQ(hub.count(MSG_AI_NOT_FOUND), 2);
    // The chat stops waiting and keeps the question; the sheet loses the
    // thinking block and nothing else.
    EXPECT_FALSE(pane->ai_thinking());
    EXPECT_EQ(pane->messages_view()->ai_thinking_step(), -1);
    EXPECT_TRUE(pane->input_editor()->isEnabled());
    ASSERT_EQ(pane->messages_view()->msgviews().size(), 1);
    EXPECT_EQ(pane->messages_view()->msgviews()[0]->role(), "user");
    QString waiting;
    EXPECT_EQ(stored_chat(waiting), QStringList{"Where did it go? demo-lost"});
    EXPECT_TRUE(waiting.isEmpty());
    EXPECT_EQ(editor->get_content(), text);
}

} // namespace chat_end_to_end_test
