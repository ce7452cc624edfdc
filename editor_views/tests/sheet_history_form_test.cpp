// The revision-history dialog on a real library: its rows and their texts,
// the preselected version, the preview, both restores with their
// confirmations, the read-only mode, its widths, the help link, the seam
// other screens open it through, and screenshots.

#include "editor_views/sheet_history_form.h"

#include "editor/rv_editor.h"
#include "editor_views/sheet_history_opener.h"
#include "modal_driver.h"

#include "core/lang_res.h"
#include "core/options.h"
#include "core/url_opener.h"
#include "library/attachments.h"
#include "library/tests/library_fixture.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/main_form.h"
#include "ui/msg_box.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <memory>

namespace sheet_history_form_test {

// QStringLiteral here wraps a path macro that must expand to a string literal. mkpath creates
// missing parents and also succeeds when the folder is already there, so each screenshot can ask
// for the folder anew. Its result is not looked at: a folder that could not be made shows up as a
// failed save in the test.
QString history_screenshot_folder()
{
    const QString folder = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Gives each test one sheet, "s", without any versions. A test adds the versions it needs, calls
// open() and then looks at the dialog through its accessors. The opened dialog belongs to the
// fixture, not to the test.
class SheetHistoryFormTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the sheet and its text are written to the
        // library further down.
        LibraryTest::SetUp();
        init_option();
        // The word counts are checked with a comma as the thousands separator, as in "12,345
        // Words", so the tests must not depend on the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Collects the addresses in opened, so no browser starts. The lambda holds this, which is
        // why TearDown replaces it before the fixture goes.
        set_url_opener([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
        add_sheet("s", "0", 0);
        // The current text differs from that of the versions, so the preview alone tells which row
        // is loaded. Time 5000 is also later than the 1000 to 3000 used by add_three_versions.
        exec("UPDATE sheets SET content = 'the current text', update_time = 5000 WHERE guid = 's'");
    }
    void TearDown() override
    {
        // The dialog goes first, while the library, the options and the colours it was built on
        // are still set up. Running the events then delivers what it left queued before those are
        // taken down.
        form.reset();
        QCoreApplication::processEvents();
        // A test may have registered a callback that refers to its own locals, and those no longer
        // exist here.
        set_sheet_history_opener({});
        set_url_opener({});
        // The main window is a local of the test body, so the pointer registered for it must not
        // reach the next test.
        set_main_form(nullptr);
        QLocale::setDefault(QLocale::system());
        // The screenshot test ends in the dark theme, and the colours are shared by the whole
        // process.
        colors().set_theme_silently(QStringLiteral("light"));
        finalize_attachments();
        free_option();
        LibraryTest::TearDown();
    }

    // Writes straight to the table, so a test can choose guid, time and protection freely. The
    // sheet is fixed to 's'. exec takes its values as strings, hence the numbers and the flag are
    // passed as text. The word count is stored as given and not worked out from the content.
    static void add_version(const QString &guid, const QString &content, int words, qint64 time, bool protect = false)
    {
        exec("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync, "
             "service_protected) VALUES (?, 's', ?, ?, ?, 0, ?)",
             {guid, content, QString::number(words), QString::number(time), protect ? "1" : "0"});
    }
    // Three versions, v3 the newest.
    static void add_three_versions()
    {
        // The times rise with the guids, so newest first means v3, v2, v1, the reverse of the
        // order of insertion.
        add_version("v1", "first words", 2, 1000);
        add_version("v2", "second words here", 3, 2000);
        add_version("v3", "third", 1, 3000);
    }

    // Builds a fresh dialog without showing it. The returned pointer is borrowed: the next open()
    // or TearDown deletes the dialog behind it. An empty history_guid asks for no particular
    // version.
    TSheetHistoryForm *open(const QString &history_guid = QString(), bool preview_only = false)
    {
        // The new dialog is created before reset() deletes the previous one, so the two exist side
        // by side for a moment.
        form.reset(TkqBaseForm::Create<TSheetHistoryForm>(nullptr));
        form->set_sheet("s", history_guid, preview_only);
        QCoreApplication::processEvents(); // the queued preview load
        return form.get();
    }
    // Reads the records in row order, so a position in the result is also a row number in the
    // list.
    QStringList row_guids() const
    {
        QStringList guids;
        for (const PTkqSheetHistory &rec : form->list_view()->records())
            guids << rec->guid;
        return guids;
    }

    QStringList opened;
    std::unique_ptr<TSheetHistoryForm> form;
};

TEST_F(SheetHistoryFormTest, ListsCurrentVersionFirstThenNewestAndPreviewsTheSelection)
{
    add_three_versions();
    open();
    // Row 0 is not a version: it stands for the sheet itself and carries the sheet's guid. The
    // versions follow by falling time, 3000, 2000, 1000.
    EXPECT_EQ(row_guids(), QStringList({"s", "v3", "v2", "v1"}));
    EXPECT_EQ(form->list_view()->currentRow(), 0);
    EXPECT_EQ(sheet_history_row_title(*form->list_view()->record(0)), QStringLiteral("Current Version"));
    // The dialog has not been shown, so isVisible() would be false for all its children.
    // isVisibleTo() tells whether the child would show once the dialog does.
    EXPECT_TRUE(form->list_view()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->no_history_label()->isVisibleTo(form.get()));
    EXPECT_TRUE(form->editor()->isVisibleTo(form.get()));
    EXPECT_EQ(form->editor()->get_content(), QStringLiteral("the current text"));
    // The current version is selected, and there is nothing to restore from it.
    EXPECT_FALSE(form->restore_to_sheet_button()->isEnabled());
    EXPECT_FALSE(form->restore_to_new_button()->isEnabled());

    // Row 2 is v2. The buttons follow the selection, but the text arrives with a queued call, so
    // the events must run before the preview is read.
    form->list_view()->setCurrentRow(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->editor()->get_content(), QStringLiteral("second words here"));
    EXPECT_TRUE(form->restore_to_sheet_button()->isEnabled());
    EXPECT_TRUE(form->restore_to_new_button()->isEnabled());

    // Two quick selections: only the newest one's text is shown.
    form->list_view()->setCurrentRow(1);
    // No events run between the two selections, so the load for row 1 has not been delivered when
    // row 3, v1, is chosen. The preview must end with the text of v1.
    form->list_view()->setCurrentRow(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->editor()->get_content(), QStringLiteral("first words"));

    // No events are run here: the buttons have to change together with the selection, not with the
    // later preview.
    form->list_view()->setCurrentRow(0);
    EXPECT_FALSE(form->restore_to_sheet_button()->isEnabled());
    // Without a selected row there is no version to act on, so the button has to stay off.
    form->list_view()->clearSelection();
    EXPECT_FALSE(form->restore_to_new_button()->isEnabled());
}

TEST_F(SheetHistoryFormTest, HistoryGuidSelectsItsRow)
{
    add_three_versions();
    // The row numbers count the current version as row 0, so v3, the newest, is row 1 and v1 is
    // row 3. A guid that is not in the history falls back to row 0, just as an empty one does.
    const struct {
        const char *guid;
        int row;
        const char *preview;
    } cases[] = {
        {"v1", 3, "first words"}, {"v3", 1, "third"}, {"gone", 0, "the current text"}, {"", 0, "the current text"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.guid);
        open(QString::fromLatin1(c.guid), true);
        EXPECT_EQ(form->list_view()->currentRow(), c.row);
        EXPECT_EQ(form->editor()->get_content(), QString::fromLatin1(c.preview));
    }
}

TEST_F(SheetHistoryFormTest, WithoutVersionsShowsTheNoHistoryLabel)
{
    // The sheet has a text but no versions. The row for the current version alone is not worth a
    // list, so the list and the preview both give way to the label.
    open();
    EXPECT_TRUE(form->no_history_label()->isVisibleTo(form.get()));
    EXPECT_EQ(form->no_history_label()->text(), QStringLiteral("No revision history for current sheet yet."));
    EXPECT_FALSE(form->list_view()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->editor()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->restore_to_sheet_button()->isEnabled());
    EXPECT_FALSE(form->restore_to_new_button()->isEnabled());
}

TEST_F(SheetHistoryFormTest, RowTexts)
{
    // The detail joins its parts with " · " in the order words, protection, source, leaving out
    // those that do not apply. The tip has no word count and puts the source first: for "both" it
    // is the source line, a line break, then the explanation. A count of 1 takes "Word", 0 takes
    // "Words".
    const struct {
        const char *name;
        int words;
        bool protect;
        const char *source;
        const char *detail;
        const char *tip;
    } cases[] = {
        {"one", 1, false, "", "1 Word", ""},
        {"many", 12345, false, "", "12,345 Words", ""},
        {"protected",
         2,
         true,
         "",
         "2 Words · External-write backup",
         "Original before an external change. Manual and external edits share up to 200 history versions per "
         "document. During continuous external editing, the initial recovery point is kept. Stored locally without a "
         "time limit. Not a cloud backup."},
        {"source", 0, false, "Writer", "0 Words · Before editing by Writer", "Before editing by Writer"},
        {"both",
         3,
         true,
         "Writer",
         "3 Words · External-write backup · Before editing by Writer",
         "Before editing by Writer\nOriginal before an external change. Manual and external edits share up to 200 "
         "history versions per document. During continuous external editing, the initial recovery point is kept. "
         "Stored locally without a time limit. Not a cloud backup."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The texts depend on the record alone, so these cases need neither a dialog nor rows in
        // the database.
        TkqSheetHistory rec;
        rec.can_be_restored = true;
        rec.word_count = c.words;
        rec.service_protected = c.protect;
        rec.service_source = QString::fromLatin1(c.source);
        // The separator dot is not ASCII, so the expected text must be read as UTF-8. The source
        // names above are plain ASCII, where Latin-1 gives the same result.
        EXPECT_EQ(sheet_history_row_detail(rec), QString::fromUtf8(c.detail));
        EXPECT_EQ(sheet_history_row_tip(rec), QString::fromUtf8(c.tip));
    }
    TkqSheetHistory rec;
    rec.can_be_restored = true;
    // The expected title goes through local time as well, so the check holds in any time zone. The
    // pattern below then pins the shape without using the same conversion.
    rec.update_time_int = 1700000000;
    EXPECT_EQ(sheet_history_row_title(rec),
              QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime().toString("yyyy-MM-dd HH:mm"));
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$").match(sheet_history_row_title(rec)).hasMatch());
}

TEST_F(SheetHistoryFormTest, ProtectedVersionCarriesItsConnectionFromTheDatabase)
{
    add_version("v1", "before the app", 3, 1000, true);
    add_version("v2", "after", 1, 2000);
    // Ties the activity to version v1 by document and history id. Its grant_name is what comes
    // back as the source of the version; v2 gets no such row.
    exec("INSERT INTO service_activity (document_id, history_id, grant_name) VALUES ('s', 'v1', 'Writer')");
    open("v1", true);
    // With two versions the rows are the sheet, v2, v1, so v1 is row 2. Stopping here keeps the
    // next lines from using an item that does not exist.
    ASSERT_EQ(form->list_view()->currentRow(), 2);
    const QListWidgetItem *item = form->list_view()->item(2);
    EXPECT_TRUE(item->toolTip().startsWith(QStringLiteral("Before editing by Writer\nOriginal before")));
    EXPECT_EQ(sheet_history_row_detail(*form->list_view()->record(2)),
              QString::fromUtf8("3 Words · External-write backup · Before editing by Writer"));
    // Row 1 is v2, neither protected nor tied to an activity, so its tip is empty.
    EXPECT_TRUE(form->list_view()->item(1)->toolTip().isEmpty());
}

TEST_F(SheetHistoryFormTest, PreviewOnlyHidesTheRestoreButtons)
{
    add_three_versions();
    // The same version is opened in both modes. The buttons can therefore differ only because of
    // preview_only and not because of the selected row.
    open("v2", true);
    EXPECT_FALSE(form->restore_to_sheet_button()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->restore_to_new_button()->isVisibleTo(form.get()));
    open("v2", false);
    EXPECT_TRUE(form->restore_to_sheet_button()->isVisibleTo(form.get()));
    EXPECT_TRUE(form->restore_to_new_button()->isVisibleTo(form.get()));
}

// The restores hand back the chosen version's text once the user confirms;
// Cancel in the confirmation keeps the dialog open with nothing chosen.
TEST_F(SheetHistoryFormTest, RestoresGiveTheChosenVersionAfterConfirmation)
{
    add_three_versions();
    // The answer is also the index of the button that gets clicked in the confirmation. The result
    // tells the caller which restore was chosen, MR_OK for the current sheet and MR_YES for a new
    // one, and a cancelled restore leaves the content empty.
    const struct {
        const char *name;
        bool as_new;
        int answer; // 0 OK, 1 Cancel
        const char *prompt_key;
        const char *caption;
        int result;
        const char *content;
    } cases[] = {
        {"into the sheet", false, 0, "restore_to_sheet", "Restore to Current Sheet", MR_OK, "second words here"},
        {"as a new sheet", true, 0, "restore_to_new", "Restore as New Sheet", MR_YES, "second words here"},
        {"cancelled", false, 1, "restore_to_sheet", "Restore to Current Sheet", MR_CANCEL, ""},
        {"new cancelled", true, 1, "restore_to_new", "Restore as New Sheet", MR_CANCEL, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open("v2");
        bool stayed_open = false;
        // exec() blocks until the dialog closes, so the steps must be registered beforehand. The
        // same holds inside: the click does not return before the confirmation is answered, so the
        // handler for the box is set before the click.
        when_shown<TSheetHistoryForm>([&](TSheetHistoryForm *f) {
            when_shown<TMsgBoxForm>([&](TMsgBoxForm *box) {
                EXPECT_EQ(box->get_caption(), QString::fromLatin1(c.caption));
                EXPECT_EQ(box->lbl_prompt->text(), lang_res().get(QString::fromLatin1(c.prompt_key)));
                // Checked before the button is taken by index, since at() needs a valid one.
                ASSERT_EQ(box->box_buttons().size(), 2);
                box->box_buttons().at(c.answer)->click();
            });
            (c.as_new ? f->restore_to_new_button() : f->restore_to_sheet_button())->click();
            // After Cancel the dialog is still running, so it is inspected here and then rejected.
            // Without reject() the exec() below would not come back. After OK the dialog closes by
            // itself and this branch is skipped.
            if (c.answer == 1) {
                stayed_open = f->isVisible() && f->restore_content().isEmpty();
                f->reject();
            }
        });
        EXPECT_EQ(form->exec(), c.result);
        EXPECT_EQ(form->restore_content(), QString::fromLatin1(c.content));
        EXPECT_EQ(stayed_open, c.answer == 1);
    }
}

TEST_F(SheetHistoryFormTest, WidthFollowsTheMainWindow)
{
    add_three_versions();
    QWidget main_window;
    set_main_form(&main_window);
    // The cases fit the main window's width less 300, held at 600 or more: 1200 gives 900, 900
    // gives exactly 600, and 880 would give 580 but stays at 600.
    for (const auto &[main_width, width] : {std::pair{1200, 900}, std::pair{880, 600}, std::pair{900, 600}}) {
        SCOPED_TRACE(main_width);
        main_window.resize(main_width, 700);
        open();
        EXPECT_EQ(form->width(), width);
        EXPECT_GT(form->editor()->width(), 0);
        // The right button keeps a margin to the dialog's edge, and the next check wants the other
        // button to its left without overlapping it.
        EXPECT_LE(form->restore_to_sheet_button()->geometry().right(), width - 30);
        EXPECT_LT(form->restore_to_new_button()->geometry().right(), form->restore_to_sheet_button()->x());
    }
}

TEST_F(SheetHistoryFormTest, CtrlASelectsThePreviewAndTheLinkOpensHelp)
{
    add_three_versions();
    open("v2");
    form->show();
    // The key goes to the list, not to the preview. The dialog has to pass it on, and the
    // unchanged row 2 shows that the list's selection was left alone.
    QTest::keyClick(form->list_view(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->editor()->selected_text(), QStringLiteral("second words here"));
    EXPECT_EQ(form->list_view()->currentRow(), 2);

    QTest::mouseClick(form->tip_link_label(), Qt::LeftButton);
    // Stops before first(), which must not be called on an empty list.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), web_origin() + QStringLiteral("/help/revision-history"));
}

TEST_F(SheetHistoryFormTest, EscapeClosesItWithNothingRestored)
{
    add_three_versions();
    // Wherever the focus is: the dialog, its list or its preview.
    for (int where = 0; where < 3; ++where) {
        SCOPED_TRACE(where);
        open("v2");
        when_shown<TSheetHistoryForm>([where](TSheetHistoryForm *f) {
            // The casts give the branches one common type, which the conditional operator needs
            // for unrelated pointer classes.
            QWidget *target = where == 0   ? static_cast<QWidget *>(f)
                              : where == 1 ? static_cast<QWidget *>(f->list_view())
                                           : static_cast<QWidget *>(f->editor());
            QTest::keyClick(target, Qt::Key_Escape);
        });
        // If the list or the preview kept Escape for itself, the dialog would not end here with
        // MR_CANCEL.
        EXPECT_EQ(form->exec(), MR_CANCEL);
        EXPECT_TRUE(form->restore_content().isEmpty());
    }
}

TEST_F(SheetHistoryFormTest, TheOpenerShowsTheDialogAndHandsOnTheRestore)
{
    add_three_versions();
    QString restored_sheet, restored;
    int restored_result = 0;
    // Puts the dialog behind open_sheet_history and names the receiver of a confirmed restore. The
    // receiver gets the sheet's guid, the dialog's result and the chosen text, so it can tell the
    // two restores apart.
    register_sheet_history_form([&](const QString &sheet, int result, const QString &content) {
        restored_sheet = sheet;
        restored_result = result;
        restored = content;
    });
    // Row 3 is v1, the oldest. The confirmation's handler is again set before the click that opens
    // the box, and button 0 is OK.
    when_shown<TSheetHistoryForm>([](TSheetHistoryForm *f) {
        f->list_view()->setCurrentRow(3);
        when_shown<TMsgBoxForm>([](TMsgBoxForm *box) { box->box_buttons().at(0)->click(); });
        f->restore_to_new_button()->click();
    });
    // The call returns after the dialog has closed, so the handed-on values can be checked at
    // once.
    EXPECT_TRUE(open_sheet_history(nullptr, "s", QString(), false));
    EXPECT_EQ(restored_sheet, QStringLiteral("s"));
    EXPECT_EQ(restored_result, MR_YES);
    EXPECT_EQ(restored, QStringLiteral("first words"));

    // Read-only from the connections page: nothing is handed on.
    restored.clear();
    when_shown<TSheetHistoryForm>([](TSheetHistoryForm *f) {
        EXPECT_EQ(f->list_view()->currentRow(), 1);
        // This dialog is really on screen, so isVisible() can be asked directly, unlike in the
        // tests that never show it.
        EXPECT_FALSE(f->restore_to_sheet_button()->isVisible());
        f->reject();
    });
    EXPECT_TRUE(open_sheet_history(nullptr, "s", "v3", true));
    EXPECT_TRUE(restored.isEmpty());
}

TEST_F(SheetHistoryFormTest, Screenshots)
{
    QTemporaryDir files;
    const QString png = files.filePath("p.png");
    QImage art(240, 150, QImage::Format_RGB32);
    art.fill(QColor(0x3a, 0x7b, 0xd5));
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the image is saved.
    QPainter(&art).fillRect(0, 0, 120, 75, QColor(0xf2, 0xa1, 0x3c));
    ASSERT_TRUE(art.save(png));
    QString key, name;
    int w = 0, h = 0;
    // Stores the picture in the library and fills in key, which the sheet text below needs to
    // refer to it.
    ASSERT_TRUE(attachments().add_image(png, false, true, key, name, w, h));
    const QString text =
        QStringLiteral("# Before the app changed it\n\nThe text a connected application replaced, kept "
                       "as a recovery point.\n\n![img:") +
        key + QStringLiteral("?p.png?240x150?medium]\n\n- one point\n- another point");
    // The three versions lie an hour, 3600 seconds, apart, so their rows show different times.
    add_version("v1", "An early draft with a few words.", 7, 1700000000);
    add_version("v2", text, 18, 1700003600, true);
    add_version("v3", "Later edit", 2, 1700007200);
    exec("INSERT INTO service_activity (document_id, history_id, grant_name) VALUES ('s', 'v2', 'Writer')");
    QWidget main_window;
    main_window.resize(1400, 900);
    set_main_form(&main_window);
    for (const char *theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        colors().set_theme_silently(QString::fromLatin1(theme));
        open("v2");
        // The theme was set silently, so the dialog is told of the change directly.
        form->theme_changed();
        form->show();
        // Gives the event loop at least 400 ms in short steps, so that the preview with its
        // picture can load and be laid out before the grab.
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(10);
        }
        EXPECT_TRUE(form->grab().toImage().save(history_screenshot_folder() + QStringLiteral("/sheet_history_") +
                                                QString::fromLatin1(theme) + QStringLiteral(".png")));
    }
    // The loop ended with the dark theme, which still holds. Opening without a guid selects the
    // current version for the last picture.
    open();
    form->show();
    QTest::qWait(20);
    EXPECT_TRUE(
        form->grab().toImage().save(history_screenshot_folder() + QStringLiteral("/sheet_history_dark_current.png")));
}

} // namespace sheet_history_form_test
