#include "core/file_utils.h"

#include "core/modal_keys.h"
#include "core/paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSaveFile>
#include <QtGui/QFileSystemModel>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool same_char(QChar a, QChar b)
{
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

// "*" and "?" only: brackets are ordinary characters in file names.
bool match_wildcard(QStringView name, QStringView mask)
{
    qsizetype n = 0, m = 0;
    qsizetype star = -1, star_name = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || (mask[m] != u'*' && same_char(mask[m], name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            star_name = n;
        } else if (star >= 0) {
            m = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

bool is_real_folder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

QFileInfoList list_folder(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name | QDir::IgnoreCase);
}

bool path_present(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void make_folder_writable(const QString &path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        ::chmod(native.constData(), st.st_mode | S_IRWXU);
}

// Sub-folders first, so each folder is empty when its turn comes.
void remove_sub_folders(const QString &folder)
{
    enum_files(
        folder,
        QStringLiteral("*.*"),
        true,
        [](const QString &path) {
            remove_sub_folders(path);
            ::rmdir(QFile::encodeName(path).constData());
            return true;
        },
        false,
        false);
}

void walk(const QString &folder, const TkqWalkFoldersCallback &callback, void *context)
{
    const QString dir = include_trailing_backslash(folder);
    for (const QFileInfo &info : list_folder(dir)) {
        if (!is_real_folder(info))
            continue;
        const QString path = dir + info.fileName();
        if (callback && !callback(context, path))
            break;
        walk(path, callback, context);
    }
}

} // namespace

bool match_file_mask(const QString &name, const QString &mask)
{
    if (match_wildcard(name, mask))
        return true;
    return mask.endsWith(QStringLiteral(".*")) && match_wildcard(name, QStringView(mask).chopped(2));
}

bool enum_files(const QString &folder, const QString &mask, bool folders_only, const TkqEnumFilesCallback &callback,
                bool recursive, bool no_folder_callback)
{
    const QString dir = include_trailing_backslash(folder);
    const QFileInfoList entries = list_folder(dir);

    // A narrow mask would not match most sub-folder names, so those are
    // searched on their own first; then the pass below must not go into them
    // a second time.
    const bool searched_sub_folders = recursive && mask.size() > 1 && !mask.endsWith(QStringLiteral(".*"));
    if (searched_sub_folders) {
        for (const QFileInfo &info : entries) {
            if (is_real_folder(info))
                enum_files(dir + info.fileName(), mask, folders_only, callback, recursive, no_folder_callback);
        }
    }

    for (const QFileInfo &info : entries) {
        if (!match_file_mask(info.fileName(), mask))
            continue;
        const QString path = dir + info.fileName();
        if (is_real_folder(info)) {
            if (!no_folder_callback && callback && !callback(path))
                break;
            if (recursive && !searched_sub_folders)
                enum_files(path, mask, folders_only, callback, recursive, no_folder_callback);
        } else if (!folders_only) {
            if (callback && !callback(path))
                break;
        }
    }
    return true;
}

bool walk_folders(const QString &folder, const TkqWalkFoldersCallback &callback, void *context)
{
    walk(folder, callback, context);
    return true;
}

bool delete_folder_tree(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    QString root = folder;
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    const QByteArray native_root = QFile::encodeName(root);

    if (QFileInfo(root).isSymLink()) {
        ::unlink(native_root.constData());
        return !path_present(root);
    }
    if (!path_present(root))
        return true;

    // Whether an entry can be removed depends on its folder's permissions,
    // not its own: open every folder up before deleting what it holds.
    make_folder_writable(root);
    enum_files(
        root,
        QStringLiteral("*.*"),
        true,
        [](const QString &path) {
            make_folder_writable(path);
            return true;
        },
        true,
        false);
    enum_files(
        root,
        QStringLiteral("*.*"),
        false,
        [](const QString &path) {
            ::unlink(QFile::encodeName(path).constData());
            return true;
        },
        true,
        true);
    remove_sub_folders(root);
    ::rmdir(native_root.constData());
    return !path_present(root);
}

bool choose_folder(const QString &title, const QString &start_folder, QString &folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, title, start_folder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        folder.clear();
        return false;
    }
    folder = include_trailing_backslash(chosen);
    return true;
}

namespace {

QString &fu_last_dialog_folder()
{
    static QString folder;
    return folder;
}

// A path typed into the name field selects, in the dialog's list, each
// folder it passes through, and the toolkit unselects that folder at the
// next key only while the field has the focus. A key that comes while it
// has not (a completion list opening on a busy machine) leaves the folder
// selected, and the dialog then opens that folder instead of the typed
// file. A folder outside the one shown was never picked by hand: it does
// not stay selected.
void fu_drop_passed_folders(QFileDialog &dialog)
{
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    if (!name || !list)
        return;
    // After the dialog's own handling of the change, which selects.
    QObject::connect(name, &QLineEdit::textChanged, list, [list] {
        QItemSelectionModel *selection = list->selectionModel();
        if (!selection)
            return;
        const QModelIndex shown = list->rootIndex();
        for (const QModelIndex &row : selection->selectedRows()) {
            if (row.parent() != shown && QFileInfo(row.data(QFileSystemModel::FilePathRole).toString()).isDir())
                selection->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
    });
}

} // namespace

QStringList run_file_dialog(QFileDialog &dialog)
{
    fu_drop_passed_folders(dialog);
    const QString last = fu_last_dialog_folder();
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        // The proposed name stays; only the folder changes.
        const QStringList proposed = dialog.selectedFiles();
        const QString name = dialog.acceptMode() == QFileDialog::AcceptSave && !proposed.isEmpty()
                                 ? QFileInfo(proposed.first()).fileName()
                                 : QString();
        dialog.setDirectory(last);
        if (!name.isEmpty())
            dialog.selectFile(name);
    }
    if (exec_modal(dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty())
        remember_file_dialog_folder(QFileInfo(chosen.first()).absolutePath());
    return chosen;
}

void remember_file_dialog_folder(const QString &folder)
{
    fu_last_dialog_folder() = folder;
}

bool sync_parent_folder(const QString &file_path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(file_path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool commit_durably(QSaveFile &file)
{
    if (!file.commit())
        return false;
    // The file is in place; a folder that cannot be synced only weakens the
    // guarantee against a power cut.
    sync_parent_folder(file.fileName());
    return true;
}

namespace {

bool write_all(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The permission bits any new file of the user gets: 0666 less the umask,
// read without setting it (setting it races with other threads).
mode_t new_file_mode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(0666 & ~mask);
        }
    }
    return 0644;
}

// The extended attributes of the file at from, set on fd; one that cannot
// be set (a security label this user may not write) is passed over.
void copy_xattrs(const QByteArray &from, int fd)
{
    const ssize_t size = ::llistxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(size_t(size) + 1, '\0');
    const ssize_t got = ::llistxattr(from.constData(), names.data(), names.size() - 1);
    if (got <= 0)
        return;
    for (ssize_t i = 0; i < got;) {
        const char *name = names.data() + i;
        i += ssize_t(std::strlen(name)) + 1;
        const ssize_t length = ::lgetxattr(from.constData(), name, nullptr, 0);
        if (length < 0)
            continue;
        std::vector<char> value(size_t(length) + 1);
        const ssize_t read = ::lgetxattr(from.constData(), name, value.data(), value.size());
        if (read >= 0)
            ::fsetxattr(fd, name, value.data(), size_t(read), 0);
    }
}

} // namespace

bool replace_file_keeping_identity(const QString &written, const QString &target,
                                   const std::function<bool(const QString &old_file)> &still_old)
{
    const QByteArray from = QFile::encodeName(written);
    const QByteArray to = QFile::encodeName(target);
    struct stat st {};
    const bool exists = ::stat(to.constData(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        // A rename would leave the other names on the old text.
        QFile in(written);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return false;
        in.close();
        const int fd = ::open(to.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        if (still_old && !still_old(target)) {
            ::close(fd);
            return false;
        }
        const bool ok = write_all(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        if (ok)
            QFile::remove(written);
        return ok;
    }
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (exists) {
        // The owner can only be kept by a user allowed to give it; the
        // group by its members.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), st.st_gid);
        copy_xattrs(to, fd);
        // After the access list, which the mode's group bits must match.
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        // A file made anew is the user's like any other, not private.
        ::fchmod(fd, new_file_mode());
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        return false;
    if (still_old && exists) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
            if (!still_old(written)) {
                // Theirs goes back; should the swap fail now, theirs still
                // takes the name, and the caller keeps its own text aside.
                if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
                    (void)std::rename(from.constData(), to.constData());
                return false;
            }
            ::unlink(from.constData());
            sync_parent_folder(target);
            return true;
        }
        // A file system that cannot swap: checked just before the rename.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        if (!still_old(target))
            return false;
    }
    if (std::rename(from.constData(), to.constData()) != 0)
        return false;
    sync_parent_folder(target);
    return true;
}

bool create_private_file(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool copy_file_with_mode(const QString &source, const QString &target, int mode)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Created as any new file of the user: the process's umask decides.
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = mode < 0 || ::fchmod(fd, mode_t(mode) & 0666) == 0;
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && write_all(fd, chunk);
    }
    ok = ok && in.error() == QFileDevice::NoError;
    ::close(fd);
    if (!ok)
        QFile::remove(target);
    return ok;
}

int file_mode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

bool copy_file_replacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return commit_durably(out);
}
