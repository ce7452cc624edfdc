#pragma once
// The main panel in a plain top-level window standing in for the main
// window, over a real keyed library with the real panes and the AI views
// started: one folder "F" with the sheet "a".

#include "ai/views/ai_views_start.h"
#include "app/main_panel.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/navi_mgr.h"
#include "library/tests/local_folder_fixture.h"
#include "testing/fake_navi_shell.h"
#include "testing/recording_api_scheduler.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/main_form.h"

#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

namespace main_panel_fixture {

class AcceptedUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
    bool ai_privacy_shown() const override { return true; }
    QString lock_password_md5() const override { return md5; }
    QString md5;
};

class MainPanelFixture : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        init_option();
        register_image_resources();
        colors().set_theme_silently("light");
        set_api_scheduler(&scheduler);
        set_user_mgr(&user);
        start_ai_views();
        shell.main = &host;
        navi_mgr().set_shell(&shell);
        set_main_form(&host);
        host.resize(1400, 800);
        fill_library();
        load_tree();
    }
    // One folder "F" with the sheet "a"; the sample library where a test
    // needs more.
    virtual void fill_library()
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("F", "", 0, 1, "Field notes");
        put_sheet("a", "F", 1, sheet_text(), 1000, 3000);
    }
    void TearDown() override
    {
        free_panel();
        set_main_form(nullptr);
        navi_mgr().set_shell(nullptr);
        finalize_ai_views();
        set_user_mgr(nullptr);
        set_api_scheduler(nullptr);
        colors().set_theme_silently("light");
        LocalFolderModel::TearDown();
    }
    virtual QString sheet_text() const { return QStringLiteral("# Apple harvest\nApples picked early keep well."); }

    // Made hidden, filling the host, as the main window makes it.
    TkqMainPanel *make_panel()
    {
        panel = new TkqMainPanel(&host);
        panel->hide();
        panel->setGeometry(0, 0, host.width(), host.height());
        panel->init(&host);
        // The pointer rests away from the window: the bar's own hover check
        // must not reveal it.
        host.move(300, 300);
        QCursor::setPos(5, 5);
        host.show();
        return panel;
    }
    void free_panel()
    {
        if (!panel)
            return;
        panel->uninit();
        delete panel;
        panel = nullptr;
    }
    void show_loaded()
    {
        panel->library_view_loaded();
        run_queued_calls();
        QApplication::processEvents();
    }

    QWidget host;
    FakeNaviShell shell;
    TkqMainPanel *panel = nullptr;
    RecordingAPIScheduler scheduler;
    AcceptedUser user;
};

} // namespace main_panel_fixture
