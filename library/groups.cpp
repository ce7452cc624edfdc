/*
 * Builds the folder tree from the database and keeps the live copy that the views read. A load
 * runs in two halves: a worker reads rows and settings into a private Tree, then the main thread
 * swaps that Tree in, announces the change and releases any steps waiting for it. A generation
 * number, raised by each new load, lets results that have been overtaken be dropped. Edits go
 * through the node setters or straight to the database and mostly end in a fresh load, which
 * destroys the old nodes, so node pointers must not be kept across one. Folders unlocked for now
 * are remembered in memory only, under the same lock as the load state.
 */
#include "library/groups.h"

#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/singleton_holder.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/db_transaction.h"
#include "library/external_folders_link.h"
#include "library/tags.h"

#include <QtCore/QSet>

#include <algorithm>
#include <atomic>
#include <optional>

namespace {

// Given to the fixed nodes, which are placed by hand and not sorted by it. It still counts when a
// rank is chosen at the root, see get_prefer_rank_of_parent.
constexpr int kVirtualRank = 1000;
// Counts the selection changes written: a tree read before the latest one
// holds an older selection.
std::atomic<uint64_t> g_selection_writes{0};

bool is_tag_key(const QString &guid)
{
    return guid.startsWith(kGroupTagPrefix);
}

// The Tags node and the tag nodes keep their state under "sel_", "exp_"
// and "sheet_" followed by their key.
bool is_tag_tree_key(const QString &guid)
{
    // The setters append the whole key, so a tag's selection is stored as "sel_" plus its key,
    // while load_groups spells out "sel_tags_root" and "sel_tag:". The key constants and those
    // literals have to change together, or stored state is no longer found.
    return guid == kGroupTagsRoot || is_tag_key(guid);
}

// The settings the tree reads, taken once per load so that a worker never
// reads the settings object.
struct TreeOptions {
    bool show_fav = true;
    bool show_introduction = true;
};

// Called in load_groups before the worker starts; the result travels to it by value.
TreeOptions read_tree_options()
{
    return {option().show_fav(), option().show_introduction()};
}

TkqSingletonHolder<TkqGroups> g_groups;

} // namespace

// ---- TkqGroup ----

// Each setter writes first and changes the node only when the write
// succeeded, so a failed write leaves the tree showing what is stored.

void TkqGroup::set_title(const QString &value)
{
    // Compares the raw value, before an empty one is replaced, so clearing an already empty title
    // does nothing.
    if (value == m_title)
        return;
    const QString title = value.isEmpty() ? lang_res().get(QStringLiteral("no_title")) : value;
    const bool own_node = m_guid == kGroupGuide || m_guid == kGroupInbox || m_guid == kGroupTrash ||
                          m_guid == kGroupTavlo || m_guid == kGroupAll || m_guid == kGroupFav ||
                          is_tag_tree_key(m_guid);
    // For the tree's own nodes the left side is true and the database call is skipped. Their
    // titles come from the language resources or the tags table again at the next load.
    if (own_node || reporting_db_errors([&] { db().update_group_title(m_guid, title); }))
        m_title = title;
}

void TkqGroup::set_icon(const QString &value)
{
    if (value == m_icon)
        return;
    if (reporting_db_errors([&] { db().update_group_icon(m_guid, value); }))
        m_icon = value;
}

void TkqGroup::set_rank(int value)
{
    if (reporting_db_errors([&] { db().update_group_rank(m_guid, value); }))
        m_rank = value;
}

void TkqGroup::set_sort_type(int value)
{
    if (value == m_sort_type)
        return;
    if (reporting_db_errors([&] { db().update_group_sort_type(m_guid, value); }))
        m_sort_type = value;
}

void TkqGroup::set_expanded(bool value)
{
    // Skipping unchanged values keeps load_groups from writing when it opens the path to a
    // selected folder that is already open.
    if (value == m_expanded)
        return;
    const bool written = reporting_db_errors([&] {
        if (m_guid == kGroupTrash)
            db().save_info(QStringLiteral("exp_trash"), value);
        else if (m_guid == kGroupTagsRoot)
            db().save_info(QStringLiteral("exp_tags_root"), value);
        else
            db().update_group_expanded(m_guid, value);
    });
    if (written)
        m_expanded = value;
}

void TkqGroup::set_selected(bool value)
{
    // deselect_all_groups calls this on the whole tree and relies on this test to write only for
    // nodes that were selected.
    if (value == m_selected)
        return;
    const bool written = reporting_db_errors([&] {
        if (m_guid == kGroupAll)
            db().save_info(QStringLiteral("sel_all"), value);
        else if (m_guid == kGroupTavlo)
            db().save_info(QStringLiteral("sel_tavlo"), value);
        else if (m_guid == kGroupFav)
            db().save_info(QStringLiteral("sel_fav"), value);
        else if (m_guid == kGroupInbox)
            db().save_info(QStringLiteral("sel_inbox"), value);
        else if (m_guid == kGroupTrash)
            db().save_info(QStringLiteral("sel_trash"), value);
        else if (is_tag_tree_key(m_guid))
            db().save_info(QStringLiteral("sel_") + m_guid, value);
        else
            db().update_group_selected(m_guid, value);
    });
    if (written) {
        // The counter goes up after the flag is set, and only for main thread changes. apply_load
        // compares it with the value taken at the start of the load to see whether the user picked
        // something meanwhile.
        m_selected = value;
        // A loader's own write-back on its worker is part of what it read.
        if (TkqThread::is_in_main_thread())
            ++g_selection_writes;
    }
}

// Nothing is stored for the Tavlo node: its value changes in memory and is empty again after the
// next load.
void TkqGroup::set_cur_sheet_guid(const QString &value)
{
    const bool written = reporting_db_errors([&] {
        if (m_guid == kGroupInbox)
            db().save_info(QStringLiteral("sheet_inbox"), value);
        else if (m_guid == kGroupTrash)
            db().save_info(QStringLiteral("sheet_trash"), value);
        else if (m_guid == kGroupFav)
            db().save_info(QStringLiteral("sheet_fav"), value);
        else if (is_tag_tree_key(m_guid))
            db().save_info(QStringLiteral("sheet_") + m_guid, value);
        else if (m_guid != kGroupTavlo)
            db().update_group_cur_sheet(m_guid, value);
    });
    if (written)
        m_cur_sheet_guid = value;
}

void TkqGroup::update_parent(const QString &new_parent, int new_rank, bool save_original)
{
    // A folder cannot become its own parent; the walks up the tree would meet a cycle.
    if (new_parent == m_guid)
        return;
    TkqGroups &tree = groups();
    // Only a move into the Trash needs the search for locked folders. Elsewhere they travel along
    // with their parent.
    if (m_children && (new_parent == kGroupTrash || tree.is_trash_group(new_parent))) {
        // Locked folders never travel into the Trash with their parent.
        QList<TkqGroup *> locked;
        // A copy, because the walk consumes it with takeFirst and the real child list must stay
        // whole.
        QList<TkqGroup *> pending = *m_children;
        // Starting with this node in the set ends the walk even if the stored parents form a
        // cycle.
        QSet<const TkqGroup *> seen{this};
        while (!pending.isEmpty()) {
            TkqGroup *node = pending.takeFirst();
            if (seen.contains(node))
                continue;
            seen.insert(node);
            // A folder unlocked for now is not collected here and goes to the Trash with its
            // parent.
            if (tree.group_real_locked(node->guid()))
                locked.append(node);
            if (node->children())
                pending += *node->children();
        }
        // Runs before this folder's own move, while m_parent_guid still names the old parent: the
        // locked folders are put there at rank 0.
        for (TkqGroup *node : locked)
            node->update_parent(m_parent_guid, 0, false);
    }
    // Without save_original the new place is also recorded as the original one, which wipes any
    // older place to return to.
    const QString original_parent = save_original ? m_parent_guid : new_parent;
    const int original_rank = save_original ? m_rank : new_rank;
    if (!reporting_db_errors(
            [&] { db().update_group_parent(m_guid, new_parent, new_rank, original_parent, original_rank); }))
        return;
    // Only the node's own fields change. The child lists of the old and new parent are untouched,
    // so the caller has to reload the tree, as move_groups does.
    m_original_parent = original_parent;
    m_original_rank = original_rank;
    m_parent_guid = new_parent;
    m_rank = new_rank;
}

QString TkqGroup::icon_name(const QString &icon_base_name)
{
    QString name = icon_base_name;
    if (name.contains(QLatin1Char('-')))
        name = name.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    return QStringLiteral("group_") + name;
}

// ---- TkqGroups ----

// One built tree: what a load hands to the main thread.
struct TkqGroups::Tree {
    // g_selection_writes when the worker began reading.
    uint64_t selection_writes = 0;
    // Owns the nodes; the three containers below hold plain pointers into it. They stay valid when
    // the vector grows or is moved, since each node has its own allocation.
    std::vector<std::unique_ptr<TkqGroup>> owned;
    QList<TkqGroup *> groups;
    // Finds nodes by guid, including folders hidden under a locked parent. The separator is left
    // out, so it is never found by key.
    QHash<QString, TkqGroup *> nodes;
    // The part of the nodes that lies in the Trash, plus the Trash node itself.
    QHash<QString, TkqGroup *> trash_nodes;

    TkqGroup *add(std::unique_ptr<TkqGroup> node)
    {
        owned.push_back(std::move(node));
        return owned.back().get();
    }
};

// The tags ask the tree which folders are locked and to clear its selection.
class TkqGroups::TagsView : public IkqTagsFolderTree
{
public:
    explicit TagsView(TkqGroups &tree) : m_tree(tree) {}
    void get_all_real_locked_groups(TkqStringArray &results) override { m_tree.get_all_real_locked_groups(results); }
    void deselect_all_groups() override { m_tree.deselect_all_groups(); }

private:
    // A plain reference: the destructor of TkqGroups unregisters this view before the tree goes
    // away.
    TkqGroups &m_tree;
};

namespace {

// Used with a stable sort, so folders of equal rank keep the order in which the database returned
// them.
bool rank_less(const TkqGroup *a, const TkqGroup *b)
{
    return a->rank() < b->rank();
}

// What the worker needs from the live object, copied so that it touches neither m_unlocked_groups
// nor the settings.
struct LoadSnapshot {
    QSet<QString> unlocked;
    TreeOptions options;
};

} // namespace

// Registers the tree with the tags but loads nothing: until a load has been applied the node lists
// are empty.
TkqGroups::TkqGroups() : m_tags_view(std::make_unique<TagsView>(*this))
{
    TkqTags::set_folder_tree(m_tags_view.get());
    // There are no nodes yet to deselect, so the stored selection is changed directly and the
    // first load finds Tavlo selected.
    if (option().select_tavlo_on_start()) {
        if (IkqExternalFolders *folders = external_folders_link())
            folders->deselect_all_stored_folders();
        reporting_db_errors([] {
            db().deselect_all_groups();
            db().save_info(QStringLiteral("sel_tavlo"), true);
        });
    }
}

TkqGroups::~TkqGroups()
{
    *m_alive = false;
    // Unregisters only its own view, so that one registered by another tree in the meantime is
    // left in place.
    if (TkqTags::folder_tree() == m_tags_view.get())
        TkqTags::set_folder_tree(nullptr);
    clear();
}

void TkqGroups::reload_groups(bool reload_sheets)
{
    load_groups(true, reload_sheets);
}

// Takes folder rows from a sync. When the sync fails or alters nothing, changed stays false and
// the tree is not rebuilt.
void TkqGroups::set_groups(const TkqDictArray &groups)
{
    if (!user_mgr().signed_in())
        return;
    bool changed = false;
    reporting_db_errors([&] { changed = db().sync_groups(groups, nullptr, false); });
    if (changed)
        load_groups(true, true);
}

void TkqGroups::reload_groups_if_has_locked_groups()
{
    // Goes by the stored lock flag, so a folder unlocked for now still causes the reload.
    if (has_locked_groups())
        reload_groups(true);
}

void TkqGroups::clear()
{
    // The pointer lists go before m_owned, which destroys the nodes they point to. Temporary
    // unlocks are forgotten as well.
    m_groups.clear();
    m_nodes.clear();
    m_owned.clear();
    std::lock_guard guard(m_state_lock);
    m_trash_nodes.clear();
    m_unlocked_groups.clear();
}

namespace {

// Makes a node that is not a folder row: it can be neither deleted nor locked, and its original
// place equals its present one.
std::unique_ptr<TkqGroup> make_virtual(const QString &key, const QString &title, const QString &icon, int sort_type,
                                       bool expanded, bool selected, const QString &cur_sheet,
                                       const QString &parent = QString(), int rank = kVirtualRank)
{
    return std::make_unique<TkqGroup>(
        key, title, parent, parent, rank, rank, sort_type, false, expanded, selected, false, icon, cur_sheet);
}

QString text_of(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

} // namespace

// Starts a load and returns at once; the old tree stays visible until apply_load replaces it.
// Steps that need the new tree belong in run_when_loaded.
void TkqGroups::load_groups(bool post_msg, bool reload_sheets)
{
    LoadSnapshot snapshot;
    uint64_t generation = 0;
    {
        std::lock_guard guard(m_state_lock);
        m_loading_groups = true;
        // Makes this the newest load. A result carrying a smaller number is thrown away by
        // apply_load.
        generation = ++m_load_generation;
        // The newest load tells the views what every load still in flight
        // would have told them, whichever result comes back first.
        m_owed_post = m_owed_post || post_msg;
        // A full reload is owed only if this load also posts a message. Suppose one load asks for
        // sheets and a second, without them, overtakes it: the flag stays set and the second load
        // still announces a full reload.
        m_owed_reload_sheets = m_owed_reload_sheets || (post_msg && reload_sheets);
        for (auto it = m_unlocked_groups.cbegin(); it != m_unlocked_groups.cend(); ++it)
            snapshot.unlocked.insert(it.key());
    }
    snapshot.options = read_tree_options();
    // Read before the worker starts, so a pick made between here and the worker's first query
    // already counts as newer than what it reads.
    const uint64_t selection_writes = g_selection_writes;
    // Expires with the tree object, so a result that arrives after its destruction is not applied
    // to freed memory.
    std::weak_ptr<bool> alive = m_alive;
    TkqGroups *self = this;

    TkqThread::execute_in_thread([snapshot, generation, post_msg, reload_sheets, alive, self, selection_writes] {
        auto tree = std::make_unique<Tree>();
        tree->selection_writes = selection_writes;
        TkqDictArray tag_rows;
        std::vector<std::unique_ptr<TkqGroup>> rows;
        TkqStringArray trashed;
        // The three reads report errors separately: one that fails leaves its list empty and the
        // others still fill the tree.
        reporting_db_errors([&] { tag_rows = db().load_tags(); });
        reporting_db_errors([&] { db().load_groups(rows); });
        reporting_db_errors([&] { db().get_all_trashed_group_guids(trashed); });
        const QSet<QString> trashed_set(trashed.cbegin(), trashed.cend());

        int inbox_sort_type = 0;
        QList<TkqGroup *> folders;
        // The stored Inbox and Trash rows are not used as nodes, because both are made below from
        // the info store. Only the Inbox row's sort type is kept, for the Inbox and for Tavlo.
        for (auto &row : rows) {
            if (row->guid() == kGroupInbox) {
                inbox_sort_type = row->sort_type();
                continue;
            }
            if (row->guid() == kGroupTrash)
                continue;
            TkqGroup *node = tree->add(std::move(row));
            tree->nodes.insert(node->guid(), node);
            if (trashed_set.contains(node->guid()))
                tree->trash_nodes.insert(node->guid(), node);
            folders.append(node);
        }

        // The selection of the tree's own nodes, and which kinds lose theirs:
        // Tavlo, all, favourites, Inbox, Trash, Tags, tags, folders, each
        // kind clearing every kind after it.
        QString sel_keys[] = {QStringLiteral("sel_tavlo"),
                              QStringLiteral("sel_all"),
                              QStringLiteral("sel_fav"),
                              QStringLiteral("sel_inbox"),
                              QStringLiteral("sel_trash"),
                              QStringLiteral("sel_tags_root")};
        bool sel[8] = {};
        reporting_db_errors([&] {
            for (int i = 0; i < 6; ++i)
                sel[i] = db().load_info_bool(sel_keys[i], false);
            for (const auto &tag : tag_rows) {
                if (db().load_info_bool(QStringLiteral("sel_tag:") + tag->value(QStringLiteral("guid")), false))
                    sel[6] = true;
            }
        });
        // Index 7 stands for the folders, and the loop below only tests 0 to 6, so this stays true
        // when nothing earlier is selected.
        sel[7] = true; // folders keep their own flags unless a kind before them wins
        // The first selected kind wins. If "sel_all" and "sel_inbox" are both stored, sel[1] is
        // the first hit, and 2 to 7 become false: the Inbox, the tags and the folders all lose
        // their selection.
        for (int i = 0; i < 7; ++i) {
            if (sel[i]) {
                for (int j = i + 1; j < 8; ++j)
                    sel[j] = false;
                break;
            }
        }
        const bool sel_tavlo = sel[0], sel_all = sel[1], sel_fav = sel[2], sel_inbox = sel[3], sel_trash = sel[4],
                   sel_tags_root = sel[5], tags_selectable = sel[6], folders_selectable = sel[7];

        bool exp_trash = false, exp_tags_root = false;
        QString sheet_inbox, sheet_trash, sheet_fav, sheet_tags_root;
        reporting_db_errors([&] {
            exp_trash = db().load_info_bool(QStringLiteral("exp_trash"), false);
            exp_tags_root = db().load_info_bool(QStringLiteral("exp_tags_root"), false);
            sheet_inbox = db().load_info(QStringLiteral("sheet_inbox"));
            sheet_trash = db().load_info(QStringLiteral("sheet_trash"));
            sheet_fav = db().load_info(QStringLiteral("sheet_fav"));
            sheet_tags_root = db().load_info(QStringLiteral("sheet_tags_root"));
        });

        TkqGroup *search =
            tree->add(make_virtual(kGroupSearch, text_of("search"), kGroupSearch, 0, false, false, QString()));
        TkqGroup *all = tree->add(make_virtual(kGroupAll, text_of("all"), kGroupAll, 2, true, sel_all, QString()));
        TkqGroup *tavlo = tree->add(
            make_virtual(kGroupTavlo, text_of("tavlo"), kGroupTavlo, inbox_sort_type, true, sel_tavlo, QString()));
        TkqGroup *tags_root = tree->add(make_virtual(kGroupTagsRoot,
                                                     text_of("tags"),
                                                     QStringLiteral("icon_23"),
                                                     2,
                                                     exp_tags_root,
                                                     sel_tags_root,
                                                     sheet_tags_root));
        QList<TkqGroup *> tag_nodes;
        for (const auto &tag : tag_rows) {
            const QString key = kGroupTagPrefix + tag->value(QStringLiteral("guid"));
            bool selected = false;
            QString cur_sheet;
            reporting_db_errors([&] {
                // When an earlier kind won, tags_selectable is false and the stored flag is not
                // even read.
                selected = tags_selectable && db().load_info_bool(QStringLiteral("sel_") + key, false);
                cur_sheet = db().load_info(QStringLiteral("sheet_") + key);
            });
            tag_nodes.append(tree->add(make_virtual(key,
                                                    tag->value(QStringLiteral("title")),
                                                    tag->value(QStringLiteral("color")),
                                                    2,
                                                    false,
                                                    selected,
                                                    cur_sheet,
                                                    kGroupTagsRoot,
                                                    tag->value(QStringLiteral("rank")).toInt())));
        }
        // Without tags the child list stays null, so code that walks children has to test for
        // that.
        if (!tag_nodes.isEmpty()) {
            tags_root->m_children = std::make_unique<QList<TkqGroup *>>(tag_nodes);
        }
        TkqGroup *fav = nullptr;
        if (snapshot.options.show_fav)
            fav = tree->add(make_virtual(kGroupFav, text_of("fav"), kGroupFav, 2, false, sel_fav, sheet_fav));
        TkqGroup *inbox = tree->add(make_virtual(
            kGroupInbox, text_of("inbox"), QStringLiteral("inbox"), inbox_sort_type, false, sel_inbox, sheet_inbox));
        TkqGroup *trash = tree->add(
            make_virtual(kGroupTrash, text_of("trash"), QStringLiteral("trash"), 2, exp_trash, sel_trash, sheet_trash));
        TkqGroup *separator =
            tree->add(make_virtual(kGroupSeparator, kGroupSeparator, QString(), 0, false, false, QString()));

        // The Trash node counts as trashed itself. has_trashed_groups allows for this one extra
        // entry.
        tree->trash_nodes.insert(kGroupTrash, trash);
        tree->nodes.insert(kGroupTrash, trash);
        tree->nodes.insert(kGroupInbox, inbox);
        if (fav)
            tree->nodes.insert(kGroupFav, fav);
        tree->nodes.insert(kGroupTavlo, tavlo);
        tree->nodes.insert(kGroupTagsRoot, tags_root);
        for (TkqGroup *node : tag_nodes)
            tree->nodes.insert(node->guid(), node);
        tree->nodes.insert(kGroupAll, all);
        tree->nodes.insert(kGroupSearch, search);

        TkqGroup *guide = nullptr;
        QList<TkqGroup *> root_folders;
        QSet<TkqGroup *> parents_with_children;
        for (TkqGroup *node : folders) {
            // The hidden introduction remains owned and findable by guid but gets no place in the
            // tree.
            if (node->guid() == kGroupGuide && !snapshot.options.show_introduction)
                continue;
            // Goes through the setter, so a folder that lost its selection to an earlier kind is
            // also cleared in the database. On this worker the setter leaves g_selection_writes
            // alone.
            node->set_selected(node->selected() && folders_selectable);
            // A row naming itself as parent would hang below itself and never be shown; with the
            // parent cleared it becomes a root folder.
            if (node->m_parent_guid == node->m_guid)
                node->m_parent_guid.clear();
            if (node->selected()) {
                // Opens the ancestors of a selected folder so that the selection can be seen, and
                // stores that they are open. The set of walked guids ends the loop if the parents
                // form a cycle.
                QSet<QString> walked{node->guid()};
                TkqGroup *ancestor = tree->nodes.value(node->parent_guid());
                while (ancestor && !walked.contains(ancestor->guid())) {
                    walked.insert(ancestor->guid());
                    if (!ancestor->expanded())
                        ancestor->set_expanded(true);
                    ancestor = tree->nodes.value(ancestor->parent_guid());
                }
            }
            if (node->guid() == kGroupGuide) {
                // The introduction has a fixed place in the root list, a title in the current
                // language and no delete, whatever its row says.
                node->m_can_delete = false;
                node->m_title = text_of("introduction");
                guide = node;
                continue;
            }
            // A folder whose parent is unknown is treated as a root folder rather than lost. Its
            // parent guid is cleared in memory only; the row keeps the old one.
            TkqGroup *parent = node->parent_guid().isEmpty() ? nullptr : tree->nodes.value(node->parent_guid());
            if (parent) {
                // A locked folder's children stay hidden until it is unlocked
                // or moved into the Trash.
                if (parent->locked() && !snapshot.unlocked.contains(parent->guid()) &&
                    !tree->trash_nodes.contains(parent->guid()))
                    continue;
                if (!parent->m_children)
                    parent->m_children = std::make_unique<QList<TkqGroup *>>();
                // A child skipped above is in no child list but keeps its parent guid, so walks up
                // from it still work.
                parent->m_children->append(node);
                parents_with_children.insert(parent);
            } else {
                node->m_parent_guid.clear();
                root_folders.append(node);
            }
        }
        // Sorted once all folders are attached, each parent a single time however many children it
        // received.
        for (TkqGroup *parent : parents_with_children)
            std::stable_sort(parent->m_children->begin(), parent->m_children->end(), rank_less);
        std::stable_sort(root_folders.begin(), root_folders.end(), rank_less);

        // The order here is the order shown. The fixed nodes come first, and only the folders
        // after the Inbox are ordered by rank.
        tree->groups = {search, all, tavlo, tags_root};
        if (fav)
            tree->groups.append(fav);
        if (guide)
            tree->groups.append(guide);
        tree->groups += {trash, separator, inbox};
        tree->groups += root_folders;

        // The tree crosses to the main thread as a plain pointer, and the unique_ptr there takes
        // it back, which also frees a result that is not applied.
        Tree *built = tree.release();
        TkqThread::ensure_in_main_thread([built, generation, post_msg, reload_sheets, alive, self] {
            std::unique_ptr<Tree> result(built);
            if (alive.lock())
                self->apply_load(std::move(result), generation);
        });
        if (reload_sheets) {
            if (IkqExternalFolders *external = external_folders_link())
                external->reload();
        }
    });
}

// Main thread half of a load: it swaps the nodes, tells the views and then lets the waiting steps
// go.
void TkqGroups::apply_load(std::unique_ptr<Tree> tree, uint64_t generation)
{
    {
        std::lock_guard guard(m_state_lock);
        // The owed flags are left set, so the newer load passes on what this one should have
        // announced.
        if (generation != m_load_generation)
            return; // a newer load is under way and replaces this one
    }
    // A pick made in the tree while the worker read (a click on a folder)
    // is newer than the selection it read: the new tree takes it over.
    std::optional<QSet<QString>> picked;
    // The old nodes hold the user's latest selection. It has to be collected here, before the swap
    // destroys them.
    if (tree->selection_writes != g_selection_writes) {
        picked.emplace();
        for (const TkqGroup *node : std::as_const(m_nodes)) {
            if (node->selected())
                picked->insert(node->guid());
        }
    }
    m_groups.clear();
    m_nodes.clear();
    if (picked) {
        // Sets the field directly, since the setter already stored the pick when it was made. New
        // nodes outside the picked set are deselected, so the older selection does not come back
        // beside it.
        for (TkqGroup *node : std::as_const(tree->nodes))
            node->m_selected = picked->contains(node->guid());
    }
    // Destroys the nodes of the previous tree. The lists pointing to them were emptied above.
    m_owned = std::move(tree->owned);
    m_groups = std::move(tree->groups);
    m_nodes = std::move(tree->nodes);
    {
        std::lock_guard guard(m_state_lock);
        m_trash_nodes = std::move(tree->trash_nodes);
    }

    bool post = false, full = false;
    {
        std::lock_guard guard(m_state_lock);
        // Forgets temporary unlocks of folders that are gone or no longer carry a lock. Otherwise
        // a folder locked again later would count as unlocked at once.
        for (auto it = m_unlocked_groups.begin(); it != m_unlocked_groups.end();) {
            TkqGroup *node = m_nodes.value(it.key());
            if (!node || !node->locked())
                it = m_unlocked_groups.erase(it);
            else
                ++it;
        }
        post = m_owed_post;
        full = m_owed_reload_sheets;
        // Cleared only when a result is really applied, so what is owed is announced once.
        m_owed_post = m_owed_reload_sheets = false;
    }
    if (post) {
        if (full)
            messages().post_message(MSG_GROUPS_CHANGED);
        else
            messages().post_message(MSG_GROUPS_CHANGED, 1, 0);
    }
    {
        std::lock_guard guard(m_state_lock);
        // Leaves m_loading_groups set and the waiting steps in their list; the newer load ends
        // both.
        if (generation != m_load_generation)
            return; // a load requested from another thread meanwhile
        m_loading_groups = false;
    }
    // Queued behind the message, so the views have taken in the new tree
    // before the waiting steps run.
    const QList<TkqClosure> waiting = std::exchange(m_when_loaded, {});
    // The member list was emptied first, so a step that registers another one starts a new list
    // and does not change this one.
    for (const TkqClosure &proc : waiting)
        TkqThread::dispatch_to_main_thread(proc);
}

bool TkqGroups::loading_groups() const
{
    std::lock_guard guard(m_state_lock);
    return m_loading_groups;
}

// Even with no load running, proc is queued and does not run inside this call. The list has no
// lock of its own and is emptied on the main thread, so call this from there.
void TkqGroups::run_when_loaded(TkqClosure proc)
{
    if (loading_groups())
        m_when_loaded.append(std::move(proc));
    else
        TkqThread::dispatch_to_main_thread(std::move(proc));
}

void TkqGroups::refresh_tags()
{
    // Without a Tags node no tree has been loaded yet, so a normal load is started instead.
    TkqGroup *tags_root = m_nodes.value(kGroupTagsRoot);
    if (!tags_root) {
        reload_groups(false);
        return;
    }
    struct TagNode {
        QString key, title, color, cur_sheet;
        bool selected = false;
        int rank = 0;
    };
    QList<TagNode> fresh;
    // Read first: a failed read leaves the nodes as they were.
    const bool read = reporting_db_errors([&] {
        for (const auto &tag : db().load_tags()) {
            const QString key = kGroupTagPrefix + tag->value(QStringLiteral("guid"));
            fresh.append({key,
                          tag->value(QStringLiteral("title")),
                          tag->value(QStringLiteral("color")),
                          db().load_info(QStringLiteral("sheet_") + key),
                          db().load_info_bool(QStringLiteral("sel_") + key, false),
                          tag->value(QStringLiteral("rank")).toInt()});
        }
    });
    if (!read)
        return;
    if (!tags_root->m_children)
        tags_root->m_children = std::make_unique<QList<TkqGroup *>>();
    QList<TkqGroup *> &children = *tags_root->m_children;
    QSet<const TkqGroup *> dropped;
    // Takes the old tag nodes out of the list and the map first, then out of m_owned, so neither
    // still points to a node when it is destroyed. Pointers to tag nodes held elsewhere end here
    // too.
    while (!children.isEmpty()) {
        TkqGroup *node = children.takeLast();
        m_nodes.remove(node->guid());
        dropped.insert(node);
    }
    m_owned.erase(std::remove_if(m_owned.begin(),
                                 m_owned.end(),
                                 [&](const std::unique_ptr<TkqGroup> &node) { return dropped.contains(node.get()); }),
                  m_owned.end());
    for (const TagNode &tag : fresh) {
        m_owned.push_back(make_virtual(
            tag.key, tag.title, tag.color, 2, false, tag.selected, tag.cur_sheet, kGroupTagsRoot, tag.rank));
        TkqGroup *node = m_owned.back().get();
        // Tags keep the order in which load_tags returned them, as in a full load; their rank is
        // stored but not sorted by here.
        children.append(node);
        m_nodes.insert(tag.key, node);
    }
    messages().post_message(MSG_GROUPS_CHANGED, 1, 0);
}

// An empty guid means the root list. The result is null for a parent without children, and for an
// unknown parent unless root_when_unknown is set. It points into the live tree and must not be
// kept across a load.
QList<TkqGroup *> *TkqGroups::siblings_of(const QString &parent_guid, bool root_when_unknown) const
{
    if (parent_guid.isEmpty())
        return const_cast<QList<TkqGroup *> *>(&m_groups);
    TkqGroup *parent = m_nodes.value(parent_guid);
    if (!parent)
        return root_when_unknown ? const_cast<QList<TkqGroup *> *>(&m_groups) : nullptr;
    return parent->children();
}

// At the root the fixed nodes count too: with favourites and introduction shown, nine entries come
// first, so the first root folder has position 9. Returns -1 when the group is not among its
// parent's children, as for one hidden in a locked folder.
int TkqGroups::get_group_position_in_brothers(const TkqGroup *group) const
{
    if (!group)
        return -1;
    const QList<TkqGroup *> *siblings = siblings_of(group->parent_guid(), false);
    if (!siblings)
        return -1;
    for (int i = 0; i < siblings->size(); ++i) {
        if (siblings->at(i) == group || siblings->at(i)->guid() == group->guid())
            return i;
    }
    return -1;
}

// Reads the database, not the nodes, so it also works before a load. Tavlo shares the sort type of
// the Inbox, as in load_groups, and a failed read gives 0.
int TkqGroups::get_group_sort_type(const QString &guid)
{
    if (guid == kGroupSearch || guid == kGroupAll || guid == kGroupFav || guid == kGroupTrash)
        return 2;
    int sort_type = 0;
    reporting_db_errors([&] { sort_type = db().get_group_sort_type(guid == kGroupTavlo ? kGroupInbox : guid); });
    return sort_type;
}

bool TkqGroups::has_locked_groups() const
{
    return std::any_of(m_groups.cbegin(), m_groups.cend(), [](const TkqGroup *node) { return node->locked(); });
}

bool TkqGroups::has_trashed_groups() const
{
    // The Trash node itself is always in the map; only folders inside it count.
    if (m_trash_nodes.size() > (m_trash_nodes.contains(kGroupTrash) ? 1 : 0))
        return true;
    // Asked only when no folder is in the Trash, which saves a query; a failed read counts as no
    // sheets.
    bool sheets = false;
    reporting_db_errors([&] { sheets = db().has_trashed_sheets(); });
    return sheets;
}

QString TkqGroups::new_group(const QString &title, const QString &parent_guid, const QString &icon_name)
{
    // One above the highest sibling, so the new folder comes last.
    const int rank = get_prefer_rank_of_parent(parent_guid, true);
    QString guid;
    if (!reporting_db_errors([&] { guid = db().new_group(title, icon_name, parent_guid, rank, 0); }))
        return QString();
    // The load has only been started when this returns: the guid is valid in the database, but the
    // node can be found only once the load is applied.
    reload_groups(true);
    return guid;
}

void TkqGroups::delete_groups(const TkqStringArray &groups)
{
    const bool done = reporting_db_errors([&] {
        // With the selection moved to the Trash, or not at all.
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        db().mark_delete_groups(groups);
        transaction.commit();
    });
    if (done)
        reload_groups(true);
}

// From here until the reload is applied loading_groups() is true, so run_when_loaded holds its
// steps back. The raised generation also discards a load that read the Trash before it was purged.
void TkqGroups::empty_trash(bool select_to_trash)
{
    {
        // Counts as a load from now: the tree shown is stale until the
        // reload after the purge, and a load already under way is too.
        std::lock_guard guard(m_state_lock);
        m_loading_groups = true;
        ++m_load_generation;
    }
    std::weak_ptr<bool> alive = m_alive;
    TkqGroups *self = this;
    // A large Trash takes long to purge; the window stays responsive.
    TkqThread::execute_in_thread([select_to_trash, alive, self] {
        reporting_db_errors([&] { db().empty_trash(select_to_trash); });
        // Reloads even after a failure, so that the views show what is stored.
        TkqThread::dispatch_to_main_thread([alive, self] {
            if (alive.lock())
                self->load_groups(true, true);
        });
    });
}

// The search starts from 500: an empty parent gives 501 for the end and 499 for the front. At the
// root the fixed nodes have rank 1000, so a new last folder gets at least 1001.
int TkqGroups::get_prefer_rank_of_parent(const QString &parent_guid, bool for_max) const
{
    const QList<TkqGroup *> *siblings = siblings_of(parent_guid, true);
    int rank = 500;
    if (siblings) {
        for (const TkqGroup *node : *siblings) {
            // The introduction at rank 1 would pull the minimum down to 1 and give 0 for the
            // front, so it is passed over.
            if (node->guid() == kGroupGuide && node->rank() == 1)
                continue;
            rank = for_max ? std::max(rank, node->rank()) : std::min(rank, node->rank());
        }
    }
    return for_max ? rank + 1 : rank - 1;
}

// Moves folders below target_parent, or to the root when it is null, before the sibling at pos.
// The moved folders become the selection. The lists in memory are stale until the load started at
// the end is applied.
void TkqGroups::move_groups(const TkqStringArray &group_guids, TkqGroup *target_parent, int pos)
{
    deselect_all_groups();
    TkqStringArray moving = group_guids;
    // A folder whose ancestor moves as well travels with it; moving it separately would pull it
    // out of that ancestor. Really locked folders and unknown guids are dropped next.
    remove_children(moving);
    remove_locked(moving);

    QString target_key;
    const QList<TkqGroup *> *siblings = &m_groups;
    if (target_parent) {
        target_key = target_parent->guid();
        target_parent->set_expanded(true);
        siblings = target_parent->children();
    }
    bool changed = false;
    int new_rank = 500;
    if (siblings && !siblings->isEmpty()) {
        if (pos <= 0) {
            // Leaves room for the whole group ahead of the smallest rank. With siblings at 400 and
            // 450 and two folders moving, 399 - 2 gives 397, so they get 397 and 398.
            new_rank = get_prefer_rank_of_parent(target_key, false) - static_cast<int>(moving.size());
        } else {
            const QList<TkqGroup *> order = *siblings;
            int next = 500 + static_cast<int>(moving.size());
            // Siblings before pos get their index, the moved folders take 500 and up, and the rest
            // follow. With four siblings, pos 2 and one folder moving, the ranks are 0 and 1, then
            // 500 for the moved one, then 502 and 503.
            for (int i = 0; i < order.size(); ++i)
                order[i]->set_rank(i < pos ? i : ++next);
            changed = true;
        }
    }
    for (const QString &guid : moving) {
        TkqGroup *node = m_nodes.value(guid);
        if (!node)
            continue;
        node->set_selected(true);
        if (node->parent_guid() != target_key) {
            // The old place is remembered only when the target is the Trash or lies in it.
            node->update_parent(target_key, new_rank, is_trash_group(target_key));
            changed = true;
        } else if (pos >= 0) {
            // A folder already under this parent may have been renumbered above as a sibling, and
            // this gives it its final rank. With a negative pos it keeps the rank it had.
            node->set_rank(new_rank);
            changed = true;
        }
        ++new_rank;
    }
    if (changed)
        load_groups(true, true);
}

// True for a descendant at any depth, not only a direct child; a guid is not its own child. The
// walked set ends the loop if the parents form a cycle.
bool TkqGroups::is_group_a_child_of(const QString &group_guid, const TkqStringArray &group_guids) const
{
    const TkqGroup *node = group_guid.isEmpty() ? nullptr : m_nodes.value(group_guid);
    if (!node)
        return false;
    QSet<QString> walked{node->guid()};
    const TkqGroup *ancestor = m_nodes.value(node->parent_guid());
    while (ancestor && !walked.contains(ancestor->guid())) {
        if (group_guids.contains(ancestor->guid()))
            return true;
        walked.insert(ancestor->guid());
        ancestor = m_nodes.value(ancestor->parent_guid());
    }
    return false;
}

void TkqGroups::remove_children(TkqStringArray &group_guids) const
{
    // Tests against the full list, not the shrinking one. Given A, its child B and B's child C,
    // both B and C are dropped, whatever their order.
    const TkqStringArray given = group_guids;
    group_guids.clear();
    for (const QString &guid : given) {
        if (!is_group_a_child_of(guid, given))
            group_guids.append(guid);
    }
}

// Also drops guids the tree does not know. A folder unlocked for now is kept.
void TkqGroups::remove_locked(TkqStringArray &group_guids) const
{
    TkqStringArray kept;
    for (const QString &guid : group_guids) {
        if (m_nodes.contains(guid) && !group_real_locked(guid))
            kept.append(guid);
    }
    group_guids = kept;
}

void TkqGroups::deselect_all_groups()
{
    for (TkqGroup *node : std::as_const(m_nodes))
        node->set_selected(false);
}

// Reaches only children that are in the lists, so folders hidden under a locked one keep their
// flag.
void TkqGroups::deselect_group_and_children(const QString &group_guid)
{
    TkqGroup *node = m_nodes.value(group_guid);
    if (!node)
        return;
    QList<TkqGroup *> pending{node};
    QSet<const TkqGroup *> seen;
    while (!pending.isEmpty()) {
        TkqGroup *current = pending.takeFirst();
        if (seen.contains(current))
            continue;
        seen.insert(current);
        current->set_selected(false);
        if (current->children())
            pending += *current->children();
    }
}

// Sums up a selection of guids as flags. Each guid sets the flag of the first kind it matches, so
// a folder in the Trash is reported as trashed and its lock is not looked at.
TkqGroupsCheck TkqGroups::check_groups(const TkqStringArray &group_guids) const
{
    TkqGroupsCheck check;
    for (const QString &guid : group_guids) {
        if (guid == kGroupSearch)
            check.has_search = true;
        else if (guid == kGroupAll)
            check.has_all = true;
        else if (guid == kGroupTavlo)
            check.has_tavlo = true;
        else if (guid == kGroupFav)
            check.has_fav = true;
        else if (guid == kGroupInbox)
            check.has_inbox = true;
        else if (guid == kGroupTrash)
            check.has_trash = true;
        else if (guid == kGroupGuide)
            check.has_guide = true;
        else if (guid.startsWith(kGroupExtPrefix))
            check.has_ext = true;
        else if (m_trash_nodes.contains(guid))
            check.has_trashed = true;
        else {
            check.has_normal = true;
            if (group_real_locked(guid)) {
                check.has_locked = true;
            } else {
                check.has_unlocked = true;
                // all_locked is only ever cleared here, so for a list without normal folders it
                // keeps its initial value.
                check.all_locked = false;
            }
            // A folder with a lock that is open for now sets has_unlocked and has_removeable_lock
            // together; one that never had a lock sets only has_unlocked.
            if (group_can_remove_lock(guid))
                check.has_removeable_lock = true;
        }
    }
    return check;
}

// Locked in effect: the stored flag is set, the folder is not in the Trash and it has not been
// unlocked for now. An unknown guid is not locked.
bool TkqGroups::group_real_locked(const QString &guid) const
{
    const TkqGroup *node = m_nodes.value(guid);
    if (!node || !node->locked() || m_trash_nodes.contains(guid))
        return false;
    std::lock_guard guard(m_state_lock);
    return !m_unlocked_groups.contains(guid);
}

// Checks the folder itself and then its ancestors, so a sheet or folder deep inside a locked one
// counts too.
bool TkqGroups::group_in_real_locked(const QString &guid) const
{
    const TkqGroup *node = m_nodes.value(guid);
    QSet<QString> walked;
    while (node && !walked.contains(node->guid())) {
        if (group_real_locked(node->guid()))
            return true;
        walked.insert(node->guid());
        node = m_nodes.value(node->parent_guid());
    }
    return false;
}

// The counterpart of group_real_locked: the lock is still stored but open for now, so it may be
// taken off for good.
bool TkqGroups::group_can_remove_lock(const QString &guid) const
{
    const TkqGroup *node = m_nodes.value(guid);
    if (!node || !node->locked() || m_trash_nodes.contains(guid))
        return false;
    std::lock_guard guard(m_state_lock);
    return m_unlocked_groups.contains(guid);
}

// Asks the database, so it also finds locked folders before a tree is loaded. The query runs
// before the lock is taken, so other threads do not wait for it. If it fails, results is empty.
int TkqGroups::get_all_real_locked_groups(TkqStringArray &results) const
{
    TkqStringArray locked;
    reporting_db_errors([&] { db().get_locked_groups(locked); });
    results.clear();
    std::lock_guard guard(m_state_lock);
    for (const QString &guid : locked) {
        if (!m_unlocked_groups.contains(guid) && !m_trash_nodes.contains(guid))
            results.append(guid);
    }
    return static_cast<int>(results.size());
}

void TkqGroups::unlock_group(const QString &guid)
{
    // Changes neither the row nor the tree: the hidden children appear with the next load, which
    // copies these keys. Only the keys matter; the value 1 is a filler.
    std::lock_guard guard(m_state_lock);
    m_unlocked_groups.insert(guid, 1);
}

void TkqGroups::lock_group(const QString &guid)
{
    std::lock_guard guard(m_state_lock);
    // Ends the temporary unlock. The children stay in the tree shown until the next load leaves
    // them out.
    m_unlocked_groups.remove(guid);
}

// ---- accessor ----

TkqGroups &groups()
{
    return g_groups.get([] { return std::make_shared<TkqGroups>(); });
}

void init_groups()
{
    // Creates the object at a chosen moment, because its constructor may change the stored
    // selection. The options and the database have to be ready by then.
    groups();
}

void finalize_groups()
{
    g_groups.reset();
}
