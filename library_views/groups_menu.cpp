// The folder tree's context menu: the main window's menu bound by the
// positions of its items, the AI-app item and the tag items the tree adds,
// and at every popup the items that make sense for the targets.

#include "library_views/groups_view.h"

#include "core/lang_res.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library_views/context_menu_rules.h"
#include "ui/menus.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtWidgets/QMenu>

#include <iterator>

using namespace context_menu_names;

namespace {

// The shape the main window's menu must have: i is an item, m a submenu with its entries in
// brackets, - a separator. It has 24 top-level entries, counted from 0. A change to that menu
// needs the same change here, in the name lists below and in the positions 5, 11 and 13 used by
// set_groups_menu().
const QString kGmLayout = QStringLiteral("iii-im(iiii)-iii-i-m(iiiii-i)-iiiiii-ii");
// Names by top-level position, with nullptr where the layout has a separator. Position 5 is the
// sort submenu, 11 the overview and 13 the export submenu.
const QList<const char *> kGmPositionNames = {"menu_group_new",
                                              "menu_group_new_sibling",
                                              "menu_group_new_sub",
                                              nullptr,
                                              "menu_group_edit",
                                              "menu_group_sort",
                                              nullptr,
                                              "menu_group_lock",
                                              "menu_group_unlock",
                                              "menu_group_remove_lock",
                                              nullptr,
                                              "menu_group_overview",
                                              nullptr,
                                              "menu_group_export",
                                              nullptr,
                                              "menu_group_trash",
                                              "menu_group_hide",
                                              "menu_group_empty_trash",
                                              "menu_group_put_back",
                                              "menu_group_erase",
                                              "menu_group_remove_external_folder",
                                              nullptr,
                                              "menu_group_show_in_explorer",
                                              "menu_group_add_external_folder"};
// The index is the sort type given to sort_group() and compared with the ticked sort at each
// popup: 0 manual, 1 title, 2 modification, 3 creation. Reordering the list would change what the
// items do.
const QList<const char *> kGmSortNames = {
    "menu_group_sort_manual", "menu_group_sort_title", "menu_group_sort_modification", "menu_group_sort_creation"};
const QList<const char *> kGmExportNames = {"menu_group_export_image",
                                            "menu_group_export_pdf",
                                            "menu_group_export_docx",
                                            "menu_group_export_md",
                                            "menu_group_export_txt",
                                            nullptr,
                                            "menu_group_export_nivra"};
// Runs parallel to kGmExportNames, the separator's gap at index 5 included: index 1 pairs the PDF
// item with "pdf". An entry added to one list belongs at the same index in the other.
const char *const kGmExportFormats[] = {"jpg", "pdf", "docx", "md", "txt", nullptr, "nivra"};

struct TkqGmCaption {
    // Looked up among the bound items; a caption whose item is not bound is passed over.
    const char *name;
    const char *key;
    // Adds "..." to the translated text, so the language files hold the captions without it.
    bool ellipsis;
};
// The lock item and the first sort item are captioned at each popup too.
const TkqGmCaption kGmCaptions[] = {
    {"menu_group_new", "menu_new_group", true},
    {"menu_group_new_sibling", "menu_new_sibling_group", true},
    {"menu_group_new_sub", "menu_new_subgroup", true},
    {"menu_group_edit", "menu_edit_group", true},
    {"menu_group_sort", "menu_sort_group", false},
    {"menu_group_sort_manual", "menu_sort_manually", false},
    {"menu_group_sort_title", "menu_sort_title", false},
    {"menu_group_sort_modification", "menu_sort_modification", false},
    {"menu_group_sort_creation", "menu_sort_creation", false},
    {"menu_group_lock", "menu_lock_folder", false},
    {"menu_group_unlock", "menu_unlock_folder", true},
    {"menu_group_remove_lock", "menu_removelock_folder", false},
    {"menu_group_connect", "connections_folder_menu", true},
    {"menu_group_overview", "folder_overview", false},
    {"menu_group_export", "group_export", false},
    {"menu_group_export_image", "menu_exportimg", true},
    {"menu_group_export_pdf", "menu_exportpdf", true},
    {"menu_group_export_docx", "menu_exportdocx", true},
    {"menu_group_export_md", "menu_exportmd", true},
    {"menu_group_export_txt", "menu_exporttxt", true},
    {"menu_group_export_nivra", "menu_exportnivra", true},
    {"menu_group_trash", "menu_del_group", true},
    {"menu_group_hide", "menu_hide", false},
    {"menu_group_empty_trash", "menu_clean_trash", true},
    {"menu_group_put_back", "menu_put_back", false},
    {"menu_group_erase", "menu_erase", true},
    {"menu_group_remove_external_folder", "menu_remove_external_folder", false},
    {"menu_group_show_in_explorer", "menu_show_in_explorer", false},
    {"menu_group_add_external_folder", "menu_add_external_folder", true},
    {"menu_group_tag_rename", "tag_rename", true},
    {"menu_group_tag_recolor", "tag_recolor", true},
    {"menu_group_tag_delete", "tag_delete", true},
    {"menu_group_tag_manage", "tag_manage_all", true},
};

QString gm_caption(const char *key, bool ellipsis)
{
    QString text = lang_res().get(QString::fromLatin1(key));
    return ellipsis ? text + QStringLiteral("...") : text;
}

void gm_set_caption(QAction *item, const QString &text)
{
    // An item that opens a submenu has the submenu's title as well; both get the text so that they
    // cannot differ.
    if (item->menu())
        item->menu()->setTitle(text);
    item->setText(text);
}

} // namespace

// All that belongs to one bound menu, thrown away as a whole when another is bound. The pointers
// are guarded because the main window owns its menu and items and may delete them first; they then
// read as null.
struct TkqGroupsView::TkqGroupsMenuItems {
    QPointer<QMenu> menu;
    QHash<QString, QPointer<QAction>> by_name;
    // The tree's own items: the AI-app item, the tag separator and the four
    // tag items.
    QList<QPointer<QAction>> own;
    // The main window's separators among the normal items.
    QList<QPointer<QAction>> separators;
    // Number of top-level entries ahead of the tag separator: the layout's 24 and the AI-app item
    // make 25.
    int normal_count = 0;
    // The menu's own signals and the items' triggers, kept so that the next binding can cut them.
    QList<QMetaObject::Connection> connections;
};

int TkqGroupsView::normal_menu_count() const
{
    // 0 while no menu is bound.
    return m_menu_items ? m_menu_items->normal_count : 0;
}

void TkqGroupsView::set_groups_menu(QMenu *menu)
{
    // 1.
    if (m_menu_items) {
        // The main window's items live on after the binding, so a link left in place would run its
        // command twice once the same menu is bound again.
        for (const QMetaObject::Connection &c : std::as_const(m_menu_items->connections))
            QObject::disconnect(c);
        // Only the tree's own items are deleted, which also takes them out of the menu. The same
        // menu then has its 24 entries again and can match the layout.
        for (const QPointer<QAction> &item : std::as_const(m_menu_items->own))
            delete item.data();
        m_menu_items.reset();
    }
    // The old binding is already undone here, so a null menu just unbinds. A menu that does not
    // fit the layout ends the same way below, before anything is connected or added.
    if (!menu)
        return;
    // 3.
    auto items = std::make_shared<TkqGroupsMenuItems>();
    // The pairs tie a top-level position to the names of its submenu's entries: 5 for sort, 13 for
    // export.
    if (!name_menu_items(menu,
                         kGmLayout,
                         kGmPositionNames,
                         {{5, kGmSortNames}, {13, kGmExportNames}},
                         items->by_name,
                         items->separators))
        return;
    items->menu = menu;
    // Taken before the tree inserts its own items, so position 11 below still counts as in
    // kGmPositionNames.
    const QList<QAction *> top = menu->actions();
    // 2.
    m_menu = menu;
    items->connections = connect_context_menu(
        menu,
        this,
        [this] { on_menu_popup(); },
        [this] { on_menu_closed(); },
        [this] {
            // The menu is being destroyed: both references to it are dropped, and a later popup
            // finds no menu to open.
            m_menu = nullptr;
            m_menu_items.reset();
        });
    // 4. The AI-app item goes before the overview.
    QAction *connect_item = new QAction(this);
    connect_item->setObjectName(kGroupConnect);
    // The overview is entry 11 of the list taken above. Inserting before it puts the AI-app item
    // between that group's separator and the overview.
    menu->insertAction(top.at(11), connect_item);
    menu_utils().init_menuitem(connect_item);
    items->by_name.insert(kGroupConnect, connect_item);
    items->own << connect_item;
    // Must be counted after the AI-app item is in and before the tag items follow.
    items->normal_count = int(menu->actions().size());
    // 5.
    QAction *tag_sep = new QAction(this);
    tag_sep->setSeparator(true);
    tag_sep->setObjectName(kGroupTagSep);
    menu->addAction(tag_sep);
    menu_utils().init_menuitem(tag_sep);
    items->by_name.insert(kGroupTagSep, tag_sep);
    items->own << tag_sep;
    for (const QString &name : {kGroupTagRename, kGroupTagRecolor, kGroupTagDelete, kGroupTagManage}) {
        QAction *item = new QAction(this);
        item->setObjectName(name);
        menu->addAction(item);
        menu_utils().init_menuitem(item);
        items->by_name.insert(name, item);
        items->own << item;
    }
    // 6.
    if (QAction *lock = items->by_name.value(QStringLiteral("menu_group_lock")))
        lock->setProperty("imageIndex", -101);
    if (QAction *unlock = items->by_name.value(QStringLiteral("menu_group_unlock")))
        unlock->setProperty("imageIndex", -100);
    for (const char *name : kGmSortNames)
        items->by_name.value(QString::fromLatin1(name))->setCheckable(true);
    // Has to come before the captions, since caption_groups_menu() reads m_menu_items. It is the
    // same shared object, so the connections added below are stored with it too.
    m_menu_items = items;
    caption_groups_menu();
    // Used only within this call, so holding "items" by reference is enough; the handler itself is
    // copied into the connection. A name without an item is passed over.
    const auto on = [this, &items](const QString &name, std::function<void()> handler) {
        if (QAction *item = items->by_name.value(name))
            items->connections << connect(item, &QAction::triggered, this, [handler] { handler(); });
    };
    // The sort and edit commands need exactly one target.
    const auto single_row = [this]() -> PTkqGroupsViewGroup {
        const TkqStringArray targets = selected_groups(true);
        return targets.size() == 1 ? row(targets.first()) : nullptr;
    };
    on(QStringLiteral("menu_group_new"), [this] { create_group(QString()); });
    on(QStringLiteral("menu_group_new_sibling"), [this] { new_sibling_group(true); });
    on(QStringLiteral("menu_group_new_sub"), [this] { new_sub_group(true); });
    on(QStringLiteral("menu_group_edit"), [this, single_row] {
        if (PTkqGroupsViewGroup target = single_row())
            edit_group(target);
    });
    for (int type = 0; type < int(kGmSortNames.size()); ++type) {
        on(QString::fromLatin1(kGmSortNames[type]), [this, single_row, type] {
            if (PTkqGroupsViewGroup target = single_row())
                sort_group(target, type);
        });
    }
    on(QStringLiteral("menu_group_lock"), [this] { lock(true); });
    on(QStringLiteral("menu_group_unlock"), [this] { unlock(true); });
    on(QStringLiteral("menu_group_remove_lock"), [this] { remove_lock(true); });
    on(kGroupConnect, [this] { allow_ai_access(true); });
    on(QStringLiteral("menu_group_overview"), [this] { group_overview(true); });
    for (int i = 0; i < int(kGmExportNames.size()); ++i) {
        // The separator's gap has no format text to convert.
        if (!kGmExportNames[i])
            continue;
        const QString format = QString::fromLatin1(kGmExportFormats[i]);
        on(QString::fromLatin1(kGmExportNames[i]), [this, format] { group_export(format, true); });
    }
    on(QStringLiteral("menu_group_trash"), [this] { trash_groups(true); });
    on(QStringLiteral("menu_group_hide"), [this] { hide_group(true); });
    on(QStringLiteral("menu_group_empty_trash"), [this] { empty_trash(true); });
    on(QStringLiteral("menu_group_put_back"), [this] { put_back_groups(true); });
    on(QStringLiteral("menu_group_erase"), [this] { erase_groups(true); });
    on(QStringLiteral("menu_group_remove_external_folder"), [this] { remove_external_folder(true); });
    on(QStringLiteral("menu_group_show_in_explorer"), [this] { show_external_folder_in_file_manager(true); });
    on(QStringLiteral("menu_group_add_external_folder"), [this] { new_external_folder(); });
    on(kGroupTagRename, [this] { rename_tag(true); });
    // The pointer's position is read when the item is triggered, not when the menu is bound.
    on(kGroupTagRecolor, [this] { change_tag_color(true, QCursor::pos()); });
    on(kGroupTagDelete, [this] { delete_tags(true); });
    on(kGroupTagManage, [this] { manage_tags(); });
}

void TkqGroupsView::caption_groups_menu()
{
    if (!m_menu_items)
        return;
    // Runs at binding and again from lang_changed(). The lock and manual-sort items get their
    // plain captions here, and on_menu_popup() sets the form that fits the targets.
    for (const TkqGmCaption &caption : kGmCaptions) {
        if (QAction *item = m_menu_items->by_name.value(QString::fromLatin1(caption.name)))
            gm_set_caption(item, gm_caption(caption.key, caption.ellipsis));
    }
}

void TkqGroupsView::on_menu_popup()
{
    TkqGroupsMenuItems *items = m_menu_items.get();
    // Nothing is decided for a menu that is gone or is no longer the tree's current one.
    if (!items || !items->menu || items->menu != m_menu)
        return;
    // popup_context_menu() passes this flag and this method to popup_decided_menu(). While the
    // flag is set, the items stay as they were already decided.
    if (m_menu_decided)
        return;
    // 2.
    m_draw_apply = true;
    menu_utils().popup_menu(m_menu);
    TkqGroupMenuFacts facts;
    // Also refills m_apply_groups with the rows the menu will act on.
    facts.targets = selected_groups(true);
    m_tag_menu_group_guids = facts.targets;
    facts.check = groups().check_groups(facts.targets);
    facts.has_password = !user_mgr().lock_password_md5().isEmpty();
    // The sort, the single-folder facts and the AI access are asked for only with exactly one
    // target; otherwise these facts keep their defaults.
    if (facts.targets.size() == 1) {
        const QString &key = facts.targets.first();
        if (key.startsWith(kGroupExtPrefix)) {
            // A local folder's row key is the prefix followed by the folder's own key, so the
            // prefix comes off before the lookup.
            const QString folder_key = key.mid(kGroupExtPrefix.size());
            facts.single_local_root = external_folders().is_external_folder_root(folder_key);
            const TkqExternalFolder *folder = external_folders().get_external_folder_by_key(folder_key);
            facts.sort_type = folder ? folder->sort_type() : 0;
        } else if (groups().get_group_by_guid(key)) {
            facts.sort_type = db().get_group_sort_type(key);
        }
        facts.single_openable = groups().get_group_by_guid(key) && groups().group_unlocked(key);
        facts.can_connect = can_allow_ai_access(true);
    }
    // The choice of items is made from the facts alone; the lines below only carry the result over
    // to the menu.
    const TkqGroupMenuState state = group_menu_state(facts);
    // 3. A tag menu hides the main window's separators too.
    const bool tag_menu = group_menu_tag_targets(facts.targets);
    for (const QPointer<QAction> &separator : std::as_const(items->separators)) {
        if (separator)
            separator->setVisible(!tag_menu);
    }
    // Each item the rules know is set to shown or hidden every time, so nothing is left over from
    // the popup before.
    for (const QString &name : group_menu_item_names()) {
        if (QAction *item = items->by_name.value(name))
            item->setVisible(state.visible.contains(name));
    }
    if (QAction *tag_sep = items->by_name.value(kGroupTagSep))
        tag_sep->setVisible(false);
    // 1. and 6.
    if (QAction *lock_item = items->by_name.value(QStringLiteral("menu_group_lock")))
        gm_set_caption(lock_item, gm_caption("menu_lock_folder", state.lock_ellipsis));
    if (QAction *manual = items->by_name.value(QStringLiteral("menu_group_sort_manual")))
        gm_set_caption(manual, lang_res().get(state.manual_sort_key));
    for (int type = 0; type < int(kGmSortNames.size()); ++type) {
        // Compared by index: a ticked sort of 2 ticks the modification item and clears the other
        // three. A value outside 0 to 3 leaves all four clear.
        if (QAction *item = items->by_name.value(QString::fromLatin1(kGmSortNames[type])))
            item->setChecked(type == state.ticked_sort);
    }
}

void TkqGroupsView::on_menu_closed()
{
    // Ends what on_menu_popup() began. Without that flag there is nothing to draw anew.
    if (m_draw_apply) {
        m_draw_apply = false;
        update();
    }
}
