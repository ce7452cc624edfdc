// The sheet list's context menu: the main window's menu bound by the
// positions of its items, the three tag items the list adds, and at every
// popup the items that make sense for the sheets the menu applies to.

#include "library_views/sheets_view.h"

#include "core/lang_res.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library_views/context_menu_rules.h"
#include "ui/menus.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <iterator>

using namespace context_menu_names;

namespace {

// The main window's sheet menu: one letter per position (see
// context_menu_layout_matches), and the name of the item at each position.
const QString kSmLayout = QStringLiteral("iiii-m(iiiii-i)i-i-i-ii-i-i-ii-i-iiii-i");
// The index is the item's position in the menu, matching kSmLayout letter by letter; separators
// are null unless they must be found by name, like the one at 21 before the desktop shortcut. An
// item added to the menu shifts everything after it, so the layout, this list and the export
// position 5 have to change together.
const QList<const char *> kSmPositionNames = {"menu_sheet_fav",
                                              "menu_sheet_unfav",
                                              "menu_sheet_pin",
                                              "menu_sheet_unpin",
                                              nullptr,
                                              "menu_sheets_export",
                                              "menu_sheet_publishing",
                                              nullptr,
                                              "menu_sheet_statistics",
                                              nullptr,
                                              "menu_sheet_format",
                                              nullptr,
                                              "menu_sheet_sheet_info",
                                              "menu_sheet_history",
                                              nullptr,
                                              "menu_sheet_merge",
                                              nullptr,
                                              "menu_sheet_reveal",
                                              nullptr,
                                              "menu_sheet_open",
                                              "menu_sheet_duplicate",
                                              "menu_sheet_desktop_shortcut_sep",
                                              "menu_sheet_desktop_shortcut",
                                              nullptr,
                                              "menu_sheet_trash",
                                              "menu_sheet_putback",
                                              "menu_sheet_earse",
                                              "menu_sheet_newsheet",
                                              nullptr,
                                              "menu_sheet_showinexplorer"};
// Positions inside the submenu at 5, in step with "iiiii-i" in the layout: five formats, a
// separator, one more format.
const QList<const char *> kSmExportNames = {"menu_sheet_exportimage",
                                            "menu_sheet_exportpdf",
                                            "menu_sheet_exportdocx",
                                            "menu_sheet_exportmd",
                                            "menu_sheet_exporttxt",
                                            nullptr,
                                            "menu_sheet_exportnivra"};

// Caption key, "..." after it, picture index (0 for none).
struct TkqSmCaption {
    const char *name;
    const char *key;
    bool ellipsis;
    int image;
};
// Rows are looked up by name, so their order is free. The two tag rows find their items only
// because set_sheets_menu() has added them to by_name before it reads this table.
const TkqSmCaption kSmCaptions[] = {
    {"menu_sheet_fav", "menu_fav", false, -102},
    {"menu_sheet_unfav", "menu_unfav", false, 0},
    {"menu_sheet_pin", "menu_pin", false, -103},
    {"menu_sheet_unpin", "menu_unpin", false, 0},
    {"menu_sheet_tags", "tag_add", true, 0},
    {"menu_sheet_clear_tags", "tag_clear_all", false, 0},
    {"menu_sheet_merge", "menu_merge_sheets", false, 0},
    {"menu_sheets_export", "menu_export", false, 0},
    {"menu_sheet_exportimage", "menu_exportimg", true, 0},
    {"menu_sheet_exportpdf", "menu_exportpdf", true, 0},
    {"menu_sheet_exportdocx", "menu_exportdocx", true, 0},
    {"menu_sheet_exportmd", "menu_exportmd", true, 0},
    {"menu_sheet_exporttxt", "menu_exporttxt", true, 0},
    {"menu_sheet_exportnivra", "menu_exportnivra", true, 0},
    {"menu_sheet_publishing", "menu_publishing", true, 0},
    {"menu_sheet_statistics", "menu_statistics", false, 0},
    {"menu_sheet_format", "format", true, 0},
    {"menu_sheet_sheet_info", "menu_sheetinfo", false, 0},
    {"menu_sheet_history", "version_history", true, 0},
    {"menu_sheet_reveal", "reveal_in_folder", false, 0},
    {"menu_sheet_open", "menu_opensheet_sheet", false, 0},
    {"menu_sheet_duplicate", "menu_duplicate", false, 0},
    {"menu_sheet_desktop_shortcut", "menu_desktop_shortcut", false, 0},
    {"menu_sheet_trash", "menu_trash", false, 0},
    {"menu_sheet_putback", "menu_put_back", false, 0},
    {"menu_sheet_earse", "menu_erase", true, 0},
    {"menu_sheet_newsheet", "menu_new_sheet", false, 0},
    {"menu_sheet_showinexplorer", "menu_show_in_explorer", false, 0},
};

} // namespace

// Everything one binding needs to be used and undone. The menu and its named items come from
// outside and can be destroyed independently, so they are held by QPointer, which then turns null.
struct TkqSheetsView::TkqSheetsMenuItems {
    QPointer<QMenu> menu;
    // Item by the main window's name (and the names of the list's own).
    QHash<QString, QPointer<QAction>> by_name;
    // The list's own separator; the Tags submenu and "Clear Tags" are
    // m_menu_tags and m_menu_clear_tags.
    QPointer<QAction> tags_sep;
    // Kept so that a new binding can cut the old one; on the same menu each handler would
    // otherwise run twice per click.
    QList<QMetaObject::Connection> connections;
};

// Binds the list to a menu, replacing any earlier binding; a null menu only unbinds. The earlier
// tag items must be removed first: positions are matched against kSmLayout, which does not contain
// them, so binding the same menu again would fail with them still in it.
void TkqSheetsView::set_sheets_menu(QMenu *menu)
{
    // 1. What an earlier binding made and wired.
    if (m_menu_items) {
        for (const QMetaObject::Connection &c : std::as_const(m_menu_items->connections))
            QObject::disconnect(c);
        // Deleting an action or a submenu also takes it out of the menu it was inserted in. The
        // separator may already have gone, in which case the pointer is null and delete does
        // nothing.
        delete m_menu_items->tags_sep.data();
    }
    delete m_menu_clear_tags;
    m_menu_clear_tags = nullptr;
    delete m_menu_tags;
    m_menu_tags = nullptr;
    m_menu_items.reset();
    if (!menu)
        return;
    // 3.
    auto items = std::make_shared<TkqSheetsMenuItems>();
    QList<QPointer<QAction>> separators;
    // If the names cannot be assigned, the method ends here with nothing inserted and no handler
    // connected, so no command ends up on the wrong item.
    if (!name_menu_items(menu, kSmLayout, kSmPositionNames, {{5, kSmExportNames}}, items->by_name, separators))
        return;
    items->menu = menu;
    // A copy of the list taken before anything is inserted, so index 5 still means the export
    // submenu further down.
    const QList<QAction *> top = menu->actions();
    // 2.
    m_menu = menu;
    items->connections = connect_context_menu(
        menu,
        this,
        [this] { on_menu_popup(); },
        [this] { on_menu_closed(); },
        [this] {
            // Forgets the menu together with the items found in it, so that a later popup call
            // returns at its first test.
            m_menu = nullptr;
            m_menu_items.reset();
        });
    // 4. The tag items go before the export submenu (positions 5 to 7).
    m_menu_tags = new QMenu(this);
    m_menu_tags->setObjectName(kSheetTags);
    // The submenu and the action that stands for it in the parent menu are separate objects, so
    // both are given the name.
    m_menu_tags->menuAction()->setObjectName(kSheetTags);
    m_menu_clear_tags = new QAction(this);
    m_menu_clear_tags->setObjectName(kSheetClearTags);
    items->tags_sep = new QAction(this);
    items->tags_sep->setSeparator(true);
    items->tags_sep->setObjectName(kSheetTagsSep);
    // All three are inserted before the same action and so keep the order of the calls: Tags,
    // Clear Tags, separator, then export, which moves from position 5 to 8.
    QAction *before = top.at(5);
    menu->insertMenu(before, m_menu_tags);
    menu->insertAction(before, m_menu_clear_tags);
    menu->insertAction(before, items->tags_sep);
    menu_utils().init_menu(m_menu_tags);
    menu_utils().init_menuitem(m_menu_clear_tags);
    menu_utils().init_menuitem(items->tags_sep);
    // Entered under their names like the menu's own items, so captions, handlers and visibility
    // treat them alike.
    items->by_name.insert(kSheetTags, m_menu_tags->menuAction());
    items->by_name.insert(kSheetClearTags, m_menu_clear_tags);
    items->by_name.insert(kSheetTagsSep, items->tags_sep);
    // 5. Captions, pictures, handlers.
    for (const TkqSmCaption &caption : kSmCaptions) {
        // A name without an item gives null and the row is skipped.
        QAction *item = items->by_name.value(QString::fromLatin1(caption.name));
        if (!item)
            continue;
        QString text = lang_res().get(QString::fromLatin1(caption.key));
        if (caption.ellipsis)
            text += QStringLiteral("...");
        // For an item that opens a submenu the caption is set on the submenu's title as well as on
        // the action.
        if (item->menu())
            item->menu()->setTitle(text);
        item->setText(text);
        // With 0 the property is not written, so a value the item already has stays.
        if (caption.image)
            item->setProperty("imageIndex", caption.image);
    }
    // Shared, not copied: the connections that the helper below adds to items are also those the
    // next call finds and cuts.
    m_menu_items = items;
    // Connects a handler if the named item exists. It holds items by reference and is used only
    // within this method; the connected lambda carries just a copy of the handler, so no
    // connection keeps the items alive.
    const auto on = [this, &items](const char *name, std::function<void()> handler) {
        QAction *item = items->by_name.value(QString::fromLatin1(name));
        if (item)
            items->connections << connect(item, &QAction::triggered, this, [handler] { handler(); });
    };
    // The guids are asked for when the item is chosen, not when the menu is bound, so the export
    // follows the selection at that moment. An empty selection does nothing.
    const auto export_as = [this](const QString &format) {
        const TkqStringArray guids = selected_guids(true);
        if (!guids.isEmpty())
            export_sheet_guids(guids, format);
    };
    on("menu_sheet_fav", [this] { fav(true); });
    on("menu_sheet_unfav", [this] { unfav(true); });
    on("menu_sheet_pin", [this] { pin(true); });
    on("menu_sheet_unpin", [this] { unpin(true); });
    on("menu_sheet_clear_tags", [this] { on_menu_clear_tags(); });
    on("menu_sheet_merge", [this] { merge_selected_sheets(true); });
    // The picture export has a handler of its own; the other five formats share export_as.
    on("menu_sheet_exportimage", [this] { on_menu_exportimage(); });
    on("menu_sheet_exportpdf", [export_as] { export_as(QStringLiteral("pdf")); });
    on("menu_sheet_exportdocx", [export_as] { export_as(QStringLiteral("docx")); });
    on("menu_sheet_exportmd", [export_as] { export_as(QStringLiteral("md")); });
    on("menu_sheet_exporttxt", [export_as] { export_as(QStringLiteral("txt")); });
    on("menu_sheet_exportnivra", [export_as] { export_as(QStringLiteral("nivra")); });
    on("menu_sheet_publishing", [this] { on_menu_publishing(); });
    on("menu_sheet_statistics", [this] { on_menu_statistics(); });
    on("menu_sheet_format", [this] { on_menu_format(); });
    on("menu_sheet_sheet_info", [this] { show_sheet_info_from_menu(selected_guids(true)); });
    on("menu_sheet_history", [this] { on_menu_history(); });
    on("menu_sheet_reveal", [this] { on_menu_reveal(); });
    on("menu_sheet_open", [this] { open_sheet_in_window(true); });
    on("menu_sheet_duplicate", [this] { duplicate_sheet(true); });
    on("menu_sheet_desktop_shortcut", [this] { create_shortcuts(true); });
    on("menu_sheet_trash", [this] { del_sheet(true); });
    on("menu_sheet_putback", [this] { on_menu_putback(); });
    on("menu_sheet_earse", [this] { on_menu_erase(); });
    on("menu_sheet_newsheet", [this] { new_sheet(); });
    on("menu_sheet_showinexplorer", [this] { on_menu_showinexplorer(); });
}

// Gathers facts about the sheets, lets sheet_menu_state() decide, then applies the result to the
// items. The decision itself holds no menu code, and this method holds no rules about which item
// suits which sheet.
void TkqSheetsView::on_menu_popup()
{
    TkqSheetsMenuItems *items = m_menu_items.get();
    // Ignores a popup when nothing is bound, when the bound menu has been destroyed, or when the
    // list's current menu is another one.
    if (!items || !items->menu || items->menu != m_menu)
        return;
    if (m_menu_decided)
        return;
    // 1.
    m_draw_apply = true;
    menu_utils().popup_menu(m_menu);
    // 2. One read of the sheets for every question below.
    begin_menu_update();
    // One list serves the facts, the tag submenu and the stored copy, so all of them speak of the
    // same sheets even if the selection changes while the menu is open.
    const TkqStringArray guids = selected_guids(true);
    m_tag_menu_sheet_guids = guids;
    TkqSheetMenuFacts facts;
    // The group facts are filled in even without sheets, for a click on an empty list. The current
    // group may be empty, so it is tested before being looked up.
    facts.count = int(guids.size());
    facts.loading = m_delegate && m_delegate->sheets_view_editor_loading();
    facts.cur = sheets().cur_single_group_guid();
    facts.cur_in_trash = !facts.cur.isEmpty() && groups().is_trash_group(facts.cur);
    facts.cur_locked = !facts.cur.isEmpty() && groups().group_real_locked(facts.cur);
    // With nothing selected or the editor still loading, the sheets are not read and the remaining
    // facts keep their defaults.
    if (!guids.isEmpty() && !facts.loading) {
        const std::shared_ptr<TkqAppliedSheets> applied = applied_sheets_for(guids);
        const QString &first = guids.first();
        // Can be null for a guid that has no sheet behind it; facts about the group are read only
        // after testing it.
        const TkqSheet *head = applied->sheet(first);
        facts.first_local = first.startsWith(kGroupExtPrefix);
        // Counts as trashed either directly in the trash or inside a group that itself lies there.
        facts.first_trashed = head && (head->group() == kGroupTrash || groups().is_trash_group(head->group()));
        facts.first_guide = TkqSheets::is_guide_sheet(first);
        // The first sheet stands for the selection: if it is local, trashed or a guide sheet,
        // favourite, pin and shortcut are not looked into.
        if (!facts.first_local && !facts.first_trashed && !facts.first_guide) {
            facts.all_fav = true;
            facts.all_pinned = true;
            // Both answers start as true, and one sheet without the mark, or one that cannot be
            // found, makes them false for good. If the first sheet is a favourite but not pinned
            // and the second is not a favourite, both are false and the third is no longer looked
            // up.
            for (const QString &guid : guids) {
                const TkqSheet *sheet = applied->sheet(guid);
                facts.all_fav = facts.all_fav && sheet && sheet->fav();
                facts.all_pinned = facts.all_pinned && sheet && sheet->display_pin();
                if (!facts.all_fav && !facts.all_pinned)
                    break;
            }
            facts.all_allow_shortcut = sheets_allow_shortcuts(guids);
        }
        facts.can_carry_tags = sheets_can_carry_tags(guids);
        // The database is asked only when the sheets can have tags at all.
        facts.have_tags = facts.can_carry_tags && db().sheets_have_tag_relations(guids);
    }
    // 3 to 6.
    const TkqSheetMenuState state = sheet_menu_state(facts);
    // Visibility is set both ways, because the items still carry the state of the previous popup.
    // Items whose names are not in this list stay as they are.
    for (const QString &name : sheet_menu_item_names()) {
        if (QAction *item = items->by_name.value(name))
            item->setVisible(state.visible.contains(name));
    }
    // Separate from visibility: the shortcut item can be shown and yet greyed out.
    if (QAction *shortcut = items->by_name.value(QStringLiteral("menu_sheet_desktop_shortcut")))
        shortcut->setEnabled(state.shortcut_enabled);
    // Filled at each popup that shows it, since its entries depend on the sheets; when hidden,
    // that work is saved.
    if (state.visible.contains(kSheetTags))
        fill_tags_menu(guids);
    // Closes what begin_menu_update() opened. There is no return between the two, and an early
    // exit added there would have to call this as well.
    end_menu_update();
}

void TkqSheetsView::on_menu_closed()
{
    // Qt hides the menu before the chosen item reports: only the frames go
    // here, the handler still finds the right-clicked row.
    if (m_draw_apply) {
        // Set by on_menu_popup() while the frames are wanted. If that method returned early the
        // flag is not set, and closing causes no repaint.
        m_draw_apply = false;
        update();
    }
}
