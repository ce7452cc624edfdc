#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 with a free port, running on its
// own thread for the life of the object. Tests add their handlers before
// start().

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

class LocalHttpServer
{
public:
    LocalHttpServer();
    // HTTPS with the certificate and key (the server keeps its own
    // references).
    LocalHttpServer(X509 *cert, EVP_PKEY *key);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    httplib::Server &server() { return *m_server; }
    // Binds to a free loopback port and serves until destruction; with a
    // preferred port, that one while no one else listens on it.
    void start(int preferred_port = 0);
    // Stops serving; the destructor does it otherwise.
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or "https://…") followed by the path.
    std::string url(const std::string &path) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    std::thread m_thread;
    int m_port = 0;
};
