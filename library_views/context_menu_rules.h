#pragma once
// Which items the sheet list's and the folder tree's context menus show:
// pure functions from what the menu's targets are to the items shown, so
// that the rules can be checked apart from the menus. The views gather the
// facts at each popup and apply the answer to their items.
//
// Items are named by the main window's menu item names ("menu_sheet_fav",
// "menu_new_group", ...); the items the views create carry the names below.

#include "core/arrays.h"
#include "library/groups.h"

#include <QtCore/QSet>
#include <QtCore/QString>

// The names of the items the views add to the main window's menus.
namespace context_menu_names {
inline const QString kSheetTags = QStringLiteral("menu_sheet_tags");
inline const QString kSheetClearTags = QStringLiteral("menu_sheet_clear_tags");
inline const QString kSheetTagsSep = QStringLiteral("menu_sheet_tags_sep");
inline const QString kGroupConnect = QStringLiteral("menu_group_connect");
inline const QString kGroupTagSep = QStringLiteral("menu_group_tag_sep");
inline const QString kGroupTagRename = QStringLiteral("menu_group_tag_rename");
inline const QString kGroupTagRecolor = QStringLiteral("menu_group_tag_recolor");
inline const QString kGroupTagDelete = QStringLiteral("menu_group_tag_delete");
inline const QString kGroupTagManage = QStringLiteral("menu_group_tag_manage");
} // namespace context_menu_names

// What the sheet menu's sheets (S) and the shown node are.
struct TkqSheetMenuFacts {
    // Number of sheets in S.
    int count = 0;
    // The editor is loading a sheet.
    bool loading = false;
    // The model's single selected node; empty when several are selected.
    QString cur;
    // cur is a folder inside the Trash.
    bool cur_in_trash = false;
    // cur is a locked folder not opened since the start.
    bool cur_locked = false;
    // Of S[0]: a local-folder sheet, in the Trash (or a folder inside it),
    // a guide sheet.
    bool first_local = false;
    bool first_trashed = false;
    bool first_guide = false;
    // Every sheet of S is a favourite / shows a pin / allows a desktop
    // shortcut (sheets the model does not know count as none).
    bool all_fav = false;
    bool all_pinned = false;
    bool all_allow_shortcut = false;
    // Every sheet of S may carry tags; some sheet of S has a tag.
    bool can_carry_tags = false;
    bool have_tags = false;
};

struct TkqSheetMenuState {
    QSet<QString> visible;
    // The desktop shortcut item is shown greyed unless this is set.
    bool shortcut_enabled = false;
};

// Every item the sheet menu's popup decides on.
const QStringList &sheet_menu_item_names();
TkqSheetMenuState sheet_menu_state(const TkqSheetMenuFacts &facts);
// Nodes whose sheets come from several folders: "Reveal in Folder" helps
// there.
bool sheet_menu_mixed_view(const QString &cur);

// What the folder menu's targets are.
struct TkqGroupMenuFacts {
    TkqStringArray targets;
    // check_groups of the targets.
    TkqGroupsCheck check;
    // With one target: it is a local folder's root, it can be opened (not
    // locked shut), it may be handed to the AI-app settings, its sort type.
    bool single_local_root = false;
    bool single_openable = false;
    bool can_connect = false;
    int sort_type = 0;
    // The user has set a folder password.
    bool has_password = false;
};

struct TkqGroupMenuState {
    QSet<QString> visible;
    // "..." after "Lock": the lock asks for a new password first.
    bool lock_ellipsis = false;
    // Caption key of the first sort item.
    QString manual_sort_key;
    // The sort item ticked (0 to 3), -1 for none.
    int ticked_sort = -1;
};

// Every item the folder menu's popup decides on.
const QStringList &group_menu_item_names();
TkqGroupMenuState group_menu_state(const TkqGroupMenuFacts &facts);
// The targets are Tags, one tag or several tags only.
bool group_menu_tag_targets(const TkqStringArray &targets);

class QMenu;
class QPoint;
// Whether a menu has the layout given: one letter per item, "i" an item,
// "-" a separator (or an item captioned "-"), "m(...)" a submenu with the
// layout in brackets.
bool context_menu_layout_matches(const QMenu *menu, const QString &layout);

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>

class QAction;
class QObject;

// The items of a submenu at a top-level position, by name (null for a
// separator).
struct TkqSubmenuNames {
    int position = 0;
    QList<const char *> names;
};

// Names a menu's items by their positions: names lists the top-level items
// (null for a separator, which goes to separators). False, with nothing
// named, when the menu is laid out otherwise than layout; debug builds stop
// there, since every command would reach the wrong item.
bool name_menu_items(QMenu *menu, const QString &layout, const QList<const char *> &names,
                     const QList<TkqSubmenuNames> &submenus, QHash<QString, QPointer<QAction>> &by_name,
                     QList<QPointer<QAction>> &separators);
// The menu's popup, close and end reach the owner's handlers while the
// owner lives; the connections, for undoing at the next binding.
QList<QMetaObject::Connection> connect_context_menu(QMenu *menu, QObject *owner, const std::function<void()> &popup,
                                                    const std::function<void()> &closed,
                                                    const std::function<void()> &gone);
// Pops the menu up with its items decided first: what the last popup showed
// says nothing about this one, and a popup that showed no item leaves every
// item hidden, so the menu would never open again. An empty menu is not
// shown; decided is set while the menu's own popup handler runs, which then
// leaves the items as they are.
void popup_decided_menu(QMenu *menu, const QPoint &screen_pos, bool &decided, const std::function<void()> &popup,
                        const std::function<void()> &closed);
