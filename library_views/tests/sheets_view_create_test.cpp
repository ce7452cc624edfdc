/*
 * Drives the sheet list through the work that makes sheets or files: new and merged sheets,
 * imports and desktop shortcuts, and also navigation, row refreshes and the information panel. The
 * fixture records message boxes and scripts their answers, fixes the clock behind file names and
 * sends shortcuts to a temporary folder. A typical test fills a small library, opens a folder,
 * calls the view, and waits for workers and queued calls before it reads the database, the disk or
 * the recorded boxes. The replacements are set through free functions, so TearDown has to take
 * them back.
 */
#include "library_views/tests/sheets_view_fixture.h"

#include "core/desktop_entry.h"
#include "core/msg_box.h"
#include "core/zip_utils.h"
#include "core/open_file_list.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/threads.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/nivra_file.h"
#include "library/sheets.h"
#include "library_views/sheets_view_files.h"
#include "ui/buttons.h"
#include "ui/themed_controls.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>

namespace sheets_view_create_test {

// Message boxes recorded; each answers with the next scripted answer (OK
// when none is left) and ticks the check box when asked to.
class SheetsViewCreate : public SheetsViewTest
{
protected:
    void SetUp() override
    {
        SheetsViewTest::SetUp();
        // The handler holds a pointer to this fixture, so it may not outlive the test.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &checked) {
            boxes << request.prompt;
            captions << request.caption;
            checks << request.check_caption;
            // Written for every box, so a box can never keep a tick of its own.
            checked = tick_check;
            // With answers = {MR_NO} the first box gets No and every later one OK.
            return answers.isEmpty() ? int(MR_OK) : answers.takeFirst();
        });
        // Time stands still for file names: two local sheets made one after the other want the
        // same name, which is how the tests reach the counter.
        set_sheets_local_clock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
        // The named program exists and does nothing, so a shortcut made by a test is harmless to
        // start.
        set_desktop_shortcut_places(desktop.path(), "/usr/bin/true");
    }
    void TearDown() override
    {
        set_msg_box_handler(nullptr);
        set_sheets_local_clock(nullptr);
        set_desktop_shortcut_places(QString(), QString());
        // One test turns this option on. It is put back here, before the base class ends the
        // fixture, so that each test starts with it off.
        option().set_external_folder_new_sheet_as_markdown(false);
        SheetsViewTest::TearDown();
    }

    // Counts the rows stored directly in the folder, whether or not the list shows them yet.
    int sheet_count(const QString &folder) const
    {
        return scalar("SELECT count(*) FROM sheets WHERE folder = ?", {folder}).toInt();
    }

    // Sorted by character, so the order does not depend on the disk: "07.md" comes before "071.md"
    // because "." sorts before "1". A folder that does not exist gives an empty list.
    QStringList disk_files(const QString &path) const
    {
        QStringList names = QDir(path).entryList(QDir::Files);
        names.sort();
        return names;
    }

    // A mounted local folder, opened in the list; its path with "/".
    QString open_local_folder()
    {
        const QString key = folder("disk");
        // The folder is added by its path without the final "/", while the list opens it by the
        // key from the line above.
        external_folders().add_folder(m_disk.path() + "/disk");
        // An expectation and not an assertion, since a Google Test assertion cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(settle_folders());
        open_local(key);
        view->reload_sheets(QString(), false, false, false, false);
        run_queued_calls();
        return m_disk.path() + "/disk/";
    }

    // One entry per box in each list, in the order the boxes came, so the same index means the
    // same box.
    QStringList boxes, checks, captions;
    QList<int> answers;
    // What every box reports for its check box, "Apply to All" for instance.
    bool tick_check = false;
    // Removed from the disk with the fixture, together with the shortcuts in it.
    QTemporaryDir desktop;
};

// ---- New and merged sheets ----------------------------------------------------

TEST_F(SheetsViewCreate, ASecondNewSheetWaitsForTheFirstOrTheSafetyTimeOut)
{
    // The tests reach the time-out by moving this clock forward, not by waiting.
    TkqTestClock clock;
    standard_library(3);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    // Two calls in a row, with no chance for the first sheet to show up in between. The second is
    // dropped and not kept for later: 3 sheets become 4, and one sync is asked for.
    view->new_sheet();
    view->new_sheet();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheet_count("F"), 4);
    // No reload has shown the new sheet yet, so the list still counts it as being made.
    EXPECT_TRUE(view->creating_sheet());
    EXPECT_EQ(scheduler.count("set_need_sync_single_sheet"), 1);
    // After 30 seconds the list gives up waiting and a further call is accepted, which makes the
    // fifth sheet.
    clock.advance(30000);
    ASSERT_TRUE(delays_settle());
    EXPECT_FALSE(view->creating_sheet());
    view->new_sheet();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheet_count("F"), 5);
}

// The pane hands the model's reload to the list as it asks: a sheet added to
// the open folder comes with the insert animation. Each reload that shows the
// new sheet lets the next one be made at once, well before the safety
// time-out.
TEST_F(SheetsViewCreate, TheReloadThatShowsTheNewSheetEndsTheCreation)
{
    for (const bool animation : {false, true}) {
        SCOPED_TRACE(animation);
        TkqTestClock clock;
        // Both rounds use the same database, so the second one starts from empty tables.
        exec("DELETE FROM sheets");
        exec("DELETE FROM groups");
        standard_library(3);
        open_and_reload({"F"}, "a");
        run_queued_calls();
        // The second pass reaches 5 only if the first creation has ended, since a call made during
        // a creation is dropped.
        for (const int count : {4, 5}) {
            view->new_sheet();
            ASSERT_TRUE(settle());
            EXPECT_EQ(sheet_count("F"), count);
            // Repeats the reload by hand with the guid that the last recorded reload asked to
            // select, once without and once with the animation.
            view->reload_sheets(last_reload().value("select"), false, true, true, animation);
            // One second is far from the 30 of the time-out, so only the reload can have ended the
            // creation.
            clock.advance(1000);
            EXPECT_TRUE(run_events_until([this] { return !view->creating_sheet(); }));
        }
    }
}

TEST_F(SheetsViewCreate, ARefusedEditorEndsTheCreationAtOnce)
{
    standard_library(2);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    // The pane now refuses to let the editor change its sheet.
    pane.allow_change = false;
    view->new_sheet();
    // Checked without running any events, so the creation has to end inside the call itself.
    EXPECT_FALSE(view->creating_sheet());
    EXPECT_EQ(sheet_count("F"), 2);
    view->merge_sheets();
    EXPECT_EQ(sheet_count("F"), 2);
}

TEST_F(SheetsViewCreate, ANewSheetInTheFavouritesViewIsAFavourite)
{
    standard_library(2);
    exec("UPDATE sheets SET fav = 1 WHERE guid = 'a'");
    open_and_reload({"fav"}, "a");
    run_queued_calls();
    view->new_sheet();
    ASSERT_TRUE(settle());
    // The sheet a and the new one.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE fav = 1"), "2");
}

TEST_F(SheetsViewCreate, MergingJoinsTheTextsInListOrderAndLeavesTheSheets)
{
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    add_folder("F", "", 0, 1, "Folder");
    put_sheet("a", "F", 1, "A");
    // This text alone ends in a line break, to show how the joint treats one that is already
    // there.
    put_sheet("b", "F", 2, "B\n");
    put_sheet("c", "F", 3, "C");
    load_tree();
    open_and_reload({"F"}, "c");
    run_queued_calls();
    view->sel_all();
    view->merge_sheets();
    ASSERT_TRUE(settle());
    // One blank line separates the texts. The line break at the end of B counts as part of it;
    // otherwise two blank lines would stand before C.
    EXPECT_EQ(scalar("SELECT content FROM sheets WHERE guid NOT IN ('a', 'b', 'c')"), "A\n\nB\n\nC");
    // The sources keep their texts to the letter, B with its line break.
    EXPECT_EQ(scalar("SELECT group_concat(content, '|') FROM sheets WHERE guid IN ('a', 'b', 'c') ORDER BY guid"),
              "A|B\n|C");

    // The global search's merge goes into the given folder.
    const QString guid = view->merge_sheets_into({"c", "a"}, "F", nullptr);
    ASSERT_FALSE(guid.isEmpty());
    // Here the order is that of the guids handed in, c before a, and not that of the list.
    EXPECT_EQ(field(guid), "C\n\nA");
    // A single sheet is nothing to merge, and an unknown folder cannot take the result. Both give
    // an empty guid.
    EXPECT_TRUE(view->merge_sheets_into({"a"}, "F", nullptr).isEmpty());
    EXPECT_TRUE(view->merge_sheets_into({"a", "b"}, "nowhere", nullptr).isEmpty());
}

TEST_F(SheetsViewCreate, LocalFilesMadeInTheSameSecondGetACounter)
{
    TkqTestClock clock;
    const QString path = open_local_folder();
    option().set_external_folder_new_sheet_as_markdown(true);
    view->new_sheet();
    // Lets the time-out of the first creation pass, or the second call would be dropped. The clock
    // for file names is a different one and does not move.
    clock.advance(30000);
    ASSERT_TRUE(delays_settle());
    view->new_sheet();
    ASSERT_TRUE(settle());
    // The counter follows the name with nothing between them, so "071" is the second file of the
    // same second.
    EXPECT_EQ(disk_files(path), QStringList({"2026-03-04 05.06.07.md", "2026-03-04 05.06.071.md"}));
    // The option was stored: no format tip.
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(SheetsViewCreate, TheLocalFormatTipComesOncePerLibrary)
{
    TkqTestClock clock;
    const QString path = open_local_folder();
    // Without its row the option counts as never chosen, which is what brings the tip.
    exec("DELETE FROM info WHERE key = 'external_folder_new_sheet_as_markdown'");
    view->new_sheet();
    clock.advance(30000);
    ASSERT_TRUE(delays_settle());
    view->new_sheet();
    ASSERT_TRUE(settle());
    // Two sheets, one box. The mark that it was shown lies in the library's own info table, so it
    // lasts as long as the library.
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.value(0).startsWith("New sheets in local folders"));
    EXPECT_EQ(scalar("SELECT value FROM info WHERE key = 'external_new_sheet_format_tip_shown'"), "1");
    // With no choice stored the new files are .nivra and not Markdown.
    EXPECT_EQ(disk_files(path), QStringList({"2026-03-04 05.06.07.nivra", "2026-03-04 05.06.071.nivra"}));
}

// ---- Import --------------------------------------------------------------------

TEST_F(SheetsViewCreate, SheetsAlreadyInTheLibraryAreAskedAboutOnceWithApplyToAll)
{
    // The one scripted answer and the sheets it should bring in on top of the two there.
    const struct {
        int answer;
        int imported;
    } cases[] = {{MR_NO, 0}, {MR_YES, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        exec("DELETE FROM sheets");
        exec("DELETE FROM groups");
        standard_library(2);
        open_and_reload({"F"}, "a");
        run_queued_calls();
        QTemporaryDir files;
        // The files are written from sheets that are still in the library, so the import meets the
        // same sheets again.
        ASSERT_TRUE(TkqNivraFile::export_single_sheet("a", files.path() + "/a.nivra"));
        ASSERT_TRUE(TkqNivraFile::export_single_sheet("b", files.path() + "/b.nivra"));
        boxes.clear();
        checks.clear();
        // Only one answer is scripted. A second box would get OK and be counted, so the single
        // recorded box shows that the tick covered both files.
        answers = {c.answer};
        tick_check = true;
        view->import_nivra_sheets({files.path() + "/a.nivra", files.path() + "/b.nivra"}, QString(), -1);
        ASSERT_TRUE(run_events_until([&] { return !boxes.isEmpty(); }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_EQ(checks, QStringList{"Apply to All"});
        // The question names the first file, the one at which it came up.
        EXPECT_TRUE(boxes.value(0).contains("(a.nivra)"));
        // No leaves the 2 sheets, Yes adds a copy of each and gives 4.
        EXPECT_EQ(sheet_count("F"), 2 + c.imported);
    }
}

TEST_F(SheetsViewCreate, ImportedTextFilesBecomeRowsOfTheCurrentFolder)
{
    standard_library(2);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    QTemporaryDir files;
    QFile md(files.path() + "/notes.md");
    ASSERT_TRUE(md.open(QIODevice::WriteOnly));
    md.write("# Imported notes\nsome text\n");
    // Closed first, so that the whole text is on disk when the import reads it.
    md.close();
    // One good file and two that fail for different reasons: a wrong ending, which is refused for
    // the ending although no such file exists, and a right ending with no file behind it.
    view->import_nivra_sheets({md.fileName(), files.path() + "/ignored.docx", files.path() + "/missing.txt"},
                              QString(),
                              -1);
    ASSERT_TRUE(run_events_until([&] { return sheet_count("F") == 3; }));
    ASSERT_TRUE(settle());
    view->reload_sheets(QString(), false, false, false, false);
    EXPECT_EQ(view->rows().size(), 3);
    // One sync for the one sheet that came in; the failed files ask for none.
    EXPECT_EQ(scheduler.count("set_need_sync_single_sheet"), 1);
    // The two files that brought nothing are named in one box, with why.
    ASSERT_TRUE(run_events_until([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes,
              QStringList({"These files were not imported:\n"
                           "ignored.docx: only .nivra, .md and .txt files can be imported\n"
                           "missing.txt: it cannot be read"}));
    EXPECT_EQ(captions, QStringList({"Import"}));
}

// An import lands in the folder shown when it started, whatever the writer
// opens while the files are read; never in the Trash, whose emptying would
// erase it.
TEST_F(SheetsViewCreate, AnImportLandsWhereItStartedAndNeverInTheTrash)
{
    struct Case {
        const char *name;
        TkqStringArray shown;   // the list when the import starts
        QString to_group;       // a folder of the tree the files were dropped on
        TkqStringArray clicked; // opened while the files are read
        QString lands_in;
    };
    // A folder in the Trash counts as the Trash itself, and in both cases the inbox "0" takes the
    // sheet. Otherwise the folder fixed at the start holds, whatever is opened afterwards.
    const Case cases[] = {
        {"the Trash opened meanwhile", {"F"}, QString(), {"1"}, "F"},
        {"another folder opened meanwhile", {"F"}, QString(), {"G"}, "F"},
        {"started with the Trash shown", {"1"}, QString(), {"F"}, "0"},
        {"dropped on a folder in the Trash", {"F"}, "T", {"G"}, "0"},
    };
    QTemporaryDir files;
    QFile md(files.path() + "/notes.md");
    ASSERT_TRUE(md.open(QIODevice::WriteOnly));
    md.write("# Imported notes\nsome text\n");
    md.close();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM sheets");
        exec("DELETE FROM groups");
        standard_library(1);
        add_folder("G", "", 0, 2, "Other");
        add_folder("T", "1", 0, 0, "Thrown away");
        load_tree();
        open_and_reload(c.shown);
        run_queued_calls();
        // Without a target the list's own import is used, which takes the folder shown. A drop on
        // the tree names its folder and goes through the other call.
        if (c.to_group.isEmpty())
            view->import_nivra_sheets({md.fileName()}, QString(), -1);
        else
            view->import_nivra_files({md.fileName()}, c.to_group);
        // Opened right after the start with no events run in between, so the result arrives when
        // another node is already shown.
        open(c.clicked);
        // The worker ends first; the events after it then hand its result to the list, which
        // stores the sheet.
        ASSERT_TRUE(TkqThread::wait_for_workers(20000));
        ASSERT_TRUE(run_events_until(
            [&] { return scalar("SELECT count(*) FROM sheets WHERE content LIKE '# Imported notes%'").toInt() == 1; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(column("SELECT folder FROM sheets WHERE content LIKE '# Imported notes%'"),
                  TkqStringArray{c.lands_in});
    }
}

TEST_F(SheetsViewCreate, FilesThatAreNoSheetsAreNamedWithWhyAndBringNothingIn)
{
    standard_library(2);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    QTemporaryDir files;
    // The file closes when the function returns, so its bytes are on disk before the import gets
    // the name.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(files.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QByteArray noise(2048, Qt::Uninitialized);
    // Noise that is the same in every run: the bytes start 13, 151, 38. A 151 after a 13 is
    // already no valid UTF-8, and zero bytes turn up as well.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    // A zip archive that holds no sheet, and one that is no zip at all.
    QTemporaryDir junk;
    {
        // The block closes the file, so the archive gets all of its bytes.
        QFile f(junk.path() + "/junk.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(noise);
    }
    // A proper archive, so that only the missing sheet inside can be the reason for refusing it.
    ASSERT_TRUE(zip_folder(junk.path(), files.path() + "/zipped.nivra", QString(), QString()));
    // The good file stands between the bad ones, which shows that a failure does not end the
    // batch. The box lists the bad ones in this order.
    const QStringList batch{write("noise.md", noise),
                            files.path() + "/zipped.nivra",
                            write("cut.nivra", noise.left(100)),
                            write("good.txt", "a line of text\n"),
                            write("noise.txt", noise)};
    view->import_nivra_sheets(batch, QString(), -1);
    ASSERT_TRUE(run_events_until([&] { return !boxes.isEmpty(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(boxes,
              QStringList({"These files were not imported:\n"
                           "noise.md: it is not a text file\n"
                           "zipped.nivra: it is not a NivraSheet file, or it is damaged\n"
                           "cut.nivra: it is not a NivraSheet file, or it is damaged\n"
                           "noise.txt: it is not a text file"}));
    // Only the text file came in; nothing half-made of the others.
    EXPECT_EQ(sheet_count("F"), 3);
    // U+FFFD is what decoders put in place of bytes they cannot read. None may be stored, so no
    // noise came in as text.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE content LIKE ?", {QStringLiteral("%\uFFFD%")}).toInt(), 0);
}

// A text file of a few megabytes, long enough to take a while to import.
QString write_big_text(const QTemporaryDir &files)
{
    QFile big(files.path() + "/big.txt");
    // The empty name lets the caller's own checks fail.
    if (!big.open(QIODevice::WriteOnly))
        return QString();
    // Each line has 51 characters besides its number, which makes 3,348,890 bytes in all, above
    // the 3,145,728 that the progress test asks for.
    for (int i = 0; i < 60000; ++i)
        big.write("Line " + QByteArray::number(i) + " of a long file, long enough to take a while.\n");
    return big.fileName();
}

// A text file of a few megabytes: the strip at the foot of the list moves
// through every hundredth while the file is read, and goes when the sheet
// is in. A view closed in the middle of it stops the import and nothing of
// the file comes in.
TEST_F(SheetsViewCreate, ALargeImportShowsItsProgressAndAClosedViewBringsNothingIn)
{
    standard_library(2);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    QTemporaryDir files;
    QFile big(write_big_text(files));
    // A file that is not open still reports its size on disk, and 0 if it could not be written.
    ASSERT_GT(big.size(), 3 * 1024 * 1024);

    view->import_nivra_sheets({big.fileName()}, QString(), -1);
    // The strip has to be there as soon as the call returns, before any event runs.
    ASSERT_TRUE(view->import_progress());
    EXPECT_TRUE(view->import_progress()->isVisibleTo(view));
    ASSERT_TRUE(run_events_until([&] { return sheet_count("F") == 3; }, 60000));
    ASSERT_TRUE(settle());
    QList<int> steps;
    // The view records each step as "import_progress:37", for instance; the part after the colon
    // is the number.
    for (const QString &call : view->recorded_calls().filter("import_progress:"))
        steps << call.section(QLatin1Char(':'), 1).toInt();
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first(), 0);
    EXPECT_EQ(steps.last(), 100);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    // From 0 to 100 in steps of one makes 101 entries, so a skipped or repeated hundredth shows up
    // here.
    EXPECT_EQ(steps.size(), 101);
    EXPECT_FALSE(view->import_progress()->isVisibleTo(view));
    EXPECT_TRUE(boxes.isEmpty());

    // Closed while the strip moves: the worker stops and no sheet is added.
    view->clear_recorded_calls();
    // The record was emptied just before, or the wait below would find step 1 of the first import
    // and end at once.
    view->import_nivra_sheets({big.fileName()}, QString(), -1);
    ASSERT_TRUE(run_events_until([&] { return view->recorded_calls().contains("import_progress:1"); }, 60000));
    delete view;
    // Cleared so that nothing later in the test or its tear-down uses the deleted view.
    view = nullptr;
    ASSERT_TRUE(TkqThread::wait_for_workers(60000));
    // Anything the worker had queued for the deleted view would arrive now, before the count is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet_count("F"), 3);
    EXPECT_TRUE(boxes.isEmpty());
}

// The X beside the strip stops the import at once: the strip goes, the
// worker ends at its next step and nothing of the file comes in; the next
// import runs as usual.
TEST_F(SheetsViewCreate, CancelStopsALargeImportAndNothingComesIn)
{
    standard_library(2);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    QTemporaryDir files;
    const QString big = write_big_text(files);

    view->import_nivra_sheets({big}, QString(), -1);
    ASSERT_TRUE(view->import_cancel());
    EXPECT_TRUE(view->import_cancel()->isVisibleTo(view));
    // Waits for the first hundredth, so that the click meets a worker in the middle of the file
    // and not one that has yet to begin.
    ASSERT_TRUE(run_events_until([&] { return view->recorded_calls().contains("import_progress:1"); }, 60000));
    // The strip with its X, children of the view, in both themes.
    const QString shots = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(shots);
    for (const char *theme : {"light", "dark"}) {
        // The theme is set without telling anyone, so the view is told by hand before its picture
        // is taken.
        colors().set_theme_silently(QString::fromLatin1(theme));
        view->theme_changed();
        EXPECT_TRUE(view->grab().save(shots + "/sheets_import_strip_" + theme + ".png"));
    }
    colors().set_theme_silently("light");
    view->theme_changed();
    QTest::mouseClick(view->import_cancel(), Qt::LeftButton);
    // Read straight after the click: the strip goes at once and does not wait for the worker to
    // end.
    EXPECT_TRUE(view->recorded_calls().contains("import_cancel"));
    EXPECT_FALSE(view->import_progress()->isVisibleTo(view));
    EXPECT_FALSE(view->import_cancel()->isVisibleTo(view));
    // The worker has ended and its late calls have run by the time of the count, so a sheet that
    // still slipped in would be seen.
    ASSERT_TRUE(TkqThread::wait_for_workers(60000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheet_count("F"), 2);
    EXPECT_TRUE(boxes.isEmpty());

    // The same file again, to the end this time, so a cancel does not carry over to the next
    // import.
    view->import_nivra_sheets({big}, QString(), -1);
    ASSERT_TRUE(run_events_until([&] { return sheet_count("F") == 3; }, 60000));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(view->import_progress()->isVisibleTo(view));
}

TEST_F(SheetsViewCreate, FilesDroppedOnALocalFolderAreCopiedOrConvertedThere)
{
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    put_sheet("s", "0", 1, "# Saved\nx");
    load_tree();
    const QString path = open_local_folder();
    QTemporaryDir files;
    // The saved file is copied under its own name, while the two text files become new sheets
    // named after the clock.
    ASSERT_TRUE(TkqNivraFile::export_single_sheet("s", files.path() + "/Saved.nivra"));
    for (const char *name : {"one.md", "two.txt"}) {
        QFile f(files.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("text of a file\n");
    }
    view->import_nivra_sheets({files.path() + "/Saved.nivra", files.path() + "/one.md", files.path() + "/two.txt"},
                              QString(),
                              -1);
    // The files are on disk before the import's worker ends; the list
    // reloads once it has ended.
    ASSERT_TRUE(TkqThread::wait_for_workers(20000));
    ASSERT_TRUE(settle_folders());
    ASSERT_TRUE(settle());
    // Two files converted in the same second, hence the counter. The digits sort before the "S" of
    // the copied file.
    EXPECT_EQ(disk_files(path),
              QStringList({"2026-03-04 05.06.07.nivra", "2026-03-04 05.06.071.nivra", "Saved.nivra"}));
    EXPECT_TRUE(listed().contains("ext:" + path + "2026-03-04 05.06.071.nivra"));
    // Nothing went into the library; the inbox still holds only the sheet that was exported.
    EXPECT_EQ(sheet_count("0"), 1);

    // A key the local folders do not know writes nothing.
    view->import_nivra_sheets({files.path() + "/one.md"}, "ext:" + m_disk.path() + "/unknown/", -1);
    run_queued_calls();
    EXPECT_FALSE(QFileInfo::exists(m_disk.path() + "/unknown"));
}

// ---- Desktop shortcuts -----------------------------------------------------------

TEST_F(SheetsViewCreate, MoreThanFiveSheetsGetTheLimitBoxAndNoFile)
{
    standard_library(6);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    view->sel_all();
    view->create_desktop_shortcuts();
    // Six sheets are one too many, and the whole request is refused: not even the first five get a
    // shortcut.
    EXPECT_EQ(boxes, QStringList{"You can create desktop shortcuts for up to 5 sheets at a time."});
    // The program's title, whatever its executable is called.
    EXPECT_EQ(captions, QStringList{"Nivra"});
    EXPECT_TRUE(disk_files(desktop.path()).isEmpty());
}

TEST_F(SheetsViewCreate, ADesktopWithoutItsFolderGetsItAndTheShortcut)
{
    // A path that does not exist yet takes the place of the fixture's folder.
    const QString missing = desktop.path() + "/Desktop";
    set_desktop_shortcut_places(missing, "/usr/bin/true");
    standard_library(1);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    view->create_desktop_shortcuts();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    // The file is named after the sheet's title.
    EXPECT_EQ(disk_files(missing), QStringList{"Sheet A.desktop"});
}

TEST_F(SheetsViewCreate, ShortcutsOfEqualTitlesGetACounterAndAreValidEntries)
{
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    add_folder("F", "", 0, 1, "Folder");
    put_sheet("a", "F", 1, "# Title\nx");
    put_sheet("b", "F", 2, "# Title\ny");
    put_sheet("t", "1", 1, "# Trashed\nz");
    load_tree();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    view->sel_all();
    view->create_desktop_shortcuts();
    EXPECT_TRUE(boxes.isEmpty());
    // Two equal titles: the second gets its counter directly after the name, as local files do.
    ASSERT_EQ(disk_files(desktop.path()), QStringList({"Title.desktop", "Title1.desktop"}));
    const QString file = desktop.path() + "/Title.desktop";
    // The owner may run the file, as desktops ask of a launcher before they start it.
    EXPECT_TRUE(QFileInfo(file).permissions() & QFile::ExeOwner);
    // The validator is used where it is installed; elsewhere the test goes on without this check.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, {file});
        ASSERT_TRUE(check.waitForFinished(20000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
    // Trashed sheets get none, and nothing is reported.
    EXPECT_FALSE(view->sheets_allow_shortcuts({"t"}));
    // No sheets at all is refused too, so an empty choice does not pass as one without trashed
    // sheets.
    EXPECT_FALSE(view->sheets_allow_shortcuts({}));
    EXPECT_TRUE(view->sheets_allow_shortcuts({"a", "b"}));
}

TEST_F(SheetsViewCreate, AShortcutStartsOurProgramWithExactlyTheSheetArgumentInItsFolder)
{
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed";
    QTemporaryDir place;
    // A space, a dollar sign and both kinds of quotes, which the entry has to escape for its
    // command to reach the program intact.
    const QString folder = place.path() + "/odd $name 'quoted\"";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = place.path() + "/args.txt";
    const QString stub = folder + "/our program";
    {
        // The block closes the script before it is started, since Linux refuses to run a file that
        // is open for writing.
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes down the number of its arguments, each argument on its own line, and
        // its working folder.
        f.write(("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"$(pwd)\" > '" + record + "'\n").toUtf8());
    }
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set_desktop_shortcut_places(desktop.path(), stub);
    standard_library(1);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    view->create_desktop_shortcuts();
    ASSERT_EQ(disk_files(desktop.path()), QStringList{"Sheet A.desktop"});
    QProcess launch;
    launch.start(gio, {"launch", desktop.path() + "/Sheet A.desktop"});
    // The launcher may end before the program it started has written anything, so the record is
    // waited for separately.
    ASSERT_TRUE(launch.waitForFinished(20000));
    // A new file info is made on each round because one object keeps the size it has once read.
    ASSERT_TRUE(run_events_until([&] { return QFileInfo(record).size() > 0; }, 20000))
        << launch.readAllStandardError().toStdString();
    // Leaves the script a moment to finish a record that has only just begun to fill.
    run_events_for(100);
    QFile f(record);
    // One argument is expected, so the record starts with "1", then the argument itself, then the
    // folder.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The program's folder is the working folder, its picture the icon.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "1\nopen-sheet:a\n" + folder + "\n");
    QFile entry(desktop.path() + "/Sheet A.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The entry holds escaped paths, so the expected ones go through the same escaping. The
    // picture is looked for beside the program.
    EXPECT_TRUE(text.contains("\nIcon=" + desktop_entry_escape(folder + "/nivra.png") + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nPath=" + desktop_entry_escape(folder) + "\n")) << text.toStdString();
}

// ---- Refresh, navigation, information panel ------------------------------------------

TEST_F(SheetsViewCreate, NavigationStopsAtTheEndsAndStartsFromTheFirstSelectedRow)
{
    standard_library(4);
    open_and_reload({"F"}, "d");
    run_queued_calls();
    // d is the last row, so nothing changes and the selection does not wrap round to a.
    view->next_sheet();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"d"});
    auto &selection = TkqSheetsViewTestAccess::selection(*view);
    selection.clear();
    // Put in with d first, on purpose: the move starts from b, the first in list order, and
    // arrives at c.
    selection.insert("d", view->row("d"));
    selection.insert("b", view->row("b"));
    view->next_sheet();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"c"});
    // From c to b, then to a; the third call has nowhere to go and stays on a.
    view->prev_sheet();
    view->prev_sheet();
    view->prev_sheet();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"a"});
    // Keys only while the list has the focus.
    EXPECT_FALSE(view->process_key_press(Qt::Key_Down));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"a"});
}

TEST_F(SheetsViewCreate, RefreshingMarksTheSheetAndUpdatesItsRowInPlace)
{
    standard_library(2);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    // A guid without a row is still noted as updated and does no harm to the list.
    view->refresh_sheet("not-listed");
    EXPECT_TRUE(view->updated_sheets().contains("not-listed"));
    // The library is changed first and the view told afterwards. The row shows the new state with
    // no reload in between.
    sheets().pin_sheets({"b"});
    view->refresh_sheets_pin({"b"});
    EXPECT_TRUE(view->row("b")->pin);
    sheets().fav_sheets({"a"});
    view->refresh_sheets_fav(TkqStringArray{"a"});
    EXPECT_TRUE(view->row("a")->fav);
}

TEST_F(SheetsViewCreate, SheetInfoNeedsOneSheetAndIsCreatedOnFirstUse)
{
    standard_library(3);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    view->sel_all();
    // Three sheets are selected, so there is no single one to describe and no panel is made.
    view->sheet_info();
    EXPECT_EQ(view->info_panel(), nullptr);
    // The menu hands over its own sheet, and the list selects that one in place of the three.
    view->show_sheet_info_from_menu({"b"});
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"b"});
    ASSERT_TRUE(run_events_until([&] { return view->info_panel() != nullptr; }));
    EXPECT_EQ(view->info_panel()->parentWidget(), view);
}

// The panel covers the cards: a click on its buttons is the panel's alone,
// so the card beneath is not selected and the sheet shown is the one
// exported.
TEST_F(SheetsViewCreate, AClickOnTheSheetInfoPanelDoesNotReachTheCardBeneath)
{
    standard_library(8);
    open_and_reload({"F"}, "a");
    run_queued_calls();
    view->show_sheet_info_from_menu({"b"});
    // The panel slides in. Its buttons have their final places only when it has stopped at x 0, so
    // the click waits for that.
    ASSERT_TRUE(run_events_until([&] {
        TkqSheetInfoPanel *p = view->info_panel();
        return p && !p->isHidden() && !p->moving() && p->x() == 0;
    }));
    TkqSheetInfoPanel *panel = view->info_panel();
    paint();
    panel->render();
    QStringList asked;
    // Notes the suggested name and returns an empty one, as a cancelled dialog would, so no file
    // is written.
    set_sheets_save_file_dialog([&](QWidget *, const TkqSheetsSaveDialog &request) {
        asked << request.default_name;
        return QString();
    });
    const QPoint at = panel->export_rect(3).center();
    // Guards the test itself: with no card under the button, an unchanged selection would prove
    // nothing.
    ASSERT_NE(view->row_at(at.x(), at.y()), nullptr) << "no card beneath the Markdown button";
    QTest::mouseClick(panel, Qt::LeftButton, {}, at);
    run_queued_calls();
    // The replaced dialog refers to a local list and has to go before the test ends.
    set_sheets_save_file_dialog(nullptr);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"b"});
    // The suggested name is that of b, the sheet in the panel, and not of the card under the
    // pointer.
    EXPECT_EQ(asked, QStringList{"Sheet B.md"});
}

} // namespace sheets_view_create_test

namespace sheets_view_create_test {

TEST_F(SheetsViewCreate, HandedOverFilesWaitForTheListAndDialogFilesGoToTheShownFolder)
{
    standard_library(1);
    QTemporaryDir files;
    // A "*" is a letter of a Linux name like any other.
    for (const char *name : {"o*ne.md", "two.txt", "three.md"}) {
        QFile f(files.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("# ") + name + "\ntext\n");
    }
    // Handed over before the first load: kept until the list has loaded.
    view->check_for_openfiles(join_open_file_names({files.path() + "/o*ne.md", files.path() + "/two.txt"}));
    // Nothing is imported yet, because the list has no folder open that could take the files.
    EXPECT_EQ(sheet_count("F"), 1);
    open_and_reload({"F"}, "a");
    // The one sheet and the two files that were kept.
    ASSERT_TRUE(run_events_until([&] { return sheet_count("F") == 3; }));
    ASSERT_TRUE(settle());

    QString asked;
    // Records the ending and the filter it is asked for, joined by "|", and chooses the third
    // file.
    set_sheets_open_files_dialog([&](QWidget *, const QString &ext, const QString &filter) {
        asked = ext + "|" + filter;
        return QStringList{files.path() + "/three.md"};
    });
    view->import_md();
    // Taken back straight after the call, which has already asked for its files; only the reading
    // is still to come.
    set_sheets_open_files_dialog(nullptr);
    EXPECT_EQ(asked, "md|Markdown files|*.md");
    // The chosen file goes into F, the folder shown, and makes the fourth sheet.
    ASSERT_TRUE(run_events_until([&] { return sheet_count("F") == 4; }));
    ASSERT_TRUE(settle());
}

} // namespace sheets_view_create_test
