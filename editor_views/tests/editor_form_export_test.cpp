// Exports and publishing of the separate sheet window: proposed names, the
// system-folder guard, the single-sheet file, the Markdown and TXT writers,
// a writer that reports later, and the publishing steps.

#include "editor_views/tests/editor_form_fixture.h"

#include "core/options.h"
#include "export/export_dialogs.h"
#include "export/export_formats.h"
#include "export/export_wordpress.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QFileDialog>

namespace editor_form_export_test {

using namespace editor_form_fixture;

// Writes its file at once and reports only when told, as a printing
// writer does.
class LateWriter : public TkqExport
{
public:
    // The window makes its writer through the registered factory and keeps it to itself, so this
    // pointer is the test's only way to reach it. The destructor clears it only if it still names
    // the dying object; an older writer freed late then can't wipe out the pointer to a newer one.
    static inline LateWriter *last = nullptr;
    // Counts destructor runs. Statics outlive a test, so SetUp puts it back to 0 before each one.
    static inline int freed = 0;
    QString file;
    bool write = true;
    LateWriter() { last = this; }
    ~LateWriter() override
    {
        ++freed;
        if (last == this)
            last = nullptr;
    }
    // Passes on what the test says, not what is on disk: report(false) announces a failure even
    // though open_output has written the file. Valid only while the writer lives, and only after
    // open_output has set the name.
    void report(bool exists) { m_delegate->export_finished(this, exists, file); }

protected:
    // Leaves the announcement to report(), so the export stays pending after the file has been
    // written.
    bool notify_delegate() override { return false; }
    void open_output(const QString &filename) override
    {
        // Stored before anything else, since report() later hands this name to the delegate.
        file = filename;
        if (!write)
            return;
        QFile out(filename);
        if (out.open(QIODevice::WriteOnly))
            out.write("late");
    }
};

class EditorFormExport : public EditorFormTest
{
protected:
    void SetUp() override
    {
        EditorFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        register_export_writers();
        // Takes the place of running the dialog. It notes the last part of the preselected path,
        // so "/tmp/x/Plan.md" is recorded as "Plan.md", and value(0) gives an empty name when
        // nothing is preselected. An empty answer returns an empty list, as a cancelled dialog
        // would.
        set_editor_form_file_dialog_runner([this](QFileDialog &dialog) {
            proposed << dialog.selectedFiles().value(0).section('/', -1);
            suffixes << dialog.defaultSuffix();
            return answer.isEmpty() ? QStringList() : QStringList{answer};
        });
        LateWriter::freed = 0;
    }
    // Hooks set by the tests capture their locals by reference, so they are dropped before the
    // next test can call them. The file dialog runner captures this fixture and is cleared by the
    // base class.
    void TearDown() override
    {
        register_export_writer("pdf", {});
        register_publishing_chooser({});
        register_wordpress_post_dialog({});
        set_editor_form_poster({});
        set_settings_form_runner({});
        EditorFormTest::TearDown();
    }

    void run_export(TEditorForm *form, const QString &format, const QString &file)
    {
        // Must be set before export_sheet, because the dialog runner reads it during that call.
        answer = file;
        form->export_sheet(format);
        run_events_for(5);
    }

    // Made anew for each test and removed with its contents when the fixture is destroyed, so
    // exported files don't carry over.
    QTemporaryDir dir;
    QString answer;
    QStringList proposed, suffixes;
};

// Runs without the fixture, so it has to set up and free the options itself.
TEST(EditorFormExportNames, ProposedNameOfATitle)
{
    init_option();
    struct Case {
        const char *title;
        const char *format;
        const char *name;
    };
    // Characters a file name can't hold are dropped, not replaced: "a/b:c*d" loses "/", ":" and
    // "*" and becomes "abcd". An empty title and ".." fall back to "Unnamed" in the same way as
    // one made only of such characters.
    const Case cases[] = {
        {"Plan", "md", "Plan.md"},
        {"a/b:c*d", "pdf", "abcd.pdf"},
        {"", "txt", "Unnamed.txt"},
        // Nothing file names can hold: never the hidden ".nivra".
        {"/:*?\"<>|", "nivra", "Unnamed.nivra"},
        {"/:*?\"<>|", "pdf", "Unnamed.pdf"},
        {"..", "docx", "Unnamed.docx"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(editor_form_export_name(QString::fromUtf8(c.title), c.format), c.name) << c.title;
    free_option();
}

TEST_F(EditorFormExport, MarkdownAndTextGoThroughTheRealWritersAndAreShown)
{
    library_with({{"A", "# Plan\n\nsome **text**"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    run_export(form, "md", dir.filePath("out.md"));
    run_export(form, "txt", dir.filePath("out.txt"));
    // The name comes from the heading "# Plan", not from the guid "A". Both lists grow over the
    // two exports, so they also prove the order.
    EXPECT_EQ(proposed, QStringList({"Plan.md", "Plan.txt"}));
    EXPECT_EQ(suffixes, QStringList({"md", "txt"}));
    EXPECT_EQ(revealed, QStringList({dir.filePath("out.md"), dir.filePath("out.txt")}));
    // Told as after every export, also where no file manager shows them.
    EXPECT_EQ(boxes, QStringList({"Export|Export completed.", "Export|Export completed."}));
    QFile md(dir.filePath("out.md"));
    ASSERT_TRUE(md.open(QIODevice::ReadOnly));
    // Markdown keeps the marks as typed, while the text file below must hold the same words
    // without them.
    EXPECT_TRUE(md.readAll().contains("some **text**"));
    QFile txt(dir.filePath("out.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QByteArray plain = txt.readAll();
    EXPECT_TRUE(plain.contains("some text"));
    EXPECT_FALSE(plain.contains("**"));
    EXPECT_EQ(form->pending_writers(), 0);
}

TEST_F(EditorFormExport, SystemFoldersAreRefused)
{
    library_with({{"A", "# Plan"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    // Makes dir/etc_link/plan.md lead to /etc/plan.md. A guard that compared only the spelled path
    // would see a temporary folder and let it pass, so this case needs the link to be followed.
    ASSERT_TRUE(QFile::link("/etc", dir.filePath("etc_link")));
    struct Case {
        QString file;
        bool refused;
    };
    const Case cases[] = {
        {"/plan.md", true},
        {"/etc/plan.md", true},
        {"/usr/share/plan.md", true},
        {dir.filePath("etc_link/plan.md"), true},
        {dir.filePath("plan.md"), false},
    };
    for (const Case &c : cases) {
        // The recorder only appends; without this a case would be compared with the messages of
        // earlier ones too.
        boxes.clear();
        run_export(form, "md", c.file);
        if (c.refused)
            EXPECT_EQ(boxes, QStringList({"Export|Can't save the file to the system folder."})) << c.file.toStdString();
        else
            EXPECT_TRUE(boxes == QStringList({"Export|Export completed."}) && QFile::exists(c.file))
                << c.file.toStdString();
    }
    // Covers both the direct path and the one through the link, as each would have written this
    // same file.
    EXPECT_FALSE(QFile::exists("/etc/plan.md"));
}

TEST_F(EditorFormExport, SingleSheetFileIsWrittenAndShownOrItsTitleNamed)
{
    library_with({{"A", "# Plan\n\ntext"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    run_export(form, "nivra", dir.filePath("plan.nivra"));
    EXPECT_EQ(proposed, QStringList({"Plan.nivra"}));
    EXPECT_TRUE(QFileInfo(dir.filePath("plan.nivra")).size() > 0);
    EXPECT_EQ(revealed, QStringList({dir.filePath("plan.nivra")}));
    EXPECT_EQ(boxes, QStringList({"Export|Export completed."}));

    // A folder in the way of the file: the box names the sheet.
    boxes.clear();
    // A folder with the target's name makes opening the file for writing fail, whatever rights the
    // user has.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.nivra"));
    run_export(form, "nivra", dir.filePath("taken.nivra"));
    EXPECT_EQ(boxes, QStringList({"Export|The following sheet(s) failed to export.\n\n[Plan]"}));
    // The list was not cleared, so 1 is the entry of the first export: a failed one shows nothing.
    EXPECT_EQ(revealed.size(), 1);
}

TEST_F(EditorFormExport, LateWriterShowsItsFileOnceAndIsFreed)
{
    register_export_writer("pdf", [] { return std::make_unique<LateWriter>(); });
    library_with({{"A", "# Plan"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    run_export(form, "pdf", dir.filePath("plan.pdf"));
    // Still set after export_sheet has returned, which shows that the window keeps an unfinished
    // writer alive.
    ASSERT_TRUE(LateWriter::last);
    EXPECT_EQ(form->pending_writers(), 1);
    // The file is already on disk here, yet it must not be shown before the writer reports.
    EXPECT_TRUE(revealed.isEmpty());
    LateWriter *writer = LateWriter::last;
    writer->report(true);
    // Sent before events run, while the writer must still exist: freeing it inside the first
    // report would leave this pointer dangling. The repeat must add no second box or reveal.
    writer->report(true);
    run_events_for(5);
    EXPECT_EQ(revealed, QStringList({dir.filePath("plan.pdf")}));
    EXPECT_EQ(boxes, QStringList({"Export|Export completed."}));
    EXPECT_EQ(LateWriter::freed, 1);
    EXPECT_EQ(form->pending_writers(), 0);

    // A writer that reports no file: no file manager, the failure named.
    boxes.clear();
    run_export(form, "pdf", dir.filePath("none.pdf"));
    ASSERT_TRUE(LateWriter::last);
    LateWriter::last->report(false);
    run_events_for(5);
    EXPECT_EQ(revealed.size(), 1);
    // Here the box names the file, "none" from none.pdf, and not the sheet's title "Plan".
    EXPECT_EQ(boxes, QStringList({"Export|The following sheet(s) failed to export.\n\n[none]"}));
    EXPECT_EQ(LateWriter::freed, 2);

    // A format with no writer does nothing.
    register_export_writer("docx", {});
    run_export(form, "docx", dir.filePath("plan.docx"));
    EXPECT_FALSE(QFile::exists(dir.filePath("plan.docx")));
    // TearDown resets only the "pdf" writer, so the emptied "docx" entry is put back here for
    // later tests.
    register_export_writers();
}

TEST_F(EditorFormExport, PictureExportReportsCompletionOnlyWhenItEndedWithOk)
{
    library_with({{"A", "# Plan"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    TkqStringArray asked;
    bool ok = false;
    // ok is captured by reference, so changing it below switches the result without registering
    // the opener again.
    register_sheets_image_export_opener([&](const TkqStringArray &guids, QWidget *parent) {
        asked = guids;
        EXPECT_EQ(parent, form);
        return ok;
    });
    form->export_sheet("jpg");
    EXPECT_EQ(asked, TkqStringArray{"A"});
    // No events are run in between: the result is expected as soon as export_sheet returns.
    EXPECT_TRUE(boxes.isEmpty());
    ok = true;
    form->export_sheet("jpg");
    EXPECT_EQ(boxes, QStringList({"Export|Export completed."}));
    // The opener refers to locals of this test and TearDown doesn't clear it, so it has to go
    // here.
    register_sheets_image_export_opener({});
}

TEST_F(EditorFormExport, PublishingOpensOnlyAWebPostAddress)
{
    library_with({{"A", "# Plan\n\ntext"}});
    TEditorForm *form = open_window("A");
    ASSERT_TRUE(form);
    bool add_account = false;
    register_publishing_chooser([&add_account](QWidget *) {
        TkqPublishingChoice choice;
        if (add_account) {
            choice.go_add_account = true;
        } else {
            TkqPublishingAccount account;
            account.account_type = "wp";
            account.url = "https://blog.invalid";
            choice.account = account;
        }
        return choice;
    });
    register_wordpress_post_dialog([](const TkqStringArray &guids, const TkqPublishingAccount &, QWidget *) {
        TkqWordPressPostChoice choice;
        // Accepts only when asked for exactly sheet A; with other guids the post is refused and
        // the check of posted fails.
        choice.accepted = guids == TkqStringArray{"A"};
        choice.blog_title = "Plan";
        return choice;
    });
    struct Case {
        bool ok;
        const char *url;
        QStringList opened;
        QStringList boxes;
    };
    // A post that succeeds with a "javascript:" or "file:" address opens nothing and shows no box
    // either. Only a failed post brings up the message.
    const Case cases[] = {
        {true, "https://blog.invalid/?p=1", {"https://blog.invalid/?p=1"}, {}},
        {true, "javascript:alert(1)", {}, {}},
        {true, "file:///etc/passwd", {}, {}},
        {false, "", {}, {"Publishing|Failed to publish the sheet, please try again later."}},
    };
    for (const Case &c : cases) {
        opened.clear();
        boxes.clear();
        QString posted;
        set_editor_form_poster([&](const TkqPublishingAccount &account,
                                   const TkqWordPressPostChoice &choice,
                                   const QString &content,
                                   QString &url) {
            posted = account.url + "|" + choice.blog_title + "|" + content;
            url = QString::fromLatin1(c.url);
            return c.ok;
        });
        form->publishing();
        run_events_for(5);
        // Shows that the chosen account, the dialog's title and the sheet's whole text reached the
        // poster, also in the cases that open nothing.
        EXPECT_EQ(posted, "https://blog.invalid|Plan|# Plan\n\ntext") << c.url;
        EXPECT_EQ(opened, c.opened) << c.url;
        EXPECT_EQ(boxes, c.boxes) << c.url;
    }

    // No account yet: the settings open on the publishing page.
    add_account = true;
    // Starts at a value no page has, so a runner that is never called fails the check.
    int page = -1;
    set_settings_form_runner([&page](int p, QWidget *, const QString &) {
        page = p;
        return 0;
    });
    form->publishing();
    run_events_for(5);
    EXPECT_EQ(page, 5);
}

} // namespace editor_form_export_test
