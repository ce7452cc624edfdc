#pragma once
// The editor's own picture worker: image controls whose markup gives their
// size queue a request here instead of holding up the loading of a sheet;
// the worker asks the host for each picture in turn and hands it to its
// control on the main thread. Every editor owns one for its whole life.

#include "editor/editor_delegate.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QImage>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TkqImageItem;

struct TkqImageLoadingRequest {
    QString key;
    QString original_name;
    QString size;
    QPointer<TkqImageItem> control; // checked on the main thread only
};

class TkqImageLoadingThread
{
public:
    static constexpr size_t QUEUE_DEPTH = 1000;
    static constexpr int POP_TIMEOUT_MS = 2000;
    static constexpr int IDLE_SLEEP_MS = 50;
    static constexpr int PAUSE_MS = 75;

    // What the worker does instead of sleeping, and where an answer goes
    // (called on the main thread); tests replace them. Left empty, sleeps
    // wait on the worker's own wake-up (termination cuts them short) and
    // answers go to their controls.
    using Sleep = std::function<void(int ms)>;
    using Deliver = std::function<void(const TkqImageLoadingRequest &, const QImage &, int status)>;

    explicit TkqImageLoadingThread(Sleep sleep = {}, Deliver deliver = {}, int pop_timeout_ms = POP_TIMEOUT_MS);
    // Signals termination, wakes the worker and waits for it to end;
    // requests still waiting are dropped.
    ~TkqImageLoadingThread();
    TkqImageLoadingThread(const TkqImageLoadingThread &) = delete;
    TkqImageLoadingThread &operator=(const TkqImageLoadingThread &) = delete;

    void start();
    // False when the queue already holds QUEUE_DEPTH requests: the request
    // is dropped without waiting.
    bool add_request(const QString &key, const QString &original_name, const QString &size,
                     const QPointer<TkqImageItem> &control);
    void clear_requests();
    size_t waiting() const;
    // Once this returns the worker no longer uses the former delegate: a
    // call of it in flight is waited for.
    void set_delegate(std::shared_ptr<IkqEditorDelegate> delegate);

private:
    void execute();
    void sleep_ms(int ms);

    Sleep m_sleep;
    Deliver m_deliver;
    int m_pop_timeout_ms;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;      // a request came, or termination
    std::condition_variable m_call_done; // the delegate call in flight ended
    std::deque<TkqImageLoadingRequest> m_queue;
    std::shared_ptr<IkqEditorDelegate> m_delegate;
    bool m_in_call = false;
    bool m_terminated = false;
    // Answers cross to the main thread through this object; posted calls
    // for it die with it.
    std::unique_ptr<QObject> m_receiver;
    std::thread m_thread;
};
