/*
 * Checks an HTTP/1.1 server at two levels: its parsers are called directly with text, and a
 * running server is driven over loopback sockets. In the socket tests the fixture supplies the two
 * callbacks the server is built with. The gate sees the parsed head and may refuse it, and the
 * echo handler runs for requests that passed and were read whole. The callbacks leave traces in
 * the fixture, from which the tests tell how far a request came. Limits are tried on both sides
 * where possible, and time limits are shortened through the server's options.
 */
#include "service/http_server.h"
#include "service/tests/raw_http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace http_server_test {

namespace {

// Waits, with a generous bound, until condition holds.
bool wait_until(const std::function<bool()> &condition)
{
    // The steady clock keeps the bound right when the system time is changed during the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        // The time is looked at after the condition has failed, so a condition that already holds
        // succeeds however late the thread was scheduled.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

using raw_http::body_of;
using raw_http::connect_to;
using raw_http::read_all;
using raw_http::round_trip;
using raw_http::send_text;
using raw_http::status_line;

// Ends after the Host line without the blank line, so each test appends its own headers and then
// the closing CRLF. The port in Host is not the server's; the fixture's gate does not compare it.
const std::string kHead = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:1\r\n";

// Each row is parsed from scratch. Invalid differs from incomplete in that more bytes cannot mend
// the head: 9005 bytes without a line end are already refused, while a short head without its
// blank line may still be completed.
TEST(HttpHeadParser, Table)
{
    const std::string long_target(8192 - 14, 'a'); // "GET /" + it + " HTTP/1.1" is 8192
    // Exactly 64 headers, X-0 to X-63. The row that adds "Y: 1" makes 65 and crosses the limit.
    std::string many;
    for (int i = 0; i < 64; ++i)
        many += "X-" + std::to_string(i) + ": v\r\n";
    // The NUL row passes its length, 16 bytes of request line, 4 of header and 4 of line ends,
    // because a string built from a plain literal would stop at the NUL and test an unfinished
    // head instead.
    struct Case {
        const char *name;
        std::string data;
        TkqHttpHeadParse::State state;
    } cases[] = {
        {"good", kHead + "A: b\r\n\r\nBODY", TkqHttpHeadParse::complete},
        {"no blank line yet", kHead, TkqHttpHeadParse::incomplete},
        {"line of 8192", "GET /" + long_target + " HTTP/1.1\r\n\r\n", TkqHttpHeadParse::complete},
        {"line of 8193", "GET /a" + long_target + " HTTP/1.1\r\n\r\n", TkqHttpHeadParse::invalid},
        {"unfinished overlong line", "GET /" + std::string(9000, 'a'), TkqHttpHeadParse::invalid},
        {"64 headers", "GET / HTTP/1.1\r\n" + many + "\r\n", TkqHttpHeadParse::complete},
        {"65 headers", "GET / HTTP/1.1\r\n" + many + "Y: 1\r\n\r\n", TkqHttpHeadParse::invalid},
        {"bare LF", "GET / HTTP/1.1\nHost: a\r\n\r\n", TkqHttpHeadParse::invalid},
        {"bare CR", "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", TkqHttpHeadParse::invalid},
        {"blank before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", TkqHttpHeadParse::invalid},
        {"folded line", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", TkqHttpHeadParse::invalid},
        {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", TkqHttpHeadParse::invalid},
        {"old version", "GET / HTTP/0.9\r\n\r\n", TkqHttpHeadParse::invalid},
        {"two blanks in request line", "GET  / HTTP/1.1\r\n\r\n", TkqHttpHeadParse::invalid},
        {"control byte in target", std::string("GET /\x01 HTTP/1.1\r\n\r\n"), TkqHttpHeadParse::invalid},
        {"NUL in value", std::string("GET / HTTP/1.1\r\nA: \0\r\n\r\n", 24), TkqHttpHeadParse::invalid},
        {"leading empty line", "\r\nGET / HTTP/1.1\r\n\r\n", TkqHttpHeadParse::invalid},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_http_head(c.data).state, c.state) << c.name;
}

TEST(HttpHeadParser, KeepsRawTargetAndEveryHeader)
{
    std::string data = "POST /mcp?x=1 HTTP/1.1\r\nHost: 127.0.0.1:5\r\nhost:  other \r\n"
                       "Origin:\r\n\r\nrest";
    TkqHttpHeadParse parsed = parse_http_head(data);
    ASSERT_EQ(parsed.state, TkqHttpHeadParse::complete);
    // The head counts up to and including its blank line; the four bytes of "rest" are body and
    // stay with the caller.
    EXPECT_EQ(parsed.consumed, data.size() - 4);
    EXPECT_EQ(parsed.head.target, "/mcp?x=1");
    EXPECT_EQ(parsed.head.path(), "/mcp");
    // Names are matched without regard to case and repeats are kept apart, so a gate can notice a
    // doubled Host.
    EXPECT_EQ(parsed.head.count("HOST"), 2u);
    // Index 1 is the second Host line, in order of arrival, with the blanks around its value
    // removed.
    EXPECT_EQ(parsed.head.headers[1].second, "other");
    // A header with an empty value is found, and differs from an absent one, for which find gives
    // a null pointer. The assertion guards the dereference that follows.
    ASSERT_NE(parsed.head.find("origin"), nullptr);
    EXPECT_EQ(*parsed.head.find("origin"), "");
}

// Sizes are bare hexadecimal digits: "1a" is 1 * 16 + 10 = 26. An extension after the semicolon is
// ignored, but signs, blanks, a 0x prefix and a ninth digit are refused.
TEST(HttpHeadParser, ChunkSizes)
{
    struct Case {
        const char *line;
        bool ok;
        size_t size;
    } cases[] = {{"1a", true, 26},
                 {"0", true, 0},
                 {"FF;name=v", true, 255},
                 {"", false, 0},
                 {"g", false, 0},
                 {" 1", false, 0},
                 {"1 ", false, 0},
                 {"-1", false, 0},
                 {"123456789", false, 0},
                 {"0x10", false, 0}};
    for (const Case &c : cases) {
        // A start value that no row expects shows that the parser really writes its result, also
        // for "0". After a failure the value is not looked at.
        size_t size = 999;
        EXPECT_EQ(parse_http_chunk_size(c.line, size), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.line;
        }
    }
}

// Holds what the callbacks record. They capture the fixture, and each test keeps its server as a
// local, so the server is destroyed before the members the callbacks use.
class HttpServerTest : public ::testing::Test
{
protected:
    std::mutex mutex;
    std::vector<TkqHttpHead> gated;
    std::atomic<int> handled{0};
    std::optional<TkqHttpServerResponse> rejection;

    // Records the head before deciding, so refused requests are seen too. The rejection is read at
    // each call, which lets a test change it between requests; while it is empty, requests pass.
    TkqHttpServer::Gate gate()
    {
        return [this](const TkqHttpHead &head) {
            std::lock_guard lock(mutex);
            gated.push_back(head);
            return rejection;
        };
    }
    // The prefix tells a handled request with an empty body, answered "got:", from an answer that
    // never came from the handler.
    TkqHttpServer::Handler echo()
    {
        return [this](const TkqHttpServerRequest &request) {
            ++handled;
            TkqHttpServerResponse response;
            response.body = "got:" + request.body;
            return response;
        };
    }
};

TEST_F(HttpServerTest, AnswersRequestsByTable)
{
    TkqHttpServer server(gate(), echo());
    // Port 0 lets the system choose a free port, so test runs side by side do not collide; start
    // returns the chosen one.
    int port = server.start(0);
    ASSERT_GE(port, 1024);
    // The cap is 12 MiB, 12582912 bytes. Hexadecimal C00001 is one more, and so is 2 + BFFFFF,
    // where the second chunk alone would still fit. These bodies are not sent: the announced size
    // is enough for a 413.
    struct Case {
        const char *name;
        std::string request;
        const char *status;
        std::string body;
    } cases[] = {
        {"length body", kHead + "Content-Length: 5\r\n\r\nhello", "HTTP/1.1 200 OK", "got:hello"},
        {"no body", kHead + "\r\n", "HTTP/1.1 200 OK", "got:"},
        {"chunked body",
         kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=1\r\nlo\r\n0\r\nT: 1\r\n\r\n",
         "HTTP/1.1 200 OK",
         "got:hello"},
        {"bad chunk size",
         kHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 400 Bad Request",
         R"({"error":"invalid_request"})"},
        {"chunk without its CRLF",
         kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nhelXX0\r\n\r\n",
         "HTTP/1.1 400 Bad Request",
         R"({"error":"invalid_request"})"},
        {"chunk over the cap",
         kHead + "Transfer-Encoding: chunked\r\n\r\nC00001\r\n",
         "HTTP/1.1 413 Content Too Large",
         R"({"error":"request_too_large"})"},
        {"chunks growing over the cap",
         kHead + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\nBFFFFF\r\n",
         "HTTP/1.1 413 Content Too Large",
         R"({"error":"request_too_large"})"},
        {"length over the cap",
         kHead + "Content-Length: 12582913\r\n\r\n",
         "HTTP/1.1 413 Content Too Large",
         R"({"error":"request_too_large"})"},
        {"length not a number",
         kHead + "Content-Length: 1e3\r\n\r\n",
         "HTTP/1.1 400 Bad Request",
         R"({"error":"invalid_request"})"},
        {"length with chunked",
         kHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 400 Bad Request",
         R"({"error":"invalid_request"})"},
        {"gzip coding",
         kHead + "Transfer-Encoding: gzip\r\n\r\n",
         "HTTP/1.1 400 Bad Request",
         R"({"error":"invalid_request"})"},
        {"overlong line",
         kHead + "X: " + std::string(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 400 Bad Request",
         R"({"error":"invalid_request"})"},
        {"malformed request line", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request", R"({"error":"invalid_request"})"},
    };
    for (const Case &c : cases) {
        std::string answer = round_trip(port, c.request);
        EXPECT_EQ(status_line(answer), c.status) << c.name;
        EXPECT_EQ(body_of(answer), c.body) << c.name;
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
        EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n"), std::string::npos)
            << c.name;
    }
    // The first three rows are the well-formed ones; the others must end without reaching the
    // handler.
    EXPECT_EQ(handled, 3);
}

TEST_F(HttpServerTest, TooManyHeadersAreRefusedBeforeTheGate)
{
    TkqHttpServer server(gate(), echo());
    int port = server.start(0);
    std::string request = kHead;
    for (int i = 0; i < 70; ++i)
        request += "X-" + std::to_string(i) + ": v\r\n";
    std::string answer = round_trip(port, request + "\r\n");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    // Without a parsed head there is nothing to show the gate, so it records nothing.
    EXPECT_TRUE(gated.empty());
}

TEST_F(HttpServerTest, GateRefusesBeforeAnyBodyByte)
{
    TkqHttpServerResponse refusal;
    refusal.status = 403;
    refusal.reason = "Request rejected";
    refusal.body = R"({"error":"forbidden"})";
    // Set before the server starts, so the gate finds it from the first request on.
    rejection = refusal;
    TkqHttpServer server(gate(), echo());
    int port = server.start(0);
    // The body is announced but never sent: the answer must come anyway.
    std::string answer = round_trip(port,
                                    "POST /mcp?x=1 HTTP/1.1\r\nHost: a\r\nHost: b\r\n"
                                    "Content-Length: 1000\r\n\r\n");
    // A reason given in the response replaces the standard phrase for the status.
    EXPECT_EQ(status_line(answer), "HTTP/1.1 403 Request rejected");
    EXPECT_EQ(body_of(answer), R"({"error":"forbidden"})");
    EXPECT_EQ(handled, 0);
    ASSERT_EQ(gated.size(), 1u);
    // The gate gets the target with its query, and both Host lines, unmerged.
    EXPECT_EQ(gated[0].target, "/mcp?x=1");
    EXPECT_EQ(gated[0].count("host"), 2u);
}

TEST_F(HttpServerTest, ContinuesOnlyAfterTheGatePasses)
{
    TkqHttpServer server(gate(), echo());
    int port = server.start(0);
    int fd = connect_to(port);
    send_text(fd, kHead + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    std::string interim;
    char chunk[256];
    // The interim answer may arrive in pieces, so it is collected up to its blank line. The poll
    // turns a missing answer into a failure after ten seconds instead of a hang.
    while (interim.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0);
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        interim.append(chunk, size_t(n));
    }
    // Full equality shows that nothing but the interim answer was sent while the body was
    // outstanding.
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    send_text(fd, "ok");
    std::string answer = read_all(fd);
    ::close(fd);
    EXPECT_EQ(body_of(answer), "got:ok");

    // The empty reason makes the server use its standard phrase, "Unauthorized".
    rejection = TkqHttpServerResponse{401, "", {}, "no"};
    answer = round_trip(port, kHead + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    // The first line is already the refusal, so the client is not invited to send a body that
    // would be thrown away.
    EXPECT_EQ(status_line(answer), "HTTP/1.1 401 Unauthorized");
}

// The first client stops inside its head, the second after 3 of 10 body bytes. Both connections
// end without a single answer byte.
TEST_F(HttpServerTest, SlowClientIsDroppedAfterTheReadTimeOut)
{
    TkqHttpServer server(gate(), echo(), {.read_timeout_ms = 100});
    int port = server.start(0);
    int fd = connect_to(port);
    send_text(fd, "POST /mcp HTTP/1.1\r\nHost");
    EXPECT_EQ(read_all(fd), "");
    ::close(fd);
    fd = connect_to(port);
    send_text(fd, kHead + "Content-Length: 10\r\n\r\nabc");
    EXPECT_EQ(read_all(fd), "");
    ::close(fd);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(wait_until([&] { return server.connections() == 0; }));
}

TEST_F(HttpServerTest, TricklingClientsCannotHoldEverySlot)
{
    // All eight are seen at once only within the deadline of the first: it
    // leaves a loaded machine room to start the sixteen threads.
    TkqHttpServer server(gate(), echo(), {.read_timeout_ms = 5000, .deadline_ms = 2000, .min_rate = 1000});
    const int port = server.start(0);
    // Eight clients send a byte every 100 ms, well inside the read time-out:
    // four their head, four the body they announced.
    std::atomic<bool> done{false};
    // Declared before the threads that count in it: locals are destroyed in reverse order, so the
    // vector joins its threads while this still exists.
    std::atomic<int> cut{0};
    // Joined also when an assertion ends the test: the server cuts them.
    std::vector<std::jthread> tricklers;
    for (int i = 0; i < 8; ++i) {
        tricklers.emplace_back([&, i] {
            const int fd = connect_to(port);
            const std::string head = kHead + "Content-Length: 1000\r\n\r\n";
            // The slow header line stays at 8008 bytes, under the 8192 a line may have, and is
            // never ended, so the time limit is what cuts it and not the parser. At ten bytes a
            // second either text would take over a minute and a half.
            std::string text = i % 2 ? head + std::string(1000, 'x') : kHead + "X-Slow: " + std::string(8000, 'y');
            size_t sent = 0;
            if (i % 2) {
                send_text(fd, head);
                sent = head.size();
            }
            for (; !done && sent < text.size(); ++sent) {
                // MSG_NOSIGNAL turns writing to a connection the server has closed into an error
                // return; the SIGPIPE it would otherwise raise ends the whole test program.
                if (::send(fd, text.data() + sent, 1, MSG_NOSIGNAL) != 1) {
                    ++cut;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(fd);
        });
    }
    ASSERT_TRUE(wait_until([&] { return server.connections() == 8; }));
    // A ninth client with a whole request waits in the backlog and is served
    // once the slow ones are dropped.
    EXPECT_EQ(body_of(round_trip(port, kHead + "Content-Length: 2\r\n\r\nok")), "got:ok");
    EXPECT_TRUE(wait_until([&] { return cut == 8; })) << cut;
    done = true;
    for (std::jthread &trickler : tricklers)
        trickler.join();
    // Of nine clients the ninth alone delivered a whole request.
    EXPECT_EQ(handled, 1);
}

// Thirty pieces of 100 bytes, 30 ms apart, take at least 900 ms, three times the deadline, but run
// at up to about 3300 bytes a second, above min_rate.
TEST_F(HttpServerTest, ABodySlowerThanTheDeadlineIsReadWholeWhileItKeepsTheRate)
{
    TkqHttpServer server(gate(), echo(), {.read_timeout_ms = 5000, .deadline_ms = 300, .min_rate = 1000});
    const int port = server.start(0);
    const int fd = connect_to(port);
    send_text(fd, kHead + "Content-Length: 3000\r\n\r\n");
    for (int piece = 0; piece < 30; ++piece) {
        send_text(fd, std::string(100, 'z'));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(body_of(read_all(fd)), "got:" + std::string(3000, 'z'));
    ::close(fd);
}

TEST_F(HttpServerTest, ServesAtMostEightAtOnceAndStopWakesEveryone)
{
    TkqHttpServer server(gate(), echo());
    int port = server.start(0);
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(connect_to(port));
    ASSERT_TRUE(wait_until([&] { return server.connections() == 8; }));
    // The ninth waits in the backlog until a thread is free.
    int ninth = connect_to(port);
    send_text(ninth, kHead + "\r\n");
    // The ninth connect has succeeded because the kernel completes it in the backlog, yet it is
    // not counted until the server accepts it.
    EXPECT_EQ(server.connections(), 8);
    ::close(idle.back());
    idle.pop_back();
    EXPECT_EQ(body_of(read_all(ninth)), "got:");
    ::close(ninth);

    // Waits until the ninth has been let go, so that stop meets exactly the seven idle
    // connections.
    ASSERT_TRUE(wait_until([&] { return server.connections() == 7; }));
    server.stop();
    EXPECT_FALSE(server.active());
    // Even a connection that has sent nothing yet is told why it ends.
    for (int fd : idle) {
        EXPECT_EQ(status_line(read_all(fd)), "HTTP/1.1 503 Service Unavailable");
        ::close(fd);
    }
    // Straight back on the same port.
    EXPECT_EQ(server.start(port), port);
    EXPECT_EQ(body_of(round_trip(port, kHead + "\r\n")), "got:");
}

TEST_F(HttpServerTest, StartFailsOnAPortInUse)
{
    TkqHttpServer first(gate(), echo());
    int port = first.start(0);
    TkqHttpServer second(gate(), echo());
    EXPECT_ANY_THROW(second.start(port));
    // A failed start must not leave the server looking as if it ran.
    EXPECT_FALSE(second.active());
}

} // namespace

} // namespace http_server_test
