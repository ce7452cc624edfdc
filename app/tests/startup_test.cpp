// The program body: the end signals, the shut-down's order, a session's end
// inside the save delay, and an end that held cloud calls cannot stall.

#include "app/main_form.h"
#include "app/main_panel.h"
#include "app/startup.h"
#include "app/startup_signals.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/threads.h"
#include "editor/rv_editor.h"
#include "editor_views/editor_view.h"
#include "library/sheets.h"
#include "library/tests/local_folder_fixture.h"
#include "sync/api_caller_engine.h"
#include "sync/user_mgr.h"
#include "testing/fake_cloud.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/main_form.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace startup_test {

std::string str(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

const QStringList kShutDownSteps{
    "free_local_service", "free_main_window", "wait_for_terminate", "stop_update_check", "wait_for_workers",
    "free_sheets", "free_external_folders", "free_groups", "free_tags", "free_api_scheduler", "free_api_caller",
    "free_publishing_accounts", "free_ai", "free_attachments", "free_option", "free_user_mgr", "free_navi_mgr",
    "free_chat_float_menu", "unregister_program_parts", "free_fonts"};

// ---- The end signals ----

std::atomic<int> g_earlier_handler_got{0};

extern "C" void startup_test_earlier_handler(int signal)
{
    g_earlier_handler_got.store(signal);
}

struct SignalCase {
    const char *name;
    int signal;
};

class EndSignals : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(EndSignals, ReachTheMainThreadAndGiveTheEarlierHandlerBack)
{
    const int signal = GetParam().signal;
    struct sigaction earlier {}, saved {};
    earlier.sa_handler = startup_test_earlier_handler;
    sigemptyset(&earlier.sa_mask);
    ASSERT_EQ(::sigaction(signal, &earlier, &saved), 0);
    g_earlier_handler_got.store(0);
    {
        QList<int> got;
        bool on_main = true;
        TkqEndSignals end_signals([&](int s) {
            got << s;
            on_main = on_main && TkqThread::is_in_main_thread();
        });
        ASSERT_TRUE(end_signals.installed());

        ::raise(signal);
        EXPECT_TRUE(got.isEmpty()) << "nothing runs inside the handler";
        ASSERT_TRUE(run_events_until([&] { return got.size() == 1; }));

        // A worker takes the signal: the main thread still reports it.
        std::thread([signal] { ::raise(signal); }).join();
        ASSERT_TRUE(run_events_until([&] { return got.size() == 2; }));

        // Before any loop runs, the program asks for what came.
        ::raise(signal);
        end_signals.deliver_pending();
        EXPECT_EQ(got, (QList<int>{signal, signal, signal}));
        EXPECT_TRUE(on_main);
        EXPECT_EQ(g_earlier_handler_got.load(), 0);
    }
    ::raise(signal);
    EXPECT_EQ(g_earlier_handler_got.load(), signal);
    ::sigaction(signal, &saved, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Session, EndSignals,
                         ::testing::Values(SignalCase{"term", SIGTERM}, SignalCase{"int", SIGINT},
                                           SignalCase{"hup", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.name); });

// ---- The program body ----

class StartupBody : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        register_image_resources();
        colors().set_theme_silently("light");
        option().set_autoupdate(false);
        set_msg_box_handler([this](const TkqMsgBoxRequest &r, bool &) {
            boxes << r.caption + "|" + r.prompt;
            return MR_CANCEL;
        });
        hooks.step = [this](const QString &step) {
            steps << step;
            if (step == "wait_for_terminate")
                window_gone_before_wait = main_form() == nullptr;
        };
    }
    void TearDown() override
    {
        set_startup_test_hooks({});
        set_msg_box_handler(nullptr);
        finalize_user_mgr();
        LocalFolderModel::TearDown();
        cloud.reset();
    }

    // The fake cloud with one account, signed in on this computer, and the
    // library's folder "F" with the sheet "a".
    void sign_in_with_library()
    {
        cloud = std::make_unique<FakeCloud>();
        cloud->use_as_cloud();
        account = cloud->add_account(QStringLiteral("user-1"));
        ASSERT_EQ(sync_user_mgr().save_token(account.clients[0].token, account.user_id),
                  TkqUserMgr::SaveTokenResult::stored);
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("F", "", 0, 1, "Field notes");
        put_sheet("a", "F", 1, "Apples", 1000, 3000);
    }

    int run(const TkqStartupArgs &args = {})
    {
        set_startup_test_hooks(hooks);
        const int code = run_program(args);
        set_startup_test_hooks({});
        return code;
    }

    TkqStartupTestHooks hooks;
    QStringList steps;
    QStringList boxes;
    bool window_gone_before_wait = false;
    std::unique_ptr<FakeCloud> cloud;
    FakeCloud::Account account;
};

TEST_F(StartupBody, ClosingTheWindowTakesEverythingDownInOrder)
{
    hooks.window_ready = [](TMainForm *form) {
        EXPECT_TRUE(form->isVisible());
        QTimer::singleShot(0, form, [form] { form->close(); });
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(str(steps), str(kShutDownSteps));
    EXPECT_TRUE(window_gone_before_wait);
    EXPECT_FALSE(TkqAPICallerEngine::stop_requested()) << "requests made after the program may run";
    EXPECT_TRUE(boxes.isEmpty());
}

// The session ends 0 ms into the 600 ms pause after typing: the close saves
// the text, asks nothing about the uploads it leaves waiting, and the
// shut-down runs whole.
TEST_F(StartupBody, ASessionEndInsideTheSaveDelayKeepsTheTypedText)
{
    sign_in_with_library();
    TkqTestClock clock;
    bool typed = false;
    hooks.window_ready = [&](TMainForm *form) {
        auto *poll = new QTimer(form);
        QObject::connect(poll, &QTimer::timeout, form, [&, form, poll] {
            TkqMainPanel *panel = form->main_panel();
            TkqEditorView *view = panel ? panel->editorview() : nullptr;
            if (!view || !sheets().editing_sheet() || sheets().editing_sheet()->guid() != "a" ||
                !view->editor()->isEnabled())
                return;
            poll->stop();
            view->focus_editor();
            QTest::keyClicks(view->editor(), "!");
            typed = view->editor()->get_content() == "Apples!";
            EXPECT_EQ(field("a"), "Apples") << "the pause has not passed";
            ::raise(SIGTERM);
        });
        poll->start(5);
    };
    EXPECT_EQ(run({QString(), QStringLiteral("a"), QString()}), 0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(field("a"), "Apples!");
    EXPECT_TRUE(boxes.isEmpty()) << str(boxes);
    EXPECT_EQ(str(steps), str(kShutDownSteps));
}

} // namespace startup_test
