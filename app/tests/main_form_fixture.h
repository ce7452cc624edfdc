#pragma once
// The main window's test set-up: a real keyed library, a switchable user,
// the recording scheduler, a recording panel made by the registered factory,
// and recorded message boxes and opened addresses.

#include "ai/views/chat_selection_menu.h"
#include "app/main_form.h"
#include "app/main_panel_ops.h"
#include "app/whats_new.h"
#include "core/delay.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "library/tests/local_folder_fixture.h"
#include "testing/recording_api_scheduler.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/panels.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace main_form_fixture {

class FormUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return in; }
    QString user_id() const override { return in ? QStringLiteral("user-1") : QString(); }
    bool ai_privacy_shown() const override { return true; }
    bool in = false;
};

// Stands in for the main panel: records what the window asks of it.
class RecordingPanel final : public TkqPanel, public IkqMainPanel
{
public:
    RecordingPanel(QWidget *owner, QStringList *log) : TkqPanel(owner), m_log(log) {}

    TkqPanel *as_panel() override { return this; }
    bool prepare_to_close() override
    {
        *m_log << "prepare_to_close";
        return close_ok;
    }
    void close_insight() override { *m_log << "close_insight"; }
    void form_activate() override { *m_log << "form_activate"; }
    void form_deactivate() override { *m_log << "form_deactivate"; }
    void app_activate() override { *m_log << "app_activate"; }
    void app_deactivate(bool closing) override { *m_log << QStringLiteral("app_deactivate %1").arg(closing); }
    void uploading_start() override { *m_log << "uploading_start"; }
    void display_changed() override { *m_log << "display_changed"; }
    void notification_bar(const QString &msg, const QString &level, const QString &, const QString &, int) override
    {
        *m_log << "bar " + level + " " + msg;
    }

    bool close_ok = true;

protected:
    void do_init() override { *m_log << "init"; }
    void do_uninit() override { *m_log << "uninit"; }
    void do_before_ppi_change() override { *m_log << "before_ppi"; }
    void do_ppi_changed() override { *m_log << "ppi_changed"; }
    void do_after_ppi_changed() override { *m_log << "after_ppi"; }

private:
    QStringList *m_log;
};

class MainFormFixture : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        // A sign-in records the running build. Without it each signed-in form
        // takes the library for an upgrade from an early build and opens What's
        // New, modal, a second later: inside the event loop of any test slower
        // than that, where nothing ever closes it.
        get_whats_new().register_cur_ver();
        register_image_resources();
        colors().set_theme_silently("light");
        option().set_autoupdate(false);
        set_api_scheduler(&scheduler);
        set_user_mgr(&user);
        set_main_panel_factory([this](QWidget *owner) {
            auto *panel = new RecordingPanel(owner, &log);
            panel->close_ok = panel_close_ok;
            return panel;
        });
        set_msg_box_handler([this](const TkqMsgBoxRequest &r, bool &) {
            boxes << r.caption + "|" + r.prompt;
            return box_answer;
        });
        set_url_opener([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
    }
    void TearDown() override
    {
        form.reset();
        // A signed-in form asks for the what's-new dialog a second later;
        // it must not open inside a later test's event loop.
        delay().cancel();
        // The window's resizes made the chat's selection menu; it must not
        // outlive the application.
        free_ai_chat_float_menu_caller();
        set_main_panel_factory(nullptr);
        set_login_panel_factory(nullptr);
        set_msg_box_handler(nullptr);
        set_url_opener(nullptr);
        set_user_mgr(nullptr);
        set_api_scheduler(nullptr);
        LocalFolderModel::TearDown();
    }

    TMainForm &make_form(bool signed_in)
    {
        user.in = signed_in;
        form = std::make_unique<TMainForm>();
        return *form;
    }
    // Made, its panel switched in, shown where it places itself.
    TMainForm &started_form(bool signed_in)
    {
        make_form(signed_in);
        EXPECT_TRUE(run_queued_calls());
        form->show();
        EXPECT_TRUE(run_queued_calls());
        return *form;
    }
    // The same, then given these bounds.
    TMainForm &shown_form(bool signed_in, QRect bounds = QRect(40, 30, 700, 560))
    {
        started_form(signed_in);
        form->setGeometry(bounds);
        EXPECT_TRUE(run_queued_calls());
        return *form;
    }
    FormUser user;
    RecordingAPIScheduler scheduler;
    std::unique_ptr<TMainForm> form;
    QStringList log;
    QStringList boxes;
    QStringList opened;
    int box_answer = MR_CANCEL;
    bool panel_close_ok = true;
};

} // namespace main_form_fixture
