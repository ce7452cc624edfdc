// The program nivra started as a process on a signed-in library of 2,000
// sheets, offscreen: from the start to the main window shown (target under
// 1 s) and to the library shown, as the program itself reports the moments
// (NIVRA_STARTUP_TIMES); and a second start that hands a file over to the
// running one and ends (target under 200 ms).

#include "core/guid.h"
#include "core/string_cipher.h"
#include "library/database.h"
#include "library/nivra_file.h"
#include "platform/instance_lock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

constexpr int kStartupBenchSheets = 2000;
constexpr int kStartupBenchWaitMs = 60000;

qint64 startup_bench_now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool startup_bench_wait(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > kStartupBenchWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
    return true;
}

// A user's folders and the signed-in library, made once.
class StartupBenchWorld
{
public:
    StartupBenchWorld() : m_root(QStringLiteral("/tmp/nvb-XXXXXX"))
    {
        for (const char *sub : {"data", "data2", "config/nivra", "home", "run", "tmp", "cwd"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("run")));
        make_library();
    }
    QString path(const QString &sub) const { return m_root.path() + u'/' + sub; }

    QProcessEnvironment environment(const QString &data = QStringLiteral("data")) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("TMPDIR", path("tmp"));
        env.insert("NIVRA_DATA_DIR", path(data));
        env.insert("NIVRA_STARTUP_TIMES", "1");
        env.insert("NIVRA_API_ORIGIN", "http://127.0.0.1:9");
        return env;
    }

    std::unique_ptr<QProcess> start(const QStringList &args, const QString &data = QStringLiteral("data"))
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment(data));
        p->setWorkingDirectory(path("cwd"));
        p->start(QStringLiteral(NIVRA_PROGRAM), args);
        p->waitForStarted(kStartupBenchWaitMs);
        return p;
    }

    // As a session ends: a "quit" would stop at the upload question for
    // the handed-over sheets, which the closed port never takes.
    static void quit_and_wait(QProcess &p)
    {
        p.terminate();
        if (!p.waitForFinished(kStartupBenchWaitMs)) {
            p.kill();
            p.waitForFinished();
        }
    }

private:
    // The program's own library file, made here with the same engine and
    // key; then signed in as the user manager reads it.
    void make_library()
    {
        const QByteArray old_data = qgetenv("NIVRA_DATA_DIR");
        const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
        qputenv("NIVRA_DATA_DIR", QFile::encodeName(path("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        {
            const QString uuid = QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
            QFile f(path("config/nivra/device_uuid"));
            if (f.open(QIODevice::WriteOnly))
                f.write(uuid.toLatin1() + '\n');
            sqlite3 *c = db().connection();
            db().save_info(QStringLiteral("token"), blowfish_encrypt_text(QStringLiteral("tokenbench-token"), uuid));
            db().save_info(QStringLiteral("user_id"), QStringLiteral("user-1"));
            const QString folder = new_guid_text(true);
            db_query(c,
                     "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                     "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                     "(?, '', '', 'Bench', 1, 0, 1, 0, 0, 0, 1, 'icon-01', 0, 0)",
                     {folder});
            db().begin_transaction();
            for (int i = 0; i < kStartupBenchSheets; ++i)
                db_query(c,
                         "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                         "need_sync_content, version, version_content, content, create_time, update_time, fav, "
                         "pin, used_ai, pos, scroll_pos) VALUES (?, ?, ?, ?, ?, 0, 0, 1, 1, ?, 1000, 2000, 0, 0, "
                         "0, 0, 0)",
                         {new_guid_text(true),
                          folder,
                          folder,
                          QString::number(i),
                          QString::number(i),
                          QStringLiteral("Sheet %1\nA paragraph of sample text for sheet %1.").arg(i)});
            db().end_transaction();
            free_db();
        }
        qputenv("NIVRA_DATA_DIR", old_data);
        qputenv("XDG_CONFIG_HOME", old_config);
        // A real sheet file: the running instance imports it each time.
        TkqNivraFile::create_sheet_file(QStringLiteral("Handed\nA sheet handed over."), path("cwd/handed.nivra"));
    }

    QTemporaryDir m_root;
};

StartupBenchWorld &startup_bench_world()
{
    static StartupBenchWorld world;
    return world;
}

// The program's moment of what, read from its standard error; -1 when it
// never came.
qint64 startup_bench_moment(QProcess &p, QByteArray &err, const QByteArray &what)
{
    const QByteArray marker = "nivra: " + what + ' ';
    qint64 at = -1;
    startup_bench_wait([&] {
        err += p.readAllStandardError();
        const qsizetype i = err.indexOf(marker);
        if (i >= 0) {
            const qsizetype end = err.indexOf('\n', i);
            if (end > i) {
                at = err.mid(i + marker.size(), end - i - marker.size()).toLongLong();
                return true;
            }
        }
        return p.state() == QProcess::NotRunning;
    });
    return at;
}

void startup_bench_to(benchmark::State &state, const QByteArray &what)
{
    StartupBenchWorld &world = startup_bench_world();
    for (auto _ : state) {
        const qint64 started = startup_bench_now_ms();
        std::unique_ptr<QProcess> p = world.start({});
        QByteArray err;
        const qint64 at = startup_bench_moment(*p, err, what);
        if (at < 0) {
            StartupBenchWorld::quit_and_wait(*p);
            state.SkipWithError(("no \"" + what + "\" moment: " + err).constData());
            break;
        }
        state.SetIterationTime(double(at - started) / 1000.0);
        StartupBenchWorld::quit_and_wait(*p);
    }
}

void BM_StartToWindowShown(benchmark::State &state)
{
    startup_bench_to(state, "window shown");
}
BENCHMARK(BM_StartToWindowShown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_StartToLibraryShown(benchmark::State &state)
{
    startup_bench_to(state, "library shown");
}
BENCHMARK(BM_StartToLibraryShown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A second start with one file, while the first runs: hand-over and exit.
void BM_SecondStartHandOver(benchmark::State &state)
{
    StartupBenchWorld &world = startup_bench_world();
    std::unique_ptr<QProcess> first = world.start({});
    QByteArray err;
    if (startup_bench_moment(*first, err, "window shown") < 0) {
        state.SkipWithError(("the first instance did not start: " + err).constData());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QProcess> second = world.start({QStringLiteral("handed.nivra")}, QStringLiteral("data2"));
        // The first instance answers the hand-over from its own loop; this
        // process only waits.
        second->waitForFinished(kStartupBenchWaitMs);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (second->exitCode() != 0) {
            state.SkipWithError("the second start failed");
            break;
        }
    }
    StartupBenchWorld::quit_and_wait(*first);
}
BENCHMARK(BM_SecondStartHandOver)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
