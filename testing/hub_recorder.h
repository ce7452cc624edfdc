#pragma once
// Records what the message hub delivers to a window: every delivery in order,
// posted ones with their numbers, sent ones with their payload, and whether
// each arrived on the main thread.

#include "core/arrays.h"
#include "core/messages.h"
#include "core/threads.h"

#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>
#include <utility>

class HubRecorder : public QObject
{
public:
    // One delivery; userinfo stays empty for a posted message.
    struct Message {
        int msg = 0;
        qint32 wparam = 0;
        qint32 lparam = 0;
        bool sent = false;
        TkqDict userinfo;
    };
    // A posted message, compared as a whole.
    struct Posted {
        int msg;
        int wparam;
        int lparam;
        bool operator==(const Posted &other) const = default;
    };

    // A fixture usually registers its recorder itself, around the hub's own
    // set-up; a recorder local to one test can register for its lifetime.
    enum Registration { kUnregistered, kRegisterWithHub };

    explicit HubRecorder(Registration registration = kUnregistered) : m_registered(registration == kRegisterWithHub)
    {
        if (m_registered)
            messages().add_observer(this);
    }
    ~HubRecorder() override
    {
        if (m_registered)
            messages().remove_observer(this);
    }

    const QList<Message> &received() const { return m_received; }

    QList<Posted> posted() const
    {
        QList<Posted> result;
        for (const Message &m : m_received) {
            if (!m.sent)
                result.append({m.msg, m.wparam, m.lparam});
        }
        return result;
    }

    // The numbers of every delivery, posted or sent, in order.
    QList<int> numbers() const
    {
        QList<int> result;
        for (const Message &m : m_received)
            result.append(m.msg);
        return result;
    }

    // Posted and sent deliveries of msg.
    int count(int msg) const
    {
        int n = 0;
        for (const Message &m : m_received)
            n += m.msg == msg ? 1 : 0;
        return n;
    }

    // The payloads msg was sent with, in order.
    QList<TkqDict> payloads(int msg) const
    {
        QList<TkqDict> result;
        for (const Message &m : m_received) {
            if (m.sent && m.msg == msg)
                result.append(m.userinfo);
        }
        return result;
    }

    // Since construction: clear() does not forget a delivery on another thread.
    bool all_on_main() const { return m_all_on_main; }

    void clear() { m_received.clear(); }

    // Called on every delivery, after recording it; the payload is readable
    // only during the call.
    void set_on_message(std::function<void(const TkqMessageEvent &)> handler) { m_on_message = std::move(handler); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != TkqMessageEvent::event_type())
            return QObject::event(event);
        const auto *message = static_cast<TkqMessageEvent *>(event);
        Message m;
        m.msg = message->msg();
        m.wparam = message->wparam();
        m.lparam = message->lparam();
        m.sent = message->userinfo() || message->userlist();
        if (message->userinfo())
            m.userinfo = *message->userinfo();
        m_received.append(m);
        m_all_on_main = m_all_on_main && TkqThread::is_in_main_thread();
        if (m_on_message)
            m_on_message(*message);
        return true;
    }

private:
    bool m_registered;
    QList<Message> m_received;
    bool m_all_on_main = true;
    std::function<void(const TkqMessageEvent &)> m_on_message;
};
