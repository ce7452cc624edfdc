#include "library/external_file_watch.h"

#include "core/threads.h"
#include "library/external_sheet.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace {

// Changes come in bursts (a write, a rename, a touch): they are checked once
// this long after the last.
constexpr int kSettleMs = 150;

class ExternalFileWatch : public QObject
{
public:
    explicit ExternalFileWatch(QObject *parent) : QObject(parent), m_watcher(this), m_settle(this)
    {
        m_settle.setSingleShot(true);
        m_settle.setInterval(kSettleMs);
        connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
        connect(&m_settle, &QTimer::timeout, this, [this] { check(); });
    }

    TkqExternalSheet *sheet() const { return m_sheet; }

    void watch(TkqExternalSheet *sheet)
    {
        if (sheet == m_sheet)
            return;
        m_settle.stop();
        if (const QStringList paths = m_watcher.files() + m_watcher.directories(); !paths.isEmpty())
            m_watcher.removePaths(paths);
        m_sheet = sheet;
        if (!m_sheet)
            return;
        m_watcher.addPath(QFileInfo(m_sheet->original_filename()).absolutePath());
        rewatch_file();
    }

private:
    // A file replaced by a rename is a new file, while a watch stays on the
    // old one as long as anybody holds it open: the watch is laid anew.
    // The sheet may have followed its file to a new name (or to a copy):
    // the watch goes with it.
    void rewatch_file()
    {
        const QString file = m_sheet->original_filename();
        if (const QStringList files = m_watcher.files(); !files.isEmpty())
            m_watcher.removePaths(files);
        if (QFileInfo(file).isFile())
            m_watcher.addPath(file);
    }

    void check()
    {
        if (!m_sheet)
            return;
        rewatch_file();
        m_sheet->check_outside_change(true);
        rewatch_file();
    }

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    TkqExternalSheet *m_sheet = nullptr;
};

QPointer<ExternalFileWatch> g_watch;

} // namespace

void watch_external_sheet_file(TkqExternalSheet *sheet)
{
    if (!TkqThread::is_in_main_thread())
        return;
    if (!g_watch) {
        if (!sheet || !QCoreApplication::instance())
            return;
        // Goes with the application, whose event loop delivers its events.
        g_watch = new ExternalFileWatch(QCoreApplication::instance());
    }
    g_watch->watch(sheet);
}

void unwatch_external_sheet_file(const TkqExternalSheet *sheet)
{
    if (g_watch && TkqThread::is_in_main_thread() && g_watch->sheet() == sheet)
        g_watch->watch(nullptr);
}

TkqExternalSheet *watched_external_sheet()
{
    return g_watch ? g_watch->sheet() : nullptr;
}
