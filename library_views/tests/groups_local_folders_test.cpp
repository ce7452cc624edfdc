/*
 * Runs the folder tree's local-folder commands against real directories on disk: adding a root,
 * making sub-folders, renaming, revealing and removing. Tests that need a tree call
 * notes_in_tree(), act on the view and then wait, with finish_folders() where folders, sheets and
 * rows must all catch up, before checking disk, selection and sheet list. A row's key is "ext:"
 * plus the directory path with its closing slash, so a renamed folder also gets a new key. The
 * test for adding roots starts without that tree and answers the notice and the folder dialog
 * through callbacks.
 */
#include "library_views/tests/groups_commands_fixture.h"

#include "core/file_reveal.h"
#include "core/paths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QLineEdit>

namespace groups_local_folders_test {

class GroupsLocalFolders : public GroupsCommandsTest
{
protected:
    // A root local folder "Notes" with the sub-folder "Sub" holding a sheet,
    // in the tree.
    void notes_in_tree()
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        notes = folder("Notes");
        sub = folder("Notes/Sub");
        // The sheet gives Sub some content, so the tests can tell a moved directory from a newly
        // made empty one and a filled sheet list from an emptied one.
        write_text("Notes/Sub/a.md", "# A\n\ntext");
        external_folders().add_folder(notes);
        ASSERT_TRUE(settle_folders());
        build();
        finish_folders();
    }

    // Waits until a folder command has run its course. The folders are settled both before and
    // after finish(), so changes that finish() sets off are waited for too; the paint comes last
    // because row rectangles are only good after it.
    void finish_folders()
    {
        ASSERT_TRUE(settle_folders());
        finish();
        ASSERT_TRUE(settle_folders());
        run_queued_calls();
        paint();
    }

    // False for a missing path as well as for a file, so it also serves to check that a directory
    // is gone.
    static bool is_dir(const QString &path) { return QFileInfo(path).isDir(); }

    // Both paths end in a slash, and the tests rely on it: notes + "Renamed/a.md" names a file
    // directly, and sub.chopped(1) is the directory without the slash.
    QString notes;
    QString sub;
};

TEST_F(GroupsLocalFolders, TheSystemsFoldersAreRefused)
{
    struct Case {
        QString path;
        bool added;
    };
    const QString temp = folder("Mine");
    const QList<Case> cases = {
        {"/", false},
        {"/usr/share/", false},
        {"/etc/", false},
        {temp, true},
    };
    // The first add shows the notice first; declining it adds nothing.
    int notices = 0;
    bool accept_notice = false;
    groups_view_dialogs().external_folder_warning = [&](QWidget *) {
        ++notices;
        return accept_notice;
    };
    // What the folder dialog will answer, and the start folder it was last given. A start that
    // stays empty shows that the dialog was never reached.
    QString answer;
    QString start;
    groups_view_dialogs().choose_folder = [&](const QString &, const QString &start_folder, QString &chosen) {
        start = start_folder;
        chosen = answer;
        return true;
    };
    answer = temp;
    view->new_external_folder();
    run_queued_calls();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(start.isEmpty());
    EXPECT_TRUE(folder_keys().isEmpty());

    accept_notice = true;
    // With the notice accepted, each path goes through the dialog: a refused one must raise
    // exactly one box and leave no key, the temporary folder must raise none and appear under its
    // key.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        boxes.clear();
        answer = c.path;
        view->new_external_folder();
        run_queued_calls();
        ASSERT_TRUE(settle_folders());
        EXPECT_EQ(start, documents_folder());
        EXPECT_TRUE(QFileInfo(start).isDir());
        EXPECT_EQ(boxes.size(), c.added ? 0 : 1);
        EXPECT_EQ(folder_keys().contains(external_folder_key(c.path)), c.added);
    }
    // The home folder may be added like any folder of the user's.
    EXPECT_TRUE(can_add_external_folder(QDir::homePath()));
}

TEST_F(GroupsLocalFolders, NewSubfoldersAreMadeOnDiskAndOpenInTheEditor)
{
    notes_in_tree();
    // Both passes select the same parent. The first leaves "New Folder" on disk, so the second has
    // to pick the next free name, "New Folder1".
    for (const QString name : {"New Folder", "New Folder1"}) {
        SCOPED_TRACE(name.toStdString());
        select({"ext:" + notes});
        view->new_sub_group(false);
        // The editor does not open within the call, so events are run until it does, for at most
        // 10000 ms.
        ASSERT_TRUE(run_events_until([&] { return view->editing_group() != nullptr; }, 10000));
        EXPECT_TRUE(is_dir(notes + name));
        EXPECT_EQ(view->editing_group()->guid, "ext:" + notes + name + "/");
        EXPECT_EQ(edit_group_form().edt_name()->text(), name);
        EXPECT_EQ(view->selected_in_order(), TkqStringArray{"ext:" + notes + name + "/"});
        // The next pass waits for a non-null editing_group(), so the form is closed first;
        // otherwise that wait could end on this folder.
        edit_group_form().close_edit(true);
    }

    // A local folder that is not known: nothing is made.
    select({"ext:" + notes + "Gone/"});
    view->new_sub_group(false);
    EXPECT_FALSE(is_dir(notes + "Gone"));
}

TEST_F(GroupsLocalFolders, RenameMovesTheDirectoryAndSelectsIt)
{
    notes_in_tree();
    // The root has no editor.
    view->edit_group(view->row("ext:" + notes));
    EXPECT_FALSE(view->editing_group());

    // A name that differs only in case changes nothing.
    view->group_edited("ext:" + sub, "SUB", QString());
    finish_folders();
    EXPECT_TRUE(is_dir(sub));
    // Together with the check above, this needs a case-sensitive file system; on another one "SUB"
    // would name the same directory.
    EXPECT_FALSE(is_dir(notes + "SUB"));

    // The colon is dropped from the name: "Re:named" becomes the directory "Renamed".
    view->group_edited("ext:" + sub, "Re:named", QString());
    finish_folders();
    EXPECT_FALSE(is_dir(sub));
    EXPECT_TRUE(QFileInfo::exists(notes + "Renamed/a.md"));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"ext:" + notes + "Renamed/"});
    EXPECT_TRUE(folder_keys().contains(notes + "Renamed/"));
}

// Renaming the shown folder closes its open sheet: a file the writer did
// not edit moves with the folder, never written.
TEST_F(GroupsLocalFolders, RenamingTheShownFolderLeavesAnUneditedOpenFileUnwritten)
{
    notes_in_tree();
    // What a rewrite would change: a wrapped paragraph, an underlined heading.
    write_text("Notes/Sub/a.md", "Title\n=====\n\nwrapped\nlines   \n");
    open_local(sub);
    const QString guid = "ext:" + sub + "a.md";
    ASSERT_TRUE(sheets().set_cur_selected_sheets({guid}, true));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(sheets().editing_external_sheet());
    // The loaded content has the wrapped lines joined, so it already differs from the text on
    // disk, and writing it back would change the file.
    ASSERT_TRUE(sheets().editing_external_sheet()->content().contains("wrapped lines"));
    const std::string before = file_identity(sub + "a.md");

    view->group_edited("ext:" + sub, "Renamed", QString());
    finish_folders();
    // The identity taken under the old path must match under the new one, which a moved file
    // satisfies and a rewritten one should not.
    EXPECT_EQ(file_identity(notes + "Renamed/a.md"), before);
}

TEST_F(GroupsLocalFolders, TheShownFolderIsEmptiedAndShownAgain)
{
    notes_in_tree();
    open_local(sub);
    ASSERT_EQ(sheets().cur_single_group_guid(), "ext:" + sub);
    ASSERT_FALSE(sheets().get_sheet_list().empty());
    // An empty name after sanitizing moves nothing.
    view->group_edited("ext:" + sub, "///", QString());
    // Checked before anything is waited for: the list is emptied within the call itself, and
    // finish_folders() then brings the same folder back.
    EXPECT_TRUE(sheets().get_sheet_list().empty());
    finish_folders();
    EXPECT_TRUE(is_dir(sub));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"ext:" + sub});
    EXPECT_EQ(sheets().cur_single_group_guid(), "ext:" + sub);
    EXPECT_FALSE(sheets().get_sheet_list().empty());
}

TEST_F(GroupsLocalFolders, RemoveAndShowInTheFileManager)
{
    notes_in_tree();
    QStringList revealed;
    set_file_reveal_handler([&revealed](const QString &path) { revealed << path; });
    select({"ext:" + sub});
    view->show_external_folder_in_file_manager(false);
    // The handler refers to the local list, so it is taken out before that list goes out of scope.
    set_file_reveal_handler({});
    EXPECT_EQ(revealed, QStringList{sub.chopped(1)});

    // Only a root is removed; the directory stays on disk.
    view->remove_external_folder(false);
    ASSERT_TRUE(settle_folders());
    EXPECT_TRUE(folder_keys().contains(sub));
    select({"ext:" + notes});
    view->remove_external_folder(false);
    finish_folders();
    EXPECT_TRUE(folder_keys().isEmpty());
    EXPECT_TRUE(is_dir(sub));
    // With its row gone, the selection falls back to the folder "0".
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"0"});
}

} // namespace groups_local_folders_test
