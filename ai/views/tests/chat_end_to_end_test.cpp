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
#include "sync/tests/library_sync_fixture.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QMenu>

namespace chat_end_to_end_test {

// The main panel's part: every pane call goes to the editor.
class EditorPassingOwner : public IkqAIChatViewDelegate
{
public:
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

private:
    TkqRVEditor &m_editor;
};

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
        finalize_navi_mgr();
        finalize_ai();
        start_ai();
        set_ai_consent_runner([] { return true; });
        ai_job = std::make_unique<TkqAISyncJob>(*scheduler);
    }
    void TearDown() override
    {
        scheduler->wait_for_workers(20000);
        host.reset();
        ai_job.reset();
        set_ai_consent_runner({});
        LibrarySyncFixture::TearDown();
        finalize_ai();
        finalize_navi_mgr();
        free_option();
    }
    static void sent_seconds_ago(const QString &key, int64_t seconds)
    {
        query(QStringLiteral("UPDATE ai SET need_sync = 1, timestamp = ? WHERE key = ?"),
              {QString::number(QDateTime::currentSecsSinceEpoch() - seconds), key});
    }

    std::unique_ptr<TkqAISyncJob> ai_job;
    std::unique_ptr<QWidget> host;
};

TEST_F(ChatEndToEnd, AQuestionGoesOutAndItsAnswerComesBackIntoTheChatAndTheSheet)
{
    const QString guid = db().new_sheet_with_group(QStringLiteral("0"), 0, QStringLiteral("Notes on gardens."), false,
                                                   1700000000, 1700000000);
    host = std::make_unique<QWidget>();
    host->resize(1100, 800);
    auto editor_host = std::make_shared<EditorHostStub>();
    auto *editor = new TkqRVEditor(host.get());
    editor->set_delegate(editor_host);
    editor->setGeometry(0, 0, 680, 800);
    editor->theme_changed();
    editor->load_content(QStringLiteral("Notes on gardens."));
    EditorPassingOwner owner(*editor);
    auto *pane = TkqBaseView::Create<TkqAIChatView>(host.get(), host.get());
    pane->setGeometry(680, 0, 420, 800);
    pane->set_delegate(&owner);
    host->show();
    hub.set_on_message([&](const TkqMessageEvent &message) {
        const QString key = message.userinfo() ? message.userinfo()->value("key") : QString();
        switch (message.msg()) {
        case MSG_AI_RESULT:
            pane->ai_got_result(key, message.userinfo()->value("cur_msg"), message.userinfo()->value("messages"));
            break;
        case MSG_AI_ERROR: pane->ai_err(key); break;
        case MSG_AI_NOT_FOUND: pane->ai_not_exists(key); break;
        case MSG_AI_RATE_LIMITED: pane->ai_rate_limit(key); break;
        case MSG_AI_PRESETS_CHANGED: pane->update_ai_presets(); break;
        default: break;
        }
    });
    pane->set_sheet(guid, QString(), false);
    ASSERT_EQ(pane->cur_mode(), "new");

    // 1. The question becomes a stored request; the chat waits.
    pane->input_editor()->load_content(QStringLiteral("How should I plan the beds?"));
    pane->parse_input();
    const QString key = pane->ai_key();
    ASSERT_EQ(key.size(), 32) << key.toStdString();
    EXPECT_EQ(value("SELECT type FROM ai WHERE key = ?", {key}), "chat");
    EXPECT_EQ(value("SELECT need_sync FROM ai WHERE key = ?", {key}), "2");
    EXPECT_EQ(pane->cur_mode(), "with_contexts");
    EXPECT_EQ(pane->messages_view()->ai_thinking_step(), 0);
    EXPECT_FALSE(pane->input_editor()->isEnabled());

    // 2. The job sends it; the cloud answers in Markdown.
    tick();
    EXPECT_EQ(value("SELECT need_sync FROM ai WHERE key = ?", {key}), "1");
    const std::string answer = "Plan in three steps:\n\n- Sun first\n- Then soil\n\n```\nbeds = 4\n```\n\n"
                               "| Bed | Plant |\n|---|---|\n| A | Beans |\n";
    cloud.answer_ai(account.user_id, key.toStdString(),
                    {{"type", "chat"},
                     {"messages", {{{"role", "user"}, {"content", "How should I plan the beds?"}},
                                   {{"role", "assistant"}, {"content", answer}}}}});
    sent_seconds_ago(key, 10);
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
    QString packed, waiting;
    db().get_aichat_for_sheet(guid, packed, waiting);
    TkqDictArray log;
    ASSERT_TRUE(messages_list_from_compressed_base64_jason_str(packed, log));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0]->value("content"), "How should I plan the beds?");
    EXPECT_EQ(log[1]->value("content"), sheet_answer);
    EXPECT_TRUE(waiting.isEmpty());

    // 5. Send to Sheet puts the answer into the sheet.
    editor->set_sel_bounds(editor->get_last_pos(), editor->get_last_pos());
    bubbles[1]->float_menu_send_to_sheet();
    const QString sheet = editor->get_content();
    EXPECT_TRUE(sheet.startsWith("Notes on gardens.")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("- Sun first")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("![tbl:")) << sheet.toStdString();
}

} // namespace chat_end_to_end_test
