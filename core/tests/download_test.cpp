#include "core/download.h"

#include "testing/local_http_server.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto &s = server.server();
        s.Get("/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("the body", "application/octet-stream");
        });
        s.Get("/headers", [this](const httplib::Request &req, httplib::Response &res) {
            const std::lock_guard<std::mutex> lock(seen_mutex);
            seen_pragma = req.get_header_value("Pragma");
            seen_cache_control = req.get_header_value("Cache-Control");
            seen_user_agent = req.get_header_value("User-Agent");
            res.set_content("x", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/broken", [](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        s.Get("/empty", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("", "text/plain");
        });
        s.Get("/moved", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("/ok");
        });
        s.Get("/to-local-file", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("file:///etc/hostname");
        });
        server.start();
    }

    QString url(const char *path) const { return QString::fromStdString(server.url(path)); }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    LocalHttpServer server;
    QTemporaryDir dir;
    std::mutex seen_mutex;
    std::string seen_pragma, seen_cache_control, seen_user_agent;
};

} // namespace

TEST_F(Download, SavesTheBodyWithTheStatedHeaders)
{
    const QString target = dir.path() + "/a.bin";
    ASSERT_TRUE(download_to_file(url("/ok"), target));
    EXPECT_EQ(read_file(target), QByteArray("the body"));

    ASSERT_TRUE(download_to_file(url("/headers"), dir.path() + "/h.txt"));
    const std::lock_guard<std::mutex> lock(seen_mutex);
    EXPECT_EQ(seen_pragma, "no-cache");
    EXPECT_EQ(seen_cache_control, "no-cache");
    EXPECT_EQ(seen_user_agent, "Nivra");
}

TEST_F(Download, FollowsRedirects)
{
    const QString target = dir.path() + "/r.bin";
    ASSERT_TRUE(download_to_file(url("/moved"), target));
    EXPECT_EQ(read_file(target), QByteArray("the body"));
}

TEST_F(Download, FailuresLeaveNoFile)
{
    const char *paths[] = {"/missing", "/broken", "/empty", "/to-local-file"};
    for (const char *path : paths) {
        EXPECT_FALSE(download_to_file(url(path), dir.path() + "/x.bin")) << path;
        EXPECT_TRUE(entries().isEmpty()) << path << ": " << entries().join(", ").toStdString();
    }
    EXPECT_FALSE(download_to_file("http://127.0.0.1:1/closed", dir.path() + "/x.bin"));
    EXPECT_FALSE(download_to_file("file:///etc/hostname", dir.path() + "/x.bin"));
    EXPECT_FALSE(download_to_file("not a url", dir.path() + "/x.bin"));
    EXPECT_FALSE(download_to_file(url("/ok"), dir.path() + "/no/such/folder/x.bin"));
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(Download, FailureKeepsAnEarlierFile)
{
    const QString target = dir.path() + "/kept.bin";
    ASSERT_TRUE(download_to_file(url("/ok"), target));
    EXPECT_FALSE(download_to_file(url("/missing"), target));
    EXPECT_EQ(read_file(target), QByteArray("the body"));
    EXPECT_EQ(entries(), QStringList({"kept.bin"}));
}

TEST(DownloadTls, UntrustedCertificateIsRefused)
{
    QTemporaryDir dir;
    const QString cert = dir.path() + "/cert.pem";
    const QString key = dir.path() + "/key.pem";
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", key, "-out", cert});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

    httplib::SSLServer server(cert.toStdString().c_str(), key.toStdString().c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/ok", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("secret body", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const QString target = dir.path() + "/body.txt";
    EXPECT_FALSE(download_to_file(QString("https://127.0.0.1:%1/ok").arg(port), target));
    EXPECT_FALSE(QFileInfo::exists(target));
    server.stop();
    thread.join();
}
