#include "sync/http_transfer.h"

#include "testing/fake_cloud.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace fake_cloud_test {

namespace {

TkqHttpResponse call(const QString &url, const QByteArray &method, const QString &token = QString())
{
    TkqHttpRequest request;
    request.url = url;
    request.method = method;
    request.bearer_token = token.toUtf8();

    request.connect_timeout_ms = 10000;
    request.read_timeout_s = 10;
    return http_transfer(request);
}

} // namespace

TEST(FakeCloud, ServesItsStoresAndChecksTokens)
{
    FakeCloud cloud;
    const FakeCloud::Account account = cloud.add_account(QStringLiteral("u1"), 2);
    ASSERT_EQ(account.clients.size(), 2u);
    EXPECT_NE(account.clients[0].token, account.clients[1].token);
    EXPECT_NE(account.clients[0].device_id, account.clients[1].device_id);
    cloud.put_object("u1-g1.json", R"({"data":{}})");
    cloud.put_file("k1", "QUJD");

    const struct {
        QString url;
        QByteArray method;
        QString token;
        long status;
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
        EXPECT_TRUE(response.transfer_ok) << c.url.toStdString();
        EXPECT_EQ(response.status, c.status) << c.method.constData() << " " << c.url.toStdString();
        if (!c.body.isEmpty()) {
            EXPECT_EQ(response.body, c.body) << c.url.toStdString();
        }
    }
    // A scripted GET answers HEAD too; the log keeps the method as sent.
    cloud.script("GET", "/files/k3", FakeCloud::envelope(200));
    EXPECT_EQ(call(cloud.attachment_base() + QStringLiteral("k3"), "HEAD").status, 200);
    EXPECT_EQ(cloud.requests().back().method, "HEAD");
    EXPECT_EQ(cloud.requests().back().path, "/files/k3");
    EXPECT_NE(cloud.requests_as_json_lines().find("\"method\":\"HEAD\""), std::string::npos);
}

} // namespace fake_cloud_test
