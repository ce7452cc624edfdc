// The sheet list's commands on its sheets: unfavourite, pin and unpin,
// erase and put back, reveal in the folder tree and in the file manager,
// export to pictures, publishing, statistics, the format dialog and the
// version history from the menu, and separate windows.

#include "library_views/sheets_view.h"

#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/display_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/threads.h"
#include "editor_views/statistics_form.h"
#include "editor_views/type_ahead.h"
#include "export/export_dialogs.h"
#include "export/publishing_accounts.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/navi_windows.h"
#include "library/sheets.h"

namespace {

QString sheets_cmd_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

} // namespace

// The integer type is cast straight to TkqMsgDlgType, so callers pass an enum value turned into
// int. Captions are listed in the order of the button flags, and default_index counts into them
// from 0: with {confirm, cancel} and 1, cancel is the default. The checked flag is required by
// msg_box_ex but dropped, since no request made here offers a tick box.
int TkqSheetsView::ask_with_box(const QString &prompt, const QString &caption, int type, int buttons,
                                const QStringList &captions, int default_index, QWidget *parent)
{
    TkqMsgBoxRequest request;
    request.prompt = prompt;
    request.caption = caption;
    request.type = static_cast<TkqMsgDlgType>(type);
    request.parent = parent;
    request.buttons = buttons;
    request.button_captions = captions;
    request.default_index = default_index;
    bool checked = false;
    return msg_box_ex(request, checked);
}

// ---- Favourites and pins -----------------------------------------------------

void TkqSheetsView::unfav(bool from_menu)
{
    const TkqStringArray guids = selected_guids(from_menu);
    if (guids.isEmpty())
        return;
    sheets().unfav_sheets(guids);
    // Only the favourite command refreshes the rows itself; pin() and unpin() below leave the view
    // to the posted message.
    refresh_sheets_fav(guids);
    messages().post_message(MSG_SELECTED_SHEETS_CHANGED);
}

void TkqSheetsView::pin(bool from_menu)
{
    const TkqStringArray guids = selected_guids(from_menu);
    if (guids.isEmpty())
        return;
    sheets().pin_sheets(guids);
    messages().post_message(MSG_SELECTED_SHEETS_CHANGED);
}

void TkqSheetsView::unpin(bool from_menu)
{
    const TkqStringArray guids = selected_guids(from_menu);
    if (guids.isEmpty())
        return;
    sheets().unpin_sheets(guids);
    messages().post_message(MSG_SELECTED_SHEETS_CHANGED);
}

// ---- Erase and put back ------------------------------------------------------

void TkqSheetsView::on_menu_erase()
{
    const TkqStringArray guids = selected_guids(true);
    if (guids.isEmpty())
        return;
    // The wording follows the count: one guid takes "erase_sheet_warning", two or more take
    // "erase_sheet_warnings". The default index 1 is the cancel caption, so a hasty key press does
    // not confirm the erasing.
    const int answer = ask_with_box(sheets_cmd_text(guids.size() == 1 ? "erase_sheet_warning" : "erase_sheet_warnings"),
                                    sheets_cmd_text("menu_erase"),
                                    int(TkqMsgDlgType::Warning),
                                    MB_YES | MB_CANCEL,
                                    {sheets_cmd_text("erase_confirm"), sheets_cmd_text("btn_cancel")},
                                    1,
                                    window());
    // Only an explicit yes goes on; each other answer leaves the sheets untouched.
    if (answer != MR_YES)
        return;
    sheets().delete_sheets(guids);
    // Sync is requested after the deletion and only on this path, so a cancelled command causes
    // none.
    api_scheduler().set_need_sync_groups_and_sheets();
}

void TkqSheetsView::on_menu_putback()
{
    const TkqStringArray guids = selected_guids(true);
    if (!guids.isEmpty())
        sheets().putback_sheets(guids);
}

// ---- Reveal ------------------------------------------------------------------

void TkqSheetsView::on_menu_reveal()
{
    const TkqStringArray guids = selected_guids(true);
    // Only one folder can be shown with one current sheet in it, so an empty or multiple selection
    // does nothing.
    if (guids.size() != 1)
        return;
    const QString &guid = guids.first();
    const TkqSheetPtr sheet = sheets().sheet_by_guid(guid);
    if (!sheet)
        return;
    // Both kinds of old selection are cleared before the new one is stored; otherwise the earlier
    // folder would stay marked next to the revealed one.
    db().deselect_all_groups();
    db().deselect_all_external_folders();
    const QString folder = sheet->group();
    // The inbox and the trash keep their selected mark and current sheet as saved info under fixed
    // keys, while an ordinary folder keeps them in its own record. Each branch must store both,
    // the folder and the sheet in it.
    if (folder == kGroupInbox) {
        db().save_info(QStringLiteral("sel_inbox"), true);
        db().save_info(QStringLiteral("sheet_inbox"), guid);
    } else if (folder == kGroupTrash) {
        db().save_info(QStringLiteral("sel_trash"), true);
        db().save_info(QStringLiteral("sheet_trash"), guid);
    } else {
        db().update_group_selected(folder, true);
        db().update_group_cur_sheet(folder, guid);
    }
    // The reload comes last, so that it starts with the selection and the current sheet already
    // stored.
    groups().reload_groups(true);
}

void TkqSheetsView::on_menu_showinexplorer()
{
    const TkqStringArray guids = selected_guids(true);
    if (guids.size() == 1)
        show_in_explorer(guids.first());
}

// ---- Pictures and publishing -------------------------------------------------

void TkqSheetsView::on_menu_exportimage()
{
    const TkqStringArray guids = selected_guids(true);
    // The order matters: may_change_sheet() is asked only when there is something to export, and a
    // refusal ends the command before a dialog opens.
    if (guids.isEmpty() || !may_change_sheet())
        return;
    // A false result ends here quietly, so the "done" box appears only after the export dialog
    // reported success.
    if (!open_sheets_image_export(guids, window()))
        return;
    ask_with_box(sheets_cmd_text("export_done"),
                 sheets_cmd_text("menu_export"),
                 int(TkqMsgDlgType::Information),
                 MB_OK,
                 {sheets_cmd_text("btn_ok")},
                 0,
                 window());
}

void TkqSheetsView::publishing()
{
    const TkqStringArray guids = selected_guids(false);
    if (!guids.isEmpty())
        publishing(guids);
}

void TkqSheetsView::on_menu_publishing()
{
    const TkqStringArray guids = selected_guids(true);
    if (!guids.isEmpty())
        publishing(guids);
}

void TkqSheetsView::publishing(const TkqStringArray &sheet_guids)
{
    if (!may_change_sheet())
        return;
    // With no account there is nothing to choose from: the delegate is told and no dialog is
    // queued.
    if (get_publishing_accounts().count() == 0) {
        if (m_delegate)
            m_delegate->sheets_view_no_publishing_account();
        return;
    }
    // After the current event: the menu that asked has closed by then.
    std::weak_ptr<bool> alive = m_alive;
    // The guids are captured by value because the caller's list may be gone when the call runs.
    // The view itself is captured as a bare pointer, so the weak flag has to be tested before any
    // member is touched.
    TkqThread::dispatch_to_main_thread([this, alive, sheet_guids] {
        if (auto a = alive.lock(); !a || !*a)
            return;
        const TkqPublishingChoice choice = choose_publishing_account(window());
        if (choice.account) {
            if (choice.account->account_type == QLatin1String("wp"))
                publish_to_wordpress(sheet_guids, *choice.account);
        } else if (choice.go_add_account && m_delegate) {
            m_delegate->sheets_view_add_publishing_account();
        }
    });
}

// ---- Statistics --------------------------------------------------------------

void TkqSheetsView::statistics()
{
    // Unlike the menu command, this passes an empty selection on too, so that an open statistics
    // window can still be closed with no sheet selected.
    statistics(selected_guids(false), false);
}

void TkqSheetsView::on_menu_statistics()
{
    const TkqStringArray guids = selected_guids(true);
    if (!guids.isEmpty())
        statistics(guids, true);
}

// Decides between four outcomes. A hidden form is shown; a visible one is refilled and refreshed
// when the menu asked. Otherwise the command works as a toggle: a form lying behind the list's
// window gets its frame refreshed, and one in front of it is closed.
void TkqSheetsView::statistics(const TkqStringArray &sheet_guids, bool from_menu)
{
    QString sel;
    // Selected text counts only for a single sheet; with several, sel stays empty and the figures
    // are for whole sheets.
    if (sheet_guids.size() == 1 && m_delegate)
        m_delegate->sheets_view_get_selected_text(sel);
    QWidget *form = navi_mgr().statistics_form();
    // The stacking is known from the first question on: ask once before the
    // window can come up, so that its showing is seen.
    const int list_below = count_windows_below(window());
    if (form && form->isVisible()) {
        if (from_menu) {
            if (!sel.isEmpty())
                update_statistics_form_for_content(sel);
            else
                update_statistics_form_for_sheets(sheet_guids);
            // Fewer windows below means further back. With 5 windows below the list and 3 below
            // the form, the form is behind and is refreshed; with 6 below the form, it is in front
            // and is closed.
            refresh_statistics_form_frame();
        } else if (count_windows_below(form) < list_below) {
            refresh_statistics_form_frame();
        } else {
            close_statistics_form();
        }
        return;
    }
    show_statistics_form(sheet_guids);
    // The form is first shown for the sheet, then refilled with the selected text in a later call.
    // The lambda holds only a copy of the text and no view, so it needs no alive test.
    if (!sel.isEmpty())
        TkqThread::dispatch_to_main_thread([sel] { update_statistics_form_for_content(sel); });
}

// ---- Format and history from the menu ----------------------------------------

void TkqSheetsView::on_menu_format()
{
    run_row_command_later(false);
}

void TkqSheetsView::on_menu_history()
{
    run_row_command_later(true);
}

// Shared by the format and history commands. It makes the clicked row the sole selection if it is
// not that yet, then runs the command after a delay, so that the selection change has time to take
// effect.
void TkqSheetsView::run_row_command_later(bool history_command)
{
    const TkqStringArray guids = selected_guids(true);
    if (guids.size() != 1)
        return;
    const QString guid = guids.first();
    // History is refused for sheets of local folders, whose guids carry the external prefix; the
    // format command accepts them.
    if (history_command && guid.startsWith(kGroupExtPrefix))
        return;
    PTkqSheetsViewSheet target = row(guid);
    if (!target)
        return;
    int after_ms = 0;
    // Example: rows A and B are selected and the menu is opened on B. The size is 2, so the set is
    // reduced to B and applied, and the command waits 400 or 200 ms depending on what
    // apply_selection() returns. If B alone was selected already, the delay stays 0.
    if (m_selected_sheets.size() != 1 || !m_selected_sheets.contains(guid)) {
        m_selected_sheets.clear();
        m_selected_sheets.insert(guid, target);
        repaint();
        after_ms = apply_selection(false, false) ? 400 : 200;
    }
    std::weak_ptr<bool> alive = m_alive;
    // The guid is captured, not the row object, so the command does not depend on the row
    // surviving a reload of the list during the wait.
    delay().run(
        [this, alive, guid, history_command] {
            if (auto a = alive.lock(); !a || !*a)
                return;
            if (history_command)
                history(guid);
            else if (m_delegate)
                m_delegate->sheets_view_format_sheet(guid);
        },
        after_ms);
}

// ---- Separate windows --------------------------------------------------------

void TkqSheetsView::open_sheet_in_window(bool from_menu)
{
    open_sheets_in_window(selected_guids(from_menu), {}, {});
}

void TkqSheetsView::open_sheets_in_window(const TkqStringArray &guids, const QList<TkqSearchRange> &ranges,
                                          const QStringList &texts)
{
    if (guids.isEmpty())
        return;
    // Ten sheets open without a question, eleven ask first. Cancel is the default button.
    if (guids.size() > 10) {
        const QString prompt =
            sheets_cmd_text("open_windows_confirm").replace(QStringLiteral("%d"), QString::number(guids.size()));
        const int answer = ask_with_box(prompt,
                                        application_title(),
                                        int(TkqMsgDlgType::Confirmation),
                                        MB_OK | MB_CANCEL,
                                        {sheets_cmd_text("btn_ok"), sheets_cmd_text("btn_cancel")},
                                        1,
                                        window());
        if (answer != MR_OK)
            return;
    }
    // The delegate's editor width is taken as it is whenever there is a delegate. Without one,
    // half of the main form's width is used, and failing that half of this view's window: 1200
    // pixels give 600.
    qint32 width = 0;
    if (m_delegate) {
        width = m_delegate->sheets_view_editor_width();
    } else if (IkqNaviShell *shell = navi_mgr().shell(); shell && shell->main_form()) {
        width = shell->main_form()->width() / 2;
    } else {
        width = window()->width() / 2;
    }
    // The window starts from what the main window's editor shows now (its
    // text and caret), and the keys typed from now on are meant for it.
    may_change_sheet();
    type_ahead().hold_for_window(window());
    // Ranges and texts belong to one sheet, so they are used only when exactly one guid is given;
    // with more sheets they are dropped.
    if (guids.size() == 1 && !ranges.isEmpty())
        navi_mgr().open_sheet_in_window_at(guids.first(), ranges, texts, width);
    else
        navi_mgr().open_sheets_in_window(guids, width);
}
