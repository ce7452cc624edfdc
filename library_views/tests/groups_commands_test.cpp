/*
 * Runs the folder tree's commands against a real library and checks what they leave behind in the
 * database, the tree's rows and selection, the message boxes and the sync requests. A test usually
 * fills the library, calls build(), selects targets by key and calls the command, then finish() so
 * that queued work and the rebuild are done before it looks. Dialogs are replaced by callbacks
 * that record what they were offered and give a prepared answer. Most commands take a bool that
 * says whether the target is the right-clicked row or the selection.
 */
#include "library_views/tests/groups_commands_fixture.h"

#include "core/options.h"
#include "export/export_dialogs.h"
#include "library/tags.h"
#include "library_views/groups_commands.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

namespace groups_commands_test {

class GroupsCommands : public GroupsCommandsTest
{
protected:
    // The standard library plus a folder in the Trash, a locked folder and
    // a tag; the tag's guid.
    QString trash_lock_and_tag()
    {
        // The folders below are added to this base, and build() must come after them for the tree
        // to show them.
        standard_library();
        add_folder("T", "1", 0, 1, "Trashed");
        add_folder("L", "", 0, 9, "Locked");
        exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
        return tags().new_tag("Red", "#FF0000");
    }
};

TEST_F(GroupsCommands, NewSubfolderGoesToTheTopUnlessTheParentCanHoldIt)
{
    const QString tag = trash_lock_and_tag();
    build();
    // None of these can hold a new folder: system rows, a trashed folder, a tag and a locked
    // folder. The command still makes one, but at the top level, where parent_folder is empty.
    const QStringList parents{"0", "tavlo", "2", "T", "tag:" + tag, "L"};
    for (const QString &parent : parents) {
        SCOPED_TRACE(parent.toStdString());
        const TkqStringArray before = column("SELECT guid FROM groups");
        select({parent});
        view->new_sub_group(false);
        finish();
        // The new guid is not known beforehand, so it is found as the one row that was not there
        // before the command.
        const TkqStringArray after = column("SELECT guid FROM groups WHERE guid NOT IN ('" + before.join("','") + "')");
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(parent_of(after.first()), "");
        // Closes the editor the command opened, so the next round starts without one.
        edit_group_form().close_edit(true);
    }

    // Under a folder: a child, the parent expanded, the editor open on it.
    scheduler.clear();
    select({"A"});
    view->new_sub_group(false);
    finish();
    const TkqStringArray made = column("SELECT guid FROM groups WHERE parent_folder = 'A'");
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(db_value("SELECT title FROM groups WHERE guid = ?", made), "New Folder");
    EXPECT_EQ(db_value("SELECT expanded FROM groups WHERE guid = 'A'"), "1");
    ASSERT_TRUE(view->editing_group());
    EXPECT_EQ(view->editing_group()->guid, made.first());
    EXPECT_EQ(edit_group_form().group_guid(), made.first());
    EXPECT_EQ(edit_group_form().edt_name()->text(), "New Folder");
    // The scheduler was cleared after the loop, so this is the one request made by this command.
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 1);

    // The editor's answer names it.
    view->group_edited(made.first(), "Drafts", edit_group_form().icon_name());
    EXPECT_EQ(db_value("SELECT title FROM groups WHERE guid = ?", made), "Drafts");
    EXPECT_EQ(view->row(made.first())->title, "Drafts");
    EXPECT_FALSE(view->editing_group());
}

TEST_F(GroupsCommands, ANewIconAloneStillMarksTheFolderForSync)
{
    standard_library();
    build();
    // Title and icon are both unchanged, so nothing is marked for sync.
    view->group_edited("A", "Alpha", "icon-01");
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 0);
    // An empty title rejects the whole edit: the new icon that came with it is not stored either.
    view->group_edited("A", "", "icon-09");
    EXPECT_EQ(db_value("SELECT icon FROM groups WHERE guid = 'A'"), "icon-01");

    view->group_edited("A", "Alpha", "icon-09");
    EXPECT_EQ(db_value("SELECT title || '|' || icon || '|' || need_sync FROM groups WHERE guid = 'A'"),
              "Alpha|icon-09|1");
    EXPECT_EQ(view->row("A")->image_index, images().get_group_image_idx(TkqGroup::icon_name("icon-09")));
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 1);
}

TEST_F(GroupsCommands, TheSelectionAfterMovingToTheTrash)
{
    // The cases share one library and their moves last, so a folder trashed in one case cannot be
    // the target of a later one. B is left in place for the cancel check at the end.
    struct Case {
        const char *target;
        bool right_click;
        const char *selected_after;
    } cases[] = {
        {"C", true, "B"},    // the last root folder: the one before it
        {"B1a", true, "B1"}, // an only child: its parent
        {"A", false, "0"},   // from the main menu: the Inbox
    };
    standard_library();
    exec("UPDATE groups SET expanded = 1 WHERE guid = 'B1'");
    build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        select({c.target});
        // The menu's target is kept apart from the selection. Null stands for a command from the
        // main menu, which acts on the selected folder.
        TkqGroupsViewTestAccess::right_click(*view) = c.right_click ? view->row(c.target) : nullptr;
        boxes.clear();
        view->trash_groups(c.right_click);
        finish();
        EXPECT_EQ(boxes, QStringList{lang_res().get("delete_warning")});
        EXPECT_EQ(parent_of(c.target), "1");
        EXPECT_EQ(view->selected_in_order(), TkqStringArray{c.selected_after});
    }

    // Cancel moves nothing.
    box_answer = MR_CANCEL;
    select({"B"});
    view->trash_groups(false);
    finish();
    EXPECT_EQ(parent_of("B"), "");
}

// A sync rebuilds the tree while the folder's context menu is open: its
// Move to Trash still acts on that folder.
TEST_F(GroupsCommands, AMenuCommandActsOnItsFolderAfterARebuild)
{
    standard_library();
    build();
    select({"A"});
    // The selection is A and the menu's folder is C, so the checks at the end tell which of the
    // two the command used. The row is looked up before the rebuild, as it is when a menu is
    // already open.
    TkqGroupsViewTestAccess::right_click(*view) = view->row("C");
    rebuild();
    view->trash_groups(true);
    finish();
    EXPECT_EQ(parent_of("C"), "1");
    EXPECT_EQ(parent_of("A"), "");
}

TEST_F(GroupsCommands, SortStoresTheOrderOnlyWhereItMeansOne)
{
    standard_library();
    add_folder("T", "1", 0, 1, "Trashed");
    build();
    view->sort_group(view->row("A"), 2);
    EXPECT_EQ(db_value("SELECT sort_type || '|' || need_sync FROM groups WHERE guid = 'A'"), "2|1");
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 1);
    // A folder in the Trash and the "all" row take no stored order: the value stays 0 and the
    // request count stays at the 1 from sorting A.
    view->sort_group(view->row("T"), 1);
    view->sort_group(view->row("all"), 1);
    EXPECT_EQ(db_value("SELECT sort_type FROM groups WHERE guid = 'T'"), "0");
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 1);
}

TEST_F(GroupsCommands, PutBackUnderATrashedParentGoesToTheTop)
{
    standard_library();
    add_folder("P", "1", 0, 5, "Trashed parent");
    add_folder("Q", "1", 0, 6, "Child of P");
    add_folder("R", "1", 0, 7, "Came from Alpha");
    // Q remembers a parent that is itself in the Trash, R one that is still in the tree. Putting Q
    // back under P would leave it in the Trash, so it goes to the top instead, and P stays where
    // it is.
    exec("UPDATE groups SET original_parent = 'P' WHERE guid = 'Q'");
    exec("UPDATE groups SET original_parent = 'A' WHERE guid = 'R'");
    build();
    select({"Q", "R"});
    view->put_back_groups(false);
    finish();
    EXPECT_EQ(parent_of("Q"), "");
    EXPECT_EQ(parent_of("R"), "A");
    EXPECT_EQ(parent_of("P"), "1");
    TkqStringArray selected = view->selected_in_order();
    // Sorted because the test fixes which folders are selected, not their order.
    selected.sort();
    EXPECT_EQ(selected, TkqStringArray({"Q", "R"}));
}

TEST_F(GroupsCommands, EraseActsOnlyWhenEveryTargetIsInTheTrash)
{
    standard_library();
    add_folder("T", "1", 0, 1, "Trashed");
    build();
    // One target outside the Trash stops the command for both, before the user is even asked.
    select({"T", "A"});
    view->erase_groups(false);
    finish();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(column("SELECT guid FROM groups WHERE guid IN ('T', 'A') ORDER BY guid"), TkqStringArray({"A", "T"}));

    select({"T"});
    view->erase_groups(false);
    finish();
    EXPECT_EQ(boxes, QStringList{lang_res().get("erase_warning")});
    EXPECT_FALSE(groups().get_group_by_guid("T"));
    // The folder must be gone from the tree as well as from the library.
    EXPECT_FALSE(view->row("T"));
    EXPECT_TRUE(groups().get_group_by_guid("A"));
}

TEST_F(GroupsCommands, EmptyingTheTrashAsksTheCloudToEmptyItsOwn)
{
    standard_library();
    add_folder("T", "1", 0, 1, "Trashed");
    // One sheet lies inside a trashed folder and one directly in the Trash; emptying has to reach
    // both.
    put_sheet("t1", "T", 1, "# In a trashed folder");
    put_sheet("t2", "1", 1, "# Loose in the Trash");
    build();
    select({"1"});
    scheduler.clear();
    view->empty_trash(false);
    finish();
    EXPECT_EQ(boxes, QStringList{lang_res().get("empty_trash_warning")});
    // Erased here, kept until the cloud has emptied its Trash too.
    EXPECT_EQ(column("SELECT guid || ':' || need_sync FROM sheets WHERE guid IN ('t1', 't2') ORDER BY guid"),
              TkqStringArray({"t1:-2", "t2:-2"}));
    EXPECT_EQ(scheduler.count("set_need_sync_empty_trash"), 1);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"1"});

    // Cancelled: nothing is asked of the cloud.
    box_answer = MR_CANCEL;
    // Drops the request from the confirmed run, which would otherwise make the count below 1.
    scheduler.clear();
    view->empty_trash(false);
    finish();
    EXPECT_EQ(scheduler.count("set_need_sync_empty_trash"), 0);
}

TEST_F(GroupsCommands, OverviewLeavesOutLockedSubtrees)
{
    standard_library();
    // A: s1, s2; A2 below A: one sheet; Z below A is locked and holds B, whose
    // guid sorts before Z's.
    add_folder("A2", "A", 0, 1, "Alpha two");
    add_folder("Z", "A", 0, 2, "Locked");
    // Bz is not locked itself; it is hidden by the lock on Z above it. Code that goes through
    // folders in guid order meets Bz before it has seen that lock.
    add_folder("Bz", "Z", 0, 1, "Inside locked");
    exec("UPDATE groups SET locked = 1 WHERE guid = 'Z'");
    put_sheet("s3", "A2", 1, "three words here");
    put_sheet("s4", "Z", 1, "hidden");
    put_sheet("s5", "Bz", 1, "hidden too");
    build();
    // The plain counts cover A alone, its sheets s1 and s2. The all_ counts add the subfolders: s3
    // in A2 makes 3, while s4 and s5 stay out because of the lock.
    const TkqFolderOverviewCounts a = count_folder_overview({"A"});
    EXPECT_EQ(a.sheets, 2u);
    EXPECT_TRUE(a.has_subfolders);
    EXPECT_EQ(a.all_sheets, 3u);
    EXPECT_GT(a.all_words, a.words);

    // Naming the locked folder as the target does not open it: its own sheet s4 is not counted
    // either.
    const TkqFolderOverviewCounts locked = count_folder_overview({"Z"});
    EXPECT_EQ(locked.sheets, 0u);
    EXPECT_EQ(locked.all_sheets, 0u);

    const TkqFolderOverviewCounts leaf = count_folder_overview({"C"});
    EXPECT_FALSE(leaf.has_subfolders);
    EXPECT_EQ(leaf.all_words, 0u);

    // The dialog gets the counts; a locked target has no overview.
    QList<uint32_t> shown;
    // Keeps the first and fourth arguments, the sheets in the folder itself and those including
    // subfolders.
    groups_view_dialogs().folder_overview =
        [&shown](uint32_t s, uint32_t, uint32_t, uint32_t all, uint32_t, uint32_t, bool, QWidget *) {
            shown = {s, all};
        };
    select({"A"});
    view->group_overview(false);
    EXPECT_EQ(shown, QList<uint32_t>({2, 3}));
    select({"Z"});
    EXPECT_FALSE(view->can_folder_overview(false));
    select({"1"});
    EXPECT_FALSE(view->can_folder_overview(false));
}

TEST_F(GroupsCommands, ExportTakesThePickersBoxesAndRefusesSystemFolders)
{
    standard_library();
    build();
    // Both options start as the opposite of what the picker will answer, so the checks below can
    // see that the answer was stored.
    option().set_export_groups_with_subgroups(false);
    option().set_export_multiple_to_single(true);
    QTemporaryDir target;
    TkqFolderExportPick seen;
    QString answer_folder = target.path();
    groups_view_dialogs().export_folder = [&](TkqFolderExportPick &pick, QWidget *) {
        // Copied before the fields are changed, so seen holds what the picker was offered, not
        // what it answered.
        seen = pick;
        pick.folder = answer_folder;
        pick.subfolders = true;
        pick.single = false;
        return true;
    };
    // B has sub-folders: both boxes for "nivra"; B1 inside B is dropped.
    select({"B", "B1"});
    view->group_export("nivra", false);
    EXPECT_TRUE(seen.show_single);
    EXPECT_TRUE(seen.single);
    EXPECT_TRUE(seen.show_subfolders);
    EXPECT_FALSE(seen.subfolders);
    EXPECT_TRUE(option().export_groups_with_subgroups());
    EXPECT_FALSE(option().export_multiple_to_single());
    // A single export although two folders were selected: B1 is covered by exporting B with its
    // subfolders. The folder is passed on with a slash at its end.
    EXPECT_EQ(pane.exports, QStringList{"B|sub|" + target.path() + "/|nivra"});

    // A leaf and "md": no boxes; the picker starts where the last ended.
    select({"C"});
    view->group_export("md", false);
    EXPECT_FALSE(seen.show_single);
    EXPECT_FALSE(seen.show_subfolders);
    EXPECT_EQ(seen.start_folder, target.path() + "/");

    // A system folder: refused, nothing exported.
    pane.exports.clear();
    // The picker callback holds this variable by reference, so its next answer is the new folder.
    answer_folder = "/usr/share";
    view->group_export("md", false);
    EXPECT_TRUE(pane.exports.isEmpty());
    EXPECT_EQ(boxes.last(), lang_res().get("cannot_save"));

    // The owner refusing the sheet change stops it before the picker.
    pane.allow_change = false;
    // Emptied so that a blank start folder afterwards proves the picker was not opened.
    seen = {};
    view->group_export("md", false);
    EXPECT_TRUE(seen.start_folder.isEmpty());
}

TEST_F(GroupsCommands, PictureExportGoesToTheRegisteredWindow)
{
    standard_library();
    build();
    TkqStringArray given;
    register_groups_image_export_opener([&given](const TkqStringArray &guids, QWidget *) {
        given = guids;
        return true;
    });
    select({"A"});
    view->group_export("jpg", false);
    // The opener refers to a local of this test, so it is unregistered before that local goes
    // away. The checks come afterwards and cannot skip this.
    register_groups_image_export_opener({});
    EXPECT_EQ(given, TkqStringArray{"A"});
    EXPECT_EQ(boxes, QStringList{lang_res().get("export_done")});
}

TEST(GroupsExportPicker, TheBoxesJoinTheDialogAndReportTheirStates)
{
    TkqFolderExportPick pick;
    pick.start_folder = QDir::tempPath();
    pick.show_subfolders = true;
    pick.subfolders = true;
    pick.show_single = true;
    TkqFolderExportPicker picker(nullptr, pick);
    // Widgets can be added to Qt's own file dialog but not to the platform's native one, so the
    // boxes depend on this option.
    EXPECT_TRUE(picker.testOption(QFileDialog::DontUseNativeDialog));
    picker.resize(640, 420);
    const QString folder = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(picker.grab().save(folder + "/folder_export_picker.png"));
    ASSERT_TRUE(picker.single_box());
    EXPECT_FALSE(picker.single_box()->isChecked());
    ASSERT_TRUE(picker.subfolders_box());
    EXPECT_EQ(picker.findChild<QCheckBox *>(TkqFolderExportPicker::kSubfoldersBoxName), picker.subfolders_box());
    EXPECT_TRUE(picker.subfolders_box()->isChecked());
    picker.subfolders_box()->setChecked(false);
    // Copies the boxes' states back into the pick, which still says true for subfolders from
    // before the box was cleared.
    picker.take_choice(pick);
    EXPECT_FALSE(pick.subfolders);
}

TEST_F(GroupsCommands, TagRowsAreRenamedRecolouredAndDeleted)
{
    standard_library();
    const QString red = tags().new_tag("Red", "#FF0000");
    const QString blue = tags().new_tag("Blue", "#0000FF");
    tags().add_tag_to_sheets(red, {"s1", "s2"}, false);
    tags().reload(false, false);
    build();
    QString answer;
    // Reads answer by reference, so each rename below gets the text set just before it.
    groups_view_dialogs().input_text =
        [&answer](const QString &, const QString &, QString &text, bool, const TkqNotifyEvent &, QWidget *) {
            text = answer;
            return true;
        };

    select({"tag:" + red});
    // The spaces are trimmed before the comparison, so this collides with the existing tag Blue:
    // the user is told and the title stays Red.
    answer = " Blue ";
    view->rename_tag(false);
    EXPECT_EQ(boxes, QStringList{lang_res().get("tag_name_taken")});
    EXPECT_EQ(tags().get_tag_by_guid(red)->title(), "Red");
    answer = " Crimson ";
    view->rename_tag(false);
    EXPECT_EQ(tags().get_tag_by_guid(red)->title(), "Crimson");

    groups_view_dialogs().tag_color_picker = [](const QRect &anchor,
                                                const QString &color,
                                                QWidget *,
                                                std::function<void(const QString &)>
                                                    picked,
                                                QObject *) {
        // The menu gives a point, which reaches the picker as a rectangle of one by one pixel.
        EXPECT_EQ(anchor.size(), QSize(1, 1));
        EXPECT_EQ(color, "#FF0000");
        // Answers at once, so the new colour can be checked right after the command returns.
        picked("#00AA00");
    };
    view->change_tag_color(false, QPoint(40, 50));
    EXPECT_EQ(tags().get_tag_by_guid(red)->color(), "#00AA00");

    boxes.clear();
    box_answer = MR_CANCEL;
    view->delete_tags(false);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains("Crimson"));
    // The number is the count of sheets that carry the tag, here s1 and s2. Cancelling leaves the
    // tag in place.
    EXPECT_TRUE(boxes.first().endsWith(lang_res().get("tag_delete_confirm_body").replace("%d", "2")));
    EXPECT_TRUE(tags().get_tag_by_guid(red));

    box_answer = MR_OK;
    select({"tag:" + red, "tag:" + blue});
    view->delete_tags(false);
    // The prompt holds a title and a body, with the title ending at the first carriage return. For
    // several tags it gives their number, 2 here, instead of a name.
    EXPECT_EQ(boxes.last().left(boxes.last().indexOf('\r')),
              lang_res().get("tag_delete_multi_confirm_title").replace("%d", "2"));
    EXPECT_FALSE(tags().get_tag_by_guid(red));
    EXPECT_FALSE(tags().get_tag_by_guid(blue));
}

TEST_F(GroupsCommands, AiAccessOpensTheConnectionsPageForOneFolder)
{
    standard_library();
    add_folder("T", "1", 0, 1, "Trashed");
    build();
    QStringList opened;
    set_settings_form_runner([&opened](int page, QWidget *, const QString &group) {
        opened << QString("%1:%2").arg(page).arg(group);
        return 0;
    });
    // A subfolder and the Inbox open the page; a trashed folder and a selection of two do nothing.
    for (const QStringList &keys : {QStringList{"B1a"}, QStringList{"0"}, QStringList{"T"}, QStringList{"A", "C"}}) {
        select(keys);
        view->allow_ai_access(false);
    }
    // The runner writes to a local list, so it is removed before the test ends.
    set_settings_form_runner({});
    EXPECT_EQ(opened, QStringList({"6:B1a", "6:0"}));
}

} // namespace groups_commands_test
