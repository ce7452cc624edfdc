#include "testing/local_http_server.h"

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

LocalHttpServer::LocalHttpServer() : m_server(std::make_unique<httplib::Server>()) {}

LocalHttpServer::LocalHttpServer(X509 *cert, EVP_PKEY *key)
    : m_server(std::make_unique<httplib::SSLServer>(cert, key)), m_tls(true)
{
    if (!m_server->is_valid())
        throw std::runtime_error("cannot set up the loopback TLS server");
}

LocalHttpServer::~LocalHttpServer()
{
    stop();
}

void LocalHttpServer::stop()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LocalHttpServer::start(int preferred_port)
{
    m_port = 0;
    // The library's default shares a port with any other listener of this
    // user: a kept port must be refused while another server holds it.
    // Reusing the address binds past connections of an ended run that
    // linger; they must have been made with it too, so every server sets it.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (preferred_port > 0 && m_server->bind_to_port("127.0.0.1", preferred_port))
        m_port = preferred_port;
    if (m_port <= 0)
        m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("loopback server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string LocalHttpServer::url(const std::string &path) const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}
