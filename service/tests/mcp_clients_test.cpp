// The service as real outside clients see it: the MCP SDK over Streamable
// HTTP and the inspector's command line (both on Node, pinned in
// service/tests/mcp_client/), and a mixed load of libcurl threads and SDK
// clients at once.

#include "service/local_service.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/tests/library_fixture.h"
#include "service/tests/raw_http_client.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <curl/curl.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace mcp_clients_test {

// Both paths come from macros that the build must define as string literals. The first is the
// folder above node_modules, which SetUp checks and inspector() extends.
const QString k_modules = QStringLiteral(NIVRA_MCP_CLIENTS_DIR);
const QString k_script = QStringLiteral(NIVRA_SERVICE_TEST_DIR "/mcp_client/sdk_client.cjs");

// A fixed signed-in account. SetUp installs it before the service is made, and TearDown clears the
// global pointer before this object goes away with the fixture.
class SignedInUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
};

// exit_code stays -1 when node did not start, crashed or had to be killed, so a check for 0 covers
// those cases too; err then serves as the failure message.
struct NodeRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Node runs beside the main thread's events, which the service's job
// runner needs.
NodeRun run_node(const QStringList &arguments, int timeout_ms = 60000)
{
    QProcess node;
    node.start(QStringLiteral("node"), arguments);
    NodeRun run;
    if (!node.waitForStarted(10000)) {
        run.err = "node did not start";
        return run;
    }
    EXPECT_TRUE(run_events_until([&] { return node.state() == QProcess::NotRunning; }, timeout_ms))
        << "node still running: " << arguments.join(' ').toStdString();
    // A timeout only records a failure and goes on to here. The process is ended before its
    // QProcess is destroyed, and what it had printed so far can still be read for the message.
    if (node.state() != QProcess::NotRunning) {
        node.kill();
        node.waitForFinished();
    }
    // exitCode() means something only after a normal exit; a killed process reports a crash exit
    // and so gives -1.
    run.exit_code = node.exitStatus() == QProcess::NormalExit ? node.exitCode() : -1;
    run.out = node.readAllStandardOutput();
    run.err = node.readAllStandardError();
    return run;
}

// Takes the last line, so earlier output does not disturb the result. Empty output splits into one
// empty line, so last() has something to return; text that is no JSON gives a discarded value, for
// which is_object() is false, instead of an exception.
TkqJson last_json_line(const QByteArray &out)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return TkqJson::parse(lines.last().toStdString(), nullptr, false);
}

// code tells whether the transfer itself worked, status what the server answered; status stays 0
// when no response came.
struct CurlAnswer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// libcurl may hand over the body in several pieces, none of them null-terminated. Returning a
// number other than size * count would make it abort the transfer.
size_t append_body(char *data, size_t size, size_t count, void *target)
{
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

// Blocks until the answer is in, so it must run off the main thread, which has to keep handling
// events for the service. Each call makes its own handle and therefore its own connection: after a
// switch-off the next request has to connect anew.
CurlAnswer curl_post(const std::string &url, const std::string &token, const std::string &body)
{
    CurlAnswer answer;
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer, so body has to live until curl_easy_perform returns. Setting
    // this option also makes the request a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    // A request that is never answered ends as a timeout after 30 seconds. curl_load() then counts
    // it as a curl error, which no test accepts, instead of hanging.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Without this libcurl may use signals for its timeouts, which does not work with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    answer.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    // The list is not copied by the handle either, so it is freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

// QDir::System is needed because sockets and pipes under /proc/self/fd would otherwise be left
// out. Listing that folder takes a descriptor itself, which adds the same to the counts before and
// after.
int entries_in(const char *folder)
{
    return int(
        QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Runs a real local service whose tools are replaced by perform(), so the tests see exactly what
// reached a tool. Three connections with growing rights are set up, and m_ids and m_tokens hold
// them under the same keys: "read", "read_write" and "folders".
class McpClientsTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_TRUE(
            QFileInfo::exists(k_modules + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
            << "the MCP client packages are missing: run scripts/install-deps.sh";
        // Done on the main thread before other threads use libcurl; otherwise the first
        // curl_easy_init would do it, possibly in several threads at once.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        set_user_mgr(&m_user);
        add_folder("10", "", 0);
        m_service = std::make_unique<TkqLocalService>();
        m_service->set_server_version(QStringLiteral("0.1.0.1"));
        // The callback captures the fixture, so the service must be gone before the fixture is;
        // TearDown resets it first.
        m_service->set_tools(
            [this](const QString &tool,
                   const TkqJson &arguments,
                   const TkqJson &grant,
                   const TkqServiceAuthorize &authorize) { return perform(tool, arguments, grant, authorize); });
        m_service->set_enabled(true);
        ASSERT_EQ(m_service->status(), QStringLiteral("service_running"));
        m_endpoint = m_service->endpoint();
        m_ids["read"] = add(TkqJson{{"name", "Reader"}, {"access", "read"}, {"groups", {"10"}}});
        m_ids["read_write"] = add(
            TkqJson{{"name", "Writer"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}});
        // Differs from "read_write" only in the name and the two folder permissions, which account
        // for its 22 listed tools against 20.
        m_ids["folders"] = add(TkqJson{{"name", "Organizer"},
                                       {"access", "read_write"},
                                       {"scope_kind", "all"},
                                       {"groups", TkqJson::array()},
                                       {"allow_create_folders", true},
                                       {"allow_move_folders", true}});
        for (const auto &[kind, id] : m_ids) {
            const QString configuration = m_service->configuration(id);
            // The token is cut out of the configuration text: 7 is the length of "Bearer ", and
            // the 64 characters after it are the token.
            m_tokens[kind] = configuration.mid(configuration.indexOf(QStringLiteral("Bearer ")) + 7, 64).toStdString();
        }
    }

    void TearDown() override
    {
        // The service goes first, since it can still call into the fixture and the managers
        // released below. Loading of the groups must have ended before finalize_groups().
        m_service.reset();
        EXPECT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        finalize_groups();
        free_option();
        TkqMessages::destroy_instance();
        set_user_mgr(nullptr);
        LibraryTest::TearDown();
    }

    // The generations are fetched anew for each save and handed straight back with it. The empty
    // first argument stands where an existing connection's id would be; the returned id is the one
    // configuration() and usage() take.
    QString add(const TkqJson &options)
    {
        TkqJson generations;
        m_service->folder_choices(generations);
        return m_service->save_connection(QString(), options, nullptr, generations);
    }

    TkqJson perform(const QString &tool, const TkqJson &arguments, const TkqJson &,
                    const TkqServiceAuthorize &authorize)
    {
        // Counted before anything can throw, so a failing tool counts as run too. The load test
        // compares this number with the answers the clients got.
        ++m_runs;
        if (tool == QLatin1String("get_document_statistics"))
            throw EkqServiceError(QStringLiteral("rate_limited"), 429, TkqJson{{"retry_after", 3}});
        if (tool == QLatin1String("get_attachment"))
            return TkqJson{{"data", "iVBORw0KGgo="}, {"mime_type", "image/png"}};
        // Other tools echo their name and arguments, with the result of authorize(), so a test can
        // compare the whole way from client to tool in one value.
        return TkqJson{{"tool", tool.toStdString()}, {"arguments", arguments}, {"authorized", authorize()}};
    }

    // Puts the script, endpoint and token before the caller's arguments. It uses the "read_write"
    // connection, so a listing has that connection's 20 tools.
    QStringList inspector(const QStringList &arguments) const
    {
        return QStringList{
                   k_modules + QStringLiteral("/node_modules/@modelcontextprotocol/inspector/cli/build/index.js"),
                   m_endpoint,
                   QStringLiteral("--transport"),
                   QStringLiteral("http"),
                   QStringLiteral("--header"),
                   QStringLiteral("Authorization: Bearer ") + QString::fromStdString(m_tokens.at("read_write"))} +
               arguments;
    }

    // 8 libcurl threads, each sending `each` requests (pings and tool
    // calls by turns); off_after > 0 switches the service off once that
    // many answers are in.
    std::map<std::string, int> curl_load(int each, int off_after = 0)
    {
        // Maps each kind of outcome to its number. A request adds exactly one, so with no early
        // end the counts add up to 8 * each.
        std::map<std::string, int> counts;
        std::mutex mutex;
        std::atomic<int> answered{0};
        std::atomic<int> finished{0};
        std::atomic<bool> stopping{false};
        const std::string url = m_endpoint.toStdString();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // t is captured by value because the loop changes it; the rest is captured by
            // reference and stays valid because the threads are joined before the function
            // returns.
            threads.emplace_back([&, t] {
                for (int i = 0; i < each; ++i) {
                    // Adding t makes neighbouring threads start differently: thread 0 begins with
                    // a call, thread 1 with a ping. With 250 requests a thread makes 125 of each.
                    const bool call = (i + t) % 2 == 0;
                    // Unique over the threads while each stays at or below 100000: thread 3,
                    // request 7 gives 300007. The answer is searched for the id with a comma after
                    // it, so 30 is not found in 300.
                    const std::string id = std::to_string(t * 100000 + i);
                    const std::string body =
                        call
                            ? R"({"jsonrpc":"2.0","id":)" + id +
                                  R"(,"method":"tools/call","params":{"name":"get_document","arguments":{"document_id":"c)" +
                                  id + R"("}}})"
                            : R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
                    // Read before the request goes out. One already under way at the switch-off
                    // keeps false here, so a cut connection counts as a curl error for it.
                    const bool after_stop = stopping;
                    const CurlAnswer answer = curl_post(url, m_tokens.at("read_write"), body);
                    std::string kind;
                    if (answer.code == CURLE_COULDNT_CONNECT)
                        kind = "refused";
                    // Connecting while the port closes can end in a reset;
                    // a client that was already waiting never may.
                    else if (after_stop && (answer.code == CURLE_RECV_ERROR || answer.code == CURLE_SEND_ERROR ||
                                            answer.code == CURLE_GOT_NOTHING))
                        kind = "cut while closing";
                    else if (answer.code != CURLE_OK)
                        kind = std::string("curl error ") + curl_easy_strerror(answer.code);
                    else if (answer.status == 200 && answer.body.find("\"id\":" + id + ",") == std::string::npos)
                        kind = "200 with a wrong body";
                    else
                        kind = std::to_string(answer.status) + (answer.status == 200 && call ? " call" : "");
                    std::lock_guard lock(mutex);
                    ++counts[kind];
                    ++answered;
                }
                ++finished;
            });
        }
        bool switched_off = false;
        EXPECT_TRUE(run_events_until(
            [&] {
                // The condition is evaluated again and again, so switched_off keeps this to one
                // time. It runs on the main thread, and more than off_after answers may be in by
                // then.
                if (off_after > 0 && !switched_off && answered >= off_after) {
                    // Set before the service closes, so that a request starting during the closing
                    // already sees it.
                    stopping = true;
                    m_service->set_enabled(false);
                    switched_off = true;
                }
                return finished == 8;
            },
            120000));
        // Needed even after a timeout, since destroying a thread that was not joined ends the
        // program.
        for (std::thread &thread : threads)
            thread.join();
        return counts;
    }

    SignedInUser m_user;
    std::unique_ptr<TkqLocalService> m_service;
    // Atomic because it may be read and raised from different threads.
    std::atomic<int> m_runs{0};
    QString m_endpoint;
    std::map<std::string, QString> m_ids;
    std::map<std::string, std::string> m_tokens;
};

TEST_F(McpClientsTest, SdkClientListsAndCallsTools)
{
    const TkqJson tokens{{"read", m_tokens["read"]},
                         {"read_write", m_tokens["read_write"]},
                         {"folders", m_tokens["folders"]}};
    // The script does the whole check in one run and prints its findings as one JSON object, which
    // the lines below take apart.
    const NodeRun run =
        run_node({k_script, k_modules, QStringLiteral("check"), m_endpoint, QString::fromStdString(tokens.dump())});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const TkqJson report = last_json_line(run.out);
    ASSERT_TRUE(report.is_object()) << run.out.toStdString();

    EXPECT_EQ(report["tools"], (TkqJson{{"read", 12}, {"read_write", 20}, {"folders", 22}}));
    EXPECT_EQ(report["protocol"], "2025-11-25");
    EXPECT_EQ(report["schemas_are_objects"], true);
    EXPECT_EQ(report["echo"],
              (TkqJson{{"tool", "get_document"}, {"arguments", {{"document_id", "abc"}}}, {"authorized", true}}));
    EXPECT_EQ(report["image"], (TkqJson{{"type", "image"}, {"mimeType", "image/png"}, {"data", "iVBORw0KGgo="}}));
    // perform() throws this error. The client must get it as a tool result marked isError, with
    // the error's name and its retry_after, not as a failed request.
    EXPECT_EQ(report["failed"],
              (TkqJson{{"isError", true}, {"error", {{"error", "rate_limited"}, {"retry_after", 3}}}}));
    ASSERT_TRUE(report["bad_token"].is_string()) << report.dump();
    EXPECT_NE(report["bad_token"].get<std::string>().find("unauthorized"), std::string::npos);
    // A notification has no result to return, so it is accepted with 202 and an empty body.
    EXPECT_EQ(report["initialized_status"], 202);
    EXPECT_EQ(report["initialized_length"], "0");
    // Streamable HTTP lets a server without a stream for GET refuse it with 405; Allow then names
    // the method that works.
    EXPECT_EQ(report["get_status"], 405);
    EXPECT_EQ(report["get_allow"], "POST");

    // Every one of the three connections was used by the script, so each must have a time of last
    // use. A missing value reads as 0 and fails the check.
    for (const auto &[kind, id] : m_ids)
        EXPECT_GT(m_service->usage(id).value("last_used", 0ll), 0) << kind;
}

TEST_F(McpClientsTest, InspectorListsAndCallsATool)
{
    const NodeRun listed = run_node(inspector({QStringLiteral("--method"), QStringLiteral("tools/list")}));
    ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    const TkqJson tools = TkqJson::parse(listed.out.toStdString(), nullptr, false);
    ASSERT_TRUE(tools.contains("tools")) << listed.out.toStdString();
    EXPECT_EQ(tools["tools"].size(), 20u);
    EXPECT_EQ(tools["tools"][0]["name"], "list_folders");

    const NodeRun called = run_node(inspector({QStringLiteral("--method"),
                                               QStringLiteral("tools/call"),
                                               QStringLiteral("--tool-name"),
                                               QStringLiteral("get_document"),
                                               QStringLiteral("--tool-arg"),
                                               QStringLiteral("document_id=xyz")}));
    ASSERT_EQ(called.exit_code, 0) << called.err.toStdString();
    const TkqJson result = TkqJson::parse(called.out.toStdString(), nullptr, false);
    ASSERT_TRUE(result.contains("content")) << called.out.toStdString();
    EXPECT_EQ(result["isError"], false);
    // The tool's result travels as JSON text inside the first content item, so it is parsed a
    // second time. The argument document_id=xyz has become a JSON member by then.
    EXPECT_EQ(TkqJson::parse(result["content"][0]["text"].get<std::string>()),
              (TkqJson{{"tool", "get_document"}, {"arguments", {{"document_id", "xyz"}}}, {"authorized", true}}));
}

TEST_F(McpClientsTest, MixedLoadGetsOneCompleteAnswerEach)
{
    // Kept to check that the service comes back on the same port, as clients have the endpoint in
    // their configuration.
    const int port = m_service->port();
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // The request waits in its own thread while this one runs events; get() is called when the
    // answer should be ready.
    auto ping_answer = [&] {
        std::future<CurlAnswer> answer = std::async(std::launch::async, [&] {
            return curl_post(m_endpoint.toStdString(), m_tokens["read_write"], ping);
        });
        EXPECT_TRUE(
            run_events_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    };
    // One request first, so that the idle counts include what a served
    // connection leaves until the next one is accepted.
    ASSERT_EQ(ping_answer().status, 200);
    const int idle_threads = entries_in("/proc/self/task");
    const int idle_descriptors = entries_in("/proc/self/fd");

    // Two SDK clients with four calls under way each, beside 8 curl threads.
    QProcess sdk[2];
    // Each client makes 400 calls, 4 at a time. Both start before curl_load(), whose event loop
    // then serves them together with the curl threads.
    for (QProcess &client : sdk)
        client.start(QStringLiteral("node"),
                     {k_script,
                      k_modules,
                      QStringLiteral("load"),
                      m_endpoint,
                      QString::fromStdString(m_tokens["read_write"]),
                      QStringLiteral("400"),
                      QStringLiteral("4")});
    std::map<std::string, int> counts = curl_load(250);
    ASSERT_TRUE(run_events_until(
        [&] { return sdk[0].state() == QProcess::NotRunning && sdk[1].state() == QProcess::NotRunning; }, 120000));
    int sdk_ok = 0;
    for (QProcess &client : sdk) {
        const TkqJson result = last_json_line(client.readAllStandardOutput());
        ASSERT_TRUE(result.is_object()) << client.readAllStandardError().toStdString();
        EXPECT_EQ(result["other"], TkqJson::array()) << result.dump();
        EXPECT_EQ(result["unavailable"], 0);
        // No call may be lost: each of the 400 ends as ok or busy. Only the ok ones go into
        // sdk_ok, since a busy answer means that the tool did not run.
        EXPECT_EQ(result["ok"].get<int>() + result["busy"].get<int>(), 400);
        sdk_ok += result["ok"].get<int>();
    }
    int answers = 0;
    for (const auto &[kind, count] : counts) {
        EXPECT_TRUE(kind == "200" || kind == "200 call" || kind == "429") << kind << ": " << count;
        answers += count;
    }
    EXPECT_EQ(answers, 2000);
    // Every tool call answered 200 ran once; none that was refused ran.
    EXPECT_EQ(m_runs.load(), counts["200 call"] + sdk_ok);

    // Switched off half-way: what waits gets 503, what comes later finds
    // nothing listening.
    const int runs_before = m_runs;
    // 800 requests, with the switch-off after at least 400 answers, so plenty are still to come.
    counts = curl_load(100, 400);
    for (const auto &[kind, count] : counts)
        EXPECT_TRUE(kind == "200" || kind == "200 call" || kind == "429" || kind == "503" || kind == "refused" ||
                    kind == "cut while closing")
            << kind << ": " << count;
    // Shows that the switch-off really met requests, and did not come after the last one.
    EXPECT_GT(counts["503"] + counts["refused"], 0);
    // Only a lower bound: a call under way at the switch-off may have run without its 200
    // arriving.
    EXPECT_GE(m_runs - runs_before, counts["200 call"]);

    m_service->set_enabled(true);
    EXPECT_EQ(m_service->port(), port);
    const CurlAnswer after = ping_answer();
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
    // Threads and descriptors may take a moment to go after the last answer, so the counts are
    // waited for. Fewer than at idle is fine, more would be a leak.
    EXPECT_TRUE(run_events_until([&] { return entries_in("/proc/self/task") <= idle_threads; }));
    EXPECT_TRUE(run_events_until([&] { return entries_in("/proc/self/fd") <= idle_descriptors; }))
        << entries_in("/proc/self/fd") << " descriptors, " << idle_descriptors << " when idle";
}

} // namespace mcp_clients_test
