/*
 * Adds an external folder through a short chain of dialogs: with folders already present the
 * picker opens at once, otherwise a notice comes first and the picker follows from a queued
 * main-thread call. Both ways share the same pick, check and add steps, and a refusal at any of
 * them leaves the library unchanged.
 */
#include "library_views/local_folder_add.h"

#include "core/lang_res.h"
#include "core/paths.h"
#include "core/threads.h"
#include "library/external_folders.h"
#include "library_views/groups_dialogs.h"

namespace {

QString lfa_text(const char *key)
{
    return lang_res().get(QLatin1String(key));
}

void lfa_pick(const TkqLocalFolderAdd &flow)
{
    QString folder;
    if (!groups_view_dialogs().choose_folder(lfa_text("add_folder"), documents_folder(), folder) || folder.isEmpty())
        return;
    // The asker may have gone while the picker was open, so parent and before_add are used only
    // after this test. An unset alive counts as present.
    if (flow.alive && !flow.alive())
        return;
    if (!can_add_external_folder(folder)) {
        groups_view_box(lfa_text("cannot_add_external_folder").replace(QLatin1String("%s"), folder),
                        lfa_text("add_folder"),
                        TkqMsgDlgType::Information,
                        MB_OK,
                        {lfa_text("btn_ok")},
                        0,
                        flow.parent);
        return;
    }
    if (flow.before_add)
        flow.before_add(folder);
    // The path keeps the case the picker gave: file systems here tell case.
    external_folders().add_folder(folder);
}

} // namespace

void add_local_folder_flow(const TkqLocalFolderAdd &flow)
{
    if (!external_folders().folders().empty()) {
        lfa_pick(flow);
        return;
    }
    if (!groups_view_dialogs().external_folder_warning(flow.parent))
        return;
    // The picker opens once the notice has gone.
    TkqThread::dispatch_to_main_thread([flow] {
        // The lambda holds its own copy of flow, as the caller's may be gone by now.
        if (!flow.alive || flow.alive())
            lfa_pick(flow);
    });
}
