// The main window's menus, built from one table per menu.

#include "ui/main_menu_tables.h"

#include "core/lang_res.h"
#include "ui/menus.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QKeySequence>
#include <QtWidgets/QMenu>

namespace {

// Bit values, so that one row can combine them: menu_lang carries kMmtSub | kMmtHidden, 1 + 32 =
// 33, a submenu that is built and then not shown.
enum : unsigned {
    kMmtSub = 1,      // the item opens a submenu: the rows below of one level more
    kMmtRadio = 2,    // a radio item among its submenu's radio items
    kMmtCheck = 4,    // carries a check mark
    kMmtLabel = 8,    // the shortcut is a label only
    kMmtLiteral = 16, // the caption is the text itself, in every language
    kMmtHidden = 32,  // not shown
};

// One line of a menu. The rows form a flat list whose order carries the nesting: a level 1 row
// goes into the submenu opened by the nearest kMmtSub row before it, so a submenu row has to be
// moved together with the rows that follow it.
struct MmtRow {
    int level;       // 0 the menu itself, 1 the last submenu above
    QString name;    // null: a separator
    const char *key; // caption key (or text); null: no caption here
    // Put behind the caption's text as it stands, such as "..." or trailing blanks; null counts as
    // empty.
    const char *suffix;
    QKeyCombination keys;
    unsigned flags;
};

// Stands for "no shortcut": build_main_menu compares a row's keys with it and sets none when they
// are equal.
constexpr QKeyCombination kMmtNoKey = QKeyCombination(Qt::Key_unknown);
// The null name makes this a separator. A name built from "" would be empty but not null, and
// would become an item.
const MmtRow kMmtSep = {0, QString(), nullptr, nullptr, kMmtNoKey, 0};
// The separator for use between a submenu's rows. A level 0 separator there would land in the
// outer menu, while the level 1 rows after it would still go to the submenu.
const MmtRow kMmtSubSep = {1, QString(), nullptr, nullptr, kMmtNoKey, 0};

// A row of the menu itself. key and suffix are kept as bare pointers, so they must outlive the
// row, as string literals do.
MmtRow mmt(const char *name, const char *key, const char *suffix = "", QKeyCombination keys = kMmtNoKey,
           unsigned flags = 0)
{
    return {0, QString::fromLatin1(name), key, suffix, keys, flags};
}

// The same for a row of the submenu opened last; it has to follow that submenu's kMmtSub row.
MmtRow mmt_sub_item(const char *name, const char *key, const char *suffix = "", QKeyCombination keys = kMmtNoKey,
                    unsigned flags = 0)
{
    return {1, QString::fromLatin1(name), key, suffix, keys, flags};
}

// A context menu's item: named, captioned by its view.
MmtRow mmt_ctx(const QString &name, unsigned flags = 0, int level = 0)
{
    // The null key keeps the caption properties off the item, so that caption_main_menu leaves the
    // text its view gave it alone.
    return {level, name, nullptr, nullptr, kMmtNoKey, flags};
}

// Returns its argument unchanged. It serves to name the type, so that both arms of a choice such
// as the one in mmt_export_rows are a QKeyCombination.
constexpr QKeyCombination mmt_keys(QKeyCombination keys)
{
    return keys;
}

// The export submenu's six entries under a prefix.
QList<MmtRow> mmt_export_rows(const char *const names[6], bool nivra_shortcut)
{
    // Caption keys matched to names by position, so a caller has to list its six names in this
    // same order. The two export submenus share these captions and differ in their object names
    // and in the last entry's shortcut.
    const char *const keys[] = {
        "menu_exportimg", "menu_exportpdf", "menu_exportdocx", "menu_exportmd", "menu_exporttxt", "menu_exportnivra"};
    QList<MmtRow> rows;
    for (int i = 0; i < 6; ++i) {
        // The separator before the sixth entry makes seven rows of six names: the entries 0 to 4
        // keep their positions, the separator is 5 and the last entry 6.
        if (i == 5)
            rows << kMmtSubSep;
        // Just the last entry can have a shortcut: with nivra_shortcut set, i == 5 gets
        // Shift+Ctrl+S, and the entries 0 to 4 get kMmtNoKey either way.
        rows << mmt_sub_item(names[i],
                             keys[i],
                             "...",
                             i == 5 && nivra_shortcut ? mmt_keys(Qt::SHIFT | Qt::CTRL | Qt::Key_S) : kMmtNoKey);
    }
    return rows;
}

// Joined from lists around the two export submenus. The rows of mmt_export_rows are level 1 and
// join whichever submenu was opened last, so each call has to come directly after its kMmtSub row.
QList<MmtRow> mmt_file_rows()
{
    static const char *const group_export[] = {"menu_group_exportimg",
                                               "menu_group_exportpdf",
                                               "menu_group_exportdocx",
                                               "menu_group_exportmd",
                                               "menu_group_exporttxt",
                                               "menu_group_exportnivra"};
    static const char *const sheet_export[] = {
        "menu_exportimg", "menu_exportpdf", "menu_exportdocx", "menu_exportmd", "menu_exporttxt", "menu_exportnivra"};
    // Separators take a position and submenu rows take none in the outer menu: menu_newsheet is 0,
    // the first separator 3, menu_newmindmap 4, menu_group_export 10, and the separator after its
    // seven submenu rows 11. A row put in between shifts the later ones.
    QList<MmtRow> rows = {
        mmt("menu_newsheet", "menu_new_sheet", "", Qt::CTRL | Qt::Key_N),
        mmt("menu_newgroup", "menu_new_group", "...", Qt::SHIFT | Qt::CTRL | Qt::Key_N),
        mmt("menu_addexternalfolder", "menu_add_external_folder", "..."),
        kMmtSep,
        mmt("menu_newmindmap", "menu_newmindmap", "", Qt::SHIFT | Qt::CTRL | Qt::Key_QuoteLeft, kMmtLabel),
        mmt("menu_mindmap", "menu_openmindmap", "", Qt::CTRL | Qt::Key_QuoteLeft, kMmtLabel),
        kMmtSep,
        mmt("menu_lockgroup", "main_menu_lock_folder"),
        mmt("menu_groupoverview", "folder_overview"),
        kMmtSep,
        mmt("menu_group_export", "group_export", "", kMmtNoKey, kMmtSub),
    };
    // Fills menu_group_export, the last row so far. Passing false leaves Shift+Ctrl+S to the sheet
    // export below, so that the combination stands on one item of this menu.
    rows << mmt_export_rows(group_export, false);
    // From here on the level 0 rows go to the File menu itself again, until menu_import opens the
    // next submenu.
    rows << QList<MmtRow>{
        kMmtSep,
        mmt("menu_prevsheet", "menu_prev_sheet", "", Qt::CTRL | Qt::Key_Up),
        mmt("menu_nextsheet", "menu_next_sheet", "", Qt::CTRL | Qt::Key_Down),
        kMmtSep,
        mmt("menu_fav", "menu_fav"),
        mmt("menu_unfav", "menu_unfav"),
        mmt("menu_pin", "menu_pin_sheet"),
        mmt("menu_unpin", "menu_unpin_sheet"),
        kMmtSep,
        mmt("menu_opensheet", "menu_opensheet", "    ", Qt::SHIFT | Qt::CTRL | Qt::Key_W),
        mmt("menu_duplicate", "menu_duplicate_sheet"),
        kMmtSep,
        mmt("menu_desktop_shortcut", "menu_desktop_shortcut"),
        kMmtSep,
        mmt("menu_sheet_info", "menu_sheetinfo", "", Qt::SHIFT | Qt::CTRL | Qt::Key_I),
        mmt("menu_history", "version_history", "...", Qt::SHIFT | Qt::CTRL | Qt::Key_H),
        kMmtSep,
        mmt("menu_merge_sheets", "menu_merge_sheets"),
        kMmtSep,
        mmt("menu_trash", "menu_trash", "", Qt::CTRL | Qt::Key_Delete),
        kMmtSep,
        mmt("menu_import", "menu_import", "", kMmtNoKey, kMmtSub),
        mmt_sub_item("menu_importmd", "menu_importmd", "..."),
        mmt_sub_item("menu_importtxt", "menu_importtxt", "..."),
        kMmtSubSep,
        mmt_sub_item("menu_importnivra", "menu_importnivra", "..."),
        mmt("menu_export", "menu_export", "", kMmtNoKey, kMmtSub),
    };
    // Fills menu_export, the row just added, and gives its last entry the shortcut.
    rows << mmt_export_rows(sheet_export, true);
    rows << QList<MmtRow>{
        mmt("menu_publishing", "menu_publishing", "..."),
        kMmtSep,
        mmt("menu_preferences", "menu_preferences", "...", Qt::CTRL | Qt::ALT | Qt::Key_Comma, kMmtLabel),
        mmt("menu_check_for_updates", "menu_check_for_updates", "..."),
        kMmtSep,
        mmt("menu_exit", "menu_exit", "", Qt::ALT | Qt::Key_F4),
    };
    return rows;
}

// Of the two submenus here menu_insert has rows of its own; menu_navigation is built empty,
// because a level 0 row follows it directly. A bare key such as Tab or F5 is wrapped in
// QKeyCombination by hand, while a modifier joined with a key already is one.
QList<MmtRow> mmt_edit_rows()
{
    return {
        mmt("menu_undo", "menu_undo", "", Qt::CTRL | Qt::Key_Z),
        mmt("menu_redo", "menu_redo", "", Qt::SHIFT | Qt::CTRL | Qt::Key_Z),
        kMmtSep,
        mmt("menu_cut", "menu_cut", "", Qt::CTRL | Qt::Key_X),
        mmt("menu_copy", "menu_copy", "", Qt::CTRL | Qt::Key_C),
        mmt("menu_paste", "menu_paste", "", Qt::CTRL | Qt::Key_V),
        mmt("menu_paste_text", "menu_paste_text", "", Qt::SHIFT | Qt::CTRL | Qt::Key_V),
        mmt("menu_delete", "menu_delete"),
        mmt("menu_selall", "menu_selall", "", Qt::CTRL | Qt::Key_A),
        kMmtSep,
        mmt("menu_inclistlevel", "menu_inclistlevel", "", mmt_keys(QKeyCombination(Qt::Key_Tab))),
        mmt("menu_declistlevel", "menu_declistlevel", "", Qt::SHIFT | Qt::Key_Tab),
        kMmtSep,
        mmt("menu_insert", "menu_insert", "", kMmtNoKey, kMmtSub),
        mmt_sub_item("menu_insertimg", "menu_insertimg", "...", Qt::CTRL | Qt::Key_M),
        mmt_sub_item("menu_insertlink", "menu_insertlink", "...", Qt::CTRL | Qt::Key_K),
        mmt_sub_item("menu_inserttable", "menu_inserttable", "...", Qt::CTRL | Qt::Key_T),
        mmt_sub_item("menu_insertfootnote", "menu_insertfootnote", "...", Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::Key_F),
        mmt_sub_item("menu_insertdate", "menu_insertdate", "", mmt_keys(QKeyCombination(Qt::Key_F5))),
        kMmtSep,
        mmt("menu_format", "format", "...", Qt::CTRL | Qt::ALT | Qt::Key_F),
        kMmtSep,
        mmt("menu_foldlist", "menu_foldlist", "", Qt::CTRL | Qt::Key_Slash, kMmtLabel),
        kMmtSep,
        mmt("menu_search", "menu_search", "...     ", Qt::SHIFT | Qt::CTRL | Qt::Key_F),
        kMmtSep,
        mmt("menu_find", "menu_find", "...", Qt::CTRL | Qt::Key_F),
        mmt("menu_findnext", "menu_findnext", "", mmt_keys(QKeyCombination(Qt::Key_F3))),
        mmt("menu_replace", "menu_replace", "...", Qt::CTRL | Qt::Key_H),
        kMmtSep,
        mmt("menu_navigation", "menu_navigation", "", kMmtNoKey, kMmtSub),
        kMmtSep,
        mmt("menu_checkspelling", "menu_checkspelling", "", kMmtNoKey, kMmtCheck),
        mmt("menu_showspelling", "menu_showspelling", "", mmt_keys(QKeyCombination(Qt::Key_F7))),
        mmt("menu_dict", "menu_dict", "..."),
    };
}

// No row here opens a submenu, so the whole menu stands at level 0. The six headings come from a
// loop between two fixed lists.
QList<MmtRow> mmt_markup_rows()
{
    QList<MmtRow> rows = {mmt("menu_clearmarkup", "menu_clearmarkup", "", Qt::CTRL | Qt::Key_L), kMmtSep};
    // Pairs of object name and caption key. Both are the same text here, but they are used for
    // different things: one to find the item, the other to look up its caption.
    static const char *const headings[][2] = {{"menu_heading1", "menu_heading1"},
                                              {"menu_heading2", "menu_heading2"},
                                              {"menu_heading3", "menu_heading3"},
                                              {"menu_heading4", "menu_heading4"},
                                              {"menu_heading5", "menu_heading5"},
                                              {"menu_heading6", "menu_heading6"}};
    // The digit keys have consecutive values, so Qt::Key_0 + level is the key of that digit: level
    // 3 reads headings[2] and gets Shift+Alt+3. The bound of 6 has to match the length of
    // headings.
    for (int level = 1; level <= 6; ++level)
        rows << mmt(
            headings[level - 1][0], headings[level - 1][1], "", Qt::SHIFT | Qt::ALT | Qt::Key(Qt::Key_0 + level));
    rows << QList<MmtRow>{
        mmt("menu_divider", "menu_divider"),
        kMmtSep,
        mmt("menu_strong", "menu_strong", "", Qt::CTRL | Qt::Key_B),
        mmt("menu_emphasis", "menu_emphasis", "", Qt::CTRL | Qt::Key_I),
        mmt("menu_marked", "menu_marked", "", Qt::SHIFT | Qt::CTRL | Qt::Key_M),
        mmt("menu_markupdelete", "menu_markupdelete", "", Qt::CTRL | Qt::Key_D),
        kMmtSep,
        mmt("menu_ulist", "menu_ulist", "", Qt::SHIFT | Qt::CTRL | Qt::Key_7),
        mmt("menu_olist", "menu_olist", "", Qt::SHIFT | Qt::CTRL | Qt::Key_8),
        mmt("menu_quoteblock", "menu_quoteblock", "", Qt::CTRL | Qt::Key_Q),
        kMmtSep,
        mmt("menu_comment", "menu_comment", "", Qt::CTRL | Qt::ALT | Qt::Key_M),
        mmt("menu_commentblock", "menu_commentblock", "", Qt::SHIFT | Qt::CTRL | Qt::Key_5),
        kMmtSep,
        mmt("menu_code", "menu_code", "", Qt::SHIFT | Qt::CTRL | Qt::Key_C),
        mmt("menu_codeblock", "menu_codeblock", "", Qt::CTRL | Qt::ALT | Qt::Key_C),
        kMmtSep,
        mmt("menu_escape", "menu_escape"),
    };
    return rows;
}

// menu_appearance has three radio rows and menu_lang two; build_main_menu groups them by submenu,
// so a choice in one leaves the other alone, and the separator after menu_matchsys does not split
// its group. menu_lang has no caption key and is hidden. Its two rows are literal, so they read
// the same in whichever language is set; they are read as UTF-8. menu_window is built empty.
QList<MmtRow> mmt_view_rows()
{
    return {
        mmt("menu_hidelib", "hide_library", "", Qt::CTRL | Qt::Key_1),
        mmt("menu_hideaichat", "hide_aichat", "", Qt::CTRL | Qt::Key_2),
        kMmtSep,
        mmt("menu_statistics", "menu_statistics", "", Qt::CTRL | Qt::Key_6),
        kMmtSep,
        mmt("menu_appearance", "menu_appearance", "", kMmtNoKey, kMmtSub),
        mmt_sub_item("menu_matchsys", "menu_matchsys", "", kMmtNoKey, kMmtRadio),
        kMmtSubSep,
        mmt_sub_item("menu_light", "menu_light", "", kMmtNoKey, kMmtRadio),
        mmt_sub_item("menu_dark", "menu_dark", "", kMmtNoKey, kMmtRadio),
        mmt("menu_theme", "settings_theme", "..."),
        {0, QStringLiteral("menu_lang"), nullptr, nullptr, kMmtNoKey, kMmtSub | kMmtHidden},
        mmt_sub_item("menu_chinese", "\xE4\xB8\xAD\xE6\x96\x87", "", kMmtNoKey, kMmtRadio | kMmtLiteral),
        mmt_sub_item("menu_english", "English", "", kMmtNoKey, kMmtRadio | kMmtLiteral),
        kMmtSep,
        mmt("menu_typewriter_mode", "menu_typwriter_mode", "", Qt::CTRL | Qt::Key_7, kMmtCheck),
        kMmtSep,
        mmt("menu_window", "menu_window", "", kMmtNoKey, kMmtSub),
        kMmtSep,
        mmt("menu_fullscreen", "menu_full_screen", "", mmt_keys(QKeyCombination(Qt::Key_F11))),
    };
}

// A flat menu without flags; menu_intro alone has a shortcut.
QList<MmtRow> mmt_help_rows()
{
    return {
        mmt("menu_intro", "introduction", "", mmt_keys(QKeyCombination(Qt::Key_F1))),
        kMmtSep,
        mmt("menu_faq", "menu_faq"),
        mmt("menu_website", "website"),
        kMmtSep,
        mmt("menu_about", "about"),
    };
}

// Context menus: "-" a separator, "name>" a submenu whose items follow up
// to "<", "name*" a radio item.
QList<MmtRow> mmt_context_rows(const QStringList &items)
{
    QList<MmtRow> rows;
    // Either 0 or 1 and not a depth count: one "<" goes back to the menu itself, so the notation
    // has no way to close a submenu within a submenu separately.
    int level = 0;
    for (const QString &item : items) {
        if (item == QLatin1String("-")) {
            // Chosen by level so that a line inside a submenu stays there: the "-" before
            // menu_groups_exportnivra becomes kMmtSubSep.
            rows << (level ? kMmtSubSep : kMmtSep);
        } else if (item == QLatin1String("<")) {
            // The mark gives no row of its own. Without it the items after a submenu would go on
            // filling it.
            level = 0;
        } else {
            unsigned flags = 0;
            QString name = item;
            // The mark is cut off, so "menu_groups_sort>" gives an item named menu_groups_sort.
            // One mark is read per item, which makes it a submenu or a radio item but not both.
            if (name.endsWith(QLatin1Char('>'))) {
                flags = kMmtSub;
                name.chop(1);
            } else if (name.endsWith(QLatin1Char('*'))) {
                flags = kMmtRadio;
                name.chop(1);
            }
            // Added with the level from before the change below, so that the item that opens a
            // submenu stands in the outer menu and just what follows it goes inside.
            rows << mmt_ctx(name, flags, level);
            if (flags & kMmtSub)
                level = 1;
        }
    }
    return rows;
}

// The first name stays without a number: a count of 6 gives menu_spelling_correct,
// menu_spelling_correct2 and so on up to menu_spelling_correct6. A count of 1 or less gives the
// first name alone.
QStringList mmt_numbered(const QString &first, int count)
{
    QStringList out{first};
    for (int i = 2; i <= count; ++i)
        out << first + QString::number(i);
    return out;
}

// The context menus in the notation that mmt_context_rows reads. An index without a list here
// gives no items, and so an empty menu.
QStringList mmt_context_items(int index)
{
    switch (index) {
    case kMainMenuGroups:
        // The four radio items stand in the sort submenu and share one action group there, so
        // checking one unchecks the others.
        return {"menu_groups_newgroup",
                "menu_groups_newsiblinggroup",
                "menu_groups_newsubgroup",
                "-",
                "menu_groups_editgroup",
                "menu_groups_sort>",
                "menu_groups_sortmanually*",
                "menu_groups_sorttitle*",
                "menu_groups_sortmodify*",
                "menu_groups_sortcreation*",
                "<",
                "-",
                "menu_groups_lock",
                "menu_groups_unlock",
                "menu_groups_removelock",
                "-",
                "menu_groups_overview",
                "-",
                "menu_groups_export>",
                "menu_groups_exportimg",
                "menu_groups_exportpdf",
                "menu_groups_exportdocx",
                "menu_groups_exportmd",
                "menu_groups_exporttxt",
                "-",
                "menu_groups_exportnivra",
                "<",
                "-",
                "menu_groups_trash",
                "menu_groups_hide",
                "menu_groups_empty",
                "menu_groups_putback",
                "menu_groups_erase",
                "menu_groups_remove_external_folder",
                "-",
                "menu_groups_show_in_explorer",
                "menu_groups_addexternal"};
    case kMainMenuSheets:
        // These strings become the object names letter for letter, and find_menu_item compares
        // them exactly. Renaming one, menu_sheet_earse for example, means renaming it wherever it
        // is looked up.
        return {"menu_sheet_fav",
                "menu_sheet_unfav",
                "menu_sheet_pin",
                "menu_sheet_unpin",
                "-",
                "menu_sheets_export>",
                "menu_sheet_exportimage",
                "menu_sheet_exportpdf",
                "menu_sheet_exportdocx",
                "menu_sheet_exportmd",
                "menu_sheet_exporttxt",
                "-",
                "menu_sheet_exportnivra",
                "<",
                "menu_sheet_publishing",
                "-",
                "menu_sheet_statistics",
                "-",
                "menu_sheet_format",
                "-",
                "menu_sheet_sheet_info",
                "menu_sheet_history",
                "-",
                "menu_sheet_merge",
                "-",
                "menu_sheet_reveal",
                "-",
                "menu_sheet_open",
                "menu_sheet_duplicate",
                "-",
                "menu_sheet_desktop_shortcut",
                "-",
                "menu_sheet_trash",
                "menu_sheet_putback",
                "menu_sheet_earse",
                "menu_sheet_newsheet",
                "-",
                "menu_sheet_showinexplorer"};
    case kMainMenuEditor:
        // The six correction items come first and hold the positions 0 to 5, the separator after
        // them 6. menu_editor_ai and menu_editor_nav are closed at once, so their submenus are
        // built empty; without the "<" the separator that follows menu_editor_ai would land inside
        // it.
        return mmt_numbered(QStringLiteral("menu_editor_correct"), 6) + QStringList{"-",
                                                                                    "menu_editor_showspelling",
                                                                                    "-",
                                                                                    "menu_editor_openlink",
                                                                                    "-",
                                                                                    "menu_editor_cut",
                                                                                    "menu_editor_copy",
                                                                                    "menu_editor_paste",
                                                                                    "-",
                                                                                    "menu_editor_inclist",
                                                                                    "menu_editor_declist",
                                                                                    "-",
                                                                                    "menu_editor_ai>",
                                                                                    "<",
                                                                                    "-",
                                                                                    "menu_editor_nav>",
                                                                                    "<"};
    case kMainMenuSpelling:
        return mmt_numbered(QStringLiteral("menu_spelling_correct"), 6);
    case kMainMenuImage:
        return {"menu_image_tag",
                "menu_image_small",
                "menu_image_medium",
                "menu_image_medium_plus",
                "menu_image_large",
                "-",
                "menu_image_open",
                "-",
                "menu_image_copy",
                "menu_image_cut",
                "-",
                "menu_image_save",
                "-",
                "menu_image_delete"};
    case kMainMenuLink:
        return {
            "menu_link_open", "-", "menu_link_edit", "-", "menu_link_copy", "menu_link_cut", "-", "menu_link_delete"};
    case kMainMenuFootnote:
        return {"menu_footnote_edit", "-", "menu_footnote_copy", "menu_footnote_cut", "-", "menu_footnote_del"};
    case kMainMenuTable:
        return {"menu_table_edit",
                "-",
                "menu_table_copy",
                "menu_table_copy_cell",
                "menu_table_copy_table",
                "-",
                "menu_table_cut",
                "-",
                "menu_table_delete"};
    case kMainMenuAIConfirm:
        return {"menu_aiconfirm_copy"};
    default:
        return {};
    }
}

// The menu bar's menus have tables with captions and shortcuts; the others go through the name
// lists and have neither. An index out of range ends in the empty default of mmt_context_items, so
// it gives no rows.
QList<MmtRow> mmt_rows(int index)
{
    switch (index) {
    case kMainMenuFile:
        return mmt_file_rows();
    case kMainMenuEdit:
        return mmt_edit_rows();
    case kMainMenuAI:
        return {}; // the editor view fills it
    case kMainMenuMarkup:
        return mmt_markup_rows();
    case kMainMenuView:
        return mmt_view_rows();
    case kMainMenuHelp:
        return mmt_help_rows();
    default:
        return mmt_context_rows(mmt_context_items(index));
    }
}

// Property names under which build_main_menu leaves the parts of a caption on the item.
// mmt_caption puts them together again, so a caption can be made anew in another language without
// the tables.
const char kMmtCaptionKey[] = "mainMenuCaptionKey";
const char kMmtCaptionSuffix[] = "mainMenuCaptionSuffix";
const char kMmtCaptionLiteral[] = "mainMenuCaptionLiteral";

// Joins text and suffix: menu_newgroup becomes the language text of menu_new_group with "..."
// behind it. A null result tells caption_main_menu that the item has no caption here.
QString mmt_caption(const QAction *item)
{
    const QString key = item->property(kMmtCaptionKey).toString();
    // A property that was not set reads as an empty string, so the items of the context menus end
    // here.
    if (key.isEmpty())
        return QString();
    // A literal key is the caption itself, "English" for menu_english, and skips the language
    // lookup.
    const QString text = item->property(kMmtCaptionLiteral).toBool() ? key : lang_res().get(key);
    return text + item->property(kMmtCaptionSuffix).toString();
}

} // namespace

QString main_menu_name(int index)
{
    // Indexed by TkqMainMenuIndex, so the order has to follow that enum. The array's size rejects
    // a name too many but not one too few, which would leave a null entry. The first six names
    // also serve main_menu_bar_captions as caption keys.
    static const char *const names[kMainMenuCount] = {"menu_file",
                                                      "menu_edit",
                                                      "menu_ai",
                                                      "menu_markup",
                                                      "menu_view",
                                                      "menu_help",
                                                      "menu_groups",
                                                      "menu_sheets",
                                                      "menu_editor",
                                                      "menu_editorspellingcheck",
                                                      "menu_image",
                                                      "menu_link",
                                                      "menu_footnote",
                                                      "menu_table",
                                                      "menu_aiconfirm"};
    return index >= 0 && index < kMainMenuCount ? QString::fromLatin1(names[index]) : QString();
}

// Goes once through the rows and keeps the submenu opened last in sub. The items come out without
// text; caption_main_menu fills it in later from the properties stored here.
QMenu *build_main_menu(int index, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(main_menu_name(index));
    QMenu *sub = nullptr;
    // Keyed by the menu that holds the items, so radio items in different submenus do not exclude
    // each other.
    QHash<QMenu *, QActionGroup *> radio_groups;
    for (const MmtRow &row : mmt_rows(index)) {
        // A level 1 row before the first submenu goes to the menu itself instead of through a null
        // pointer.
        QMenu *target = row.level > 0 && sub ? sub : menu;
        if (row.name.isNull()) {
            target->addSeparator();
            continue;
        }
        const QString &name = row.name;
        QAction *item = nullptr;
        if (row.flags & kMmtSub) {
            // A child of target, so deleting the top menu deletes its submenus too.
            sub = new QMenu(target);
            sub->setObjectName(name);
            // addMenu returns the submenu's own action, so the name, caption and visibility set
            // below belong to the entry that opens it. Submenu and entry carry the same object
            // name.
            item = target->addMenu(sub);
        } else {
            item = target->addAction(QString());
        }
        item->setObjectName(name);
        // Leaving the properties unset is what marks an item as captioned elsewhere.
        if (row.key) {
            item->setProperty(kMmtCaptionKey, QString::fromUtf8(row.key));
            item->setProperty(kMmtCaptionSuffix, QString::fromLatin1(row.suffix ? row.suffix : ""));
            item->setProperty(kMmtCaptionLiteral, bool(row.flags & kMmtLiteral));
        }
        if (row.keys != kMmtNoKey)
            set_menu_item_shortcut(item, QKeySequence(row.keys), row.flags & kMmtLabel);
        // Makes the item checkable but checks none, so a radio group starts without a choice.
        if (row.flags & (kMmtCheck | kMmtRadio))
            item->setCheckable(true);
        if (row.flags & kMmtRadio) {
            // For a menu not seen before, the hash adds a null entry, and the reference writes the
            // new group back into it. The three radio items of menu_appearance thus get one group,
            // made at the first of them.
            QActionGroup *&group = radio_groups[target];
            if (!group)
                group = new QActionGroup(target);
            group->addAction(item);
        }
        // A hidden item still exists and keeps its position, so find_menu_item reaches menu_lang
        // and the items in its submenu.
        if (row.flags & kMmtHidden)
            item->setVisible(false);
    }
    return menu;
}

// Slot i holds the menu of index i in TkqMainMenuIndex. The array holds plain pointers; the menus
// belong to parent.
TkqMainMenuList build_main_menus(QWidget *parent)
{
    TkqMainMenuList menus{};
    for (int i = 0; i < kMainMenuCount; ++i)
        menus[size_t(i)] = build_main_menu(i, parent);
    return menus;
}

// May run again after a change of language, because it works from the stored keys and not from the
// text now shown. Null is accepted and does nothing.
void caption_main_menu(QMenu *menu)
{
    if (!menu)
        return;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const QString text = mmt_caption(item);
        // Null leaves the present text in place, so a caption set by a view survives.
        if (!text.isNull()) {
            item->setText(text);
            if (item->menu())
                item->menu()->setTitle(text);
        }
        // Done whether or not the item itself got a caption: menu_lang gets none, yet the language
        // items in it do.
        if (item->menu())
            caption_main_menu(item->menu());
    }
}

QStringList main_menu_bar_captions()
{
    const bool en = lang_res().get(QStringLiteral("lang")) == QLatin1String("en");
    QStringList captions;
    // Relies on the menu bar's menus being consecutive in the enum, from 0 to 5.
    for (int i = kMainMenuFile; i <= kMainMenuHelp; ++i) {
        const QString text = lang_res().get(main_menu_name(i));
        // The condition covers the whole sum, so the result is either the text between two blanks
        // or the bare text.
        captions << (en || i == kMainMenuAI ? QLatin1Char(' ') + text + QLatin1Char(' ') : text);
    }
    return captions;
}

// Searches breadth first: a submenu's items go to the end of the list, so an item of the menu
// itself is found before one of the same name further down. Separators have no name, so an empty
// name would match the first of them.
QAction *find_menu_item(const QMenu *menu, const QString &name)
{
    if (!menu)
        return nullptr;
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
