/*
 * Names, creates and locks down the folders the program uses, and takes path text apart. Functions
 * that return a folder end it with "/", so a caller can append a name directly. app_data_folder
 * only gives a name; prepare_data_folder and disk_work_folder create what it names, through
 * ensure_private_directory, which makes missing levels one by one with mode 0700. The naming
 * helpers share name_taken and try numbers until nothing stands at the name. Only exe_folder keeps
 * its answer between calls; the others ask the environment or the file system again.
 */
#include "core/paths.h"

#include "core/guid.h"
#include "platform/runtime_folder.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_separator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Whether anything stands at the path, a dangling link included: a new file
// or folder could not take that name either.
bool name_taken(const QString &path)
{
    // The slashes go first because the system follows a link named with a trailing "/", so a
    // dangling link "a/" would not be seen as a link. A lone "/" is kept.
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const QFileInfo info(p);
    // exists() follows links and is false for a dangling one; isSymLink() looks at the link
    // itself.
    return info.exists() || info.isSymLink();
}

QString standard_folder(QStandardPaths::StandardLocation location)
{
    return include_trailing_backslash(QStandardPaths::writableLocation(location));
}

} // namespace

QString include_trailing_backslash(const QString &path)
{
    // An empty path means "no folder" and must stay empty: with "/" added it would name the root.
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

bool is_system_folder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // The closing "/" makes each prefix match whole folder names: "/usr" becomes "/usr/" and
    // matches, while "/usrdata/" does not. Cleaning resolves ".." in the text, so "/usr/../etc" is
    // tested as "/etc/".
    const QString normal = include_trailing_backslash(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (normal == QLatin1String("/"))
        return true;
    // This test has to come before the list, whose "/run/" would match these paths too.
    if (normal.startsWith(QLatin1String("/run/media/")))
        return false;
    static const char *const kSystem[] = {"/bin/",
                                          "/boot/",
                                          "/dev/",
                                          "/etc/",
                                          "/lib/",
                                          "/lib32/",
                                          "/lib64/",
                                          "/libx32/",
                                          "/opt/",
                                          "/proc/",
                                          "/run/",
                                          "/sbin/",
                                          "/srv/",
                                          "/sys/",
                                          "/usr/",
                                          "/var/"};
    return std::any_of(std::begin(kSystem), std::end(kSystem), [&](const char *prefix) {
        return normal.startsWith(QLatin1String(prefix));
    });
}

QString name_after_separator(const QString &text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == u'/' || c == u':' || c == u'\\')
            return text.mid(i + 1);
    }
    return text;
}

QString last_folder_name(const QString &path)
{
    const QString p = include_trailing_backslash(path);
    if (p.isEmpty())
        return QString();
    // The search starts before the closing "/". For "/a/b/" it starts at index 4 and stops at the
    // "/" at 2, so the rest is "b/", and the chop leaves "b". The root gives an empty name.
    qsizetype i = p.size() - 2;
    while (i >= 0 && !is_separator(p.at(i)))
        --i;
    QString name = p.mid(i + 1);
    name.chop(1);
    return name;
}

QString parent_folder(const QString &path)
{
    const QString p = include_trailing_backslash(path);
    // For "/a/b/" the search starts at index 4, finds the "/" at 2 and keeps three characters,
    // "/a/". The root has nothing before its "/" and is returned as its own parent.
    for (qsizetype i = p.size() - 2; i >= 0; --i) {
        if (is_separator(p.at(i)))
            return p.left(i + 1);
    }
    return p;
}

QString special_folder(int folder_id)
{
    switch (folder_id) {
    // There is no roaming/local split on Linux: both live in the XDG data home.
    case 26:
    case 28:
        return standard_folder(QStandardPaths::GenericDataLocation);
    case 5:
        return standard_folder(QStandardPaths::DocumentsLocation);
    default:
        return QString();
    }
}

QString roaming_app_data_folder()
{
    return special_folder(26);
}

QString local_app_data_folder()
{
    return special_folder(28);
}

QString documents_folder()
{
    // File dialogs start here: one given a folder that was never made opens
    // in the program's working folder instead.
    const QString documents = special_folder(5);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return include_trailing_backslash(QDir::homePath());
}

QString windows_folder()
{
    // The system-wide shared data folder: its fonts/ folder holds the
    // system's fonts, as the Windows folder's Fonts folder does.
    return QStringLiteral("/usr/share/");
}

QString user_fonts_folder()
{
    // The XDG per-user fonts folder.
    const QString local = local_app_data_folder();
    // Without the test, a missing data folder would give the relative path "fonts/".
    return local.isEmpty() ? QString() : local + QStringLiteral("fonts/");
}

QString app_data_folder()
{
    // A variable set to an empty text counts as not set. A set one names the data folder itself;
    // "NivraApp/" is not appended.
    const QString overridden = qEnvironmentVariable("NIVRA_DATA_DIR");
    if (!overridden.isEmpty())
        return include_trailing_backslash(overridden);
    return roaming_app_data_folder() + QStringLiteral("NivraApp/");
}

QString exe_folder()
{
    // Worked out on the first call and kept for the life of the process. /proc/self/exe is a link
    // to the running program, so it is resolved before its folder is taken.
    static const QString folder = [] {
        const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
        return include_trailing_backslash(exe.absolutePath());
    }();
    return folder;
}

QString temp_folder()
{
    return include_trailing_backslash(QDir::tempPath());
}

QString new_temp_file_name()
{
    return temp_folder() + new_guid_text(true);
}

QString temp_work_folder()
{
    // A runtime folder that is named but does not exist is passed over. In the temp folder, which
    // users share, the user id keeps their folders apart.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir()
                               ? include_trailing_backslash(runtime) + QStringLiteral("nivra")
                               : temp_folder() + QStringLiteral("nivra-") + QString::number(::geteuid());
    return make_private_folder(folder) ? folder + u'/' : QString();
}

QString disk_work_folder()
{
    // The data folder is made first, so that parents missing above "work" get mode 0700 as well.
    const QString data = app_data_folder();
    if (!ensure_private_directory(data))
        return QString();
    const QString folder = data + QStringLiteral("work");
    return make_private_folder(folder) ? folder + u'/' : QString();
}

bool ensure_directory(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    // The result of mkpath is not needed: the check below decides, and it also accepts a folder
    // that another process made in the meantime.
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

bool ensure_private_directory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(target).isDir())
        return true;
    QStringList missing;
    // Climbs until something exists and puts each missing level in front, so parents come before
    // children: with only "/a" there, "/a/b/c" gives "/a/b", then "/a/b/c". The test for an
    // unchanged path ends the climb at the root.
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    // The mode is given to mkdir, so no folder is open to others even briefly. EEXIST is accepted
    // because another process may have made the folder since the climb; the last check tells
    // whether a folder really stands there.
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(target).isDir();
}

bool prepare_data_folder()
{
    const QString folder = app_data_folder();
    if (!ensure_private_directory(folder))
        return false;
    // Made before with the usual mode, or opened up since: the library's
    // key is no secret, so only the folder keeps others out.
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    // The mask 077 covers the rights of group and others: 0755 leaves 055 and is changed, 0700
    // leaves 0 and is not.
    if (::stat(native.constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    return true;
}

bool make_file_private(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

void make_tree_private(const QString &folder)
{
    // The iterator gives only what lies below the folder, so the folder itself is put in first.
    // Without the FollowSymlinks flag it does not enter linked folders.
    QStringList paths{folder};
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : std::as_const(paths)) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // lstat describes a link and not its target, so a link is neither a folder nor a regular
        // file below and keeps its mode.
        if (::lstat(native.constData(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ::chmod(native.constData(), 0700);
        else if (S_ISREG(st.st_mode))
            ::chmod(native.constData(), 0600);
    }
}

QString sanitize_file_name(const QString &name)
{
    // The order matters: "." and ".." are tested last because removal can produce them, as "?.."
    // becomes "..". The result may be empty, which a caller has to expect.
    QString result = name;
    for (const QChar c : {u':', u'*', u'?', u'"', u'<', u'>', u'|', u'\\', u'/'})
        result.remove(c);
    result.truncate(80);
    // A cut through a surrogate pair would leave half a character.
    if (!result.isEmpty() && result.back().isHighSurrogate())
        result.chop(1);
    // "." and ".." are not names of their own but the folder and its parent.
    if (result == u"." || result == u"..")
        result.clear();
    return result;
}

QString unique_file_name(const QString &file_name, const QString &separator, const QString &closing)
{
    if (!name_taken(file_name))
        return file_name;
    // A dot counts as the start of the extension only within the name: "/a/report.txt" splits into
    // "/a/report" and ".txt", but "/a.b/report" has no extension. With no separator, lastIndexOf
    // gives -1 and the name starts at 0.
    const qsizetype name_start = std::max(file_name.lastIndexOf(u'/'), file_name.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    const qsizetype ext_start = dot >= name_start ? dot : file_name.size();
    const QString base = file_name.left(ext_start);
    const QString ext = file_name.mid(ext_start);
    for (int counter = 1;; ++counter) {
        const QString candidate = base + separator + QString::number(counter) + closing + ext;
        if (!name_taken(candidate))
            return candidate;
    }
}

QString unique_folder_name(const QString &path, const QString &separator, const QString &closing)
{
    if (!name_taken(path))
        return path;
    QString base = path;
    // With the slash left on, the number would land inside the folder, as in "/a/b/ (1)". A path
    // that was free has already been returned just as it was given.
    while (base.endsWith(u'/'))
        base.chop(1);
    for (int counter = 1;; ++counter) {
        const QString candidate = base + separator + QString::number(counter) + closing;
        if (!name_taken(candidate))
            return candidate + u'/';
    }
}

uint32_t file_size(const QString &file_name)
{
    // Non-blocking, so that a FIFO cannot hold the caller up.
    const int fd = ::open(QFile::encodeName(file_name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat st {};
    uint32_t size = 0;
    // A folder counts as 0. The cast keeps the low 32 bits, so 5 GiB (5368709120) comes back as
    // 1073741824.
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
    ::close(fd);
    return size;
}
