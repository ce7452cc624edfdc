// The settings dialog moving to a denser screen: it lays itself out again
// once and is drawn at 1.5 times its design size. Runs in its own process,
// on an offscreen platform with two screens side by side, the second at
// device pixel ratio 1.5 (the toolkit's form of a 144 DPI screen; the
// offscreen platform does not apply a logical DPI of its own).
#include "app/settings_form.h"

#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "service/local_service.h"
#include "testing/temp_data_dir.h"
#include "ui/buttons.h"
#include "ui/panels.h"

#include <QtCore/QDir>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace settings_dpi_test {

class DpiUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
};

TEST(SettingsDpi, MovingToADenserScreenLaysOutOnceAtOneAndAHalfTimes)
{
    QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    std::sort(screens.begin(), screens.end(), [](const QScreen *a, const QScreen *b) {
        return a->devicePixelRatio() < b->devicePixelRatio();
    });
    TempDataDir dir;
    DpiUser user;
    set_user_mgr(&user);
    {
        std::unique_ptr<TSettingsForm> form(TkqBaseForm::CreateWithParentForm<TSettingsForm>(nullptr));
        form->move(screens[0]->geometry().topLeft() + QPoint(50, 50));
        form->show();
        ASSERT_TRUE(run_queued_calls());
        EXPECT_EQ(form->size(), QSize(1068, 820));
        const int layouts = form->layout_count();

        form->move(screens[1]->geometry().topLeft() + QPoint(50, 50));
        if (form->windowHandle()->screen() != screens[1])
            form->windowHandle()->setScreen(screens[1]);
        ASSERT_TRUE(run_queued_calls());
        EXPECT_EQ(form->layout_count(), layouts + 1);
        // The layout keeps its design numbers in logical pixels; every one
        // of them is drawn 1.5 times as large.
        EXPECT_EQ(form->devicePixelRatioF(), 1.5);
        EXPECT_EQ(form->size(), QSize(1068, 820));
        int k = 0;
        for (int id : TSettingsForm::kPageIds) {
            SCOPED_TRACE(id);
            EXPECT_EQ(form->page_button(id)->y(), 70 + 49 * k);
            EXPECT_EQ(form->page_button(id)->height(), 49);
            ++k;
        }
        EXPECT_EQ(form->left_panel()->width(), 200);
        const QImage shot = form->grab().toImage();
        EXPECT_EQ(shot.size(), QSize(1602, 1230));
        // The folder is shared with the other app tests; whichever runs
        // first makes it.
        const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/screenshots");
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(shot.save(folder + "/settings_page0_light_dpr1.5.png"));
        form->done(MR_CANCEL);
    }
    free_local_service();
    free_option();
    set_user_mgr(nullptr);
    free_db();
}

} // namespace settings_dpi_test
