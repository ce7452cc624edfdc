#pragma once
// Keys typed while a modal dialog is on its way. The dialog blocks the
// window under it as soon as it shows, but the window manager hands it the
// keyboard a moment later, and the toolkit drops every key that reaches
// the blocked window meanwhile, before any event filter sees it (a quick
// typist's keys after F7 while the spelling dialog gathers suggestions).
// On X11 such keys are kept as the server sent them and sent again, in
// order, once the window that has the keyboard is no longer blocked, so
// that the key keeper and the dialog get them as typed. Elsewhere nothing
// is done. Main thread only.

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QObject>

#include <array>
#include <deque>

class QTimer;

class TkqBlockedKeys : public QObject, public QAbstractNativeEventFilter
{
public:
    // How long keys wait for the dialog at most; then they are dropped, as
    // the toolkit would have dropped them.
    static constexpr int kKeepMs = 5000;

    TkqBlockedKeys();
    ~TkqBlockedKeys() override;

    // Once the application exists; again does nothing.
    void install();
    bool keeping() const { return !m_kept.empty(); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    void send_on();

    bool m_installed = false;
    std::deque<std::array<char, 32>> m_kept;
    // Keys sent again and not yet back from the server: later keys go
    // behind them.
    int m_in_flight = 0;
    QTimer *m_timer = nullptr;
    qint64 m_kept_since = 0;
};

TkqBlockedKeys &blocked_keys();
