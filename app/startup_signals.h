#pragma once
// The signals through which a session's end reaches the program: SIGTERM,
// SIGINT and SIGHUP. The handler only writes the signal's number into a
// pipe; a socket notifier reads it on the main thread, where the program
// can close its window in order. One object at a time; it restores the
// handlers it replaced when it goes.

#include <QtCore/QObject>

#include <functional>

class QSocketNotifier;

class TkqEndSignals final : public QObject
{
public:
    // handler runs on the main thread, once per signal received.
    explicit TkqEndSignals(std::function<void(int signal)> handler);
    ~TkqEndSignals() override;
    TkqEndSignals(const TkqEndSignals &) = delete;
    TkqEndSignals &operator=(const TkqEndSignals &) = delete;

    // False when the pipe or a handler could not be set up; the signals
    // then keep their earlier handling.
    bool installed() const { return m_installed; }
    // Reports the signals that arrived and are not yet reported, now: for
    // one that came before the event loop runs.
    void deliver_pending();

private:
    std::function<void(int)> m_handler;
    int m_read_fd = -1;
    int m_write_fd = -1;
    bool m_installed = false;
    QSocketNotifier *m_notifier = nullptr;
};
