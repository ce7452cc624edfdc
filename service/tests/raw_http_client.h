#pragma once
// A plain-socket HTTP client for loopback tests: it sends exactly the bytes
// it is given, so tests can send what ordinary clients never would.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace raw_http {

inline int connect_to(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    return fd;
}

inline void send_text(int fd, const std::string &text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

// Everything the server sends until it closes, or until nothing came for
// bound_ms.
inline std::string read_all(int fd, int bound_ms = 10000)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, bound_ms) <= 0)
            return text + "<no close>";
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return text;
        text.append(chunk, size_t(n));
    }
}

inline std::string round_trip(int port, const std::string &request, int bound_ms = 10000)
{
    int fd = connect_to(port);
    send_text(fd, request);
    std::string answer = read_all(fd, bound_ms);
    ::close(fd);
    return answer;
}

inline std::string status_line(const std::string &answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

inline std::string body_of(const std::string &answer)
{
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// The value of the first header of that name (exact case), or "<none>".
inline std::string header_of(const std::string &answer, const std::string &name)
{
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "<none>";
    const size_t start = at + 4 + name.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

} // namespace raw_http
