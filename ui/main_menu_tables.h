#pragma once
// The main window's fifteen pop-up menus as data: the six of the menu bar
// and the context menus of the folder tree, the sheet list and the editor.
// Every item is named (objectName) after the main window's item; separators
// are unnamed and count in positions, which is how the main panel, the
// library views and the editor view bind the items. Built without a main
// window, so tests and the separate editor window build the same menus.
//
// Shortcuts are kept for drawing and for the windows' own key matching
// (set_menu_item_shortcut, ui/menus.h), never in Qt's shortcut system.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>

class QAction;
class QMenu;
class QWidget;

// The menus in the main window's order; the first six stand on the menu bar.
enum TkqMainMenuIndex : int {
    kMainMenuFile,
    kMainMenuEdit,
    kMainMenuAI,
    kMainMenuMarkup,
    kMainMenuView,
    kMainMenuHelp,
    kMainMenuGroups,
    kMainMenuSheets,
    kMainMenuEditor,
    kMainMenuSpelling,
    kMainMenuImage,
    kMainMenuLink,
    kMainMenuFootnote,
    kMainMenuTable,
    kMainMenuAIConfirm,
    kMainMenuCount
};
using TkqMainMenuList = std::array<QMenu *, kMainMenuCount>;

// "menu_file" ... "menu_aiconfirm".
QString main_menu_name(int index);
// One menu with its items and submenus, a child of parent, uncaptioned.
QMenu *build_main_menu(int index, QWidget *parent);
// All fifteen.
TkqMainMenuList build_main_menus(QWidget *parent);
// Gives the menu's items (submenus included) their captions in the current
// UI language: the caption key's text with its suffix. Items of the
// context menus have no caption here (their views caption them).
void caption_main_menu(QMenu *menu);
// The six menu-bar captions: padded with a blank on each side in English,
// only the AI caption in other languages.
QStringList main_menu_bar_captions();

// The item of that name in the menu or one of its submenus; null for none.
QAction *find_menu_item(const QMenu *menu, const QString &name);
