// The sign-in page itself: its controls, layout, logo, cover and window
// behaviour, in a plain frameless window standing in for the main window.

#include "sync/views/tests/login_fixture.h"

#include "ui/animate.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>

namespace login_panel_test {

namespace {

// The page at a density the test chooses.
template <int Ppi>
class PageAtDensity : public TkqLoginPanelPro
{
public:
    using TkqLoginPanelPro::TkqLoginPanelPro;

protected:
    // The density is a template argument, so each value makes its own page type that make_page can
    // build by name. The logo test uses 143 and 144, the two sides of the step at which the
    // pictures double in size.
    int picture_density() const override { return Ppi; }
};

// Stands in for the main window's frame: notes the presses and double
// clicks that reach it.
class FrameCounter : public QObject
{
public:
    // Installed on the frame, so it sees a mouse event only when the page leaves it unhandled and
    // Qt passes it up to the parent. Returning false lets the frame still process what was
    // counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        if (event->type() == QEvent::MouseButtonDblClick)
            ++double_clicks;
        return false;
    }
    int presses = 0;
    int double_clicks = 0;
};

class LoginPanel : public LoginFixture
{};

TEST_F(LoginPanel, LastLoginLabelFollowsTheStoredLoginType)
{
    const struct {
        const char *stored;
        const char *label;
    } cases[] = {
        {nullptr, nullptr},
        {"0", nullptr},
        {"3", "Last Login: Email"},
        {"4", "Last Login: Google"},
        {"5", nullptr},
    };
    // The row for an absent value has to come first: each later row stores a login type, and it
    // stays in the database for the rows after it. The page is built anew in each pass so that it
    // meets the value just stored.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        if (c.stored)
            db().save_info("login_type", QString::fromLatin1(c.stored));
        make_page();
        if (!c.label) {
            EXPECT_EQ(page->last_login_type(), nullptr);
        } else {
            ASSERT_NE(page->last_login_type(), nullptr);
            EXPECT_EQ(page->last_login_type()->text(), c.label);
            // y plus height is the first pixel row below the label, so the label must end above
            // the links with at least one free row between them.
            EXPECT_LT(page->last_login_type()->y() + page->last_login_type()->height(), page->eula_button()->y());
        }
    }
}

TEST_F(LoginPanel, LogoFramesFollowTheDensity)
{
    // 143 is the last density with the small pictures: 41 frames of 90 by 90. One step higher, at
    // 144, the number of frames stays 41 and each side doubles to 180.
    make_page<PageAtDensity<143>>();
    ASSERT_EQ(page->logo_frames().size(), 41);
    EXPECT_EQ(page->logo_frames().first().size(), QSize(90, 90));
    EXPECT_EQ(page->logo_frames().last().size(), QSize(90, 90));

    make_page<PageAtDensity<144>>();
    ASSERT_EQ(page->logo_frames().size(), 41);
    EXPECT_EQ(page->logo_frames().first().size(), QSize(180, 180));
    EXPECT_EQ(page->google_button()->image().size(), QSize(80, 80));
    EXPECT_EQ(page->logo()->size(), QSize(180, 180));
}

TEST_F(LoginPanel, ResizeRestartsTheLogoAnimation)
{
    make_page();
    ASSERT_NE(page->logo_animation(), nullptr);
    kit_clock->advance(2000);
    const int mid = page->logo_animation()->cur_idx();
    // Shows that the animation really moved on; without this, the index 0 expected after the
    // resize could also come from an animation that never started.
    EXPECT_GT(mid, 10);
    frame.resize(1000, 760);
    // The test gives the page its new geometry itself, after the frame has its size, and this is
    // the resize the page reacts to. The animation is then fetched again through the page, so the
    // checks hold whether the object was kept or replaced.
    page->setGeometry(frame.rect());
    ASSERT_NE(page->logo_animation(), nullptr);
    EXPECT_TRUE(page->logo_animation()->running());
    EXPECT_EQ(page->logo_animation()->cur_idx(), 0);
}

TEST_F(LoginPanel, CoverShownTwiceIsOneAndOkRemovesIt)
{
    make_page();
    page->show_delete_account_cover();
    QWidget *cover = page->delete_account_panel();
    page->show_delete_account_cover();
    // The second call must leave the first panel in place. A new panel at another address would
    // fail here.
    EXPECT_EQ(page->delete_account_panel(), cover);
    EXPECT_EQ(page->findChildren<TkqButton *>().count(page->delete_account_ok_button()), 1);
    // The cover leaves the top 25 pixels free, the height of the close button, and 25 + 675 = 700
    // takes it down to the bottom edge of the page.
    EXPECT_EQ(cover->geometry(), QRect(0, 25, 900, 675));
    EXPECT_EQ(page->delete_account_label()->text(), text("delete_account_done"));
    // Nothing of the page shows through it.
    const QPoint in_cover = page->other_login_hint()->geometry().center();
    // childAt gives the deepest visible child at the point. That may be a control on the cover or
    // the bare cover itself, and isAncestorOf does not count a widget as its own ancestor, hence
    // the second comparison.
    EXPECT_TRUE(cover->isAncestorOf(page->childAt(in_cover)) || page->childAt(in_cover) == cover);

    page->delete_account_ok_button()->click();
    // Removed from the queue, not inside the button's own click.
    EXPECT_TRUE(page->delete_account_cover_shown());
    run_queued_calls();
    EXPECT_FALSE(page->delete_account_cover_shown());
    // Still usable.
    type_into(page->email_edit(), "a@b.invalid");
    EXPECT_TRUE(page->signin_button()->isEnabled());
}

// After a sign-out the page replaces the main panel, which held the focus,
// in a window that stays active: typing goes into the e-mail field at once.
// After an account was deleted, its cover takes Return first, not the field
// hidden beneath it.
TEST_F(LoginPanel, ShownInAnActiveWindowTheEMailFieldTakesTheKeys)
{
    // The pass without a cover goes straight to the typing below. The pass with one must first
    // dismiss it by keyboard and then reach the same typing check, which proves that the focus
    // moved on to the field.
    for (const bool with_cover : {false, true}) {
        SCOPED_TRACE(with_cover ? "with the cover" : "without a cover");
        free_page();
        auto *main_panel = new QLineEdit(&frame);
        main_panel->show();
        frame.show();
        QApplication::setActiveWindow(&frame);
        main_panel->setFocus();
        // A widget reports focus only in an active window. Where the platform grants none, nothing
        // below could be judged, so the test is skipped as a whole and not failed.
        if (!main_panel->hasFocus())
            GTEST_SKIP() << "no active window on this platform";
        // Deleted before the page is built, so the widget that had the focus is already gone when
        // the page decides where the keys go.
        delete main_panel;
        TkqLoginPanelPro *made = make_page(with_cover);
        if (with_cover) {
            // Must hold before the key is sent, because Return goes to whichever widget has the
            // focus and not to the button by name.
            ASSERT_EQ(QApplication::focusWidget(), made->delete_account_ok_button());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            run_queued_calls();
            EXPECT_FALSE(made->delete_account_cover_shown());
        }
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // The keys are sent to the focused widget, not to the e-mail field directly; that they
        // turn up in the field is the proof that it had the focus.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ada@example.org"));
        EXPECT_EQ(made->email_edit()->get_content(), QStringLiteral("ada@example.org"));
    }
}

TEST_F(LoginPanel, DoubleClickNearTheTopTogglesTheWindowOnce)
{
    make_page();
    FrameCounter counter;
    frame.installEventFilter(&counter);
    // 30 scaled units is the last height that counts as the top: a double click there toggles the
    // window, while one at 31 further down is left to the frame.
    const QPoint top(450, page->scale(30));
    QTest::mouseDClick(page, Qt::LeftButton, {}, top);
    EXPECT_TRUE(frame.isMaximized());
    // The page has to consume the event. If it also reached the frame, a main window that handles
    // double clicks itself would toggle a second time and undo the first.
    EXPECT_EQ(counter.double_clicks, 0);
    QTest::mouseDClick(page, Qt::LeftButton, {}, top);
    EXPECT_FALSE(frame.isMaximized());

    QTest::mouseDClick(page, Qt::LeftButton, {}, QPoint(450, page->scale(31)));
    EXPECT_FALSE(frame.isMaximized());
    EXPECT_EQ(counter.double_clicks, 1);

    // A press on an empty part is the frame's.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(20, 300));
    // The counter is not reset after the double clicks, so this is a lower bound and not an exact
    // number.
    EXPECT_GE(counter.presses, 1);
    frame.removeEventFilter(&counter);
}

TEST_F(LoginPanel, LayoutForTwoWindowSizes)
{
    // The columns depend on each other. For 900 by 700 the fields are 300 wide, so their left edge
    // is (900 - 300) / 2 = 300; the button sits 46 + 20 = 66 below the e-mail field, at 366. The
    // two 44 pixel buttons with a 44 pixel gap take 132, so the first starts at (900 - 132) / 2 =
    // 384 and the second at 384 + 88 = 472.
    const struct {
        QSize window;
        int logo_top, email_top, email_left, button_top, line_top, google_left, apple_left;
    } cases[] = {
        {{900, 700}, 140, 300, 300, 366, 502, 384, 472},
        {{1200, 900}, 186, 346, 450, 412, 548, 534, 622},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window.width());
        frame.resize(c.window);
        make_page();
        EXPECT_EQ(page->logo()->geometry(), QRect((c.window.width() - 90) / 2, c.logo_top, 90, 90));
        EXPECT_EQ(page->email_edit()->geometry(), QRect(c.email_left, c.email_top, 300, 46));
        EXPECT_EQ(page->signin_button()->geometry(), QRect(c.email_left, c.button_top, 300, 46));
        EXPECT_EQ(page->other_login_line()->geometry().topLeft(), QPoint(c.email_left, c.line_top));
        EXPECT_EQ(
            page->google_button()->geometry(),
            QRect(c.google_left, page->other_login_hint()->y() + page->other_login_hint()->height() + 20, 44, 44));
        EXPECT_EQ(page->apple_button()->x(), c.apple_left);
        EXPECT_EQ(page->close_button()->geometry(), QRect(c.window.width() - 40, 0, 40, 25));
        EXPECT_EQ(page->copyright()->y() + page->copyright()->height(), c.window.height() - 10);
        // The hint interrupts the line at its middle.
        const QRect hint = page->other_login_hint()->geometry();
        // Centres are whole pixels, so an odd and an even width can differ by one even when both
        // are centred.
        EXPECT_LE(std::abs(hint.center().x() - page->other_login_line()->geometry().center().x()), 1);
        EXPECT_LT(hint.top(), page->other_login_line()->y());
        EXPECT_GT(hint.bottom(), page->other_login_line()->y());
        // The bottom row runs without gaps, centred as a whole.
        const QList<QWidget *> row{page->bottom_text(1),
                                   page->eula_button(),
                                   page->bottom_text(2),
                                   page->privacy_button(),
                                   page->bottom_text(3)};
        for (int i = 1; i < row.size(); ++i) {
            // Each piece must start exactly where the one before it ends, so a text whose width
            // changes has to push all the pieces to its right.
            EXPECT_EQ(row[i]->x(), row[i - 1]->x() + row[i - 1]->width());
            EXPECT_EQ(row[i]->y(), row[0]->y());
        }
        const int row_w = row.last()->x() + row.last()->width() - row.first()->x();
        EXPECT_EQ(row.first()->x(), (c.window.width() - row_w) / 2);
    }
}

// A window of the first start on a small screen: the logo moves up and the
// fields close in before the other sign-in ways give way; nothing runs into
// the row of links below.
TEST_F(LoginPanel, ALowWindowKeepsTheOtherSignInWays)
{
    for (const QSize window : {QSize(804, 480), QSize(700, 520)}) {
        SCOPED_TRACE(window.height());
        frame.resize(window);
        make_page();
        // isVisibleTo asks whether the button would show if the page did, so it works even when
        // the window is not on screen. Asserted first, because the positions of hidden buttons
        // would say nothing.
        ASSERT_TRUE(page->google_button()->isVisibleTo(page));
        ASSERT_TRUE(page->apple_button()->isVisibleTo(page));
        EXPECT_GE(page->logo()->y(), 10);
        EXPECT_LT(page->logo()->geometry().bottom(), page->email_edit()->y());
        EXPECT_LT(page->signin_button()->geometry().bottom(), page->other_login_hint()->y());
        // QRect::bottom is the last row inside the rectangle, so adding 10 demands nine free rows
        // between the button and the texts.
        EXPECT_LE(page->google_button()->geometry().bottom() + 10, page->bottom_text(1)->y());
    }
}

TEST_F(LoginPanel, PageStaysWhiteInTheDarkTheme)
{
    colors().set_theme_silently("dark");
    make_page();
    type_into(page->email_edit(), "plain words here");
    const QImage shot = frame.grab().toImage();
    // Put back as soon as the picture is taken. The checks below read only the stored image, and
    // later tests start from the light theme again.
    colors().set_theme_silently("light");
    for (const QPoint at :
         {QPoint(10, 300), QPoint(450, 30), page->email_edit()->geometry().topLeft() + QPoint(200, 10)})
        EXPECT_EQ(shot.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
    // The typed text is drawn dark on the white field.
    const QRect field = page->email_edit()->geometry().adjusted(8, 8, -120, -8);
    int dark_pixels = 0;
    for (int y = field.top(); y <= field.bottom(); ++y)
        for (int x = field.left(); x <= field.right(); ++x)
            dark_pixels += shot.pixelColor(x, y).lightness() < 160;
    // More than the caret alone gives.
    EXPECT_GT(dark_pixels, 100) << dark_pixels;
}

TEST_F(LoginPanel, LinksOpenTheWebOriginsPages)
{
    // Set before the page is built and cleared before the comparison, so that the variable does
    // not leak into other tests. The origin ends in a slash, and the expected addresses show that
    // it must not be doubled.
    qputenv("NIVRA_WEB_ORIGIN", "https://web.example.invalid/");
    make_page();
    page->eula_button()->click();
    page->privacy_button()->click();
    qunsetenv("NIVRA_WEB_ORIGIN");
    EXPECT_EQ(opened, QStringList({"https://web.example.invalid/eula/", "https://web.example.invalid/privacy/"}));
}

TEST_F(LoginPanel, DelegateCallsReachThePage)
{
    make_page();
    page->login_busy_begin();
    EXPECT_TRUE(page->progressbar()->isVisibleTo(page));
    page->login_busy_end();
    EXPECT_FALSE(page->progressbar()->isVisibleTo(page));
    page->login_failed(true);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].key, "auth_err");
    EXPECT_EQ(boxes[0].caption, "Nivra");
    // The flag decides whether the user is told: true gave one message box, false must leave the
    // count at one.
    page->login_failed(false);
    EXPECT_EQ(boxes.size(), 1);
}

} // namespace

} // namespace login_panel_test
