// The visibility rules of the sheet list's and the folder tree's context
// menus.

#include "library_views/context_menu_rules.h"

#include <QtCore/QStringList>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

using namespace context_menu_names;

namespace {

// These names are the keys that tie the rules to the menu items: the rules put them in the visible
// sets, and name_menu_items() files actions under names of the same kind. A name changed here must
// change wherever the item is named.
const QString kCmrFav = QStringLiteral("menu_sheet_fav");
const QString kCmrUnfav = QStringLiteral("menu_sheet_unfav");
const QString kCmrPin = QStringLiteral("menu_sheet_pin");
const QString kCmrUnpin = QStringLiteral("menu_sheet_unpin");
const QString kCmrExport = QStringLiteral("menu_sheets_export");
const QString kCmrPublishing = QStringLiteral("menu_sheet_publishing");
const QString kCmrStatistics = QStringLiteral("menu_sheet_statistics");
const QString kCmrFormat = QStringLiteral("menu_sheet_format");
const QString kCmrSheetInfo = QStringLiteral("menu_sheet_sheet_info");
const QString kCmrHistory = QStringLiteral("menu_sheet_history");
const QString kCmrMerge = QStringLiteral("menu_sheet_merge");
const QString kCmrReveal = QStringLiteral("menu_sheet_reveal");
const QString kCmrOpen = QStringLiteral("menu_sheet_open");
const QString kCmrDuplicate = QStringLiteral("menu_sheet_duplicate");
const QString kCmrShortcutSep = QStringLiteral("menu_sheet_desktop_shortcut_sep");
const QString kCmrShortcut = QStringLiteral("menu_sheet_desktop_shortcut");
const QString kCmrTrash = QStringLiteral("menu_sheet_trash");
const QString kCmrPutBack = QStringLiteral("menu_sheet_putback");
const QString kCmrErase = QStringLiteral("menu_sheet_earse");
const QString kCmrNewSheet = QStringLiteral("menu_sheet_newsheet");
const QString kCmrShowInExplorer = QStringLiteral("menu_sheet_showinexplorer");

const QString kCmrNewGroup = QStringLiteral("menu_group_new");
const QString kCmrNewSibling = QStringLiteral("menu_group_new_sibling");
const QString kCmrNewSub = QStringLiteral("menu_group_new_sub");
const QString kCmrEdit = QStringLiteral("menu_group_edit");
const QString kCmrSort = QStringLiteral("menu_group_sort");
const QString kCmrLock = QStringLiteral("menu_group_lock");
const QString kCmrUnlock = QStringLiteral("menu_group_unlock");
const QString kCmrRemoveLock = QStringLiteral("menu_group_remove_lock");
const QString kCmrOverview = QStringLiteral("menu_group_overview");
const QString kCmrGroupExport = QStringLiteral("menu_group_export");
const QString kCmrGroupTrash = QStringLiteral("menu_group_trash");
const QString kCmrHide = QStringLiteral("menu_group_hide");
const QString kCmrEmpty = QStringLiteral("menu_group_empty_trash");
const QString kCmrGroupPutBack = QStringLiteral("menu_group_put_back");
const QString kCmrGroupErase = QStringLiteral("menu_group_erase");
const QString kCmrRemoveExternal = QStringLiteral("menu_group_remove_external_folder");
const QString kCmrShowExternal = QStringLiteral("menu_group_show_in_explorer");
const QString kCmrAddExternal = QStringLiteral("menu_group_add_external_folder");

} // namespace

// Lists each name that sheet_menu_state() can show, so a caller can hide the ones missing from its
// visible set. A name added to the rules belongs here too. The list is built on the first call,
// which must not come from another file's static initializer, as the constants may not be set yet.
const QStringList &sheet_menu_item_names()
{
    static const QStringList names{kCmrFav,         kCmrUnfav,     kCmrPin,         kCmrUnpin,         kSheetTags,
                                   kSheetClearTags, kSheetTagsSep, kCmrExport,      kCmrPublishing,    kCmrStatistics,
                                   kCmrFormat,      kCmrSheetInfo, kCmrHistory,     kCmrMerge,         kCmrReveal,
                                   kCmrOpen,        kCmrDuplicate, kCmrShortcutSep, kCmrShortcut,      kCmrTrash,
                                   kCmrPutBack,     kCmrErase,     kCmrNewSheet,    kCmrShowInExplorer};
    return names;
}

// True for the views that are not a single folder, including any one tag's view, which is
// recognized by its key prefix. sheet_menu_state() offers Reveal only there.
bool sheet_menu_mixed_view(const QString &cur)
{
    return cur == kGroupAll || cur == kGroupTavlo || cur == kGroupFav || cur == kGroupSearch || cur == kGroupTagsRoot ||
           cur.startsWith(kGroupTagPrefix);
}

// Picks one set of items by the kind of the first sheet, tested in the order local, trashed,
// guide, ordinary, and then adds Reveal and the tag items on top. The visible set starts empty, so
// an item not added here stays hidden.
TkqSheetMenuState sheet_menu_state(const TkqSheetMenuFacts &f)
{
    TkqSheetMenuState state;
    QSet<QString> &shown = state.visible;
    const int n = f.count;
    // Loading counts as an empty selection whatever the count is. As New Sheet also needs loading
    // to be over, a menu opened while loading shows nothing.
    if (n == 0 || f.loading) {
        // Empty space: a new sheet where one may be made.
        const bool refused_node = f.cur == kGroupAll || f.cur == kGroupTavlo || f.cur == kGroupFav ||
                                  f.cur == kGroupTrash || f.cur == kGroupGuide || f.cur == kGroupSearch;
        if (!f.cur.isEmpty() && !refused_node && !f.cur_in_trash && !f.cur_locked && !f.loading)
            shown << kCmrNewSheet;
        return state;
    }
    if (f.first_local) {
        shown << kCmrExport << kCmrPublishing << kCmrStatistics;
        if (n == 1)
            shown << kCmrFormat << kCmrSheetInfo << kCmrDuplicate << kCmrShowInExplorer;
    } else if (f.first_trashed) {
        shown << kCmrPutBack << kCmrErase;
    } else if (f.first_guide) {
        shown << kCmrExport << kCmrPublishing << kCmrStatistics;
        if (n > 1)
            shown << kCmrMerge;
        if (n == 1)
            shown << kCmrSheetInfo;
    } else {
        // Removing is offered only when all the sheets are favourites: with two of three marked,
        // the item still reads as adding. Pinning below follows the same rule.
        shown << (f.all_fav ? kCmrUnfav : kCmrFav);
        if (f.cur != kGroupAll && f.cur != kGroupSearch)
            shown << (f.all_pinned ? kCmrUnpin : kCmrPin);
        if (n > 1)
            shown << kCmrMerge;
        shown << kCmrExport << kCmrPublishing << kCmrStatistics;
        if (n == 1)
            shown << kCmrFormat << kCmrSheetInfo << kCmrHistory << kCmrDuplicate;
        shown << kCmrOpen << kCmrTrash << kCmrShortcutSep << kCmrShortcut;
        // The shortcut item stays visible when some sheet does not allow it; only its enabled
        // state changes. The other branches leave this field at its default.
        state.shortcut_enabled = f.all_allow_shortcut;
    }
    // Applies after whichever branch ran, so a single local, trashed or guide sheet gets it as
    // well.
    if (n == 1 && sheet_menu_mixed_view(f.cur))
        shown << kCmrReveal;
    if (f.can_carry_tags) {
        shown << kSheetTags << kSheetTagsSep;
        if (f.have_tags)
            shown << kSheetClearTags;
    }
    return state;
}

// The folder tree's counterpart of sheet_menu_item_names(), with the same duty to hold each name
// that group_menu_state() can show.
const QStringList &group_menu_item_names()
{
    static const QStringList names{kCmrNewGroup,       kCmrNewSibling,   kCmrNewSub,       kCmrEdit,
                                   kCmrSort,           kCmrLock,         kCmrUnlock,       kCmrRemoveLock,
                                   kGroupConnect,      kCmrOverview,     kCmrGroupExport,  kCmrGroupTrash,
                                   kCmrHide,           kCmrEmpty,        kCmrGroupPutBack, kCmrGroupErase,
                                   kCmrRemoveExternal, kCmrShowExternal, kCmrAddExternal,  kGroupTagRename,
                                   kGroupTagRecolor,   kGroupTagDelete,  kGroupTagManage};
    return names;
}

// Decides whether the menu is a tag menu. An empty selection is not one. The tags root counts by
// name only when it is alone; otherwise each target must carry the tag prefix, so one ordinary
// folder among the tags makes this false.
bool group_menu_tag_targets(const TkqStringArray &targets)
{
    if (targets.isEmpty())
        return false;
    if (targets.size() == 1 && targets.first() == kGroupTagsRoot)
        return true;
    for (const QString &key : targets) {
        if (!key.startsWith(kGroupTagPrefix))
            return false;
    }
    return true;
}

// Handles tag targets and an empty selection first and returns early for them. For folders it
// chooses the main items by kind, then adds the connect, overview and lock items under their own
// conditions, and last sets the sort state.
TkqGroupMenuState group_menu_state(const TkqGroupMenuFacts &f)
{
    TkqGroupMenuState state;
    QSet<QString> &shown = state.visible;
    state.lock_ellipsis = !f.has_password;
    state.manual_sort_key = QStringLiteral("menu_sort_manually");
    const TkqStringArray &t = f.targets;
    const bool single = t.size() == 1;
    // One tag gets rename, recolor, delete and manage; several tags get delete alone; the root
    // gets manage alone.
    if (group_menu_tag_targets(t)) {
        const bool root = single && t.first() == kGroupTagsRoot;
        const bool one_tag = single && !root;
        if (one_tag)
            shown << kGroupTagRename << kGroupTagRecolor;
        if (!root)
            shown << kGroupTagDelete;
        if (root || one_tag)
            shown << kGroupTagManage;
        return state;
    }
    if (t.isEmpty()) {
        shown << kCmrNewGroup << kCmrAddExternal;
        return state;
    }
    const TkqGroupsCheck &c = f.check;
    // External folders: several at once leave only New Sub. A single one adds sort and show, plus
    // edit below the root, or remove when it is the root itself.
    if (c.has_ext) {
        shown << kCmrNewSub;
        if (single && !f.single_local_root)
            shown << kCmrEdit;
        if (single)
            shown << kCmrSort << kCmrShowExternal;
        if (single && f.single_local_root)
            shown << kCmrRemoveExternal;
    } else {
        // Items for a special kind appear only when it is not mixed with the kinds ruled out
        // beside it. The empty branches are part of the order: trash together with a normal group
        // matches one of them and adds nothing here.
        if ((c.has_guide || c.has_fav) && !c.has_normal && !c.has_trash && !c.has_trashed) {
            shown << kCmrHide;
        } else if (c.has_search || c.has_all || c.has_guide || c.has_fav) {
        } else if (c.has_trash && !c.has_normal && !c.has_trashed) {
            shown << kCmrEmpty;
        } else if (c.has_trashed && !c.has_normal && !c.has_trash) {
            shown << kCmrGroupPutBack << kCmrGroupErase;
        } else if (c.has_inbox && !c.has_normal && !c.has_trashed && !c.has_trash) {
            shown << kCmrSort;
        } else if (!c.has_normal || c.has_inbox || c.has_trash || c.has_trashed || c.has_tavlo) {
        } else {
            // Reaching this point means that normal groups are selected with no inbox, trash or
            // other special node among them.
            if (single && f.single_openable)
                shown << kCmrNewSibling << kCmrNewSub << kCmrEdit << kCmrSort;
            // Hidden only when every target is locked; with one of two locked it is still offered.
            if (!c.all_locked)
                shown << kCmrGroupTrash;
        }
    }
    // Covers everything except the inbox and normal groups. It gates the connect, overview, export
    // and lock items below, so a new kind of node must be added here to keep them away from it.
    const bool special = c.has_search || c.has_all || c.has_tavlo || c.has_fav || c.has_guide || c.has_trash ||
                         c.has_trashed || c.has_ext;
    if (single && (c.has_inbox || c.has_normal) && !special && f.can_connect)
        shown << kGroupConnect;
    if (!special && !c.has_locked) {
        shown << kCmrOverview << kCmrGroupExport;
    }
    // A mix of locked and unlocked groups shows both Lock and Unlock, while removing a lock needs
    // all the targets to be open.
    if (!special && !c.has_inbox) {
        if (c.has_unlocked)
            shown << kCmrLock;
        if (c.has_locked)
            shown << kCmrUnlock;
        if (c.has_removeable_lock && !c.has_locked)
            shown << kCmrRemoveLock;
    }
    if (single) {
        if (c.has_ext)
            state.manual_sort_key = QStringLiteral("menu_sort_default");
        // Only 1 to 3 are passed on as the sort item to tick; any other type, such as 7, becomes
        // 0. With several targets the field keeps its default.
        state.ticked_sort = (f.sort_type >= 1 && f.sort_type <= 3) ? f.sort_type : 0;
    }
    return state;
}

namespace {

// Checks one menu level against the layout: '-' is a separator, 'm' with a bracketed part is a
// submenu, and any other character is a plain item. The position is shared with the nested calls,
// so each continues where the last one stopped. For "im(ii)-" the top level has three actions, and
// the call for the second reads "ii" and stops on the bracket.
bool cmr_layout_matches(const QMenu *menu, const QString &layout, int &at)
{
    const QList<QAction *> items = menu->actions();
    int index = 0;
    while (at < layout.size() && layout.at(at) != QLatin1Char(')')) {
        const QChar kind = layout.at(at++);
        if (index >= items.size())
            return false;
        const QAction *item = items.at(index++);
        // An action whose text is "-" counts as a separator too, even without Qt's separator flag.
        const bool separator = item->isSeparator() || item->text() == QLatin1String("-");
        if (kind == QLatin1Char('-')) {
            if (!separator)
                return false;
        } else if (kind == QLatin1Char('m')) {
            if (separator || !item->menu() || at >= layout.size() || layout.at(at) != QLatin1Char('('))
                return false;
            ++at;
            if (!cmr_layout_matches(item->menu(), layout, at))
                return false;
            // The nested call leaves the position on its closing bracket, so the bracket is
            // checked and skipped here; a layout that ends too early fails.
            if (at >= layout.size() || layout.at(at) != QLatin1Char(')'))
                return false;
            ++at;
        } else if (separator || item->menu()) {
            return false;
        }
    }
    // Actions left over after the layout has ended are a mismatch too.
    return index == items.size();
}

} // namespace

// The position must also reach the end: in "i)" the top level stops at the stray bracket with one
// character unread, so the layout is refused.
bool context_menu_layout_matches(const QMenu *menu, const QString &layout)
{
    if (!menu)
        return false;
    int at = 0;
    return cmr_layout_matches(menu, layout, at) && at == layout.size();
}

// Binds actions to names purely by position, which is why the layout is checked before anything is
// stored: on a mismatch both outputs stay untouched. They are added to, not cleared, and a
// repeated name keeps the later action. The QPointers turn null when an action is deleted.
bool name_menu_items(QMenu *menu, const QString &layout, const QList<const char *> &names,
                     const QList<TkqSubmenuNames> &submenus, QHash<QString, QPointer<QAction>> &by_name,
                     QList<QPointer<QAction>> &separators)
{
    if (!context_menu_layout_matches(menu, layout)) {
        qCritical("A context menu does not have the expected layout; it is left unbound.");
        // Stops a debug build at once; where asserts are compiled out, the caller gets false and
        // must cope with an unbound menu.
        Q_ASSERT_X(false, "name_menu_items", "unexpected menu layout");
        return false;
    }
    const QList<QAction *> top = menu->actions();
    for (int i = 0; i < names.size() && i < top.size(); ++i) {
        // A null name marks a top-level separator, which is collected in menu order. In the
        // submenus below a null entry is just skipped.
        if (names.at(i))
            by_name.insert(QString::fromLatin1(names.at(i)), top.at(i));
        else
            separators << top.at(i);
    }
    for (const TkqSubmenuNames &sub : submenus) {
        // The position must be that of a top-level item with a submenu, an 'm' in the layout,
        // since its menu is used without a further test.
        const QList<QAction *> items = top.at(sub.position)->menu()->actions();
        for (int i = 0; i < sub.names.size() && i < items.size(); ++i) {
            if (sub.names.at(i))
                by_name.insert(QString::fromLatin1(sub.names.at(i)), items.at(i));
        }
    }
    return true;
}

// The owner is the context of all three connections, so they end when it is destroyed; the
// returned handles let a caller cut them sooner. The last callback runs while the menu is being
// destroyed, so it must not use it as a QMenu any more.
QList<QMetaObject::Connection> connect_context_menu(QMenu *menu, QObject *owner, const std::function<void()> &popup,
                                                    const std::function<void()> &closed,
                                                    const std::function<void()> &gone)
{
    return {QObject::connect(menu, &QMenu::aboutToShow, owner, popup),
            QObject::connect(menu, &QMenu::aboutToHide, owner, closed),
            QObject::connect(menu, &QObject::destroyed, owner, gone)};
}

// Applies the rules before the menu is opened, so that a menu with nothing to show never appears.
void popup_decided_menu(QMenu *menu, const QPoint &screen_pos, bool &decided, const std::function<void()> &popup,
                        const std::function<void()> &closed)
{
    popup();
    // isEmpty() counts visible actions only, so a menu whose items are all hidden ends here. No
    // aboutToHide will come for it, so the closing step is called directly.
    if (menu->isEmpty()) {
        closed();
        return;
    }
    // popup() emits aboutToShow before it returns, which would run the rules a second time; a
    // handler can read this flag to skip that. The call does not wait for the menu to close, so
    // the flag is down again while the menu is still open.
    decided = true;
    menu->popup(screen_pos);
    decided = false;
}
