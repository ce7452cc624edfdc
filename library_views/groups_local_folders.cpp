// The folder tree's commands on local folders: adding one (the system's own
// folders refused), removing it from the library, showing it in the file
// manager, a new sub-directory and renaming a directory.

#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/file_reveal.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/paths.h"
#include "core/threads.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "library_views/edit_group_form.h"
#include "library_views/groups_dialogs.h"
#include "library_views/groups_view.h"
#include "library_views/local_folder_add.h"

#include <QtCore/QDir>

namespace {

// How long a command waits for the local-folder section to show its new
// folder before it gives up.
constexpr uint64_t kLfRebuildWaitMs = 30000;

QString lf_text(const char *key)
{
    return lang_res().get(QLatin1String(key));
}

// Takes off one closing slash, so "D:/Notes/" becomes "D:/Notes"; a lone "/" is kept, since
// nothing would be left of it.
QString lf_without_slash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) && path.size() > 1 ? path.left(path.size() - 1) : path;
}

} // namespace

// ---- Waiting for the local-folder section -------------------------------------

void TkqGroupsView::after_external_rebuild(std::function<void()> proc)
{
    // Stores the deadline, not the waiting time: queued at tick 5000, an entry may run up to and
    // including tick 35000.
    m_after_external_rebuild.append({tick_count() + kLfRebuildWaitMs, std::move(proc)});
}

void TkqGroupsView::run_after_external_rebuild()
{
    if (m_after_external_rebuild.isEmpty())
        return;
    // The list is emptied before anything runs, because a function may queue another one, as
    // create_external_subfolder does. That one then waits for the next rebuild instead of changing
    // the list under the loop.
    const auto pending = std::move(m_after_external_rebuild);
    m_after_external_rebuild.clear();
    const uint64_t now = tick_count();
    for (const auto &entry : pending) {
        // Late entries are dropped without being called. The time is read once, so a slow function
        // does not make those after it late.
        if (entry.first >= now)
            entry.second();
    }
}

// ---- Adding and removing --------------------------------------------------------

void TkqGroupsView::new_external_folder()
{
    // The flow holds its own share of the flag, so it can still ask after the view is gone.
    // before_add uses the view directly and may run only while the flag is true.
    std::shared_ptr<bool> alive = m_alive;
    TkqLocalFolderAdd flow;
    flow.parent = form();
    flow.alive = [alive] { return *alive; };
    flow.before_add = [this](const QString &folder) { m_should_select_external_folder = external_folder_key(folder); };
    add_local_folder_flow(flow);
}

void TkqGroupsView::remove_external_folder(bool from_menu)
{
    const TkqStringArray targets = selected_groups(from_menu);
    if (targets.size() != 1 || !targets.first().startsWith(kGroupExtPrefix))
        return;
    const QString key = targets.first().mid(kGroupExtPrefix.size());
    // Only a root can be taken out of the library; for a sub-directory the command does nothing.
    if (external_folders().is_external_folder_root(key))
        external_folders().delete_folder(key);
}

void TkqGroupsView::show_external_folder_in_file_manager(bool from_menu)
{
    const TkqStringArray targets = selected_groups(from_menu);
    if (targets.size() != 1 || !targets.first().startsWith(kGroupExtPrefix))
        return;
    // The real path is looked up because the key may have lost the case of its names. An empty
    // path shows nothing.
    const QString path = db().get_external_folder_realpath(targets.first().mid(kGroupExtPrefix.size()));
    if (!path.isEmpty())
        reveal_file_in_file_manager(lf_without_slash(path));
}

// ---- New sub-directory ------------------------------------------------------------

void TkqGroupsView::create_external_subfolder(const QString &folder_key)
{
    api_scheduler().set_need_sync_single_sheet();
    // The key is a path only where the case of every name survived; a
    // folder we do not know gets nothing made for it.
    TkqExternalFolder *folder = external_folders().get_external_folder_by_key(folder_key);
    if (!folder)
        return;
    folder->set_expanded(true);
    const QString base = include_trailing_backslash(folder->path());
    const QString dir =
        unique_folder_name(base + lf_text("default_group_name") + QLatin1Char('/'), QString(), QString());
    // The directory has to exist on disk before it is recorded and the section refreshed; if it
    // can't be made, nothing is recorded.
    if (!ensure_directory(dir))
        return;
    db().new_external_folder(dir, true, false, false);
    const QString key = external_folder_key(dir);
    // Set before the refresh, so that the rebuild can already select the new folder.
    m_should_select_external_folder = key;
    external_folders().refresh_external_folders();
    // The new row exists only after a rebuild, so editing its name is put off until then. The key
    // is captured rather than a row, and the row is looked up afresh.
    after_external_rebuild([this, key] {
        PTkqGroupsViewGroup r = row(kGroupExtPrefix + key);
        if (!r) {
            // An earlier rebuild: wait for the one that shows it.
            after_external_rebuild([this, key] {
                // The second try is the last: if the row is still missing, the folder stays
                // without its name being edited.
                if (PTkqGroupsViewGroup again = row(kGroupExtPrefix + key))
                    edit_group(again);
            });
            return;
        }
        // A row without a valid rectangle has no place for the editor, and
        // edit_external_folder_row turns it away, so the tree is drawn first.
        if (!r->rect_valid)
            render();
        edit_group(r);
    });
}

// ---- Renaming ------------------------------------------------------------------

void TkqGroupsView::edit_external_folder_row(PTkqGroupsViewGroup target)
{
    const QString key = target->guid.mid(kGroupExtPrefix.size());
    TkqExternalFolder *folder = external_folders().get_external_folder_by_key(key);
    // Roots are not renamed here, and the editor needs the row's rectangle.
    if (!folder || external_folders().is_external_folder_root(key) || !target->rect_valid)
        return;
    ::edit_external_folder(*folder, begin_row_edit(target), this);
}

void TkqGroupsView::external_folder_edited(const QString &key, const QString &title)
{
    TkqExternalFolder *folder = external_folders().get_external_folder_by_key(key);
    if (!folder)
        return;
    bool emptied = false;
    const QString shown = sheets().cur_single_group_guid();
    if (shown.startsWith(kGroupExtPrefix) && shown.mid(kGroupExtPrefix.size()).startsWith(key)) {
        if (TkqSheet *sheet = sheets().editing_external_sheet()) {
            // The open sheet is saved while its old path still exists. If that fails, the rename
            // is given up before the list or the disk is touched.
            if (!sheet->save_for_close(false))
                return;
        }
        sheets().clear();
        emptied = true;
    }
    const QString old_path = folder->path();
    const QString name = sanitize_file_name(title);
    bool moved = false;
    // A name with nothing left after cleaning, or one that differs only in case, such as "Notes"
    // to "notes", leaves the directory alone.
    if (!name.isEmpty() && name.toLower() != folder->title().toLower()) {
        // With "D:/Work/Notes/" and the name "Plans", the slash is cut so that "Notes" is the last
        // part, the parent is "D:/Work" and the target "D:/Work/Plans/", or another free name if
        // that is taken.
        const QString target =
            unique_folder_name(include_trailing_backslash(parent_folder(lf_without_slash(old_path))) + name +
                                   QLatin1Char('/'),
                               QString(),
                               QString());
        if (QDir().rename(lf_without_slash(old_path), lf_without_slash(target))) {
            // The folder's record follows only once the disk rename has worked. The selection uses
            // the key that update_folder returns, as the old one belongs to the former path.
            m_should_select_external_folder = external_folders().update_folder(key, target);
            external_folders().refresh_external_folders();
            moved = true;
        }
    }
    // The sheet list was cleared but the directory stayed where it was, so the old key is selected
    // again and a refresh brings the folder back.
    if (emptied && !moved) {
        m_should_select_external_folder = key;
        external_folders().refresh_external_folders();
    }
}
