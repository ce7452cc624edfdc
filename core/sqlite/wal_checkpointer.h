#pragma once
// Checkpoints of a keyed database's write-ahead log on a thread of their own.
//
// The engine copies the log back into the database inside the commit that
// makes the log long, while that commit's caller waits: some tens of
// milliseconds of writing and syncing on whichever thread wrote last, often
// the main one. A watched connection leaves that to this object, whose
// thread checkpoints through a connection of its own without blocking the
// watched one's readers or writers.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

class SqlWalCheckpointer
{
public:
    struct Timing {
        // A commit leaving the log at least this long starts a checkpoint
        // (the engine's own threshold).
        int log_frames = 1000;
        // The thread's connection is closed when no checkpoint was needed
        // for this long: deriving its key again costs less than holding
        // files open in an idle program.
        std::chrono::milliseconds linger{1000};
    };

    // Checkpoints the database at path, opened with key when needed.
    SqlWalCheckpointer(const QString &path, const QByteArray &key, Timing timing);
    // Stops the thread; a watched connection checkpoints inside its commits
    // again.
    ~SqlWalCheckpointer();

    SqlWalCheckpointer(const SqlWalCheckpointer &) = delete;
    SqlWalCheckpointer &operator=(const SqlWalCheckpointer &) = delete;

    // Takes over the checkpoints of conn, a connection to the same file in
    // write-ahead mode. Its commits only tell this object how long the log
    // is; should the thread's connection not open, they checkpoint
    // themselves again past the threshold, so the log stays bounded.
    void watch(sqlite3 *conn);

    // Frames in the log after the last commit on the watched connection.
    int log_frames() const;

private:
    static int committed(void *self, sqlite3 *conn, const char *name, int frames);
    void run();
    // A passive checkpoint through the thread's own connection; false when
    // that connection cannot be opened.
    bool checkpoint();
    bool log_is_long() const { return m_dirty && m_log_frames >= m_timing.log_frames; }

    const QString m_path;
    const QByteArray m_key;
    const Timing m_timing;
    sqlite3 *m_watched = nullptr;
    sqlite3 *m_own = nullptr;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    int m_log_frames = 0;
    // Commits came since the last checkpoint.
    bool m_dirty = false;
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread;
};
