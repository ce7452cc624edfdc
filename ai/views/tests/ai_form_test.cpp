// The one-line AI prompt: what Enter sends, the typed insert words, the
// type chip and Tab, hiding on deactivation, and its growth.
#include "windows_fixture.h"

#include "core/messages.h"
#include "ui/single_line_editor.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace ai_form_test {

// Each test gets a fresh prompt form wired to a recording owner. The helpers drive it as a user
// would: open shows it and waits for activation, type inserts text through the editor, and key
// sends a key press to the input. What the form decided is then read back from owner.calls, as
// lines like "prompt chat K1 image of a cat".
class AIFormTest : public AIWindowsFixture
{
public:
    void SetUp() override
    {
        AIWindowsFixture::SetUp();
        form = std::make_unique<TAIForm>(nullptr, &owner);
    }
    void TearDown() override
    {
        // The form goes before the base fixture is torn down, the reverse of SetUp, so it does not
        // outlive what the base prepared.
        form.reset();
        AIWindowsFixture::TearDown();
    }
    void open(const QString &ai_type, bool for_continue = false)
    {
        // K1 is the key handed in here that must come back in each recorded call.
        form->show_at(ai_type, 100, 100, 600, for_continue, QStringLiteral("K1"));
        // A failure here ends this helper, not the calling test, which runs on with the failure
        // recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void type(const QString &text) { form->input()->InsertTextW(text); }
    void key(int k) { QTest::keyClick(form->input(), Qt::Key(k)); }
    QString label() const { return form->ai_type_label()->text(); }

    // Declared before the form, so it is destroyed after it; the form holds a pointer to this
    // owner.
    RecordingPromptOwner owner;
    std::unique_ptr<TAIForm> form;
};

TEST_F(AIFormTest, BlanksSendNothing)
{
    // Three spaces count as blank just like no text. Enter still closes the form, and the second
    // round shows the same form again.
    for (const QString &text : {QString(), QStringLiteral("   ")}) {
        open(QStringLiteral("chat"));
        type(text);
        key(Qt::Key_Return);
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(owner.calls.isEmpty());
    }
}

TEST_F(AIFormTest, TypedWordsRunInsertCommandsOnlyWhenAskingTheAI)
{
    struct Row {
        const char *ai_type;
        QString typed;
        QString call;
    };
    // In chat the whole text must match an insert word, with outer spaces, case and ** marks
    // ignored, so "image of a cat" stays a prompt. In brainstorm the same words go to the AI,
    // trimmed but with their case kept: " IMAGE " is sent as "IMAGE".
    const Row rows[] = {
        {"chat", "Insert Image", "command insert_image K1"},
        {"chat", " IMAGE ", "command insert_image K1"},
        {"chat", "插入图片", "command insert_image K1"},
        {"chat", "日期", "command insert_date K1"},
        {"chat", "insert **link**", "command insert_link K1"},
        {"chat", "image of a cat", "prompt chat K1 image of a cat"},
        {"brainstorm", "Insert Image", "prompt brainstorm K1 Insert Image"},
        {"brainstorm", " IMAGE ", "prompt brainstorm K1 IMAGE"},
        {"brainstorm", "插入图片", "prompt brainstorm K1 插入图片"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed.toStdString() + " in " + row.ai_type);
        // The owner is shared by the rows, so it is emptied to let the comparison below also catch
        // a second, unwanted call.
        owner.calls.clear();
        open(QString::fromLatin1(row.ai_type));
        type(row.typed);
        key(Qt::Key_Return);
        EXPECT_EQ(owner.calls, QStringList{row.call});
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(AIFormTest, TabSwitchesTheTypeAndTheChipStaysShutInContinueMode)
{
    // Continue mode relabels the chat type: the chip reads "Edit" here and "Ask AI" in an ordinary
    // open.
    open(QStringLiteral("chat"), true);
    EXPECT_EQ(label(), QStringLiteral("Edit"));
    EXPECT_EQ(form->input()->text_hint(), QStringLiteral("Tell AI what to edit..."));
    key(Qt::Key_Tab);
    EXPECT_EQ(label(), QStringLiteral("Brainstorm Ideas"));
    EXPECT_EQ(form->input()->text_hint(), QStringLiteral("Tell AI what to write..."));
    // Tab is taken by the form as a type switch, so it must not also move the focus out of the
    // input.
    EXPECT_EQ(QApplication::focusWidget(), form->input());
    key(Qt::Key_Tab);
    EXPECT_EQ(label(), QStringLiteral("Edit"));

    QTest::mousePress(form->ai_type_label(), Qt::LeftButton);
    // 300 ms is longer than the delay after which the menu opens in ordinary mode, so a late
    // opening would be caught too.
    clock->advance(300);
    EXPECT_FALSE(form->showing_ai_type_menu());
    EXPECT_FALSE(form->ai_type_menu()->isVisible());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AIFormTest, TheChipMenuOpensLaterAndIsNoLossOfActivation)
{
    open(QStringLiteral("chat"));
    EXPECT_EQ(label(), QStringLiteral("Ask AI"));
    type(QStringLiteral("kept"));
    QTest::mousePress(form.get(), Qt::LeftButton, {}, form->chip_rect().center());
    // Still shut at 150 ms and open at 250 ms, so the delay lies between the two.
    clock->advance(150);
    EXPECT_FALSE(form->ai_type_menu()->isVisible());
    clock->advance(100);
    ASSERT_TRUE(form->ai_type_menu()->isVisible());
    EXPECT_TRUE(form->showing_ai_type_menu());
    // Lets pending window events arrive: the menu taking over must not be treated like another
    // window, which would hide the form and clear the text.
    run_events_for(20);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->input()->get_content(), QStringLiteral("kept"));
    // A press while it shows opens no second one.
    QTest::mousePress(form.get(), Qt::LeftButton, {}, form->chip_rect().center());
    // Choosing brainstorm switches the type; the mark clears 200 ms after
    // the menu closed.
    form->ai_type_menu()->actions().at(1)->trigger();
    // Triggering an action from code does not close its menu, so it is hidden by hand to start the
    // 200 ms wait.
    form->ai_type_menu()->hide();
    EXPECT_EQ(label(), QStringLiteral("Brainstorm Ideas"));
    EXPECT_TRUE(form->showing_ai_type_menu());
    clock->advance(250);
    EXPECT_FALSE(form->showing_ai_type_menu());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AIFormTest, AnotherWindowTakingActivationHidesAndClears)
{
    open(QStringLiteral("chat"));
    type(QStringLiteral("half a thought"));
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The hiding follows from an activation event, so the loop has to run until it has been
    // handled.
    EXPECT_TRUE(run_events_until([&] { return !form->isVisible(); }));
    EXPECT_TRUE(form->input()->get_content().isEmpty());
    EXPECT_TRUE(owner.calls.isEmpty());
}

TEST_F(AIFormTest, TheInputGrowsUpToItsLimit)
{
    open(QStringLiteral("chat"));
    // The empty form is at its smallest: 21 for the input plus 30 around it makes 51.
    EXPECT_EQ(form->input()->height(), 21);
    EXPECT_EQ(form->height(), 51);
    // Each run of five x becomes four and a space, giving 40 short words after the long run of w,
    // so the text has places to wrap.
    type(QString(40, QChar('w')) + QStringLiteral(" ") +
         QString(200, QChar('x')).replace(QStringLiteral("xxxxx"), QStringLiteral("xxxx ")));
    const int grown = form->input()->height();
    EXPECT_GT(grown, 21);
    EXPECT_EQ(form->height(), grown + 30);
    for (int i = 0; i < 40; ++i)
        type(QStringLiteral(" more words to make the prompt taller"));
    // The 40 repeats push the text past the limit; from here more text leaves the input at 300 and
    // the form at 330.
    EXPECT_EQ(form->input()->height(), 300);
    type(QStringLiteral(" and taller still"));
    EXPECT_EQ(form->input()->height(), 300);
    EXPECT_EQ(form->height(), 330);
}

TEST_F(AIFormTest, TheInputIsAsTallAsItsStyledText)
{
    // Plain, the line fits; its marks shown bold push the last word onto a
    // second line.
    open(QStringLiteral("chat"));
    type(QStringLiteral("Make this paragraph **shorter** and friendlier"));
    const int doc = form->input()->document_height();
    // The input follows the height of the laid-out document between 21 and 300, so a height
    // measured from the plain text would be too small here.
    EXPECT_EQ(form->input()->height(), std::clamp(doc, 21, 300));
    EXPECT_EQ(form->height(), std::max(form->input()->height() + 30, 51));
}

TEST_F(AIFormTest, ShutDownHidesIt)
{
    open(QStringLiteral("chat"));
    // The message is posted, not handled on the spot, so the test waits for the loop to deliver
    // it.
    messages().post_message(MSG_SHUTTING_DOWN);
    EXPECT_TRUE(run_events_until([&] { return !form->isVisible(); }));
}

} // namespace ai_form_test
