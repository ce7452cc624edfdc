// The folder tree's commands on folders and tags: new folder, the inline
// editor's result, sorting, the Trash commands, hiding, the overview, the
// folder export, the AI-app access and the tag commands.

#include "library_views/groups_commands.h"

#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/paths.h"
#include "editor_views/type_ahead.h"
#include "export/export_dialogs.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/markdown_utils.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library_views/edit_group_form.h"
#include "library_views/groups_dialogs.h"
#include "library_views/groups_view.h"
#include "library_views/tag_management.h"

#include <set>

namespace {

QString gc_text(const char *key)
{
    return lang_res().get(QLatin1String(key));
}

// A destructive action's confirmation: OK captioned with the action,
// Cancel the default.
bool gc_confirm(const QString &prompt, const char *action_key, QWidget *parent)
{
    // Whatever the box returns other than MR_OK counts as a refusal, so callers go on only after a
    // clear yes.
    return groups_view_box(prompt,
                           gc_text(action_key),
                           TkqMsgDlgType::Warning,
                           MB_OK | MB_CANCEL,
                           {gc_text(action_key), gc_text("btn_cancel")},
                           1,
                           parent) == MR_OK;
}

bool gc_is_tag_row(const QString &key)
{
    // Both the single tags and the root row above them count; neither stands for a folder.
    return key.startsWith(kGroupTagPrefix) || key == kGroupTagsRoot;
}

// Keys that can never hold a new folder.
bool gc_cannot_parent(const QString &key)
{
    static const QStringList kBuiltIn{kGroupInbox, kGroupTavlo, kGroupGuide, kGroupAll, kGroupFav, kGroupSearch};
    // The lookup at the end matters to create_group: a key that passes this test has a node, which
    // it then uses without a null check.
    return key.isEmpty() || kBuiltIn.contains(key) || groups().is_trash_group(key) || gc_is_tag_row(key) ||
           groups().group_real_locked(key) || !groups().get_group_by_guid(key);
}

// Counts the live sheets of a folder into count and appends their texts.
void gc_count_sheets(const QString &guid, uint32_t &count, QString &buffer)
{
    // Adds to what count and buffer already hold, so one pair can run over many folders. An empty
    // sheet raises the count but adds no text, and the line feed before each text keeps the last
    // word of one sheet from joining the first of the next.
    TkqSheetList sheets;
    db().load_sheets_of_group(guid, 0, false, sheets);
    for (const auto &sheet : sheets) {
        ++count;
        if (!sheet->content().isEmpty()) {
            buffer += QLatin1Char('\n');
            buffer += sheet->content();
        }
    }
}

void gc_add_descendants(const QString &guid, std::set<QString> &into)
{
    // Collecting into a set merges overlapping subtrees, so a folder reached from two targets
    // appears once.
    TkqStringArray children;
    db().get_all_children_group_guids(guid, children);
    into.insert(children.cbegin(), children.cend());
}

// The node chosen to be selected after the right-clicked folder went to
// the Trash: a neighbour among its siblings, else its parent, else the
// Inbox.
QString gc_selection_after_trash(const QString &right_clicked)
{
    // Must run before the move, while the folder still has its place among its siblings.
    TkqGroup *node = groups().get_group_by_guid(right_clicked);
    if (!node)
        return kGroupInbox;
    TkqGroup *parent = node->parent_guid().isEmpty() ? nullptr : groups().get_group_by_guid(node->parent_guid());
    if (parent) {
        const QList<TkqGroup *> siblings = parent->children() ? *parent->children() : QList<TkqGroup *>();
        const qsizetype at = siblings.indexOf(node);
        if (siblings.size() < 2 || at < 0)
            return parent->guid();
        // The next sibling is taken, or the previous one for the last: of A, B, C, trashing B
        // chooses C and trashing C chooses B. An only child has been answered with its parent
        // above.
        return siblings.at(at + 1 < siblings.size() ? at + 1 : at - 1)->guid();
    }
    const QList<TkqGroup *> &roots = groups().get_groups();
    const qsizetype at = roots.indexOf(node);
    if (at < 0 || roots.size() < 2)
        return kGroupInbox;
    const QString chosen = roots.at(at + 1 < roots.size() ? at + 1 : at - 1)->guid();
    // The separator among the top-level entries is no folder to select, so the Inbox stands in for
    // it.
    return chosen == kGroupSeparator ? kGroupInbox : chosen;
}

} // namespace

// ---- Overview counting -------------------------------------------------------

TkqFolderOverviewCounts count_folder_overview(const TkqStringArray &targets)
{
    // Counts in two stages over one growing buffer: first the targets alone, then the sub-folders
    // on top. A folder with 3 sheets and a sub-folder with 2 gives sheets 3 and all_sheets 5.
    TkqFolderOverviewCounts counts;
    std::set<QString> visit;
    std::set<QString> excluded;
    QString buffer;
    for (const QString &target : targets) {
        // A locked target is not counted itself, and its subtree is noted so that the second stage
        // leaves it out even when another target reaches it.
        if (groups().group_real_locked(target)) {
            gc_add_descendants(target, excluded);
            continue;
        }
        if (excluded.count(target))
            continue;
        gc_add_descendants(target, visit);
        gc_count_sheets(target, counts.sheets, buffer);
    }
    // Must be taken here, while buffer holds the targets' texts and nothing of the sub-folders.
    TkqMarkdownUtils::statistics(buffer, 0, 0, counts.chars, counts.words);
    counts.all_sheets = counts.sheets;
    // Without sub-folders all_sheets equals sheets, and all_chars and all_words are not written.
    if (visit.empty())
        return counts;
    counts.has_subfolders = true;
    // Every locked sub-folder's subtree is known before anything is counted:
    // the keys sort by guid, not by their place in the tree.
    for (const QString &key : visit) {
        if (groups().group_real_locked(key))
            gc_add_descendants(key, excluded);
    }
    for (const QString &key : visit) {
        // A target lying inside another target is in visit too; it was dealt with in the first
        // stage and must not be counted twice.
        if (groups().group_real_locked(key) || excluded.count(key) || targets.contains(key))
            continue;
        gc_count_sheets(key, counts.all_sheets, buffer);
    }
    // The buffer still holds the targets' texts, so these totals cover both stages.
    TkqMarkdownUtils::statistics(buffer, 0, 0, counts.all_chars, counts.all_words);
    return counts;
}

// ---- Targets ----------------------------------------------------------------

TkqStringArray TkqGroupsView::folder_targets(bool from_menu)
{
    // The result can be empty although rows are selected, once the locked ones are taken out, so
    // callers test it before they ask or change anything.
    TkqStringArray targets = selected_groups(from_menu);
    if (targets.size() > 1)
        groups().remove_children(targets);
    groups().remove_locked(targets);
    return targets;
}

QRect TkqGroupsView::begin_row_edit(PTkqGroupsViewGroup target)
{
    // Marks the row as being edited until group_edited or edit_cancelled clears it; those two also
    // end the dialog state begun below. The target needs a valid rect, because the field is placed
    // over it in screen coordinates.
    m_editing_group = target;
    update();
    QRect screen(mapToGlobal(target->rect.topLeft()), target->rect.size());
    screen.setRight(screen.right() - 3);
    begin_showing_dlg();
    return screen;
}

// ---- Waiting for rebuilds ----------------------------------------------------

void TkqGroupsView::after_groups_loaded(std::function<void()> proc)
{
    // The closure comes behind the load's message, so the tree has been
    // rebuilt from it by then; a load that fails still ends the wait.
    std::shared_ptr<bool> alive = m_alive;
    // The closure shares ownership of the flag, so it can still be read after the view is gone.
    // The procs capture this and may run only while the flag is true.
    groups().run_when_loaded([alive, proc = std::move(proc)] {
        if (*alive)
            proc();
    });
}

// ---- New folder --------------------------------------------------------------

void TkqGroupsView::new_group()
{
    // The first selected row becomes the parent; an empty key leads to a top-level folder.
    const TkqStringArray keys = selected_in_order();
    create_group(keys.isEmpty() ? QString() : keys.first());
}

void TkqGroupsView::new_sibling_group(bool from_menu)
{
    const TkqStringArray keys = selected_groups(from_menu);
    if (keys.isEmpty())
        return;
    // The new folder gets the same parent as the first selected one. A key without a node gives an
    // empty parent, hence the top level.
    TkqGroup *node = groups().get_group_by_guid(keys.first());
    create_group(node ? node->parent_guid() : QString());
}

void TkqGroupsView::new_sub_group(bool from_menu)
{
    // Differs from new_group in where the selection comes from: from_menu lets selected_groups
    // decide which rows are meant.
    const TkqStringArray keys = selected_groups(from_menu);
    create_group(keys.isEmpty() ? QString() : keys.first());
}

void TkqGroupsView::create_group(const QString &parent_key)
{
    // A row with the external prefix stands for a folder outside the library's own tree; the key
    // without the prefix goes to its own routine, and no library folder is made.
    if (parent_key.startsWith(kGroupExtPrefix)) {
        create_external_subfolder(parent_key.mid(kGroupExtPrefix.size()));
        return;
    }
    api_scheduler().set_need_sync_single_sheet();
    // The name is typed into a field over the tree that shows once the tree
    // has the folder: keys typed before it turns active wait for it.
    type_ahead().hold_for_window(window());
    // A parent that cannot hold folders does not stop the command: with the Inbox selected, the
    // new folder lands at the top level.
    const QString parent = gc_cannot_parent(parent_key) ? QString() : parent_key;
    // gc_cannot_parent has checked that the node exists. Opening it makes room for the new row to
    // show under its parent.
    if (!parent.isEmpty())
        groups().get_group_by_guid(parent)->set_expanded(true);
    const QString guid = groups().new_group(gc_text("default_group_name"), parent, QStringLiteral("icon-01"));
    // The row exists only after the rebuild, so it is looked up by guid then, not captured now.
    after_groups_loaded([this, guid] {
        api_scheduler().set_need_sync_groups_and_sheets();
        PTkqGroupsViewGroup r = guid.isEmpty() ? nullptr : row(guid);
        // No row means no name field will open, so the held keys must be released here or they
        // would go on waiting for it.
        if (!r) {
            type_ahead().dialog_done(window());
            return;
        }
        // edit_group turns away a row without a valid rect, and a row fresh from the rebuild may
        // not have been laid out yet.
        if (!r->rect_valid)
            render();
        edit_group(r);
    });
}

// ---- Rename and icon ---------------------------------------------------------

void TkqGroupsView::edit_group(PTkqGroupsViewGroup target)
{
    // Without an explicit target the right-clicked row goes before the selection, which may be a
    // different row.
    if (!target)
        target = m_right_click_group ? m_right_click_group : first_selected();
    if (!target)
        return;
    if (target->guid.startsWith(kGroupExtPrefix)) {
        edit_external_folder_row(target);
        return;
    }
    TkqGroup *node = groups().get_group_by_guid(target->guid);
    // can_delete also decides whether a folder may be renamed. The rect must be valid because
    // begin_row_edit places the field by it.
    if (!node || !node->can_delete() || !target->rect_valid || groups().group_real_locked(target->guid))
        return;
    ::edit_group(*node, begin_row_edit(target), this);
}

int TkqGroupsView::get_bottom_limit()
{
    // The screen y at which the fixed footer begins: in a view 600 high with a footer of 40 it is
    // local y 560, mapped to the screen.
    return mapToGlobal(QPoint(0, height() - fixed_footer())).y();
}

void TkqGroupsView::group_edited(const QString &group_guid, const QString &name, const QString &icon_name)
{
    // The dialog state ends half a second later, while edit_cancelled ends it at once. The closure
    // captures nothing, so it does not depend on this view still existing.
    delay().run([] { TkqBaseView::end_showing_dlg(); }, 500);
    m_editing_group = nullptr;
    update();
    // An empty name leaves the folder as it was, and a new icon chosen with it is not stored
    // either.
    if (name.isEmpty())
        return;
    if (group_guid.startsWith(kGroupExtPrefix)) {
        external_folder_edited(group_guid.mid(kGroupExtPrefix.size()), name);
        return;
    }
    TkqGroup *node = groups().get_group_by_guid(group_guid);
    if (!node)
        return;
    // Title and icon are compared one by one, so closing the field without a change schedules no
    // sync.
    bool changed = false;
    if (name != node->title()) {
        node->set_title(name);
        changed = true;
    }
    if (icon_name != node->icon()) {
        node->set_icon(icon_name);
        changed = true;
    }
    if (!changed)
        return;
    // The visible row is patched in place, so a rename needs no reload of the tree. The row may be
    // missing, in which case the folder keeps its new values all the same.
    if (PTkqGroupsViewGroup r = row(group_guid)) {
        r->title = node->title();
        r->image_index = images().get_group_image_idx(TkqGroup::icon_name(node->icon()));
        update();
    }
    api_scheduler().set_need_sync_groups_and_sheets();
}

void TkqGroupsView::edit_cancelled()
{
    // Nothing is written to the folder; a folder just made by create_group keeps its default name.
    m_editing_group = nullptr;
    update();
    end_showing_dlg();
}

// ---- Sort --------------------------------------------------------------------

void TkqGroupsView::sort_group(PTkqGroupsViewGroup target, int sort_type)
{
    // Sort types run from 0 to 3; any other value is ignored, as is a locked row.
    if (!target || target->real_locked() || sort_type < 0 || sort_type > 3)
        return;
    if (target->guid.startsWith(kGroupExtPrefix)) {
        if (TkqExternalFolder *folder =
                external_folders().get_external_folder_by_key(target->guid.mid(kGroupExtPrefix.size()))) {
            // An external folder keeps its own sort type and returns before the sync request that
            // library folders make.
            folder->set_sort_type(sort_type);
            apply_selection(true);
        }
        return;
    }
    TkqGroup *node = groups().get_group_by_guid(target->guid);
    // These rows, like those in the Trash, do not take a sort type. The Inbox is not in the list
    // and can be sorted.
    static const QStringList kUnsorted{kGroupAll, kGroupTavlo, kGroupFav, kGroupSearch};
    if (!node || groups().is_trash_group(target->guid) || kUnsorted.contains(target->guid) ||
        groups().group_real_locked(target->guid))
        return;
    node->set_sort_type(sort_type);
    api_scheduler().set_need_sync_groups_and_sheets();
    apply_selection(true);
}

// ---- The Trash ---------------------------------------------------------------

void TkqGroupsView::trash_groups(bool from_menu)
{
    const TkqStringArray targets = folder_targets(from_menu);
    if (targets.isEmpty())
        return;
    // The Inbox is the choice when the command does not come from the context menu; there, a
    // neighbour of the right-clicked folder is looked for instead.
    QString select = kGroupInbox;
    if (from_menu && m_right_click_group) {
        if (m_right_click_group->guid.startsWith(kGroupExtPrefix))
            return;
        // Chosen before the confirmation and the move, since afterwards the folder's neighbours
        // could no longer be found from its place.
        select = gc_selection_after_trash(m_right_click_group->guid);
    }
    if (!gc_confirm(gc_text("delete_warning"), "delete_confirm", form()))
        return;
    // Both kinds of selection are cleared first, so that the chosen folder ends up as the only
    // selected one.
    groups().deselect_all_groups();
    external_folders().deselect_all_folders();
    for (const QString &key : targets) {
        // Folders that may not be deleted are passed over, and the others still move. The rank is
        // asked anew for each, after the earlier ones have moved.
        TkqGroup *node = groups().get_group_by_guid(key);
        if (node && node->can_delete())
            node->update_parent(kGroupTrash, groups().get_prefer_rank_of_parent(kGroupTrash, true), true);
    }
    if (TkqGroup *chosen = groups().get_group_by_guid(select)) {
        chosen->set_selected(true);
        // Opens every ancestor up to the top level; inside a closed parent the selected row would
        // not show.
        for (TkqGroup *p = groups().get_group_by_guid(chosen->parent_guid()); p;
             p = groups().get_group_by_guid(p->parent_guid()))
            p->set_expanded(true);
    }
    groups().reload_groups(true);
    // The selection is applied after the rebuild, when the rows match the changed tree.
    after_groups_loaded([this] {
        api_scheduler().set_need_sync_groups_and_sheets();
        apply_selection(true);
    });
}

void TkqGroupsView::hide_group(bool from_menu)
{
    const TkqStringArray targets = selected_groups(from_menu);
    if (targets.isEmpty())
        return;
    // The first target alone decides: the favourites key turns off that row, any other key turns
    // off the introduction.
    if (targets.first() == kGroupFav)
        option().set_show_fav(false);
    else
        option().set_show_introduction(false);
    groups().reload_groups(true);
    after_groups_loaded([this] { apply_selection(true); });
}

void TkqGroupsView::empty_trash(bool from_menu)
{
    TkqStringArray targets = selected_groups(from_menu);
    groups().remove_locked(targets);
    if (targets.isEmpty())
        return;
    // The targets only gate the command and set this flag; which of them is selected does not
    // limit what is emptied.
    const bool select_to_trash =
        std::any_of(targets.cbegin(), targets.cend(), [](const QString &k) { return groups().is_trash_group(k); });
    if (!gc_confirm(gc_text("empty_trash_warning"), "empty_trash_confirm", form()))
        return;
    groups().empty_trash(select_to_trash);
    // The sync request waits for the reload as well, and neither step happens if the prompt is
    // declined.
    after_groups_loaded([this] {
        api_scheduler().set_need_sync_empty_trash();
        apply_selection(true);
    });
}

void TkqGroupsView::put_back_groups(bool from_menu)
{
    const TkqStringArray targets = folder_targets(from_menu);
    if (targets.isEmpty())
        return;
    // The old selection goes first, because each folder put back is selected in the loop and they
    // should be the only ones.
    groups().deselect_all_groups();
    external_folders().deselect_all_folders();
    for (const QString &key : targets) {
        TkqGroup *node = groups().get_group_by_guid(key);
        // Targets that are not in the Trash are skipped one by one, so a mixed selection still
        // puts back the rest.
        if (!node || !node->can_delete() || !groups().is_trash_group(key))
            continue;
        // Read before update_parent changes the folder's place.
        const QString previous = node->original_parent();
        // A previous parent that is itself in the Trash, or gone, puts the
        // folder at the top level.
        const bool previous_usable = !previous.isEmpty() && previous != node->parent_guid() &&
                                     !groups().is_trash_group(previous) &&
                                     groups().get_group_by_guid(previous) != nullptr;
        // The folder asks for its old rank in either case, also when it falls back to the top
        // level.
        node->update_parent(previous_usable ? previous : QString(), node->original_rank(), false);
        node->set_selected(true);
        node->set_cur_sheet_guid(node->guid());
    }
    groups().reload_groups(true);
    api_scheduler().set_need_sync_groups_and_sheets();
    after_groups_loaded([this] { apply_selection(true); });
}

void TkqGroupsView::erase_groups(bool from_menu)
{
    const TkqStringArray targets = folder_targets(from_menu);
    if (targets.isEmpty())
        return;
    for (const QString &key : targets) {
        TkqGroup *node = groups().get_group_by_guid(key);
        // All or nothing, unlike the other Trash commands: one target outside the Trash ends the
        // command before the question is asked, so the prompt never covers only part of the
        // selection.
        if (!node || !node->can_delete() || !groups().is_trash_group(key))
            return;
    }
    if (!gc_confirm(gc_text("erase_warning"), "erase_confirm", form()))
        return;
    groups().delete_groups(targets);
    api_scheduler().set_need_sync_groups_and_sheets();
    after_groups_loaded([this] { apply_selection(true); });
}

// ---- Overview ----------------------------------------------------------------

bool TkqGroupsView::can_folder_overview(bool from_menu)
{
    const TkqStringArray targets = selected_groups(from_menu);
    // Tag rows are sorted out first, by key, and one among several folders is enough to refuse the
    // overview.
    if (targets.isEmpty() || std::any_of(targets.cbegin(), targets.cend(), gc_is_tag_row))
        return false;
    const TkqGroupsCheck c = groups().check_groups(targets);
    // A single special, trashed, locked or external row in the selection rules the overview out;
    // the others are not counted without it.
    return !c.has_search && !c.has_all && !c.has_guide && !c.has_fav && !c.has_tavlo && !c.has_trash &&
           !c.has_trashed && !c.has_locked && !c.has_ext;
}

void TkqGroupsView::group_overview(bool from_menu)
{
    // Tests again what the menu may have tested already, so the command can also be called
    // directly.
    if (!can_folder_overview(from_menu))
        return;
    const TkqFolderOverviewCounts c = count_folder_overview(selected_groups(from_menu));
    groups_view_dialogs().folder_overview(
        c.sheets, c.words, c.chars, c.all_sheets, c.all_words, c.all_chars, c.has_subfolders, form());
}

// ---- Export ------------------------------------------------------------------

void TkqGroupsView::group_export(const QString &format, bool from_menu)
{
    TkqStringArray targets = selected_groups(from_menu);
    // Locked folders drop out at once, but nested ones stay for now: whether they are redundant
    // depends on the sub-folder choice made in the dialog.
    groups().remove_locked(targets);
    if (targets.isEmpty())
        return;
    // The open sheet must be settled before its folder is read. With a delegate its answer counts,
    // otherwise the save itself, and a failure ends the export before any dialog.
    if (m_delegate ? !m_delegate->groups_view_prepare_to_set_sheet() : !sheets().save_editing_sheet())
        return;
    // Images have a dialog of their own that takes over the whole job, so none of the folder and
    // sub-folder choices below apply. The message shows only when it reports success.
    if (format == QLatin1String("jpg")) {
        if (open_groups_image_export(targets, form()))
            groups_view_box(gc_text("export_done"),
                            gc_text("menu_export"),
                            TkqMsgDlgType::Information,
                            MB_OK,
                            {gc_text("btn_ok")},
                            0,
                            form());
        return;
    }
    m_export_format = format;
    // One target with a direct child is enough to offer the sub-folder choice, so the search stops
    // at the first.
    m_export_has_subgroup = false;
    for (const QString &key : targets) {
        TkqStringArray children;
        db().get_all_direct_children_group_guids(key, children);
        if (!children.isEmpty()) {
            m_export_has_subgroup = true;
            break;
        }
    }
    // The pick carries the proposals into the dialog and the answers back. The start folder is the
    // one of the last export in this view, or the documents folder the first time.
    TkqFolderExportPick pick;
    pick.start_folder = m_export_folder.isEmpty() ? documents_folder() : m_export_folder;
    pick.show_single = format == QLatin1String("nivra");
    pick.single = option().export_multiple_to_single();
    pick.show_subfolders = m_export_has_subgroup;
    pick.subfolders = option().export_groups_with_subgroups();
    begin_showing_dlg();
    const bool chosen = groups_view_dialogs().export_folder(pick, form());
    if (chosen) {
        // A choice is stored only if the dialog offered it, so an export without sub-folders does
        // not overwrite the remembered answer.
        if (pick.show_subfolders)
            option().set_export_groups_with_subgroups(pick.subfolders);
        if (pick.show_single)
            option().set_export_multiple_to_single(pick.single);
        // The folder keeps its case: on this file system it is another
        // folder in another case.
        const QString folder = include_trailing_backslash(pick.folder);
        // A system folder is refused with a message, and the delegate is not called.
        if (is_system_folder(folder)) {
            groups_view_box(gc_text("cannot_save"),
                            gc_text("menu_export"),
                            TkqMsgDlgType::Error,
                            MB_OK,
                            {gc_text("btn_ok")},
                            0,
                            form());
        } else if (m_delegate) {
            const bool with_subgroups = option().export_groups_with_subgroups();
            // With sub-folders included, a folder selected along with its parent would otherwise
            // be exported twice.
            if (with_subgroups)
                groups().remove_children(targets);
            m_delegate->groups_view_export_groups(targets, with_subgroups, folder, format);
        }
        m_export_folder = folder;
    }
    // Reached after a choice and after a cancel, to match begin_showing_dlg above.
    end_showing_dlg();
}

// ---- AI-app access -----------------------------------------------------------

bool TkqGroupsView::can_allow_ai_access(bool from_menu)
{
    const TkqStringArray targets = selected_groups(from_menu);
    // The command works on one folder only, as allow_ai_access hands a single key to the settings.
    if (targets.size() != 1)
        return false;
    const QString key = targets.first();
    // The Inbox is allowed up front, before the can_delete test that the other folders must pass.
    if (key == kGroupInbox)
        return true;
    TkqGroup *node = groups().get_group_by_guid(key);
    if (!node || !node->can_delete() || gc_is_tag_row(key))
        return false;
    // The chain must reach the top level outside the Trash and the guide.
    for (int steps = 0; steps < 256 && node; ++steps) {
        if (node->guid() == kGroupTrash || node->guid() == kGroupGuide)
            return false;
        if (node->parent_guid().isEmpty())
            return true;
        node = groups().get_group_by_guid(node->parent_guid());
    }
    return false;
}

void TkqGroupsView::allow_ai_access(bool from_menu)
{
    if (!can_allow_ai_access(from_menu))
        return;
    option().show_settings_form(6, form(), selected_groups(from_menu).first());
}

// ---- Tags --------------------------------------------------------------------

TkqStringArray TkqGroupsView::tag_targets(bool from_menu)
{
    TkqStringArray guids;
    // Keys without the tag prefix are left out, so a selection of folders alone gives an empty
    // list.
    for (const QString &key : selected_groups(from_menu)) {
        if (key.startsWith(kGroupTagPrefix))
            guids.append(key.mid(kGroupTagPrefix.size()));
    }
    return guids;
}

void TkqGroupsView::rename_tag(bool from_menu)
{
    const TkqStringArray guids = tag_targets(from_menu);
    if (guids.size() != 1)
        return;
    TkqTag *tag = tags().get_tag_by_guid(guids.first());
    if (!tag)
        return;
    // Guid and title are copied before the dialog opens, and the tag pointer is not used after it,
    // since tags may change while it is open.
    const QString guid = tag->guid();
    QString title = tag->title();
    if (!groups_view_dialogs().input_text(
            gc_text("tag_rename"), gc_text("tag_rename_prompt"), title, false, {}, form()))
        return;
    // " Work " becomes "Work"; a name of blanks alone ends the command without a message.
    title = title.trimmed();
    if (title.isEmpty())
        return;
    // The tag's own guid goes along so that the check can tell it from another tag holding that
    // title.
    if (tags().title_taken(title, guid)) {
        groups_view_box(gc_text("tag_name_taken"),
                        application_title(),
                        TkqMsgDlgType::Warning,
                        MB_OK,
                        {gc_text("btn_ok")},
                        0,
                        form());
        return;
    }
    tags().rename_tag(guid, title);
}

void TkqGroupsView::change_tag_color(bool from_menu, const QPoint &screen_pointer)
{
    const TkqStringArray guids = tag_targets(from_menu);
    if (guids.size() != 1)
        return;
    TkqTag *tag = tags().get_tag_by_guid(guids.first());
    if (!tag)
        return;
    // The picker answers later through the callback, so the tag is remembered by guid and not by
    // pointer.
    m_tag_color_guid = tag->guid();
    std::shared_ptr<bool> alive = m_alive;
    groups_view_dialogs().tag_color_picker(
        QRect(screen_pointer, QSize(1, 1)),
        tag->color(),
        form(),
        [this, alive](const QString &color) {
            // The alive flag comes first, because m_tag_color_guid belongs to the view and may not
            // be read once that is gone. The guid is cleared after one choice, so a further call
            // changes nothing.
            if (!*alive || m_tag_color_guid.isEmpty())
                return;
            tags().recolor_tag(m_tag_color_guid, color);
            m_tag_color_guid.clear();
        },
        this);
}

void TkqGroupsView::delete_tags(bool from_menu)
{
    TkqStringArray existing;
    int sheet_sum = 0;
    QString first_title;
    for (const QString &guid : tag_targets(from_menu)) {
        // Guids whose tag is gone are dropped, so the prompt and the deletion speak of the same
        // tags.
        if (TkqTag *tag = tags().get_tag_by_guid(guid)) {
            if (existing.isEmpty())
                first_title = tag->title();
            existing.append(guid);
            // Summed per tag: two tags with 3 and 4 sheets give 7, even if a sheet carries both.
            sheet_sum += tag->sheet_count();
        }
    }
    if (existing.isEmpty())
        return;
    // One tag is named by its title, several by their number.
    QString text =
        existing.size() == 1
            ? gc_text("tag_delete_confirm_title").replace(QLatin1String("%s"), first_title)
            : gc_text("tag_delete_multi_confirm_title").replace(QLatin1String("%d"), QString::number(existing.size()));
    // The second paragraph on affected sheets is left out when no sheet carries these tags.
    if (sheet_sum > 0)
        text += QStringLiteral("\r\n\r\n") +
                gc_text("tag_delete_confirm_body").replace(QLatin1String("%d"), QString::number(sheet_sum));
    if (groups_view_box(text,
                        application_title(),
                        TkqMsgDlgType::Warning,
                        MB_OK | MB_CANCEL,
                        {gc_text("btn_del"), gc_text("btn_cancel")},
                        1,
                        form()) != MR_OK)
        return;
    tags().delete_tags(existing);
}

void TkqGroupsView::manage_tags()
{
    // Uses the top-level window as parent, or none when the view has no form.
    show_tag_management(form() ? form()->window() : nullptr);
}
