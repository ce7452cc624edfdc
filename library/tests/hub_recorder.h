/*
 * An observer that registers with the hub for as long as it lives and keeps each message delivered
 * to it, in order of arrival, for a test to count or inspect; other events pass on to QObject.
 */
#pragma once
// Records the hub messages a window would receive.

#include "core/messages.h"

#include <QtCore/QObject>

struct RecordedMessage {
    int msg = 0;
    TkqDict info;
};

class HubRecorder : public QObject
{
  public:
    HubRecorder() { messages().add_observer(this); }
    ~HubRecorder() override { messages().remove_observer(this); }

    QList<RecordedMessage> seen;

    int count(int msg) const
    {
        int n = 0;
        for (const RecordedMessage &m : seen)
            n += m.msg == msg ? 1 : 0;
        return n;
    }

  protected:
    bool event(QEvent *e) override
    {
        if (e->type() != TkqMessageEvent::event_type())
            return QObject::event(e);
        const auto *m = static_cast<TkqMessageEvent *>(e);
        // A message without a payload is kept with an empty dictionary.
        seen.append(RecordedMessage{m->msg(), m->userinfo() ? *m->userinfo() : TkqDict()});
        return true;
    }
};
