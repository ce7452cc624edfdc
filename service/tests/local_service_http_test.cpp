// The service over loopback: its header gate, its queue and runner, the two
// request formats, and stopping while clients wait.

#include "service/local_service.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/tests/library_fixture.h"
#include "service/service_limits.h"
#include "service/service_search.h"
#include "service/tests/raw_http_client.h"
#include "sync/http_transfer.h"
#include "testing/fake_service_hooks.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace local_service_http_test {

using raw_http::body_of;
using raw_http::header_of;
using raw_http::round_trip;
using raw_http::status_line;

// The user is signed in exactly while the id is not empty, so a test signs out by clearing the id
// and back in by setting it.
class SignedInUser : public IkqUserMgr
{
public:
    QString id;
    bool signed_in() const override { return !id.isEmpty(); }
    QString user_id() const override { return id; }
};

// Lives in the fixture and not in the search, because the service destroys its searches and the
// tests count afterwards. The members are atomic so that they can be read and written whatever
// thread the service uses.
struct SearchLog {
    std::atomic<int> started{0};
    std::atomic<int> terminated{0};
    std::atomic<int> destroyed{0};
    std::atomic<bool> finish{false};
};

// A search that finishes when the test says so, or when told to terminate.
class ControlledSearch : public IkqServiceSearch
{
public:
    // Keeps a reference to the log, which must outlive the search, but its own copies of the
    // arguments and the grant.
    ControlledSearch(SearchLog &log, const TkqJson &arguments, const TkqJson &grant)
        : m_log(log), m_arguments(arguments), m_grant(grant)
    {
        ++m_log.started;
    }
    ~ControlledSearch() override { ++m_log.destroyed; }
    void terminate() override { ++m_log.terminated; }
    // Both flags belong to the shared log: once one search has been terminated, a later one with
    // the same log would count as finished from the start.
    bool finished() const override { return m_log.finish || m_log.terminated > 0; }
    // Returns the query it was given, so a test can see that the arguments came through.
    TkqJson take_result() override { return TkqJson{{"documents", TkqJson::array()}, {"query", m_arguments["query"]}}; }
    const TkqJson &grant() const override { return m_grant; }

private:
    SearchLog &m_log;
    TkqJson m_arguments;
    TkqJson m_grant;
};

// Cuts the token out of the configuration text shown to the user: "Bearer " has 7 characters, and
// the 64 after it are the token. Without that word the result is an empty string.
QString bearer_of(const QString &configuration)
{
    const qsizetype at = configuration.indexOf(QStringLiteral("Bearer "));
    return at < 0 ? QString() : configuration.mid(at + 7, 64);
}

// Waits without running the main thread's events.
bool wait_plainly(const std::function<bool()> &condition)
{
    // Tests use this wait when the service's jobs must stay queued: running events on the main
    // thread would start them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool pure_ascii(const std::string &text)
{
    // Read as unsigned char, since a plain char may be signed and a byte such as 0xE9 would then
    // be negative and pass the comparison.
    for (unsigned char c : text)
        if (c > 127)
            return false;
    return true;
}

// The listening sockets of this process, as "address:port" in the kernel's
// hexadecimal ("0100007F:1F90" is 127.0.0.1:8080).
QStringList own_listening_sockets()
{
    // Collects the inode numbers of the sockets this process holds. The tables under /proc/net
    // list connections of other processes as well, and the inode is what ties a row to a
    // descriptor here.
    QSet<QString> inodes;
    for (const QFileInfo &fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().isEmpty() ? QFile::symLinkTarget(fd.filePath()) : fd.symLinkTarget();
        // Qt may put a directory before the link's text, so only the last part is looked at. In
        // "socket:[12345]" the number starts at 8 and has 14 - 9 = 5 digits.
        const QString name = QFileInfo(target).fileName();
        if (name.startsWith(QLatin1String("socket:[")))
            inodes.insert(name.mid(8, name.size() - 9));
    }
    QStringList found;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        // A system without IPv6 has no tcp6 table; that one is then passed over.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Columns are padded with varying blanks, so they are collapsed before splitting.
            // State 0A is a listening socket. The heading line drops out because its fourth field
            // is "st".
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl local remote st ... inode is the tenth field.
            if (fields.size() > 9 && fields[3] == "0A" && inodes.contains(QString::fromLatin1(fields[9])))
                found.append(QString::fromLatin1(fields[1]));
        }
    }
    return found;
}

// Runs the service on the main thread, as the program does with its events, and the clients on
// threads of their own. Each test calls start, which leaves one connection that reads folder 10
// and one that may write everywhere, together with their tokens.
class LocalServiceHttpTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The user is signed in before any service exists. Folder 20 is there to lie outside the
        // reader's grant.
        m_user.id = QStringLiteral("user-1");
        set_user_mgr(&m_user);
        add_folder("10", "", 0);
        add_folder("20", "", 0);
    }

    void TearDown() override
    {
        // The service goes first: its tool and search callbacks use this fixture, and its searches
        // hold references to m_search.
        m_service.reset();
        // Groups still being loaded must be done before they are finalized below.
        EXPECT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        finalize_groups();
        free_option();
        TkqMessages::destroy_instance();
        // m_user is a member and ends with the fixture, so the global pointer to it is taken back.
        set_user_mgr(nullptr);
        LibraryTest::TearDown();
    }

    // The callbacks are installed before the service is switched on, so that no request can arrive
    // without them. A failed assertion in here leaves this function but not the test that called
    // it.
    void start(const TkqServiceTiming &timing = TkqServiceTiming())
    {
        m_service = std::make_unique<TkqLocalService>(timing);
        m_service->set_server_version(QStringLiteral("0.1.0.1"));
        m_service->set_tools(
            [this](const QString &tool,
                   const TkqJson &arguments,
                   const TkqJson &grant,
                   const TkqServiceAuthorize &authorize) { return perform(tool, arguments, grant, authorize); });
        m_service->set_search([this](const TkqJson &arguments, const TkqJson &grant) {
            // A cursor makes the factory throw before any search exists, which stands for an
            // argument error found while starting.
            if (arguments.contains("cursor"))
                throw EkqServiceError(QStringLiteral("stale_cursor"), 409);
            return std::make_unique<ControlledSearch>(m_search, arguments, grant);
        });
        m_service->set_enabled(true);
        ASSERT_EQ(m_service->status(), QStringLiteral("service_running"));
        // Kept apart from the service so that clients can still name the port when the service has
        // been switched off.
        m_port = m_service->port();
        m_reader_id = add(TkqJson{{"name", "Reader"}, {"access", "read"}, {"groups", {"10"}}});
        m_writer_id = add(
            TkqJson{{"name", "Writer"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}});
        m_reader = bearer_of(m_service->configuration(m_reader_id)).toStdString();
        m_writer = bearer_of(m_service->configuration(m_writer_id)).toStdString();
    }

    // The generations filled in by folder_choices are handed back on saving, as a user's choice
    // made from that list would be. The empty id asks for a new connection, whose id is returned.
    QString add(const TkqJson &options)
    {
        TkqJson generations;
        m_service->folder_choices(generations);
        return m_service->save_connection(QString(), options, nullptr, generations);
    }

    // The tool's name chooses the behaviour: an error with details, a reset of the caller's own
    // token, switching the service off, an attachment, or otherwise an echo of the call. The echo
    // also asks authorize, so its answer shows whether the grant still holds at that moment.
    TkqJson perform(const QString &tool, const TkqJson &arguments, const TkqJson &grant,
                    const TkqServiceAuthorize &authorize)
    {
        // Counted before anything can throw, so m_runs tells whether a request reached a tool at
        // all and not whether it succeeded.
        ++m_runs;
        if (tool == QLatin1String("get_document_statistics"))
            throw EkqServiceError(QStringLiteral("rate_limited"), 429, TkqJson{{"retry_after", 7}});
        // The grant carries the id of the connection that made the call, so the token reset is the
        // caller's own.
        if (tool == QLatin1String("get_document_history"))
            m_service->rotate(QString::fromStdString(grant["id"].get<std::string>()));
        if (tool == QLatin1String("open_document"))
            m_service->set_enabled(false);
        if (tool == QLatin1String("get_attachment"))
            return TkqJson{{"data", "iVBO"}, {"mime_type", "image/png"}};
        return TkqJson{{"tool", tool.toStdString()}, {"arguments", arguments}, {"authorized", authorize()}};
    }

    // Builds a head that announces a length without sending the body; an empty token leaves the
    // Authorization line out. A GET gets no Content-Length. Tests use it alone to show that an
    // answer does not wait for the body.
    std::string head(const std::string &target, const std::string &token, size_t length,
                     const std::string &extra = std::string(), const std::string &method = "POST") const
    {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
        if (!token.empty())
            text += "Authorization: Bearer " + token + "\r\n";
        text += "Content-Type: application/json\r\n" + extra;
        if (method == "POST")
            text += "Content-Length: " + std::to_string(length) + "\r\n";
        return text + "\r\n";
    }

    std::string post(const std::string &target, const std::string &token, const std::string &body,
                     const std::string &extra = std::string()) const
    {
        return head(target, token, body.size(), extra) + body;
    }

    // Sends on a thread of its own while the main thread runs the service.
    std::string exchange(const std::string &request, int bound_ms = 10000)
    {
        // The request must run elsewhere: a blocking round trip on this thread would keep the
        // events from running that carry out the service's jobs. Waiting zero seconds only asks
        // whether the answer is there.
        std::future<std::string> answer = send_later(request, bound_ms);
        EXPECT_TRUE(run_events_until(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, bound_ms));
        return answer.get();
    }

    std::future<std::string> send_later(const std::string &request, int bound_ms = 10000) const
    {
        // Copied so that the client thread does not touch the fixture.
        const int port = m_port;
        // The async policy starts a thread at once. A deferred call would not run until get, and
        // polling with wait_for would never report it ready.
        return std::async(std::launch::async,
                          [port, request, bound_ms] { return round_trip(port, request, bound_ms); });
    }

    // The params are pasted in as raw JSON, so a caller can also pass malformed or deeply nested
    // text. The id is fixed at 1, which the expected answers repeat.
    static std::string rpc(const std::string &method, const std::string &params = "{}")
    {
        return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}";
    }

    SignedInUser m_user;
    std::unique_ptr<TkqLocalService> m_service;
    SearchLog m_search;
    std::atomic<int> m_runs{0};
    int m_port = 0;
    QString m_reader_id;
    QString m_writer_id;
    std::string m_reader;
    std::string m_writer;
};

TEST_F(LocalServiceHttpTest, GateTable)
{
    start();
    const std::string port = std::to_string(m_port);
    const std::string ping = rpc("ping");
    // The writer's own token in capitals: its digits are compared exactly, so this is another
    // token and refused.
    std::string upper = m_writer;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Has the right length and alphabet, so it is refused because no connection owns it and not
    // for its form.
    const std::string unknown(64, 'a');
    // Refused heads announce a body that is never sent: the answer must come
    // before it.
    const std::string announced = "Content-Length: 100\r\n\r\n";
    // A correct start without the final blank line, to which rows add the one header they spoil.
    const std::string good_host = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n";
    const std::string writer_auth = "Authorization: Bearer " + m_writer + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    // An empty header name means the row checks no extra header. Some rows fix the order of the
    // checks: an unknown token on a GET gets 401 and not 405, so the method is not revealed to
    // strangers. An Origin is refused even when it names the service itself, since browsers send
    // it and the clients meant here do not.
    struct Case {
        const char *name;
        std::string request;
        int status;
        const char *body;
        const char *header;
        const char *value;
    } cases[] = {
        {"localhost",
         "POST /mcp HTTP/1.1\r\nHost: localhost:" + port + "\r\n" + writer_auth + json + announced,
         403,
         R"({"error":"forbidden"})",
         "",
         ""},
        {"host without port",
         "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + writer_auth + json + announced,
         403,
         R"({"error":"forbidden"})",
         "",
         ""},
        {"two hosts",
         good_host + "Host: 127.0.0.1:" + port + "\r\n" + writer_auth + json + announced,
         403,
         R"({"error":"forbidden"})",
         "",
         ""},
        {"no host", "POST /mcp HTTP/1.1\r\n" + writer_auth + json + announced, 403, R"({"error":"forbidden"})", "", ""},
        {"foreign origin",
         good_host + "Origin: http://example.test\r\n" + writer_auth + json + announced,
         403,
         R"({"error":"forbidden"})",
         "",
         ""},
        {"null origin",
         good_host + "Origin: null\r\n" + writer_auth + json + announced,
         403,
         R"({"error":"forbidden"})",
         "",
         ""},
        {"empty origin",
         good_host + "Origin:\r\n" + writer_auth + json + announced,
         403,
         R"({"error":"forbidden"})",
         "",
         ""},
        {"own origin",
         good_host + "Origin: http://127.0.0.1:" + port + "\r\n" + writer_auth + json + announced,
         403,
         R"({"error":"forbidden"})",
         "",
         ""},
        {"no token", good_host + json + announced, 401, R"({"error":"unauthorized"})", "WWW-Authenticate", "Bearer"},
        {"lower-case scheme",
         good_host + "Authorization: bearer " + m_writer + "\r\n" + json + announced,
         401,
         R"({"error":"unauthorized"})",
         "WWW-Authenticate",
         "Bearer"},
        {"63 digits",
         good_host + "Authorization: Bearer " + m_writer.substr(1) + "\r\n" + json + announced,
         401,
         R"({"error":"unauthorized"})",
         "WWW-Authenticate",
         "Bearer"},
        {"65 digits",
         good_host + "Authorization: Bearer " + m_writer + "a\r\n" + json + announced,
         401,
         R"({"error":"unauthorized"})",
         "WWW-Authenticate",
         "Bearer"},
        {"upper-case hex",
         good_host + "Authorization: Bearer " + upper + "\r\n" + json + announced,
         401,
         R"({"error":"unauthorized"})",
         "WWW-Authenticate",
         "Bearer"},
        {"two tokens",
         good_host + writer_auth + writer_auth + json + announced,
         401,
         R"({"error":"unauthorized"})",
         "WWW-Authenticate",
         "Bearer"},
        {"unknown token",
         post("/mcp", unknown, ping),
         401,
         R"({"error":"unauthorized"})",
         "WWW-Authenticate",
         "Bearer"},
        {"unknown token GET",
         head("/mcp", unknown, 0, "", "GET"),
         401,
         R"({"error":"unauthorized"})",
         "WWW-Authenticate",
         "Bearer"},
        {"GET", head("/mcp", m_writer, 0, "", "GET"), 405, R"({"error":"method_not_allowed"})", "Allow", "POST"},
        {"query", post("/mcp?x=1", m_writer, ping), 400, R"({"error":"invalid_request"})", "", ""},
        {"text/plain",
         head("/mcp", m_writer, 0).replace(head("/mcp", m_writer, 0).find("application/json"), 16, "text/plain") + "",
         400,
         R"({"error":"invalid_request"})",
         "",
         ""},
        {"blank before semicolon",
         good_host + writer_auth + "Content-Type: application/json ;charset=utf-8\r\nContent-Length: " +
             std::to_string(ping.size()) + "\r\n\r\n" + ping,
         400,
         R"({"error":"invalid_request"})",
         "",
         ""},
        {"charset",
         good_host + writer_auth + "Content-Type: Application/JSON; charset=utf-8\r\nContent-Length: " +
             std::to_string(ping.size()) + "\r\n\r\n" + ping,
         200,
         R"({"jsonrpc":"2.0","id":1,"result":{}})",
         "",
         ""},
        {"chunked",
         good_host + writer_auth + json + "Transfer-Encoding: chunked\r\n\r\n" + "10\r\n" + ping.substr(0, 16) +
             "\r\n" +
             [&] {
                 // The first chunk is 16 bytes, "10" in hexadecimal. The ping has 52 bytes, so 36
                 // are left and this writes "24".
                 char size[16];
                 std::snprintf(size, sizeof size, "%zx", ping.size() - 16);
                 return std::string(size);
             }() +
             "\r\n" + ping.substr(16) + "\r\n0\r\n\r\n",
         200,
         R"({"jsonrpc":"2.0","id":1,"result":{}})",
         "",
         ""},
        {"length and chunked",
         good_host + writer_auth + json + "Transfer-Encoding: chunked\r\n" + announced,
         400,
         R"({"error":"invalid_request"})",
         "",
         ""},
        {"gzip transfer",
         good_host + writer_auth + json + "Transfer-Encoding: gzip\r\n\r\n",
         400,
         R"({"error":"invalid_request"})",
         "",
         ""},
        {"content encoding",
         good_host + writer_auth + json + "Content-Encoding: gzip\r\n" + announced,
         400,
         R"({"error":"invalid_request"})",
         "",
         ""},
        {"two lengths",
         good_host + writer_auth + json + "Content-Length: 100\r\n" + announced,
         400,
         R"({"error":"invalid_request"})",
         "",
         ""},
        {"negative length",
         good_host + writer_auth + json + "Content-Length: -1\r\n\r\n",
         400,
         R"({"error":"invalid_request"})",
         "",
         ""},
        {"upper-case path", post("/MCP", m_writer, ping), 404, R"({"error":"invalid_request"})", "", ""},
        {"other path", post("/api/x", m_writer, ping), 404, R"({"error":"invalid_request"})", "", ""},
        {"length over the cap",
         good_host + writer_auth + json + "Content-Length: 12582913\r\n\r\n",
         413,
         R"({"error":"request_too_large"})",
         "",
         ""},
        {"malformed head", "POST /mcp HTTP/1.1\nHost: x\r\n\r\n", 400, R"({"error":"invalid_request"})", "", ""},
    };
    for (const Case &c : cases) {
        const std::string answer = exchange(c.request);
        // Only the version and the three digits are compared, 12 characters, because the reason
        // phrase differs between a refusal at the gate and one made later.
        EXPECT_EQ(status_line(answer).substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << "\n"
                                                                                             << answer;
        EXPECT_EQ(body_of(answer), c.body) << c.name;
        EXPECT_EQ(header_of(answer, "Content-Type"), "application/json; charset=utf-8") << c.name;
        EXPECT_EQ(header_of(answer, "Cache-Control"), "no-store") << c.name;
        EXPECT_EQ(header_of(answer, "Connection"), "close") << c.name;
        EXPECT_EQ(header_of(answer, "Content-Length"), std::to_string(body_of(answer).size())) << c.name;
        // Guards the lookup for rows that leave the name empty.
        if (*c.header) {
            EXPECT_EQ(header_of(answer, c.header), c.value) << c.name;
        }
        EXPECT_TRUE(pure_ascii(answer)) << c.name;
    }
    // Nothing that was refused reached a tool.
    EXPECT_EQ(m_runs, 0);
}

// The program links the cloud client beside the service: its own HTTP client
// against the service's server, in one executable, gets each refusal and is
// then served.
TEST_F(LocalServiceHttpTest, TheProgramsOwnClientIsRefusedThenServed)
{
    start();
    const QString url = QStringLiteral("http://127.0.0.1:%1/v1/list_folders").arg(m_port);
    // The headers of a row are added to the client's own. The row with the wrong Host carries a
    // valid token, so the 403 can come from the name alone.
    struct Case {
        const char *name;
        std::string token;
        QList<QByteArray> headers;
        long status;
        const char *body;
    } cases[] = {
        {"no token", "", {}, 401, R"({"error":"unauthorized"})"},
        {"unknown token", std::string(64, 'a'), {}, 401, R"({"error":"unauthorized"})"},
        {"wrong Host", m_reader, {"Host: localhost:" + QByteArray::number(m_port)}, 403, R"({"error":"forbidden"})"},
        {"an Origin", m_reader, {"Origin: http://example.com"}, 403, R"({"error":"forbidden"})"},
        {"served", m_reader, {}, 200, R"({"tool":"list_folders","arguments":{},"authorized":true})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TkqHttpRequest request;
        request.url = url;
        request.method = "POST";
        request.headers = c.headers;
        request.headers << "Content-Type: application/json";
        request.bearer_token = QByteArray::fromStdString(c.token);
        request.has_body = true;
        request.body = "{}";
        request.connect_timeout_ms = 10000;
        request.read_timeout_s = 10;
        // The request is copied into the thread. The main thread has to go on running events,
        // since the last row is answered by a tool that runs there.
        std::future<TkqHttpResponse> answer =
            std::async(std::launch::async, [request] { return http_transfer(request); });
        ASSERT_TRUE(
            run_events_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const TkqHttpResponse response = answer.get();
        // A refusal is still an answer: answered tells that HTTP came back at all, and the status
        // tells what it said.
        EXPECT_TRUE(response.answered) << response.error.toStdString();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body.toStdString(), c.body);
    }
}

TEST_F(LocalServiceHttpTest, BodySizeCaps)
{
    // Reading twelve mebibytes of JSON takes seconds in a sanitizer build on
    // a busy machine: the waits are bounds, not what is checked.
    const int bound_ms = 120000;
    TkqServiceTiming timing;
    // The service's own wait is raised with the client's, or it would give up on the large body
    // first.
    timing.wait_ms = bound_ms;
    start(timing);
    // Gives a ping of exactly the wanted size: the start has 57 characters and the end 3, so
    // 524288 needs 524228 times x.
    auto padded = [](size_t size) {
        const std::string start = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
        return start + std::string(size - start.size() - 3, 'x') + "\"}}";
    };
    // The largest body the gate lets through, from a connection that writes.
    std::string answer = exchange(post("/mcp", m_writer, padded(12582912)), bound_ms);
    EXPECT_EQ(body_of(answer), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    // A connection that only reads may send half a mebibyte.
    answer = exchange(post("/mcp", m_reader, padded(600000)));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Content Too Large");
    EXPECT_EQ(body_of(answer), R"({"error":"request_too_large"})");
    // 524288 is 512 * 1024, exactly the reader's cap, and is still accepted. The cap depends on
    // the connection, so the next request of 600000 bytes passes with the writer's token although
    // it failed with the reader's.
    answer = exchange(post("/mcp", m_reader, padded(524288)));
    EXPECT_EQ(body_of(answer), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    answer = exchange(post("/mcp", m_writer, padded(600000)));
    EXPECT_EQ(body_of(answer), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST_F(LocalServiceHttpTest, BothFormatsReachTheTools)
{
    start();
    // A notification runs nothing and answers with an empty body.
    std::string answer = exchange(post("/mcp", m_writer, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 202 Accepted");
    EXPECT_EQ(header_of(answer, "Content-Length"), "0");
    EXPECT_EQ(body_of(answer), "");

    // The tool's result is put as text inside the JSON-RPC result, which is why its quotes appear
    // escaped.
    answer = exchange(post("/mcp", m_writer, rpc("tools/call", R"({"name":"list_folders","arguments":{"limit":5}})")));
    EXPECT_EQ(
        body_of(answer),
        R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\"tool\":\"list_folders\",\"arguments\":{\"limit\":5},\"authorized\":true}"}],"isError":false}})");
    // A successful call leaves its time in the connection's usage.
    EXPECT_GT(m_service->usage(m_writer_id).value("last_used", int64_t(0)), 0);

    // The reader has no right to write. Over JSON-RPC this is a result marked isError, while the
    // plain format below answers the same refusal with status 403.
    answer = exchange(
        post("/mcp",
             m_reader,
             rpc("tools/call", R"({"name":"create_document","arguments":{"markdown":"x","request_id":"r"}})")));
    EXPECT_EQ(
        body_of(answer),
        R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\"error\":\"forbidden\"}"}],"isError":true}})");
    answer = exchange(post("/v1/create_document", m_reader, R"({"markdown":"x","request_id":"r"})"));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(body_of(answer), R"({"error":"forbidden"})");

    // The plain format: the result object is the whole body; an error's
    // retry_after becomes a header.
    answer = exchange(post("/v1/get_attachment", m_reader, R"({"document_id":"d","attachment_id":"a"})"));
    // The slash comes out escaped, which JSON allows; a byte comparison has to expect it.
    EXPECT_EQ(body_of(answer), R"({"data":"iVBO","mime_type":"image\/png"})");
    // The value 7 set by the tool appears twice, in the header for HTTP clients and in the body
    // for those that read only JSON.
    answer = exchange(post("/v1/get_document_statistics", m_reader, R"({"document_id":"d"})"));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(header_of(answer, "Retry-After"), "7");
    EXPECT_EQ(body_of(answer), R"({"error":"rate_limited","retry_after":7})");
    // A key given twice is refused, so two readers of the same body cannot disagree on which value
    // counts.
    answer = exchange(post("/v1/list_folders", m_reader, R"({"limit":5,"limit":5})"));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    // Valid JSON, but the arguments of a tool have to be an object.
    answer = exchange(post("/v1/list_folders", m_reader, "[]"));
    EXPECT_EQ(body_of(answer), R"({"error":"invalid_request"})");
    // Over JSON-RPC the same error stays inside the result, without a header.
    answer = exchange(post(
        "/mcp", m_reader, rpc("tools/call", R"({"name":"get_document_statistics","arguments":{"document_id":"d"}})")));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    // The text header_of gives for a header that is not there.
    EXPECT_EQ(header_of(answer, "Retry-After"), "<none>");
    EXPECT_NE(body_of(answer).find(R"("isError":true)"), std::string::npos);
    // Text from a tool goes out escaped.
    answer = exchange(post("/v1/list_folders", m_reader, "{\"cursor\":\"caf\xc3\xa9\"}"));
    // The two UTF-8 bytes C3 A9 are the one character U+00E9, so the answer stays plain ASCII and
    // still means the same.
    EXPECT_EQ(body_of(answer), R"({"tool":"list_folders","arguments":{"cursor":"caf\u00E9"},"authorized":true})");
}

TEST_F(LocalServiceHttpTest, DeeplyNestedBodyIsAnInvalidRequest)
{
    start();
    // Adds depth levels of arrays around a value; with an empty value the innermost array is
    // empty.
    auto nested = [](const std::string &around, size_t depth) {
        return std::string(depth, '[') + around + std::string(depth, ']');
    };
    // 200 KB from a connection that may only read: 100,000 arrays in the id,
    // in the params and in a tool's arguments.
    const std::string deep_id = R"({"jsonrpc":"2.0","id":)" + nested("1", 100000) + R"(,"method":"ping"})";
    const std::string deep_params =
        R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"p":)" + nested("", 100000) + "}}";
    const std::string deep_arguments =
        rpc("tools/call", R"({"name":"list_folders","arguments":{"cursor":)" + nested("", 100000) + "}}");
    // Each body has a little over 200,000 bytes, well under the reader's cap of 524288, so the 400
    // is due to the depth and not the size. The three places show that the limit holds for the
    // whole body and not just for the arguments of a tool.
    for (const std::string &body : {deep_id, deep_params, deep_arguments}) {
        const std::string answer = exchange(post("/mcp", m_reader, body));
        EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(body_of(answer), R"({"error":"invalid_request"})");
    }
    EXPECT_EQ(body_of(exchange(post("/v1/list_folders", m_reader, R"({"cursor":)" + nested("", 100000) + "}"))),
              R"({"error":"invalid_request"})");

    // 64 levels in all are read as before; one more is refused.
    const std::string inner = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"p":)";
    // The request object and its params are two levels, so 62 arrays make 64 in all, and 63 make
    // 65.
    std::string answer = exchange(post("/mcp", m_reader, inner + nested("", 62) + "}}"));
    EXPECT_EQ(body_of(answer), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    answer = exchange(post("/mcp", m_reader, inner + nested("", 63) + "}}"));
    EXPECT_EQ(body_of(answer), R"({"error":"invalid_request"})");
    EXPECT_EQ(m_runs, 0);
}

TEST_F(LocalServiceHttpTest, UnknownTokenIsRefusedBeforeItsBody)
{
    start();
    // The body is announced but never sent: the refusal must come anyway,
    // and nothing is queued.
    const std::string unknown(64, 'e');
    const std::string answer = exchange(head("/mcp", unknown, 100));
    // The phrase "Request rejected" marks a refusal at the gate; a 401 decided later carries
    // "Unauthorized".
    EXPECT_EQ(status_line(answer), "HTTP/1.1 401 Request rejected");
    EXPECT_EQ(body_of(answer), R"({"error":"unauthorized"})");
    EXPECT_EQ(header_of(answer, "WWW-Authenticate"), "Bearer");

    // A token stops opening the gate once reset, and a new one opens it.
    const std::string old_reader = m_reader;
    m_service->rotate(m_reader_id);
    // The token is read again from the configuration, because resetting it keeps the connection's
    // id and changes only the secret.
    m_reader = bearer_of(m_service->configuration(m_reader_id)).toStdString();
    // Just the head is sent, so the old token has to fail at the gate.
    EXPECT_EQ(status_line(exchange(head("/mcp", old_reader, 100))), "HTTP/1.1 401 Request rejected");
    EXPECT_EQ(body_of(exchange(post("/mcp", m_reader, rpc("ping")))), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    // A connection added while the server is running is let in without a restart, and one revoked
    // is shut out in the same way.
    const QString added = add(TkqJson{{"name", "Later"}, {"access", "read"}, {"groups", {"20"}}});
    const std::string later = bearer_of(m_service->configuration(added)).toStdString();
    EXPECT_EQ(body_of(exchange(post("/mcp", later, rpc("ping")))), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    m_service->revoke(added);
    EXPECT_EQ(status_line(exchange(head("/mcp", later, 100))), "HTTP/1.1 401 Request rejected");
    EXPECT_EQ(m_runs, 0);
}

// Access is checked again after the tool has run. The tool resets the token of the connection that
// called it, so its finished result is withheld and the client gets a 401.
TEST_F(LocalServiceHttpTest, ToolThatResetsItsOwnTokenGetsNoResult)
{
    start();
    const int before = m_runs;
    const std::string answer =
        exchange(post("/v1/get_document_history", m_reader, R"({"document_id":"d","history_id":"h"})"));
    // The tool did run; it is the result that is held back.
    EXPECT_EQ(m_runs, before + 1);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(header_of(answer, "WWW-Authenticate"), "Bearer");
    EXPECT_EQ(body_of(answer), R"({"error":"unauthorized"})");
}

TEST_F(LocalServiceHttpTest, FifthWaitingRequestIsBusy)
{
    start();
    // The main thread runs no events, so the four stay queued.
    std::vector<std::future<std::string>> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.push_back(send_later(post("/mcp", m_writer, rpc("ping"))));
    // Waiting without events is essential here, as running them would start the queued jobs and
    // make room.
    ASSERT_TRUE(wait_plainly([&] { return m_service->queued_jobs() == 4; }));
    // This round trip may block the main thread, since the refusal is given without its help.
    const std::string busy = round_trip(m_port, post("/mcp", m_writer, rpc("ping")));
    EXPECT_EQ(status_line(busy), "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(body_of(busy), R"({"error":"busy"})");
    // Being busy costs the earlier four nothing: once events run, each gets its answer.
    for (auto &answer : waiting) {
        ASSERT_TRUE(
            run_events_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(body_of(answer.get()), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    }
}

TEST_F(LocalServiceHttpTest, RequestNotStartedInTimeIsNeverRun)
{
    TkqServiceTiming timing;
    // With the main thread blocked in the round trip, the job cannot start within these 200 ms.
    timing.wait_ms = 200;
    start(timing);
    const std::string answer = round_trip(m_port, post("/v1/list_folders", m_writer, "{}"));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 504 Gateway Timeout");
    EXPECT_EQ(body_of(answer), R"({"error":"timed_out"})");
    // The client has been answered, but its job still lies in the queue until the main thread gets
    // to it.
    ASSERT_EQ(m_service->queued_jobs(), 1);
    ASSERT_TRUE(run_events_until([&] { return m_service->queued_jobs() == 0; }));
    ASSERT_TRUE(run_queued_calls());
    // The job is dropped and not carried out late: a client told that time ran out may send the
    // request again, and the work would then be done twice.
    EXPECT_EQ(m_runs, 0);
}

TEST_F(LocalServiceHttpTest, SwitchingOffAnswersEveryWaitingAndParkedRequest)
{
    start();
    std::future<std::string> parked = send_later(
        post("/mcp", m_writer, rpc("tools/call", R"({"name":"search_documents","arguments":{"query":"q"}})")));
    // Events run until the search has started, so that its request is parked and no longer queued
    // when the others arrive.
    ASSERT_TRUE(run_events_until([&] { return m_search.started == 1; }));
    // Queued jobs wait while the search runs.
    std::vector<std::future<std::string>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(send_later(post("/v1/list_folders", m_reader, "{}")));
    ASSERT_TRUE(wait_plainly([&] { return m_service->queued_jobs() == 3; }));
    // Even with events running, the three stay queued: the parked search holds up the jobs behind
    // it.
    run_events_for(50);
    EXPECT_EQ(m_service->queued_jobs(), 3);

    m_service->set_enabled(false);
    // Both counts are checked without running events, so the search has been told to stop and been
    // destroyed by the time set_enabled returns.
    EXPECT_EQ(m_search.terminated, 1);
    EXPECT_EQ(m_search.destroyed, 1);
    // Plain get is enough, as the answer needs no further events. The body is the bare error,
    // although the request came as JSON-RPC.
    EXPECT_EQ(body_of(parked.get()), R"({"error":"unavailable"})");
    for (auto &answer : waiting) {
        const std::string text = answer.get();
        EXPECT_EQ(status_line(text), "HTTP/1.1 503 Service Unavailable");
        EXPECT_EQ(body_of(text), R"({"error":"unavailable"})");
    }
    EXPECT_EQ(m_runs, 0);
    EXPECT_TRUE(m_service->endpoint().isEmpty());
}

// The service is stopped from within one of its own jobs, so stopping must not wait for that job
// to end. The client is still told, with a 503.
TEST_F(LocalServiceHttpTest, StopFromInsideATool)
{
    start();
    // The tool switches the service off while its own client waits.
    const std::string answer = exchange(post("/v1/open_document", m_writer, R"({"document_id":"d"})"));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 503 Service Unavailable");
    // Switched off by the user, which is a different status from being signed out.
    EXPECT_EQ(m_service->status(), QStringLiteral("service_disabled"));
    // Off then on binds the same port again at once.
    const int port = m_port;
    m_service->set_enabled(true);
    EXPECT_EQ(m_service->port(), port);
    // The connections outlive the switch: the writer's token from before still works.
    EXPECT_EQ(body_of(exchange(post("/mcp", m_writer, rpc("ping")))), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST_F(LocalServiceHttpTest, SearchParksItsRequestUntilFinished)
{
    start();
    std::future<std::string> answer = send_later(post("/v1/search_documents", m_reader, R"({"query":"q"})"));
    ASSERT_TRUE(run_events_until([&] { return m_search.started == 1; }));
    // Events run for a while to show that the request waits for the search and not merely for its
    // turn.
    run_events_for(50);
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Nothing is signalled; the service has to notice by asking finished again.
    m_search.finish = true;
    ASSERT_TRUE(
        run_events_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(body_of(answer.get()), R"({"documents":[],"query":"q"})");
    EXPECT_EQ(m_search.started, 1);
    // Taking the result also ends the search's life, exactly once.
    EXPECT_EQ(m_search.destroyed, 1);
    // An argument error while starting parks nothing.
    const std::string refused = exchange(post("/v1/search_documents", m_reader, R"({"cursor":"c"})"));
    EXPECT_EQ(body_of(refused), R"({"error":"stale_cursor"})");
    // The factory threw before it made a search, so the count does not move.
    EXPECT_EQ(m_search.started, 1);
}

TEST_F(LocalServiceHttpTest, ParkedSearchWhoseClientGaveUpIsTerminated)
{
    TkqServiceTiming timing;
    // Shorter than the search, which does not finish by itself because the finish flag stays
    // false. The client is therefore answered with a time-out first.
    timing.wait_ms = 300;
    start(timing);
    std::future<std::string> answer = send_later(
        post("/mcp", m_reader, rpc("tools/call", R"({"name":"search_documents","arguments":{"query":"q"}})")));
    ASSERT_TRUE(
        run_events_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(body_of(answer.get()), R"({"error":"timed_out"})");
    // Nobody waits for the result any more, so the service ends the search itself; otherwise it
    // would go on holding up the queue.
    ASSERT_TRUE(run_events_until([&] { return m_search.destroyed == 1; }));
    EXPECT_EQ(m_search.terminated, 1);
    // The service goes on as before.
    EXPECT_EQ(body_of(exchange(post("/mcp", m_reader, rpc("ping")))), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST_F(LocalServiceHttpTest, RealSearchThreadBehindTheParkedJob)
{
    start();
    // Replaces the controlled search that start installed with the real one.
    m_service->set_search(service_search_factory());
    // One note matches in the folder the reader may see, one matches in folder 20 outside its
    // grant, and one is in the right folder but lacks the word. The single expected hit therefore
    // proves both the filter and the match.
    for (const auto &[guid, folder, text] : {std::tuple{"s-1", "10", "# Harbour\nBoats."},
                                             std::tuple{"s-2", "20", "# Harbour too"},
                                             std::tuple{"s-3", "10", "# Fields\nNo boats."}})
        exec("INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
             "version_content, content, create_time, update_time) VALUES (?, ?, ?, 0, 0, 0, 0, 0, ?, 1, 2)",
             {guid, folder, folder, text});
    const std::string found = exchange(post("/v1/search_documents", m_reader, R"({"query":"harbour"})"));
    EXPECT_EQ(status_line(found), "HTTP/1.1 200 OK");
    const TkqJson result = TkqJson::parse(body_of(found));
    // Asserted, since the lines below index the first document.
    ASSERT_EQ(result["documents"].size(), 1u) << body_of(found);
    EXPECT_EQ(result["documents"][0]["id"], "s-1");
    EXPECT_EQ(result["documents"][0]["match_source"], "title");
    EXPECT_TRUE(result["complete"].get<bool>());

    // The connection's token is reset while its search is being made: the
    // result is not handed out.
    FakeServiceEditors editors;
    // The hook is called while the search is being made, which gives an exact moment for the reset
    // without relying on timing.
    editors.during = [&](const QString &hook) {
        if (hook == QLatin1String("service_live_ids"))
            m_service->rotate(m_reader_id);
    };
    const std::string reset = exchange(post("/v1/search_documents", m_reader, R"({"query":"harbour"})"));
    EXPECT_EQ(status_line(reset), "HTTP/1.1 401 Unauthorized");
    // The callback is removed before the next request. That one uses the writer, as the reader's
    // token in m_reader is no longer valid.
    editors.during = nullptr;
    EXPECT_EQ(body_of(exchange(post("/mcp", m_writer, rpc("ping")))), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

// Builds the service without start, since this test looks at the time before it is switched on and
// needs no connections.
TEST_F(LocalServiceHttpTest, NothingListensUntilSwitchedOn)
{
    TkqServiceTiming timing;
    // A short tick lets the service do its periodic work several times in the 100 ms below, so
    // anything it would open by itself has time to appear.
    timing.tick_ms = 10;
    m_service = std::make_unique<TkqLocalService>(timing);
    run_events_for(100);
    EXPECT_EQ(m_service->status(), QStringLiteral("service_disabled"));
    EXPECT_TRUE(own_listening_sockets().isEmpty()) << own_listening_sockets().join(' ').toStdString();
    EXPECT_TRUE(m_service->endpoint().isEmpty());

    m_service->set_enabled(true);
    const int port = m_service->port();
    // The port is written as four hexadecimal digits in capitals, padded with zeros, as the kernel
    // does: 8080 becomes 1F90. Comparing the whole list also shows that there is no second socket,
    // on IPv6 or on other addresses.
    EXPECT_EQ(own_listening_sockets(),
              QStringList{QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper()});
    EXPECT_EQ(m_service->endpoint(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));

    // Signing out stops the service and stores it off; signing in again
    // leaves it off.
    m_service->reset_account();
    m_user.id.clear();
    // The service finds out about the changed user while events run, so the new status is waited
    // for.
    EXPECT_TRUE(run_events_until([&] { return m_service->status() == QStringLiteral("service_sign_in"); }));
    EXPECT_TRUE(own_listening_sockets().isEmpty());
    m_user.id = QStringLiteral("user-1");
    ASSERT_TRUE(run_events_until([&] { return m_service->account() == QStringLiteral("user-1"); }));
    run_events_for(50);
    // The account is back, but being switched on was not carried over.
    EXPECT_FALSE(m_service->enabled());
    EXPECT_TRUE(own_listening_sockets().isEmpty());

    // The stored port is taken again at once.
    m_service->set_enabled(true);
    EXPECT_EQ(m_service->port(), port);
    // Off and on without events between them: the old socket must already be closed for the same
    // port to be bound again.
    m_service->set_enabled(false);
    m_service->set_enabled(true);
    EXPECT_EQ(m_service->status(), QStringLiteral("service_running"));
    EXPECT_EQ(m_service->port(), port);
    // Exactly one listener is left, so the repeated switching has leaked none.
    EXPECT_EQ(own_listening_sockets().size(), 1);
}

} // namespace local_service_http_test
