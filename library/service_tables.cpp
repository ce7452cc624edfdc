/*
 * Sets up the service's own tables beside the library's and provides the statement helpers and the
 * clock that work with them. Much of the upkeep is left to triggers on groups and sheets, so it
 * happens whichever code changes those rows: group generations are renewed and revoked, and search
 * texts and history batches that no longer match their sheet are dropped. The helpers report
 * failed statements as EkqServiceError, while the setup throws EkqDatabaseError.
 */
#include "library/service_tables.h"

#include "core/sqlite/sql_statement.h"
#include "library/service_error.h"
#include "library/sync_state.h"

#include <QtCore/QDateTime>

#include <mutex>
#include <string>

#include <sqlite3.h>

namespace {

// The message is copied before it is freed, since SQLite allocates it and the throw would
// otherwise leak it.
void exec_or_throw(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string message = err ? err : "unknown error";
        sqlite3_free(err);
        throw EkqDatabaseError("Cannot create the service tables: " + message);
    }
}

// The group itself and everything below it. UNION drops guids already found, so the walk ends even
// if parent links form a circle.
const char *const kSubtreeOld =
    "(WITH RECURSIVE tree(guid) AS (SELECT OLD.guid UNION SELECT g.guid FROM groups g JOIN tree t ON "
    "g.parent_folder=t.guid) SELECT guid FROM tree)";
const char *const kSubtreeNew =
    "(WITH RECURSIVE tree(guid) AS (SELECT NEW.guid UNION SELECT g.guid FROM groups g JOIN tree t ON "
    "g.parent_folder=t.guid) SELECT guid FROM tree)";
// Trigger and index texts cannot take bound values: the states in them are
// spelled from their enums.
const std::string kGroupLiveFloor = std::to_string(to_int(live_floor<EkqGroupSync>()));
const std::string kSheetLiveFloor = std::to_string(to_int(live_floor<EkqSheetSync>()));
// Used behind EXISTS: climbs from the new row through its parents and yields a row if one of them
// is '1' or '2', lies directly in either, or has a state below the live floor. A group inside P,
// where P's parent_folder is '1', is therefore caught through P. It is built from kGroupLiveFloor
// at startup and must stay defined after it.
const std::string kOutOfLibrary =
    "(WITH RECURSIVE ancestors(guid,parent_folder,need_sync) AS (SELECT "
    "NEW.guid,NEW.parent_folder,NEW.need_sync "
    "UNION SELECT g.guid,g.parent_folder,g.need_sync FROM groups g JOIN ancestors a ON "
    "g.guid=a.parent_folder) "
    "SELECT 1 FROM ancestors WHERE guid IN('1','2') OR parent_folder IN('1','2') OR need_sync<" +
    kGroupLiveFloor + ")";

// SQLite has no "IF NOT EXISTS" for added columns, so the caller asks here first. Position 1 of a
// table_info row is the column's name.
bool history_has_protected_column(sqlite3 *db)
{
    SqlStatement stmt(db, "PRAGMA table_info(sheets_history)", {});
    TkqResults rows;
    if (stmt.read_rows(rows) != SQLITE_DONE)
        throw EkqDatabaseError("Cannot read the history table's columns: " + stmt.error());
    for (const TkqStringArray &row : rows)
        if (row.value(1) == QLatin1String("service_protected"))
            return true;
    return false;
}

} // namespace

// Can run again on a database that is already set up, but needs groups, sheets and sheets_history
// to exist. "IF NOT EXISTS" keeps an index or trigger of the same name with its old text, so a
// changed definition, or a changed live floor within it, takes effect only after the old one is
// dropped or under a new name.
void create_service_tables(sqlite3 *db)
{
    exec_or_throw(db,
                  "CREATE TABLE IF NOT EXISTS service_group_generations(guid PRIMARY KEY, generation TEXT, "
                  "revoked INTEGER DEFAULT 0)");
    // The primary key allows one recorded result for each request id of a grant.
    exec_or_throw(db,
                  "CREATE TABLE IF NOT EXISTS service_writes(grant_id, request_id, fingerprint, result, "
                  "operation, sheet_guid, timestamp INTEGER, PRIMARY KEY(grant_id, request_id))");
    exec_or_throw(db,
                  "CREATE TABLE IF NOT EXISTS service_events(id INTEGER PRIMARY KEY, account_id, grant_id, "
                  "kind, amount INTEGER, document_id, timestamp INTEGER)");
    exec_or_throw(db,
                  "CREATE INDEX IF NOT EXISTS idx_service_events ON service_events(account_id, kind, "
                  "timestamp)");
    // The day's pruning before every write request would otherwise read
    // every event.
    exec_or_throw(db, "CREATE INDEX IF NOT EXISTS idx_service_events_time ON service_events(timestamp)");
    exec_or_throw(db,
                  "CREATE TABLE IF NOT EXISTS service_write_safety(account_id, grant_id, batch_after INTEGER "
                  "DEFAULT 0, pause_id DEFAULT '', affected INTEGER DEFAULT 0, PRIMARY KEY(account_id, "
                  "grant_id))");
    exec_or_throw(db,
                  "CREATE TABLE IF NOT EXISTS service_connection_usage(account_id, grant_id, first_used "
                  "INTEGER, last_used INTEGER, PRIMARY KEY(account_id, grant_id))");
    exec_or_throw(db,
                  "CREATE TABLE IF NOT EXISTS service_activity(id INTEGER PRIMARY KEY, account_id, grant_id, "
                  "grant_name, operation, document_id, history_id, timestamp INTEGER, detail TEXT)");
    exec_or_throw(db,
                  "CREATE INDEX IF NOT EXISTS idx_service_activity ON service_activity(account_id, grant_id, "
                  "id)");
    if (!history_has_protected_column(db))
        exec_or_throw(db, "ALTER TABLE sheets_history ADD COLUMN service_protected INTEGER DEFAULT 0");
    // Gives a generation to groups that were there before the insert trigger. Those that have one
    // keep it, along with their revoked mark.
    exec_or_throw(db,
                  "INSERT OR IGNORE INTO service_group_generations(guid,generation) SELECT "
                  "guid,lower(hex(randomblob(16))) FROM groups");
    // '0' gets its generation here, whether or not groups has a row for it.
    exec_or_throw(db,
                  "INSERT OR IGNORE INTO service_group_generations(guid,generation) "
                  "VALUES('0',lower(hex(randomblob(16))))");

    // Runs before the deletion, while the links down from the group can still be followed. None of
    // the three group triggers sets revoked back to 0.
    const std::string deleted =
        std::string("CREATE TRIGGER IF NOT EXISTS service_group_deleted BEFORE DELETE ON groups BEGIN UPDATE "
                    "service_group_generations SET generation=lower(hex(randomblob(16))),revoked=1 WHERE guid IN ") +
        kSubtreeOld + "; END";
    // A guid that had a generation before keeps that row, revoked or not. The second statement
    // covers the whole subtree because children may have been stored before their parent.
    const std::string inserted =
        std::string("CREATE TRIGGER IF NOT EXISTS service_group_inserted AFTER INSERT ON groups BEGIN INSERT OR "
                    "IGNORE INTO service_group_generations(guid,generation) "
                    "VALUES(NEW.guid,lower(hex(randomblob(16))));UPDATE service_group_generations SET "
                    "generation=lower(hex(randomblob(16))),revoked=1 WHERE guid IN ") +
        kSubtreeNew + " AND EXISTS " + kOutOfLibrary + "; END";
    // "UPDATE OF" also fires when a column is set to the value it had, hence the comparison, and
    // "IS NOT" treats NULL as a value. Moves that stay within the library leave the generation
    // alone.
    const std::string moved =
        std::string("CREATE TRIGGER IF NOT EXISTS service_group_moved AFTER UPDATE OF parent_folder,need_sync ON "
                    "groups WHEN (NEW.parent_folder IS NOT OLD.parent_folder OR NEW.need_sync IS NOT "
                    "OLD.need_sync) AND EXISTS ") +
        kOutOfLibrary + " BEGIN " +
        "UPDATE service_group_generations SET generation=lower(hex(randomblob(16))),revoked=1 WHERE guid IN " +
        kSubtreeOld + "; END";
    exec_or_throw(db, deleted.c_str());
    exec_or_throw(db, inserted.c_str());
    exec_or_throw(db, moved.c_str());

    exec_or_throw(db,
                  "CREATE TRIGGER IF NOT EXISTS service_sheet_deleted AFTER DELETE ON sheets BEGIN DELETE FROM "
                  "sheets_history WHERE sheet_guid=OLD.guid; END");
    // Holds text derived from sheets. The triggers below only remove rows, so a missing row means
    // that the text has to be made again.
    exec_or_throw(db,
                  "CREATE TABLE IF NOT EXISTS service_search_text(sheet_guid TEXT PRIMARY KEY, title TEXT NOT "
                  "NULL, body TEXT)");
    // Also covers a sheet replaced by "INSERT OR REPLACE", for which SQLite runs delete triggers
    // only when recursive triggers are on.
    exec_or_throw(db,
                  "CREATE TRIGGER IF NOT EXISTS service_search_insert AFTER INSERT ON sheets BEGIN DELETE FROM "
                  "service_search_text WHERE sheet_guid=NEW.guid; END");
    // Changes to other columns, such as the folder, keep the text. A changed guid clears both
    // names, as either could have a row.
    exec_or_throw(db,
                  "CREATE TRIGGER IF NOT EXISTS service_search_update AFTER UPDATE OF content,guid ON sheets "
                  "WHEN NEW.content IS NOT OLD.content OR NEW.guid IS NOT OLD.guid BEGIN DELETE FROM "
                  "service_search_text WHERE sheet_guid=OLD.guid OR sheet_guid=NEW.guid; END");
    exec_or_throw(db,
                  "CREATE TRIGGER IF NOT EXISTS service_search_delete AFTER DELETE ON sheets BEGIN DELETE FROM "
                  "service_search_text WHERE sheet_guid=OLD.guid; END");
    // The listing reads only these columns: with all of them in the index no row of the sheets table, whose
    // content comes first and spills onto enciphered overflow pages, is read.
    exec_or_throw(db, "DROP INDEX IF EXISTS service_search_folder_window");
    // SQLite uses a partial index only for queries whose own condition implies this one, so the
    // listing must ask for need_sync at or above the same floor.
    exec_or_throw(db,
                  ("CREATE INDEX IF NOT EXISTS service_search_folder_listing ON sheets(folder, update_time DESC, "
                   "guid, need_sync_content, create_time, need_sync) WHERE need_sync>=" +
                   kSheetLiveFloor)
                      .c_str());
    // At most one batch per sheet. A batch row that is to outlast a content change must be written
    // after it, because the update trigger below removes the sheet's row.
    exec_or_throw(db,
                  "CREATE TABLE IF NOT EXISTS service_history_batches(sheet_guid TEXT PRIMARY KEY, account_id "
                  "TEXT NOT NULL, grant_id TEXT NOT NULL, history_id TEXT NOT NULL, started_at INTEGER NOT "
                  "NULL, anchor_id TEXT NOT NULL DEFAULT '')");
    exec_or_throw(db,
                  "CREATE TRIGGER IF NOT EXISTS service_history_batch_insert AFTER INSERT ON sheets BEGIN "
                  "DELETE FROM service_history_batches WHERE sheet_guid=NEW.guid; END");
    exec_or_throw(db,
                  "CREATE TRIGGER IF NOT EXISTS service_history_batch_update AFTER UPDATE OF content,guid ON "
                  "sheets WHEN NEW.content IS NOT OLD.content OR NEW.guid IS NOT OLD.guid BEGIN DELETE FROM "
                  "service_history_batches WHERE sheet_guid=OLD.guid; END");
    exec_or_throw(db,
                  "CREATE TRIGGER IF NOT EXISTS service_history_batch_delete AFTER DELETE ON sheets BEGIN "
                  "DELETE FROM service_history_batches WHERE sheet_guid=OLD.guid; END");
}

// The group generations are kept. Each table is emptied by its own statement, so only a
// transaction around the call makes it all or nothing.
void clear_service_tables(sqlite3 *db)
{
    static const char *const tables[] = {"service_writes",
                                         "service_history_batches",
                                         "service_search_text",
                                         "service_events",
                                         "service_write_safety",
                                         "service_connection_usage",
                                         "service_activity"};
    // Table names cannot be bound as values; these come from the fixed list above.
    for (const char *table : tables)
        service_execute(db, QStringLiteral("DELETE FROM ") + QLatin1String(table));
}

// For statements without result rows: the first step must finish the statement, and one that
// yields a row counts as failed.
void service_execute(sqlite3 *db, const QString &sql, const TkqStringArray &params)
{
    SqlStatement stmt(db, sql, params);
    if (stmt.step() != SQLITE_DONE)
        throw EkqServiceError("save_failed", 500);
}

// Whatever goes wrong, in preparing or in reading, reaches the caller as "storage_failed"; no
// partial rows are returned.
TkqResults service_query(sqlite3 *db, const QString &sql, const TkqStringArray &params)
{
    try {
        SqlStatement stmt(db, sql, params);
        TkqResults rows;
        rows.reserve(4);
        if (stmt.read_rows(rows) != SQLITE_DONE)
            throw EkqServiceError("storage_failed", 500);
        return rows;
    } catch (const EkqServiceError &) {
        // Keeps the error raised above from being wrapped again by the general handler.
        throw;
    } catch (...) {
        throw EkqServiceError("storage_failed", 500);
    }
}

namespace {
std::mutex service_clock_mutex;
// Empty means the system time.
std::function<int64_t()> service_clock;
} // namespace

int64_t service_now_ms()
{
    {
        std::lock_guard lock(service_clock_mutex);
        // Called with the mutex held, so a clock set here must not itself ask for the service time
        // or set another clock; the mutex cannot be locked twice by one thread.
        if (service_clock)
            return service_clock();
    }
    return QDateTime::currentMSecsSinceEpoch();
}

int64_t service_now()
{
    const int64_t ms = service_now_ms();
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1
    // gives -1, -1000 gives -1 and -1001 gives -2.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// An empty function brings back the system time. The mutex lets this be called while other threads
// read the clock.
void set_service_clock(std::function<int64_t()> clock)
{
    std::lock_guard lock(service_clock_mutex);
    service_clock = std::move(clock);
}
