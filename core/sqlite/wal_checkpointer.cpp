/*
 * Moves the checkpointing of a write-ahead log from the committing connection to a thread with a
 * connection of its own. Commits on the watched connection report the log's length through
 * committed(), which wakes the thread at the threshold. The thread opens its connection when first
 * needed and closes it after a quiet spell. If it cannot open the file it ends, and long logs are
 * checkpointed inside the commits.
 */
#include "core/sqlite/wal_checkpointer.h"

#include "core/sqlite/sql_open.h"
#include "core/sqlite/sql_statement.h"

#include <sqlite3.h>

SqlWalCheckpointer::SqlWalCheckpointer(const QString &path, const QByteArray &key, Timing timing)
    : m_path(path), m_key(key), m_timing(timing), m_thread([this] { run(); })
{
}

SqlWalCheckpointer::~SqlWalCheckpointer()
{
    // Setting the automatic checkpoint replaces the hook, so later commits no longer call into
    // this object. The watched connection must still be open here.
    if (m_watched)
        sqlite3_wal_autocheckpoint(m_watched, m_timing.log_frames);
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // The thread uses m_own without the lock, so it is touched only after the join.
    if (m_own)
        sqlite3_close_v2(m_own);
}

void SqlWalCheckpointer::watch(sqlite3 *conn)
{
    m_watched = conn;
    // Replaces the engine's own checkpoint, which is such a hook too.
    sqlite3_wal_hook(conn, &SqlWalCheckpointer::committed, this);
}

int SqlWalCheckpointer::log_frames() const
{
    std::lock_guard guard(m_lock);
    return m_log_frames;
}

int SqlWalCheckpointer::committed(void *self_ptr, sqlite3 *conn, const char *name, int frames)
{
    auto *self = static_cast<SqlWalCheckpointer *>(self_ptr);
    bool failed;
    {
        std::lock_guard guard(self->m_lock);
        self->m_log_frames = frames;
        self->m_dirty = true;
        failed = self->m_failed;
    }
    if (frames < self->m_timing.log_frames)
        return SQLITE_OK;
    if (failed)
        sqlite3_wal_checkpoint(conn, name);
    else
        self->m_wake.notify_one();
    return SQLITE_OK;
}

void SqlWalCheckpointer::run()
{
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (log_is_long()) {
            // Cleared before unlocking, so a commit made during the checkpoint marks the log
            // again. With the lock released, committed() does not wait for the copying.
            m_dirty = false;
            lock.unlock();
            const bool done = checkpoint();
            lock.lock();
            if (!done) {
                m_failed = true;
                return;
            }
        } else if (!m_own) {
            m_wake.wait(lock);
        } else if (!m_wake.wait_for(lock, m_timing.linger, [this] { return m_stop || log_is_long(); })) {
            lock.unlock();
            sqlite3_close_v2(m_own);
            m_own = nullptr;
            lock.lock();
        }
    }
}

bool SqlWalCheckpointer::checkpoint()
{
    if (!m_own) {
        try {
            m_own = open_keyed_database(m_path, m_key).release();
        } catch (const EkqDatabaseError &) {
            return false;
        }
    }
    // Passive: frames a reader still needs wait for a later round, and the
    // watched connection's writes go on meanwhile.
    sqlite3_wal_checkpoint_v2(m_own, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return true;
}
