/*
 * Exercises the account page of the settings dialog, page 8, with a real user manager whose
 * requests end in an in-process fake cloud. The tests store a user record, open the page, press
 * its buttons and then read back the manager, the message hub and the requests the cloud recorded.
 * Message boxes go to a handler that logs them and takes the reply from a queue, so replies must
 * be queued before the click that needs them. Forms shown modally are answered by a callback that
 * has to be in place before they open. Objects are torn down in dependency order, since the
 * manager refers to the fixture's scheduler.
 */
#include "app/tests/settings_fixture.h"

#include "core/lang_res.h"
#include "core/msg_box.h"
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"
#include "sync/tests/fake_sync_clock.h"
#include "sync/user_mgr.h"
#include "testing/fake_cloud.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/input_form.h"
#include "library_views/password_forms.h"
#include "ui/msg_box.h"
#include "ui/panels.h"
#include "ui/tests/modal_helper.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace settings_account_test {

using settings_fixture::SettingsTest;

// Gives the user manager its surroundings. The scheduler is held by reference, so it has to
// outlive the manager; the fixture's TearDown keeps that order.
class AccountNeighbours final : public TkqUserMgrNeighbours
{
public:
    explicit AccountNeighbours(TkqAPIScheduler &scheduler) : m_scheduler(scheduler) {}
    TkqAPIScheduler &scheduler() override { return m_scheduler; }
    int picture_ppi() override { return 96; }

private:
    TkqAPIScheduler &m_scheduler;
};

// The account page over the real user manager signed in to the fake cloud.
class SettingsAccount : public SettingsTest
{
protected:
    void SetUp() override
    {
        // Must come first: it creates the scheduler that is dereferenced a few lines below for the
        // neighbours object.
        SettingsTest::SetUp();
        m_cloud = std::make_unique<FakeCloud>();
        m_cloud->use_as_cloud();
        // The same text as the default id of SettingsUser, the stub user that the base fixture
        // installs.
        m_account = m_cloud->add_account(QStringLiteral("user-1"));
        m_sync_clock = std::make_shared<FakeSyncClock>();
        m_mgr = std::make_unique<TkqUserMgr>(std::make_shared<AccountNeighbours>(*m_scheduler), m_sync_clock);
        // Handing over the token of the account's first client is what signs the manager in; no
        // login request is played through.
        m_mgr->save_token(m_account.clients[0].token, m_account.user_id);
        // Shorter time-outs than the 60000 that TearDown puts back. The setting is static, so it
        // would otherwise carry over into later tests.
        TkqAPICallerEngine::set_time_outs(10000, 10000);
        init_api_caller();
        // Logs the request, then replies with the oldest queued answer. With an empty queue the
        // reply is Cancel, so a box the test did not plan for is declined and still shows up in
        // m_boxes.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            m_boxes.append(request);
            return m_answers.isEmpty() ? int(MR_CANCEL) : m_answers.takeFirst();
        });
        // Drops what the set-up itself may have sent, so that requests_to() counts from the start
        // of the test body.
        m_cloud->clear_requests();
    }
    void TearDown() override
    {
        // The picker and the message box handler hold references to the test's locals and to the
        // fixture, so both are removed before anything is destroyed.
        set_settings_avatar_picker({});
        set_msg_box_handler({});
        m_form.reset();
        finalize_api_caller();
        TkqAPICallerEngine::set_time_outs(60000, 60000);
        // Gives calls still under way a last chance to run while the manager they may report to
        // exists.
        run_events_for(20);
        // Goes before the base TearDown, which frees the scheduler the manager's neighbours refer
        // to.
        m_mgr.reset();
        SettingsTest::TearDown();
        m_cloud.reset();
    }

    // The record as the server would report it.
    void sign_in_as(int login_type, const QString &name, const QString &email)
    {
        // Writes the record straight into the manager without a request. Type 2 is the Apple login
        // and carries an Apple id; for the others, such as 3 for e-mail, that id stays empty.
        m_mgr->save(name,
                    QString(),
                    0,
                    QString(),
                    login_type == 2 ? QStringLiteral("apple-1") : QString(),
                    m_account.user_id,
                    email,
                    login_type,
                    0,
                    0,
                    QString(),
                    false,
                    QString());
        // Lets a form that is already open react to the new record, which the layout test relies
        // on when it switches from type 2 to 3.
        run_queued_calls();
    }

    // Compares the whole path and ignores the method, so a query string has to be looked up in the
    // request's own field.
    int requests_to(const std::string &path) const
    {
        int count = 0;
        for (const FakeCloud::Request &request : m_cloud->requests())
            if (request.path == path)
                ++count;
        return count;
    }

    std::unique_ptr<FakeCloud> m_cloud;
    FakeCloud::Account m_account;
    std::shared_ptr<FakeSyncClock> m_sync_clock;
    std::unique_ptr<TkqUserMgr> m_mgr;
    // Grows through the whole test; a test that expects one box per step has to clear it between
    // steps.
    QList<TkqMsgBoxRequest> m_boxes;
    QList<int> m_answers;
};

TEST_F(SettingsAccount, TheLayoutFollowsHowTheUserSignedIn)
{
    // Without a name the page falls back to the part of the address before the @, here "ann.lee".
    sign_in_as(2, QString(), QStringLiteral("ann.lee@example.com"));
    TSettingsForm *form = open(8);
    EXPECT_EQ(form->user_name_label()->text(), QStringLiteral("ann.lee"));
    EXPECT_FALSE(form->change_password_button());
    ASSERT_TRUE(form->login_type_label()->isVisibleTo(form->page_panel(8)));
    EXPECT_TRUE(form->login_type_label()->text().endsWith(lang_res().get(QStringLiteral("login_apple"))));
    EXPECT_EQ(form->edit_name_button()->width(), form->sign_out_button()->width());
    EXPECT_EQ(form->edit_name_button()->x(), form->sign_out_button()->x());

    // An e-mail account gains the password button, in the same column.
    sign_in_as(3, QStringLiteral("Ann"), QStringLiteral("ann.lee@example.com"));
    // The form was not opened again: the button, null a moment ago, was added to the live page
    // when the record changed.
    ASSERT_TRUE(form->change_password_button());
    EXPECT_EQ(form->user_name_label()->text(), QStringLiteral("Ann"));
    EXPECT_EQ(form->change_password_button()->x(), form->sign_out_button()->x());
    EXPECT_EQ(form->change_password_button()->width(), form->sign_out_button()->width());
    EXPECT_EQ(form->edit_name_button()->Caption(), lang_res().get(QStringLiteral("editname2")));
    EXPECT_TRUE(form->login_type_label()->text().endsWith(lang_res().get(QStringLiteral("login_email"))));
}

TEST_F(SettingsAccount, ANewNameIsStoredAndShownAndThePasswordChangeStartsWithAWarning)
{
    sign_in_as(3, QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
    TSettingsForm *form = open(8);
    // Set before the click, because the click is what opens the input form this callback fills in
    // and confirms.
    when_modal<TInputForm>([](TInputForm *input) {
        input->edt_input()->setText(QStringLiteral("Ann Lee"));
        input->ok_button()->click();
    });
    form->edit_name_button()->click();
    run_queued_calls();
    EXPECT_EQ(m_mgr->name(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(form->user_name_label()->text(), QStringLiteral("Ann Lee"));

    // Cancelling the warning opens no password dialog and keeps the dialog.
    m_answers = {MR_CANCEL};
    form->change_password_button()->click();
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes.first().prompt, lang_res().get(QStringLiteral("change_password_warn")));
    EXPECT_TRUE(form->isVisible());
    // A cancelled password dialog keeps it too.
    m_answers = {MR_OK};
    when_modal<TChangePasswordForm>([](TChangePasswordForm *dialog) { dialog->cancel_button()->click(); });
    form->change_password_button()->click();
    EXPECT_TRUE(form->isVisible());
    // Result 5 is how the dialog reports a sign-out, so a cancelled password change must not
    // produce it.
    EXPECT_NE(form->result(), 5);
}

// A picture whose centred square is white with a red centre; the parts a
// centred square cuts off are blue.
QImage marked_picture(int width, int height)
{
    // For 1200 x 800 the side is 800: the white square covers x 200 to 999, leaving a blue band of
    // 200 pixels on the left and right, and the red patch is 200 x 200 around the middle. For a
    // tall picture the bands are above and below.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const int side = std::min(width, height);
    QPainter painter(&image);
    const QRect square((width - side) / 2, (height - side) / 2, side, side);
    painter.fillRect(square, Qt::white);
    painter.fillRect(QRect(square.center() - QPoint(side / 8, side / 8), QSize(side / 4, side / 4)), Qt::red);
    return image;
}

TEST_F(SettingsAccount, ANewAvatarIsTheCentredSquareAsJpegAtMost300Pixels)
{
    TSettingsForm *form = open(8);
    QTemporaryDir dir;
    struct Case {
        const char *file;
        int width, height;
        const char *format;
        int side;
    };
    // The expected side is the shorter edge, capped at 300: 1200 x 800 gives 800 and so 300, 200 x
    // 150 gives 150 and 90 x 400 gives 90. Small pictures are not enlarged.
    const Case cases[] = {{"wide.jpg", 1200, 800, "JPEG", 300},
                          {"small.png", 200, 150, "PNG", 150},
                          {"tall.bmp", 90, 400, "BMP", 90}};
    QString chosen;
    // Stands in for the file dialog. It reads the variable by reference, so changing the path is
    // enough to pick another file.
    set_settings_avatar_picker([&](QWidget *) { return chosen; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        chosen = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(marked_picture(c.width, c.height).save(chosen, c.format, 95));
        form->change_avatar();
        run_queued_calls();
        // Reads the stored file back from disk, so the check covers what was written and not just
        // the picture in memory.
        const QImage stored(m_mgr->get_avatar_local_file());
        ASSERT_EQ(stored.size(), QSize(c.side, c.side));
        const QColor centre = stored.pixelColor(c.side / 2, c.side / 2);
        // Bounds instead of exact colours, because JPEG is lossy. At the left edge blue minus red
        // is near 0 for white but near 255 for a leftover blue band, hence the limit of 60.
        EXPECT_GT(centre.red(), 200);
        EXPECT_LT(centre.blue(), 60);
        // No blue strip survived at the edges.
        EXPECT_LT(stored.pixelColor(1, c.side / 2).blue() - stored.pixelColor(1, c.side / 2).red(), 60);
        EXPECT_EQ(m_mgr->avatar().size(), QSize(c.side, c.side));
    }
    // WebP and text files leave the avatar as it was, silently.
    const QImage before = m_mgr->avatar();
    QFile webp(dir.filePath(QStringLiteral("pic.webp")));
    ASSERT_TRUE(webp.open(QIODevice::WriteOnly));
    // The explicit length of 16 is needed because the header contains zero bytes, at which a plain
    // C string would end.
    webp.write(QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) + QByteArray(32, '\0'));
    webp.close();
    // Plain text under a .jpg name, so a check of the extension alone would let it through.
    QFile text(dir.filePath(QStringLiteral("note.jpg")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some words, not a picture");
    text.close();
    // The accepted pictures above may have announced themselves; from here on the count belongs to
    // the three rejected files.
    m_hub.clear();
    for (const QString &file : {webp.fileName(), text.fileName(), dir.filePath(QStringLiteral("missing.png"))}) {
        chosen = file;
        form->change_avatar();
    }
    run_queued_calls();
    EXPECT_EQ(m_mgr->avatar(), before);
    EXPECT_EQ(m_hub.count(MSG_AVATAR_CHANGED), 0);
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(SettingsAccount, SigningOutWarnsOnlyAboutWorkNotYetInTheCloud)
{
    sign_in_as(3, QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
    TSettingsForm *form = open(8);
    form->sign_out_button()->click();
    EXPECT_TRUE(m_boxes.isEmpty());
    EXPECT_EQ(form->result(), 5);

    // The first four statements alter the one sheet that the loop adds. The last leaves the sheet
    // as it was and adds an attachment, so a waiting picture alone must also bring the warning.
    struct Case {
        const char *name;
        const char *sql;
    };
    const Case cases[] = {
        {"new sheet", "UPDATE sheets SET need_sync = 2"},
        {"changed sheet", "UPDATE sheets SET need_sync_content = 1"},
        {"too big sheet", "UPDATE sheets SET need_sync_content = 4"},
        {"interrupted upload", "UPDATE sheets SET need_sync = 3"},
        {"waiting picture", "INSERT INTO attachments (key, original_filename, need_sync) VALUES ('a.png', 'a.png', 2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied for each row; otherwise unsent work from the row before would
        // trigger the warning.
        exec("DELETE FROM sheets");
        exec("DELETE FROM attachments");
        add_sheet(QStringLiteral("s1"), QStringLiteral("0"), 0);
        exec(QString::fromLatin1(c.sql));
        // Opening replaces the form of the previous row, so the old pointer must not be used
        // again.
        form = open(8);
        m_boxes.clear();
        m_answers = {MR_CANCEL};
        form->sign_out_button()->click();
        ASSERT_EQ(m_boxes.size(), 1);
        EXPECT_EQ(m_boxes.first().prompt, lang_res().get(QStringLiteral("exit_account_warn")));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(m_mgr->signed_in());
        // The cancelled attempt left the dialog usable, so the same button asks once more. This
        // warning is accepted with Yes, whereas the deletion's first box is accepted with OK.
        m_answers = {MR_YES};
        form->sign_out_button()->click();
        EXPECT_EQ(form->result(), 5);
    }
}

TEST_F(SettingsAccount, DeletingTheAccountNeedsEveryConfirmation)
{
    TSettingsForm *form = open(8);
    const std::string path = "/api/v1/user/cancellation";

    // Cancelled at the first box.
    m_answers = {MR_CANCEL};
    form->delete_account_clicked();
    // Cancelled at the warning list.
    m_answers = {MR_OK};
    // The warning list is a real form and does not pass through the message box handler, so it
    // needs its own callback besides the queued answer.
    when_modal<TMsgBoxForm>([](TMsgBoxForm *box) { box->done(MR_CANCEL); });
    form->delete_account_clicked();
    // Covers both attempts: stopping at either stage sends no request.
    EXPECT_EQ(requests_to(path), 0);
    EXPECT_EQ(m_hub.count(MSG_ACCOUNT_DELETED), 0);

    // Confirmed: both warnings ticked, which enables OK.
    m_answers = {MR_OK};
    bool ok_was_disabled = false;
    when_modal<TMsgBoxForm>([&ok_was_disabled](TMsgBoxForm *box) {
        TkqButton *ok = box->box_buttons().first();
        // Read before the boxes are ticked, since ticking them enables the button.
        ok_was_disabled = !ok->isEnabled();
        for (TkqCheckBox *warning : box->warning_boxes())
            warning->click();
        ok->click();
    });
    form->delete_account_clicked();
    // Exactly one, which again rules out a request from the two cancelled attempts.
    ASSERT_EQ(requests_to(path), 1);
    for (const FakeCloud::Request &request : m_cloud->requests())
        if (request.path == path) {
            EXPECT_EQ(request.method, "GET");
            const std::string token = m_account.clients[0].token.toStdString();
            // The token may travel in the query, in a "token" header or inside Authorization; the
            // test accepts each of the three.
            EXPECT_TRUE(request.query.find(token) != std::string::npos || request.header("token") == token ||
                        request.header("Authorization").find(token) != std::string::npos);
        }
    EXPECT_TRUE(ok_was_disabled);
    EXPECT_EQ(m_hub.count(MSG_ACCOUNT_DELETED), 1);
    // A deletion closes the dialog with Cancel and not with the sign-out's 5; the hub message is
    // what tells the rest of the program.
    EXPECT_EQ(form->result(), int(MR_CANCEL));
}

TEST_F(SettingsAccount, AFailedDeletionKeepsTheDialogOpen)
{
    m_cloud->script("GET", "/api/v1/user/cancellation", FakeCloud::envelope(500, "server error"));
    TSettingsForm *form = open(8);
    // The first answer confirms the deletion, the second dismisses the failure box that follows
    // the scripted 500 reply.
    m_answers = {MR_OK, MR_OK};
    when_modal<TMsgBoxForm>([](TMsgBoxForm *box) {
        for (TkqCheckBox *warning : box->warning_boxes())
            warning->click();
        box->box_buttons().first()->click();
    });
    form->delete_account_clicked();
    ASSERT_EQ(m_boxes.size(), 2);
    EXPECT_EQ(m_boxes.last().prompt, lang_res().get(QStringLiteral("delete_account_failed")));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(m_hub.count(MSG_ACCOUNT_DELETED), 0);
}

TEST_F(SettingsAccount, ScreenshotsOfTheAccountPage)
{
    sign_in_as(3, QStringLiteral("Ann Lee"), QStringLiteral("ann.lee@example.com"));
    // A square picture has no blue bands, so the avatar shows just white and red.
    m_mgr->update_avatar(marked_picture(300, 300));
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/screenshots");
    QDir().mkpath(folder);
    TSettingsForm *form = open(8);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        // Called by hand so that the open form takes on the new colours before it is grabbed.
        form->theme_changed();
        run_queued_calls();
        EXPECT_TRUE(form->grab().toImage().save(folder + QStringLiteral("/settings_page8_%1.png").arg(theme)));
    }
}

} // namespace settings_account_test
