#include "app/program_parts.h"

#include "ai/views/ai_views_start.h"
#include "app/main_form.h"
#include "app/settings_blog_account.h"
#include "app/settings_registration.h"
#include "app/whats_new.h"
#include "core/api_scheduler.h"
#include "core/options.h"
#include "editor_views/editor_view_delegate.h"
#include "editor_views/editor_view_seams.h"
#include "editor_views/editor_view_service.h"
#include "editor_views/sheet_history_form.h"
#include "editor_views/sheet_history_opener.h"
#include "editor_views/table/add_table_form.h"
#include "editor_views/tavlo/tavlo_page.h"
#include "export/export_formats.h"
#include "export/external_markdown_export.h"
#include "export/print_page/cef_browser_thread.h"
#include "export/publishing_accounts.h"
#include "export/views/export_dialogs_registration.h"
#include "library/external_sheet.h"
#include "service/document_service.h"
#include "service/local_service.h"
#include "service/service_search.h"
#include "sync/account_housekeeping.h"
#include "sync/ai_sync_job.h"
#include "sync/api_scheduler.h"
#include "sync/attachment_sync_jobs.h"
#include "sync/library_sync_jobs.h"
#include "sync/user_mgr.h"
#include "sync/views/login_panel.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/msg_box.h"

#include <QtCore/QString>
// The idea page's header keeps its view in a QPointer, which needs the type.
#include <QtWebEngineWidgets/QWebEngineView>

#include <cstdio>
#include <memory>

namespace {

const char *const kExportFormats[] = {"md", "txt", "docx", "pdf"};

class ProgramHousekeepingHooks : public IkqHousekeepingHooks
{
public:
    void reload_publishing_accounts() override { get_publishing_accounts().reload(); }
};

// The scheduler's job slots (library, attachments, AI) and housekeeping,
// filled for the scheduler that
// exists at registration. The jobs must outlive the scheduler's workers and
// detach from a scheduler that still lives.
struct ProgramSyncParts {
    TkqAPIScheduler *scheduler = nullptr;
    std::unique_ptr<TkqLibrarySyncJobs> library;
    std::unique_ptr<TkqAttachmentSyncJobs> attachments;
    std::unique_ptr<TkqAccountHousekeeping> housekeeping;
    std::unique_ptr<TkqAISyncJob> ai;
};
ProgramSyncParts g_program_sync;

void attach_sync_parts()
{
    TkqAPIScheduler &scheduler = sync_api_scheduler();
    g_program_sync.scheduler = &scheduler;
    g_program_sync.library = std::make_unique<TkqLibrarySyncJobs>(scheduler, make_library_sync_views());
    g_program_sync.attachments = std::make_unique<TkqAttachmentSyncJobs>(scheduler);
    g_program_sync.housekeeping =
        std::make_unique<TkqAccountHousekeeping>(scheduler, std::make_shared<ProgramHousekeepingHooks>());
    g_program_sync.ai = std::make_unique<TkqAISyncJob>(scheduler);
}

void detach_sync_parts()
{
    ProgramSyncParts &parts = g_program_sync;
    if (!parts.scheduler)
        return;
    const bool scheduler_alive = &api_scheduler() == static_cast<IkqAPIScheduler *>(parts.scheduler);
    // Only the scheduler's workers run job bodies; its count drops once a
    // body has returned. A zero wait just reads it.
    if (scheduler_alive && parts.scheduler->wait_for_workers(0)) {
        parts.ai.reset();
        parts.housekeeping.reset();
        parts.attachments.reset();
        parts.library.reset();
    } else {
        // Either the scheduler went first (the jobs' detaching would touch
        // it) or one of its workers may still run a job body: keep the jobs for the
        // rest of the process rather than free them under either.
        std::fputs("nivra: the sync jobs stay in memory: the scheduler or a worker outlived them\n", stderr);
        (void)parts.ai.release();
        (void)parts.housekeeping.release();
        (void)parts.attachments.release();
        (void)parts.library.release();
    }
    parts.scheduler = nullptr;
}

struct ProgramPart {
    const char *name;
    void (*start)();
    void (*stop)();
};

// In start order; they are withdrawn in the opposite order. The theme
// registry and pictures come first since the settings and every window read
// them.
const ProgramPart kProgramParts[] = {
    {"theme registry", [] { register_ui_theme_registry(); }, [] { reset_colors(); }},
    {"pictures", [] { register_image_resources(); }, [] {}},
    {"default avatar",
     [] {
         set_default_avatar_provider([](int ppi) {
             return TkqImages::load_image_for_ppi(QStringLiteral("default_avatar"), ppi, true).toImage();
         });
     },
     [] { set_default_avatar_provider({}); }},
    {"message box", [] { register_msg_box(); }, [] { unregister_msg_box(); }},
    {"AI catalogue and windows", [] { start_ai_views(); }, [] { finalize_ai_views(); }},
    {"export writers",
     [] { register_export_writers(); },
     [] {
         for (const char *format : kExportFormats)
             register_export_writer(QString::fromLatin1(format), {});
     }},
    {"print page", [] { TCEFBrowserThread::install(); }, [] { register_print_page_maker({}); }},
    {"local-folder Markdown writer",
     [] { register_external_markdown_writer(); },
     [] { set_external_markdown_writer(nullptr); }},
    {"export and publishing windows", [] { register_export_dialogs(); }, [] { unregister_export_dialogs(); }},
    {"settings window",
     [] { register_settings_form(); },
     [] {
         register_blog_account_dialog({});
         set_settings_form_runner({});
     }},
    {"sign-in page",
     [] { set_login_panel_factory([](QWidget *owner) -> TkqPanel * { return new TkqLoginPanelPro(owner); }); },
     [] { set_login_panel_factory({}); }},
    {"editor views for the service",
     [] { install_editor_view_service_hooks(true); },
     [] { install_editor_view_service_hooks(false); }},
    {"table dialog",
     [] { register_table_dialog_with_editor_views(); },
     [] {
         TkqEditorViewDialogs dialogs = editor_view_dialogs();
         dialogs.table = {};
         set_editor_view_dialogs(std::move(dialogs));
     }},
    {"idea page", [] { register_tavlo_web_page(); }, [] { set_tavlo_page_factory({}); }},
    {"sheet history window",
     [] { register_sheet_history_form(); },
     [] {
         set_sheet_history_restore_opener({});
         set_sheet_history_opener({});
     }},
    {"what's new", [] { init_whats_new(); }, [] { free_whats_new(); }},
    {"publishing accounts reload",
     [] { set_publishing_accounts_reloader([] { get_publishing_accounts().reload(); }); },
     [] { set_publishing_accounts_reloader({}); }},
    {"sync jobs and housekeeping", attach_sync_parts, detach_sync_parts},
};

bool g_registered = false;

} // namespace

void register_program_parts()
{
    if (g_registered)
        return;
    g_registered = true;
    for (const ProgramPart &part : kProgramParts)
        part.start();
}

void unregister_program_parts()
{
    if (!g_registered)
        return;
    g_registered = false;
    for (auto it = std::rbegin(kProgramParts); it != std::rend(kProgramParts); ++it)
        it->stop();
}

TkqLocalService &start_local_service()
{
    TkqLocalService &service = get_local_service();
    service.set_tools(service_document_tools());
    service.set_search(service_search_factory());
    return service;
}
