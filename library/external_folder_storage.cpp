// The external_folders table: the local folders and their tree state.
//
// A folder's rows below it are found by comparing key prefixes with substr,
// never with LIKE: "_" and "%" are ordinary characters of a path.

#include "core/paths.h"
#include "library/database.h"
#include "library/db_values.h"
#include "library/external_folders.h"

#include <QtCore/QFileInfo>

#include <algorithm>

namespace {

// The flags travel as bound text "1" or "0"; folder_from_row turns them back with db_int and a
// test against 0.
QString bool_int_text(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The order here is a contract with folder_from_row, which reads by position: 0 is root_folder, 1
// folder_key, up to 6 for sel_file. A column added in the middle shifts the rest, so both must
// change together.
const QString kColumns = QStringLiteral("root_folder, folder_key, sort_type, rank, expanded, selected, sel_file");

// The constructor takes the key before the path, hence column 1 ahead of column 0. Whether a
// folder is a root is not stored; the caller knows it from the query that produced the row.
std::unique_ptr<TkqExternalFolder> folder_from_row(const TkqStringArray &row, bool root)
{
    return std::make_unique<TkqExternalFolder>(row.value(1),
                                               row.value(0),
                                               row.value(6),
                                               db_int(row.value(2)),
                                               db_int(row.value(3)),
                                               db_int(row.value(4)) != 0,
                                               db_int(row.value(5)) != 0,
                                               root);
}

} // namespace

// Adds a row, or only updates the two flags when the key is already there, leaving its rank, sort
// type and current sheet alone. Returns false just for an empty path or one that is not a
// directory, before anything is written.
bool TkqDB::new_external_folder(const QString &root_folder, bool selected, bool expanded, bool by_user)
{
    if (root_folder.isEmpty() || !QFileInfo(root_folder).isDir())
        return false;
    const QString key = external_folder_key(root_folder);
    std::lock_guard guard(m_cs);
    // Runs before the row is written, so the selected flag set below comes after whatever this
    // clears.
    if (selected)
        deselect_all_groups();
    const TkqResults rows =
        db_query(m_db, QStringLiteral("SELECT folder_key FROM external_folders WHERE folder_key = ?"), {key});
    if (!rows.isEmpty()) {
        db_query(m_db,
                 QStringLiteral("UPDATE external_folders SET selected = ?, expanded = ? WHERE folder_key = ?"),
                 {bool_int_text(selected), bool_int_text(expanded), key});
        return true;
    }
    // Folders not added by the user keep rank 0. A user's folder goes after the highest rank, with
    // 10 as the floor: when the highest is 0 it gets max(0, 10) + 1 = 11, and when it is 14 it
    // gets 15.
    int rank = 0;
    if (by_user) {
        const TkqResults max_rows = db_query(m_db, QStringLiteral("SELECT max(rank) FROM external_folders"));
        rank = std::max(max_rows.isEmpty() ? 0 : db_int(max_rows.first().value(0)), 10) + 1;
    }
    // The normalized key goes into both root_folder and folder_key, not the path as it was passed
    // in. sel_file is not set, as no sheet has been chosen yet.
    db_query(m_db,
             QStringLiteral(
                 "INSERT INTO external_folders (root_folder, folder_key, sort_type, rank, expanded, selected) "
                 "values (?, ?, 0, ?, ?, ?)"),
             {key, key, int_text(rank), bool_int_text(expanded), bool_int_text(selected)});
    return true;
}

// Fills list with each root followed directly by the rows below it. With /a/, /a/b/ and /c/
// stored, /a/ and /c/ are roots and the list reads /a/, /a/b/, /c/, if /a/ has the lower rank.
void TkqDB::load_external_folders(std::vector<std::unique_ptr<TkqExternalFolder>> &list)
{
    list.clear();
    std::lock_guard guard(m_cs);
    // A root is a row whose key has no other row's key as a prefix. The inequality keeps a row
    // from counting as its own parent, which would leave no roots at all.
    const TkqResults roots =
        db_query(m_db,
                 QStringLiteral("SELECT %1 FROM external_folders WHERE NOT EXISTS (SELECT 1 FROM external_folders AS "
                                "parent WHERE substr(external_folders.folder_key, 1, length(parent.folder_key)) = "
                                "parent.folder_key AND external_folders.folder_key <> parent.folder_key) order by rank")
                     .arg(kColumns));
    for (const TkqStringArray &root : roots) {
        list.push_back(folder_from_row(root, true));
        const QString key = root.value(1);
        // The root itself is excluded because it was added just above. Sorting by key puts a
        // parent before its subfolders, since a prefix sorts ahead of anything longer.
        const TkqResults below = db_query(
            m_db,
            QStringLiteral("select %1 from external_folders where substr(folder_key, 1, ?) = ? and folder_key <> ? "
                           "order by folder_key")
                .arg(kColumns),
            {int_text(key.size()), key, key});
        for (const TkqStringArray &row : below)
            list.push_back(folder_from_row(row, false));
    }
}

// Deletes the folder's row and the rows of everything below it, as their keys start with the same
// text. Returns true even when no row matched.
bool TkqDB::remove_external_folder(const QString &folder_key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("DELETE FROM external_folders where substr(folder_key, 1, ?) = ?"),
             {int_text(folder_key.size()), folder_key});
    return true;
}

QString TkqDB::get_external_folder_realpath(const QString &folder_key)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db, QStringLiteral("SELECT root_folder from external_folders where folder_key = ?"), {folder_key});
    return rows.isEmpty() ? QString() : rows.first().value(0);
}

// Finds the outermost stored folder that contains path: for /a/b/x.txt with keys /a/ and /a/b/,
// the shorter /a/ wins. Returns an empty string when no key fits or the database is not open.
QString TkqDB::get_external_root_of(const QString &path)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return QString();
    // Keys keep their case, so a prefix test in SQL (LIKE) would fold it.
    const TkqResults rows = db_query(m_db, QStringLiteral("SELECT folder_key, root_folder from external_folders"));
    QString root;
    // -1 means nothing has matched yet, so the first matching key is taken whatever its length.
    qsizetype shortest = -1;
    for (const TkqStringArray &row : rows) {
        const QString &key = row.value(0);
        if (!key.isEmpty() && path.startsWith(key) && (shortest < 0 || key.size() < shortest)) {
            shortest = key.size();
            root = row.value(1);
        }
    }
    return root;
}

// An unknown folder gives 0, the same sort type a new row is inserted with.
int TkqDB::get_external_folder_sort_type(const QString &folder_key)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db, QStringLiteral("SELECT sort_type from external_folders where folder_key = ?"), {folder_key});
    return rows.isEmpty() ? 0 : db_int(rows.first().value(0));
}

// The three output arguments are written only when the row exists; on false they keep what the
// caller put there.
bool TkqDB::get_external_folder_info(const QString &folder_key, QString &realpath, QString &cur_sheet, int &sort_type)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT root_folder, sel_file, sort_type from external_folders where folder_key = ?"),
                 {folder_key});
    if (rows.isEmpty())
        return false;
    realpath = rows.first().value(0);
    cur_sheet = rows.first().value(1);
    sort_type = db_int(rows.first().value(2));
    return true;
}

// Changes the table only. Folder objects already loaded keep their own selected flag.
void TkqDB::deselect_all_external_folders()
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("update external_folders set selected = 0"));
}

void TkqDB::update_external_folder_expanded(const QString &folder_key, bool expanded)
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("update external_folders set expanded = %1 where folder_key = ?").arg(expanded ? 1 : 0),
             {folder_key});
}

void TkqDB::update_external_folder_selected(const QString &folder_key, bool selected)
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("update external_folders set selected = %1 where folder_key = ?").arg(selected ? 1 : 0),
             {folder_key});
}

// The number can be put straight into the statement because it is an int; the key is text and has
// to be bound.
void TkqDB::update_external_folder_sort_type(const QString &folder_key, int sort_type)
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("update external_folders set sort_type = %1 where folder_key = ?").arg(sort_type),
             {folder_key});
}

void TkqDB::update_external_folder_cur_sheet(const QString &folder_key, const QString &sheet_key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("update external_folders set sel_file = ? where folder_key = ?"),
             {sheet_key, folder_key});
}

// Moves a folder and the rows below it to a new path. Renaming /a/old/ to /a/new turns /a/old/sub/
// into /a/new/sub/ and a current sheet ext:/a/old/x.txt into ext:/a/new/x.txt. Returns the new
// key, even when no row matched.
QString TkqDB::update_external_folder_path(const QString &folder_key, const QString &new_path)
{
    const QString new_base = external_folder_key(new_path);
    const QString prefix = QStringLiteral("ext:");
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(
        m_db,
        QStringLiteral("SELECT root_folder, folder_key, sel_file FROM external_folders WHERE substr(folder_key, 1, "
                       "?) = ?"),
        {int_text(folder_key.size()), folder_key});
    for (const TkqStringArray &row : rows) {
        // What follows the old key is kept as it is; for the folder's own row this is empty. The
        // cut goes by length, so it counts on root_folder starting with folder_key.
        const QString rest = row.value(0).mid(folder_key.size());
        const QString new_root = include_trailing_backslash(new_base + rest);
        const QString old_file = row.value(2);
        QString new_file;
        if (!old_file.isEmpty()) {
            const QString file = old_file.startsWith(prefix) ? old_file.mid(prefix.size()) : old_file;
            // The stored file may or may not carry the prefix; a moved one is written back with
            // it. A file outside the renamed folder stays as it was.
            new_file = file.startsWith(folder_key) ? prefix + new_base + file.mid(folder_key.size()) : old_file;
        }
        // The row is addressed by its old key, which this same statement replaces.
        db_query(m_db,
                 QStringLiteral("UPDATE external_folders SET root_folder = ?, folder_key = ?, sel_file = ? WHERE "
                                "folder_key = ?"),
                 {new_root, new_root, new_file, row.value(1)});
    }
    return new_base;
}
