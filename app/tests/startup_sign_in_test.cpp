// A first start on an empty data folder, through the program body: the
// sign-in page over a keyed library, then the demo account signed in by keys
// and its guide folder and sheets brought from the cloud; the account page's
// sign-in kind, and the Trash emptied here and in the cloud.

#include "app/main_form.h"
#include "app/main_panel.h"
#include "app/startup.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "library/database.h"
#include "library/groups.h"
#include "library_views/groups_view.h"
#include "library_views/library_view.h"
#include "library_views/sheets_view.h"
#include "sync/user_mgr.h"
#include "sync/views/login_panel.h"
#include "testing/demo_account.h"
#include "testing/fake_cloud.h"
#include "testing/temp_data_dir.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace startup_sign_in_test {

QString shots_folder()
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/startup_sign_in");
    QDir().mkpath(folder);
    return folder;
}

// The text as key presses, the field emptied first.
void type_into(TkqRoundRectEdit *field, const QString &text)
{
    field->clear_all();
    field->set_focus();
    for (const QChar ch : text)
        QTest::keyClick(field->editor(), char(ch.unicode()));
}

// Presses the page's main button and waits for the answer to be handled.
bool press(QPointer<TkqLoginPanelPro> page)
{
    page->signin_button()->click();
    return run_events_until([&] { return !page || !page->request_running(); }, 20000);
}

int guide_sheets_ready()
{
    int count = 0;
    db().with_service_db([&](sqlite3 *connection) {
        count = db_query(connection,
                         QStringLiteral("SELECT count(*) FROM sheets WHERE folder = '2' AND "
                                        "need_sync_content <> 2 AND need_sync >= 0"))
                    .value(0)
                    .value(0)
                    .toInt();
    });
    return count;
}

// A sheet the account had thrown away before this computer signed in.
const QString kTrashedSheet = QStringLiteral("5f0c2a1e-7d3b-4c8e-9a61-0b2d4e6f8a10");

struct Seen {
    bool sign_in_page = false;
    bool encrypted = false;
    bool signed_in = false;
    QStringList folder_rows;
    // The picture of the guide's row: -1 when it has none.
    int guide_image = -1;
    QStringList sheet_rows;
    bool email_login = false;
    bool trash_emptied_here = false;
    bool trash_emptied_in_cloud = false;
};

int local_rows_of(const QString &sheet)
{
    int count = 0;
    db().with_service_db([&](sqlite3 *connection) {
        count = db_query(connection, QStringLiteral("SELECT count(*) FROM sheets WHERE guid = ?"), {sheet})
                    .value(0)
                    .value(0)
                    .toInt();
    });
    return count;
}

// The user's part, run inside the program's loop; the window is closed
// afterwards whatever happened here.
void sign_in_and_open_the_guide(TMainForm *form, const TempDataDir &data, const DemoAccount &account, Seen &seen)
{
    ASSERT_TRUE(run_queued_calls());
    QPointer<TkqLoginPanelPro> page = dynamic_cast<TkqLoginPanelPro *>(form->login_panel());
    ASSERT_TRUE(page);
    seen.sign_in_page = page->isVisible() && form->main_panel() == nullptr;
    form->grab().save(shots_folder() + "/sign_in_page.png");

    // The library the program made is keyed: no plain SQLite header.
    QFile file(data.file(QStringLiteral("nivra.db")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(16);
    seen.encrypted = head.size() == 16 && head != QByteArray("SQLite format 3\0", 16);

    // The address, Return and the password at once, as a quick typist
    // does: the keys after Return wait for the password field, whatever
    // has the focus meanwhile.
    const QString email = QString::fromStdString(account.email);
    const QString password = QString::fromStdString(account.password);
    QApplication::setActiveWindow(form);
    type_into(page->email_edit(), email);
    QTest::keyClick(page->email_edit()->editor(), Qt::Key_Return);
    for (const QChar ch : password) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, char(ch.unicode()));
    }
    ASSERT_TRUE(run_events_until([&] { return !page || page->password_edit()->get_content() == password; }, 20000))
        << page->password_edit()->get_content().size() << " of the password's keys in its field";
    ASSERT_EQ(page->step(), 'B');
    EXPECT_EQ(page->email_edit()->get_content(), email);
    ASSERT_TRUE(press(page));
    ASSERT_TRUE(run_events_until([&] { return form->main_panel() != nullptr; }, 20000));
    seen.signed_in = true;

    // The first pull brings the folders, then the texts arrive a few at a
    // time.
    const int sheets = int(demo_guide_sheets().size());
    ASSERT_TRUE(run_events_until([&] { return guide_sheets_ready() == sheets; }, 60000))
        << guide_sheets_ready() << " of " << sheets << " guide sheets";
    TkqLibraryView *library = form->main_panel()->libview();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(run_events_until([&] { return library->groups_view()->row(QStringLiteral("2")) != nullptr; }));
    for (const PTkqGroupsViewGroup row : library->groups_view()->rows())
        seen.folder_rows << row->guid;

    // The user picks the guide in the folder tree (its rows placed as painted).
    library->groups_view()->render();
    PTkqGroupsViewGroup guide = library->groups_view()->row(QStringLiteral("2"));
    seen.guide_image = guide->image_index;
    QTest::mouseClick(library->groups_view(), Qt::LeftButton, {}, guide->rect.center());
    const auto listed = [&] {
        const auto &rows = library->sheets_view()->rows();
        int ready = 0;
        for (const PTkqSheetsViewSheet row : rows) {
            const TkqSheetSummary *summary = row->content_ready ? library->sheets_view()->row_summary(row) : nullptr;
            ready += summary && !summary->isEmpty();
        }
        return rows.size() == sheets && ready == sheets;
    };
    ASSERT_TRUE(run_events_until(listed));
    for (const PTkqSheetsViewSheet row : library->sheets_view()->rows())
        seen.sheet_rows << row->guid + " | " + library->sheets_view()->row_summary(row)->first().text;
    // Wide enough for the list and the editor beside the folders.
    form->resize(1100, 700);
    run_events_for(500);
    form->grab().save(shots_folder() + "/guide_folder.png");
}

// The account as the Account page shows it once the cloud's record of the
// user has arrived (the storage figures come with it).
void read_the_account(const FakeCloud &cloud, const DemoAccount &account, Seen &seen)
{
    const qint64 space = cloud.user_record(account.user_id).value("size", qint64(0));
    ASSERT_TRUE(run_events_until([&] { return sync_user_mgr().space() == space; }, 30000));
    seen.email_login = sync_user_mgr().email_login();
}

// The user picks the Trash and empties it: gone here, and from the cloud's
// Trash.
void empty_the_trash(TMainForm *form, const FakeCloud &cloud, const DemoAccount &account, Seen &seen)
{
    TkqGroupsView *tree = form->main_panel()->libview()->groups_view();
    ASSERT_TRUE(run_events_until([&] { return local_rows_of(kTrashedSheet) == 1; }, 30000));
    tree->render();
    PTkqGroupsViewGroup trash = tree->row(QStringLiteral("1"));
    ASSERT_NE(trash, nullptr);
    QTest::mouseClick(tree, Qt::LeftButton, {}, trash->rect.center());
    tree->empty_trash(false);
    const auto in_cloud = [&] {
        return cloud.library(account.user_id)["sheets"].contains(kTrashedSheet.toStdString());
    };
    seen.trash_emptied_here = run_events_until([&] { return local_rows_of(kTrashedSheet) == 0; }, 30000);
    seen.trash_emptied_in_cloud = run_events_until([&] { return !in_cloud(); }, 30000);
}

// An empty data folder of its own and a private runtime folder; the
// library opened there as the start-up shell opens it before the body runs.
class StartupSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        free_db();
        data = std::make_unique<TempDataDir>();
        ASSERT_TRUE(db().working());
        register_image_resources();
        colors().set_theme_silently("light");
        option().set_autoupdate(false);
    }
    void TearDown() override
    {
        set_startup_test_hooks({});
        set_msg_box_handler(nullptr);
        finalize_user_mgr();
        free_option();
        free_db();
        cloud.reset();
        data.reset();
        if (m_saved_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_saved_runtime);
    }

    std::unique_ptr<TempDataDir> data;
    std::unique_ptr<FakeCloud> cloud;
    QStringList boxes;

private:
    QTemporaryDir m_runtime;
    QByteArray m_saved_runtime;
};

TEST_F(StartupSignIn, AFirstStartSignsInToTheDemoAccountAndShowsTheGuide)
{
    cloud = std::make_unique<FakeCloud>();
    cloud->use_as_cloud();
    DemoAccount account;
    QString error;
    ASSERT_TRUE(add_demo_account(*cloud, account, &error)) << error.toStdString();

    ASSERT_TRUE(put_library_sheet(*cloud,
                                  account.user_id,
                                  kTrashedSheet,
                                  QStringLiteral("1"),
                                  0,
                                  QStringLiteral("Thrown away\nold words"),
                                  &error))
        << error.toStdString();

    Seen seen;
    int empty_trash_questions = 0;
    TkqStartupTestHooks hooks;
    hooks.window_ready = [&](TMainForm *form) {
        // After the program's own message box registration.
        set_msg_box_handler([&](const TkqMsgBoxRequest &r, bool &) {
            if (r.caption == lang_res().get(QStringLiteral("empty_trash_confirm"))) {
                ++empty_trash_questions;
                return MR_OK;
            }
            boxes << r.caption + "|" + r.prompt;
            return MR_CANCEL;
        });
        QTimer::singleShot(0, form, [&, form] {
            sign_in_and_open_the_guide(form, *data, account, seen);
            if (seen.signed_in) {
                read_the_account(*cloud, account, seen);
                empty_the_trash(form, *cloud, account, seen);
            }
            form->close();
        });
    };
    set_startup_test_hooks(hooks);
    const int code = run_program(TkqStartupArgs{});
    set_startup_test_hooks({});

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(seen.sign_in_page);
    EXPECT_TRUE(seen.encrypted);
    EXPECT_TRUE(seen.signed_in);
    EXPECT_TRUE(seen.folder_rows.contains(QStringLiteral("0")));
    EXPECT_TRUE(seen.folder_rows.contains(QStringLiteral("1")));
    EXPECT_EQ(seen.guide_image, images().get_group_image_idx(TkqGroup::icon_name(QStringLiteral("iocn-Introduce"))));
    EXPECT_GE(seen.guide_image, 0);
    QStringList expected;
    for (const DemoGuideSheet &sheet : demo_guide_sheets())
        expected << sheet.guid + " | " + sheet.title;
    EXPECT_EQ(seen.sheet_rows, expected);
    EXPECT_TRUE(seen.email_login) << "the Account page names the e-mail sign-in";
    EXPECT_EQ(empty_trash_questions, 1);
    EXPECT_TRUE(seen.trash_emptied_here);
    EXPECT_TRUE(seen.trash_emptied_in_cloud);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral("; ")).toStdString();
}

} // namespace startup_sign_in_test
