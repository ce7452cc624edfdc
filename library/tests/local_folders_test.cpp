/*
 * Checks local folders against real directories on three levels: the database rows, the filter for
 * paths that may be added, and the folder model with the sheets it lists. A folder's key is its
 * path with a closing slash, and a sheet's guid is "ext:" followed by the file's path, so the
 * tests build both by plain joining. The model loads and scans in the background, so its tests run
 * the event loop through settle_folders() after a change and only then read folders, sheets or
 * message counts. Sheet tests that need no folder tree list a directory directly and work on the
 * sheet object they get back.
 */
#include "core/paths.h"
#include "library/external_folders.h"
#include "library/external_sheet.h"
#include "library/nivra_file.h"
#include "library/attachments.h"
#include "library/tests/local_folder_fixture.h"
#include "testing/db_fixtures.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

// Its own namespace: the tests of a folder share translation units.
namespace local_folders_test {

namespace {

// ---- the table ----

class LocalFolderStorage : public LibraryTest
{
protected:
    // A folder below the test's own; its key.
    QString make(const QString &relative)
    {
        const QString folder = m_root.path() + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(folder));
        // The key carries a closing slash, so a caller can append a file or sub-folder name to it
        // directly.
        return external_folder_key(folder);
    }

    // Key, root flag and rank of every loaded folder, in order.
    QStringList loaded()
    {
        TkqExternalFolderList list;
        db().load_external_folders(list);
        QStringList rows;
        // Cutting off the temporary root leaves the leading slash, so the expected rows read like
        // "/one/ root 11" whatever the directory is called. A folder that is no root has a single
        // space in place of " root ".
        for (const auto &folder : list)
            rows << folder->key().mid(m_root.path().size()) + (folder->root() ? " root " : " ") +
                        QString::number(folder->rank());
        return rows;
    }

    // Holds the listed folders, apart from the data folder the base fixture uses for the database.
    QTemporaryDir m_root;
};

TEST_F(LocalFolderStorage, UserRootsRankFromElevenAndReAddingOnlySetsTheFlags)
{
    const QString one = make("one"), two = make("two"), sub = make("one/sub");
    ASSERT_TRUE(db().new_external_folder(one, true, true, true));
    ASSERT_TRUE(db().new_external_folder(two, false, false, true));
    // The last argument makes a row a root. This one is a sub-folder: it gets rank 0 and is listed
    // right behind its parent although it was added last.
    ASSERT_TRUE(db().new_external_folder(sub, false, false, false));
    EXPECT_EQ(loaded(), QStringList({"/one/ root 11", "/one/sub/ 0", "/two/ root 12"}));

    // Adding a known key again must neither make a second row nor hand out rank 13; only the two
    // flags change.
    ASSERT_TRUE(db().new_external_folder(one, false, false, true));
    EXPECT_EQ(loaded(), QStringList({"/one/ root 11", "/one/sub/ 0", "/two/ root 12"}));
    // In SQL || joins text, so "00" means that both flags are off, not that one of them is.
    EXPECT_EQ(scalar("SELECT selected || expanded FROM external_folders WHERE folder_key = ?", {one}), "00");

    // Nothing made this directory, so the call has to refuse it rather than store a row for it.
    EXPECT_FALSE(db().new_external_folder(m_root.path() + "/missing", true, true, true));
    EXPECT_FALSE(db().new_external_folder(QString(), true, true, true));
}

TEST_F(LocalFolderStorage, UnderscoresPercentsAndCaseNameOnlyTheirOwnFolders)
{
    // In an SQL LIKE pattern "_" stands for any one character, "%" for any run, and ASCII case is
    // ignored by default. Each name to be removed would then also hit a neighbour: a_b hits acb,
    // p% hits pq, Notes hits notes.
    const QString a_b = make("a_b"), acb = make("acb"), acb_sub = make("acb/sub"), pct = make("p%"), pq = make("pq"),
                  upper = make("Notes"), lower = make("notes");
    for (const QString &key : {a_b, acb, pct, pq, upper, lower})
        ASSERT_TRUE(db().new_external_folder(key, false, false, true));
    ASSERT_TRUE(db().new_external_folder(acb_sub, false, false, false));
    // Roots come in the order of their ranks, not of their names: "/Notes/" follows "/pq/"
    // although a capital sorts first by bytes.
    EXPECT_EQ(loaded(),
              QStringList({"/a_b/ root 11",
                           "/acb/ root 12",
                           "/acb/sub/ 0",
                           "/p%/ root 13",
                           "/pq/ root 14",
                           "/Notes/ root 15",
                           "/notes/ root 16"}));

    db().remove_external_folder(a_b);
    db().remove_external_folder(pct);
    db().remove_external_folder(upper);
    // The neighbours and the sub-folder of acb survive, and the ranks left over keep their gaps:
    // 12, 14 and 16 are not renumbered.
    EXPECT_EQ(loaded(), QStringList({"/acb/ root 12", "/acb/sub/ 0", "/pq/ root 14", "/notes/ root 16"}));

    QString path, cur;
    int sort = 0;
    // The lookup by key has to tell case apart as well: "notes" is still found while "Notes",
    // removed above, is not.
    EXPECT_TRUE(db().get_external_folder_info(lower, path, cur, sort));
    EXPECT_EQ(path, lower);
    EXPECT_FALSE(db().get_external_folder_info(upper, path, cur, sort));
}

TEST_F(LocalFolderStorage, ANewPathMovesTheFolderItsSubFoldersAndTheirSelectedFiles)
{
    // notes_x begins with the same letters as notes but lies outside it. Only a match that
    // includes the closing slash, "notes/", leaves it alone.
    const QString notes = make("notes"), sub = make("notes/a"), other = make("notes_x");
    ASSERT_TRUE(db().new_external_folder(notes, true, true, true));
    ASSERT_TRUE(db().new_external_folder(sub, false, false, false));
    ASSERT_TRUE(db().new_external_folder(other, false, false, true));
    // The selected file is stored as a guid that contains the folder's path, so a move has to
    // rewrite it too or it would point into the old folder.
    db().update_external_folder_cur_sheet(sub, "ext:" + sub + "x.md");
    db().update_external_folder_cur_sheet(other, "ext:" + other + "y.md");

    // This directory is never made: the move changes rows only and does not ask for the new path
    // on disk. The slash missing here is added in the returned key.
    const QString ideas = m_root.path() + "/ideas";
    EXPECT_EQ(db().update_external_folder_path(notes, ideas), ideas + "/");
    EXPECT_EQ(loaded(), QStringList({"/ideas/ root 11", "/ideas/a/ 0", "/notes_x/ root 12"}));
    EXPECT_EQ(db().get_external_folder_realpath(ideas + "/a/"), ideas + "/a/");
    QString path, cur;
    int sort = 0;
    ASSERT_TRUE(db().get_external_folder_info(ideas + "/a/", path, cur, sort));
    // Only the folder part of the guid changes: ".../notes/a/x.md" becomes ".../ideas/a/x.md".
    EXPECT_EQ(cur, "ext:" + ideas + "/a/x.md");
    ASSERT_TRUE(db().get_external_folder_info(other, path, cur, sort));
    EXPECT_EQ(cur, "ext:" + other + "y.md");
}

TEST(LocalFolderChoice, TheRootAndSystemFoldersAreRefused)
{
    // The path is judged after its ".." steps are resolved, so "/usr/../home/me" counts as
    // "/home/me" and is allowed. Below /run the answer differs: /run/user is refused, while a
    // stick under /run/media may be added.
    const struct {
        const char *path;
        bool allowed;
    } cases[] = {{"/", false},
                 {"/usr", false},
                 {"/usr/share/doc", false},
                 {"/etc/", false},
                 {"/proc/self", false},
                 {"/run/user/0", false},
                 {"/run/media/me/stick", true},
                 {"/home/me/notes", true},
                 {"/tmp/notes", true},
                 {"/usr/../home/me", true},
                 {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(can_add_external_folder(c.path), c.allowed) << c.path;
}

// ---- the model ----

TEST_F(LocalFolderModel, AMountedFolderListsItsNestedFoldersAndTheirFilesInOrder)
{
    // The folder has to be made before the files, since write_text() does not create parents.
    const QString root = folder("notes");
    write_text("notes/b.md", "Beta");
    write_text("notes/A.md", "# Alpha\n");
    ASSERT_TRUE(TkqNivraFile::create_sheet_file("Gamma", root + "c.nivra"));
    write_text("notes/readme.txt", "not a sheet");
    write_text("notes/long.markdown", "not a sheet");
    folder("notes/sub/deeper");
    write_text("notes/sub/z.md", "Zed");
    write_text("notes/sub/Y.MD", "Yak");

    external_folders().add_folder(root);
    ASSERT_TRUE(settle_folders());
    // Only the root was added; the scan found the two levels below it. The folder "deeper" is
    // listed although it holds no file.
    EXPECT_EQ(folder_keys(), QStringList({root, root + "sub/", root + "sub/deeper/"}));
    EXPECT_TRUE(external_folders().is_external_folder_root(root));
    EXPECT_FALSE(external_folders().is_external_folder_root(root + "sub/"));
    EXPECT_EQ(external_folders().get_external_first_root_folder()->title(), "notes");
    // One announcement covers the whole load, not one for each of the three folders.
    EXPECT_EQ(m_pane.count(MSG_EXTERNAL_FOLDERS_LOADED), 1);

    // Each folder has its own sort type. Setting both before they are opened keeps the expected
    // order independent of the default.
    external_folders().get_external_folder_by_key(root)->set_sort_type(kSortByText);
    external_folders().get_external_folder_by_key(root + "sub/")->set_sort_type(kSortByText);
    open_local(root);
    // The .txt and .markdown files are left out; below, Y.MD shows that the case of the extension
    // does not matter.
    EXPECT_EQ(listed(), TkqStringArray({"ext:" + root + "A.md", "ext:" + root + "b.md", "ext:" + root + "c.nivra"}));
    EXPECT_EQ(sheets().sheet_by_guid("ext:" + root + "A.md")->content(), "# Alpha");
    EXPECT_EQ(sheets().sheet_by_guid("ext:" + root + "c.nivra")->content(), "Gamma");
    open_local(root + "sub/");
    EXPECT_EQ(listed(), TkqStringArray({"ext:" + root + "sub/Y.MD", "ext:" + root + "sub/z.md"}));
}

TEST_F(LocalFolderModel, AVanishedFolderLosesItsRowsAndHandsItsSelectionUp)
{
    const QString root = folder("notes");
    folder("notes/sub/deeper");
    external_folders().add_folder(root);
    ASSERT_TRUE(settle_folders());
    ASSERT_EQ(folder_keys().size(), 3);
    // Taking the selection off the root first makes sure that the root can be selected at the end
    // only because the vanished folder passed it up.
    external_folders().get_external_folder_by_key(root)->set_selected(false);
    external_folders().get_external_folder_by_key(root + "sub/")->set_selected(true);

    // This takes "deeper" away along with "sub", so two rows have to go in one refresh.
    ASSERT_TRUE(QDir(root + "sub").removeRecursively());
    external_folders().refresh_external_folders();
    ASSERT_TRUE(settle_folders());
    EXPECT_EQ(folder_keys(), QStringList({root}));
    EXPECT_TRUE(external_folders().get_external_folder_by_key(root)->selected());
}

TEST_F(LocalFolderModel, AnEmptyLoadAnnouncesOnlyTheFirstLoadAndRemovingTheLastFolderAChange)
{
    // No folder is stored yet, so there is nothing to change, but listeners still have to learn
    // that the first load is over.
    external_folders().reload();
    ASSERT_TRUE(settle_folders());
    EXPECT_EQ(m_pane.count(MSG_EXTERNAL_FOLDERS_LOADED), 1);
    EXPECT_EQ(m_pane.count(MSG_EXTERNAL_FOLDERS_CHANGED), 0);

    const QString root = folder("notes");
    external_folders().add_folder(root);
    ASSERT_TRUE(settle_folders());
    // How many changes an addition announces is left open, so the count so far is the base against
    // which the removal must add exactly one.
    const int changes = m_pane.count(MSG_EXTERNAL_FOLDERS_CHANGED);
    EXPECT_GE(changes, 1);
    external_folders().delete_folder(root);
    ASSERT_TRUE(settle_folders());
    EXPECT_TRUE(external_folders().folders().empty());
    EXPECT_EQ(m_pane.count(MSG_EXTERNAL_FOLDERS_CHANGED), changes + 1);
    EXPECT_EQ(m_pane.count(MSG_EXTERNAL_FOLDERS_LOADED), 1);
}

// ---- the sheets ----

// A new sheet file "s.nivra" in the folder, as the folder lists it.
TkqSheetPtr sheet_file(const QString &root, const QString &text)
{
    // The root must end in a slash and hold no other sheet file: a failed write or a list of any
    // length but one gives null, which callers have to check before they use the sheet.
    if (!TkqNivraFile::create_sheet_file(text, root + "s.nivra"))
        return nullptr;
    TkqSheetList list;
    TkqExternalSheet::list_folder_sheets(root, list, {});
    return list.size() == 1 ? list.first() : nullptr;
}

TEST_F(LocalFolderModel, MarkdownBlankLinesAndCaseOfTheExtension)
{
    const QString root = folder("notes");
    // A run of two or more line breaks loses one: the two after "one" become one, the four after
    // "two" become three. A single break inside a paragraph turns into a space, and "\r\n" counts
    // as one break.
    write_text("notes/a.MD", "one\n\ntwo\n\n\n\nthree\r\nfour");
    TkqSheetList list;
    TkqExternalSheet::list_folder_sheets(root, list, {});
    ASSERT_EQ(list.size(), 1);
    // "three" and "four" are one paragraph's wrapped lines.
    EXPECT_EQ(list[0]->content(), "one\ntwo\n\n\nthree four");
    EXPECT_EQ(list[0]->guid(), "ext:" + root + "a.MD");
    EXPECT_EQ(dynamic_cast<TkqExternalSheet &>(*list[0]).file_type(), esftMarkdown);

    // A reload reuses the object and marks it kept.
    TkqSheetList again;
    // The last argument maps file paths, without the "ext:" of the guid, to the sheets already in
    // memory.
    TkqExternalSheet::list_folder_sheets(root, again, {{root + "a.MD", list[0]}});
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0], list[0]);
    EXPECT_TRUE(dynamic_cast<TkqExternalSheet &>(*again[0]).keep());
}

TEST_F(LocalFolderModel, MarkdownPicturesComeOnlyFromInsideTheFolder)
{
    const QString root = folder("notes");
    folder("notes/my pics");
    ASSERT_TRUE(test_images::two_halves(6, 4).save(root + "my pics/x.png", "PNG"));
    QTemporaryDir outside;
    ASSERT_TRUE(test_images::two_halves(6, 4).save(outside.path() + "/secret.png", "PNG"));
    // The angle brackets let the Markdown target contain a space. The blank lines put the pictures
    // into four paragraphs, which become the four lines checked below.
    write_text("notes/a.md",
               "![](<my pics/x.png>) and ![alt](missing.png)\n\n![](https://example.invalid/p.png)\n\n"
               "![](" +
                   outside.path() + "/secret.png)\n\n![](../" + QFileInfo(outside.path()).fileName() + "/secret.png)");
    TkqSheetList list;
    TkqExternalSheet::list_folder_sheets(root, list, {});
    ASSERT_EQ(list.size(), 1);
    auto &sheet = dynamic_cast<TkqExternalSheet &>(*list[0]);
    const QStringList lines = sheet.content().split('\n');
    ASSERT_EQ(lines.size(), 4);
    // A picture that was taken in carries its stored name, its own name and its size, here 6x4.
    // One that cannot be found keeps its place in the text with 0x0 and "tag".
    const QRegularExpression taken(
        R"(^!\[img:([0-9a-f]{32}\.png)\?x\.png\?6x4\?small\] and !\[img:[0-9a-f]{32}\.png\?missing\.png\?0x0\?tag\]$)");
    const QRegularExpressionMatch match = taken.match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    // The captured stored name leads to a copy in the sheet's media folder, which must equal the
    // source byte for byte.
    EXPECT_EQ(file_bytes(sheet.media_dir() + match.captured(1)), file_bytes(root + "my pics/x.png"));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(lines[i].endsWith("?0x0?tag]")) << lines[i].toStdString();
    // Nothing from outside was copied in.
    EXPECT_EQ(QDir(sheet.media_dir()).entryList(QDir::Files).size(), 1);

    // After this call the attachment store, asked for the stored name alone, answers with the path
    // inside this sheet's media folder.
    sheet.make_attachments_ready();
    EXPECT_TRUE(sheet.attachments_ready());
    EXPECT_EQ(attachments().get_attachment_filename(match.captured(1), true), sheet.media_dir() + match.captured(1));
}

TEST_F(LocalFolderModel, ASheetFileSavesASecondAfterTheEditAndReadsBack)
{
    const QString root = folder("notes");
    const TkqSheetPtr opened = sheet_file(root, "first");
    ASSERT_TRUE(opened);
    auto &sheet = dynamic_cast<TkqExternalSheet &>(*opened);
    const QByteArray before = file_bytes(root + "s.nivra");

    // An edit reaches the disk in two steps: first modified() clears while need_sync() is set,
    // then the file is written and need_sync() clears. The old bytes are compared between the two
    // waits.
    sheet.real_edited("second", 0);
    ASSERT_TRUE(run_events_until([&] { return !sheet.modified(); }));
    EXPECT_TRUE(sheet.need_sync());
    EXPECT_EQ(file_bytes(root + "s.nivra"), before); // not yet written
    ASSERT_TRUE(run_events_until([&] { return !sheet.need_sync(); }));
    QString content;
    TDateTime created = 0, updated = 0;
    QTemporaryDir work;
    ASSERT_TRUE(TkqNivraFile::extract_sheet_from(root + "s.nivra", work.path(), content, created, updated));
    EXPECT_EQ(content, "second");
    EXPECT_EQ(file_bytes(root + "s.nivra").left(2), QByteArray("NC"));

    // Closing right after an edit writes at once.
    sheet.real_edited("third", 0);
    // No event loop runs between this call and the read below, so the write must be finished when
    // it returns.
    EXPECT_TRUE(sheet.save_for_close(false));
    ASSERT_TRUE(TkqNivraFile::extract_sheet_from(root + "s.nivra", work.path(), content, created, updated));
    EXPECT_EQ(content, "third");
}

TEST_F(LocalFolderModel, ASaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    const QString root = folder("notes");
    const TkqSheetPtr opened = sheet_file(root, "kept");
    ASSERT_TRUE(opened);
    auto &sheet = dynamic_cast<TkqExternalSheet &>(*opened);
    const QByteArray before = file_bytes(root + "s.nivra");

    // Made only after the sheet file exists, and undone at the end of the test, before the
    // temporary directory is removed. A folder without write permission blocks new and renamed
    // entries but not writing into an existing file, so the unchanged bytes also rule out a save
    // in place.
    ReadOnlyFolder read_only(root);
    sheet.real_edited("lost?", 0);
    EXPECT_FALSE(sheet.save_for_close(false));
    EXPECT_TRUE(sheet.need_sync());
    // The failure is announced through the event loop, so it may arrive after save_for_close() has
    // returned.
    EXPECT_TRUE(run_events_until([&] { return m_pane.count(MSG_EXTERNAL_SHEET_SAVE_FAILED) == 1; }));
    EXPECT_EQ(file_bytes(root + "s.nivra"), before);
    // Hidden files are listed too, so that a temporary file left by the failed save would show up.
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList({"s.nivra"}));
    EXPECT_EQ(sheet.content(), "lost?"); // the text stays in memory for the next try
}

TEST_F(LocalFolderModel, UnsavableEditsOfTwoFilesAtShutDownKeepAFileEach)
{
    // Recovery files are named after the sheet's file, cut to 80
    // characters: these two names differ only after that.
    const QString root = folder("notes");
    // The stem alone fills the 80 characters, so both names are equal once cut, and the second
    // recovery file would overwrite the first if nothing else told them apart.
    const QString stem = QString(80, u'x');
    write_text("notes/" + stem + " one.md", "one");
    write_text("notes/" + stem + " two.md", "two");
    external_folders().add_folder(root);
    ASSERT_TRUE(settle_folders());
    open_local(root);
    ASSERT_EQ(listed().size(), 2);
    for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")})
        sheets().sheet_by_guid("ext:" + root + stem + " " + name + ".md")->real_edited("edited " + name, 0);
    // Locked after the edits and with no event loop run in between, so both texts are still
    // unsaved when shut-down tries to write them.
    ReadOnlyFolder read_only(root);
    const TkqStringArray files = finalize_sheets();
    ASSERT_EQ(files.size(), 2);
    EXPECT_NE(files[0], files[1]);
    QStringList texts;
    for (const QString &file : files) {
        EXPECT_TRUE(file.startsWith(unsaved_sheets_folder())) << file.toStdString();
        texts << QString::fromUtf8(file_bytes(file));
    }
    // The order in which the files are returned is not part of the check, hence the sorting.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"edited one", "edited two"}));
    EXPECT_EQ(entries_open_to_others(unsaved_sheets_folder()), QStringList());
}

TEST_F(LocalFolderModel, ASheetFileExportedOverAnOldFileReplacesItOnlyWhole)
{
    const QString root = folder("notes");
    ASSERT_TRUE(TkqNivraFile::create_sheet_file("Gamma", root + "c.nivra"));
    external_folders().add_folder(root);
    ASSERT_TRUE(settle_folders());
    open_local(root);
    const QString guid = "ext:" + root + "c.nivra";
    // Export finds the sheet by its guid, so it has to be loaded in the list first.
    ASSERT_TRUE(sheets().external_sheet_by_guid(guid));
    folder("out");
    const QString target = m_disk.path() + "/out/copy.nivra";
    // The old content is no sheet file and differs from the source, so equal bytes after the
    // export prove that it was replaced completely.
    write_text("out/copy.nivra", "the user's older file");

    ASSERT_TRUE(TkqNivraFile::export_single_sheet(guid, target));
    EXPECT_EQ(file_bytes(target), file_bytes(root + "c.nivra"));

    // The sheet's file is gone by now: the copy fails, the target stays.
    const QByteArray exported = file_bytes(target);
    // The sheet stays loaded while its file disappears, so the export still knows the guid and
    // fails only at the copying.
    ASSERT_TRUE(QFile::remove(root + "c.nivra"));
    EXPECT_FALSE(TkqNivraFile::export_single_sheet(guid, target));
    EXPECT_EQ(file_bytes(target), exported);
    // A half-written copy beside the target, hidden or not, would appear in this list.
    EXPECT_EQ(QDir(m_disk.path() + "/out").entryList(QDir::Files | QDir::Hidden), QStringList({"copy.nivra"}));
}

} // namespace

} // namespace local_folders_test
