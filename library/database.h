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
#include <optional>
#include <vector>

class QRect;
class TkqGroup;
template <typename T> class QSet;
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

    // ---- Tag storage (tags table) ----
    // need_sync: 2 new, 1 changed (dirty_fields: 1 title, 2 colour, 4 rank;
    // 0 counts as all three), 0 as on the server, -1 deleted. Live tags
    // (need_sync >= 0) are ordered by rank, create_time, guid.
    // Live tags: "guid", "title", "color", "rank", "usn", "create_time".
    TkqDictArray load_tags();
    // The title is clean and the colour valid; the new tag comes last. The
    // new guid, or an empty text when anything failed (nothing is kept).
    QString new_tag(const QString &title, const QString &color);
    void update_tag_title(const QString &guid, const QString &title);
    void update_tag_color(const QString &guid, const QString &color);
    void update_tag_rank(const QString &guid, int rank);
    void mark_delete_tags(const TkqStringArray &tag_guids);
    void real_delete_tags(const TkqStringArray &tag_guids);
    // Every sheet carrying from_guid carries to_guid afterwards; from_guid
    // is then deleted.
    void merge_tag(const QString &from_guid, const QString &to_guid);
    TkqDictArray get_need_sync_new_tags();
    // One changed field per record: title, else colour, else rank.
    TkqDictArray get_need_sync_updated_tags();
    TkqDictArray get_need_sync_deleted_tags();
    // The tag order record while a rank change waits; nothing otherwise.
    std::optional<TkqDict> get_need_sync_tag_order();
    bool has_pending_new_tags();
    bool has_pending_tag_changes();
    // Merges a full download; true when tags or relations changed.
    bool sync_tags(const TkqDictArray &server_tags, const TkqDictArray &deleted_tags);
    // The answer to an uploaded new or changed tag; fields changed during
    // the upload stay marked.
    bool sync_tag(const TkqDict &server_tag, const TkqDict &requested_tag);
    bool sync_tag_order(const TkqDict *server_order, const TkqDict *requested_order);
    void cancel_tag_update(const QString &guid, const TkqDict &requested_tag);
    void update_tag_usn(const QString &guid, int usn);
    void update_tag_order_usn(int usn);
    // Once per database: the local order goes up when the server has none.
    void prepare_tag_order_sync(bool has_server_order_usn, int order_usn);
    void clear_tags();
    // Makes the next folder-and-sheet sync fetch the tag's sheets again.
    void lower_sheet_versions_of_tag(const QString &guid);
    // ---- end of tag storage ----

    // ---- Sheet-tag relations (sheet_tags table) ----
    // need_sync: 0 synchronised, 2 added here, -1 removed here. A sheet's
    // tags are its active relations (need_sync >= 0) to live tags, in id
    // order.
    void add_tag_to_sheet(const QString &tag_guid, const QString &sheet_guid);
    void remove_tag_from_sheet(const QString &tag_guid, const QString &sheet_guid);
    void remove_sheet_tags_for_sheet(const QString &sheet_guid);
    TkqStringArray get_tag_guids_of_sheet(const QString &sheet_guid);
    // Active relations, also those whose tag row is missing.
    int get_tag_relation_count_of_sheet(const QString &sheet_guid);
    // Sheet guid -> its tags, read 50 sheets at a time (the lock is taken per
    // batch); sheets without tags get no entry. False, with the map emptied,
    // when a read failed.
    bool get_tag_guids_of_sheets(const TkqStringArray &sheet_guids, QHash<QString, TkqStringArray> &tags);
    bool sheets_have_tag_relations(const TkqStringArray &sheet_guids);
    // Live sheets carrying the tag outside the Trash and outside the given
    // locked folders (and their sub-folders).
    int get_sheet_count_of_tag(const QString &tag_guid, const TkqStringArray &locked_groups);
    // The upload record ("local_id", "usn", "tag_local_ids") of one sheet
    // whose only waiting change is its tags; nothing when there is none.
    std::optional<TkqDict> get_need_sync_sheet_tags();
    // The server's answer for one sheet's tags; true when relations changed.
    bool sync_sheet_tags_from_article(const TkqDict &server_article);
    bool reconcile_sheet_tags(const QString &sheet_guid, const QString &server_tag_local_ids);
    // A JSON array of guids or, failing that, a comma list; quotes around a
    // value are dropped, empty values and repeats skipped.
    static TkqStringArray parse_tag_id_list(const QString &text);
    // Applies the server's tag list of one sheet: confirms, removes and adds
    // relations and takes the server's order. True when the sheet's tags
    // changed.
    bool apply_sheet_tag_ids(const QString &sheet_guid, const TkqStringArray &ids);
    void clear_sheets();
    // ---- end of sheet-tag relations ----

    // The lock every method takes; exposed for the Parts of the library that
    // add their own methods in other files.
    std::recursive_mutex &lock() { return m_cs; }
    sqlite3 *connection() const { return m_db; }

private:
    // Folders whose sheets the tag counts and lists leave out: the Trash,
    // everything in it, and the locked folders with their sub-folders.
    QSet<QString> excluded_tag_folders(const TkqStringArray &locked_groups);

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

// ---- Tag storage helpers ----
// The key under which two titles name the same tag: white space collapsed,
// lower case.
QString tag_title_key(const QString &title);
// The compact JSON array of the texts ("[]" when empty).
QString string_array_to_json_text(const TkqStringArray &array);

// ---- Sheet-tag relation helpers ----
// A guide sheet as the tags see it: a guid beginning "introduction" in any
// letter case, or one of the guide guids exactly. Such sheets never carry
// tags.
bool is_tag_free_guide_sheet(const QString &guid);
