#pragma once
// The one local library database: a keyed SQLite file in the data folder,
// reached from any thread through db(). Every method holds m_cs for its
// whole run; a transaction holds it from begin to end.

#include "core/arrays.h"
#include "core/date_time.h"
#include "core/info_store.h"
#include "library/db_lock.h"
#include "library/sheet.h"
#include "library/publishing_account.h"
#include "core/sqlite/sql_statement.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QRect;
class SqlWalCheckpointer;
class TkqExternalFolder;
class TkqGroup;
template <typename T>
class QSet;
struct sqlite3;
enum class EkqSheetSync : int;

// Prepares, binds the params as text 1..n and returns every row as column
// texts (NULL as ''). Raises EkqDatabaseError when the statement cannot be
// prepared or bound, and also when a step fails, so a failed write is never
// taken for success.
TkqResults db_query(sqlite3 *db, const QString &sql, const TkqStringArray &params = {});

// Prepares, binds and steps once: true when the step completed and, with
// check_changes, changed at least one row. Never raises.
bool db_exec(sqlite3 *db, const QString &sql, const TkqStringArray &params = {}, bool check_changes = false);

// What a sheet listing reads of each text: all of it, or its start
// (TkqSheet::kListedTextChars characters) with more read when a use needs it.
enum class TkqListedText { Whole, Start };

// The raw-connection access the local service runs its statements through.
class TkqServiceDBAction
{
public:
    virtual ~TkqServiceDBAction() = default;
    virtual void Invoke(sqlite3 *db) = 0;
};

class TkqDB : public TkqInfoStore
{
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
    // The same text as Unix seconds; none when it does not parse or names
    // no time after 1970, which is what an absent time once became.
    std::optional<qint64> server_seconds(const QString &str) const;

    // ---- Sheet sync records and merges (sheet_sync.cpp) ----
    // The records travel in the server's key vocabulary; dates are local
    // "yyyy-mm-dd hh:nn:ss:z" texts (the time left out at midnight).
    QString date_to_str(TDateTime value) const;

    // What must go up.
    TkqDictArray get_unsynced_new_sheets();
    // Texts edited here, of sheets the server has confirmed.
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
    // Light tests of what waits for upload, each as the matching list
    // above selects it (for the uploading indicator and shut-down).
    bool has_unsynced_new_sheets();
    bool has_unsynced_updated_sheets();
    bool has_need_upload_attachments();
    // Every local change of the library that the server has not received
    // yet, by kind; what an account switch would throw away.
    struct PendingChanges {
        int new_sheets = 0;
        // Edited texts, and texts too big for the server.
        int edited_texts = 0;
        // Changed metadata, deletions waiting for the server, sheets being
        // uploaded.
        int sheet_metadata = 0;
        // Tags, their order and sheet-tag relations.
        int tag_changes = 0;
        int folder_changes = 0;
        int attachments = 0;
        int total() const
        {
            return new_sheets + edited_texts + sheet_metadata + tag_changes + folder_changes + attachments;
        }
    };
    PendingChanges count_pending_changes();
    // One sheet marked for a fresh fetch; '' when none.
    QString get_reset_sheet();

    // Upload states: each changes the row only from the state it expects.
    void uploading_sheet(const QString &sheet_guid);
    void uploading_sheet_succ(const QString &sheet_guid);
    void uploading_sheet_failed(const QString &sheet_guid);
    void reset_uploading_sheets();
    // Only a sheet as on the server or changed here becomes new.
    void make_sheet_as_newly_create(const QString &sheet_guid);
    // Drops the pending metadata of the sheets and marks them for a fresh
    // fetch; true when the list was not empty.
    bool reset_sheets(const TkqStringArray &sheet_guids);

    // A local change of the sheet or its tags waits for upload; also true
    // for '' and when the check fails.
    bool has_pending_changes(const QString &sheet_guid);
    std::optional<QString> merge_target(const std::shared_ptr<TkqDict> &record, bool preserve_pending);

    // Merges. Each is true when anything changed.
    bool sync_sheets(const TkqDictArray &server_data, const TkqDictArray &deleted_sheets, bool preserve_pending);
    bool sync_sheets_for_fullcheck(const TkqDictArray &server_data, const TkqDictArray &deleted_sheets,
                                   bool preserve_pending);
    bool sync_sheet(const TkqDict &server_data);
    // The answer to a text upload; sent_content is the text that went up
    // (kept beside the wire's md5_hex, which cannot tell non-ASCII texts of
    // one length apart). True when the stored text version changed.
    bool sync_sheet_content(const TkqDict &server_data, const QString &sent_content, bool &need_refresh);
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
    // Before a sheet found gone on the server is deleted: a text edited
    // here and not yet uploaded, or uploaded since the last pull began,
    // becomes a conflict copy (a new sheet); true when one was made.
    bool keep_unsynced_text_before_delete(const QString &sheet_guid);
    // Texts uploaded from here that no pull has yet seen standing: the
    // computer erasing a sheet checks its text first, and an upload landing
    // between that check and the erase is known only here. A pull reads the
    // mark before it asks the server, and once it succeeds confirms what
    // was uploaded before the mark.
    quint64 upload_mark();
    void confirm_uploads(quint64 mark);
    // The sheets waiting for their erase to go up in the given state (by
    // Empty Trash, one by one, or with their folder), as this computer last
    // had them: "local_id", "usn", "content_usn", "directory_local_id".
    TkqDictArray get_erasing_sheets(EkqSheetSync state);
    // Takes back the erase of sheets another computer wrote into: each is
    // live again, out of the Trash (where it came from when that folder is
    // live, else the Inbox), its move to go up. Answers their titles by
    // where they went, as the writer is told.
    // cloud_records: the cloud's record of each, whose versions it takes.
    struct KeptSheets {
        TkqStringArray in_folder;
        TkqStringArray in_inbox;
    };
    KeptSheets keep_erasing_sheets(const QHash<QString, TkqDict> &cloud_records);
    // Where a sheet put back out of the Trash goes: the folder it came from
    // when that is live and not in the Trash, else the Inbox.
    QString put_back_folder(const QString &original_folder);
    // The folder of a live sheet; '' when there is none.
    QString live_sheet_folder(const QString &sheet_guid);
    // Whether any row, live or waiting for its erase, has the guid.
    bool sheet_row_exists(const QString &sheet_guid);
    // Sheets a pull erased because another computer erased them; take
    // answers whether the sheet was one and forgets it.
    void note_erased_elsewhere(const QString &sheet_guid);
    bool take_erased_elsewhere(const QString &sheet_guid);
    // The words of an open sheet erased on another computer: the conflict
    // copy the pull made of its saved text, brought up to content, or else,
    // when content holds words the cloud never had (modified), a new sheet
    // in folder. Puts the caret at pos in the copy's text and answers the
    // copy's guid and text ('' when no copy is needed).
    QString keep_erased_sheet_text(const QString &saved, const QString &content, bool modified, const QString &folder,
                                   int pos, QString &copy_content);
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
    // need_sync holds an EkqGroupSync (library/sync_state.h); deleted rows
    // are invisible to the library.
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
    // server (Deleted); the Trash is selected and expanded afterwards.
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
    // Live sheets whose folder has no row (the server's list dropped it
    // while the server kept the sheets, or never knew the folder) go to the
    // Inbox, as a new sheet whose folder the server does not know does; the
    // move goes up as a change. True when a sheet moved.
    bool move_orphaned_sheets_to_inbox();
    // The server refused a folder batch as stale: the pending folders take
    // its versions and keep their changes.
    void take_server_group_versions(const TkqDictArray &server_groups);
    TkqDictArray get_need_sync_new_groups();
    TkqDictArray get_need_sync_updated_groups();
    TkqStringArray get_need_sync_deleted_groups();
    // ---- end of folder storage ----

    // ---- Local folders (external_folders table, external_folder_storage.cpp) ----
    // Keys are absolute paths with a trailing "/" in their own case; a
    // folder's rows below it are those whose key begins with its key.
    // Adds the folder (selected and expanded as given; ranks 11, 12, ... for
    // folders the user adds, 0 for those a scan finds) or, when it is known,
    // sets its flags. False when the path is no existing folder.
    bool new_external_folder(const QString &root_folder, bool selected, bool expanded, bool by_user);
    // Clears list; every root in rank order, each followed by the folders
    // below it in key order.
    void load_external_folders(std::vector<std::unique_ptr<TkqExternalFolder>> &list);
    // Removes the folder and every folder below it.
    bool remove_external_folder(const QString &folder_key);
    QString get_external_folder_realpath(const QString &folder_key);
    // The root folder (as stored) of the local folders that hold the path;
    // '' when no local folder holds it.
    QString get_external_root_of(const QString &path);
    int get_external_folder_sort_type(const QString &folder_key);
    bool get_external_folder_info(const QString &folder_key, QString &realpath, QString &cur_sheet, int &sort_type);
    void deselect_all_external_folders();
    void update_external_folder_expanded(const QString &folder_key, bool expanded);
    void update_external_folder_selected(const QString &folder_key, bool selected);
    void update_external_folder_sort_type(const QString &folder_key, int sort_type);
    void update_external_folder_cur_sheet(const QString &folder_key, const QString &sheet_key);
    // The folder and the folders below it move to new_path; their last
    // selected files follow. The new key.
    QString update_external_folder_path(const QString &folder_key, const QString &new_path);
    // ---- end of local folders ----

    // ---- Tag storage (tags table) ----
    // need_sync holds an EkqTagSync (library/sync_state.h); dirty_fields of
    // a changed tag: 1 title, 2 colour, 4 rank, 0 counting as all three.
    // Live tags are ordered by rank, create_time, guid.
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
    // Kept in memory (read from the tags once, set by new_tag, counted again
    // by every call that uploads, merges or removes tags), so the sync checks
    // on the main thread never wait for the database while a download
    // writes.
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
    // need_sync holds an EkqSheetTagSync (library/sync_state.h). A sheet's
    // tags are its active (live) relations to live tags, in id order.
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
    // The same for every tag at once, by tag guid; tags without sheets are
    // absent.
    QHash<QString, int> get_sheet_counts_of_tags(const TkqStringArray &locked_groups);
    // Appends the live sheets carrying any of the tags, left out as for the
    // count, then sorts the whole list: pinned first (with sort_pin), then
    // newest change, then newest creation. Returns the list's count.
    int load_sheets_with_tags(const TkqStringArray &tag_guids, const TkqStringArray &locked_groups,
                              TkqSheetList &results, bool sort_pin, TkqListedText text = TkqListedText::Whole);
    // The upload record ("local_id", "usn", "tag_local_ids") of one sheet
    // whose only waiting change is its tags; nothing when there is none.
    std::optional<TkqDict> get_need_sync_sheet_tags();
    // The server's answer for one sheet's tags; true when relations changed.
    bool sync_sheet_tags_from_article(const TkqDict &server_article);
    // A whole server sheet record after the server refused a tag upload:
    // only its tags while the sheet's own changes wait for upload, else all
    // of it.
    bool sync_sheet_from_tag_conflict(const TkqDict &server_article);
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

    // ---- Publishing accounts (publishing_accounts table) ----
    // Passwords are stored enciphered under this installation's own key.
    // The texts must not hold a TAB or a line break (they would break the
    // sync text): such an account is refused, 0 or false.
    int add_publishing_account(const QString &account_type, const QString &url, const QString &title,
                               const QString &username, const QString &password, bool comment_open);
    bool update_publishing_account(const QString &uid, const QString &account_type, const QString &url,
                                   const QString &title, const QString &username, const QString &password,
                                   bool comment_open);
    bool update_publishing_account_categories(const QString &uid, const QString &categories);
    bool update_publishing_account_selected_categories(const QString &uid, const QString &selected_categories);
    bool update_publishing_account_tags(const QString &uid, const QString &tags);
    bool remove_publishing_account(const QString &uid);
    // Replaces the list's records (the caller guards the list) by one per
    // account, in id order; returns their count.
    int load_publishing_accounts(TkqPublishingAccountList &list);
    void clear_publishing_accounts();
    // One line per account (type, url, title, user name, password, comment
    // flag, uid, TAB-separated), lines joined by LF; a single LF when there
    // are none.
    QString get_publishing_accounts_sync();
    // Applies such a text (an empty one changes nothing); true when an
    // account was added, changed or removed.
    bool set_publishing_accounts_sync(const QString &sync_string);
    // ---- end of publishing accounts ----

    // ---- Server notices (messages table, server_notices.cpp) ----
    // Stores a notice the server sent to the desktop program ("system"
    // "win", a non-empty "_id") unless one with that id is stored already;
    // true when a row was added. A notice already stored keeps its shown
    // flag.
    bool message_add(const TkqDict &msg);
    // The notice to show now: aimed past the running program's build, not
    // yet shown or shown every time, newest first. Its content, with its
    // format ("url" or "text") and id; '' (and '' outputs) when none is due.
    QString message_get(QString &format, QString &msg_id);
    // The same for the given program build number; nothing is due for an
    // empty build number.
    QString message_get(const QString &program_build, QString &format, QString &msg_id);
    void message_shown(const QString &msg_id);
    // ---- end of server notices ----

    // ---- Sheet storage (library/sheet_storage.cpp) ----
    // need_sync holds an EkqSheetSync, need_sync_content an
    // EkqSheetContentSync (library/sync_state.h). Deleted rows are invisible
    // to every list, count and lookup here unless a method says otherwise.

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
    int load_sheets_of_group(const QString &group_guid, int sort_type, bool sort_pin, TkqSheetList &results,
                             TkqListedText text = TkqListedText::Whole);
    // The sheets of the virtual lists (all, favourites, search): everything
    // outside the Trash and the locked folders (locked_groups may be null),
    // newest first.
    int load_all_sheets(bool fav_only, bool including_guide, bool sort_pin, const TkqStringArray *locked_groups,
                        TkqSheetList &results, const QString &keyword, const QString &including_sheet,
                        TkqListedText text = TkqListedText::Whole);
    TkqSheetPtr get_single_sheet(const QString &sheet_guid);
    // Sheets without their text, looked up 50 guids at a time; false (and an
    // empty dictionary) when a lookup failed.
    bool get_sheets_without_content(const TkqStringArray &sheet_guids, TkqSheetDict &sheets);
    // Sheet guid -> folder guid, looked up like get_sheets_without_content.
    bool get_sheet_folders(const TkqStringArray &sheet_guids, TkqDict &folders);
    // The stored text in any state; '' without a row.
    QString get_content_of_sheet(const QString &sheet_guid);
    // The row's text as stored (UTF-8); none when the row is missing. The
    // lock is held only while it is copied, not while a caller converts it.
    std::optional<QByteArray> get_content_bytes_of_sheet(const QString &sheet_guid);
    // The first max_chars characters of the stored text, as a listing cuts
    // it (cut: the text goes on); none without a row. Raises the database
    // error.
    std::optional<QString> get_content_start_of_sheet(const QString &sheet_guid, qsizetype max_chars, bool &cut);
    // Every stored text (all states) and, when asked, every snapshot's text.
    int load_all_contents(bool including_history, TkqStringArray &contents);
    // The text version of the live sheet, -1 when there is none.
    int sheet_exists(const QString &sheet_guid);
    // What tells a live sheet's stored text changed, read without the text:
    // its update time (Unix seconds; the creation time where none is stored,
    // as a loaded sheet has it) and text version. None when there is no such
    // sheet.
    struct SheetStamp {
        int64_t update_time = 0;
        int version = 0;
    };
    std::optional<SheetStamp> get_sheet_stamp(const QString &sheet_guid);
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
                              int scroll_pos, bool &write_succeeded, QString &conflict_guid, QString &conflict_content);
    // The same for an edit made on base_content, the stored text the edit
    // grew from. When a download has stored another text since, the edit
    // becomes a conflict copy and the sheet keeps the downloaded text. With
    // no base the stored text is simply replaced.
    bool update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                              int scroll_pos, bool &write_succeeded, QString &conflict_guid, QString &conflict_content,
                              const std::optional<QString> &base_content);
    bool update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                              int scroll_pos, bool &write_succeeded);
    bool update_sheet_content(const QString &sheet_guid, const QString &content, TDateTime update_time, int pos,
                              int scroll_pos);
    // Keeps the replaced text (saved at previous_time) as a snapshot when
    // need_history_snapshot says so for the text replacing it at new_time;
    // the newest 200 snapshots stay. Used by every step that replaces a
    // stored text.
    void keep_history_snapshot(const QString &sheet_guid, const QString &previous_content, int64_t previous_time,
                               const QString &new_content, int64_t new_time);
    // Keeps the text as a snapshot whatever the snapshot rule says, unless
    // the newest snapshot already holds it or it is too short to be kept: a
    // restore replaces the text with one the user chose, and what it
    // replaces must stay within reach.
    void keep_restore_point(const QString &sheet_guid, const QString &content, int64_t content_time);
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
    // for the server as EkqSheetSync::Deleted.
    void mark_delete_sheets(const TkqStringArray &sheet_guids);
    // Removes the rows once the server confirmed; in one transaction.
    void real_delete_sheets(const TkqStringArray &sheet_guids);
    void empty_trash(bool select_to_trash);
    // Recursive folder-tree deletions behind empty_trash and the deletion of
    // folders; the caller holds the lock and a transaction.
    void purge_group_tree(const QString &group_guid);
    void mark_delete_group_tree(const QString &group_guid);
    // ---- end of sheet storage ----

    // ---- Attachments (attachments table, attachment_storage.cpp) ----
    // need_sync holds an EkqAttachmentSync (library/sync_state.h).
    // A new row waits for upload; any other but a given-up one is marked
    // again. Always true.
    bool add_attachment(const QString &key, const QString &original_filename);
    // A file known only by its key is to be downloaded; false for a row
    // given up, which stays so.
    bool add_remote_attchment(const QString &key, const QString &original_filename);
    void uploaded_attachment(const QString &key);
    void error_attachment(const QString &key);
    // Counts a failed download: true while it is tried again (fewer than
    // four failures), false when the row is given up.
    bool download_attachment_failed(const QString &key);
    // An upload whose local file is gone becomes a download; true when the
    // row was waiting for upload.
    bool recover_missing_attachment(const QString &key);
    void real_delete_attachment(const QString &key);
    // A row exists and is deleted or given up.
    bool query_attachment_invalid(const QString &key);
    // Clears the list, then the keys waiting for upload; returns the count.
    int get_all_need_upload_attachments(TkqStringArray &keys);
    QString get_need_upload_attachment();
    QString get_need_delete_attachment();
    // Hands out one key to download, marking it as running; '' when none.
    QString get_need_download_attachment();
    void clear_attachments();
    // ---- end of attachments ----

    // ---- AI requests and chats (ai and ai_chat tables, ai_storage.cpp) ----
    // need_sync of a request holds an EkqAiSync (library/sync_state.h).
    // Times are Unix seconds.
    // The AI assistant calls the request and chat methods below from the
    // main thread, so they report a database failure (db_errors.h) rather
    // than raise: a write is then undone and answers false, a read answers
    // as for no row. The sync jobs' own methods (uploads, downloads, results,
    // deletion on the server) raise, for their error handling.
    // False, with nothing written, for an empty key or message list.
    bool add_ai_request(const QString &key, const QString &ai_type, const QString &messages);
    // A request met in a sheet but not stored here: its result is fetched.
    bool add_existing_ai_request(const QString &key);
    // "type", "messages", "key", "downloaded" and "not_exists"; false when
    // there is no row.
    bool get_ai_request(const QString &key, TkqDict &req);
    // One request waiting for upload that failed fewer than five times.
    QString get_need_upload_ai();
    void uploaded_ai(const QString &key);
    // Counts a failed upload; true while it may be tried again.
    bool error_upload_ai(const QString &key);
    // A request uploaded at least min_sec_diff seconds ago waits for its
    // result.
    bool has_need_download_ai(int min_sec_diff);
    void got_ai_result(const QString &key, const TkqDictArray &messages);
    // Stores fetched results (post-processed by the AI assistant before the
    // transaction begins) and expires the requests older than ten minutes
    // that the server lists neither as results nor in its queue. Always
    // true.
    bool got_ai_results(const TkqDictArray &results, const TkqDictArray &queue, TkqStringArray &updated,
                        TkqStringArray &not_exists);
    void delete_ai(const QString &key);
    QString get_need_delete_ai();
    void real_delete_ai(const QString &key);

    bool get_aichat_for_sheet(const QString &sheet_guid, QString &messages_str, QString &ai_key);
    bool save_aichat_for_sheet(const QString &sheet_guid, const QString &messages_str);
    bool save_aichat_aikey_for_sheet(const QString &sheet_guid, const QString &ai_key);
    // The sheet whose chat waits for the request; '' when none.
    QString aikey_for_sheet(const QString &ai_key);
    void clear_aichat_aikey(const QString &ai_key);
    // Empties the chat; the row stays.
    void clear_chat_for_sheet(const QString &sheet_guid);
    // ---- end of AI requests and chats ----

    // The lock every method takes; exposed for the Parts of the library that
    // add their own methods in other files.
    TkqDBLock &lock() { return m_cs; }
    sqlite3 *connection() const { return m_db; }

    // The key the publishing passwords are enciphered under.
    static QString publishing_password_key();

private:
    // Folders whose sheets the tag counts and lists leave out: the Trash,
    // everything in it, and the locked folders with their sub-folders.
    QSet<QString> excluded_tag_folders(const TkqStringArray &locked_groups);
    void open();
    void open_keyed(const QString &path);
    // Opens m_db afresh with the key; false, with the reason in error, when
    // the key does not read it.
    bool open_with_key(const QString &path, const QByteArray &key, std::string &error);
    void share_with_readers();
    void build_schema();
    int column_count(const QString &table);

    // Counts the new tags again; m_cs is held or taken.
    void recount_pending_new_tags();

    sqlite3 *m_db = nullptr;
    std::unique_ptr<SqlWalCheckpointer> m_checkpointer;
    TkqDBLock m_cs;
    // Whether tags made here wait for their upload: -1 not read yet, 0, 1.
    std::atomic<int> m_pending_new_tags{-1};
    // Under m_cs.
    TkqStringArray m_erased_elsewhere;
    QHash<QString, quint64> m_unconfirmed_uploads;
    quint64 m_upload_count = 0;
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
