/*
 * Settles which process is the running instance before anything heavy loads. The command line's
 * values go out over the channel first, then the lock is tried. A start that gets the lock keeps
 * its descriptor open across the exec, puts the number in the environment and becomes nivra-app.
 * There, adopt_front_lock picks the number up again, so the lock stays held throughout.
 */
#include "app/startup_front.h"

#include "app/startup_scan.h"
#include "platform/instance_lock.h"
#include "platform/ipc.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kFrontChannel = QStringLiteral("NIVRAPROWINIPC");
const QString kFrontMutex = QStringLiteral("nivra");
// A running instance answers a text at once; a hung one is given up on.
constexpr int kFrontHandOverTimeoutMs = 2000;
constexpr int kFrontLockRetryMs = 500;
constexpr int kFrontLockPollMs = 20;

} // namespace

void hand_over_texts_to_running(const QStringList &texts, int timeout_ms)
{
    for (const QString &text : texts) {
        // The try sits inside the loop, so a failure with one text still leaves the later ones
        // their own attempt.
        try {
            TkqIPC ipc;
            ipc.set_send_timeout(timeout_ms);
            ipc.SetIPCName(kFrontChannel);
            ipc.SendTextMessage(text);
        } catch (const EkqIPCError &) {
            // No endpoint can be made: no instance can be reached either.
        }
    }
}

bool channel_has_live_endpoint(int timeout_ms)
{
    try {
        TkqIPC ipc;
        ipc.set_send_timeout(timeout_ms);
        ipc.SetIPCName(kFrontChannel);
        return ipc.OtherClientExists();
    } catch (const EkqIPCError &) {
        return false;
    }
}

bool take_program_lock(int retry_ms)
{
    if (take_instance_lock(kFrontMutex))
        return true;
    if (channel_has_live_endpoint(kFrontHandOverTimeoutMs))
        return false;
    // With 500 ms and a 20 ms pause this gives at most about 25 more tries; a retry_ms of 0 leaves
    // just the first one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(retry_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrontLockPollMs));
        if (take_instance_lock(kFrontMutex))
            return true;
    }
    return false;
}

TkqFrontLock front_hand_over_and_lock(int argc, char **argv)
{
    if (instance_lock_folder_refused())
        return TkqFrontLock::refused;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const TkqStartupArgs args = scan_command_line(arguments, QDir::currentPath());
    // Sent before the lock is tried, so a result of held means the texts have already gone out. A
    // start that wins the lock loses nothing by it: the body scans the same arguments again.
    hand_over_texts_to_running(hand_over_texts(args), kFrontHandOverTimeoutMs);
    return take_program_lock(kFrontLockRetryMs) ? TkqFrontLock::taken : TkqFrontLock::held;
}

bool adopt_front_lock()
{
    const QByteArray value = qgetenv(kFrontLockFdVariable);
    // Never passed on to the programs the body starts.
    qunsetenv(kFrontLockFdVariable);
    if (value.isEmpty())
        return false;
    bool ok = false;
    const int fd = value.toInt(&ok);
    // 0 to 2 are the standard streams, so "2" is turned down, as is "7x", which does not parse;
    // "7" goes on to be checked as the lock.
    return ok && fd > 2 && adopt_instance_lock(kFrontMutex, fd);
}

int nivra_front_main(int argc, char **argv)
{
    const TkqFrontLock lock = front_hand_over_and_lock(argc, argv);
    if (lock == TkqFrontLock::held)
        return 0;
    // The link resolves to the real executable, so a start through a symlink elsewhere still finds
    // the nivra-app beside the program itself.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QByteArray body = QFile::encodeName(QFileInfo(exe).absolutePath() + QStringLiteral("/nivra-app"));
    // A refused lock folder goes to the body without a lock: it shows why
    // the start cannot go on.
    if (lock == TkqFrontLock::taken) {
        const int fd = held_instance_lock_fd(kFrontMutex);
        // Clearing the descriptor flags removes close-on-exec; with it set, execv would close the
        // lock and the body would inherit a dead number.
        if (fd < 0 || ::fcntl(fd, F_SETFD, 0) != 0) {
            std::fprintf(stderr, "nivra: the instance lock cannot be handed on\n");
            return 1;
        }
        ::setenv(kFrontLockFdVariable, QByteArray::number(fd).constData(), 1);
    }
    argv[0] = const_cast<char *>(body.constData());
    ::execv(body.constData(), argv);
    // Reached only when execv failed, since a successful one does not return.
    std::fprintf(stderr, "nivra: cannot start %s\n", body.constData());
    return 1;
}
