// The demo cloud's AI model behind the real AI request job: each command's
// answer goes through the program's own conversion, the marked inputs take
// the failure paths, and the server's queue keeps a slow request alive past
// the program's time limit while a lost one expires.

#include "sync/tests/library_sync_fixture.h"

#include "ai/ai.h"
#include "core/json_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "sync/ai_sync_job.h"
#include "testing/demo_ai_model.h"

#include <QtCore/QDateTime>
#include <QtCore/QUuid>

#include <httplib.h>

namespace demo_ai_test {

using namespace std::chrono_literals;

// Runs the AI request job on the fixture's scheduler and fake cloud. A test stores a request with
// ask(), lets ticks send and poll it, ages it with sent_seconds_ago() where time matters, and
// reads the outcome from the ai table or from the messages in hub.
class DemoAi : public LibrarySyncFixture
{
public:
    void SetUp() override
    {
        LibrarySyncFixture::SetUp();
        // The sheet, tag and group jobs go first, so the AI job made below is the one left working
        // on this scheduler.
        jobs.reset();
        init_option();
        start_ai();
        ai = std::make_unique<TkqAISyncJob>(*scheduler);
        // Answered at once; a slow answer never comes within a test.
        use_demo_ai(cloud, {0ms, 24h});
    }
    void TearDown() override
    {
        // Workers may still be using the job, so they are waited for before it is freed. The job
        // holds a reference to the scheduler and therefore has to go before the base class tears
        // down. The AI part and the options end last, in the reverse of the order they were
        // started in.
        scheduler->wait_for_workers(20000);
        ai.reset();
        LibrarySyncFixture::TearDown();
        finalize_ai();
        free_option();
    }

    // Returns -100 when the request has no row any more. The tests below also meet 1 for a request
    // still waiting, 0 for one that holds its final answer and -3 for one that was lost.
    static int state(const QString &key)
    {
        const QString v = value(QStringLiteral("SELECT need_sync FROM ai WHERE key = ?"), {key});
        return v.isEmpty() ? -100 : v.toInt();
    }
    // Makes a request look older by moving its stored time back. It counts from the system clock,
    // not from the fixture's clock.
    static void sent_seconds_ago(const QString &key, int64_t seconds)
    {
        query(QStringLiteral("UPDATE ai SET timestamp = ? WHERE key = ?"),
              {QString::number(QDateTime::currentSecsSinceEpoch() - seconds), key});
    }
    // A request as the assistant stores it, sent by the next tick.
    static QString ask(const QString &type, const QString &text)
    {
        // Id128 gives 32 hexadecimal digits without braces or hyphens. The key is new at each
        // call, so two requests with the same text remain separate rows.
        const QString key = QUuid::createUuid().toString(QUuid::Id128);
        const QString messages =
            QString::fromStdString(nlohmann::json::array({{{"role", "user"}, {"content", text.toStdString()}}}).dump());
        EXPECT_TRUE(db().add_ai_request(key, type, messages));
        return key;
    }
    // The stored answer once the job has sent the request and polled.
    QString answer_of(const QString &key)
    {
        // The first tick sends the request. Moving its time back by ten seconds then makes it due
        // for a poll without waiting, and the second tick fetches the answer.
        tick();
        sent_seconds_ago(key, 10);
        tick();
        TkqDictArray stored;
        if (!json_text_to_dict_array(value(QStringLiteral("SELECT msg FROM ai WHERE key = ?"), {key}), stored) ||
            stored.isEmpty())
            return QString();
        // The last entry counts only if the assistant wrote it. Before an answer arrives the last
        // one is the user's own, and the result is an empty string, so the checks for its contents
        // fail.
        return stored.last()->value(QStringLiteral("role")) == QLatin1String("assistant")
                   ? stored.last()->value(QStringLiteral("content"))
                   : QString();
    }

    std::unique_ptr<TkqAISyncJob> ai;
};

TEST_F(DemoAi, EachCommandIsAnsweredFromItsRequestAndConvertedToSheetText)
{
    struct Case {
        const char *type;
        const char *request;
        std::vector<const char *> shows;
    };
    // The expected texts are worked out from the requests. In the chat case the line ">>>>" parts
    // the question (4 words) from the sheet sent along (4 words). The summary keeps two of three
    // sentences, the polish the first sentence of each paragraph, and the shortened text two of
    // four words.
    const std::vector<Case> cases{
        {"chat",
         "How do I start?\n>>>>\nSeeds first. Then water.",
         {"**Demo answer** to \"How do I start?\"",
          "- Your question has 4 words.",
          "- The sheet sent along has 4 words and begins \"Seeds first. Then water.\"",
          "no AI"}},
        {"brainstorm", "gardens", {"Demo ideas on \"gardens\":", "- Three questions about gardens"}},
        {"summary", "One thing. Two things. Three things.", {"Demo summary: One thing. Two things."}},
        {"ai_review", "A short text.", {"**Demo review**", "3 words in 1 sentences"}},
        {"polish_concise",
         "First here. Second here.\n\nNext one. And more.",
         {"Demo polish (concise)", "First here.\n\nNext one."}},
        {"change_style_formal", "Hello there.", {"Demo tone \"Formal\":", "Hello there. With kind regards."}},
        {"shorten", "one two three four", {"Demo shortened: one two..."}},
        {"extend", "It began. Then it rained.", {"Demo continuation of \"Then it rained.\""}},
        {"translate_fra",
         "Hello there.\n\nSecond part.",
         {"Demo translation into French", "French] Hello there.", "French] Second part."}},
        {"ext_node",
         "# Trip\n\t- {**} Packing\n\t- Route",
         {"Demo idea 1 on Packing\nDemo idea 2 on Packing\nDemo idea 3 on Packing"}},
        {"gen_article", "# Trip\n\t- Packing\n\t- Route", {"Demo article: Trip", "**Packing.**", "**Route.**"}},
        {"demo_letter", "a new desk", {"I am writing to ask for a new desk.", "demo cloud's model"}},
        {"txt2img_featured", "a lake at dawn", {"![img:"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QString answer = answer_of(ask(QString::fromLatin1(c.type), QString::fromUtf8(c.request)));
        // Looks for pieces and not for the whole answer, so the wording around them may change
        // without breaking the test.
        for (const char *shown : c.shows)
            EXPECT_TRUE(answer.contains(QString::fromUtf8(shown))) << answer.toStdString();
    }
}

TEST_F(DemoAi, MarkedInputsTakeTheFailurePaths)
{
    // A failing request is given up at once; the same text asked again is
    // answered.
    const QString failing = ask(QStringLiteral("summary"), QStringLiteral("Plain text. demo-fail"));
    tick();
    // The row is gone after one tick, so a failed request is not sent again by itself.
    EXPECT_EQ(state(failing), -100);
    EXPECT_EQ(hub.count(MSG_AI_ERROR), 1);
    // The same words under a new key. The mark fails a text once, so this request is answered.
    const QString retry = ask(QStringLiteral("summary"), QStringLiteral("Plain text. demo-fail"));
    EXPECT_TRUE(answer_of(retry).startsWith(QStringLiteral("Demo summary: Plain text.")));

    // Refused by the content check: the program's own refusal answer.
    const QString refused = ask(QStringLiteral("chat"), QStringLiteral("demo-refuse this"));
    tick();
    // A refusal ends as a stored answer with state 0, not as a removed row, and the text comes
    // from the program's own language resources.
    EXPECT_EQ(state(refused), 0);
    EXPECT_TRUE(value(QStringLiteral("SELECT msg FROM ai WHERE key = ?"), {refused})
                    .contains(lang_res().get(QStringLiteral("ai_censor"))));

    // Clears the messages of the earlier requests, so the count below belongs to the busy one.
    hub.clear();
    const QString busy = ask(QStringLiteral("chat"), QStringLiteral("demo-busy"));
    tick();
    // The row is removed as after a failure. Only the message tells the two cases apart.
    EXPECT_EQ(state(busy), -100);
    EXPECT_EQ(hub.count(MSG_AI_RATE_LIMITED), 1);
}

TEST_F(DemoAi, AQueuedRequestOutlivesTheTimeLimitWhileALostOneExpires)
{
    const QString slow = ask(QStringLiteral("chat"), QStringLiteral("Take your time. demo-slow"));
    const QString lost = ask(QStringLiteral("chat"), QStringLiteral("Where did it go? demo-lost"));
    // After two ticks both requests are sent and still open, so they enter the time limit check in
    // the same state.
    tick(2);
    ASSERT_EQ(state(slow), 1);
    ASSERT_EQ(state(lost), 1);
    EXPECT_TRUE(cloud.library(account.user_id)["ai_queue"].contains(slow.toStdString()));

    // Both are aged by the same 601 seconds, so the difference in outcome can only come from what
    // the server says about each.
    sent_seconds_ago(slow, 601);
    sent_seconds_ago(lost, 601);
    hub.clear();
    tick();
    EXPECT_EQ(state(slow), 1);
    EXPECT_EQ(state(lost), -3);
    ASSERT_EQ(hub.count(MSG_AI_NOT_FOUND), 1);
    // The count alone would also pass if the slow request had been reported, so the key is checked
    // too.
    for (const HubRecorder::Message &message : hub.received()) {
        if (message.msg == MSG_AI_NOT_FOUND) {
            EXPECT_EQ(message.userinfo.value(QStringLiteral("key")), lost);
        }
    }
}

TEST_F(DemoAi, TheIdeaPageTemplatesNeedTheAccountsToken)
{
    const QUrl origin(cloud.origin());
    // A plain HTTP client, so that the test itself decides whether a token is sent.
    httplib::Client client(origin.host().toStdString(), origin.port());
    const auto refused = client.Get("/api/account/ai_templates2");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);

    const auto answered = client.Get("/api/account/ai_templates2",
                                     {{"Authorization", "Bearer " + account.clients[0].token.toStdString()}});
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->status, 200);
    const nlohmann::json body = nlohmann::json::parse(answered->body);
    // The body carries a code of its own beside the HTTP status, and both have to be 200.
    EXPECT_EQ(body.value("code", 0), 200);
    int templates = 0;
    // The data maps each category to a list of templates. The total is counted over all the lists,
    // and each entry needs a type and at least one step.
    for (const auto &[category, list] : body["data"].items()) {
        for (const auto &entry : list) {
            ++templates;
            EXPECT_FALSE(entry.value("type", std::string()).empty());
            EXPECT_FALSE(entry["steps"].empty());
        }
    }
    EXPECT_EQ(templates, 3);
}

} // namespace demo_ai_test
