/*
 * Passes text and binary messages between endpoints of one user over Unix stream sockets, each
 * endpoint listening on a socket file in its channel's private folder. A send lists the other
 * sockets there, connects to one after another, writes a header and payload, and waits for one
 * byte that the receiver returns after its handler has run. While it waits it also polls the
 * endpoints of its own thread, so endpoints that share a thread or send to each other still get
 * served. Incoming data takes the same path through serve_listen, serve_connection and dispatch,
 * whether a notifier or a waiting send starts it. Handlers can therefore run inside a send and may
 * destroy the endpoint, which is why the serving code relies on locals or a QPointer afterwards.
 */
#include "platform/ipc.h"

#include "platform/runtime_folder.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString internal_prefix = QStringLiteral("IPCINTERNALMSG:");
const char *const create_failed = "DataCopyIPC object create failed";
constexpr quint32 kind_binary = 0;
constexpr quint32 kind_text = 1;
constexpr int header_size = 8;

// Part of the socket name, so two endpoints that one process creates at the same clock reading
// still differ; atomic because endpoints may be created on several threads.
std::atomic<quint64> endpoint_counter{0};

// Goes over the socket as raw memory in the machine's own byte order, which works because both
// ends run on the same machine. Its two 4-byte fields must add up to header_size.
struct Frame {
    quint32 kind;
    quint32 size;
};

QByteArray make_frame(quint32 kind, const QByteArray &payload)
{
    const Frame head{kind, quint32(payload.size())};
    QByteArray frame(reinterpret_cast<const char *>(&head), header_size);
    frame.append(payload);
    return frame;
}

// The path must be shorter than sun_path, so that at least one zero byte from the memset ends it;
// a path that fills the array exactly is refused.
bool fill_address(const QByteArray &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Final socket names sort by creation time: "s", 16 hex digits of the
// clock, the process and a counter. A socket is bound under "t..." and
// renamed into place once it listens.
bool is_socket_name(const QString &name)
{
    // 17 characters are the "s" and the 16 clock digits; a real name goes on with the process and
    // the counter. Sockets still under their "t" name are passed over.
    return name.size() > 17 && name.at(0) == u's';
}

QString stamp_name()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The padding to 16 digits makes text order equal time order: 255 ns gives 00000000000000ff,
    // which sorts before 0000000000000100 for 256 ns, while a bare "ff" would sort after "100".
    const quint64 ns = quint64(ts.tv_sec) * 1000000000ull + quint64(ts.tv_nsec);
    return QStringLiteral("%1-%2-%3")
        .arg(ns, 16, 16, QLatin1Char('0'))
        .arg(::getpid())
        .arg(endpoint_counter.fetch_add(1));
}

int now_ms_left(const QDeadlineTimer &deadline)
{
    // poll takes a negative timeout as waiting without limit, so the result never goes below 0.
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

QString channel_base()
{
    return private_runtime_folder(QStringLiteral("nivra-ipc"));
}

// Endpoints of each thread, which a waiting send serves.
thread_local std::vector<TkqIPC *> thread_endpoints;

} // namespace

struct TkqIPC::Impl {
    struct Connection {
        int fd = -1;
        // What has arrived of the frame so far, header included; it is kept between calls until
        // the frame is whole.
        QByteArray data;
        QSocketNotifier *notifier = nullptr;
    };

    TkqIPC *owner = nullptr;
    // The list the constructor added this endpoint to. It is remembered because thread_endpoints
    // names a different list on each thread, and the destructor must remove the entry from the
    // right one.
    std::vector<TkqIPC *> *registry = nullptr;
    QString stamp;
    QString folder;
    QString path;
    int listen_fd = -1;
    QSocketNotifier *listen_notifier = nullptr;
    std::vector<Connection> connections;

    // A QSocketNotifier needs the thread's event dispatcher. Without one no notifier is made, and
    // the endpoint is served only while a send or connection attempt on its thread waits in
    // serve_thread.
    static bool has_event_loop() { return QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr; }

    // Makes a listening socket in the channel's folder; false when it cannot.
    bool open(const QString &name)
    {
        const QString base = channel_base();
        const QString channel = channel_folder(name);
        if (!make_private_folder(base) || !make_private_folder(channel))
            return false;
        const QByteArray temp_path = QFile::encodeName(channel + QStringLiteral("/t") + stamp);
        const QByteArray final_path = QFile::encodeName(channel + QStringLiteral("/s") + stamp);
        sockaddr_un addr{};
        sockaddr_un final_addr{};
        if (!fill_address(temp_path, addr) || !fill_address(final_path, final_addr))
            return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        ::unlink(temp_path.constData());
        // The rename must come last. A peer that connects to a bound socket which does not listen
        // yet is refused, and connect_to would then delete the file as a leftover.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
            ::rename(temp_path.constData(), final_path.constData()) != 0) {
            ::unlink(temp_path.constData());
            ::close(fd);
            return false;
        }
        // The former socket goes only once the new one listens, so a failed open leaves the
        // endpoint working on its old channel. It must also happen before path changes, since
        // close() unlinks the file by that path.
        close();
        listen_fd = fd;
        folder = channel;
        path = QFile::decodeName(final_path);
        if (has_event_loop()) {
            listen_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
            QObject::connect(listen_notifier, &QSocketNotifier::activated, owner, [this] { serve_listen(); });
        }
        return true;
    }

    // Also runs during the first open, when listen_fd is still -1: it then returns before it
    // touches path, which is empty. Connections with unfinished frames are dropped without an
    // acknowledgement.
    void close()
    {
        for (Connection &c : connections)
            drop(c);
        connections.clear();
        if (listen_fd < 0)
            return;
        if (listen_notifier) {
            // A handler run from its signal may be ending this endpoint.
            listen_notifier->setEnabled(false);
            listen_notifier->deleteLater();
            listen_notifier = nullptr;
        }
        ::unlink(QFile::encodeName(path).constData());
        ::close(listen_fd);
        listen_fd = -1;
    }

    static void drop(Connection &c)
    {
        if (c.notifier) {
            // It may be the notifier whose signal is running now.
            c.notifier->setEnabled(false);
            c.notifier->deleteLater();
            c.notifier = nullptr;
        }
        ::close(c.fd);
        c.fd = -1;
    }

    void serve_listen()
    {
        for (;;) {
            // listen_fd is read anew in each round, because a handler run further down may have
            // moved this endpoint to another channel. The loop ends when no connection is waiting
            // or the descriptor is no longer valid.
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // Only our own user may talk to us.
            ucred cred{};
            socklen_t len = sizeof cred;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
                ::close(fd);
                continue;
            }
            Connection c;
            c.fd = fd;
            if (has_event_loop()) {
                c.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
                QObject::connect(c.notifier, &QSocketNotifier::activated, owner, [this, fd] { serve_connection(fd); });
            }
            connections.push_back(c);
            // The frame may have arrived already; serving it may end this
            // endpoint.
            QPointer<TkqIPC> alive(owner);
            serve_connection(fd);
            if (!alive)
                return;
        }
    }

    // Reads what has arrived; a whole frame is handled and acknowledged.
    void serve_connection(int fd)
    {
        // Looked up by descriptor, since a nested send may have served and removed this connection
        // after its readiness was reported; then there is nothing to do.
        auto it =
            std::find_if(connections.begin(), connections.end(), [fd](const Connection &c) { return c.fd == fd; });
        if (it == connections.end())
            return;
        // The reference points into the vector and holds only because no handler runs, and nothing
        // is added, before the connection is erased.
        Connection &c = *it;
        for (;;) {
            // Never asks for more than the current frame. With no data it wants 8 bytes; once a
            // header announcing 5 payload bytes is in, it wants 8 + 5 - 8 = 5, and at 0 the frame
            // is whole.
            qint64 wanted = header_size - c.data.size();
            if (c.data.size() >= header_size) {
                Frame head{};
                std::memcpy(&head, c.data.constData(), header_size);
                // Checked before any payload is read. Closing the connection without an
                // acknowledgement also ends the sender's wait.
                if (head.size > max_frame_size) {
                    drop(c);
                    connections.erase(it);
                    return;
                }
                wanted = header_size + qint64(head.size) - c.data.size();
            }
            if (wanted == 0)
                break;
            const qint64 old = c.data.size();
            // At most 1 MiB is reserved per read, so the buffer grows with the data that arrives
            // and not with the size the header claims.
            const qint64 chunk = std::min<qint64>(wanted, 1 << 20);
            c.data.resize(old + chunk);
            const ssize_t got = ::recv(fd, c.data.data() + old, size_t(chunk), 0);
            c.data.resize(old + std::max<qint64>(got, 0));
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            // 0 means the peer closed before its frame was complete. The probe in
            // OtherClientExists ends here too, without reaching a handler.
            if (got <= 0) {
                drop(c);
                connections.erase(it);
                return;
            }
        }
        Frame head{};
        std::memcpy(&head, c.data.constData(), header_size);
        const QByteArray payload = c.data.mid(header_size);
        // Out of the list before the handler runs: a send inside it must
        // not serve this connection again.
        Connection done = c;
        c.notifier = nullptr;
        connections.erase(it);
        if (done.notifier) {
            done.notifier->setEnabled(false);
            done.notifier->deleteLater();
        }
        // The handler may destroy the owner and this Impl with it, so only locals are used from
        // here on. The acknowledgement follows the handler, so a sender that receives it knows the
        // handler has returned.
        owner->dispatch(head.kind, payload);
        const char ack = 1;
        ::send(done.fd, &ack, 1, MSG_NOSIGNAL);
        ::close(done.fd);
    }

    // The descriptors a waiting send must watch for this endpoint.
    void watch(std::vector<pollfd> &fds, std::vector<std::pair<TkqIPC *, int>> &whose) const
    {
        if (listen_fd >= 0) {
            fds.push_back({listen_fd, POLLIN, 0});
            whose.push_back({owner, -1});
        }
        for (const Connection &c : connections) {
            fds.push_back({c.fd, POLLIN, 0});
            whose.push_back({owner, c.fd});
        }
    }

    // The other sockets of the channel, oldest first.
    QStringList peers(bool only_older) const
    {
        if (folder.isEmpty() || !is_private_folder(folder))
            return {};
        const QString own = QStringLiteral("s") + stamp;
        QStringList result;
        // QDir::System is needed for sockets to be listed at all; sorting by name yields the order
        // of creation.
        const QStringList names = QDir(folder).entryList(QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : names) {
            if (!is_socket_name(name) || name == own)
                continue;
            // Names compare by their clock digits, so a greater name belongs to an endpoint
            // created later.
            if (only_older && name > own)
                continue;
            result.append(folder + u'/' + name);
        }
        return result;
    }

    // A connected socket to the peer, or -1. A socket that refuses is left
    // over from an endpoint that is gone, and is removed.
    static int connect_to(const QString &peer, const QDeadlineTimer &deadline)
    {
        const QByteArray path = QFile::encodeName(peer);
        sockaddr_un addr{};
        if (!fill_address(path, addr))
            return -1;
        for (;;) {
            // Each attempt uses a fresh socket, as the failed one has been closed.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return -1;
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                return fd;
            const int error = errno;
            ::close(fd);
            if (error == ECONNREFUSED) {
                struct stat st {};
                if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
                    ::unlink(path.constData());
                return -1;
            }
            // A full queue: the receiver is busy, perhaps on this very thread.
            if (error != EAGAIN || deadline.hasExpired())
                return -1;
            // Waits at most 5 ms before the next attempt and serves this thread's endpoints
            // meanwhile. If the full queue belongs to one of them, this is what empties it.
            serve_thread(std::min(now_ms_left(deadline), 5), -1, 0);
        }
    }

    // Waits up to timeout_ms for the extra descriptor (when given) or for
    // this thread's endpoints; serves one endpoint that is ready. Returns the
    // extra descriptor's revents, 0 otherwise.
    static short serve_thread(int timeout_ms, int extra_fd, short extra_events)
    {
        // Descriptors and their endpoints are kept at matching indexes, with the extra descriptor
        // at index 0 when given. A second value of -1 in whose marks a listening socket.
        std::vector<pollfd> fds;
        std::vector<std::pair<TkqIPC *, int>> whose;
        if (extra_fd >= 0) {
            fds.push_back({extra_fd, extra_events, 0});
            whose.push_back({nullptr, -1});
        }
        for (TkqIPC *endpoint : thread_endpoints)
            endpoint->m_impl->watch(fds, whose);
        if (::poll(fds.data(), nfds_t(fds.size()), timeout_ms) <= 0)
            return 0;
        const size_t first = extra_fd >= 0 ? 1 : 0;
        for (size_t i = first; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            TkqIPC *endpoint = whose[i].first;
            // An earlier handler in this wait may have ended it.
            if (std::find(thread_endpoints.begin(), thread_endpoints.end(), endpoint) == thread_endpoints.end())
                break;
            if (whose[i].second < 0)
                endpoint->m_impl->serve_listen();
            else
                endpoint->m_impl->serve_connection(whose[i].second);
            // Only one endpoint is served per call, because its handler may have changed the
            // connections that fds was built from. The callers loop and build the list again.
            break;
        }
        return extra_fd >= 0 ? fds[0].revents : short(0);
    }

    // Sends the frame to one peer and waits for its acknowledgement.
    static void deliver(const QString &peer, const QByteArray &frame, int timeout_ms)
    {
        // The time limit covers connecting, writing and waiting for the acknowledgement together.
        // Failure is not reported to the caller.
        const QDeadlineTimer deadline(timeout_ms);
        const int fd = connect_to(peer, deadline);
        if (fd < 0)
            return;
        qint64 sent = 0;
        while (!deadline.hasExpired()) {
            const bool writing = sent < frame.size();
            // Waits for room until the whole frame is written, then for the reply. 0 can mean that
            // only an endpoint of this thread was served, so the loop goes on until the deadline.
            const short revents = serve_thread(now_ms_left(deadline), fd, writing ? POLLOUT : POLLIN);
            if (revents == 0)
                continue;
            if (writing) {
                const ssize_t n =
                    ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    sent += n;
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    break;
                continue;
            }
            char ack = 0;
            const ssize_t n = ::recv(fd, &ack, 1, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            // Ends on the acknowledgement, on a peer that closed without one, and on an error
            // alike; the byte's value is not looked at.
            break;
        }
        ::close(fd);
    }
};

TkqIPC::TkqIPC(QObject *owner)
    : QObject(owner), m_Name(QStringLiteral("ssSimpleIPC_IPCName")), m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
    // Set before open, which builds the file names from it. It stays the same when the channel
    // changes, so the endpoint keeps its age among its peers.
    m_impl->stamp = stamp_name();
    if (!m_impl->open(m_Name))
        throw EkqIPCError(create_failed);
    m_impl->registry = &thread_endpoints;
    // Registered only after open has succeeded: the destructor does not run when the constructor
    // throws, and the list would keep a dangling pointer.
    thread_endpoints.push_back(this);
}

TkqIPC::~TkqIPC()
{
    if (m_impl->registry) {
        auto &list = *m_impl->registry;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    m_impl->close();
}

// Each channel name maps to one folder directly under the base: "a/b" becomes "a%2Fb" and ".."
// becomes "%2E%2E", so no name can lead out of it.
QString TkqIPC::channel_folder(const QString &name)
{
    // Dots are encoded too, so "." and ".." stay ordinary names; the empty
    // name gets one no encoding produces.
    const QByteArray encoded = QUrl::toPercentEncoding(name, QByteArray(), QByteArray("."));
    return channel_base() + u'/' + (encoded.isEmpty() ? QStringLiteral("%") : QString::fromLatin1(encoded));
}

void TkqIPC::SetIPCName(const QString &value)
{
    if (value == m_Name)
        return;
    // When this throws, m_Name and the old socket are unchanged.
    if (!m_impl->open(value))
        throw EkqIPCError(create_failed);
    m_Name = value;
}

QString TkqIPC::socket_path() const
{
    return m_impl->path;
}

void TkqIPC::send_frame(quint32 kind, const QByteArray &payload, bool only_older)
{
    if (payload.size() > max_frame_size)
        return;
    const QByteArray frame = make_frame(kind, payload);
    const int timeout = m_send_timeout_ms;
    // The peer list, frame and timeout are locals and deliver is static, so the loop does not need
    // this object if a handler run during a wait destroys it. The timeout applies to each peer:
    // three silent peers can take three times as long.
    for (const QString &peer : m_impl->peers(only_older))
        Impl::deliver(peer, frame, timeout);
}

void TkqIPC::SendTextMessage(const QString &str_send)
{
    // Raw UTF-16 code units: lone surrogates and zero units arrive as sent.
    const QByteArray units(reinterpret_cast<const char *>(str_send.utf16()), str_send.size() * 2);
    send_frame(kind_text, units, false);
}

void TkqIPC::SendBinMessage(const void *buffer, qint32 buf_size)
{
    // QByteArray takes a negative size as a request to measure up to a zero byte, so it is refused
    // here. A null buffer is accepted with size 0 and sends an empty message.
    if (buf_size < 0 || (buf_size > 0 && !buffer))
        return;
    send_frame(kind_binary, QByteArray(static_cast<const char *>(buffer), buf_size), true);
}

// The id travels as the frame kind, so it must be above 100 as unsigned to reach DoGetTextMessage.
// Peers answer from inside their handler, before they acknowledge, so an answer is stored in
// m_LastRecv while send_frame still waits. With several answers the last one stays.
void TkqIPC::GetTextMessage(qint32 id, QString &str_msg_buf)
{
    send_frame(quint32(id), QByteArray(), false);
    str_msg_buf = m_LastRecv;
    m_LastRecv.clear();
}

bool TkqIPC::OtherClientExists()
{
    for (const QString &peer : m_impl->peers(false)) {
        // A connection succeeds as soon as the peer's socket queues it, even if the peer's thread
        // is busy. Sockets left behind refuse, and connect_to removes them.
        const int fd = Impl::connect_to(peer, QDeadlineTimer(m_send_timeout_ms));
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

// Kinds 2 to 100 are ignored, though still acknowledged. Text is counted in 2-byte units, so an
// odd last byte is left out: 5 bytes give 2 units.
void TkqIPC::dispatch(quint32 kind, const QByteArray &payload)
{
    if (kind == kind_binary)
        DoBinMessage(payload.constData(), qint32(payload.size()));
    else if (kind == kind_text)
        DoTextMessage(QString(reinterpret_cast<const QChar *>(payload.constData()), payload.size() / 2));
    else if (kind > 100)
        DoGetTextMessage(kind);
}

void TkqIPC::DoTextMessage(const QString &text)
{
    // An answer to GetTextMessage is stored without its prefix and does not reach the text
    // handler.
    if (text.startsWith(internal_prefix)) {
        m_LastRecv = text.mid(internal_prefix.size());
        return;
    }
    if (m_OnTextMsgRecieved)
        m_OnTextMsgRecieved(this, text);
}

void TkqIPC::DoBinMessage(const void *buffer, qint32 size)
{
    if (m_OnBinMsgRecieved)
        m_OnBinMsgRecieved(this, buffer, size);
}

void TkqIPC::DoGetTextMessage(quint32 id)
{
    if (!m_OnGetTextMsg)
        return;
    QString answer;
    m_OnGetTextMsg(this, qint32(id), answer);
    // The answer goes to every other endpoint on the channel, not just to the one that asked. It
    // is sent even when the handler leaves it empty.
    SendTextMessage(internal_prefix + answer);
}

#include "moc_ipc.cpp"
