// The folder tree's rows, their rebuilds from the models, the selection and
// its application to the sheet model, and the search box's answers.

#include "library_views/groups_view.h"
#include "library_views/context_menu_rules.h"

#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/threads.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "ui/kit_timer.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QMenu>

namespace {

// The key of the folder one level up: "/a/b/" -> "/a/"; empty at the top.
QString gv_parent_folder_key(const QString &key)
{
    // Starts the search before a closing slash, which would otherwise be found first. For "/a/b/"
    // it starts at 3 and finds the slash at 2, so the first three characters, "/a/", remain. For
    // "/a/" the only slash left is at 0, which gives the empty key.
    const int end = key.endsWith(QLatin1Char('/')) ? int(key.size()) - 2 : int(key.size()) - 1;
    const int slash = key.lastIndexOf(QLatin1Char('/'), end);
    return slash <= 0 ? QString() : key.left(slash + 1);
}

// A local folder that is still on disk, tested by its stored path (the key
// may not spell it on every file system).
bool gv_folder_on_disk(const TkqExternalFolder &folder)
{
    return QFileInfo(folder.path()).isDir();
}

// Marks a built-in node selected; a node hidden by its option has no object
// yet, so its stored flag is set for the reload to read.
void gv_mark_selected(const QString &key)
{
    // These are the models' flags, not the rows': add_group() turns them into the tree's selection
    // at the next rebuild.
    if (TkqGroup *node = groups().get_group_by_guid(key))
        node->set_selected(true);
    else if (key == kGroupFav)
        db().save_info(QStringLiteral("sel_fav"), true);
    else
        db().update_group_selected(key, true);
}

} // namespace

QString TkqGroupsView::groups_mime_type()
{
    return QStringLiteral("application/x-nivra-folder-rows");
}

TkqGroupsView::TkqGroupsView(QWidget *owner, QWidget *form) : TkqBaseView(owner, form)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The drop target is attached at the first rebuild.
    setAcceptDrops(false);
}

TkqGroupsView::~TkqGroupsView()
{
    uninit_view();
}

void TkqGroupsView::init_view(QWidget *form)
{
    m_show_downloading = true;
    m_show_uploading = false;
    m_show_download_err = false;
    m_search_panel = TkqBaseView::Create<TkqSearchPanel>(this, form);
    m_search_panel->hide();
    // The box reports typing, clearing, Escape and focus changes back to the tree through the
    // search_ methods below.
    m_search_panel->set_delegate(this);
    m_dragging_over_y = -1;
    m_dragging_over_level = -1;
    m_dragging_scroll_timer = new TkqKitTimer(
        100, [this] { drag_scroll_tick(); }, this);
    m_timer = new TkqKitTimer(
        5, [this] { animation_tick(); }, this);
    // Lets the scroll bar show again once an animation is over.
    m_scrollbar_timer = new TkqKitTimer(
        250,
        [this] {
            // Switches itself off, so each start gives one run.
            m_scrollbar_timer->set_enabled(false);
            set_no_show_scrollbar(false);
            update();
        },
        this);
    set_default_ui_font(m_font);
    m_menu = new QMenu(this);
    apply_theme();
}

void TkqGroupsView::done_view()
{
    *m_alive = false;
    // The flag above must be false before this wake: the waiting call then sees that the view is
    // finished and returns without touching it.
    if (m_reload_wait)
        m_reload_wait->wake();
    // show_search_panel() leaves a focus call pending for 350 ms, which must not arrive after the
    // view is done.
    delay().cancel(this, &TkqGroupsView::focus_search_panel);
    remove_all_rows();
}

// ---- Rows --------------------------------------------------------------------

void TkqGroupsView::forget_row(PTkqGroupsViewGroup row)
{
    // Drops every reference to a row about to be deleted. Inside a bulk change m_updating_rows is
    // above zero, and the caller repaints once at the end instead of once per row.
    if (m_selected_groups.remove(row->guid) && m_updating_rows == 0)
        update();
    m_apply_groups.remove(row->guid);
    m_dragging_groups.remove(row->guid);
    // Each member that can point at a single row belongs in this list; one left out would dangle
    // after the delete in remove_group().
    for (PTkqGroupsViewGroup *field : {&m_mousedown_group,
                                       &m_mouseover_group,
                                       &m_last_sel_group,
                                       &m_right_click_group,
                                       &m_editing_group,
                                       &m_animation_group,
                                       &m_animation_next_group,
                                       &m_dragging_over_group,
                                       &m_dragging_over_group1,
                                       &m_dragging_over_group2}) {
        if (*field == row)
            *field = nullptr;
    }
}

void TkqGroupsView::remove_group(PTkqGroupsViewGroup row)
{
    // Forgotten first, while the guid can still be read. Children go before their parent. The row
    // is not taken out of its section or its parent's list, so a caller must drop the whole
    // section, as both callers below do.
    forget_row(row);
    if (row->sub_folders) {
        for (PTkqGroupsViewGroup child : *row->sub_folders)
            remove_group(child);
        row->sub_folders.reset();
    }
    m_groups.removeOne(row);
    delete row;
}

void TkqGroupsView::remove_all_rows()
{
    // Keeps forget_row() from asking for a repaint at every row; the one at the end covers them
    // all.
    ++m_updating_rows;
    for (QList<PTkqGroupsViewGroup> &section : m_sections) {
        for (PTkqGroupsViewGroup row : section)
            remove_group(row);
    }
    --m_updating_rows;
    // Rows left outside a section (none are made so) go as well.
    qDeleteAll(m_groups);
    m_groups.clear();
    m_sections.clear();
    // The remembered selection goes too, so a caller that needs it afterwards must copy it first,
    // as reload_groups() does.
    m_prior_selected_groups.clear();
    m_selected_groups.clear();
    m_apply_groups.clear();
    m_dragging_groups.clear();
    m_mousedown_group = m_mouseover_group = m_right_click_group = m_editing_group = m_last_sel_group = nullptr;
    m_animation_group = m_animation_next_group = nullptr;
    m_dragging_over_group = m_dragging_over_group1 = m_dragging_over_group2 = nullptr;
    m_animation_type = 0;
    update();
}

void TkqGroupsView::remove_section_rows(int section)
{
    if (section < 0 || section >= m_sections.size())
        return;
    ++m_updating_rows;
    for (PTkqGroupsViewGroup row : m_sections.at(section))
        remove_group(row);
    --m_updating_rows;
    // Later sections move down by one, while the section number stored in their rows stays as it
    // was.
    m_sections.removeAt(section);
}

void TkqGroupsView::clear()
{
    begin_update();
    remove_all_rows();
    set_top_offset(0);
    end_update();
}

void TkqGroupsView::add_section()
{
    m_sections.append(QList<PTkqGroupsViewGroup>());
    update();
}

void TkqGroupsView::add_button(int section, int img_idx, const QString &guid, const QString &title)
{
    if (section < 0 || section >= m_sections.size())
        return;
    auto *row = new TkqGroupsViewGroup;
    row->guid = guid;
    row->title = title;
    row->image_index = img_idx;
    row->section = section;
    // A button has no node in either model, so apply_selection() passes over it and it never
    // reaches the sheet list.
    row->f_type = -1;
    row->unlocked = true;
    m_sections[section].append(row);
    m_groups.append(row);
}

PTkqGroupsViewGroup TkqGroupsView::add_group(int section, int img_idx, PTkqGroupsViewGroup parent, const QString &guid,
                                             const QString &title, bool selected, bool expanded, bool locked,
                                             bool unlocked)
{
    // Null for a section that does not exist; nothing has been allocated by then.
    if (section < 0 || section >= m_sections.size())
        return nullptr;
    auto *row = new TkqGroupsViewGroup;
    row->guid = guid;
    row->title = title;
    row->image_index = img_idx;
    row->section = section;
    row->expanded = expanded;
    row->locked = locked;
    row->unlocked = unlocked;
    if (parent) {
        row->parent = parent;
        // A child hangs only in its parent's list, and the section holds just the top rows. A row
        // two steps below a top row of level 0 gets level 2.
        row->level = parent->level + 1;
        if (!parent->sub_folders)
            parent->sub_folders = std::make_unique<QList<PTkqGroupsViewGroup>>();
        parent->sub_folders->append(row);
    } else {
        m_sections[section].append(row);
    }
    // The flat list holds rows of every depth and owns them. Parents are added before their
    // children, so its order is that of the tree read from top to bottom.
    m_groups.append(row);
    // Selection comes in from the model's flag, which is how it lives through a rebuild.
    if (selected)
        m_selected_groups.insert(guid, row);
    return row;
}

void TkqGroupsView::build_model_rows(TkqGroup *node, int section, PTkqGroupsViewGroup parent)
{
    const QString key = node->guid();
    PTkqGroupsViewGroup row = add_group(section,
                                        images().get_group_image_idx(node->icon_name()),
                                        parent,
                                        key,
                                        node->title(),
                                        node->selected(),
                                        node->expanded(),
                                        node->locked(),
                                        groups().group_unlocked(key));
    if (!row)
        return;
    // For a tag the node's icon field carries the colour.
    if (key.startsWith(kGroupTagPrefix))
        row->tag_color = node->icon();
    if (node->children()) {
        for (TkqGroup *child : *node->children())
            build_model_rows(child, section, row);
    }
}

PTkqGroupsViewGroup TkqGroupsView::build_external_rows()
{
    // The first root folder made, which reload_external_folders() selects when nothing else is
    // selected.
    PTkqGroupsViewGroup first_root = nullptr;
    // Rows by folder key, to find a parent without searching the tree: "/a/b/" looks for "/a/".
    QHash<QString, PTkqGroupsViewGroup> made;
    for (const auto &folder : external_folders().folders()) {
        if (!gv_folder_on_disk(*folder))
            continue;
        // A parent is found only if it came earlier in the list and is on disk; otherwise this is
        // null and the folder becomes a top row.
        PTkqGroupsViewGroup parent = made.value(gv_parent_folder_key(folder->key()));
        // The section is fixed at 3. It holds when the button's section and two model sections
        // stand before it, which takes exactly one separator among the groups.
        PTkqGroupsViewGroup row = add_group(3,
                                            7,
                                            parent,
                                            kGroupExtPrefix + folder->key(),
                                            folder->title(),
                                            folder->selected(),
                                            folder->expanded(),
                                            false,
                                            true);
        if (!row)
            continue;
        made.insert(folder->key(), row);
        if (!first_root && folder->root())
            first_root = row;
    }
    return first_root;
}

void TkqGroupsView::reload_groups(bool reload_sheets)
{
    remember_selection();
    // Copied because remove_all_rows() empties the remembered selection; it is put back after the
    // rebuild.
    const TkqStringArray prior = m_prior_selected_groups;
    // A rebuild (a sync, say) while the row's context menu is open must not
    // lose what the menu's command acts on.
    const QString right_clicked = m_right_click_group ? m_right_click_group->guid : QString();
    begin_update();
    ++m_updating_rows;
    remove_all_rows();
    add_section();
    add_button(0, 0, QStringLiteral("newsheet"), lang_res().get(QStringLiteral("new_sheet")));
    add_section();
    int section = 1;
    for (TkqGroup *node : groups().get_groups()) {
        // A separator node makes no row; it only starts the next section.
        if (node->guid() == kGroupSeparator) {
            add_section();
            ++section;
            continue;
        }
        build_model_rows(node, section, nullptr);
    }
    if (!external_folders().folders().empty()) {
        add_section();
        build_external_rows();
    }
    --m_updating_rows;
    end_update();
    m_prior_selected_groups = prior;
    // Null if the folder is gone, and the open menu's commands then have no target.
    if (!right_clicked.isEmpty())
        m_right_click_group = row(right_clicked);
    if (m_selected_groups.isEmpty()) {
        // The selected folder is gone (erased on another computer, say). A
        // sheet of it that is open and lives on elsewhere keeps the writer:
        // the tree goes where it lies, not to the idea page.
        PTkqGroupsViewGroup fallback = nullptr;
        // Local folders' sheets are left out, since their guid carries the local prefix and the
        // database is asked only for its own.
        if (const TkqSheet *open = sheets().editing_sheet(); open && !open->guid().startsWith(kGroupExtPrefix)) {
            QString folder;
            reporting_db_errors([&] { folder = db().live_sheet_folder(open->guid()); });
            if (!folder.isEmpty() && folder != kGroupTrash)
                fallback = row(folder);
            // Asked for before apply_selection() opens the folder, so that the list settles on
            // this sheet.
            if (fallback)
                sheets().want_sheet(open->guid());
        }
        // Reached when no sheet is open, its folder is the trash or has no row, or the lookup
        // found nothing.
        if (!fallback)
            fallback = row(kGroupTavlo);
        if (fallback)
            m_selected_groups.insert(fallback->guid, fallback);
    }
    // Writes the selection back to the models and opens its sheets; otherwise the list stays as it
    // is.
    if (reload_sheets)
        apply_selection(false);
    make_selected_group_visible();
    // First rebuild only: now there are rows to drop on, and the delegate learns that the tree is
    // ready.
    if (!control_loaded()) {
        set_loaded(true);
        setAcceptDrops(true);
        if (m_delegate)
            m_delegate->groups_view_loaded();
    }
    // The flag goes first, then the wake, since wait_for_reload() tests the flag when woken.
    m_reloaded = true;
    if (m_reload_wait)
        m_reload_wait->wake();
    place_controls();
    update();
}

void TkqGroupsView::reload_external_folders()
{
    // A selection of several rows with a local folder among them is given up as a whole before the
    // folder rows are rebuilt.
    if (m_selected_groups.size() >= 2) {
        for (auto it = m_selected_groups.cbegin(); it != m_selected_groups.cend(); ++it) {
            if (it.key().startsWith(kGroupExtPrefix)) {
                m_selected_groups.clear();
                break;
            }
        }
    }
    // A request to select one folder counts once and is cleared even if the folder is not found.
    // The choice is stored in the folder's model, from which the rebuild takes it.
    if (!m_should_select_external_folder.isEmpty()) {
        if (TkqExternalFolder *folder =
                external_folders().get_external_folder_by_key(m_should_select_external_folder)) {
            m_selected_groups.clear();
            groups().deselect_all_groups();
            external_folders().deselect_all_folders();
            folder->set_selected(true);
        }
        m_should_select_external_folder.clear();
    }
    remember_selection();
    const TkqStringArray prior = m_prior_selected_groups;
    PTkqGroupsViewGroup first_root = nullptr;
    begin_update();
    ++m_updating_rows;
    // Only the local folders' section is rebuilt; the rows above it keep their objects. Its
    // selected rows leave the selection through forget_row().
    if (m_sections.size() > 3)
        remove_section_rows(3);
    if (!external_folders().folders().empty()) {
        add_section();
        first_root = build_external_rows();
    }
    --m_updating_rows;
    end_update();
    m_prior_selected_groups = prior;
    bool inbox_chosen = false;
    // The selected folder was removed or is no longer on disk: the first remaining root is taken,
    // or the inbox when there is none.
    if (m_selected_groups.isEmpty()) {
        if (first_root) {
            m_selected_groups.insert(first_root->guid, first_root);
        } else if (PTkqGroupsViewGroup inbox = row(kGroupInbox)) {
            m_selected_groups.insert(inbox->guid, inbox);
            inbox_chosen = true;
        }
    }
    // With only a built-in folder selected the sheet list is not affected, so it is not opened
    // again.
    if (inbox_chosen || (m_selected_groups.size() == 1 && m_selected_groups.cbegin().key().startsWith(kGroupExtPrefix)))
        apply_selection(false);
    make_selected_group_visible();
    m_reloaded = true;
    if (m_reload_wait)
        m_reload_wait->wake();
    place_controls();
    update();
    // Last, when rows, selection and layout are settled.
    run_after_external_rebuild();
}

bool TkqGroupsView::wait_for_reload(int timeout_ms)
{
    // A reload that never comes must not hang the program: the wait ends at
    // the next rebuild or fails at the time-out.
    m_reloaded = false;
    const uint64_t deadline = tick_count() + uint64_t(std::max(0, timeout_ms));
    // The wait lets other events run, and one of them may end the view; the copy keeps the flag
    // readable after that.
    std::shared_ptr<bool> alive = m_alive;
    TkqKitWait wait;
    // Waits can nest: the rebuild wakes the innermost one, and the outer one is put back when this
    // ends.
    TkqKitWait *outer = m_reload_wait;
    m_reload_wait = &wait;
    QTimer limit;
    limit.setSingleShot(true);
    // The timer only wakes the wait; whether time is up is decided by the deadline in the test
    // below. A negative time-out counts as 0.
    QObject::connect(&limit, &QTimer::timeout, [&wait] { wait.wake(); });
    limit.start(std::max(0, timeout_ms));
    // The flag is tested first, because m_reloaded belongs to the view and must not be read once
    // that is gone.
    wait.wait_until([this, alive, deadline] { return !*alive || m_reloaded || tick_count() >= deadline; });
    // Returns without putting the outer wait back, since that would write into a finished view.
    if (!*alive)
        return false;
    m_reload_wait = outer;
    return m_reloaded;
}

PTkqGroupsViewGroup TkqGroupsView::row(const QString &key) const
{
    // A plain search through rows of every depth, closed branches included; null for an unknown
    // key.
    for (PTkqGroupsViewGroup r : m_groups) {
        if (r->guid == key)
            return r;
    }
    return nullptr;
}

TkqStringArray TkqGroupsView::selected_in_order() const
{
    TkqStringArray keys;
    for (PTkqGroupsViewGroup r : m_groups) {
        // Walks the rows and not the selection, which is stored by guid and does not keep the
        // tree's order. The pointers are compared, so only the very row that was selected counts.
        if (m_selected_groups.value(r->guid) == r)
            keys.append(r->guid);
    }
    return keys;
}

PTkqGroupsViewGroup TkqGroupsView::first_selected() const
{
    for (PTkqGroupsViewGroup r : m_groups) {
        if (m_selected_groups.value(r->guid) == r)
            return r;
    }
    return nullptr;
}

bool TkqGroupsView::row_shown(PTkqGroupsViewGroup row)
{
    // Looks at the ancestors only: a collapsed or locked folder is itself shown, its children are
    // not. A locked ancestor hides them even when it is marked expanded.
    for (PTkqGroupsViewGroup p = row->parent; p; p = p->parent) {
        if (!p->expanded || p->real_locked())
            return false;
    }
    return true;
}

// ---- Selection ---------------------------------------------------------------

void TkqGroupsView::remember_selection()
{
    // To be called before the selection is changed: apply_selection() goes back to this state when
    // the change is refused.
    m_prior_selected_groups = m_selected_groups.keys();
}

void TkqGroupsView::restore_selection()
{
    m_selected_groups.clear();
    // Matched by guid, so it works across a rebuild; folders without a row by now are left out.
    for (PTkqGroupsViewGroup r : m_groups) {
        if (m_prior_selected_groups.contains(r->guid))
            m_selected_groups.insert(r->guid, r);
    }
}

bool TkqGroupsView::selection_changed() const
{
    if (m_selected_groups.size() != m_prior_selected_groups.size())
        return true;
    // The sizes are equal here and keys do not repeat, so finding every old key proves both sets
    // the same. Going from A, B to A, C fails at B.
    for (const QString &key : m_prior_selected_groups) {
        if (!m_selected_groups.contains(key))
            return true;
    }
    return false;
}

void TkqGroupsView::select_alone(PTkqGroupsViewGroup row)
{
    // Changes the tree's own selection only; the models and the sheet list follow with
    // apply_selection().
    m_selected_groups.clear();
    if (row)
        m_selected_groups.insert(row->guid, row);
}

void TkqGroupsView::apply_selection(bool manually)
{
    // With a delegate the search row works as a button: the earlier selection returns and the
    // global search opens.
    if (m_selected_groups.size() == 1 && m_selected_groups.cbegin().key() == kGroupSearch && m_delegate) {
        restore_selection();
        m_delegate->groups_view_open_global_search();
        update();
        return;
    }
    // The delegate may refuse to leave the current sheet. The models have not been touched yet, so
    // restoring the rows is enough.
    if (m_delegate && !m_delegate->groups_view_prepare_to_set_sheet()) {
        restore_selection();
        make_selected_group_visible();
        update();
        return;
    }
    TkqStringArray keys;
    // Goes through all rows, because the ones no longer selected must have their flag cleared as
    // well. The keys come out in tree order.
    for (PTkqGroupsViewGroup r : m_groups) {
        const bool selected = m_selected_groups.value(r->guid) == r;
        if (r->guid.startsWith(kGroupExtPrefix)) {
            TkqExternalFolder *folder =
                external_folders().get_external_folder_by_key(r->guid.mid(kGroupExtPrefix.size()));
            // A folder that has vanished from the disk is neither marked nor opened, even if its
            // row is selected.
            if (!folder || !gv_folder_on_disk(*folder))
                continue;
            folder->set_selected(selected);
        } else if (TkqGroup *node = groups().get_group_by_guid(r->guid)) {
            node->set_selected(selected);
        } else {
            continue;
        }
        if (selected)
            keys.append(r->guid);
    }
    api_scheduler().set_need_sync_single_sheet();
    sheets().open_groups(keys, manually);
    // Only a single folder is recorded as the current one. The search row shows the box in the
    // tree; any other result hides it.
    if (keys.size() == 1) {
        navi_mgr().set_cur_group(keys.first());
        if (keys.first() == kGroupSearch)
            show_search_panel();
        else
            hide_search_panel();
    } else {
        hide_search_panel();
    }
}

TkqStringArray TkqGroupsView::selected_groups(bool from_menu)
{
    TkqStringArray keys;
    if (from_menu) {
        if (m_right_click_group) {
            // A right click inside the selection acts on all of it, one outside on that row alone:
            // with A and B selected, a click on A gives both and a click on C only C. Without a
            // clicked row the list is empty.
            if (m_selected_groups.value(m_right_click_group->guid) == m_right_click_group)
                keys = m_selected_groups.keys();
            else
                keys.append(m_right_click_group->guid);
        }
        update();
    } else {
        keys = m_selected_groups.keys();
    }
    // Rewritten at every call, mere queries such as can_lock() included, so it reflects the latest
    // question asked.
    m_apply_groups.clear();
    for (const QString &key : keys)
        m_apply_groups.insert(key, 1);
    return keys;
}

void TkqGroupsView::search()
{
    if (m_delegate) {
        m_delegate->groups_view_open_global_search();
        return;
    }
    PTkqGroupsViewGroup search_row = row(kGroupSearch);
    if (!search_row)
        return;
    // The box is already open: bring it into view and keep the text and the selection.
    if (search_panel_visible()) {
        make_group_visible(search_row);
        focus_search_panel();
        return;
    }
    // Remembered before the search row takes over, so that search_escape() can return to the
    // folders selected until now.
    remember_selection();
    select_alone(search_row);
    update();
    make_group_visible(search_row);
    apply_selection(true);
}

void TkqGroupsView::show_fav()
{
    if (!option().show_fav())
        option().set_show_fav(true);
    // Both models are cleared, since either may hold the current selection and the rebuild would
    // select its row as well.
    groups().deselect_all_groups();
    external_folders().deselect_all_folders();
    gv_mark_selected(kGroupFav);
    groups().reload_groups(true);
}

void TkqGroupsView::show_intro()
{
    if (!option().show_introduction())
        option().set_show_introduction(true);
    // Keys typed at once wait for the sheet the guide's list picks, and not
    // in the sheet the editor leaves: the tree holds the focus till then, as
    // after a click on the guide's row.
    if (sheets().listed_single_group_guid() != kGroupGuide) {
        if (isVisible() && isEnabled())
            setFocus(Qt::OtherFocusReason);
        type_ahead().hold_for_folder(window(), kGroupGuide);
    }
    groups().deselect_all_groups();
    external_folders().deselect_all_folders();
    gv_mark_selected(kGroupGuide);
    groups().reload_groups(true);
}

void TkqGroupsView::lang_changed()
{
    // Titles such as the new-sheet button's are read while the rows are built, so the rebuild is
    // what translates them.
    groups().reload_groups(true);
    if (m_search_panel)
        m_search_panel->lang_changed();
    caption_groups_menu();
    place_controls();
}

void TkqGroupsView::app_deactivate()
{
    if (m_editing_group)
        hide_edit_group();
}

// ---- The search box ----------------------------------------------------------

bool TkqGroupsView::search_panel_visible() const
{
    // Asks about the box relative to the tree, so it still counts as open while the tree itself is
    // hidden.
    return m_search_panel && m_search_panel->isVisibleTo(this);
}

void TkqGroupsView::focus_search_panel()
{
    if (search_panel_visible())
        m_search_panel->focus_search();
}

void TkqGroupsView::show_search_panel()
{
    if (!m_search_panel)
        return;
    if (!search_panel_visible()) {
        m_search_panel->enable(true);
        m_search_panel->show();
    }
    place_controls();
    focus_search_panel();
    // Asks for the focus a second time a little later. The call checks the box again, so it does
    // nothing if that was closed meanwhile.
    delay().run(this, &TkqGroupsView::focus_search_panel, 350);
}

void TkqGroupsView::hide_search_panel()
{
    if (!search_panel_visible())
        return;
    m_search_panel->enable(false);
    m_search_panel->hide();
    // Emptied, so the next search does not begin with the old text.
    m_search_panel->clear();
}

bool TkqGroupsView::has_focused_edit() const
{
    // The box is the tree's only source for the edit commands here: while it is hidden, the
    // queries below answer false and the commands do nothing.
    return search_panel_visible() && m_search_panel->focused_search();
}

bool TkqGroupsView::can_undo() const
{
    return search_panel_visible() && m_search_panel->can_undo();
}

bool TkqGroupsView::can_redo() const
{
    return search_panel_visible() && m_search_panel->can_redo();
}

bool TkqGroupsView::can_copy() const
{
    return search_panel_visible() && m_search_panel->can_copy();
}

bool TkqGroupsView::can_paste() const
{
    return search_panel_visible() && m_search_panel->can_paste();
}

void TkqGroupsView::undo()
{
    if (search_panel_visible())
        m_search_panel->undo();
}

void TkqGroupsView::redo()
{
    if (search_panel_visible())
        m_search_panel->redo();
}

void TkqGroupsView::cut()
{
    if (search_panel_visible())
        m_search_panel->cut();
}

void TkqGroupsView::copy()
{
    if (search_panel_visible())
        m_search_panel->copy();
}

void TkqGroupsView::paste()
{
    if (search_panel_visible())
        m_search_panel->paste();
}

void TkqGroupsView::del()
{
    if (search_panel_visible())
        m_search_panel->del();
}

void TkqGroupsView::sel_all()
{
    if (search_panel_visible())
        m_search_panel->sel_all();
}

void TkqGroupsView::search_changed(const QString &text)
{
    sheets().filter_by_keyword(text);
}

void TkqGroupsView::search_cleared()
{
    sheets().filter_by_keyword(QString());
}

void TkqGroupsView::search_escape()
{
    // Goes back to the selection from before the search. Applying it opens those folders again and
    // hides the box, as the search row is no longer the one selected.
    restore_selection();
    make_selected_group_visible();
    update();
    apply_selection(false);
}

void TkqGroupsView::search_focus_changed()
{
    if (m_delegate)
        m_delegate->groups_view_focus_changed();
}

// ---- Sync status -------------------------------------------------------------

void TkqGroupsView::downloading_start()
{
    // Also the starting state set by init_view(), so the tree counts as downloading until the
    // first downloading_end().
    m_show_downloading = true;
    update();
}

void TkqGroupsView::downloading_end()
{
    m_show_downloading = false;
    update();
}

void TkqGroupsView::uploading_start()
{
    m_show_uploading = true;
    update();
}

void TkqGroupsView::uploading_end()
{
    m_show_uploading = false;
    update();
}

void TkqGroupsView::sync_err()
{
    // Stays set until sync_ok(); the end of a download or upload does not clear it.
    m_show_download_err = true;
    update();
}

void TkqGroupsView::sync_ok()
{
    m_show_download_err = false;
    update();
}

void TkqGroupsView::popup_context_menu(const QPoint &screen_pos)
{
    // Passes the same two handlers that set_groups_menu() connects to the menu, with
    // m_menu_decided as the mark that lets on_menu_popup() skip a second round.
    if (m_menu)
        popup_decided_menu(
            m_menu, screen_pos, m_menu_decided, [this] { on_menu_popup(); }, [this] { on_menu_closed(); });
}
