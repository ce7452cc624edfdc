// The AI request job against the fake cloud: send, poll, delete, and what
// each refusal does to the request.

#include "sync/tests/library_sync_fixture.h"

#include "ai/ai.h"
#include "core/json_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "sync/ai_sync_job.h"

#include <QtCore/QDateTime>

namespace ai_sync_job_test {

// Both keys are 32 lowercase hex digits. The last test shows that a key of another form is removed
// without a request.
const QString kKey1 = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kKey2 = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kMessages = QStringLiteral(R"([{"role":"user","content":"hello"}])");

class AiJob : public LibrarySyncFixture
{
public:
    // The base fixture goes first because the job is built on its scheduler. Options and the AI
    // part are started before the job exists, and TearDown undoes them after it is gone.
    void SetUp() override
    {
        LibrarySyncFixture::SetUp();
        jobs.reset();
        init_option();
        start_ai();
        ai = std::make_unique<TkqAISyncJob>(*scheduler);
    }
    void TearDown() override
    {
        // Workers may still be running a request of the job, so they are waited for before it is
        // destroyed.
        scheduler->wait_for_workers(20000);
        ai.reset();
        LibrarySyncFixture::TearDown();
        finalize_ai();
        free_option();
    }

    // Gives need_sync of the row, or -100 when there is no row. The tests use -1, 0, 1 and 2 as
    // real states, so -100 cannot be mistaken for one.
    static int state(const QString &key)
    {
        const QString v = value(QStringLiteral("SELECT need_sync FROM ai WHERE key = ?"), {key});
        return v.isEmpty() ? -100 : v.toInt();
    }
    static void sent_seconds_ago(const QString &key, int64_t seconds)
    {
        query(QStringLiteral("UPDATE ai SET need_sync = 1, timestamp = ? WHERE key = ?"),
              {QString::number(QDateTime::currentSecsSinceEpoch() - seconds), key});
    }
    int count_requests(const std::string &method, const std::string &path) const
    {
        int n = 0;
        for (const FakeCloud::Request &r : cloud.requests())
            n += r.method == method && r.path == path ? 1 : 0;
        return n;
    }

    std::unique_ptr<TkqAISyncJob> ai;
};

TEST_F(AiJob, SendingGoesFirstAndCarriesThePreferredModel)
{
    option().set_prefer_ai_model(QStringLiteral("claude-haiku"));
    ASSERT_TRUE(db().add_ai_request(kKey1, QStringLiteral("chat"), kMessages));
    ASSERT_TRUE(db().add_ai_request(kKey2, QStringLiteral("chat"), kMessages));
    // kKey1 now counts as sent a minute ago and is due for a poll, while kKey2 still waits to be
    // sent. The single tick must choose the POST.
    sent_seconds_ago(kKey1, 60);
    tick();
    EXPECT_EQ(count_requests("POST", "/api/v1/ai"), 1);
    EXPECT_EQ(count_requests("GET", "/api/v1/ai/results"), 0);
    const auto task = nlohmann::json::parse(cloud.requests().back().form.at("task"));
    EXPECT_EQ(task.value("prefer_model", ""), "claude-haiku");
    EXPECT_EQ(task.value("key", ""), kKey2.toStdString());
    EXPECT_EQ(state(kKey2), 1);

    // The answer comes back by the poll, and the used request goes.
    cloud.answer_ai(account.user_id,
                    kKey2.toStdString(),
                    {{"type", "chat"},
                     {"messages",
                      {{{"role", "user"}, {"content", "hello"}}, {{"role", "assistant"}, {"content", "hi"}}}}});
    // Ten seconds is past the four-second wait, so the poll is due at once.
    sent_seconds_ago(kKey2, 10);
    cloud.clear_requests();
    tick();
    EXPECT_EQ(count_requests("GET", "/api/v1/ai/results"), 1);
    EXPECT_EQ(state(kKey2), 0);
    EXPECT_GE(hub.count(MSG_AI_RESULT), 1);
    // delete_ai leaves the row for the job: the next tick tells the cloud, and only then is the
    // row gone. The other row is removed by plain SQL so that it cannot claim that tick.
    db().delete_ai(kKey2);
    query(QStringLiteral("DELETE FROM ai WHERE key = ?"), {kKey1});
    cloud.clear_requests();
    tick();
    EXPECT_EQ(count_requests("GET", "/api/v1/ai/delete/" + kKey2.toStdString()), 1);
    EXPECT_EQ(state(kKey2), -100);
}

TEST_F(AiJob, ARequestIsPolledFourSecondsAfterItWasSent)
{
    ASSERT_TRUE(db().add_ai_request(kKey1, QStringLiteral("chat"), kMessages));
    // Repeated when the second changes during the tick.
    for (int round = 0; round < 5; ++round) {
        cloud.clear_requests();
        // If the stamp is set at second 100 it reads 97. A tick that runs at 101 sees an age of 4
        // and polls rightly, so such a round proves nothing and is repeated with a cleared log.
        const int64_t at = QDateTime::currentSecsSinceEpoch();
        sent_seconds_ago(kKey1, 3);
        tick();
        if (QDateTime::currentSecsSinceEpoch() == at)
            break;
    }
    EXPECT_EQ(count_requests("GET", "/api/v1/ai/results"), 0);
    // No retry is needed here: a second that turns during the tick only makes the request older,
    // and it stays due.
    sent_seconds_ago(kKey1, 4);
    tick();
    EXPECT_EQ(count_requests("GET", "/api/v1/ai/results"), 1);
}

TEST_F(AiJob, RefusalsOfTheRequest)
{
    // One refusal: the answer is given to each of the tries ticks, then the row's state and the
    // message are checked. A message of 0 means that nothing at all may be received.
    struct Case {
        const char *name;
        FakeCloud::Answer answer;
        int tries;
        int state_after; // -100: deleted
        int message;
    };
    const std::vector<Case> cases{
        {"content filter", FakeCloud::envelope(500, "censored"), 1, 0, MSG_AI_RESULT},
        {"rate limited", status_answer(429, ""), 1, -100, MSG_AI_RATE_LIMITED},
        {"no answer", status_answer(503, ""), 1, -100, MSG_AI_ERROR},
        {"four errors", FakeCloud::envelope(502, "busy"), 4, 2, 0},
        {"fifth error", FakeCloud::envelope(502, "busy"), 5, -100, MSG_AI_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves its row behind at state 0, and every case adds the same key again.
        query(QStringLiteral("DELETE FROM ai"));
        ASSERT_TRUE(db().add_ai_request(kKey1, QStringLiteral("chat"), kMessages));
        cloud.script("POST", "/api/v1/ai", c.answer);
        hub.clear();
        tick(c.tries);
        EXPECT_EQ(state(kKey1), c.state_after);
        if (c.message)
            EXPECT_EQ(hub.count(c.message), 1);
        else
            EXPECT_TRUE(hub.received().isEmpty());
    }

    // The censored answer is the user's messages and the bold refusal.
    query(QStringLiteral("DELETE FROM ai"));
    ASSERT_TRUE(db().add_ai_request(kKey1, QStringLiteral("chat"), kMessages));
    cloud.script("POST", "/api/v1/ai", FakeCloud::envelope(500, "censored"));
    tick();
    TkqDictArray stored;
    ASSERT_TRUE(json_text_to_dict_array(value(QStringLiteral("SELECT msg FROM ai WHERE key = ?"), {kKey1}), stored));
    // One message from kMessages and one assistant message added to it.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1]->value("role"), "assistant");
    EXPECT_EQ(stored[1]->value("content"), "**" + lang_res().get(QStringLiteral("ai_censor")) + "**");
}

TEST_F(AiJob, KeysOfAnotherFormAreDeletedHereAndNeverSent)
{
    // The key becomes the end of the delete path. After /api/v1/ai/delete/ the first key would
    // resolve to /api/v1/user/cancellation, another call altogether. The second has the right
    // length but upper case letters.
    for (const QString &key : {QStringLiteral("../../user/cancellation"), kKey1.toUpper()}) {
        query(QStringLiteral("INSERT INTO ai(key, msg, type, need_sync, err_count, timestamp) VALUES (?, ?, 'chat', 2, "
                             "0, 0)"),
              {key, kMessages});
        // The added x keeps the four rows' keys distinct. State -1 covers rows other than those at
        // 2, so both states must end without a request.
        query(QStringLiteral(
                  "INSERT INTO ai(key, msg, type, need_sync, err_count, timestamp) VALUES (?, ?, 'chat', -1, "
                  "0, 0)"),
              {key + QStringLiteral("x"), kMessages});
    }
    tick(5);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM ai")), QStringLiteral("0"));
    EXPECT_TRUE(cloud.requests().empty());
}

} // namespace ai_sync_job_test
