/*
 * Runs a frameless base form through a small subclass that counts the hooks the base calls. The
 * tests build forms with the Create factories, which add the set-up a bare constructor leaves out,
 * then drive them with clicks, keys, posted messages and hand-made events, and read back geometry,
 * colours, modal results and counters. Modal cases register an action with when_modal before
 * calling exec(), because exec() does not return until something ends the run. Theme and main form
 * are shared by the whole process, so the fixture resets them after each test. The work area cases
 * check how a window rectangle is fitted onto a screen.
 */
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "ui/base_form.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/main_form.h"
#include "ui/tests/modal_helper.h"
#include "ui/tests/pixels.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace base_form_test {

namespace {

// Counts the hooks the base calls.
class HookForm : public TkqBaseForm
{
public:
    // The 400 x 300 size is the base of the geometry expected below, such as the close button at
    // 400 - 40 - 1 = 359.
    HookForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) { resize(400, 300); }

    int inits = 0;
    int themes = 0;
    int places = 0;
    int languages = 0;

protected:
    void do_init() override { ++inits; }
    void do_theme_changed() override { ++themes; }
    void do_place_controls() override { ++places; }
    void do_language_changed() override { ++languages; }
};

class BaseForm : public ::testing::Test
{
protected:
    // Puts back the state that outlives a form. The queue is drained last, so that calls still
    // waiting from this test do not run in the middle of the next one.
    void TearDown() override
    {
        colors().set_theme_silently("light");
        set_main_form(nullptr);
        run_queued_calls();
    }
};

} // namespace

// Set-up and theme must run exactly once each. Layout may run more often, so it has only a lower
// bound.
TEST_F(BaseForm, ConstructionEndsWithSetUpThemeAndLayout)
{
    std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
    EXPECT_TRUE(form->inited());
    EXPECT_EQ(form->inits, 1);
    EXPECT_EQ(form->themes, 1);
    EXPECT_GE(form->places, 1);
    // The frameless path at 96 PPI: close button 40 x 25 one pixel inside
    // the top right corner; content starts below it.
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form->close_button()->geometry(), QRect(400 - 40 - 1, 1, 40, 25));
    // The content starts below the button: its top row 1 plus its 25 rows gives 26.
    EXPECT_EQ(form->real_top(), 26);
    EXPECT_EQ(form->caption_label()->x(), 10);
    EXPECT_EQ(form->top_offs(), 0);
}

TEST_F(BaseForm, TheCloseButtonEndsAModalRunWithItsResult)
{
    struct Case {
        int close_modalresult;
        int expected;
    };
    // The value -1 stands for "not set": the setter is then skipped and the form's default result
    // has to come out, which is MR_CANCEL.
    for (const Case c : {Case{-1, MR_CANCEL}, Case{MR_YES, MR_YES}}) {
        std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
        if (c.close_modalresult >= 0)
            form->set_close_modalresult(c.close_modalresult);
        when_modal<HookForm>([](HookForm *f) { f->close_button()->click(); });
        EXPECT_EQ(form->exec(), c.expected);
    }
}

// Zero is QDialog's own result for a rejected run, so a caller that compares with MR_CANCEL would
// miss it. Both ways out are tried on the same form, which must therefore survive a first modal
// run.
TEST_F(BaseForm, RejectAndClosingTheWindowGiveCancelNeverZero)
{
    std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
    when_modal<HookForm>([](HookForm *f) { f->reject(); });
    EXPECT_EQ(form->exec(), MR_CANCEL);
    when_modal<HookForm>([](HookForm *f) { f->close(); });
    EXPECT_EQ(form->exec(), MR_CANCEL);
}

TEST_F(BaseForm, EscapeOnlyClicksACancelButton)
{
    std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
    form->show();
    form->activateWindow();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible()) << "no Cancel button: Escape does nothing";
    // A change of modality takes effect when a window is shown, so the visible form is hidden
    // first and exec() then shows it as modal.
    form->hide();

    TkqButton *cancel = form->add_button("Cancel", false, true);
    cancel->setParent(form.get());
    // MR_NO differs from the MR_CANCEL that reject() gives, so the result proves that Escape went
    // through this button.
    cancel->set_modal_result(MR_NO);
    // Qt hides a widget when its parent is set, so show() has to come after setParent().
    cancel->show();
    when_modal<HookForm>([](HookForm *f) { QTest::keyClick(f, Qt::Key_Escape); });
    EXPECT_EQ(form->exec(), MR_NO);
}

TEST_F(BaseForm, SignOutMessagesEndAnOpenModalFormWithCancel)
{
    for (const int msg : {MSG_ACCOUNT_DELETED, MSG_TOKEN_REJECTED}) {
        std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
        // Gives the close button a result other than MR_CANCEL. If the messages ended the run with
        // the form's close result, MR_OK would come back and the test would fail.
        form->set_close_modalresult(MR_OK);
        when_modal<HookForm>([msg](HookForm *) { messages().post_message(msg); });
        EXPECT_EQ(form->exec(), MR_CANCEL) << msg;
    }
}

TEST_F(BaseForm, HubThemeAndLanguageMessagesReachTheHooks)
{
    std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
    colors().set_cur_theme("dark");
    messages().post_message(MSG_LANGUAGE_CHANGED);
    // Messages arrive through the event loop, hence the wait. Set-up already counted one theme
    // call and no language call, so 2 and 1 mean one further call of each hook. The palette is
    // worth reading only after that, so a timeout ends the test here.
    ASSERT_TRUE(run_events_until([&] { return form->themes == 2 && form->languages == 1; }));
    EXPECT_EQ(form->palette().color(QPalette::Window).rgb(), rgb_of(colors().window_background()));
}

// Two themes are in play at once. The form is fixed to "dark" while the current theme goes from
// "light" to "nord": the window, close button and caption must read the dark colours, and the
// added buttons take their faces and text from the current theme. Their parent_color still has to
// be the dark background, because that is what they stand on.
TEST_F(BaseForm, AFixedThemeFormKeepsItsColoursWhileItsButtonsFollowTheTheme)
{
    colors().set_theme_silently("light");
    std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
    form->set_fixed_theme("dark");
    TkqButton *plain = form->add_button("Plain", false, false);
    TkqButton *def = form->add_button("Default", true, false);
    colors().set_theme_silently("nord");
    // Applies the new theme by a direct call, so the colours can be read at once without running
    // the event loop.
    form->theme_changed();

    const TkqColors &c = colors();
    EXPECT_EQ(form->palette().color(QPalette::Window).rgb(), rgb_of(c.window_background("dark")));
    EXPECT_EQ(form->close_button()->Color(), c.window_background("dark"));
    EXPECT_EQ(form->close_button()->mouseover_color(), c.titlebar_button_highlight_background("dark"));
    EXPECT_EQ(form->close_button()->line_color(), c.button_line("dark"));
    EXPECT_EQ(form->caption_label()->palette().color(QPalette::WindowText).rgb(), rgb_of(c.gray_text("dark")));
    EXPECT_EQ(plain->Color(), c.button_background());
    EXPECT_EQ(plain->font_color(), c.button_text());
    EXPECT_EQ(def->Color(), c.button_hover_background());
    EXPECT_EQ(def->disabled_color(), c.editor_flag());
    EXPECT_EQ(plain->parent_color(), c.window_background("dark"));
    // A widget that is deleted takes itself out of its parent's list of children, so the form does
    // not delete the buttons a second time.
    delete plain;
    delete def;
}

TEST_F(BaseForm, DialogButtonsAreNarrowerInTheChineseInterface)
{
    std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
    // The language is a process-wide option that the fixture does not reset, so the test saves it
    // and puts it back itself.
    const QString saved = option().language();
    for (const auto &[lang, width] : {std::pair{QString("zh_cn"), 100}, std::pair{QString("en"), 130}}) {
        option().set_language(lang);
        // A failed EXPECT lets the test go on to restore the language; a failed ASSERT would leave
        // before that.
        EXPECT_EQ(form->button_size(), QSize(width, 25)) << lang.toStdString();
    }
    option().set_language(saved);
}

// The press at (60, 10) lies in the band above row 26, where the content starts. Dragging it to
// (160, 60) is a step of (100, 50), which the form must follow while its close button is shown and
// ignore while it is hidden. The caption comes and goes with the button.
TEST_F(BaseForm, APressOnTheTopBandMovesTheFormOnlyWithItsCloseButtonShown)
{
    for (const bool shown : {true, false}) {
        std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
        form->set_show_close(shown);
        form->move(100, 100);
        form->show();
        // Read back after show(), because the window system may place the window elsewhere than
        // asked.
        const QPoint start = form->pos();
        QTest::mousePress(form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
        // A move changes no button, so it names NoButton and reports the left one as held. The
        // global position is worked out from the form's place before it moves.
        QMouseEvent move(QEvent::MouseMove,
                         QPointF(160, 60),
                         form->mapToGlobal(QPointF(160, 60)),
                         Qt::NoButton,
                         Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(form.get(), &move);
        QTest::mouseRelease(form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 60));
        if (shown)
            EXPECT_EQ(form->pos(), start + QPoint(100, 50));
        else
            EXPECT_EQ(form->pos(), start);
        EXPECT_EQ(form->close_button()->isVisibleTo(form.get()), shown);
        EXPECT_EQ(form->caption_label()->isVisibleTo(form.get()), shown);
    }
}

TEST_F(BaseForm, ADialogOfAParentFormIsCentredOnItAndKeptAboveIt)
{
    QWidget parent;
    // The odd width leaves 801 - 400 = 401 pixels to share out, which makes the rounding visible:
    // 200 on the left.
    parent.setGeometry(100, 100, 801, 600);
    parent.show();
    std::unique_ptr<HookForm> form(TkqBaseForm::CreateWithParentForm<HookForm>(&parent));
    EXPECT_EQ(form->parent_form(), &parent);
    // Ownership and stacking are kept apart: the unique_ptr alone deletes the dialog, and the
    // transient parent set on its window keeps it above the parent.
    EXPECT_EQ(form->parentWidget(), nullptr) << "not owned by the parent";
    form->show();
    // (801 - 400) div 2 truncates.
    EXPECT_EQ(form->pos(), QPoint(100 + 200, 100 + 150));
    // The window handle is null until a native window exists, and the next line reads through it.
    ASSERT_TRUE(form->windowHandle());
    EXPECT_EQ(form->windowHandle()->transientParent(), parent.windowHandle());
}

TEST_F(BaseForm, TheBorderRunsOnAllFourSidesInTheActivityColour)
{
    std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
    form->resize(200, 120);
    for (const bool active : {false, true}) {
        // The event is sent by hand, so the result does not depend on whether the window system
        // activates the window.
        QEvent change(active ? QEvent::WindowActivate : QEvent::WindowDeactivate);
        QApplication::sendEvent(form.get(), &change);
        EXPECT_EQ(form->active(), active);
        const QImage image = form->grab().toImage();
        const QColor back = form->palette().color(QPalette::Window);
        const QColor border = QColor::fromRgba(active ? form->border_color() : form->inactive_border_color());
        // The border over the form's colour.
        const qreal a = border.alphaF();
        // Plain alpha blending for each channel. With an alpha of 0.5, a border value of 0 over a
        // background of 200 gives 100.
        const QRgb want = qRgb(qRound(border.red() * a + back.red() * (1 - a)),
                               qRound(border.green() * a + back.green() * (1 - a)),
                               qRound(border.blue() * a + back.blue() * (1 - a)));
        // The middle of each side of the 200 x 120 form: top, left, right and bottom. The last
        // column is 199 and the last row 119.
        for (const QPoint p : {QPoint(100, 0), QPoint(0, 60), QPoint(199, 60), QPoint(100, 119)}) {
            const QRgb got = image.pixel(p) | 0xFF000000;
            // Sums the three channel differences. A limit of 3 leaves room for one rounding step
            // in each channel.
            EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                          std::abs(qBlue(got) - qBlue(want)),
                      3)
                << "active " << active << " at " << p.x() << "," << p.y();
        }
        // The centre must match exactly, which shows that the border colour does not spill into
        // the form.
        EXPECT_EQ(image.pixel(100, 60) | 0xFF000000, back.rgb());
    }
}

TEST_F(BaseForm, FormsForNativeCaptionsMoveTheirControlsBelowTheCaption)
{
    std::unique_ptr<HookForm> form(TkqBaseForm::Create<HookForm>(nullptr));
    auto *label = new QLabel("text", form.get());
    label->move(12, 5);
    form->_apply_theme();
    form->_adjust_top_for_controls();
    // With real_top() at 26 the label goes from row 5 to row 31 and the form grows from 300 to
    // 326, so the controls keep their distance to the bottom edge. The close button belongs to the
    // caption and has to stay at row 1.
    EXPECT_EQ(label->pos(), QPoint(12, 5 + form->real_top()));
    EXPECT_EQ(form->height(), 300 + form->real_top());
    EXPECT_EQ(form->close_button()->y(), 1);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), rgb_of(colors().text()));
}

TEST_F(BaseForm, BeforeSetUpAFormScalesLikeItsParentOrTheMainForm)
{
    QWidget main;
    set_main_form(&main);
    // Built without Create, so set-up has not run and the form has no scale of its own. With
    // neither owner nor parent form, the main form supplies it.
    HookForm bare(nullptr, nullptr);
    EXPECT_FALSE(bare.inited());
    EXPECT_EQ(bare.scale(40), scale_for_form(40, &main));
    EXPECT_EQ(bare.ppi(), form_ppi(&main));
    bare.place_controls();
    EXPECT_EQ(bare.real_top(), 0) << "layout waits for set-up";
}

TEST(WorkArea, AWindowIsMovedOnFirstAndShrunkOnlyWhereTheAreaIsSmaller)
{
    // The area ends before x 1100 and y 650. A window 400 wide at x 900 would reach 1300, so it
    // moves to 1100 - 400 = 700; one 300 high at y 500 would reach 800 and moves to 350. The size
    // changes only along a side longer than the area, such as 1068 to 1000.
    const QRect area(100, 50, 1000, 600);
    const struct {
        const char *name;
        QRect window, fitted;
    } cases[] = {
        {"inside: kept", QRect(200, 100, 400, 300), QRect(200, 100, 400, 300)},
        {"past the right edge: moved left", QRect(900, 100, 400, 300), QRect(700, 100, 400, 300)},
        {"above and left: moved in", QRect(0, 0, 400, 300), QRect(100, 50, 400, 300)},
        {"past the bottom: moved up", QRect(200, 500, 400, 300), QRect(200, 350, 400, 300)},
        {"wider than the area: as wide", QRect(300, 100, 1068, 300), QRect(100, 100, 1000, 300)},
        {"taller than the area: as tall", QRect(200, 0, 400, 820), QRect(200, 50, 400, 600)},
        {"larger both ways: the area", QRect(-50, -50, 2702, 900), area},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitted_on(c.window, area), c.fitted);
    }
    EXPECT_EQ(fitted_on(QRect(5, 5, 50, 50), QRect()), QRect(5, 5, 50, 50)) << "no screen: kept";
}

TEST_F(BaseForm, AFormLargerThanItsScreenShowsWithinTheWorkArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent;
    // The parent sits in the bottom right corner, so a wide dialog centred on it would run past
    // the right edge. Together with the 80 extra pixels of width, the dialog has to be both
    // narrowed and moved.
    parent.setGeometry(area.right() - 300, area.bottom() - 200, 300, 200);
    parent.show();
    std::unique_ptr<HookForm> form(TkqBaseForm::CreateWithParentForm<HookForm>(&parent));
    form->resize(area.width() + 80, 200);
    form->show();
    EXPECT_TRUE(area.contains(form->geometry()));
    EXPECT_EQ(form->width(), area.width()) << "only as much narrower as the area is";
    EXPECT_EQ(form->height(), 200);
}

} // namespace base_form_test
