/*
 * Checks the attachment and AI calls of api_caller() against a FakeCloud. A test scripts an
 * answer, makes the call through a small wrapper, then compares the results and the recorded
 * request. The wrappers turn the return value and output arguments into one map of texts, so a
 * single EXPECT_EQ covers them and a failure shows them by name. The fixture signs in as the first
 * of an account's two clients; the second client's token plays a token that is not the current
 * one. The last test scripts no answers and exercises the cloud's own storage and AI queue
 * instead.
 */
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"

#include "core/json_utils.h"
#include "core/messages.h"
#include "core/system_info.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "sync/tests/api_test_user.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace attachment_api_test {

using json = nlohmann::json;
using Outs = std::map<std::string, std::string>;
using Form = std::map<std::string, std::string>;

// Writes each dictionary as JSON followed by a semicolon, all inside square brackets. The keys
// pass through a std::map first, so the text does not depend on the dictionary's own iteration
// order. One entry with url k1 gives [{"url":"k1"};], one empty dictionary gives [{};] and an
// empty array gives [].
std::string array_text(const TkqDictArray &array)
{
    std::string out = "[";
    for (const auto &dict : array) {
        std::map<std::string, std::string> sorted;
        for (auto it = dict->cbegin(); it != dict->cend(); ++it)
            sorted[it.key().toStdString()] = it.value().toStdString();
        out += json(sorted).dump() + ";";
    }
    return out + "]";
}

// Answers with a bare HTTP status and no envelope in the body. The tests need this beside
// FakeCloud::envelope because the caller tells the two apart: an envelope code 429 sets the
// limited flag of a chunk upload, an HTTP 429 does not.
FakeCloud::Answer http_status(int status)
{
    FakeCloud::Answer answer;
    answer.status = status;
    answer.body.clear();
    return answer;
}

// Gives each test its own cloud, account and signed-in user. The user manager and the time outs
// live outside the fixture, so TearDown has to put both back.
class AttachmentApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud.use_as_cloud();
        account = cloud.add_account(QStringLiteral("user-1"), 2);
        // The first client's token is the current one. clients[1].token belongs to the same
        // account but differs from the user's, which the token tests rely on.
        user.m_token = account.clients[0].token;
        user.m_user_id = account.user_id;
        // The registered pointer refers to a member of this fixture, so it must be cleared in
        // TearDown before the fixture is destroyed.
        set_user_mgr(&user);
        TkqAPICallerEngine::set_time_outs(10000, 10000);
    }
    void TearDown() override
    {
        set_user_mgr(nullptr);
        // The time outs are set through a static function, so the 10000 from SetUp would otherwise
        // stay in force for tests that run later in the same process.
        TkqAPICallerEngine::set_time_outs(60000, 60000);
    }

    // Runs the queued calls before counting, so a rejection message still waiting there is
    // included. The count adds up over the whole test and is not reset by reading it.
    int rejected_count()
    {
        run_queued_calls();
        return hub.count(MSG_TOKEN_REJECTED);
    }
    // Expects exactly one logged request and returns it. An ASSERT cannot be used in a function
    // that returns a value, so an empty log yields a blank request instead of an access past the
    // end, and the test goes on to report its other differences.
    FakeCloud::Request only_request()
    {
        const auto requests = cloud.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? FakeCloud::Request() : requests[0];
    }
    std::string bearer(const QString &token) const { return "Bearer " + token.toStdString(); }

    FakeCloud cloud;
    FakeCloud::Account account;
    ApiTestUser user;
    // GoogleTest builds a new fixture for each test, so the message counts start from zero every
    // time.
    HubRecorder hub{HubRecorder::kRegisterWithHub};
};

// Uploads one fixed chunk, QUJD, the Base64 text of the 3 bytes ABC, at position 0. A null token
// picks the overload without a token argument, which sends the signed-in user's token; any other
// token is handed to the second overload.
Outs chunk_call(const QString &token = QString())
{
    // All flags start as true, so a flag the call fails to clear differs from the 0 expected for
    // it.
    bool full = true, exists = true, limited = true, network_err = true;
    const bool ok =
        token.isNull()
            ? api_caller().upload_attachment_part(
                  QStringLiteral("k1"), QStringLiteral("QUJD"), 0, 3, {}, full, exists, limited, network_err)
            : api_caller().upload_attachment_part(
                  QStringLiteral("k1"), QStringLiteral("QUJD"), 0, 3, {}, token, full, exists, limited, network_err);
    return {{"ok", flag(ok)},
            {"full", flag(full)},
            {"exists", flag(exists)},
            {"limited", flag(limited)},
            {"network_err", flag(network_err)}};
}

// Builds the expected map for chunk_call(): every flag is 0 except the one named in set. A null
// set means that no flag is raised.
Outs chunk_outs(const char *ok, const char *set = nullptr)
{
    Outs outs{{"ok", ok}, {"full", "0"}, {"exists", "0"}, {"limited", "0"}, {"network_err", "0"}};
    if (set)
        outs[set] = "1";
    return outs;
}

// Runs one chunk upload per kind of answer. Failure alone does not imply a flag: a success
// envelope without data, an HTTP 429 and an HTTP 413 all return false with the four flags cleared.
TEST_F(AttachmentApiTest, ChunkUploadSetsAtMostOneFlag)
{
    using A = FakeCloud;
    // The envelope itself reports success, so the network_err expected for this case can come only
    // from the lost connection.
    A::Answer dropped = A::envelope(200);
    dropped.drop = true;
    const struct {
        const char *name;
        A::Answer answer;
        Outs expected;
    } cases[] = {
        {"taken", A::envelope(200, "success", {{"position", 4}}), chunk_outs("1")},
        {"taken without data", A::envelope(200), chunk_outs("0")},
        {"storage full", A::envelope(403, "full"), chunk_outs("0", "full")},
        {"throttled", A::envelope(429, "slow"), chunk_outs("0", "limited")},
        {"already there", A::envelope(500, "exists"), chunk_outs("0", "exists")},
        {"HTTP 429 is no throttle flag", http_status(429), chunk_outs("0")},
        {"HTTP 413", http_status(413), chunk_outs("0")},
        {"connection lost", dropped, chunk_outs("0", "network_err")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // only_request() counts everything in the log, so the previous case's request has to go
        // first.
        cloud.clear_requests();
        cloud.script_once("POST", "/latest/upload", c.answer);
        EXPECT_EQ(chunk_call(), c.expected);
        const FakeCloud::Request request = only_request();
        EXPECT_EQ(request.header("Authorization"), bearer(user.m_token));
    }
    // Neither the refusals nor the lost connection in the table may count as a rejected token.
    EXPECT_EQ(rejected_count(), 0);
}

// Pins the exact bytes of the chunk body: the order of the fields, the escapes and the numbers.
// Comparing parsed JSON would miss a change in order or escaping.
TEST_F(AttachmentApiTest, ChunkIsOneJsonObjectInItsOrder)
{
    // An empty data object is enough for success here, whereas the table above expects failure
    // when the envelope has no data at all.
    cloud.script("POST", "/latest/upload", FakeCloud::envelope(200, "success", json::object()));
    bool full = false, exists = false, limited = false, network_err = false;
    ASSERT_TRUE(api_caller().upload_attachment_part(QStringLiteral("k/\u00e9\n"),
                                                    QStringLiteral("QU+/"),
                                                    1048576,
                                                    5000000000LL,
                                                    {},
                                                    full,
                                                    exists,
                                                    limited,
                                                    network_err));
    const FakeCloud::Request request = only_request();
    EXPECT_EQ(request.body,
              "{\"name\":\"k\\/\\u00E9\\n\",\"content\":\"QU+\\/\",\"position\":1048576,\"size\":5000000000}");
    // rfind with start position 0 can match only at the beginning, so this tests a prefix and
    // leaves room for a charset after the type.
    EXPECT_EQ(request.header("Content-Type").rfind("text/plain", 0), 0u);
}

// An envelope 401 is reported as a rejected token only if the request carried the token the user
// holds now. A late refusal of another token must not sign out the current session.
TEST_F(AttachmentApiTest, EnvelopeUnauthorizedSignsOutOnlyWithTheCurrentToken)
{
    cloud.script("POST", "/latest/upload", FakeCloud::envelope(401, "token"));
    EXPECT_EQ(chunk_call(account.clients[1].token), chunk_outs("0"));
    EXPECT_EQ(rejected_count(), 0);
    // Has to stand before the next call, because only_request() accepts a log of one request and
    // this test does not clear it.
    EXPECT_EQ(only_request().header("Authorization"), bearer(account.clients[1].token));
    EXPECT_EQ(chunk_call(user.m_token), chunk_outs("0"));
    EXPECT_EQ(rejected_count(), 1);
    // Without a token argument the user's own token is sent, so this refusal counts as well and
    // the running total goes from 1 to 2.
    EXPECT_EQ(chunk_call(), chunk_outs("0"));
    EXPECT_EQ(rejected_count(), 2);
}

// One row of the request table: what the cloud answers, which call to make, and the results and
// form fields expected. The path is relative to /api/v1/; the loop adds that prefix both for
// scripting and for comparing.
struct Case {
    const char *name;
    std::string method;
    std::string path;
    FakeCloud::Answer answer;
    std::function<Outs()> call;
    Outs expected;
    Form form;
};

// Confirms an upload of 1234 bytes. Both numbers start at -1, a value no row expects, so a refused
// confirmation must still set them to 0 to pass.
Outs done_call()
{
    int64_t space = -1, used = -1;
    const bool ok = api_caller().upload_attachment_done(QStringLiteral("k1"), 1234, space, used);
    return {{"ok", flag(ok)}, {"space", std::to_string(space)}, {"used", std::to_string(used)}};
}

// Queues one AI task with the three error flags preset to true, so the call has to clear each flag
// that does not apply.
Outs ai_request_call()
{
    bool censer = true, rate = true, network = true;
    const bool ok = api_caller().ai_request({{QStringLiteral("key"), QStringLiteral("abc")},
                                             {QStringLiteral("type"), QStringLiteral("chat")}},
                                            censer,
                                            rate,
                                            network);
    return {
        {"ok", flag(ok)}, {"censer_err", flag(censer)}, {"rate_limited", flag(rate)}, {"network_err", flag(network)}};
}

// Keeps two answers apart: ok says whether the status could be learned, ai_valid says whether AI
// is available. The flag starts as true, so a failed query must clear it.
Outs ai_status_call()
{
    bool valid = true;
    const bool ok = api_caller().ai_status(valid);
    return {{"ok", flag(ok)}, {"ai_valid", flag(valid)}};
}

// Hands the call two arrays that each hold one empty dictionary. An array the call fills or
// empties loses that entry, while one it never receives still reads [{};], which is why the
// single-array rows expect that text for b.
Outs arrays_call(const std::function<bool(TkqDictArray &, TkqDictArray &)> &call)
{
    TkqDictArray a{std::make_shared<TkqDict>()}, b{std::make_shared<TkqDict>()};
    const bool ok = call(a, b);
    return {{"ok", flag(ok)}, {"a", array_text(a)}, {"b", array_text(b)}};
}

TEST_F(AttachmentApiTest, EachCallSendsItsRequestAndReadsItsAnswer)
{
    using A = FakeCloud;
    const Form none;
    const Form done_form{{"url", "k1"}, {"size", "1234"}};
    const Form delete_form{{"url", "k1"}, {"is_delete", "1"}, {"is_delete2", "1"}};
    // The whole task travels as JSON text in one form field. The expected text comes from the same
    // conversion function, so the rows check what is sent, not how that function formats it.
    const std::string task = dict_to_json_text({{QStringLiteral("key"), QStringLiteral("abc")},
                                                {QStringLiteral("type"), QStringLiteral("chat")}})
                                 .toStdString();
    const Outs ai_fail{{"ok", "0"}, {"censer_err", "0"}, {"rate_limited", "0"}, {"network_err", "0"}};
    // Copies the plain failure and raises one flag, so each AI error row also states that the
    // other two flags stay 0.
    const auto ai_flag = [&](const char *name) {
        Outs outs = ai_fail;
        outs[name] = "1";
        return outs;
    };
    // ai_delete() sends only keys of a certain form; 32 times the letter a is a valid one.
    const std::string key(32, 'a');
    const std::string one = "[{\"url\":\"k1\"};]";
    const json one_data = json::array({{{"url", "k1"}}});
    const Form notice_form{{"system", "win"}, {"build", exe_build_number().toStdString()}};

    // The same code means different things per endpoint. An envelope 500 is a content refusal for
    // the ai call but an unknown status for ai-status, where 400 and 401 are definite answers: ok
    // is 1 and ai_valid 0. Throttling of AI requests arrives as HTTP 429, unlike that of chunks.
    // AI results without data fail and leave both arrays empty.
    const std::vector<Case> cases = {
        {"upload confirmed",
         "POST",
         "file",
         A::envelope(200, "success", {{"size", 5000000000LL}, {"use_size", 77}}),
         done_call,
         {{"ok", "1"}, {"space", "5000000000"}, {"used", "77"}},
         done_form},
        {"upload confirmed without data",
         "POST",
         "file",
         A::envelope(200),
         done_call,
         {{"ok", "1"}, {"space", "0"}, {"used", "0"}},
         done_form},
        {"upload confirmation refused",
         "POST",
         "file",
         A::envelope(500, "no", {{"size", 5}}),
         done_call,
         {{"ok", "0"}, {"space", "0"}, {"used", "0"}},
         done_form},
        {"attachment deleted",
         "POST",
         "file",
         A::envelope(200),
         [] {
             return Outs{{"ok", flag(api_caller().delete_attachment(QStringLiteral("k1")))}};
         },
         {{"ok", "1"}},
         delete_form},
        {"attachment deletion refused",
         "POST",
         "file",
         A::envelope(404, "no"),
         [] {
             return Outs{{"ok", flag(api_caller().delete_attachment(QStringLiteral("k1")))}};
         },
         {{"ok", "0"}},
         delete_form},
        {"attachments listed",
         "GET",
         "user/file",
         A::envelope(200, "success", one_data),
         [] { return arrays_call([](TkqDictArray &a, TkqDictArray &) { return api_caller().get_attachments(a); }); },
         {{"ok", "1"}, {"a", one}, {"b", "[{};]"}},
         none},
        {"AI task queued",
         "POST",
         "ai",
         A::envelope(200),
         ai_request_call,
         {{"ok", "1"}, {"censer_err", "0"}, {"rate_limited", "0"}, {"network_err", "0"}},
         {{"task", task}}},
        {"AI request refused by the content check",
         "POST",
         "ai",
         A::envelope(500, "no"),
         ai_request_call,
         ai_flag("censer_err"),
         {{"task", task}}},
        {"AI requests throttled",
         "POST",
         "ai",
         http_status(429),
         ai_request_call,
         ai_flag("rate_limited"),
         {{"task", task}}},
        {"AI request refused otherwise",
         "POST",
         "ai",
         A::envelope(403, "no"),
         ai_request_call,
         ai_fail,
         {{"task", task}}},
        {"AI results",
         "GET",
         "ai/results",
         A::envelope(200, "success", {{"result", one_data}, {"queue", json::array({{{"key", "q"}}})}}),
         [] { return arrays_call([](TkqDictArray &a, TkqDictArray &b) { return api_caller().ai_results(a, b); }); },
         {{"ok", "1"}, {"a", one}, {"b", "[{\"key\":\"q\"};]"}},
         none},
        {"AI results without data",
         "GET",
         "ai/results",
         A::envelope(200),
         [] { return arrays_call([](TkqDictArray &a, TkqDictArray &b) { return api_caller().ai_results(a, b); }); },
         {{"ok", "0"}, {"a", "[]"}, {"b", "[]"}},
         none},
        {"AI result deleted",
         "GET",
         "ai/delete/" + key,
         A::envelope(200),
         [key] {
             return Outs{{"ok", flag(api_caller().ai_delete(QString::fromStdString(key)))}};
         },
         {{"ok", "1"}},
         none},
        {"AI available", "GET", "ai-status", A::envelope(200), ai_status_call, {{"ok", "1"}, {"ai_valid", "1"}}, none},
        {"AI not available (400)",
         "GET",
         "ai-status",
         A::envelope(400, "no"),
         ai_status_call,
         {{"ok", "1"}, {"ai_valid", "0"}},
         none},
        {"AI not available (401)",
         "GET",
         "ai-status",
         A::envelope(401, "no"),
         ai_status_call,
         {{"ok", "1"}, {"ai_valid", "0"}},
         none},
        {"AI status unknown",
         "GET",
         "ai-status",
         A::envelope(500, "no"),
         ai_status_call,
         {{"ok", "0"}, {"ai_valid", "0"}},
         none},
        {"notices",
         "POST",
         "user/notice",
         A::envelope(200, "success", one_data),
         [] { return arrays_call([](TkqDictArray &a, TkqDictArray &) { return api_caller().notice(a); }); },
         {{"ok", "1"}, {"a", one}, {"b", "[{};]"}},
         notice_form},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cloud.clear_requests();
        // The answer serves one request only, so it cannot leak into the next row that uses the
        // same endpoint.
        cloud.script_once(c.method, "/api/v1/" + c.path, c.answer);
        EXPECT_EQ(c.call(), c.expected);
        const FakeCloud::Request request = only_request();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, "/api/v1/" + c.path);
        EXPECT_EQ(request.form, c.form);
        EXPECT_EQ(request.header("Authorization"), bearer(user.m_token));
    }
    // The table contains an envelope 401 for ai-status, so this also shows that such an answer
    // does not count as a rejected token.
    EXPECT_EQ(rejected_count(), 0);
}

// Contrast to the envelope 401 in the table: as an HTTP status, 401 makes the query itself fail
// and reports the token as rejected, exactly once.
TEST_F(AttachmentApiTest, HttpUnauthorizedOnAiStatusFailsAndSignsOutOnce)
{
    cloud.script("GET", "/api/v1/ai-status", http_status(401));
    EXPECT_EQ(ai_status_call(), (Outs{{"ok", "0"}, {"ai_valid", "0"}}));
    EXPECT_EQ(rejected_count(), 1);
}

// Both attachment writes have an overload that takes a token. It must win over the signed-in
// user's token, so that work begun under an earlier token keeps using it.
TEST_F(AttachmentApiTest, AttachmentWritesCarryTheTokenHandedIn)
{
    const QString earlier = account.clients[1].token;
    cloud.script("POST", "/api/v1/file", FakeCloud::envelope(200));
    int64_t space = 0, used = 0;
    api_caller().upload_attachment_done(QStringLiteral("k"), 1, earlier, space, used);
    api_caller().delete_attachment(QStringLiteral("k"), earlier);
    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto &request : requests)
        EXPECT_EQ(request.header("Authorization"), bearer(earlier));
}

// A key becomes part of the request path, so anything but 32 lower-case hex digits is refused
// before a request is made. The list tries path steps, capitals, 16 and 33 digits, a slash and a
// letter g as the 32nd character, and an empty key.
TEST_F(AttachmentApiTest, AiKeysOtherThanTheProgramsOwnAreNotSent)
{
    for (const char *key : {"../../user/cancellation",
                            "0123456789abcdef0123456789ABCDEF",
                            "0123456789abcdef",
                            "0123456789abcdef0123456789abcdef0",
                            "0123456789abcdef0123456789abcde/",
                            "0123456789abcdef0123456789abcdeg",
                            ""}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(api_caller().ai_delete(QString::fromLatin1(key)));
    }
    // Checked after the loop, so it covers every key: the false above came from the caller itself
    // and not from an answer.
    EXPECT_TRUE(cloud.requests().empty());
}

// The fake's own answers: chunks assembled by position, confirmed, listed,
// read back at the file base, refused once complete; AI tasks answered when
// the test says; notices.
TEST_F(AttachmentApiTest, FakeCloudKeepsAttachmentsAndAiTasks)
{
    // The text has 54 bytes, which makes 72 Base64 characters: three pieces of 24, at positions 0,
    // 24 and 48. Positions count Base64 characters, while the size sent along counts the raw
    // bytes.
    const QByteArray bytes("attachment archive bytes, long enough for three pieces");
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    const qsizetype piece = 24;
    bool full = false, exists = false, limited = false, network_err = false;
    // Out of order on purpose: the position places each piece.
    for (qsizetype position : {qsizetype(24), qsizetype(0), qsizetype(48)}) {
        ASSERT_TRUE(api_caller().upload_attachment_part(QStringLiteral("img-1"),
                                                        base64.mid(position, piece),
                                                        position,
                                                        bytes.size(),
                                                        {},
                                                        full,
                                                        exists,
                                                        limited,
                                                        network_err));
    }
    int64_t space = 0, used = 0;
    ASSERT_TRUE(api_caller().upload_attachment_done(QStringLiteral("img-1"), bytes.size(), space, used));
    EXPECT_EQ(used, bytes.size());
    EXPECT_GT(space, used);
    TkqDictArray files;
    ASSERT_TRUE(api_caller().get_attachments(files));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0]->value(QStringLiteral("url")), QStringLiteral("img-1"));
    // Offers the first piece of the file that is already complete. The upload must fail with
    // exists set, which tells the caller that nothing is left to send.
    EXPECT_FALSE(api_caller().upload_attachment_part(
        QStringLiteral("img-1"), base64.left(piece), 0, bytes.size(), {}, full, exists, limited, network_err));
    EXPECT_TRUE(exists);
    cloud.clear_requests();

    // The file itself, read and confirmed at the file base without the API.
    httplib::Client client(cloud.origin().toStdString());
    const auto got = client.Get("/files/img-1");
    ASSERT_TRUE(got);
    // The file base serves the Base64 text as it was uploaded, not the decoded bytes.
    EXPECT_EQ(got->body, base64.toStdString());
    const auto head = client.Head("/files/img-1");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);

    ASSERT_TRUE(api_caller().delete_attachment(QStringLiteral("img-1")));
    EXPECT_TRUE(cloud.library(account.user_id)["files"].empty());

    // Storage full: a chunk of a file bigger than what is left.
    EXPECT_FALSE(api_caller().upload_attachment_part(
        QStringLiteral("img-2"), base64.left(piece), 0, int64_t(1) << 40, {}, full, exists, limited, network_err));
    EXPECT_TRUE(full);

    const std::string key = "0123456789abcdef0123456789abcdef";
    bool censer = false, rate = false, network = false;
    ASSERT_TRUE(api_caller().ai_request({{QStringLiteral("key"), QString::fromStdString(key)},
                                         {QStringLiteral("type"), QStringLiteral("chat")}},
                                        censer,
                                        rate,
                                        network));
    TkqDictArray results, queue;
    ASSERT_TRUE(api_caller().ai_results(results, queue));
    EXPECT_TRUE(results.isEmpty());
    ASSERT_EQ(queue.size(), 1);
    // Until this answer the task is listed in the queue; afterwards it must appear in the results
    // and be gone from the queue.
    cloud.answer_ai(account.user_id, key, {{"content", "Answer"}});
    ASSERT_TRUE(api_caller().ai_results(results, queue));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0]->value(QStringLiteral("content")), QStringLiteral("Answer"));
    EXPECT_TRUE(queue.isEmpty());
    ASSERT_TRUE(api_caller().ai_delete(QString::fromStdString(key)));
    ASSERT_TRUE(api_caller().ai_results(results, queue));
    EXPECT_TRUE(results.isEmpty());
    bool valid = false;
    EXPECT_TRUE(api_caller().ai_status(valid));
    EXPECT_TRUE(valid);

    cloud.add_notice({{"id", "n1"}, {"title", "Hello"}});
    TkqDictArray notices;
    ASSERT_TRUE(api_caller().notice(notices));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0]->value(QStringLiteral("title")), QStringLiteral("Hello"));
}

} // namespace attachment_api_test
