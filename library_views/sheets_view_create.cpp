// New sheets and merged sheets made from the sheet list. One creation at a
// time: a second request is ignored until the list shows the new sheet, the
// attempt fails, or a safety time-out passes.

#include "library_views/sheets_view.h"

#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/paths.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/nivra_file.h"
#include "library/sheets.h"
#include "library_views/sheets_view_files.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

// Thirty seconds, in milliseconds. It bounds how long a creation that never reports back can block
// the next one.
constexpr int kSvcCreationSafetyMs = 30000;
const QString kSvcTipShownKey = QStringLiteral("external_new_sheet_format_tip_shown");
const QString kSvcMarkdownOptionKey = QStringLiteral("external_folder_new_sheet_as_markdown");

} // namespace

// Claims the single creation slot. After true, the caller must either call sv_end_creation() on
// failure or leave the new guid in m_new_sheet_guid for the list to find. After false there is
// nothing to undo.
bool TkqSheetsView::sv_begin_creation()
{
    if (m_newing_sheet)
        return false;
    // A timer left over from an earlier creation would fire too soon and end this one, so it is
    // cancelled before the new one is started.
    delay().cancel(this, &TkqSheetsView::end_new_sheet_mark);
    // The mark is set before may_change_sheet() runs, so that a second request arriving during
    // that call is already turned away.
    m_newing_sheet = true;
    m_new_sheet_guid.clear();
    delay().run(this, &TkqSheetsView::end_new_sheet_mark, kSvcCreationSafetyMs);
    if (!may_change_sheet()) {
        sv_end_creation();
        return false;
    }
    return true;
}

// Ends the creation at once by running the timer's own function directly. The timer is cancelled
// first, so it cannot run again later and hit the next creation.
void TkqSheetsView::sv_end_creation()
{
    delay().cancel(this, &TkqSheetsView::end_new_sheet_mark);
    end_new_sheet_mark();
}

void TkqSheetsView::new_sheet()
{
    m_recorded_calls << QStringLiteral("new_sheet");
    if (!sv_begin_creation())
        return;
    const QString cur = sheets().cur_single_group_guid();
    if (cur.startsWith(kGroupExtPrefix)) {
        // The folder key is what follows the prefix: "ext:abc" gives "abc".
        TkqExternalFolder *folder = external_folders().get_external_folder_by_key(cur.mid(kGroupExtPrefix.size()));
        if (!folder || folder->path().isEmpty()) {
            sv_end_creation();
            return;
        }
        const bool markdown = option().external_folder_new_sheet_as_markdown();
        // The tip needs three things together: Markdown is off, the option was never stored, and
        // the tip was not shown before. The flag is saved before the box opens, so the tip is not
        // repeated even if the program ends while the box is up.
        if (!markdown && db().load_info(kSvcMarkdownOptionKey).isEmpty() && !db().load_info_bool(kSvcTipShownKey)) {
            db().save_info(kSvcTipShownKey, true);
            TkqMsgBoxRequest request;
            request.prompt = lang_res().get(QStringLiteral("external_new_sheet_format_tip"));
            request.caption = lang_res().get(QStringLiteral("settings_external_folder_title"));
            request.type = TkqMsgDlgType::Information;
            request.buttons = MB_OK;
            request.button_captions = {lang_res().get(QStringLiteral("btn_ok"))};
            bool checked = false;
            msg_box_ex(request, checked);
        }
        // cleanPath drops a trailing slash, so "/notes/" and "/notes" both lead to "/notes/" plus
        // the time stamp and the extension.
        const QString name =
            unique_file_name(QDir::cleanPath(folder->path()) + QLatin1Char('/') + sheets_local_file_stamp() +
                                 (markdown ? QStringLiteral(".md") : QStringLiteral(".nivra")),
                             QString(),
                             QString());
        bool made = false;
        if (markdown) {
            QFile file(name);
            // NewOnly makes the open fail if a file of that name has appeared since the name was
            // picked, so an existing file is not emptied.
            made = file.open(QIODevice::NewOnly | QIODevice::WriteOnly);
            file.close();
            made = made && QFile::exists(name);
        } else {
            made = TkqNivraFile::create_sheet_file(QString(), name);
        }
        if (!made) {
            sv_end_creation();
            return;
        }
        // The local-folder model's key: "ext:" and the path as it is.
        m_new_sheet_guid = kGroupExtPrefix + name;
        // Typed keys are held for the new guid before the reload starts. The creation mark stays
        // set on this path, since the sheet still has to appear in the list.
        type_ahead().hold(window(), m_new_sheet_guid, true);
        sheets().reload_sheets_with_select(m_new_sheet_guid);
        return;
    }
    const TkqStringArray selected = selected_guids(false);
    // The last selected sheet serves as the reference for the new one; with nothing selected a
    // null pointer is passed.
    const TkqSheetPtr sel_sheet = selected.isEmpty() ? TkqSheetPtr() : sheets().sheet_by_guid(selected.last());
    // The last argument is true only when the favourites are the current group, so a sheet made
    // there is created as a favourite.
    const QString guid = sheets().new_sheet_with_selected_sheet(sel_sheet.get(), QString(), cur == kGroupFav);
    if (guid.isEmpty()) {
        sv_end_creation();
        return;
    }
    // What is typed from now on is meant for the new sheet, which the
    // editor shows only once the list has loaded it.
    type_ahead().hold(window(), guid, true);
    m_new_sheet_guid = guid;
    api_scheduler().set_need_sync_single_sheet();
}

// Takes neither the selection nor the current group into account: no reference sheet is passed,
// and a current local folder does not lead to a file being made.
void TkqSheetsView::new_sheet_with_text(const QString &text)
{
    if (!sv_begin_creation())
        return;
    const QString guid = sheets().new_sheet_with_selected_sheet(nullptr, text, false);
    if (guid.isEmpty()) {
        sv_end_creation();
        return;
    }
    type_ahead().hold(window(), guid, true);
    m_new_sheet_guid = guid;
    api_scheduler().set_need_sync_single_sheet();
}

void TkqSheetsView::merge_sheets()
{
    merge_selected_sheets(false);
}

void TkqSheetsView::merge_selected_sheets(bool from_menu)
{
    const TkqStringArray selected = selected_guids(from_menu);
    // Merging needs at least two sheets. The content is read after may_change_sheet() has agreed,
    // and the last selected sheet is the reference for the merged one.
    if (selected.size() < 2 || !may_change_sheet())
        return;
    const TkqSheetPtr sel_sheet = sheets().sheet_by_guid(selected.last());
    const QString content = sheets().get_sheets_content(selected);
    if (!sheets().new_sheet_with_selected_sheet(sel_sheet.get(), content, false).isEmpty())
        api_scheduler().set_need_sync_single_sheet();
}

// Returns the guid of the merged sheet, or an empty string when there are fewer than two guids,
// the group is unknown, the change is refused or the creation fails. A sync is requested only on
// success.
QString TkqSheetsView::merge_sheets_into(const TkqStringArray &guids, const QString &target_group, TkqSheet *reference)
{
    m_recorded_calls << QStringLiteral("merge_into:%1:%2:%3")
                            .arg(target_group, guids.join(QLatin1Char('|')), reference ? reference->guid() : QString());
    TkqGroup *group = groups().get_group_by_guid(target_group);
    if (guids.size() < 2 || !group || !may_change_sheet())
        return QString();
    const QString content = sheets().get_sheets_content(guids);
    // A reference is of use only inside the target group. If it lies in group A while the target
    // is B, it is replaced by null.
    TkqSheet *ref = reference && reference->group() == group->guid() ? reference : nullptr;
    const QString guid = sheets().new_sheet_in_group(group, ref, content, false, QString());
    if (!guid.isEmpty())
        api_scheduler().set_need_sync_single_sheet();
    return guid;
}
