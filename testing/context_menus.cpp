// The library context menus laid out as the main window lays them out.

#include "testing/context_menus.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace {

// "-" adds a separator; "name/" opens a submenu filled by the following
// names up to "/".
void tcm_fill(QMenu *menu, const QStringList &items)
{
    // Points at the menu that takes the next entry: the outer menu at first, a submenu while one
    // is open.
    QMenu *target = menu;
    for (const QString &item : items) {
        // The lone "/" has to be tested first. It ends in "/" too, so the next branch would open a
        // submenu with an empty name.
        if (item == QLatin1String("/")) {
            target = menu;
        } else if (item.endsWith(QLatin1Char('/'))) {
            const QString name = item.chopped(1);
            // A submenu is added to the outer menu whatever target is, so nesting stays one level
            // deep and a "name/" inside an open submenu starts a sibling.
            QMenu *sub = new QMenu(name, menu);
            sub->setObjectName(name);
            // addMenu returns the entry's action, which is named like the submenu because
            // find_menu_item compares the names of actions.
            menu->addMenu(sub)->setObjectName(name);
            target = sub;
        } else if (item.startsWith(QLatin1Char('-'))) {
            QAction *separator = target->addSeparator();
            // A plain "-" leaves an empty name; "-menu_sheet_desktop_shortcut_sep" gives a
            // separator that can be looked up without its dash.
            separator->setObjectName(item.mid(1));
        } else {
            target->addAction(item)->setObjectName(item);
        }
    }
}

} // namespace

QMenu *build_main_sheets_menu(QWidget *parent)
{
    QMenu *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("menu_sheets"));
    // The "/" after menu_sheet_exportnivra closes the export submenu, so menu_sheet_publishing is
    // a top-level item again.
    tcm_fill(menu, {"menu_sheet_fav", "menu_sheet_unfav", "menu_sheet_pin", "menu_sheet_unpin", "-",
                    "menu_sheets_export/", "menu_sheet_exportimage", "menu_sheet_exportpdf", "menu_sheet_exportdocx",
                    "menu_sheet_exportmd", "menu_sheet_exporttxt", "-", "menu_sheet_exportnivra", "/",
                    "menu_sheet_publishing", "-", "menu_sheet_statistics", "-", "menu_sheet_format", "-",
                    "menu_sheet_sheet_info", "menu_sheet_history", "-", "menu_sheet_merge", "-", "menu_sheet_reveal",
                    "-", "menu_sheet_open", "menu_sheet_duplicate", "-menu_sheet_desktop_shortcut_sep",
                    "menu_sheet_desktop_shortcut", "-", "menu_sheet_trash", "menu_sheet_putback", "menu_sheet_earse",
                    "menu_sheet_newsheet", "-", "menu_sheet_showinexplorer"});
    return menu;
}

QMenu *build_main_groups_menu(QWidget *parent)
{
    QMenu *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("menu_groups"));
    tcm_fill(menu, {"menu_group_new", "menu_group_new_sibling", "menu_group_new_sub", "-", "menu_group_edit",
                    "menu_group_sort/", "menu_group_sort_manual", "menu_group_sort_title",
                    "menu_group_sort_modification", "menu_group_sort_creation", "/", "-", "menu_group_lock",
                    "menu_group_unlock", "menu_group_remove_lock", "-", "menu_group_overview", "-",
                    "menu_group_export/", "menu_group_export_image", "menu_group_export_pdf",
                    "menu_group_export_docx", "menu_group_export_md", "menu_group_export_txt", "-",
                    "menu_group_export_nivra", "/", "-", "menu_group_trash", "menu_group_hide",
                    "menu_group_empty_trash", "menu_group_put_back", "menu_group_erase",
                    "menu_group_remove_external_folder", "-", "menu_group_show_in_explorer",
                    "menu_group_add_external_folder"});
    return menu;
}

QAction *find_menu_item(const QMenu *menu, const QString &name)
{
    // A queue makes the search go level by level: a submenu's items wait behind the remaining
    // top-level ones, so a top-level item wins over a submenu's item of the same name.
    QList<QAction *> pending = menu->actions();
    while (!pending.isEmpty()) {
        QAction *next = pending.takeFirst();
        if (next->objectName() == name)
            return next;
        if (next->menu())
            pending += next->menu()->actions();
    }
    return nullptr;
}

QSet<QString> shown_menu_items(const QMenu *menu)
{
    QSet<QString> names;
    for (QAction *item : menu->actions()) {
        // isVisible is the action's own flag, so the menu need not be on screen. Submenus count by
        // their entry and are not searched.
        if (item->isVisible() && !item->objectName().isEmpty())
            names << item->objectName();
    }
    return names;
}
