#pragma once
// Records what the message hub delivers, as a window would receive it:
// posted messages with their numbers, sent ones with their payload.

#include "core/arrays.h"
#include "core/messages.h"

#include <QtCore/QObject>

class HubLog : public QObject {
public:
    struct Posted {
        int msg;
        int wparam;
        int lparam;
        bool operator==(const Posted &other) const
        {
            return msg == other.msg && wparam == other.wparam && lparam == other.lparam;
        }
    };
    struct Sent {
        int msg;
        TkqDict userinfo;
    };

    bool event(QEvent *event) override
    {
        if (event->type() != TkqMessageEvent::event_type())
            return QObject::event(event);
        const auto *message = static_cast<TkqMessageEvent *>(event);
        if (message->userinfo())
            m_sent.append({message->msg(), *message->userinfo()});
        else
            m_posted.append({message->msg(), message->wparam(), message->lparam()});
        if (m_on_message)
            m_on_message(message->msg());
        return true;
    }

    const QList<Posted> &posted() const { return m_posted; }
    const QList<Sent> &sent() const { return m_sent; }
    // Posted and sent deliveries of msg.
    int count(int msg) const
    {
        int n = 0;
        for (const Posted &p : m_posted)
            n += p.msg == msg;
        for (const Sent &s : m_sent)
            n += s.msg == msg;
        return n;
    }
    // The payloads msg was sent with, in order.
    QList<TkqDict> payloads(int msg) const
    {
        QList<TkqDict> result;
        for (const Sent &s : m_sent) {
            if (s.msg == msg)
                result.append(s.userinfo);
        }
        return result;
    }
    void clear()
    {
        m_posted.clear();
        m_sent.clear();
    }
    // Called on every delivery, after recording it.
    void set_on_message(std::function<void(int)> handler) { m_on_message = std::move(handler); }

private:
    QList<Posted> m_posted;
    QList<Sent> m_sent;
    std::function<void(int)> m_on_message;
};
