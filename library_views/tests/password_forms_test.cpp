/*
 * Drives the account password dialog and the lock password dialog through their real widgets: keys
 * go into the edit boxes, buttons are clicked, and labels, focus, geometry and message boxes are
 * read back. The fixture puts its own account calls, user object and clock behind the global
 * accessors, so a request stays held until the test answers it. A typical test fills the boxes,
 * clicks OK, waits for the request, arms the answer to the coming message box and then answers the
 * request. That order matters, because a modal box with no armed answer would block the test.
 */
#include "core/packed_text.h"
#include "core/tests/event_loop_wait.h"
#include "library/navi_mgr.h"
#include "library_views/password_forms.h"
#include "testing/held_account_calls.h"
#include "testing/recording_api_scheduler.h"
#include "ui/buttons.h"
#include "ui/momentum_dots.h"
#include "ui/msg_box.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"
#include "ui/tests/modal_helper.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace password_forms_test {

namespace {

// A message box the test answered: its prompt, caption and icon.
struct SeenBox {
    QString text;
    QString caption;
    bool icon_shown = false;
};

// SetUp hands out pointers to members of this object through the globals, so TearDown has to clear
// them before the members go, and not before the last held call has finished.
class PasswordForms : public ::testing::Test
{
protected:
    // The clock reads now_ms through the captured fixture, so a test moves time by adding to
    // now_ms. The error count belongs to the global manager and must start at zero, or earlier
    // failures could block the attempts here.
    void SetUp() override
    {
        set_account_calls(&account);
        set_user_mgr(&user);
        navi_mgr().set_clock([this] { return now_ms; });
        navi_mgr().reset_enter_code_err_count();
    }
    // Held calls are released and waited for first, since their completions may still use the
    // account and user objects. The second pass over the queue is for calls queued during the
    // first; after that the pointers can be cleared.
    void TearDown() override
    {
        account.release_all();
        EXPECT_TRUE(run_events_until([this] { return account.running() == 0; }));
        run_queued_calls();
        run_queued_calls();
        set_account_calls(nullptr);
        set_user_mgr(nullptr);
        finalize_navi_mgr();
    }

    // The form has no parent, so the returned pointer owns it and a test can destroy the dialog
    // with reset(). WA_DontShowOnScreen lets show() lay out the form and make it visible to Qt
    // without a window on the display.
    template <class Form>
    std::unique_ptr<Form> make_form()
    {
        std::unique_ptr<Form> form(TkqBaseForm::Create<Form>(nullptr));
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->show();
        return form;
    }

    // Types into a box as the keyboard does, one character at a time.
    static void type(TkqRoundRectEdit *box, const QString &text)
    {
        // The events go straight to the editor and are handled before sendEvent() returns, so the
        // box needs no focus. The character travels as the event's text.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box->editor(), &press);
        }
    }
    // Types into the three boxes; an empty text leaves its box alone.
    static void fill(TkqPasswordForm *form, const QString &old_password, const QString &new_password,
                     const QString &again)
    {
        type(form->old_password_box(), old_password);
        type(form->new_password_box(), new_password);
        type(form->repeat_password_box(), again);
    }
    // Replaces a box's text: all but the last character arrive as pasted
    // content would, the last one as a key.
    static void retype(TkqRoundRectEdit *box, const QString &text)
    {
        box->editor()->select_all();
        QTest::keyClick(box->editor(), Qt::Key_Delete);
        // Nothing is left to type, and chopped(1) needs at least one character.
        if (text.isEmpty())
            return;
        box->clear_all();
        box->load_content(text.chopped(1));
        TkqRVSingleLineEditor *field = box->editor();
        // Puts the caret behind the loaded part, so that the key is appended: for Zyxwvut9 the box
        // holds Zyxwvut and then receives the 9.
        field->set_sel_bounds(field->get_last_pos(), field->get_last_pos(), false);
        type(box, text.right(1));
    }

    // Arms the answer to the next message box: OK, after noting what it says.
    void expect_box()
    {
        // Must be called before the action that opens the box, as the modal loop can keep that
        // action from returning. The texts are noted before the click closes the box.
        when_modal<TMsgBoxForm>([this](TMsgBoxForm *box) {
            boxes.append({box->lbl_prompt->text(), box->get_caption(), box->icon_shown()});
            box->box_buttons().first()->click();
        });
    }
    // Clicks OK and answers the one box that follows.
    void ok_with_box(TkqPasswordForm *form)
    {
        // The box may be answered inside click() or later from the event loop; comparing with the
        // earlier count covers both.
        const int before = int(boxes.size());
        expect_box();
        form->done_button()->click();
        EXPECT_TRUE(run_events_until([&] { return boxes.size() > before; }));
    }
    // Answers the request under way and waits until the dialog handled it.
    void answer(TkqPasswordForm *form, HeldAccountCalls::Answer a)
    {
        // The form must outlive this call, as the wait keeps asking it; a test that destroys the
        // dialog first calls account.answer() itself. Where a message box will follow,
        // expect_box() comes before.
        account.answer(a);
        EXPECT_TRUE(run_events_until([form] { return !form->request_running(); }));
        run_queued_calls();
    }
    // The count is the total since the test began, so a test that loops passes the size it saw
    // before the click plus one.
    bool request_sent(int count)
    {
        return run_events_until([&] { return account.calls().size() >= count; });
    }
    // The box the dialog gave the focus to (the window need not be active).
    static bool has_focus(TkqRoundRectEdit *box)
    {
        run_queued_calls();
        return box->window()->focusWidget() == box->editor();
    }

    HeldAccountCalls account;
    // An empty md5 means that no lock password is stored, which puts the lock dialog into its set
    // mode.
    LockPasswordUser user;
    InstalledRecordingScheduler scheduler;
    int64_t now_ms = 1'000'000;
    QList<SeenBox> boxes;
};

// Closes (and counts) every message box that opens while it lives: for
// tests where none may open, so that one that does fails instead of hanging.
class BoxWatch
{
public:
    // A modal box runs its own event loop, in which this timer keeps firing. A box that blocks the
    // test is therefore found at the next tick and closed with MR_CANCEL.
    BoxWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *box = dynamic_cast<TMsgBoxForm *>(QApplication::activeModalWidget())) {
                ++opened;
                box->done(MR_CANCEL);
            }
        });
        m_timer.start(1);
    }
    int opened = 0;

private:
    // Sender of the connection and a member, so the lambda that captures this cannot fire after
    // the watch is gone.
    QTimer m_timer;
};

// Both meet the account rule with exactly eight characters, and they differ, because an equal old
// and new password stops the dialog before it sends a request.
const QString kStrong = QStringLiteral("Abcdefg1");
const QString kStrong2 = QStringLiteral("Zyxwvut9");

} // namespace

// OK needs an old and a new password that each meet the rule, and a repeat equal to the new one.
// One form serves the whole table, so button and label must also switch back from the state the
// previous row left.
TEST_F(PasswordForms, AccountRuleTable)
{
    struct Case {
        const char16_t *old_password;
        const char16_t *new_password;
        const char16_t *again;
        bool ok;
        bool mismatch;
    };
    // Length is counted without the surrounding spaces: "  Zyxwv9  " has ten characters but six
    // that count, while " Zyxwvut9 " keeps its eight. An empty repeat box disables OK without
    // showing the mismatch label.
    const Case cases[] = {
        {u"Abcdefg1", u"Zyxwvut9", u"Zyxwvut9", true, false},
        {u"Abcdefg1", u"zyxwvut9", u"zyxwvut9", false, false},     // no capital
        {u"Abcdefg1", u"Zyxwvuts", u"Zyxwvuts", false, false},     // no digit
        {u"Abcdefg1", u"ZYXWVUT9", u"ZYXWVUT9", false, false},     // no small letter
        {u"Abcdefg1", u"Zyxwvu9", u"Zyxwvu9", false, false},       // seven
        {u"Abcdefg1", u"Zyxwévut9", u"Zyxwévut9", false, false},   // outside printable ASCII
        {u"Abcdefg1", u"  Zyxwv9  ", u"  Zyxwv9  ", false, false}, // spaces do not count
        {u"Abcdefg1", u" Zyxwvut9 ", u" Zyxwvut9 ", true, false},
        {u"Abcdefg1", u"Zyxw vut9", u"Zyxw vut9", true, false}, // a space inside is printable
        {u"abcdefg1", u"Zyxwvut9", u"Zyxwvut9", false, false},  // the old one is checked too
        {u"Abcdefg1", u"Zyxwvut9", u"Zyxwvut8", false, true},
        {u"Abcdefg1", u"Zyxwvut9", u"", false, false},
    };
    auto form = make_form<TChangePasswordForm>();
    for (const Case &c : cases) {
        const QString label = QString::fromUtf16(c.new_password) + "/" + QString::fromUtf16(c.again);
        retype(form->old_password_box(), QString::fromUtf16(c.old_password));
        retype(form->new_password_box(), QString::fromUtf16(c.new_password));
        retype(form->repeat_password_box(), QString::fromUtf16(c.again));
        EXPECT_EQ(form->new_password_box()->get_content(), QString::fromUtf16(c.new_password));
        EXPECT_EQ(form->done_button()->isEnabled(), c.ok) << label.toStdString();
        EXPECT_EQ(!form->password_match_label()->isHidden(), c.mismatch) << label.toStdString();
    }
}

// Once surrounding spaces are dropped, the new lock password may hold plain letters and digits and
// nothing else. The old one is compared with the stored hash while typing, so a wrong one shows
// before a request is made.
TEST_F(PasswordForms, LockRuleTable)
{
    // Stored before the form is made, because the dialog's mode depends on it.
    user.md5 = md5_hex("old123");
    struct Case {
        const char16_t *old_password;
        const char16_t *new_password;
        const char16_t *again;
        bool ok;
        bool mismatch;
        bool incorrect;
    };
    // The two labels are independent: in the last row "wrong" differs from old123 and new456 from
    // new457, so both show. An empty old box disables OK but does not count as incorrect.
    const Case cases[] = {
        {u"old123", u"new456", u"new456", true, false, false},
        {u"old12", u"new456", u"new456", false, false, true},
        {u"", u"new456", u"new456", false, false, false},
        {u"old123", u"new 456", u"new 456", false, false, false},
        {u"old123", u"new-456", u"new-456", false, false, false},
        {u"old123", u"newé456", u"newé456", false, false, false},
        {u"old123", u" new456 ", u" new456 ", true, false, false},
        {u"old123", u"  ", u"  ", false, false, false},
        {u"old123", u"new456", u"new457", false, true, false},
        {u"wrong", u"new456", u"new457", false, true, true},
    };
    auto form = make_form<TChangeLockPasswordForm>();
    for (const Case &c : cases) {
        const QString label = QString::fromUtf16(c.old_password) + "/" + QString::fromUtf16(c.new_password);
        retype(form->old_password_box(), QString::fromUtf16(c.old_password));
        retype(form->new_password_box(), QString::fromUtf16(c.new_password));
        retype(form->repeat_password_box(), QString::fromUtf16(c.again));
        EXPECT_EQ(form->done_button()->isEnabled(), c.ok) << label.toStdString();
        EXPECT_EQ(!form->password_match_label()->isHidden(), c.mismatch) << label.toStdString();
        EXPECT_EQ(!form->password_incorrect_label()->isHidden(), c.incorrect) << label.toStdString();
    }
}

TEST_F(PasswordForms, CaptionsBoxesAndLabels)
{
    auto account_form = make_form<TChangePasswordForm>();
    EXPECT_EQ(account_form->get_caption(), "Change Password");
    EXPECT_FALSE(account_form->old_password_box()->isHidden());
    // The account dialog learns from the server whether the old password is right and has no such
    // label, so code that handles both dialogs must expect null.
    EXPECT_EQ(account_form->password_incorrect_label(), nullptr);
    EXPECT_EQ(account_form->password_hint_label()->text(),
              "Your password must be at least 8 characters with at least 1 uppercase letter, 1 lowercase letter, "
              "and 1 number.");
    EXPECT_EQ(account_form->password_match_label()->text(), "Password doesn't match.");
    EXPECT_EQ(account_form->old_password_box()->password_char(), "*");
    EXPECT_FALSE(account_form->done_button()->isEnabled());

    auto set_form = make_form<TChangeLockPasswordForm>();
    EXPECT_EQ(set_form->get_caption(), "Set Password");
    EXPECT_TRUE(set_form->old_password_box()->isHidden());
    // The new box takes the old box's place.
    EXPECT_EQ(set_form->new_password_box()->y(), set_form->old_password_box()->y());
    EXPECT_EQ(set_form->password_hint_label()->text(), "The password must be letters and numbers.");
    EXPECT_EQ(set_form->password_incorrect_label()->text(), "Incorrect old password.");
    // With nothing stored, equal letters and digits are enough.
    type(set_form->new_password_box(), "abc1");
    EXPECT_FALSE(set_form->done_button()->isEnabled());
    type(set_form->repeat_password_box(), "abc1");
    EXPECT_TRUE(set_form->done_button()->isEnabled());

    user.md5 = md5_hex("x");
    auto change_form = make_form<TChangeLockPasswordForm>();
    EXPECT_EQ(change_form->get_caption(), "Change Password");
    EXPECT_FALSE(change_form->old_password_box()->isHidden());
    // Typing a wrong old password shows the label at once.
    type(change_form->old_password_box(), "y");
    EXPECT_FALSE(change_form->password_incorrect_label()->isHidden());
    EXPECT_FALSE(change_form->done_button()->isEnabled());
}

// QRect::bottom() and right() name the last pixel inside, hence the + 1 in the distances. The old
// box covers y 60 to 105, so the new one, 30 px further down, starts at 106 + 30 = 136.
TEST_F(PasswordForms, LayoutAt96Dpi)
{
    user.md5 = md5_hex("x");
    auto form = make_form<TChangeLockPasswordForm>();
    // The pixel values below hold for 96 dpi, so another density ends the test here.
    ASSERT_EQ(form->ppi(), 96);
    EXPECT_EQ(form->width(), 400);
    EXPECT_EQ(form->old_password_box()->geometry(), QRect(50, 60, 300, 46));
    EXPECT_EQ(form->new_password_box()->geometry(), QRect(50, 60 + 46 + 30, 300, 46));
    EXPECT_EQ(form->repeat_password_box()->y(), form->new_password_box()->geometry().bottom() + 1 + 30);
    EXPECT_EQ(form->password_incorrect_label()->geometry().topLeft(), QPoint(60, 60 + 46 + 2));
    EXPECT_EQ(form->password_hint_label()->geometry().topLeft(),
              QPoint(60, form->repeat_password_box()->geometry().bottom() + 1 + 10));
    EXPECT_EQ(form->password_hint_label()->width(), 280);
    const QLabel *hint = form->password_hint_label();
    // The hint wraps, so its height depends on the font. It must hold its lines, and what lies
    // below is measured from its actual bottom.
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
    EXPECT_EQ(form->password_match_label()->y(), hint->geometry().bottom() + 1 + 2);
    const QRect ok = form->done_button()->geometry();
    const QRect cancel = form->cancel_button()->geometry();
    EXPECT_EQ(ok.top(), form->password_match_label()->geometry().bottom() + 1 + 10);
    EXPECT_EQ(cancel.left(), ok.right() + 1 + 15);
    // The two buttons are centred as a pair in the 400 px width; halving an odd sum drops half a
    // pixel, hence the tolerance.
    EXPECT_LE(std::abs((ok.left() + cancel.right() + 1) / 2 - 200), 1);
    EXPECT_EQ(form->height(), ok.bottom() + 1 + 40);
}

// The boxes are filled with a valid set beforehand, yet Return in the first two moves the focus
// on; in the last one it does what OK does.
TEST_F(PasswordForms, EnterWalksTheBoxesAndTheLastOneSends)
{
    auto form = make_form<TChangePasswordForm>();
    QApplication::setActiveWindow(form.get());
    fill(form.get(), kStrong, kStrong2, kStrong2);
    form->old_password_box()->set_focus();
    QTest::keyClick(form->old_password_box()->editor(), Qt::Key_Return);
    EXPECT_TRUE(has_focus(form->new_password_box()));
    QTest::keyClick(form->new_password_box()->editor(), Qt::Key_Return);
    EXPECT_TRUE(has_focus(form->repeat_password_box()));
    // The box that takes the focus has its text selected.
    int start = 0, end = 0;
    bool inverted = false;
    form->repeat_password_box()->editor()->get_sel_bounds(start, end, inverted);
    EXPECT_EQ(end - start, kStrong2.size());
    QTest::keyClick(form->repeat_password_box()->editor(), Qt::Key_Return);
    ASSERT_TRUE(request_sent(1));
    EXPECT_EQ(account.calls()[0], (QStringList{"change_password", kStrong, kStrong2}));
}

// The dialog itself catches the equality. The texts meet the rules of their dialogs, so OK is
// enabled and the click gets as far as that check; with a weak text no box would open.
TEST_F(PasswordForms, TheSamePasswordTwiceSendsNothing)
{
    auto account_form = make_form<TChangePasswordForm>();
    fill(account_form.get(), kStrong, kStrong, kStrong);
    ok_with_box(account_form.get());

    user.md5 = md5_hex("same1");
    auto lock_form = make_form<TChangeLockPasswordForm>();
    fill(lock_form.get(), "same1", "same1", "same1");
    ok_with_box(lock_form.get());

    ASSERT_EQ(boxes.size(), 2);
    for (const SeenBox &box : boxes) {
        EXPECT_EQ(box.text, "The new password is the same as the old one. Enter a different password.");
        EXPECT_EQ(box.caption, "Change Password");
    }
    EXPECT_TRUE(has_focus(lock_form->new_password_box()));
    // Gives a request sent by mistake time to be recorded before the list is checked.
    run_events_for(20);
    EXPECT_TRUE(account.calls().isEmpty());
}

TEST_F(PasswordForms, FiveWrongOldPasswordsStopTheAttemptsForFiveMinutes)
{
    auto form = make_form<TChangePasswordForm>();
    fill(form.get(), kStrong, kStrong2, kStrong2);
    for (int i = 1; i <= 5; ++i) {
        form->done_button()->click();
        ASSERT_TRUE(request_sent(i));
        expect_box();
        // The values are success, the 400 flag, which for the account means a wrong old password,
        // and the flag that reports a wrong old lock password.
        answer(form.get(), {false, true, false});
        ASSERT_EQ(boxes.size(), i);
        EXPECT_EQ(boxes.last().text, "Incorrect old password.");
        EXPECT_TRUE(has_focus(form->old_password_box()));
    }
    ok_with_box(form.get());
    EXPECT_EQ(boxes.last().text, "Sorry, you are trying too frequent, please try again later");
    EXPECT_EQ(boxes.last().caption, "Change Password");
    // After 300'999 ms the attempt is still refused and one millisecond later it is free, as if
    // whole seconds were compared: 300 is too early, 301 is enough. Refused clicks do not restart
    // the wait.
    now_ms += 300'999;
    ok_with_box(form.get());
    EXPECT_EQ(boxes.last().text, "Sorry, you are trying too frequent, please try again later");
    run_events_for(20);
    EXPECT_EQ(account.calls().size(), 5);

    now_ms += 1;
    form->done_button()->click();
    // This request stays unanswered: the form is destroyed at the end of the body, and TearDown
    // releases the call after that.
    EXPECT_TRUE(request_sent(6));
}

TEST_F(PasswordForms, AccountAnswers)
{
    struct Case {
        HeldAccountCalls::Answer answer;
        const char *box;
        int result; // 0: the dialog stays open
    };
    const Case cases[] = {
        {{true, false, false},
         "You've successfully reset your password. Please sign in with your new password.",
         MR_OK},
        {{false, true, false}, "Incorrect old password.", 0},
        {{false, false, false}, "Failed to change password, please try again later.", 0},
    };
    for (const Case &c : cases) {
        boxes.clear();
        // The count runs 1 and back to 0 on the success, 1 and up to 2 on the wrong password, then
        // 3, which the general failure leaves alone.
        navi_mgr().inc_enter_code_err_count();
        auto form = make_form<TChangePasswordForm>();
        // Sent as typed, surrounding spaces and all.
        fill(form.get(), " " + kStrong, kStrong2, kStrong2);
        const int sent = int(account.calls().size());
        form->done_button()->click();
        ASSERT_TRUE(request_sent(sent + 1));
        EXPECT_EQ(account.calls().last(), (QStringList{"change_password", " " + kStrong, kStrong2}));
        EXPECT_TRUE(form->progress_bar()->isVisible());
        EXPECT_TRUE(form->progress_bar()->animating());
        expect_box();
        answer(form.get(), c.answer);
        EXPECT_FALSE(form->progress_bar()->isVisible());
        EXPECT_FALSE(form->progress_bar()->animating());
        ASSERT_EQ(boxes.size(), 1) << c.box;
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, "Change Password");
        if (c.result) {
            EXPECT_FALSE(form->isVisible());
            EXPECT_EQ(form->result(), c.result);
        } else {
            EXPECT_TRUE(form->isVisible()) << c.box;
            EXPECT_TRUE(has_focus(form->old_password_box())) << c.box;
        }
    }
    // One failure was counted before each attempt; the success cleared the
    // count and only the wrong old password added one: three now, so the
    // fourth is still free and the fifth stops the attempts.
    navi_mgr().inc_enter_code_err_count();
    EXPECT_TRUE(navi_mgr().can_try_enter_code());
    navi_mgr().inc_enter_code_err_count();
    EXPECT_FALSE(navi_mgr().can_try_enter_code());
}

// Unlike the account dialog, this one closes with MR_CANCEL on a general failure. A wrong old
// password is the one answer in the table that keeps it open for another try.
TEST_F(PasswordForms, LockAnswers)
{
    struct Case {
        bool stored;
        HeldAccountCalls::Answer answer;
        const char *box; // null: none
        const char *caption;
        int result;
        bool saved;
        // Whether a sync of the user record is asked for, which happens on a general failure but
        // not on a wrong old password.
        bool user_record;
    };
    const Case cases[] = {
        {true, {true, false, false}, nullptr, "", MR_OK, true, false},
        {false, {true, false, false}, nullptr, "", MR_OK, true, false},
        {true, {false, false, true}, "Incorrect old password.", "Change Password", 0, false, false},
        // The 400 flag alone is a failure like any other.
        {true,
         {false, true, false},
         "Failed to change password, please try again later.",
         "Change Password",
         MR_CANCEL,
         false,
         true},
        {false,
         {false, false, false},
         "Failed to set Lock Folder Password, please try again later.",
         "Set Password",
         MR_CANCEL,
         false,
         true},
    };
    for (const Case &c : cases) {
        boxes.clear();
        user.saved.clear();
        scheduler->clear();
        user.md5 = c.stored ? md5_hex("old123") : QString();
        auto form = make_form<TChangeLockPasswordForm>();
        fill(form.get(), c.stored ? "old123" : "", "new456", "new456");
        const int sent = int(account.calls().size());
        form->done_button()->click();
        ASSERT_TRUE(request_sent(sent + 1));
        // The request carries the new password alone, even when an old one is stored.
        EXPECT_EQ(account.calls().last(), (QStringList{"update_lock_password", "new456"}));
        if (c.box)
            expect_box();
        answer(form.get(), c.answer);
        if (c.box) {
            // The box may open after request_running() has turned false, so it gets a wait of its
            // own.
            ASSERT_TRUE(run_events_until([&] { return !boxes.isEmpty(); }));
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].caption, c.caption);
        } else {
            run_events_for(20);
            EXPECT_TRUE(boxes.isEmpty());
        }
        // For the rows without a box c.box is null, which gtest prints as (null).
        EXPECT_EQ(user.saved, c.saved ? QStringList{"new456"} : QStringList{}) << c.box;
        EXPECT_EQ(scheduler->count("set_need_sync_username"), c.user_record ? 1 : 0) << c.box;
        if (c.result) {
            EXPECT_FALSE(form->isVisible());
            EXPECT_EQ(form->result(), c.result);
        } else {
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(has_focus(form->old_password_box()));
        }
    }
}

// The first request is held, so the second click falls while it is running and must not start
// another.
TEST_F(PasswordForms, OneRequestAtATime)
{
    auto form = make_form<TChangePasswordForm>();
    fill(form.get(), kStrong, kStrong2, kStrong2);
    form->done_button()->click();
    ASSERT_TRUE(request_sent(1));
    form->done_button()->click();
    run_events_for(20);
    EXPECT_EQ(account.calls().size(), 1);
    // The dots sit 10 px right of the old box, centred on it.
    const QRect old_box = form->old_password_box()->geometry();
    const QRect dots = form->progress_bar()->geometry();
    EXPECT_EQ(dots.left(), old_box.right() + 1 + 10);
    EXPECT_LE(std::abs(dots.center().y() - old_box.center().y()), 1);
}

// Run once under AddressSanitizer as well (see the closing note): the
// answer must not reach the freed dialog.
TEST_F(PasswordForms, AnAnswerAfterTheDialogWentTouchesNoDialog)
{
    // No answer to a message box is armed in this test, so without the watch a box opened by a
    // late answer would hang it.
    BoxWatch watch;
    user.md5 = md5_hex("old123");
    for (const bool ok : {true, false}) {
        user.saved.clear();
        scheduler->clear();
        auto lock_form = make_form<TChangeLockPasswordForm>();
        fill(lock_form.get(), "old123", "new456", "new456");
        const int sent = int(account.calls().size());
        lock_form->done_button()->click();
        ASSERT_TRUE(request_sent(sent + 1));
        lock_form->cancel_button()->click();
        EXPECT_EQ(lock_form->result(), MR_CANCEL);
        // The dialog is freed while its request is still held. The answer then goes through
        // account directly, since the fixture's answer() would ask the freed form.
        lock_form.reset();
        account.answer({ok, false, false});
        EXPECT_TRUE(run_events_until([this] { return account.running() == 0; }));
        run_queued_calls();
        run_queued_calls();
        // No box, but the account side still follows the server.
        EXPECT_EQ(watch.opened, 0);
        EXPECT_EQ(user.saved, ok ? QStringList{"new456"} : QStringList{});
        EXPECT_EQ(scheduler->count("set_need_sync_username"), ok ? 0 : 1);
    }

    auto account_form = make_form<TChangePasswordForm>();
    fill(account_form.get(), kStrong, kStrong2, kStrong2);
    const int sent = int(account.calls().size());
    account_form->done_button()->click();
    ASSERT_TRUE(request_sent(sent + 1));
    // This time the form goes without a click on Cancel. On a living dialog the same answer would
    // open the box about the incorrect old password.
    account_form.reset();
    account.answer({false, true, false});
    EXPECT_TRUE(run_events_until([this] { return account.running() == 0; }));
    run_queued_calls();
    run_queued_calls();
    EXPECT_EQ(watch.opened, 0);
}

} // namespace password_forms_test
