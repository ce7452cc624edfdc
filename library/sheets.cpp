/*
 * Keeps the list of sheets shown for the selected tree nodes, along with the sheet open in the
 * editor and the selection. A load saves the open sheet, snapshots main-thread state into a job,
 * builds the list on a worker, and merges it on the main thread so that newer edits survive. One
 * load runs at a time; a request made meanwhile outdates it and waits in a single slot. Selection
 * changes decide the open sheet and are stored per node, and the views follow through messages.
 * Callbacks check a weak alive token before touching the list, whose destruction saves modified
 * sheets or writes their text aside.
 */
#include "library/sheets.h"

#include "core/delay.h"
#include "core/file_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/singleton_holder.h"
#include "core/threads.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/external_folders_link.h"
#include "library/groups.h"
#include "library/navi_mgr.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <algorithm>

namespace {

// How long a re-sort waits before trying again when another one is still running.
constexpr int kResortRetryMs = 200;

// Filled on the first call of sheets() and released in finalize_sheets(), which relies on the
// destructor running there to learn the recovery files.
TkqSingletonHolder<TkqSheets> g_sheets;
// The recovery files the last freed list wrote.
TkqStringArray g_recovery_files;

// Message parameters travel as text, so a flag is sent as "1" or "0".
QString sheets_bool_text(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Pinned sheets lead every list except "all" and the search.
bool pins_shown_for(const QString &node)
{
    return node != kGroupAll && node != kGroupSearch;
}

} // namespace

// ---- ordering ----

bool sheet_sorts_before(const TkqSheet &a, const TkqSheet &b, int sort_type, bool pins_shown)
{
    // Settled before the sort type is looked at: when exactly one of the two is pinned it goes
    // first, whatever the texts or times say. Two pinned sheets fall through to the normal order.
    if (pins_shown && a.pin() != b.pin())
        return a.pin();
    switch (sort_type) {
    case kSortByText: {
        // Equal texts fall back to the creation time, the newer sheet first.
        const int order = TkqSheet::compare_contents(a, b);
        if (order != 0)
            return order < 0;
        return a.create_time() > b.create_time();
    }
    // The latest change comes first; sheets changed at the same moment are ordered by creation,
    // newest first.
    case kSortByUpdateTime:
        if (a.update_time() != b.update_time())
            return a.update_time() > b.update_time();
        return a.create_time() > b.create_time();
    case kSortByCreateTime:
        return a.create_time() > b.create_time();
    // Any other sort type means the rank order: ranks ascend, so rank 1 stands before rank 2, and
    // at equal ranks the sheet updated last comes first.
    default:
        if (a.rank() != b.rank())
            return a.rank() < b.rank();
        return a.update_time() > b.update_time();
    }
}

// Sorts in place. The sort is stable, so sheets that tie on every key keep their places and do not
// jump about when the list is sorted again.
void sort_sheet_list(TkqSheetList &list, int sort_type, bool pins_shown)
{
    std::stable_sort(list.begin(), list.end(), [sort_type, pins_shown](const TkqSheetPtr &a, const TkqSheetPtr &b) {
        return sheet_sorts_before(*a, *b, sort_type, pins_shown);
    });
}

// ---- loading ----

// What a load's worker reads: snapshots taken on the main thread, never the
// main thread's objects.
struct TkqSheets::LoadJob {
    // The value of m_load_generation when the job was made. apply_load drops the result when the
    // two differ, because a later request or clear() has outdated it.
    uint32_t generation = 0;
    LoadRequest request;
    TkqStringArray nodes;
    QString keyword;
    // The edit revision of each listed or window-held sheet at snapshot time, by guid. A different
    // revision at merge time means the sheet was edited while the worker ran.
    QHash<QString, quint64> revisions;
    // Listed local-folder sheets by lower-case path, for the scan to reuse.
    QHash<QString, TkqSheetPtr> listed_external;
    // Handed to the queries that span folders, since the worker must not ask the groups object
    // itself.
    TkqStringArray locked_groups;
    bool include_guides = true;
    // The sheet open in the editor, whose new object is compared whole.
    QString editing_guid;
    // Sheets that windows hold, whose texts are compared whole too.
    TkqStringArray window_guids;
    // Set for a reload after a sync; it lets apply_load follow an open sheet that has left the
    // list.
    bool by_sync = false;
    // Of the single selected node.
    bool node_real_locked = false;
    // The selection stored for the single node, used when the request names no sheet.
    QString node_cur_sheet;
    // The value of m_selection_stores at snapshot time; a change by merge time tells that a
    // selection was stored while the worker ran.
    uint32_t selection_stores = 0;
};

// What the worker hands back. dict indexes the objects of list by guid and becomes m_sheet_nodes,
// so an object replaced during the merge has to be replaced in both.
struct TkqSheets::LoadResult {
    TkqSheetList list;
    TkqSheetDict dict;
    // Above 0 when an edit can move a sheet within this list, as with lists by text or update
    // time; a folder in rank or creation order leaves it at 0.
    int resort = 0;
    bool for_search = false;
    QString fallback_select;
    // The fallback wins over a requested selection ("fav").
    bool fallback_forced = false;
    // The fallback is the node's stored selection.
    bool fallback_stored = false;
};

TkqSheets::TkqSheets()
{
    // Lets code that knows just the link interface reach this list; the destructor takes it back.
    set_sheet_list_link(this);
}

// The order matters: callbacks are cut off first, then the sheets are saved while the list still
// holds them, then failed texts are written aside, and clear() lets go of the objects last.
TkqSheets::~TkqSheets()
{
    *m_alive = false;
    // Another list may have registered itself since; its link must stay.
    if (sheet_list_link() == this)
        set_sheet_list_link(nullptr);
    // Receives the guids whose save failed; their objects are still in m_sheet_nodes for the loop
    // below.
    TkqStringArray failed;
    g_recovery_files.clear();
    if (!save_all_for_close(&failed)) {
        // The edit must not be lost silently: keep its text beside the
        // library for the user to recover.
        const QString folder = unsaved_sheets_folder();
        ensure_private_directory(folder);
        // Taken once, so all files of one shutdown carry the same stamp.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        for (const QString &guid : failed) {
            const TkqSheetPtr sheet = m_sheet_nodes.value(guid);
            if (!sheet)
                continue;
            // Files of two local folders may share a name: each text gets a
            // file of its own.
            const QString name = unique_file_name(
                folder + sanitize_file_name(guid.startsWith(kGroupExtPrefix) ? last_folder_name(guid) : guid) + "-" +
                    stamp + ".txt",
                QStringLiteral(" ("),
                QStringLiteral(")"));
            // QSaveFile writes to a temporary file and puts it in place at the commit, so a write
            // that breaks off leaves no half-written file under this name.
            QSaveFile file(name);
            if (file.open(QIODevice::WriteOnly) && file.write(sheet->content().toUtf8()) >= 0 && commit_durably(file)) {
                make_file_private(name);
                // Recorded only after open, write and commit have all succeeded, so the names
                // reported by finalize_sheets() are files that really hold the text.
                g_recovery_files.append(name);
            }
        }
    }
    clear();
}

QString unsaved_sheets_folder()
{
    // Ends with a slash, because the destructor appends the file name directly.
    return app_data_folder() + QStringLiteral("unsaved/");
}

// Appends to results without emptying it first, so the returned count includes whatever the caller
// already had in there.
int TkqSheets::get_sheet_guid_list(TkqStringArray &results) const
{
    for (const TkqSheetPtr &sheet : m_sheet_list)
        results.append(sheet->guid());
    return static_cast<int>(results.size());
}

// The listed object wins over the database because it may hold text not saved yet. from_db is true
// only when the answer is a separate object read from the database, which the list does not track.
TkqSheetPtr TkqSheets::sheet_by_guid(const QString &guid, bool &from_db, bool from_db_if_not_found) const
{
    from_db = false;
    if (TkqSheetPtr listed = m_sheet_nodes.value(guid))
        return listed;
    if (!from_db_if_not_found)
        return nullptr;
    TkqSheetPtr stored;
    reporting_db_errors([&] { stored = db().get_single_sheet(guid); });
    from_db = stored != nullptr;
    return stored;
}

// Gives a window the object already in use where there is one: the listed one, then one another
// window holds, and only then a fresh one from the database. The object is remembered weakly, so
// the windows decide how long it lives and later loads can merge into it.
TkqSheetPtr TkqSheets::sheet_for_window(const QString &guid)
{
    // Forgets sheets whose windows have let go. erase() returns the next entry, so the loop steps
    // on in both cases without an increment in its header.
    for (auto it = m_window_sheets.begin(); it != m_window_sheets.end();)
        it = it.value().expired() ? m_window_sheets.erase(it) : std::next(it);
    bool from_db = false;
    TkqSheetPtr sheet = m_sheet_nodes.value(guid);
    if (!sheet)
        sheet = window_sheet(guid);
    if (!sheet)
        sheet = sheet_by_guid(guid, from_db, true);
    if (sheet)
        m_window_sheets.insert(guid, sheet);
    return sheet;
}

// Compares the object and not just its guid: after a reload has replaced an object, the old one is
// no longer listed even though its guid still is.
bool TkqSheets::lists_sheet(const TkqSheet *sheet) const
{
    return sheet && m_sheet_nodes.value(sheet->guid()).get() == sheet;
}

TkqSheetPtr TkqSheets::window_sheet(const QString &guid) const
{
    // lock() gives null once the last holder is gone, so an expired entry reads like a missing
    // one.
    TkqSheetPtr held = m_window_sheets.value(guid).lock();
    // An object that became a conflict copy stands for another sheet now.
    return held && held->guid() == guid ? held : nullptr;
}

// Chooses the object the list will show for a freshly loaded sheet. If a window holds another
// object for that guid, that one takes over the fresh listing data and is returned, so window and
// list keep sharing one object. text_too tells whether it may take the text as well.
TkqSheetPtr TkqSheets::adopt_window_sheet(const TkqSheetPtr &fresh, bool text_too, bool &text_changed) const
{
    text_changed = false;
    TkqSheetPtr held = window_sheet(fresh->guid());
    if (!held || held == fresh)
        return fresh;
    text_changed = held->take_listing_from(*fresh, text_too);
    return held;
}

// Gives null for a guid without the local-folder prefix, even when that sheet is listed.
TkqSheetPtr TkqSheets::external_sheet_by_guid(const QString &guid) const
{
    return guid.startsWith(kGroupExtPrefix) ? m_sheet_nodes.value(guid) : nullptr;
}

// The raw pointer owns nothing; it must not be kept past the next change of the open sheet.
TkqSheet *TkqSheets::editing_external_sheet() const
{
    return m_editing_sheet && m_editing_sheet->guid().startsWith(kGroupExtPrefix) ? m_editing_sheet.get() : nullptr;
}

TkqStringArray TkqSheets::modified_sheet_guids() const
{
    TkqStringArray result;
    for (const TkqSheetPtr &sheet : m_sheet_list) {
        if (sheet->modified())
            result.append(sheet->guid());
    }
    return result;
}

bool TkqSheets::is_guide_sheet(const QString &sheet_guid)
{
    return is_guide_sheet_guid(sheet_guid);
}

QString TkqSheets::get_sheets_content(const TkqStringArray &sheet_guids) const
{
    return join_sheets_content(sheet_guids, local_sheet_texts(sheet_guids));
}

// Collects the texts that exist in the list's objects, so that join_sheets_content can work
// without reading the list. Local-folder sheets that are not listed get no entry and join as empty
// text.
TkqDict TkqSheets::local_sheet_texts(const TkqStringArray &sheet_guids) const
{
    TkqDict texts;
    for (const QString &guid : sheet_guids) {
        if (guid.startsWith(kGroupExtPrefix)) {
            if (const TkqSheetPtr sheet = m_sheet_nodes.value(guid))
                texts.insert(guid, sheet->content());
        }
    }
    return texts;
}

// Joins in the order of the guids, reading local-folder texts from local_texts and the others from
// the database. It uses no state of the list.
QString TkqSheets::join_sheets_content(const TkqStringArray &sheet_guids, const TkqDict &local_texts)
{
    QString joined;
    for (const QString &guid : sheet_guids) {
        // Keeps one blank line between texts: "a" then "b" gives "a", two line feeds, "b"; a first
        // text that already ends in a line feed gets just one more, for the same result.
        if (!joined.isEmpty())
            joined += joined.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
        if (guid.startsWith(kGroupExtPrefix))
            joined += local_texts.value(guid);
        else
            reporting_db_errors([&] { joined += db().get_content_of_sheet(guid); });
    }
    return joined;
}

// Empty when no node or several nodes are selected; callers take that as having no single group.
QString TkqSheets::cur_single_group_guid() const
{
    return m_cur_groups.size() == 1 ? m_cur_groups.first() : QString();
}

TkqGroup *TkqSheets::cur_single_group() const
{
    const QString guid = cur_single_group_guid();
    return guid.isEmpty() ? nullptr : groups().get_group_by_guid(guid);
}

bool TkqSheets::cur_groups_all_locked() const
{
    // all_of is true for an empty range, so without this test an empty selection would count as
    // locked.
    if (m_cur_groups.isEmpty())
        return false;
    return std::all_of(m_cur_groups.cbegin(), m_cur_groups.cend(), [](const QString &guid) {
        return groups().group_real_locked(guid);
    });
}

bool TkqSheets::cur_groups_tag_related() const
{
    return std::any_of(m_cur_groups.cbegin(), m_cur_groups.cend(), [](const QString &guid) {
        return guid == kGroupTagsRoot || guid.startsWith(kGroupTagPrefix);
    });
}

// While search results are selected they count instead of the list's own selection, which is kept
// underneath.
int TkqSheets::selected_sheet_count() const
{
    return static_cast<int>(m_search_sheets.isEmpty() ? m_selected_sheets.size() : m_search_sheets.size());
}

// Shows other nodes. If the open sheet cannot be saved, nothing changes and the old nodes stay. A
// choice made by hand leaves the focus alone and does not ask to keep the scroll position;
// otherwise both are requested.
void TkqSheets::open_groups(const TkqStringArray &group_guids, bool manually)
{
    if (m_editing_sheet && !m_editing_sheet->save_for_close(true))
        return;
    m_cur_serach_keyword.clear();
    m_cur_groups = group_guids;
    load_sheets(QString(), !manually, !manually, false);
}

// Stores the keyword and reloads the current nodes. build_list uses the keyword for the search
// node only, so with other nodes this is a plain reload.
void TkqSheets::filter_by_keyword(const QString &keyword)
{
    if (m_editing_sheet && !m_editing_sheet->save_for_close(true))
        return;
    m_cur_serach_keyword = keyword;
    load_sheets(QString(), false, true, false);
}

void TkqSheets::reload_sheets_with_select(const QString &select_sheet)
{
    load_sheets(select_sheet, false, true, true);
}

void TkqSheets::refresh_after_sync(bool full_check)
{
    // A one-time flag that load_sheets takes when a load really starts. If a load is running now,
    // the flag stays set for the one waiting behind it.
    m_sync_reload = true;
    if (full_check)
        load_sheets(QString(), false, false, false);
    else
        load_sheets(QString(), true, true, false);
}

void TkqSheets::refresh_after_service(const QString &select_sheet)
{
    // The user may be typing in the sheet the service just wrote.
    load_sheets(select_sheet, false, true, false, true);
}

void TkqSheets::clear()
{
    // Outdates a load still on its worker, so its result is dropped on arrival. m_loading is left
    // alone, because that load still ends through finish_load.
    ++m_load_generation;
    m_pending_load = false;
    m_pending_select_sheets.clear();
    m_wanted_sheet.clear();
    m_editing_sheet.reset();
    m_sheet_list.clear();
    m_sheet_nodes.clear();
    m_selected_sheets.clear();
    m_search_sheets.clear();
    m_cur_serach_keyword.clear();
    m_need_resort = 0;
    m_cur_groups.clear();
    m_listed_groups.clear();
}

// True also when no sheet is open, so callers can go on.
bool TkqSheets::save_editing_sheet()
{
    return !m_editing_sheet || m_editing_sheet->save_for_close(true);
}

// Goes on after a failure, so failed ends up with every guid that could not be saved, each once.
// The open sheet is saved first, with its position and whether or not it is modified or listed;
// the others only when modified.
bool TkqSheets::save_all_for_close(TkqStringArray *failed)
{
    bool all_saved = true;
    auto save = [&](const TkqSheetPtr &sheet, bool need_save_pos) {
        if (!sheet->save_for_close(need_save_pos)) {
            all_saved = false;
            if (failed && !failed->contains(sheet->guid()))
                failed->append(sheet->guid());
        }
    };
    if (m_editing_sheet)
        save(m_editing_sheet, true);
    for (const TkqSheetPtr &sheet : m_sheet_list) {
        if (sheet != m_editing_sheet && sheet->modified())
            save(sheet, false);
    }
    return all_saved;
}

// Runs proc on the main thread if the list still exists by then. The weak token is tested before
// self is used, since the raw pointer alone could not tell that the list has gone.
void TkqSheets::in_main_thread(std::function<void(TkqSheets &)> proc)
{
    std::weak_ptr<bool> alive = m_alive;
    TkqSheets *self = this;
    TkqThread::dispatch_to_main_thread([alive, self, proc = std::move(proc)] {
        if (alive.lock())
            proc(*self);
    });
}

// Starts a load of the current nodes, from any thread. The old list stays in place until
// apply_load swaps in the new one, and every path that gets past the m_loading test must end in
// finish_load, or no later load could start.
void TkqSheets::load_sheets(const QString &select_sheets, bool focus_editor, bool keep_pos, bool animation,
                            bool keep_focus)
{
    if (!TkqThread::is_in_main_thread()) {
        in_main_thread(
            [=](TkqSheets &list) { list.load_sheets(select_sheets, focus_editor, keep_pos, animation, keep_focus); });
        return;
    }
    // Raised before the test for a running load, so that a request which has to wait also outdates
    // the result being built.
    ++m_load_generation;
    if (m_loading) {
        // There is one waiting slot: a newer request overwrites the older one. The nodes and
        // keyword are not stored here, because the waiting load reads their current values when it
        // starts.
        m_pending_load = true;
        m_pending_select_sheets = select_sheets;
        m_pending_focus_editor = focus_editor;
        m_pending_keep_pos = keep_pos;
        m_pending_animation = animation;
        m_pending_keep_focus = keep_focus;
        return;
    }
    m_loading = true;
    const uint32_t generation = m_load_generation;
    messages().post_message(MSG_SHEETS_LOADING_STARTED);
    // Taken only now, past the waiting branch, so a sync reload that had to wait keeps its flag.
    bool by_sync = std::exchange(m_sync_reload, false);
    if (by_sync && m_editing_sheet && !m_editing_sheet->guid().startsWith(kGroupExtPrefix)) {
        // Erased by a pull, not by a hand here.
        bool erased = false;
        reporting_db_errors([&] {
            erased =
                db().take_erased_elsewhere(m_editing_sheet->guid()) && !db().sheet_row_exists(m_editing_sheet->guid());
        });
        if (erased) {
            // The sheet is gone from the database, so apply_load must not look for a folder to
            // follow it to.
            by_sync = false;
            if (keep_words_of_erased_sheet()) {
                // The copy lies in another folder, whose list comes next.
                finish_load();
                return;
            }
        }
    }
    // When the save fails, the load ends here and the list, with the unsaved text, stays as it
    // was.
    if (m_editing_sheet && !m_editing_sheet->save_for_close(true)) {
        finish_load();
        return;
    }
    if (generation != m_load_generation) {
        finish_load(); // saving asked for another load, which runs now
        return;
    }

    // From here on everything the worker needs is copied into the job while still on the main
    // thread. The open sheet was saved just before, so the database holds its text.
    auto job = std::make_shared<LoadJob>();
    job->generation = generation;
    job->request = {select_sheets, focus_editor, keep_pos, animation, keep_focus};
    job->nodes = m_cur_groups;
    job->keyword = m_cur_serach_keyword;
    if (m_editing_sheet)
        job->editing_guid = m_editing_sheet->guid();
    job->by_sync = by_sync;
    for (const TkqSheetPtr &sheet : m_sheet_list) {
        job->revisions.insert(sheet->guid(), sheet->edit_revision());
        if (sheet->guid().startsWith(kGroupExtPrefix))
            job->listed_external.insert(sheet->guid().mid(kGroupExtPrefix.size()), sheet);
    }
    // Strong holds on window sheets for the length of the load; finish_load drops them on the main
    // thread.
    m_load_holds.clear();
    for (auto it = m_window_sheets.cbegin(); it != m_window_sheets.cend(); ++it) {
        const TkqSheetPtr held = window_sheet(it.key());
        if (!held)
            continue;
        if (it.key().startsWith(kGroupExtPrefix)) {
            // The scan reuses it as it reuses a listed one; held here too, so
            // that the worker never lets go of it last.
            job->listed_external.insert(it.key().mid(kGroupExtPrefix.size()), held);
            m_load_holds.append(held);
        } else {
            // A database sheet is read anew by the worker, so only its guid and revision go along;
            // apply_load then merges the fresh object into the held one.
            job->window_guids.append(it.key());
            job->revisions.insert(it.key(), held->edit_revision());
        }
    }
    groups().get_all_real_locked_groups(job->locked_groups);
    job->include_guides = option().show_introduction();
    if (m_cur_groups.size() == 1) {
        const QString node = m_cur_groups.first();
        // Asked here because the worker must not use the groups object; build_list leaves the list
        // of a locked folder empty.
        job->node_real_locked = groups().group_real_locked(node);
        if (const TkqGroup *group = groups().get_group_by_guid(node))
            job->node_cur_sheet = group->cur_sheet_guid();
    }
    job->selection_stores = m_selection_stores;

    std::weak_ptr<bool> alive = m_alive;
    TkqSheets *self = this;
    // The worker uses job and result only; self is just carried along for the step back on the
    // main thread.
    TkqThread::execute_in_thread([job, alive, self] {
        auto result = std::make_shared<LoadResult>();
        build_list(*job, *result);
        // Let go of the listed local-folder sheets here, while the list still
        // holds them: a sheet whose last holder is this worker would save
        // and write its file off the main thread.
        job->listed_external.clear();
        TkqThread::dispatch_to_main_thread([job, result, alive, self] {
            if (alive.lock()) {
                self->apply_load(*job, *result);
            } else if (IkqExternalFolders *external = external_folders_link()) {
                // The list went away during the load, so nobody will merge these objects; the
                // local-folder side must still let go of what it kept for them.
                for (const TkqSheetPtr &sheet : result->list)
                    external->release_kept(*sheet);
            }
        });
    });
}

// Runs on the worker and fills result from the job, the database and the local-folder link, with
// one branch per kind of node. Sheets are listed with the start of their text only; the few whose
// text will be compared are read whole at the end.
void TkqSheets::build_list(const LoadJob &job, LoadResult &result)
{
    TkqSheetList &list = result.list;
    const TkqStringArray &nodes = job.nodes;
    // Loads one folder in its stored order. The sort key is passed apart from the folder, though
    // both callers give the same name.
    auto folder_load = [&](const QString &folder, const QString &sort_key) {
        const int sort_type = TkqGroups::get_group_sort_type(sort_key);
        reporting_db_errors([&] { db().load_sheets_of_group(folder, sort_type, true, list, TkqListedText::Start); });
        // Editing changes a sheet's text and update time, so these two orders can go stale while
        // the list is open.
        if (sort_type == kSortByText || sort_type == kSortByUpdateTime)
            ++result.resort;
    };

    if (nodes.size() == 1) {
        const QString node = nodes.first();
        // Both nodes share one query over all folders except locked ones; only the search passes a
        // keyword, and "all" passes an empty one.
        if (node == kGroupSearch || node == kGroupAll) {
            result.for_search = node == kGroupSearch;
            reporting_db_errors([&] {
                db().load_all_sheets(false,
                                     job.include_guides,
                                     false,
                                     &job.locked_groups,
                                     list,
                                     result.for_search ? job.keyword : QString(),
                                     QString(),
                                     TkqListedText::Start);
            });
            ++result.resort;
        } else if (node == kGroupFav) {
            reporting_db_errors([&] {
                db().load_all_sheets(true,
                                     job.include_guides,
                                     true,
                                     &job.locked_groups,
                                     list,
                                     QString(),
                                     QString(),
                                     TkqListedText::Start);
            });
            ++result.resort;
            reporting_db_errors([&] { result.fallback_select = db().load_info(QStringLiteral("sheet_fav")); });
            result.fallback_forced = true;
            result.fallback_stored = true;
        } else if (node == kGroupTagsRoot) {
            TkqStringArray tag_guids;
            reporting_db_errors([&] {
                for (const auto &tag : db().load_tags())
                    tag_guids.append(tag->value(QStringLiteral("guid")));
            });
            // With no tags at all the query is skipped and the list stays empty.
            if (!tag_guids.isEmpty()) {
                reporting_db_errors([&] {
                    db().load_sheets_with_tags(tag_guids, job.locked_groups, list, true, TkqListedText::Start);
                });
                ++result.resort;
            }
            result.fallback_select = job.node_cur_sheet;
            result.fallback_stored = true;
        } else if (node.startsWith(kGroupTagPrefix)) {
            reporting_db_errors([&] {
                db().load_sheets_with_tags(
                    {node.mid(kGroupTagPrefix.size())}, job.locked_groups, list, true, TkqListedText::Start);
            });
            ++result.resort;
            result.fallback_select = job.node_cur_sheet;
            result.fallback_stored = true;
        } else if (node.startsWith(kGroupExtPrefix)) {
            // The link may be missing and the folder may be unknown; in both cases the list stays
            // empty and no selection is suggested.
            IkqExternalFolders *external = external_folders_link();
            QString path, cur_sheet;
            int sort_type = 0;
            if (external && external->get_folder_info(node.mid(kGroupExtPrefix.size()), path, cur_sheet, sort_type)) {
                external->list_folder_sheets(path, list, job.listed_external);
                // Other sort types keep the order list_folder_sheets gave.
                if (sort_type == kSortByText || sort_type == kSortByUpdateTime || sort_type == kSortByCreateTime)
                    sort_sheet_list(list, sort_type, false);
                if (sort_type == kSortByText || sort_type == kSortByUpdateTime)
                    ++result.resort;
                result.fallback_select = cur_sheet;
                result.fallback_stored = true;
            }
        } else if (job.node_real_locked) {
            // A locked folder shows nothing until it is unlocked.
        } else if (node == kGroupTavlo) {
            // This node shows the inbox sheets in the inbox order. It suggests no stored
            // selection, matching set_cur_selected_sheets, which stores none for it.
            folder_load(kGroupInbox, kGroupInbox);
        } else {
            folder_load(node, node);
            result.fallback_select = job.node_cur_sheet;
            result.fallback_stored = true;
        }
    } else if (nodes.size() > 1 && std::all_of(nodes.cbegin(), nodes.cend(), [](const QString &node) {
                   return node.startsWith(kGroupTagPrefix);
               })) {
        // Several nodes give a list only when all of them are tags; any other mixture leaves it
        // empty.
        TkqStringArray tag_guids;
        for (const QString &node : nodes)
            tag_guids.append(node.mid(kGroupTagPrefix.size()));
        reporting_db_errors(
            [&] { db().load_sheets_with_tags(tag_guids, job.locked_groups, list, true, TkqListedText::Start); });
        ++result.resort;
    }
    result.dict.reserve(list.size());
    for (const TkqSheetPtr &sheet : list)
        result.dict.insert(sheet->guid(), sheet);
    // Its whole text is read here rather than on the main thread.
    if (const TkqSheetPtr editing = result.dict.value(job.editing_guid))
        editing->content();
    // Reads the text now so that the merge into the window's object has it at hand. A guid that is
    // not in this list is skipped.
    for (const QString &guid : job.window_guids)
        if (const TkqSheetPtr held = result.dict.value(guid))
            held->content();
}

// Merges a finished load into the list on the main thread: outdated results are dropped, objects
// held by windows are kept, and edits newer than the snapshot are carried over. Then the selection
// is chosen and the views are told. m_sheet_nodes holds the old objects until the merge loop is
// through, since the loop looks them up there.
void TkqSheets::apply_load(LoadJob &job, LoadResult &result)
{
    if (job.generation != m_load_generation) {
        discard_load_results(result);
        finish_load();
        return;
    }
    if (job.by_sync && !job.editing_guid.isEmpty() && m_editing_sheet && m_editing_sheet->guid() == job.editing_guid &&
        !result.for_search && !result.dict.contains(job.editing_guid) && follow_taken_sheet(result))
        return;
    // Keeps the old objects alive through the merge, so their texts can be compared and their
    // local-folder entries released below.
    TkqSheetList old_list;
    old_list.swap(m_sheet_list);
    m_sheet_list.reserve(result.list.size());
    TkqSheetPtr editing;
    bool refresh_editor = false;
    // Copied by value because the pointer may be swapped for the window's object inside the loop.
    for (TkqSheetPtr sheet : std::as_const(result.list)) {
        bool retexted = false;
        if (!job.window_guids.isEmpty() && job.window_guids.contains(sheet->guid())) {
            // An edit made while the worker ran (and saved since) is newer
            // than the text it read.
            const TkqSheetPtr held = window_sheet(sheet->guid());
            // Takes the loaded text only if the held sheet has not been edited since the snapshot:
            // revision 5 then and 5 now takes it, 5 then and 6 now keeps the window's text.
            const bool text_too = !held || held->edit_revision() == job.revisions.value(sheet->guid());
            sheet = adopt_window_sheet(sheet, text_too, retexted);
            // The index must name the same object as the list, or lists_sheet() and the next load
            // would see the fresh one instead.
            result.dict.insert(sheet->guid(), sheet);
        }
        TkqSheetPtr old = m_sheet_nodes.value(sheet->guid());
        // The open sheet may stand for a copy of itself now.
        if (!old && m_editing_sheet && m_editing_sheet->guid() == sheet->guid())
            old = m_editing_sheet;
        if (old && old != sheet) {
            // An edit made while the worker ran is newer than what it read.
            const bool force = old->edit_revision() != job.revisions.value(sheet->guid(), old->edit_revision());
            // Carries the old object's text over to the new one, forced when its revision has
            // moved since the snapshot. A guid with no snapshot entry is compared with its own
            // current revision, so it is not forced.
            sheet->copy_editing_content_from(old.get(), force);
            if (sheet->modified())
                sheet->schedule_save_retry();
        }
        // The new object takes over as the open sheet. If the open sheet is not in the loaded
        // list, editing stays null and no sheet is open after the merge.
        if (old && old == m_editing_sheet) {
            editing = sheet;
            // The editor reloads only if its text really differs or has become readable, so a
            // plain refresh leaves it undisturbed.
            refresh_editor =
                retexted || old->content() != sheet->content() || old->content_ready() != sheet->content_ready();
        }
        m_sheet_list.append(sheet);
    }
    m_editing_sheet = editing;
    m_sheet_nodes = std::move(result.dict);
    // The nodes this list was loaded for. m_cur_groups may already name others while the next load
    // runs, so selections are stored by this field.
    m_listed_groups = job.nodes;
    m_need_resort = result.resort;
    if (m_editing_sheet) {
        messages().post_message(MSG_SHEET_CHANGED,
                                {{QStringLiteral("guid"), m_editing_sheet->guid()},
                                 {QStringLiteral("refresh_editor"), sheets_bool_text(refresh_editor)}});
    }
    if (IkqExternalFolders *external = external_folders_link()) {
        for (const TkqSheetPtr &sheet : std::as_const(old_list)) {
            if (sheet->guid().startsWith(kGroupExtPrefix))
                external->release_kept(*sheet);
        }
    }
    // Emptied here, after the index was replaced and the entries released, so that old objects
    // without another holder end on the main thread.
    old_list.clear();

    // A sheet picked in this node's list while the worker ran is newer than
    // what the worker read.
    if (result.fallback_stored && m_selection_stores != job.selection_stores && job.nodes.size() == 1 &&
        job.nodes.first() == m_stored_node)
        result.fallback_select = m_stored_selection;
    // The order of preference is: a wanted sheet found in the list, then the requested one, then
    // the node's stored selection. A forced fallback comes before the request.
    QString select = job.request.select_sheets;
    if (result.fallback_forced || select.isEmpty())
        select = result.fallback_select;
    // The wanted sheet waits through loads that do not contain it and is cleared once it has been
    // selected.
    if (!m_wanted_sheet.isEmpty() && !result.for_search && m_sheet_nodes.contains(m_wanted_sheet)) {
        select = m_wanted_sheet;
        m_wanted_sheet.clear();
    }
    // The search never pulls the focus into the editor, whatever the request says.
    messages().post_message(MSG_SHEETS_RELOAD,
                            {{QStringLiteral("for_search"), sheets_bool_text(result.for_search)},
                             {QStringLiteral("select"), select},
                             {QStringLiteral("focus_editor"),
                              sheets_bool_text(job.request.focus_editor && !result.for_search)},
                             {QStringLiteral("keep_pos"), sheets_bool_text(job.request.keep_pos)},
                             {QStringLiteral("animation"), sheets_bool_text(job.request.animation)},
                             {QStringLiteral("keep_focus"), sheets_bool_text(job.request.keep_focus)}});
    finish_load();
}

// The open sheet left the list at another computer's hand and lies
// elsewhere (in the Trash, say): the list follows it and it stays open, so no
// key typed meanwhile is lost; a bar says where it went.
bool TkqSheets::follow_taken_sheet(LoadResult &result)
{
    // Held here because the loads started below may replace m_editing_sheet. Returning false tells
    // apply_load to go on with its merge; returning true means this load has been ended here.
    const TkqSheetPtr sheet = m_editing_sheet;
    if (sheet->guid().startsWith(kGroupExtPrefix))
        return false;
    QString folder;
    // Where it lay is in the Trash now, or gone with it: the other computer
    // threw it away, and what was written here since brought it back.
    bool put_back = false;
    reporting_db_errors([&] {
        folder = db().live_sheet_folder(sheet->guid());
        put_back = !folder.isEmpty() && folder != kGroupTrash && db().put_back_folder(folder) == folder &&
                   db().put_back_folder(sheet->group()) != sheet->group();
    });
    // Still where it was: the list, not the sheet, moved.
    const TkqGroup *group = folder.isEmpty() || folder == sheet->group() ? nullptr : groups().get_group_by_guid(folder);
    if (!group)
        return false;
    messages().post_message(
        MSG_OPEN_SHEET_TAKEN,
        {{QStringLiteral("text"),
          lang_res()
              .get(put_back ? QStringLiteral("open_sheet_kept_from_trash") : QStringLiteral("open_sheet_moved"))
              .arg(TkqSheet::get_title_of_sheet_content(sheet->content()), group->title())}});
    discard_load_results(result);
    // Set before finish_load, which may start a waiting load at once; whichever load lists the
    // sheet then selects it. finish_load comes before show_sheet_in so that the new load is not
    // held up by this one.
    m_wanted_sheet = sheet->guid();
    finish_load();
    show_sheet_in(folder, sheet->guid());
    return true;
}

// The open sheet was erased on another computer. Words the cloud never had
// (typed, or saved and unsent) go to a copy, which takes its place in the
// editor; a bar says so. True when the list goes to the copy's folder.
bool TkqSheets::keep_words_of_erased_sheet()
{
    // Handles the open sheet before the load's snapshot is taken. False lets the current load go
    // on; true makes the caller end it, because another folder will be loaded.
    const TkqSheetPtr sheet = m_editing_sheet;
    QString copy;
    QString copy_content;
    reporting_db_errors([&] {
        copy = db().keep_erased_sheet_text(sheet->saved_content(),
                                           sheet->content(),
                                           sheet->modified(),
                                           db().put_back_folder(sheet->group()),
                                           sheet->pos(),
                                           copy_content);
    });
    // Taken before became_copy below, while the object still stands for the erased sheet.
    const QString title = TkqSheet::get_title_of_sheet_content(sheet->content());
    messages().post_message(
        MSG_OPEN_SHEET_TAKEN,
        {{QStringLiteral("text"),
          lang_res()
              .get(copy.isEmpty() ? QStringLiteral("open_sheet_erased") : QStringLiteral("open_sheet_erased_copy"))
              .arg(title)}});
    if (copy.isEmpty())
        return false;
    // The object stands for the copy now: its words are stored there, and
    // it must not save them again under a guid that is gone.
    sheet->became_copy(copy, copy_content);
    // The next load that lists the copy selects it.
    m_wanted_sheet = copy;
    QString folder;
    reporting_db_errors([&] { folder = db().live_sheet_folder(copy); });
    // The copy lies in the folder already shown, so the load under way will list it and no change
    // of folder is needed.
    if (m_cur_groups.size() == 1 && m_cur_groups.first() == folder)
        return false;
    show_sheet_in(folder, copy);
    return true;
}

// Selects the folder in the tree, then asks for a load that selects the sheet and keeps position
// and focus. The load waits until the groups are loaded, and is dropped if the list has gone by
// then.
void TkqSheets::show_sheet_in(const QString &folder, const QString &sheet)
{
    select_group(groups().get_group_by_guid(folder));
    std::weak_ptr<bool> alive = m_alive;
    groups().run_when_loaded([this, alive, sheet] {
        if (alive.lock())
            load_sheets(sheet, false, true, false, true);
    });
}

// Local-folder objects are released one by one before the lists are emptied, as that needs the
// objects themselves.
void TkqSheets::discard_load_results(LoadResult &result)
{
    if (IkqExternalFolders *external = external_folders_link()) {
        for (const TkqSheetPtr &sheet : std::as_const(result.list)) {
            if (sheet->guid().startsWith(kGroupExtPrefix))
                external->release_kept(*sheet);
        }
    }
    result.list.clear();
    result.dict.clear();
}

// Ends a load, whatever its outcome. m_loading must be cleared first, or the waiting request would
// just be queued again.
void TkqSheets::finish_load()
{
    m_loading = false;
    m_load_holds.clear();
    if (m_pending_load) {
        m_pending_load = false;
        load_sheets(m_pending_select_sheets,
                    m_pending_focus_editor,
                    m_pending_keep_pos,
                    m_pending_animation,
                    m_pending_keep_focus);
        // The end is announced only when nothing is waiting, so several started messages can be
        // followed by a single ended one.
        return;
    }
    messages().post_message(MSG_SHEETS_LOADING_ENDED);
}

// ---- re-sorting ----

void TkqSheets::resort_sheets_with_select(const QString &select_sheet, bool make_selected_sheet_visible)
{
    // Goes through the main thread's queue, so the caller returns before the list is sorted.
    in_main_thread([=](TkqSheets &list) { list.run_resort(select_sheet, make_selected_sheet_visible); });
}

// Sorts the present list in place, without reading the database, and tells the views. Lists of
// several nodes are left in the order they were loaded.
void TkqSheets::run_resort(const QString &select_sheet, bool make_selected_sheet_visible)
{
    // A call that comes while a sort is running must not sort the same list again underneath it;
    // it is put off by kResortRetryMs as long as m_need_resort is at most 2, and dropped
    // otherwise.
    if (m_resorting) {
        if (m_need_resort <= 2) {
            std::weak_ptr<bool> alive = m_alive;
            TkqSheets *self = this;
            delay().run(
                [=] {
                    if (alive.lock())
                        self->resort_sheets_with_select(select_sheet, make_selected_sheet_visible);
                },
                kResortRetryMs);
        }
        return;
    }
    m_resorting = true;
    if (m_cur_groups.size() == 1) {
        const QString node = m_cur_groups.first();
        int sort_type = 0;
        if (node.startsWith(kGroupExtPrefix)) {
            if (IkqExternalFolders *external = external_folders_link())
                sort_type = external->get_folder_sort_type(node.mid(kGroupExtPrefix.size()));
        } else {
            sort_type = TkqGroups::get_group_sort_type(node);
        }
        sort_sheet_list(m_sheet_list, sort_type, pins_shown_for(node));
        messages().post_message(MSG_SHEETS_RESORT,
                                {{QStringLiteral("visible_sel"), sheets_bool_text(make_selected_sheet_visible)}});
    }
    m_resorting = false;
}

// ---- selection ----

void TkqSheets::set_editing_sheet(const TkqSheetPtr &sheet)
{
    m_editing_sheet = sheet;
}

// Makes the single selected sheet the open one and tells the navigation and the views; with none
// or several selected, no sheet is open. With read_long_text_first, a long text not yet read is
// fetched on a worker, and this method is called again when it arrives.
void TkqSheets::announce_selected_sheet(bool read_long_text_first)
{
    // Each call outdates the reads of earlier ones, so a slow read cannot bring back a sheet the
    // user has left.
    const quint32 generation = ++m_announce_generation;
    const TkqSheetPtr next = m_selected_sheets.size() == 1 ? m_sheet_nodes.value(m_selected_sheets.first()) : nullptr;
    // A long text is read on a worker, the window staying live; the open
    // sheet stays announced until then (the keys a command holds for the
    // new one wait for it to show).
    if (read_long_text_first && next && next != m_editing_sheet && next->long_text_unread()) {
        const QString guid = next->guid();
        // Weak: the last hold on a sheet must not end on the worker.
        const std::weak_ptr<TkqSheet> asked = next;
        std::weak_ptr<bool> alive = m_alive;
        TkqSheets *self = this;
        start_worker([alive, self, guid, generation, asked] {
            std::optional<QString> text = TkqSheet::read_stored_text(guid);
            TkqThread::dispatch_to_main_thread([alive, self, guid, generation, asked, text = std::move(text)] {
                // The answer counts only if the list exists, no later announcement was made, this
                // sheet is still the whole selection and no search result is shown.
                if (!alive.lock() || generation != self->m_announce_generation ||
                    self->m_selected_sheets != TkqStringArray{guid} || !self->m_search_sheets.isEmpty())
                    return;
                const TkqSheetPtr sheet = asked.lock();
                // A reload may have listed a newer object meanwhile: that one
                // is read afresh. A failed read is left to the sheet's own.
                if (text && sheet && self->m_sheet_nodes.value(guid) == sheet)
                    sheet->take_stored_text(*text);
                // A failed read passes false, so the sheet is announced without another round
                // through the worker. After a good read, only a sheet whose long text is still
                // unread goes round again.
                self->announce_selected_sheet(text.has_value());
            });
        });
        return;
    }
    set_editing_sheet(next);
    if (m_editing_sheet)
        navi_mgr().set_cur_sheet(m_editing_sheet->guid(), m_editing_sheet->content());
    else
        navi_mgr().set_cur_sheet(QString(), QString());
    messages().post_message(MSG_SELECTED_SHEETS_CHANGED);
}

// Sets the list's selection, leaving out guids that are not listed, stores it for the listed node
// and announces it if needed. The result tells whether the set of sheets changed; a new order
// alone does not count. While search results are shown it is false.
bool TkqSheets::set_cur_selected_sheets(const TkqStringArray &cur_sheet_guids, bool force_refresh)
{
    const TkqStringArray old_selection = m_selected_sheets;
    m_selected_sheets.clear();
    bool changed = false;
    TkqStringArray joined;
    for (const QString &guid : cur_sheet_guids) {
        if (!m_sheet_nodes.contains(guid))
            continue;
        m_selected_sheets.append(guid);
        joined.append(guid);
        if (!old_selection.contains(guid))
            changed = true;
    }
    // Catches pure removals, which the loop cannot see: going from A and B to A alone adds no new
    // guid but changes the size.
    if (old_selection.size() != m_selected_sheets.size())
        changed = true;
    const QString joined_text = joined.join(QLatin1Char(','));

    // The selection is stored for the node whose list it was made in: while
    // another node loads, that is not the node just picked in the tree.
    if (m_listed_groups.size() == 1) {
        const QString node = m_listed_groups.first();
        if (node.startsWith(kGroupExtPrefix)) {
            if (IkqExternalFolders *external = external_folders_link())
                external->set_folder_cur_sheet(node.mid(kGroupExtPrefix.size()), joined_text);
        } else if (node != kGroupTavlo) {
            if (TkqGroup *group = groups().get_group_by_guid(node))
                group->set_cur_sheet_guid(joined_text);
        }
        // Lets apply_load prefer this selection to the one its worker read before it was made.
        m_stored_node = node;
        m_stored_selection = joined_text;
        ++m_selection_stores;
    }
    // The search results hold the editor, so the new list selection is only noted and announced
    // once they are gone.
    if (!m_search_sheets.isEmpty()) {
        m_refresh_selection = true;
        return false;
    }
    // The editor may still show something else than the list's selection, so it is announced even
    // if the guids are the same.
    if (m_refresh_selection) {
        m_refresh_selection = false;
        changed = true;
    }
    if (changed || force_refresh)
        announce_selected_sheet();
    return changed;
}

// Shows search results in place of the list's selection, which stays stored in m_selected_sheets,
// and closes the open sheet here. Raising the announce generation keeps a text still being read
// for the list from opening over them.
void TkqSheets::select_search_sheets(const TkqStringArray &sheet_guids)
{
    m_search_sheets = sheet_guids;
    ++m_announce_generation;
    set_editing_sheet(nullptr);
    navi_mgr().set_cur_sheet(QString(), QString());
    messages().post_message(MSG_SELECTED_SHEETS_CHANGED);
}

// Leaves the search results. The list's selection is either shown at once or left for the next
// set_cur_selected_sheets, which then announces it even if unchanged.
void TkqSheets::end_search_sheets(bool show_list_selection)
{
    if (m_search_sheets.isEmpty())
        return;
    m_search_sheets.clear();
    if (show_list_selection)
        show_selected_sheets();
    else
        m_refresh_selection = true;
}

// Goes back to the list's selection when search results are shown or an announcement is still
// owed; otherwise it does nothing.
void TkqSheets::restore_list_selection()
{
    if (m_search_sheets.isEmpty() && !m_refresh_selection)
        return;
    m_search_sheets.clear();
    show_selected_sheets();
}

void TkqSheets::show_selected_sheets()
{
    // Cleared first, because the announcement below settles what was owed.
    m_refresh_selection = false;
    announce_selected_sheet();
}

// ---- accessor ----

TkqSheets &sheets()
{
    // The list is made on the first call, and the holder shares its ownership.
    return g_sheets.get([] { return std::make_shared<TkqSheets>(); });
}

void init_sheets()
{
    // Called for its side effect: the list then exists and has registered its link before anything
    // else asks for it.
    sheets();
}

// Frees the list and returns the recovery files its destructor wrote, an empty array when every
// save succeeded. The names pass through g_recovery_files because a destructor cannot return them,
// and the exchange leaves that array empty.
TkqStringArray finalize_sheets()
{
    g_recovery_files.clear();
    g_sheets.reset();
    return std::exchange(g_recovery_files, {});
}
