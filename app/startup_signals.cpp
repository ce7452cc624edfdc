/*
 * Carries SIGTERM, SIGINT and SIGHUP out of signal context into Qt's event loop. The signal
 * handler writes the signal's number as one byte into a pipe; a notifier on the read end then has
 * deliver_pending drain it and call the object's handler per byte. The global descriptor joins the
 * two halves and marks the pipe as in use, so a second object made meanwhile stays inactive.
 */
#include "app/startup_signals.h"

#include <QtCore/QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler, so a lock-free atomic: nothing else is safe there.
std::atomic<int> g_end_signal_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction g_previous[std::size(kEndSignals)];

extern "C" void end_signal_handler(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved_errno = errno;
    const int fd = g_end_signal_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe drops the byte: enough of them are already waiting.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved_errno;
}

} // namespace

TkqEndSignals::TkqEndSignals(std::function<void(int signal)> handler) : m_handler(std::move(handler))
{
    int fds[2];
    // Non-blocking at both ends: the signal handler cannot stall on a full pipe, and the draining
    // loop gets an error instead of waiting once it is empty.
    if (g_end_signal_fd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read_fd = fds[0];
    m_write_fd = fds[1];
    // Set before the handlers go in, so the first signal already finds the pipe.
    g_end_signal_fd.store(m_write_fd);

    struct sigaction action {};
    action.sa_handler = end_signal_handler;
    sigemptyset(&action.sa_mask);
    // Calls the program is inside go on after the handler.
    action.sa_flags = SA_RESTART;
    std::size_t set = 0;
    for (; set < std::size(kEndSignals); ++set) {
        if (::sigaction(kEndSignals[set], &action, &g_previous[set]) != 0)
            break;
    }
    // Undoes a partial installation: if the third sigaction fails, set is 2 and entries 1 and 0
    // get their previous actions back.
    if (set < std::size(kEndSignals)) {
        while (set > 0) {
            --set;
            ::sigaction(kEndSignals[set], &g_previous[set], nullptr);
        }
        g_end_signal_fd.store(-1);
        ::close(m_read_fd);
        ::close(m_write_fd);
        m_read_fd = m_write_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_read_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { deliver_pending(); });
    m_installed = true;
}

TkqEndSignals::~TkqEndSignals()
{
    if (!m_installed)
        return;
    // The previous actions return before the descriptor is withdrawn and closed, so a later signal
    // does not write to a closed or reused number.
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &g_previous[i], nullptr);
    g_end_signal_fd.store(-1);
    delete m_notifier;
    ::close(m_read_fd);
    ::close(m_write_fd);
}

void TkqEndSignals::deliver_pending()
{
    if (!m_installed)
        return;
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(m_read_fd, numbers, sizeof numbers);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i) {
            if (m_handler)
                m_handler(numbers[i]);
        }
    }
}
