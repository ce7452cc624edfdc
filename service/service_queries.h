#pragma once
// The service's reads of the library: documents in the shapes the tools
// answer with, the keyset-paged window of a folder's documents that the
// search walks, the cache of search text, the folders of a set of
// documents, and bounded scans of tags and their relations. Callers hold the
// database lock (inside TkqDB::with_service_db), on the main thread or the
// search thread. Reads raise "storage_failed" (500); the cache writes never
// raise, since the cache is only an aid.
//
// "Live" means need_sync is not below 0. Sheet times are stored in seconds;
// the document objects give them in milliseconds.

#include "core/arrays.h"
#include "service/service_access.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <cstdint>
#include <optional>

struct sqlite3;

// Longest text a document object carries; longer ones come back empty with
// their true length.
inline constexpr int kServiceDocumentMaxLength = 2097152;
// How much of a long document the search reads first.
inline constexpr int kServiceDocumentPrefixLength = 4096;
// Largest cached body, in UTF-8 bytes.
inline constexpr int kServiceSearchBodyMaxBytes = 8388608;

// {"id", "group_id", "content", "db_content", "content_length", "created_at",
// "updated_at", "ready", "too_big", "need_sync", "version_content", "rank"}
// of a live sheet.
std::optional<TkqJson> service_document_row(sqlite3 *db, const QString &id);
// {"id", "group_id", "ready"} of a live sheet.
std::optional<TkqJson> service_document_brief(sqlite3 *db, const QString &id);
// The first 4096 units of a live sheet as {"id", "group_id", "content",
// "db_content", "content_length", "updated_at", "created_at", "ready",
// "too_big", "search_prefix": true}; the whole row instead when the prefix
// might cut the title line.
std::optional<TkqJson> service_document_prefix(sqlite3 *db, const QString &id);

// The next live documents of a folder, newest first (no time last), ties
// by id; after the cursor document when there is one. Rows: id, folder,
// time missing ("1"/"0"), update time in seconds ("0" when missing),
// need_sync_content, create time.
TkqResults folder_window_page(sqlite3 *db, const QString &folder, bool has_cursor, int wanted, const QString &cursor_id,
                              int64_t cursor_time, bool cursor_time_missing);

struct TkqSearchProjection {
    bool found = false;
    bool has_body = false;
    QString title;
    QString body;
};
TkqSearchProjection read_search_projection(sqlite3 *db, const QString &id, bool title_only);
// Caches the title while the document still starts with the prefix and has
// that length.
void save_projection_title(sqlite3 *db, const QString &id, const QString &prefix, const QString &title,
                           int64_t content_length);
// Caches title and body (or the title alone) while the document still holds
// exactly that content.
void save_search_projection(sqlite3 *db, const QString &id, const QString &content, bool with_body, const QString &body,
                            const QString &title);

// Sheet id -> folder id of the live sheets among the ids; ids that are not
// service ids are skipped.
QHash<QString, QString> document_folders(sqlite3 *db, const QStringList &ids);

// Tags from a row id on, at most 50: id, guid, title, colour, need_sync.
TkqResults tag_page(sqlite3 *db, int limit, int64_t first_row_id);
// A tag's relations after a row id, at most 200 (of one sheet when given):
// row id, sheet id, and the sheet's folder while relation and sheet are
// live, else ''.
TkqResults tag_member_page(sqlite3 *db, const QString &tag_id, const QString &sheet_id, int64_t cursor_row_id,
                           int limit);
// Relations of 1 to 20 tags, at most 5001 rows (more than 5000 means too
// many): tag id, sheet id, "1" while relation and tag are live.
TkqResults tag_members(sqlite3 *db, const QStringList &tag_ids);
// Which of 1 to 50 tags the sheet carries, relation and tag live.
QStringList document_tags_among(sqlite3 *db, const QString &sheet_id, const QStringList &tag_ids);
