// The program body: the end signals, the shut-down's order, a session's end
// inside the save delay, and an end that held cloud calls cannot stall.

#include "ai/ai.h"
#include "ai/views/chat_selection_menu.h"
#include "app/main_form.h"
#include "app/main_panel.h"
#include "app/program_parts.h"
#include "app/startup.h"
#include "app/startup_signals.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/threads.h"
#include "editor/rv_editor.h"
#include "editor_views/editor_view.h"
#include "export/publishing_accounts.h"
#include "library/sheets.h"
#include "library/tests/local_folder_fixture.h"
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"
#include "sync/api_scheduler.h"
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
#include <optional>
#include <csignal>
#include <thread>

namespace startup_test {

std::string str(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

const QStringList kShutDownSteps{"free_local_service",
                                 "free_main_window",
                                 "wait_for_terminate",
                                 "stop_update_check",
                                 "wait_for_workers",
                                 "unregister_program_parts",
                                 "free_sheets",
                                 "free_external_folders",
                                 "free_groups",
                                 "free_tags",
                                 "free_api_scheduler",
                                 "free_api_caller",
                                 "free_publishing_accounts",
                                 "free_ai",
                                 "free_attachments",
                                 "free_option",
                                 "free_user_mgr",
                                 "free_navi_mgr",
                                 "free_chat_float_menu",
                                 "free_fonts"};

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
{};

TEST_P(EndSignals, ReachTheMainThreadAndGiveTheEarlierHandlerBack)
{
    const int signal = GetParam().signal;
    struct sigaction earlier {
    }, saved{};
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
        hooks.step = [this](const QString &step) {
            steps << step;
            if (step == "wait_for_terminate")
                window_gone_before_wait = main_form() == nullptr;
        };
    }
    void TearDown() override
    {
        set_startup_test_hooks({});
        // What a shut-down that ended early left behind.
        unregister_program_parts();
        set_msg_box_handler(nullptr);
        finalize_api_scheduler();
        finalize_api_caller();
        free_publishing_accounts();
        finalize_ai();
        free_ai_chat_float_menu_caller();
        finalize_user_mgr();
        TkqAPICallerEngine::set_stop_requested(false);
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
        TkqStartupTestHooks installed = hooks;
        // The program registers its own boxes; these record instead.
        installed.window_ready = [this](TMainForm *form) {
            set_msg_box_handler([this](const TkqMsgBoxRequest &r, bool &) {
                boxes << r.caption + "|" + r.prompt;
                return MR_CANCEL;
            });
            if (hooks.window_ready)
                hooks.window_ready(form);
        };
        set_startup_test_hooks(installed);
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
    // Made on this computer and not sent yet: the first sync, whose cloud
    // does not know the folder, would otherwise rightly remove it (and the
    // library fall back to the idea page) before the sheet is shown.
    exec("UPDATE groups SET need_sync = 2 WHERE guid = 'F'");
    // Installed just before typing: the pause then never passes by itself.
    // The shut-down's waits run on the real clock again.
    std::optional<TkqTestClock> clock;
    hooks.step = [&, record = hooks.step](const QString &step) {
        clock.reset();
        record(step);
    };
    bool typed = false;
    hooks.window_ready = [&](TMainForm *form) {
        auto *poll = new QTimer(form);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        QObject::connect(poll, &QTimer::timeout, form, [&, form, poll, waited] {
            TkqMainPanel *panel = form->main_panel();
            TkqEditorView *view = panel ? panel->editorview() : nullptr;
            if (!view || !sheets().editing_sheet() || sheets().editing_sheet()->guid() != "a" ||
                !view->editor()->isEnabled()) {
                if (waited->elapsed() > 60000) {
                    ADD_FAILURE() << "panel " << (panel != nullptr) << " view " << (view != nullptr) << " sheet "
                                  << (sheets().editing_sheet() ? sheets().editing_sheet()->guid().toStdString() : "-")
                                  << " open folders " << sheets().cur_groups().join(',').toStdString()
                                  << " stored folders "
                                  << scalar("SELECT group_concat(guid) FROM groups WHERE selected=1").toStdString()
                                  << " idea page stored "
                                  << scalar("SELECT value FROM info WHERE key='sel_tavlo'").toStdString();
                    poll->stop();
                    form->close();
                }
                return;
            }
            poll->stop();
            clock.emplace();
            view->focus_editor();
            QTest::keyClicks(view->editor(), "!");
            typed = view->editor()->get_content() == "Apples!";
            EXPECT_EQ(field("a").toStdString(), "Apples") << "the pause has not passed";
            ::raise(SIGTERM);
        });
        poll->start(5);
    };
    EXPECT_EQ(run({QString(), QStringLiteral("a"), QString()}), 0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(field("a").toStdString(), "Apples!");
    EXPECT_TRUE(boxes.isEmpty()) << str(boxes);
    EXPECT_EQ(str(steps), str(kShutDownSteps));
}

// The cloud holds the library sync and the sign-out's logout call: the sync
// scheduler's wait gives up after its 15 s, the stop flag ends both
// requests, and the shut-down still runs whole.
TEST_F(StartupBody, HeldSyncAndLogoutCallsDoNotStallTheEnd)
{
    sign_in_with_library();
    FakeCloud::Answer held = FakeCloud::envelope(200);
    held.hold = true;
    cloud->script("POST", "/api/v1/alldata/article", held);
    cloud->script("GET", "/api/v1/user/logout", held);
    QElapsedTimer since_close;
    hooks.window_ready = [&](TMainForm *form) {
        auto *poll = new QTimer(form);
        QObject::connect(poll, &QTimer::timeout, form, [&, form, poll] {
            if (cloud->held_count() == 1 && user_mgr().signed_in()) {
                form->sign_out(false);
            } else if (cloud->held_count() == 2) {
                poll->stop();
                since_close.start();
                form->close();
            }
        });
        poll->start(5);
    };
    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(since_close.isValid()) << "both calls were held";
    const qint64 took = since_close.elapsed();
    std::printf("the end with two held calls took %lld ms\n", static_cast<long long>(took));
    EXPECT_LT(took, 40000);
    EXPECT_EQ(str(steps), str(kShutDownSteps));
    cloud->release_held();
}

// A local file the editor shows and the writer never edited is written
// neither by a sign-out nor by the close after it.
TEST_F(StartupBody, ASignOutLeavesAnUneditedOpenLocalFileUnwritten)
{
    sign_in_with_library();
    exec("UPDATE groups SET need_sync = 2 WHERE guid = 'F'");
    const QString root = folder("notes");
    // What a rewrite would change: an underlined heading, a wrapped
    // paragraph, blanks at a line's end and two-character line ends.
    write_text("notes/a.md", "Title\r\n=====\r\n\r\nwrapped\r\nlines  \r\n");
    ASSERT_TRUE(db().new_external_folder(root, false, false, true));
    const QString guid = "ext:" + root + "a.md";
    const std::string before = file_identity(root + "a.md");
    bool shown = false;
    bool signed_out = false;
    hooks.window_ready = [&](TMainForm *form) {
        auto *poll = new QTimer(form);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        auto stage = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, form, [&, form, poll, waited, stage] {
            TkqMainPanel *panel = form->main_panel();
            TkqEditorView *view = panel ? panel->editorview() : nullptr;
            if (waited->elapsed() > 60000) {
                ADD_FAILURE() << "stuck at stage " << *stage << " editing "
                              << (sheets().editing_sheet() ? sheets().editing_sheet()->guid().toStdString() : "-")
                              << " shown " << (view ? view->editor()->get_content().toStdString() : "-") << " groups "
                              << sheets().cur_groups().join(',').toStdString() << " busy " << sheets().busy()
                              << " listed " << (sheets().sheet_by_guid(guid) != nullptr) << " count "
                              << sheets().get_sheet_list().size();
                poll->stop();
                form->close();
                return;
            }
            if (*stage == 0 && view) {
                sheets().open_groups({"ext:" + root}, true);
                *stage = 1;
            } else if (*stage == 1 && !sheets().busy() && sheets().cur_groups() != QStringList{"ext:" + root}) {
                // The first sync may still show another page.
                sheets().open_groups({"ext:" + root}, true);
            } else if (*stage == 1 && !sheets().busy() && sheets().sheet_by_guid(guid)) {
                // A sync's reload may still come and select otherwise.
                if (!sheets().editing_sheet() || sheets().editing_sheet()->guid() != guid)
                    sheets().reload_sheets_with_select(guid);
                else if (view && view->editor()->get_content().contains("wrapped lines"))
                    *stage = 2;
            } else if (*stage == 2) {
                shown = true;
                form->sign_out(false);
                *stage = 3;
            } else if (*stage == 3) {
                poll->stop();
                signed_out = !user_mgr().signed_in();
                form->close();
            }
        });
        poll->start(5);
    };
    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(signed_out);
    EXPECT_EQ(file_identity(root + "a.md"), before);
}

// A worker that ignores the stop flag: it is named, the process ends, and
// nothing it may use has been freed.
TEST_F(StartupBody, AWorkerOutlivingTheWaitIsNamedAndKeepsWhatItUses)
{
    std::atomic<bool> release{false};
    bool ended = false;
    hooks.end_process = [&] {
        ended = true;
        EXPECT_NE(dynamic_cast<TkqUserMgr *>(&user_mgr()), nullptr) << "the user manager is still there";
        EXPECT_NE(dynamic_cast<TkqAPIScheduler *>(&api_scheduler()), nullptr) << "the scheduler is still there";
    };
    hooks.window_ready = [&](TMainForm *form) {
        TkqThread::execute_in_thread(QStringLiteral("avatar download"), [&release] {
            while (!release.load())
                QThread::msleep(5);
        });
        QTimer::singleShot(0, form, [form] { form->close(); });
    };
    ::testing::internal::CaptureStderr();
    const int code = run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ended);
    EXPECT_NE(err.find("nivra: ending with workers still running: avatar download"), std::string::npos) << err;
    EXPECT_EQ(str(steps), str(kShutDownSteps.mid(0, kShutDownSteps.indexOf("wait_for_workers") + 1)));
    release = true;
    EXPECT_TRUE(TkqThread::wait_for_workers(10000));
}

} // namespace startup_test
