// The main window over a real keyed library: its pure tables (hit test,
// first-start size, saved position), the panel it hosts (a recording panel
// made by the registered factory), closing and full screen, activation and
// the system theme's debounce on the kit's test clock, the frame's presses,
// and its screenshots.

#include "app/main_form.h"

#include "ai/views/ai_views_start.h"
#include "app/main_panel.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/main_form_shots.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/system_theme_watcher.h"
#include "core/tests/event_loop_wait.h"
#include "core/text_utils.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/navi_windows.h"
#include "library/tests/local_folder_fixture.h"
#include "sync/views/login_panel.h"
#include "testing/recording_api_scheduler.h"
#include "testing/sample_library_builder.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/main_form.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace main_form_test {

using THit = TMainForm::THit;
using main_form_fixture::RecordingPanel;

// Counts the theme applications the hub reports.
class ThemeCounter : public QObject
{
public:
    // Registering here and removing in the destructor ties the observation to the counter's
    // lifetime, so a counter made inside a loop body counts that round alone and the hub keeps no
    // pointer to it afterwards.
    ThemeCounter() { messages().add_observer(this); }
    ~ThemeCounter() override { messages().remove_observer(this); }
    int applied = 0;

protected:
    bool event(QEvent *event) override
    {
        // The type is compared first because the cast to TkqMessageEvent holds only for events of
        // that type; && stops before the cast for others. The event is then passed on to QObject
        // whether or not it was counted.
        if (event->type() == TkqMessageEvent::event_type() &&
            static_cast<TkqMessageEvent *>(event)->msg() == MSG_THEME_APPLIED)
            ++applied;
        return QObject::event(event);
    }
};

// The fixture supplies the form, the recording log, the message box list and the recording
// scheduler that the tests compare against; this class adds two shortcuts to the library's
// database.
class MainFormTest : public main_form_fixture::MainFormFixture
{
protected:
    // Reads the stored text from the database and not from the form, so it still works after
    // form.reset() has destroyed the window.
    static QString window_pos() { return db().load_info(QStringLiteral("window_pos")); }
    static void add_notice(const QString &id, const QString &format, const QString &content)
    {
        // The values are bound in column order, content before format, while the helper takes
        // format before content. The row starts with shown = 0, which is what lets a later read of
        // 1 prove that the form marked it.
        exec("INSERT INTO messages (msg_id, timestamp, build, content, format, once, shown) VALUES (?, 1, "
             "999999999, ?, ?, 1, 0)",
             {id, content, format});
    }
};

// ---- Pure tables ----------------------------------------------------------------

struct HitCase {
    // The point is in device pixels from the window's top left corner, already scaled by the case
    // table.
    int x;
    int y;
    THit hit;
};

// Checks hit_test as a pure function of point, window size, two flags and the scaling function, so
// no window is made. The first flag stands for maximised or full screen, the second for the
// sign-in page being shown.
TEST(MainFormHitTest, EdgesCornersAndTheSignInStripAtTwoScales)
{
    for (const double dpr : {1.0, 1.5}) {
        SCOPED_TRACE(dpr);
        // Scales as the window is expected to, rounding halves away from zero. At 1.5 the 5 pixel
        // edge is 7.5 and becomes 8, and s(31) is 46.5 and becomes 47, so it stays outside a strip
        // that ends at s(30) = 45.
        const auto s = [dpr](int px) { return int(std::lround(px * dpr)); };
        const int w = s(1000);
        const int h = s(700);
        const int e = s(5);
        const int mx = w / 2;
        const int my = h / 2;
        // The points sit on both sides of each limit. At scale 1 the left edge takes x = 0 to 4
        // and 5 is already the client's, while on the right x = 995 (w - e) is still the client's
        // and 996 belongs to the edge. The two sides are therefore one pixel apart in width, and
        // the table pins that down.
        const HitCase cases[] = {
            {0, 0, THit::top_left},
            {e - 1, e - 1, THit::top_left},
            {w - 1, 0, THit::top_right},
            {w - e + 1, e - 1, THit::top_right},
            {w - 1, h - 1, THit::bottom_right},
            {0, h - 1, THit::bottom_left},
            {0, my, THit::left},
            {e - 1, my, THit::left},
            {e, my, THit::client},
            {mx, 0, THit::top},
            {w - 1, my, THit::right},
            {w - e, my, THit::client},
            {mx, h - 1, THit::bottom},
            {mx, h - e, THit::client},
            {mx, my, THit::client},
            {mx, s(30), THit::client},
        };
        for (const HitCase &c : cases) {
            // The trace names the point, since a failure inside the loop would otherwise not tell
            // which row it came from.
            SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.x).arg(c.y).toStdString());
            EXPECT_EQ(TMainForm::hit_test(c.x, c.y, w, h, false, false, s), c.hit);
            // Maximised or in full screen every point is the client's.
            EXPECT_EQ(TMainForm::hit_test(c.x, c.y, w, h, true, false, s), THit::client);
            EXPECT_EQ(TMainForm::hit_test(c.x, c.y, w, h, true, true, s), THit::client);
        }
        // With the sign-in page the strip below the top edge moves the
        // window: s(2) is not in it, s(30) is, s(31) is not.
        EXPECT_EQ(TMainForm::hit_test(mx, s(2), w, h, false, true, s), THit::top);
        // At scale 1 this is y = 3, which the 5 pixel top edge would claim without the sign-in
        // page. The strip is tested ahead of the edge there and leaves only y = 0 to 2 for
        // resizing from the top.
        EXPECT_EQ(TMainForm::hit_test(mx, s(2) + 1, w, h, false, true, s), THit::caption);
        EXPECT_EQ(TMainForm::hit_test(mx, s(30), w, h, false, true, s), THit::caption);
        EXPECT_EQ(TMainForm::hit_test(mx, s(31), w, h, false, true, s), THit::client);
        // The strip reaches the side edges too.
        EXPECT_EQ(TMainForm::hit_test(0, s(20), w, h, false, true, s), THit::caption);
        // Below the strip the side edge resizes again: s(40) is past s(30), so x = 0 gives left
        // and no longer caption.
        EXPECT_EQ(TMainForm::hit_test(0, s(40), w, h, false, true, s), THit::left);
    }
}

// One work area at one pixel density with the window size expected for it; sizes are device
// pixels.
struct SizeCase {
    int ppi;
    int area_w;
    int area_h;
    QSize size;
};

// The size comes in steps that grow with the work area and scale with the density: 1850 x 1030 at
// 96 ppi becomes 2775 x 1545 at 144. Below the smallest step the height is four fifths of the
// area, as 984 gives 787, up to 1000 design pixels, and the width is 1024 design pixels or the
// area's width if that is less: at 144 ppi that is 1536, cut to 1500 on a 1500 wide area.
TEST(MainFormPlacement, FirstStartSizeTableCentredInTheWorkArea)
{
    const SizeCase cases[] = {
        {96, 1920, 1040, {1700, 930}},
        {96, 2100, 1160, {1850, 1030}},
        {96, 1500, 860, {1380, 780}},
        {96, 1350, 740, {1200, 720}},
        // Two thirds too narrow for the library beside the editor: 1024
        // design pixels, within the screen.
        {96, 1280, 984, {1024, 787}},
        {96, 1280, 1400, {1024, 1000}},
        {144, 1920, 1040, {1536, 832}},
        {144, 2100, 1160, {1800, 1080}},
        {96, 1024, 600, {1024, 480}},
        {96, 700, 560, {700, 448}},
        {144, 1500, 860, {1500, 688}},
        {144, 1350, 740, {1350, 592}},
        {144, 1280, 1400, {1280, 1120}},
        {144, 3100, 1600, {2775, 1545}},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 ppi, %2").arg(c.ppi).arg(c.area_w).toStdString());
        const QRect area(0, 0, c.area_w, c.area_h);
        const QRect r = TMainForm::default_bounds(area, c.ppi);
        EXPECT_EQ(r.size(), c.size);
        // Integer division drops the half pixel: an area 984 high with a window 787 high gives 197
        // / 2 = 98, so the spare pixel falls below the window.
        EXPECT_EQ(r.left(), (c.area_w - c.size.width()) / 2);
        EXPECT_EQ(r.top(), (c.area_h - c.size.height()) / 2);
    }
    // Centred in a work area that does not start at 0, 0.
    EXPECT_EQ(TMainForm::default_bounds(QRect(1800, 40, 1920, 1040), 96), QRect(1910, 95, 1700, 930));
}

// A saved position is taken only if it has a positive size, begins on a known screen and is
// smaller than that screen in both directions. The row at x = 1800 shows how the screen is chosen:
// most of that window lies on the second screen, where 2000 x 900 would fit, yet its top left
// corner is on the first, 1920 wide, so it is refused.
TEST(MainFormPlacement, SavedBoundsNeedASizeAScreenAndRoomOnIt)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440)};
    const struct {
        QRect bounds;
        bool usable;
    } cases[] = {
        {QRect(100, 100, 1200, 800), true},
        {QRect(2000, 50, 2000, 1300), true}, // on the second screen, larger than the first
        {QRect(1800, 50, 2000, 900), false}, // its screen is the first, too narrow for it
        {QRect(0, 0, 1920, 1080), false},    // as large as its screen
        {QRect(0, 0, 1919, 1080), false},
        {QRect(5000, 100, 800, 600), false}, // off every screen
        {QRect(-900, -700, 800, 600), false},
        {QRect(100, 100, 0, 600), false},
        {QRect(100, 100, 800, 0), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(rect_to_text(c.bounds).toStdString());
        EXPECT_EQ(TMainForm::saved_bounds_usable(c.bounds, screens), c.usable);
    }
}

// ---- Creation and the hosted panel ----------------------------------------------

TEST_F(MainFormTest, SignedOutShowsTheSignInPanelOnlyOnceTheLoopRuns)
{
    // The panel is made by a queued call and not in the constructor. The title, main_form() and
    // the navigation shell must already be in place before that call runs, and the checks up to
    // run_queued_calls hold this order.
    TMainForm &f = make_form(false);
    EXPECT_EQ(f.windowTitle(), "Nivra");
    EXPECT_EQ(main_form(), &f);
    ASSERT_NE(navi_mgr().shell(), nullptr);
    EXPECT_EQ(navi_mgr().shell()->main_form(), &f);
    EXPECT_EQ(f.login_panel(), nullptr);
    ASSERT_TRUE(run_queued_calls());
    ASSERT_NE(f.login_panel(), nullptr);
    EXPECT_FALSE(f.login_panel()->isHidden());
    EXPECT_EQ(f.main_panel_ops(), nullptr);
    EXPECT_TRUE(f.login_panel()->inited());
    // The sign-in page needs more height than the main panel.
    EXPECT_EQ(f.minimumSize(), QSize(480, 680));
    EXPECT_TRUE(log.isEmpty());

    // Destroying the form must also clear the two global pointers to it, or later callers would
    // reach a dead window.
    form.reset();
    EXPECT_EQ(main_form(), nullptr);
    EXPECT_EQ(navi_mgr().shell(), nullptr);
}

TEST_F(MainFormTest, SignedInHostsTheFactoryPanelAndChecksNoticesAfterEightSeconds)
{
    // The test clock is made before the form so that the form's delay runs on it and the eight
    // seconds pass through advance instead of real waiting.
    TkqTestClock clock;
    add_notice("n1", "text", "Maintenance tonight");
    TMainForm &f = make_form(true);
    EXPECT_EQ(f.main_panel_ops(), nullptr);
    ASSERT_TRUE(run_queued_calls());
    ASSERT_NE(f.main_panel_ops(), nullptr);
    EXPECT_EQ(f.login_panel(), nullptr);
    EXPECT_EQ(log, QStringList{"init"});
    // The panel shows itself once the library has loaded.
    EXPECT_TRUE(f.main_panel_ops()->as_panel()->isHidden());
    EXPECT_EQ(f.minimumSize(), QSize(480, 480));

    // 7990 ms is just short of the limit. The 30 ms of real event processing gives a notice that
    // came too early the chance to show itself; the next 10 ms bring the total to exactly 8000.
    clock.advance(7990);
    run_events_for(30);
    EXPECT_TRUE(boxes.isEmpty());
    clock.advance(10);
    ASSERT_TRUE(run_events_until([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{"Nivra|Maintenance tonight"});
    QString format, id;
    // Once shown, the notice is no longer handed out, so the query comes back empty.
    EXPECT_TRUE(db().message_get("1", format, id).isEmpty());

    // Sign-out hands the window back to the sign-in page.
    f.show_login_panel(false);
    EXPECT_EQ(f.main_panel_ops(), nullptr);
    EXPECT_EQ(log.last(), "uninit");
    ASSERT_NE(f.login_panel(), nullptr);
    TkqPanel *page = f.login_panel();
    // A second call while the sign-in page is up keeps the same page object; pointers to it stay
    // valid.
    f.show_login_panel(true);
    EXPECT_EQ(f.login_panel(), page);
}

// Text goes to a message box and an https address to the opener. Plain http, a local address, a
// file address and html give neither, yet their rows are marked shown as well, so a refused notice
// does not come back at the next check.
TEST_F(MainFormTest, NoticesOpenOnlyHttpsAddressesAndAreMarkedShown)
{
    const struct {
        const char *format;
        const char *content;
        const char *box;
        const char *opened;
    } cases[] = {
        {"text", "Hello there", "Nivra|Hello there", ""},
        {"url", "https://example.com/notes", "", "https://example.com/notes"},
        {"url", "http://example.com/notes", "", ""},
        {"url", "http://127.0.0.1/notes", "", ""},
        {"url", "file:///etc/passwd", "", ""},
        {"html", "<b>news</b>", "", ""},
    };
    TMainForm &f = make_form(true);
    ASSERT_TRUE(run_queued_calls());
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        boxes.clear();
        opened.clear();
        // A fresh id for each row keeps the database rows apart, and the final query reads the row
        // of this round.
        const QString id = QStringLiteral("m%1").arg(++n);
        add_notice(id, c.format, c.content);
        f.check_msg();
        EXPECT_EQ(boxes.join(""), c.box);
        EXPECT_EQ(opened.join(""), c.opened);
        EXPECT_EQ(scalar("SELECT shown FROM messages WHERE msg_id = ?", {id}), "1");
    }
}

// ---- Closing and full screen ----------------------------------------------------

TEST_F(MainFormTest, ClosingSignedOutAsksNothingAndEndsTheWindow)
{
    TMainForm &f = shown_form(false);
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(f.closing());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(scheduler.calls().contains("prepare_to_terminate"));
    EXPECT_FALSE(f.isVisible());
}

// The panel's save is asked before the scheduler is told to terminate. When it answers no, close()
// returns false, closing() stays false and syncing goes on as before.
TEST_F(MainFormTest, AFailingSaveKeepsTheProgramOpen)
{
    panel_close_ok = false;
    TMainForm &f = shown_form(true);
    EXPECT_FALSE(f.close());
    EXPECT_FALSE(f.closing());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(log.contains("prepare_to_close"));
    EXPECT_FALSE(scheduler.calls().contains("prepare_to_terminate"));
}

TEST_F(MainFormTest, PendingUploadsAskAndOnlyOkCloses)
{
    scheduler.pending_uploads = true;
    TMainForm &f = shown_form(true);
    box_answer = MR_CANCEL;
    // A second close while the question is open (another "quit") asks
    // nothing more.
    set_msg_box_handler([this, &f](const TkqMsgBoxRequest &r, bool &) {
        // The handler runs while the outer close() is still waiting for the answer, so the inner
        // f.close() re-enters it. Without a guard in the form this would ask again without end;
        // the single entry in boxes proves it does not.
        boxes << r.caption + "|" + r.prompt;
        f.close();
        return box_answer;
    });
    EXPECT_FALSE(f.close());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(lang_res().get("exit_sync_title") + "|"));
    EXPECT_TRUE(log.contains("uploading_start"));
    EXPECT_EQ(scheduler.count("show_uploading_until_idle"), 1);
    EXPECT_EQ(scheduler.count("set_need_sync_single_sheet"), 1);
    EXPECT_FALSE(f.closing());

    // The handler reads box_answer when it is called, so changing it here is enough to turn the
    // next close into a yes.
    box_answer = MR_YES;
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(f.closing());
    EXPECT_TRUE(log.contains("close_insight"));
    // The count covers both attempts: one call in total means the cancelled close never reached
    // the scheduler.
    EXPECT_EQ(scheduler.count("prepare_to_terminate"), 1);
}

TEST_F(MainFormTest, WindowPosIsWrittenOnlyFromTheNormalState)
{
    const QString before = "11,22,600,500";
    // The height of 690 is above the sign-in page's minimum of 680, so the minimum size does not
    // alter the bounds that are compared later.
    const QRect bounds(60, 50, 720, 690);
    const struct {
        const char *state;
        QString expected;
    } cases[] = {{"normal", rect_to_text(bounds)}, {"maximized", before}, {"fullscreen", before}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        // The old value is put back before each form is made. In the maximised and full screen
        // rounds it must survive unchanged, which keeps the last normal bounds for the next start.
        db().save_info(QStringLiteral("window_pos"), before);
        TMainForm &f = shown_form(false, bounds);
        if (QLatin1String(c.state) == QLatin1String("maximized"))
            f.showMaximized();
        else if (QLatin1String(c.state) == QLatin1String("fullscreen"))
            f.enter_full_screen();
        run_queued_calls();
        // The stored value is read after the form is gone, so whatever the form writes on its way
        // out is included.
        form.reset();
        EXPECT_EQ(window_pos(), c.expected);
    }
}

TEST_F(MainFormTest, FullScreenIsRefusedWhileMaximisedAndLeavingRestoresTheBounds)
{
    const QRect bounds(60, 50, 720, 690);
    TMainForm &f = shown_form(true, bounds);
    f.enter_full_screen();
    EXPECT_TRUE(f.fullscreen());
    EXPECT_TRUE(f.isFullScreen());
    EXPECT_TRUE(navi_mgr().mainform_fullscreen());
    f.leave_full_screen();
    EXPECT_FALSE(f.fullscreen());
    EXPECT_FALSE(f.isFullScreen());
    // Full screen must not overwrite the remembered bounds, or leaving it could not return to 60,
    // 50 with 720 x 690.
    EXPECT_EQ(f.geometry(), bounds);

    f.showMaximized();
    ASSERT_TRUE(run_events_until([&] { return f.isMaximized(); }));
    f.enter_full_screen();
    EXPECT_FALSE(f.fullscreen());
    EXPECT_FALSE(f.isFullScreen());
}

// ---- Activation, the application's state and the system theme ---------------

TEST_F(MainFormTest, ActivationReachesThePanelOnceEachWay)
{
    TMainForm &f = shown_form(true);
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(run_events_until([&] { return f.active(); }));
    log.clear();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(run_events_until([&] { return !f.active() && QApplication::activeWindow() == &other; }));
    run_queued_calls();
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(run_events_until([&] { return f.active(); }));
    // Activating a window that is already active must add nothing: the log below holds one
    // form_activate, not two.
    QApplication::setActiveWindow(&f);
    run_queued_calls();
    EXPECT_EQ(log, (QStringList{"form_deactivate", "form_activate"}));

    // The application's state: syncs are asked for; the panel hears of
    // activation only once the folder tree has loaded. The library announces
    // that once its worker is done, which on a busy machine may be after the
    // window has started.
    ASSERT_TRUE(run_events_until([&] { return f.groups_inited(); }));
    scheduler.clear();
    log.clear();
    // The signals are emitted by hand, so the form's handlers run without the application really
    // changing state. Both lists are compared in order, which ties the first entry of each to
    // going inactive and the second to coming back.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(scheduler.calls(), (QStringList{"set_need_sync_single_sheet", "set_need_sync_groups_and_sheets"}));
    EXPECT_EQ(log, (QStringList{"app_deactivate 0", "app_activate"}));
}

TEST_F(MainFormTest, AScreenChangeReachesThePanel)
{
    shown_form(true);
    log.clear();
    QScreen *screen = QGuiApplication::primaryScreen();
    // The geometry sent is the current one. The panel is told because the signal arrived, not
    // because the size differs.
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(log, QStringList{"display_changed"});
}

TEST_F(MainFormTest, SystemThemeSignalsWithin200MsGiveOneResetInModeZeroOnly)
{
    TkqTestClock clock;
    TMainForm &f = make_form(false);
    auto *watcher = f.findChild<TkqSystemThemeWatcher *>();
    ASSERT_NE(watcher, nullptr);
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        option().set_theme_mode(mode);
        // Changing the mode may itself apply a theme; letting that finish before the counter
        // exists keeps it out of the count.
        ASSERT_TRUE(delays_settle());
        ThemeCounter counter;
        emit watcher->system_theme_changed();
        clock.advance(100);
        emit watcher->system_theme_changed();
        clock.advance(150);
        emit watcher->system_theme_changed();
        // The signals come at 0, 100 and 250 ms and each restarts the 200 ms wait, so the reset is
        // due at 450. This stops at 449 with nothing applied, and the last millisecond releases
        // it. Without the restart it would have fired at 200. Modes 1 and 2 stay at zero
        // throughout.
        clock.advance(199);
        run_events_for(30);
        EXPECT_EQ(counter.applied, 0);
        clock.advance(1);
        ASSERT_TRUE(delays_settle());
        EXPECT_EQ(counter.applied, mode == 0 ? 1 : 0);
    }
}

// ---- The frame's presses -------------------------------------------------------

namespace {

// Sends one mouse event to target at a point given in the form's coordinates, and tells whether it
// was accepted. buttons is the state after the event, so a press passes the left button and a
// release passes none.
bool send_mouse(QWidget *target, QEvent::Type type, QPoint form_pos, TMainForm &f, Qt::MouseButtons buttons)
{
    const QPoint global = f.mapToGlobal(form_pos);
    const QPointF local = target->mapFromGlobal(QPointF(global));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    return QApplication::sendEvent(target, &event) && event.isAccepted();
}

} // namespace

TEST_F(MainFormTest, TheSignInStripMovesTheWindowButItsControlsKeepTheirPresses)
{
    QPushButton *button = nullptr;
    // The factory must be set before the form is shown, because the form makes its page from it.
    // The captured reference hands the button out; the button belongs to the page.
    set_login_panel_factory([&button](QWidget *owner) {
        auto *page = new TkqPanel(owner);
        button = new QPushButton(QStringLiteral("x"), page);
        button->setGeometry(100, 5, 80, 20);
        return page;
    });
    TMainForm &f = shown_form(false, QRect(40, 30, 700, 700));
    TkqPanel *page = f.login_panel();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(button, nullptr);

    // The pointer over the right edge shows the resize cursor; inside it
    // goes again.
    send_mouse(page, QEvent::MouseMove, QPoint(698, 300), f, Qt::NoButton);
    // The events go to the page, which covers the form, so the form has to watch its child's mouse
    // moves. x = 698 lies in the right edge of a 700 wide window, and y = 300 is well below the
    // strip.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    send_mouse(page, QEvent::MouseMove, QPoint(300, 300), f, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A press in the strip follows the mouse (no window manager here).
    const QPoint start = f.pos();
    send_mouse(page, QEvent::MouseButtonPress, QPoint(400, 15), f, Qt::LeftButton);
    // The move ends at y = 35, below the strip, and still drags: only the press has to start
    // inside it. The window moves by the pointer's path, 430 - 400 = 30 and 35 - 15 = 20.
    send_mouse(page, QEvent::MouseMove, QPoint(430, 35), f, Qt::LeftButton);
    // The point is mapped from the window's new place, so in screen terms the pointer is further
    // on than at the move. The position checked next shows that the release does not move the
    // window again.
    send_mouse(page, QEvent::MouseButtonRelease, QPoint(430, 35), f, Qt::NoButton);
    EXPECT_EQ(f.pos(), start + QPoint(30, 20));

    // A press on the button in the strip is the button's.
    bool pressed = false;
    QObject::connect(button, &QPushButton::pressed, [&pressed] { pressed = true; });
    const QPoint before = f.pos();
    // The button covers x 100 to 179 and y 5 to 24 of the page, so 130, 15 is both on it and in
    // the strip; the control wins.
    send_mouse(button, QEvent::MouseButtonPress, QPoint(130, 15), f, Qt::LeftButton);
    send_mouse(button, QEvent::MouseButtonRelease, QPoint(130, 15), f, Qt::NoButton);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(f.pos(), before);
}

TEST_F(MainFormTest, TheViewsLeaveTheirEdgesToTheWindow)
{
    start_ai_views();
    // With no factory set the form hosts the real main panel, whose views this test needs, and not
    // the recording one.
    set_main_panel_factory(nullptr);
    TMainForm &f = shown_form(true, QRect(0, 0, 1280, 800));
    TkqMainPanel *panel = f.main_panel();
    ASSERT_NE(panel, nullptr);
    // The panel stays hidden until the library has loaded, so it is shown and laid out by hand;
    // the points below depend on the views having their final widths.
    panel->show();
    panel->place_controls();
    QApplication::processEvents();
    const auto at = [](QWidget *w, int x, int y) { return w->mapToGlobal(QPoint(x, y)); };
    QWidget *tree = panel->libview()->groups_view();
    TkqEditorView *editor = panel->editorview();
    TkqAIChatView *chat = panel->aichatview();
    // The folder tree at the window's left edge, and inside.
    EXPECT_TRUE(f.point_is_windows(tree, at(tree, 1, 300)));
    // point_is_windows takes a global point and hit_at one in the form's coordinates, hence the
    // mapping back.
    EXPECT_EQ(f.hit_at(f.mapFromGlobal(at(tree, 1, 300))), THit::left);
    // The editor view gives its top band only.
    EXPECT_TRUE(f.point_is_windows(editor, at(editor, editor->width() / 2, 2)));
    EXPECT_FALSE(f.point_is_windows(editor, at(editor, editor->width() / 2, 300)));
    // The chat pane gives its right edge, not its middle.
    EXPECT_TRUE(f.point_is_windows(chat, at(chat, chat->width() - 2, 300)));
    EXPECT_FALSE(f.point_is_windows(chat, at(chat, chat->width() / 2, 300)));
    // A control never does.
    auto *button = new QPushButton(panel);
    button->setGeometry(0, 0, 40, 20);
    EXPECT_FALSE(f.point_is_windows(button, at(button, 1, 1)));
    // The form and its chat view go before the AI views are shut down.
    form.reset();
    finalize_ai_views();
}

TEST_F(MainFormTest, TheNavigationShellAnswersForTheWindowAndOpensItsWindows)
{
    TMainForm &f = shown_form(true);
    IkqNaviShell *shell = navi_mgr().shell();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->main_form(), &f);
    EXPECT_EQ(shell->editor_left(), 0);
    EXPECT_FALSE(shell->main_form_fullscreen());
    f.enter_full_screen();
    EXPECT_TRUE(shell->main_form_fullscreen());
    f.leave_full_screen();
    // The statistics window has no parent to delete it, so the pointer owns it; the editor window
    // below is deleted by hand for the same reason.
    std::unique_ptr<QWidget> stats(shell->create_statistics_form());
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->isWindow());
    EXPECT_EQ(stats->parentWidget(), nullptr);
    IkqEditorForm *editor = shell->create_editor_form();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->form()->isWindow());
    EXPECT_EQ(editor->form()->parentWidget(), nullptr);
    delete editor->form();
}

// ---- Screenshots -----------------------------------------------------------------

TEST_F(MainFormTest, ScreenshotsSignedInAndSignedOut)
{
    // The sample library has to exist before the form is made, and the external folders are read
    // again so that they match it.
    ASSERT_EQ(sample_library::build(), QString());
    external_folders().reload();
    start_ai_views();
    set_main_panel_factory(nullptr);
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/main_form");
    shown_form(true, QRect(0, 0, 1280, 800));
    // The ASSERT checks inside the helper return from the helper alone, so after a failure there
    // this test still goes on to the sign-in page and the shutdown at its end.
    main_form_shots::write_signed_in_shots(*form, folder, QString());
    ASSERT_TRUE(settle());
    form.reset();

    // The helper for the sign-in shots checks that the page is a TkqLoginPanelPro, so the factory
    // for it is set before the signed-out form is made.
    set_login_panel_factory([](QWidget *owner) { return new TkqLoginPanelPro(owner); });
    shown_form(false, QRect(0, 0, 1000, 720));
    main_form_shots::write_sign_in_shots(*form, folder, QString());
    form.reset();
    finalize_ai_views();
}

} // namespace main_form_test
