/*
 * Holds back X11 key events that a modal window would keep from their target, and sends them on
 * once that target is free. The native event filter copies such keys into a queue; send_on, run by
 * the filter and by a timer, resends the queue through the X server or drops it after kKeepMs.
 * Resent keys pass through the same filter again, and a count of those still under way keeps newer
 * keys from overtaking them.
 */
#include "ui/blocked_keys.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace {

xcb_connection_t *blocked_keys_connection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The top-level window the toolkit gives a key to: the one with the
// keyboard, else the one the server sent it to.
QWindow *key_window(xcb_window_t sent_to)
{
    QWindow *to = QGuiApplication::focusWindow();
    // handle() is tested first because winId() would create a native window where none exists yet.
    if (!to)
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (w->handle() && xcb_window_t(w->winId()) == sent_to)
                to = w;
    while (to && to->parent())
        to = to->parent();
    return to;
}

// Whether a modal window keeps keys from window, as the toolkit decides it.
bool blocked(QWindow *window)
{
    QWindow *modal = QGuiApplication::modalWindow();
    if (!modal || !window || window == modal)
        return false;
    // A window opened from the modal one, directly or through others, stays usable.
    for (QWindow *w = window->transientParent(); w; w = w->transientParent())
        if (w == modal)
            return false;
    if (modal->modality() != Qt::WindowModal)
        return true;
    // A window-modal dialog blocks only the windows it descends from; other top-level windows
    // still get keys.
    for (QWindow *w = modal->transientParent(); w; w = w->transientParent())
        if (w == window)
            return true;
    return false;
}

} // namespace

TkqBlockedKeys::TkqBlockedKeys() : m_timer(new QTimer(this))
{
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, [this] { send_on(); });
}

TkqBlockedKeys::~TkqBlockedKeys()
{
    if (m_installed && qApp)
        qApp->removeNativeEventFilter(this);
}

void TkqBlockedKeys::install()
{
    if (m_installed || !blocked_keys_connection())
        return;
    m_installed = true;
    qApp->installNativeEventFilter(this);
}

bool TkqBlockedKeys::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    if (type != "xcb_generic_event_t" || !message)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Sent again by us (the server marks what a client sent).
    const bool back = (event->response_type & 0x80) && m_in_flight > 0;
    if (back)
        --m_in_flight;
    // Besides blocked keys, this keeps any key that would jump the queue. If A was resent but has
    // not come back when B is typed, B is queued and resent too, so it arrives after A.
    const bool keep = blocked(key_window(key->event)) || !m_kept.empty() || (!back && m_in_flight > 0);
    if (!keep)
        return false;
    std::array<char, 32> raw{};
    // The message is only valid during this call, hence the copy; 32 bytes is the size
    // xcb_send_event reads.
    std::memcpy(raw.data(), key, sizeof(xcb_key_press_event_t));
    // The time of the oldest key; later keys do not extend the wait.
    if (m_kept.empty())
        m_kept_since = QDateTime::currentMSecsSinceEpoch();
    m_kept.push_back(raw);
    send_on();
    return true;
}

void TkqBlockedKeys::send_on()
{
    if (m_kept.empty()) {
        m_timer->stop();
        return;
    }
    QWindow *to = key_window(reinterpret_cast<const xcb_key_press_event_t *>(m_kept.front().data())->event);
    if (blocked(to) || !to || !to->handle()) {
        // The whole queue expires together, while a shorter wait is polled every 10 ms.
        if (QDateTime::currentMSecsSinceEpoch() - m_kept_since > kKeepMs) {
            m_kept.clear();
            m_timer->stop();
        } else if (!m_timer->isActive()) {
            m_timer->start();
        }
        return;
    }
    m_timer->stop();
    xcb_connection_t *connection = blocked_keys_connection();
    if (!connection) {
        m_kept.clear();
        return;
    }
    const auto window = xcb_window_t(to->winId());
    for (std::array<char, 32> &raw : m_kept) {
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(raw.data());
        const bool press = (key->response_type & 0x7f) == XCB_KEY_PRESS;
        // The key goes to the window that has the focus now, which may differ from the one it was
        // typed into.
        key->event = window;
        key->response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        xcb_send_event(
            connection, 0, window, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, raw.data());
        ++m_in_flight;
    }
    m_kept.clear();
    // xcb buffers requests, so without the flush the keys could sit unsent.
    xcb_flush(connection);
}

TkqBlockedKeys &blocked_keys()
{
    static auto *keys = new TkqBlockedKeys;
    return *keys;
}
