/*
 * Runs the real launcher as a child process beside a fake main program and checks what reached the
 * fake, by command line or by channel. A Sandbox gives a test its own folders and environment; the
 * fake logs what it sees there, and the tests poll that log, because a program the launcher starts
 * is detached and cannot be waited for. The usual order is to start the fake if one should already
 * be running, start the launcher, call finish(), then read the log. Timing tests read the clock
 * that start() sets going.
 */
#include "launcher/launcher.h"

#include "core/desktop_entry.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Its own namespace: the tests of a folder share translation units.
namespace launcher_test {

namespace {

// A ceiling for something that hangs, not an expected duration: the waits return as soon as their
// condition holds.
constexpr int long_wait_ms = 30000;

// Polls every 5 ms. The condition is tested before the clock, so one that already holds succeeds
// whatever the timeout.
bool wait_until(const std::function<bool()> &condition, int timeout_ms = long_wait_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// One user's world: a home, data, config and a short runtime folder, and a
// program folder holding the launcher beside a fake main program.
class Sandbox
{
public:
    explicit Sandbox(const QString &program_folder_name = QStringLiteral("bin"))
        : m_root(QDir::tempPath() + QStringLiteral("/nl-XXXXXX"))
    {
        for (const char *sub : {"home", "data", "config", "cache", "run", "tmp", "work"})
            QDir(m_root.path()).mkpath(sub);
        // The runtime folder gets mode 0700, since the XDG rules demand that its owner alone has
        // access.
        QFile::setPermissions(path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        install(program_folder_name);
    }
    // The body runs before m_root is destroyed, so the log can still be read here. A fake that
    // logged to another file is not found and must be ended by its test.
    ~Sandbox()
    {
        // The fakes run detached: they are ended by the ids they logged.
        for (const QByteArray &line : log())
            if (line.startsWith("start "))
                ::kill(pid_t(line.split(' ').value(1).toInt()), SIGKILL);
    }

    QString path(const QString &sub) const { return m_root.path() + u'/' + sub; }
    QString bin() const { return m_bin; }
    // Copies the launcher and the fake main program into a program folder.
    void install(const QString &folder_name)
    {
        // From here on start(), start_main_program() and bin() use the new folder. A program
        // started from the earlier one keeps running.
        m_bin = path(folder_name);
        QDir().mkpath(m_bin);
        // Real copies, not links: the launcher finds its folder through /proc/self/exe, which
        // resolves links, and would look for "nivra" beside the link's target.
        QFile::copy(NIVRA_LAUNCHER, m_bin + "/nivralauncher");
        QFile::copy(NIVRA_FAKE_MAIN, m_bin + "/nivra");
    }

    QProcessEnvironment environment() const
    {
        // The system environment stays the base so that PATH still finds the outside tools. The
        // sudo and pkexec variables must go, or a test run under sudo would make the launcher
        // switch user.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No desktop: xdg-mime takes its generic path.
        for (const char *name : {"DISPLAY",
                                 "WAYLAND_DISPLAY",
                                 "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION",
                                 "XDG_SESSION_DESKTOP",
                                 "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID",
                                 "DBUS_SESSION_BUS_ADDRESS",
                                 "SUDO_UID",
                                 "SUDO_GID",
                                 "SUDO_USER",
                                 "PKEXEC_UID",
                                 "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME"})
            env.remove(name);
        env.insert("HOME", path("home"));
        // register_url_scheme writes below this folder; without it the entry would go to
        // .local/share under HOME.
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("TMPDIR", path("tmp"));
        env.insert("NIVRA_FAKE_LOG", path("fake.log"));
        // Read at the moment of the call, so set_quit_ms must come before the fake is started,
        // directly or by the launcher.
        env.insert("NIVRA_FAKE_QUIT_MS", QString::number(m_quit_ms));
        return env;
    }
    void set_quit_ms(int ms) { m_quit_ms = ms; }

    // Starts the fake main program itself and waits until it listens.
    bool start_main_program()
    {
        // Detached, so the fake outlives this local QProcess, whose destructor would otherwise
        // kill it.
        QProcess fake;
        fake.setProcessEnvironment(environment());
        fake.setWorkingDirectory(path("work"));
        qint64 pid = 0;
        fake.setProgram(m_bin + "/nivra");
        if (!fake.startDetached(&pid))
            return false;
        // Only at "ready" does the fake hold the lock and listen; a launcher started sooner could
        // take it for absent. An older "ready" in the same log would satisfy this wait at once.
        return wait_for_log("ready");
    }

    // Starts the launcher; finish() waits for it.
    void start(const QStringList &arguments)
    {
        // Replacing the QProcess kills a launcher that is still running, so finish() comes before
        // the next start().
        m_launcher = std::make_unique<QProcess>();
        m_launcher->setProcessEnvironment(m_environment_override ? *m_environment_override : environment());
        m_launcher->setWorkingDirectory(path("work"));
        // Started before the process is, so measured times include the launcher's own start-up.
        m_clock.start();
        m_launcher->start(m_bin + "/nivralauncher", arguments);
        m_launcher->waitForStarted(long_wait_ms);
    }
    // Milliseconds from the launcher's start to its end; -1 when it failed
    // or ended with another code.
    qint64 finish(int expected_code = 0)
    {
        // Call once for each start(): waitForFinished also returns false for a process already
        // known to have finished.
        if (!m_launcher->waitForFinished(long_wait_ms))
            return -1;
        const qint64 elapsed = m_clock.elapsed();
        if (m_launcher->exitStatus() != QProcess::NormalExit || m_launcher->exitCode() != expected_code)
            return -1;
        return elapsed;
    }
    // Expects exit code 0, so a refused command line gives -1 here; use start() and finish(2) for
    // those.
    qint64 run(const QStringList &arguments)
    {
        start(arguments);
        return finish();
    }
    void override_environment(const QProcessEnvironment &env)
    {
        m_environment_override = std::make_unique<QProcessEnvironment>(env);
    }
    qint64 elapsed() const { return m_clock.elapsed(); }
    // What the finished launcher wrote to stderr.
    QString error_output() const { return QString::fromUtf8(m_launcher->readAllStandardError()); }

    // Reads the file afresh on every call. A missing file gives an empty list, and the final
    // newline leaves one empty element at the end.
    QList<QByteArray> log() const
    {
        QFile file(path("fake.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().split('\n');
    }
    // Compares whole lines and counts from the beginning of the log: to see a second program
    // become ready, ask for a count of 2.
    bool wait_for_log(const QByteArray &line, int count = 1) const
    {
        return wait_until([&] { return log().count(line) >= count; });
    }
    // Lines of the log that begin with the word.
    QList<QByteArray> entries(const QByteArray &word) const
    {
        // The space after the word is required, so bare lines such as "ready" or "busy" do not
        // appear here.
        QList<QByteArray> out;
        for (const QByteArray &line : log())
            if (line.startsWith(word + ' '))
                out.append(line.mid(word.size() + 1));
        return out;
    }
    // Gathers the arguments of all programs started in this sandbox, not just the last.
    // Percent-encoding in the log keeps an argument with a line break on one line.
    QList<QByteArray> arguments() const
    {
        QList<QByteArray> out;
        for (const QByteArray &arg : entries("arg"))
            out.append(QByteArray::fromPercentEncoding(arg));
        return out;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const QByteArray &text : entries("text"))
            out.append(QString::fromUtf8(QByteArray::fromPercentEncoding(text)));
        return out;
    }
    // Empty when no entry was written, which a test can compare with QString().
    QString desktop_entry() const
    {
        QFile file(path("data/applications/nivralauncher.desktop"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    // Declared first and therefore destroyed last: the folder is removed after the launcher's
    // QProcess is gone.
    QTemporaryDir m_root;
    QString m_bin;
    // By default the fake ends as soon as it is told to quit.
    int m_quit_ms = 0;
    std::unique_ptr<QProcess> m_launcher;
    // When set, it replaces environment() for the launcher alone; start_main_program() and
    // run_tool() do not use it.
    std::unique_ptr<QProcessEnvironment> m_environment_override;
    QElapsedTimer m_clock;
};

// Runs an outside tool in the sandbox's environment; its standard output.
QString run_tool(const Sandbox &box, const QString &program, const QStringList &arguments, int *exit_code = nullptr)
{
    QProcess tool;
    tool.setProcessEnvironment(box.environment());
    tool.setWorkingDirectory(box.path("work"));
    tool.start(program, arguments);
    tool.waitForFinished(long_wait_ms);
    if (exit_code)
        *exit_code = tool.exitCode();
    // Standard error is appended, so a failed check can show the tool's complaint. An exact
    // comparison therefore also requires that the tool printed no warnings.
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).trimmed();
}

// Whether some process runs the program file.
bool program_runs(const QString &file)
{
    // The links in /proc name the resolved path, so the file's own path is resolved too. The file
    // must exist, or there is no path to compare.
    const QString target = QFileInfo(file).canonicalFilePath();
    // Entries that are not processes, and processes that end during the loop, have no readable
    // "exe" link and do not match.
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget("/proc/" + pid + "/exe") == target)
            return true;
    return false;
}

} // namespace

// The refused command lines include near misses: another letter case, one argument too many, and
// the bare channel word "quit".
TEST(Launcher, OnlyItsOwnArgumentAsksTheRunningProgramToQuit)
{
    // Unknown arguments change nothing and say so; "/quit" alone quits.
    const QList<QStringList> refused = {
        {}, {"/RUN"}, {"/run", "x"}, {"/quit", "x"}, {"nivra://x", "y"}, {"quit"}, {"https://example.com"}};
    // Held by pointer because a Sandbox can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<Sandbox>> boxes;
    // All launchers are started first and finished later, so their running times overlap instead
    // of adding up.
    for (const QStringList &arguments : refused) {
        boxes.push_back(std::make_unique<Sandbox>());
        ASSERT_TRUE(boxes.back()->start_main_program());
        boxes.back()->start(arguments);
    }
    auto quitting = std::make_unique<Sandbox>();
    ASSERT_TRUE(quitting->start_main_program());
    quitting->start({"/quit"});
    auto starting = std::make_unique<Sandbox>();
    starting->start({"/run"});

    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(refused[int(i)].join(' ').toStdString());
        // A refusal ends with code 2. The count in the message leaves out the program name:
        // {"/run", "x"} is told as "got 2" and an empty list as "got 0".
        EXPECT_GE(boxes[i]->finish(2), 0);
        const QString said = boxes[i]->error_output();
        EXPECT_TRUE(said.contains("nothing done")) << said.toStdString();
        // One argument is named as the one not understood; a wrong count is
        // told as such.
        if (refused[int(i)].size() == 1)
            EXPECT_TRUE(said.contains("unknown argument \"" + refused[int(i)].first() + "\"")) << said.toStdString();
        else
            EXPECT_TRUE(said.contains("got " + QString::number(refused[int(i)].size()))) << said.toStdString();
        EXPECT_EQ(boxes[i]->texts(), QStringList());
        // The one start is the fake this test launched itself; the refused launcher added none.
        EXPECT_EQ(boxes[i]->entries("start").size(), 1);
    }
    EXPECT_GE(quitting->finish(), 0);
    EXPECT_EQ(quitting->texts(), QStringList{"quit"});
    EXPECT_TRUE(quitting->error_output().isEmpty());
    EXPECT_GE(starting->finish(), 0);
    // The launcher may end before the detached program has logged anything. The fake logs its
    // arguments ahead of "ready", so after this wait the list is complete.
    ASSERT_TRUE(starting->wait_for_log("ready"));
    EXPECT_TRUE(starting->arguments().isEmpty());
    // Without the leading word the fields are pid, uid, gid, groups and argument count, so index 4
    // is the count.
    EXPECT_EQ(starting->entries("start").value(0).split(' ').value(4), "0");
}

TEST(Launcher, TheSchemeIsReadInAnyLetterCase)
{
    Sandbox idle;
    EXPECT_GE(idle.run({"NIVRA://document/Abc"}), 0);
    ASSERT_TRUE(idle.wait_for_log("ready"));
    // Only the scheme's five letters are lowered; "Abc" after it keeps its case.
    EXPECT_EQ(idle.arguments(), QList<QByteArray>{"nivra://document/Abc"});
    // The program started by the first run is still there, so this link travels over the channel
    // instead of starting another.
    EXPECT_GE(idle.run({"Nivra://document/Def"}), 0);
    EXPECT_EQ(idle.texts(), QStringList{"nivra://document/Def"});
    // A hand-back in capitals is still kept off the command line.
    Sandbox other;
    EXPECT_GE(other.run({"NIVRA://LOGIN/?token=SECRET&userId=7"}), 0);
    ASSERT_TRUE(other.wait_for_log("ready"));
    EXPECT_TRUE(other.arguments().isEmpty());
}

TEST(Launcher, ALinkReachesTheRunningProgramOrStartsItAsItsOneArgument)
{
    // Links that a shell would split or execute, and links whose tail looks like an option. A
    // "touch f" that really ran would leave a file in the working folder.
    const QList<QByteArray> links = {
        "nivra://document/a b",
        "nivra://document/\"q\" 'q'",
        "nivra://document/x;touch f",
        "nivra://document/$(touch f)",
        "nivra://document/`touch f`",
        "nivra://document/line\nbreak",
        "nivra://--x",
        "nivra:// open-sheet:1",
    };
    std::vector<std::unique_ptr<Sandbox>> starting;
    // One sandbox per link: in a shared one, the second link would find a running program and go
    // over the channel.
    for (const QByteArray &link : links) {
        starting.push_back(std::make_unique<Sandbox>());
        starting.back()->start({QString::fromUtf8(link)});
    }
    Sandbox running;
    ASSERT_TRUE(running.start_main_program());
    // Sent one after another, each launcher finished before the next starts, so the texts can be
    // compared in order.
    for (const QByteArray &link : links) {
        running.start({QString::fromUtf8(link)});
        EXPECT_GE(running.finish(), 0);
    }

    for (qsizetype i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i].toStdString());
        Sandbox &box = *starting[size_t(i)];
        EXPECT_GE(box.finish(), 0);
        ASSERT_TRUE(box.wait_for_log("ready"));
        EXPECT_EQ(box.arguments(), QList<QByteArray>{links[i]});
        // The started program inherits this working folder, so a stray file from either program
        // would show up here.
        EXPECT_EQ(QDir(box.path("work")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        EXPECT_EQ(QDir(box.bin()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  (QStringList{"nivra", "nivralauncher"}));
    }
    QStringList expected;
    for (const QByteArray &link : links)
        expected.append(QString::fromUtf8(link));
    EXPECT_EQ(running.texts(), expected);
    // Eight links and still one start: the running program was used each time.
    EXPECT_EQ(running.entries("start").size(), 1);
    EXPECT_EQ(QDir(running.path("work")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST(Launcher, ASignInHandBackNeverReachesACommandLine)
{
    const QString hand_back = "nivra://login/?token=SECRET-TOKEN&userId=7";
    Sandbox idle;
    EXPECT_GE(idle.run({hand_back}), 0);
    ASSERT_TRUE(idle.wait_for_log("ready"));
    EXPECT_TRUE(idle.arguments().isEmpty());
    // Searches the whole log, not just the arguments. Percent-encoding leaves letters as they are,
    // so the token would be recognisable. This must precede the second run, which logs the token
    // as a text.
    EXPECT_FALSE(idle.log().join('\n').contains("SECRET"));

    // A running program gets it over the channel.
    EXPECT_GE(idle.run({hand_back}), 0);
    EXPECT_EQ(idle.texts(), QStringList{hand_back});
    EXPECT_EQ(idle.entries("start").size(), 1);
}

TEST(Launcher, LinkForwardingTime)
{
    Sandbox box;
    box.set_quit_ms(-1);
    ASSERT_TRUE(box.start_main_program());
    box.start({"nivra://document/timed"});
    ASSERT_TRUE(wait_until([&] { return !box.texts().isEmpty(); }));
    // Taken before finish(), because the launcher may go on waiting for its registration child
    // after the link has been delivered.
    const qint64 forwarded = box.elapsed();
    EXPECT_GE(box.finish(), 0);
    // The time is only recorded; no limit is set on it.
    RecordProperty("forwarded_ms", int(forwarded));
    std::printf("launcher start to forwarded link: %lld ms\n", static_cast<long long>(forwarded));
}

// The quit timings take seconds each; every case is a test of its own so
// that they run side by side.
TEST(LauncherQuit, ReturnsAfterTheProgramEndsThenPauses)
{
    Sandbox box;
    box.set_quit_ms(300);
    ASSERT_TRUE(box.start_main_program());
    const qint64 ms = box.run({"/quit"});
    RecordProperty("quit_released_after_300_ms", int(ms));
    std::printf("quit, released after 300 ms: %lld ms\n", static_cast<long long>(ms));
    // The fake lets go of the lock after 300 ms and the launcher then pauses for 2000 ms, so it
    // cannot return sooner. The extra 8000 ms above leaves room for a busy machine.
    EXPECT_GE(ms, 2300);
    EXPECT_LT(ms, 2300 + 8000);
    EXPECT_EQ(box.texts(), QStringList{"quit"});
}

TEST(LauncherQuit, GivesUpOnAProgramThatStays)
{
    Sandbox box;
    // A negative value makes the fake ignore "quit"; the sandbox's destructor ends it.
    box.set_quit_ms(-1);
    ASSERT_TRUE(box.start_main_program());
    const qint64 ms = box.run({"/quit"});
    RecordProperty("quit_never_released", int(ms));
    std::printf("quit, never released: %lld ms\n", static_cast<long long>(ms));
    // The lock stays held, so the launcher uses up its 5000 ms budget in 50 sleeps of 100 ms, then
    // adds the 2000 ms pause.
    EXPECT_GE(ms, 7000);
    EXPECT_LT(ms, 7000 + 8000);
}

TEST(LauncherQuit, WithNothingRunningOnlyPauses)
{
    Sandbox box;
    const qint64 ms = box.run({"/quit"});
    RecordProperty("quit_nothing_running", int(ms));
    std::printf("quit, nothing running: %lld ms\n", static_cast<long long>(ms));
    // With no lock held the polling loop is never entered, and only the final 2000 ms pause
    // remains.
    EXPECT_GE(ms, 2000);
    EXPECT_LT(ms, 2000 + 8000);
    // An empty log shows that "/quit" did not start the program.
    EXPECT_TRUE(box.log().join().isEmpty());
}

TEST(Launcher, RegistersTheSchemeAndFollowsAMovedFolder)
{
    Sandbox box;
    ASSERT_GE(box.run({"/run"}), 0);
    // Can be read at once: the launcher writes the entry before it acts on its argument.
    const QString entry = box.desktop_entry();
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/nivra;\n"));
    EXPECT_TRUE(entry.contains("\nExec=" + desktop_entry_escape(desktop_exec_argument(box.bin() + "/nivralauncher")) +
                               " %u\n"));
    int code = -1;
    const QString problems =
        run_tool(box, "desktop-file-validate", {box.path("data/applications/nivralauncher.desktop")}, &code);
    EXPECT_EQ(code, 0) << problems.toStdString();
    EXPECT_EQ(run_tool(box, "xdg-mime", {"query", "default", "x-scheme-handler/nivra"}), "nivralauncher.desktop");
    // The "/quit" below must find the program listening, so its start-up has to be complete first.
    ASSERT_TRUE(box.wait_for_log("ready"));

    // Moved to a folder whose name needs every kind of quoting; the next run
    // (which also ends the running program) points the scheme there.
    box.install("moved b$l \"q\" 100%");
    // Registration happens on every run, whatever the argument, so "/quit" is enough to rewrite
    // the entry. The lock and channel do not depend on the folder, so it still reaches the program
    // started from the old one.
    ASSERT_GE(box.run({"/quit"}), 0);
    EXPECT_EQ(box.texts(), QStringList{"quit"});
    // A path holding "%" is named through a link the desktop's opener accepts.
    const QString link = box.path("data/nivra/nivralauncher");
    // The link lies in the data folder, whose path has no "%", and it points at the real launcher
    // in the moved folder.
    EXPECT_EQ(QFile::symLinkTarget(link), box.bin() + "/nivralauncher");
    EXPECT_TRUE(box.desktop_entry().contains("\nExec=" + desktop_exec_argument(link) + " %u\n"));
    const QString moved_problems =
        run_tool(box, "desktop-file-validate", {box.path("data/applications/nivralauncher.desktop")}, &code);
    EXPECT_EQ(code, 0) << moved_problems.toStdString();

    // The desktop's own opener finds the launcher and hands it the link as
    // one argument.
    const QString opened = run_tool(box, "gio", {"open", "nivra://document/a b"}, &code);
    EXPECT_EQ(code, 0) << opened.toStdString();
    // The first "ready" is from the "/run" at the top of this test; the second belongs to the
    // program the opener's launcher started.
    ASSERT_TRUE(box.wait_for_log("ready", 2));
    const QList<QByteArray> arguments = box.arguments();
    // The earlier "/run" passed no arguments, so the single one here comes from the opened link.
    ASSERT_EQ(arguments.size(), 1);
    // The opener may hand over the space as it is or percent-encoded; either form is accepted.
    EXPECT_TRUE(arguments[0] == "nivra://document/a b" || arguments[0] == "nivra://document/a%20b")
        << arguments[0].toStdString();
    // The launcher the opener started finishes its registration before the
    // sandbox goes.
    EXPECT_TRUE(wait_until([&] { return !program_runs(box.bin() + "/nivralauncher"); }));
}

TEST(Launcher, UnderSudoTheProgramRunsAsTheUserWhoAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    Sandbox box;
    // The user must reach the program folder and write the log; its runtime
    // folder falls back to the temporary folder.
    for (const QString &folder : {box.path(""), box.bin()})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(box.path("tmp")).constData(), 01777);
    ::chmod(QFile::encodeName(box.path("work")).constData(), 0777);
    QProcessEnvironment env = box.environment();
    // This id needs an entry in the user database: without one the launcher gives up before
    // starting anything, and the wait for the log below fails.
    env.insert("SUDO_UID", "65534");
    env.insert("SUDO_GID", "65534");
    // The sandbox root is not writable for that user, but "work" is. Since log() reads the usual
    // file, this test reads the new one itself and ends the fake itself.
    env.insert("NIVRA_FAKE_LOG", box.path("work/fake.log"));
    box.override_environment(env);
    ASSERT_GE(box.run({"/run"}), 0);

    QFile log(box.path("work/fake.log"));
    ASSERT_TRUE(wait_until([&] { return log.exists() && log.size() > 0; }));
    ASSERT_TRUE(wait_until([&] {
        log.open(QIODevice::ReadOnly);
        // The newline in front ensures a whole line is matched, after the "start" line that is
        // read next.
        const bool ready = log.readAll().contains("\nready\n");
        log.close();
        return ready;
    }));
    log.open(QIODevice::ReadOnly);
    const QList<QByteArray> start = log.readLine().trimmed().split(' ');
    ::kill(pid_t(start.value(1).toInt()), SIGKILL);
    // Here the word "start" is still field 0, so user, group and groups are fields 2, 3 and 4.
    ASSERT_EQ(start.size(), 6);
    EXPECT_EQ(start[2], "65534"); // user
    EXPECT_EQ(start[3], "65534"); // group
    // Root's supplementary group must be gone as well; changing only the user and main group would
    // leave it in place.
    EXPECT_FALSE(start[4].split(',').contains("0"));
    // Root's data folder was left alone.
    EXPECT_EQ(box.desktop_entry(), QString());
}

} // namespace launcher_test
