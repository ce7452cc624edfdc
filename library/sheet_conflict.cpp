// Conflict copies: a local text that meets a newer server text, or that the
// server refused, is kept as a new sheet beside the original.

#include "core/date_time.h"
#include "core/guid.h"
#include "core/lang_res.h"
#include "core/system_info.h"
#include "library/database.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <sqlite3.h>

namespace {

// The locale's long time without the time zone.
QString long_time_format(const QLocale &locale)
{
    // Splitting at spaces lets the zone marker be dropped as a part of its own: "h:mm:ss AP t"
    // gives "h:mm:ss", "AP" and "t", and is joined again as "h:mm:ss AP".
    QStringList parts = locale.timeFormat(QLocale::LongFormat).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A part goes when it consists of nothing but the letter t, so "t" and "tttt" both match while
    // "h:mm:ss" stays.
    parts.removeIf([](const QString &part) { return part.count(QLatin1Char('t')) == part.size(); });
    return parts.join(QLatin1Char(' '));
}

// Short date and long time in the user's locale; the time is left out at
// exactly midnight.
QString conflict_time_text(int64_t unix_seconds)
{
    const QDateTime moment = tdatetime_to_qdatetime(unix_to_datetime(unix_seconds));
    const QLocale locale;
    QString text = locale.toString(moment.date(), QLocale::ShortFormat);
    if (moment.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(moment.time(), long_time_format(locale));
    return text;
}

// Fills the markers #time and #device in the translated text. The device name goes in last, so a
// name that happens to contain "#time" is left as it is.
QString conflict_heading(int64_t unix_seconds)
{
    QString device = computer_name();
    if (device.isEmpty())
        device = lang_res().get(QStringLiteral("my_pc"));
    QString heading = lang_res().get(QStringLiteral("conflict_comment"));
    heading.replace(QLatin1String("#time"), conflict_time_text(unix_seconds));
    heading.replace(QLatin1String("#device"), device);
    return heading;
}

// For steps that must touch at least one row. A count of zero becomes an exception, which the
// caller's catch turns into a rollback; steps that may rightly match nothing call db_query
// directly.
void exec_changing(sqlite3 *db, const QString &sql, const TkqStringArray &params)
{
    db_query(db, sql, params);
    if (sqlite3_changes(db) <= 0)
        throw EkqDatabaseError("Conflict copy step changed nothing");
}

}  // namespace

// The stored row itself becomes the copy: it gets a new guid, and a fresh row without text takes
// over the old guid and rank. Returns false when the database is closed, the sheet is missing or a
// step fails; new_guid and new_content are then left untouched.
bool TkqDB::preserve_sheet_conflict(const QString &original_sheet_guid, const QString &content, bool use_content,
                                    QString &new_guid, QString &new_content)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return false;
    const TkqResults rows = db_query(
        m_db,
        QStringLiteral("SELECT content, folder, original_folder, create_time, update_time, rank, original_rank, pos, "
                       "fav, scroll_pos, tags, notes, keywords from sheets where guid = ?"),
        {original_sheet_guid});
    if (rows.isEmpty())
        return false;
    const TkqStringArray &row = rows.first();
    const QString folder = row.value(1);
    const int rank = row.value(5).toInt();
    const QString copy_guid = new_guid_text(true);
    // With use_content the caller's text is kept and dated now; otherwise the stored text is kept
    // with its own update time.
    const QString kept = use_content ? content : row.value(0);
    const int64_t time = use_content ? QDateTime::currentSecsSinceEpoch() : row.value(4).toLongLong();
    const QString copy_text = QStringLiteral("%% ") + conflict_heading(time) + QStringLiteral("\n\n") + kept;

    // A savepoint, unlike BEGIN, also works inside a transaction that is already open.
    if (!db_exec(m_db, QStringLiteral("SAVEPOINT preserve_sheet_conflict")))
        return false;
    try {
        // This must come before the INSERT, which uses the old guid again. Columns not named here,
        // such as fav and notes, stay with the copy.
        exec_changing(m_db,
                      QStringLiteral("UPDATE sheets set guid = ?, need_sync_content = 0, content = ?, need_sync = 2, "
                                     "version = 0, version_content = 0, rank = ? where guid = ?"),
                      {copy_guid, copy_text, QString::number(rank + 1), original_sheet_guid});
        // Only live sheets make room: a deleted row renumbered and marked
        // changed would come back to life.
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set rank = rank + 1, need_sync = 1 WHERE folder = ? and rank >= ? and "
                                "need_sync >= 0 and need_sync <> 2"),
                 {folder, QString::number(rank)});
        // Rows marked 2 move up too but keep their mark, which the statement above would have
        // turned into 1. The copy is among them: from rank 5 it was set to 6 and goes on to 7, and
        // 5 is free for the new row.
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set rank = rank + 1 WHERE folder = ? and rank >= ? and need_sync = 2"),
                 {folder, QString::number(rank)});
        exec_changing(m_db,
                      QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, "
                                     "create_time, update_time, need_sync, version, need_sync_content, "
                                     "version_content) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 2, 0)"),
                      {original_sheet_guid, folder, row.value(2), QString::number(rank), row.value(6), row.value(3),
                       QString::number(time)});
        // The history is duplicated, not moved, so both sheets have it. Each duplicate needs its
        // own guid, built here in the form of a random version 4 UUID.
        db_query(m_db,
                 QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, "
                                "need_sync) SELECT lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-' || '4' "
                                "|| substr(hex(randomblob(2)), 2) || '-' || substr('89AB', abs(random()) % 4 + 1, 1) "
                                "|| substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))), ?, content, "
                                "word_count, update_time, need_sync FROM sheets_history WHERE sheet_guid = ?"),
                 {copy_guid, original_sheet_guid});
        // Tag relations with a negative need_sync are not carried over to the copy.
        db_query(m_db,
                 QStringLiteral("INSERT OR IGNORE INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) "
                                "SELECT ?, tag_guid, create_time, 2 FROM sheet_tags WHERE sheet_guid = ? and need_sync "
                                ">= 0"),
                 {copy_guid, original_sheet_guid});
        if (!db_exec(m_db, QStringLiteral("RELEASE SAVEPOINT preserve_sheet_conflict")))
            throw EkqDatabaseError(sqlite_error_text(m_db));
    } catch (const std::exception &) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it takes
        // it off the stack.
        db_exec(m_db, QStringLiteral("ROLLBACK TO SAVEPOINT preserve_sheet_conflict"));
        db_exec(m_db, QStringLiteral("RELEASE SAVEPOINT preserve_sheet_conflict"));
        return false;
    }
    new_guid = copy_guid;
    new_content = copy_text;
    return true;
}
