/*
 * Requests become TkqDelayRec records, and those made on other threads are forwarded to the main
 * thread, so the lists have no lock. Each tick takes due records out of m_runlist and hands them
 * to the main-thread queue, keeping them in m_dispatched until their turn. The queued closure
 * checks the cancelled flag a last time before it makes the call. Cancelling one closure or method
 * only marks records, and a later tick discards the marked ones. Queued work holds the scheduler
 * weakly, so it does nothing once destroy_instance has freed it.
 */
#include "core/delay.h"

#include "core/singleton_holder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <atomic>
#include <chrono>

namespace {

TkqSingletonHolder<TkqDelay> g_delay_instance;

constexpr int kTimerInterval = 10;

std::atomic<TkqTickSource *> g_tick_source{nullptr};

} // namespace

void set_tick_source(TkqTickSource *source)
{
    g_tick_source.store(source);
}

uint64_t tick_count()
{
    if (TkqTickSource *source = g_tick_source.load())
        return source->now();
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TkqDelay &delay()
{
    // weak_from_this works only on an object owned by a shared_ptr, and the private constructor
    // rules out make_shared.
    return g_delay_instance.get([] { return std::shared_ptr<TkqDelay>(new TkqDelay); });
}

void TkqDelay::destroy_instance()
{
    g_delay_instance.reset();
}

TkqDelay::TkqDelay()
{
    m_timer = new QTimer;
    m_timer->setInterval(kTimerInterval);
    // With the timer as context object, the lambda runs in the timer's thread, even after the move
    // below, and the connection ends when the timer is deleted.
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { on_timer(); });
    // The timer must tick on the main thread, whichever thread came first.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && m_timer->thread() != app->thread())
        m_timer->moveToThread(app->thread());
}

TkqDelay::~TkqDelay()
{
    // The timer's lambda holds a bare this, so the timer goes before anything else is torn down.
    delete m_timer;
    // Records go last: releasing a closure may run code that reaches for
    // the scheduler.
    auto runlist = std::move(m_runlist);
    auto dispatched = std::move(m_dispatched);
    for (const auto &rec : dispatched)
        rec->cancelled = true;
}

void TkqDelay::in_main_thread(std::function<void(TkqDelay &)> work)
{
    if (TkqThread::is_in_main_thread()) {
        work(*this);
        return;
    }
    std::weak_ptr<TkqDelay> weak = weak_from_this();
    TkqThread::dispatch_to_main_thread([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

void TkqDelay::run(TkqClosure proc, qint32 after_ms)
{
    run(make_delay_proc(std::move(proc)), after_ms);
}

void TkqDelay::run(const TkqDelayProc &proc, qint32 after_ms)
{
    auto rec = std::make_shared<TkqDelayRec>();
    rec->proc = proc;
    add_record(std::move(rec), after_ms);
}

void TkqDelay::run_method(TkqDelayMethod method, qint32 after_ms)
{
    auto rec = std::make_shared<TkqDelayRec>();
    rec->proc_method = std::move(method);
    add_record(std::move(rec), after_ms);
}

void TkqDelay::add_record(std::shared_ptr<TkqDelayRec> rec, qint32 after_ms)
{
    in_main_thread([rec = std::move(rec), after_ms](TkqDelay &self) {
        if (self.m_disabled)
            return;
        // The delay counts from when the request reaches the main thread. At tick 5000 a delay of
        // 50 gives 5050, and -1 gives 4999, which is already due.
        rec->run_time = static_cast<int64_t>(tick_count()) + after_ms;
        self.m_runlist.append(rec);
        // Restarting a running timer would postpone every tick.
        if (!self.m_timer->isActive())
            self.m_timer->start();
    });
}

void TkqDelay::cancel()
{
    in_main_thread([](TkqDelay &self) {
        self.m_processing_cancelling = true;
        // The records are released when the lambda returns, after the flag is cleared. A closure
        // whose destruction schedules a new call therefore appends to an empty, consistent list.
        auto released = std::move(self.m_runlist);
        self.m_runlist.clear();
        for (const auto &rec : self.m_dispatched)
            rec->cancelled = true;
        self.m_processing_cancelling = false;
    });
}

template <class Match>
void TkqDelay::mark_cancelled(const Match &match)
{
    m_processing_cancelling = true;
    for (const auto &rec : m_runlist) {
        if (match(*rec))
            rec->cancelled = true;
    }
    for (const auto &rec : m_dispatched) {
        if (match(*rec))
            rec->cancelled = true;
    }
    m_processing_cancelling = false;
}

void TkqDelay::cancel(const TkqDelayProc &proc)
{
    if (!proc)
        return;
    in_main_thread(
        [proc](TkqDelay &self) { self.mark_cancelled([&](const TkqDelayRec &rec) { return rec.proc == proc; }); });
}

void TkqDelay::cancel_method(TkqDelayMethod method)
{
    in_main_thread([method = std::move(method)](TkqDelay &self) {
        self.mark_cancelled(
            [&](const TkqDelayRec &rec) { return rec.proc_method.invoke && rec.proc_method.same_as(method); });
    });
}

void TkqDelay::begin_disable()
{
    in_main_thread([](TkqDelay &self) { self.m_disabled = true; });
}

void TkqDelay::end_disable()
{
    in_main_thread([](TkqDelay &self) { self.m_disabled = false; });
}

bool TkqDelay::timer_enabled() const
{
    return m_timer->isActive();
}

void TkqDelay::on_timer()
{
    // The timer keeps ticking while disabled, so waiting calls go out on the first tick after
    // end_disable.
    if (m_processing_cancelling || m_running || m_disabled)
        return;
    m_running = true;
    const auto now = static_cast<int64_t>(tick_count());
    for (qsizetype i = 0; i < m_runlist.size();) {
        // This copy keeps the record alive once removeAt drops the list's reference. The index
        // advances only past records that stay, because a removal shifts the next one into place.
        std::shared_ptr<TkqDelayRec> rec = m_runlist[i];
        if (rec->cancelled || rec->run_time <= now) {
            m_runlist.removeAt(i);
            if (!rec->cancelled)
                do_proc(rec);
        } else {
            ++i;
        }
    }
    if (m_runlist.isEmpty())
        m_timer->stop();
    m_running = false;
}

void TkqDelay::do_proc(const std::shared_ptr<TkqDelayRec> &rec)
{
    // A null TkqDelayProc leaves the record with no target, so it is dropped here.
    if (!rec->proc && !rec->proc_method.invoke)
        return;
    m_dispatched.append(rec);
    std::weak_ptr<TkqDelay> weak = weak_from_this();
    TkqThread::dispatch_to_main_thread([weak, rec] {
        auto self = weak.lock();
        if (!self)
            return;
        // Only the cancelled flag is tested from here on: begin_disable does not hold back a call
        // that is already queued.
        self->m_dispatched.removeOne(rec);
        if (rec->cancelled)
            return;
        if (rec->proc)
            (*rec->proc)();
        else
            rec->proc_method.invoke();
    });
}
