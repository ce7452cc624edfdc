// The password reset dialog driven modally from the sign-in page, against
// the fake cloud's mailed codes; and the screenshots of the page's steps,
// its cover and both dialog steps in the Light and Dark themes.

#include "sync/views/tests/login_fixture.h"

#include "sync/views/forgot_password_form.h"
#include "ui/momentum_dots.h"
#include "ui/tests/modal_helper.h"

#include <QtWidgets/QApplication>

namespace reset_dialog_test {

namespace {

constexpr char kAddress[] = "rita@mail.invalid";

class ResetDialog : public LoginFixture
{
public:
    // The account has to be in the fake cloud before the address is entered, since a known address
    // leads to the password step, where the reset dialog is opened from.
    void SetUp() override
    {
        LoginFixture::SetUp();
        add_email_account("u-rita", kAddress, "Oldpass12");
        make_page();
        reach_password_step(kAddress);
    }

    // Mails a code from inside the dialog and waits for it.
    static std::string mail_code(FakeCloud &cloud, TForgotPasswordForm *form)
    {
        // Starts the mailing as the user would, then runs events until the progress bar hides,
        // which marks the reply as handled. Only then is the code read from the cloud, for the
        // address the form holds. The step is static and public so that tests outside this fixture
        // can use it.
        form->on_email_edit_button_click();
        EXPECT_TRUE(run_events_until([&] { return !form->email_progressbar()->isVisibleTo(form); }));
        return cloud.mail_code(form->email_edit()->get_content().toStdString());
    }
    static bool wait_idle(TForgotPasswordForm *form)
    {
        return run_events_until([form] { return !form->email_progressbar()->isVisibleTo(form); });
    }
};

TEST_F(ResetDialog, ResetSignsInThroughThePage)
{
    // Set near the end of the callback. A failed ASSERT in there leaves only the callback, and a
    // dialog that never opens would not run it at all; this flag turns both into a failure of the
    // test.
    bool checked = false;
    // Registered before the button is clicked, because that click runs the dialog's own event loop
    // and returns only after the dialog has closed.
    when_modal<TForgotPasswordForm>([&](TForgotPasswordForm *form) {
        EXPECT_TRUE(form->email_edit()->read_only());
        EXPECT_EQ(form->email_edit()->get_content(), kAddress);
        EXPECT_EQ(form->focusWidget(), form->verification_edit()->editor());
        EXPECT_EQ(form->step(), 1);
        EXPECT_EQ(form->get_caption(), text("reset_password"));
        const std::string code = mail_code(*cloud, form);
        EXPECT_EQ(box_keys(), QStringList{"send_code_tip"});
        // Five or seven characters keep "Next" off.
        type_into(form->verification_edit(), "12345");
        EXPECT_FALSE(form->signin_button()->isEnabled());
        type_into(form->verification_edit(), "1234567");
        EXPECT_FALSE(form->signin_button()->isEnabled());
        type_into(form->verification_edit(), QString::fromStdString(code));
        ASSERT_TRUE(form->signin_button()->isEnabled());
        // Kept to show that the change from the code step to the password step does not resize the
        // window.
        const QSize before = form->size();
        form->signin_button()->click();
        ASSERT_TRUE(run_events_until([form] { return form->step() == 2; }));
        EXPECT_EQ(form->size(), before);
        EXPECT_EQ(form->focusWidget(), form->new_password_edit()->editor());
        EXPECT_EQ(form->signin_button()->Caption(), text("email_done"));
        type_into(form->new_password_edit(), "Newpass12");
        // The two passwords differ in the last character only, which must bring up the mismatch
        // mark and hold the button back until the confirmation is corrected.
        type_into(form->confirm_password_edit(), "Newpass13");
        EXPECT_TRUE(form->password_match()->isVisibleTo(form));
        EXPECT_FALSE(form->signin_button()->isEnabled());
        type_into(form->confirm_password_edit(), "Newpass12");
        EXPECT_TRUE(form->signin_button()->isEnabled());
        checked = true;
        form->signin_button()->click();
    });
    page->forgot_password_button()->click();
    ASSERT_TRUE(checked);
    // The dialog has closed by now, but the sign-in that follows the reset needs further events to
    // complete.
    ASSERT_TRUE(run_events_until([this] { return mgr->signed_in(); }));
    EXPECT_EQ(mgr->user_id(), "u-rita");
    // The newest token the cloud issued for this user must be the one held, which ties the session
    // to the sign-in made after the reset.
    EXPECT_EQ(mgr->token(), cloud->tokens("u-rita").back());
    EXPECT_EQ(db().load_info("login_type"), "3");
    EXPECT_EQ(db().load_info("email"), kAddress);
    // The notice of a sign-in is counted only after the queued calls have run; exactly one is
    // allowed, although both the dialog and the page took part.
    run_queued_calls();
    EXPECT_EQ(signed_in_posts(), 1);
    // The new password works.
    QString token, user_id;
    // The call needs these as output arguments; the test judges only its return value.
    bool a = false, b = false, c = false;
    EXPECT_TRUE(api_caller().email_login(kAddress, "Newpass12", token, user_id, a, b, c));
}

TEST_F(ResetDialog, WrongCodeAtTheResetEndsWithCancel)
{
    when_modal<TForgotPasswordForm>([&](TForgotPasswordForm *form) {
        type_into(form->verification_edit(), QString::fromStdString(mail_code(*cloud, form)));
        form->signin_button()->click();
        ASSERT_TRUE(run_events_until([form] { return form->step() == 2; }));
        type_into(form->new_password_edit(), "Newpass12");
        type_into(form->confirm_password_edit(), "Newpass12");
        // Prepared after the code step has passed, so the one scripted refusal meets the final
        // press. Clearing the boxes next removes the tip about the mailed code and leaves only the
        // message about the refusal.
        cloud->script_once("POST", "/api/v1/mail/forget", FakeCloud::envelope(400, "invalid code"));
        boxes.clear();
        form->signin_button()->click();
    });
    // Returns although the callback never closes the dialog: the refused code makes the dialog end
    // by itself.
    page->forgot_password_button()->click();
    EXPECT_EQ(box_keys(), QStringList{"invalid_code"});
    EXPECT_EQ(boxes[0].caption, text("email_login"));
    EXPECT_EQ(navi_mgr().enter_code_err_count(), 1);
    run_queued_calls();
    EXPECT_FALSE(mgr->signed_in());
    EXPECT_EQ(signed_in_posts(), 0);
    // The page is as it was.
    EXPECT_EQ(page->step(), 'B');
}

TEST_F(ResetDialog, SixthPressIsRefusedUnderTheDialogsCaption)
{
    // Five wrong codes are put on the count directly, which brings it to the limit without five
    // round trips. The next press must be refused before anything is sent.
    for (int i = 0; i < 5; ++i)
        navi_mgr().inc_enter_code_err_count();
    when_modal<TForgotPasswordForm>([&](TForgotPasswordForm *form) {
        type_into(form->verification_edit(), "123456");
        cloud->clear_requests();
        boxes.clear();
        form->signin_button()->click();
        EXPECT_EQ(box_keys(), QStringList{"not_to_retry"});
        // value(0) gives an empty entry when there is no box, so a missing message fails the
        // comparison and does not index past the end.
        EXPECT_EQ(boxes.value(0).caption, text("reset_password"));
        EXPECT_EQ(boxes.value(0).type, TkqMsgDlgType::Warning);
        // Gives a request that was wrongly started time to reach the cloud before the list is
        // checked for being empty.
        run_events_for(30);
        EXPECT_TRUE(cloud->requests().empty());
        // The refusal leaves the dialog open, so the callback has to close it or the click below
        // would not return.
        form->done(MR_CANCEL);
    });
    page->forgot_password_button()->click();
    EXPECT_FALSE(mgr->signed_in());
}

TEST_F(ResetDialog, PageFreedWhileTheDialogIsOpen)
{
    when_modal<TForgotPasswordForm>([&](TForgotPasswordForm *form) {
        // As the main window frees it after a browser sign-in.
        free_page();
        type_into(form->verification_edit(), QString::fromStdString(mail_code(*cloud, form)));
        form->signin_button()->click();
        ASSERT_TRUE(run_events_until([form] { return form->step() == 2; }));
        type_into(form->new_password_edit(), "Newpass12");
        type_into(form->confirm_password_edit(), "Newpass12");
        form->signin_button()->click();
    });
    // The handler is called directly, not through a click, because freeing the page also deletes
    // the button, which would still be inside its own click. The local pointer is used for this
    // one call only; after the handler returns it must not be touched.
    TkqLoginPanelPro *gone = page;
    gone->on_forgot_password_btn_click();
    run_queued_calls();
    EXPECT_EQ(page, nullptr);
    // The reset happened on the server; nobody is signed in here.
    EXPECT_FALSE(mgr->signed_in());
    EXPECT_EQ(signed_in_posts(), 0);
}

TEST_F(ResetDialog, CancelledDialogChangesNothing)
{
    // Typed before the dialog opens, so the check after cancelling can show that the page kept its
    // step as well as its input.
    type_into(page->password_edit(), "Typed1234");
    when_modal<TForgotPasswordForm>([](TForgotPasswordForm *form) { form->done(MR_CANCEL); });
    page->forgot_password_button()->click();
    run_queued_calls();
    EXPECT_EQ(page->step(), 'B');
    EXPECT_EQ(page->password_edit()->get_content(), "Typed1234");
    EXPECT_FALSE(mgr->signed_in());
    EXPECT_TRUE(boxes.isEmpty());
}

// A new user's whole road, as the main window would show the page after
// each sign-out: register, sign out, sign in, sign out, reset the password
// (which signs in), sign out, sign in with the new password.
TEST_F(LoginFixture, NewUserRegistersSignsInAndResets)
{
    const QString address = "nia@mail.invalid";
    make_page();
    reach_new_password_step(address);
    type_into(page->new_password_edit(), "First1pass");
    type_into(page->confirm_password_edit(), "First1pass");
    ASSERT_TRUE(press());
    ASSERT_TRUE(mgr->signed_in());
    // Kept for the whole journey: the later sign-ins, by password and after the reset, must lead
    // to this same user and not to a new one.
    const QString user_id = mgr->user_id();

    mgr->sign_out();
    make_page();
    // The login type is still stored after signing out, so the new page can name the last way
    // used.
    ASSERT_NE(page->last_login_type(), nullptr);
    EXPECT_EQ(page->last_login_type()->text(), "Last Login: Email");
    reach_password_step(address);
    type_into(page->password_edit(), "First1pass");
    ASSERT_TRUE(press());
    ASSERT_TRUE(mgr->signed_in());
    EXPECT_EQ(mgr->user_id(), user_id);

    mgr->sign_out();
    make_page();
    reach_password_step(address);
    when_modal<TForgotPasswordForm>([&](TForgotPasswordForm *form) {
        type_into(form->verification_edit(), QString::fromStdString(ResetDialog::mail_code(*cloud, form)));
        form->signin_button()->click();
        ASSERT_TRUE(run_events_until([form] { return form->step() == 2; }));
        type_into(form->new_password_edit(), "Second2pass");
        type_into(form->confirm_password_edit(), "Second2pass");
        form->signin_button()->click();
    });
    page->forgot_password_button()->click();
    ASSERT_TRUE(run_events_until([this] { return mgr->signed_in(); }));
    EXPECT_EQ(mgr->user_id(), user_id);

    mgr->sign_out();
    make_page();
    reach_password_step(address);
    type_into(page->password_edit(), "First1pass");
    // press() succeeds even though the old password is refused, so its result does not mean that
    // anyone is signed in; the last message box and the signed-in state tell that.
    ASSERT_TRUE(press());
    EXPECT_EQ(box_keys().last(), "invalid_password");
    type_into(page->password_edit(), "Second2pass");
    ASSERT_TRUE(press());
    EXPECT_TRUE(mgr->signed_in());
    run_queued_calls();
    // One each for the registration, the password sign-in, the reset and the last sign-in. The
    // attempt with the old password adds none.
    EXPECT_EQ(signed_in_posts(), 4);
}

// ---- Screenshots ---------------------------------------------------------

class LoginScreenshots : public LoginFixture
{
public:
    // Saves one picture for each theme, so "login_a" gives login_a_light.png and login_a_dark.png.
    // The light theme is restored at the end for the steps that follow.
    void shot(QWidget *widget, const QString &name)
    {
        const QString folder = QStringLiteral(NIVRA_SYNC_VIEWS_OUT_DIR) + "/screenshots";
        QDir().mkpath(folder);
        for (const char *theme : {"light", "dark"}) {
            colors().set_theme_silently(QString::fromLatin1(theme));
            // The theme is switched silently, so a form has to be told to take up its colours.
            // Other widgets fail the cast and are only repainted.
            if (auto *form = dynamic_cast<TkqBaseForm *>(widget))
                form->theme_changed();
            widget->update();
            EXPECT_TRUE(widget->grab().save(folder + "/" + name + "_" + theme + ".png"));
        }
        colors().set_theme_silently("light");
    }
};

TEST_F(LoginScreenshots, StepsCoverAndDialog)
{
    add_email_account("u-shot", "shot@mail.invalid", "Shotpass1");
    db().save_info("login_type", "3");
    frame.resize(960, 720);
    make_page();
    // Each page that is photographed gets the same advance, so the logo animation stands at the
    // same point in all of these pictures.
    kit_clock->advance(3417);
    type_into(page->email_edit(), "shot@mail.invalid");
    shot(&frame, "login_a");
    ASSERT_TRUE(press());
    type_into(page->password_edit(), "Shotpass");
    shot(&frame, "login_b");

    make_page();
    kit_clock->advance(3417);
    reach_code_step("newbie@mail.invalid");
    page->on_email_edit_button_click();
    ASSERT_TRUE(run_events_until([this] { return !page->email_progressbar()->isVisibleTo(page); }));
    type_into(page->verification_edit(), QString::fromStdString(cloud->mail_code("newbie@mail.invalid")));
    shot(&frame, "login_c");
    ASSERT_TRUE(press());
    ASSERT_EQ(page->step(), 'D');
    type_into(page->new_password_edit(), "Newbie123");
    // One character short on purpose: the picture shows the step with a mismatch, and nothing is
    // submitted from it.
    type_into(page->confirm_password_edit(), "Newbie12");
    shot(&frame, "login_d");

    make_page();
    kit_clock->advance(3417);
    page->show_delete_account_cover();
    shot(&frame, "login_cover");

    // Created and shown without a modal loop, so the test can take pictures between the steps; the
    // unique_ptr frees the form at the end.
    std::unique_ptr<TForgotPasswordForm> form(TkqBaseForm::Create<TForgotPasswordForm>(nullptr));
    form->set_is_login(true);
    form->set_email("shot@mail.invalid");
    form->theme_changed();
    form->show();
    form->on_email_edit_button_click();
    ASSERT_TRUE(run_events_until([&] { return !form->email_progressbar()->isVisibleTo(form.get()); }));
    type_into(form->verification_edit(), QString::fromStdString(cloud->mail_code("shot@mail.invalid")));
    shot(form.get(), "reset_step1");
    form->signin_button()->click();
    ASSERT_TRUE(run_events_until([&] { return form->step() == 2; }));
    type_into(form->new_password_edit(), "Shotpass2");
    // Again a mismatch that is not submitted, so the account keeps its old password.
    type_into(form->confirm_password_edit(), "Shotpass");
    shot(form.get(), "reset_step2");
}

} // namespace

} // namespace reset_dialog_test
