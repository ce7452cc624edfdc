#pragma once
// The model behind the sheet list pane: which folder-tree nodes are
// selected, which sheets they show and in which order, which sheets are
// selected, which one is open in the editor, and which sheets the global
// search selected instead. The list loads on a worker; a result that a newer
// request has overtaken is dropped. Unsaved edits are carried across reloads.
// Views hear of every change through the message hub. It owns the sheet
// objects it lists.
//
// Main thread, except where an operation says otherwise.

#include "core/arrays.h"
#include "library/sheet.h"
#include "library/sheet_list_link.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <memory>

class TkqGroup;

// Sort type codes of a folder's list.
inline constexpr int kSortByRank = 0;
inline constexpr int kSortByText = 1;
inline constexpr int kSortByUpdateTime = 2;
inline constexpr int kSortByCreateTime = 3;

// Whether a comes before b in a list of the sort type; with pins_shown the
// pinned sheets come first.
bool sheet_sorts_before(const TkqSheet &a, const TkqSheet &b, int sort_type, bool pins_shown);
// Sorts the list in place by the sort type.
void sort_sheet_list(TkqSheetList &list, int sort_type, bool pins_shown);

class TkqSheets : public IkqSheetListLink
{
public:
    TkqSheets();
    // Saves what is pending (save_all_for_close) and keeps the text of any
    // sheet that still cannot be saved in a recovery file.
    ~TkqSheets() override;
    TkqSheets(const TkqSheets &) = delete;
    TkqSheets &operator=(const TkqSheets &) = delete;

    // ---- Queries ----
    // Not to be kept across a reload.
    const TkqSheetList &get_sheet_list() const { return m_sheet_list; }
    // Appends the listed guids in display order; returns the count of results.
    int get_sheet_guid_list(TkqStringArray &results) const;
    // The listed object; when not listed and from_db_if_not_found, a fresh
    // object from the database (from_db set) that only the caller holds.
    TkqSheetPtr sheet_by_guid(const QString &guid, bool &from_db, bool from_db_if_not_found) const;
    TkqSheetPtr sheet_by_guid(const QString &guid) const { return m_sheet_nodes.value(guid); }
    // The object a sheet window shows: the listed one, else the one another
    // window already holds, else a fresh one from the database. While any
    // window holds it, lists take it in place of a fresh object, so every
    // view of the sheet edits one text and their saves cannot clash.
    TkqSheetPtr sheet_for_window(const QString &guid);
    // The listed local-folder sheet of that guid, else null.
    TkqSheetPtr external_sheet_by_guid(const QString &guid) const;
    TkqStringArray modified_sheet_guids() const;
    static bool is_guide_sheet(const QString &sheet_guid);
    // The texts joined in the given order, one LF after a text ending in LF,
    // two otherwise.
    QString get_sheets_content(const TkqStringArray &sheet_guids) const;
    // The texts of the listed local-folder sheets among the guids, by guid.
    // Main thread: those objects belong to it.
    TkqDict local_sheet_texts(const TkqStringArray &sheet_guids) const;
    // get_sheets_content for a worker: local-folder sheets from texts taken
    // on the main thread, every other sheet from the database.
    static QString join_sheets_content(const TkqStringArray &sheet_guids, const TkqDict &local_texts);
    int cur_groups_count() const { return static_cast<int>(m_cur_groups.size()); }
    const TkqStringArray &cur_groups() const { return m_cur_groups; }
    QString cur_single_group_guid() const override;
    // The only node the shown list was loaded for, '' when zero or several;
    // while a load for other nodes runs it is not cur_single_group_guid.
    QString listed_single_group_guid() const
    {
        return m_listed_groups.size() == 1 ? m_listed_groups.first() : QString();
    }
    TkqGroup *cur_single_group() const;
    bool cur_groups_all_locked() const;
    bool cur_groups_tag_related() const;
    int selected_sheet_count() const;
    TkqStringArray search_sheet_guids() const { return m_search_sheets; }
    int search_sheet_count() const { return static_cast<int>(m_search_sheets.size()); }
    bool selection_refresh_pending() const { return m_refresh_selection && m_search_sheets.isEmpty(); }

    qint32 need_resort() const override { return m_need_resort; }
    bool loading() const { return m_loading; }
    // A load or a list operation's worker is still running.
    bool busy() const { return m_loading || m_running_workers.load() > 0; }
    const QString &cur_keyword() const { return m_cur_serach_keyword; }
    const TkqStringArray &opened_sheets() const { return m_selected_sheets; }
    TkqSheet *editing_sheet() const { return m_editing_sheet.get(); }
    TkqSheet *editing_external_sheet() const;

    // ---- Changing what is shown ----
    void open_groups(const TkqStringArray &group_guids, bool manually);
    void filter_by_keyword(const QString &keyword);
    void reload_sheets_with_select(const QString &select_sheet) override;
    bool lists_sheet(const TkqSheet *sheet) const override;
    // The next list that holds this sheet selects it, whatever the load
    // asked for: a reload that was already under way, or one that read the
    // folder's stored sheet before it changed, must not take its place.
    void want_sheet(const QString &guid) { m_wanted_sheet = guid; }
    const QString &wanted_sheet() const { return m_wanted_sheet; }
    void refresh_after_sync(bool full_check);
    void refresh_after_service(const QString &select_sheet = QString()) override;
    // Re-sorts the list in memory, later on the main thread.
    void resort_sheets_with_select(const QString &select_sheet, bool make_selected_sheet_visible) override;
    void clear();
    bool save_editing_sheet();
    // Saves the editing sheet and every other listed sheet with an unsaved
    // edit; false, with their guids in failed (may be null), when any could
    // not be saved. Callers keep the user on the list.
    bool save_all_for_close(TkqStringArray *failed);

    // ---- Selection ----
    bool set_cur_selected_sheets(const TkqStringArray &cur_sheet_guids, bool force_refresh);
    void select_search_sheets(const TkqStringArray &sheet_guids);
    void end_search_sheets(bool show_list_selection);
    void restore_list_selection();
    void show_selected_sheets();

    // ---- Operations that change the library ----
    QString new_sheet_with_selected_sheet(TkqSheet *sel_sheet, const QString &content, bool fav);
    QString new_sheet_in_group(TkqGroup *group, TkqSheet *ref_sheet, const QString &content, bool fav,
                               const QString &tag_guid);
    // Stores the texts as new sheets of the folder on a worker (busy() holds
    // meanwhile), then lists and selects them.
    void import_sheets(const TkqStringArray &contents, const TkqIntegerArray &ranks, const TkqInt64Array &create_times,
                       const TkqInt64Array &update_times, const QString &group_guid, int at_pos);
    // Reorders the listed sheets: the given ones go before the sheet now at
    // pos (0 to the list's count).
    void move_sheets(const TkqStringArray &sheet_guids, int pos);
    // Moves the sheets into a folder, or into the Trash ("1"), on a worker.
    void move_sheets(const TkqStringArray &sheet_guids, const QString &target_parent);
    // Moves the sheets into the Trash; empty ones are deleted instead.
    void trash_sheets(const TkqSheetList &sheets);
    void putback_sheets(const TkqStringArray &sheets);
    void delete_sheets(const TkqStringArray &sheet_guids);
    void reset_sheets(const TkqStringArray &sheets);
    void fav_sheets(const TkqStringArray &sheets) { set_sheets_flag(sheets, false, true); }
    void unfav_sheets(const TkqStringArray &sheets) { set_sheets_flag(sheets, false, false); }
    void pin_sheets(const TkqStringArray &sheets) { set_sheets_flag(sheets, true, true); }
    void unpin_sheets(const TkqStringArray &sheets) { set_sheets_flag(sheets, true, false); }

    // ---- Sync results (called on the sync scheduler's workers) ----
    void set_sheet(const TkqDict &sheet);
    void set_sheets(const TkqDictArray &sheets, const TkqDictArray &deleted);
    void set_sheets_for_fullcheck(const TkqDictArray &sheets, const TkqDictArray &deleted);
    void set_sheets_version(const TkqDictArray &sheets, const TkqDictArray &requested_sheets);
    // Any thread; applied on the main thread.
    void sheet_version_updated(const QString &sheet_guid, int version);
    void external_sheet_renamed(const QString &old_name, const QString &new_name);
    void sheet_guid_moved(const QString &old_guid, const TkqSheet &sheet) override;

private:
    struct LoadRequest {
        QString select_sheets;
        bool focus_editor = false;
        bool keep_pos = false;
        bool animation = false;
        // A reload the window did not ask for: the keyboard focus stays
        // where it is.
        bool keep_focus = false;
    };
    struct LoadJob;
    struct LoadResult;

    void load_sheets(const QString &select_sheets, bool focus_editor, bool keep_pos, bool animation,
                     bool keep_focus = false);
    void finish_load();
    void apply_load(LoadJob &job, LoadResult &result);
    bool follow_taken_sheet(LoadResult &result);
    bool keep_words_of_erased_sheet();
    // Selects the folder in the tree and, once its list is loaded, the sheet.
    void show_sheet_in(const QString &folder, const QString &sheet);
    void discard_load_results(LoadResult &result);
    static void build_list(const LoadJob &job, LoadResult &result);
    void run_resort(const QString &select_sheet, bool make_selected_sheet_visible);
    void set_editing_sheet(const TkqSheetPtr &sheet);
    void announce_selected_sheet(bool read_long_text_first = true);
    // The live object a window holds for guid, else null.
    TkqSheetPtr window_sheet(const QString &guid) const;
    // fresh, or the object a window holds for its guid, which then takes
    // fresh's listing (its text only with text_too); text_changed tells
    // whether that changed its text.
    TkqSheetPtr adopt_window_sheet(const TkqSheetPtr &fresh, bool text_too, bool &text_changed) const;

    void set_sheets_flag(const TkqStringArray &sheets, bool is_pin, bool value);
    void reset_sheets_done();
    // Selects the folder in the tree and reloads the tree.
    static void select_group(TkqGroup *group);
    // Runs proc on the main thread while this list still exists.
    void in_main_thread(std::function<void(TkqSheets &)> proc);
    void show_imported_sheets(const TkqStringArray &created, const QString &target_guid, const QString &tag_guid,
                              bool inbox_chosen);
    // Starts a worker for a list operation; busy() counts it.
    void start_worker(std::function<void()> proc);

    qint32 m_need_resort = 0;
    bool m_resorting = false;
    bool m_loading = false;
    TkqStringArray m_cur_groups;
    QString m_cur_serach_keyword;
    uint32_t m_load_generation = 0;
    // Counts the announcements of the selection: a long text read for an
    // older one is not announced.
    quint32 m_announce_generation = 0;
    bool m_pending_load = false;
    QString m_pending_select_sheets;
    QString m_wanted_sheet;
    bool m_pending_focus_editor = false;
    bool m_pending_keep_pos = false;
    bool m_pending_animation = false;
    bool m_pending_keep_focus = false;
    // A sync changed the library since the last load began.
    bool m_sync_reload = false;
    TkqSheetList m_sheet_list;
    TkqSheetDict m_sheet_nodes;
    // The objects handed to sheet windows, by guid; not kept alive here.
    QHash<QString, std::weak_ptr<TkqSheet>> m_window_sheets;
    // The local-folder sheets of windows that the running load's scan may
    // reuse, held until the load ends on the main thread.
    TkqSheetList m_load_holds;
    TkqStringArray m_selected_sheets;
    TkqSheetPtr m_editing_sheet;
    TkqStringArray m_search_sheets;
    bool m_refresh_selection = false;
    // The nodes the list was loaded for. While a load for other nodes runs
    // the list still shows these, and a selection made in it is theirs.
    TkqStringArray m_listed_groups;
    // The node a selection was last stored for, what was stored, and how
    // many stores there were: a load that read the node's stored sheet before
    // a store selects what was stored since.
    QString m_stored_node;
    QString m_stored_selection;
    uint32_t m_selection_stores = 0;

    std::atomic<int> m_running_workers{0};
    // Lets queued steps find out that the list is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The process's sheet list, created on first use (any thread).
TkqSheets &sheets();
void init_sheets();
// Frees the list (shut-down and tests) and returns the recovery files written
// for edits that could not be saved. Main thread.
TkqStringArray finalize_sheets();
// Where the list keeps the text of sheets it could not save at shut-down.
QString unsaved_sheets_folder();
