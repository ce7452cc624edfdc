/*
 * Drives the find and replace bar, the search box, the rounded edit and the input dialog with real
 * key, mouse and focus events, and checks what each of them tells its host. The two recording
 * delegates turn callbacks into short strings, so a test compares one list and sees names,
 * arguments and order together. Delayed searches hang on a test clock: a test types, moves the
 * clock with advance and then reads the list. Focus matters in many of these tests, so their
 * windows are shown and activated before anything is typed. Fixtures that own a window destroy it
 * first and then run the calls still queued, while the clock and the delegate are alive.
 */
#include "core/tests/event_loop_wait.h"
#include "library/sheet_text_styles.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/find_replace_panel.h"
#include "ui/input_form.h"
#include "ui/kit_timer.h"
#include "ui/round_rect_edit.h"
#include "ui/search_panel.h"
#include "ui/single_line_editor.h"
#include "ui/tests/modal_helper.h"

#include <QtTest/QTest>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace single_line_hosts_test {

using Calls = std::vector<std::string>;

// Gives "name", "name(a)" or "name(a,b)". Null and empty differ here: a null a leaves the bare
// name, while an empty one that is not null gives "name()". When a is null, b is not looked at.
// For example, call("replace", "a", "b") gives "replace(a,b)".
std::string call(const char *name, const QString &a = QString(), const QString &b = QString())
{
    std::string s = name;
    if (!a.isNull())
        s += "(" + a.toStdString() + (b.isNull() ? "" : "," + b.toStdString()) + ")";
    return s;
}

// Focus changes are not recorded, so a test can move the focus between fields and still compare
// the whole list exactly.
class RecordingFindDelegate : public IkqFindReplacePanelDelegate
{
public:
    Calls calls;
    void find_start(const QString &text) override { calls.push_back(call("find_start", text)); }
    void find_next(const QString &text) override { calls.push_back(call("find_next", text)); }
    void find_prior(const QString &text) override
    {
        // A null text becomes an empty one, so that a step back with nothing typed is recorded as
        // "find_prior()" whether the bar passes null or empty.
        calls.push_back(call("find_prior", text.isNull() ? QStringLiteral("") : text));
    }
    void find_cleared() override { calls.push_back("find_cleared"); }
    void replace(const QString &t, const QString &r) override { calls.push_back(call("replace", t, r)); }
    void replace_all(const QString &t, const QString &r) override { calls.push_back(call("replace_all", t, r)); }
    void panel_closed() override { calls.push_back("panel_closed"); }
    void panel_focus_changed() override {}
    void close_requested() override { calls.push_back("close_requested"); }
};

// Focus changes stay out of the list here as well; only texts, clearing and Escape are recorded.
class RecordingSearchDelegate : public IkqSearchPanelDelegate
{
public:
    Calls calls;
    void search_changed(const QString &text) override { calls.push_back(call("search_changed", text)); }
    void search_cleared() override { calls.push_back("search_cleared"); }
    void search_escape() override { calls.push_back("search_escape"); }
    void search_focus_changed() override {}
};

// Moves the test clock and lets the delayed calls that came due run.
void advance(TkqTestClock &clock, uint64_t ms)
{
    // The clock has to move before the events run. The other way round, a call due exactly at the
    // new time would still be waiting when the test reads the list.
    clock.advance(ms);
    run_events_for(60);
}

// The bar belongs to the host window and is deleted with it, so the raw pointer is never deleted
// here and is dangling once TearDown has reset the host.
class FindBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(900, 300);
        host->show();
        host->activateWindow();
        // Qt gives keyboard focus only within the active window, so the hasFocus and focusWidget
        // checks of the tests depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        bar = new TkqFindReplacePanel(host.get(), host.get());
        // The bar starts hidden, so what a test sees of it comes from open_find or open_replace.
        bar->hide();
        bar->set_delegate(&delegate);
        bar->set_margin(40, 820);
    }
    void TearDown() override
    {
        // The host goes first and takes the bar along. Calls that this leaves in the queue run on
        // the next line, before the delegate and the clock are destroyed.
        host.reset();
        run_queued_calls();
    }
    // Sends the keys straight to the search field, whichever widget has the focus.
    void type(const QString &text) { QTest::keyClicks(bar->search_edit(), text); }

    // Members are destroyed in reverse order, so the clock and the delegate outlive the host even
    // if TearDown did not reset it.
    TkqTestClock clock;
    RecordingFindDelegate delegate;
    std::unique_ptr<QWidget> host;
    TkqFindReplacePanel *bar = nullptr;
};

TEST_F(FindBar, APauseStartsTheSearchAndEnterGoesOn)
{
    bar->open_find();
    EXPECT_EQ(bar->y(), 0);
    EXPECT_EQ(bar->height(), 50);
    type(QStringLiteral("abc"));
    // The pause is 1000 ms: at 999 nothing has been sent, and one more millisecond sends the
    // search.
    advance(clock, 999);
    EXPECT_EQ(delegate.calls, Calls{});
    // The typed text is what the bar answers while the search waits.
    EXPECT_EQ(bar->last_find_text(), QStringLiteral("abc"));
    advance(clock, 1);
    EXPECT_EQ(delegate.calls, Calls{"find_start(abc)"});
    QTest::keyClick(bar->search_edit(), Qt::Key_Return);
    // The same text was searched already, so Enter steps on instead of starting again. The extra
    // parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(delegate.calls, (Calls{"find_start(abc)", "find_next(abc)"}));
    // An edit makes the next step a new search.
    type(QStringLiteral("d"));
    // Enter does not wait for the pause; the new text is searched at once.
    QTest::keyClick(bar->search_edit(), Qt::Key_Return);
    EXPECT_EQ(delegate.calls.back(), "find_start(abcd)");
}

TEST_F(FindBar, EnterBeforeThePauseSearchesOnce)
{
    bar->open_find();
    type(QStringLiteral("abc"));
    QTest::keyClick(bar->search_edit(), Qt::Key_Return);
    // Twice the pause goes by and the list still holds one entry, so Enter has to cancel the
    // search that typing had scheduled.
    advance(clock, 2000);
    EXPECT_EQ(delegate.calls, Calls{"find_start(abc)"});
}

TEST_F(FindBar, EmptyingTheFieldClearsAtOnce)
{
    bar->open_find();
    type(QStringLiteral("a"));
    // isVisibleTo asks whether the button would show if the bar did, so the answer does not depend
    // on the state of the windows above it.
    EXPECT_TRUE(bar->clear_button()->isVisibleTo(bar));
    QTest::keyClick(bar->search_edit(), Qt::Key_Backspace);
    EXPECT_EQ(delegate.calls, Calls{"find_cleared"});
    EXPECT_FALSE(bar->clear_button()->isVisibleTo(bar));
    // The search scheduled for "a" must be gone too, or "find_start" would turn up after the
    // clearing.
    advance(clock, 2000);
    EXPECT_EQ(delegate.calls, Calls{"find_cleared"});

    type(QStringLiteral("b"));
    bar->clear_button()->click();
    EXPECT_EQ(bar->search_edit()->get_content(), QString());
    // The clear button also empties the undo history, so the removed text cannot be brought back
    // with undo.
    EXPECT_FALSE(bar->search_edit()->can_undo());
    EXPECT_EQ(delegate.calls.back(), "find_cleared");
}

TEST_F(FindBar, ReplaceRowButtonsAndKeys)
{
    bar->open_replace();
    // Each row is 50 px high: the search row alone gives 50, with the replace row it is 100.
    EXPECT_EQ(bar->height(), 100);
    EXPECT_TRUE(bar->replace_edit()->isEnabled());
    type(QStringLiteral("a"));
    bar->replace_edit()->setFocus();
    QTest::keyClicks(bar->replace_edit(), QStringLiteral("b"));
    // Enter in the replace field searches; it does not replace.
    QTest::keyClick(bar->replace_edit(), Qt::Key_Return);
    EXPECT_EQ(delegate.calls, Calls{"find_start(a)"});
    // The search for "a" is already under way, so both buttons send only their own call, with the
    // search text first and the replacement second.
    bar->replace_button()->click();
    bar->all_button()->click();
    EXPECT_EQ(delegate.calls, (Calls{"find_start(a)", "replace(a,b)", "replace_all(a,b)"}));
    // Replace after an edit starts the search first. Focusing a field
    // selects all of it, so the typed text replaces it.
    delegate.calls.clear();
    bar->search_edit()->setFocus();
    type(QStringLiteral("x"));
    bar->replace_button()->click();
    // The order counts: the delegate hears of the new search text before it is asked to replace
    // it. The replacement "b" is still in its field from before.
    EXPECT_EQ(delegate.calls, (Calls{"find_start(x)", "replace(x,b)"}));

    // The more button folds the row away, the focus going back to search.
    bar->replace_edit()->setFocus();
    // The focus is put in the replace field first, because that field is about to be disabled and
    // the focus must not be lost with it.
    bar->more_button()->click();
    EXPECT_EQ(bar->height(), 50);
    EXPECT_FALSE(bar->show_replace());
    EXPECT_FALSE(bar->replace_edit()->isEnabled());
    EXPECT_TRUE(bar->search_edit()->hasFocus());
    bar->more_button()->click();
    EXPECT_EQ(bar->height(), 100);
    EXPECT_TRUE(bar->show_replace());
}

// Keys typed while the bar slides in reach its field, never the text the
// caret was in.
TEST_F(FindBar, KeysTypedWhileItSlidesInReachTheField)
{
    // Stands for the text the caret was in before the bar was opened.
    auto *text = new QLineEdit(host.get());
    text->show();
    text->setFocus();
    ASSERT_TRUE(text->hasFocus());
    // Delivered as the window system delivers keys: to the focus at the time.
    QTimer::singleShot(0, [] {
        // The focus widget is looked up when the timer fires, not when it is set. The timer is
        // queued before open_find, so the keys arrive at the first turn of the event loop, and by
        // then the focus must already be in the bar.
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClicks(focus, QStringLiteral("ab"));
    });
    bar->open_find();
    run_events_for(30);
    EXPECT_EQ(text->text(), QString());
    EXPECT_EQ(bar->search_edit()->get_content(), QStringLiteral("ab"));
}

TEST_F(FindBar, PriorReopenAndClose)
{
    bar->open_find();
    // The button works with an empty field and without an earlier search.
    bar->prior_button()->click();
    EXPECT_EQ(delegate.calls, Calls{"find_prior()"});
    type(QStringLiteral("q"));
    QTest::keyClick(bar->search_edit(), Qt::Key_Return);
    QTest::keyClick(bar->search_edit(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(delegate.calls.back(), "panel_closed");
    // Opened again, the same text is a new search.
    bar->open_find();
    // The old text is still there and selected, so typing replaces it while Enter searches for it
    // again.
    EXPECT_TRUE(bar->search_edit()->selection_exists());
    QTest::keyClick(bar->search_edit(), Qt::Key_Return);
    // Without the closing in between, Enter on an unchanged text would have sent "find_next(q)".
    // Closing makes the bar forget that "q" was searched.
    EXPECT_EQ(delegate.calls.back(), "find_start(q)");
    // Moving the pointer to the right end of the bar is enough to send the request; no button is
    // pressed.
    QTest::mouseMove(bar, QPoint(bar->width() - 5, 5));
    EXPECT_EQ(delegate.calls.back(), "close_requested");
    bar->close_immediatelly();
    EXPECT_FALSE(bar->isVisible());
    // The closed bar is parked just above the top edge of the host: with one row of 50 px its y is
    // -50.
    EXPECT_EQ(bar->y(), -bar->height());
}

// Has the same order of setup and teardown as the find bar's fixture, but the box is on screen and
// focused from the start.
class SearchBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(300, 80);
        host->show();
        host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        box = TkqBaseView::Create<TkqSearchPanel>(host.get(), host.get());
        box->setGeometry(10, 10, 240, 40);
        box->set_should_height(30);
        box->set_delegate(&delegate);
        box->show();
        // The focus comes last, since a widget that is not shown yet cannot take it.
        box->focus_search();
    }
    void TearDown() override
    {
        host.reset();
        run_queued_calls();
    }

    TkqTestClock clock;
    RecordingSearchDelegate delegate;
    std::unique_ptr<QWidget> host;
    TkqSearchPanel *box = nullptr;
};

TEST_F(SearchBox, APauseSendsTheTextOnceAndEnterAtOnce)
{
    QTest::keyClicks(box->search_edit(), QStringLiteral("plan"));
    advance(clock, 999);
    EXPECT_EQ(delegate.calls, Calls{});
    advance(clock, 1);
    // Three more pauses go by without a second entry: the text is sent once for each edit, not
    // again and again.
    advance(clock, 3000);
    EXPECT_EQ(delegate.calls, Calls{"search_changed(plan)"});

    delegate.calls.clear();
    QTest::keyClicks(box->search_edit(), QStringLiteral("s"));
    QTest::keyClick(box->search_edit(), Qt::Key_Return);
    QTest::keyClick(box->search_edit(), Qt::Key_Return);
    advance(clock, 3000);
    // The "s" lands behind "plan". Unlike the find bar, the box sends the same text again on a
    // second Enter, and the pause that was running adds no third entry.
    EXPECT_EQ(delegate.calls, (Calls{"search_changed(plans)", "search_changed(plans)"}));
}

TEST_F(SearchBox, EmptyingEscapeAndClear)
{
    QTest::keyClicks(box->search_edit(), QStringLiteral("p"));
    EXPECT_TRUE(box->clear_button()->isVisibleTo(box));
    QTest::keyClick(box->search_edit(), Qt::Key_Backspace);
    EXPECT_EQ(delegate.calls, Calls{"search_cleared"});
    EXPECT_FALSE(box->clear_button()->isVisibleTo(box));

    QTest::keyClicks(box->search_edit(), QStringLiteral("x"));
    QTest::keyClick(box->search_edit(), Qt::Key_Escape);
    EXPECT_EQ(delegate.calls.back(), "search_escape");
    // Escape is only reported; the box keeps its text and leaves the rest to the delegate.
    EXPECT_EQ(box->search_edit()->get_content(), QStringLiteral("x"));
    box->clear_button()->click();
    EXPECT_EQ(box->search_edit()->get_content(), QString());
    EXPECT_EQ(delegate.calls.back(), "search_cleared");
    // The click on the clear button must not take the focus out of the field.
    EXPECT_TRUE(box->focused_search());
    // The "x" was typed but its pause never ended, so this also shows that clearing drops the
    // waiting search.
    advance(clock, 3000);
    EXPECT_EQ(delegate.calls.back(), "search_cleared");
}

TEST_F(SearchBox, FieldFitsTheBox)
{
    const int text_h = TkqRVSingleLineEditor::text_height(QString(), 10);
    // A box lower than a line of text limits the field to its own height, here 6 px.
    box->set_should_height(6);
    EXPECT_EQ(box->search_edit()->height(), 6);
    box->set_should_height(40);
    box->set_offset_y(4);
    const QRect field = box->search_edit()->geometry();
    EXPECT_GE(field.height(), std::min(text_h, 40) - 2);
    // The field is centred in the box and then moved by the offset. A field 20 px high would start
    // at (40 - 20) / 2 + 4 = 14; an odd remainder is rounded down.
    EXPECT_EQ(field.top(), (40 - field.height()) / 2 + 4);
}

TEST(RoundRectEdit, ValidEmailTable)
{
    // The whole text must be an address: the second row has no dot after the @, the third has a
    // word in front, the fourth has no @, and an empty field is not valid either.
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("someone@example.com"), true},
        {QStringLiteral("someone@localhost"), false},
        {QStringLiteral("mail someone@example.com"), false},
        {QStringLiteral("http://example.com"), false},
        {QString(), false},
    };
    for (const auto &[text, valid] : cases) {
        TkqRoundRectEdit box(nullptr, nullptr);
        box.load_content(text);
        EXPECT_EQ(box.is_valid_email(), valid) << text.toStdString();
    }
}

TEST(RoundRectEdit, ButtonNarrowsTheFieldAndPaintingKeepsTheCorners)
{
    TkqRoundRectEdit box(nullptr, nullptr);
    box.resize(240, 32);
    box.show();
    const int plain = box.editor()->width();
    EXPECT_EQ(plain, 240 - 20);
    box.set_button_text(QStringLiteral("Send code"));
    box.set_show_button(true);
    // The editor gives up the button's width and a gap of 2. With a button 80 px wide it would be
    // 220 - 2 - 80 = 138 px, and the button would start at 240 - 80 - 6 = 154.
    EXPECT_EQ(box.editor()->width(), plain - 2 - box.right_button()->width());
    EXPECT_EQ(box.right_button()->geometry(),
              QRect(240 - box.right_button()->width() - 6, 2, box.right_button()->width(), 28));

    box.set_color(0x00FF00);
    box.set_round_corner(8);
    // Pixel (0, 0) lies outside the rounded corner. As long as no parent colour is set, the box
    // fills it with its own colour.
    const QImage own = box.render();
    EXPECT_EQ(own.pixelColor(0, 0), QColor(0, 255, 0));
    box.set_parent_color(0x0000FF); // red in TColor's byte order
    const QImage parent = box.render();
    EXPECT_EQ(parent.pixelColor(0, 0), kit_qcolor(0x0000FF));
    // The middle of the 240 x 32 box keeps its own colour; only the corners take the parent's.
    EXPECT_EQ(parent.pixelColor(120, 16), QColor(0, 255, 0));
}

TEST(RoundRectEdit, FocusWithoutEnterHandlerDropsTheSelection)
{
    QWidget window;
    window.resize(300, 60);
    auto *box = new TkqRoundRectEdit(&window, &window);
    box->setGeometry(10, 10, 240, 32);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *other = new QLineEdit(&window);
    other->setGeometry(10, 45, 100, 12);
    other->show();
    // Another field holds the focus first, so that set_focus further down is a real change of
    // focus.
    other->setFocus();
    box->load_content(QStringLiteral("text"));
    box->select_all();
    ASSERT_TRUE(box->editor()->selection_exists());
    box->set_focus();
    ASSERT_TRUE(box->Focused());
    EXPECT_FALSE(box->editor()->selection_exists());

    int entered = 0;
    // With a handler set, the selection is left as it is on entry. The handler has run by the time
    // set_focus returns, once for one entry.
    box->OnEnter = [&entered](QObject *) { ++entered; };
    other->setFocus();
    box->select_all();
    box->set_focus();
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(box->editor()->selection_exists());

    // The password box carries the field's refusal to copy.
    box->set_password_char(QStringLiteral("*"));
    // The clipboard gets a known text and the field a selection, so an unchanged clipboard can
    // only mean that the copy was refused.
    QApplication::clipboard()->setText(QStringLiteral("keep"));
    box->editor()->select_all();
    box->editor()->copy_sel();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("keep"));
}

// A dialog's field selects its text on entry once the focus change has
// settled; letters a quick typist put in meanwhile must not be selected,
// or the next key replaces them.
TEST(RoundRectEdit, LettersTypedAsTheFieldTakesTheFocusStay)
{
    QWidget window;
    window.resize(300, 90);
    auto *first = new TkqRoundRectEdit(&window, &window);
    auto *second = new TkqRoundRectEdit(&window, &window);
    first->setGeometry(10, 10, 240, 32);
    second->setGeometry(10, 50, 240, 32);
    first->select_all_on_enter();
    second->select_all_on_enter();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The first field takes the focus and its queued selection runs out, so that what follows
    // concerns the second field alone.
    first->set_focus();
    run_queued_calls();

    second->set_focus();
    // These keys fall between the focus change and the queued selection. If the selection ran
    // regardless, "The" would be selected and the next keys would leave just " old".
    QTest::keyClicks(second->editor(), QStringLiteral("The"));
    run_queued_calls();
    QTest::keyClicks(second->editor(), QStringLiteral(" old"));
    EXPECT_EQ(second->get_content(), QStringLiteral("The old"));

    // With nothing typed, entering still selects the whole text.
    first->set_focus();
    run_queued_calls();
    // The focus has to leave and come back, because the selection belongs to entering the field.
    second->set_focus();
    run_queued_calls();
    EXPECT_TRUE(second->editor()->selection_exists());
    QTest::keyClicks(second->editor(), QStringLiteral("new"));
    EXPECT_EQ(second->get_content(), QStringLiteral("new"));
}

// Calls that a closed dialog leaves in the queue run here, so they cannot reach into the next
// test.
class InputDialog : public ::testing::Test
{
protected:
    void TearDown() override { run_queued_calls(); }
};

TEST_F(InputDialog, ResultsAndText)
{
    // act runs on the open dialog and has to end it, or input_text would not return. result and
    // text are the expected return value and the text afterwards.
    struct Case {
        const char *name;
        std::function<void(TInputForm *)> act;
        bool result;
        QString text;
    };
    // The result is true only when the text was accepted and differs: OK on an unchanged text
    // gives false. The cancelled cases type "new" first, so a text that leaked out would be
    // noticed.
    const std::vector<Case> cases = {
        {"OK unchanged", [](TInputForm *f) { f->ok_button()->click(); }, false, QStringLiteral("old")},
        {"Cancel",
         [](TInputForm *f) {
             f->edt_input()->setText(QStringLiteral("new"));
             f->cancel_button()->click();
         },
         false,
         QStringLiteral("old")},
        {"closed",
         [](TInputForm *f) {
             f->edt_input()->setText(QStringLiteral("new"));
             QTest::mouseClick(f->close_button(), Qt::LeftButton);
         },
         false,
         QStringLiteral("old")},
        {"typed over the selection",
         [](TInputForm *f) {
             // The dialog opens with the old text selected, which is why typing replaces it rather
             // than adding to it.
             EXPECT_EQ(f->edt_input()->selectedText(), QStringLiteral("old"));
             QTest::keyClicks(f->edt_input(), QStringLiteral("new"));
             f->ok_button()->click();
         },
         true,
         QStringLiteral("new")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = QStringLiteral("old");
        // The action is set up before the call, because input_text blocks until the dialog closes.
        when_modal<TInputForm>(c.act);
        EXPECT_EQ(input_text(QStringLiteral("Rename Tag"), QStringLiteral("Enter a new tag name:"), text, false),
                  c.result);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(InputDialog, PasswordModeMasksWithStarsAndAddsTheLinkRow)
{
    // The plain dialog is never changed; it is the measure for what the password mode adds.
    std::unique_ptr<TInputForm> plain(TkqBaseForm::Create<TInputForm>(nullptr));
    std::unique_ptr<TInputForm> masked(TkqBaseForm::Create<TInputForm>(nullptr));
    int forgot = 0;
    masked->set_password_mode([&forgot](QObject *) { ++forgot; });
    masked->edt_input()->setText(QStringLiteral("secret"));
    // Six letters give six stars, and only in what is displayed.
    EXPECT_EQ(masked->edt_input()->displayText(), QStringLiteral("******"));
    EXPECT_TRUE(masked->forgot_password_button()->isVisibleTo(masked.get()));
    EXPECT_GT(masked->height(), plain->height());
    // The buttons move down by exactly the height the form gained, so the link row fits in above
    // them without overlapping.
    EXPECT_EQ(masked->ok_button()->y() - plain->ok_button()->y(), masked->height() - plain->height());
    masked->forgot_password_button()->click();
    EXPECT_EQ(forgot, 1);
}

} // namespace single_line_hosts_test
