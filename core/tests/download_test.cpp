/*
 * Downloads from real servers on the loopback address and checks the answer, the saved bytes and
 * what is left in the folder. The fixture registers one route per situation on a LocalHttpServer,
 * then the tests fetch those routes into a fresh temporary folder. The TLS half makes a throwaway
 * certificate, serves https with it and names the certificate to trust through
 * set_download_ca_file. That setting is not passed per download, so TlsServer sets it when it
 * starts serving and resets it when it is destroyed.
 */
#include "core/download.h"

#include "testing/local_http_server.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace download_test {

namespace {

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look alike
// here. Tests that need the difference ask entries() or QFileInfo::exists.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keep this divisible by ten: the chunked route sends ten parts of big_body / 10 bytes, and its
// total has to equal what the sized route sends.
constexpr int big_body = 1000;

class Download : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto &s = server.server();
        s.Get("/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("the body", "application/octet-stream");
        });
        s.Get("/headers", [this](const httplib::Request &req, httplib::Response &res) {
            // The handler runs on a server thread while the test body reads these strings on its
            // own, hence the lock on both sides.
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
        s.Get("/empty", [](const httplib::Request &, httplib::Response &res) { res.set_content("", "text/plain"); });
        s.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/ok"); });
        // A redirect that leaves http for a local path: following it would copy a file of this
        // machine into the target.
        s.Get("/to-local-file",
              [](const httplib::Request &, httplib::Response &res) { res.set_redirect("file:///etc/hostname"); });
        // A body of big_body bytes, with and without a stated length.
        s.Get("/sized", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(big_body, 'x'), "application/octet-stream");
        });
        s.Get("/chunked", [](const httplib::Request &, httplib::Response &res) {
            // No length is announced here, so a limit can only be noticed by counting what
            // arrives: 10 parts of 100 bytes make 1000.
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink &sink) {
                const std::string part(big_body / 10, 'x');
                for (int i = 0; i < 10; ++i)
                    sink.write(part.data(), part.size());
                sink.done();
                return true;
            });
        });
        server.start();
    }

    QString url(const char *path) const { return QString::fromStdString(server.url(path)); }
    // Hidden entries are listed too, so a partial download left under a dotted temporary name
    // would also show up.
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
    // The bytes are those of the redirect's destination, not the body of the redirect answer
    // itself.
    EXPECT_EQ(read_file(target), QByteArray("the body"));
}

TEST_F(Download, FailuresLeaveNoFile)
{
    // Four different failures: two error statuses that do carry a body, a successful status with
    // an empty body, and a redirect out of http. The folder is checked after each, so a leftover
    // is reported with the path that caused it.
    const char *paths[] = {"/missing", "/broken", "/empty", "/to-local-file"};
    for (const char *path : paths) {
        EXPECT_FALSE(download_to_file(url(path), dir.path() + "/x.bin")) << path;
        EXPECT_TRUE(entries().isEmpty()) << path << ": " << entries().join(", ").toStdString();
    }
    // This relies on nothing listening on port 1, so that the connection is refused.
    EXPECT_FALSE(download_to_file("http://127.0.0.1:1/closed", dir.path() + "/x.bin"));
    EXPECT_FALSE(download_to_file("file:///etc/hostname", dir.path() + "/x.bin"));
    EXPECT_FALSE(download_to_file("not a url", dir.path() + "/x.bin"));
    // The server's answer is good here and the target's folder is what is missing. The final check
    // also shows that "no" was not created on the way.
    EXPECT_FALSE(download_to_file(url("/ok"), dir.path() + "/no/such/folder/x.bin"));
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(Download, FailureKeepsAnEarlierFile)
{
    const QString target = dir.path() + "/kept.bin";
    ASSERT_TRUE(download_to_file(url("/ok"), target));
    EXPECT_FALSE(download_to_file(url("/missing"), target));
    EXPECT_EQ(read_file(target), QByteArray("the body"));
    // The old file alone: the failed attempt neither touched it nor left a second file beside it.
    EXPECT_EQ(entries(), QStringList({"kept.bin"}));
}

TEST_F(Download, ABodyOverTheLimitFailsWithOrWithoutAStatedLength)
{
    const QString target = dir.path() + "/big.bin";
    for (const char *path : {"/sized", "/chunked"}) {
        // The limit is inclusive: a body of 1000 bytes fails with 999 and passes with 1000.
        EXPECT_FALSE(download_to_file(url(path), target, big_body - 1)) << path;
        EXPECT_TRUE(entries().isEmpty()) << path;
        EXPECT_TRUE(download_to_file(url(path), target, big_body)) << path;
        EXPECT_EQ(read_file(target).size(), big_body) << path;
        // Cleared so that the next round's check for an empty folder does not find this round's
        // file.
        QFile::remove(target);
    }
}

namespace {

// An https server on 127.0.0.1 whose certificate names the given
// subjectAltName; with trusted, the download trusts that certificate alone.
class TlsServer
{
public:
    TlsServer(const QString &alt_name, bool trusted)
    {
        const QString cert = m_dir.path() + "/cert.pem";
        const QString key = m_dir.path() + "/key.pem";
        QProcess openssl;
        // The certificate is self-signed, so the same file can serve as the authority to trust.
        // The key has no passphrase, as nobody is there to type one. The openssl program must be
        // on the PATH.
        openssl.start("openssl",
                      {"req",
                       "-x509",
                       "-newkey",
                       "rsa:2048",
                       "-nodes",
                       "-days",
                       "1",
                       "-subj",
                       "/CN=nivra test",
                       "-addext",
                       "subjectAltName=" + alt_name,
                       "-keyout",
                       key,
                       "-out",
                       cert});
        // EXPECT rather than ASSERT: a fatal assertion returns from its function, which googletest
        // does not support in a constructor.
        EXPECT_TRUE(openssl.waitForFinished(60000));
        EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        m_server = std::make_unique<httplib::SSLServer>(cert.toStdString().c_str(), key.toStdString().c_str());
        // Binding picks a free port without serving yet, so url() is already valid before start().
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_trusted_cert = trusted ? cert : QString();
    }
    // Serves from here on: the handlers are added before, as the server's
    // thread reads them without a lock.
    void start()
    {
        // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() only ends a loop that runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        set_download_ca_file(m_trusted_cert);
    }
    // The trust setting is reset first so that it does not reach the next test. A server that was
    // never started has no thread to join; for a running one, stop() makes the loop return,
    // without which join() would wait forever.
    ~TlsServer()
    {
        set_download_ca_file(QString());
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }
    httplib::SSLServer &server() { return *m_server; }
    QString url(const QString &path) const { return QString("https://127.0.0.1:%1%2").arg(m_port).arg(path); }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    QString m_trusted_cert;
};

} // namespace

TEST(DownloadTls, OnlyATrustedCertificateForTheHostIsAccepted)
{
    struct Case {
        const char *alt_name;
        bool trusted;
        bool accepted;
    };
    // One accepted case and two that each break one condition: the right address without trust,
    // and a trusted certificate that names another host.
    const Case cases[] = {
        {"IP:127.0.0.1", true, true},
        {"IP:127.0.0.1", false, false},
        {"DNS:elsewhere.test", true, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string(test.alt_name) + (test.trusted ? " trusted" : " untrusted"));
        // A new server per round, so its destructor drops the previous trust setting before the
        // next case.
        TlsServer server(test.alt_name, test.trusted);
        server.server().Get("/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("secret body", "text/plain");
        });
        server.start();
        const QString target = server.folder() + "/body.txt";
        EXPECT_EQ(download_to_file(server.url("/ok"), target), test.accepted);
        EXPECT_EQ(read_file(target), test.accepted ? QByteArray("secret body") : QByteArray());
    }
}

TEST(DownloadTls, ARedirectFromHttpsToHttpIsRefused)
{
    LocalHttpServer plain;
    plain.server().Get("/ok", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("plain body", "text/plain");
    });
    plain.start();
    TlsServer server("IP:127.0.0.1", true);
    server.server().Get("/ok", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("secret body", "text/plain");
    });
    // This redirect stays on https and must work, which shows that the refusal below is about the
    // change of scheme and not about redirects.
    server.server().Get("/secure", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/ok"); });
    const std::string plain_url = plain.url("/ok");
    server.server().Get("/downgrade",
                        [&](const httplib::Request &, httplib::Response &res) { res.set_redirect(plain_url); });
    server.start();
    const QString target = server.folder() + "/body.txt";
    EXPECT_TRUE(download_to_file(server.url("/secure"), target));
    EXPECT_EQ(read_file(target), QByteArray("secret body"));
    // The plain server is running and would answer with a body, so a failure here means the
    // redirect was refused, not that its destination was dead.
    EXPECT_FALSE(download_to_file(server.url("/downgrade"), server.folder() + "/plain.txt"));
    EXPECT_FALSE(QFileInfo::exists(server.folder() + "/plain.txt"));
}

} // namespace download_test
