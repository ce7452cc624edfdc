#include "launcher/launcher.h"

#include "core/desktop_entry.h"
#include "core/paths.h"
#include "platform/instance_lock.h"
#include "platform/ipc.h"
#include "platform/runtime_folder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString channel_name = QStringLiteral("NIVRAPROWINIPC");
const QString mutex_name = QStringLiteral("nivra");
constexpr int quit_wait_ms = 5000;
constexpr int quit_poll_ms = 100;
constexpr int final_pause_ms = 2000;
constexpr int registration_timeout_ms = 5000;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Everything above the standard streams is closed in a child before exec.
void close_other_descriptors()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    const long max_fd = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max_fd > 0 ? max_fd : 1024); ++fd)
        ::close(int(fd));
}

void streams_to_null()
{
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0)
        return;
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (null_fd > 2)
        ::close(null_fd);
}

// The argument vector, built before fork: a child may not allocate.
struct Argv {
    Argv(const QByteArray &program, const QList<QByteArray> &arguments)
        : storage(QList<QByteArray>{program} + arguments)
    {
        for (QByteArray &a : storage)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
    QList<QByteArray> storage;
    std::vector<char *> pointers;
};

void send_text(const QString &text)
{
    try {
        TkqIPC ipc;
        ipc.SetIPCName(channel_name);
        ipc.SendTextMessage(text);
    } catch (const EkqIPCError &) {
        // No endpoint, no main program to reach.
    }
}

bool parse_id(const QByteArray &text, unsigned &id)
{
    bool ok = false;
    id = text.toUInt(&ok);
    return ok;
}

// The desktop's opener checks the program named by the Exec key before it
// turns "%%" back into "%", so a launcher whose path holds "%" is named
// through a link of a plain name beside the data folder.
QString exec_target(const QString &launcher_path, const QString &data_home)
{
    if (!launcher_path.contains(u'%') || data_home.contains(u'%'))
        return launcher_path;
    const QString folder = data_home + QStringLiteral("/nivra");
    if (!make_private_folder(folder))
        return launcher_path;
    const QByteArray link = QFile::encodeName(folder + QStringLiteral("/nivralauncher"));
    const QByteArray temp = link + ".new";
    ::unlink(temp.constData());
    if (::symlink(QFile::encodeName(launcher_path).constData(), temp.constData()) != 0 ||
        ::rename(temp.constData(), link.constData()) != 0) {
        ::unlink(temp.constData());
        return launcher_path;
    }
    return QFile::decodeName(link);
}

bool starts_with(const char *text, const char *prefix, bool ignore_case)
{
    const size_t n = std::strlen(prefix);
    return ignore_case ? ::strncasecmp(text, prefix, n) == 0 : std::strncmp(text, prefix, n) == 0;
}

} // namespace

QString launcher_exe_path()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString launcher_exe_folder()
{
    const QString path = launcher_exe_path();
    return path.isEmpty() ? QString() : include_trailing_backslash(QFileInfo(path).path());
}

QString launcher_desktop_entry(const QString &launcher_path)
{
    const QString exec = desktop_exec_argument(launcher_path) + QStringLiteral(" %u");
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Nivra\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/nivra;\n"
                          "Exec=") +
           desktop_entry_escape(exec) + u'\n';
}

pid_t register_url_scheme(const QString &launcher_path)
{
    if (launcher_path.isEmpty())
        return -1;
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data_home)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return -1;
        data_home = home + QStringLiteral("/.local/share");
    }
    const QString folder = data_home + QStringLiteral("/applications");
    if (!QDir().mkpath(folder))
        return -1;
    const QString file_name = folder + QStringLiteral("/nivralauncher.desktop");
    const QByteArray text = launcher_desktop_entry(exec_target(launcher_path, data_home)).toUtf8();
    QFile current(file_name);
    if (!current.open(QIODevice::ReadOnly) || current.readAll() != text) {
        // Written whole or not at all: a reader never sees half an entry.
        QSaveFile file(file_name);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            return -1;
    }
    return start_child("xdg-mime", {"default", "nivralauncher.desktop", "x-scheme-handler/nivra"});
}

bool launcher_mutex_exists(const QString &name)
{
    return instance_lock_exists(name);
}

bool become_invoking_user()
{
    if (::geteuid() != 0)
        return true;
    unsigned uid = 0;
    unsigned gid = 0;
    bool have_gid = false;
    const QByteArray sudo_uid = qgetenv("SUDO_UID");
    const QByteArray pkexec_uid = qgetenv("PKEXEC_UID");
    if (!sudo_uid.isEmpty()) {
        if (!parse_id(sudo_uid, uid))
            return false;
        const QByteArray sudo_gid = qgetenv("SUDO_GID");
        if (!sudo_gid.isEmpty()) {
            if (!parse_id(sudo_gid, gid))
                return false;
            have_gid = true;
        }
    } else if (!pkexec_uid.isEmpty()) {
        if (!parse_id(pkexec_uid, uid))
            return false;
    } else {
        return true; // root by its own choice
    }
    if (uid == 0)
        return true;
    const passwd *pw = ::getpwuid(uid_t(uid));
    if (!pw)
        return false;
    const QByteArray user_name(pw->pw_name);
    const QByteArray home(pw->pw_dir);
    if (!have_gid)
        gid = pw->pw_gid;
    if (::initgroups(user_name.constData(), gid_t(gid)) != 0 || ::setresgid(gid_t(gid), gid_t(gid), gid_t(gid)) != 0 ||
        ::setresuid(uid_t(uid), uid_t(uid), uid_t(uid)) != 0)
        return false;
    // Make sure there is no way back.
    if (::setuid(0) == 0 || ::geteuid() != uid_t(uid) || ::getegid() != gid_t(gid))
        return false;
    ::setenv("HOME", home.constData(), 1);
    ::setenv("USER", user_name.constData(), 1);
    ::setenv("LOGNAME", user_name.constData(), 1);
    const QString runtime = user_runtime_folder(QString(), QStringLiteral("/run/user"), uid_t(uid));
    if (runtime.isEmpty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    return true;
}

void start_detached(const QByteArray &program, const QList<QByteArray> &arguments)
{
    Argv argv(program, arguments);
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        // The grandchild belongs to no one here: it is not left a zombie
        // and leaves our session.
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        streams_to_null();
        close_other_descriptors();
        ::execv(argv.pointers[0], argv.pointers.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

pid_t start_child(const QByteArray &program, const QList<QByteArray> &arguments)
{
    Argv argv(program, arguments);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::setpgid(0, 0);
        streams_to_null();
        close_other_descriptors();
        ::execvp(argv.pointers[0], argv.pointers.data());
        ::_exit(127);
    }
    return child;
}

int wait_or_kill(pid_t child, int timeout_ms)
{
    if (child <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        sleep_ms(2);
    }
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

namespace {

// The link with its scheme in lower case: the scheme is case-insensitive,
// and the main program knows it only so.
QByteArray canonical_link(const char *link)
{
    QByteArray url(link);
    const qsizetype scheme = qsizetype(std::strlen("nivra"));
    url.replace(0, scheme, url.left(scheme).toLower());
    return url;
}

// Starts, hands over or asks to quit, as the arguments say; anything else
// is refused with a word on stderr, nothing done and false.
bool act(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr,
                     "nivralauncher: nothing done; expected one argument (/run, /quit or a nivra:// link), got %d\n",
                     argc - 1);
        return false;
    }
    if (std::strcmp(argv[1], "/run") != 0 && std::strcmp(argv[1], "/quit") != 0 &&
        !starts_with(argv[1], "nivra://", true)) {
        std::fprintf(stderr,
                     "nivralauncher: nothing done; unknown argument \"%s\": expected /run, /quit or a nivra:// link\n",
                     argv[1]);
        return false;
    }
    const QString folder = launcher_exe_folder();
    if (folder.isEmpty())
        return true;
    const QByteArray main_program = QFile::encodeName(folder + QStringLiteral("nivra"));

    if (std::strcmp(argv[1], "/run") == 0) {
        start_detached(main_program, {});
        return true;
    }
    if (std::strcmp(argv[1], "/quit") == 0) {
        send_text(QStringLiteral("quit"));
        int budget = quit_wait_ms;
        while (launcher_mutex_exists(mutex_name) && budget > 0) {
            sleep_ms(quit_poll_ms);
            budget -= quit_poll_ms;
        }
        sleep_ms(final_pause_ms);
        return true;
    }
    const QByteArray url = canonical_link(argv[1]);
    if (launcher_mutex_exists(mutex_name)) {
        send_text(QString::fromUtf8(url));
    } else if (starts_with(url.constData(), "nivra://login/", true)) {
        // A sign-in hand-back carries the session token, and every
        // local user can read a command line. A new process has begun
        // no browser sign-in and would refuse it anyway.
        start_detached(main_program, {});
    } else {
        // One argument, byte for byte: a link can never become options.
        start_detached(main_program, {url});
    }
    return true;
}

} // namespace

int launcher_main(int argc, char **argv)
{
    // Nothing runs as root on behalf of a user; if becoming that user
    // fails, nothing runs at all.
    if (!become_invoking_user())
        return 0;
    // The scheme's default is set while the launcher does its work.
    const pid_t registration = register_url_scheme(launcher_exe_path());
    const bool understood = act(argc, argv);
    wait_or_kill(registration, registration_timeout_ms);
    // A refused command line fails, as a usage error does.
    return understood ? 0 : 2;
}
