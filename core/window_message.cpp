/*
 * Wraps a numbered request in one custom Qt event, sent from the stack or posted from the heap.
 */
#include "core/window_message.h"

#include <QtCore/QCoreApplication>

QEvent::Type TkqWindowMessageEvent::event_type()
{
    // Registered once: a second registerEventType call would yield a different number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TkqWindowMessageEvent::TkqWindowMessageEvent(int msg, qint32 wparam, qint32 lparam)
    : QEvent(event_type()), m_msg(msg), m_wparam(wparam), m_lparam(lparam)
{
}

qintptr send_window_message(QObject *window, int msg, qint32 wparam, qint32 lparam)
{
    if (!window)
        return 0;
    TkqWindowMessageEvent event(msg, wparam, lparam);
    QCoreApplication::sendEvent(window, &event);
    return event.result();
}

void post_window_message(QObject *window, int msg, qint32 wparam, qint32 lparam)
{
    // postEvent takes ownership and deletes the event, hence the heap.
    if (window)
        QCoreApplication::postEvent(window, new TkqWindowMessageEvent(msg, wparam, lparam));
}
