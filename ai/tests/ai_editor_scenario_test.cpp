// One inline request through the sheet editor with the real assistant in
// place: from the selection to the stored request, and the stored answer back
// into the sheet through the hub, as the main panel will forward it.

#include "ai/ai.h"
#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "editor/rv_editor.h"
#include "library/ai_messages.h"
#include "library/tests/attachment_store_fixture.h"
#include "testing/hub_recorder.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace ai_editor_scenario_test {

// Answers yes to the sign-in question and to the privacy question, so neither stands in the way of
// the request.
class AgreedUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
    bool ai_privacy_shown() const override { return true; }
};

QStringList scenario_dump(const TkqDictArray &list)
{
    QStringList out;
    for (const auto &message : list)
        out << message->value("role") + ":" + message->value("content");
    return out;
}

class AIEditorScenario : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        // The store comes up first and goes down last, so the assistant starts and stops while
        // there is a library under it.
        AttachmentStoreTest::SetUp();
        set_user_mgr(&m_user);
        finalize_ai();
        start_ai();
    }
    void TearDown() override
    {
        // The user manager is reset only after the assistant has stopped, and while m_user still
        // exists. Otherwise the global pointer would outlive the member it points to.
        finalize_ai();
        set_user_mgr(nullptr);
        AttachmentStoreTest::TearDown();
    }

    AgreedUser m_user;
};

TEST_F(AIEditorScenario, APolishRequestIsStoredAndItsAnswerComesBackIntoTheSheet)
{
    TkqRVEditor editor(nullptr);
    editor.resize(700, 500);
    editor.theme_changed();
    editor.load_content("Ab\nB");
    editor.show();
    editor.setFocus();
    HubRecorder hub(HubRecorder::kRegisterWithHub);
    // Plays the part of the main panel and hands the three fields of the message to the editor.
    // The lambda holds a reference to the editor, which works because hub is declared after it and
    // so is destroyed before it.
    hub.set_on_message([&](const TkqMessageEvent &message) {
        if (message.msg() == MSG_AI_RESULT && message.userinfo()) {
            const TkqDict &info = *message.userinfo();
            editor.ai_got_result(info.value("key"), info.value("cur_msg"), info.value("messages"));
        }
    });

    // A selection of one position counts as none: two letters.
    editor.set_sel_bounds(1, 3);
    const QString key = editor.ai_commit_ai("ai_polish_light", "editor");
    ASSERT_EQ(key.size(), 32);
    // The sheet must keep its first line, then hold a placeholder, then the last line. The first
    // capture is the request key, the second the packed messages that travel with it.
    static const QRegularExpression shape(QStringLiteral("^Ab\\n!\\[ait:([0-9a-f]{32})\\?([^\\]]+)\\]\\nB$"));
    const QRegularExpressionMatch sent = shape.match(editor.get_content());
    ASSERT_TRUE(sent.hasMatch()) << editor.get_content().toStdString();
    EXPECT_EQ(sent.captured(1), key);
    TkqDictArray context;
    ASSERT_TRUE(messages_list_from_compressed_base64_jason_str(sent.captured(2), context));

    const TkqResults rows = db_query(conn(), "SELECT key, type, need_sync, msg FROM ai", {});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(0), key);
    EXPECT_EQ(rows[0].value(1), "polish");
    EXPECT_EQ(rows[0].value(2), "2");
    TkqDictArray stored;
    ASSERT_TRUE(messages_list_from_json_str(rows[0].value(3), stored));
    // Only the last entries are compared: the stored row and the placeholder must both end with
    // the selected text as the user's question.
    EXPECT_EQ(scenario_dump(stored).last(), scenario_dump(context).last());
    EXPECT_EQ(scenario_dump(context).last(), "user:Ab");

    // The server's answer, stored as the AI job stores it.
    TkqDictArray answer = stored;
    answer.append(std::make_shared<TkqDict>(TkqDict{{"role", "assistant"}, {"content", "Ab, polished"}}));
    get_ai().downloaded_ai(key, "polish", json_str_from_messages_list(answer, false));
    // The answer reaches the editor through the hub callback above, so events have to run before
    // the text can change.
    ASSERT_TRUE(run_events_until([&] { return editor.get_content().contains("Ab, polished"); }))
        << editor.get_content().toStdString();
    EXPECT_FALSE(editor.get_content().contains("![ait:"));
    // The row held 2 after the request was stored and must end at -1 once the sheet has its
    // answer. This is waited for as well, not read at once.
    EXPECT_TRUE(run_events_until([&] { return scalar("SELECT need_sync FROM ai WHERE key = ?", {key}) == "-1"; }));
}

} // namespace ai_editor_scenario_test
