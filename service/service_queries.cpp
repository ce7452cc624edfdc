/*
 * Answers the service's reads with bound SQL over sheets, tags, sheet_tags and
 * service_search_text, and shapes the rows into JSON objects or lists of strings. Columns come
 * back as text, so numbers pass through number_of and times through ms_of before they enter an
 * object. Listings are paged by key: the caller hands the last row's position back as the cursor.
 * A cached title or body is read with read_search_projection and written with the two save
 * functions, whose statements check the sheet's present text as they insert. The functions share
 * no state but the live-row conditions built once below.
 */
#include "service/service_queries.h"

#include "library/database.h"
#include "library/service_tables.h"
#include "library/sheet.h"
#include "library/sheet_text.h"
#include "library/sync_state.h"

#include <algorithm>

namespace {

// Live rows, spelled out: the listing names a partial index on live sheets,
// which only a condition written like its own may use.
const QString kLiveSheet = live_rows_sql<EkqSheetSync>();
// These three carry a table alias, so they fit only statements that name sheet_tags st, sheets s
// and tags t.
const QString kLiveRelation = live_rows_sql<EkqSheetTagSync>(QStringLiteral("st.need_sync"));
const QString kLiveMemberSheet = live_rows_sql<EkqSheetSync>(QStringLiteral("s.need_sync"));
const QString kLiveMemberTag = live_rows_sql<EkqTagSync>(QStringLiteral("t.need_sync"));

// Reads whole numbers first, because a double is exact only up to 2^53. The fallback drops the
// fraction, so "1700000000.5" gives 1700000000; empty or non-numeric text gives 0.
int64_t number_of(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (ok)
        return value;
    const double real = text.toDouble(&ok);
    return ok ? int64_t(real) : 0;
}

// Stored seconds as milliseconds; 0 (unknown) when missing or not after
// 1970, which is where a time that was never known once ended up.
int64_t ms_of(const QString &seconds)
{
    const int64_t value = number_of(seconds);
    // "1700000000" becomes 1700000000000, while "-5", "0" and an empty column all become 0.
    return value > 0 ? value * 1000 : 0;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString decimal(int64_t value)
{
    return QString::number(value);
}

// "?,?,…" with one mark per value.
QString marks(qsizetype count)
{
    // A count of 3 gives "?,?,?". A count of 0 gives empty text, so callers rule out empty lists
    // before they build an IN clause.
    QString text;
    text.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        text += i ? QStringLiteral(",?") : QStringLiteral("?");
    return text;
}

} // namespace

std::optional<TkqJson> service_document_row(sqlite3 *db, const QString &id)
{
    // The length is tested inside the statement, so an overlong text is never copied out of the
    // database. NULL content also ends as ''. Column 9 holds the true length, by which a caller
    // tells an empty document (0) from one left out for its size.
    const TkqResults rows = service_query(
        db,
        QStringLiteral("SELECT guid,folder,CASE WHEN length(content)<=%1 THEN COALESCE(content,'') ELSE '' END,"
                       "create_time,update_time,need_sync_content,need_sync,version_content,rank,"
                       "COALESCE(length(content),0) FROM sheets WHERE guid=? AND %2")
            .arg(kServiceDocumentMaxLength)
            .arg(kLiveSheet),
        {id});
    if (rows.isEmpty())
        return std::nullopt;
    const TkqStringArray &r = rows.first();
    const auto content_state = sync_state<EkqSheetContentSync>(r[5]);
    return TkqJson{{"id", utf8(r[0])},
                   {"group_id", utf8(r[1])},
                   {"content", utf8(r[2])},
                   {"db_content", utf8(r[2])},
                   {"content_length", number_of(r[9])},
                   {"created_at", ms_of(r[3])},
                   {"updated_at", ms_of(r[4])},
                   {"ready", content_state != EkqSheetContentSync::ToDownload},
                   {"too_big", content_state == EkqSheetContentSync::TooBig},
                   {"need_sync", number_of(r[6])},
                   {"version_content", utf8(r[7])},
                   {"rank", number_of(r[8])}};
}

std::optional<TkqJson> service_document_brief(sqlite3 *db, const QString &id)
{
    // Leaves the content column out, so checking that a document exists and finding its folder
    // costs no text read.
    const TkqResults rows = service_query(
        db, QStringLiteral("SELECT guid,folder,need_sync_content FROM sheets WHERE guid=? AND ") + kLiveSheet, {id});
    if (rows.isEmpty())
        return std::nullopt;
    const TkqStringArray &r = rows.first();
    return TkqJson{{"id", utf8(r[0])},
                   {"group_id", utf8(r[1])},
                   {"ready", sync_state<EkqSheetContentSync>(r[2]) != EkqSheetContentSync::ToDownload}};
}

std::optional<TkqJson> service_document_prefix(sqlite3 *db, const QString &id)
{
    const TkqResults rows =
        service_query(db,
                      QStringLiteral("SELECT guid,folder,COALESCE(substr(content,1,%1),''),COALESCE(length(content),0),"
                                     "COALESCE(update_time,0),need_sync_content,COALESCE(create_time,0) FROM sheets "
                                     "WHERE guid=? AND %2")
                          .arg(kServiceDocumentPrefixLength)
                          .arg(kLiveSheet),
                      {id});
    if (rows.isEmpty())
        return std::nullopt;
    const TkqStringArray &r = rows.first();
    const QString &prefix = r[2];
    const int64_t length = number_of(r[3]);
    // A text of at most this length is complete in the prefix and needs no title check. It still
    // gets search_prefix true, so content_length is what tells whether more text follows.
    if (length > kServiceDocumentPrefixLength) {
        // A title on the prefix's last line may go on past it.
        const qint32 title_line = TkqSheet::get_title_line_of_sheet_content(prefix);
        if (title_line >= split_text_lines(prefix).size() - 1)
            return service_document_row(db, id);
    }
    const auto content_state = sync_state<EkqSheetContentSync>(r[5]);
    return TkqJson{{"id", utf8(r[0])},
                   {"group_id", utf8(r[1])},
                   {"content", utf8(prefix)},
                   {"db_content", utf8(prefix)},
                   {"content_length", length},
                   {"updated_at", ms_of(r[4])},
                   {"created_at", ms_of(r[6])},
                   {"ready", content_state != EkqSheetContentSync::ToDownload},
                   {"too_big", content_state == EkqSheetContentSync::TooBig},
                   {"search_prefix", true}};
}

TkqResults folder_window_page(sqlite3 *db, const QString &folder, bool has_cursor, int wanted, const QString &cursor_id,
                              int64_t cursor_time, bool cursor_time_missing)
{
    TkqResults result;
    // Must come before any query, since SQLite takes a negative LIMIT as no limit.
    if (wanted <= 0)
        return result;
    struct Step {
        const char *condition;
        TkqStringArray params;
    };
    // Each step is one stretch of the listing, in listing order, so appending their rows keeps the
    // whole result sorted. With a cursor at time 100, id "b", and 3 wanted, the first step takes
    // rows of time 100 with ids after "b"; if it finds one, the second asks for 2 older rows, and
    // the NULL times are read only if places are still left.
    QList<Step> steps;
    if (!has_cursor) {
        // One step is enough here: SQLite sorts NULL lowest, so the descending order already puts
        // missing times last.
        steps.append({"", {folder}});
    } else if (cursor_time_missing) {
        // The cursor is already in the last stretch, where only the id orders rows. The flag is
        // needed because the listing shows a missing time as 0, just like a stored 0.
        steps.append({"AND update_time IS NULL AND guid>?", {folder, cursor_id}});
    } else {
        const QString time = decimal(cursor_time);
        steps.append({"AND update_time=? AND guid>?", {folder, time, cursor_id}});
        steps.append({"AND update_time<?", {folder, time}});
        // Needs its own step, as a comparison with NULL is never true and the step before skips
        // these rows.
        steps.append({"AND update_time IS NULL", {folder}});
    }
    for (const Step &step : steps) {
        const qsizetype missing = wanted - result.size();
        if (missing <= 0)
            break;
        // INDEXED BY makes SQLite refuse the statement when the index can't serve it, so a change
        // to the condition here has to agree with the index definition.
        result.append(service_query(
            db,
            QStringLiteral("SELECT guid,folder,update_time IS NULL,COALESCE(update_time,0),need_sync_content,"
                           "COALESCE(create_time,0) FROM sheets INDEXED BY service_search_folder_listing WHERE "
                           "%1 AND folder=? %2 ORDER BY update_time DESC,guid LIMIT %3")
                .arg(kLiveSheet)
                .arg(QLatin1String(step.condition))
                .arg(missing),
            step.params));
    }
    return result;
}

TkqSearchProjection read_search_projection(sqlite3 *db, const QString &id, bool title_only)
{
    // The cast to BLOB makes length count bytes instead of characters, the same measure
    // save_search_projection applies. A NULL or oversized body gives has_body false with the title
    // still found; a cached empty body gives has_body true. Asking for the title alone always
    // reports no body, even if one is cached.
    const QString sql =
        title_only
            ? QStringLiteral("SELECT title,0,'' FROM service_search_text WHERE sheet_guid=?")
            : QStringLiteral("SELECT title,body IS NOT NULL AND length(CAST(body AS BLOB))<=%1,CASE WHEN "
                             "length(CAST(body AS BLOB))<=%1 THEN body END FROM service_search_text WHERE sheet_guid=?")
                  .arg(kServiceSearchBodyMaxBytes);
    const TkqResults rows = service_query(db, sql, {id});
    TkqSearchProjection projection;
    if (rows.isEmpty())
        return projection;
    const TkqStringArray &r = rows.first();
    projection.found = true;
    projection.title = r[0];
    projection.has_body = r[1] == QLatin1String("1");
    if (projection.has_body)
        projection.body = r[2];
    return projection;
}

void save_projection_title(sqlite3 *db, const QString &id, const QString &prefix, const QString &title,
                           int64_t content_length)
{
    // Check and insert are one statement: if the sheet is gone, no longer live or changed in
    // prefix or length, the SELECT yields no row and nothing is cached. OR IGNORE leaves an
    // existing entry alone, so a title never wipes out a cached body. The CAST is needed because
    // the length is passed as text, and length() gives a number that would not equal it.
    db_exec(db,
            QStringLiteral(
                "INSERT OR IGNORE INTO service_search_text(sheet_guid,title) SELECT guid,? FROM sheets WHERE "
                "guid=? AND substr(content,1,%1)=? AND length(content)=CAST(? AS INTEGER) AND %2")
                .arg(kServiceDocumentPrefixLength)
                .arg(kLiveSheet),
            {title, id, prefix, decimal(content_length)});
}

void save_search_projection(sqlite3 *db, const QString &id, const QString &content, bool with_body, const QString &body,
                            const QString &title)
{
    // Measured in UTF-8 bytes: 3,000,000 characters of three bytes each make 9,000,000, over the
    // limit, so only the title is offered below. A full entry replaces an earlier one; the title
    // alone gives way to it.
    if (with_body && body.toUtf8().size() <= kServiceSearchBodyMaxBytes) {
        db_exec(db,
                QStringLiteral("INSERT OR REPLACE INTO service_search_text(sheet_guid,title,body) SELECT guid,?,? FROM "
                               "sheets WHERE guid=? AND content=? AND ") +
                    kLiveSheet,
                {title, body, id, content});
        return;
    }
    db_exec(db,
            QStringLiteral(
                "INSERT OR IGNORE INTO service_search_text(sheet_guid,title) SELECT guid,? FROM sheets WHERE "
                "guid=? AND content=? AND ") +
                kLiveSheet,
            {title, id, content});
}

QHash<QString, QString> document_folders(sqlite3 *db, const QStringList &ids)
{
    QHash<QString, QString> folders;
    TkqStringArray wanted;
    for (const QString &id : ids)
        if (is_service_id(id))
            wanted.append(id);
    // Bound, never pasted; in slices well under the engine's parameter cap.
    constexpr qsizetype kSlice = 500;
    // 1200 ids make slices of 500, 500 and 200. With no valid id the loop does not run. Ids of
    // missing or dead sheets get no entry, so callers must look a key up before relying on its
    // folder.
    for (qsizetype at = 0; at < wanted.size(); at += kSlice) {
        const TkqStringArray slice = wanted.mid(at, kSlice);
        for (const TkqStringArray &row :
             service_query(db,
                           QStringLiteral("SELECT guid,folder FROM sheets WHERE %1 AND guid IN (%2)")
                               .arg(kLiveSheet, marks(slice.size())),
                           slice))
            folders.insert(row[0], row[1]);
    }
    return folders;
}

TkqResults tag_page(sqlite3 *db, int limit, int64_t first_row_id)
{
    // The first row id is included, so the next page starts at the last id plus one. Deleted tags
    // are returned too, and a NULL need_sync reads as Deleted; the caller has to filter on that
    // column.
    return service_query(db,
                         QStringLiteral("SELECT id,COALESCE(guid,''),COALESCE(title,''),COALESCE(color,''),"
                                        "COALESCE(need_sync,?) FROM tags WHERE id>=? ORDER BY id LIMIT ?"),
                         {sync_param(EkqTagSync::Deleted), decimal(first_row_id), decimal(std::min(limit, 50))});
}

TkqResults tag_member_page(sqlite3 *db, const QString &tag_id, const QString &sheet_id, int64_t cursor_row_id,
                           int limit)
{
    // Dead relations and missing sheets stay in the page with an empty folder instead of being
    // filtered out. The limit thus counts relations read, and the cursor moves on even through a
    // page of dead ones. Unlike in tag_page, the cursor row itself is excluded.
    QString sql = QStringLiteral("SELECT st.id,COALESCE(st.sheet_guid,''),COALESCE(CASE WHEN %1 AND %2 THEN s.folder "
                                 "END,'') FROM sheet_tags st INDEXED BY idx_sheet_tags_tag LEFT JOIN sheets s ON "
                                 "s.guid=st.sheet_guid WHERE "
                                 "st.tag_guid=? AND st.id>? ")
                      .arg(kLiveRelation, kLiveMemberSheet);
    // The order follows the question marks: tag, cursor, the optional sheet, then the limit.
    TkqStringArray params = {tag_id, decimal(cursor_row_id)};
    if (!sheet_id.isEmpty()) {
        sql += QStringLiteral("AND st.sheet_guid=? ");
        params.append(sheet_id);
    }
    sql += QStringLiteral("ORDER BY st.id LIMIT ?");
    params.append(decimal(std::min(limit, 200)));
    return service_query(db, sql, params);
}

TkqResults tag_members(sqlite3 *db, const QStringList &tag_ids)
{
    // No ids would give an empty IN list. More than 20 give the same empty result as tags without
    // relations, so a caller has to keep to the bound itself.
    if (tag_ids.isEmpty() || tag_ids.size() > 20)
        return {};
    // The LIMIT sits in the inner query, so it bounds the relations scanned before the join, dead
    // ones included. The inner query has to pass need_sync on, because the live condition reads it
    // as st.need_sync. The LEFT JOIN keeps relations whose tag row is missing.
    return service_query(
        db,
        QStringLiteral("SELECT st.tag_guid,COALESCE(st.sheet_guid,''),CASE WHEN %3 AND %4 "
                       "THEN 1 ELSE 0 END FROM (SELECT tag_guid,sheet_guid,need_sync FROM sheet_tags INDEXED BY "
                       "idx_sheet_tags_tag WHERE tag_guid IN (%1) LIMIT %2) st LEFT JOIN tags t ON t.guid=st.tag_guid")
            .arg(marks(tag_ids.size()))
            .arg(5001)
            .arg(kLiveRelation, kLiveMemberTag),
        TkqStringArray(tag_ids));
}

QStringList document_tags_among(sqlite3 *db, const QString &sheet_id, const QStringList &tag_ids)
{
    QStringList found;
    if (tag_ids.isEmpty() || tag_ids.size() > 50)
        return found;
    // The sheet id goes first because its mark stands before those of the IN list.
    TkqStringArray params = {sheet_id};
    params.append(tag_ids);
    // Here the join is an inner one, so a relation without a tag row drops out. No order is asked
    // for, so the result need not follow that of tag_ids.
    for (const TkqStringArray &row :
         service_query(db,
                       QStringLiteral("SELECT st.tag_guid FROM sheet_tags st JOIN tags t ON t.guid=st.tag_guid WHERE "
                                      "st.sheet_guid=? AND st.tag_guid IN (%1) AND %2 AND %3")
                           .arg(marks(tag_ids.size()), kLiveRelation, kLiveMemberTag),
                       params))
        found.append(row[0]);
    return found;
}
