// The operations of the sheet list that change the library: new sheets,
// imports, reordering, moves, the Trash and back, deletion, favourites and
// pins, and the results of a sync. Workers get snapshots of the listed
// sheets, never the list's objects.

#include "library/sheets.h"

#include "core/api_scheduler.h"
#include "core/json_utils.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/db_transaction.h"
#include "library/external_folders_link.h"
#include "library/groups.h"
#include "library/sync_state.h"
#include "library/tags.h"

#include <QtCore/QSet>

#include <algorithm>

namespace {

// The tree's own nodes: they list sheets but hold none.
bool is_virtual_node(const QString &guid)
{
    // Each tag has a node of its own, hence the match by prefix. The Trash is not counted here, so
    // callers that must avoid it test for it separately.
    return guid == kGroupSearch || guid == kGroupTavlo || guid == kGroupAll || guid == kGroupFav ||
           guid == kGroupTagsRoot || guid == kGroupSeparator || guid.startsWith(kGroupTagPrefix);
}

// What a worker needs to know of one sheet.
struct SheetFacts {
    QString guid;
    QString group;
    // Where putback_sheets starts from when it looks for the folder to return the sheet to,
    // together with original_rank.
    QString original_group;
    int rank = 0;
    int original_rank = 0;
    // While this is false, the empty flag says nothing about the stored text; is_blank therefore
    // asks for both.
    bool content_ready = false;
    bool empty = true;
};

// The values are matched to the struct by position. Both groups are strings and both ranks are
// ints, so a changed field order would still compile and swap them silently.
SheetFacts facts_of(const TkqSheet &sheet)
{
    return {sheet.guid(),
            sheet.group(),
            sheet.original_group(),
            sheet.rank(),
            sheet.original_rank(),
            sheet.content_ready(),
            sheet.empty()};
}

// The listed sheet's facts, else the stored sheet's; false when neither
// exists. Worker.
bool lookup_facts(const QHash<QString, SheetFacts> &listed, const QString &guid, SheetFacts &facts)
{
    // The listed object comes first: its values were taken on the list's side and need no database
    // read.
    if (listed.contains(guid)) {
        facts = listed.value(guid);
        return true;
    }
    TkqSheetPtr stored;
    // A failed read is treated like a missing sheet: stored stays null, the function returns false
    // and the caller skips this guid.
    try {
        stored = db().get_single_sheet(guid);
    } catch (const std::exception &) {
    }
    if (!stored)
        return false;
    facts = facts_of(*stored);
    return true;
}

// Text ready and empty: such a sheet is deleted rather than trashed.
bool is_blank(const SheetFacts &facts)
{
    return facts.content_ready && facts.empty;
}

} // namespace

// Counts the worker up here and down in the callback that runs after it. The list may be gone by
// then, so the callback touches it only while the m_alive token still exists.
void TkqSheets::start_worker(std::function<void()> proc)
{
    ++m_running_workers;
    // A weak pointer watches the token without keeping it alive; a shared one would make the check
    // below succeed even after the list is destroyed.
    std::weak_ptr<bool> alive = m_alive;
    TkqSheets *self = this;
    TkqThread::execute_in_thread(std::move(proc), [alive, self](TkqThread *) {
        if (alive.lock())
            --self->m_running_workers;
    });
}

// Clears the selection in the folder tree and, when there is one, among the external folders
// before the new node is marked, so that no old selection stays beside it. A null group leaves
// nothing selected.
void TkqSheets::select_group(TkqGroup *group)
{
    groups().deselect_all_groups();
    if (IkqExternalFolders *external = external_folders_link())
        external->deselect_all_folders();
    if (group)
        group->set_selected(true);
    groups().reload_groups(true);
}

// ---- new sheets ----

QString TkqSheets::new_sheet_with_selected_sheet(TkqSheet *sel_sheet, const QString &content, bool fav)
{
    // Finds a real, unlocked folder for the new sheet from what the list shows, then leaves the
    // writing to new_sheet_in_group. Under a tag node the tag's guid is taken along, so the sheet
    // gets that tag as well.
    const QString node = cur_single_group_guid();
    const QString tag_guid = node.startsWith(kGroupTagPrefix) ? node.mid(kGroupTagPrefix.size()) : QString();
    QString target = m_cur_groups.isEmpty() ? kGroupInbox : m_cur_groups.first();
    if (target == kGroupGuide || target == kGroupTavlo)
        target = kGroupInbox;
    const TkqGroups &tree = groups();
    // A folder that is missing, virtual, in the Trash or locked cannot take the sheet, so another
    // one is chosen.
    if (!tree.get_group_by_guid(target) || is_virtual_node(target) || tree.is_trash_group(target) ||
        tree.group_real_locked(target)) {
        // Beside a selected guide sheet the new one goes into the guide too, for example under a
        // tag node. Under the Tavlo, all, favourites and search nodes it goes to the Inbox even
        // then.
        const bool guide_sheet = sel_sheet && sel_sheet->group() == kGroupGuide;
        target = guide_sheet && node != kGroupTavlo && node != kGroupAll && node != kGroupFav && node != kGroupSearch
                     ? kGroupGuide
                     : kGroupInbox;
    }
    return new_sheet_in_group(tree.get_group_by_guid(target), sel_sheet, content, fav, tag_guid);
}

// Writes the sheet and brings it into view. With a ref_sheet, its rank and guid tell the database
// where to place the new one. Returns the new guid, or an empty string when there is no group or
// nothing was created.
QString TkqSheets::new_sheet_in_group(TkqGroup *group, TkqSheet *ref_sheet, const QString &content, bool fav,
                                      const QString &tag_guid)
{
    if (!group)
        return QString();
    QString guid;
    reporting_db_errors([&] {
        guid = ref_sheet
                   ? db().new_sheet_with_group(group->guid(), true, ref_sheet->rank(), ref_sheet->guid(), content, fav)
                   : db().new_sheet_with_group(group->guid(), false, 0, QString(), content, fav);
    });
    if (guid.isEmpty())
        return QString();
    if (!tag_guid.isEmpty())
        tags().add_tag_to_sheets(tag_guid, {guid}, false);
    // The folder is told its current sheet before anything is shown, because the branch that
    // selects another folder does not pass the guid on.
    group->set_cur_sheet_guid(guid);
    if (group->guid() == cur_single_group_guid())
        load_sheets(guid, true, true, true);
    else
        select_group(group);
    return guid;
}

// Works in three stages: the target folder is settled here, the texts are written on a worker, and
// show_imported_sheets then shows the result on the main thread.
void TkqSheets::import_sheets(const TkqStringArray &contents, const TkqIntegerArray &ranks,
                              const TkqInt64Array &create_times, const TkqInt64Array &update_times,
                              const QString &group_guid, int at_pos)
{
    // The open sheet is saved first. If that fails the import does not start, since the reload at
    // its end would replace the list under an unsaved text.
    if (m_editing_sheet && !m_editing_sheet->save_for_close(true))
        return;
    const TkqGroups &tree = groups();
    QString tag_guid = group_guid.startsWith(kGroupTagPrefix) ? group_guid.mid(kGroupTagPrefix.size()) : QString();
    // A node that holds no sheets of its own (all, search, Tavlo, a tag, ...)
    // is no place to put them: they would be stored out of sight. Nor is the
    // Trash, whose emptying would erase them.
    TkqGroup *target =
        is_virtual_node(group_guid) || tree.is_trash_group(group_guid) ? nullptr : tree.get_group_by_guid(group_guid);
    bool inbox_chosen = false;
    if (!target) {
        // A node named by the caller settles it; what the list shows now may
        // be another one than when the caller chose.
        const QString node = group_guid.isEmpty() ? cur_single_group_guid() : group_guid;
        if (tag_guid.isEmpty() && node.startsWith(kGroupTagPrefix))
            tag_guid = node.mid(kGroupTagPrefix.size());
        // The guide is kept as target only when the caller named no node and the list shows the
        // guide. Otherwise, or when the guide is missing, in the Trash or locked, the Inbox is
        // used.
        QString key = group_guid.isEmpty() && !m_cur_groups.isEmpty() && m_cur_groups.first() == kGroupGuide
                          ? kGroupGuide
                          : kGroupInbox;
        if (!tree.get_group_by_guid(key) || tree.is_trash_group(key) || tree.group_real_locked(key))
            key = kGroupInbox;
        target = tree.get_group_by_guid(key);
        inbox_chosen = key == kGroupInbox;
        if (!target)
            return;
    }
    const QString target_guid = target->guid();
    // The group holds its selected sheets as one comma-separated string. It is split here so that
    // the worker gets a copy and need not touch the group object.
    const TkqStringArray current = target->cur_sheet_guid().split(QLatin1Char(','), Qt::SkipEmptyParts);

    // The texts are written on a worker: a file of many megabytes takes the
    // database a while, and the window goes on meanwhile.
    start_worker([self = this,
                  contents,
                  ranks,
                  create_times,
                  update_times,
                  target_guid,
                  current,
                  at_pos,
                  tag_guid,
                  inbox_chosen,
                  alive = std::weak_ptr<bool>(m_alive)] {
        TkqStringArray created;
        reporting_db_errors([&] {
            // Only the places of the folder's sheets matter here, not their texts.
            TkqSheetList loaded;
            db().load_sheets_of_group(
                target_guid, 0, target_guid != kGroupAll && target_guid != kGroupSearch, loaded, TkqListedText::Start);
            TkqSheetPtr anchor;
            // The anchor is the sheet after which the texts are placed. A position outside the
            // folder takes the last of its selected sheets, 0 means no anchor, and 3 means the
            // third sheet, loaded.at(2).
            if (at_pos < 0 || at_pos > loaded.size()) {
                for (const TkqSheetPtr &sheet : std::as_const(loaded)) {
                    if (current.contains(sheet->guid()))
                        anchor = sheet;
                }
            } else if (at_pos > 0) {
                anchor = loaded.at(at_pos - 1);
            }
            // Ranks and times count only when all three arrays are as long as contents. If one
            // differs, the three are ignored together, so the at() calls below stay in range.
            const bool explicit_placement = ranks.size() == contents.size() && create_times.size() == contents.size() &&
                                            update_times.size() == contents.size();
            if (explicit_placement) {
                // Makes room before the sheets are written. With an anchor at rank 10 and ranks 1,
                // 2 and 3, the call gets 10 and 3 + 10 + 1 = 14, and the new sheets take 11, 12
                // and 13, between the two.
                const int base = anchor ? anchor->rank() : 0;
                const int highest = ranks.isEmpty() ? 0 : *std::max_element(ranks.cbegin(), ranks.cend());
                db().pre_process_ranks_of_group(target_guid, base, std::max(0, highest) + base + 1);
            }
            for (qsizetype i = 0; i < contents.size(); ++i) {
                const QString guid = explicit_placement
                                         ? db().new_sheet_with_group(target_guid,
                                                                     ranks.at(i) + (anchor ? anchor->rank() : 0),
                                                                     contents.at(i),
                                                                     false,
                                                                     create_times.at(i),
                                                                     update_times.at(i))
                                         : db().new_sheet_with_group(target_guid,
                                                                     anchor != nullptr,
                                                                     anchor ? anchor->rank() : 0,
                                                                     anchor ? anchor->guid() : QString(),
                                                                     contents.at(i),
                                                                     false);
                // An empty guid stands for a text that was not stored; it must not reach the
                // tagging and the selection later.
                if (!guid.isEmpty())
                    created.append(guid);
            }
        });
        if (created.isEmpty())
            return;
        // The worker must not touch the list itself. The token is checked on the main thread, just
        // before the list is used.
        TkqThread::dispatch_to_main_thread([alive, self, created, target_guid, tag_guid, inbox_chosen] {
            if (alive.lock())
                self->show_imported_sheets(created, target_guid, tag_guid, inbox_chosen);
        });
    });
}

// Second half of import_sheets, on the main thread: tags the new sheets, asks for a sync and
// selects them.
void TkqSheets::show_imported_sheets(const TkqStringArray &created, const QString &target_guid, const QString &tag_guid,
                                     bool inbox_chosen)
{
    if (!tag_guid.isEmpty())
        tags().add_tag_to_sheets(tag_guid, created, false);
    api_scheduler().set_need_sync_single_sheet();
    api_scheduler().set_need_sync_groups_and_sheets();
    // The same comma-separated form that import_sheets splits when it looks for its anchor.
    const QString joined = created.join(QLatin1Char(','));
    TkqGroup *target = groups().get_group_by_guid(target_guid);
    if (target)
        target->set_cur_sheet_guid(joined);
    // The list is reloaded in place when it already shows the target, and also when the target has
    // vanished while the worker was writing. Otherwise the target folder is selected.
    if (target_guid == cur_single_group_guid() || !target)
        load_sheets(joined, true, !inbox_chosen, false);
    else
        select_group(target);
}

// ---- moves ----

void TkqSheets::move_sheets(const TkqStringArray &sheet_guids, int pos)
{
    // Reorders within the list: the sheets before pos, then the moved ones, then the rest. A moved
    // sheet from before pos appears twice, and its later rank wins. Moving A to 3 in A B C D gives
    // A B C A D with ranks 200 to 204; A ends at 203, so the order is B C A D.
    pos = std::clamp(pos, 0, static_cast<int>(m_sheet_list.size()));
    TkqSheetList order = m_sheet_list.mid(0, pos);
    for (const QString &guid : sheet_guids) {
        if (const TkqSheetPtr sheet = m_sheet_nodes.value(guid))
            order.append(sheet);
    }
    // Skipping what is already in the order matters here: a moved sheet from behind pos would
    // otherwise get a second, higher rank and fall back to its old place.
    for (qsizetype i = pos; i < m_sheet_list.size(); ++i) {
        if (!order.contains(m_sheet_list.at(i)))
            order.append(m_sheet_list.at(i));
    }
    reporting_db_errors([&] {
        // The ranks are stored together or not at all: leaving the block before commit rolls them
        // back, and a half-renumbered list would mix old and new ranks.
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        for (qsizetype i = 0; i < order.size(); ++i) {
            order.at(i)->set_rank(200 + static_cast<int>(i));
            db().update_sheet_rank(order.at(i)->guid(), 200 + static_cast<int>(i));
        }
        transaction.commit();
    });
    load_sheets(QString(), false, true, false);
}

// Moves sheets to another folder on a worker. The facts of the listed sheets and the place of the
// last one are taken before it starts, because the worker must not read the list's objects and the
// places change with the move.
void TkqSheets::move_sheets(const TkqStringArray &sheet_guids, const QString &target_parent)
{
    QHash<QString, SheetFacts> listed;
    for (const QString &guid : sheet_guids) {
        if (const TkqSheetPtr sheet = m_sheet_nodes.value(guid))
            listed.insert(guid, facts_of(*sheet));
    }
    const QString node = cur_single_group_guid();
    int last_index = -1;
    if (!sheet_guids.isEmpty()) {
        const TkqSheetPtr last = m_sheet_nodes.value(sheet_guids.last());
        // Stays -1 when the last sheet is not in the list; the worker then picks no neighbour to
        // select.
        last_index = last ? static_cast<int>(m_sheet_list.indexOf(last)) : -1;
    }

    start_worker([this, alive = std::weak_ptr<bool>(m_alive), sheet_guids, target_parent, listed, node, last_index] {
        if (target_parent == kGroupTrash) {
            TkqStringArray blanks;
            reporting_db_errors([&] {
                TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
                for (qsizetype i = sheet_guids.size() - 1; i >= 0; --i) {
                    SheetFacts facts;
                    if (!lookup_facts(listed, sheet_guids.at(i), facts))
                        continue;
                    // Blank sheets are only collected here. The others go to the Trash, and their
                    // present folder and rank are handed over with the move.
                    if (is_blank(facts))
                        blanks.append(facts.guid);
                    else
                        db().update_sheet_group(facts.guid, kGroupTrash, facts.group, facts.rank);
                }
                transaction.commit();
            });
            // Runs after the commit as a step of its own, so an error here does not undo the moves
            // to the Trash.
            if (!blanks.isEmpty())
                reporting_db_errors([&] { db().mark_delete_sheets(blanks); });
        } else {
            reporting_db_errors([&] { db().update_sheets_group(sheet_guids, target_parent); });
        }

        // For the nodes excluded here, moving a sheet to another folder need not take it out of
        // view, so they are just reloaded without choosing a neighbour.
        const bool own_list = !node.isEmpty() && node != kGroupSearch && node != kGroupAll && node != kGroupTavlo &&
                              node != kGroupFav && !node.startsWith(kGroupExtPrefix);
        // Wraps what has to run on the main thread and drops it if the list has gone in the
        // meantime.
        auto on_main = [alive, this](std::function<void()> proc) {
            TkqThread::dispatch_to_main_thread([alive, proc] {
                if (alive.lock())
                    proc();
            });
        };
        if (!own_list) {
            on_main([this] {
                api_scheduler().set_need_sync_groups_and_sheets();
                load_sheets(QString(), false, true, false);
            });
            return;
        }
        int remaining = 0;
        reporting_db_errors([&] { remaining = db().get_sheets_count_of_group(node); });
        if (remaining > 0) {
            QString select;
            if (last_index >= 0) {
                TkqSheetList fresh;
                reporting_db_errors(
                    [&] { db().load_sheets_of_group(node, TkqGroups::get_group_sort_type(node), true, fresh); });
                if (!fresh.isEmpty()) {
                    // Picks the sheet that followed the moved ones. With sheets 4 and 5 moved,
                    // last_index is 5 and 5 - 2 + 1 = 4, the place where the old sheet 6 now
                    // stands. The bounds cover a move from the end of the list and sheets that
                    // were not adjacent.
                    const int at = std::min(static_cast<int>(fresh.size()) - 1,
                                            std::max(0, last_index - static_cast<int>(sheet_guids.size()) + 1));
                    select = fresh.at(at)->guid();
                }
            }
            on_main([this, select] {
                api_scheduler().set_need_sync_groups_and_sheets();
                load_sheets(select, false, true, false);
            });
            return;
        }
        // The folder is empty now: follow the sheets into their new folder.
        const QString moved = sheet_guids.join(QLatin1Char(','));
        // select_group asks for a reload of the tree, so the sheets are shown only once the groups
        // are loaded. The list may go while that is pending, hence the second check of the token.
        on_main([this, alive, target_parent, moved] {
            select_group(groups().get_group_by_guid(target_parent));
            groups().run_when_loaded([this, alive, target_parent, moved] {
                if (!alive.lock())
                    return;
                // The search word and the shown folder are set by hand before load_sheets, so that
                // the list is loaded for the new folder and not for the emptied one.
                m_cur_serach_keyword.clear();
                m_cur_groups = {target_parent};
                load_sheets(moved, false, false, false);
            });
        });
    });
}

// Moves sheet objects to the Trash, or deletes the blank ones, directly on the calling thread. It
// then selects a neighbour of the last one, found in different ways for tag nodes and for the
// rest.
void TkqSheets::trash_sheets(const TkqSheetList &sheets)
{
    TkqStringArray blanks;
    reporting_db_errors([&] {
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        for (qsizetype i = sheets.size() - 1; i >= 0; --i) {
            const TkqSheet &sheet = *sheets.at(i);
            if (sheet.content_ready() && sheet.empty())
                blanks.append(sheet.guid());
            else if (sheet.group() != kGroupTrash)
                db().update_sheet_group(sheet.guid(), kGroupTrash, sheet.group(), sheet.rank());
        }
        transaction.commit();
    });
    if (!blanks.isEmpty())
        reporting_db_errors([&] { db().mark_delete_sheets(blanks); });

    const QString node = cur_single_group_guid();
    if (node.isEmpty() || sheets.isEmpty()) {
        load_sheets(QString(), false, true, false);
        return;
    }
    // The place is taken from the list as it was before the reload. A sheet that is not listed
    // yields a null pointer and so -1.
    const int index = static_cast<int>(m_sheet_list.indexOf(m_sheet_nodes.value(sheets.last()->guid())));
    const int count = static_cast<int>(sheets.size());
    // Under a tag the neighbour is looked for in the list still in memory: first after the last
    // trashed sheet, then before it. In A B C D with C and D trashed, nothing follows D, C is
    // skipped on the way back and B is selected.
    if (node == kGroupTagsRoot || node.startsWith(kGroupTagPrefix)) {
        QSet<QString> trashed;
        for (const TkqSheetPtr &sheet : sheets)
            trashed.insert(sheet->guid());
        QString select;
        // The test of index inside the loop keeps an unlisted sheet, with index -1, from starting
        // the search at the top of the list.
        for (int i = index + 1; index >= 0 && i < m_sheet_list.size() && select.isEmpty(); ++i) {
            if (!trashed.contains(m_sheet_list.at(i)->guid()))
                select = m_sheet_list.at(i)->guid();
        }
        for (int i = index - 1; index >= 0 && i >= 0 && select.isEmpty(); --i) {
            if (!trashed.contains(m_sheet_list.at(i)->guid()))
                select = m_sheet_list.at(i)->guid();
        }
        if (select.isEmpty())
            load_sheets(QString(), false, true, false);
        else
            load_sheets(select, false, true, true);
        return;
    }
    if (index < 0) {
        load_sheets(QString(), false, true, false);
        return;
    }
    TkqSheetList fresh;
    TkqStringArray locked;
    groups().get_all_real_locked_groups(locked);
    reporting_db_errors([&] {
        // Reads the same kind of list that is on show, so that the old index can be applied to it.
        // For the Tavlo node that is the Inbox.
        if (node == kGroupSearch || node == kGroupAll)
            db().load_all_sheets(false, option().show_introduction(), false, &locked, fresh, QString(), QString());
        else if (node == kGroupFav)
            db().load_all_sheets(true, option().show_introduction(), true, &locked, fresh, QString(), QString());
        else {
            const QString folder = node == kGroupTavlo ? kGroupInbox : node;
            db().load_sheets_of_group(folder, TkqGroups::get_group_sort_type(folder), true, fresh);
        }
    });
    if (fresh.isEmpty()) {
        load_sheets(QString(), false, true, false);
        return;
    }
    // The same sum as in move_sheets. When the last of ten sheets is trashed, 9 - 1 + 1 = 9 lies
    // past the nine that are left, and the upper bound takes it to 8, the new last one.
    const int at = std::min(static_cast<int>(fresh.size()) - 1, std::max(0, index - count + 1));
    load_sheets(fresh.at(at)->guid(), false, true, true);
}

// Brings sheets back from the Trash on a worker, then opens one of the folders they went to. As
// with a move, the facts of listed sheets are copied first.
void TkqSheets::putback_sheets(const TkqStringArray &sheets)
{
    QHash<QString, SheetFacts> listed;
    for (const QString &guid : sheets) {
        if (const TkqSheetPtr sheet = m_sheet_nodes.value(guid))
            listed.insert(guid, facts_of(*sheet));
    }
    start_worker([this, alive = std::weak_ptr<bool>(m_alive), sheets, listed] {
        QString shown;
        TkqStringArray selection;
        reporting_db_errors([&] {
            TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
            // The loop runs from the end, so the last sheet given decides which folder is shown.
            // If A returns to X and B to Y, B comes first: Y is shown with B selected, and A is
            // restored without being selected.
            for (qsizetype i = sheets.size() - 1; i >= 0; --i) {
                SheetFacts facts;
                if (!lookup_facts(listed, sheets.at(i), facts))
                    continue;
                const QString target = db().put_back_folder(facts.original_group);
                db().update_sheet_group(facts.guid, target, facts.original_rank);
                if (shown.isEmpty())
                    shown = target;
                if (target == shown)
                    selection.append(facts.guid);
            }
            transaction.commit();
        });
        TkqThread::dispatch_to_main_thread([this, alive, shown, selection] {
            if (!alive.lock())
                return;
            // None of the sheets could be found, so there is no folder to open and the present
            // list is merely reloaded.
            if (shown.isEmpty()) {
                load_sheets(QString(), false, false, false);
                api_scheduler().set_need_sync_groups_and_sheets();
                return;
            }
            select_group(groups().get_group_by_guid(shown));
            // Waits for the tree, which select_group has just asked to reload, and checks the
            // token again because the list may be gone by then.
            groups().run_when_loaded([this, alive, selection] {
                if (!alive.lock())
                    return;
                load_sheets(selection.join(QLatin1Char(',')), false, false, false);
                api_scheduler().set_need_sync_groups_and_sheets();
            });
        });
    });
}

void TkqSheets::delete_sheets(const TkqStringArray &sheet_guids)
{
    reporting_db_errors([&] { db().mark_delete_sheets(sheet_guids); });
    load_sheets(QString(), false, true, true);
}

// Does nothing without a signed-in user. The database work is done on a worker, and the list
// reloads on the main thread through reset_sheets_done.
void TkqSheets::reset_sheets(const TkqStringArray &sheets)
{
    if (!user_mgr().signed_in())
        return;
    std::weak_ptr<bool> alive = m_alive;
    start_worker([this, alive, sheets] {
        reporting_db_errors([&] { db().reset_sheets(sheets); });
        TkqThread::dispatch_to_main_thread([this, alive] {
            if (alive.lock())
                reset_sheets_done();
        });
    });
}

void TkqSheets::reset_sheets_done()
{
    load_sheets(QString(), false, true, false);
}

// Sets or clears the pin or the favourite mark. Sheets of external folders are skipped, and those
// not in the list are loaded without their text, since only the flag is needed.
void TkqSheets::set_sheets_flag(const TkqStringArray &sheets, bool is_pin, bool value)
{
    TkqStringArray unlisted;
    for (const QString &guid : sheets) {
        if (!guid.startsWith(kGroupExtPrefix) && !m_sheet_nodes.contains(guid))
            unlisted.append(guid);
    }
    TkqSheetDict loaded;
    if (!unlisted.isEmpty())
        reporting_db_errors([&] { db().get_sheets_without_content(unlisted, loaded); });
    reporting_db_errors([&] {
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        for (const QString &guid : sheets) {
            if (guid.startsWith(kGroupExtPrefix))
                continue;
            // The listed object is preferred, so that what the list shows carries the new flag
            // too; a guid found in neither place is passed over.
            TkqSheetPtr sheet = m_sheet_nodes.value(guid);
            if (!sheet)
                sheet = loaded.value(guid);
            if (!sheet)
                continue;
            if (is_pin)
                sheet->set_pin(value);
            else
                sheet->set_fav(value);
        }
        transaction.commit();
    });
    // Pins affect the order of the list and favourites do not, so only the former need a new sort.
    if (is_pin)
        resort_sheets_with_select(QString(), true);
}

// ---- sync results ----

void TkqSheets::set_sheet(const TkqDict &sheet)
{
    // Takes one sheet record from the sync and updates the list as little as possible: a changed
    // rank reloads it, while other changes swap or refresh the one object. Records without a
    // local_id are ignored.
    const QString guid = sheet.value(QStringLiteral("local_id"));
    if (!user_mgr().signed_in() || guid.isEmpty())
        return;
    TkqSheetPtr before, after;
    bool changed = false;
    reporting_db_errors([&] {
        // The row is read before and after the write, because comparing the two tells whether the
        // rank or the folder has changed.
        before = db().get_single_sheet(guid);
        changed = db().sync_sheet(sheet);
        if (changed)
            after = db().get_single_sheet(guid);
    });
    // A sheet the record created shows with the next reload.
    if (!changed || !before || !after || after->group() != before->group())
        return;
    if (after->rank() != before->rank()) {
        load_sheets(QString(), false, true, false);
        return;
    }
    in_main_thread([guid](TkqSheets &list) {
        // A sheet may be open in a window of its own without being listed, so both places are
        // asked before giving up.
        const TkqSheetPtr old = list.m_sheet_nodes.value(guid);
        if (!old && !list.window_sheet(guid))
            return;
        TkqSheetPtr fresh;
        // Read again on the main thread: the row may have changed since the comparison above.
        reporting_db_errors([&] { fresh = db().get_single_sheet(guid); });
        if (!fresh)
            return;
        bool retexted = false;
        if (list.adopt_window_sheet(fresh, true, retexted) != fresh) {
            // A window shows this object: it stays, with the row's fields.
            messages().post_message(MSG_SHEET_REFRESH, {{QStringLiteral("guid"), guid}});
            if (old && list.m_need_resort > 0)
                list.resort_sheets_with_select(QString(), false);
            return;
        }
        // Text being typed lives in the old object and must be carried over before that object is
        // replaced. If the new one then counts as modified, a save is scheduled for it, or the
        // text would stay unsaved.
        fresh->copy_editing_content_from(old.get(), false);
        if (fresh->modified())
            fresh->schedule_save_retry();
        // For a listed sheet the lookup table and the visible list must change together; otherwise
        // a lookup by guid would find another object than the one on show.
        list.m_sheet_nodes.insert(guid, fresh);
        const qsizetype index = list.m_sheet_list.indexOf(old);
        if (index >= 0)
            list.m_sheet_list[index] = fresh;
        if (list.m_editing_sheet == old)
            list.m_editing_sheet = fresh;
        messages().post_message(MSG_SHEET_REFRESH, {{QStringLiteral("guid"), guid}});
        // The record may have brought a new text or time, on which the order can depend.
        if (list.m_need_resort > 0)
            list.resort_sheets_with_select(QString(), false);
    });
}

// Stores a batch of sync records on the calling thread and refreshes the list only if something
// changed. The database works on clones, so the caller's arrays stay its own, and the clones are
// freed here.
void TkqSheets::set_sheets(const TkqDictArray &sheets, const TkqDictArray &deleted)
{
    if (!user_mgr().signed_in() || (sheets.isEmpty() && deleted.isEmpty()))
        return;
    TkqDictArray sheets_copy = clone_dict_array(sheets);
    TkqDictArray deleted_copy = clone_dict_array(deleted);
    bool changed = false;
    reporting_db_errors([&] { changed = db().sync_sheets(sheets_copy, deleted_copy, false); });
    free_dict_array(sheets_copy);
    free_dict_array(deleted_copy);
    if (changed) {
        in_main_thread([](TkqSheets &list) {
            api_scheduler().set_need_sync_single_sheet();
            list.refresh_after_sync(false);
        });
    }
}

// Does the same as set_sheets for a full check, but on a worker. The clones belong to the worker,
// which is why they are made before it starts.
void TkqSheets::set_sheets_for_fullcheck(const TkqDictArray &sheets, const TkqDictArray &deleted)
{
    if (!user_mgr().signed_in() || (sheets.isEmpty() && deleted.isEmpty()))
        return;
    TkqDictArray sheets_copy = clone_dict_array(sheets);
    TkqDictArray deleted_copy = clone_dict_array(deleted);
    std::weak_ptr<bool> alive = m_alive;
    // The lambda is mutable because its captured arrays are const otherwise and could not be
    // released.
    start_worker([this, alive, sheets_copy, deleted_copy]() mutable {
        bool changed = false;
        reporting_db_errors([&] { changed = db().sync_sheets_for_fullcheck(sheets_copy, deleted_copy, false); });
        // Both arrays are freed before the early return, so an unchanged library does not leak
        // them.
        free_dict_array(sheets_copy);
        free_dict_array(deleted_copy);
        if (!changed)
            return;
        TkqThread::dispatch_to_main_thread([this, alive] {
            if (!alive.lock())
                return;
            api_scheduler().set_need_sync_single_sheet();
            refresh_after_sync(true);
        });
    });
}

void TkqSheets::set_sheets_version(const TkqDictArray &sheets, const TkqDictArray &requested_sheets)
{
    if (!user_mgr().signed_in())
        return;
    bool tag_relations_changed = false;
    reporting_db_errors(
        [&] { db().update_version_for_updated_sheets(sheets, requested_sheets, tag_relations_changed); });
    // The message is posted from the main thread, and only when the update touched relations
    // between sheets and tags.
    if (tag_relations_changed)
        TkqThread::dispatch_to_main_thread([] { messages().post_message(MSG_SHEET_TAGS_CHANGED); });
}

// Updates just the object in the list; nothing is written to the database here, and an unlisted
// sheet is ignored.
void TkqSheets::sheet_version_updated(const QString &sheet_guid, int version)
{
    in_main_thread([sheet_guid, version](TkqSheets &list) {
        if (const TkqSheetPtr sheet = list.m_sheet_nodes.value(sheet_guid))
            sheet->set_version(version);
    });
}

void TkqSheets::sheet_guid_moved(const QString &old_guid, const TkqSheet &sheet)
{
    // The sheet already carries its new guid when this is called; the old one is needed to find
    // the entries still filed under it.
    const QString &new_guid = sheet.guid();
    if (old_guid == new_guid)
        return;
    // The entry moves only if it holds this very object, since another object for the same sheet
    // may be filed under the old guid. The local shared pointer keeps the sheet alive between
    // remove and insert.
    if (const TkqSheetPtr listed = m_sheet_nodes.value(old_guid); listed.get() == &sheet) {
        m_sheet_nodes.remove(old_guid);
        m_sheet_nodes.insert(new_guid, listed);
    }
    if (const auto held = m_window_sheets.constFind(old_guid);
        held != m_window_sheets.cend() && held.value().lock().get() == &sheet) {
        // Copied before the removal, which makes the iterator invalid.
        const std::weak_ptr<TkqSheet> window = held.value();
        m_window_sheets.remove(old_guid);
        m_window_sheets.insert(new_guid, window);
    }
    // Replaced in place, so the selection keeps its order.
    for (QString &guid : m_selected_sheets) {
        if (guid == old_guid)
            guid = new_guid;
    }
}

// Files the listed sheet under its new name and reloads the list with it selected. A call from
// another thread posts itself to the main thread and ends there, because the lookup table must not
// be changed elsewhere.
void TkqSheets::external_sheet_renamed(const QString &old_name, const QString &new_name)
{
    if (!TkqThread::is_in_main_thread()) {
        in_main_thread([old_name, new_name](TkqSheets &list) { list.external_sheet_renamed(old_name, new_name); });
        return;
    }
    // File names keep their case: two files may differ only by it.
    const QString old_key = kGroupExtPrefix + old_name;
    const QString new_key = kGroupExtPrefix + new_name;
    if (const TkqSheetPtr sheet = m_sheet_nodes.value(old_key)) {
        m_sheet_nodes.remove(old_key);
        m_sheet_nodes.insert(new_key, sheet);
    }
    load_sheets(new_key, true, true, false);
}
