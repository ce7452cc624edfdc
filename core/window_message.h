#pragma once
// Direct window messages: a numbered request to one window, outside the
// message hub. A sent message is handled before send_window_message returns
// and carries a result back (0 when the window does not handle it); a posted
// one arrives later from the event loop. The window handles it in event():
// a TkqWindowMessageEvent with the number, the two parameters and a result
// it may set. Main thread only.

#include <QtCore/QEvent>
#include <QtCore/QtGlobal>

class QObject;

class TkqWindowMessageEvent : public QEvent
{
public:
    static QEvent::Type event_type();

    TkqWindowMessageEvent(int msg, qint32 wparam, qint32 lparam);

    int msg() const { return m_msg; }
    qint32 wparam() const { return m_wparam; }
    qint32 lparam() const { return m_lparam; }
    qintptr result() const { return m_result; }
    void set_result(qintptr value) { m_result = value; }

private:
    int m_msg;
    qint32 m_wparam;
    qint32 m_lparam;
    qintptr m_result = 0;
};

// The window's answer; 0 for no window or when it does not handle the number.
qintptr send_window_message(QObject *window, int msg, qint32 wparam = 0, qint32 lparam = 0);
// Queued for the window; dropped when the window is gone by then.
void post_window_message(QObject *window, int msg, qint32 wparam = 0, qint32 lparam = 0);
