// The e-mail sign-in steps against the fake cloud: the answers of each step,
// the enable rules, the throttle, the code button's timing, what a sign-in
// stores, the account switch and answers that land mid-move or after the
// page has gone.

#include "sync/views/tests/login_fixture.h"

#include "ui/momentum_dots.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace login_flows_test {

namespace {

// SetUp gives this address an account in the fake, so the address check leads to step B.
// kNewAddress gets none and leads to step C.
constexpr char kKnown[] = "ann@mail.invalid";
constexpr char kKnownPassword[] = "Secret123";
constexpr char kNewAddress[] = "new@mail.invalid";

class LoginFlows : public LoginFixture
{
protected:
    // The base SetUp must run first: it creates the cloud that add_email_account writes to and the
    // user manager that make_page hands to the page.
    void SetUp() override
    {
        LoginFixture::SetUp();
        add_email_account("u-ann", kKnown, kKnownPassword);
        make_page();
        QApplication::setActiveWindow(&frame);
    }

    // Asks the frame for its own focus child, not the application's focus widget, so the answer
    // does not depend on the frame being the active window.
    bool focused(TkqRoundRectEdit *field) const { return frame.focusWidget() == field->editor(); }
    static bool selected(TkqRoundRectEdit *field) { return field->editor()->selection_exists(); }
};

// One step's answer: (step, input, scripted answer) → (box, next step,
// focus and selection, throttle count, requests logged).
struct FlowCase {
    const char *name;
    // Brings the page to its step and types the input.
    std::function<void(LoginFlows &)> prepare;
    // The fake's scripted answer (none: its own).
    std::function<void(FakeCloud &)> script;
    // Expected box keys joined with commas; an empty string means that no box may appear.
    const char *box;
    char next_step;
    // Getter of the field that must hold the focus afterwards. With nullptr the loop skips both
    // the focus and the selection check, so focus_selected is not read for that row.
    TkqRoundRectEdit *(TkqLoginPanelPro::*focus)() const;
    bool focus_selected;
    // Absolute, not a difference: the loop resets the count to zero before each row.
    int throttle_count;
    // Only the calls of the row's last press, because the log is cleared after prepare has walked
    // the page to its step.
    QStringList requests;
    bool signed_in;
};

// The row lambdas receive a LoginFlows & and cast it down to this class. The cast holds because
// the test that runs them is declared on this fixture; running the rows from a plain LoginFlows
// test would break it.
class LoginFlowTable : public LoginFlows
{
public:
    using LoginFlows::type_into;
    void to_b() { reach_password_step(kKnown); }
    void to_c() { reach_code_step(kNewAddress); }
    TkqLoginPanelPro *the_page() { return page; }
    FakeCloud &the_cloud() { return *cloud; }
};

TEST_F(LoginFlowTable, EachStepsAnswers)
{
    // Written as request_paths() writes it, method, space, path, so it can be compared with the
    // log directly.
    const QString check_known = QStringLiteral("GET /api/v1/mail/register/") + kKnown;
    const QString check_new = QStringLiteral("GET /api/v1/mail/register/") + kNewAddress;
    const FlowCase cases[] = {
        {"known address",
         [](LoginFlows &t) { type_into(static_cast<LoginFlowTable &>(t).the_page()->email_edit(), kKnown); },
         {},
         "",
         'B',
         &TkqLoginPanelPro::password_edit,
         false,
         0,
         {check_known},
         false},
        {"not registered (402)",
         [](LoginFlows &t) { type_into(static_cast<LoginFlowTable &>(t).the_page()->email_edit(), kNewAddress); },
         {},
         "",
         'C',
         &TkqLoginPanelPro::verification_edit,
         false,
         0,
         {check_new},
         false},
        {"dropped connection",
         [](LoginFlows &t) { type_into(static_cast<LoginFlowTable &>(t).the_page()->email_edit(), kKnown); },
         [check_known](FakeCloud &c) {
             // mid(4) cuts the leading "GET " off the logged form and leaves the bare path
             // script_once is given. A lost connection keeps the page in step A and does not count
             // towards the throttle.
             FakeCloud::Answer drop;
             drop.drop = true;
             c.script_once("GET", check_known.mid(4).toStdString(), drop);
         },
         "auth_err",
         'A',
         nullptr,
         false,
         0,
         {check_known},
         false},
        {"no such account (401)",
         [](LoginFlows &t) {
             // The answer is scripted here, after to_b(), so the script member stays empty. A 401
             // counts towards the throttle and sends the focus back to the address, although the
             // page remains in step B.
             auto &f = static_cast<LoginFlowTable &>(t);
             f.to_b();
             type_into(f.the_page()->password_edit(), "Whatever123");
             f.the_cloud().script_once("POST", "/api/v1/mail/login", FakeCloud::envelope(401, "no such e-mail"));
         },
         {},
         "email_notexists",
         'B',
         &TkqLoginPanelPro::email_edit,
         true,
         1,
         {"POST /api/v1/mail/login"},
         false},
        {"wrong password (403)",
         [](LoginFlows &t) {
             // Nothing is scripted: the fake refuses by itself, as the account was added with
             // another password. The text still needs eight characters or more, or the main button
             // would be disabled.
             auto &f = static_cast<LoginFlowTable &>(t);
             f.to_b();
             type_into(f.the_page()->password_edit(), "Wrong1234");
         },
         {},
         "invalid_password",
         'B',
         &TkqLoginPanelPro::password_edit,
         true,
         1,
         {"POST /api/v1/mail/login"},
         false},
        {"device limit (409)",
         [](LoginFlows &t) {
             // The password is the right one, so only the scripted 409 can cause the failure. Such
             // a refusal leaves the throttle count at 0.
             auto &f = static_cast<LoginFlowTable &>(t);
             f.to_b();
             type_into(f.the_page()->password_edit(), kKnownPassword);
             f.the_cloud().script_once("POST", "/api/v1/mail/login", FakeCloud::envelope(409, "devices"));
         },
         {},
         "device_over",
         'B',
         nullptr,
         false,
         0,
         {"POST /api/v1/mail/login"},
         false},
        {"wrong code",
         [](LoginFlows &t) {
             // The code button was not pressed on this page, so the fake has mailed no code here.
             // Six characters are needed to enable the main button.
             auto &f = static_cast<LoginFlowTable &>(t);
             f.to_c();
             type_into(f.the_page()->verification_edit(), "000000");
         },
         {},
         "invalid_code",
         'C',
         &TkqLoginPanelPro::verification_edit,
         true,
         1,
         {"POST /api/v1/mail/verification"},
         false},
        {"right password",
         [](LoginFlows &t) {
             // A successful sign-in does not move the page on: the step stays B, and success shows
             // in the user manager and in one MSG_SIGNED_IN.
             auto &f = static_cast<LoginFlowTable &>(t);
             f.to_b();
             type_into(f.the_page()->password_edit(), kKnownPassword);
         },
         {},
         "",
         'B',
         nullptr,
         false,
         0,
         {"POST /api/v1/mail/login"},
         true},
    };
    for (const FlowCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new page in step A, signed out, with a zero throttle and an empty
        // message log, so nothing carries over from the row before.
        make_page();
        mgr->sign_out();
        navi_mgr().reset_enter_code_err_count();
        hub.clear();
        // prepare may press the button itself to reach step B or C, which logs an address check.
        // That is why the boxes, opened links and requests are cleared after it and not before.
        c.prepare(*this);
        if (c.script)
            c.script(*cloud);
        boxes.clear();
        opened.clear();
        cloud->clear_requests();
        // A click on a disabled button does nothing, and press() would still return true at once
        // because no request is running. This check makes such a row fail here, with a clear
        // cause.
        ASSERT_TRUE(page->signin_button()->isEnabled());
        ASSERT_TRUE(press());
        EXPECT_EQ(box_keys().join(","), QString::fromLatin1(c.box));
        EXPECT_EQ(page->step(), c.next_step);
        if (c.focus) {
            EXPECT_TRUE(focused((page->*c.focus)()));
            EXPECT_EQ(selected((page->*c.focus)()), c.focus_selected);
        }
        EXPECT_EQ(navi_mgr().enter_code_err_count(), c.throttle_count);
        EXPECT_EQ(request_paths(), c.requests);
        EXPECT_EQ(mgr->signed_in(), c.signed_in);
        // Queued calls run before the count, so a sign-in message still waiting is included, and a
        // refused row is shown to have posted none.
        run_queued_calls();
        EXPECT_EQ(signed_in_posts(), c.signed_in ? 1 : 0);
        EXPECT_FALSE(page->email_progressbar()->isVisibleTo(page));
        // The device limit also opens a page in the browser, caught by the recorder, and the box
        // text must carry the same link.
        if (QString::fromLatin1(c.box) == "device_over") {
            EXPECT_EQ(opened, QStringList{"https://nivra.invalid/account/devices"});
            EXPECT_TRUE(boxes[0].text.contains("https://nivra.invalid/account/devices"));
        }
    }
}

TEST_F(LoginFlows, RegistrationOfAChinaSiteUserShowsTheHintThenSignsIn)
{
    // The code mailed by the fake comes through the code button.
    reach_new_password_step(kNewAddress);
    EXPECT_TRUE(focused(page->new_password_edit()));
    type_into(page->new_password_edit(), "Brand1new");
    type_into(page->confirm_password_edit(), "Brand1new");
    // The register call is answered with is_old_user set, which brings up the hint box. The token
    // in this answer is the one the manager must hold at the end.
    cloud->script_once(
        "POST",
        "/api/v1/mail/register",
        FakeCloud::envelope(200, "success", {{"token", "tok-cn"}, {"user_id", "u-cn"}, {"is_old_user", true}}));
    // Pressing the code button on the way here already recorded its send_code_tip box; without
    // this the list below would hold two keys.
    boxes.clear();
    ASSERT_TRUE(press());
    EXPECT_EQ(box_keys(), QStringList{"cn_user_hint_site"});
    EXPECT_EQ(mgr->token(), "tok-cn");
    run_queued_calls();
    EXPECT_EQ(signed_in_posts(), 1);
}

TEST_F(LoginFlows, EmailSignInStoresTheSessionOnce)
{
    reach_password_step(kKnown);
    type_into(page->password_edit(), kKnownPassword);
    ASSERT_TRUE(press());
    // The newest token the fake issued to this account, to be compared with what the manager
    // holds.
    const QString token = cloud->tokens("u-ann").back();
    EXPECT_EQ(mgr->token(), token);
    EXPECT_EQ(mgr->user_id(), "u-ann");
    // The stored token is enciphered, never the plain one.
    const QString stored = db().load_info("token");
    // An empty value would pass the next check without proving anything, so the stored value must
    // be present first.
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(token));
    EXPECT_EQ(db().load_info("login_type"), "3");
    EXPECT_EQ(db().load_info("email"), kKnown);
    EXPECT_EQ(mgr->email(), kKnown);
    run_queued_calls();
    EXPECT_EQ(signed_in_posts(), 1);
}

TEST_F(LoginFlows, EnableRules)
{
    // Step B asks only for eight characters, step C for exactly six. Step D wants eight with a
    // capital and a digit, entered twice: "Abcdef1" has both but is seven long, so the button
    // stays off. The mismatch hint waits until the second field has text, hence false for the last
    // row.
    const struct {
        char step;
        const char16_t *first;
        // Read only in step D. There u"" means a confirmation left empty, while nullptr marks the
        // steps with a single field.
        const char16_t *second;
        bool enabled;
        bool mismatch;
    } cases[] = {
        {'B', u"Abcdefg", nullptr, false, false},
        {'B', u"abcdefgh", nullptr, true, false},
        {'B', u"Pässwörd", nullptr, true, false}, // every printable character
        {'C', u"12345", nullptr, false, false},
        {'C', u"123456", nullptr, true, false},
        {'C', u"1234567", nullptr, false, false},
        {'D', u"Abcdefg1", u"Abcdefg1", true, false},
        {'D', u"Abcdefgh", u"Abcdefgh", false, false}, // no digit
        {'D', u"abcdefg1", u"abcdefg1", false, false}, // no capital
        {'D', u"Abcdef1", u"Abcdef1", false, false},   // seven
        {'D', u"Abcdefg1", u"Abcdefg2", false, true},
        {'D', u"Abcdefg1", u"", false, false},
    };
    for (const auto &c : cases) {
        const QString first = QString::fromUtf16(c.first);
        SCOPED_TRACE(first.toStdString());
        make_page();
        TkqRoundRectEdit *field = nullptr;
        if (c.step == 'B') {
            reach_password_step(kKnown);
            field = page->password_edit();
        } else if (c.step == 'C') {
            reach_code_step(kNewAddress);
            field = page->verification_edit();
        }
        if (c.step == 'D') {
            // No row presses the button in step D, so the address is never registered and is still
            // unknown to the fake when the next row needs it.
            reach_new_password_step(kNewAddress);
            type_into(page->new_password_edit(), first);
            type_into(page->confirm_password_edit(), QString::fromUtf16(c.second));
            EXPECT_EQ(page->signin_button()->Caption(), text("email_done"));
        } else {
            type_into(field, first);
            // Typed as keys, every character arrives.
            EXPECT_EQ(field->get_content(), first);
            EXPECT_EQ(page->signin_button()->Caption(), text(c.step == 'B' ? "email_login" : "email_register"));
        }
        EXPECT_EQ(page->signin_button()->isEnabled(), c.enabled);
        EXPECT_EQ(page->password_match()->isVisibleTo(page), c.mismatch);
    }
}

TEST_F(LoginFlows, EnterPressesTheMainButtonOnlyWhenEnabled)
{
    reach_password_step(kKnown);
    type_into(page->password_edit(), "short");
    cloud->clear_requests();
    QTest::keyClick(page->password_edit()->editor(), Qt::Key_Return);
    // Gives a request sent by mistake time to reach the log before the log is checked for being
    // empty.
    run_events_for(30);
    EXPECT_TRUE(cloud->requests().empty());
    type_into(page->password_edit(), kKnownPassword);
    QTest::keyClick(page->password_edit()->editor(), Qt::Key_Return);
    // Enter was pressed instead of calling press(), so the test waits for the sign-in itself.
    ASSERT_TRUE(run_events_until([this] { return mgr->signed_in(); }));

    // In step D, Enter in the first new password moves to the second.
    mgr->sign_out();
    make_page();
    reach_new_password_step(kNewAddress);
    QTest::keyClick(page->new_password_edit()->editor(), Qt::Key_Return);
    EXPECT_TRUE(focused(page->confirm_password_edit()));
}

TEST_F(LoginFlows, AccentedPasswordSignsIn)
{
    // The fake holds the password as bytes while the page gets it as single key events, so the
    // sign-in succeeds only if the accented letters survive both the typing and the request.
    add_email_account("u-acc", "acc@mail.invalid", "Pässwörd9");
    reach_password_step("acc@mail.invalid");
    type_into(page->password_edit(), QStringLiteral("Pässwörd9"));
    ASSERT_TRUE(press());
    EXPECT_TRUE(box_keys().isEmpty());
    EXPECT_EQ(mgr->user_id(), "u-acc");
    // Control characters never reach a password field.
    make_page();
    mgr->sign_out();
    reach_password_step(kKnown);
    page->password_edit()->editor()->setFocus();
    // One control character from below the printable ASCII range (U+0007) and one from above it
    // (U+0085) are mixed in; of the six keys only the four letters may remain.
    for (const QChar ch : QStringLiteral("ab\u0007c\u0085d")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(page->password_edit()->editor(), &press);
    }
    EXPECT_EQ(page->password_edit()->get_content(), "abcd");
}

TEST_F(LoginFlows, AddressEditInBOrCReturnsToA)
{
    // The known address takes the page to step B and the new one to step C, so the way back to A
    // is tried from both.
    for (const char *address : {kKnown, kNewAddress}) {
        SCOPED_TRACE(address);
        make_page();
        type_into(page->email_edit(), address);
        ASSERT_TRUE(press());
        ASSERT_NE(page->step(), 'A');
        QTest::keyClicks(page->email_edit()->editor(), "x");
        EXPECT_EQ(page->step(), 'A');
        EXPECT_FALSE(page->password_edit()->isVisibleTo(page));
        EXPECT_FALSE(page->forgot_password_button()->isVisibleTo(page));
        EXPECT_FALSE(page->email_edit()->show_button());
        EXPECT_EQ(page->signin_button()->Caption(), text("email_login"));
        // With the password or code field gone, the main button moves up to its step A place, 66
        // below the top of the address field.
        EXPECT_EQ(page->signin_button()->y(), page->email_edit()->y() + 46 + 20);
    }
}

// The address changes while the page is still moving from A to B. The late edit must win: the text
// keeps the typed "x", and the controls end at the step A positions, not at those of step B or
// somewhere between.
TEST_F(LoginFlows, AddressEditedDuringTheMoveEndsInStepA)
{
    type_into(page->email_edit(), kKnown);
    page->on_move_started = [this] {
        page->on_move_started = nullptr;
        // Lands inside the move's own event loop.
        TkqThread::dispatch_to_main_thread([this] { QTest::keyClicks(page->email_edit()->editor(), "x"); });
    };
    ASSERT_TRUE(press());
    // press() waits only for the request to finish, and the move can outlast it, so its end is
    // awaited separately before positions are compared.
    ASSERT_TRUE(run_events_until([this] { return !page->moving(); }));
    run_queued_calls();
    EXPECT_EQ(page->step(), 'A');
    EXPECT_FALSE(page->password_edit()->isVisibleTo(page));
    EXPECT_EQ(page->email_edit()->get_content(), QString(kKnown) + "x");
    EXPECT_EQ(page->signin_button()->y(), page->email_edit()->y() + 46 + 20);
    EXPECT_EQ(page->google_button()->y(), page->other_login_hint()->y() + page->other_login_hint()->height() + 20);
}

TEST_F(LoginFlows, SixthPressWithinTheWaitSendsNothing)
{
    reach_password_step(kKnown);
    // The throttle's clock starts at 5,000,000 ms and moves on by 1,000 after each wrong answer,
    // so the fifth press happens at 5,004,000.
    for (int i = 0; i < 5; ++i) {
        type_into(page->password_edit(), "Wrong1234");
        ASSERT_TRUE(press());
        throttle_ms += 1000;
    }
    EXPECT_EQ(navi_mgr().enter_code_err_count(), 5);
    cloud->clear_requests();
    boxes.clear();
    // The clock goes from 5,005,000 to 5,304,000, which is 300 seconds after the fifth wrong
    // answer, and the press is still refused.
    throttle_ms += 299'000;
    page->signin_button()->click();
    // Time for a wrongly sent request to show up in the log.
    run_events_for(50);
    EXPECT_EQ(box_keys(), QStringList{"not_to_retry"});
    EXPECT_EQ(boxes[0].type, TkqMsgDlgType::Warning);
    EXPECT_TRUE(cloud->requests().empty());
    EXPECT_FALSE(page->request_running());
}

TEST_F(LoginFlows, CodeButtonComesBackSixtySecondsAfterTheAnswer)
{
    reach_code_step(kNewAddress);
    EXPECT_TRUE(page->email_edit()->show_button());
    // Holding the answer separates the moment of the click from the moment of the reply, which
    // shows from which of the two the sixty seconds are counted.
    FakeCloud::Answer held = FakeCloud::envelope(200, "success", nlohmann::json::object());
    held.hold = true;
    cloud->script_once("POST", "/api/v1/mail", held);
    page->on_email_edit_button_click();
    EXPECT_FALSE(page->email_edit()->button_enabled());
    // The kit's clock may move only once the request has reached the server; otherwise the minute
    // could pass before the call was made.
    ASSERT_TRUE(run_events_until([this] { return cloud->held_count() == 1; }));
    // A minute while the server has not answered: still off.
    kit_clock->advance(61'000);
    run_events_for(30);
    EXPECT_FALSE(page->email_edit()->button_enabled());
    cloud->release_held();
    // The tip box is the sign that the reply has been handled; advancing the clock earlier would
    // not measure the wait from the answer.
    ASSERT_TRUE(run_events_until([this] { return !boxes.isEmpty(); }));
    EXPECT_EQ(box_keys(), QStringList{"send_code_tip"});
    // 59,990 ms after the answer the button is still off; the next 20 bring the total to 60,010
    // and it returns.
    kit_clock->advance(59'990);
    run_events_for(30);
    EXPECT_FALSE(page->email_edit()->button_enabled());
    kit_clock->advance(20);
    ASSERT_TRUE(run_events_until([this] { return page->email_edit()->button_enabled(); }));
}

TEST_F(LoginFlows, ExpiredCodeInStepDGoesBackToTheCodeStep)
{
    reach_new_password_step(kNewAddress);
    type_into(page->new_password_edit(), "Brand1new");
    type_into(page->confirm_password_edit(), "Brand1new");
    // Scripted for one call only, so the second registration further down is answered by the fake
    // itself and succeeds.
    cloud->script_once("POST", "/api/v1/mail/register", FakeCloud::envelope(403, "expired"));
    boxes.clear();
    ASSERT_TRUE(press());
    EXPECT_EQ(box_keys(), QStringList{"invalid_code"});
    EXPECT_EQ(page->step(), 'C');
    EXPECT_TRUE(focused(page->verification_edit()));
    EXPECT_TRUE(selected(page->verification_edit()));
    EXPECT_TRUE(page->email_edit()->show_button());
    EXPECT_EQ(navi_mgr().enter_code_err_count(), 1);
    // A new code, then on to D with the passwords kept.
    ASSERT_TRUE(press());
    ASSERT_EQ(page->step(), 'D');
    EXPECT_EQ(page->new_password_edit()->get_content(), "Brand1new");
    EXPECT_TRUE(page->signin_button()->isEnabled());
    ASSERT_TRUE(press());
    EXPECT_TRUE(mgr->signed_in());
}

TEST_F(LoginFlows, AnswersForAFreedPageAreDropped)
{
    reach_password_step(kKnown);
    type_into(page->password_edit(), kKnownPassword);
    // A 401 would normally raise the email_notexists box, so an empty box list at the end shows
    // that the freed page did not handle the answer.
    FakeCloud::Answer held = FakeCloud::envelope(401, "no such e-mail");
    held.hold = true;
    cloud->script_once("POST", "/api/v1/mail/login", held);
    // A plain click, because press() would wait for the held answer until it timed out.
    page->signin_button()->click();
    ASSERT_TRUE(run_events_until([this] { return cloud->held_count() == 1; }));
    free_page();
    cloud->release_held();
    run_events_for(100);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(mgr->signed_in());
}

TEST_F(LoginFlows, CodeTimerOfAFreedPageDoesNothing)
{
    reach_code_step(kNewAddress);
    page->on_email_edit_button_click();
    // Once the box has appeared the reply is in, so the page is freed during the button's
    // sixty-second wait.
    ASSERT_TRUE(run_events_until([this] { return !boxes.isEmpty(); }));
    free_page();
    // Goes past the sixty seconds, to the point where the timer would have acted on the deleted
    // page.
    kit_clock->advance(61'000);
    EXPECT_TRUE(delays_settle());
}

TEST_F(LoginFlows, SwitchToAnotherAccountAsksWithTheCount)
{
    add_email_account("u-bob", "bob@mail.invalid", "Bobpass12");
    // Ann signed in, made a sheet the server has not seen, and signed out.
    ASSERT_EQ(mgr->save_token("tok-old", "u-ann"), TkqUserMgr::SaveTokenResult::stored);
    db_query(db().connection(),
             "INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
             "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES "
             "('s1', '0', '0', 0, 2, 0, 1, 1, 'text', 100, 200, 0, 0, 0, 0, 0)");
    mgr->sign_out();
    hub.clear();
    // Counts the rows of the sheets table: the refusal must leave the one sheet, the consent must
    // remove it.
    const auto sheets = [] {
        return db_query(db().connection(), "SELECT count(*) FROM sheets").value(0).value(0).toInt();
    };

    reach_password_step("bob@mail.invalid");
    type_into(page->password_edit(), "Bobpass12");
    box_answer = [](const TkqLoginBox &) { return int(MR_NO); };
    boxes.clear();
    ASSERT_TRUE(press());
    // ASSERT, not EXPECT, because the lines below read boxes[0].
    ASSERT_EQ(box_keys(), QStringList{"switch_account_confirm"});
    EXPECT_EQ(boxes[0].buttons, MB_YES | MB_NO);
    EXPECT_EQ(boxes[0].def_button, MB_NO);
    // The one sheet made above must appear as a number of its own, so "10" would not match. The
    // check after it makes sure that no placeholder was left unfilled.
    EXPECT_TRUE(boxes[0].text.contains(QRegularExpression("\\b1\\b"))) << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].text.contains("%"));
    // Answering No must change nothing: the sheet stays, nobody is signed in, no message is
    // posted, and the typed password remains, so the next press can repeat the attempt without
    // retyping.
    EXPECT_EQ(sheets(), 1);
    EXPECT_FALSE(mgr->signed_in());
    EXPECT_EQ(db().load_info("email"), "");
    EXPECT_EQ(page->step(), 'B');
    EXPECT_EQ(page->password_edit()->get_content(), "Bobpass12");
    run_queued_calls();
    EXPECT_EQ(signed_in_posts(), 0);

    box_answer = [](const TkqLoginBox &) { return int(MR_YES); };
    boxes.clear();
    ASSERT_TRUE(page->signin_button()->isEnabled());
    ASSERT_TRUE(press());
    EXPECT_EQ(box_keys(), QStringList{"switch_account_confirm"});
    // Yes removes the former account's sheet before Bob's session takes over the database.
    EXPECT_EQ(sheets(), 0);
    EXPECT_EQ(mgr->user_id(), "u-bob");
    EXPECT_EQ(db().load_info("email"), "bob@mail.invalid");
    run_queued_calls();
    EXPECT_EQ(signed_in_posts(), 1);

    // The same account again: no question.
    mgr->sign_out();
    db_query(db().connection(),
             "INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
             "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES "
             "('s2', '0', '0', 0, 2, 1, 1, 1, 'text', 100, 200, 0, 0, 0, 0, 0)");
    make_page();
    boxes.clear();
    reach_password_step("bob@mail.invalid");
    type_into(page->password_edit(), "Bobpass12");
    ASSERT_TRUE(press());
    EXPECT_TRUE(boxes.isEmpty());
    // The new sheet survives, as signing in to the account that already owns the data neither asks
    // nor deletes.
    EXPECT_EQ(sheets(), 1);
    EXPECT_TRUE(mgr->signed_in());
}

// Pairs of visible controls of the page that overlap (the divider and its
// caption, which interrupts it on purpose, excepted).
QStringList overlaps(TkqLoginPanelPro *page)
{
    QList<QWidget *> shown;
    // Direct children only: their geometries share the page's coordinates and can be compared,
    // while a nested widget would naturally overlap its own parent.
    for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(page) && child != page->other_login_line())
            shown.append(child);
    }
    QStringList out;
    for (int i = 0; i < shown.size(); ++i) {
        // Starting at i + 1 takes each pair once and never compares a control with itself: three
        // controls give 0-1, 0-2 and 1-2.
        for (int j = i + 1; j < shown.size(); ++j) {
            // Controls that merely touch do not count: a rectangle covering rows 0 to 9 and one
            // starting at row 10 do not intersect.
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                out << QString("%1 %2 / %3 %4")
                           .arg(shown[i]->metaObject()->className())
                           .arg(QDebug::toString(shown[i]->geometry()))
                           .arg(shown[j]->metaObject()->className())
                           .arg(QDebug::toString(shown[j]->geometry()));
        }
    }
    return out;
}

TEST_F(LoginFlows, NothingOverlapsInAnyStep)
{
    // Stored before any page is made, so that the mark for the last login type is shown and takes
    // part in the overlap check.
    db().save_info("login_type", "3");
    for (const int height : {900, 720, 640}) {
        SCOPED_TRACE(height);
        // The frame is resized first because make_page() takes the page's size from it.
        frame.resize(960, height);
        make_page();
        type_into(page->email_edit(), kKnown);
        EXPECT_EQ(overlaps(page), QStringList()) << "A";
        ASSERT_TRUE(press());
        EXPECT_EQ(overlaps(page), QStringList()) << "B";
        make_page();
        reach_code_step(kNewAddress);
        EXPECT_EQ(overlaps(page), QStringList()) << "C";
        make_page();
        reach_new_password_step(kNewAddress);
        // The two passwords differ on purpose, which brings up the mismatch hint, one more control
        // that needs room.
        type_into(page->new_password_edit(), "Abcdefg1");
        type_into(page->confirm_password_edit(), "Abcdefg2");
        EXPECT_EQ(overlaps(page), QStringList()) << "D";
        // At the greatest height these two must really be visible, so the overlap check cannot
        // pass there merely because they were hidden. The smaller heights make no such demand.
        if (height == 900) {
            EXPECT_TRUE(page->google_button()->isVisibleTo(page));
            EXPECT_TRUE(page->last_login_type()->isVisibleTo(page));
        }
    }
}

} // namespace

} // namespace login_flows_test
