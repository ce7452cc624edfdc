#include "core/file_utils.h"

#include "core/paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtWidgets/QFileDialog>

#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

QStringList run_file_dialog(QFileDialog &dialog)
{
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
    if (dialog.exec() != QDialog::Accepted)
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
