#include "ui/kit_timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QList>
#include <QtCore/QTimer>

#include <algorithm>

namespace {

TkqTestClock *g_test_clock = nullptr;

// Every kit timer alive, so the test clock can tick them. Main thread only.
QList<TkqKitTimer *> &all_timers()
{
    static QList<TkqKitTimer *> timers;
    return timers;
}

// A wait that outlasts this many rounds under a test clock has gone wrong;
// it returns so the test fails instead of hanging.
constexpr int kMaxStepRounds = 2'000'000;

} // namespace

TkqKitTimer::TkqKitTimer(int interval_ms, std::function<void()> on_tick, QObject *parent)
    : QObject(parent), m_on_tick(std::move(on_tick)), m_interval(std::max(1, interval_ms))
{
    m_timer = new QTimer(this);
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // A test clock took over after the real timer started.
        if (TkqTestClock::current())
            return;
        tick();
    });
    all_timers().append(this);
}

TkqKitTimer::~TkqKitTimer()
{
    all_timers().removeOne(this);
    if (m_ticking) {
        // Freed from its own tick: the real timer is still delivering.
        m_timer->stop();
        m_timer->setParent(nullptr);
        m_timer->deleteLater();
    }
}

void TkqKitTimer::set_interval(int interval_ms)
{
    m_interval = std::max(1, interval_ms);
    m_timer->setInterval(m_interval);
    if (TkqTestClock *clock = TkqTestClock::current(); clock && m_enabled)
        m_due = clock->now() + static_cast<uint64_t>(m_interval);
}

void TkqKitTimer::set_enabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        m_timer->stop();
        return;
    }
    if (TkqTestClock *clock = TkqTestClock::current())
        m_due = clock->now() + static_cast<uint64_t>(m_interval);
    else
        m_timer->start();
}

void TkqKitTimer::tick()
{
    // The handler may free this timer: nothing of it is used afterwards but
    // what the copy keeps alive.
    const std::function<void()> handler = m_on_tick;
    QPointer<TkqKitTimer> self(this);
    m_ticking = true;
    if (handler)
        handler();
    if (self)
        m_ticking = false;
}

TkqTestClock::TkqTestClock(uint64_t start) : m_now(start)
{
    g_test_clock = this;
    set_tick_source(this);
    // Timers that run already continue on this clock.
    for (TkqKitTimer *timer : all_timers()) {
        if (timer->m_enabled) {
            timer->m_timer->stop();
            timer->m_due = m_now + static_cast<uint64_t>(timer->m_interval);
        }
    }
}

TkqTestClock::~TkqTestClock()
{
    set_tick_source(nullptr);
    g_test_clock = nullptr;
    for (TkqKitTimer *timer : all_timers()) {
        if (timer->m_enabled)
            timer->m_timer->start();
    }
}

TkqTestClock *TkqTestClock::current()
{
    return g_test_clock;
}

void TkqTestClock::advance(uint64_t ms)
{
    const uint64_t target = m_now + ms;
    for (;;) {
        // The list is read afresh each round: a tick may create, stop or
        // delete timers.
        TkqKitTimer *next = nullptr;
        for (TkqKitTimer *timer : all_timers()) {
            if (!timer->m_enabled || timer->m_due > target)
                continue;
            if (!next || timer->m_due < next->m_due)
                next = timer;
        }
        if (!next)
            break;
        m_now = std::max(m_now.load(), next->m_due);
        next->m_due = m_now + static_cast<uint64_t>(next->m_interval);
        next->tick();
    }
    m_now = target;
}

void TkqKitWait::wait_until(const std::function<bool()> &done)
{
    if (TkqTestClock *clock = TkqTestClock::current()) {
        for (int round = 0; !done() && round < kMaxStepRounds; ++round) {
            clock->advance(clock->step());
            QCoreApplication::processEvents();
        }
        return;
    }
    QEventLoop loop;
    QEventLoop *outer = m_loop;
    m_loop = &loop;
    // Once the application quits, a new loop returns at once without
    // running anything, so nothing could make done() true: stop waiting.
    while (!done() && loop.exec() >= 0) {
    }
    m_loop = outer;
}

void TkqKitWait::wake()
{
    if (m_loop)
        m_loop->quit();
}
