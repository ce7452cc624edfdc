// The sheet list's context menu over a real keyed library: the items each
// popup shows, the clicks acting on the right-clicked sheets, and the menu
// with its Tags submenu on screen.

#include "core/msg_box.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/sheet.h"
#include "library/tags.h"
#include "library_views/context_menu_rules.h"
#include "library_views/tests/sheets_view_fixture.h"
#include "testing/menu_items.h"
#include "ui/main_menu_tables.h"
#include "ui/menus.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace sheets_menu_test {

using Names = QSet<QString>;

// The first guide guid goes into the inbox and the other two into the guide folder "2", so the
// cases can tell a guide sheet among ordinary sheets from one in its own folder.
const QString kBuiltIn = QString::fromLatin1(GUIDE_SHEET_GUIDS[0]);
const QString kGuide1 = QString::fromLatin1(GUIDE_SHEET_GUIDS[1]);
const QString kGuide2 = QString::fromLatin1(GUIDE_SHEET_GUIDS[2]);

// A pane whose answer to "is the editor loading" the test can switch. One table case turns it on
// to see that the popup then shows no item at all.
class LoadingPane : public SheetsViewPane
{
public:
    bool sheets_view_editor_loading() override { return loading; }
    bool loading = false;
};

// Binds a freshly built main menu to the list and drives it as a user would. A test calls
// fixture_library, then show_node, then select if it needs a selection, and then popup_on; select
// looks its rows up in the shown list, so it has to follow show_node.
class SheetsMenu : public SheetsViewTest
{
protected:
    void SetUp() override
    {
        SheetsViewTest::SetUp();
        option().set_show_fav(true);
        view->set_delegate(&loading_pane);
        // A fresh menu has the 30 top-level entries of the layout string in the binding test,
        // where index 21, counted from 0, is a dash. The separator is named before the menu is set
        // up, because the bound menu has 33 entries and a position counted later could mean
        // another action.
        menu = build_main_menu(kMainMenuSheets, &host);
        // The separator before the desktop shortcut, named so that the
        // shown items tell whether it shows.
        menu->actions().at(21)->setObjectName(QStringLiteral("menu_sheet_desktop_shortcut_sep"));
        menu_utils().init_menu(menu);
        view->set_sheets_menu(menu);
        // Every message box is answered with OK at once, so a click that asks for confirmation
        // goes on without a user.
        set_msg_box_handler([](const TkqMsgBoxRequest &, bool &) { return int(MR_OK); });
    }
    void TearDown() override
    {
        // The handler is set through a free function and not on the view, so it would still answer
        // the boxes of later tests if it stayed.
        set_msg_box_handler(nullptr);
        SheetsViewTest::TearDown();
    }

    // The fixture library: F (a favourite, b favourite, c pinned, d), the
    // inbox (i, then the built-in guide sheet), the guide folder with two
    // guide sheets, the Trash with x, the trashed folder T, the locked
    // folder L with l, tags t1 (on c) and t2, and a local folder with a
    // sub-folder and two Markdown files.
    void fixture_library()
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("2", "", 0, 9, "Guide");
        add_folder("F", "", 0, 1, "Folder");
        add_folder("L", "", 0, 2, "Locked");
        // T lies in the Trash only through its parent "1". Its sheet y has folder "T", so the
        // popup on y shows whether a trashed parent counts as much as the Trash itself.
        add_folder("T", "1", 0, 3, "Old");
        exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
        // The last two flags are pin and favourite: a and b are favourites, c is pinned, and d,
        // which leaves them out, is neither.
        put_sheet("a", "F", 1, "# A\nalpha", 1000, 2010, false, true);
        put_sheet("b", "F", 2, "# B\nbeta", 1000, 2009, false, true);
        put_sheet("c", "F", 3, "# C\ngamma", 1000, 2008, true, false);
        put_sheet("d", "F", 4, "# D\ndelta", 1000, 2007);
        put_sheet("i", "0", 1, "# I\ninbox", 1000, 2006);
        put_sheet(kBuiltIn, "0", 2, "# Welcome\nbuilt in", 1000, 2005);
        put_sheet(kGuide1, "2", 1, "# Guide one", 1000, 2004);
        put_sheet(kGuide2, "2", 2, "# Guide two", 1000, 2003);
        put_sheet("x", "1", 1, "# X\ntrashed", 1000, 2002);
        put_sheet("y", "T", 1, "# Y\nold folder", 1000, 2001);
        put_sheet("l", "L", 1, "# L\nlocked", 1000, 2000);
        add_tag_row("t1", "Work", 0, 1, 0, 0, "#FF3B30");
        add_tag_row("t2", "Home", 0, 2, 0, 0, "#34C759");
        add_relation("c", "t1", 0);
        m_local_root = folder("notes");
        folder("notes/sub");
        write_text("notes/one.md", "# One\nlocal\n");
        write_text("notes/two.md", "# Two\nlocal\n");
        external_folders().add_folder(m_local_root);
        ASSERT_TRUE(settle_folders());
        // The tree and the tags are loaded last, so that they take in the rows written to the
        // database above.
        load_tree();
        tags().reload(false, false);
    }

    // The guid of a local sheet is "ext:" and its full path. The root already ends in "/", so the
    // name follows it directly.
    QString local_sheet(const QString &name) const { return "ext:" + m_local_root + name; }

    // Opens a local folder by its path, without the four letters "ext:", or a library node by its
    // id. The reload, the queued calls and the paint then bring the rows up to date, so that a
    // click can find its card.
    void show_node(const QString &node)
    {
        if (node.startsWith("ext:"))
            open_local(node.mid(4));
        else
            open({node});
        view->reload_sheets(QString(), false, false, false, false);
        run_queued_calls();
        paint();
    }

    // Writes the selection directly instead of clicking, so no click handling runs. Each guid has
    // to be listed in the shown node; an empty list leaves nothing selected.
    void select(const QStringList &guids)
    {
        auto &selection = TkqSheetsViewTestAccess::selection(*view);
        selection.clear();
        for (const QString &guid : guids)
            selection.insert(guid, view->row(guid));
    }

    // A right click on the row (on empty space for an empty guid), then the
    // menu's popup; the items it shows.
    Names popup_on(const QString &guid)
    {
        // Empty space: below every row of a list made tall enough.
        if (guid.isEmpty()) {
            view->setGeometry(0, 0, kListWidth, 4000);
            paint();
        }
        const QPoint at = guid.isEmpty() ? QPoint(130, 3990) : card_center(guid);
        // A negative y means that the sheet has no card to click, and the failure then names its
        // guid.
        EXPECT_TRUE(guid.isEmpty() || at.y() >= 0) << guid.toStdString();
        QTest::mousePress(view, Qt::RightButton, {}, at);
        QTest::mouseRelease(view, Qt::RightButton, {}, at);
        if (guid.isEmpty()) {
            // The usual height comes back before the menu's signal is sent, so the popup has to go
            // by what the click noted and not by the present geometry.
            view->setGeometry(0, 0, kListWidth, 700);
            paint();
        }
        // Sending the signal by hand sets up the items without opening a menu window. For the same
        // reason nothing hides the menu later: a test that needs the closing sends aboutToHide
        // itself.
        emit menu->aboutToShow();
        return shown_menu_items(menu);
    }

    QAction *item(const QString &name) const { return find_menu_item(menu, name); }

    // Reads the stored value as text, "0" or "1", so a test sees what a click wrote and not what
    // the row shows.
    static QString fav_of(const QString &guid) { return scalar("SELECT fav FROM sheets WHERE guid = ?", {guid}); }

    // The view gets a pointer to this pane. As a member it lasts until after TearDown.
    LoadingPane loading_pane;
    QMenu *menu = nullptr;
    QString m_local_root;
};

// The items of one ordinary library sheet whatever its state. Those that depend on the state, such
// as favourite or unfavourite, pin or unpin, clear tags and reveal, are added by each case.
const Names kOrdinarySingle{"menu_sheets_export",
                            "menu_sheet_publishing",
                            "menu_sheet_statistics",
                            "menu_sheet_format",
                            "menu_sheet_sheet_info",
                            "menu_sheet_history",
                            "menu_sheet_duplicate",
                            "menu_sheet_open",
                            "menu_sheet_trash",
                            "menu_sheet_desktop_shortcut_sep",
                            "menu_sheet_desktop_shortcut",
                            "menu_sheet_tags",
                            "menu_sheet_tags_sep"};

// Works on its own copy of the names, adding first and removing second, so a name in both lists
// ends up removed.
Names with(Names names, const Names &more, const Names &less = {})
{
    names.unite(more);
    for (const QString &name : less)
        names.remove(name);
    return names;
}

TEST_F(SheetsMenu, EachPopupShowsTheItemsOfItsCase)
{
    fixture_library();
    const Names ordinary = with(kOrdinarySingle, {});
    // Several sheets gain the merge item and lose the four that make sense for one sheet only: 13
    // names + 1 - 4 = 10.
    const Names multi =
        with(ordinary,
             {"menu_sheet_merge"},
             {"menu_sheet_format", "menu_sheet_sheet_info", "menu_sheet_history", "menu_sheet_duplicate"});
    // An empty "clicked" means empty space. The shortcut item's enabled state is a field of its
    // own because the item can be shown and still be disabled, as in the last case.
    struct Case {
        const char *name;
        QString node;
        QStringList selection;
        QString clicked;
        bool loading;
        Names shown;
        bool shortcut_enabled;
    };
    // A click outside the selection counts for the clicked row alone: with a and b selected, c
    // offers favourite, unpin and clear tags, which is the state of c. For several sheets the
    // favourite item asks whether all of them are favourites: a with d still offers "fav", a with
    // b offers "unfav". A single built-in sheet in the selection is enough to take the tags away
    // and to disable the shortcut for the others.
    const QList<Case> cases = {
        {"unselected row of a multi-selection",
         "F",
         {"a", "b"},
         "c",
         false,
         with(ordinary, {"menu_sheet_fav", "menu_sheet_unpin", "menu_sheet_clear_tags"}),
         true},
        {"empty space in an ordinary folder", "F", {"a"}, "", false, {"menu_sheet_newsheet"}, false},
        {"empty space in all", "all", {}, "", false, {}, false},
        {"empty space in tavlo", "tavlo", {}, "", false, {}, false},
        {"empty space in fav", "fav", {}, "", false, {}, false},
        {"empty space in the trash", "1", {}, "", false, {}, false},
        {"empty space in the guide", "2", {}, "", false, {}, false},
        {"empty space in a locked folder", "L", {}, "", false, {}, false},
        {"mixed favourites", "F", {"a", "d"}, "a", false, with(multi, {"menu_sheet_fav", "menu_sheet_pin"}), true},
        {"all favourites", "F", {"a", "b"}, "b", false, with(multi, {"menu_sheet_unfav", "menu_sheet_pin"}), true},
        {"no pins in all, reveal for one",
         "all",
         {},
         "c",
         false,
         with(ordinary, {"menu_sheet_fav", "menu_sheet_reveal", "menu_sheet_clear_tags"}),
         true},
        {"a trashed sheet", "1", {}, "x", false, {"menu_sheet_putback", "menu_sheet_earse"}, false},
        {"a sheet of a trashed folder", "T", {}, "y", false, {"menu_sheet_putback", "menu_sheet_earse"}, false},
        {"guide sheets",
         "2",
         {kGuide1, kGuide2},
         kGuide1,
         false,
         {"menu_sheets_export", "menu_sheet_publishing", "menu_sheet_statistics", "menu_sheet_merge"},
         false},
        {"one guide sheet",
         "2",
         {},
         kGuide2,
         false,
         {"menu_sheets_export", "menu_sheet_publishing", "menu_sheet_statistics", "menu_sheet_sheet_info"},
         false},
        {"the editor loading", "F", {}, "a", true, {}, false},
        {"a sheet without shortcuts among others",
         "0",
         {"i", kBuiltIn},
         "i",
         false,
         with(multi, {"menu_sheet_fav", "menu_sheet_pin"}, {"menu_sheet_tags", "menu_sheet_tags_sep"}),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show_node(c.node);
        select(c.selection);
        loading_pane.loading = c.loading;
        const Names shown = popup_on(c.clicked);
        EXPECT_EQ(shown, c.shown) << QStringList(shown.values()).join(' ').toStdString();
        EXPECT_EQ(item("menu_sheet_desktop_shortcut")->isEnabled(), c.shortcut_enabled);
        // The list marks the menu's sheets from aboutToShow until aboutToHide, also in the cases
        // that show no item.
        EXPECT_TRUE(view->draw_apply());
        emit menu->aboutToHide();
        EXPECT_FALSE(view->draw_apply());
        // Switched off again so that the next case opens its node with an editor that is not
        // loading.
        loading_pane.loading = false;
    }
}

TEST_F(SheetsMenu, ARightClickAfterAMenuThatShowedNothingStillOpensIt)
{
    fixture_library();
    // Unlike popup_on this lets the view open the menu for real. The call has to return with the
    // menu still open, since its visibility is read right after; the menu is then hidden for the
    // next click.
    const auto right_click = [&](const QString &guid) {
        const QPoint at = guid.isEmpty() ? QPoint(130, 650) : card_center(guid);
        QTest::mousePress(view, Qt::RightButton, {}, at);
        QTest::mouseRelease(view, Qt::RightButton, {}, at);
        view->real_popup(view->mapToGlobal(at));
        const bool open = menu->isVisible();
        menu->hide();
        return open;
    };
    // The emptied Trash: its empty space has no item, so no menu opens.
    exec("DELETE FROM sheets WHERE folder = '1'");
    show_node("1");
    EXPECT_FALSE(right_click(QString()));
    // The first popup left every item hidden. This one has to bring them back before it decides
    // whether there is anything to open.
    show_node("F");
    EXPECT_TRUE(right_click("a"));
    EXPECT_TRUE(item("menu_sheet_trash")->isVisible());
}

// A local sheet has no favourite, pin, tags, history or trash item, but one that shows its file.
// With two files chosen only export, publishing and statistics remain, and merge is not offered
// either.
TEST_F(SheetsMenu, LocalSheetsOfferTheirFileItemsAlone)
{
    fixture_library();
    show_node("ext:" + m_local_root);
    // Makes sure the file is listed first, so that a missing row is not taken for a wrong menu.
    ASSERT_TRUE(view->row(local_sheet("one.md")));
    EXPECT_EQ(popup_on(local_sheet("one.md")),
              Names({"menu_sheets_export",
                     "menu_sheet_publishing",
                     "menu_sheet_statistics",
                     "menu_sheet_format",
                     "menu_sheet_sheet_info",
                     "menu_sheet_duplicate",
                     "menu_sheet_showinexplorer"}));
    select({local_sheet("one.md"), local_sheet("two.md")});
    EXPECT_EQ(popup_on(local_sheet("two.md")),
              Names({"menu_sheets_export", "menu_sheet_publishing", "menu_sheet_statistics"}));
}

// The menu keeps its own set of sheets, apart from the selection, from the right click until the
// chosen item has done its work. The steps build on each other: a and b stay selected all through,
// and d and c are clicked beside them.
TEST_F(SheetsMenu, ClicksActOnTheRightClickedRowEvenAfterTheMenuClosed)
{
    fixture_library();
    show_node("F");
    select({"a", "b"});
    popup_on("d");
    EXPECT_EQ(view->tag_menu_sheet_guids(), TkqStringArray{"d"});
    EXPECT_TRUE(view->is_applied("d"));
    // Qt hides the menu before the chosen item reports.
    emit menu->aboutToHide();
    item("menu_sheet_fav")->trigger();
    EXPECT_EQ(fav_of("d"), "1");
    // The sheet next to d was not a favourite before and has to stay so.
    EXPECT_EQ(fav_of("c"), "0");
    EXPECT_EQ(view->selected_in_order(), TkqStringArray({"a", "b"})) << "the selection stays";

    // A tag of the Tags submenu goes to the menu's sheets.
    popup_on("d");
    QAction *home = nullptr;
    // The tag is found by the guid in its status tip, so its caption does not matter.
    for (QAction *tag : view->tags_menu()->actions()) {
        if (tag->statusTip().contains("tag-guid=t2"))
            home = tag;
    }
    ASSERT_TRUE(home);
    emit menu->aboutToHide();
    home->trigger();
    // d started without tags, so exactly one row is expected.
    EXPECT_EQ(column("SELECT tag_guid FROM sheet_tags WHERE sheet_guid = 'd'"), TkqStringArray{"t2"});

    // A right click on a selected row takes the whole selection.
    popup_on("b");
    emit menu->aboutToHide();
    item("menu_sheet_unfav")->trigger();
    EXPECT_EQ(fav_of("a"), "0");
    EXPECT_EQ(fav_of("b"), "0");

    popup_on("c");
    emit menu->aboutToHide();
    item("menu_sheet_trash")->trigger();
    // The move to the Trash is given time to finish before the database is read.
    ASSERT_TRUE(settle());
    EXPECT_EQ(scalar("SELECT folder FROM sheets WHERE guid = 'c'"), "1");
    // d was the menu's sheet in the earlier popups. It stays in its folder, so no sheet of an old
    // popup is carried over.
    EXPECT_EQ(scalar("SELECT folder FROM sheets WHERE guid = 'd'"), "F");
}

TEST_F(SheetsMenu, NewSheetOnEmptySpaceMakesASheetInTheOpenFolder)
{
    fixture_library();
    show_node("F");
    EXPECT_EQ(popup_on(""), Names({"menu_sheet_newsheet"}));
    emit menu->aboutToHide();
    item("menu_sheet_newsheet")->trigger();
    ASSERT_TRUE(settle());
    // The four sheets a, b, c and d and the new one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sheets WHERE folder = 'F'"), "5");
}

// The click can only reach d if the menu remembers its sheet in a way that survives the reload;
// falling back on the selection would change a instead.
TEST_F(SheetsMenu, AListReloadedWhileTheMenuIsOpenKeepsTheMenusSheet)
{
    // A sync can reload the list between the right click and the choice.
    fixture_library();
    show_node("F");
    select({"a"});
    popup_on("d");
    view->reload_sheets(QString(), false, false, false, false);
    run_queued_calls();
    emit menu->aboutToHide();
    item("menu_sheet_fav")->trigger();
    EXPECT_EQ(fav_of("d"), "1");
    EXPECT_EQ(fav_of("c"), "0");
}

// Binding the same menu twice must leave it as binding it once did: the same 33 entries, and a
// click that works as before.
TEST_F(SheetsMenu, BindingCaptionsTheItemsAndRebindingReplacesOnlyTheListsOwn)
{
    fixture_library();
    EXPECT_EQ(menu->actions().size(), 33);
    EXPECT_EQ(menu->actions().at(5)->objectName(), "menu_sheet_tags");
    EXPECT_EQ(menu->actions().at(8)->objectName(), "menu_sheets_export");
    EXPECT_EQ(item("menu_sheet_earse")->text(), "Erase...");
    EXPECT_EQ(item("menu_sheet_showinexplorer")->text(), "Show in File Manager");
    EXPECT_EQ(item("menu_sheet_fav")->property("imageIndex").toInt(), -102);
    view->set_sheets_menu(menu);
    EXPECT_EQ(menu->actions().size(), 33);
    // One handler per click after rebinding.
    show_node("F");
    popup_on("d");
    emit menu->aboutToHide();
    item("menu_sheet_pin")->trigger();
    EXPECT_EQ(scalar("SELECT pin FROM sheets WHERE guid = 'd'"), "1");

    // A menu laid out otherwise is refused.
    QMenu other;
    other.addAction("one");
    // The string spells the layout from top to bottom: "i" is an item, "-" a separator and
    // "m(...)" a submenu with its own entries. The check below takes a newly built menu, because
    // the bound one has more entries.
    EXPECT_FALSE(context_menu_layout_matches(&other, "iiii-m(iiiii-i)i-i-i-ii-i-i-ii-i-iiii-i"));
    EXPECT_TRUE(context_menu_layout_matches(build_main_menu(kMainMenuSheets, &host),
                                            "iiii-m(iiiii-i)i-i-i-ii-i-i-ii-i-iiii-i"));
}

// The reveal and search cases the fixture does not reach.
TEST(SheetsMenuRules, MixedViewsAndTheSearch)
{
    // Asks the rules directly, with facts filled in by hand and no view or library. Reveal is
    // offered for a trashed sheet in the search and in a tag, but not in a plain folder.
    TkqSheetMenuFacts trashed;
    trashed.count = 1;
    trashed.first_trashed = true;
    trashed.cur = "search";
    EXPECT_EQ(sheet_menu_state(trashed).visible,
              Names({"menu_sheet_putback", "menu_sheet_earse", "menu_sheet_reveal"}));
    trashed.cur = "tag:t1";
    EXPECT_TRUE(sheet_menu_state(trashed).visible.contains("menu_sheet_reveal"));
    trashed.cur = "F";
    EXPECT_FALSE(sheet_menu_state(trashed).visible.contains("menu_sheet_reveal"));

    // The count is left untouched, which stands for a click on empty space. A tag can take a new
    // sheet; the search and an empty node, which means several nodes, cannot.
    TkqSheetMenuFacts empty;
    empty.cur = "search";
    EXPECT_TRUE(sheet_menu_state(empty).visible.isEmpty());
    empty.cur = "tag:t1";
    EXPECT_EQ(sheet_menu_state(empty).visible, Names({"menu_sheet_newsheet"}));
    empty.cur.clear();
    EXPECT_TRUE(sheet_menu_state(empty).visible.isEmpty()) << "several nodes shown";

    // The same two pinned sheets offer unpin in the favourites but not in the search, so the node
    // decides as well as the sheets.
    TkqSheetMenuFacts pinned;
    pinned.count = 2;
    pinned.all_pinned = true;
    pinned.cur = "search";
    EXPECT_FALSE(sheet_menu_state(pinned).visible.contains("menu_sheet_unpin"));
    pinned.cur = "fav";
    EXPECT_TRUE(sheet_menu_state(pinned).visible.contains("menu_sheet_unpin"));
}

// Checks nothing itself but saves pictures. The tags are spread so that d has both and a only t2,
// which gives the submenu a tag on all chosen sheets and one on some of them.
TEST_F(SheetsMenu, Screenshot)
{
    fixture_library();
    add_relation("d", "t1", 0);
    add_relation("d", "t2", 0);
    add_relation("a", "t2", 0);
    show_node("F");
    select({"a", "d"});
    popup_on("d");
    save_menu_screenshots(view, menu, view->tags_menu(), "sheets_menu");
}

} // namespace sheets_menu_test
