// A local sheet's file against other programs: whether the file is still
// what the sheet read or last wrote, reading it again when it is not, and
// keeping the writer's text beside it rather than replacing a file someone
// else changed. The held file handle does not keep other programs out on
// this system (they may write in place or replace the file by a rename), so
// this comparison is what protects their text.

#include "core/delay.h"
#include "core/file_utils.h"
#include "core/messages.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "library/external_sheet.h"
#include "library/groups.h"
#include "library/nivra_file.h"
#include "library/sheet_list_link.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace {

// A copy that fails to be made is tried under the next free name this often
// (another program may take the name in between).
constexpr int kCopyNameTries = 5;

} // namespace

bool TkqFileStamp::same_bytes(const TkqFileStamp &other) const
{
    if (exists != other.exists)
        return false;
    return !exists || (size == other.size && !hash.isEmpty() && hash == other.hash);
}

bool TkqFileStamp::same_look(const TkqFileStamp &other) const
{
    return exists == other.exists && size == other.size && mtime_ns == other.mtime_ns && inode == other.inode;
}

TkqFileStamp file_stamp(const QString &path, bool with_hash)
{
    TkqFileStamp stamp;
    stamp.known = true;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.size = qint64(st.st_size);
    stamp.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    stamp.inode = quint64(st.st_ino);
    if (with_hash) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file) && file.error() == QFileDevice::NoError) {
            stamp.hash = hash.result();
            // What was read, should the file have grown since the look.
            stamp.size = file.pos();
        }
    }
    return stamp;
}

QString edited_copy_name(const QString &file, const QDateTime &when)
{
    const QFileInfo info(file);
    const QString folder = include_trailing_backslash(info.absolutePath());
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.completeBaseName() + QStringLiteral(" (edited in Nivra ") +
                         when.toString(QStringLiteral("yyyy-MM-dd HH.mm")) + QLatin1Char(')');
    QString name = folder + base + extension;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = folder + base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + extension;
    return name;
}

bool TkqExternalSheet::read_markdown_file(QString &content)
{
    // A write by another program during the import would leave a stamp of
    // other bytes than those read: then the file is read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const TkqFileStamp before = file_stamp(m_original_filename, true);
        TkqStringArray contents;
        bool ok = false;
        TkqExternalMarkdownImport importer(*this);
        try {
            bool full = false;
            ok = importer.import(m_original_filename, QString(), full, contents);
        } catch (const std::exception &) {
            ok = false;
        }
        if (!ok)
            return false;
        if (!file_stamp(m_original_filename, false).same_look(before))
            continue;
        content = contents.value(0);
        m_file_stamp = before;
        m_text_encoding = importer.text_encoding();
        return true;
    }
    return false;
}

bool TkqExternalSheet::reload_from_file()
{
    close_file_handle();
    bool ok = false;
    QString text;
    if (m_file_type == esftMarkdown) {
        ok = read_markdown_file(text);
        if (ok)
            m_update_time = qdatetime_to_tdatetime(QFileInfo(m_original_filename).lastModified());
    } else {
        const QString temp = new_work_folder();
        const TkqFileStamp stamp = file_stamp(m_original_filename, true);
        TDateTime create_time = 0, update_time = 0;
        ok = !temp.isEmpty() && ensure_directory(temp) &&
             TkqNivraFile::extract_sheet_from(m_original_filename, temp, text, create_time, update_time);
        if (ok) {
            // The pictures and the database of the old work folder go with it.
            release_attachments();
            m_db.reset();
            const QString old = m_temp_dir;
            set_temp_dir(temp);
            delete_folder_tree(old);
            m_file_stamp = stamp;
            m_update_time = update_time;
        } else if (!temp.isEmpty()) {
            delete_folder_tree(temp);
        }
    }
    open_file_handle();
    if (!ok)
        return false;
    delay().cancel(static_cast<TkqSheet *>(this), &TkqSheet::save_content);
    m_modified = false;
    m_need_sync = false;
    set_loaded_content(text);
    m_attachments_ready = false;
    return true;
}

bool TkqExternalSheet::changed_on_disk(bool look_first, const QString &path)
{
    // A sheet that was never read from its file has nothing to compare.
    if (!m_file_stamp.known)
        return false;
    const QString &file = path.isEmpty() ? m_original_filename : path;
    if (look_first && file_stamp(file, false).same_look(m_file_stamp))
        return false;
    const TkqFileStamp now = file_stamp(file, true);
    // A file taken away holds no text of anybody's that a write could lose:
    // the writer's text makes it anew, as before.
    if (!now.exists)
        return false;
    if (now.same_bytes(m_file_stamp)) {
        // Touched, or copied back as it was: nothing of it is lost.
        m_file_stamp = now;
        return false;
    }
    return true;
}

bool TkqExternalSheet::file_gone() const
{
    if (!m_file_stamp.known || !m_file_stamp.exists)
        return false;
    struct stat st {};
    return ::lstat(QFile::encodeName(m_original_filename).constData(), &st) != 0 && errno == ENOENT;
}

QString TkqExternalSheet::moved_file_path() const
{
    const QString folder = QFileInfo(m_original_filename).absolutePath();
    const auto ours = [&](const QString &path) {
        struct stat st {};
        return QFileInfo(path).absolutePath() == folder && is_local_sheet_file_name(path) &&
               ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
               quint64(st.st_ino) == m_file_stamp.inode;
    };
    // The held handle knows the file's name now.
    if (m_file_handle >= 0) {
        const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + QString::number(m_file_handle));
        if (!link.isEmpty() && !link.endsWith(QLatin1String(" (deleted)")))
            return ours(link) ? link : QString();
    }
    // Without one, the folder is searched for the same file.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = include_trailing_backslash(folder) + name;
        if (ours(path))
            return path;
    }
    return QString();
}

void TkqExternalSheet::follow_file(const QString &path)
{
    const QString old_guid = m_guid;
    close_file_handle();
    m_original_filename = path;
    m_guid = kGroupExtPrefix + path;
    open_file_handle();
    if (m_closing || !TkqThread::is_in_main_thread())
        return;
    if (IkqSheetListLink *list = sheet_list_link())
        list->sheet_guid_moved(old_guid, *this);
    // The views showing the sheet take the new guid with the text they show.
    messages().post_message(MSG_SHEET_GUID_CHANGED,
                            {{QStringLiteral("old_guid"), old_guid}, {QStringLiteral("new_guid"), m_guid}});
}

void TkqExternalSheet::refresh_folder_list()
{
    // A list that shows the folder shows the change now, not at its next
    // listing, while the writer types on.
    if (m_closing || !TkqThread::is_in_main_thread())
        return;
    if (IkqSheetListLink *list = sheet_list_link()) {
        const QString node = list->cur_single_group_guid();
        if (node.startsWith(kGroupExtPrefix) && guid().startsWith(node) &&
            !QStringView(guid()).sliced(node.size()).contains(QLatin1Char('/')))
            list->refresh_after_service(guid());
    }
}

TkqOutsideChange TkqExternalSheet::follow_moved_file()
{
    const QString file = m_original_filename;
    const QString moved = moved_file_path();
    if (!moved.isEmpty()) {
        follow_file(moved);
        messages().post_message(
            MSG_EXTERNAL_SHEET_MOVED_AWAY,
            {{QStringLiteral("file"), file}, {QStringLiteral("to"), moved}, {QStringLiteral("written"), QString()}});
        refresh_folder_list();
        return TkqOutsideChange::followed;
    }
    // Deleted: an edit not yet in the file is written once, the writer
    // told (by write_back); otherwise the text stays here, and the next
    // edit writes it.
    if (modified())
        try_save_content();
    if (m_need_sync && write_back())
        return TkqOutsideChange::deleted;
    m_file_stamp = file_stamp(m_original_filename, false);
    messages().post_message(
        MSG_EXTERNAL_SHEET_MOVED_AWAY,
        {{QStringLiteral("file"), file}, {QStringLiteral("to"), QString()}, {QStringLiteral("written"), QString()}});
    return TkqOutsideChange::deleted;
}

TkqOutsideChange TkqExternalSheet::check_outside_change(bool announce)
{
    if (!m_content_ready)
        return TkqOutsideChange::none;
    if (file_gone())
        return follow_moved_file();
    if (!changed_on_disk(true))
        return TkqOutsideChange::none;
    if (modified() || m_need_sync)
        return keep_text_beside() ? TkqOutsideChange::kept_beside : TkqOutsideChange::none;
    if (!reload_from_file())
        return TkqOutsideChange::none;
    if (announce)
        messages().post_message(MSG_SHEET_REFRESH, {{QStringLiteral("guid"), guid()}});
    return TkqOutsideChange::reloaded;
}

bool TkqExternalSheet::keep_text_beside()
{
    // A ".nivra" copy is packed from the work folder's database, which must
    // hold the text first.
    if (modified())
        try_save_content();
    if (m_write_back_scheduled) {
        delay().cancel(this, &TkqExternalSheet::delayed_write_back);
        m_write_back_scheduled = false;
    }
    QString copy;
    TkqMarkdownSource written;
    for (int i = 0; i < kCopyNameTries && copy.isEmpty(); ++i) {
        const QString name = edited_copy_name(m_original_filename, QDateTime::currentDateTime());
        if (write_copy(name, written))
            copy = name;
    }
    if (copy.isEmpty()) {
        // The text stays in memory and the next save tries again.
        m_need_sync = true;
        messages().post_message(MSG_EXTERNAL_SHEET_SAVE_FAILED);
        return false;
    }
    const QString file = m_original_filename;
    // The writer goes on in the copy: the keys typed next land beside the
    // ones typed so far, and the other program's file stays its own.
    m_need_sync = false;
    m_modified = false;
    if (m_file_type == esftMarkdown)
        m_markdown_source = std::move(written);
    follow_file(copy);
    m_file_stamp = file_stamp(copy, true);
    messages().post_message(MSG_EXTERNAL_SHEET_KEPT_BESIDE,
                            {{QStringLiteral("file"), file}, {QStringLiteral("copy"), copy}});
    refresh_folder_list();
    return true;
}

bool TkqExternalSheet::write_copy(const QString &path, TkqMarkdownSource &written)
{
    bool ok = false;
    if (m_file_type == esftMarkdown) {
        IkqExternalMarkdownWriter *writer = external_markdown_writer();
        if (!writer || !create_private_file(path))
            return false;
        try {
            // The file as loaded with the writer's edits.
            written = m_markdown_source;
            const QByteArray bytes = markdown_with_edits(written, content(), [&](const QString &lines) {
                                         return writer->markdown_of(*this, lines);
                                     }).toUtf8();
            QFile file(path);
            ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
                 file.flush();
            file.close();
            ok = ok && write_in_source_encoding(path);
        } catch (const std::exception &) {
            ok = false;
        }
        // Readable by whoever may read the file it stands beside.
        const int mode = file_mode(m_original_filename);
        if (ok && mode >= 0)
            ok = ::chmod(QFile::encodeName(path).constData(), mode_t(mode) & 0666) == 0;
    } else {
        ok = !QFileInfo::exists(path) && TkqNivraFile::pack_sheet_to(m_temp_dir, content(), path);
    }
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool TkqExternalSheet::write_in_source_encoding(const QString &written)
{
    if (m_text_encoding.is_plain_utf8())
        return true;
    QFile file(written);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray utf8 = file.readAll();
    QByteArray bytes;
    // A letter the file's encoding lacks (typed by the writer) would be
    // lost: such a text is kept in UTF-8, which holds every letter.
    if (!encode_text(QString::fromUtf8(utf8), m_text_encoding, bytes)) {
        m_text_encoding = TkqTextEncoding();
        return file.error() == QFileDevice::NoError;
    }
    return file.seek(0) && file.write(bytes) == bytes.size() && file.resize(bytes.size()) && file.flush();
}
