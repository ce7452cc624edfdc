#include "app/startup.h"

#include "ai/ai.h"
#include "ai/views/chat_selection_menu.h"
#include "app/main_form.h"
#include "app/program_parts.h"
#include "app/startup_signals.h"
#include "app/update_check.h"
#include "core/arrays.h"
#include "core/delay.h"
#include "core/fonts.h"
#include "core/options.h"
#include "core/threads.h"
#include "export/publishing_accounts.h"
#include "library/attachments.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "service/local_service.h"
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"
#include "sync/api_scheduler.h"
#include "sync/user_mgr.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Transfers stop at their next progress report, about a second away once
// the stop flag is up; this leaves room for that and for the hand-back that
// follows, and keeps the whole end near the sync scheduler's own 15 s.
constexpr int kWorkerWaitMs = 1500;

TkqStartupTestHooks &startup_hooks()
{
    static TkqStartupTestHooks hooks;
    return hooks;
}

void startup_step(const char *name)
{
    if (startup_hooks().step)
        startup_hooks().step(QString::fromLatin1(name));
}

void startup_report(const QString &line)
{
    std::fprintf(stderr, "nivra: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

void free_sheets_reporting()
{
    const TkqStringArray kept = finalize_sheets();
    for (const QString &file : kept)
        startup_report(QStringLiteral("an edit that could not be saved is kept in %1").arg(file));
}

// The process-wide objects, in the order they are made; freed in reverse.
struct StartupSingleton {
    const char *free_step;
    void (*make)();
    void (*free)();
};

const StartupSingleton kStartupSingletons[] = {
    {"free_navi_mgr", [] { init_navi_mgr(); }, [] { finalize_navi_mgr(); }},
    {"free_user_mgr", [] { sync_user_mgr(); }, [] { finalize_user_mgr(); }},
    {"free_option", [] { init_option(); }, [] { free_option(); }},
    {"free_attachments", [] { attachments(); }, [] { finalize_attachments(); }},
    {"free_ai", [] { get_ai(); }, [] { finalize_ai(); }},
    {"free_publishing_accounts", [] { get_publishing_accounts(); }, [] { free_publishing_accounts(); }},
    {"free_api_caller", [] { init_api_caller(); }, [] { finalize_api_caller(); }},
    {"free_api_scheduler", [] { sync_api_scheduler(); }, [] { finalize_api_scheduler(); }},
    {"free_tags", [] { tags(); }, [] { finalize_tags(); }},
    {"free_groups", [] { init_groups(); }, [] { finalize_groups(); }},
    {"free_external_folders", [] { init_external_folders(); }, [] { finalize_external_folders(); }},
    {"free_sheets", [] { init_sheets(); }, free_sheets_reporting},
};

// False when a worker still runs and the process was ended without freeing
// the rest.
bool shut_down(std::unique_ptr<TMainForm> &form)
{
    startup_step("free_local_service");
    free_local_service();

    startup_step("free_main_window");
    delay().begin_disable();
    delay().cancel();
    form.reset();
    delay().end_disable();

    startup_step("wait_for_terminate");
    navi_mgr().wait_for_terminate();

    startup_step("stop_update_check");
    stop_update_check();

    // The sign-out's logout call and the avatar downloads run on workers of
    // their own; everything freed below may still be in their hands.
    startup_step("wait_for_workers");
    TkqAPICallerEngine::set_stop_requested(true);
    QStringList running;
    if (!TkqThread::wait_for_workers(kWorkerWaitMs, &running)) {
        startup_report(QStringLiteral("ending with workers still running: %1").arg(running.join(QStringLiteral(", "))));
        if (startup_hooks().end_process) {
            startup_hooks().end_process();
            return false;
        }
        std::_Exit(0);
    }

    // Before the objects they hang on: the sync jobs detach from the live
    // scheduler.
    startup_step("unregister_program_parts");
    unregister_program_parts();

    for (auto it = std::rbegin(kStartupSingletons); it != std::rend(kStartupSingletons); ++it) {
        startup_step(it->free_step);
        it->free();
    }
    // Nothing is left to stop; requests made after this (a test's) may run.
    TkqAPICallerEngine::set_stop_requested(false);

    // Editor windows closed above may have made it again.
    startup_step("free_chat_float_menu");
    free_ai_chat_float_menu_caller();

    startup_step("free_fonts");
    free_shipped_fonts();
    return true;
}

} // namespace

void set_startup_test_hooks(TkqStartupTestHooks hooks)
{
    startup_hooks() = std::move(hooks);
}

int run_program(const TkqStartupArgs &args)
{
    std::unique_ptr<TMainForm> form;
    bool end_requested = false;
    // First, so an end asked for while the program starts is not lost.
    TkqEndSignals end_signals([&form, &end_requested](int) {
        end_requested = true;
        if (!form || form->closing())
            return;
        form->close_for_session_end();
        // A refused close (an edit that could not be saved) still ends the
        // program: the sheet list keeps such an edit in a recovery file.
        // exit(), since quit() asks the windows again and the refusing one
        // would keep the loop going.
        if (form && !form->closing())
            QCoreApplication::exit(0);
    });

    load_shipped_fonts();
    register_program_parts();
    for (const StartupSingleton &singleton : kStartupSingletons)
        singleton.make();

    form = std::make_unique<TMainForm>();
    if (!args.files.isEmpty())
        form->set_open_files(args.files);
    if (!args.sheet_guid.isEmpty())
        form->set_open_sheet_guid(args.sheet_guid);
    if (!args.document_link.isEmpty())
        form->open_document_link(args.document_link);
    start_local_service();
    form->show();
    if (startup_hooks().window_ready)
        startup_hooks().window_ready(form.get());

    // exec() forgets a quit that came before it.
    end_signals.deliver_pending();
    if (!end_requested)
        QCoreApplication::exec();

    shut_down(form);
    return 0;
}
