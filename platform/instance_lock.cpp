#include "platform/instance_lock.h"

#include "platform/runtime_folder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex held_mutex;
// Lock files this process holds, by name; they stay open until the process
// ends.
std::vector<std::pair<QString, int>> held_locks;

QString lock_file_name(const QString &folder, const QString &name)
{
    // Percent-encoding keeps every name a single, distinct file name.
    return folder + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral(".lock");
}

} // namespace

QString instance_lock_folder()
{
    return private_runtime_folder(QStringLiteral("nivra-locks"));
}

bool instance_lock_folder_refused()
{
    const QString folder = instance_lock_folder();
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return !make_private_folder(folder);
}

bool instance_lock_exists(const QString &name)
{
    const QString folder = instance_lock_folder();
    if (!QFileInfo::exists(folder))
        return false;
    // A folder we cannot trust counts as a holder: better to wait or hand
    // over than to start a second instance.
    if (!is_private_folder(folder))
        return true;
    const int fd =
        ::open(QFile::encodeName(lock_file_name(folder, name)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno != ENOENT;
    // A shared lock conflicts with the holder's exclusive one; it is given
    // back at once, so a program started right after finds the lock free.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool take_instance_lock(const QString &name)
{
    const QString folder = instance_lock_folder();
    if (!make_private_folder(folder))
        return false;
    const QString file_name = lock_file_name(folder, name);
    // Not inherited by programs we start: the lock dies with this process.
    const int fd = ::open(QFile::encodeName(file_name).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // Separate opens conflict even within one process, so a second take by
    // this process fails too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const std::lock_guard<std::mutex> guard(held_mutex);
    held_locks.emplace_back(name, fd);
    return true;
}

int held_instance_lock_fd(const QString &name)
{
    const std::lock_guard<std::mutex> guard(held_mutex);
    for (const auto &[held_name, fd] : held_locks) {
        if (held_name == name)
            return fd;
    }
    return -1;
}

bool adopt_instance_lock(const QString &name, int fd)
{
    if (fd < 0)
        return false;
    const QString folder = instance_lock_folder();
    if (!is_private_folder(folder))
        return false;
    struct stat by_name {};
    struct stat by_fd {};
    if (::lstat(QFile::encodeName(lock_file_name(folder, name)).constData(), &by_name) != 0 ||
        !S_ISREG(by_name.st_mode) || ::fstat(fd, &by_fd) != 0 || by_fd.st_dev != by_name.st_dev ||
        by_fd.st_ino != by_name.st_ino)
        return false;
    // The holder's own description converts without waiting; any other
    // holder makes this fail.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const std::lock_guard<std::mutex> guard(held_mutex);
    held_locks.emplace_back(name, fd);
    return true;
}
