// The real program nivra as separate processes, offscreen: a second start
// hands over and ends, the first ends through the channel and the launcher,
// and a start that cannot work says why and exits 1. Each test has its own
// data, configuration and short runtime folder; this process joins the same
// runtime folder to listen on the channel and look at the lock.
#include "app/startup_scan.h"

#include "core/open_file_list.h"
#include "core/string_cipher.h"
#include "library/nivra_file.h"
#include "library/database.h"
#include "platform/instance_lock.h"
#include "platform/ipc.h"
#include "platform/version_stamp.h"
#include "testing/db_fixtures.h"
#include "testing/db_shell_run.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

namespace startup_process_test {

constexpr int kLongWaitMs = 60000;
// The engine's own key derivation: the program is no test and keeps it.
constexpr int kProgramKdfRounds = 256000;

bool wait_until(const std::function<bool()> &condition, int timeout_ms = kLongWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        // Endpoints of this process answer from here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

// One user's world in a short temporary folder (socket paths stay far
// below 108 bytes).
class World
{
public:
    World() : m_root(QStringLiteral("/tmp/nv-XXXXXX"))
    {
        for (const char *sub : {"data", "data2", "config", "home", "run", "tmp", "cwd1", "cwd2"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_old_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_had_runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("run")));
    }
    ~World()
    {
        for (QProcess *p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        if (m_had_runtime)
            qputenv("XDG_RUNTIME_DIR", m_old_runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    bool valid() const { return m_root.isValid(); }
    QString path(const QString &sub) const { return m_root.path() + u'/' + sub; }

    QProcessEnvironment environment(const QString &data = QStringLiteral("data")) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY",
                                 "WAYLAND_DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS",
                                 "SUDO_UID",
                                 "SUDO_GID",
                                 "SUDO_USER",
                                 "PKEXEC_UID",
                                 "QTWEBENGINEPROCESS_PATH"})
            env.remove(QString::fromLatin1(name));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "C.UTF-8");
        env.insert("HOME", path("home"));
        env.insert("XDG_DATA_HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_CACHE_HOME", path("home"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("TMPDIR", path("tmp"));
        env.insert("NIVRA_DATA_DIR", path(data));
        env.insert("NIVRA_STARTUP_TIMES", "1");
        // Nothing reaches a real cloud: a closed loopback port.
        env.insert("NIVRA_API_ORIGIN", "http://127.0.0.1:9");
        env.insert("NIVRA_WEB_ORIGIN", "http://127.0.0.1:9");
        return env;
    }

    QProcess *start(const QString &program, const QStringList &args, const QString &cwd, const QProcessEnvironment &env)
    {
        auto *p = new QProcess;
        m_processes << p;
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(cwd);
        p->start(program, args);
        p->waitForStarted(kLongWaitMs);
        return p;
    }
    QProcess *start_nivra(const QStringList &args = {}, const QString &cwd = QString())
    {
        return start(QStringLiteral(NIVRA_PROGRAM), args, cwd.isEmpty() ? path("cwd1") : cwd, environment());
    }
    // Started, its window shown, the lock held.
    QProcess *start_first()
    {
        QProcess *p = start_nivra();
        const bool ready = wait_until([&] {
            m_first_err += p->readAllStandardError();
            return m_first_err.contains("nivra: window shown") || p->state() == QProcess::NotRunning;
        });
        EXPECT_TRUE(ready && p->state() == QProcess::Running) << m_first_err.constData();
        EXPECT_TRUE(instance_lock_exists(QStringLiteral("nivra")));
        return p;
    }
    // The exit code after a normal end; -1 otherwise. Standard error is
    // collected in err.
    int finish(QProcess *p, QByteArray *err = nullptr, int timeout_ms = kLongWaitMs)
    {
        wait_until([p] { return p->state() == QProcess::NotRunning; }, timeout_ms);
        if (err)
            *err += p->readAllStandardError();
        if (p->state() != QProcess::NotRunning || p->exitStatus() != QProcess::NormalExit)
            return -1;
        return p->exitCode();
    }
    QByteArray &first_err() { return m_first_err; }

    QString work_folder() const { return path("run") + QStringLiteral("/nivra/work"); }
    QStringList channel_sockets() const
    {
        return QDir(TkqIPC::channel_folder(QStringLiteral("NIVRAPROWINIPC")))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // What the program stored under the key in its library.
    QString info(const QString &key, const QString &data = QStringLiteral("data")) const
    {
        const int saved = cipher_default_kdf_rounds();
        cipher_default_kdf_rounds(kProgramKdfRounds);
        const DbShellResult r =
            run_db_shell(path(data) + QStringLiteral("/nivra.db"),
                         QStringLiteral("PRAGMA key='%1';\nSELECT value FROM info WHERE key='%2';\n")
                             .arg(QString::fromUtf8(database_pass_phrase()), key));
        if (saved > 0)
            cipher_default_kdf_rounds(saved);
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        return without_key_answer(r.lines()).value(0);
    }
    // Rows of a query on the program's library.
    QStringList query(const QString &sql) const
    {
        const int saved = cipher_default_kdf_rounds();
        cipher_default_kdf_rounds(kProgramKdfRounds);
        const DbShellResult r =
            run_db_shell(path("data") + QStringLiteral("/nivra.db"),
                         QStringLiteral("PRAGMA key='%1';\n%2;\n").arg(QString::fromUtf8(database_pass_phrase()), sql));
        if (saved > 0)
            cipher_default_kdf_rounds(saved);
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        return without_key_answer(r.lines());
    }
    // The shell answers the key statement with a line of its own.
    static QStringList without_key_answer(QStringList lines)
    {
        if (!lines.isEmpty() && lines.first() == QLatin1String("ok"))
            lines.removeFirst();
        return lines;
    }
    // A library made by a first run, then signed in as the real user
    // manager reads it: the device identifier in the configuration folder
    // and the token enciphered under it.
    bool make_signed_in_library()
    {
        QProcess *p = start_first();
        send_quit_to_all();
        if (finish(p) != 0)
            return false;
        m_first_err.clear();
        const QString uuid = QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
        QDir().mkpath(path("config/nivra"));
        QFile f(path("config/nivra/device_uuid"));
        if (!f.open(QIODevice::WriteOnly) || f.write(uuid.toLatin1() + '\n') <= 0)
            return false;
        f.close();
        const QString token = blowfish_encrypt_text(QStringLiteral("tokentest-token-1"), uuid);
        // A sign-in records the running build with its token. Without it the
        // library looks upgraded from an early build, and the What's New
        // dialog comes up modal a few seconds into every run, where it drops
        // the links handed over meanwhile.
        query(QStringLiteral("INSERT OR REPLACE INTO info (key, value) VALUES ('token', '%1'), ('user_id', 'user-1'), "
                             "('last_installed_ver', '%2')")
                  .arg(token, file_build_number(QStringLiteral(NIVRA_PROGRAM))));
        return info(QStringLiteral("user_id")) == QLatin1String("user-1");
    }
    static void send_quit_to_all()
    {
        TkqIPC sender;
        sender.SetIPCName(QStringLiteral("NIVRAPROWINIPC"));
        sender.SendTextMessage(QStringLiteral("quit"));
    }

private:
    QTemporaryDir m_root;
    QByteArray m_old_runtime;
    bool m_had_runtime = false;
    QList<QProcess *> m_processes;
    QByteArray m_first_err;
};

// Listens on the channel as a running instance would and keeps what
// arrives.
struct Listener {
    Listener()
    {
        ipc.SetIPCName(QStringLiteral("NIVRAPROWINIPC"));
        ipc.SetOnTextMsgRecieved([this](QObject *, const QString &text) { texts << text; });
    }
    TkqIPC ipc;
    QStringList texts;
};

void send_quit()
{
    World::send_quit_to_all();
}

bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// After an orderly end: nothing of the run is left, and the window's place
// was stored.
void expect_clean_end(World &w)
{
    EXPECT_FALSE(QFileInfo::exists(w.work_folder()));
    EXPECT_FALSE(instance_lock_exists(QStringLiteral("nivra")));
    EXPECT_EQ(w.channel_sockets(), QStringList());
    EXPECT_FALSE(w.info(QStringLiteral("window_pos")).isEmpty());
}

class StartupProcess : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(w.valid()); }
    World w;
};

TEST_F(StartupProcess, SecondStartHandsOverAndEndsWithoutOpeningTheLibrary)
{
    QProcess *first = w.start_first();
    Listener listener;
    ASSERT_TRUE(touch(w.path("cwd2/a.nivra")));
    ASSERT_TRUE(touch(w.path("cwd2/b *\nc.NIVRA")));

    // From another working folder, and with a library folder of its own: a
    // second start that opened its library would leave a file there.
    QProcess *second =
        w.start(QStringLiteral(NIVRA_PROGRAM),
                {"a.nivra", "open-sheet: g1 ", "b *\nc.NIVRA", "Nivra://document/x?id=1", "missing.nivra"},
                w.path("cwd2"),
                w.environment(QStringLiteral("data2")));
    QByteArray second_err;
    EXPECT_EQ(w.finish(second, &second_err), 0) << second_err.constData();
    EXPECT_FALSE(second_err.contains("window shown"));
    EXPECT_TRUE(QDir(w.path("data2")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Every send is answered before the second start goes on.
    EXPECT_EQ(listener.texts,
              QStringList({QStringLiteral("open-file:") +
                               join_open_file_names({w.path("cwd2/a.nivra"), w.path("cwd2/b *\nc.NIVRA")}),
                           "open-sheet: g1 ",
                           "Nivra://document/x?id=1"}));
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(StartupProcess, SecondStartWithoutArgumentsSendsNothing)
{
    w.start_first();
    Listener listener;
    QProcess *second = w.start(QStringLiteral(NIVRA_PROGRAM), {}, w.path("cwd2"), w.environment("data2"));
    QByteArray err;
    EXPECT_EQ(w.finish(second, &err), 0) << err.constData();
    // Whatever might still be on its way has arrived by now.
    wait_until([] { return false; }, 200);
    EXPECT_EQ(listener.texts, QStringList());
    EXPECT_FALSE(err.contains("window shown"));
}

TEST_F(StartupProcess, BodyStartedByItselfTrustsNoHandedLock)
{
    w.start_first();
    Listener listener;
    // The body run directly, with a descriptor that is not the lock: it
    // does the hand-over itself and finds the instance running.
    QProcessEnvironment env = w.environment(QStringLiteral("data2"));
    env.insert("NIVRA_LOCK_FD", "0");
    const QString body = QFileInfo(QStringLiteral(NIVRA_PROGRAM)).absolutePath() + QStringLiteral("/nivra-app");
    QProcess *second = w.start(body, {"nivra://document/abc"}, w.path("cwd2"), env);
    QByteArray err;
    EXPECT_EQ(w.finish(second, &err), 0) << err.constData();
    EXPECT_FALSE(err.contains("window shown"));
    EXPECT_EQ(listener.texts, QStringList({"nivra://document/abc"}));
    EXPECT_TRUE(QDir(w.path("data2")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(StartupProcess, QuitOverTheChannelEndsInOrder)
{
    QProcess *first = w.start_first();
    EXPECT_TRUE(QFileInfo(w.work_folder()).isDir());
    send_quit();
    EXPECT_EQ(w.finish(first, &w.first_err()), 0) << w.first_err().constData();
    expect_clean_end(w);
}

TEST_F(StartupProcess, TheDataFolderIsClosedToOtherUsers)
{
    // Made by someone else with the usual mode, before the first start.
    ASSERT_TRUE(QFile::setPermissions(
        w.path("data"), QFile::permissions(w.path("data")) | QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_NE(entries_open_to_others(w.path("data")), QStringList());
    QProcess *first = w.start_first();
    send_quit();
    EXPECT_EQ(w.finish(first, &w.first_err()), 0) << w.first_err().constData();
    EXPECT_TRUE(QFileInfo::exists(w.path("data/nivra.db")));
    EXPECT_EQ(entries_open_to_others(w.path("data")), QStringList());
}

TEST_F(StartupProcess, LauncherEndsTheRunningProgram)
{
    QProcess *first = w.start_first();
    // "/quit" asks the program to quit, and the launcher waits until the
    // lock is free.
    QProcess *launcher = w.start(QStringLiteral(NIVRA_LAUNCHER_PROGRAM), {"/quit"}, w.path("cwd2"), w.environment());
    EXPECT_EQ(w.finish(launcher), 0);
    EXPECT_EQ(w.finish(first, &w.first_err()), 0) << w.first_err().constData();
    expect_clean_end(w);
}

TEST_F(StartupProcess, CommandLineHandBackStoresNothing)
{
    QProcess *first = w.start_nivra({"nivra://login/?token=tok123&userId=u77"});
    ASSERT_TRUE(wait_until([&] {
        w.first_err() += first->readAllStandardError();
        return w.first_err().contains("window shown") || first->state() == QProcess::NotRunning;
    }));
    send_quit();
    EXPECT_EQ(w.finish(first, &w.first_err()), 0) << w.first_err().constData();
    EXPECT_EQ(w.info(QStringLiteral("token")), QString());
    EXPECT_EQ(w.info(QStringLiteral("user_id")), QString());
}

TEST_F(StartupProcess, DamagedLibrarySaysWhyAndExitsOne)
{
    QByteArray damaged(8192, '\0');
    for (int i = 0; i < damaged.size(); ++i)
        damaged[i] = char((i * 131 + 7) % 251);
    const QString file = w.path("data/nivra.db");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(damaged), damaged.size());
    }
    QElapsedTimer clock;
    clock.start();
    QProcess *p = w.start_nivra();
    QByteArray err;
    EXPECT_EQ(w.finish(p, &err), 1) << err.constData();
    std::printf("damaged library: exit after %lld ms\n", static_cast<long long>(clock.elapsed()));

    const QString text = QString::fromLocal8Bit(err);
    EXPECT_TRUE(text.contains("Nivra cannot open the library in its data folder")) << err.constData();
    EXPECT_TRUE(text.contains(w.path("data"))) << err.constData();
    EXPECT_TRUE(text.contains("Reason: ")) << err.constData();
    EXPECT_FALSE(text.contains("window shown"));
    EXPECT_FALSE(QFileInfo::exists(w.work_folder()));
    EXPECT_FALSE(instance_lock_exists(QStringLiteral("nivra")));
    EXPECT_EQ(w.channel_sockets(), QStringList());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);
    EXPECT_EQ(QDir(w.path("data")).entryList(QDir::Files | QDir::Hidden), QStringList({"nivra.db"}));
}

TEST_F(StartupProcess, ALockFolderNotOursAloneSaysWhyAndExitsOne)
{
    const QString uid = QString::number(::geteuid());
    const bool runtime_of_system = QFileInfo(QStringLiteral("/run/user/") + uid).isDir();
    const struct {
        const char *what;
        bool with_runtime;
        QString folder;
    } cases[] = {
        {"in the runtime folder", true, w.path("run") + "/nivra-locks"},
        {"without a runtime folder", false, w.path("tmp") + "/nivra-locks-" + uid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.with_runtime && runtime_of_system)
            continue; // the system's own runtime folder would be used
        // Another user's folder where ours belongs; a link stands for it
        // where this test cannot give a folder away.
        ASSERT_TRUE(QDir().mkpath(w.path("elsewhere")));
        if (::geteuid() == 0) {
            ASSERT_TRUE(QDir().mkpath(c.folder));
            ASSERT_EQ(::chown(QFile::encodeName(c.folder).constData(), 65534, 65534), 0);
        } else {
            ASSERT_TRUE(QFile::link(w.path("elsewhere"), c.folder));
        }
        QProcessEnvironment env = w.environment();
        if (!c.with_runtime)
            env.remove("XDG_RUNTIME_DIR");
        QProcess *p = w.start(QStringLiteral(NIVRA_PROGRAM), {}, w.path("cwd1"), env);
        QByteArray err;
        EXPECT_EQ(w.finish(p, &err), 1) << err.constData();
        EXPECT_TRUE(err.contains("belongs to another user")) << err.constData();
        EXPECT_TRUE(err.contains(QFile::encodeName(c.folder))) << err.constData();
        EXPECT_FALSE(err.contains("window shown"));
        EXPECT_FALSE(QFileInfo::exists(w.path("data/nivra.db")));
        // Left as it was.
        const QFileInfo left(c.folder);
        EXPECT_TRUE(::geteuid() == 0 ? left.ownerId() == 65534 : left.isSymLink());
        QFile::remove(c.folder);
        QDir().rmdir(c.folder);
    }
}

TEST_F(StartupProcess, MissingEngineHelperSaysWhyAndExitsOne)
{
    QProcessEnvironment env = w.environment();
    env.insert("QTWEBENGINEPROCESS_PATH", w.path("tmp/no-such-helper"));
    QProcess *p = w.start(QStringLiteral(NIVRA_PROGRAM), {}, w.path("cwd1"), env);
    QByteArray err;
    EXPECT_EQ(w.finish(p, &err), 1) << err.constData();
    EXPECT_TRUE(err.contains("QtWebEngineProcess is missing")) << err.constData();
    // No window and nothing the program body would have made.
    EXPECT_FALSE(err.contains("window shown"));
    EXPECT_EQ(w.info(QStringLiteral("window_pos")), QString());
    EXPECT_FALSE(QFileInfo::exists(w.work_folder()));
    EXPECT_FALSE(instance_lock_exists(QStringLiteral("nivra")));
}

TEST_F(StartupProcess, CrashedRunsLeftOversAreRemoved)
{
    ASSERT_TRUE(QDir().mkpath(w.work_folder() + "/cache"));
    ASSERT_TRUE(touch(w.work_folder() + "/cache/stale"));
    ASSERT_TRUE(QDir().mkpath(w.path("keep")));
    ASSERT_TRUE(touch(w.path("keep/mine")));
    ASSERT_TRUE(QFile::link(w.path("keep"), w.work_folder() + "/to_keep"));

    QProcess *first = w.start_first();
    EXPECT_FALSE(QFileInfo::exists(w.work_folder() + "/cache/stale"));
    EXPECT_FALSE(QFileInfo(w.work_folder() + "/to_keep").isSymLink());
    send_quit();
    EXPECT_EQ(w.finish(first, &w.first_err()), 0) << w.first_err().constData();
    EXPECT_TRUE(QFileInfo(w.path("keep/mine")).isFile());
    EXPECT_FALSE(QFileInfo::exists(w.work_folder()));
}

// These need the program body that registers the signed-in user and the
// main panel; until it is there CTest leaves them out (app/CMakeLists.txt).
class StartupProcessSignedIn : public StartupProcess
{
protected:
    void SetUp() override
    {
        StartupProcess::SetUp();
        ASSERT_TRUE(w.make_signed_in_library());
    }
    // The first instance with its library shown.
    QProcess *start_with_library()
    {
        QProcess *p = w.start_nivra();
        const bool shown = wait_until([&] {
            w.first_err() += p->readAllStandardError();
            return w.first_err().contains("nivra: library shown") || p->state() == QProcess::NotRunning;
        });
        EXPECT_TRUE(shown && p->state() == QProcess::Running) << w.first_err().constData();
        return p;
    }
    int sheets_holding(const QString &word)
    {
        return w.query(QStringLiteral("SELECT count(*) FROM sheets WHERE content LIKE '%%1%'").arg(word))
            .value(0)
            .toInt();
    }
};

TEST_F(StartupProcessSignedIn, SecondStartsFilesAreImportedByTheFirst)
{
    QProcess *first = start_with_library();
    ASSERT_TRUE(TkqNivraFile::create_sheet_file(QStringLiteral("Alpha\nalphaword one"), w.path("cwd2/a.nivra")));
    ASSERT_TRUE(TkqNivraFile::create_sheet_file(QStringLiteral("Beta\nbetaword two"), w.path("cwd2/b * c.nivra")));
    QProcess *second =
        w.start(QStringLiteral(NIVRA_PROGRAM), {"a.nivra", "b * c.nivra"}, w.path("cwd2"), w.environment("data2"));
    QByteArray err;
    EXPECT_EQ(w.finish(second, &err), 0) << err.constData();
    EXPECT_TRUE(wait_until([&] { return sheets_holding("alphaword") == 1 && sheets_holding("betaword") == 1; }, 30000));
    // The imported sheets wait for an upload the closed port never takes,
    // so a "quit" would stop at the close query's upload question; the end
    // of a session closes without it, every edit saved.
    first->terminate();
    EXPECT_EQ(w.finish(first, &w.first_err()), 0) << w.first_err().constData();
    expect_clean_end(w);
}

TEST_F(StartupProcessSignedIn, LinkAndOpenSheetSelectTheSheet)
{
    QProcess *first = start_with_library();
    ASSERT_TRUE(TkqNivraFile::create_sheet_file(QStringLiteral("Gamma\ngammaword"), w.path("cwd2/g.nivra")));
    ASSERT_TRUE(TkqNivraFile::create_sheet_file(QStringLiteral("Delta\ndeltaword"), w.path("cwd2/d.nivra")));
    ASSERT_EQ(w.finish(w.start(
                  QStringLiteral(NIVRA_PROGRAM), {"g.nivra", "d.nivra"}, w.path("cwd2"), w.environment("data2"))),
              0);
    ASSERT_TRUE(
        wait_until([&] { return sheets_holding("gammaword") == 1 && sheets_holding("deltaword") == 1; }, 30000));
    const auto guid_of = [&](const char *word) {
        return w.query(QStringLiteral("SELECT guid FROM sheets WHERE content LIKE '%%1%'").arg(word)).value(0);
    };
    const QString gamma = guid_of("gammaword");
    const QString delta = guid_of("deltaword");
    ASSERT_FALSE(gamma.isEmpty());
    ASSERT_FALSE(delta.isEmpty());
    // The selected folder keeps its current sheet: a folder of the tree in
    // its row, the inbox (where handed-over files land) in the info table.
    const QString selected_sql = QStringLiteral(
        "SELECT cur_sheet FROM groups WHERE selected = 1 UNION ALL "
        "SELECT s.value FROM info s JOIN info f ON f.key = 'sel_inbox' AND f.value = '1' WHERE s.key = 'sheet_inbox'");

    // Each hand-over selects a sheet other than the one selected before.
    // A document link names the account it belongs to.
    const QString account = QStringLiteral("?account=") +
                            QString::fromLatin1(QCryptographicHash::hash("user-1", QCryptographicHash::Sha256).toHex());
    const QList<QPair<QString, QString>> steps = {{QStringLiteral("open-sheet: ") + gamma + u' ', gamma},
                                                  {QStringLiteral("nivra://document/") + delta + account, delta},
                                                  {QStringLiteral("Nivra://document/") + gamma + account, gamma}};
    for (const auto &[arg, guid] : steps) {
        QProcess *second = w.start(QStringLiteral(NIVRA_PROGRAM), {arg}, w.path("cwd2"), w.environment("data2"));
        EXPECT_EQ(w.finish(second), 0);
        EXPECT_TRUE(wait_until([&] { return w.query(selected_sql).value(0) == guid; }, 30000)) << arg.toStdString();
    }
    // Without the upload question (see above).
    first->terminate();
    EXPECT_EQ(w.finish(first, &w.first_err()), 0) << w.first_err().constData();
}

TEST_F(StartupProcessSignedIn, CommandLineHandBackLeavesTheSignedInUser)
{
    QProcess *first = w.start_nivra({"nivra://login/?token=other&userId=u77"});
    ASSERT_TRUE(wait_until([&] {
        w.first_err() += first->readAllStandardError();
        return w.first_err().contains("library shown") || first->state() == QProcess::NotRunning;
    }));
    send_quit();
    EXPECT_EQ(w.finish(first, &w.first_err()), 0) << w.first_err().constData();
    EXPECT_EQ(w.info(QStringLiteral("user_id")), QStringLiteral("user-1"));
    // The idea page started the web engine, which reports nothing.
    EXPECT_FALSE(w.first_err().contains("qt.webengine")) << w.first_err().constData();
}

} // namespace startup_process_test
