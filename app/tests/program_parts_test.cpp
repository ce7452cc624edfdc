// The program's start-up registrations: after register_program_parts() no
// seam answers with its stand-in; after unregister_program_parts() every one
// does again, and a second registration (the program body run twice in one
// process) fills them anew.

#include "app/program_parts.h"

#include "ai/ai.h"
#include "app/main_form.h"
#include "app/settings_blog_account.h"
#include "app/tests/main_form_fixture.h"
#include "app/whats_new.h"
#include "core/delay.h"
#include "core/info_store.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/theme_registry.h"
#include "core/threads.h"
#include "editor/ai_services.h"
#include "editor_views/editor_view_delegate.h"
#include "editor_views/editor_view_seams.h"
#include "editor_views/editor_view_service.h"
#include "editor_views/sheet_history_opener.h"
#include "export/export_dialogs.h"
#include "export/export_formats.h"
#include "export/export_pdf.h"
#include "export/print_page.h"
#include "export/publishing_accounts.h"
#include "library/ai_results.h"
#include "library/ai_sync_events.h"
#include "library/database.h"
#include "library/external_sheet.h"
#include "service/local_service.h"
#include "service/service_hooks.h"
#include "service/service_search.h"
#include "sync/api_scheduler.h"
#include "sync/user_mgr.h"
#include "sync/views/login_panel.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <functional>

namespace program_parts_test {

namespace {

// Whether call showed a modal window; any that shows is cancelled at once.
bool shows_modal(const std::function<void()> &call)
{
    // The timer can only fire while an event loop runs. A modal dialog spins its own loop inside
    // call, so the timeout arrives there, rejects the dialog and lets call return. If call opens
    // nothing and runs no loop, the timeout never comes and the result stays false.
    bool shown = false;
    QTimer closer;
    // The timer repeats, so a second dialog raised by the same call is rejected as well. Its
    // connection ends with closer, which is destroyed before the shown flag that the lambda refers
    // to.
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Only a QDialog counts as shown and is cancelled; for any other active modal widget the
        // cast gives null and nothing happens.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            shown = true;
            dialog->reject();
        }
    });
    closer.start();
    call();
    return shown;
}

// One replaceable part and the probe that tells whether the real one is in place. The first test
// runs each probe while registered and again after the second registration, and those with
// withdrawn set also in between, so a probe has to put back or renew whatever state it changes.
struct Seam {
    const char *name;
    // True when the seam answers with the program's own part.
    std::function<bool()> answers_for_real;
    // Pictures stay readable once registered.
    bool withdrawn = true;
};

// Holds the table of probes and the clean-up both tests share. The table is a member because some
// probes start sync jobs through starts_job().
class ProgramParts : public main_form_fixture::MainFormFixture
{
protected:
    void TearDown() override
    {
        // The windows made here queued start-up alerts (the what's-new
        // dialog a second later); none may open in a later test.
        delay().cancel();
        // Both tests end with the parts registered, so the withdrawal happens here for either of
        // them.
        unregister_program_parts();
        // Jobs started by the probes run on worker threads, so they get up to 20 seconds to end
        // before the scheduler and the user manager are taken down. A timeout is recorded as a
        // failure, but the remaining clean-up still runs.
        EXPECT_TRUE(TkqThread::wait_for_workers(20000));
        finalize_api_scheduler();
        finalize_user_mgr();
        finalize_ai();
        free_publishing_accounts();
        free_whats_new();
        main_form_fixture::MainFormFixture::TearDown();
    }

    // Returns what the scheduler answered, then waits for the workers so that the job does not
    // overlap the next probe. A worker that overruns the wait fails the test without changing the
    // returned value.
    bool starts_job(TkqSyncJobKind kind)
    {
        const bool started = sync_api_scheduler().start_job(kind);
        EXPECT_TRUE(TkqThread::wait_for_workers(20000));
        return started;
    }

    // Builds a new table on each call. The entries that capture this are valid only as long as the
    // fixture.
    std::vector<Seam> seams()
    {
        // The theme registry is compared by address. The cast to the interface makes both sides
        // pointers to the same base type, so the comparison holds only if the registry is the
        // colors() object itself.
        return {
            {"theme registry", [] { return &theme_registry() == static_cast<IkqThemeRegistry *>(&colors()); }},
            {"pictures", [] { return TkqImages::load_image_original(QStringLiteral("new_sheet")).has_value(); }, false},
            {"default avatar",
             [] {
                 // Nobody is signed in: the avatar is the built-in picture.
                 sync_user_mgr().check_avatar();
                 return !sync_user_mgr().avatar().isNull();
             }},
            {"message box",
             [] {
                 TkqMsgBoxRequest request;
                 request.prompt = QStringLiteral("text");
                 bool checked = false;
                 return shows_modal([&] { msg_box_ex(request, checked); });
             }},
            {"AI assistant in the editor", [] { return ai_services_link() != nullptr; }},
            {"AI answer conversion", [] { return &ai_result_processor() != &plain_ai_result_processor(); }},
            {"AI news from the sync jobs", [] { return &ai_sync_events() != &silent_ai_sync_events(); }},
            {"AI consent dialog",
             [] {
                 // Somebody who has not yet accepted the agreement.
                 IkqUserMgr *const user = &user_mgr();
                 // The manager's address was saved above and is put back before the probe returns.
                 // The answer is kept in a variable for that reason: later probes and rounds need
                 // the same manager again.
                 set_user_mgr(nullptr);
                 const bool shown = shows_modal([] { get_ai().check_ai_privacy(); });
                 set_user_mgr(user);
                 return shown;
             }},
            {"export writers",
             [] {
                 // All four formats must have a writer; one missing makes the whole entry false.
                 for (const char *format : {"md", "txt", "docx", "pdf"})
                     if (!create_export_writer(QString::fromLatin1(format)))
                         return false;
                 return true;
             }},
            {"print page", [] { return print_page_maker().pdf && print_page_maker().snapshot; }},
            {"local-folder Markdown writer", [] { return external_markdown_writer() != nullptr; }},
            {"picture export window", [] { return has_sheets_image_export_opener(); }},
            {"publishing windows", [] { return has_publishing_chooser(); }},
            {"settings window", [] { return shows_modal([] { option().show_settings_form(0, nullptr, QString()); }); }},
            {"blog account dialog", [] { return has_blog_account_dialog(); }},
            {"sign-in page",
             [] {
                 // The form lives only for this probe, so its panel has to be examined before the
                 // lambda returns.
                 TMainForm form;
                 form.show_login_panel(false);
                 return dynamic_cast<TkqLoginPanelPro *>(form.login_panel()) != nullptr;
             }},
            {"editor views for the service",
             [] { return dynamic_cast<TkqEditorViewServiceHooks *>(&service_editor_hooks()) != nullptr; }},
            {"table dialog", [] { return bool(editor_view_dialogs().table); }},
            {"idea page",
             [] {
                 // The page is held by a temporary that lasts until the end of the return
                 // expression, long enough for the cast to look at it.
                 QWidget parent;
                 // The page is made for editor views only; the stand-in makes
                 // its plain page for any parent.
                 return !dynamic_cast<TkqPlainTavloPage *>(
                     create_tavlo_page(&parent, QStringLiteral("/tmp/page/")).get());
             }},
            {"sheet history window",
             [] {
                 // Here the opener's own return value is the answer. shows_modal() is used just to
                 // close the window so that the call comes back, and its result is ignored.
                 bool opened = false;
                 shows_modal([&] { opened = open_sheet_history(nullptr, QStringLiteral("no-sheet"), {}, true); });
                 return opened;
             }},
            {"what's new notes a sign-in",
             [] {
                 // The reset to 0 is needed in every round: a version noted in the registered
                 // round would otherwise still be there after the withdrawal and pass for a fresh
                 // entry. A missing value also reads as 0.
                 info_store()->save_info(QStringLiteral("last_installed_ver"), QStringLiteral("0"));
                 TkqUserMgrNeighbours().register_cur_ver();
                 return info_store()->load_info_int(QStringLiteral("last_installed_ver"), 0) != 0;
             }},
            {"publishing accounts reload",
             [] {
                 // Static, so the number goes on counting across rounds: blog1, blog2, then blog3.
                 // Each round thus adds an account with an address of its own.
                 static int blog = 0;
                 // Called before the row is added; a list first made afterwards could already hold
                 // the new row, and the counts would agree without any reload.
                 get_publishing_accounts();
                 // Goes straight to the database, behind the list's back. Starting from no
                 // accounts, the first round stores 1 and the reload lists 1; after the withdrawal
                 // 2 are stored but the list stays at 1, so the probe answers false; the third
                 // round stores 3 and lists 3.
                 db().add_publishing_account(QStringLiteral("wp"),
                                             QStringLiteral("https://blog%1.example/").arg(++blog),
                                             QStringLiteral("Blog"),
                                             QStringLiteral("me"),
                                             QStringLiteral("pw"),
                                             false);
                 TkqUserMgrNeighbours().reload_publishing_accounts();
                 TkqPublishingAccountList stored;
                 return get_publishing_accounts().count() == db().load_publishing_accounts(stored);
             }},
            {"library sync jobs", [this] { return starts_job(TkqSyncJobKind::tags); }},
            {"attachment sync jobs", [this] { return starts_job(TkqSyncJobKind::attachment_deletion_check); }},
            {"AI request job", [this] { return starts_job(TkqSyncJobKind::ai); }},
            {"tag job slot", [] { return sync_api_scheduler().has_job(TkqSyncJobKind::tags); }},
            {"content job slot", [] { return sync_api_scheduler().has_job(TkqSyncJobKind::content); }},
            {"folder and sheet job slot",
             [] { return sync_api_scheduler().has_job(TkqSyncJobKind::groups_and_sheets); }},
            {"attachment transfer job slot", [] { return sync_api_scheduler().has_job(TkqSyncJobKind::attachments); }},
            {"attachment deletion check slot",
             [] { return sync_api_scheduler().has_job(TkqSyncJobKind::attachment_deletion_check); }},
            {"attachment upload check", [] { return sync_api_scheduler().has_attachments_upload_check(); }},
            {"attachment deletion start", [] { return sync_api_scheduler().has_attachment_deletion_init(); }},
            {"AI request job slot", [] { return sync_api_scheduler().has_job(TkqSyncJobKind::ai); }},
            {"account housekeeping", [] { return sync_api_scheduler().has_housekeeping_check(); }},
        };
    }
};

// Three passes over the table: registered, withdrawn, registered again. The last pass shows that
// withdrawing leaves nothing behind that blocks a new registration.
TEST_F(ProgramParts, NoSeamAnswersWithItsStandInWhileRegistered)
{
    register_program_parts();
    for (const Seam &seam : seams())
        EXPECT_TRUE(seam.answers_for_real()) << seam.name;

    unregister_program_parts();
    for (const Seam &seam : seams()) {
        // Entries that stay in place after the withdrawal, here the pictures, are skipped in this
        // pass.
        if (seam.withdrawn) {
            EXPECT_FALSE(seam.answers_for_real()) << "still registered: " << seam.name;
        }
    }

    // The program body a second time in the same process.
    register_program_parts();
    for (const Seam &seam : seams())
        EXPECT_TRUE(seam.answers_for_real()) << "second start: " << seam.name;
}

// Every seam the local service hands requests to, with the program's own
// part behind it: none is left with its default.
TEST_F(ProgramParts, TheLocalServiceGetsEveryPartItHandsRequestsTo)
{
    // Registration comes before the window and the service are made, so both start with the
    // program's parts in place.
    register_program_parts();
    // The window registers itself as the one that opens documents.
    make_form(true);
    TkqLocalService &service = start_local_service();
    // A grant for reading everything, subfolders included, handed to both the tools and the search
    // below. The probes capture it and the service by reference, so they must run inside this
    // test.
    const TkqJson grant{{"schema", 4},
                        {"id", "g"},
                        {"account_id", "user-1"},
                        {"access", "read"},
                        {"scope_kind", "all"},
                        {"groups", TkqJson::array()},
                        {"include_subfolders", true}};
    // No withdrawn flag here, since this test looks only at the registered state.
    const struct {
        const char *name;
        std::function<bool()> answers_for_real;
    } seams[] = {
        {"document tools",
         [&] {
             // Checked before the call, so an unset part is reported under its name by the loop
             // below.
             if (!service.tools())
                 return false;
             const TkqJson listed =
                 service.tools()(QStringLiteral("list_folders"), TkqJson::object(), grant, [] { return true; });
             // Only the presence of the key matters; a library without folders passes too.
             return listed.contains("folders");
         }},
        {"document search",
         [&] {
             if (!service.search())
                 return false;
             const std::unique_ptr<IkqServiceSearch> search = service.search()(TkqJson::object(), grant);
             // A null search fails here as well, because the cast of a null pointer gives null.
             return dynamic_cast<TkqServiceSearch *>(search.get()) != nullptr;
         }},
        {"editor views", [] { return dynamic_cast<TkqEditorViewServiceHooks *>(&service_editor_hooks()) != nullptr; }},
        {"main window", [] { return service_main_window() != nullptr; }},
    };
    // The expectation is not fatal, so one missing part hides no other and the service is still
    // freed afterwards.
    for (const auto &seam : seams)
        EXPECT_TRUE(seam.answers_for_real()) << seam.name;
    // Ends the service while the parts it hands requests to are still registered; TearDown()
    // withdraws them next. The service reference must not be used after this.
    free_local_service();
}

} // namespace

} // namespace program_parts_test
