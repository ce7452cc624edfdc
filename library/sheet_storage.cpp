// The sheet operations of TkqDB: creating, listing, saving with history
// snapshots, moving, ranking and deleting sheets.

#include "library/sheet_storage.h"

#include "core/guid.h"
#include "core/text_utils.h"
#include "library/database.h"
#include "library/db_transaction.h"
#include "library/document_search.h"
#include "library/markdown_utils.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/sql_search.h"
#include "library/sync_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace {

// The order of these names is a contract: kFullRow and the shifted column set in
// read_sheets_sorted read the row by position. version stands at position 5 and is selected but
// not read into a sheet, which is why both sets skip one number after original_rank. A column
// added, removed or moved here needs the same change in both.
const QString kSheetColumns =
    QStringLiteral("guid, folder, original_folder, rank, original_rank, version, pos, create_time, update_time, "
                   "need_sync_content, content, scroll_pos, version_content, used_ai, fav, pin");

// Sheets lying directly in the Trash carry this text as their folder. The listings add it to the
// excluded folders, and empty_trash uses it as the root of the tree to purge.
const QString kTrash = QStringLiteral("1");
// Starts with " and ", so it can only be appended to a condition that is not empty.
const QString kNotGuide = QStringLiteral(" and guid not like 'introduction-%'");

constexpr int kSliceSize = 50;

// An empty or unreadable text gives 0. The queries below lean on this: a missing row read through
// value(0).value(0), or MIN(rank) over an empty folder, comes out as 0 and needs no test of its
// own.
int to_int(const QString &text)
{
    return text.toInt();
}

int64_t to_int64(const QString &text)
{
    return text.toLongLong();
}

QString bool_text(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

int64_t now_unix()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The statistics call fills both counters, but only the words are wanted; the character count is
// dropped.
int word_count_of(const QString &content)
{
    quint32 chars = 0, words = 0;
    TkqMarkdownUtils::statistics(content, 0, 0, chars, words);
    return static_cast<int>(words);
}

// Where each field sits in a selected row.
struct SheetColumns {
    // A negative content index says that the query did not select the text, and sheet_from_row
    // then leaves the content of the sheet unset. The other indexes are read without such a test,
    // so they must name real columns.
    int guid, folder, original_folder, rank, original_rank, pos, create_time, update_time, need_sync_content, content,
        scroll_pos, version_content, used_ai, fav, pin;
};

// The order of kSheetColumns.
constexpr SheetColumns kFullRow{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The lookup by guid list leaves out version and content.
constexpr SheetColumns kRowWithoutContent{0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 9, 10, 11, 12, 13};

// A result row read through the library's text convention.
struct TextRow {
    // A reference, not a copy: the row must outlive this reader.
    const TkqStringArray &row;
    QString text(int c) const { return row.value(c); }
    int32_t int32(int c) const { return row.value(c).toInt(); }
    int64_t int64(int c) const { return row.value(c).toLongLong(); }
};

// The current row of a statement, read to the same values without making a
// text of every number first: a listing reads tens of thousands of them.
struct StatementRow {
    // Borrowed from the SqlStatement that is being stepped. The values belong to its current row,
    // so they have to be read before the next step.
    sqlite3_stmt *stmt;
    QString text(int c) const
    {
        // The text is asked for before its length: sqlite3_column_text may convert the value to
        // UTF-8, and sqlite3_column_bytes then gives the length of that converted form. A null
        // column becomes an empty text.
        const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
        return value ? QString::fromUtf8(value, sqlite3_column_bytes(stmt, c)) : QStringLiteral("");
    }
    int32_t int32(int c) const
    {
        // The type is asked for before any text is fetched, because SQLite leaves the type
        // undefined once a value has been converted. A number stored as text still goes through
        // toInt, so '12' gives 12 here just as it does in TextRow.
        if (sqlite3_column_type(stmt, c) != SQLITE_INTEGER)
            return text(c).toInt();
        // Read as 64 bits first, because sqlite3_column_int would keep just the low 32 bits:
        // 4294967297 would come out as 1, where toInt on the same digits gives 0.
        const int64_t value = sqlite3_column_int64(stmt, c);
        // As the text would read: a number out of range is no number.
        return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
    }
    int64_t int64(int c) const
    {
        return sqlite3_column_type(stmt, c) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, c) : text(c).toLongLong();
    }
    // The first max_chars characters of the text; cut when it goes on.
    QString text_start(int c, qsizetype max_chars, bool &cut) const
    {
        // Set at once, so that a null or short text also leaves a definite answer in the caller's
        // variable.
        cut = false;
        const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
        if (!value)
            return QStringLiteral("");
        const int bytes = sqlite3_column_bytes(stmt, c);
        int end = bytes;
        // A character takes at least one byte, so a text with no more bytes than max_chars cannot
        // be too long and needs no scan.
        if (bytes > max_chars) {
            qsizetype chars = 0;
            for (int at = 0; at < bytes; ++at) {
                // A character starts at every byte but a continuation byte.
                if ((static_cast<unsigned char>(value[at]) & 0xC0) != 0x80 && chars++ == max_chars) {
                    // Reached at the first byte of the character after the last one wanted. With
                    // max_chars 2 and the bytes 61 C3 A9 62, the characters start at 0, 1 and 3;
                    // the third start finds chars at 2, so end becomes 3 and the result is the
                    // first two characters, with cut set.
                    end = at;
                    cut = true;
                    break;
                }
            }
        }
        // end is either the full length or the start of a character, so no UTF-8 sequence is
        // split. Characters are counted as code points, so the QString may hold more than
        // max_chars UTF-16 units.
        return QString::fromUtf8(value, end);
    }
};

// Listings convert their times through one TkqLocalTimes; a single row
// converts its own.
template <typename Row>
TkqSheetPtr sheet_from_row(const Row &row, const SheetColumns &c, TkqLocalTimes *times = nullptr,
                           TkqListedText text = TkqListedText::Whole)
{
    const auto local = [times](int64_t seconds) {
        return times ? times->from_unix(seconds) : unix_to_datetime(seconds);
    };
    const int64_t create_time = row.int64(c.create_time);
    int64_t update_time = row.int64(c.update_time);
    // A row without an update time counts as last changed when it was created. get_sheet_stamp
    // applies the same fallback, so a stamp and a loaded sheet agree on the time; the two must be
    // changed together.
    if (update_time == 0)
        update_time = create_time;
    // The update time is passed before the creation time, the reverse of the column order. The
    // three flags are true for positive numbers, so a null column reads as false.
    auto sheet = std::make_shared<TkqSheet>(row.text(c.guid),
                                            row.text(c.folder),
                                            row.text(c.original_folder),
                                            row.int32(c.rank),
                                            row.int32(c.original_rank),
                                            row.int32(c.pos),
                                            row.int32(c.scroll_pos),
                                            row.int32(c.version_content),
                                            local(update_time),
                                            local(create_time),
                                            row.int32(c.used_ai) > 0,
                                            row.int32(c.fav) > 0,
                                            row.int32(c.pin) > 0);
    sheet->set_content_ready(sync_state<EkqSheetContentSync>(row.int32(c.need_sync_content)) !=
                             EkqSheetContentSync::ToDownload);
    // Has to be decided at compile time, since text_start and stmt exist in StatementRow but not
    // in TextRow. For a TextRow the text argument has no effect, and the whole content is set.
    if constexpr (std::is_same_v<Row, StatementRow>) {
        if (c.content >= 0 && text == TkqListedText::Start) {
            bool cut = false;
            const QString start = row.text_start(c.content, TkqSheet::kListedTextChars, cut);
            // The size handed over is that of the whole stored text, even when start was cut. It
            // is the UTF-8 length because text_start has already fetched the column as text.
            sheet->set_listed_content(start, cut, sqlite3_column_bytes(row.stmt, c.content));
            return sheet;
        }
    }
    // Skipped for rows selected without the content, such as those of get_sheets_without_content.
    if (c.content >= 0)
        sheet->set_loaded_content(row.text(c.content));
    return sheet;
}

// take(row) on the row holding the sheet's text; none when there is no
// such row (or no database).
template <typename Take>
auto with_content_row(sqlite3 *db, const QString &sheet_guid, Take take)
    -> std::optional<decltype(take(StatementRow{nullptr}))>
{
    if (!db)
        return std::nullopt;
    SqlStatement stmt(db, QStringLiteral("SELECT content FROM sheets where guid = ?"), {sheet_guid});
    if (!stmt.ok())
        throw EkqDatabaseError(stmt.error());
    const int rc = stmt.step();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        throw EkqDatabaseError(sqlite_error_text(db));
    return take(StatementRow{stmt.handle()});
}

// As a plain function this overload wins over the template for a string row. It wraps the row in a
// TextRow, which supplies the typed accessors that the template calls.
TkqSheetPtr sheet_from_row(const TkqStringArray &row, const SheetColumns &c)
{
    return sheet_from_row(TextRow{row}, c);
}

} // namespace

// The statement must select exactly kSheetColumns in that order, because the rows are read through
// kFullRow. Sheets are appended to results and the number added is returned. A failure midway
// throws, and the sheets appended until then stay in results.
int read_listed_sheets(sqlite3 *db, const QString &sql, const TkqStringArray &params, TkqSheetList &results,
                       TkqListedText text)
{
    SqlStatement stmt(db, sql, params);
    if (!stmt.ok())
        throw EkqDatabaseError(stmt.error());
    TkqLocalTimes times;
    int count = 0;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        results.append(sheet_from_row(StatementRow{stmt.handle()}, kFullRow, &times, text));
        ++count;
    }
    // The loop also ends on an error, so the last code has to be checked; otherwise a listing
    // broken off halfway would pass for a complete one.
    if (rc != SQLITE_DONE)
        throw EkqDatabaseError(sqlite_error_text(db));
    return count;
}

namespace {

int read_sheets(sqlite3 *db, const QString &sql, const TkqStringArray &params, TkqSheetList &results,
                TkqListedText text = TkqListedText::Whole)
{
    return read_listed_sheets(db, sql, params, results, text);
}

// Reads the sheets that a condition selects, in the given order. The engine
// sorts only the keys with the row ids; the rows, texts and all, are then
// read once without sorting: a sorter that carries every text costs more
// than the rest of a listing together. For conditions that are cheap to
// test twice (no search function).
int read_sheets_sorted(sqlite3 *db, const QString &condition, const QString &order, const TkqStringArray &params,
                       TkqSheetList &results, TkqListedText text)
{
    // Maps a row id to its position in the wanted order. If the first pass returns the ids 7, 3,
    // 9, the map holds 7 to 0, 3 to 1 and 9 to 2, and the second pass can then meet the rows in
    // whatever order it likes.
    QHash<int64_t, qsizetype> place;
    {
        // Both passes bind the same params, so the placeholders must all stand in condition; order
        // may hold none. The block ends this statement before the second one is prepared.
        SqlStatement ids(db,
                         QStringLiteral("SELECT id FROM sheets where ") + condition + QStringLiteral(" order by ") +
                             order,
                         params);
        if (!ids.ok())
            throw EkqDatabaseError(ids.error());
        int rc;
        while ((rc = ids.step()) == SQLITE_ROW)
            place.insert(sqlite3_column_int64(ids.handle(), 0), place.size());
        if (rc != SQLITE_DONE)
            throw EkqDatabaseError(sqlite_error_text(db));
    }
    // Starts as a list of null pointers, one for each id found. The second pass fills in the
    // sheets by position.
    TkqSheetList sorted(place.size());
    SqlStatement rows(db,
                      QStringLiteral("SELECT id, ") + kSheetColumns + QStringLiteral(" FROM sheets where ") + condition,
                      params);
    // This statement has no "order by" on purpose: sorting here would bring back the cost that the
    // two passes avoid.
    if (!rows.ok())
        throw EkqDatabaseError(rows.error());
    // The sheet columns follow the id.
    constexpr SheetColumns columns{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    TkqLocalTimes times;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        // A row that the first pass did not see has no position and is left out.
        const auto at = place.constFind(sqlite3_column_int64(rows.handle(), 0));
        if (at != place.cend())
            sorted[*at] = sheet_from_row(StatementRow{rows.handle()}, columns, &times, text);
    }
    if (rc != SQLITE_DONE)
        throw EkqDatabaseError(sqlite_error_text(db));
    // results may already hold sheets. They stay in front, and the return value counts just those
    // added here.
    const qsizetype before = results.size();
    results.reserve(before + sorted.size());
    for (TkqSheetPtr &sheet : sorted) {
        if (sheet)
            results.append(std::move(sheet));
    }
    return static_cast<int>(results.size() - before);
}

// Runs a write that must change a row.
void exec_changing(sqlite3 *db, const QString &sql, const TkqStringArray &params, const char *error)
{
    // sqlite3_changes tells about the latest write on the connection, so it must be asked right
    // after the statement, and sql must be a write. An UPDATE counts the rows it matches even when
    // the values stay the same: saving an unchanged text passes, while an unknown guid throws.
    db_query(db, sql, params);
    if (sqlite3_changes(db) <= 0)
        throw EkqDatabaseError(error);
}

// The folder exclusion of the virtual lists and counts goes through a
// temporary table of the connection: folder guids come from the server and
// are bound, never pasted into the statement, and any number of them fits.
// The caller holds the lock.
void fill_excluded_folders(sqlite3 *db, const TkqStringArray &guids)
{
    // The table lives as long as the connection, so it is created once and emptied before each
    // fill. Its contents hold until the next fill, which is why the query that uses them has to
    // run under the same lock.
    db_query(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS excluded_folders (guid TEXT PRIMARY KEY)"));
    db_query(db, QStringLiteral("DELETE FROM temp.excluded_folders"));
    // Duplicates are expected, for instance a locked folder that is also in the Trash. The primary
    // key with OR IGNORE keeps one of them instead of failing.
    for (const QString &guid : guids)
        db_query(db, QStringLiteral("INSERT OR IGNORE INTO temp.excluded_folders (guid) VALUES (?)"), {guid});
}

// A sheet whose folder is null is left out as well: the listings put at least the Trash into the
// table, and SQL answers a null against a list that is not empty with null, not true.
const QString kExcludedFolders = QStringLiteral("folder not in (SELECT guid FROM temp.excluded_folders)");

// Runs one statement per slice of at most 50 guids through the service's
// query function, releasing the lock between slices. False when a slice
// failed.
bool query_in_slices(TkqDB &database, const QString &sql_head, const TkqStringArray &guids,
                     const std::function<void(const TkqResults &)> &take)
{
    // 120 guids are read as 50, 50 and 20. An empty list runs no statement and counts as success.
    for (qsizetype start = 0; start < guids.size(); start += kSliceSize) {
        const TkqStringArray slice = guids.mid(start, kSliceSize);
        TkqStringArray marks;
        // One placeholder for each guid of the slice. sql_head has to end with an open "IN (",
        // because the closing bracket is added after the placeholders.
        for (qsizetype i = 0; i < slice.size(); ++i)
            marks << QStringLiteral("?");
        // Declared outside the try block so that take runs after the lock has been released. The
        // sheets may change between two slices, so the whole result is not one snapshot of the
        // database.
        TkqResults rows;
        try {
            std::lock_guard guard(database.lock());
            if (!database.connection())
                return false;
            rows =
                service_query(database.connection(), sql_head + marks.join(QLatin1Char(',')) + QLatin1Char(')'), slice);
        } catch (const std::exception &) {
            // Slices read earlier have already been passed to take by now. The callers therefore
            // clear their result when they get false.
            return false;
        }
        take(rows);
    }
    return true;
}

} // namespace

// Decides whether the text about to be replaced is worth a snapshot. a is the previous text, b the
// new one, s the newest snapshot, and elapsed the seconds from the time of s to the new save. The
// tests run in order and the first that applies decides, so moving one changes the outcome.
bool need_history_snapshot(QStringView a, QStringView b, int64_t elapsed, QStringView s)
{
    // The previous text is already the newest snapshot, so nothing would be lost however large the
    // edit is.
    if (a == s)
        return false;
    // A large change in length settles the matter without computing an edit distance: going from
    // 500 to 531 characters keeps a snapshot at once, while 530 goes on to the next test.
    if (std::abs(a.size() - b.size()) > 30)
        return true;
    // A large rewrite is kept at any age. This has to stand before the 30-second test, or a big
    // replacement soon after a snapshot would lose the old text.
    if (edit_distance(a, b, 50) > 50)
        return true;
    // Small edits close to the newest snapshot add none. A clock that went backwards gives a
    // negative elapsed and ends here too.
    if (elapsed < 30)
        return false;
    // The previous text differs from the newest snapshot by fewer than 10 edits, so a snapshot of
    // it would nearly repeat the last one.
    if (edit_distance(a, s, 10) < 10)
        return false;
    // From here on, the older the snapshot, the smaller the change that suffices. With e at 60, an
    // age of 2400 seconds keeps nothing, since the 1800-second step asks for more than 70; at 4000
    // seconds the 3600-second step asks for more than 50 and a snapshot is kept. Above 100 the age
    // no longer matters.
    const int e = edit_distance(s, b, 100);
    if (e > 100)
        return true;
    if (elapsed > 10800 && e > 30)
        return true;
    if (elapsed > 3600 && e > 50)
        return true;
    if (elapsed > 1800 && e > 70)
        return true;
    if (elapsed > 600 && e > 90)
        return true;
    return false;
}

// ---- Creating ---------------------------------------------------------------

QString TkqDB::new_sheet_with_group(const QString &group_guid, int rank, const QString &content, bool fav,
                                    int64_t create_time, int64_t update_time)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return QString();
    // A file that names no times (or the zero date) gets the moment of import.
    if (create_time <= 0)
        create_time = update_time > 0 ? update_time : QDateTime::currentSecsSinceEpoch();
    // Given a creation time of 0 and an update time of 500, both become 500, and the other way
    // round as well. With both missing, both get the current time, so the two are equal.
    if (update_time <= 0)
        update_time = create_time;
    const QString guid = new_guid_text(true);
    // version, version_content and get_api_ver are literals inside the VALUES list, so the bound
    // values skip them. The content state is Synced although nothing was uploaded: the New state
    // alone sends the whole row. The original place starts equal to the current one.
    const bool added = db_exec(
        m_db,
        QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, create_time, "
                       "update_time, need_sync, version, need_sync_content, version_content, content, get_api_ver, "
                       "fav) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, ?, 2, ?)"),
        {guid,
         group_guid,
         group_guid,
         QString::number(rank),
         QString::number(rank),
         QString::number(create_time),
         QString::number(update_time),
         sync_param(EkqSheetSync::New),
         sync_param(EkqSheetContentSync::Synced),
         content,
         bool_text(fav)},
        true);
    // A failed insert is reported as an empty guid.
    return added ? guid : QString();
}

QString TkqDB::new_sheet_with_group(const QString &group_guid, bool use_prefer_rank, int prefer_rank,
                                    const QString &ref_sheet, const QString &content, bool fav)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return QString();
    const QString guid = new_guid_text(true);
    const int64_t now = now_unix();
    try {
        // The shifts of other sheets and the insert belong together. Leaving the block through an
        // exception before commit undoes the shifts, so a failed insert leaves no gap in the
        // ranks.
        TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
        int rank = 0;
        if (use_prefer_rank) {
            // The shifts move live rows only: a deleted row renumbered and
            // marked changed would come back to life, and a never-uploaded
            // sheet marked changed would go up as an update the server
            // cannot match.
            rank = prefer_rank + 1;
            const QString r = QString::number(rank);
            // Room is made just when the wanted rank is taken. With A, B, C at 1, 2, 3 and
            // prefer_rank 1, the new sheet wants 2, so B and C move to 3 and 4. If 2 were free,
            // the others would keep their ranks.
            if (!db_query(m_db,
                          QStringLiteral("SELECT guid FROM sheets where folder = ? and rank = ? and ") +
                              live_rows_sql<EkqSheetSync>(),
                          {group_guid, r})
                     .isEmpty()) {
                // The shift is split by sync state. This part excludes new sheets and the next one
                // requires them, and since neither changes a row into or out of New, no row is
                // moved twice.
                db_query(m_db,
                         QStringLiteral("UPDATE sheets set rank = rank + 1, need_sync = ? WHERE folder = ? and rank >= "
                                        "? and ") +
                             live_rows_sql<EkqSheetSync>() + QStringLiteral(" and need_sync <> ?"),
                         {sync_param(EkqSheetSync::Changed), group_guid, r, sync_param(EkqSheetSync::New)});
                db_query(m_db,
                         QStringLiteral("UPDATE sheets set rank = rank + 1 WHERE folder = ? and rank >= ? and "
                                        "need_sync = ?"),
                         {group_guid, r, sync_param(EkqSheetSync::New)});
            }
            const QString p = QString::number(prefer_rank);
            // Several sheets may share prefer_rank, and then "after ref_sheet" would be unclear.
            // With ref_sheet and B both at 1 and C at 2, C has already gone to 3; B now goes to 2,
            // beside the new sheet. It has to follow the first shift, or B would land on the rank
            // C still held.
            if (db_query(m_db,
                         QStringLiteral("SELECT guid FROM sheets where folder = ? and rank = ? and ") +
                             live_rows_sql<EkqSheetSync>(),
                         {group_guid, p})
                    .size() > 1) {
                db_query(m_db,
                         QStringLiteral(
                             "UPDATE sheets set rank = rank + 1, need_sync = ? WHERE folder = ? and rank = ? "
                             "and guid <> ? and ") +
                             live_rows_sql<EkqSheetSync>() + QStringLiteral(" and need_sync <> ?"),
                         {sync_param(EkqSheetSync::Changed), group_guid, p, ref_sheet, sync_param(EkqSheetSync::New)});
                db_query(m_db,
                         QStringLiteral("UPDATE sheets set rank = rank + 1 WHERE folder = ? and rank = ? and guid <> ? "
                                        "and need_sync = ?"),
                         {group_guid, p, ref_sheet, sync_param(EkqSheetSync::New)});
            }
        } else {
            const TkqResults rows =
                db_query(m_db, QStringLiteral("SELECT MIN(rank) FROM sheets where folder = ?"), {group_guid});
            // Puts the sheet at the head of the folder: a lowest rank of -3 gives -4, and an empty
            // folder gives -1. The minimum is taken over deleted rows too, so ranks just keep
            // going down and may be negative.
            rank = to_int(rows.value(0).value(0)) - 1;
        }
        exec_changing(m_db,
                      QStringLiteral(
                          "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, create_time, "
                          "update_time, need_sync, version, need_sync_content, version_content, content, "
                          "get_api_ver, fav) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, ?, 2, ?)"),
                      {guid,
                       group_guid,
                       group_guid,
                       QString::number(rank),
                       QString::number(rank),
                       QString::number(now),
                       QString::number(now),
                       sync_param(EkqSheetSync::New),
                       sync_param(EkqSheetContentSync::Synced),
                       content,
                       bool_text(fav)},
                      "Sheet insert failed");
        transaction.commit();
        return guid;
    } catch (const std::exception &) {
        // The exception ends here, and callers see the failure as an empty guid. The transaction
        // object is already gone at this point and has rolled back.
        return QString();
    }
}

// ---- Loading and looking up -------------------------------------------------

int TkqDB::load_sheets_of_group(const QString &group_guid, int sort_type, bool sort_pin, TkqSheetList &results,
                                TkqListedText text)
{
    // The order text is pasted into the statement, so it is built from fixed literals alone.
    // sort_type merely picks one, and an unknown value falls back to the order by rank.
    QString order;
    switch (sort_type) {
    case 1:
        order = QStringLiteral("content, create_time desc");
        break;
    case 2:
        order = QStringLiteral("update_time desc, create_time desc");
        break;
    case 3:
        order = QStringLiteral("create_time desc");
        break;
    default:
        order = QStringLiteral("rank, update_time desc");
        break;
    }
    // Put in front, pin becomes the first sort key, and the chosen order applies within the pinned
    // and the unpinned sheets.
    if (sort_pin)
        order = QStringLiteral("pin desc, ") + order;
    std::lock_guard guard(m_cs);
    if (!m_db)
        return 0;
    return read_sheets_sorted(
        m_db, QStringLiteral("folder = ? and ") + live_rows_sql<EkqSheetSync>(), order, {group_guid}, results, text);
}

namespace {

// The condition load_all_sheets and load_search_candidates share; fills the
// excluded folders, so the caller holds the lock.
QString listing_condition(TkqDB &database, bool fav_only, bool including_guide, const TkqStringArray *locked_groups,
                          const QString &keyword, const QString &including_sheet, TkqStringArray &params)
{
    // The excluded folders are the trashed groups, the Trash itself and, when locked_groups is not
    // null, each locked group with the children found for it. Lists that overlap do no harm, since
    // the fill ignores duplicates.
    TkqStringArray excluded;
    database.get_all_trashed_group_guids(excluded);
    excluded.prepend(kTrash);
    if (locked_groups) {
        for (const QString &locked : *locked_groups) {
            excluded.append(locked);
            database.get_all_children_group_guids(locked, excluded);
        }
    }
    // The returned condition names the temporary table, not the guids. It is therefore valid only
    // until the next fill, and the caller has to run its query before giving up the lock.
    fill_excluded_folders(database.connection(), excluded);

    QString condition = kExcludedFolders;
    if (!including_guide)
        condition += kNotGuide;
    if (fav_only)
        condition += QStringLiteral(" and (fav = 1)");
    if (!keyword.isEmpty()) {
        // The order of params must follow the placeholders in the text. The prefilter comes first
        // in the condition, so it gets params before the keyword and the guid are added.
        const QString prefilter = search_prefilter(TkqSearchQuery(keyword), params);
        // The final "or guid" keeps including_sheet in the result even if its text does not match
        // the keyword. The folder, guide and favourite tests stand outside these brackets, so they
        // still apply to it.
        condition += prefilter.isEmpty() ? QStringLiteral(" and (nivra_search(content, ?) or guid = ?)")
                                         : QStringLiteral(" and ((") + prefilter +
                                               QStringLiteral(" and nivra_search(content, ?)) or guid = ?)");
        params << keyword << including_sheet;
    }
    return condition;
}

} // namespace

int TkqDB::load_all_sheets(bool fav_only, bool including_guide, bool sort_pin, const TkqStringArray *locked_groups,
                           TkqSheetList &results, const QString &keyword, const QString &including_sheet,
                           TkqListedText text)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return 0;
    TkqStringArray params;
    // live_rows_sql brings no placeholder of its own, so the values gathered by listing_condition
    // line up although other text stands in front of its condition.
    const QString condition =
        live_rows_sql<EkqSheetSync>() + QStringLiteral(" and ") +
        listing_condition(*this, fav_only, including_guide, locked_groups, keyword, including_sheet, params);
    const QString order =
        (sort_pin ? QStringLiteral("pin desc, ") : QString()) + QStringLiteral(" update_time desc, create_time desc");
    // The search function runs once per row, not once per pass.
    if (!keyword.isEmpty())
        return read_sheets(m_db,
                           QStringLiteral("SELECT ") + kSheetColumns + QStringLiteral(" FROM sheets where ") +
                               condition + QStringLiteral(" order by ") + order,
                           params,
                           results,
                           text);
    // Without a keyword the condition has no placeholders and params is still empty. The two-pass
    // reader is used because its tests are cheap to repeat.
    return read_sheets_sorted(m_db, condition, order, params, results, text);
}

TkqSheetList load_search_candidates(bool including_guide, const TkqStringArray *locked_groups, const QString &keyword,
                                    const QString &including_sheet, int limit, const TkqStringArray &skip)
{
    TkqSheetList results;
    TkqDB &database = db();
    {
        std::lock_guard guard(database.lock());
        if (!database.connection())
            return {};
        TkqStringArray params;
        QString condition =
            listing_condition(database, false, including_guide, locked_groups, keyword, including_sheet, params);
        // One bound variable for each guid to leave out, added after those of listing_condition
        // because the text comes after it. SQLite limits the number of variables in a statement,
        // which bounds the length of skip.
        if (!skip.isEmpty()) {
            QStringList marks;
            for (const QString &guid : skip) {
                marks << QStringLiteral("?");
                params << guid;
            }
            condition += QStringLiteral(" and guid not in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        // The head walks the update-time index newest first and stops at
        // the limit, where the status index would test every sheet first.
        const QString status =
            limit >= 0 ? live_rows_sql<EkqSheetSync>(QStringLiteral("+need_sync")) : live_rows_sql<EkqSheetSync>();
        // The unary plus in the status test keeps SQLite from using an index on need_sync without
        // changing which rows match. Ending the order with rowid leaves no ties, so which sheets
        // fall inside the limit is well defined.
        QString sql = QStringLiteral("SELECT ") + kSheetColumns + QStringLiteral(" FROM sheets where ") + status +
                      QStringLiteral(" and ") + condition +
                      QStringLiteral(" order by update_time desc, create_time desc, rowid desc");
        // A negative limit means all candidates, while 0 returns none. The placeholder ends the
        // statement, so its value has to be the last one added.
        if (limit >= 0) {
            sql += QStringLiteral(" limit ?");
            params << QString::number(limit);
        }
        read_sheets(database.connection(), sql, params, results);
    }
    return results;
}

TkqSheetPtr TkqDB::get_single_sheet(const QString &sheet_guid)
{
    // Kept outside the block so that the sheet is built after the lock has been released.
    TkqResults rows;
    {
        std::lock_guard guard(m_cs);
        if (!m_db)
            return nullptr;
        rows = db_query(m_db,
                        QStringLiteral("SELECT ") + kSheetColumns + QStringLiteral(" FROM sheets where guid = ? and ") +
                            live_rows_sql<EkqSheetSync>(),
                        {sheet_guid});
    }
    // A deleted sheet that still waits for its deletion to be sent is not a live row, so it gives
    // nullptr just like an unknown guid.
    return rows.isEmpty() ? nullptr : sheet_from_row(rows.first(), kFullRow);
}

bool TkqDB::get_sheets_without_content(const TkqStringArray &sheet_guids, TkqSheetDict &sheets)
{
    // The column list must match kRowWithoutContent, which has no place for version or content.
    // Guids that are unknown or no longer live are missing from sheets while the result is still
    // true, so callers have to look each one up.
    const bool ok = query_in_slices(
        *this,
        QStringLiteral("SELECT guid, folder, original_folder, rank, original_rank, pos, create_time, update_time, "
                       "need_sync_content, scroll_pos, version_content, used_ai, fav, pin FROM sheets WHERE ") +
            live_rows_sql<EkqSheetSync>() + QStringLiteral(" AND guid IN ("),
        sheet_guids,
        [&](const TkqResults &rows) {
            for (const TkqStringArray &row : rows)
                sheets.insert(row.value(0), sheet_from_row(row, kRowWithoutContent));
        });
    // A later slice may fail after earlier ones were inserted. Clearing avoids a partial answer,
    // and it also drops whatever sheets held before the call.
    if (!ok)
        sheets.clear();
    return ok;
}

bool TkqDB::get_sheet_folders(const TkqStringArray &sheet_guids, TkqDict &folders)
{
    // Works as get_sheets_without_content does: dead or unknown guids are simply absent, and a
    // failed slice empties folders.
    const bool ok = query_in_slices(*this,
                                    QStringLiteral("SELECT guid, folder FROM sheets WHERE ") +
                                        live_rows_sql<EkqSheetSync>() + QStringLiteral(" AND guid IN ("),
                                    sheet_guids,
                                    [&](const TkqResults &rows) {
                                        for (const TkqStringArray &row : rows)
                                            folders.insert(row.value(0), row.value(1));
                                    });
    if (!ok)
        folders.clear();
    return ok;
}

QString TkqDB::get_content_of_sheet(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return QString();
    // There is no test for live rows, so the text of a deleted sheet can still be read. An unknown
    // guid gives an empty text, the same as an empty sheet; the two functions below return nullopt
    // for it and so tell the cases apart.
    return db_query(m_db, QStringLiteral("SELECT content FROM sheets where guid = ?"), {sheet_guid}).value(0).value(0);
}

std::optional<QByteArray> TkqDB::get_content_bytes_of_sheet(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    return with_content_row(m_db, sheet_guid, [](StatementRow row) {
        // Takes the stored bytes without a detour through QString. SQLite returns a null pointer
        // for an empty value, so an empty literal stands in, giving an array that is empty but
        // present. The bytes are copied while the statement is still on its row.
        const auto *value = static_cast<const char *>(sqlite3_column_blob(row.stmt, 0));
        return QByteArray(value ? value : "", sqlite3_column_bytes(row.stmt, 0));
    });
}

std::optional<QString> TkqDB::get_content_start_of_sheet(const QString &sheet_guid, qsizetype max_chars, bool &cut)
{
    // Set before the lookup, since no row is read when the sheet or the database is missing.
    cut = false;
    std::lock_guard guard(m_cs);
    return with_content_row(m_db, sheet_guid, [&](StatementRow row) { return row.text_start(0, max_chars, cut); });
}

int TkqDB::load_all_contents(bool including_history, TkqStringArray &contents)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return 0;
    const qsizetype before = contents.size();
    // Covers all rows, those waiting for their deletion included. The texts are appended after
    // what contents already holds, and the return value counts just the new ones.
    for (const TkqStringArray &row : db_query(m_db, QStringLiteral("SELECT content FROM sheets")))
        contents.append(row.value(0));
    if (including_history) {
        for (const TkqStringArray &row : db_query(m_db, QStringLiteral("SELECT content FROM sheets_history")))
            contents.append(row.value(0));
    }
    return static_cast<int>(contents.size() - before);
}

int TkqDB::sheet_exists(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return -1;
    const TkqResults rows = db_query(m_db,
                                     QStringLiteral("select version_content from sheets where guid = ? and ") +
                                         live_rows_sql<EkqSheetSync>(),
                                     {sheet_guid});
    // The result is the content version, not a yes or no: 0 means that the sheet exists with
    // version 0, and -1 that there is no live row. Callers have to compare with -1.
    return rows.isEmpty() ? -1 : to_int(rows.first().value(0));
}

std::optional<TkqDB::SheetStamp> TkqDB::get_sheet_stamp(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return std::nullopt;
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("select update_time, create_time, version_content from sheets where guid = ? and ") +
                     live_rows_sql<EkqSheetSync>(),
                 {sheet_guid});
    if (rows.isEmpty())
        return std::nullopt;
    const TextRow row{rows.first()};
    const int64_t update_time = row.int64(0);
    // The same fallback as in sheet_from_row: with an update time of 0 and a creation time of
    // 1000, the stamp says 1000.
    return SheetStamp{update_time == 0 ? row.int64(1) : update_time, row.int32(2)};
}

int TkqDB::get_sheet_get_api_ver(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return 0;
    return to_int(db_query(m_db, QStringLiteral("SELECT get_api_ver FROM sheets where guid = ?"), {sheet_guid})
                      .value(0)
                      .value(0));
}

int TkqDB::get_sheets_count(bool including_guide, bool including_trash)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return 0;
    // This engine predates the TRUE keyword.
    QString condition = QStringLiteral("1");
    // The condition starts as "1" so that kNotGuide, with its leading " and ", can follow whether
    // or not the folders are excluded.
    if (!including_trash) {
        TkqStringArray excluded;
        get_all_trashed_group_guids(excluded);
        excluded.prepend(kTrash);
        fill_excluded_folders(m_db, excluded);
        condition = kExcludedFolders;
    }
    if (!including_guide)
        condition += kNotGuide;
    return to_int(db_query(m_db,
                           QStringLiteral("SELECT count(*) FROM sheets where ") + live_rows_sql<EkqSheetSync>() +
                               QStringLiteral(" and ") + condition)
                      .value(0)
                      .value(0));
}

int TkqDB::get_sheets_count_of_group(const QString &group_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return 0;
    return to_int(
        db_query(m_db,
                 QStringLiteral("SELECT count(*) FROM sheets where folder = ? and ") + live_rows_sql<EkqSheetSync>(),
                 {group_guid})
            .value(0)
            .value(0));
}

bool TkqDB::has_trashed_sheets()
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return false;
    // Counts just the sheets directly in the Trash; those inside a folder that was moved there do
    // not make this true.
    return !db_query(m_db,
                     QStringLiteral("select guid from sheets where folder = ? and ") + live_rows_sql<EkqSheetSync>(),
                     {kTrash})
                .isEmpty();
}

// Appends to results and returns the size of the whole list, so entries from before the call are
// part of the number.
int TkqDB::get_sheet_history(const QString &sheet_guid, QList<PTkqSheetHistory> &results, bool add_current)
{
    TkqResults snapshots, activity, current;
    {
        std::lock_guard guard(m_cs);
        if (!m_db)
            return 0;
        snapshots = db_query(m_db,
                             QStringLiteral("SELECT guid, content, word_count, update_time, "
                                            "COALESCE(service_protected, 0) FROM sheets_history where sheet_guid = "
                                            "? order by update_time desc, id desc"),
                             {sheet_guid});
        // Without a snapshot nothing is added at all, not even the current text when add_current
        // is set.
        if (snapshots.isEmpty())
            return static_cast<int>(results.size());
        activity = db_query(m_db,
                            QStringLiteral("SELECT history_id, grant_name FROM service_activity WHERE document_id = ? "
                                           "AND history_id <> '' ORDER BY id"),
                            {sheet_guid});
        if (add_current)
            current = db_query(m_db,
                               QStringLiteral("SELECT guid, content, update_time FROM sheets where guid = ?"),
                               {sheet_guid});
    }
    TkqDict sources;
    for (const TkqStringArray &row : activity)
        sources.insert(row.value(0), row.value(1)); // the last row for an id wins
    // The current text goes in front of the snapshots. can_be_restored keeps its default here and
    // is set to true just for snapshots. The sheets table stores no word count, so it is computed,
    // whereas snapshots bring theirs along.
    if (add_current && !current.isEmpty()) {
        auto record = std::make_shared<TkqSheetHistory>();
        record->guid = current.first().value(0);
        record->sheet_guid = sheet_guid;
        record->content = current.first().value(1);
        record->word_count = word_count_of(record->content);
        record->update_time_int = to_int64(current.first().value(2));
        results.append(record);
    }
    for (const TkqStringArray &row : snapshots) {
        auto record = std::make_shared<TkqSheetHistory>();
        record->guid = row.value(0);
        record->sheet_guid = sheet_guid;
        record->content = row.value(1);
        record->word_count = to_int(row.value(2));
        record->update_time_int = to_int64(row.value(3));
        record->can_be_restored = true;
        record->service_protected = row.value(4) == QLatin1String("1");
        // A snapshot without an activity row gets an empty source.
        record->service_source = sources.value(record->guid);
        results.append(record);
    }
    return static_cast<int>(results.size());
}

// ---- Changing ---------------------------------------------------------------

namespace {

// Keeps one version and drops the oldest beyond the limit.
void insert_history_snapshot(sqlite3 *db, const QString &sheet_guid, const QString &kept, int64_t time)
{
    // time is the time of the kept text, not the moment of keeping it. The word count is stored as
    // well, so get_sheet_history need not compute it again.
    db_query(db,
             QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) "
                            "Values (?, ?, ?, ?, ?)"),
             {new_guid_text(true), sheet_guid, kept, QString::number(word_count_of(kept)), QString::number(time)});
    // Trimming goes by update_time and then id, not by the order of insertion. With the limit
    // already reached, a snapshot whose time is older than all the others is therefore the one
    // dropped, right after it was inserted.
    if (sqlite3_changes(db) > 0) {
        db_query(db,
                 QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid = ? AND id NOT IN (SELECT id FROM "
                                "sheets_history WHERE sheet_guid = ? ORDER BY update_time DESC,id DESC LIMIT "
                                "%1)")
                     .arg(kMaxSheetSnapshots),
                 {sheet_guid, sheet_guid});
    }
}

} // namespace

void TkqDB::keep_history_snapshot(const QString &sheet_guid, const QString &previous_content, int64_t previous_time,
                                  const QString &new_content, int64_t new_time)
{
    // update_sheet_content already holds this lock when it calls here, so m_cs has to allow the
    // same thread to take it again.
    std::lock_guard guard(m_cs);
    // Views: trimming a sheet's text that ends in a line break would copy it.
    const QStringView previous = QStringView(previous_content).trimmed();
    // Texts of up to three characters after trimming are not worth a version.
    if (previous.size() <= 3)
        return;
    const TkqResults newest = db_query(
        m_db,
        QStringLiteral("SELECT update_time, content from sheets_history where sheet_guid = ? ORDER BY update_time "
                       "DESC limit 1"),
        {sheet_guid});
    // Without a snapshot the time is 0, so elapsed is the full Unix time and all the age tests
    // pass. A first snapshot then needs just the smallest change that need_history_snapshot
    // accepts.
    const int64_t snapshot_time = newest.isEmpty() ? 0 : to_int64(newest.first().value(0));
    const QString snapshot = newest.isEmpty() ? QString() : newest.first().value(1);
    if (!need_history_snapshot(
            previous, QStringView(new_content).trimmed(), new_time - snapshot_time, QStringView(snapshot).trimmed()))
        return;
    const QString kept = previous.toString();
    // The snapshot carries the time of the text it holds, and the next decision measures from
    // that. If a save at 1500 keeps a text from 1000, a save at 1540 sees an elapsed of 540
    // seconds, not 40.
    insert_history_snapshot(m_db, sheet_guid, kept, previous_time);
}

void TkqDB::keep_restore_point(const QString &sheet_guid, const QString &content, int64_t content_time)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    // Unlike keep_history_snapshot, this asks neither how old the last snapshot is nor how far the
    // text has moved: what is longer than three characters and differs from the newest snapshot is
    // kept.
    const QStringView kept_view = QStringView(content).trimmed();
    if (kept_view.size() <= 3)
        return;
    const TkqResults newest = db_query(
        m_db,
        QStringLiteral("SELECT content from sheets_history where sheet_guid = ? ORDER BY update_time DESC, id DESC "
                       "limit 1"),
        {sheet_guid});
    // Only the newest snapshot is compared. A text equal to an older one is stored again, so the
    // newest entry then matches the content passed in.
    if (!newest.isEmpty() && QStringView(newest.first().value(0)).trimmed() == kept_view)
        return;
    const QString kept = kept_view.toString();
    insert_history_snapshot(m_db, sheet_guid, kept, content_time);
}

bool TkqDB::update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                                 int scroll_pos, bool &write_succeeded, QString &conflict_guid,
                                 QString &conflict_content)
{
    // Without a base text the check for a download that came in between is skipped, and a synced
    // sheet is simply overwritten and marked Edited.
    return update_sheet_content(sheet_guid,
                                content,
                                update_time,
                                pos,
                                scroll_pos,
                                write_succeeded,
                                conflict_guid,
                                conflict_content,
                                std::nullopt);
}

bool TkqDB::update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                                 int scroll_pos, bool &write_succeeded, QString &conflict_guid,
                                 QString &conflict_content, const std::optional<QString> &base_content)
{
    // The return value and this flag are read together. True means the edit went into a conflict
    // copy, named by the two conflict outputs. False with write_succeeded true is an ordinary
    // save, and false with write_succeeded false means that nothing was stored.
    write_succeeded = false;
    std::lock_guard guard(m_cs);
    if (!m_db)
        return false;
    // Held back in locals until the commit, so a rolled back copy never reaches the caller as a
    // guid that does not exist.
    QString copy_guid, copy_content;
    bool conflict = false;
    try {
        TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
        const TkqResults row = db_query(
            m_db,
            QStringLiteral("SELECT need_sync, need_sync_content, content, update_time from sheets where guid = ?"),
            {sheet_guid});
        if (row.isEmpty())
            throw EkqDatabaseError("Sheet not found while saving content");
        const auto need_sync = sync_state<EkqSheetSync>(row.first().value(0));
        const auto need_sync_content = sync_state<EkqSheetContentSync>(row.first().value(1));
        const QString previous = row.first().value(2);
        const int64_t previous_time = to_int64(row.first().value(3));
        const int64_t new_time = datetime_to_unix(update_time);
        // The values stand in the order of the placeholders in write_sql, with the guid last; the
        // branches differ only in the content state they pass.
        const auto write_params = [&](EkqSheetContentSync state) {
            return TkqStringArray{content,
                                  sync_param(state),
                                  QString::number(new_time),
                                  QString::number(pos),
                                  QString::number(scroll_pos),
                                  sheet_guid};
        };
        const QString write_sql = QStringLiteral("UPDATE sheets set content = ?, need_sync_content = ?, "
                                                 "update_time = ?, pos = ?, scroll_pos = ? where "
                                                 "guid = ?");

        // Tested first, so a new sheet never reaches the conflict branches. Its content stays
        // Synced because its New state already sends the whole row; a guide sheet is likewise not
        // marked Edited.
        if (need_sync == EkqSheetSync::New || is_guide_sheet_guid(sheet_guid)) {
            exec_changing(m_db, write_sql, write_params(EkqSheetContentSync::Synced), "Sheet content update failed");
        } else if (need_sync_content == EkqSheetContentSync::Synced && base_content && previous != *base_content) {
            // A download replaced the text the edit grew from: the edit
            // becomes the copy, and the original, created again by the copy,
            // gets the downloaded text and its state back.
            const TkqStringArray state =
                db_query(m_db,
                         QStringLiteral("SELECT content, update_time, need_sync, version, version_content, fav, "
                                        "pin, pos, scroll_pos, used_ai, get_api_ver from sheets where guid = ?"),
                         {sheet_guid})
                    .value(0);
            // state has to be read before this call, which replaces the row of the original. The
            // edited text goes in as the content of the copy.
            if (!preserve_sheet_conflict(sheet_guid, content, true, copy_guid, copy_content))
                throw EkqDatabaseError("Sheet content update failed");
            // state holds eleven values in the order of its SELECT, which is also the order of the
            // first eleven columns here; the content state and the guid are added behind them.
            // Changing one list means changing the other. If the original was not created again,
            // no row matches and the whole save is rolled back.
            exec_changing(m_db,
                          QStringLiteral("UPDATE sheets set content = ?, update_time = ?, need_sync = ?, version = ?, "
                                         "version_content = ?, fav = ?, pin = ?, pos = ?, scroll_pos = ?, used_ai = ?, "
                                         "get_api_ver = ?, need_sync_content = ? where guid = ?"),
                          state + TkqStringArray{sync_param(EkqSheetContentSync::Synced), sheet_guid},
                          "Sheet content update failed");
            conflict = true;
        } else if (need_sync_content == EkqSheetContentSync::ToDownload ||
                   need_sync_content == EkqSheetContentSync::TooBig) {
            // The row does not hold the full text of the server, so the edit must not be written
            // over it. It is saved as a copy instead.
            if (!preserve_sheet_conflict(sheet_guid, content, true, copy_guid, copy_content))
                throw EkqDatabaseError("Sheet content update failed");
            conflict = true;
        } else {
            // The ordinary case: a synced sheet whose base still matches or was not given, and
            // also a sheet already marked Edited, whose stored text is this device's own.
            exec_changing(m_db, write_sql, write_params(EkqSheetContentSync::Edited), "Sheet content update failed");
        }

        // A conflict keeps the edit in its own sheet, so there is no replaced text to save.
        // Otherwise the snapshot is written in the same transaction as the new text, and both are
        // stored or neither.
        if (!conflict)
            keep_history_snapshot(sheet_guid, previous, previous_time, content, new_time);
        transaction.commit();
    } catch (const std::exception &) {
        // The sheet model keeps the text and tries again later.
        return false;
    }
    // Set after the commit, so true means that the save is complete.
    write_succeeded = true;
    if (conflict) {
        conflict_guid = copy_guid;
        conflict_content = copy_content;
    }
    return conflict;
}

bool TkqDB::update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                                 int scroll_pos, bool &write_succeeded)
{
    // The copy's guid and text are dropped here; the return value still tells that a conflict copy
    // was made.
    QString conflict_guid, conflict_content;
    return update_sheet_content(
        sheet_guid, content, update_time, pos, scroll_pos, write_succeeded, conflict_guid, conflict_content);
}

bool TkqDB::update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                                 int scroll_pos)
{
    // Callers of this form get false both for an ordinary save and for a failed one.
    bool write_succeeded = false;
    return update_sheet_content(sheet_guid, content, update_time, pos, scroll_pos, write_succeeded);
}

namespace {

// A new sheet stays new: its whole row goes up with its creation.
bool is_new_sheet(sqlite3 *db, const QString &sheet_guid)
{
    return sync_state<EkqSheetSync>(
               db_query(db, QStringLiteral("SELECT need_sync from sheets where guid = ?"), {sheet_guid})
                   .value(0)
                   .value(0)) == EkqSheetSync::New;
}

// An erased sheet waits only for its deletion to reach the server: a late
// move or flag change must not mark it changed, which would bring it back
// without its unsent text.
bool is_erased_sheet(sqlite3 *db, const QString &sheet_guid)
{
    const TkqResults rows = db_query(db, QStringLiteral("SELECT need_sync from sheets where guid = ?"), {sheet_guid});
    // The sync states are ordered, and those below live_floor are the deleted ones. A state added
    // to the enum has to go on the right side of that line. An unknown guid does not count as
    // erased.
    return !rows.isEmpty() && sync_state<EkqSheetSync>(rows.first().value(0)) < live_floor<EkqSheetSync>();
}

// Runs the plain statement for a new sheet, the marking one for the others;
// the plain one takes the value and the guid, the marking one the value, the
// state and the guid.
void update_sheet_column(sqlite3 *db, const QString &sheet_guid, const QString &value, const char *plain,
                         const char *marking)
{
    // Has to come before the marking statement, which would overwrite the deletion with Changed.
    if (is_erased_sheet(db, sheet_guid))
        return;
    // Neither statement touches the content state or the update time, so a changed flag or rank
    // neither counts as a text edit nor moves the sheet in lists ordered by time.
    if (is_new_sheet(db, sheet_guid))
        db_query(db, QLatin1String(plain), {value, sheet_guid});
    else
        db_query(db, QLatin1String(marking), {value, sync_param(EkqSheetSync::Changed), sheet_guid});
}

} // namespace

void TkqDB::update_sheet_fav(const QString &sheet_guid, bool fav)
{
    std::lock_guard guard(m_cs);
    if (m_db)
        update_sheet_column(m_db,
                            sheet_guid,
                            bool_text(fav),
                            "UPDATE sheets set fav = ? where guid = ?",
                            "UPDATE sheets set fav = ?, need_sync = ? where guid = ?");
}

void TkqDB::update_sheet_pin(const QString &sheet_guid, bool pin)
{
    std::lock_guard guard(m_cs);
    if (m_db)
        update_sheet_column(m_db,
                            sheet_guid,
                            bool_text(pin),
                            "UPDATE sheets set pin = ? where guid = ?",
                            "UPDATE sheets set pin = ?, need_sync = ? where guid = ?");
}

void TkqDB::update_sheet_rank(const QString &sheet_guid, int rank)
{
    // Writes the one rank and makes no room for it. Sheets that end up sharing a rank are ordered
    // by their update time in the default listing.
    std::lock_guard guard(m_cs);
    if (m_db)
        update_sheet_column(m_db,
                            sheet_guid,
                            QString::number(rank),
                            "UPDATE sheets set rank = ? where guid = ?",
                            "UPDATE sheets set rank = ?, need_sync = ? where guid = ?");
}

void TkqDB::update_sheet_pos(const QString &sheet_guid, int pos, int scroll_pos)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    // Leaves the sync state alone, so moving the caret does not mark the sheet as changed. For
    // that reason no test for new or erased sheets is needed.
    db_query(m_db,
             QStringLiteral("update sheets set pos = ?, scroll_pos = ? where guid = ?"),
             {QString::number(pos), QString::number(scroll_pos), sheet_guid});
}

void TkqDB::update_sheet_used_ai(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    db_query(m_db, QStringLiteral("UPDATE sheets set used_ai = 1 where guid = ?"), {sheet_guid});
}

bool TkqDB::update_sheet_group(const QString &sheet_guid, const QString &group_guid, const QString &original_group,
                               int original_rank)
{
    std::lock_guard guard(m_cs);
    // True is also returned when there is no database or the sheet is erased, so it does not prove
    // that a move took place.
    if (!m_db || is_erased_sheet(m_db, sheet_guid))
        return true;
    // One below the lowest rank puts the sheet at the head of its new folder, and the first sheet
    // of an empty folder gets -1.
    const int rank =
        to_int(db_query(m_db, QStringLiteral("SELECT MIN(rank) FROM sheets where folder = ?"), {group_guid})
                   .value(0)
                   .value(0)) -
        1;
    // These four values fill the first placeholders of both statements below, in this order.
    const TkqStringArray place{group_guid, QString::number(rank), original_group, QString::number(original_rank)};
    if (is_new_sheet(m_db, sheet_guid))
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set folder = ?, rank = ?, original_folder = ?, original_rank = ? "
                                "where guid = ?"),
                 place + TkqStringArray{sheet_guid});
    else
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set folder = ?, rank = ?, original_folder = ?, original_rank = ?, "
                                "need_sync = ? where guid = ?"),
                 place + TkqStringArray{sync_param(EkqSheetSync::Changed), sheet_guid});
    return true;
}

namespace {

// A new sheet stays new; any other is marked changed.
void move_sheet(sqlite3 *db, const QString &sheet_guid, const QString &group_guid, const QString &rank, bool is_new)
{
    if (is_new)
        db_query(db,
                 QStringLiteral("UPDATE sheets set folder = ?, rank = ? where guid = ?"),
                 {group_guid, rank, sheet_guid});
    else
        db_query(db,
                 QStringLiteral("UPDATE sheets set folder = ?, rank = ?, need_sync = ? where guid = ?"),
                 {group_guid, rank, sync_param(EkqSheetSync::Changed), sheet_guid});
}

} // namespace

bool TkqDB::update_sheet_group(const QString &sheet_guid, const QString &group_guid, int rank)
{
    std::lock_guard guard(m_cs);
    if (!m_db || is_erased_sheet(m_db, sheet_guid))
        return true;
    // With A, B, C at 1, 2, 3, moving C to rank 2 finds B there: B goes to 3 and C to 4, then C is
    // set to 2, which gives A, C, B. The moving sheet may be shifted too when it is already in the
    // folder, but its final rank overrides that.
    const QString r = QString::number(rank);
    // Only live sheets make room, and new ones stay new (see the preferred
    // place of new_sheet_with_group).
    if (!db_query(m_db,
                  QStringLiteral("SELECT guid FROM sheets where folder = ? and rank = ? and ") +
                      live_rows_sql<EkqSheetSync>(),
                  {group_guid, r})
             .isEmpty()) {
        db_query(m_db,
                 QStringLiteral(
                     "UPDATE sheets set rank = rank + 1, need_sync = ? WHERE folder = ? and rank >= ? and ") +
                     live_rows_sql<EkqSheetSync>() + QStringLiteral(" and need_sync <> ?"),
                 {sync_param(EkqSheetSync::Changed), group_guid, r, sync_param(EkqSheetSync::New)});
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set rank = rank + 1 WHERE folder = ? and rank >= ? and need_sync = ?"),
                 {group_guid, r, sync_param(EkqSheetSync::New)});
    }
    // Comes after the shift. Placed first, the sheet would sit at the very rank being cleared and
    // be pushed on with the others.
    move_sheet(m_db, sheet_guid, group_guid, r, is_new_sheet(m_db, sheet_guid));
    return true;
}

bool TkqDB::update_sheets_group(const TkqStringArray &sheet_guids, const QString &group_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return false;
    // Leaves space for the whole list in front of the folder. With a lowest rank of 4 and three
    // sheets, they get 1, 2 and 3 in the order of the list; an empty folder gives -3, -2 and -1.
    int base = to_int(db_query(m_db, QStringLiteral("SELECT MIN(rank) FROM sheets where folder = ?"), {group_guid})
                          .value(0)
                          .value(0)) -
               static_cast<int>(sheet_guids.size());
    bool moved_one = false;
    for (const QString &guid : sheet_guids) {
        const TkqResults row =
            db_query(m_db, QStringLiteral("SELECT folder, need_sync from sheets where guid = ?"), {guid});
        const auto state = sync_state<EkqSheetSync>(row.value(0).value(1));
        // Passed over without using up a rank, and its pending deletion stays as it is.
        if (!row.isEmpty() && state < live_floor<EkqSheetSync>())
            continue;
        // Leading sheets that are already in the folder, or are unknown, stay untouched until one
        // really has to move. From then on, sheets already there are ranked as well, so that they
        // keep their order behind it. If nothing has to move, nothing is written and the result is
        // false.
        if (!moved_one) {
            if (row.isEmpty() || row.first().value(0) == group_guid)
                continue;
            moved_one = true;
        }
        move_sheet(m_db, guid, group_guid, QString::number(base), state == EkqSheetSync::New);
        ++base;
    }
    return moved_one;
}

void TkqDB::sheet_toobig(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    // The mark has an effect on saving: update_sheet_content no longer writes an edit into such a
    // sheet but puts it into a conflict copy.
    db_query(m_db,
             QStringLiteral("UPDATE sheets SET need_sync_content = ? where guid = ?"),
             {sync_param(EkqSheetContentSync::TooBig), sheet_guid});
}

// ---- Deleting ---------------------------------------------------------------

void TkqDB::mark_delete_sheets(const TkqStringArray &sheet_guids)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    for (const QString &guid : sheet_guids) {
        // A sheet that was never uploaded has no deletion to report, so its row goes at once,
        // together with its snapshots, tag relations and chat rows.
        if (is_new_sheet(m_db, guid)) {
            db_query(m_db, QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM sheets where guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM ai_chat where sheet_guid = ?"), {guid});
        } else {
            // The row stays as a record of the deletion still to be sent. Setting the content
            // state to Synced takes back any pending edit or download of its text. The history is
            // left in place.
            db_query(m_db,
                     QStringLiteral("UPDATE sheets SET need_sync = ?, need_sync_content = ? where guid = ?"),
                     {sync_param(EkqSheetSync::Deleted), sync_param(EkqSheetContentSync::Synced), guid});
        }
    }
}

void TkqDB::real_delete_sheets(const TkqStringArray &sheet_guids)
{
    {
        std::lock_guard guard(m_cs);
        if (!m_db)
            return;
        TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
        // Rows are removed whatever their sync state, so nothing is left here from which a
        // deletion could still be reported.
        for (const QString &guid : sheet_guids) {
            db_query(m_db, QStringLiteral("DELETE FROM sheets_history where sheet_guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM sheet_tags where sheet_guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM sheets where guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM ai_chat where sheet_guid = ?"), {guid});
        }
        transaction.commit();
    }
    // SQLite refuses to vacuum inside a transaction, so this waits until the block above has
    // committed and released the lock.
    vacuum();
}

void TkqDB::empty_trash(bool select_to_trash)
{
    {
        std::lock_guard guard(m_cs);
        if (!m_db)
            return;
        TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
        // purge_group_tree takes the lock again but opens no transaction of its own; the one here
        // makes the many updates of the tree a single step.
        purge_group_tree(kTrash);
        transaction.commit();
    }
    // Reached only after the purge was committed, since an exception from it leaves the function.
    if (select_to_trash) {
        deselect_all_groups();
        save_info(QStringLiteral("sel_trash"), true);
        save_info(QStringLiteral("exp_trash"), true);
    }
}

namespace {

// Children first. A folder met twice (a parent loop in data from the server)
// is not walked again, so the walk always ends.
void walk_group_tree(sqlite3 *db, const QString &group_guid, QSet<QString> &seen,
                     const std::function<void(const QString &)> &handle)
{
    // Noted before the children are read, so that a loop back to this folder is recognised. If A
    // holds B and B claims to hold A, the walk goes from A to B, skips A, and handles B and then
    // A, once each.
    seen.insert(group_guid);
    // The children are read in full before the descent, so handle may change or delete rows of the
    // groups table without disturbing a running query.
    const TkqResults children =
        db_query(db, QStringLiteral("SELECT guid FROM groups where parent_folder = ?"), {group_guid});
    for (const TkqStringArray &child : children) {
        if (!seen.contains(child.value(0)))
            walk_group_tree(db, child.value(0), seen, handle);
    }
    handle(group_guid);
}

// Sheets never uploaded go at once, with their snapshots and tag relations.
void remove_new_sheets_of_folder(sqlite3 *db, const QString &folder)
{
    const TkqStringArray p{folder, sync_param(EkqSheetSync::New)};
    // Snapshots and tag relations are found through the rows in sheets, so those rows have to be
    // deleted last. The other way round, the subqueries would find nothing and the dependent rows
    // would be left behind.
    db_query(db,
             QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid IN (SELECT guid FROM sheets WHERE folder = ? "
                            "and need_sync = ?)"),
             p);
    db_query(db,
             QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid IN (SELECT guid FROM sheets WHERE folder = ? and "
                            "need_sync = ?)"),
             p);
    db_query(db, QStringLiteral("DELETE FROM sheets where folder = ? and need_sync = ?"), p);
}

} // namespace

namespace {

// Gives every deletable folder of the tree and the sheets in it their
// deleted state (deleted by the user, or purged from the Trash); what was
// never uploaded goes at once.
//
// The server erases a folder's sheets, or empties its Trash, by the places
// it holds. A sheet whose move here has not been confirmed (changed, or
// still on its first upload) may lie elsewhere on the server, where that
// erasure would miss it: it waits for its own deletion instead. A sheet
// already deleted keeps the deletion it waits for.
void retire_group_tree(sqlite3 *db, const QString &group_guid, EkqSheetSync sheet_state, EkqGroupSync group_state)
{
    QSet<QString> seen;
    walk_group_tree(db, group_guid, seen, [=](const QString &guid) {
        // Runs first so that unconfirmed sheets get their own deletion. Afterwards they lie below
        // live_floor and the next statement passes them by; in the opposite order it would have
        // given them the folder's state.
        db_query(db,
                 QStringLiteral("UPDATE sheets SET need_sync = ?, need_sync_content = ? where folder = ? and "
                                "need_sync IN (?, ?)"),
                 {sync_param(EkqSheetSync::Deleted),
                  sync_param(EkqSheetContentSync::Synced),
                  guid,
                  sync_param(EkqSheetSync::Changed),
                  sync_param(EkqSheetSync::Uploading)});
        db_query(db,
                 QStringLiteral("UPDATE sheets SET need_sync = ?, need_sync_content = ? where folder = ? and need_sync "
                                "<> ? and need_sync >= ?"),
                 {sync_param(sheet_state),
                  sync_param(EkqSheetContentSync::Synced),
                  guid,
                  sync_param(EkqSheetSync::New),
                  sync_param(live_floor<EkqSheetSync>())});
        // A folder that may not be deleted keeps its row and state, although the sheets in it have
        // been retired. New folders are left to the last statement.
        db_query(db,
                 QStringLiteral("UPDATE groups SET need_sync = ? where guid = ? and need_sync <> ? and can_delete = 1"),
                 {sync_param(group_state), guid, sync_param(EkqGroupSync::New)});
        // The updates above skip new sheets, so they are still marked New and can be found here.
        remove_new_sheets_of_folder(db, guid);
        db_query(db,
                 QStringLiteral("DELETE FROM groups where guid = ? and need_sync = ? and can_delete = 1"),
                 {guid, sync_param(EkqGroupSync::New)});
    });
}

} // namespace

void TkqDB::purge_group_tree(const QString &group_guid)
{
    std::lock_guard guard(m_cs);
    // Differs from mark_delete_group_tree just in the two states written, which tell a purge from
    // the Trash apart from a deletion by the user.
    if (m_db)
        retire_group_tree(m_db, group_guid, EkqSheetSync::DeletedByEmptyTrash, EkqGroupSync::TrashEmptied);
}

void TkqDB::mark_delete_group_tree(const QString &group_guid)
{
    std::lock_guard guard(m_cs);
    if (m_db)
        retire_group_tree(m_db, group_guid, EkqSheetSync::DeletedWithFolder, EkqGroupSync::Deleted);
}

TkqSheetPtr sheet_from_loaded_row(const TkqStringArray &row)
{
    // The row must have been selected with the full column list in the order of kSheetColumns,
    // content included, because the fields are picked by position.
    return sheet_from_row(row, kFullRow);
}
