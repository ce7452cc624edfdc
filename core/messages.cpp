#include "core/messages.h"

#include "core/singleton_holder.h"

#include "core/threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

namespace {

// Never freed: an observer freed during the program's exit (a window the
// navigation manager still holds when the display is lost) removes itself
// after the other globals are gone.
TkqSingletonHolder<TkqMessages> &g_messages_instance = *new TkqSingletonHolder<TkqMessages>;

} // namespace

QEvent::Type TkqMessageEvent::event_type()
{
    static const auto id = static_cast<QEvent::Type>(QEvent::registerEventType());
    return id;
}

TkqMessageEvent::TkqMessageEvent(int msg, qint32 wparam, qint32 lparam, const TkqDict *userinfo,
                                 const QVariantList *userlist)
    : QEvent(event_type()), m_msg(msg), m_wparam(wparam), m_lparam(lparam), m_userinfo(userinfo), m_userlist(userlist)
{
}

TkqMessages &messages()
{
    return g_messages_instance.get([] { return std::shared_ptr<TkqMessages>(new TkqMessages); });
}

void TkqMessages::destroy_instance()
{
    g_messages_instance.reset();
}

void TkqMessages::add_observer(QObject *observer)
{
    std::lock_guard lock(m_lock);
    m_observers.append(QPointer<QObject>(observer));
}

void TkqMessages::remove_observer(QObject *observer)
{
    std::lock_guard lock(m_lock);
    for (qsizetype i = 0; i < m_observers.size(); ++i) {
        if (m_observers[i].data() == observer) {
            m_observers.removeAt(i);
            return;
        }
    }
}

QList<QPointer<QObject>> TkqMessages::observers_copy() const
{
    std::lock_guard lock(m_lock);
    return m_observers;
}

void TkqMessages::post_message(int msg)
{
    post_message(msg, 0, 0);
}

void TkqMessages::post_message(int msg, qint32 wparam, qint32 lparam)
{
    // One queued delivery per observer, as separate posted messages would be.
    // The observers are only touched on the main thread, where they live and
    // die.
    std::weak_ptr<TkqMessages> weak = weak_from_this();
    for (const QPointer<QObject> &observer : observers_copy()) {
        TkqThread::dispatch_to_main_thread([weak, observer, msg, wparam, lparam] {
            if (auto self = weak.lock()) {
                TkqMessageEvent event(msg, wparam, lparam);
                self->deliver(observer, event);
            }
        });
    }
}

void TkqMessages::post_message(int msg, const TkqDict &userinfo)
{
    send(msg, &userinfo, nullptr);
}

void TkqMessages::post_message(int msg, const QVariantList &userlist)
{
    send(msg, nullptr, &userlist);
}

void TkqMessages::send(int msg, const TkqDict *userinfo, const QVariantList *userlist)
{
    const QList<QPointer<QObject>> observers = observers_copy();
    std::weak_ptr<TkqMessages> weak = weak_from_this();
    // Deliveries only ever happen on the main thread, so sends from several
    // threads run one after the other; the caller's payload outlives the wait.
    TkqThread::synchronize([&] {
        auto self = weak.lock();
        if (!self)
            return;
        for (const QPointer<QObject> &observer : observers) {
            TkqMessageEvent event(msg, 0, 0, userinfo, userlist);
            self->deliver(observer, event);
        }
    });
}

void TkqMessages::deliver(const QPointer<QObject> &observer, TkqMessageEvent &event)
{
    QObject *target = observer.data();
    if (!target)
        return; // the window is gone: the message is lost
    // A handler may send another message; its receivers see that payload,
    // and this one is back in place when it returns.
    struct Current {
        Current(TkqMessages &hub, const TkqMessageEvent &event)
            : hub(hub), info(hub.m_cur_userinfo), list(hub.m_cur_userlist)
        {
            hub.m_cur_userinfo = event.userinfo();
            hub.m_cur_userlist = event.userlist();
        }
        ~Current()
        {
            hub.m_cur_userinfo = info;
            hub.m_cur_userlist = list;
        }
        TkqMessages &hub;
        const TkqDict *info;
        const QVariantList *list;
    } current(*this, event);
    QCoreApplication::sendEvent(target, &event);
}

const TkqDict *TkqMessages::userinfo() const
{
    return TkqThread::is_in_main_thread() ? m_cur_userinfo : nullptr;
}

const QVariantList *TkqMessages::userlist() const
{
    return TkqThread::is_in_main_thread() ? m_cur_userlist : nullptr;
}
