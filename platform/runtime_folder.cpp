/*
 * Finds a per-user folder and makes or tests private folders. The lookup prefers the environment's
 * folder, then the one named by user id, then the temporary folder, and only builds a path.
 * Callers pass that path to make_private_folder before relying on it.
 */
#include "platform/runtime_folder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat does not follow links, so a link to a folder fails the S_ISDIR test. `st` is filled for
// the callers' mode checks.
bool owned_folder(const QByteArray &path, struct stat &st)
{
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

QString user_runtime_folder(const QString &xdg_runtime_dir, const QString &run_user_root, uid_t uid)
{
    if (!xdg_runtime_dir.isEmpty() && QFileInfo(xdg_runtime_dir).isDir())
        return xdg_runtime_dir;
    const QString per_user = run_user_root + u'/' + QString::number(uid);
    struct stat st {};
    if (::lstat(QFile::encodeName(per_user).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid)
        return per_user;
    return QString();
}

QString user_runtime_folder()
{
    return user_runtime_folder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/run/user"), ::geteuid());
}

QString private_runtime_folder(const QString &name)
{
    const QString runtime = user_runtime_folder();
    if (!runtime.isEmpty())
        return runtime + u'/' + name;
    // The user id keeps users of a shared temporary folder from colliding on one name.
    return QDir::tempPath() + u'/' + name + u'-' + QString::number(::geteuid());
}

// In a shared temporary folder someone else could have made the folder first,
// or put a link there.
bool make_private_folder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // An existing entry is no failure yet; the ownership test below decides.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (!owned_folder(path, st))
        return false;
    // An existing folder with mode 0755 leaves 0055 after the mask and is narrowed; 0700 leaves 0
    // and is kept.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

bool is_private_folder(const QString &folder)
{
    struct stat st {};
    return owned_folder(QFile::encodeName(folder), st) && (st.st_mode & 0077) == 0;
}
