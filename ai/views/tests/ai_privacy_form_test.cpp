// The AI consent gate against the fake cloud: nothing is recorded or sent
// before the server agreed, and a decline sends no request.
#include "consent_fixture.h"

#include "core/account_calls.h"
#include "core/messages.h"
#include "editor/rv_editor.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/tests/modal_helper.h"

#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

namespace ai_privacy_form_test {

using FakeAnswer = FakeCloud::Answer;

// An account that has already accepted is let through from local state: no dialog appears and the
// cloud gets no request.
TEST_F(ConsentFixture, AnAcceptedAccountPassesWithoutADialog)
{
    mgr->update_ai_privacy_shown();
    bool dialog = false;
    QTimer watch;
    // A modal dialog would block check_ai_privacy in its own event loop, where this timer still
    // fires. It cancels any dialog it finds, so an unexpected one fails the test instead of
    // hanging it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            dialog = true;
            form->done(MR_CANCEL);
        }
    });
    watch.start(1);
    EXPECT_TRUE(get_ai().check_ai_privacy());
    EXPECT_FALSE(dialog);
    EXPECT_TRUE(cloud->requests().empty());
}

TEST_F(ConsentFixture, TheDialogStandsOverTheWindowItWasAskedFrom)
{
    QWidget map;
    map.resize(400, 300);
    map.show();
    QApplication::setActiveWindow(&map);
    ASSERT_EQ(QApplication::activeWindow(), &map);
    QWidget *over = nullptr;
    // The callback is set up first, because the consent call below does not return until the
    // dialog closes. The parent is noted while the dialog is still open, and Escape then makes the
    // call answer false.
    when_modal<TAIPrivacyForm>([&](TAIPrivacyForm *form) {
        over = form->parent_form();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    EXPECT_FALSE(run_ai_privacy_consent());
    EXPECT_EQ(over, &map);
}

// The button must follow the box both ways. agree() is also called directly, since a click on a
// disabled button would not reach it and so would not test the form's own check.
TEST_F(ConsentFixture, TheButtonFollowsTheBox)
{
    std::unique_ptr<TAIPrivacyForm> form(TkqBaseForm::CreateWithParentForm<TAIPrivacyForm>(nullptr));
    form->show();
    EXPECT_FALSE(form->tos_check_box()->isChecked());
    EXPECT_FALSE(form->agree_button()->isEnabled());
    form->tos_check_box()->click();
    EXPECT_TRUE(form->agree_button()->isEnabled());
    form->tos_check_box()->click();
    EXPECT_FALSE(form->agree_button()->isEnabled());
    // An agree while unchecked sends nothing.
    form->agree();
    EXPECT_TRUE(cloud->requests().empty());
    // The link opens the agreement page under the web origin.
    QTest::mouseClick(form->tos_link(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{web_origin() + QStringLiteral("/ai-agreement/")});
}

TEST_F(ConsentFixture, OnlyTheServersYesRecordsTheAcceptance)
{
    quint16 closed_port = 0;
    {
        // Listening lets the system pick a free port; the probe then closes at the end of the
        // block, leaving a port where a connection finds nobody.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed_port = probe.serverPort();
    }
    // A snapshot taken inside the dialog callback right after a failed agree. The checks run after
    // the modal call has returned, when the form can no longer be asked.
    struct Seen {
        bool visible, box_enabled, button_enabled, flag;
        QString info;
        int boxes;
    };
    QList<Seen> seen;
    const auto look = [&](TAIPrivacyForm *form) {
        seen.append({form->isVisible(),
                     form->tos_check_box()->isEnabled(),
                     form->agree_button()->isEnabled(),
                     mgr->ai_privacy_shown(),
                     info("ai_privacy_shown"),
                     int(boxes.size())});
    };
    int tip_posts_before_success = -1;
    when_modal<TAIPrivacyForm>([&](TAIPrivacyForm *form) {
        // One dialog goes through three attempts: a refusal, no answer, then success. The box
        // stays checked between them, so the user can simply try again.
        form->tos_check_box()->click();
        // The server refuses.
        cloud->script_once("POST", "/api/v1/user/set", FakeCloud::envelope(500, "no"));
        form->agree();
        look(form);
        // Nothing answers at all.
        qputenv("NIVRA_API_ORIGIN", QByteArray("http://127.0.0.1:") + QByteArray::number(closed_port));
        form->agree();
        // The origin points back at the fake cloud before the third attempt, which then gets its
        // normal answer because the scripted refusal served one call.
        qputenv("NIVRA_API_ORIGIN", cloud->origin().toUtf8());
        look(form);
        // Counted before the requests are cleared, so the totals checked later belong to the
        // successful attempt alone.
        tip_posts_before_success = ai_tip_posts();
        cloud->clear_requests();
        form->agree();
    });
    EXPECT_TRUE(get_ai().check_ai_privacy());

    ASSERT_EQ(seen.size(), 2);
    // After each failure the dialog is still open and usable, neither the flag nor the stored
    // value says accepted, and one more error box has been shown: one after the first, two after
    // the second.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[i].visible);
        EXPECT_TRUE(seen[i].box_enabled);
        EXPECT_TRUE(seen[i].button_enabled);
        EXPECT_FALSE(seen[i].flag);
        EXPECT_NE(seen[i].info, QStringLiteral("1"));
        EXPECT_EQ(seen[i].boxes, i + 1);
    }
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].prompt, lang_res().get(QStringLiteral("ai_privacy_error")));
    EXPECT_EQ(boxes[0].caption, lang_res().get(QStringLiteral("ai_privacy_title1")));
    EXPECT_EQ(boxes[0].buttons, QStringList{lang_res().get(QStringLiteral("btn_ok"))});
    // The refused call reached the server; the unanswered one did not.
    EXPECT_EQ(tip_posts_before_success, 1);

    EXPECT_TRUE(mgr->ai_privacy_shown());
    EXPECT_EQ(info("ai_privacy_shown"), QStringLiteral("1"));
    EXPECT_EQ(ai_tip_posts(), 1);
    // The count covers every request since the clearing, so success costs exactly one call.
    EXPECT_EQ(cloud->requests().size(), 1u);

    // The server keeps it: the next record refresh leaves the flag set.
    QString presets;
    ASSERT_TRUE(account_calls().refresh_user_record(presets));
    EXPECT_TRUE(mgr->ai_privacy_shown());
    EXPECT_EQ(info("ai_privacy_shown"), QStringLiteral("1"));

    // The acceptance belongs to the account.
    mgr->sign_out();
    EXPECT_FALSE(mgr->ai_privacy_shown());
    EXPECT_NE(info("ai_privacy_shown"), QStringLiteral("1"));
}

TEST_F(ConsentFixture, ASignOutDuringTheCallRecordsNothing)
{
    FakeCloud::Answer held = FakeCloud::envelope(200, "success");
    // The answer is a success but is kept back, which leaves time to sign out while the call is
    // under way.
    held.hold = true;
    cloud->script_once("POST", "/api/v1/user/set", held);
    bool painted_while_waiting = false;
    when_modal<TAIPrivacyForm>([&](TAIPrivacyForm *form) {
        form->tos_check_box()->click();
        // Queued before agree(), which waits for the server while events keep running, so this
        // body runs inside that wait.
        QTimer::singleShot(0, form, [&, form] {
            // Signing out earlier would miss the case: the request must already have reached the
            // server.
            run_events_until([&] { return cloud->held_count() == 1; });
            // The window lives on, disabled, while the call waits.
            painted_while_waiting = form->agreeing() && !form->isEnabled() && !form->grab().isNull();
            mgr->sign_out();
            messages().post_message(MSG_TOKEN_REJECTED);
            // The sign-out and the rejected token are fully handled before the answer is let go,
            // so the success arrives for an account that is no longer signed in.
            run_queued_calls();
            cloud->release_held();
        });
        form->agree();
    });
    EXPECT_FALSE(get_ai().check_ai_privacy());
    // Proves that the callback really ran during the wait; without it the checks below could pass
    // for the wrong reason.
    EXPECT_TRUE(painted_while_waiting);
    EXPECT_FALSE(mgr->ai_privacy_shown());
    EXPECT_NE(info("ai_privacy_shown"), QStringLiteral("1"));
    // An answer dropped because of a sign-out is not shown as an error.
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ConsentFixture, DecliningSendsNothing)
{
    TkqRVEditor editor(nullptr);
    editor.resize(600, 400);
    editor.theme_changed();
    editor.load_content(QStringLiteral("A paragraph long enough to be polished by the assistant."));
    editor.show();
    struct Row {
        const char *name;
        std::function<void(TAIPrivacyForm *)> close;
    };
    // The last row shows that ticking the box is not consent by itself; leaving without agreeing
    // still counts as declining.
    const Row rows[] = {
        {"Esc", [](TAIPrivacyForm *form) { QTest::keyClick(form, Qt::Key_Escape); }},
        {"the close button", [](TAIPrivacyForm *form) { form->close_button()->click(); }},
        {"checked, then Esc",
         [](TAIPrivacyForm *form) {
             form->tos_check_box()->click();
             QTest::keyClick(form, Qt::Key_Escape);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        when_modal<TAIPrivacyForm>(row.close);
        // Goes in through the editor's own AI command, so the gate is tested where a user meets
        // it. A decline must give an empty result, with no request, no stored AI row and no flag.
        EXPECT_EQ(editor.ai_commit_ai(QStringLiteral("ai_polish_light"), QStringLiteral("editor")), QString());
        EXPECT_TRUE(cloud->requests().empty());
        EXPECT_EQ(ai_rows(), QStringLiteral("0"));
        EXPECT_FALSE(mgr->ai_privacy_shown());
    }
}

} // namespace ai_privacy_form_test
