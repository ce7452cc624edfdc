// The local half of sheet sync: the records the sync scheduler uploads, the
// state changes around an upload, the merges of the server's answers and
// sheet lists, and the conflict copy that keeps a local text the server has
// overtaken.

#include "library/database.h"

#include "core/guid.h"
#include "core/lang_res.h"
#include "core/system_info.h"
#include "core/text_segmentation.h"
#include "library/db_transaction.h"
#include "library/db_values.h"
#include "library/sync_state.h"

#include <QtCore/QLocale>
#include <QtCore/QSet>

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace {

// Metadata goes up in batches of this many sheets.
constexpr int kUpdatedSheetsBatch = 500;

// The same key names serve the records built for upload and the records the server answers with,
// so update_version_for_updated_sheets can compare a request and its answer key by key. A name
// changed here changes both directions at once.
const QString kLocalId = QStringLiteral("local_id");
const QString kFolderKey = QStringLiteral("directory_local_id");
const QString kOriginalFolderKey = QStringLiteral("history_directory_local_id");
const QString kSortKey = QStringLiteral("sort");
const QString kUsnKey = QStringLiteral("usn");
const QString kContentUsnKey = QStringLiteral("content_usn");
const QString kContentKey = QStringLiteral("content");
const QString kCreatedKey = QStringLiteral("created_at");
const QString kModifiedKey = QStringLiteral("modified_at");
const QString kFavKey = QStringLiteral("fav");
const QString kPinKey = QStringLiteral("pin");
const QString kTagsKey = QStringLiteral("tag_local_ids");
const QString kV2Key = QStringLiteral("v2");

// One name opens, releases and rolls back the savepoint in preserve_sheet_conflict. SQLite finds a
// savepoint by its name, so the three statements have to agree on it.
const QString kSavepoint = QStringLiteral("preserve_sheet_conflict");

// ---- Links to the other storage parts ----

TkqStringArray tag_guids_of_sheet(TkqDB &database, const QString &sheet_guid)
{
    return database.get_tag_guids_of_sheet(sheet_guid);
}

// Puts the sheet's tag guids into a record as one JSON text, since a record holds a single string
// under each key. parse_tag_id_list turns such a text back into a list, which is how a sent tag
// list is later compared with an answered one.
QString tag_list_text(TkqDB &database, const QString &sheet_guid)
{
    return string_array_to_json_text(tag_guids_of_sheet(database, sheet_guid));
}

// Applies a server tag list; true when the sheet's relations changed.
bool apply_tag_list(TkqDB &database, const QString &sheet_guid, const QString &text)
{
    // The list is parsed first and then applied as a whole. The result tells the merges whether
    // anything moved, so a server list that equals the stored one need not count as a change.
    return database.apply_sheet_tag_ids(sheet_guid, TkqDB::parse_tag_id_list(text));
}

// A text of the sheet that a sync step replaces goes into the sheet's
// history by the rule a local save follows.
void keep_replaced_text(TkqDB &database, const QString &sheet_guid, const QString &old_content, qint64 old_update_time,
                        const QString &new_content)
{
    // The current time goes along in Unix seconds, the unit of old_update_time, because the
    // history rule weighs elapsed time as well as the size of the edit.
    database.keep_history_snapshot(
        sheet_guid, old_content, old_update_time, new_content, datetime_to_unix(now_datetime()));
}

// ---- Values of server records ----

qint64 record_number(const TkqDict &record, const QString &key, qint64 def)
{
    // A missing key and an unreadable number both end in def, so callers pick the default by what
    // absence should mean: most take 0, while sync_sheet passes -1 for the version so that a
    // missing one cannot pass for version 0.
    if (!record.contains(key))
        return def;
    return parse_int(record.value(key)).value_or(def);
}

// Unlike record_number this keeps "no number" apart from 0. sync_sheet needs the difference for
// the rank, where 0 is a legal value but an absent rank makes the record incomplete.
std::optional<qint64> record_optional_number(const TkqDict &record, const QString &key)
{
    if (!record.contains(key))
        return std::nullopt;
    return parse_int(record.value(key));
}

// fav and pin: 1 means '1', anything else '0'; nothing when missing.
std::optional<QString> record_flag(const TkqDict &record, const QString &key)
{
    if (!record.contains(key))
        return std::nullopt;
    // A key that is present but unreadable, or holds a number such as 2, still gives "0". Only an
    // absent key gives no flag, and write_server_flag then leaves the stored value alone.
    return parse_int(record.value(key)).value_or(0) == 1 ? QStringLiteral("1") : QStringLiteral("0");
}

// Fills a flag column of a new row when the server record lacks the flag. The insert statements
// pass a null text for fav and "0" for pin.
QString flag_text(const std::optional<QString> &flag, const QString &def)
{
    return flag ? *flag : def;
}

// A record whose v2 is exactly "1" gives "2"; a record with another value, or without the key,
// gives "1". The merges store the result in get_api_ver of the row whose text they ask for.
QString api_ver_text(const TkqDict &record)
{
    return record.value(kV2Key) == QLatin1String("1") ? QStringLiteral("2") : QStringLiteral("1");
}

// A record's created and modified times as Unix seconds, each only when the
// record names a readable one: an absent time never becomes the zero
// date-time (30 December 1899) in a row.
struct RecordTimes {
    std::optional<qint64> created;
    std::optional<qint64> modified;

    // The modified time falls back to the created one, then to the row's.
    qint64 update_time(qint64 local_update) const
    {
        // The order is modified, created, the row's own time, now. A record with only a created
        // time of 1000 gives 1000 even when the row holds 2000; a record with neither time gives
        // 2000 for that row, and the current time for a row whose time is 0.
        if (modified)
            return *modified;
        if (created)
            return *created;
        return local_update > 0 ? local_update : datetime_to_unix(now_datetime());
    }
    // A record without a creation time keeps the row's, or takes its
    // update time.
    qint64 create_time(qint64 local_create, qint64 local_update) const
    {
        // For a row about to be inserted both arguments are 0, so a record with only a modified
        // time of 500 gets 500 as its creation time too, and a record without times gets the
        // current time rather than 0.
        if (created)
            return *created;
        return local_create > 0 ? local_create : update_time(local_update);
    }
};

// Gives nothing both when the key is absent and when server_seconds cannot read the value, so the
// fallbacks of RecordTimes treat the two cases alike.
std::optional<qint64> record_time(const TkqDB &database, const TkqDict &record, const QString &key)
{
    return record.contains(key) ? database.server_seconds(record.value(key)) : std::nullopt;
}

// The braces fill the fields of RecordTimes by position: created first, then modified. Swapping
// the fields there without swapping the calls here would exchange the two times silently, because
// both have the same type.
RecordTimes record_times(const TkqDB &database, const TkqDict &record)
{
    return {record_time(database, record, kCreatedKey), record_time(database, record, kModifiedKey)};
}

// Turns a time column, read as a text of Unix seconds, into the date text of date_to_str by way of
// a date-time value.
QString unix_text(const TkqDB &database, const QString &seconds)
{
    return database.date_to_str(unix_to_datetime(db_int64(seconds)));
}

// A record of one row: column i under keys[i]. A stored time becomes the
// server's date text; the sheet's tags are added when asked.
std::shared_ptr<TkqDict> row_record(TkqDB &database, const TkqStringArray &row, const QStringList &keys, bool with_tags)
{
    // Keys and columns are matched by position only, so the key list must follow the order of the
    // SELECT. With tags asked for, column 0 has to be the guid, because the tag lookup uses it.
    auto record = std::make_shared<TkqDict>();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString &key = keys.at(i);
        // The key decides the conversion, not the column: a time selected under another key would
        // go out as raw seconds.
        const bool time = key == kModifiedKey || key == kCreatedKey;
        record->insert(key, time ? unix_text(database, row.value(i)) : row.value(i));
    }
    if (with_tags)
        record->insert(kTagsKey, tag_list_text(database, row.value(0)));
    return record;
}

// Keeps the order of the rows. With tags on, each row costs one more tag lookup, made while the
// calling method still holds the lock, so texts, places and tags of a batch come from the same
// state of the database.
TkqDictArray rows_records(TkqDB &database, const TkqResults &rows, const QStringList &keys, bool with_tags)
{
    TkqDictArray records;
    for (const TkqStringArray &row : rows)
        records.append(row_record(database, row, keys, with_tags));
    return records;
}

// Writes a server flag that differs from the stored value; true when it
// wrote.
bool write_server_flag(sqlite3 *conn, const QString &sql, const std::optional<QString> &flag, const QString &stored,
                       const QString &guid, TkqStringArray leading_params = {})
{
    // A flag is "0" or "1", so an empty stored value differs from both and is overwritten even by
    // "0". The merges use this after a conflict copy: they pass an empty text as the stored value
    // to force the write.
    if (!flag || *flag == stored)
        return false;
    // The parameters are bound as leading ones, flag, guid, which the statement's question marks
    // must follow. The full check passes the API version as a leading one, giving "get_api_ver =
    // ?, fav = ? where guid = ?".
    db_query(conn, sql, leading_params << *flag << guid);
    return true;
}

// A guid list of a statement's first column, each guid once.
void append_unique_guids(const TkqResults &rows, TkqStringArray &guids, QSet<QString> &seen)
{
    // The caller passes the same set to successive calls, so a guid keeps the place where it first
    // appeared. This lets get_unsynced_need_content_sheets append a wide query after a narrow one
    // without repeating guids.
    for (const TkqStringArray &row : rows) {
        const QString guid = row.value(0);
        if (!seen.contains(guid)) {
            seen.insert(guid);
            guids.append(guid);
        }
    }
}

// The user's locale short date and long time, the time left out at
// midnight; the long time without a zone name, which the heading does not
// need.
QString conflict_time_text(qint64 seconds)
{
    // The stored seconds are in UTC; the heading shows the user's local time, and the midnight
    // test below is made on that local time too.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QLocale locale;
    QString text = locale.toString(time.date(), QLocale::ShortFormat);
    if (time.time() != QTime(0, 0)) {
        // In a Qt time format "t" stands for the time zone. Removing it from "HH:mm:ss t" leaves a
        // trailing blank, which trimmed() takes off before the time is formatted.
        QString format = locale.timeFormat(QLocale::LongFormat);
        format.remove(QLatin1Char('t'));
        text += QLatin1Char(' ') + locale.toString(time.time(), format.trimmed());
    }
    return text;
}

QString conflict_heading(qint64 seconds)
{
    // An empty computer name is replaced by a text of the language resources, so that the heading
    // does not end up with a gap where the device belongs.
    QString device = computer_name();
    if (device.isEmpty())
        device = lang_res().get(QStringLiteral("my_pc"));
    QString heading = lang_res().get(QStringLiteral("conflict_comment"));
    // The time goes in before the device name. The name is free text, and in this order a "#time"
    // inside it is left as it is instead of being replaced.
    heading.replace(QLatin1String("#time"), conflict_time_text(seconds));
    heading.replace(QLatin1String("#device"), device);
    return heading;
}

// Runs a statement prepared by a merge step after the step's other writes.
struct PendingStatement {
    QString sql;
    TkqStringArray params;
};

// The merges prepare their updates first and run them here, after preserve_sheet_conflict. That
// call gives the row a new guid and inserts a fresh one under the old guid, so an update run
// before it would land on the copy, while one run after it reaches the fresh row. Without a
// statement nothing happens.
void run_pending(sqlite3 *conn, const std::optional<PendingStatement> &statement)
{
    if (statement)
        db_query(conn, statement->sql, statement->params);
}

// process_conflict: the copy in a transaction of its own, or inside the one
// the caller holds open.
bool run_process_conflict(TkqDB &database, const QString &guid, const QString &content, bool use_content,
                          QString &conflict_guid, QString &conflict_content)
{
    try {
        // preserve_sheet_conflict works under a savepoint of its own, so its failure has already
        // undone its steps when this transaction is rolled back. The transaction adds the final
        // commit, whose failure also counts as no copy made.
        TkqDBTransaction transaction(database, TkqDBTransaction::Unfinished::Rollback);
        if (!database.preserve_sheet_conflict(guid, content, use_content, conflict_guid, conflict_content)) {
            transaction.rollback();
            return false;
        }
        transaction.commit();
        return true;
    } catch (...) {
        // The copy may have filled both results before the commit threw. They are emptied again so
        // that a caller never receives the guid of a copy that was rolled back.
        conflict_guid.clear();
        conflict_content.clear();
        return false;
    }
}

} // namespace

// ---- Dates ----

QString TkqDB::date_to_str(TDateTime value) const
{
    // Midnight is written as the date alone, "2024-03-05". Another time follows with the
    // milliseconds after a third colon and without padding: 14:07:09 and 5 ms gives "2024-03-05
    // 14:07:09:5", and no milliseconds give a final ":0".
    const QDateTime time = tdatetime_to_qdatetime(value);
    QString text = time.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (time.time() != QTime(0, 0))
        text += time.time().toString(QStringLiteral(" HH:mm:ss:")) + QString::number(time.time().msec());
    return text;
}

// ---- What must go up ----

TkqDictArray TkqDB::get_unsynced_new_sheets()
{
    std::lock_guard guard(m_cs);
    // A creation carries text and metadata together, and no version, as the server has none yet.
    // Sheets whose text is marked too big are left out, text and metadata alike. The column order
    // must match the key list below: rank goes out as "sort", update_time as "modified_at".
    const TkqResults rows = db_query(m_db,
                                     QStringLiteral("SELECT guid, folder, original_folder, rank, content, "
                                                    "update_time, fav, pin, create_time FROM sheets where need_sync "
                                                    "= ? and need_sync_content <> ?"),
                                     {sync_param(EkqSheetSync::New), sync_param(EkqSheetContentSync::TooBig)});
    return rows_records(
        *this,
        rows,
        {kLocalId, kFolderKey, kOriginalFolderKey, kSortKey, kContentKey, kModifiedKey, kFavKey, kPinKey, kCreatedKey},
        true);
}

TkqDictArray TkqDB::get_unsynced_modified_sheets()
{
    // A sheet the server has not confirmed yet has no text version to send:
    // its update would meet its own creation there as a conflict, and the
    // words would go to a copy. Its text goes up with the creation, or once
    // that is answered.
    std::lock_guard guard(m_cs);
    // The record names the text version the edit was based on, which is what lets the server see a
    // conflict. The state of the metadata does not matter here apart from the two upload states: a
    // sheet that was both moved and edited is sent from here first, and its metadata waits until
    // the text is no longer pending.
    const TkqResults rows = db_query(
        m_db,
        QStringLiteral("SELECT guid, version_content, content, update_time, folder "
                       "FROM sheets where need_sync_content = ? and need_sync not in "
                       "(?, ?)"),
        {sync_param(EkqSheetContentSync::Edited), sync_param(EkqSheetSync::New), sync_param(EkqSheetSync::Uploading)});
    return rows_records(*this, rows, {kLocalId, kContentUsnKey, kContentKey, kModifiedKey, kFolderKey}, false);
}

// Collects metadata changes, at most one batch of them. A sheet with an edited or too big text is
// left out until that is settled, guide sheets are left out by the statement, and the guids in
// excluded are filtered from the rows read. A null pointer excludes nothing.
TkqDictArray TkqDB::get_unsynced_updated_sheet(const TkqStringArray *excluded)
{
    // The guide sheets' guids are constants of the program, so they may
    // stand in the statement as literals.
    TkqStringArray quoted;
    for (const char *guid : GUIDE_SHEET_GUIDS)
        quoted.append(QLatin1Char('\'') + QLatin1String(guid) + QLatin1Char('\''));
    // The excluded guids are filtered after the query, so the query reads that many rows more.
    // With 3 excluded it reads up to 503; even if all three are among them, 500 remain and the
    // batch is still full.
    const qsizetype limit = kUpdatedSheetsBatch + (excluded ? excluded->size() : 0);
    const QSet<QString> skipped = excluded ? QSet<QString>(excluded->begin(), excluded->end()) : QSet<QString>();

    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT guid, version, folder, original_folder, rank, fav, pin FROM sheets where "
                                "need_sync = ? and need_sync_content <> ? and need_sync_content <> ? and guid "
                                "not in (%1) limit %2")
                     .arg(quoted.join(QLatin1Char(',')))
                     .arg(limit),
                 {sync_param(EkqSheetSync::Changed),
                  sync_param(EkqSheetContentSync::Edited),
                  sync_param(EkqSheetContentSync::TooBig)});
    TkqDictArray records;
    for (const TkqStringArray &row : rows) {
        // Needed because the excluded guids may not be among the rows at all: the 503 rows of the
        // example could all be usable, and the batch must still end at 500.
        if (records.size() >= kUpdatedSheetsBatch)
            break;
        if (skipped.contains(row.value(0)))
            continue;
        // The version sent here is the one update_version_for_updated_sheets later looks for: it
        // takes an answer as accepted when its version is exactly one higher.
        records.append(row_record(
            *this, row, {kLocalId, kUsnKey, kFolderKey, kOriginalFolderKey, kSortKey, kFavKey, kPinKey}, true));
    }
    return records;
}

// Only rows in the Deleted state are listed. Rows in other erasing states are read through
// get_erasing_sheets with the state named.
TkqStringArray TkqDB::get_unsynced_deleted_sheets()
{
    std::lock_guard guard(m_cs);
    TkqStringArray guids;
    for (const TkqStringArray &row : db_query(
             m_db, QStringLiteral("SELECT guid FROM sheets where need_sync = ?"), {sync_param(EkqSheetSync::Deleted)}))
        guids.append(row.value(0));
    return guids;
}

// One column holds the text state, so a row matches only one of the two values and is counted
// once. The state of the metadata is not looked at.
int TkqDB::get_unsynced_modified_or_toobig_sheets_count()
{
    std::lock_guard guard(m_cs);
    return static_cast<int>(
        db_query(m_db,
                 QStringLiteral("SELECT guid FROM sheets where need_sync_content = ? or need_sync_content = ?"),
                 {sync_param(EkqSheetContentSync::Edited), sync_param(EkqSheetContentSync::TooBig)})
            .size());
}

// Lists the sheets waiting for their text in the order they should be fetched. A preferred sheet
// comes first and then the rest, with no order promised and prefer_group ignored. Without one, the
// sheets of one folder come first and the other folders after them, both newest first. The result
// is an order, not a filter.
TkqStringArray TkqDB::get_unsynced_need_content_sheets(const QString &prefer_group, const QString &prefer_sheet)
{
    std::lock_guard guard(m_cs);
    TkqStringArray guids;
    QSet<QString> seen;
    if (!prefer_sheet.isEmpty()) {
        // The preferred sheet is listed only if it really waits for its text; otherwise this query
        // finds no row and the list starts with the others.
        append_unique_guids(db_query(m_db,
                                     QStringLiteral("SELECT guid FROM sheets where need_sync_content = ? and "
                                                    "guid = ?"),
                                     {sync_param(EkqSheetContentSync::ToDownload), prefer_sheet}),
                            guids,
                            seen);
        append_unique_guids(db_query(m_db,
                                     QStringLiteral("SELECT guid FROM sheets where need_sync_content = ? and "
                                                    "guid <> ?"),
                                     {sync_param(EkqSheetContentSync::ToDownload), prefer_sheet}),
                            guids,
                            seen);
        return guids;
    }
    // Folder "2" is used when no group is named and for "all", "search", "fav" and "1". "tavlo"
    // becomes "0", and another name is taken as a folder guid as it stands. So "tavlo" lists the
    // waiting sheets of folder "0" first, then those of all folders other than "0".
    QString folder = QStringLiteral("2");
    if (!prefer_group.isEmpty() && prefer_group != QLatin1String("all") && prefer_group != QLatin1String("search") &&
        prefer_group != QLatin1String("fav") && prefer_group != QLatin1String("1"))
        folder = prefer_group == QLatin1String("tavlo") ? QStringLiteral("0") : prefer_group;
    append_unique_guids(db_query(m_db,
                                 QStringLiteral("SELECT guid FROM sheets where need_sync_content = ? and folder "
                                                "= ? order by update_time DESC"),
                                 {sync_param(EkqSheetContentSync::ToDownload), folder}),
                        guids,
                        seen);
    append_unique_guids(db_query(m_db,
                                 QStringLiteral("SELECT guid FROM sheets where need_sync_content = ? and folder "
                                                "<> ? order by update_time DESC"),
                                 {sync_param(EkqSheetContentSync::ToDownload), folder}),
                        guids,
                        seen);
    return guids;
}

// Gives the metadata version and the text version of each live sheet, without texts or tags,
// enough to compare the whole library with the server's numbers. Rows below the live states are
// left out.
TkqDictArray TkqDB::get_all_local_sheets_and_version()
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db,
                                     QStringLiteral("SELECT guid, version, version_content FROM sheets where ") +
                                         live_rows_sql<EkqSheetSync>());
    return rows_records(*this, rows, {kLocalId, kUsnKey, kContentUsnKey}, false);
}

// Brings sheets that are being erased here back to life from the cloud's records, and returns the
// titles of those kept, split by whether they landed in the inbox or in another folder. Guids
// unknown here, or whose row is live, are passed over. All rows change in one transaction, so an
// error leaves none of them half revived.
TkqDB::KeptSheets TkqDB::keep_erasing_sheets(const QHash<QString, TkqDict> &cloud_records)
{
    std::lock_guard guard(m_cs);
    KeptSheets kept;
    if (!m_db)
        return kept;
    // Read once before the loop: the folder test below asks for each sheet whether its folder is
    // itself in the Trash.
    TkqStringArray trashed;
    get_all_trashed_group_guids(trashed);
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    for (auto it = cloud_records.cbegin(); it != cloud_records.cend(); ++it) {
        const QString &guid = it.key();
        const TkqDict &record = it.value();
        // The condition below the live floor restricts the step to erasing rows. Without it a live
        // sheet would be marked changed and its version replaced by the cloud's.
        const TkqResults rows = db_query(
            m_db,
            QStringLiteral("SELECT folder, original_folder, original_rank, content, version_content FROM sheets "
                           "where guid = ? and need_sync < ?"),
            {guid, sync_param(live_floor<EkqSheetSync>())});
        if (rows.isEmpty())
            continue;
        // This row was read before the updates, so the folder, rank, text and text version used
        // below are those from before the revival.
        const TkqStringArray &row = rows.first();
        const QString folder = row.value(0);
        // A folder on its way out of the library takes nothing with it.
        const bool folder_live =
            folder == kGroupInbox ||
            (folder != kGroupTrash && !trashed.contains(folder) &&
             !db_query(m_db,
                       QStringLiteral("SELECT 1 FROM groups WHERE guid = ? AND ") + live_rows_sql<EkqGroupSync>(),
                       {folder})
                  .isEmpty());
        // The move goes up on the cloud's version; the cloud's text comes
        // down at once. Also when the row already names that version: a pull
        // before the Trash was emptied may have asked for the text, and the
        // emptying dropped the download.
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set need_sync = ?, version = ? where guid = ?"),
                 {sync_param(EkqSheetSync::Changed), record.value(kUsnKey), guid});
        // The text is asked for again unless the row already names a newer text version. With 6
        // stored, a record with 6 or 7 starts the download and one with 5 leaves the text state
        // alone; a missing version counts as 0.
        const qint64 content_usn = record_number(record, kContentUsnKey, 0);
        if (content_usn >= db_int64(row.value(4)))
            db_query(m_db,
                     QStringLiteral("UPDATE sheets set version_content = ?, need_sync_content = ?, get_api_ver = ? "
                                    "where guid = ?"),
                     {int_text(content_usn), sync_param(EkqSheetContentSync::ToDownload), api_ver_text(record), guid});
        // A sheet whose folder is still alive stays where it is. Otherwise it goes back to the
        // folder it came from, as far as put_back_folder allows, at its original rank, and the
        // title is then filed by the folder where it really landed.
        QString lands = folder;
        if (!folder_live) {
            lands = put_back_folder(row.value(1));
            update_sheet_group(guid, lands, row.value(2).toInt());
        }
        (lands == kGroupInbox ? kept.in_inbox : kept.in_folder)
            .append(TkqSheet::get_title_of_sheet_content(row.value(3)));
    }
    transaction.commit();
    // Reached only after the commit, so the titles reported belong to sheets whose revival is
    // stored. The titles come from the local text, which the download may still replace.
    return kept;
}

// The caller names the state, so sheets in different stages of erasing can be fetched separately.
// Both versions go along with the folder; the text and the tags do not.
TkqDictArray TkqDB::get_erasing_sheets(EkqSheetSync state)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT guid, version, version_content, folder FROM sheets where need_sync = ?"),
                 {sync_param(state)});
    return rows_records(*this, rows, {kLocalId, kUsnKey, kContentUsnKey, kFolderKey}, false);
}

bool TkqDB::has_unsynced_need_content()
{
    std::lock_guard guard(m_cs);
    // The limit ends the search at the first match. The answer is about the same text state that
    // get_unsynced_need_content_sheets lists, so a caller can ask cheaply before building the
    // list.
    return !db_query(m_db,
                     QStringLiteral("SELECT guid FROM sheets where need_sync_content = ? limit 1"),
                     {sync_param(EkqSheetContentSync::ToDownload)})
                .isEmpty();
}

bool TkqDB::has_uploading_sheets()
{
    std::lock_guard guard(m_cs);
    // Uploading is set by uploading_sheet and left through its success, its failure or
    // reset_uploading_sheets, so a match means a creation whose answer is still open.
    return !db_query(m_db,
                     QStringLiteral("select guid from sheets where need_sync = ?"),
                     {sync_param(EkqSheetSync::Uploading)})
                .isEmpty();
}

// Finds one sheet that reset_sheets marked with version -1, or gives an empty text when there is
// none. The mark goes away when a merge writes a server version into the row, so repeated calls
// can work through the marked sheets one at a time.
QString TkqDB::get_reset_sheet()
{
    std::lock_guard guard(m_cs);
    return db_query(m_db, QStringLiteral("SELECT guid FROM sheets where version < 0 limit 1")).value(0).value(0);
}

// ---- Upload states ----

namespace {

// Moves a sheet from one state to the next only if it is still in the expected one. A sheet
// changed by the user in the meantime has left that state and keeps its new one. Reading and
// writing are two statements, so the caller must hold the lock across both.
void change_sync_state(sqlite3 *conn, const QString &sheet_guid, EkqSheetSync from, EkqSheetSync to)
{
    const TkqResults rows = db_query(conn, QStringLiteral("SELECT need_sync from sheets where guid = ?"), {sheet_guid});
    // An empty stored state is refused separately, so that a row without a state is not taken for
    // one in the from state, whatever sync_state makes of an empty text.
    if (!rows.isEmpty() && sync_state<EkqSheetSync>(rows.first().value(0)) == from && !rows.first().value(0).isEmpty())
        db_query(conn, QStringLiteral("UPDATE sheets set need_sync = ? where guid = ?"), {sync_param(to), sheet_guid});
}

} // namespace

// Takes the sheet out of get_unsynced_new_sheets while its creation is under way, so it is not
// sent twice. get_unsynced_modified_sheets passes over Uploading as well, so an edit made
// meanwhile waits for the answer.
void TkqDB::uploading_sheet(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    change_sync_state(m_db, sheet_guid, EkqSheetSync::New, EkqSheetSync::Uploading);
}

// Only a sheet still Uploading becomes Synced. One that was moved or flagged during the upload is
// Changed by now, and that state has to survive so that the change goes up next.
void TkqDB::uploading_sheet_succ(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    change_sync_state(m_db, sheet_guid, EkqSheetSync::Uploading, EkqSheetSync::Synced);
}

void TkqDB::uploading_sheet_failed(const QString &sheet_guid)
{
    // For example, a sheet at version 0 that was moved during the failed upload goes from Changed
    // back to New, while a Changed sheet at version 12 is known to the server and stays as it is.
    std::lock_guard guard(m_cs);
    // A change made during the upload marked the sheet changed; the
    // server still lacks it (no version yet), so it stays new: as a changed
    // sheet it would go up as an update the server refuses, and be fetched
    // back as gone.
    db_query(m_db,
             QStringLiteral("UPDATE sheets set need_sync = ? where guid = ? and (need_sync = ? or (need_sync = ? "
                            "and version <= 0))"),
             {sync_param(EkqSheetSync::New),
              sheet_guid,
              sync_param(EkqSheetSync::Uploading),
              sync_param(EkqSheetSync::Changed)});
}

// Puts the sheets still marked Uploading back to New. Without this they would stay unsent, since
// neither the list of new sheets nor the list of edited texts includes that state. It must not run
// while an upload is still under way, or the sheet would be offered a second time.
void TkqDB::reset_uploading_sheets()
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("UPDATE sheets set need_sync = ? where need_sync = ?"),
             {sync_param(EkqSheetSync::New), sync_param(EkqSheetSync::Uploading)});
}

// Makes get_unsynced_new_sheets offer the sheet again with its whole text and metadata, unless its
// text is marked too big. Its version numbers are not touched.
void TkqDB::make_sheet_as_newly_create(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    // A sheet on its way up, or deleted here, keeps its state: marking it new
    // would send it twice, or bring it back.
    db_query(m_db,
             QStringLiteral("UPDATE sheets SET need_sync = ? where guid = ? and need_sync in (?, ?)"),
             {sync_param(EkqSheetSync::New),
              sheet_guid,
              sync_param(EkqSheetSync::Synced),
              sync_param(EkqSheetSync::Changed)});
}

// Makes the sheets take the server's metadata again: -1 is below any real version, so the next
// merge sees the server's as newer and writes folder, rank and times. The state is set to Synced
// as well, because a merge leaves the place of a Changed sheet alone; a pending local move or flag
// change is given up by this. An empty list returns false and touches nothing.
bool TkqDB::reset_sheets(const TkqStringArray &sheet_guids)
{
    if (sheet_guids.isEmpty())
        return false;
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    for (const QString &guid : sheet_guids)
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set version = -1, need_sync = ? where guid = ?"),
                 {sync_param(EkqSheetSync::Synced), guid});
    transaction.commit();
    return true;
}

// Tells the merges whether a server record has to wait. Pending means a metadata state other than
// Synced, a text that is edited or too big, or a tag relation not yet synced. A text merely
// waiting for download does not count. An empty guid answers true, so a record without a usable
// guid is kept out of a merge that preserves pending changes.
bool TkqDB::has_pending_changes(const QString &sheet_guid)
{
    if (sheet_guid.isEmpty())
        return true;
    std::lock_guard guard(m_cs);
    try {
        // The two halves are joined so that one statement answers for the sheet and its tags. The
        // limit applies to the joined result, and the guid is bound twice, once for each half. A
        // guid with no row and no pending relation gives false, so a sheet known only to the
        // server can still be merged.
        return !db_query(m_db,
                         QStringLiteral("SELECT 1 FROM sheets WHERE guid=? AND (need_sync<>? OR need_sync_content IN "
                                        "(?,?)) UNION ALL SELECT 1 FROM sheet_tags WHERE sheet_guid=? AND need_sync<>? "
                                        "LIMIT 1"),
                         {sheet_guid,
                          sync_param(EkqSheetSync::Synced),
                          sync_param(EkqSheetContentSync::Edited),
                          sync_param(EkqSheetContentSync::TooBig),
                          sheet_guid,
                          sync_param(EkqSheetTagSync::Synced)})
                    .isEmpty();
    } catch (...) {
        // A failing check must never let a merge overwrite local changes.
        return true;
    }
}

// The sheet a server record is merged into: its "local_id", unless the
// record has none or the sheet's own changes must wait for their upload.
std::optional<QString> TkqDB::merge_target(const std::shared_ptr<TkqDict> &record, bool preserve_pending)
{
    if (!record || !record->contains(kLocalId))
        return std::nullopt;
    // With preserve_pending off the record goes through even when the sheet has local changes. The
    // merge then has to protect them itself, by its state checks and by conflict copies.
    const QString guid = record->value(kLocalId);
    if (preserve_pending && has_pending_changes(guid))
        return std::nullopt;
    return guid;
}

// ---- Merges ----

bool TkqDB::sync_sheets(const TkqDictArray &server_data, const TkqDictArray &deleted_sheets, bool preserve_pending)
{
    // A batch that breaks off is undone whole; the next pull brings it again.
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    // Becomes true once a row or relation is written, and tells the caller whether there is
    // something new to show. Records skipped or already up to date leave it as it was.
    bool changed = false;

    // Deletions are handled before the server's sheets. A sheet with pending changes is left out
    // entirely when those are to be preserved, so it stays here until its changes have gone up.
    for (const std::shared_ptr<TkqDict> &record : deleted_sheets) {
        if (!record)
            continue;
        const QString guid = record->value(kLocalId);
        if (preserve_pending && has_pending_changes(guid))
            continue;
        if (!guid.isEmpty()) {
            // An unsent edit of a sheet erased elsewhere survives as a copy.
            keep_unsynced_text_before_delete(guid);
            // History and tag relations name the sheet by its guid, so they are deleted with it;
            // otherwise they would stay behind without a sheet.
            note_erased_elsewhere(guid);
            db_query(m_db, QStringLiteral("DELETE FROM sheets_history where sheet_guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM sheet_tags where sheet_guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM sheets where guid = ?"), {guid});
        }
        changed = true;
    }

    for (const std::shared_ptr<TkqDict> &record_ptr : server_data) {
        const std::optional<QString> target = merge_target(record_ptr, preserve_pending);
        if (!target)
            continue;
        const TkqDict &record = *record_ptr;
        const QString &guid = *target;
        const QString folder = record.value(kFolderKey);
        const QString original_folder = record.value(kOriginalFolderKey);
        // Missing numbers below become 0. A record without a version is therefore not newer than a
        // row at version 0 or above, and changes neither its place nor its text.
        const RecordTimes times = record_times(*this, record);
        const qint64 sort = record_number(record, kSortKey, 0);
        const qint64 usn = record_number(record, kUsnKey, 0);
        const qint64 content_usn = record_number(record, kContentUsnKey, 0);
        const QString api_ver = api_ver_text(record);
        const std::optional<QString> fav = record_flag(record, kFavKey);
        const std::optional<QString> pin = record_flag(record, kPinKey);

        const TkqResults rows =
            db_query(m_db,
                     QStringLiteral("SELECT version, version_content, need_sync, need_sync_content, "
                                    "fav, pin, create_time, update_time FROM sheets where guid = ?"),
                     {guid});
        if (rows.isEmpty()) {
            // Known to the server only: its text is downloaded later.
            db_query(m_db,
                     QStringLiteral(
                         "INSERT INTO sheets (guid, folder, original_folder, rank, create_time, update_time, "
                         "version, pos, need_sync, need_sync_content, version_content, get_api_ver, fav, "
                         "pin) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)"),
                     {guid,
                      folder,
                      original_folder,
                      int_text(sort),
                      int_text(times.create_time(0, 0)),
                      int_text(times.update_time(0)),
                      int_text(usn),
                      sync_param(EkqSheetSync::Synced),
                      sync_param(EkqSheetContentSync::ToDownload),
                      int_text(content_usn),
                      api_ver,
                      flag_text(fav, QString()),
                      flag_text(pin, QStringLiteral("0"))});
            changed = true;
        } else {
            const TkqStringArray &row = rows.first();
            const qint64 version = db_int64(row.value(0));
            const qint64 version_content = db_int64(row.value(1));
            const auto need_sync = sync_state<EkqSheetSync>(row.value(2));
            const auto need_sync_content = sync_state<EkqSheetContentSync>(row.value(3));
            // Rows below the live floor are on their way out; neither their place nor their text
            // nor their flags are taken from the server, which would work against the deletion.
            if (need_sync >= live_floor<EkqSheetSync>()) {
                std::optional<PendingStatement> metadata;
                std::optional<PendingStatement> text;
                // A local change waiting to go up wins over the server's place. With version 7
                // here and 9 in the record, a Synced row takes the folder, rank and version 9; a
                // Changed row keeps its own and stays at 7, so the difference remains visible.
                if (version < usn && need_sync != EkqSheetSync::Changed) {
                    metadata = PendingStatement{
                        QStringLiteral("UPDATE sheets set folder = ?, original_folder = ?, rank = ?, create_time = ?, "
                                       "update_time = ?, version = ?, need_sync = ?, get_api_ver = ? where guid = ?"),
                        {folder,
                         original_folder,
                         int_text(sort),
                         int_text(times.create_time(db_int64(row.value(6)), db_int64(row.value(7)))),
                         int_text(times.update_time(db_int64(row.value(7)))),
                         int_text(usn),
                         sync_param(EkqSheetSync::Synced),
                         api_ver,
                         guid}};
                    changed = true;
                }
                bool copied = false;
                // The text has its own version and is decided apart from the metadata. With text
                // version 4 here and 6 in the record, an unedited text is only marked for download
                // under version 6, while an edited or too big one goes into a conflict copy. A New
                // sheet keeps its text as it is.
                if (version_content < content_usn && need_sync != EkqSheetSync::New) {
                    if (need_sync_content != EkqSheetContentSync::Edited &&
                        need_sync_content != EkqSheetContentSync::TooBig) {
                        text = PendingStatement{
                            QStringLiteral("UPDATE sheets set version_content = ?, "
                                           "need_sync_content = ?, get_api_ver = ? where guid = ?"),
                            {int_text(content_usn), sync_param(EkqSheetContentSync::ToDownload), api_ver, guid}};
                        changed = true;
                    } else {
                        QString copy_guid;
                        QString copy_content;
                        // With use_content false the copy takes the text stored in the row, so the
                        // empty text passed here is not used. A failed copy leaves the row and its
                        // edit untouched and reports no change for it.
                        copied = preserve_sheet_conflict(guid, QString(), false, copy_guid, copy_content);
                        if (copied)
                            changed = true;
                    }
                }
                // After a conflict copy the row under this guid is made
                // anew without flags: the server's go to it, not to the copy,
                // or the version taken below would hide them.
                if (need_sync == EkqSheetSync::Synced) {
                    // Flags are taken only when nothing of the sheet's metadata waits to go up.
                    // The state tested is the one read before a possible copy, so for a Changed
                    // sheet the flags are left for a later pull.
                    if (write_server_flag(m_db,
                                          QStringLiteral("UPDATE sheets set fav = ? where guid = ?"),
                                          fav,
                                          copied ? QString() : row.value(4),
                                          guid))
                        changed = true;
                    if (write_server_flag(m_db,
                                          QStringLiteral("UPDATE sheets set pin = ? where guid = ?"),
                                          pin,
                                          copied ? QString() : row.value(5),
                                          guid))
                        changed = true;
                }
                // Both statements address the record's guid, so after a conflict copy they reach
                // the fresh row. That row starts at version 0 and receives the server's folder,
                // rank and version here. When no metadata was prepared it stays at 0, and a later
                // pull with a higher version still fills it in.
                run_pending(m_db, metadata);
                run_pending(m_db, text);
            }
        }
        // A record that does not mention tags leaves the relations as they are; only a present
        // list, even an empty one, is applied.
        if (record.contains(kTagsKey) && apply_tag_list(*this, guid, record.value(kTagsKey)))
            changed = true;
    }
    transaction.commit();
    return changed;
}

// A more careful merge than sync_sheets, for comparing the whole library. It inserts no sheets,
// deletes none, moves none and makes no conflict copies. It corrects flags, tag relations and the
// mark for texts to download, and leaves the rest to the ordinary merge.
bool TkqDB::sync_sheets_for_fullcheck(const TkqDictArray &server_data, const TkqDictArray &deleted_sheets,
                                      bool preserve_pending)
{
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    bool changed = false;
    // Looks for a relation before deleting, so that the check reports a change only where
    // something was really removed. A full check of an unchanged library then returns false.
    auto drop_relations = [this](const QString &guid) {
        const bool existed =
            !db_query(m_db, QStringLiteral("SELECT id FROM sheet_tags where sheet_guid = ? limit 1"), {guid}).isEmpty();
        db_query(m_db, QStringLiteral("DELETE FROM sheet_tags where sheet_guid = ?"), {guid});
        return existed;
    };

    // A sheet the server lists as deleted loses only its tag relations here; the sheet's own row
    // stays.
    for (const std::shared_ptr<TkqDict> &record : deleted_sheets) {
        const std::optional<QString> guid = merge_target(record, preserve_pending);
        if (guid && drop_relations(*guid))
            changed = true;
    }

    for (const std::shared_ptr<TkqDict> &record_ptr : server_data) {
        const std::optional<QString> target = merge_target(record_ptr, preserve_pending);
        if (!target)
            continue;
        const TkqDict &record = *record_ptr;
        const QString &guid = *target;
        // Guide sheets carry no tag relations after this step, and nothing else of the server's
        // record is merged into them.
        if (is_guide_sheet_guid(guid)) {
            if (drop_relations(guid))
                changed = true;
            continue;
        }
        const qint64 content_usn = record_number(record, kContentUsnKey, 0);
        const QString api_ver = api_ver_text(record);
        const std::optional<QString> fav = record_flag(record, kFavKey);
        const std::optional<QString> pin = record_flag(record, kPinKey);
        const TkqResults rows =
            db_query(m_db,
                     QStringLiteral("SELECT version, version_content, need_sync, need_sync_content, "
                                    "content, fav, pin FROM sheets where guid = ?"),
                     {guid});
        if (!rows.isEmpty() && sync_state<EkqSheetSync>(rows.first().value(2)) >= live_floor<EkqSheetSync>()) {
            const TkqStringArray &row = rows.first();
            const qint64 version_content = db_int64(row.value(1));
            const auto need_sync = sync_state<EkqSheetSync>(row.value(2));
            const auto need_sync_content = sync_state<EkqSheetContentSync>(row.value(3));
            // Flags follow the server only for a sheet without pending metadata. The API version
            // is bound first, as it stands first in both statements, and is written along with a
            // flag that differs.
            if (need_sync == EkqSheetSync::Synced) {
                if (write_server_flag(m_db,
                                      QStringLiteral("UPDATE sheets set get_api_ver = ?, fav = ? where guid = ?"),
                                      fav,
                                      row.value(5),
                                      guid,
                                      {api_ver}))
                    changed = true;
                if (write_server_flag(m_db,
                                      QStringLiteral("UPDATE sheets set get_api_ver = ?, pin = ? where guid = ?"),
                                      pin,
                                      row.value(6),
                                      guid,
                                      {api_ver}))
                    changed = true;
            }
            if (version_content < content_usn && need_sync != EkqSheetSync::New &&
                need_sync != EkqSheetSync::Uploading &&
                (need_sync_content == EkqSheetContentSync::Synced ||
                 need_sync_content == EkqSheetContentSync::ToDownload)) {
                db_query(m_db,
                         QStringLiteral("UPDATE sheets set version_content = ?, need_sync_content = ?, get_api_ver = ? "
                                        "where guid = ?"),
                         {int_text(content_usn), sync_param(EkqSheetContentSync::ToDownload), api_ver, guid});
                changed = true;
            }
        }
        if (record.contains(kTagsKey) && apply_tag_list(*this, guid, record.value(kTagsKey)))
            changed = true;
    }
    transaction.commit();
    return changed;
}

// Merges one record that may carry the text, the metadata or both. The metadata, the text and the
// flags are each decided from the versions and states first; a conflict copy, if needed, is made
// next, and the prepared updates run last. Returns whether something changed, or false at once
// when the record names no sheet.
bool TkqDB::sync_sheet(const TkqDict &record)
{
    if (!record.contains(kLocalId))
        return false;
    // preserve_sheet_conflict takes the same lock again while it is held here, so m_cs has to
    // remain a mutex that one thread may lock repeatedly.
    std::lock_guard guard(m_cs);
    const QString guid = record.value(kLocalId);
    const QString folder = record.value(kFolderKey);
    const QString original_folder = record.value(kOriginalFolderKey);
    const RecordTimes times = record_times(*this, record);
    const std::optional<qint64> sort = record_optional_number(record, kSortKey);
    // The default is -1, not 0: a record without a version fails the test for a complete record,
    // and it is not newer than any row, not even one reset to -1.
    const qint64 usn = record_number(record, kUsnKey, -1);
    const qint64 content_usn = record_number(record, kContentUsnKey, 0);
    // Control characters are removed once, here, so the stored text and the one handed to the
    // history rule are the same.
    const QString content = strip_control_chars(record.value(kContentKey));
    // A record without a text (a metadata fetch) never replaces one: the
    // text is downloaded by itself.
    const bool has_text = record.contains(kContentKey);
    // Used for a row inserted below: with a text in the record the sheet is finished, without one
    // it joins the list of texts to fetch.
    const QString new_state = sync_param(has_text ? EkqSheetContentSync::Synced : EkqSheetContentSync::ToDownload);
    const std::optional<QString> fav = record_flag(record, kFavKey);
    const std::optional<QString> pin = record_flag(record, kPinKey);
    // Only a complete record may move a sheet or set its folder, rank and
    // times.
    const bool complete = !folder.isEmpty() && times.created.has_value() && sort && usn >= 0;

    bool changed = false;
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT version, version_content, need_sync, need_sync_content, "
                                "fav, pin, content, update_time, create_time FROM sheets where guid = ?"),
                 {guid});
    if (rows.isEmpty()) {
        // A complete record gives the new row its folder, rank and version. The modified time is
        // not required for that, since update_time falls back to the created one.
        if (complete) {
            db_query(m_db,
                     QStringLiteral(
                         "INSERT INTO sheets (guid, folder, original_folder, rank, create_time, update_time, "
                         "version, content, pos, need_sync, need_sync_content, version_content, fav, pin) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"),
                     {guid,
                      folder,
                      original_folder,
                      int_text(*sort),
                      int_text(times.create_time(0, 0)),
                      int_text(times.update_time(0)),
                      int_text(usn),
                      content,
                      sync_param(EkqSheetSync::Synced),
                      new_state,
                      int_text(content_usn),
                      flag_text(fav, QString()),
                      flag_text(pin, QStringLiteral("0"))});
        } else {
            // The place is unknown, so folder and rank stay blank and the version is 0 even if the
            // record names one. Any later record with a version above 0 then counts as newer and
            // can fill in the place. Storing the real version here would hide that place from the
            // pulls.
            db_query(m_db,
                     QStringLiteral(
                         "INSERT INTO sheets (guid, folder, original_folder, rank, create_time, update_time, "
                         "version, content, pos, need_sync, need_sync_content, version_content, fav, pin) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"),
                     {guid,
                      QString(),
                      QString(),
                      QStringLiteral("0"),
                      int_text(times.create_time(0, 0)),
                      int_text(times.update_time(0)),
                      QStringLiteral("0"),
                      content,
                      sync_param(EkqSheetSync::Synced),
                      new_state,
                      int_text(content_usn),
                      flag_text(fav, QString()),
                      flag_text(pin, QStringLiteral("0"))});
        }
        changed = true;
    } else if (sync_state<EkqSheetSync>(rows.first().value(2)) >= live_floor<EkqSheetSync>()) {
        const TkqStringArray &row = rows.first();
        const qint64 version = db_int64(row.value(0));
        const qint64 version_content = db_int64(row.value(1));
        const auto need_sync = sync_state<EkqSheetSync>(row.value(2));
        const auto need_sync_content = sync_state<EkqSheetContentSync>(row.value(3));
        // The row's own times are the fallback. Column 8 is the creation time and column 7 the
        // update time, the order create_time expects, so a record without times does not make an
        // old sheet look new.
        const qint64 create_time = times.create_time(db_int64(row.value(8)), db_int64(row.value(7)));
        const qint64 update_time = times.update_time(db_int64(row.value(7)));
        std::optional<PendingStatement> metadata;
        std::optional<PendingStatement> text;
        // As in sync_sheets, a pending local change keeps its place. An incomplete record updates
        // only the time and the state and leaves the version alone, so that the pull which brings
        // folder and rank is still recognised as newer.
        if (version < usn && need_sync != EkqSheetSync::Changed) {
            if (complete) {
                metadata = PendingStatement{
                    QStringLiteral("UPDATE sheets set folder = ?, original_folder = ?, rank = ?, create_time = ?, "
                                   "update_time = ?, version = ?, need_sync = ? where guid = ?"),
                    {folder,
                     original_folder,
                     int_text(*sort),
                     int_text(create_time),
                     int_text(update_time),
                     int_text(usn),
                     sync_param(EkqSheetSync::Synced),
                     guid}};
            } else {
                metadata = PendingStatement{QStringLiteral("UPDATE sheets set update_time = ?, need_sync = ? where "
                                                           "guid = ?"),
                                            {int_text(update_time), sync_param(EkqSheetSync::Synced), guid}};
            }
            changed = true;
        }
        bool store_text = false;
        bool copied = false;
        // A newer server text has three outcomes: a sheet whose creation is not confirmed keeps
        // its local text, an edited text goes into a conflict copy, and an untouched one is
        // replaced by the record's text.
        if (version_content < content_usn) {
            if (need_sync == EkqSheetSync::New || need_sync == EkqSheetSync::Uploading) {
                // The server already has the sheet: the local text stays.
                text = PendingStatement{QStringLiteral("UPDATE sheets set version_content = ?, need_sync = ? where "
                                                       "guid = ?"),
                                        {int_text(content_usn), sync_param(EkqSheetSync::Synced), guid}};
            } else if (need_sync_content == EkqSheetContentSync::Edited ||
                       need_sync_content == EkqSheetContentSync::TooBig) {
                QString copy_guid;
                QString copy_content;
                // Only the copy is made here. The fresh row under this guid is marked for
                // download, so its text arrives with a later fetch even if this record already
                // carries one.
                copied = preserve_sheet_conflict(guid, QString(), false, copy_guid, copy_content);
            } else {
                store_text = true;
            }
            changed = true;
        } else if (need_sync_content == EkqSheetContentSync::ToDownload) {
            store_text = true;
            changed = true;
        }
        // The flags go to the row made anew by a conflict copy, as in
        // sync_sheets.
        if (need_sync == EkqSheetSync::Synced) {
            // An empty stored value after a copy makes any flag the server names count as
            // different, because the values read above belong to the row that has become the copy.
            if (write_server_flag(m_db,
                                  QStringLiteral("UPDATE sheets set fav = ? where guid = ?"),
                                  fav,
                                  copied ? QString() : row.value(4),
                                  guid))
                changed = true;
            if (write_server_flag(m_db,
                                  QStringLiteral("UPDATE sheets set pin = ? where guid = ?"),
                                  pin,
                                  copied ? QString() : row.value(5),
                                  guid))
                changed = true;
        }
        // Without a text in the record nothing may be stored. A newer text version is noted and
        // marked for download; if the version is not newer, the row already waits for its text and
        // needs no update.
        if (store_text && !has_text) {
            store_text = false;
            if (version_content < content_usn)
                text = PendingStatement{
                    QStringLiteral("UPDATE sheets set version_content = ?, need_sync_content = ? where guid = ?"),
                    {int_text(content_usn), sync_param(EkqSheetContentSync::ToDownload), guid}};
        }
        if (store_text) {
            // Three ways to store the text, by what else may be overwritten: a Changed sheet takes
            // text and time only, a complete record brings the place and version too, and an
            // incomplete one sets the states but leaves folder, rank and version as they are.
            if (need_sync == EkqSheetSync::Changed) {
                // The text only: the folder, rank and pending state of a
                // local move or flag change must survive the download.
                text = PendingStatement{QStringLiteral("UPDATE sheets set update_time = ?, content = ?, "
                                                       "need_sync_content = ?, version_content = ? where guid = ?"),
                                        {int_text(update_time),
                                         content,
                                         sync_param(EkqSheetContentSync::Synced),
                                         int_text(content_usn),
                                         guid}};
            } else if (complete) {
                text = PendingStatement{
                    QStringLiteral("UPDATE sheets set folder = ?, original_folder = ?, rank = ?, create_time = ?, "
                                   "update_time = ?, version = ?, content = ?, need_sync = ?, need_sync_content = ?, "
                                   "version_content = ? where guid = ?"),
                    {folder,
                     original_folder,
                     int_text(*sort),
                     int_text(create_time),
                     int_text(update_time),
                     int_text(usn),
                     content,
                     sync_param(EkqSheetSync::Synced),
                     sync_param(EkqSheetContentSync::Synced),
                     int_text(content_usn),
                     guid}};
            } else {
                text = PendingStatement{QStringLiteral("UPDATE sheets set update_time = ?, content = ?, need_sync = ?, "
                                                       "need_sync_content = ?, version_content = ? where guid = ?"),
                                        {int_text(update_time),
                                         content,
                                         sync_param(EkqSheetSync::Synced),
                                         sync_param(EkqSheetContentSync::Synced),
                                         int_text(content_usn),
                                         guid}};
            }
            // The text being replaced was this device's: the history keeps
            // it as it keeps a text replaced by a local save.
            keep_replaced_text(*this, guid, row.value(6), db_int64(row.value(7)), content);
        }
        // Metadata first, then text. When both were prepared from a complete record they carry the
        // same folder, rank and version, so the second repeats them and does not undo the first.
        run_pending(m_db, metadata);
        run_pending(m_db, text);
    }
    if (record.contains(kTagsKey) && apply_tag_list(*this, guid, record.value(kTagsKey)))
        changed = true;
    return changed;
}

// Takes the server's answer to an uploaded text. sent_content is the text as it was sent, needed
// to see whether the user went on typing. The result tells whether the text version moved;
// need_refresh tells whether the answer changed something visible: the place, a flag or the tags.
bool TkqDB::sync_sheet_content(const TkqDict &record, const QString &sent_content, bool &need_refresh)
{
    need_refresh = false;
    if (!record.contains(kLocalId))
        return false;
    std::lock_guard guard(m_cs);
    const QString guid = record.value(kLocalId);
    const qint64 content_usn = record_number(record, kContentUsnKey, 0);
    const qint64 usn = record_number(record, kUsnKey, 0);
    const std::optional<QString> fav = record_flag(record, kFavKey);
    const std::optional<QString> pin = record_flag(record, kPinKey);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT need_sync_content, version_content, content, fav, need_sync, "
                                "pin, version, folder, rank, original_folder FROM sheets where guid = ?"),
                 {guid});
    // The sheet may have been removed while the upload was under way; there is then nothing to
    // confirm, and the answer must not create it again.
    if (rows.isEmpty())
        return false;
    const TkqStringArray &row = rows.first();
    // Only with clean metadata may the answer's place and flags replace the local ones. Otherwise
    // a local move or flag change is still waiting and has to win.
    const bool metadata_clean =
        sync_state<EkqSheetSync>(row.value(4)) == EkqSheetSync::Synced && !row.value(4).isEmpty();
    // The answer's version also covers what another computer changed in the
    // sheet's place since this one last pulled it: taking the version without
    // that place would hide the change from every later pull. So the place
    // comes with it, or the version stays for the pull to bring both unless
    // the upload itself is the only change since.
    const bool has_place = record.contains(kFolderKey) && record.contains(kSortKey);
    // For clean metadata the stored version decides. At version 9 an answer with 8 keeps 9, as a
    // pull was faster. Without a place in the answer, version 5 takes a 6, which is the upload
    // alone, but stays at 5 for an 8. With pending metadata the answer's version is taken, and the
    // next metadata upload goes out on it.
    QString version = int_text(usn);
    if (metadata_clean && usn < db_int64(row.value(6))) {
        version = row.value(6);
    } else if (metadata_clean && has_place) {
        const QString folder = record.value(kFolderKey);
        // The rank is compared in its number form on both sides, so two spellings of one number do
        // not cause a write. An answer without an original folder falls back to the row's own and
        // so counts as no difference there.
        const QString rank = int_text(record_number(record, kSortKey, 0));
        const QString original_folder = record.value(kOriginalFolderKey, row.value(9));
        if (folder != row.value(7) || rank != int_text(db_int64(row.value(8))) || original_folder != row.value(9)) {
            db_query(m_db,
                     QStringLiteral("UPDATE sheets set folder = ?, rank = ?, original_folder = ? where guid = ?"),
                     {folder, rank, original_folder, guid});
            need_refresh = true;
        }
    } else if (metadata_clean && usn > db_int64(row.value(6)) + 1) {
        // Another change came between: the pull brings it with its version.
        version = row.value(6);
    }
    // The full text decides: an edit that swaps non-ASCII characters keeps
    // the wire digest and must still go up.
    if (row.value(2) == sent_content) {
        // The text on the server is the one in the row, so nothing of it is pending any more. In
        // the other branch the state stays, but the new text version is still stored: the next
        // upload must be based on it, or the server would see it as a conflict with this one.
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set version_content = ?, version = ?, need_sync_content = ? where "
                                "guid = ?"),
                 {int_text(content_usn), version, sync_param(EkqSheetContentSync::Synced), guid});
    } else {
        // Typed during the upload: the newer text stays pending.
        db_query(m_db,
                 QStringLiteral("UPDATE sheets set version_content = ?, version = ? where guid = ?"),
                 {int_text(content_usn), version, guid});
    }
    // The counter rises with each answered upload, and an insert replaces the sheet's former
    // entry. The number kept under a guid therefore belongs to its latest upload.
    m_unconfirmed_uploads.insert(guid, ++m_upload_count);
    // Compares with the text version read before the updates above; reading it again now would
    // always find the new one.
    const bool result = db_int64(row.value(1)) != content_usn;
    if (metadata_clean) {
        if (write_server_flag(
                m_db, QStringLiteral("UPDATE sheets set fav = ? where guid = ?"), fav, row.value(3), guid))
            need_refresh = true;
        if (write_server_flag(
                m_db, QStringLiteral("UPDATE sheets set pin = ? where guid = ?"), pin, row.value(5), guid))
            need_refresh = true;
    }
    if (record.contains(kTagsKey) && apply_tag_list(*this, guid, record.value(kTagsKey)))
        need_refresh = true;
    return result;
}

// Settles the answer to a metadata upload. Each answered sheet is compared with what was sent for
// it and with what the row holds now. Only if the server took exactly what was sent and the row is
// still the same is the pending state cleared; otherwise the sheet stays to be sent again on the
// newer version.
bool TkqDB::update_version_for_updated_sheets(const TkqDictArray &server_data, const TkqDictArray &requested_sheets,
                                              bool &tag_relations_changed)
{
    tag_relations_changed = false;
    QHash<QString, std::shared_ptr<TkqDict>> sent;
    // Indexes the requests by guid so that each answer finds its own. If a guid was requested
    // twice, the later record counts.
    for (const std::shared_ptr<TkqDict> &record : requested_sheets) {
        if (record)
            sent.insert(record->value(kLocalId), record);
    }
    // An error undoes the whole answer: the sheets stay to be sent again.
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    bool changed = false;
    for (const std::shared_ptr<TkqDict> &record_ptr : server_data) {
        if (!record_ptr)
            continue;
        const TkqDict &record = *record_ptr;
        const QString guid = record.value(kLocalId);
        if (guid.isEmpty())
            continue;
        const qint64 usn = record_number(record, kUsnKey, 0);
        const std::optional<QString> fav = record_flag(record, kFavKey);
        const std::optional<QString> pin = record_flag(record, kPinKey);
        std::optional<QString> tags;
        if (record.contains(kTagsKey))
            tags = record.value(kTagsKey);

        const TkqResults rows = db_query(m_db,
                                         QStringLiteral("SELECT version, need_sync, fav, pin, folder, original_folder, "
                                                        "rank FROM sheets where guid = ?"),
                                         {guid});
        // A sheet deleted here in the meantime keeps its version and state, so the answer to an
        // older change does not interfere with the deletion.
        if (!rows.isEmpty() && sync_state<EkqSheetSync>(rows.first().value(1)) >= live_floor<EkqSheetSync>()) {
            const TkqStringArray &row = rows.first();
            const qint64 version = db_int64(row.value(0));
            const auto need_sync = sync_state<EkqSheetSync>(row.value(1));
            // Both stay false for an answer that matches no request, so such a sheet can have its
            // version raised but its pending state is not cleared.
            bool accepted = false;
            bool unchanged = false;
            if (const std::shared_ptr<TkqDict> request = sent.value(guid)) {
                const TkqDict &sent_record = *request;
                // Nobody else changed the sheet between our upload and the
                // server's answer.
                accepted = usn == db_int64(sent_record.value(kUsnKey)) + 1;
                // Each flag the answer names must also equal the one sent. A flag that is missing
                // from the answer does not speak against acceptance.
                if (accepted && fav)
                    accepted = db_int64(record.value(kFavKey)) == db_int64(sent_record.value(kFavKey));
                if (accepted && pin)
                    accepted = db_int64(record.value(kPinKey)) == db_int64(sent_record.value(kPinKey));
                if (accepted && sent_record.contains(kTagsKey))
                    tags = sent_record.value(kTagsKey);
                if (tags && accepted)
                    accepted = TkqDB::parse_tag_id_list(*tags) == TkqDB::parse_tag_id_list(sent_record.value(kTagsKey));
                // Compares the row as it is now with the request. A sheet moved, ranked or flagged
                // again while the answer was on its way differs here and stays Changed, so the
                // second change goes up too.
                unchanged = row.value(4) == sent_record.value(kFolderKey) &&
                            row.value(5) == sent_record.value(kOriginalFolderKey) &&
                            db_int64(row.value(6)) == db_int64(sent_record.value(kSortKey)) &&
                            db_int64(row.value(2)) == db_int64(sent_record.value(kFavKey)) &&
                            db_int64(row.value(3)) == db_int64(sent_record.value(kPinKey));
            }
            const bool clear = need_sync == EkqSheetSync::Changed && accepted && unchanged;
            // A sheet no longer pending (a conflict copy took its changes
            // meanwhile) takes no version from an answer without its
            // metadata: the pull must still bring folder and rank with it.
            if ((usn > version && need_sync != EkqSheetSync::Synced) || clear) {
                // The version is not lowered, whichever of the two is higher. In the example of 12
                // sent and 15 answered the row takes 15 and remains Changed; the next request goes
                // out on 15 and is accepted with 16.
                const QString new_version = int_text(std::max(usn, version));
                if (clear)
                    db_query(m_db,
                             QStringLiteral("UPDATE sheets set version = ?, need_sync = ? where guid = ?"),
                             {new_version, sync_param(EkqSheetSync::Synced), guid});
                else
                    db_query(m_db, QStringLiteral("UPDATE sheets set version = ? where guid = ?"), {new_version, guid});
                changed = true;
            }
            // The server's flags are taken where no local change is pending any more, either
            // because the row was Synced before or because this answer has just cleared it.
            if (need_sync == EkqSheetSync::Synced || clear) {
                if (write_server_flag(
                        m_db, QStringLiteral("UPDATE sheets set fav = ? where guid = ?"), fav, row.value(2), guid))
                    changed = true;
                if (write_server_flag(
                        m_db, QStringLiteral("UPDATE sheets set pin = ? where guid = ?"), pin, row.value(3), guid))
                    changed = true;
            }
        }
        // Tag changes are reported twice: in the result, and by themselves in
        // tag_relations_changed, so the caller can tell them from mere version updates.
        if (tags && apply_tag_list(*this, guid, *tags)) {
            changed = true;
            tag_relations_changed = true;
        }
    }
    transaction.commit();
    return changed;
}

// ---- Conflict copies ----

bool TkqDB::process_conflict(const QString &original_sheet_guid)
{
    // This form keeps the text stored in the row. The guid and text of the copy are not handed
    // out.
    QString conflict_guid;
    QString conflict_content;
    return run_process_conflict(*this, original_sheet_guid, QString(), false, conflict_guid, conflict_content);
}

// Keeps the given text instead of the stored one, for words that are not in the row yet. The
// stored text is offered to the history, as preserve_sheet_conflict describes.
bool TkqDB::process_conflict(const QString &original_sheet_guid, const QString &content)
{
    QString conflict_guid;
    QString conflict_content;
    return run_process_conflict(*this, original_sheet_guid, content, true, conflict_guid, conflict_content);
}

// As above, but also hands out the guid and the full text of the copy, heading included. Both are
// empty when the result is false.
bool TkqDB::process_conflict(const QString &original_sheet_guid, const QString &content, QString &conflict_guid,
                             QString &conflict_content)
{
    return run_process_conflict(*this, original_sheet_guid, content, true, conflict_guid, conflict_content);
}

// Keeps a local text by turning the existing row into the copy: it gets a new guid, a heading and
// the New state, so it goes up as a sheet of its own. A fresh row then takes the old guid and
// place and waits for the server's text. On failure the database is as before, the results are
// empty, and false is returned without an exception.
bool TkqDB::preserve_sheet_conflict(const QString &original_sheet_guid, const QString &content, bool use_content,
                                    QString &conflict_guid, QString &conflict_content)
{
    conflict_guid.clear();
    conflict_content.clear();
    // The merges call this with the lock or a transaction already in hand, so the lock is taken a
    // second time on the same thread.
    std::lock_guard guard(m_cs);
    TkqResults rows;
    try {
        rows = db_query(m_db,
                        QStringLiteral(
                            "SELECT content, folder, original_folder, create_time, update_time, rank, "
                            "original_rank, pos, fav, scroll_pos, tags, notes, keywords, get_api_ver from sheets "
                            "where guid = ?"),
                        {original_sheet_guid});
    } catch (...) {
        return false;
    }
    if (rows.isEmpty())
        return false;
    const TkqStringArray &row = rows.first();
    const QString stored_content = row.value(0);
    const QString folder = row.value(1);
    const QString rank = row.value(5);
    const qint64 rank_value = db_int64(rank);
    // The guid changes on the local side because the old one belongs to the server's sheet, which
    // has to go on under it.
    const QString copy_guid = new_guid_text(true);
    const QString kept = use_content ? content : stored_content;
    // The heading and the fresh row name the time of the kept text: a given text is as of now, a
    // stored one as of its last update.
    const qint64 time = use_content ? datetime_to_unix(now_datetime()) : db_int64(row.value(4));
    const QString copy_content = QStringLiteral("%% ") + conflict_heading(time) + QStringLiteral("\n\n") + kept;

    // A savepoint can be opened inside a transaction the caller holds, where a second BEGIN would
    // fail. It also limits the damage: a failed copy undoes its own steps and leaves the caller's
    // earlier writes in place.
    if (!db_exec(m_db, QStringLiteral("SAVEPOINT ") + kSavepoint))
        return false;
    bool done = false;
    try {
        // The caret stays on the words it was on, below the heading.
        done = db_exec(m_db,
                       QStringLiteral("UPDATE sheets set guid = ?, need_sync_content = ?, content = ?, need_sync = ?, "
                                      "version = 0, version_content = 0, rank = ?, pos = CASE WHEN pos > 0 THEN pos "
                                      "+ ? ELSE pos END where guid = ?"),
                       {copy_guid,
                        sync_param(EkqSheetContentSync::Synced),
                        copy_content,
                        sync_param(EkqSheetSync::New),
                        int_text(rank_value + 1),
                        int_text(copy_content.size() - kept.size()),
                        original_sheet_guid},
                       true);
        // Deleted rows of the folder keep their rank and state: marking them
        // changed would bring them back.
        done = done && db_exec(m_db,
                               QStringLiteral("UPDATE sheets set rank = rank + 1, need_sync = ? WHERE folder = ? and "
                                              "rank >= ? and need_sync <> ? and ") +
                                   live_rows_sql<EkqSheetSync>(),
                               {sync_param(EkqSheetSync::Changed), folder, rank, sync_param(EkqSheetSync::New)});
        // New sheets are shifted by a statement of their own, because they must keep their state:
        // as Changed they would be sent as updates of a sheet the server does not have. Together
        // the two shifts free the old rank, so with rank 3 the rows at 3 and 4 move to 4 and 5.
        done = done && db_exec(m_db,
                               QStringLiteral("UPDATE sheets set rank = rank + 1 WHERE folder = ? and rank >= ? and "
                                              "need_sync = ?"),
                               {folder, rank, sync_param(EkqSheetSync::New)});
        // The fresh row is Synced with both versions 0, so it sends nothing and any server version
        // above 0 is newer. It needs the guid the first update released, and it carries neither
        // text nor flags; the merges add the flags themselves.
        done =
            done && db_exec(m_db,
                            QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, "
                                           "create_time, update_time, need_sync, version, need_sync_content, "
                                           "version_content, get_api_ver) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, ?)"),
                            {original_sheet_guid,
                             folder,
                             row.value(2),
                             rank,
                             row.value(6),
                             row.value(3),
                             int_text(time),
                             sync_param(EkqSheetSync::Synced),
                             sync_param(EkqSheetContentSync::ToDownload),
                             row.value(13)},
                            true);
        // A given text replaces the stored one in the copy; the stored one
        // stays in the history, which the copy receives too.
        if (done && use_content)
            keep_replaced_text(*this, original_sheet_guid, stored_content, db_int64(row.value(4)), content);
        // The copy receives its own entries of the history while the original keeps its own. Each
        // entry needs a new guid, which the statement builds from random bytes in the form of a
        // version 4 UUID. It runs after the snapshot above, so that one is copied as well.
        done = done &&
               db_exec(m_db,
                       QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, "
                                      "need_sync) SELECT lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-' "
                                      "|| '4' || substr(hex(randomblob(2)), 2) || '-' || substr('89AB', abs(random()) "
                                      "% 4 + 1, 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))), ?, "
                                      "content, word_count, update_time, need_sync FROM sheets_history WHERE "
                                      "sheet_guid = ?"),
                       {copy_guid, original_sheet_guid});
        // Only live relations are copied, marked Added so that they go up for the new sheet. The
        // original's relations stay with its guid, and a relation that would break a unique key is
        // skipped instead of failing the copy.
        done = done && db_exec(m_db,
                               QStringLiteral("INSERT OR IGNORE INTO sheet_tags (sheet_guid, tag_guid, create_time, "
                                              "need_sync) SELECT ?, tag_guid, create_time, ? FROM sheet_tags WHERE "
                                              "sheet_guid = ? and ") +
                                   live_rows_sql<EkqSheetTagSync>(),
                               {copy_guid, sync_param(EkqSheetTagSync::Added), original_sheet_guid});
        // Releasing ends the savepoint and keeps its changes. Inside a caller's transaction they
        // become final only with that transaction's commit.
        done = done && db_exec(m_db, QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
    } catch (...) {
        done = false;
    }
    if (!done) {
        // Rolling back to a savepoint undoes the work but leaves the savepoint open. The release
        // after it is what closes it; without it, the savepoint would remain on the connection.
        db_exec(m_db, QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
        db_exec(m_db, QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
        return false;
    }
    // The results are set only after all steps have succeeded, so a failure on the way leaves them
    // as empty as they were cleared at the start.
    conflict_guid = copy_guid;
    conflict_content = copy_content;
    return true;
}
