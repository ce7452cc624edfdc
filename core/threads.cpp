#include "core/threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QtGlobal>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace {

// Qt hands a posted event to the receiving thread under locks of its own
// that the thread sanitizer does not see: the sender and the receiver say
// so, or everything a worker wrote before queuing a closure would look
// unsynchronised with the closure that reads it.
void handed_over([[maybe_unused]] void *event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
}
void taken_over([[maybe_unused]] void *event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#endif
}

class ClosureEvent : public QEvent
{
public:
    static QEvent::Type type_id()
    {
        static const auto id = static_cast<QEvent::Type>(QEvent::registerEventType());
        return id;
    }

    explicit ClosureEvent(TkqClosure proc) : QEvent(type_id()), m_proc(std::move(proc)) {}
    // Also freed undelivered, when the application goes.
    ~ClosureEvent() override { taken_over(this); }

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
        taken_over(e);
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

// The workers started with execute_in_thread that have not yet been freed,
// by start number, with their names; shut-down waits for them.
std::mutex g_workers_lock;
std::map<quint64, QString> &running_workers()
{
    static auto *const workers = new std::map<quint64, QString>;
    return *workers;
}
quint64 g_next_worker = 0;

// A readable name from the closure's type: a lambda's type names the
// function that wrote it ("TkqUserMgr::download_avatar(...)::{lambda()#1}").
QString derived_worker_name(const TkqClosure &proc)
{
    const char *mangled = proc.target_type().name();
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && plain ? plain : mangled);
    std::free(plain);
    return name;
}

class ClosureThread : public TkqThread
{
public:
    explicit ClosureThread(TkqClosure proc) : m_proc(std::move(proc)) {}
    ~ClosureThread() override
    {
        if (m_worker_id) {
            const std::lock_guard guard(g_workers_lock);
            running_workers().erase(m_worker_id);
        }
    }

    void count_as_worker(const QString &name)
    {
        const std::lock_guard guard(g_workers_lock);
        m_worker_id = ++g_next_worker;
        running_workers().emplace(m_worker_id, name);
    }

protected:
    void execute() override
    {
        // Captures are released on the worker, as soon as the job is done.
        TkqClosure proc = std::move(m_proc);
        proc();
    }

private:
    TkqClosure m_proc;
    quint64 m_worker_id = 0;
};

} // namespace

TkqThread *TkqThread::execute_in_thread(TkqClosure proc, TerminateHandler on_terminate)
{
    const QString name = derived_worker_name(proc);
    return execute_in_thread(name, std::move(proc), std::move(on_terminate));
}

TkqThread *TkqThread::execute_in_thread(const QString &name, TkqClosure proc, TerminateHandler on_terminate)
{
    auto *thread = new ClosureThread(std::move(proc));
    // Counted until the object is freed: after the termination handler and
    // every closure the worker queued before it ended.
    thread->count_as_worker(name);
    // The system keeps 15 bytes of it; enough to tell workers apart in a
    // debugger.
    thread->setObjectName(name);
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
    auto *event = new ClosureEvent(std::move(proc));
    handed_over(event);
    QCoreApplication::postEvent(main_queue(), event);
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

    struct State {
        std::binary_semaphore done{0};
        std::exception_ptr error;
    };
    // Releases the caller when the queued closure is destroyed: after it has
    // run, or when the queue throws it away unrun.
    struct Release {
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

int TkqThread::worker_count()
{
    const std::lock_guard guard(g_workers_lock);
    return static_cast<int>(running_workers().size());
}

bool TkqThread::wait_for_workers(int timeout_ms, QStringList *still_running)
{
    QElapsedTimer clock;
    clock.start();
    const bool main = is_in_main_thread();
    for (;;) {
        // A worker ends on the main thread (its handler, then its deletion),
        // so the queue must keep moving while we wait.
        if (main)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (worker_count() == 0)
            break;
        const qint64 left = timeout_ms - clock.elapsed();
        if (left <= 0)
            break;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 5)));
    }
    QStringList names;
    {
        const std::lock_guard guard(g_workers_lock);
        for (const auto &[id, name] : running_workers())
            names << name;
    }
    if (still_running)
        *still_running = names;
    return names.isEmpty();
}
