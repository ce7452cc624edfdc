#include "platform/instance_lock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex held_mutex;
// Lock files this process holds; they stay open until the process ends.
std::vector<int> held_locks;

} // namespace

// The folder must be ours alone: in a shared temporary folder someone else
// could have made it first, or put a link there.
bool make_private_folder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString instance_lock_folder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/nivra-locks");
    return QDir::tempPath() + QStringLiteral("/nivra-locks-") + QString::number(::geteuid());
}

bool take_instance_lock(const QString &name)
{
    const QString folder = instance_lock_folder();
    if (!make_private_folder(folder))
        return false;
    // Percent-encoding keeps every name a single, distinct file name.
    const QString file_name =
        folder + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral(".lock");
    // Not inherited by programs we start: the lock dies with this process.
    const int fd = ::open(QFile::encodeName(file_name).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // Separate opens conflict even within one process, so a second take by
    // this process fails too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const std::lock_guard<std::mutex> guard(held_mutex);
    held_locks.push_back(fd);
    return true;
}
