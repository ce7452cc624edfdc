/*
 * Runs the HTTP engine behind the API calls against a local fake cloud and checks what is sent,
 * what comes back and what is traced. The fixture makes the fake the current cloud, takes a token
 * from a new account and shortens the time limits. A test then scripts answers by method and path,
 * runs engines, and reads the recorded requests or the hub's messages. Origin, certificate file,
 * time limits, stop flag, last result and user manager are process-wide, so a value left set can
 * reach the next test.
 */
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"

#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "testing/test_certificates.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace api_caller_engine_test {

namespace {

using json = nlohmann::ordered_json;

// One value for each constructor of the engine. The kind matters beyond the body sent, since the
// same failed status can give different result codes.
enum class Kind { form, multipart, raw, method };

const char *kind_name(Kind kind)
{
    switch (kind) {
    case Kind::form:
        return "form";
    case Kind::multipart:
        return "multipart";
    case Kind::raw:
        return "raw";
    case Kind::method:
        return "method";
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return "";
}

// What one call gave back. An empty data means that the answer had none, which includes a JSON
// null.
struct Outcome {
    int code = 0;
    QString msg;
    std::optional<json> data;
};

// One engine of the kind with a small body, run against the v1 API.
Outcome run_kind(Kind kind, const QString &act, const QString &token)
{
    // The engine gets the address of these fields. Declared before the engine, they are destroyed
    // after it.
    const TkqDict fields{{QStringLiteral("a"), QStringLiteral("1")}};
    std::unique_ptr<TkqAPICallerEngine> engine;
    switch (kind) {
    case Kind::form:
        engine = std::make_unique<TkqAPICallerEngine>(act, token, &fields, false);
        break;
    case Kind::multipart:
        // The three empty strings select the multipart constructor without naming a file, so the
        // body holds only the fields.
        engine = std::make_unique<TkqAPICallerEngine>(act, token, &fields, QString(), QString(), QString(), false);
        break;
    case Kind::raw:
        engine = std::make_unique<TkqAPICallerEngine>(act, token, QStringLiteral("text"), false);
        break;
    case Kind::method:
        // This kind is run as PUT throughout, so an answer meant for it must be scripted under
        // PUT.
        engine = std::make_unique<TkqAPICallerEngine>(act, token, QStringLiteral("PUT"), &fields, false);
        break;
    }
    Outcome outcome;
    outcome.code = engine->act(outcome.msg, outcome.data);
    return outcome;
}

// A signed-in user with a fixed token, for the calls that take the token from the user manager and
// not from an argument.
class FakeUser final : public IkqUserMgr
{
public:
    explicit FakeUser(QString token) : m_token(std::move(token)) {}
    bool signed_in() const override { return true; }
    QString token() const override { return m_token; }
    QString user_id() const override { return QStringLiteral("user-1"); }

private:
    QString m_token;
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud.use_as_cloud();
        token = cloud.add_account(QStringLiteral("user-1")).clients[0].token;
        // The limits are static and hold for every engine made afterwards. TearDown therefore sets
        // them to 60000 again.
        TkqAPICallerEngine::set_time_outs(10000, 10000);
    }
    void TearDown() override { TkqAPICallerEngine::set_time_outs(60000, 60000); }

    // Token-rejected messages that arrive once the queue has drained.
    int rejected_count()
    {
        run_queued_calls();
        return hub.count(MSG_TOKEN_REJECTED);
    }

    // Declared first and so destroyed last, after the hub recorder.
    FakeCloud cloud;
    QString token;
    HubRecorder hub{HubRecorder::kRegisterWithHub};
};

} // namespace

// A positive code is the one in the answer's JSON, 0 means a body was there but gave no code, and
// a negative one is a failed call. The method kind reads the body of a 404 or 409 and gives minus
// the status if it is empty. The other kinds turn failed statuses into -100, apart from 413, 429
// and, for the act article, 400.
TEST_F(EngineTest, ResultCodesFollowStatusBodyKindAndAct)
{
    // The code inside the body wins over the HTTP status: sent with status 200 this gives 400, and
    // msg and data are still handed over.
    const std::string envelope_400 = R"({"code":400,"msg":"x","data":{"k":"v"}})";
    const struct {
        int status;
        std::string body;
        Kind kind;
        // The act is part of the rule and is matched whole: an empty 400 gives -400 for article
        // but -100 for articles.
        const char *act;
        // The code may be a number or a string, so "200" gives 200. A missing or null code, text
        // that is not JSON and a bare array all give 0, while an empty body with status 200 gives
        // -100.
        int code;
        const char *msg;
        const char *data; // JSON text of data, or null for none
        // Expected token-rejected messages. A 401 sends one whatever the kind and body, even where
        // the result code is only -100.
        int rejected;
    } cases[] = {
        {413, "", Kind::form, "sheets", -413, "", nullptr, 0},
        {413, "", Kind::multipart, "sheets", -413, "", nullptr, 0},
        {413, "", Kind::raw, "sheets", -413, "", nullptr, 0},
        {413, "", Kind::method, "sheets", -413, "", nullptr, 0},
        {429, "", Kind::form, "ai", -429, "", nullptr, 0},
        {429, "", Kind::method, "ai", -429, "", nullptr, 0},
        {400, "", Kind::form, "article", -400, "", nullptr, 0},
        {400, "", Kind::raw, "article", -400, "", nullptr, 0},
        {400, "", Kind::form, "articles", -100, "", nullptr, 0},
        {400, "", Kind::multipart, "tags", -100, "", nullptr, 0},
        {400, "", Kind::method, "tags", -400, "", nullptr, 0},
        {401, "", Kind::form, "user/info", -100, "", nullptr, 1},
        {401, "", Kind::method, "tags/1", -401, "", nullptr, 1},
        {401, R"({"code":401,"msg":"bad"})", Kind::raw, "x", -100, "", nullptr, 1},
        {409, R"({"code":409,"msg":"usn"})", Kind::method, "tags/1", 409, "usn", nullptr, 0},
        {409, "<html><body>Conflict</body></html>", Kind::method, "tags/1", 0, "", nullptr, 0},
        {409, "", Kind::method, "tags/1", -409, "", nullptr, 0},
        {409, R"({"code":409,"msg":"usn"})", Kind::form, "tags", -100, "", nullptr, 0},
        {500, "oops", Kind::form, "x", -100, "", nullptr, 0},
        {404, R"({"code":404,"msg":"gone","data":{"usn":7}})", Kind::method, "tags/1", 404, "gone", R"({"usn":7})", 0},
        {200, envelope_400, Kind::form, "x", 400, "x", R"({"k":"v"})", 0},
        {200, envelope_400, Kind::method, "x", 400, "x", R"({"k":"v"})", 0},
        {200, R"({"code":200,"msg":"success","data":[1,"2"]})", Kind::raw, "x", 200, "success", R"([1,"2"])", 0},
        {200, R"({"code":"200","msg":"success","data":null})", Kind::form, "x", 200, "success", nullptr, 0},
        {200, R"({"msg":"no code"})", Kind::form, "x", 0, "no code", nullptr, 0},
        {200, R"({"code":null,"msg":null})", Kind::form, "x", 0, "", nullptr, 0},
        {200, "not json", Kind::form, "x", 0, "", nullptr, 0},
        {200, "[1,2]", Kind::form, "x", 0, "", nullptr, 0},
        {200, "", Kind::form, "x", -100, "", nullptr, 0},
        {200, "", Kind::method, "x", -100, "", nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body + " " + kind_name(c.kind) + " " + c.act);
        FakeCloud::Answer answer;
        answer.status = c.status;
        answer.body = c.body;
        // Must agree with run_kind, which gives fields or text to the other three kinds and so
        // makes them POST.
        const std::string method = c.kind == Kind::method ? "PUT" : "POST";
        cloud.script(method, std::string("/api/v1/") + c.act, answer);
        // The recorder keeps messages across cases, and a 401 row would otherwise be counted again
        // in the next one.
        hub.clear();
        const Outcome outcome = run_kind(c.kind, QString::fromLatin1(c.act), token);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.msg, QString::fromLatin1(c.msg));
        if (c.data) {
            ASSERT_TRUE(outcome.data.has_value());
            EXPECT_EQ(*outcome.data, json::parse(c.data));
        } else {
            EXPECT_FALSE(outcome.data.has_value());
        }
        EXPECT_EQ(rejected_count(), c.rejected);
        // The last result is static, so it can be read after the engine that set it is gone.
        EXPECT_EQ(TkqAPICallerEngine::last_result(), c.code);
    }
}

// Fifteen calls are made first and their log is then compared by position, so a call added or
// moved here needs the same change in the expected table and in the fixed indexes 1, 10 and 13
// below.
TEST_F(EngineTest, EveryKindSendsItsMethodPathHeadersAndBody)
{
    QTemporaryDir folder;
    const QString avatar = folder.filePath(QStringLiteral("avatar.jpg"));
    {
        // The inner block closes the file, which writes its bytes out before an engine reads it.
        QFile file(avatar);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The length is given because the fourth byte is zero, where a plain C string would end:
        // four bytes and then the four letters make 8.
        file.write(QByteArray("\xFF\xD8\xFF\x00jpeg", 8));
    }
    const TkqDict form{{QStringLiteral("name"), QStringLiteral("é [a,b]")}, {QStringLiteral("n"), QStringLiteral("2")}};
    // In a form call the value under RAW becomes the whole body, encoded but without a name. In
    // the PATCH call further down the same field is sent as an ordinary one, with RAW= before it.
    const TkqDict raw_key{{QStringLiteral("RAW"), QStringLiteral("[\"x\", 1]")}};
    const TkqDict usn{{QStringLiteral("usn"), QStringLiteral("5")}};
    const TkqDict name_field{{QStringLiteral("name"), QStringLiteral("名字 😀")}};
    QString msg;
    std::optional<json> data;

    // Without fields the form kind sends GET, with fields POST.
    TkqAPICallerEngine(QStringLiteral("user/info"), token, nullptr, false).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("user/set"), token, &form, false).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("alldata/article"), token, &raw_key, false).act(msg, data);
    // The method is only a wish: post without fields goes out as GET. Lower case names are
    // accepted.
    TkqAPICallerEngine(QStringLiteral("tags"), token, QStringLiteral("post"), nullptr, false).act(msg, data);
    // A GET carries no body, so the usn does not appear in one.
    TkqAPICallerEngine(QStringLiteral("tags"), token, QStringLiteral("get"), &usn, false).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("tags/7"), token, QStringLiteral("delete"), &usn, false).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("tags/8"), token, QStringLiteral("DELETE"), nullptr, false).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("tags/9"), token, QStringLiteral("patch"), &raw_key, false).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("tags/order"), token, QStringLiteral("PUT"), &usn, false).act(msg, data);
    // A method name that the engine does not know falls back to POST.
    TkqAPICallerEngine(QStringLiteral("tags/x"), token, QStringLiteral("MERGE"), &usn, false).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("user/update"),
                       token,
                       &name_field,
                       avatar,
                       QStringLiteral("avatar"),
                       QStringLiteral("image/jpeg"),
                       false)
        .act(msg, data);
    // The upload has its own path, so the act given to the constructor does not show in the
    // request.
    TkqAPICallerEngine(QStringLiteral("ignored"), token, QStringLiteral("{\"name\":\"k\"}"), false)
        .attachment_act(msg, data);
    TkqAPICallerEngine(QStringLiteral("article"), token, &usn, false).act_v2(msg, data);
    // This call and the next have an empty token. They are entries 13 and 14 of the log, the ones
    // checked for having no Authorization header.
    TkqAPICallerEngine(QStringLiteral("user-1-abc.json"), QString(), nullptr, false).getsheet_act(msg, data);
    TkqAPICallerEngine(QStringLiteral("mail/login"), QString(), &usn, false).act(msg, data);

    const std::vector<FakeCloud::Request> log = cloud.requests();
    // Fatal, since the loop and the checks after it index into the log.
    ASSERT_EQ(log.size(), 15u);
    // A null pointer leaves that property to the separate checks after the loop; an empty string
    // is a real expectation. The multipart entry expects an empty body because its content is
    // checked through the parts.
    const struct {
        const char *method;
        const char *path;
        const char *content_type;
        const char *body;
    } expected[] = {
        {"GET", "/api/v1/user/info", "", ""},
        {"POST", "/api/v1/user/set", "application/x-www-form-urlencoded", nullptr},
        {"POST", "/api/v1/alldata/article", "application/x-www-form-urlencoded", "%5B%22x%22%2C+1%5D"},
        {"GET", "/api/v1/tags", "", ""},
        {"GET", "/api/v1/tags", "", ""},
        {"DELETE", "/api/v1/tags/7", "application/x-www-form-urlencoded", "usn=5"},
        {"DELETE", "/api/v1/tags/8", "", ""},
        {"PATCH", "/api/v1/tags/9", "application/x-www-form-urlencoded", "RAW=%5B%22x%22%2C+1%5D"},
        {"PUT", "/api/v1/tags/order", "application/x-www-form-urlencoded", "usn=5"},
        {"POST", "/api/v1/tags/x", "application/x-www-form-urlencoded", "usn=5"},
        {"POST", "/api/v1/user/update", nullptr, ""},
        {"POST", "/latest/upload", "text/plain", "{\"name\":\"k\"}"},
        {"POST", "/api/v2/article", "application/x-www-form-urlencoded", "usn=5"},
        {"GET", "/data_v2/user-1-abc.json", "", ""},
        {"POST", "/api/v1/mail/login", "application/x-www-form-urlencoded", "usn=5"},
    };
    for (size_t i = 0; i < log.size(); ++i) {
        const FakeCloud::Request &r = log[i];
        SCOPED_TRACE(std::to_string(i) + " " + r.method + " " + r.path);
        EXPECT_EQ(r.method, expected[i].method);
        EXPECT_EQ(r.path, expected[i].path);
        if (expected[i].content_type) {
            EXPECT_EQ(r.header("Content-Type"), expected[i].content_type);
        }
        if (expected[i].body) {
            EXPECT_EQ(r.body, expected[i].body);
        }
        EXPECT_EQ(r.header("User-Agent"), "Nivra/WIN");
        EXPECT_EQ(r.header("platform"), "1");
        EXPECT_EQ(r.header("ver"), "2");
        EXPECT_EQ(r.header("Pragma"), "no-cache");
        EXPECT_EQ(r.header("Cache-Control"), "no-cache");
        // Some HTTP clients announce large bodies with an Expect header and wait for a go-ahead.
        // None may be sent here.
        EXPECT_FALSE(r.has_header("Expect"));
        const bool tokenless = i >= 13;
        if (tokenless)
            EXPECT_FALSE(r.has_header("Authorization"));
        else
            EXPECT_EQ(r.header("Authorization"), "Bearer " + token.toStdString());
    }
    // Form lines have no fixed order: the fields are compared as a map.
    const std::map<std::string, std::string> form_fields{{"name", "é [a,b]"}, {"n", "2"}};
    EXPECT_EQ(log[1].form, form_fields);
    // Both orders of the two fields are right. The é is two UTF-8 bytes, hence %C3%A9, and the
    // space becomes a plus sign.
    EXPECT_TRUE(log[1].body == "name=%C3%A9+%5Ba%2Cb%5D&n=2" || log[1].body == "n=2&name=%C3%A9+%5Ba%2Cb%5D")
        << log[1].body;

    // rfind with position 0 looks only at the start, so a result of 0 means the header begins with
    // this text. The boundary after it is not fixed.
    EXPECT_EQ(log[10].header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(log[10].parts.size(), 2u);
    // The file part comes before the fields. A field has no file name but names its charset, which
    // the non-Latin text needs.
    EXPECT_EQ(log[10].parts[0].name, "avatar");
    EXPECT_EQ(log[10].parts[0].filename, "avatar.jpg");
    EXPECT_EQ(log[10].parts[0].content_type, "image/jpeg");
    EXPECT_EQ(log[10].parts[0].content, std::string("\xFF\xD8\xFF\x00jpeg", 8));
    EXPECT_EQ(log[10].parts[1].name, "name");
    EXPECT_EQ(log[10].parts[1].filename, "");
    EXPECT_EQ(log[10].parts[1].content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(log[10].parts[1].content, "名字 😀");
}

// A file that cannot be opened does not stop the call: its part is left out and the request is
// still sent.
TEST_F(EngineTest, MultipartWithoutItsFileSendsTheFieldsAlone)
{
    const TkqDict name_field{{QStringLiteral("name"), QStringLiteral("n")}};
    QString msg;
    std::optional<json> data;
    TkqAPICallerEngine(QStringLiteral("user/update"),
                       token,
                       &name_field,
                       QStringLiteral("/no/such/file.jpg"),
                       QStringLiteral("avatar"),
                       QStringLiteral("image/jpeg"),
                       false)
        .act(msg, data);
    const auto log = cloud.requests();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].parts.size(), 1u);
    EXPECT_EQ(log[0].parts[0].name, "name");
}

TEST_F(EngineTest, RedirectsAreFollowedAndTheTokenStaysWithItsOrigin)
{
    // A second server listens on another port and so is another origin, though both run on this
    // machine.
    FakeCloud second;
    second.script("GET", "/landing", FakeCloud::envelope(200, "success", {{"where", "second"}}));
    FakeCloud::Answer moved;
    moved.status = 302;
    // A full address leads to the other server, while the 307 below has only a path and stays with
    // the first.
    moved.headers["Location"] = second.origin().toStdString() + "/landing";
    cloud.script("GET", "/api/v1/moved", moved);
    FakeCloud::Answer here;
    here.status = 307;
    here.headers["Location"] = "/api/v1/here2";
    cloud.script("POST", "/api/v1/here", here);
    cloud.script("POST", "/api/v1/here2", FakeCloud::envelope(200));

    QString msg;
    std::optional<json> data;
    EXPECT_EQ(TkqAPICallerEngine(QStringLiteral("moved"), token, nullptr, false).act(msg, data), 200);
    ASSERT_TRUE(data);
    EXPECT_EQ((*data)["where"], "second");
    const auto arrived = second.requests();
    ASSERT_EQ(arrived.size(), 1u);
    // The token must be dropped on the way to another origin, or that server could use the
    // account. Harmless headers such as User-Agent are kept.
    EXPECT_FALSE(arrived[0].has_header("Authorization"));
    EXPECT_EQ(arrived[0].header("User-Agent"), "Nivra/WIN");

    // Within the origin the token and, after a 307, the body go along.
    const TkqDict usn{{QStringLiteral("usn"), QStringLiteral("5")}};
    cloud.clear_requests();
    EXPECT_EQ(TkqAPICallerEngine(QStringLiteral("here"), token, &usn, false).act(msg, data), 200);
    const auto log = cloud.requests();
    // The log holds both hops, the request that was redirected and the one that followed it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].path, "/api/v1/here2");
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].body, "usn=5");
    EXPECT_EQ(log[1].header("Authorization"), "Bearer " + token.toStdString());
}

// The first request reaches the fake, which is plain http on loopback. The redirect names a host
// that is not loopback, so the call ends with -100 and no second request is recorded.
TEST_F(EngineTest, RedirectToPlainHttpElsewhereIsRefused)
{
    FakeCloud::Answer moved;
    moved.status = 301;
    moved.headers["Location"] = "http://cloud.example.invalid/api";
    cloud.script("GET", "/api/v1/moved", moved);
    QString msg;
    std::optional<json> data;
    EXPECT_EQ(TkqAPICallerEngine(QStringLiteral("moved"), token, nullptr, false).act(msg, data), -100);
    EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST_F(EngineTest, TransportFailuresGiveMinus100)
{
    QString msg;
    std::optional<json> data;
    // Builds a new engine for each call, so a changed origin or time limit counts from the next
    // run on.
    const auto run = [&] { return TkqAPICallerEngine(QStringLiteral("x"), token, nullptr, false).act(msg, data); };

    // Nothing listens on a port just given back.
    quint16 closed_port = 0;
    {
        // The system picks a free port for the probe, and leaving the block closes it again.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed_port = probe.serverPort();
    }
    qputenv("NIVRA_API_ORIGIN", QByteArray("http://127.0.0.1:") + QByteArray::number(closed_port));
    EXPECT_EQ(run(), -100);
    qputenv("NIVRA_API_ORIGIN", cloud.origin().toUtf8());

    FakeCloud::Answer stalled;
    // A held answer is not sent until release_held, so only the time limit can end this call.
    stalled.hold = true;
    cloud.script_once("GET", "/api/v1/x", stalled);
    // Only the second limit is cut, to a tenth. The connection succeeds at once, and it is the
    // missing answer that must run into the limit.
    TkqAPICallerEngine::set_time_outs(10000, 1000);
    EXPECT_EQ(run(), -100);
    cloud.release_held();

    FakeCloud::Answer dropped;
    // Here the server ends the connection without an answer, which must fail like the time-out
    // before it.
    dropped.drop = true;
    cloud.script_once("GET", "/api/v1/x", dropped);
    EXPECT_EQ(run(), -100);

    // Plain http to anything but loopback never leaves the machine.
    qputenv("NIVRA_API_ORIGIN", "http://cloud.example.invalid");
    EXPECT_EQ(run(), -100);
    EXPECT_EQ(TkqAPICallerEngine::last_result(), -100);
}

// Three runs separate the two conditions: right name without the authority, authority with the
// wrong name, and both right. Only the last may give 200, so neither check can stand in for the
// other.
TEST_F(EngineTest, CertificatesAreCheckedForTrustAndHostName)
{
    const QByteArray authority = test_certificates().ca_file.toLocal8Bit();
    QString msg;
    std::optional<json> data;
    // The authority is set only for the one call and removed afterwards, so that no later run
    // trusts it by accident. An empty name means that the system store alone decides.
    const auto run_against = [&](FakeCloud &server, const QByteArray &ca_file) {
        server.script("GET", "/api/v1/x", FakeCloud::envelope(200));
        qputenv("NIVRA_API_ORIGIN", server.origin().toUtf8());
        if (ca_file.isEmpty())
            qunsetenv("NIVRA_CA_FILE");
        else
            qputenv("NIVRA_CA_FILE", ca_file);
        const int code = TkqAPICallerEngine(QStringLiteral("x"), token, nullptr, false).act(msg, data);
        qunsetenv("NIVRA_CA_FILE");
        return code;
    };
    FakeCloud trusted(FakeCloud::Transport::https);
    FakeCloud other_name(FakeCloud::Transport::https_other_name);
    EXPECT_EQ(run_against(trusted, QByteArray()), -100) << "our authority is not in the system store";
    EXPECT_EQ(run_against(other_name, authority), -100) << "the certificate names another host";
    EXPECT_EQ(run_against(trusted, authority), 200);
    // Both https servers end with this test, so the origin goes back to the fixture's cloud.
    qputenv("NIVRA_API_ORIGIN", cloud.origin().toUtf8());
}

TEST_F(EngineTest, UploadProgressComesEvery512000BytesAndAtTheEnd)
{
    cloud.script("POST", "/latest/upload", FakeCloud::envelope(200, "success", json::object()));
    // Plain ASCII, so the characters equal the bytes sent and the percentages can be worked out
    // from 1200000.
    const QString body(1200000, QLatin1Char('b'));
    TkqAPICallerEngine engine(QString(), token, body, false);
    QList<int> reports;
    engine.set_progress_proc([&reports](int percent) { reports.append(percent); });
    QString msg;
    std::optional<json> data;
    ASSERT_EQ(engine.attachment_act(msg, data), 200);
    std::string seen;
    for (int r : reports)
        seen += std::to_string(r) + " ";
    SCOPED_TRACE(seen);
    // Fatal, because the first three reports are read by index.
    ASSERT_GE(reports.size(), 3) << reports.size();
    // 512000 and 1024000 bytes of 1200000, then the end of sending; the
    // answer's own short phase may end with one more 100.
    EXPECT_GE(reports[0], 42);
    EXPECT_LE(reports[0], 47);
    // 512000 of 1200000 is 42.7 percent and 1024000 is 85.3, hence the lower bounds 42 and 85. The
    // five points above them allow for a report that comes somewhat after its mark was passed.
    EXPECT_GE(reports[1], 85);
    EXPECT_LE(reports[1], 90);
    EXPECT_EQ(reports[2], 100);
    for (qsizetype i = 3; i < reports.size(); ++i)
        EXPECT_EQ(reports[i], 100);
    EXPECT_LE(reports.size(), 4);
    EXPECT_EQ(cloud.requests().at(0).body.size(), 1200000u);
}

TEST_F(EngineTest, LiveEngineCountFollowsConcurrentRequests)
{
    constexpr int requests = 50;
    FakeCloud::Answer held = FakeCloud::envelope(200);
    // Holding every answer keeps all the engines alive at the same moment, which makes the count
    // exact and not a matter of timing.
    held.hold = true;
    cloud.script("GET", "/api/v1/wait", held);
    std::vector<std::thread> threads;
    std::atomic<int> successes{0};
    for (int i = 0; i < requests; ++i) {
        // Each thread has its own engine, msg and data. Only the token is shared, and it is just
        // read.
        threads.emplace_back([&] {
            QString msg;
            std::optional<json> data;
            if (TkqAPICallerEngine(QStringLiteral("wait"), token, nullptr, false).act(msg, data) == 200)
                ++successes;
        });
    }
    // Events are run while waiting, so this thread is not blocked. Once the server holds 50
    // requests, 50 engines must be in the middle of their call.
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == requests; }, 30000));
    EXPECT_EQ(TkqAPICallerEngine::running_engine_count(), requests);
    EXPECT_EQ(api_caller().running_engine_count(), requests);
    cloud.release_held();
    // The count of zero is certain only after the joins, when every temporary engine has been
    // destroyed.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(successes.load(), requests);
    EXPECT_EQ(TkqAPICallerEngine::running_engine_count(), 0);
}

TEST_F(EngineTest, StopRequestEndsRunningTransfers)
{
    FakeCloud::Answer held = FakeCloud::envelope(200);
    held.hold = true;
    cloud.script("GET", "/api/v1/wait", held);
    // Starts at 1, which stands for a call still running; the stopped call is expected to give
    // -100.
    std::atomic<int> code{1};
    std::thread worker([&] {
        QString msg;
        std::optional<json> data;
        code = TkqAPICallerEngine(QStringLiteral("wait"), token, nullptr, false).act(msg, data);
    });
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }));
    // Set only after the server holds the request, so that a running transfer is broken off and
    // not one that never began.
    TkqAPICallerEngine::set_stop_requested(true);
    ASSERT_TRUE(run_events_until([&] { return code.load() != 1; }, 20000));
    worker.join();
    EXPECT_EQ(code.load(), -100);
    QString msg;
    std::optional<json> data;
    // While the flag is set a new call fails as well, and not only those under way.
    EXPECT_EQ(TkqAPICallerEngine(QStringLiteral("x"), token, nullptr, false).act(msg, data), -100);
    // The flag is static. Left set, it would fail the calls of the tests that run later.
    TkqAPICallerEngine::set_stop_requested(false);
    cloud.release_held();
}

namespace {

// Qt takes a plain function as message handler, which cannot capture anything, so the lines are
// collected in a global that each test clears first.
QStringList g_trace;
void capture_trace(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_trace.append(text);
}

} // namespace

// Three ways for a token to get into a trace: as a member of a login answer, nested deeper under
// access_token, and echoed in an error body that is not JSON, where no member name helps to find
// it.
TEST_F(EngineTest, TracesNeverHoldTheToken)
{
    cloud.script("POST",
                 "/api/v1/mail/login",
                 FakeCloud::envelope(200, "success", {{"token", "NEW-SECRET-1"}, {"user_id", "u"}}));
    cloud.script("GET",
                 "/api/v1/jwt/refresh",
                 FakeCloud::envelope(200, "success", {{"nested", {{"access_token", "NEW-SECRET-2"}}}}));
    FakeCloud::Answer echo;
    echo.status = 401;
    echo.body = "token " + token.toStdString() + " rejected";
    cloud.script("PUT", "/api/v1/tags/1", echo);
    const TkqDict login{{QStringLiteral("email"), QStringLiteral("a@b.c")}};

    g_trace.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture_trace);
    QString msg;
    std::optional<json> data;
    TkqAPICallerEngine(QStringLiteral("mail/login"), QString(), &login, true).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("jwt/refresh"), token, nullptr, true).act(msg, data);
    TkqAPICallerEngine(QStringLiteral("tags/1"), token, QStringLiteral("PUT"), &login, true).act(msg, data);
    // Put back before the checks, so that messages from here on go where they went before.
    qInstallMessageHandler(previous);

    const QString all = g_trace.join(u'\n');
    // These two prove that successes and errors were traced at all. Without them the checks below
    // would also pass on an empty trace.
    EXPECT_TRUE(all.contains(QLatin1String("act: mail/login"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("act Err (401, Unauthorized): tags/1"))) << all.toStdString();
    EXPECT_FALSE(all.contains(token)) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("NEW-SECRET"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("Bearer"))) << all.toStdString();
}

TEST_F(EngineTest, AnAnswerAboveTheCapFailsTheCall)
{
    FakeCloud::Answer huge;
    // One byte more than 64 MiB, that is 67108865 bytes, so the cap is tested right at its edge.
    // It is streamed and need not be built as a string.
    huge.stream_bytes = 64LL * 1024 * 1024 + 1;
    cloud.script("GET", "/api/v1/huge", huge);
    // A large answer well within the cap: taken.
    const std::string filler(16 * 1024 * 1024, 'x');
    cloud.script("GET", "/api/v1/large", FakeCloud::envelope(200, "success", {{"text", filler}}));
    QString msg;
    std::optional<json> data;
    EXPECT_EQ(TkqAPICallerEngine(QStringLiteral("huge"), token, nullptr, false).act(msg, data), -100);
    // A failed call must not hand over the part that was already received.
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(TkqAPICallerEngine(QStringLiteral("large"), token, nullptr, false).act(msg, data), 200);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ((*data)["text"].get<std::string>().size(), filler.size());
}

TEST_F(EngineTest, ADeeplyNestedAnswerFailsTheCallWithOrWithoutATrace)
{
    // Wraps "x" in depth arrays below the member token; depth 2 gives [["x"]]. The text is valid
    // JSON at any depth, so only the nesting can make it fail.
    const auto nested = [](int depth) {
        return std::string(R"({"code":200,"msg":"success","data":{"token":)") + std::string(size_t(depth), '[') +
               "\"x\"" + std::string(size_t(depth), ']') + "}}";
    };
    cloud.script("GET", "/api/v1/deep", FakeCloud::Answer{.status = 200, .body = nested(1000000)});
    cloud.script("GET", "/api/v1/fair", FakeCloud::Answer{.status = 200, .body = nested(40)});
    g_trace.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture_trace);
    for (const bool show_log : {false, true}) {
        SCOPED_TRACE(show_log);
        QString msg;
        std::optional<json> data;
        // The result is 0, as for a body that is not JSON: the deep text is refused, and neither
        // parsing nor masking it for the trace may exhaust the stack.
        EXPECT_EQ(TkqAPICallerEngine(QStringLiteral("deep"), token, nullptr, show_log).act(msg, data), 0);
        EXPECT_FALSE(data.has_value());
        EXPECT_EQ(TkqAPICallerEngine(QStringLiteral("fair"), token, nullptr, show_log).act(msg, data), 200);
        EXPECT_TRUE(data.has_value());
    }
    qInstallMessageHandler(previous);
    // Only the engines that log write a trace, the secret member masked at
    // any depth.
    ASSERT_EQ(g_trace.size(), 2);
    EXPECT_TRUE(g_trace[0].startsWith(QLatin1String("act: deep"))) << g_trace[0].left(100).toStdString();
    // The deep body cannot be masked member by member, so its content must not show up in the
    // trace at all.
    EXPECT_FALSE(g_trace[0].contains(QLatin1String("\"x\"")));
    // The whole value of token is replaced, all 40 levels of arrays, and not just the string
    // inside them.
    EXPECT_TRUE(g_trace[1].endsWith(QLatin1String(R"({"code":200,"msg":"success","data":{"token":"***"}})")))
        << g_trace[1].toStdString();
}

TEST_F(EngineTest, CallWithMethodTakesTheUsersTokenAndFlattensTheAnswer)
{
    // call_with_method has no token argument, so this user is where the Authorization header
    // checked below gets its token.
    FakeUser user(token);
    set_user_mgr(&user);
    cloud.script("PATCH",
                 "/api/v1/tags/t1",
                 FakeCloud::envelope(200, "SUCCESS", {{"usn", 4}, {"ok", true}, {"ids", {"a", "b"}}}));
    // Two numbers make a JSON array, which has no names to fill a dictionary with: the call
    // returns false although the code is 200.
    cloud.script("PATCH", "/api/v1/tags/t2", FakeCloud::envelope(200, "success", {1, 2}));
    cloud.script("PATCH", "/api/v1/tags/t3", FakeCloud::envelope(422, "bad", {{"usn", 4}}));
    const TkqDict usn{{QStringLiteral("usn"), QStringLiteral("3")}};
    int code = 0;
    std::optional<TkqDict> response;

    EXPECT_TRUE(
        api_caller().call_with_method(QStringLiteral("tags/t1"), QStringLiteral("patch"), &usn, code, response));
    EXPECT_EQ(code, 200);
    ASSERT_TRUE(response);
    // Every value becomes text: the number 4 is "4", true is "1", and an array is kept as compact
    // JSON.
    EXPECT_EQ(response->value(QStringLiteral("usn")), QStringLiteral("4"));
    EXPECT_EQ(response->value(QStringLiteral("ok")), QStringLiteral("1"));
    EXPECT_EQ(response->value(QStringLiteral("ids")), QStringLiteral("[\"a\",\"b\"]"));
    EXPECT_EQ(cloud.requests().back().header("Authorization"), "Bearer " + token.toStdString());
    EXPECT_EQ(cloud.requests().back().method, "PATCH");

    EXPECT_FALSE(
        api_caller().call_with_method(QStringLiteral("tags/t2"), QStringLiteral("PATCH"), &usn, code, response));
    EXPECT_EQ(code, 200);
    // The response of the call before was still in this variable, so it has to be emptied and not
    // just left alone.
    EXPECT_FALSE(response);

    EXPECT_FALSE(
        api_caller().call_with_method(QStringLiteral("tags/t3"), QStringLiteral("PATCH"), &usn, code, response));
    // A refusal returns false but still gives code and data, so a caller can read the usn that
    // came with it.
    EXPECT_EQ(code, 422);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->value(QStringLiteral("usn")), QStringLiteral("4"));
    // The manager holds a pointer to a local object, so it is taken back before that object goes
    // away.
    set_user_mgr(nullptr);

    // The shared caller is taken down and made again, which must leave it usable with a count of
    // zero for whatever runs next.
    finalize_api_caller();
    init_api_caller();
    EXPECT_EQ(api_caller().running_engine_count(), 0);
}

} // namespace api_caller_engine_test
