#include "core/threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QSemaphore>
#include <QtCore/QtGlobal>

#include <cxxabi.h>

#include <exception>
#include <memory>

namespace {

class ClosureEvent : public QEvent
{
public:
    static QEvent::Type type_id()
    {
        static const auto id = static_cast<QEvent::Type>(QEvent::registerEventType());
        return id;
    }

    explicit ClosureEvent(TkqClosure proc) : QEvent(type_id()), m_proc(std::move(proc)) {}

    TkqClosure take() { return std::move(m_proc); }

private:
    TkqClosure m_proc;
};

// Receives the queued closures on the main thread. Qt delivers posted events
// in the order they were posted, from every nested event loop as well.
class MainQueue : public QObject
{
protected:
    bool event(QEvent *e) override
    {
        if (e->type() != ClosureEvent::type_id())
            return QObject::event(e);
        // Moved out so that the captures die as soon as the closure has run.
        TkqClosure proc = static_cast<ClosureEvent *>(e)->take();
        // An exception must not unwind through Qt's event dispatch.
        try {
            if (proc)
                proc();
        } catch (const std::exception &err) {
            qWarning("Unhandled exception in a main-thread closure: %s", err.what());
        } catch (...) {
            qWarning("Unhandled exception in a main-thread closure");
        }
        return true;
    }
};

QThread *main_thread()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        qFatal("The main-thread queue needs a QCoreApplication");
    return app->thread();
}

MainQueue *main_queue()
{
    static MainQueue *const queue = [] {
        // Deliberately never freed: closures may still be queued while the
        // program shuts down.
        auto *q = new MainQueue;
        if (q->thread() != main_thread())
            q->moveToThread(main_thread());
        return q;
    }();
    return queue;
}

class ClosureThread : public TkqThread
{
public:
    explicit ClosureThread(TkqClosure proc) : m_proc(std::move(proc)) {}

protected:
    void execute() override
    {
        // Captures are released on the worker, as soon as the job is done.
        TkqClosure proc = std::move(m_proc);
        proc();
    }

private:
    TkqClosure m_proc;
};

} // namespace

TkqThread *TkqThread::execute_in_thread(TkqClosure proc, TerminateHandler on_terminate)
{
    auto *thread = new ClosureThread(std::move(proc));
    // The object is deleted on the main thread, so it must belong there.
    if (thread->thread() != main_thread())
        thread->moveToThread(main_thread());
    thread->set_on_terminate(std::move(on_terminate));
    thread->set_free_on_terminate(true);
    thread->start();
    return thread;
}

void TkqThread::dispatch_to_main_thread(TkqClosure proc)
{
    QCoreApplication::postEvent(main_queue(), new ClosureEvent(std::move(proc)));
}

void TkqThread::ensure_in_main_thread(TkqClosure proc)
{
    if (is_in_main_thread())
        proc();
    else
        dispatch_to_main_thread(std::move(proc));
}

bool TkqThread::is_in_main_thread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void TkqThread::synchronize(TkqClosure proc)
{
    if (is_in_main_thread()) {
        proc();
        return;
    }

    struct State
    {
        QSemaphore done;
        std::exception_ptr error;
    };
    // Releases the caller when the queued closure is destroyed: after it has
    // run, or when the queue throws it away unrun.
    struct Release
    {
        explicit Release(std::shared_ptr<State> s) : state(std::move(s)) {}
        Release(const Release &) = delete;
        Release &operator=(const Release &) = delete;
        ~Release() { state->done.release(); }
        std::shared_ptr<State> state;
    };

    auto state = std::make_shared<State>();
    auto release = std::make_shared<Release>(state);
    dispatch_to_main_thread([proc = std::move(proc), release]() {
        try {
            proc();
        } catch (...) {
            release->state->error = std::current_exception();
        }
    });
    release.reset();
    state->done.acquire();
    if (state->error)
        std::rethrow_exception(state->error);
}

void TkqThread::run()
{
    try {
        execute();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
    }
    if (m_on_terminate) {
        try {
            synchronize([this] { m_on_terminate(this); });
        } catch (...) {
        }
    }
    if (m_free_on_terminate) {
        // wait() only blocks for the last moments of the thread's exit: the
        // handler has already run, so nothing here waits for the main thread.
        dispatch_to_main_thread([this] {
            wait();
            delete this;
        });
    }
}

TkqThread *TkqThread::execute_in_thread(const QString &name, TkqClosure proc, TerminateHandler on_terminate)
{
    (void)name;
    return execute_in_thread(std::move(proc), std::move(on_terminate));
}

bool TkqThread::wait_for_workers(int timeout_ms, QStringList *still_running)
{
    (void)timeout_ms;
    if (still_running)
        still_running->clear();
    return true;
}
