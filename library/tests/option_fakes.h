#pragma once
// Stand-ins for the neighbours the settings talk to: the theme registry, the
// sync scheduler's requests and a window that records hub messages.

#include "core/messages.h"
#include "core/sync_requests.h"
#include "core/tests/event_loop_wait.h"
#include "core/theme_registry.h"
#include "core/threads.h"

#include <QtCore/QObject>

// The ten keys, "light" current; announces real changes as the real one does.
class FakeThemeRegistry : public IkqThemeRegistry
{
public:
    bool is_valid_theme(const QString &key) const override { return builtin_theme_keys().contains(key); }
    QString cur_theme() const override { return cur; }
    void set_cur_theme(const QString &key) override
    {
        if (key == cur || !is_valid_theme(key))
            return;
        cur = key;
        messages().post_message(MSG_THEME_CHANGED);
    }
    void set_theme_silently(const QString &key) override
    {
        if (is_valid_theme(key))
            cur = key;
    }

    QString cur = "light";
};

class FakeSyncRequests : public IkqSyncRequests
{
public:
    void set_need_sync_settings() override { ++settings; }
    void set_need_sync_username() override { ++username; }

    int settings = 0;
    int username = 0;
};

// A window as the hub sees it: logs the numbers it receives and on which
// thread.
class MessageLog : public QObject
{
public:
    QList<int> seen;
    bool all_on_main = true;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != TkqMessageEvent::event_type())
            return QObject::event(e);
        seen << static_cast<TkqMessageEvent *>(e)->msg();
        all_on_main = all_on_main && TkqThread::is_in_main_thread();
        return true;
    }
};

// Lets queued closures run, and the messages they post arrive.
inline void drain_main_queue()
{
    for (int round = 0; round < 3; ++round) {
        bool reached = false;
        TkqThread::dispatch_to_main_thread([&] { reached = true; });
        run_events_until([&] { return reached; });
    }
}
