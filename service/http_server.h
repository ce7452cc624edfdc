#pragma once
// A small HTTP/1.1 server for the local service, on POSIX sockets. It listens
// on 127.0.0.1 only and carries one request per connection. A gate sees the
// request head (raw target, every header as received) before any body byte
// is read, so a refused request never makes us read its body.

#include "service/local_service.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Limits of the request reader.
inline constexpr size_t kHttpMaxLine = 8192;
inline constexpr size_t kHttpMaxHeaders = 64;
inline constexpr size_t kHttpMaxBody = 12582912;

struct TkqHttpHead {
    std::string method;
    std::string target; // as received, query included
    std::string version;
    // In arrival order, names and values as sent (values without the
    // surrounding blanks).
    std::vector<std::pair<std::string, std::string>> headers;

    // Headers are matched by name without regard to case.
    size_t count(std::string_view name) const;
    // The first value of that name, or null.
    const std::string *find(std::string_view name) const;
    // The part of the target before any "?".
    std::string path() const;
};

struct TkqHttpHeadParse {
    enum State { incomplete, complete, invalid };
    State state = incomplete;
    size_t consumed = 0; // bytes of the head, blank line included, when complete
    TkqHttpHead head;
};

// Parses a request head from the start of data. "incomplete" means more bytes
// are needed and none of the limits is broken yet. Pure: no I/O, no state.
TkqHttpHeadParse parse_http_head(std::string_view data);

// Reads a chunk-size line ("1a;ext=x"); returns false for anything else.
bool parse_http_chunk_size(std::string_view line, size_t &size);

struct TkqHttpServerResponse {
    int status = 200;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct TkqHttpServerRequest {
    TkqHttpHead head;
    std::string body;
};

class TkqHttpServer : public IkqServiceListener
{
public:
    // Returns a rejection to answer at once, or nothing to go on and read the
    // body. Runs on the connection's thread.
    using Gate = std::function<std::optional<TkqHttpServerResponse>(const TkqHttpHead &)>;
    // Runs on the connection's thread and may block.
    using Handler = std::function<TkqHttpServerResponse(const TkqHttpServerRequest &)>;

    struct Options {
        // The longest wait for a client's next bytes.
        int read_timeout_ms = 5000;
        int max_connections = 8;
        size_t max_body = kHttpMaxBody;
        // A client that sends or reads slowly must not hold a connection
        // slot for long: its whole request head must arrive within this
        // time, and its body, like our answer, must move at the rate below
        // on average, lagging it by at most this time.
        int deadline_ms = 5000;
        // Bytes per second.
        size_t min_rate = 65536;
    };

    TkqHttpServer(Gate gate, Handler handler);
    TkqHttpServer(Gate gate, Handler handler, Options options);
    ~TkqHttpServer() override;
    TkqHttpServer(const TkqHttpServer &) = delete;
    TkqHttpServer &operator=(const TkqHttpServer &) = delete;

    int start(int port) override;
    // Wakes the accept thread and every connection thread and joins them all;
    // a handler that is still waiting must be answered first.
    void stop() override;
    bool active() const override { return m_listen_fd >= 0; }
    int port() const { return m_port; }
    // Connection threads alive now.
    int connections() const;

    // The text a status line carries.
    static std::string reason_phrase(int status);

private:
    struct Connection {
        std::thread thread;
        int fd = -1;
        bool done = false;
    };

    void accept_loop();
    void serve(Connection *connection);
    void reap_finished(std::unique_lock<std::mutex> &lock);

    Gate m_gate;
    Handler m_handler;
    Options m_options;
    int m_listen_fd = -1;
    int m_wake_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_accept;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Connection> m_connections;
};
