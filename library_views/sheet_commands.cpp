// The sheet list's command availability and its simple commands: move to
// the trash, duplicate, add to favourites and the version history with its
// two restores.

#include "library_views/sheets_view.h"

#include "core/api_scheduler.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/threads.h"
#include "editor_views/sheet_history_opener.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/external_sheet.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tags.h"

#include <QtCore/QFile>

namespace {

bool sheet_cmd_is_local(const QString &guid)
{
    return guid.startsWith(kGroupExtPrefix);
}

bool sheet_cmd_trashed(const TkqSheet *sheet)
{
    return sheet && groups().is_trash_group(sheet->group());
}

// The model's object only, never a database read.
TkqSheet *sheet_cmd_model_sheet(const QString &guid)
{
    return sheets().sheet_by_guid(guid).get();
}

// groups().is_trash_group, remembering the last folder asked (a command's
// sheets mostly share one).
class SheetCmdTrashTest
{
public:
    bool operator()(const QString &folder)
    {
        if (!m_asked || folder != m_folder) {
            m_asked = true;
            m_folder = folder;
            m_trashed = groups().is_trash_group(folder);
        }
        return m_trashed;
    }

private:
    bool m_asked = false;
    QString m_folder;
    bool m_trashed = false;
};

bool sheet_cmd_pinned(const TkqSheet *sheet, bool search_shown)
{
    return search_shown ? sheet->pin() : sheet->display_pin();
}

// The object a restore writes to: the editor's when it shows the sheet, the
// list's when it holds it, else a copy read from the database (from_db set;
// holder keeps it alive).
TkqSheet *sheet_cmd_restore_target(const QString &guid, TkqSheetPtr &holder, bool &from_db)
{
    from_db = false;
    if (TkqSheet *editing = sheets().editing_sheet(); editing && editing->guid() == guid)
        return editing;
    holder = sheets().sheet_by_guid(guid, from_db, true);
    return holder.get();
}

} // namespace

// ---- Availability --------------------------------------------------------------

namespace {

// What the predicates read of one guid, as bits.
enum : quint16 {
    kCmdLocal = 1 << 0,        // a local file
    kCmdGuide = 1 << 1,        // a guide or built-in sheet
    kCmdModel = 1 << 2,        // the model holds it
    kCmdModelTrashed = 1 << 3, // the model's sheet lies in the trash
    kCmdModelContent = 1 << 4, // the model's sheet has its text
    kCmdResolved = 1 << 5,     // found in the model or the database
    kCmdTrashed = 1 << 6,      // the resolved sheet lies in the trash
    kCmdContent = 1 << 7,      // the resolved sheet has its text
    kCmdFav = 1 << 8,
    kCmdPinned = 1 << 9,       // pinned as the list shows it (stored pin while the search is shown)
    kCmdTrashFolder = 1 << 10, // the resolved sheet's folder is the trash itself
};

} // namespace

struct TkqSheetsView::TkqSheetCommandFacts {
    bool search_shown = false;
    TkqStringArray guids;
    QList<quint16> flags;

    int count() const { return int(guids.size()); }
};

std::shared_ptr<const TkqSheetsView::TkqSheetCommandFacts> TkqSheetsView::command_facts()
{
    if (m_menu_update_depth > 0 && m_menu_facts)
        return m_menu_facts;
    auto facts = std::make_shared<TkqSheetCommandFacts>();
    facts->search_shown = m_delegate && m_delegate->sheets_view_global_search_shown();
    facts->guids = selected_guids(false);
    facts->flags.reserve(facts->guids.size());
    // The database is read (once, shared with the batch) only for sheets the
    // model does not hold.
    std::shared_ptr<TkqAppliedSheets> applied;
    SheetCmdTrashTest trash_test;
    for (const QString &guid : std::as_const(facts->guids)) {
        quint16 bits = 0;
        if (sheet_cmd_is_local(guid))
            bits |= kCmdLocal;
        if (TkqSheets::is_guide_sheet(guid))
            bits |= kCmdGuide;
        // The resolver answers with the model's sheet first.
        const TkqSheet *sheet = sheet_cmd_model_sheet(guid);
        if (sheet) {
            bits |= kCmdModel;
            if (trash_test(sheet->group()))
                bits |= kCmdModelTrashed;
            if (sheet->content_ready())
                bits |= kCmdModelContent;
        } else if (!(bits & kCmdLocal)) {
            if (!applied)
                applied = applied_sheets_for(facts->guids);
            sheet = applied->sheet(guid);
        }
        if (sheet) {
            bits |= kCmdResolved;
            if (trash_test(sheet->group()))
                bits |= kCmdTrashed;
            if (sheet->group() == kGroupTrash)
                bits |= kCmdTrashFolder;
            if (sheet->content_ready())
                bits |= kCmdContent;
            if (sheet->fav())
                bits |= kCmdFav;
            if (sheet_cmd_pinned(sheet, facts->search_shown))
                bits |= kCmdPinned;
        }
        facts->flags.append(bits);
    }
    if (m_menu_update_depth > 0)
        m_menu_facts = facts;
    return facts;
}

bool TkqSheetsView::can_trash_sheet()
{
    if (m_delegate && m_delegate->sheets_view_global_search_shown())
        return false;
    if (m_sheets.isEmpty() || m_selected_sheets.isEmpty())
        return false;
    // Within a menu batch the other predicates look at the same sheets (the
    // selection, as the search is not shown): one pass serves them all.
    if (m_menu_update_depth > 0) {
        const auto facts = command_facts();
        for (quint16 f : facts->flags) {
            if (f & (kCmdLocal | kCmdGuide | kCmdModelTrashed))
                return false;
        }
        return true;
    }
    SheetCmdTrashTest trash_test;
    for (auto it = m_selected_sheets.cbegin(); it != m_selected_sheets.cend(); ++it) {
        const QString &guid = it.key();
        if (sheet_cmd_is_local(guid) || TkqSheets::is_guide_sheet(guid))
            return false;
        if (const TkqSheet *sheet = sheet_cmd_model_sheet(guid); sheet && trash_test(sheet->group()))
            return false;
    }
    return true;
}

bool TkqSheetsView::can_duplicate_sheet()
{
    const auto facts = command_facts();
    if (facts->count() != 1)
        return false;
    const quint16 f = facts->flags.first();
    if (f & kCmdGuide)
        return false;
    return !(f & kCmdModel) || (!(f & kCmdModelTrashed) && (f & kCmdModelContent));
}

bool TkqSheetsView::can_fav()
{
    const auto facts = command_facts();
    for (quint16 f : facts->flags) {
        if (f & (kCmdLocal | kCmdTrashed | kCmdGuide))
            return false;
        if ((f & kCmdResolved) && !(f & kCmdFav))
            return true;
    }
    return false;
}

bool TkqSheetsView::can_unfav()
{
    const auto facts = command_facts();
    if (facts->count() == 0)
        return false;
    for (quint16 f : facts->flags) {
        if ((f & (kCmdLocal | kCmdTrashed | kCmdGuide)) || ((f & kCmdResolved) && !(f & kCmdFav)))
            return false;
    }
    return true;
}

bool TkqSheetsView::can_pin()
{
    const auto facts = command_facts();
    if (!pins_available(facts->search_shown))
        return false;
    for (quint16 f : facts->flags) {
        if (f & (kCmdLocal | kCmdTrashed | kCmdGuide))
            return false;
        if ((f & kCmdResolved) && !(f & kCmdPinned))
            return true;
    }
    return false;
}

bool TkqSheetsView::can_unpin()
{
    const auto facts = command_facts();
    if (facts->count() == 0 || !pins_available(facts->search_shown))
        return false;
    for (quint16 f : facts->flags) {
        if ((f & (kCmdLocal | kCmdTrashed | kCmdGuide)) || ((f & kCmdResolved) && !(f & kCmdPinned)))
            return false;
    }
    return true;
}

bool TkqSheetsView::can_history()
{
    const auto facts = command_facts();
    return facts->count() == 1 && !(facts->flags.first() & kCmdLocal);
}

bool TkqSheetsView::can_sheet_info()
{
    return command_facts()->count() == 1;
}

bool TkqSheetsView::can_merge_sheets()
{
    const auto facts = command_facts();
    if (facts->count() <= 1)
        return false;
    for (quint16 f : facts->flags) {
        if (f & (kCmdLocal | kCmdModelTrashed))
            return false;
    }
    return true;
}

bool TkqSheetsView::can_open_sheet()
{
    const auto facts = command_facts();
    if (facts->count() == 0)
        return false;
    if (!facts->search_shown) {
        const quint16 f = facts->flags.first();
        if (f & (kCmdLocal | kCmdGuide))
            return false;
        return !(f & kCmdModel) || (!(f & kCmdModelTrashed) && (f & kCmdModelContent));
    }
    for (quint16 f : facts->flags) {
        if ((f & (kCmdLocal | kCmdGuide)) || ((f & kCmdResolved) && ((f & kCmdTrashed) || !(f & kCmdContent))))
            return false;
    }
    return true;
}

// sheets_allow_shortcuts over the batch's facts: every sheet found, none a
// local file, a guide sheet or in the trash.
bool TkqSheetsView::can_create_desktop_shortcuts()
{
    const auto facts = command_facts();
    if (facts->count() == 0)
        return false;
    for (quint16 f : facts->flags) {
        if (!(f & kCmdResolved) || (f & (kCmdLocal | kCmdGuide | kCmdTrashed | kCmdTrashFolder)))
            return false;
    }
    return true;
}

// ---- Move to the trash, duplicate, favourites ------------------------------------

void TkqSheetsView::del_sheet(bool from_menu)
{
    if (!from_menu && m_delegate && m_delegate->sheets_view_global_search_shown())
        return;
    const TkqStringArray guids = selected_guids(from_menu);
    TkqSheetList trashed;
    for (const QString &guid : guids) {
        // Built-in sheets count as guide sheets here.
        if (sheet_cmd_is_local(guid) || TkqSheets::is_guide_sheet(guid))
            continue;
        if (TkqSheetPtr sheet = sheets().sheet_by_guid(guid))
            trashed.append(sheet);
    }
    if (trashed.isEmpty())
        return;
    sheets().trash_sheets(trashed);
    api_scheduler().set_need_sync_groups_and_sheets();
}

void TkqSheetsView::duplicate_sheet(bool from_menu)
{
    const TkqStringArray guids = selected_guids(from_menu);
    if (guids.size() != 1 || !may_change_sheet())
        return;
    const TkqSheetPtr sheet = sheets().sheet_by_guid(guids.first());
    if (!sheet)
        return;
    if (auto *local = dynamic_cast<TkqExternalSheet *>(sheet.get())) {
        // A pending edit goes to the file first, so that the copy holds it.
        local->save_for_close(false);
        const QString source = local->original_filename();
        const QString target = unique_file_name(source, QString(), QString());
        // QFile::copy never replaces an existing file.
        if (target != source && QFile::copy(source, target))
            sheets().reload_sheets_with_select(kGroupExtPrefix + target);
        return;
    }
    if (sheet_cmd_trashed(sheet.get()) || TkqSheets::is_guide_sheet(sheet->guid()) || !sheet->content_ready())
        return;
    TkqStringArray tag_guids;
    for (const TkqTag *tag : tags().get_tags_of_sheet(sheet->guid()))
        tag_guids.append(tag->guid());
    const QString new_guid = sheets().new_sheet_with_selected_sheet(sheet.get(), sheet->content(), sheet->fav());
    if (new_guid.isEmpty())
        return;
    // The copy carries the original's tags as it carries its star.
    for (qsizetype i = 0; i < tag_guids.size(); ++i)
        tags().add_tag_to_sheets(tag_guids.at(i), {new_guid}, i == tag_guids.size() - 1);
    api_scheduler().set_need_sync_single_sheet();
}

void TkqSheetsView::fav(bool from_menu)
{
    const TkqStringArray guids = selected_guids(from_menu);
    if (guids.isEmpty())
        return;
    sheets().fav_sheets(guids);
    refresh_sheets_fav(guids);
    messages().post_message(MSG_SELECTED_SHEETS_CHANGED);
    if (!option().show_fav())
        option().set_show_fav(true);
}

// ---- Version history ---------------------------------------------------------

void TkqSheetsView::history()
{
    const TkqStringArray guids = selected_guids(false);
    if (guids.size() == 1)
        history(guids.first());
}

void TkqSheetsView::history(const QString &sheet_guid)
{
    // The information panel slides away and the dialog loads the versions
    // first: keys typed meanwhile are the dialog's, not the sheet's.
    QPointer<QWidget> window_of_list(window());
    type_ahead().hold_for_dialog(window_of_list);
    if (m_info_panel && m_info_panel->isVisible())
        m_info_panel->hide_me();
    TkqBaseView::begin_showing_dlg();
    const TkqSheetHistoryChoice choice = open_sheet_history_for_restore(window_of_list, sheet_guid);
    if (window_of_list)
        type_ahead().dialog_done(window_of_list);
    const bool as_new = choice.modal_result == MR_YES;
    const bool into = choice.modal_result == MR_OK;
    bool go = false;
    if ((as_new || into) && may_change_sheet())
        go = as_new || !choice.restore_content.isEmpty();
    TkqBaseView::end_showing_dlg();
    if (!go)
        return;

    const QString text = choice.restore_content;
    std::weak_ptr<bool> alive = m_alive;
    QPointer<QWidget> parent(window());
    TkqThread::dispatch_to_main_thread([this, alive, parent, sheet_guid, text, as_new] {
        if (as_new) {
            bool from_db = false;
            TkqSheetPtr sheet = sheets().sheet_by_guid(sheet_guid, from_db, true);
            if (!sheet)
                return;
            const QString new_guid = sheets().new_sheet_with_selected_sheet(sheet.get(), text, false);
            sheet.reset();
            if (new_guid.isEmpty())
                return;
            api_scheduler().set_need_check_attachments_upload(text);
            api_scheduler().set_need_sync_single_sheet();
            TkqThread::dispatch_to_main_thread([parent, new_guid] {
                TkqDict folders;
                db().get_sheet_folders({new_guid}, folders);
                const TkqGroup *folder = groups().get_group_by_guid(folders.value(new_guid));
                if (!folder)
                    return;
                TkqSheetsView::ask_with_box(lang_res()
                                                .get(QStringLiteral("restore_to_new_done"))
                                                .replace(QStringLiteral("%s"), folder->title()),
                                            lang_res().get(QStringLiteral("save_new_sheet")),
                                            int(TkqMsgDlgType::Information),
                                            MB_OK,
                                            {lang_res().get(QStringLiteral("btn_ok"))},
                                            0,
                                            parent.data());
            });
            return;
        }
        bool from_db = false;
        TkqSheetPtr holder;
        TkqSheet *sheet = sheet_cmd_restore_target(sheet_guid, holder, from_db);
        if (!sheet || !sheet->content_ready())
            return;
        sheet->restore_content(text);
        // A copy read from the database is about to go: its save cannot wait
        // for the edit delay.
        if (from_db)
            sheet->save_for_close(false);
        holder.reset();
        api_scheduler().set_need_check_attachments_upload(text);
        api_scheduler().set_need_sync_single_sheet();
        if (auto a = alive.lock(); a && *a)
            apply_selection(true, true);
        TkqThread::dispatch_to_main_thread([parent] {
            TkqSheetsView::ask_with_box(lang_res().get(QStringLiteral("restore_to_sheet_done")),
                                        lang_res().get(QStringLiteral("restore_sheet")),
                                        int(TkqMsgDlgType::Information),
                                        MB_OK,
                                        {lang_res().get(QStringLiteral("btn_ok"))},
                                        0,
                                        parent.data());
        });
    });
}
