#pragma once
// The main window's two library context menus as the library views expect
// them, item by item in their fixed order: the sheet list's (30 items, an
// export submenu at 5) and the folder tree's (24 items, a sort submenu at 5
// and an export submenu at 13). Every item is named after the main window's
// item; separators are plain separators. The captions are placeholders: the
// views set their own when they bind the menu.

#include <QtCore/QSet>
#include <QtCore/QString>

class QAction;
class QMenu;
class QWidget;

QMenu *build_main_sheets_menu(QWidget *parent);
QMenu *build_main_groups_menu(QWidget *parent);
// The item of that name in the menu or one of its submenus; null for none.
QAction *find_menu_item(const QMenu *menu, const QString &name);
// The names of the menu's shown top-level items (unnamed separators left
// out).
QSet<QString> shown_menu_items(const QMenu *menu);
