/*
 * Checks the fake cloud itself, which the sync tests rely on: that it answers by store and token,
 * that its whole state can move into a second fake, and that a state it cannot read is refused.
 * Requests go over real HTTP, mostly through call() and the program's own http_transfer(); one
 * goes through httplib, to send form fields. Each test builds its own FakeCloud, so accounts,
 * files and scripted answers do not carry over from one to the next.
 */
#include "sync/http_transfer.h"

#include "testing/fake_cloud.h"

#include <QtCore/QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>

// Its own namespace: the tests of a folder share translation units.
namespace fake_cloud_test {

namespace {

// Without a token the bearer field stays empty, which is how the cases below ask as a caller who
// is not signed in.
TkqHttpResponse call(const QString &url, const QByteArray &method, const QString &token = QString())
{
    TkqHttpRequest request;
    request.url = url;
    request.method = method;
    request.bearer_token = token.toUtf8();

    // The two limits use different units, milliseconds here and seconds below. Both come to ten
    // seconds.
    request.connect_timeout_ms = 10000;
    request.read_timeout_s = 10;
    return http_transfer(request);
}

} // namespace

TEST(FakeCloud, ServesItsStoresAndChecksTokens)
{
    FakeCloud cloud;
    // Two clients of one account must differ in token and in device id, or the server could not
    // tell one computer from the other.
    const FakeCloud::Account account = cloud.add_account(QStringLiteral("u1"), 2);
    ASSERT_EQ(account.clients.size(), 2u);
    EXPECT_NE(account.clients[0].token, account.clients[1].token);
    EXPECT_NE(account.clients[0].device_id, account.clients[1].device_id);
    cloud.put_object("u1-g1.json", R"({"data":{}})");
    // The fake hands the text out as it was put in: the GET below expects "QUJD" again, not what
    // it would decode to.
    cloud.put_file("k1", "QUJD");

    const struct {
        QString url;
        QByteArray method;
        QString token;
        long status;
        // An empty body here means that the answer's body is not compared, so such rows check the
        // status alone.
        QByteArray body;
    } cases[] = {
        {cloud.object_storage_base() + QStringLiteral("u1-g1.json"), "GET", QString(), 200, R"({"data":{}})"},
        {cloud.object_storage_base() + QStringLiteral("u1-g2.json"), "GET", QString(), 404, ""},
        {cloud.attachment_base() + QStringLiteral("k1"), "GET", QString(), 200, "QUJD"},
        {cloud.attachment_base() + QStringLiteral("k1"), "HEAD", QString(), 200, ""},
        {cloud.attachment_base() + QStringLiteral("k2"), "HEAD", QString(), 404, ""},
        {cloud.origin() + QStringLiteral("/api/v1/user/info"), "GET", QString(), 401, ""},
        {cloud.origin() + QStringLiteral("/api/v1/user/info"), "GET", QStringLiteral("stranger"), 401, ""},
        {cloud.origin() + QStringLiteral("/api/v1/user/info"), "GET", account.clients[1].token, 200, ""},
        {cloud.origin() + QStringLiteral("/api/v1/no/such/call"), "GET", account.clients[1].token, 404, ""},
        // Without a token; an unknown address is refused inside the envelope.
        {cloud.origin() + QStringLiteral("/api/v1/mail/login"), "POST", QString(), 200, ""},
        {cloud.origin() + QStringLiteral("/api/v1/mail/reset"), "POST", QString(), 401, ""},
        {cloud.upload_url(), "POST", QString(), 401, ""},
    };
    for (const auto &c : cases) {
        const TkqHttpResponse response = call(c.url, c.method, c.token);
        // A 401 or 404 is still a completed transfer. transfer_ok speaks of the connection, and
        // the refusal shows only in the status.
        EXPECT_TRUE(response.transfer_ok) << c.url.toStdString();
        EXPECT_EQ(response.status, c.status) << c.method.constData() << " " << c.url.toStdString();
        if (!c.body.isEmpty()) {
            EXPECT_EQ(response.body, c.body) << c.url.toStdString();
        }
    }
    // A scripted GET answers HEAD too; the log keeps the method as sent.
    cloud.script("GET", "/files/k3", FakeCloud::envelope(200));
    // No file was stored as k3, so the 200 can only come from the scripted answer.
    EXPECT_EQ(call(cloud.attachment_base() + QStringLiteral("k3"), "HEAD").status, 200);
    EXPECT_EQ(cloud.requests().back().method, "HEAD");
    EXPECT_EQ(cloud.requests().back().path, "/files/k3");
    EXPECT_NE(cloud.requests_as_json_lines().find("\"method\":\"HEAD\""), std::string::npos);
}

// What the demo cloud writes at every change and reads at its next start:
// a second fake loaded with the first one's state serves the same accounts,
// library, documents and files (bytes that are no text among them), and a
// pending AI answer keeps what is left of its wait.
TEST(FakeCloud, StateCarriesEverythingIntoAnotherFake)
{
    FakeCloud first;
    const FakeCloud::Account account = first.add_account(QStringLiteral("u1"));
    first.set_email_login(account.user_id, "u1@example.com", "pw");
    first.put_sheet(account.user_id, {{"local_id", "s1"}, {"directory_local_id", "0"}});
    first.put_object("u1-s1.json", R"({"data":{"zip_content":"x"}})");
    // The length is given because the bytes contain a zero, at which a plain C string would end
    // after two. It counts 4 bytes, the 7 letters of "picture" and 1 more.
    const std::string picture("\xff\xd8\x00\x01picture\xff", 12);
    first.put_file("pictures/p1", picture);
    first.set_ai_model([](const QString &, const nlohmann::json &) {
        FakeCloud::AiTaskOutcome outcome;
        outcome.result = {{"type", "chat"}, {"messages", "answer"}};
        // Long enough that the answer is still pending when the state is taken. It is also the
        // upper bound of the check at the end: ten minutes are 600000 ms.
        outcome.answer_after = std::chrono::minutes(10);
        return outcome;
    });
    const QUrl origin(first.origin());
    httplib::Client client(origin.host().toStdString(), origin.port());
    // Read before the request, so the check after it shows that taking on an AI task counts as a
    // change to the state.
    const auto changes_before = first.changes();
    const auto sent = client.Post("/api/v1/ai",
                                  {{"Authorization", "Bearer " + account.clients[0].token.toStdString()}},
                                  httplib::Params{{"task", R"({"key":"k1"})"}});
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 200);
    EXPECT_GT(first.changes(), changes_before);

    // Goes through text and back, as a saved file would. A value that JSON text cannot carry, such
    // as raw bytes that are not UTF-8, would fail here already.
    const nlohmann::json saved = nlohmann::json::parse(first.state().dump());
    FakeCloud second;
    QString error;
    ASSERT_TRUE(second.load_state(saved, &error)) << error.toStdString();
    EXPECT_EQ(second.tokens(account.user_id), first.tokens(account.user_id));
    EXPECT_EQ(second.library(account.user_id)["sheets"], first.library(account.user_id)["sheets"]);
    EXPECT_EQ(second.object("u1-s1.json"), first.object("u1-s1.json"));
    const TkqHttpResponse file = call(second.attachment_base() + QStringLiteral("pictures/p1"), "GET");
    EXPECT_EQ(file.body.toStdString(), picture);
    // The token was given out by the first fake, so a client that is signed in stays so after the
    // move.
    EXPECT_EQ(call(second.origin() + QStringLiteral("/api/v1/user/info"), "GET", account.clients[0].token).status, 200);
    // The task is still on its way, with what was left of its wait.
    EXPECT_TRUE(second.library(account.user_id)["ai_queue"].contains("k1"));
    // The default of -1 makes the first check below fail if the task is there but its remaining
    // wait was not written.
    const long long left = second.state()["libraries"]["u1"]["ai_answering"]["k1"].value("after_ms", -1LL);
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 600000);
}

// A state it cannot read leaves the fake as it was, with the reason.
TEST(FakeCloud, StateOfAnotherKindIsRefused)
{
    FakeCloud source;
    source.add_account(QStringLiteral("u1"));
    // Each bad state is a copy of this good one with a single thing changed, so that change is
    // what the refusal is about. Only the last case, an array, is built from nothing.
    const nlohmann::json good = source.state();
    nlohmann::json later = good;
    later["version"] = FakeCloud::state_version + 1;
    nlohmann::json other = good;
    other["format"] = "something else";
    nlohmann::json torn = good;
    torn.erase("accounts");
    nlohmann::json bad_file = good;
    // Files are kept as base64 in the state, and the blanks and the exclamation mark do not belong
    // to that alphabet.
    bad_file["files"] = {{"k", "not base64 !"}};
    const struct {
        const char *name;
        nlohmann::json state;
        const char *says;
    } cases[] = {
        {"later version", later, "later"},
        {"other format", other, "not a state"},
        {"part missing", torn, "incomplete"},
        {"damaged file", bad_file, "damaged"},
        {"not an object", nlohmann::json::array(), "not a state"},
    };
    for (const auto &c : cases) {
        // A new fake for each case, so that one refused state cannot influence the next.
        FakeCloud cloud;
        const FakeCloud::Account kept = cloud.add_account(QStringLiteral("kept"));
        QString error;
        EXPECT_FALSE(cloud.load_state(c.state, &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.name << ": " << error.toStdString();
        // The account added before the load is still there with its one token, so the refusal came
        // before the fake's own data was replaced.
        EXPECT_EQ(cloud.tokens(kept.user_id), std::vector<QString>{kept.clients[0].token}) << c.name;
    }
}

} // namespace fake_cloud_test
