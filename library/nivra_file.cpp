/*
 * Stores one sheet per file as a password-protected ZIP whose first two bytes read "NC" instead of
 * "PK", holding a small SQLite database with a one-row sheet table and a media folder of pictures.
 * Writing gathers these in a work folder, zips them and lets finish_archive change the signature
 * and replace the target. Reading goes through unpack_sheet_file, which uses TkqNivraZipStream to
 * show the unzipper a normal ZIP. Import brings the unpacked sheet and its pictures into the
 * library, while the extract methods fill a folder of the caller's that pack_sheet_to can later
 * pack again.
 */
#include "library/nivra_file.h"

#include "core/file_utils.h"
#include "core/guid.h"
#include "core/lang_res.h"
#include "core/paths.h"
#include "core/program_settings.h"
#include "core/sqlite/sql_open.h"
#include "core/system_info.h"
#include "core/zip_utils.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/db_values.h"
#include "library/external_sheet.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/markdown_utils.h"
#include "library/sheets.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <stdexcept>

// The name holds both inside the archive and in an extracted folder: extract_sheet_from writes it
// there and pack_sheet_to refuses a folder without it.
const QString TkqNivraFile::kDatabaseName = QStringLiteral("nivra_sheet.db");

namespace {

constexpr const char *kDefaultPassword = "5E99E89969BC93706F891EAA7C13FA55";
// Values arrive as strings. INTEGER affinity stores a text such as "0" as a number, while the
// columns without a type keep what they are given. A column left out of the insert becomes NULL,
// except rank, which becomes 0.
constexpr const char *kCreateTable =
    "CREATE TABLE IF NOT EXISTS sheet (id INTEGER PRIMARY KEY ASC, content TEXT, folder, folder_name, create_time "
    "INTEGER, update_time INTEGER, rank INTEGER default 0, guid, version_content INTEGER, tags, notes, keywords, "
    "src)";
// The order must match the value list in pack_sheet_file. The list also serves extract_sheet_from
// as the set of column names it accepts from a received file, so a name added here is read there
// too.
const QStringList kFileSheetColumns{"content",
                                    "folder",
                                    "folder_name",
                                    "create_time",
                                    "update_time",
                                    "rank",
                                    "guid",
                                    "version_content",
                                    "tags",
                                    "notes",
                                    "keywords",
                                    "src"};
// What one file may unpack to: a sheet's text and its pictures.
constexpr qint64 kMaxUnpackedBytes = 4LL * 1024 * 1024 * 1024;
// Limits the database entry when it is unpacked alone; unpacking a whole file is held to the total
// limit above instead.
constexpr qint64 kMaxDatabaseBytes = 1LL * 1024 * 1024 * 1024;

// Fills the src column; a computer without a name is written as the translated "my_pc" text.
QString writer_name()
{
    const QString name = computer_name();
    return name.isEmpty() ? lang_res().get(QStringLiteral("my_pc")) : name;
}

// A private work folder for one call, on disk: a file may unpack to
// gigabytes. '' when it cannot be made.
QString new_work_folder(bool with_dashes)
{
    const QString base = disk_work_folder();
    if (base.isEmpty())
        return QString();
    // The fresh guid keeps simultaneous calls out of each other's folder, and the trailing slash
    // lets callers append file names directly.
    const QString folder = base + new_guid_text(with_dashes) + QLatin1Char('/');
    return ensure_directory(folder) ? folder : QString();
}

// The image keys of the text that can name a file; others are left alone.
TkqStringArray image_keys_of(const QString &content)
{
    TkqStringArray keys;
    TkqStringArray found;
    TkqMarkdownUtils::get_all_images(content, found);
    for (const QString &key : std::as_const(found)) {
        // Keys a, b, a give a, b. The duplicate has to go because pack_sheet_file copies each key
        // to a file of that name, and QFile::copy fails when the target exists.
        if (is_valid_attachment_key(key) && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

// Copies the archive to the target with "NC" as its first two bytes; the
// target is replaced in one rename only when every byte was written.
bool finish_archive(const QString &archive, const QString &target)
{
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    // Without the fallback, a folder that allows no temporary file makes open fail, rather than
    // having the target overwritten in place and perhaps left half written.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    bool first = true;
    while (!in.atEnd()) {
        QByteArray chunk = in.read(1 << 20);
        // A failed read also returns nothing, possibly without reaching the end; leaving here
        // avoids an endless loop, and the error check after the loop tells the two cases apart.
        if (chunk.isEmpty())
            break;
        if (first) {
            // Only the first chunk carries the signature. Anything but "PK" means the input is no
            // ZIP, so the target stays as it was.
            if (chunk.size() < 2 || chunk.at(0) != 'P' || chunk.at(1) != 'K') {
                out.cancelWriting();
                return false;
            }
            chunk[0] = 'N';
            chunk[1] = 'C';
            first = false;
        }
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    // If first is still set, the archive was empty and no signature was written.
    if (first || in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return commit_durably(out);
}

// create_sheet_file and export_sheets pass their targets through here; export_single_sheet and
// pack_sheet_to write to the very path they are given.
QString free_name(const QString &file_name)
{
    return unique_file_name(file_name, QStringLiteral(" ("), QStringLiteral(")"));
}

// Whether the file's "sheet" is a table: a view could read without end.
bool sheet_is_table(sqlite3 *db)
{
    // SQLite matches table names without regard to case, so a table called "Sheet" would answer
    // the later queries and must be found here as well. No row at all counts as no table.
    const TkqResults rows =
        db_query(db,
                 QStringLiteral("SELECT type FROM sqlite_master WHERE type IN ('table', 'view') AND name = "
                                "'sheet' COLLATE NOCASE"));
    return rows.size() == 1 && rows.first().value(0) == QLatin1String("table");
}

// Turns a false result into an exception with SQLite's message, so that write_sheet_database stops
// at the first statement that fails.
void exec_or_raise(sqlite3 *db, const QString &sql, const TkqStringArray &params = {})
{
    if (!db_exec(db, sql, params))
        throw EkqDatabaseError(sqlite_error_text(db));
}

// Writes a fresh database with the one row.
void write_sheet_database(const QString &path, const TkqStringArray &columns, const TkqStringArray &values)
{
    // A leftover database would survive "CREATE TABLE IF NOT EXISTS" with its old row, and readers
    // take just one row.
    QFile::remove(path);
    SqlConnection db = open_own_database(path);
    exec_or_raise(db.get(), QString::fromLatin1(kCreateTable));
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    // Values are bound through one "?" per column, three columns giving "?, ?, ?", but the column
    // names become part of the statement. They must therefore come from fixed lists, and both
    // arrays need the same length and order.
    exec_or_raise(db.get(),
                  QStringLiteral("insert into sheet (%1) values (%2)").arg(columns.join(", "), marks.join(", ")),
                  values);
}

} // namespace

// Packing and unpacking both ask here, so changing the setting also changes the password tried on
// files that already exist.
QString nivra_file_password()
{
    return program_setting(QStringLiteral("nivra_file/password"), QString::fromLatin1(kDefaultPassword));
}

// Takes stamps in seconds or milliseconds and returns seconds: 1700000000000 is above the limit
// and becomes 1700000000, while 1700000000 is returned unchanged. As seconds, the limit lies in
// the year 2286.
int64_t nivra_file_seconds(int64_t value)
{
    return value > 10000000000LL ? value / 1000 : value;
}

// ---- TkqNivraZipStream ----

TkqNivraZipStream::TkqNivraZipStream(QIODevice *source) : m_source(source) {}

// The source must already be open for reading, and it must outlive this stream, which keeps only
// the pointer.
bool TkqNivraZipStream::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !m_source || !m_source->isReadable())
        return false;
    // Unbuffered, so that this device reads nothing ahead and the position of the source stays the
    // true one; readData decides by that position which bytes to replace.
    if (!QIODevice::open(ReadOnly | Unbuffered))
        return false;
    // The caller may have moved the source: unpack_sheet_file has read two bytes by now to check
    // the signature.
    return m_source->seek(0);
}

qint64 TkqNivraZipStream::size() const
{
    return m_source ? m_source->size() : 0;
}

bool TkqNivraZipStream::seek(qint64 pos)
{
    // Both positions have to move together: the base class keeps its own, but the data comes from
    // wherever the source stands.
    return QIODevice::seek(pos) && m_source->seek(pos);
}

qint64 TkqNivraZipStream::readData(char *data, qint64 max_size)
{
    // Taken before the read, which moves the position on.
    const qint64 p = m_source->pos();
    const qint64 n = m_source->read(data, max_size);
    if (n > 0) {
        // A read from offset 0 restores "PK" at once. If it returns a single byte, only the "P" is
        // set and the next read, starting at 1, supplies the "K". Reads from offset 2 onwards pass
        // unchanged.
        if (p == 0) {
            data[0] = 'P';
            if (n > 1)
                data[1] = 'K';
        } else if (p == 1) {
            data[0] = 'K';
        }
    }
    return n;
}

qint64 TkqNivraZipStream::writeData(const char *, qint64)
{
    // Required by QIODevice. As open refuses write modes, QIODevice::write returns an error before
    // it gets here.
    throw std::logic_error("Nivra ZIP stream is read-only");
}

// ---- writing ----

bool TkqNivraFile::create_sheet_file(const QString &content, const QString &to_file)
{
    const QString work = new_work_folder(true);
    if (work.isEmpty())
        return false;
    bool ok = false;
    try {
        // One reading of the clock serves both stamps, so a new sheet starts with equal creation
        // and update times.
        const int64_t now = datetime_to_unix(now_datetime());
        write_sheet_database(
            work + kDatabaseName,
            {"content", "create_time", "update_time", "guid", "version_content", "src"},
            {content, int_text(now), int_text(now), new_guid_text(true), QStringLiteral("0"), writer_name()});
        // The archive is made beside the work folder, not in it, or it would become part of what
        // is being zipped.
        const QString archive = disk_work_folder() + new_guid_text(false) + QStringLiteral(".zip");
        // The target is touched only after zipping succeeded.
        ok = zip_folder(work, archive, QString(), nivra_file_password()) && finish_archive(archive, free_name(to_file));
        QFile::remove(archive);
    } catch (const std::exception &) {
        ok = false;
    }
    delete_folder_tree(work);
    return ok;
}

bool TkqNivraFile::pack_sheet_file(TkqSheet &sheet, const QString &to_file)
{
    const QString work = new_work_folder(true);
    if (work.isEmpty())
        return false;
    bool ok = false;
    try {
        const QString &content = sheet.content();
        const TkqStringArray keys = image_keys_of(content);
        // A sheet without pictures is packed without a media folder.
        ok = true;
        if (!keys.isEmpty()) {
            const QString media = work + QStringLiteral("media/");
            ok = ensure_directory(media);
            for (const QString &key : keys) {
                if (!ok)
                    break;
                const QString original = attachments().get_attachment_filename(key, true);
                // One picture that is missing or cannot be copied fails the whole pack; no file is
                // written with pictures left out.
                ok = !original.isEmpty() && QFile::copy(original, media + key);
            }
        }
        if (ok) {
            const auto *external = dynamic_cast<TkqExternalSheet *>(&sheet);
            QString folder_name;
            if (!sheet.group().isEmpty()) {
                if (const TkqGroup *group = groups().get_group_by_guid(sheet.group()))
                    folder_name = group->title();
            }
            // An external Markdown sheet gets a new guid with every pack, so import will not
            // recognise two packs of it as the same sheet. Other sheets keep their guid, which
            // import_sheet_from looks up in the library.
            const QString guid = external && external->file_type() == esftMarkdown ? new_guid_text(true) : sheet.guid();
            // The values follow kFileSheetColumns one by one; the three empty strings are tags,
            // notes and keywords. folder_name is empty when the sheet has no group or the group is
            // not found.
            write_sheet_database(work + kDatabaseName,
                                 kFileSheetColumns,
                                 {content,
                                  sheet.group(),
                                  folder_name,
                                  int_text(datetime_to_unix(sheet.create_time())),
                                  int_text(datetime_to_unix(sheet.update_time())),
                                  int_text(sheet.rank()),
                                  guid,
                                  int_text(sheet.version()),
                                  QString(),
                                  QString(),
                                  QString(),
                                  writer_name()});
            const QString archive = disk_work_folder() + new_guid_text(false) + QStringLiteral(".zip");
            ok = zip_folder(work, archive, QString(), nivra_file_password()) && finish_archive(archive, to_file);
            QFile::remove(archive);
        }
    } catch (const std::exception &) {
        ok = false;
    }
    delete_folder_tree(work);
    return ok;
}

bool TkqNivraFile::export_single_sheet(const QString &sheet_guid, const QString &to_file)
{
    // The prefix selects sheets backed by an external file, which are looked up in the sheet list;
    // all others are loaded from the library database.
    if (sheet_guid.startsWith(QLatin1String("ext:"))) {
        const TkqSheetPtr listed = sheets().external_sheet_by_guid(sheet_guid);
        auto *external = dynamic_cast<TkqExternalSheet *>(listed.get());
        if (!external)
            return false;
        // Exporting onto the sheet's own source file is refused, as it would replace the original.
        if (QFileInfo(to_file).absoluteFilePath() == QFileInfo(external->original_filename()).absoluteFilePath())
            return false;
        if (external->file_type() == esftMarkdown) {
            // Has to come first: packing looks up each picture among the attachments and fails if
            // one is not there.
            external->make_attachments_ready();
            return pack_sheet_file(*external, to_file);
        }
        // External files of other types are copied as they are, without being packed again.
        return copy_file_replacing(external->original_filename(), to_file);
    }
    TkqSheetPtr sheet;
    reporting_db_errors([&] { sheet = db().get_single_sheet(sheet_guid); });
    if (!sheet)
        return false;
    return pack_sheet_file(*sheet, to_file);
}

bool TkqNivraFile::export_sheets(const TkqStringArray &sheet_guids, const QString &to_dir,
                                 TkqStringArray &failed_sheets)
{
    const QString dir = include_trailing_backslash(to_dir);
    // A failure does not end the loop: the remaining sheets are still exported, and the result is
    // true only if every one succeeded. Titles are appended to failed_sheets without clearing it
    // first; a sheet that was not found adds an empty title.
    bool all = true;
    for (const QString &guid : sheet_guids) {
        bool ok = false;
        QString title;
        if (guid.startsWith(QLatin1String("ext:"))) {
            const TkqSheetPtr listed = sheets().external_sheet_by_guid(guid);
            if (auto *external = dynamic_cast<TkqExternalSheet *>(listed.get())) {
                title = TkqSheet::get_title_of_sheet_content(external->content());
                const QFileInfo info(external->original_filename());
                if (external->file_type() == esftMarkdown) {
                    external->make_attachments_ready();
                    // completeBaseName drops only the last suffix, so "a.b.md" becomes
                    // "a.b.nivra".
                    ok =
                        pack_sheet_file(*external, free_name(dir + info.completeBaseName() + QStringLiteral(".nivra")));
                } else {
                    // QFile::copy never overwrites, so the target needs a name not yet taken.
                    ok = QFile::copy(external->original_filename(), free_name(dir + info.fileName()));
                }
            }
        } else {
            TkqSheetPtr sheet;
            reporting_db_errors([&] { sheet = db().get_single_sheet(guid); });
            if (sheet) {
                title = TkqSheet::get_title_of_sheet_content(sheet->content());
                ok = pack_sheet_file(*sheet, free_name(dir + sanitize_file_name(title) + QStringLiteral(".nivra")));
            }
        }
        if (!ok) {
            failed_sheets.append(title);
            all = false;
        }
    }
    return all;
}

bool TkqNivraFile::pack_sheet_to(const QString &src_dir, const QString &content, const QString &to_file)
{
    QFileInfo target(to_file);
    if (target.exists() && !target.isWritable()) {
        // Tries to lift the read-only state for the owner. QFileInfo caches what it has read, so
        // without the refresh the second test would see the old state.
        QFile::setPermissions(to_file, QFile::permissions(to_file) | QFileDevice::WriteOwner);
        target.refresh();
        if (!target.isWritable())
            return false;
    }
    const QString src = include_trailing_backslash(src_dir);
    if (src.isEmpty() || !QFileInfo(src + kDatabaseName).isFile())
        return false;
    // Packs the database and the pictures the text mentions; other files in the folder stay out.
    // The content argument only selects pictures, so the database must already hold the current
    // text.
    TkqStringArray masks{kDatabaseName};
    for (const QString &key : image_keys_of(content)) {
        // A missing picture ends the call before an archive is made, leaving the target as it was.
        if (!QFileInfo(src + QStringLiteral("media/") + key).isFile())
            return false;
        masks.append(QStringLiteral("media/") + key);
    }
    const QString base = disk_work_folder();
    if (base.isEmpty())
        return false;
    const QString archive = base + new_guid_text(false) + QStringLiteral(".nivra");
    const bool ok = zip_masks(src, masks, archive, nivra_file_password()) && finish_archive(archive, to_file);
    QFile::remove(archive);
    return ok;
}

// ---- reading ----

bool TkqNivraFile::unpack_sheet_file(const QString &nivra_file, const QString &to_dir, UnpackMode mode,
                                     QString &database_path)
{
    database_path.clear();
    try {
        QFile file(nivra_file);
        // A plain ZIP, starting with "PK", is refused here as well.
        if (!file.open(QIODevice::ReadOnly) || file.read(2) != QByteArrayLiteral("NC"))
            return false;
        const QString dir = include_trailing_backslash(to_dir);
        if (dir.isEmpty() || !ensure_directory(dir))
            return false;
        TkqNivraZipStream stream(&file);
        if (!stream.open(QIODevice::ReadOnly))
            return false;
        const QString password = nivra_file_password();
        TkqUnzipLimits limits;
        limits.max_total_bytes = kMaxUnpackedBytes;
        switch (mode) {
        case UnpackMode::database_only:
            // The path is handed out only once the entry has been unpacked; on failure it stays
            // empty.
            if (!unzip_entry_to_file(&stream, kDatabaseName, dir + kDatabaseName, password, kMaxDatabaseBytes))
                return false;
            database_path = dir + kDatabaseName;
            return true;
        case UnpackMode::all_but_database:
            // database_path stays empty in this mode even on success.
            return unzip_to_folder(&stream, dir, password, kDatabaseName, limits);
        case UnpackMode::everything:
            if (!unzip_to_folder(&stream, dir, password, QString(), limits))
                return false;
            // This path is not checked: an archive without a database still gets here, so the
            // caller has to test that the file exists, as import_sheet_from does.
            database_path = dir + kDatabaseName;
            return true;
        }
    } catch (const std::exception &) {
    }
    // Reached after an exception, which is reported like any other failure.
    database_path.clear();
    return false;
}

bool TkqNivraFile::import_sheet_from(const QString &nivra_file, bool check_exists, bool &exists, bool &same_version,
                                     bool &full, QString &content, int &rank, int64_t &create_time,
                                     int64_t &update_time)
{
    // Outputs are reset first, so an early return leaves no values from the caller's previous
    // file.
    exists = same_version = full = false;
    content.clear();
    rank = 0;
    create_time = update_time = 0;
    const QString work = new_work_folder(true);
    if (work.isEmpty())
        return false;
    bool result = false;
    QString database_path;
    if (unpack_sheet_file(nivra_file, work, UnpackMode::everything, database_path) &&
        QFileInfo(database_path).isFile()) {
        try {
            SqlConnection source = open_untrusted_database(database_path);
            const TkqResults rows =
                sheet_is_table(source.get())
                    ? db_query(source.get(),
                               QStringLiteral("select content, folder, folder_name, create_time, "
                                              "update_time, rank, guid, version_content, tags, notes, "
                                              "keywords, src from sheet limit 1"))
                    : TkqResults();
            // Closes the database as soon as the row is copied; nothing below needs it, and an
            // open file could keep the work folder from being deleted on Windows.
            source.reset();
            if (!rows.isEmpty()) {
                const TkqStringArray &row = rows.first();
                content = row.value(0);
                rank = db_int(row.value(5));
                create_time = nivra_file_seconds(db_int64(row.value(3)));
                update_time = nivra_file_seconds(db_int64(row.value(4)));
                // Stays -1, meaning not in the library, if the lookup sets nothing.
                int local_version = -1;
                reporting_db_errors([&] { local_version = db().sheet_exists(row.value(6)); });
                // A sheet already present makes the method return false with exists set, which is
                // how callers tell it from an unreadable file. With version 3 on both sides
                // same_version is true; content, rank and times are filled in either way.
                if (check_exists && local_version >= 0 && !row.value(6).isEmpty()) {
                    exists = true;
                    same_version = local_version == db_int(row.value(7));
                } else {
                    result = true;
                }
            }
        } catch (const std::exception &) {
            result = false;
        }
    }
    if (result) {
        const QString media = work + QStringLiteral("media/");
        TkqStringArray found;
        TkqMarkdownUtils::get_all_images(content, found);
        int64_t total = 0;
        for (const QString &key : std::as_const(found)) {
            // A picture absent from the archive counts as 0 bytes here and is dealt with in the
            // loop below.
            if (is_valid_attachment_key(key))
                total += QFileInfo(media + key).size();
        }
        // Too little space for all the pictures means none is added: the text is imported with its
        // picture references removed. Without any picture data the space is not checked.
        full = total > 0 && !TkqAttachmentsMgr::check_available_space(total);
        bool dropped_after_failure = false;
        QSet<QString> done;
        for (const QString &key : std::as_const(found)) {
            // Replacing or removing a key is done for the whole text, so a repeated key needs no
            // second turn.
            if (done.contains(key))
                continue;
            done.insert(key);
            // A key that is no plain name never reaches a path.
            const QString file = is_valid_attachment_key(key) ? media + key : QString();
            if (full) {
                content = TkqMarkdownUtils::remove_image_keys(content, key);
                continue;
            }
            if (file.isEmpty() || !QFileInfo(file).isFile()) {
                content = TkqMarkdownUtils::remove_image_keys(content, key);
                dropped_after_failure = true;
                continue;
            }
            QString new_key, original_name;
            int w = 0, h = 0;
            if (attachments().add_image(file, false, true, new_key, original_name, w, h)) {
                // The library may store the picture under another key, and the text has to follow
                // it.
                content = TkqMarkdownUtils::replace_image_keys(content, key, new_key);
            } else {
                // Looks at the space again after a failure. If it has run out, the remaining
                // pictures are dropped at once; otherwise the next one is still tried.
                full = !TkqAttachmentsMgr::check_available_space(QFileInfo(file).size());
                content = TkqMarkdownUtils::remove_image_keys(content, key);
                dropped_after_failure = true;
            }
        }
        // On return, full means that at least one picture was left out, for whatever reason, not
        // just lack of space.
        full = full || dropped_after_failure;
    }
    delete_folder_tree(work);
    return result;
}

bool TkqNivraFile::extract_sheet_from(const QString &nivra_file, const QString &temp_dir, QString &content,
                                      TDateTime &create_time, TDateTime &update_time)
{
    content.clear();
    create_time = update_time = 0;
    if (!QFileInfo(nivra_file).isFile())
        return false;
    const QString dir = include_trailing_backslash(temp_dir);
    // The received database is only read; the sheet edits a copy of its row
    // in a database of our own.
    const QString received_dir = dir + QStringLiteral("received/");
    QString received;
    if (!unpack_sheet_file(nivra_file, received_dir, UnpackMode::database_only, received))
        return false;
    bool ok = false;
    try {
        TkqStringArray columns;
        TkqStringArray values;
        {
            // The inner block closes the received database before its folder is deleted below.
            SqlConnection source = open_untrusted_database(received);
            const TkqResults info = sheet_is_table(source.get())
                                        ? db_query(source.get(), QStringLiteral("PRAGMA table_info(sheet)"))
                                        : TkqResults();
            for (const TkqStringArray &row : info) {
                // In a table_info row, index 1 is the column name. The names go into the select
                // statement as text, so only known ones pass; others, such as id, are dropped.
                if (kFileSheetColumns.contains(row.value(1)))
                    columns.append(row.value(1));
            }
            if (!columns.isEmpty()) {
                const TkqResults rows =
                    db_query(source.get(), QStringLiteral("select %1 from sheet limit 1").arg(columns.join(", ")));
                // A table without rows is treated like a missing one: clearing the columns leads
                // to the new row below.
                if (rows.isEmpty())
                    columns.clear();
                else
                    values = rows.first();
            }
        }
        // Nothing usable was received, so the caller gets an empty sheet with a new guid, version
        // 0 and the current time.
        if (columns.isEmpty()) {
            const QString now = int_text(datetime_to_unix(now_datetime()));
            columns = {"create_time", "update_time", "guid", "version_content"};
            values = {now, now, new_guid_text(true), QStringLiteral("0")};
        }
        write_sheet_database(dir + kDatabaseName, columns, values);
        // Without a content column indexOf gives -1, and value then returns an empty string.
        content = values.value(columns.indexOf(QStringLiteral("content")));
        // A time whose column is absent stays 0. The database keeps the stamp as received; only
        // the returned time is converted to seconds.
        if (columns.contains(QStringLiteral("create_time")))
            create_time = unix_to_datetime(nivra_file_seconds(db_int64(values.value(columns.indexOf("create_time")))));
        if (columns.contains(QStringLiteral("update_time")))
            update_time = unix_to_datetime(nivra_file_seconds(db_int64(values.value(columns.indexOf("update_time")))));
        ok = true;
    } catch (const std::exception &) {
        ok = false;
    }
    // Only the received copy goes; the new database stays in temp_dir for the caller.
    delete_folder_tree(received_dir);
    return ok;
}

bool TkqNivraFile::extract_sheet_attachments_from(const QString &nivra_file, const QString &content,
                                                  const QString &temp_dir, TkqStringArray &attachments)
{
    QString unused;
    const QString dir = include_trailing_backslash(temp_dir);
    // The database is left out so that the received one cannot overwrite the copy
    // extract_sheet_from placed in the same folder.
    if (!unpack_sheet_file(nivra_file, dir, UnpackMode::all_but_database, unused))
        return false;
    for (const QString &key : image_keys_of(content)) {
        const QString file = dir + QStringLiteral("media/") + key;
        // Pictures missing from the archive are skipped and the call still succeeds. Paths are
        // appended, so entries already in the list remain.
        if (QFileInfo(file).isFile())
            attachments.append(file);
    }
    return true;
}
