#pragma once
// The menus the hosts hand to the editor view, as the view holds them:
// the items it found by position in each host-built menu, and the state of
// the menu that is open.

#include "editor_views/editor_view.h"

#include "core/delay.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <array>

// The main window's seven editor context menus (ui/main_menu_tables.h), for
// the hosts: editor, spelling, image, link, footnote, table, AI-confirm.
struct TkqEditorViewMenuSet {
    QMenu *editor = nullptr;
    QMenu *spelling = nullptr;
    QMenu *image = nullptr;
    QMenu *link = nullptr;
    QMenu *footnote = nullptr;
    QMenu *table = nullptr;
    QMenu *aiconfirm = nullptr;
};
// Children of parent; captions are set by the view when bound.
TkqEditorViewMenuSet make_editor_view_menus(QWidget *parent);
// A menu's shape: "x" an item, "-" a separator, "<" an item with a submenu.
QString editor_view_menu_layout(QMenu *menu);

// A cell range of a table as its menu opened.
struct TkqEditorViewTableMenuItem {
    TkqTableItemInfo *table = nullptr;
    int row = 0;
    int col = 0;
    int to_row = 0;
    int to_col = 0;
    QString sel_text;
};

struct TkqEditorView::MenuState {
    // The editor menu and its items.
    QPointer<QMenu> editor_menu;
    std::array<QPointer<QAction>, 6> menu_correct;
    QPointer<QAction> menu_showspelling, menu_openlink, menu_cut, menu_copy, menu_paste, menu_inclist, menu_declist,
        menu_ai, menu_nav;
    // The host's navigation submenu and main AI menu.
    QPointer<QMenu> main_menu_navigation;
    QPointer<QMenu> main_menu_ai;
    QPointer<QAction> main_menu_ai_keep, main_menu_ai_discard, main_menu_ai_edit;
    QPointer<QMenu> spellingcheck_menu;
    std::array<QPointer<QAction>, 6> menu_spelling_correct;
    QPointer<QMenu> image_menu;
    QPointer<QAction> menu_image_tag, menu_image_small, menu_image_medium, menu_image_medium_plus, menu_image_large,
        menu_image_open, menu_image_copy, menu_image_cut, menu_image_save, menu_image_delete;
    QPointer<QMenu> link_menu;
    QPointer<QAction> menu_link_open, menu_link_edit, menu_link_copy, menu_link_cut, menu_link_delete;
    QPointer<QMenu> footnote_menu;
    QPointer<QAction> menu_footnote_edit, menu_footnote_copy, menu_footnote_cut, menu_footnote_delete;
    QPointer<QMenu> table_menu;
    QPointer<QAction> menu_table_edit, menu_table_copy, menu_table_copy_cell, menu_table_copy_table, menu_table_cut,
        menu_table_delete;
    QPointer<QMenu> aiconfirm_menu;
    QPointer<QAction> aiconfirm_copy;

    bool showing_editor_menu = false;
    bool showing_spellingcheck_menu = false;
    // Each closing arms one delayed clear; a newer opening cancels it.
    TkqDelayProc clear_editor_menu_flag;
    TkqDelayProc clear_spelling_menu_flag;
    TkqDelayProc refresh_statistics;
    QPointer<TkqAttachmentItem> attachment_menu_ctrl;
    TkqEditorViewTableMenuItem table_context_menu_item;
    // The link the link menu opened for.
    QString link_menu_url;
    // Where the click that opened the spelling menu put the caret, before
    // the word under it was selected (item -1: nowhere).
    int spelling_click_item = -1;
    int spelling_click_offset = 0;
};
