#pragma once
// Calls run later on the main thread: delayed saving, re-layout after a
// pause, retries. One scheduler for the whole program, driven by a 10 ms
// timer that only runs while calls are pending.

#include "core/threads.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QtGlobal>

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeindex>

class QTimer;

// A closure whose identity lets it be cancelled: keep the pointer and pass
// it to TkqDelay::cancel.
using TkqDelayProc = std::shared_ptr<const TkqClosure>;

inline TkqDelayProc make_delay_proc(TkqClosure proc)
{
    return std::make_shared<const TkqClosure>(std::move(proc));
}

// A method bound to an object. Two references are the same method when both
// the member function and the object are the same.
struct TkqDelayMethod {
    template <class T>
    static TkqDelayMethod make(T *object, void (T::*method)())
    {
        using Member = void (T::*)();
        static_assert(sizeof(Member) <= sizeof(code), "member pointer too large");
        TkqDelayMethod m;
        m.object = object;
        m.type = std::type_index(typeid(Member));
        std::memcpy(m.code, &method, sizeof(Member));
        if constexpr (std::is_base_of_v<QObject, T>) {
            // A deleted window simply misses its call.
            QPointer<T> guard(object);
            m.invoke = [guard, method] {
                if (T *target = guard.data())
                    (target->*method)();
            };
        } else {
            m.invoke = [object, method] { (object->*method)(); };
        }
        return m;
    }

    bool same_as(const TkqDelayMethod &other) const
    {
        return object == other.object && type == other.type && std::memcmp(code, other.code, sizeof(code)) == 0;
    }

    const void *object = nullptr;
    std::type_index type = std::type_index(typeid(void));
    unsigned char code[16] = {};
    TkqClosure invoke;
};

// One pending call.
struct TkqDelayRec {
    int64_t run_time = 0;
    TkqDelayProc proc;          // empty for a method call
    TkqDelayMethod proc_method; // its invoke is empty for a closure call
    bool cancelled = false;
};

class TkqDelay : public std::enable_shared_from_this<TkqDelay>
{
public:
    // Every operation may be called from any thread. On the main thread it
    // takes effect before returning; elsewhere it takes effect later, on the
    // main thread.

    // Runs proc on the main thread after_ms from now (a negative value
    // means at the next tick), never before returning.
    void run(TkqClosure proc, qint32 after_ms);
    void run(const TkqDelayProc &proc, qint32 after_ms);
    template <class T, class Object>
    void run(Object *object, void (T::*method)(), qint32 after_ms)
    {
        run_method(TkqDelayMethod::make<T>(object, method), after_ms);
    }

    // Drops every pending call.
    void cancel();
    // Drops the pending calls of this closure object.
    void cancel(const TkqDelayProc &proc);
    // Drops the pending calls of this method on this object; calls of the
    // same method on other objects stay.
    template <class T, class Object>
    void cancel(Object *object, void (T::*method)())
    {
        cancel_method(TkqDelayMethod::make<T>(object, method));
    }

    // While disabled, new requests are dropped and due calls wait. Not
    // counted: one end_disable undoes any number of begin_disable.
    void begin_disable();
    void end_disable();

    // Whether the tick timer runs; main thread only.
    bool timer_enabled() const;

    ~TkqDelay();

    // Frees the scheduler; the next delay() makes a new one. Main thread
    // only: at shut-down and in tests.
    static void destroy_instance();

private:
    friend TkqDelay &delay();
    TkqDelay();

    void run_method(TkqDelayMethod method, qint32 after_ms);
    void cancel_method(TkqDelayMethod method);

    void add_record(std::shared_ptr<TkqDelayRec> rec, qint32 after_ms);
    template <class Match>
    void mark_cancelled(const Match &match);
    void on_timer();
    void do_proc(const std::shared_ptr<TkqDelayRec> &rec);
    void in_main_thread(std::function<void(TkqDelay &)> work);

    QList<std::shared_ptr<TkqDelayRec>> m_runlist;
    QTimer *m_timer = nullptr;
    bool m_running = false;
    bool m_disabled = false;
    bool m_processing_cancelling = false;
    // Records handed to the main-thread queue but not yet run: a cancel
    // still stops them, so an object that cancels its calls in its
    // destructor is never called afterwards.
    QList<std::shared_ptr<TkqDelayRec>> m_dispatched;
};

// The one scheduler, created on first use.
TkqDelay &delay();

// Milliseconds from a monotonic clock, or from the clock a test put in its
// place.
uint64_t tick_count();

// A clock that stands in for the monotonic one.
class TkqTickSource
{
public:
    virtual ~TkqTickSource() = default;
    virtual uint64_t now() = 0;
};

// Puts the source in place of the monotonic clock; nullptr restores it.
// The caller keeps the source alive while it is installed.
void set_tick_source(TkqTickSource *source);
