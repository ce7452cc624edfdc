#pragma once
// Stand-ins for the neighbours the settings talk to: the sync scheduler's
// requests and a window that records hub messages.

#include "core/messages.h"
#include "core/sync_requests.h"
#include "core/tests/event_loop_wait.h"
#include "core/threads.h"

#include <QtCore/QObject>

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
