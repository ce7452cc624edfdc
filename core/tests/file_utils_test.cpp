/*
 * Runs the file helpers against real temporary folders: mask matching, folder walks, tree
 * deletion, file dialogs and the replacement of one file by another. The FileTree fixture builds
 * the same small tree for every test, and the walks collect paths that are compared relative to
 * its root. The dialog tests queue their actions on a zero timer, because run_file_dialog does not
 * return until the dialog closes. They share one remembered folder, which they reset at the start
 * and at the end.
 */
#include "core/file_utils.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

// Its own namespace: the tests of a folder share translation units.
namespace file_utils_test {

namespace {

// Missing parent folders are created first. The assertion leaves this helper alone, so the calling
// test carries on after a failure.
void make_file(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("content");
}

// Paths relative to the root, sorted, to compare walks with expected lists.
QStringList relative(const QString &root, QStringList paths)
{
    // The extra one drops the slash after the root: with the root "/tmp/x", "/tmp/x/docs/a.md"
    // loses 7 characters and becomes "docs/a.md".
    for (QString &p : paths)
        p = p.mid(root.size() + 1);
    // Sorting keeps duplicates, so a path reported twice still fails the comparison.
    paths.sort();
    return paths;
}

class FileTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = dir.path();
        make_file(root + "/top.md");
        make_file(root + "/top.txt");
        make_file(root + "/docs/a.md");
        make_file(root + "/docs/deep/b.MD");
        make_file(root + "/docs/deep/c.txt");
        // A folder whose own name fits "*.md": a walk for files has to enter it without reporting
        // it.
        make_file(root + "/notes.md/inner.md");
        make_file(root + "/.hidden/h.md");
        QDir().mkpath(root + "/empty");
    }
    QTemporaryDir dir;
    QString root;
};

} // namespace

// Matching ignores case, and brackets are plain characters. A "?" needs exactly one character, so
// "a.txt" fails "a?.txt". A trailing ".*" also accepts a name without a dot: "report" fits
// "report.*", as "readme" fits "*.*".
TEST(FileMask, Matches)
{
    struct Case {
        const char *name;
        const char *mask;
        bool expected;
    } const cases[] = {
        {"a.md", "*.md", true},
        {"A.MD", "*.md", true},
        {"a.mdx", "*.md", false},
        {"readme", "*.*", true},
        {"x.tar.gz", "*.*", true},
        {".rels", "*.*", true},
        {"report", "report.*", true},
        {"report.txt", "report.*", true},
        {"ab.txt", "a?.txt", true},
        {"a.txt", "a?.txt", false},
        {"[Content_Types].xml", "[Content_Types].xml", true},
        {"nivra_sheet.db", "nivra_sheet.db", true},
        {"image.png", "nivra_sheet.db", false},
        {"aXbXc", "*X*c", true},
        {"", "*", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(match_file_mask(c.name, c.mask), c.expected) << c.name << " ~ " << c.mask;
}

TEST_F(FileTree, RecursiveMaskFindsFilesInFoldersOfAnyNameOnce)
{
    QStringList found;
    // The flag before the callback asks for folders alone. Of the two after it, the first makes
    // the walk enter sub-folders and the second leaves folders out of the report.
    enum_files(
        root,
        "*.md",
        false,
        [&](const QString &p) {
            found << p;
            return true;
        },
        true,
        true);
    EXPECT_EQ(relative(root, found),
              QStringList({".hidden/h.md", "docs/a.md", "docs/deep/b.MD", "notes.md/inner.md", "top.md"}));
}

TEST_F(FileTree, FoldersOnlyAndFolderCallback)
{
    QStringList found;
    enum_files(
        root,
        "*.*",
        true,
        [&](const QString &p) {
            found << p;
            return true;
        },
        true,
        false);
    EXPECT_EQ(relative(root, found), QStringList({".hidden", "docs", "docs/deep", "empty", "notes.md"}));

    found.clear();
    // With all three flags off, files and folders of the root itself are reported, and "docs/deep"
    // is not reached.
    enum_files(
        root,
        "*.*",
        false,
        [&](const QString &p) {
            found << p;
            return true;
        },
        false,
        false);
    EXPECT_EQ(relative(root, found), QStringList({".hidden", "docs", "empty", "notes.md", "top.md", "top.txt"}));
}

TEST_F(FileTree, FalseStopsTheListingOfOneFolder)
{
    int calls = 0;
    enum_files(
        root,
        "*.txt",
        false,
        [&](const QString &) {
            ++calls;
            return false;
        },
        false,
        true);
    EXPECT_EQ(calls, 1);
    // A missing folder counts as success, even with no callback given.
    EXPECT_TRUE(enum_files(root + "/missing", "*.*", false, nullptr, true, false));
}

TEST_F(FileTree, WalkFoldersDepthFirst)
{
    QStringList seen;
    // The callback is a plain function with a context pointer, so the lambda cannot capture and
    // gets the list through that pointer.
    walk_folders(
        root,
        [](void *context, const QString &path) {
            static_cast<QStringList *>(context)->append(path);
            return !path.endsWith("/docs");
        },
        &seen);
    // "docs" answered false: its later siblings and its own sub-folders are
    // skipped, the walk goes on in the parent's parent (none here).
    EXPECT_EQ(relative(root, seen), QStringList({".hidden", "docs"}));

    seen.clear();
    walk_folders(
        root,
        [](void *context, const QString &path) {
            static_cast<QStringList *>(context)->append(path);
            return true;
        },
        &seen);
    QStringList expected_order = {".hidden", "docs", "docs/deep", "empty", "notes.md"};
    for (QString &p : expected_order)
        p = root + "/" + p;
    // Compared unsorted, since the order is what is tested: a folder comes before its sub-folders,
    // and siblings come by name.
    EXPECT_EQ(seen, expected_order);
    EXPECT_TRUE(walk_folders(root, nullptr, nullptr));
}

TEST_F(FileTree, LinksAreNotFollowed)
{
    QTemporaryDir outside;
    make_file(outside.path() + "/keep.md");
    // One link leads out of the tree and the next one back to its root, so both the walk and the
    // deletion meet them.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(root + "/docs/link").constData()),
              0);
    // A link to its own ancestor would loop forever if followed.
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(root + "/docs/deep/loop").constData()),
              0);

    QStringList found;
    enum_files(
        root,
        "*.md",
        false,
        [&](const QString &p) {
            found << p;
            return true;
        },
        true,
        true);
    EXPECT_FALSE(found.join('\n').contains("keep.md"));

    // The links go with the tree, while the file behind the outer link has to survive.
    EXPECT_TRUE(delete_folder_tree(root));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.md"));
}

TEST_F(FileTree, DeleteFolderTreeRemovesReadOnlyEntries)
{
    ::chmod(QFile::encodeName(root + "/docs/a.md").constData(), 0444);
    ::chmod(QFile::encodeName(root + "/docs/deep").constData(), 0555);
    ::chmod(QFile::encodeName(root + "/empty").constData(), 0);
    // Without write permission on "docs/deep" an ordinary user cannot remove its entries, and
    // "empty" cannot even be listed, so the deletion has to deal with permissions on its way. A
    // trailing slash on the path is accepted.
    EXPECT_TRUE(delete_folder_tree(root + "/"));
    EXPECT_FALSE(QFileInfo::exists(root));
    // A folder that is already gone counts as deleted, but an empty path is refused.
    EXPECT_TRUE(delete_folder_tree(root));
    EXPECT_FALSE(delete_folder_tree(QString()));
}

TEST(DeleteFolderTree, LinkNamedAsTheFolderIsRemovedAlone)
{
    QTemporaryDir base;
    QTemporaryDir outside;
    make_file(outside.path() + "/keep.txt");
    const QString link = base.path() + "/link";
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(link).constData()), 0);
    // With a trailing slash the system resolves the link to the folder behind it, so this form
    // could empty the outside folder if the slash were passed on.
    EXPECT_TRUE(delete_folder_tree(link + "/"));
    // isSymLink looks at the link itself, where exists() would follow it.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.txt"));
}

// A file dialog opens where the last confirmed one chose from, keeping the
// name it proposes; a cancelled one changes nothing.
TEST(FileDialogFolder, TheNextDialogOpensWhereTheLastOneChose)
{
    QTemporaryDir first, second;
    // The remembered folder outlives a dialog, so one left by an earlier test would decide where
    // this one opens.
    remember_file_dialog_folder(QString());
    const auto run = [](QFileDialog &dialog, const std::function<void(QFileDialog &)> &then, bool accept) {
        // The timer fires once the dialog's own event loop runs, so the inspection sees the dialog
        // as it was opened, after any change of folder.
        QTimer::singleShot(0, &dialog, [&dialog, then, accept] {
            then(dialog);
            // The dialog's own accept checks the typed name as a click would.
            QMetaObject::invokeMethod(&dialog, accept ? "accept" : "reject", Qt::DirectConnection);
        });
        return run_file_dialog(dialog);
    };
    // A save dialog the way the program sets one up: a folder, a proposed name.
    const auto save_dialog = [](QFileDialog &dialog, const QString &folder, const QString &name) {
        // Qt's own dialog is needed: a native one could not be inspected and closed from here.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDirectory(folder);
        dialog.selectFile(name);
    };
    QFileDialog save;
    save_dialog(save, first.path(), "a.pdf");
    QString opened_in;
    const QStringList chosen = run(
        save, [&](QFileDialog &d) { opened_in = d.directory().absolutePath(); }, true);
    EXPECT_EQ(opened_in, first.path()); // nothing remembered yet: where the caller pointed it
    EXPECT_EQ(chosen, QStringList{first.path() + "/a.pdf"});

    QFileDialog next;
    save_dialog(next, second.path(), "b.docx");
    QStringList proposed;
    // A cancelled dialog returns an empty list.
    EXPECT_TRUE(run(
                    next,
                    [&](QFileDialog &d) {
                        opened_in = d.directory().absolutePath();
                        proposed = d.selectedFiles();
                    },
                    false)
                    .isEmpty());
    EXPECT_EQ(opened_in, first.path());
    // The folder is exchanged and the name kept: the caller proposed b.docx in the second folder,
    // and the dialog offers it in the first.
    EXPECT_EQ(proposed, QStringList{first.path() + "/b.docx"});

    // Cancelled: still the first folder; an open dialog follows it too.
    make_file(second.path() + "/c.md");
    QFileDialog open;
    open.setOption(QFileDialog::DontUseNativeDialog);
    open.setAcceptMode(QFileDialog::AcceptOpen);
    open.setFileMode(QFileDialog::ExistingFiles);
    // No folder is set on this dialog, and the one before it was cancelled in the first folder, so
    // the first is still what is remembered.
    run(
        open, [&](QFileDialog &d) { opened_in = d.directory().absolutePath(); }, false);
    EXPECT_EQ(opened_in, first.path());
    remember_file_dialog_folder(QString());
}

// A path typed into the name field while the field has lost the focus for
// a moment (a completion list opening on a busy machine) opens the typed
// file, not a folder the path passed through.
TEST(FileDialogFolder, ATypedPathOpensTheFileWhateverHadTheFocus)
{
    QTemporaryDir base;
    ASSERT_TRUE(QDir(base.path()).mkpath("shown"));
    ASSERT_TRUE(QDir(base.path()).mkpath("in/notes"));
    const QString file = base.path() + "/in/notes/tasks.md";
    make_file(file);
    remember_file_dialog_folder(QString());
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDefaultSuffix("md");
    dialog.setDirectory(base.path() + "/shown");
    QString left_open_in;
    QTimer::singleShot(0, &dialog, [&] {
        // These are the object names Qt gives the widgets inside its own file dialog.
        auto *name = dialog.findChild<QLineEdit *>("fileNameEdit");
        auto *list = dialog.findChild<QListView *>("listView");
        ASSERT_TRUE(name && list);
        // The keys below are sent straight to the name field, so it receives them although the
        // list has the focus.
        list->setFocus();
        QTest::keyClicks(name, file);
        QTest::keyClick(name, Qt::Key_Return);
        // A dialog that took the file is hidden by now. If it is still open, its folder is noted
        // for the check below and it is rejected, as run_file_dialog would otherwise not return.
        if (dialog.isVisible()) {
            left_open_in = dialog.directory().absolutePath();
            dialog.reject();
        }
    });
    EXPECT_EQ(run_file_dialog(dialog), QStringList{file});
    EXPECT_EQ(left_open_in, QString());
    remember_file_dialog_folder(QString());
}

// An unreadable file gives "missing" rather than nothing, so an absent file cannot pass for an
// empty one.
QByteArray bytes_of(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// By default the old content is replaced. With Append it is kept: "old\n" followed by "theirs\n"
// reads "old\ntheirs\n".
void put(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::Truncate)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | mode)) << path.toStdString();
    f.write(bytes);
}

// Tells whether a name still leads to the same file, whatever its bytes are; 0 when the file
// cannot be examined.
ino_t inode_of(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The old bytes are checked where no write by the file's name can reach
// them any more: the new file has the name by then. Another program's
// write found there puts its file back.
TEST(ReplaceKeepingIdentity, TheOldBytesAreCheckedAfterTheNewFileHasTheName)
{
    for (const bool theirs_came : {false, true}) {
        SCOPED_TRACE(theirs_came ? "another program wrote meanwhile" : "nobody else wrote");
        QTemporaryDir dir;
        const QString target = dir.path() + "/a.md", written = dir.path() + "/a.md.tmp";
        put(target, "old\n");
        put(written, "new\n");
        // Taken before the replacement, because the name leads to another file while the callback
        // runs.
        const ino_t old_inode = inode_of(target);
        QByteArray named_when_asked;
        // The callback gets the path where the old file can be reached by then, and its answer
        // decides whether the replacement stands.
        const bool replaced = replace_file_keeping_identity(written, target, [&](const QString &old_file) {
            named_when_asked = bytes_of(target);
            // Appending through the old file's path stands in for a program that still had it open
            // when the name moved.
            if (theirs_came)
                put(old_file, "theirs\n", QIODevice::Append);
            return bytes_of(old_file) == "old\n";
        });
        EXPECT_EQ(named_when_asked, "new\n");
        EXPECT_EQ(replaced, !theirs_came);
        if (theirs_came) {
            EXPECT_EQ(bytes_of(target), "old\ntheirs\n");
            // The same inode shows that the old file itself came back, not a copy of its bytes.
            EXPECT_EQ(inode_of(target), old_inode);
            EXPECT_EQ(bytes_of(written), "new\n") << "left for the caller";
        } else {
            EXPECT_EQ(bytes_of(target), "new\n");
            EXPECT_FALSE(QFileInfo::exists(written));
        }
    }
}

// A file with a second name is written in place: a changed file is left
// alone, under both names.
TEST(ReplaceKeepingIdentity, AHardLinkedFileChangedMeanwhileIsNotWritten)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/a.md", other = dir.path() + "/b.md", written = dir.path() + "/a.md.tmp";
    put(target, "old\n");
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()), 0);
    put(written, "new\n");
    // The callback changes the file and then finds it changed, so nothing may be written: both
    // names still show the other program's bytes, and the new content stays in its own file.
    EXPECT_FALSE(replace_file_keeping_identity(written, target, [&](const QString &old_file) {
        put(old_file, "theirs\n", QIODevice::Append);
        return bytes_of(old_file) == "old\n";
    }));
    EXPECT_EQ(bytes_of(target), "old\ntheirs\n");
    EXPECT_EQ(bytes_of(other), "old\ntheirs\n");
    EXPECT_EQ(bytes_of(written), "new\n");

    EXPECT_TRUE(replace_file_keeping_identity(written, target, [](const QString &) { return true; }));
    // The second name shows the new bytes because they went into the shared file. Moving the new
    // file over a.md would have left b.md with the old content.
    EXPECT_EQ(bytes_of(other), "new\n");
}

} // namespace file_utils_test
