/*
 * Drives exports from the sheets view end to end and checks the files on disk together with what
 * the user would have seen. The fixture replaces the message box, the dialogs and the openers with
 * recorders, so a test can compare prompts, suggested names and opened paths. Small writer classes
 * registered for a format decide how a file is produced and when its result is reported. Since
 * work continues in queued calls, a test starts an export, runs the event loop until a box is
 * recorded, and then looks at the output folder.
 */
#include "library_views/tests/sheets_view_fixture.h"

#include "core/file_reveal.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/url_opener.h"
#include "editor_views/type_ahead.h"
#include "export/export_dialogs.h"
#include "library/publishing_account.h"
#include "testing/fake_xmlrpc.h"
#include "export/export_formats.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library_views/sheets_view_files.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>

namespace sheets_view_export_test {

// Writes the walked text to the file and reports from inside its walk, as
// the Markdown and text writers do.
class WritingWriter : public TkqExport
{
protected:
    void write_text(const QString &text, const QString &, int, const TkqExportRun &) override { m_text += text; }
    void after_line(const QString &, const QString &) override { m_text += u'\n'; }
    void close_output(const QString &filename) override
    {
        // The target is opened here, after the walk has gathered its text in m_text, so a file
        // appears on disk once the output is closed.
        QFile file(filename);
        if (file.open(QIODevice::WriteOnly))
            file.write(m_text.toUtf8());
    }
    QString m_text;
};

// Writes nothing: its files count as failed.
class FailingWriter : public TkqExport
{};

// Raises as a writer does when it cannot open its target.
class ThrowingWriter : public TkqExport
{
protected:
    // The exception stands for one failed file: the tests expect it to end up in the final box,
    // not to escape from the view.
    void open_output(const QString &filename) override { throw EkqExportWriteError(filename, "denied"); }
};

// Writes at once but reports later, from the event loop.
class LateWriter : public WritingWriter
{
protected:
    // Goes with end_export() below, which makes the export_finished() call itself.
    bool notify_delegate() override { return false; }
    void end_export() override
    {
        // The delegate is copied now, but this and m_file are used when the queued call runs, so
        // the writer has to stay alive until then.
        IkqExportDelegate *target = m_delegate;
        TkqThread::dispatch_to_main_thread([this, target] { target->export_finished(this, true, m_file); });
    }
    // Just keeps the name for the late report; the inherited close_output() still creates the
    // file.
    void open_output(const QString &filename) override { m_file = filename; }
    QString m_file;
};

// Creates no file and reports success synchronously (for the long job).
class QuietWriter : public TkqExport
{
protected:
    bool notify_delegate() override { return false; }
    // The delegate is called on the writer's own stack, with an empty file name because there is
    // no file to show.
    void end_export() override { m_delegate->export_finished(this, true, QString()); }
};

// Holds the output folder and the recorders. The handlers installed in SetUp() capture this and
// are registered through free functions, so TearDown() has to clear them before the fixture goes
// away.
class SheetsViewExport : public SheetsViewTest
{
protected:
    void SetUp() override
    {
        SheetsViewTest::SetUp();
        ASSERT_TRUE(out.isValid());
        // Replaces the md writer alone; a test that exports another format gets the writer
        // registered for it, unless it installs its own.
        use_writer<WritingWriter>("md");
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &checked) {
            boxes << request.prompt;
            checked = false;
            return MR_OK;
        });
        set_sheets_folder_dialog([this](QWidget *, const QString &, const QString &) {
            ++folder_dialogs;
            return picked_folder;
        });
        // Stored as "name|filter", for example "A.md|Markdown files|*.md". The answer is
        // saved_file, which is empty until a test sets it.
        set_sheets_save_file_dialog([this](QWidget *, const TkqSheetsSaveDialog &request) {
            save_requests << request.default_name + "|" + request.filter;
            return saved_file;
        });
        set_sheets_folder_opener([this](const QString &folder) { opened_folders << folder; });
        set_file_reveal_handler([this](const QString &path) { revealed << path; });
        // The folder dialog hands back the temporary folder by default; a test changes
        // picked_folder to choose another.
        picked_folder = out.path();
    }
    void TearDown() override
    {
        // Undoes use_writer(), so a writer installed by one test does not serve the next.
        register_export_writers();
        set_msg_box_handler(nullptr);
        set_sheets_folder_dialog(nullptr);
        set_sheets_save_file_dialog(nullptr);
        set_sheets_folder_opener(nullptr);
        set_file_reveal_handler(nullptr);
        // Tests switch merging off through the shared options; it is put back on here for
        // whichever test follows.
        option().set_export_multiple_to_single(true);
        SheetsViewTest::TearDown();
    }

    // The factory makes a new Writer on each call, so text gathered for one file cannot run into
    // the next.
    template <class Writer>
    static void use_writer(const QString &format)
    {
        register_export_writer(format, [] { return std::make_unique<Writer>(); });
    }

    // Every file below the output folder, relative, sorted.
    QStringList written() const
    {
        // Lists files, not folders, and does not descend into linked folders. Sorting is needed
        // because the iterator promises no order.
        QStringList files;
        QDirIterator it(out.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(out.path()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // A file that is missing or cannot be opened reads as an empty string, so a contains() check
    // on it fails.
    QString read(const QString &relative) const
    {
        QFile file(out.path() + "/" + relative);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Exports and runs the loop until the queue is done and its box shown.
    void export_and_wait(const TkqStringArray &guids, const QString &format = "md")
    {
        // Boxes must be empty on entry, because one left from an earlier export would already
        // satisfy the last condition. A timeout leaves just this helper, as ASSERT does, and the
        // calling test goes on to its own checks.
        view->export_sheet_guids(guids, format);
        ASSERT_TRUE(run_events_until(
            [&] { return !view->exporting() && view->queued_export_jobs() == 0 && !boxes.isEmpty(); }, 20000));
        run_queued_calls();
    }

    // The heading on the first line supplies the title used for file names. Passing "A" as title_b
    // gives sheets a and b equal titles while their bodies, alpha and beta, still tell them apart.
    void three_sheets(const QString &title_b = "B")
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("F", "", 0, 1, "Folder");
        put_sheet("a", "F", 1, "# A\nalpha");
        put_sheet("b", "F", 2, "# " + title_b + "\nbeta");
        put_sheet("c", "F", 3, "# C\ngamma");
        load_tree();
        open_and_reload({"F"}, "a");
        run_queued_calls();
    }

    QTemporaryDir out;
    QString picked_folder;
    QString saved_file;
    QStringList boxes, save_requests, opened_folders, revealed;
    int folder_dialogs = 0;
};

TEST_F(SheetsViewExport, SeveralSheetsGoToAFolderOneFileEachOrIntoOneFileWhenMerged)
{
    three_sheets();
    option().set_export_multiple_to_single(false);
    export_and_wait({"a", "b", "c"});
    EXPECT_EQ(folder_dialogs, 1);
    EXPECT_EQ(written(), QStringList({"A.md", "B.md", "C.md"}));
    EXPECT_TRUE(read("B.md").contains("beta"));
    EXPECT_EQ(boxes, QStringList{"Export completed."});
    // The view passes the folder with a closing slash, which out.path() lacks.
    EXPECT_EQ(opened_folders, QStringList{out.path() + "/"});

    // Merged: one save dialog named after the first title, one file with
    // the three texts in order; the file is shown and the box says so.
    option().set_export_multiple_to_single(true);
    // The wait below ends at the first recorded box, so the one from the folder export has to go
    // first.
    boxes.clear();
    saved_file = out.path() + "/merged.md";
    view->export_sheet_guids({"a", "b", "c"}, "md");
    ASSERT_TRUE(run_events_until([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(save_requests, QStringList{"A.md|Markdown files|*.md"});
    const QString merged = read("merged.md");
    EXPECT_LT(merged.indexOf("alpha"), merged.indexOf("beta"));
    EXPECT_LT(merged.indexOf("beta"), merged.indexOf("gamma"));
    EXPECT_EQ(revealed, QStringList{saved_file});
    EXPECT_EQ(boxes, QStringList{"Export completed."});
}

TEST_F(SheetsViewExport, EveryFileFromTheSaveDialogIsReportedDoneOrFailed)
{
    // Text formats finish inside their walk, the others later: the user
    // hears of each the same way.
    three_sheets();
    // Each install step runs just before its row's export and is undone by
    // register_export_writers() at the end of the loop body. The first row therefore uses the
    // fixture's writer, and later rows without an install step use the regular ones.
    const struct {
        const char *format;
        std::function<void()> install;
        QString box;
    } cases[] = {
        {"md", [] {}, "Export completed."},
        {"txt", [] {}, "Export completed."},
        {"docx", [] {}, "Export completed."},
        {"pdf", [] { use_writer<LateWriter>("pdf"); }, "Export completed."},
        {"nivra", [] {}, "Export completed."},
        {"md", [] { use_writer<ThrowingWriter>("md"); }, "The following sheet(s) failed to export.\n\n[A]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format + std::string(" ") + c.box.toStdString());
        boxes.clear();
        revealed.clear();
        c.install();
        saved_file = out.path() + "/A." + c.format;
        // Two rows export to A.md, so the file from the first is removed before the second, whose
        // writer raises.
        QFile::remove(saved_file);
        view->export_sheet_guids({"a"}, c.format);
        ASSERT_TRUE(run_events_until([&] { return !boxes.isEmpty(); }, 20000));
        EXPECT_EQ(boxes, QStringList{c.box});
        // A failed export must reveal nothing: the last row expects the title in brackets in the
        // box and an empty revealed list.
        const bool done = c.box == "Export completed.";
        EXPECT_EQ(revealed, done ? QStringList{saved_file} : QStringList());
        register_export_writers();
    }
}

TEST_F(SheetsViewExport, EqualTitlesGetACounterBeforeTheExtension)
{
    // Both sheets would become A.md. The first keeps the name and the second, recognised by its
    // text beta, becomes A1.md, not A.md1.
    three_sheets("A");
    option().set_export_multiple_to_single(false);
    export_and_wait({"a", "b"});
    EXPECT_EQ(written(), QStringList({"A.md", "A1.md"}));
    EXPECT_TRUE(read("A1.md").contains("beta"));
}

TEST_F(SheetsViewExport, FilesTheWriterDidNotProduceAreCountedInTheOneFinalBox)
{
    struct Case {
        const char *what;
        std::function<void()> install;
        QStringList files;
        QString box;
    };
    // Three rows fail in different ways, by an unreported file, an exception and an empty factory,
    // yet give the same count of 3. The late row guards the opposite mistake: a file reported from
    // the event loop must not be counted as failed.
    const QList<Case> cases = {
        {"writes nothing", [] { use_writer<FailingWriter>("md"); }, {}, "Export completed. 3 sheets failed to export."},
        {"raises", [] { use_writer<ThrowingWriter>("md"); }, {}, "Export completed. 3 sheets failed to export."},
        {"reports later", [] { use_writer<LateWriter>("md"); }, {"A.md", "B.md", "C.md"}, "Export completed."},
        {"no writer for the format",
         [] { register_export_writer("md", {}); },
         {},
         "Export completed. 3 sheets failed to export."},
    };
    three_sheets();
    option().set_export_multiple_to_single(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The late writer leaves three files behind, and the row after it expects an empty folder.
        for (const QString &file : written())
            QFile::remove(out.path() + "/" + file);
        boxes.clear();
        c.install();
        export_and_wait({"a", "b", "c"});
        EXPECT_EQ(written(), c.files);
        EXPECT_EQ(boxes, QStringList{c.box});
    }
}

TEST_F(SheetsViewExport, ASystemFolderIsRefusedAndNothingIsWritten)
{
    three_sheets();
    option().set_export_multiple_to_single(false);
    // The folder is refused after the dialog has returned it, before a job is queued, which is why
    // running the queued calls is enough here.
    picked_folder = "/usr/share";
    view->export_sheet_guids({"a", "b"}, "md");
    run_queued_calls();
    EXPECT_EQ(boxes, QStringList{"Can't save the file to the system folder."});
    EXPECT_FALSE(view->exporting());
    EXPECT_EQ(view->queued_export_jobs(), 0);

    boxes.clear();
    // This call is given its folder directly and the box is checked without running the loop, so
    // the refusal has to happen inside the call.
    view->export_groups({"F"}, true, "/etc", "md");
    EXPECT_EQ(boxes, QStringList{"Can't save the file to the system folder."});
    EXPECT_EQ(view->queued_export_jobs(), 0);
    EXPECT_FALSE(view->exporting());
}

TEST_F(SheetsViewExport, ASingleNivraExportOfAnUntitledSheetIsNeverAHiddenFile)
{
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    add_folder("F", "", 0, 1, "Folder");
    // An empty text gives no title. Without the fallback the name would be just ".nivra", which
    // Unix systems treat as hidden.
    put_sheet("a", "F", 1, "");
    load_tree();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    // This is merely what the dialog stub answers; the name the view suggests is checked through
    // save_requests.
    saved_file = out.path() + "/Unnamed.nivra";
    view->export_sheet_guids({"a"}, "nivra");
    run_queued_calls();
    ASSERT_EQ(save_requests.size(), 1);
    EXPECT_EQ(save_requests.first(), "Unnamed.nivra|NivraSheet|*.nivra");
    EXPECT_EQ(revealed, QStringList{saved_file});
    EXPECT_TRUE(QFileInfo::exists(saved_file));
}

// The save dialog opens from a queued call: the keys a quick typist sends
// straight after the command are the dialog's, none the field's that had
// the focus.
TEST_F(SheetsViewExport, KeysTypedBeforeTheSaveDialogShowsGoToIt)
{
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    add_folder("F", "", 0, 1, "Folder");
    put_sheet("a", "F", 1, "Title");
    load_tree();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    type_ahead().install();
    auto *field = new QLineEdit(&host);
    host.show();
    QApplication::setActiveWindow(&host);
    field->setFocus();
    // Without real focus on the field the test would prove nothing, so it is skipped where the
    // platform does not activate the window.
    if (QApplication::focusWidget() != field)
        GTEST_SKIP() << "no active window on this platform";
    QString in_dialog;
    // Takes the place of the fixture's handler and runs a real dialog, waiting up to two seconds
    // for text to arrive. It returns no path, since the test is about the keys and not the file.
    set_sheets_save_file_dialog([&](QWidget *parent, const TkqSheetsSaveDialog &) {
        QDialog dialog(parent);
        auto *name = new QLineEdit(&dialog);
        dialog.show();
        name->setFocus();
        QApplication::setActiveWindow(&dialog);
        run_events_until([&] { return !name->text().isEmpty(); }, 2000);
        in_dialog = name->text();
        return QString();
    });
    view->export_sheet_guids({"a"}, "nivra");
    // Sent while the dialog is still waiting in the queue. The keys are aimed at the field, but
    // must be held back and delivered once the dialog's own field has focus.
    QTest::keyClicks(field, QStringLiteral("Hi"));
    run_queued_calls();
    EXPECT_EQ(in_dialog, QStringLiteral("Hi"));
    EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
    EXPECT_FALSE(type_ahead().holding());
}

// R (single root) holds C and the locked L, which holds LL.
class SheetsViewFolderExport : public SheetsViewExport
{
protected:
    void tree()
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("R", "", 0, 1, "Root");
        add_folder("S", "", 0, 2, "Second");
        // The awkward names are deliberate input: a colon has to be dropped from a folder name,
        // and ".." must not lead out of the target folder.
        add_folder("C", "R", 0, 1, "Child: one");
        add_folder("L", "R", 0, 2, "Locked");
        add_folder("LL", "L", 0, 1, "Below");
        add_folder("E", "R", 0, 3, "..");
        // Only L carries the lock. LL has none of its own, so its sheet stays out of an export
        // because of its parent.
        exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
        put_sheet("r1", "R", 1, "# In root\nx");
        put_sheet("s1", "S", 1, "# In second\nx");
        put_sheet("c1", "C", 1, "# In child\nx");
        put_sheet("c2", "C", 2, "# Also in child\nx");
        put_sheet("l1", "L", 1, "# In locked\nx");
        put_sheet("ll1", "LL", 1, "# Below locked\nx");
        put_sheet("e1", "E", 1, "# In dots\nx");
        load_tree();
    }
};

TEST_F(SheetsViewFolderExport, OneRootFillsTheChosenFolderAndLockedSubtreesStayOut)
{
    tree();
    option().set_export_multiple_to_single(false);
    // With true the subfolders come along, each as a folder of its own below the target. As R is
    // the only root, its own sheet lands directly in the target and no "Root" folder is made.
    view->export_groups({"R"}, true, out.path(), "md");
    ASSERT_TRUE(run_events_until([&] { return !view->exporting() && !boxes.isEmpty(); }));
    run_queued_calls();
    // "Child: one" loses its colon; ".." falls back to the default name.
    EXPECT_EQ(written(),
              QStringList(
                  {"Child one/Also in child.md", "Child one/In child.md", "In root.md", "New Folder/In dots.md"}));
    EXPECT_EQ(boxes, QStringList{"Export completed."});
    EXPECT_EQ(opened_folders, QStringList{out.path() + "/"});
}

TEST_F(SheetsViewFolderExport, AFolderWhoseNameIsALinkElsewhereIsLeftOut)
{
    tree();
    QTemporaryDir elsewhere;
    // The link takes the very name that C's folder would get, so writing there would put files
    // outside the chosen folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), out.path() + "/Child one"));
    option().set_export_multiple_to_single(false);
    view->export_groups({"R"}, true, out.path(), "md");
    ASSERT_TRUE(run_events_until([&] { return !view->exporting() && !boxes.isEmpty(); }));
    // The link's target is checked separately because written() does not follow links. The
    // remaining folders are still exported.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(written(), QStringList({"In root.md", "New Folder/In dots.md"}));
}

TEST_F(SheetsViewFolderExport, TwoRootsGetAFolderEachAndMergedFoldersOneFileEach)
{
    tree();
    option().set_export_multiple_to_single(true);
    // With false each listed folder brings just its own sheets, so E is absent and C, though a
    // child of R, gets a folder beside it. C's two sheets merge into one file named after the
    // first.
    view->export_groups({"R", "S", "C"}, false, out.path(), "md");
    ASSERT_TRUE(run_events_until([&] { return !view->exporting() && !boxes.isEmpty(); }));
    run_queued_calls();
    EXPECT_EQ(written(), QStringList({"Child one/In child.md", "Root/In root.md", "Second/In second.md"}));
    EXPECT_TRUE(read("Child one/In child.md").contains("Also in child"));
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(SheetsViewExport, ALongJobWithAWriterThatReportsFromInsideItsWalkCompletes)
{
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    load_tree();
    use_writer<QuietWriter>("md");
    option().set_export_multiple_to_single(false);
    TkqStringArray guids;
    // No such sheets exist, which keeps each step cheap. The number matters: if every synchronous
    // report started the next file on the same stack, the depth would grow with the list.
    for (int i = 0; i < 20000; ++i)
        guids << QStringLiteral("missing-%1").arg(i);
    export_and_wait(guids);
    EXPECT_EQ(boxes, QStringList{"Export completed."});
}

TEST_F(SheetsViewExport, APostedSheetOpensItsAddressAndAFailedPostSaysSo)
{
    three_sheets();
    FakeXmlRpc blog;
    TkqPublishingAccount account;
    // The fake's address includes "/blog"; the account gets it without that part, and the opened
    // post address is expected to start from the same base.
    account.url = QString::fromStdString(blog.site_url()).replace("/blog", "");
    account.username = QString::fromStdString(blog.username);
    account.password = QString::fromStdString(blog.password);
    QStringList opened;
    set_url_opener([&](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    bool accept = false;
    // Captures accept by reference, so the test turns a cancelled dialog into a confirmed one
    // without registering it again.
    register_wordpress_post_dialog([&](const TkqStringArray &, const TkqPublishingAccount &, QWidget *) {
        TkqWordPressPostChoice choice;
        choice.accepted = accept;
        choice.blog_title = "A";
        return choice;
    });
    // Cancelled: nothing is sent.
    view->publish_to_wordpress({"a"}, account);
    EXPECT_TRUE(blog.requests().empty());

    accept = true;
    // Two sheets lead to one opened address. The results are checked right after the call, with no
    // event loop run in between.
    view->publish_to_wordpress({"a", "b"}, account);
    EXPECT_EQ(opened, QStringList{account.url + "/?p=42"});
    EXPECT_TRUE(boxes.isEmpty());

    // The HTTP status is 200 and the fault sits in the body, so success cannot be judged by the
    // status alone. The list of opened addresses must stay at one.
    blog.script("wp.newPost", FakeXmlRpc::reply(200, FakeXmlRpc::fault_body(403, "Sorry.")));
    view->publish_to_wordpress({"a"}, account);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(boxes, QStringList{"Failed to publish the sheet, please try again later."});
    // Both hooks refer to locals of this test and TearDown() does not reset them, so they are
    // cleared before returning.
    register_wordpress_post_dialog(nullptr);
    set_url_opener(nullptr);
}

TEST(SheetsViewExportNames, TitlesBecomeNamesThatStayInTheFolder)
{
    // Separators and colons are dropped, not replaced: "a/b\c:d" becomes "abcd". Dots survive
    // within a longer name, as in "....etc", which is harmless without its slashes, while a title
    // that is empty, blank, "." or ".." takes the default.
    const struct {
        QString title;
        QString name;
    } cases[] = {
        {"Plan", "Plan"},
        {"a/b\\c:d", "abcd"},
        {"..", "Unnamed"},
        {".", "Unnamed"},
        {"", "Unnamed"},
        {"  ", "Unnamed"},
        {"../../etc", "....etc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sheets_export_file_title(c.title, "Unnamed"), c.name) << c.title.toStdString();
    // Turns the "label|pattern" form seen in the save requests into the "label (pattern)" form
    // that Qt file dialogs expect.
    EXPECT_EQ(sheets_dialog_filter("Markdown files|*.md"), "Markdown files (*.md)");
}

} // namespace sheets_view_export_test
