#pragma once
// A real HTTP server on 127.0.0.1 with a free port, running on its own thread
// for the life of the object. Tests add their handlers before start().

#include <httplib.h>

#include <string>
#include <thread>

class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    httplib::Server &server() { return m_server; }
    // Binds to a free loopback port and serves until destruction.
    void start();
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string &path) const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};
