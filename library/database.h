#pragma once
// The one local library database: a keyed SQLite file in the data folder,
// reached from any thread through db(). Every method holds m_cs for its
// whole run; a transaction holds it from begin to end.

#include "core/arrays.h"
#include "core/date_time.h"
#include "library/sqlite/sql_statement.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QRect;
class TkqGroup;
struct sqlite3;

// Prepares, binds the params as text 1..n and returns every row as column
// texts (NULL as ''). Raises EkqDatabaseError when the statement cannot be
// prepared or bound, and also when a step fails, so a failed write is never
// taken for success.
TkqResults db_query(sqlite3 *db, const QString &sql, const TkqStringArray &params = {});

// Prepares, binds and steps once: true when the step completed and, with
// check_changes, changed at least one row. Never raises.
bool db_exec(sqlite3 *db, const QString &sql, const TkqStringArray &params = {}, bool check_changes = false);

// The raw-connection access the local service runs its statements through.
class TkqServiceDBAction {
public:
    virtual ~TkqServiceDBAction() = default;
    virtual void Invoke(sqlite3 *db) = 0;
};

class TkqDB {
public:
    // Opens (creating and migrating) the database file in the data folder.
    TkqDB();
    ~TkqDB();
    TkqDB(const TkqDB &) = delete;
    TkqDB &operator=(const TkqDB &) = delete;

    // The data folder followed by "nivra.db".
    static QString database_file_path();

    bool working() const { return m_db != nullptr; }

    void begin_transaction();
    void end_transaction();

    void save_info(const QString &key, const QString &value);
    void save_info(const QString &key, const char *value) { save_info(key, QString::fromUtf8(value)); }
    void save_info(const QString &key, bool value);
    void save_info(const QString &key, int value);
    void save_info(const QString &key, int64_t value);
    void save_info(const QString &key, TDateTime value);
    void save_info(const QString &key, const QRect &value);

    QString load_info(const QString &key);
    QString load_info_def(const QString &key, const QString &def_val);
    int load_info_int(const QString &key);
    int load_info_int(const QString &key, int def_val);
    int64_t load_info_int64(const QString &key);
    int64_t load_info_int64(const QString &key, int64_t def_val);
    bool load_info_bool(const QString &key);
    bool load_info_bool(const QString &key, bool def_val);
    TDateTime load_info_datetime(const QString &key);

    // A server date-time text, "yyyy-mm-dd" optionally followed by a blank
    // and "hh:nn:ss" (and ":z" milliseconds), as a local date-time; 0 when
    // it does not parse.
    TDateTime str_to_date(const QString &str) const;

    // ---- Sheet sync records and merges (sheet_sync.cpp) ----
    // The records travel in the server's key vocabulary; dates are local
    // "yyyy-mm-dd hh:nn:ss:z" texts (the time left out at midnight).
    QString date_to_str(TDateTime value) const;

    // What must go up.
    TkqDictArray get_unsynced_new_sheets();
    TkqDictArray get_unsynced_modified_sheets();
    // At most 500 sheets whose metadata changed, guide sheets and the
    // excluded guids left out.
    TkqDictArray get_unsynced_updated_sheet(const TkqStringArray *excluded);
    TkqStringArray get_unsynced_deleted_sheets();
    int get_unsynced_modified_or_toobig_sheets_count();
    // Sheets whose text must be downloaded: the open sheet, or else the
    // open folder (newest first), comes first.
    TkqStringArray get_unsynced_need_content_sheets(const QString &prefer_group, const QString &prefer_sheet);
    TkqDictArray get_all_local_sheets_and_version();
    bool has_unsynced_need_content();
    bool has_uploading_sheets();
    // One sheet marked for a fresh fetch; '' when none.
    QString get_reset_sheet();

    // Upload states: each changes the row only from the state it expects.
    void uploading_sheet(const QString &sheet_guid);
    void uploading_sheet_succ(const QString &sheet_guid);
    void uploading_sheet_failed(const QString &sheet_guid);
    void reset_uploading_sheets();
    void make_sheet_as_newly_create(const QString &sheet_guid);
    // Drops the pending metadata of the sheets and marks them for a fresh
    // fetch; true when the list was not empty.
    bool reset_sheets(const TkqStringArray &sheet_guids);

    // A local change of the sheet or its tags waits for upload; also true
    // for '' and when the check fails.
    bool has_pending_changes(const QString &sheet_guid);

    // Merges. Each is true when anything changed.
    bool sync_sheets(const TkqDictArray &server_data, const TkqDictArray &deleted_sheets, bool preserve_pending);
    bool sync_sheets_for_fullcheck(const TkqDictArray &server_data, const TkqDictArray &deleted_sheets,
                                   bool preserve_pending);
    bool sync_sheet(const TkqDict &server_data);
    // The answer to a text upload; synced_md5 is md5_hex of the text sent.
    // True when the stored text version changed.
    bool sync_sheet_content(const TkqDict &server_data, const QString &synced_md5, bool &need_refresh);
    bool update_version_for_updated_sheets(const TkqDictArray &server_data, const TkqDictArray &requested_sheets,
                                           bool &tag_relations_changed);

    // Conflict copies: the stored text (or the given one) becomes a new
    // sheet and the sheet's server text is fetched again. Each runs in a
    // transaction of its own (joining one already open); true when
    // committed.
    bool process_conflict(const QString &original_sheet_guid);
    bool process_conflict(const QString &original_sheet_guid, const QString &content);
    bool process_conflict(const QString &original_sheet_guid, const QString &content, QString &conflict_guid,
                          QString &conflict_content);
    // The copy itself, inside the caller's lock and transaction.
    bool preserve_sheet_conflict(const QString &original_sheet_guid, const QString &content, bool use_content,
                                 QString &conflict_guid, QString &conflict_content);
    // ---- end of sheet sync records and merges ----

    void vacuum();
    // Deletes the whole library of the signed-in account.
    void clear();
    // Runs the action on the open connection under the lock; raises
    // std::runtime_error "Database unavailable" when the database is closed.
    void with_service_db(TkqServiceDBAction &action);
    void with_service_db(const std::function<void(sqlite3 *)> &action);

    // ---- Folder storage (groups table) ----
    // need_sync: 2 new, 1 changed, 0 as on the server, -1 deleted, -2 deleted
    // by emptying the Trash; rows below 0 are invisible to the library.
    QString new_group(const QString &title, const QString &icon, const QString &parent, int rank, int sort_type);
    // Clears results; live folders ordered by parent, rank descending, id.
    int load_groups(std::vector<std::unique_ptr<TkqGroup>> &results);
    // The change rule: a synchronised row becomes changed, a new or deleted
    // one keeps its state; a key without a row changes nothing.
    void update_group_title(const QString &guid, const QString &title);
    void update_group_icon(const QString &guid, const QString &icon);
    void update_group_sort_type(const QString &guid, int sort_type);
    void update_group_rank(const QString &guid, int rank);
    void update_group_parent(const QString &guid, const QString &new_parent, int new_rank,
                             const QString &original_parent, int original_rank);
    // Tree state only, never uploaded.
    void update_group_expanded(const QString &guid, bool expanded);
    void update_group_selected(const QString &guid, bool selected);
    void update_group_cur_sheet(const QString &guid, const QString &sheet_guid);
    // Deselects every folder, tag and virtual node but Tavlo.
    void deselect_all_groups();
    int get_group_sort_type(const QString &guid);
    QString get_group_cur_sheet(const QString &guid);
    // The highest usn of the table; -1 when it is empty.
    int get_groups_version();
    int get_locked_groups(TkqStringArray &results);
    void get_all_direct_children_group_guids(const QString &root_guid, TkqStringArray &results);
    // Appends every live descendant, depth first, each before its own.
    void get_all_children_group_guids(const QString &root_guid, TkqStringArray &results);
    // Clears results; the folders inside the Trash at any depth.
    int get_all_trashed_group_guids(TkqStringArray &results);
    // Folders and sheets never uploaded go at once, the others wait for the
    // server (-1); the Trash is selected and expanded afterwards.
    void mark_delete_groups(const TkqStringArray &group_guids);
    // After the server confirmed: removes the rows waiting for it, then
    // compacts the file.
    void real_delete_groups(bool for_empty_trash);
    void repair_folder_icons();
    // Moves the sheets of the folder ranked above the threshold down by
    // inc_rank.
    void pre_process_ranks_of_group(const QString &group_guid, int rank_threadhold, int inc_rank);
    // Merges the server's complete folder list; response_groups (or null)
    // are the records just uploaded. True when a row was written.
    bool sync_groups(const TkqDictArray &server_data, const TkqDictArray *response_groups, bool preserve_pending);
    TkqDictArray get_need_sync_new_groups();
    TkqDictArray get_need_sync_updated_groups();
    TkqStringArray get_need_sync_deleted_groups();
    // ---- end of folder storage ----

    // The lock every method takes; exposed for the Parts of the library that
    // add their own methods in other files.
    std::recursive_mutex &lock() { return m_cs; }
    sqlite3 *connection() const { return m_db; }

private:
    void open();
    void open_keyed(const QString &path);
    void build_schema();
    int column_count(const QString &table);

    sqlite3 *m_db = nullptr;
    std::recursive_mutex m_cs;
};

// The process's database, created and opened on first use.
TkqDB &db();
// Frees the process's database (shut-down, and between tests).
void free_db();

// The pass phrase that keys the database file: a setting
// ("database/pass_phrase" in the user's nivra.conf) with the built-in default.
QByteArray database_pass_phrase();
