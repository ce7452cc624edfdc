/*
 * Tests the message box on three levels. Boxes built with TMsgBoxForm::make() are inspected for
 * layout, captions and button roles, mostly without being shown. msg_box() and
 * msg_box_apply_to_all() run modally and are judged by what they return. After register_msg_box(),
 * the same box is reached through msg_box_ex() and through posted database errors. A modal run
 * blocks its caller, so when_modal() has to be armed before the run starts; its action then ends
 * the box from inside.
 */
#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "core/threads.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/main_form.h"
#include "ui/msg_box.h"
#include "ui/tests/modal_helper.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace msg_box_test {

namespace {

class MsgBox : public ::testing::Test
{
protected:
    // The icon pictures come from the resources; the layout test fails if the pixmap is null.
    void SetUp() override { register_image_resources(); }
    void TearDown() override
    {
        // The centring test registers a local widget as the main form, and it is gone by now; the
        // pointer must not outlive it into the next test.
        set_main_form(nullptr);
        unregister_msg_box();
        // Runs what a test left queued, so that it does not go off in the middle of the next one.
        run_queued_calls();
    }

    // Builds a box without showing it; the caller owns it. Two captions are passed even when MB_OK
    // asks for one button, which works because surplus captions are ignored.
    static std::unique_ptr<TMsgBoxForm> box(const QString &text, TkqMsgDlgType type = TkqMsgDlgType::Information,
                                            int buttons = MB_OK, const QStringList &warnings = {},
                                            const QString &apply = QString())
    {
        return TMsgBoxForm::make(text, "Caption", type, buttons, MB_OK, {"&OK", "&Cancel"}, apply, nullptr, warnings);
    }
};

QStringList captions_of(const QList<TkqButton *> &buttons)
{
    QStringList out;
    for (const TkqButton *button : buttons)
        out.append(button->Caption());
    return out;
}

} // namespace

// Beside an icon the prompt starts at 72: the icon's left 20, its width 32 and a gap of 20.
// Without an icon it starts at the 40 px margin.
TEST_F(MsgBox, ThePromptStartsBesideTheIconOrAtTheMargin)
{
    struct Case {
        TkqMsgDlgType type;
        bool icon;
        int left;
    };
    for (const Case c : {Case{TkqMsgDlgType::Warning, true, 72},
                         Case{TkqMsgDlgType::Error, true, 72},
                         Case{TkqMsgDlgType::Confirmation, true, 72},
                         Case{TkqMsgDlgType::Custom, false, 40}}) {
        auto b = box("Short prompt.", c.type);
        EXPECT_EQ(b->icon_shown(), c.icon);
        EXPECT_EQ(b->lbl_prompt->x(), c.left);
        EXPECT_EQ(b->lbl_prompt->y(), 45);
        EXPECT_EQ(b->width(), 450);
        if (c.icon) {
            EXPECT_EQ(b->Image1->geometry(), QRect(20, 40, 32, 32));
            ASSERT_FALSE(b->Image1->pixmap().isNull()) << "the icon picture is in the resources";
        }
        // One button, centred, 40 px below the content.
        const TkqButton *ok = b->box_buttons().first();
        // 225 is the middle of the 450 px box; the tolerance of 1 covers the integer halving of an
        // odd width.
        EXPECT_LE(std::abs(ok->x() + ok->width() / 2 - 225), 1);
        // The button's top less 40 is where the content ends; 25 and 60 more give the height, so
        // the box ends 45 px below the button's top.
        EXPECT_EQ(b->height(), ok->y() - 40 + 25 + 60);
    }
}

TEST_F(MsgBox, LongPromptsWrapOrWidenTheBox)
{
    // Sixty words can break at the spaces, so the box keeps its 450 px and grows downwards.
    auto wrapped = box(QString("word ").repeated(60));
    auto single = box("word");
    EXPECT_EQ(wrapped->width(), 450);
    EXPECT_GT(wrapped->lbl_prompt->height(), 2 * single->lbl_prompt->height());
    EXPECT_GT(wrapped->height(), single->height());

    // Without a space there is nowhere to break, so the box widens instead, to the prompt's right
    // edge plus the 40 px margin.
    auto unbreakable = box(QString("x").repeated(120));
    EXPECT_GT(unbreakable->width(), 450);
    EXPECT_EQ(unbreakable->width(), unbreakable->lbl_prompt->x() + unbreakable->lbl_prompt->width() + 40);
}

TEST_F(MsgBox, LongWarningsWidenTheBox)
{
    auto narrow = box("Prompt", TkqMsgDlgType::Warning, MB_OK | MB_CANCEL, {"Short"});
    EXPECT_EQ(narrow->width(), 450);
    auto wide = box("Prompt",
                    TkqMsgDlgType::Warning,
                    MB_OK | MB_CANCEL,
                    {"Short", QString("A long warning that asks the user to agree ").repeated(3)});
    const int widest = wide->warning_boxes()[1]->should_width();
    // 112 is the prompt's left beside the icon, 72, plus the right margin of 40.
    EXPECT_EQ(wide->width(), 112 + widest);
    // Stacked below the prompt, 20 px apart, at the prompt's left.
    const QList<TkqCheckBox *> &cbs = wide->warning_boxes();
    EXPECT_EQ(cbs[0]->x(), wide->lbl_prompt->x());
    EXPECT_EQ(cbs[0]->y(), wide->lbl_prompt->y() + wide->lbl_prompt->height() + 20);
    EXPECT_EQ(cbs[1]->y(), cbs[0]->y() + cbs[0]->height() + 20);
}

// The buttons arrive as a bit mask, which has no order, so MB_NO | MB_YES still puts Yes first.
// The captions must be given in that same fixed order.
TEST_F(MsgBox, ButtonsComeInTheKindsOrderTheLastOneCancelling)
{
    auto b = TMsgBoxForm::make(
        "Save?", "", TkqMsgDlgType::Confirmation, MB_NO | MB_YES, MB_YES, {"Yes", "No"}, QString(), nullptr);
    ASSERT_EQ(b->box_buttons().size(), 2);
    const TkqButton *yes = b->box_buttons()[0];
    const TkqButton *no = b->box_buttons()[1];
    EXPECT_EQ(yes->ModalResult(), MR_YES);
    EXPECT_EQ(no->ModalResult(), MR_NO);
    EXPECT_LT(yes->x(), no->x());
    EXPECT_EQ(no->x(), yes->x() + yes->width() + 20);
    EXPECT_TRUE(yes->Default());
    EXPECT_FALSE(yes->Cancel());
    EXPECT_TRUE(no->Cancel());
}

TEST_F(MsgBox, CaptionCountsThatDoNotMatchTheButtonsAreSafe)
{
    // Too few: the missing ones take the kind's own text; the last button
    // still cancels.
    auto few = TMsgBoxForm::make(
        "?", "", TkqMsgDlgType::Warning, MB_OK | MB_CANCEL | MB_RETRY, MB_OK, {"Go"}, QString(), nullptr);
    EXPECT_EQ(captions_of(few->box_buttons()), (QStringList{"Go", msg_button_standard_caption(MB_CANCEL), "&Retry"}));
    EXPECT_TRUE(few->box_buttons().last()->Cancel());
    EXPECT_FALSE(few->box_buttons()[1]->Cancel());
    // Too many: the extra ones are not used.
    auto many =
        TMsgBoxForm::make("?", "", TkqMsgDlgType::Warning, MB_OK, MB_OK, {"One", "Two", "Three"}, QString(), nullptr);
    EXPECT_EQ(captions_of(many->box_buttons()), QStringList{"One"});
    // A lone button is first and last at once, so it cancels too.
    EXPECT_TRUE(many->box_buttons().first()->Cancel());
    // None at all.
    auto none = TMsgBoxForm::make("?", "", TkqMsgDlgType::Warning, MB_YES | MB_NO, MB_NO, {}, QString(), nullptr);
    EXPECT_EQ(captions_of(none->box_buttons()), (QStringList{"&Yes", "&No"}));
}

// Three ways out give three results. Escape acts as the last button, No. The close button gives
// MR_CANCEL although the box has no such button. Return presses the default, Yes. Each
// when_modal() serves one run, so it is armed again before each call.
TEST_F(MsgBox, AYesNoBoxGivesNoOnEscapeAndCancelFromItsCloseButton)
{
    when_modal<TMsgBoxForm>([](TMsgBoxForm *b) { QTest::keyClick(b, Qt::Key_Escape); });
    EXPECT_EQ(msg_box("Keep?", "", TkqMsgDlgType::Confirmation, MB_YES | MB_NO, MB_YES, {"&Yes", "&No"}), MR_NO);
    when_modal<TMsgBoxForm>([](TMsgBoxForm *b) { b->close_button()->click(); });
    EXPECT_EQ(msg_box("Keep?", "", TkqMsgDlgType::Confirmation, MB_YES | MB_NO, MB_YES, {"&Yes", "&No"}), MR_CANCEL);
    when_modal<TMsgBoxForm>([](TMsgBoxForm *b) { QTest::keyClick(b, Qt::Key_Return); });
    EXPECT_EQ(msg_box("Keep?", "", TkqMsgDlgType::Confirmation, MB_YES | MB_NO, MB_YES, {"&Yes", "&No"}), MR_YES);
}

TEST_F(MsgBox, ThreeWarningsGateTheFirstButton)
{
    auto b = box("Sure?", TkqMsgDlgType::Warning, MB_OK | MB_CANCEL, {"One", "Two", "Three"});
    TkqButton *ok = b->box_buttons()[0];
    TkqButton *cancel = b->box_buttons()[1];
    b->show();
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    const QList<TkqCheckBox *> cbs = b->warning_boxes();
    cbs[0]->click();
    cbs[1]->click();
    EXPECT_FALSE(ok->isEnabled());
    cbs[2]->click();
    EXPECT_TRUE(ok->isEnabled());
    // The gate works both ways: unticking any one box, here the middle one, disables the button
    // again.
    cbs[1]->click();
    EXPECT_FALSE(ok->isEnabled());
    cbs[1]->click();
    when_modal<TMsgBoxForm>([](TMsgBoxForm *m) { m->box_buttons()[0]->click(); });
    // Hidden before exec() shows it again as a modal window. The ticks survive that, so the first
    // button is still enabled and can be clicked.
    b->hide();
    EXPECT_EQ(b->exec(), MR_OK);
    EXPECT_TRUE(b->icon_shown());
}

TEST_F(MsgBox, ApplyToAllReturnsItsStateAndItsFontStepRunsInTheModalLoop)
{
    int font_size = 0;
    when_modal<TMsgBoxForm>([&](TMsgBoxForm *b) {
        TkqCheckBox *cb = b->apply_to_all_box();
        // A failure here leaves only this lambda, with the box still open; the time limit inside
        // when_modal() then closes it.
        ASSERT_TRUE(cb);
        EXPECT_FALSE(cb->isChecked());
        // Queued work still runs while the box is open.
        TkqThread::dispatch_to_main_thread([b, cb, &font_size] {
            // Read in queued work, after the box has begun its loop, because the font is set in a
            // step that runs there too.
            font_size = cb->font().pointSize();
            cb->click();
            b->box_buttons()[1]->click();
        });
    });
    // Starts false, so the true checked below must have been written by the call.
    bool apply = false;
    const int result = msg_box_apply_to_all("Compress the image?",
                                            "Insert image",
                                            TkqMsgDlgType::Information,
                                            MB_YES | MB_NO,
                                            MB_YES,
                                            {"Compress", "Keep"},
                                            "Apply to all",
                                            apply);
    EXPECT_EQ(result, MR_NO);
    EXPECT_TRUE(apply);
    EXPECT_EQ(font_size, 10);
}

TEST_F(MsgBox, WithoutAParentTheBoxIsCentredOnTheMainForm)
{
    QWidget main;
    main.setGeometry(500, 300, 1000, 700);
    set_main_form(&main);
    auto b = box("Centred");
    // For a 450 px box, x is 500 + (1000 - 450) / 2 = 775.
    EXPECT_EQ(b->pos(), QPoint(500 + (1000 - b->width()) / 2, 300 + (700 - b->height()) / 2));
}

TEST_F(MsgBox, LowerLayersReachTheRegisteredBox)
{
    register_msg_box();
    TkqMsgBoxRequest request;
    request.prompt = "Compress?";
    request.type = TkqMsgDlgType::Information;
    request.check_caption = "Apply to all";
    request.button_captions = {"Compress", "Original"};
    // Counts in button order, so 1 is the second button, No, which carries the caption "Original".
    request.default_index = 1;
    request.buttons = MB_YES | MB_NO;
    QStringList seen;
    bool default_is_no = false;
    when_modal<TMsgBoxForm>([&](TMsgBoxForm *b) {
        // Noted while the box is open and compared after the run.
        seen = captions_of(b->box_buttons());
        default_is_no = b->box_buttons()[1]->Default();
        // Ticked before Return, since that key closes the box.
        b->apply_to_all_box()->setChecked(true);
        QTest::keyClick(b, Qt::Key_Return);
    });
    bool checked = false;
    EXPECT_EQ(msg_box_ex(request, checked), MR_NO);
    EXPECT_TRUE(checked);
    EXPECT_EQ(seen, (QStringList{"Compress", "Original"}));
    EXPECT_TRUE(default_is_no);
}

TEST_F(MsgBox, DatabaseErrorsShowAsWarningsOneAtATime)
{
    register_msg_box();
    QStringList shown;
    // Held in a named std::function so that it can arm itself again for the second box. On that
    // second call the list already has two entries, so it stops there.
    std::function<void(TMsgBoxForm *)> answer = [&](TMsgBoxForm *b) {
        shown.append(b->lbl_prompt->text());
        EXPECT_TRUE(b->icon_shown());
        if (shown.size() == 1) {
            // More errors while the first box is open: one waits, a repeat
            // is dropped.
            messages().post_message(MSG_DATABASE_ERROR, {{"error", "disk is full"}});
            messages().post_message(MSG_DATABASE_ERROR, {{"error", "database is locked"}});
            messages().post_message(MSG_DATABASE_ERROR, {{"error", "database is locked"}});
            // Delivers the three posts while the first box is still open, which is when a second
            // box would wrongly stack on top. "disk is full" repeats the error on show, "database
            // is locked" is new once and repeated once, so just one is left waiting.
            run_queued_calls();
            EXPECT_EQ(QApplication::activeModalWidget(), b) << "still one box";
            // Armed before the click below closes this box. The timer behind it cannot fire until
            // this function returns, so it does not catch the first box again.
            when_modal<TMsgBoxForm>(answer);
        }
        b->box_buttons().first()->click();
    };
    when_modal<TMsgBoxForm>(answer);
    messages().post_message(MSG_DATABASE_ERROR, {{"error", "disk is full"}});
    ASSERT_TRUE(run_events_until([&] { return shown.size() == 2 && !QApplication::activeModalWidget(); }));
    run_events_for(50);
    EXPECT_EQ(shown, (QStringList{"disk is full", "database is locked"}));
}

} // namespace msg_box_test
