/*
 * Hands the lock to one thread at a time and counts nested holds in m_depth, so that the owner can
 * take it again. m_state is held only briefly, to guard the fields; the lock itself is m_owner
 * together with m_depth. While the main thread is flagged as waiting, a worker does not take the
 * lock even when it is free.
 */
#include "library/db_lock.h"

#include "core/threads.h"

void TkqDBLock::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock state(m_state);
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return;
    }
    if (m_depth > 0 || m_main_waiting.load(std::memory_order_relaxed)) {
        // Only a contended lock asks which thread this is.
        ++m_waiters;
        if (TkqThread::is_in_main_thread()) {
            m_main_waiting.store(true, std::memory_order_relaxed);
            m_released.wait(state, [&] { return m_depth == 0; });
            m_main_waiting.store(false, std::memory_order_relaxed);
        } else {
            m_released.wait(state, [&] { return m_depth == 0 && !m_main_waiting.load(std::memory_order_relaxed); });
        }
        --m_waiters;
    }
    m_owner = self;
    m_depth = 1;
}

void TkqDBLock::unlock()
{
    std::unique_lock state(m_state);
    if (--m_depth > 0)
        return;
    m_owner = std::thread::id();
    const bool waited_for = m_waiters > 0;
    state.unlock();
    // Waking just one thread could pick a worker, which would go back to sleep while the main
    // thread slept on.
    if (waited_for)
        m_released.notify_all();
}

bool TkqDBLock::try_lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard state(m_state);
    if (m_depth > 0) {
        if (m_owner != self)
            return false;
        ++m_depth;
        return true;
    }
    if (m_main_waiting.load(std::memory_order_relaxed) && !TkqThread::is_in_main_thread())
        return false;
    m_owner = self;
    m_depth = 1;
    return true;
}
