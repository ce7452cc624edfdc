#pragma once
// Worker threads and the hand-back of closures to the main thread.
//
// Every window and model lives on the main thread. Work that may take long
// runs on a one-shot worker; its results come back as closures on the main
// thread's queue, one first-in first-out queue shared by every thread. The
// queue is drained by Qt's event loop, so it also runs inside modal dialogs
// and menus.

#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <functional>

using TkqClosure = std::function<void()>;

class TkqThread : public QThread
{
public:
    // Called on the main thread with the finished worker as sender, while
    // the worker waits for it to return.
    using TerminateHandler = std::function<void(TkqThread *sender)>;

    // Starts a worker that runs proc once, then has on_terminate (may be
    // empty) run on the main thread and frees itself. The returned object is
    // valid only until then.
    static TkqThread *execute_in_thread(TkqClosure proc, TerminateHandler on_terminate = {});
    // The same with a name for the worker: it names the thread and is what
    // wait_for_workers reports. Without one, a name is derived from proc.
    static TkqThread *execute_in_thread(const QString &name, TkqClosure proc, TerminateHandler on_terminate = {});

    // Waits up to timeout_ms for every worker started with execute_in_thread
    // to have ended, its termination handler and every closure it queued for
    // the main thread included; on the main thread it processes events
    // meanwhile so those hand-backs can run. Returns true when none is left;
    // otherwise still_running (may be null) receives the names of those that
    // are, so shut-down can say what it could not wait for.
    static bool wait_for_workers(int timeout_ms, QStringList *still_running = nullptr);
    // The workers started with execute_in_thread not yet ended in that sense.
    static int worker_count();

    // Queues proc for the main thread and returns at once. Never runs proc
    // before returning, also on the main thread: callers there use it to let
    // the current handler finish first.
    static void dispatch_to_main_thread(TkqClosure proc);

    // Runs proc at once on the main thread; from any other thread queues it
    // like dispatch_to_main_thread, without waiting.
    static void ensure_in_main_thread(TkqClosure proc);

    static bool is_in_main_thread();

    // Runs proc on the main thread and returns after it has run: at once on
    // the main thread, otherwise through the queue while the caller waits.
    // The wait also ends when the queue drops proc unrun (the application is
    // going away), so a worker never hangs on a loop that has stopped.
    // The main thread must never wait for a worker that is inside this call.
    static void synchronize(TkqClosure proc);

    void set_on_terminate(TerminateHandler handler) { m_on_terminate = std::move(handler); }
    // When set, the thread object deletes itself on the main thread once it
    // has finished.
    void set_free_on_terminate(bool value) { m_free_on_terminate = value; }

protected:
    TkqThread() = default;

    // The worker's job. An exception escaping it ends the job silently; the
    // termination handler still runs.
    virtual void execute() = 0;

private:
    void run() final;

    TerminateHandler m_on_terminate;
    bool m_free_on_terminate = false;
};
