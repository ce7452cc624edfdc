// The folder tree's context menu over a real keyed library: the items each
// popup shows, the captions and ticks, and clicks acting on the
// right-clicked targets.

#include "library_views/tests/groups_commands_fixture.h"

#include "core/lang_res.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/tags.h"
#include "testing/menu_items.h"
#include "ui/main_menu_tables.h"
#include "ui/menus.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace groups_menu_test {

using Names = QSet<QString>;

// A signed-in user whose hash starts empty, meaning no folder password; a test assigns one to see
// the other lock caption.
class PasswordUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString lock_password_md5() const override { return hash; }
    QString hash;
};

// Runs the groups menu without opening it on screen. The view only records its popups, so
// popup_on() sends the menu's aboutToShow itself, and tests send aboutToHide where closing
// matters.
class GroupsMenu : public GroupsCommandsTest
{
protected:
    void SetUp() override
    {
        GroupsCommandsTest::SetUp();
        set_user_mgr(&user);
        // Makes the Favorites row appear, which one of the popup cases clicks.
        option().set_show_fav(true);
        // The base SetUp() has to come first, as it creates the view; the menu is then built and
        // initialised before the view is given it.
        menu = build_main_menu(kMainMenuGroups, &host);
        menu_utils().init_menu(menu);
        view->set_groups_menu(menu);
    }
    void TearDown() override
    {
        // Restores the default language even when a test stops halfway, so a changed one cannot
        // reach the next test.
        set_language_reader(nullptr);
        lang_res().apply_lang();
        set_user_mgr(nullptr);
        GroupsCommandsTest::TearDown();
    }

    // The standard folders, the guide, the locked folder L, the trashed
    // folder T, tags t1 and t2, and a local folder with a sub-folder.
    void fixture_library()
    {
        standard_library();
        add_folder("2", "", 0, 9, "Guide");
        add_folder("L", "", 0, 4, "Locked");
        add_folder("T", "1", 0, 5, "Old");
        exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
        // The Trash has to be open for its child T to have a row that can be clicked.
        exec("UPDATE groups SET expanded = 1 WHERE guid = '1'");
        add_tag_row("t1", "Work", 0, 1);
        add_tag_row("t2", "Home", 0, 2, 0, 0, "#34C759");
        m_local_root = folder("local");
        m_local_sub = folder("local/sub");
        external_folders().add_folder(m_local_root);
        ASSERT_TRUE(settle_folders());
        tags().reload(false, false);
        build();
        view->reload_external_folders();
        // Tall enough for all the rows at once, so that no click needs scrolling first.
        view->setGeometry(0, 0, kTreeWidth, 1400);
    }

    // Every row on screen: Tags and the Trash open (again after a rebuild).
    void show_every_row()
    {
        // A key without a row is skipped, so this also works in a tree that lacks Tags.
        for (const char *key : {"tags_root", "1"}) {
            if (PTkqGroupsViewGroup r = view->row(QString::fromLatin1(key)))
                r->expanded = true;
        }
        paint();
    }

    // A right click on the row (below the last row for an empty key), then
    // the popup; the named items it shows.
    Names popup_on(const QString &key)
    {
        show_every_row();
        QPoint at;
        if (key.isEmpty()) {
            // Finds the lowest painted edge and clicks 6 pixels below it: with the last row ending
            // at 400, the click lands at y 406, on no row.
            int bottom = 0;
            for (PTkqGroupsViewGroup r : view->rows()) {
                if (r->rect_valid)
                    bottom = std::max(bottom, r->rect.bottom());
            }
            at = QPoint(60, bottom + 6);
        } else {
            at = title_point(key);
        }
        // title_point() gives (-1, -1) for a row that is missing or not painted, which this
        // catches and names by its key.
        EXPECT_GE(at.y(), 0) << key.toStdString();
        click(at, {}, Qt::RightButton);
        // The recorded popup never shows the menu, so the signal is sent by hand to have the items
        // set up for the clicked row.
        emit menu->aboutToShow();
        return shown_menu_items(menu);
    }

    QAction *item(const QString &name) const { return find_menu_item(menu, name); }

    PasswordUser user;
    QMenu *menu = nullptr;
    QString m_local_root;
    QString m_local_sub;
};

TEST_F(GroupsMenu, EachPopupShowsTheItemsOfItsTargets)
{
    fixture_library();
    // The items of a plain unlocked folder, when it is the only target.
    const Names ordinary{"menu_groups_newsiblinggroup",
                         "menu_groups_newsubgroup",
                         "menu_groups_editgroup",
                         "menu_groups_sort",
                         "menu_groups_trash",
                         "menu_group_connect",
                         "menu_groups_overview",
                         "menu_groups_export",
                         "menu_groups_lock"};
    // selection is made before the right click on clicked; an empty clicked means the space below
    // the rows. targets lists, in sorted order, the keys the menu should act on.
    struct Case {
        const char *name;
        QStringList selection;
        QString clicked;
        Names shown;
        QStringList targets;
    };
    const QList<Case> cases = {
        {"Tavlo", {}, "tavlo", {}, {"tavlo"}},
        {"Trash", {}, "1", {"menu_groups_empty"}, {"1"}},
        {"a trashed folder", {}, "T", {"menu_groups_putback", "menu_groups_erase"}, {"T"}},
        {"Inbox",
         {},
         "0",
         {"menu_groups_sort", "menu_groups_overview", "menu_groups_export", "menu_group_connect"},
         {"0"}},
        {"Favorites", {}, "fav", {"menu_groups_hide"}, {"fav"}},
        {"Tags", {}, "tags_root", {"menu_group_tag_manage"}, {"tags_root"}},
        {"one tag",
         {},
         "tag:t1",
         {"menu_group_tag_rename", "menu_group_tag_recolor", "menu_group_tag_delete", "menu_group_tag_manage"},
         {"tag:t1"}},
        {"two tags", {"tag:t1", "tag:t2"}, "tag:t2", {"menu_group_tag_delete"}, {"tag:t1", "tag:t2"}},
        {"an unselected folder while others are selected", {"B", "C"}, "A", ordinary, {"A"}},
        {"two folders",
         {"A", "C"},
         "C",
         {"menu_groups_trash", "menu_groups_overview", "menu_groups_export", "menu_groups_lock"},
         {"A", "C"}},
        {"a locked folder", {}, "L", {"menu_groups_unlock", "menu_group_connect"}, {"L"}},
        {"a local root",
         {},
         "ext:" + m_local_root,
         {"menu_groups_newsubgroup",
          "menu_groups_sort",
          "menu_groups_show_in_explorer",
          "menu_groups_remove_external_folder"},
         {"ext:" + m_local_root}},
        {"a local sub-folder",
         {},
         "ext:" + m_local_sub,
         {"menu_groups_newsubgroup", "menu_groups_editgroup", "menu_groups_sort", "menu_groups_show_in_explorer"},
         {"ext:" + m_local_sub}},
        {"empty space", {"A"}, "", {"menu_groups_newgroup", "menu_groups_addexternal"}, {}},
    };
    // A right click inside the selection targets all of it: tag:t2 with both tags selected gives
    // both. One outside targets only its own row: A, with B and C selected, gives just A. Empty
    // space gives no target even while A is selected.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selection);
        const Names shown = popup_on(c.clicked);
        EXPECT_EQ(shown, c.shown) << QStringList(shown.values()).join(' ').toStdString();
        TkqStringArray targets = view->tag_menu_group_guids();
        // Sorted because the order of the targets is not part of what is checked.
        std::sort(targets.begin(), targets.end());
        EXPECT_EQ(targets, c.targets);
        // On from the moment the menu opens until it is about to hide.
        EXPECT_TRUE(view->draw_apply());
        emit menu->aboutToHide();
        EXPECT_FALSE(view->draw_apply());
    }
}

TEST_F(GroupsMenu, ARightClickAfterAMenuThatShowedNothingStillOpensIt)
{
    fixture_library();
    show_every_row();
    // The click runs the press handling but only records the popup, so real_popup() then runs the
    // program's own one. Visibility is read before hiding, which also readies the menu for the
    // next click.
    const auto right_click = [&](const QString &key) {
        const QPoint at = title_point(key);
        click(at, {}, Qt::RightButton);
        view->real_popup(view->mapToGlobal(at));
        const bool open = menu->isVisible();
        menu->hide();
        return open;
    };
    // Tavlo has no item of the menu: no menu opens, and the next row's does.
    EXPECT_FALSE(right_click("tavlo"));
    // The Trash is tried straight after the refused popup, so anything left over from that attempt
    // would show up here.
    EXPECT_TRUE(right_click("1"));
    EXPECT_TRUE(item("menu_groups_empty")->isVisible());
}
TEST_F(GroupsMenu, SortTicksCaptionsAndTheLockCaption)
{
    fixture_library();
    exec("UPDATE groups SET sort_type = 1 WHERE guid = 'A'");
    QMenu *sort = item("menu_groups_sort")->menu();
    ASSERT_TRUE(sort);
    popup_on("A");
    QStringList ticks;
    // The ticks are read as a row of digits: sort_type 1 gives "0", "1", "0", "0", so the tick
    // sits at the position of the stored value.
    for (QAction *radio : sort->actions())
        ticks << QString::number(radio->isChecked());
    EXPECT_EQ(ticks, QStringList({"0", "1", "0", "0"}));
    EXPECT_EQ(sort->actions().at(0)->text(), "Manually");
    EXPECT_EQ(item("menu_groups_lock")->text(), "Lock...") << "no folder password yet";

    // No password is compared here; it is enough that a hash is present for the caption to lose
    // its dots.
    user.hash = "0123456789abcdef0123456789abcdef";
    popup_on("ext:" + m_local_root);
    // The same submenu serves both kinds of folder, so its first caption is set anew for each
    // popup. The lock caption follows too, although a local root does not show that item.
    EXPECT_EQ(sort->actions().at(0)->text(), "By Default");
    EXPECT_TRUE(sort->actions().at(0)->isChecked());
    EXPECT_EQ(item("menu_groups_lock")->text(), "Lock");
    EXPECT_EQ(item("menu_groups_show_in_explorer")->text(), "Show in File Manager");

    // The normal items end before the tag items, which follow the language.
    EXPECT_EQ(view->normal_menu_count(), 25);
    // With 25 normal items, five actions remain for the tag part at the end.
    EXPECT_EQ(menu->actions().size(), 30);
    EXPECT_EQ(menu->actions().at(11)->objectName(), "menu_group_connect");
    EXPECT_EQ(item("menu_group_tag_rename")->text(), "Rename Tag...");
    // The order counts: the reader is replaced, apply_lang() takes up the new language, and only
    // then can lang_changed() give the view's own items their new captions.
    set_language_reader([] { return QStringLiteral("zh_cn"); });
    lang_res().apply_lang();
    view->lang_changed();
    EXPECT_EQ(item("menu_group_tag_rename")->text(), QString::fromUtf8("\u91CD\u547D\u540D\u6807\u7B7E..."));
    set_language_reader(nullptr);
    lang_res().apply_lang();
    view->lang_changed();
    EXPECT_EQ(item("menu_group_tag_rename")->text(), "Rename Tag...");
    ASSERT_TRUE(settle());
}

TEST_F(GroupsMenu, ClicksActOnTheRightClickedFolderAfterTheMenuClosed)
{
    fixture_library();
    // A stays selected while C is right-clicked, so a command that wrongly used the selection
    // would change A.
    select({"A"});
    popup_on("C");
    // Qt hides the menu before the chosen item reports.
    emit menu->aboutToHide();
    // The targets must outlive the hiding of the menu, since the item reports only afterwards.
    item("menu_groups_sortcreation")->trigger();
    EXPECT_EQ(db_value("SELECT sort_type FROM groups WHERE guid = 'C'"), "3");
    EXPECT_EQ(db_value("SELECT sort_type FROM groups WHERE guid = 'A'"), "0");

    popup_on("C");
    emit menu->aboutToHide();
    item("menu_groups_trash")->trigger();
    finish();
    EXPECT_EQ(parent_of("C"), "1");
    EXPECT_EQ(parent_of("A"), "");

    popup_on("T");
    emit menu->aboutToHide();
    item("menu_groups_putback")->trigger();
    finish();
    // Only leaving the Trash is required; where T ends up is left open.
    EXPECT_NE(parent_of("T"), "1");

    // Rebinding keeps one AI-app item and one set of tag items.
    view->set_groups_menu(menu);
    // The same total as after the first binding, so nothing was added twice.
    EXPECT_EQ(menu->actions().size(), 30);
    popup_on("B");
    emit menu->aboutToHide();
    item("menu_groups_sorttitle")->trigger();
    EXPECT_EQ(db_value("SELECT sort_type FROM groups WHERE guid = 'B'"), "1");
}

// Has no checks of its own beyond those in the helpers; it saves pictures of the tree, the menu
// and its sort submenu.
TEST_F(GroupsMenu, Screenshot)
{
    fixture_library();
    // Gives the sort submenu a tick other than the first one in the picture.
    exec("UPDATE groups SET sort_type = 2 WHERE guid = 'B'");
    view->setGeometry(0, 0, kTreeWidth, 700);
    select({"A"});
    popup_on("B");
    save_menu_screenshots(view, menu, item("menu_groups_sort")->menu(), "groups_menu");
}

} // namespace groups_menu_test
