#pragma once
// The folder tree the library's folder pane shows: the user's folders plus
// the tree's own nodes (search, all sheets, Tavlo, Tags with one node per
// tag, favourites, the guide, Trash, a separator and the Inbox). It keeps
// the selection, expansion and last shown sheet of every node, the folders
// the user unlocked since the program started, and offers the folder
// operations. Every change is written at once; the tree is rebuilt on a
// worker after each structural change and the views hear of it through
// MSG_GROUPS_CHANGED.
//
// Main thread, except reload_groups, set_groups and loading_groups, which
// any thread may call.

#include "core/arrays.h"
#include "core/threads.h"
#include "library/group.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Keys of the tree's own nodes.
inline const QString kGroupSearch = QStringLiteral("search");
inline const QString kGroupAll = QStringLiteral("all");
inline const QString kGroupTavlo = QStringLiteral("tavlo");
inline const QString kGroupFav = QStringLiteral("fav");
inline const QString kGroupTagsRoot = QStringLiteral("tags_root");
inline const QString kGroupTagPrefix = QStringLiteral("tag:");
inline const QString kGroupExtPrefix = QStringLiteral("ext:");
inline const QString kGroupSeparator = QStringLiteral("-");
inline const QString kGroupInbox = QStringLiteral("0");
inline const QString kGroupTrash = QStringLiteral("1");
inline const QString kGroupGuide = QStringLiteral("2");

// What a selection of tree nodes holds (check_groups).
struct TkqGroupsCheck {
    bool has_search = false;
    bool has_all = false;
    bool has_tavlo = false;
    bool has_fav = false;
    bool has_inbox = false;
    bool has_guide = false;
    bool has_trash = false;
    bool has_trashed = false;
    bool has_normal = false;
    bool has_locked = false;
    bool has_unlocked = false;
    bool all_locked = true;
    bool has_removeable_lock = false;
    bool has_ext = false;
};

class TkqGroups
{
public:
    TkqGroups();
    ~TkqGroups();
    TkqGroups(const TkqGroups &) = delete;
    TkqGroups &operator=(const TkqGroups &) = delete;

    // Rebuilds the tree on a worker and posts MSG_GROUPS_CHANGED: without
    // parameters when reload_sheets, else with wParam 1 (keep the list).
    void reload_groups(bool reload_sheets);
    // The server's folder list, merged when signed in; reloads on a change.
    void set_groups(const TkqDictArray &groups);
    void refresh_tags();
    void reload_groups_if_has_locked_groups();
    void clear();

    // The root list in display order; nodes are valid until the next load
    // is applied.
    const QList<TkqGroup *> &get_groups() const { return m_groups; }
    TkqGroup *get_group_by_guid(const QString &guid) const { return m_nodes.value(guid); }
    int get_group_position_in_brothers(const TkqGroup *group) const;
    // Reads the database only, so any thread may ask.
    static int get_group_sort_type(const QString &guid);
    bool is_trash_group(const QString &guid) const { return m_trash_nodes.contains(guid); }
    bool has_locked_groups() const;
    // Trashed sheets, or folders inside the Trash.
    bool has_trashed_groups() const;

    // The new folder's key; it goes last among its siblings.
    QString new_group(const QString &title, const QString &parent_guid, const QString &icon_name);
    void delete_groups(const TkqStringArray &groups);
    // Purges on a worker; loading_groups() holds until the tree is reloaded.
    void empty_trash(bool select_to_trash);
    // pos -1: dropped onto target_parent; 0: first among its children; n:
    // before the child now at index n. A null target is the root.
    void move_groups(const TkqStringArray &group_guids, TkqGroup *target_parent, int pos);
    int get_prefer_rank_of_parent(const QString &parent_guid, bool for_max) const;
    // Keeps only the keys none of whose ancestors is in the list.
    void remove_children(TkqStringArray &group_guids) const;
    // Keeps only known keys that are not really locked.
    void remove_locked(TkqStringArray &group_guids) const;
    bool is_group_a_child_of(const QString &group_guid, const TkqStringArray &group_guids) const;
    void deselect_all_groups();
    void deselect_group_and_children(const QString &group_guid);
    TkqGroupsCheck check_groups(const TkqStringArray &group_guids) const;

    // Locked with the folder password, not unlocked since the start and not
    // in the Trash.
    bool group_real_locked(const QString &guid) const;
    bool group_unlocked(const QString &guid) const { return !group_real_locked(guid); }
    bool group_in_real_locked(const QString &guid) const;
    bool group_can_remove_lock(const QString &guid) const;
    int get_all_real_locked_groups(TkqStringArray &results) const;
    void unlock_group(const QString &guid);
    void lock_group(const QString &guid);

    // A load is under way: true from the request until the newest load's
    // result is in place.
    bool loading_groups() const;
    // Queues proc to the main thread once no load is under way (at once
    // when none is), behind the message of the load that ended. Main thread.
    void run_when_loaded(TkqClosure proc);

private:
    struct Tree;
    class TagsView;

    void load_groups(bool post_msg, bool reload_sheets);
    void apply_load(std::unique_ptr<Tree> tree, uint64_t generation);
    QList<TkqGroup *> *siblings_of(const QString &parent_guid, bool root_when_unknown) const;

    // Every node of the tree, the separator included.
    std::vector<std::unique_ptr<TkqGroup>> m_owned;
    QList<TkqGroup *> m_groups;
    QHash<QString, TkqGroup *> m_nodes;
    QHash<QString, TkqGroup *> m_trash_nodes;

    // Guards the unlock set and the load state, which loads started on
    // other threads read and change, and the changes of the trash nodes,
    // which the locked folders read on other threads.
    mutable std::mutex m_state_lock;
    QHash<QString, int> m_unlocked_groups;
    bool m_loading_groups = false;
    uint64_t m_load_generation = 0;
    // What the loads requested since the last applied one owe the views: a
    // message, and whether it asks for the sheet list to be reloaded.
    bool m_owed_post = false;
    bool m_owed_reload_sheets = false;

    QList<TkqClosure> m_when_loaded;
    std::unique_ptr<TagsView> m_tags_view;
    // Lets queued results find out that the tree is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The process's folder tree, created on first use (any thread).
TkqGroups &groups();
void init_groups();
// Frees the tree at shut-down (and between tests). Main thread.
void finalize_groups();
