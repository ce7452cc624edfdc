// The library pane's commands for the main panel: its menus, shortcuts and
// hub handlers call these. Nearly all forward to the folder tree, the sheet
// list or the global search; commands that change the folder or the list
// close an open search first, and clipboard commands go to the text field
// that has the focus.

#include "library_views/library_view.h"

#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "platform/richview/document.h"
#include "ui/single_line_editor.h"

#include <QtCore/QStringList>

namespace {

// These name the child a trace entry belongs to, as the part in front of the colon. The same
// command word can occur under more than one of them: "search:sel_all" and "tree:sel_all" come
// from sel_all(), "list:sel_all" from sel_all_sheets().
const char *const kPcTree = "tree";
const char *const kPcList = "list";
const char *const kPcSearch = "search";

} // namespace

// Runs before a command is forwarded and does not forward it itself: the caller makes the child
// call on its next line. So new_group() first closes the search, then records "tree:new_group",
// and only then reaches the tree. The command text is a label for the trace and selects nothing,
// so a misspelt one changes the record but not what happens.
void TkqLibraryView::pane_command(const char *child, const char *command, bool close_first)
{
    // The search is closed before the entry is written and before the caller reaches the child, so
    // the child acts on the pane as it stands without the search.
    if (close_first)
        close_search();
    // Recording is optional: with no trace attached the command still runs and simply leaves no
    // entry.
    if (m_command_trace)
        m_command_trace->append(QString::fromLatin1(child) + QLatin1Char(':') + QString::fromLatin1(command));
}

// ---- Life cycle, environment and the global search ----

bool TkqLibraryView::process_key_press(int key)
{
    // Only the sheet list gets a say in keys here. False, which is also the answer when there is
    // no list, tells the caller that the key was not used.
    return m_sheets_view && m_sheets_view->process_key_press(key);
}

void TkqLibraryView::app_activate()
{
    // The external folders are refreshed before the two views are told, so whatever the views do
    // on activation comes after that refresh.
    external_folders().refresh_external_folders();
    m_groups_view->app_activate();
    m_sheets_view->app_activate();
}

bool TkqLibraryView::search_results_focused() const
{
    // This asks about the search view itself. Focus in its query field is a separate case, tested
    // by query_field_focused(), where select-all means the typed text and not the hits.
    return global_search_shown() && m_global_search->hasFocus();
}

bool TkqLibraryView::can_select_all_search_results() const
{
    return search_results_focused() && m_global_search->can_select_all();
}

void TkqLibraryView::select_all_search_results()
{
    // Checked again here because the command can be called without asking
    // can_select_all_search_results() first. When the results lack the focus, nothing is selected
    // and no trace entry is written.
    if (!search_results_focused())
        return;
    pane_command(kPcSearch, "select_all_sheets", false);
    m_global_search->select_all_sheets();
}

void TkqLibraryView::lang_changed()
{
    m_global_search->lang_changed();
    m_groups_view->lang_changed();
    m_sheets_view->lang_changed();
}

void TkqLibraryView::ppi_changed()
{
    // The pane paints its own background, so it asks for its own repaint besides passing the
    // change to the two views.
    update();
    m_groups_view->ppi_changed();
    m_sheets_view->ppi_changed();
}

void TkqLibraryView::set_blurred(bool blurred)
{
    m_groups_view->set_blurred(blurred);
    m_sheets_view->set_blurred(blurred);
    m_global_search->set_blurred(blurred);
}

void TkqLibraryView::set_groups_menu(QMenu *menu)
{
    m_groups_view->set_groups_menu(menu);
}

void TkqLibraryView::set_sheets_menu(QMenu *menu)
{
    m_sheets_view->set_sheets_menu(menu);
}

void TkqLibraryView::clear_groups_and_sheets()
{
    // A null sender closes the search without asking for the list's sheet back and without moving
    // the focus to the list. That matters here, as both views are emptied straight afterwards.
    close_global_search(nullptr);
    m_groups_view->clear();
    m_sheets_view->clear();
}

void TkqLibraryView::reload_groups(bool reload_sheets)
{
    m_groups_view->reload_groups(reload_sheets);
}

void TkqLibraryView::reload_external_folders()
{
    m_groups_view->reload_external_folders();
}

void TkqLibraryView::reload_sheets(const QString &select_sheets, bool for_search, bool focus_editor, bool keep_pos,
                                   bool animation, bool keep_focus)
{
    m_sheets_view->reload_sheets(select_sheets, for_search, focus_editor, keep_pos, animation, keep_focus);
}

void TkqLibraryView::resort_sheets(bool visible_sel)
{
    m_sheets_view->resort_sheets(visible_sel);
}

void TkqLibraryView::refresh_sheet(const QString &guid)
{
    m_sheets_view->refresh_sheet(guid);
}

void TkqLibraryView::refresh_sheet_tags(bool reload_relations)
{
    m_sheets_view->refresh_sheet_tags(reload_relations);
}

void TkqLibraryView::make_selected_visible()
{
    // The tree goes first and the list second; the search is neither closed nor scrolled by this.
    m_groups_view->make_selected_group_visible();
    m_sheets_view->make_selected_item_visible();
}

void TkqLibraryView::escape()
{
    m_groups_view->escape();
    m_sheets_view->escape();
}

void TkqLibraryView::downloading_start()
{
    // The transfer and sync notices from here to sync_ok() go to the tree alone. They report state
    // and are no user commands, so they bypass pane_command(): an open search stays open and the
    // trace gets no entry.
    m_groups_view->downloading_start();
}
void TkqLibraryView::downloading_end()
{
    m_groups_view->downloading_end();
}
void TkqLibraryView::uploading_start()
{
    m_groups_view->uploading_start();
}
void TkqLibraryView::uploading_end()
{
    m_groups_view->uploading_end();
}
void TkqLibraryView::sync_err()
{
    m_groups_view->sync_err();
}
void TkqLibraryView::sync_ok()
{
    m_groups_view->sync_ok();
}

// ---- Folder commands ----

void TkqLibraryView::new_group()
{
    // The true flag marks a command that leaves the search behind. The folder commands that go
    // through pane_command() in this group pass it, so the tree is not working underneath an open
    // search.
    pane_command(kPcTree, "new_group", true);
    m_groups_view->new_group();
}

void TkqLibraryView::new_external_folder()
{
    pane_command(kPcTree, "new_external_folder", true);
    m_groups_view->new_external_folder();
}

void TkqLibraryView::lock_group()
{
    pane_command(kPcTree, "lock", true);
    m_groups_view->lock();
}

bool TkqLibraryView::unlock_groups_for_open_sheet(const TkqStringArray &group_guids)
{
    // Without a tree the answer is false, the same as when the tree reports that it did not
    // unlock. No search is closed on this path.
    return m_groups_view && m_groups_view->unlock_groups_for_open_sheet(group_guids);
}

void TkqLibraryView::export_groups(const QString &format)
{
    pane_command(kPcTree, "group_export", true);
    m_groups_view->group_export(format);
}

void TkqLibraryView::show_intro()
{
    pane_command(kPcTree, "show_intro", true);
    m_groups_view->show_intro();
}

void TkqLibraryView::group_overview()
{
    pane_command(kPcTree, "group_overview", true);
    m_groups_view->group_overview();
}

bool TkqLibraryView::can_lock_folder()
{
    // The queries test the pointer, unlike the commands, because the destructor clears it before
    // it frees the view. A query that arrives in that moment gets a plain no.
    return m_groups_view && m_groups_view->can_lock();
}

bool TkqLibraryView::can_folder_overview()
{
    return m_groups_view && m_groups_view->can_folder_overview();
}

// ---- Sheet commands ----

void TkqLibraryView::new_sheet()
{
    // Commands that add sheets, by creating, duplicating or importing, close the search first, so
    // the list is what the user sees when the new sheet arrives.
    pane_command(kPcList, "new_sheet", true);
    m_sheets_view->new_sheet();
}

void TkqLibraryView::new_sheet_with_text(const QString &text)
{
    pane_command(kPcList, "new_sheet_with_text", true);
    m_sheets_view->new_sheet_with_text(text);
}

namespace {
// Keys typed straight after the command are the next sheet's: they wait
// until the editor shows it, instead of going half into the sheet it leaves.
void hold_keys_for_switch(QWidget *window, const TkqStringArray &was, const TkqStringArray &now)
{
    // Holding needs a real switch to a single sheet. Going from [a] to [b] holds the keys for b.
    // If the selection is still [a], no switch will come to release them, and with [a, b] or an
    // empty selection there is no one sheet to hold them for.
    if (now != was && now.size() == 1)
        type_ahead().hold(window, now.first(), false);
}
} // namespace

void TkqLibraryView::prev_sheet()
{
    pane_command(kPcList, "prev_sheet", true);
    // The selection is read after pane_command(), since closing the search may itself change it,
    // and before the move, so that the comparison sees the effect of prev_sheet() alone.
    const TkqStringArray was = m_sheets_view->selected_in_order();
    m_sheets_view->prev_sheet();
    hold_keys_for_switch(window(), was, m_sheets_view->selected_in_order());
}

void TkqLibraryView::next_sheet()
{
    pane_command(kPcList, "next_sheet", true);
    const TkqStringArray was = m_sheets_view->selected_in_order();
    m_sheets_view->next_sheet();
    // The selection is read afresh for the second argument, after next_sheet() has returned, so
    // this relies on the list having updated its selection by then.
    hold_keys_for_switch(window(), was, m_sheets_view->selected_in_order());
}

bool TkqLibraryView::has_seleted_sheet()
{
    // Sheets selected through an open search count as a selection of their own. Both conditions
    // are needed: with the search hidden, or with no search sheets, the question falls through to
    // the list.
    if (sheets().search_sheet_count() > 0 && global_search_shown())
        return true;
    return m_sheets_view && m_sheets_view->has_seleted_sheet();
}

bool TkqLibraryView::can_trash_sheet()
{
    return m_sheets_view && m_sheets_view->can_trash_sheet();
}
bool TkqLibraryView::can_open_sheet()
{
    return m_sheets_view && m_sheets_view->can_open_sheet();
}
bool TkqLibraryView::can_duplicate_sheet()
{
    return m_sheets_view && m_sheets_view->can_duplicate_sheet();
}
bool TkqLibraryView::can_create_desktop_shortcuts()
{
    return m_sheets_view && m_sheets_view->can_create_desktop_shortcuts();
}
bool TkqLibraryView::can_sheet_info()
{
    return m_sheets_view && m_sheets_view->can_sheet_info();
}
bool TkqLibraryView::can_history()
{
    return m_sheets_view && m_sheets_view->can_history();
}
bool TkqLibraryView::can_fav()
{
    return m_sheets_view && m_sheets_view->can_fav();
}
bool TkqLibraryView::can_unfav()
{
    return m_sheets_view && m_sheets_view->can_unfav();
}
bool TkqLibraryView::can_pin()
{
    return m_sheets_view && m_sheets_view->can_pin();
}
bool TkqLibraryView::can_unpin()
{
    return m_sheets_view && m_sheets_view->can_unpin();
}

bool TkqLibraryView::can_merge_sheets()
{
    // This follows the same split as merge_sheets(): while the search is shown its selected hits
    // decide, otherwise the list's selection does. The two must stay in step, or the menu would
    // offer a merge of other sheets than the command takes.
    if (!global_search_shown())
        return m_sheets_view && m_sheets_view->can_merge_sheets();
    return hits_can_merge(m_global_search->selected_sheet_guids());
}

bool TkqLibraryView::hits_can_merge(const TkqStringArray &guids)
{
    // 1.
    if (guids.size() < 2)
        return false;
    // 2.
    TkqDict folders;
    // One query fetches the folders of all the hits into a guid to folder map. A failed query
    // refuses the merge, since no folder could be checked.
    if (!db().get_sheet_folders(guids, folders))
        return false;
    // 3.
    for (const QString &guid : guids) {
        // A guid with the external prefix rules out the whole merge, even if the other hits are
        // ordinary sheets.
        if (guid.startsWith(kGroupExtPrefix))
            return false;
        // A hit the query gave no folder for also refuses the merge. Two hits with only one entry
        // in the map therefore end here with false.
        const auto it = folders.constFind(guid);
        if (it == folders.constEnd())
            return false;
        const QString &folder = it.value();
        // The folder must exist, must be neither the trash nor a folder in it, and must not be
        // under a real lock. One unfit folder is enough to refuse, whatever the others are.
        if (!groups().get_group_by_guid(folder) || folder == kGroupTrash || groups().is_trash_group(folder) ||
            groups().group_in_real_locked(folder))
            return false;
    }
    // 4.
    return true;
}

bool TkqLibraryView::can_tag_selected_sheets()
{
    return m_sheets_view && m_sheets_view->can_tag_selected_sheets();
}

bool TkqLibraryView::selected_sheets_have_tags()
{
    return m_sheets_view && m_sheets_view->selected_sheets_have_tags();
}

int TkqLibraryView::selected_tag_state(const QString &tag_guid)
{
    // With no list the state is 0, and selected_tag_states() likewise returns an empty hash, so
    // callers need no special case.
    return m_sheets_view ? m_sheets_view->selected_tag_state(tag_guid) : 0;
}

QHash<QString, int> TkqLibraryView::selected_tag_states()
{
    // A value of its own: the caller may keep or change it freely.
    return m_sheets_view ? m_sheets_view->selected_tag_states() : QHash<QString, int>();
}

void TkqLibraryView::begin_menu_update()
{
    // begin_menu_update() and end_menu_update() belong together around one refresh of the menus.
    // Each tests the pointer for itself.
    if (m_sheets_view)
        m_sheets_view->begin_menu_update();
}

void TkqLibraryView::end_menu_update()
{
    if (m_sheets_view)
        m_sheets_view->end_menu_update();
}

void TkqLibraryView::del_sheet()
{
    // The false flag leaves an open search as it is. It is used by commands that work on the
    // current selection and do not need the list brought back into view.
    pane_command(kPcList, "del_sheet", false);
    m_sheets_view->del_sheet();
}

void TkqLibraryView::export_sheets(const QString &format)
{
    pane_command(kPcList, "export_sheets", false);
    m_sheets_view->export_sheets(format);
}

void TkqLibraryView::duplicate_sheet()
{
    pane_command(kPcList, "duplicate_sheet", true);
    m_sheets_view->duplicate_sheet();
}

void TkqLibraryView::create_desktop_shortcuts()
{
    pane_command(kPcList, "create_desktop_shortcuts", false);
    m_sheets_view->create_desktop_shortcuts();
}

void TkqLibraryView::fav()
{
    pane_command(kPcList, "fav", false);
    m_sheets_view->fav();
}

void TkqLibraryView::unfav()
{
    pane_command(kPcList, "unfav", false);
    m_sheets_view->unfav();
}

void TkqLibraryView::pin()
{
    pane_command(kPcList, "pin", false);
    m_sheets_view->pin();
}

void TkqLibraryView::unpin()
{
    pane_command(kPcList, "unpin", false);
    m_sheets_view->unpin();
}

void TkqLibraryView::toggle_tag_for_selected_sheets(const QString &tag_guid)
{
    pane_command(kPcList, "toggle_tag_for_selected_sheets", false);
    m_sheets_view->toggle_tag_for_selected_sheets(tag_guid);
}

void TkqLibraryView::clear_tags_from_selected_sheets()
{
    pane_command(kPcList, "clear_tags_from_selected_sheets", false);
    m_sheets_view->clear_tags_from_selected_sheets();
}

void TkqLibraryView::manage_tags()
{
    pane_command(kPcList, "manage_tags", false);
    m_sheets_view->manage_tags();
}

void TkqLibraryView::merge_sheets()
{
    // With the search shown, the selected hits are merged. The flag is false because
    // search_merge() still has to check the hits and closes the search itself, once it knows the
    // merge can go ahead.
    if (global_search_shown()) {
        pane_command(kPcSearch, "search_merge", false);
        search_merge(m_global_search->selected_sheet_guids());
        return;
    }
    pane_command(kPcList, "merge_sheets", false);
    m_sheets_view->merge_sheets();
}

void TkqLibraryView::publishing()
{
    pane_command(kPcList, "publishing", false);
    m_sheets_view->publishing();
}

void TkqLibraryView::import_nivra()
{
    pane_command(kPcList, "import_nivra", true);
    m_sheets_view->import_nivra();
}

void TkqLibraryView::import_txt()
{
    pane_command(kPcList, "import_txt", true);
    m_sheets_view->import_txt();
}

void TkqLibraryView::import_md()
{
    pane_command(kPcList, "import_md", true);
    m_sheets_view->import_md();
}

void TkqLibraryView::check_for_openfiles(const QString &filenames)
{
    pane_command(kPcList, "check_for_openfiles", true);
    m_sheets_view->check_for_openfiles(filenames);
}

bool TkqLibraryView::sheet_list_focused() const
{
    return m_sheets_view && m_sheets_view->hasFocus();
}

void TkqLibraryView::sel_all_sheets()
{
    pane_command(kPcList, "sel_all", false);
    m_sheets_view->sel_all();
}

void TkqLibraryView::statistics()
{
    pane_command(kPcList, "statistics", false);
    m_sheets_view->statistics();
}

void TkqLibraryView::update_statistics()
{
    // A refresh of figures and no user command, so it is not traced and leaves the search alone.
    m_sheets_view->update_statistics();
}

void TkqLibraryView::sheet_info()
{
    pane_command(kPcList, "sheet_info", true);
    m_sheets_view->sheet_info();
}

void TkqLibraryView::history()
{
    pane_command(kPcList, "history", false);
    m_sheets_view->history();
}

void TkqLibraryView::open_sheet_in_window()
{
    pane_command(kPcList, "open_sheet_in_window", false);
    m_sheets_view->open_sheet_in_window();
}

// ---- Text commands ----

bool TkqLibraryView::query_field_focused() const
{
    // The text commands and their queries branch on this. It also proves that search_edit() is not
    // null, which is why they use the field without testing it again.
    return global_search_shown() && m_global_search->search_edit() && m_global_search->search_edit()->hasFocus();
}

bool TkqLibraryView::has_focused_edit() const
{
    // When the query field lacks the focus, the tree is asked about its own edit. The sheet list
    // has no part in the text commands.
    return query_field_focused() || m_groups_view->has_focused_edit();
}

bool TkqLibraryView::can_copy() const
{
    return query_field_focused() ? m_global_search->search_edit()->selection_exists() : m_groups_view->can_copy();
}

bool TkqLibraryView::can_paste() const
{
    if (!query_field_focused())
        return m_groups_view->can_paste();
    const TkqRVSingleLineEditor *edit = m_global_search->search_edit();
    // A caret item of 0 or more gives the text a place to go. An empty document is accepted as
    // well: with no items and a caret item of -1 pasting is allowed, while three items and -1
    // refuse it.
    return edit->caret_item() >= 0 || edit->document().item_count() == 0;
}

bool TkqLibraryView::can_undo() const
{
    return query_field_focused() ? m_global_search->search_edit()->can_undo() : m_groups_view->can_undo();
}

bool TkqLibraryView::can_redo() const
{
    return query_field_focused() ? m_global_search->search_edit()->can_redo() : m_groups_view->can_redo();
}

void TkqLibraryView::undo()
{
    // The target is chosen when the command runs, not when the menu was last updated. The search
    // stays open in both branches, because closing it would take away the very field being edited.
    if (query_field_focused()) {
        pane_command(kPcSearch, "undo", false);
        m_global_search->search_edit()->Undo();
    } else {
        pane_command(kPcTree, "undo", false);
        m_groups_view->undo();
    }
}

void TkqLibraryView::redo()
{
    if (query_field_focused()) {
        pane_command(kPcSearch, "redo", false);
        m_global_search->search_edit()->Redo();
    } else {
        pane_command(kPcTree, "redo", false);
        m_groups_view->redo();
    }
}

void TkqLibraryView::cut()
{
    if (query_field_focused()) {
        pane_command(kPcSearch, "cut", false);
        m_global_search->search_edit()->cut();
    } else {
        pane_command(kPcTree, "cut", false);
        m_groups_view->cut();
    }
}

void TkqLibraryView::copy()
{
    if (query_field_focused()) {
        pane_command(kPcSearch, "copy", false);
        m_global_search->search_edit()->copy_sel();
    } else {
        pane_command(kPcTree, "copy", false);
        m_groups_view->copy();
    }
}

void TkqLibraryView::paste()
{
    if (query_field_focused()) {
        pane_command(kPcSearch, "paste", false);
        m_global_search->search_edit()->paste_and_scan();
    } else {
        pane_command(kPcTree, "paste", false);
        m_groups_view->paste();
    }
}

void TkqLibraryView::del()
{
    if (query_field_focused()) {
        // The trace says "delete" although the method is del(); the tree branch uses the same
        // word.
        pane_command(kPcSearch, "delete", false);
        m_global_search->search_edit()->del_sel();
    } else {
        pane_command(kPcTree, "delete", false);
        m_groups_view->del();
    }
}

void TkqLibraryView::sel_all()
{
    if (query_field_focused()) {
        pane_command(kPcSearch, "sel_all", false);
        m_global_search->search_edit()->select_all();
        // The repaint is requested explicitly after the selection has changed, so that the field
        // shows it.
        m_global_search->search_edit()->update();
    } else {
        pane_command(kPcTree, "sel_all", false);
        m_groups_view->sel_all();
    }
}
