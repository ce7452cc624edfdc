/*
 * Serves one HTTP request per connection on a loopback socket and holds the parsers for request
 * heads and chunk sizes. start() opens the port and runs accept_loop() on a thread, which gives
 * each client it accepts a thread in serve(): head, gate, body, handler, answer, close. m_mutex
 * guards the connection list, and m_changed tells the accept loop that a connection has finished.
 * stop() sets m_stopping and writes to an eventfd that wakes both the accept loop and the reads,
 * then joins the threads before it lets go of what they use.
 */
#include "service/http_server.h"

#include "library/service_error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace {

// Folds ASCII letters by hand, so the result does not depend on the locale. The length check first
// keeps the index valid in both strings.
bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool is_tchar(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // strchr also matches the terminating zero of its string, so a NUL byte would count as a token
    // character without the second test.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool is_token(std::string_view s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!is_tchar(c))
            return false;
    return true;
}

bool parse_request_line(std::string_view line, TkqHttpHead &head)
{
    size_t first = line.find(' ');
    if (first == std::string_view::npos)
        return false;
    size_t second = line.find(' ', first + 1);
    // Exactly two spaces are accepted. In "GET  / HTTP/1.1" the first two are found at 3 and 4,
    // the one before the version is a third, and the line is refused.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return false;
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    if (!is_token(method) || target.empty())
        return false;
    for (unsigned char c : target)
        if (c <= 0x20 || c >= 0x7f)
            return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    head.method = method;
    head.target = target;
    head.version = version;
    return true;
}

bool parse_header_line(std::string_view line, TkqHttpHead &head)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view name = line.substr(0, colon);
    // A blank before the colon or a folded line is refused: both have been
    // used to make two readers see different headers.
    if (!is_token(name))
        return false;
    // Only the first colon splits the line, so a value such as "localhost:80" keeps its own.
    std::string_view value = line.substr(colon + 1);
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and
    // refused as a control character, while here it passes.
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    // Repeated names are kept as separate entries in the order received; count() relies on this to
    // notice a header sent twice.
    head.headers.emplace_back(std::string(name), std::string(value));
    return true;
}

// Result of reading from a connection.
enum class Got { ok, closed, too_long };

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point deadline)
{
    // The cast drops fractions, so less than one millisecond left already counts as expired. A
    // deadline far away is cut to INT_MAX, because poll takes an int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
}

// When a transfer of bytes, begun at start at no less than rate bytes per
// second and lagging by at most grace_ms, must have moved one byte more.
Clock::time_point rate_deadline(Clock::time_point start, size_t moved, size_t rate, int grace_ms)
{
    // A rate of zero means no deadline at all, and leaving here also avoids the division by zero
    // below.
    if (rate == 0)
        return Clock::time_point::max();
    // With a rate of 1000, a grace of 5000 ms and 20000 bytes moved, the deadline is 5 s + 20 s =
    // 25 s after start.
    return start + std::chrono::milliseconds(grace_ms) + std::chrono::milliseconds(moved * 1000 / rate);
}

// Buffered reading from a connection with an idle time-out and a deadline,
// fixed or kept by a rate; stop() wakes it through the wake descriptor.
class Reader
{
public:
    Reader(int fd, int wake_fd, int timeout_ms) : m_fd(fd), m_wake(wake_fd), m_timeout(timeout_ms) {}

    // Bytes received but not yet used. Users take from the front, and whatever follows stays for
    // the next read, so body bytes that came along with the head are not lost.
    std::string buffer;

    void set_deadline(Clock::time_point deadline)
    {
        m_deadline = deadline;
        m_rate = 0;
    }
    // From now on what arrives must keep up the rate (bytes per second) on
    // average, lagging it by at most grace_ms.
    void keep_rate(size_t rate, int grace_ms)
    {
        // fill() falls back to this deadline when the rate is zero, so a zero rate leaves only the
        // idle time-out. The count starts afresh: bytes already in the buffer earn no extra time.
        m_deadline = Clock::time_point::max();
        m_start = Clock::now();
        m_received = 0;
        m_rate = rate;
        m_grace = grace_ms;
    }

    // Appends whatever arrives next; false on time-out, deadline, close,
    // error or stop.
    bool fill()
    {
        // Worked out once per call from what earlier calls received, so each arrival moves the
        // deadline of the next call and not of this one.
        const Clock::time_point deadline = m_rate ? rate_deadline(m_start, m_received, m_rate, m_grace) : m_deadline;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            const int left = ms_until(deadline);
            if (left == 0)
                return false;
            int n = ::poll(fds, 2, std::min(m_timeout, left));
            if (n < 0 && errno == EINTR)
                continue;
            // Here poll was cut short by the deadline and not by the idle time-out, so the loop
            // measures the time again. A zero with at least m_timeout left is a real idle time-out
            // and falls through to the failure below.
            if (n == 0 && left < m_timeout)
                continue; // the deadline is checked above
            // The wake descriptor is looked at before the socket is read, so a stop wins even when
            // data is waiting.
            if (n <= 0 || (fds[1].revents & POLLIN))
                return false;
            break;
        }
        char chunk[16384];
        ssize_t got;
        do
            got = ::recv(m_fd, chunk, sizeof chunk, 0);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        buffer.append(chunk, size_t(got));
        m_received += size_t(got);
        return true;
    }

    // One CRLF-terminated line of at most kHttpMaxLine characters.
    Got line(std::string &out)
    {
        for (;;) {
            size_t end = buffer.find("\r\n");
            if (end != std::string::npos) {
                if (end > kHttpMaxLine)
                    return Got::too_long;
                out.assign(buffer, 0, end);
                buffer.erase(0, end + 2);
                return Got::ok;
            }
            // A line of full length may be waiting with its CR but not yet its LF, hence the one
            // extra character before giving up.
            if (buffer.size() > kHttpMaxLine + 1)
                return Got::too_long;
            if (!fill())
                return Got::closed;
        }
    }

    // Appends to out, which lets serve() gather several chunks in one body. On failure out is
    // unchanged and the bytes received so far stay in the buffer.
    bool take(size_t count, std::string &out)
    {
        while (buffer.size() < count)
            if (!fill())
                return false;
        out.append(buffer, 0, count);
        buffer.erase(0, count);
        return true;
    }

private:
    int m_fd, m_wake, m_timeout;
    Clock::time_point m_deadline = Clock::time_point::max();
    Clock::time_point m_start;
    size_t m_received = 0;
    size_t m_rate = 0;
    int m_grace = 0;
};

// The code goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters.
std::string error_body(const char *code)
{
    return std::string("{\"error\":\"") + code + "\"}";
}

TkqHttpServerResponse plain_error(int status, const char *code)
{
    TkqHttpServerResponse response;
    response.status = status;
    response.body = error_body(code);
    response.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}};
    return response;
}

// What a client does not read within the deadline is not sent.
void send_all(int fd, const std::string &data, Clock::time_point deadline)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that could end
        // the process. MSG_DONTWAIT makes a full socket buffer return at once, so that the wait
        // happens in the poll below, where the deadline applies.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int left = ms_until(deadline);
            // After a successful or interrupted poll the send is tried again. This wait does not
            // watch the wake descriptor, so a stop does not cut an answer short, and only the
            // deadline bounds it.
            if (left == 0 || (::poll(&p, 1, left) < 0 && errno != EINTR))
                return;
            continue;
        }
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

std::string response_text(const TkqHttpServerResponse &response)
{
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + ' ' +
                       (response.reason.empty() ? TkqHttpServer::reason_phrase(response.status) : response.reason) +
                       "\r\n";
    // A response's own Content-Length and Connection are left out, because both are written below
    // from the real body size and the one-request rule; otherwise they could appear twice and
    // disagree.
    for (const auto &[name, value] : response.headers)
        if (!same_name(name, "Content-Length") && !same_name(name, "Connection"))
            text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += response.body;
    return text;
}

// After the answer: end our side and read a bounded amount of what the client
// still sends, for at most a second, so that closing does not reset the
// connection before the client has read the answer.
void finish(int fd, int wake_fd, int timeout_ms)
{
    ::shutdown(fd, SHUT_WR);
    const int linger_ms = timeout_ms < 1000 ? timeout_ms : 1000;
    Reader reader(fd, wake_fd, linger_ms);
    reader.set_deadline(Clock::now() + std::chrono::milliseconds(linger_ms));
    size_t drained = 0;
    while (drained < 1024 * 1024 && reader.fill()) {
        // The buffer is emptied after every read, so its size is just what the last read brought,
        // and memory stays small however much the client sends.
        drained += reader.buffer.size();
        reader.buffer.clear();
    }
}

// A client the stopping server will not serve still gets an answer. What
// it sends is read until it closes or the deadline passes (bounded):
// closing on unread bytes would reset the connection before the client has
// read the answer.
void refuse_while_stopping(int fd, std::chrono::steady_clock::time_point deadline)
{
    // Reads the socket directly and not through a Reader: during a stop the wake descriptor stays
    // readable, which would make every fill() fail at once.
    char chunk[16384];
    auto read_until = [&](bool wait) {
        for (size_t drained = 0; drained < 1024 * 1024;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, wait && left.count() > 0 ? int(left.count()) : 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return;
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            drained += size_t(got);
        }
    };
    // The first pass takes only what has already arrived, without waiting, so the answer goes out
    // promptly. The second, after our side is closed, waits for the client to close until the
    // deadline.
    read_until(false);
    send_all(fd, response_text(plain_error(503, "unavailable")), deadline);
    ::shutdown(fd, SHUT_WR);
    read_until(true);
}

// stop() shares one such span among all clients still in the listen queue, while in serve() each
// unanswered connection gets its own.
constexpr std::chrono::milliseconds k_stopping_linger{300};

} // namespace

size_t TkqHttpHead::count(std::string_view name) const
{
    size_t n = 0;
    for (const auto &header : headers)
        if (same_name(header.first, name))
            ++n;
    return n;
}

// Returns the first match, or null. The pointer leads into headers, so it holds only while the
// head lives and its list is not changed.
const std::string *TkqHttpHead::find(std::string_view name) const
{
    for (const auto &header : headers)
        if (same_name(header.first, name))
            return &header.second;
    return nullptr;
}

std::string TkqHttpHead::path() const
{
    // Without a question mark find gives npos, and substr then returns the whole target.
    return target.substr(0, target.find('?'));
}

// Keeps nothing between calls: serve() passes the whole buffer again after each read, and parsing
// restarts at its first byte. A state that is neither complete nor invalid asks for more data.
TkqHttpHeadParse parse_http_head(std::string_view data)
{
    TkqHttpHeadParse result;
    size_t pos = 0;
    bool first = true;
    for (;;) {
        size_t end = data.find('\n', pos);
        size_t limit = end == std::string_view::npos ? data.size() : end;
        // A bare CR or LF anywhere in the head is refused.
        size_t cr = data.find('\r', pos);
        if (cr != std::string_view::npos && cr < limit && cr + 1 != end)
            return result.state = TkqHttpHeadParse::invalid, result;
        if (end == std::string_view::npos) {
            if (data.size() - pos > kHttpMaxLine + 1)
                result.state = TkqHttpHeadParse::invalid;
            return result;
        }
        // The first test keeps the look back inside this line. With the LF at pos, end - 1 would
        // be the byte before the line, or wrap round at the very start of the data.
        if (end == pos || data[end - 1] != '\r')
            return result.state = TkqHttpHeadParse::invalid, result;
        // After "GET / HTTP/1.1" and its line end, pos is 16. For "Host: a" the LF is then at 24,
        // so the line has 24 - 1 - 16 = 7 characters and the next one starts at 25.
        std::string_view line = data.substr(pos, end - 1 - pos);
        if (line.size() > kHttpMaxLine)
            return result.state = TkqHttpHeadParse::invalid, result;
        pos = end + 1;
        if (first) {
            // An empty first line is refused here as well, since it has no spaces to split at.
            if (!parse_request_line(line, result.head))
                return result.state = TkqHttpHeadParse::invalid, result;
            first = false;
            continue;
        }
        if (line.empty()) {
            result.state = TkqHttpHeadParse::complete;
            // The count includes the blank line, so the body starts exactly at this offset.
            result.consumed = pos;
            return result;
        }
        // The limit is tested before the header is added and after the blank line is handled, so a
        // head with exactly kHttpMaxHeaders headers still completes.
        if (result.head.headers.size() >= kHttpMaxHeaders || !parse_header_line(line, result.head))
            return result.state = TkqHttpHeadParse::invalid, result;
    }
}

bool parse_http_chunk_size(std::string_view line, size_t &size)
{
    std::string_view digits = line.substr(0, line.find(';'));
    // Eight hex digits give at most FFFFFFFF, so the sum below cannot overflow even a 32-bit
    // size_t.
    if (digits.empty() || digits.size() > 8)
        return false;
    size_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // For "1a;x=1" the digits are "1a", giving 1 * 16 + 10 = 26. A blank before the semicolon
        // is not a digit and refuses the line.
        value = value * 16 + size_t(digit);
    }
    for (unsigned char c : line.substr(digits.size()))
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    // Written only on success; after a refusal the caller's value is unchanged.
    size = value;
    return true;
}

std::string TkqHttpServer::reason_phrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Unknown";
    }
}

TkqHttpServer::TkqHttpServer(Gate gate, Handler handler) : TkqHttpServer(std::move(gate), std::move(handler), Options())
{
}

TkqHttpServer::TkqHttpServer(Gate gate, Handler handler, Options options)
    : m_gate(std::move(gate)), m_handler(std::move(handler)), m_options(options)
{
}

TkqHttpServer::~TkqHttpServer()
{
    // Destroying a std::thread that is still joinable ends the process, so the threads must be
    // joined before the members go.
    stop();
}

int TkqHttpServer::start(int port)
{
    if (active())
        stop();
    // Close-on-exec: a child process must not keep our port open.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw EkqServiceError(QStringLiteral("unavailable"), 503);
    // Lets a restart take the saved port while old connections sit in
    // TIME_WAIT; never SO_REUSEPORT, which would share a port someone holds.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The range is tested before bind because the cast above has already cut the number: 65536
    // became 0, which would ask for a free port. With a real 0, getsockname fetches the port the
    // system chose.
    if (port < 0 || port > 65535 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        throw EkqServiceError(QStringLiteral("unavailable"), 503);
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fd);
        throw EkqServiceError(QStringLiteral("unavailable"), 503);
    }
    m_listen_fd = fd;
    m_wake_fd = wake;
    m_port = ntohs(address.sin_port);
    // Must be cleared before the thread starts, or after an earlier stop() the new accept loop
    // would return at once.
    m_stopping = false;
    m_accept = std::thread([this] { accept_loop(); });
    return m_port;
}

// Must not be called from the gate or the handler: they run on a connection's thread, and this
// joins those threads.
void TkqHttpServer::stop()
{
    if (!active())
        return;
    m_stopping = true;
    uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable and this one write wakes every poll on it,
    // present or later.
    [[maybe_unused]] ssize_t written = ::write(m_wake_fd, &one, sizeof one);
    m_changed.notify_all();
    // Joined first, so that no connection can be added to the list once it is taken over below.
    m_accept.join();
    // Clients still in the listen queue were waiting too.
    ::fcntl(m_listen_fd, F_SETFL, ::fcntl(m_listen_fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + k_stopping_linger;
    // The listening socket no longer blocks, so accept4 fails as soon as the queue is empty, and
    // that ends the loop.
    for (int fd; (fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
        refuse_while_stopping(fd, deadline);
        ::close(fd);
    }
    ::close(m_listen_fd);
    // The threads are joined from this local list without the lock, because serve() needs m_mutex
    // to finish and joining under it would deadlock. splice moves the list nodes without
    // relocating them, so the Connection pointers held by the threads stay valid.
    std::list<Connection> connections;
    {
        std::lock_guard lock(m_mutex);
        // The wake event ends every read. The sockets stay open both ways: a
        // handler answered just now still sends its answer, and a client
        // refused for the stop is read to its end, so closing does not reset
        // it. A send to a client that does not read ends at the send time-out.
        connections.splice(connections.end(), m_connections);
    }
    for (auto &connection : connections) {
        connection.thread.join();
        ::close(connection.fd);
    }
    ::close(m_wake_fd);
    m_listen_fd = -1;
    m_wake_fd = -1;
}

// Leaves out connections that have finished but are not yet joined, although those stay in the
// list until the accept loop or stop() clears them.
int TkqHttpServer::connections() const
{
    std::lock_guard lock(m_mutex);
    int alive = 0;
    for (const auto &connection : m_connections)
        alive += connection.done ? 0 : 1;
    return alive;
}

// The unused parameter records that the caller must hold m_mutex. Since done is set under the same
// lock, a thread seen as done here has already released it, and the join cannot deadlock.
void TkqHttpServer::reap_finished(std::unique_lock<std::mutex> &)
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        ::close(it->fd);
        it = m_connections.erase(it);
    }
}

void TkqHttpServer::accept_loop()
{
    for (;;) {
        {
            // Beyond the connection limit, clients wait in the backlog.
            std::unique_lock lock(m_mutex);
            for (;;) {
                reap_finished(lock);
                if (m_stopping || int(m_connections.size()) < m_options.max_connections)
                    break;
                // Waiting releases the mutex, which a finishing thread needs to set done. Its
                // notification brings the loop back to reap_finished(), and that frees the slot.
                m_changed.wait(lock);
            }
        }
        if (m_stopping)
            return;
        pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (m_stopping || (n > 0 && (fds[1].revents & POLLIN)))
            return;
        if (n <= 0 || !(fds[0].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Held until the thread is stored: a very fast serve() must wait for the mutex before it
        // sets done, so no entry is reaped with its thread not yet assigned. Elements of a
        // std::list do not move, so the pointer given to the thread stays good.
        std::lock_guard lock(m_mutex);
        Connection &connection = m_connections.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread([this, c = &connection] { serve(c); });
    }
}

void TkqHttpServer::serve(Connection *connection)
{
    const int fd = connection->fd;
    // Slow clients must not keep the few connection slots: the head has a
    // deadline, the body and the answer a rate to keep.
    const auto keeping_rate = [this](size_t bytes) {
        // The full size counts as already moved, so this is the deadline for the whole answer and
        // not for its next byte.
        return rate_deadline(Clock::now(), bytes, m_options.min_rate, m_options.deadline_ms);
    };
    Reader reader(fd, m_wake_fd, m_options.read_timeout_ms);
    reader.set_deadline(Clock::now() + std::chrono::milliseconds(m_options.deadline_ms));
    bool answered = false;
    auto answer = [&](const TkqHttpServerResponse &response) {
        answered = true;
        const std::string text = response_text(response);
        send_all(fd, text, keeping_rate(text.size()));
        finish(fd, m_wake_fd, m_options.read_timeout_ms);
    };
    // The lambda lets a return at any depth leave the request, while the shutdown and the done
    // mark after it still run. A return without answer() means that reading failed.
    [&] {
        TkqHttpHeadParse parsed;
        for (;;) {
            parsed = parse_http_head(reader.buffer);
            if (parsed.state == TkqHttpHeadParse::invalid)
                return answer(plain_error(400, "invalid_request"));
            if (parsed.state == TkqHttpHeadParse::complete)
                break;
            if (!reader.fill())
                return; // time-out, client gone or stopping: nobody to answer
        }
        reader.buffer.erase(0, parsed.consumed);
        TkqHttpServerRequest request;
        request.head = std::move(parsed.head);
        const TkqHttpHead &head = request.head;

        // Asked before any body is waited for, so a rejected client does not hold the connection
        // for its upload; finish() drains only a bounded part of it.
        if (m_gate) {
            if (std::optional<TkqHttpServerResponse> rejection = m_gate(head))
                return answer(*rejection);
        }

        // Framing the gate may not have judged: we read no body we cannot
        // delimit without doubt.
        const std::string *encoding = head.find("Transfer-Encoding");
        const bool chunked = encoding && !encoding->empty();
        if (head.count("Content-Length") > 1 || (chunked && head.count("Content-Length") > 0) ||
            (chunked && !same_name(*encoding, "chunked")))
            return answer(plain_error(400, "invalid_request"));
        size_t length = 0;
        if (const std::string *value = head.find("Content-Length")) {
            // Eighteen digits stay below 10^18, which fits a 64-bit size_t, so the sum below
            // cannot overflow. Longer values are refused by length alone, even if they are all
            // leading zeros.
            if (value->empty() || value->size() > 18)
                return answer(plain_error(value->size() > 18 ? 413 : 400,
                                          value->size() > 18 ? "request_too_large" : "invalid_request"));
            for (char c : *value) {
                if (c < '0' || c > '9')
                    return answer(plain_error(400, "invalid_request"));
                length = length * 10 + size_t(c - '0');
            }
            if (length > m_options.max_body)
                return answer(plain_error(413, "request_too_large"));
        }
        const std::string *expect = head.find("Expect");
        // The interim answer is sent only when a body is to come. Zero bytes give it just the
        // grace time.
        if (expect && same_name(*expect, "100-continue") && (chunked || length > 0))
            send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n", keeping_rate(0));
        // Replaces the head's fixed deadline, so a large body may take longer than the head as
        // long as it keeps arriving.
        reader.keep_rate(m_options.min_rate, m_options.deadline_ms);

        if (chunked) {
            std::string line;
            for (;;) {
                Got got = reader.line(line);
                if (got == Got::closed)
                    return;
                size_t size = 0;
                if (got == Got::too_long || !parse_http_chunk_size(line, size))
                    return answer(plain_error(400, "invalid_request"));
                // Each accepted chunk fits what was left, so the body never exceeds max_body and
                // the subtraction cannot wrap. With a limit of 100 and 60 bytes held, a chunk of
                // 40 passes and one of 41 is refused.
                if (size > m_options.max_body - request.body.size())
                    return answer(plain_error(413, "request_too_large"));
                // The last chunk has no data and no line end of its own to take: in "0", blank
                // line, the blank line is the end of the trailers read below.
                if (size == 0)
                    break;
                std::string end;
                if (!reader.take(size, request.body) || !reader.take(2, end))
                    return;
                if (end != "\r\n")
                    return answer(plain_error(400, "invalid_request"));
            }
            // Trailers are read and dropped.
            for (size_t count = 0;; ++count) {
                Got got = reader.line(line);
                if (got == Got::closed)
                    return;
                // The count starts at zero, so kHttpMaxHeaders trailers and the blank line after
                // them still pass.
                if (got == Got::too_long || count > kHttpMaxHeaders)
                    return answer(plain_error(400, "invalid_request"));
                if (line.empty())
                    break;
            }
        } else if (length > 0 && !reader.take(length, request.body)) {
            return;
        }
        // Runs on this connection's thread, so several calls can overlap and the handler must
        // allow for that. An exception that escapes it would end the process.
        answer(m_handler ? m_handler(request) : plain_error(404, "invalid_request"));
    }();
    // Only a stop earns a late answer here; a client that timed out or went away gets none.
    if (!answered && m_stopping)
        refuse_while_stopping(fd, std::chrono::steady_clock::now() + k_stopping_linger);
    // The descriptor itself is closed when the thread is joined, so that
    // stop() never shuts down a number the system gave to someone else.
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard lock(m_mutex);
    // The last use of connection: once the lock is released, the accept loop may join this thread
    // and erase the entry.
    connection->done = true;
    m_changed.notify_all();
}
