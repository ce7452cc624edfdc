// Forms moving between two screens of different density. Runs in its own
// process, on an offscreen platform with two screens side by side: one at
// device pixel ratio 1, one at 1.5.
#include "core/tests/event_loop_wait.h"
#include "ui/base_form.h"
#include "ui/images.h"
#include "ui/msg_box.h"

#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Counts how often the base form calls each hook. Creating and showing the form already raises the
// counters, so tests compare against values taken just before the move.
class CountingForm : public TkqBaseForm
{
public:
    CountingForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) { resize(300, 200); }

    int themes = 0;
    int places = 0;
    int ppis = 0;
    int paints = 0;

protected:
    void do_theme_changed() override { ++themes; }
    void do_place_controls() override { ++places; }
    void do_ppi_changed() override { ++ppis; }
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        // The base still has to paint; the override only counts.
        TkqBaseForm::paintEvent(event);
    }
};

// Moves the window onto the screen; the window system would do it when
// the user drags the window across.
void move_to(QWidget *form, QScreen *screen)
{
    form->move(screen->geometry().topLeft() + QPoint(100, 100));
    // The form needs a native window by now, as its handle is used without a check. The screen is
    // set by hand only when the move alone didn't switch it.
    if (form->windowHandle()->screen() != screen)
        form->windowHandle()->setScreen(screen);
}

// The plain screen first, then the dense one.
QList<QScreen *> screens_by_density()
{
    QList<QScreen *> screens = QGuiApplication::screens();
    // Sorted so that index 0 is the plain screen and 1 the dense one, whatever order the platform
    // reports.
    std::sort(screens.begin(), screens.end(), [](const QScreen *a, const QScreen *b) {
        return a->devicePixelRatio() < b->devicePixelRatio();
    });
    return screens;
}

} // namespace

TEST(TwoScreens, MovingAFormAcrossRethemesAndRelaysOutOnceAndRepaints)
{
    const QList<QScreen *> screens = screens_by_density();
    // An assert, because the next lines index both entries.
    ASSERT_EQ(screens.size(), 2);
    ASSERT_EQ(screens[1]->devicePixelRatio(), 1.5);

    std::unique_ptr<CountingForm> form(TkqBaseForm::Create<CountingForm>(nullptr));
    move_to(form.get(), screens[0]);
    form->show();
    ASSERT_TRUE(run_queued_calls());
    // Waits for the first paint, so that a late one isn't counted as the repaint after the move.
    ASSERT_TRUE(run_events_until([&] { return form->paints > 0; }));
    const int themes = form->themes, places = form->places, ppis = form->ppis;
    const int paints = form->paints;

    move_to(form.get(), screens[1]);
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(form->devicePixelRatioF(), 1.5);
    EXPECT_EQ(form->themes, themes + 1);
    // An exact count: a second layout or theme pass for the same move would fail here.
    EXPECT_EQ(form->places, places + 1);
    EXPECT_EQ(form->ppis, ppis + 1);
    EXPECT_TRUE(form->updatesEnabled()) << "drawing is released after the change";
    // Only "more than before" is required, since the number of paint events for one repaint isn't
    // fixed.
    EXPECT_TRUE(run_events_until([&] { return form->paints > paints; })) << "the whole form repaints";
    // Sizes are in logical pixels: the same 300 by 200 covers 450 by 300 device pixels on the
    // dense screen.
    EXPECT_EQ(form->size(), QSize(300, 200)) << "the same logical PPI keeps the size";

    move_to(form.get(), screens[0]);
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(form->themes, themes + 2);
    EXPECT_EQ(form->ppis, ppis + 2);
}

TEST(TwoScreens, TheMessageBoxIconFollowsTheDensity)
{
    const QList<QScreen *> screens = screens_by_density();
    ASSERT_EQ(screens.size(), 2);
    // Registered before the box is made, so that its icon can be found.
    register_image_resources();
    std::unique_ptr<TMsgBoxForm> box =
        TMsgBoxForm::make("Prompt", "Caption", TkqMsgDlgType::Warning, MB_OK, MB_OK, {"OK"}, QString(), nullptr);
    move_to(box.get(), screens[0]);
    box->show();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(box->Image1->pixmap().devicePixelRatio(), 1.0);
    move_to(box.get(), screens[1]);
    ASSERT_TRUE(run_queued_calls());
    const QPixmap icon = box->Image1->pixmap();
    EXPECT_EQ(icon.devicePixelRatio(), 1.5);
    // A pixmap's size is in device pixels: 32 logical pixels at ratio 1.5 make 48, while the label
    // stays at 32. An icon merely stretched from the plain screen would keep ratio 1.
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_EQ(box->Image1->size(), QSize(32, 32));
}

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks the platform in its constructor. The final 1
    // overrides a value already in the environment. The macro is a string literal joined on at
    // compile time.
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" NIVRA_TWO_SCREENS, 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
