#pragma once
// The one local library database: a keyed SQLite file in the data folder,
// reached from any thread through db(). Every method holds m_cs for its
// whole run; a transaction holds it from begin to end.

#include "core/arrays.h"
#include "core/date_time.h"
#include "core/info_store.h"
#include "library/sheet.h"
#include "library/sqlite/sql_statement.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <mutex>

class QRect;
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

class TkqDB : public TkqInfoStore {
public:
    // Opens (creating and migrating) the database file in the data folder,
    // and becomes the info store of the settings (core/info_store.h).
    TkqDB();
    ~TkqDB() override;
    TkqDB(const TkqDB &) = delete;
    TkqDB &operator=(const TkqDB &) = delete;

    // The data folder followed by "nivra.db".
    static QString database_file_path();

    bool working() const { return m_db != nullptr; }

    void begin_transaction();
    void end_transaction();

    void save_info(const QString &key, const QString &value) override;
    void save_info(const QString &key, const char *value) { save_info(key, QString::fromUtf8(value)); }
    void save_info(const QString &key, bool value) override;
    void save_info(const QString &key, int value) override;
    void save_info(const QString &key, int64_t value);
    void save_info(const QString &key, TDateTime value);
    void save_info(const QString &key, const QRect &value);

    QString load_info(const QString &key) override;
    QString load_info_def(const QString &key, const QString &def_val) override;
    int load_info_int(const QString &key);
    int load_info_int(const QString &key, int def_val) override;
    int64_t load_info_int64(const QString &key);
    int64_t load_info_int64(const QString &key, int64_t def_val);
    bool load_info_bool(const QString &key);
    bool load_info_bool(const QString &key, bool def_val) override;
    TDateTime load_info_datetime(const QString &key);

    // A server date-time text, "yyyy-mm-dd" optionally followed by a blank
    // and "hh:nn:ss" (and ":z" milliseconds), as a local date-time; 0 when
    // it does not parse.
    TDateTime str_to_date(const QString &str) const;

    void vacuum();
    // Deletes the whole library of the signed-in account.
    void clear();
    // Runs the action on the open connection under the lock; raises
    // std::runtime_error "Database unavailable" when the database is closed.
    void with_service_db(TkqServiceDBAction &action);
    void with_service_db(const std::function<void(sqlite3 *)> &action);

    // Folder storage.
    void repair_folder_icons();
    // Clears the selection of every folder and virtual node (Tavlo's stays).
    void deselect_all_groups();
    // Appends every live folder under root_guid, each followed at once by its
    // own descendants.
    void get_all_children_group_guids(const QString &root_guid, TkqStringArray &results);
    // The folders inside the Trash, at any depth; returns their count.
    int get_all_trashed_group_guids(TkqStringArray &results);

    // ---- Sheet storage (library/sheet_storage.cpp) ----
    // Sheet rows with need_sync below 0 are deleted and invisible to every
    // list, count and lookup here unless a method says otherwise.

    // Inserts a new sheet at the given rank with the given Unix times;
    // returns its guid, or '' when nothing was inserted.
    QString new_sheet_with_group(const QString &group_guid, int rank, const QString &content, bool fav,
                                 int64_t create_time, int64_t update_time);
    // Inserts a new sheet right after ref_sheet (whose rank is prefer_rank)
    // or, without use_prefer_rank, at the top of the folder; in one
    // transaction. Returns its guid, or '' when anything failed.
    QString new_sheet_with_group(const QString &group_guid, bool use_prefer_rank, int prefer_rank,
                                 const QString &ref_sheet, const QString &content, bool fav);

    // Appends the live sheets of the folder in the folder's order
    // (sort_type 1 text, 2 modified, 3 created, otherwise rank); returns how
    // many were appended.
    int load_sheets_of_group(const QString &group_guid, int sort_type, bool sort_pin, TkqSheetList &results);
    // The sheets of the virtual lists (all, favourites, search): everything
    // outside the Trash and the locked folders (locked_groups may be null),
    // newest first.
    int load_all_sheets(bool fav_only, bool including_guide, bool sort_pin, const TkqStringArray *locked_groups,
                        TkqSheetList &results, const QString &keyword, const QString &including_sheet);
    TkqSheetPtr get_single_sheet(const QString &sheet_guid);
    // Sheets without their text, looked up 50 guids at a time; false (and an
    // empty dictionary) when a lookup failed.
    bool get_sheets_without_content(const TkqStringArray &sheet_guids, TkqSheetDict &sheets);
    // Sheet guid -> folder guid, looked up like get_sheets_without_content.
    bool get_sheet_folders(const TkqStringArray &sheet_guids, TkqDict &folders);
    // The stored text in any state; '' without a row.
    QString get_content_of_sheet(const QString &sheet_guid);
    // Every stored text (all states) and, when asked, every snapshot's text.
    int load_all_contents(bool including_history, TkqStringArray &contents);
    // The text version of the live sheet, -1 when there is none.
    int sheet_exists(const QString &sheet_guid);
    // 0 when there is no row.
    int get_sheet_get_api_ver(const QString &sheet_guid);
    int get_sheets_count(bool including_guide, bool including_trash);
    int get_sheets_count_of_group(const QString &group_guid);
    // Live sheets lie directly in the Trash.
    bool has_trashed_sheets();
    // The snapshots, newest first, preceded with add_current by an entry for
    // the current text; empty for a sheet without snapshots.
    int get_sheet_history(const QString &sheet_guid, QList<PTkqSheetHistory> &results, bool add_current);

    // Saves the editor's text and keeps the replaced text as a snapshot when
    // need_history_snapshot says so; in one transaction. True when the text
    // became a conflict copy instead (its guid and text come back);
    // write_succeeded tells whether the save was committed.
    bool update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                              int scroll_pos, bool &write_succeeded, QString &conflict_guid,
                              QString &conflict_content);
    bool update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                              int scroll_pos, bool &write_succeeded);
    bool update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                              int scroll_pos);
    void update_sheet_fav(const QString &sheet_guid, bool fav);
    void update_sheet_pin(const QString &sheet_guid, bool pin);
    void update_sheet_rank(const QString &sheet_guid, int rank);
    void update_sheet_pos(const QString &sheet_guid, int pos, int scroll_pos);
    void update_sheet_used_ai(const QString &sheet_guid);
    // Moves the sheet to the top of the folder, remembering where it came
    // from (to the Trash and back).
    bool update_sheet_group(const QString &sheet_guid, const QString &group_guid, const QString &original_group,
                            int original_rank);
    // Moves the sheet into the folder at the rank; the live sheets from that
    // rank on move down one.
    bool update_sheet_group(const QString &sheet_guid, const QString &group_guid, int rank);
    // Moves the sheets to the top of the folder in the given order; true when
    // at least one changed folder.
    bool update_sheets_group(const TkqStringArray &sheet_guids, const QString &group_guid);
    // The server refused the text as too big.
    void sheet_toobig(const QString &sheet_guid);

    // Deletes for the user: never-uploaded sheets go at once, the others wait
    // for the server in state -3.
    void mark_delete_sheets(const TkqStringArray &sheet_guids);
    // Removes the rows once the server confirmed; in one transaction.
    void real_delete_sheets(const TkqStringArray &sheet_guids);
    void empty_trash(bool select_to_trash);
    // Recursive folder-tree deletions behind empty_trash and the deletion of
    // folders; the caller holds the lock and a transaction.
    void purge_group_tree(const QString &group_guid);
    void mark_delete_group_tree(const QString &group_guid);

    // ---- Sheet sync records (library/sheet_conflict.cpp) ----
    // Turns the sheet's row into a conflict copy holding content (with
    // use_content, dated now) or its stored text, and re-creates the
    // original empty, waiting for its server text. Runs inside the caller's
    // lock and transaction, under a savepoint of its own.
    bool preserve_sheet_conflict(const QString &original_sheet_guid, const QString &content, bool use_content,
                                 QString &new_guid, QString &new_content);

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
