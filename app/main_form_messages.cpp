/*
 * Brings what reaches the main window from outside to the right place: messages of the hub, direct
 * window messages and text sent by other starts of the program. attach_messages opens the channel
 * and registers a hidden receiver, which unwraps events and calls hub_message or window_message;
 * detach_messages undoes this. Most branches forward to the main panel and do nothing while there
 * is none, as on the login page. Work that may open a box or must outlive the sender's payload is
 * queued on the main thread and checks there that the window still exists. sign_out takes the
 * session down in a fixed order.
 */
#include "app/main_form.h"

#include <QtGui/QAction>

#include "app/update_dialogs.h"
#include "core/api_scheduler.h"
#include "core/date_time.h"
#include "core/delay.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/open_file_list.h"
#include "core/options.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "core/window_message.h"
#include "export/publishing_accounts.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "platform/ipc.h"
#include "sync/api_caller.h"
#include "sync/views/login_panel.h"
#include "ui/images.h"
#include "ui/panels.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <cmath>

namespace {

// The channel's name the launcher and second starts send to.
const QString kMainFormIpcName = QStringLiteral("NIVRAPROWINIPC");

// Kept inside a function so that it exists from its first use on, whatever the order in which
// static objects are built.
std::function<void(const QString &)> &mfm_sign_out_hook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Reports a step's name just before sign_out takes that step; with no hook set it does nothing.
void mfm_step(const char *name)
{
    if (mfm_sign_out_hook())
        mfm_sign_out_hook()(QString::fromLatin1(name));
}

QString mfm_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// A payload number; the default when missing or not a number.
int mfm_number(const TkqDict *payload, const char *key, int fallback)
{
    // Blanks around the number are accepted and other text is not: " 12 " gives 12, while "12abc"
    // or an empty value gives the fallback.
    if (!payload)
        return fallback;
    const auto it = payload->constFind(QString::fromLatin1(key));
    if (it == payload->constEnd())
        return fallback;
    bool ok = false;
    const int value = it->trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString mfm_value(const TkqDict *payload, const char *key)
{
    // A null payload, a missing key and an empty value all give an empty string; callers that must
    // tell them apart use mfm_present.
    return payload ? payload->value(QString::fromLatin1(key)) : QString();
}

// The key or guid an attachment or sheet message names; none skips the call.
bool mfm_present(const TkqDict *payload, const char *key, QString &value)
{
    if (!payload)
        return false;
    const auto it = payload->constFind(QString::fromLatin1(key));
    if (it == payload->constEnd())
        return false;
    // A key that is there with an empty value still counts as present. On failure the caller's
    // string is left as it was.
    value = *it;
    return true;
}

// The time the space-full and upload-limit notices are throttled on, as a
// date shared with the editor windows: the wall clock when first asked,
// moved on by the program's tick clock (which tests step).
TDateTime mfm_now()
{
    // Both starting points are fixed on the first call, so later changes to the system clock do
    // not shift the throttle. With a wall start of 1000000 and a tick start of 500, a tick count
    // of 5500 gives 1005000.
    static const qint64 wall_at_start = QDateTime::currentMSecsSinceEpoch();
    static const qint64 tick_at_start = qint64(tick_count());
    const qint64 ms = wall_at_start + (qint64(tick_count()) - tick_at_start);
    // TDateTime counts days, and a day has 86400000 milliseconds; 25569 is its value for 1 January
    // 1970, where the wall clock's milliseconds start.
    return 25569.0 + double(ms) / 86400000.0;
}

// More than four whole seconds since last (then last := now).
bool mfm_throttle_passed(TDateTime last, TDateTime now)
{
    // Days held in a double are not exact to the millisecond, so the difference is rounded before
    // the whole seconds are cut off. 4999 ms gives 4 and is held back, 5000 ms gives 5 and passes.
    // A last time of 0 means not shown yet.
    const qint64 elapsed_ms = qint64(std::llround((now - last) * 86400000.0));
    return last == 0 || elapsed_ms / 1000 > 4;
}

// Every name is an absolute path of an existing file; none at all fails.
bool mfm_all_files_exist(const QStringList &names)
{
    if (names.isEmpty())
        return false;
    // One bad name rejects the whole list. Relative names are refused since they would be resolved
    // against this process's directory, not the sender's; directories fail isFile.
    for (const QString &name : names) {
        const QFileInfo info(name);
        if (!info.isAbsolute() || !info.isFile())
            return false;
    }
    return true;
}

// The hidden receiver of the hub's messages, and of the direct window
// messages (posted to it by the update check, or to the window itself).
class TkqMainFormMsgWnd final : public QObject
{
public:
    explicit TkqMainFormMsgWnd(TMainForm *form) : m_form(form) {}

    bool event(QEvent *event) override
    {
        // Whatever handle does not take goes on to QObject, which needs its own events such as
        // deferred deletes.
        if (handle(event))
            return true;
        return QObject::event(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Window messages sent to the form itself are caught here before the form sees them.
        // Returning false for an unknown one lets it travel on to the form.
        if (watched == m_form && event->type() == TkqWindowMessageEvent::event_type())
            return handle(event);
        return QObject::eventFilter(watched, event);
    }

private:
    bool handle(QEvent *event)
    {
        // The pointer turns null when the window is destroyed, so an event arriving late is simply
        // not handled.
        if (!m_form)
            return false;
        if (event->type() == TkqMessageEvent::event_type()) {
            auto *message = static_cast<TkqMessageEvent *>(event);
            // The payload is passed as the event's own pointer and is good only during this call;
            // queued actions have to copy what they need.
            m_form->hub_message(message->msg(), message->wparam(), message->lparam(), message->userinfo());
            return true;
        }
        if (event->type() == TkqWindowMessageEvent::event_type()) {
            auto *message = static_cast<TkqWindowMessageEvent *>(event);
            // Stays 0 for messages that only trigger something; the two queries fill it in. It is
            // written back into the event, where the sender can read it.
            qintptr result = 0;
            if (!m_form->window_message(message->msg(), message->wparam(), message->lparam(), result))
                return false;
            message->set_result(result);
            return true;
        }
        return false;
    }

    QPointer<TMainForm> m_form;
};

} // namespace

void TMainForm::set_sign_out_step_hook(std::function<void(const QString &step)> hook)
{
    // An empty function switches the reporting off again.
    mfm_sign_out_hook() = std::move(hook);
}

void TMainForm::attach_messages()
{
    // Channel and receiver are tested separately, so a repeated call creates only what is still
    // lacking.
    if (!m_ipc) {
        try {
            auto ipc = std::make_unique<TkqIPC>();
            ipc->SetIPCName(kMainFormIpcName);
            QPointer<TMainForm> self(this);
            ipc->SetOnTextMsgRecieved([self](QObject *sender, const QString &text) {
                if (self)
                    self->ipc_text_received(sender, text);
            });
            // Stored last: if opening the channel throws, the half-made object is freed, m_ipc
            // stays null and a later call tries again.
            m_ipc = std::move(ipc);
        } catch (const EkqIPCError &) {
            // Without a socket the program still runs; second starts then
            // cannot hand over to it.
        }
    }
    if (!m_msg_wnd) {
        auto msg_wnd = std::make_unique<TkqMainFormMsgWnd>(this);
        // The receiver gets its events by two routes: as a filter on the window for direct
        // messages and as an observer for the hub's.
        installEventFilter(msg_wnd.get());
        messages().add_observer(msg_wnd.get());
        m_msg_wnd = std::move(msg_wnd);
    }
}

void TMainForm::detach_messages()
{
    if (m_msg_wnd) {
        // Both registrations go before the receiver is destroyed, so that neither the window nor
        // the hub is left with a pointer to it.
        removeEventFilter(m_msg_wnd.get());
        messages().remove_observer(m_msg_wnd.get());
        m_msg_wnd.reset();
    }
    // Last, so that no text reaches a window on its way out.
    m_ipc.reset();
}

bool TMainForm::window_message(int msg, qint32 wparam, qint32 lparam, qintptr &result)
{
    // Returns true for a message it knows, and result is changed only by the two queries. False
    // leaves the event to its normal handling.
    switch (msg) {
    case MSG_TOGGLE_FULLSCREEN:
        toggle_full_screen();
        return true;
    case MSG_GET_FULLSCREEN:
        result = query_full_screen();
        return true;
    case MSG_OPEN_PENDING_FILES:
        open_files_message();
        return true;
    case MSG_GET_EDITOR_RIGHT:
        result = query_editor_right();
        return true;
    // The update check's outcomes may come by either route; both end in the same branches of
    // hub_message, here without a payload.
    case MSG_UPDATE_AVAILABLE:
    case MSG_UPDATE_NONE:
    case MSG_UPDATE_CHECK_FAILED:
    case MSG_UPDATE_CHECK_DONE:
        hub_message(msg, wparam, lparam, nullptr);
        return true;
    default:
        return false;
    }
}

void TMainForm::toggle_full_screen()
{
    if (m_fullscreen)
        leave_full_screen();
    else
        enter_full_screen();
}

void TMainForm::open_files_message()
{
    if (!m_main_panel)
        return; // The list waits for the main panel.
    // Copied and cleared before the panel is called, so a second message arriving while the files
    // open does not open them again.
    const QString files = m_open_files;
    m_open_files.clear();
    m_main_panel->check_for_openfiles(files);
}

int TMainForm::query_editor_right() const
{
    // Without a main panel there is no editor, and the answer is 0.
    return m_main_panel ? m_main_panel->get_editor_right() : 0;
}

void TMainForm::hub_message(int msg, qint32 wparam, qint32 lparam, const TkqDict *payload)
{
    Q_UNUSED(lparam);
    // The panel as it is on arrival, null while there is none. Queued actions read m_main_panel
    // again instead, because the panel may have been replaced by the time they run.
    IkqMainPanel *panel = m_main_panel;
    QPointer<TMainForm> self(this);
    // A dialog must not hold up a worker that sent its message and waits.
    const auto later = [self](std::function<void(TMainForm &)> action) {
        // The window is checked when the action runs, not when it is queued, as it may be closed
        // in between.
        TkqThread::dispatch_to_main_thread([self, action = std::move(action)] {
            if (self)
                action(*self);
        });
    };
    QString key;

    switch (msg) {
    case MSG_TOKEN_REJECTED:
        // A burst of rejections signs out once, until the next sign-in.
        if (m_got_invalid_token_msg)
            return;
        // Set before the sign-out is queued: further rejections arriving while it waits return
        // above. MSG_SIGNED_IN clears it.
        m_got_invalid_token_msg = true;
        later([](TMainForm &form) {
            // Closing may have begun after the message came, so this is asked at the last moment.
            if (!form.m_closing)
                form.sign_out(false);
        });
        return;
    case MSG_ACCOUNT_DELETED:
        // Passes true, so the local library is erased together with the session.
        if (!m_closing)
            sign_out(true);
        return;
    case MSG_USER_INFO_CHANGED:
        if (panel)
            panel->username_changed();
        return;
    case MSG_SIGNED_IN:
        // Opens the way for the next rejected token to sign out again.
        m_got_invalid_token_msg = false;
        option().reset_theme_mode();
        api_scheduler().init_check_attachment_deletion();
        // The sync requests are marked before the main panel is shown, so a fresh sign-in fetches
        // the name, settings, groups, sheets and tags.
        api_scheduler().set_need_sync_username();
        api_scheduler().set_need_sync_settings();
        api_scheduler().set_need_sync_groups_and_sheets();
        api_scheduler().set_need_sync_tags();
        tags().reload(true, false);
        show_main_panel();
        return;
    case MSG_OPTION_READING_SPEED:
    case MSG_SHEET_SAVED:
        if (panel)
            panel->update_statistics();
        return;
    case MSG_OPTION_SHOW_INTRODUCTION:
        groups().reload_groups(true);
        return;
    case MSG_OPTION_FONT_NAME:
    case MSG_OPTION_FONT_SIZE:
    case MSG_OPTION_FONT_SIZE_HEADING1:
    case MSG_OPTION_FONT_SIZE_HEADING2:
    case MSG_OPTION_FONT_SIZE_HEADING3:
    case MSG_OPTION_FONT_SIZE_TABLE:
    case MSG_OPTION_LINE_HEIGHT:
    case MSG_OPTION_PARA_SPACING:
    case MSG_OPTION_LINE_WIDTH:
        if (panel)
            panel->option_font_changed();
        return;
    case MSG_OPTION_SHOW_MINDMAPBTN:
        if (panel)
            panel->show_mindmapbtn();
        return;
    case MSG_OPTION_SHOW_TABLEBTN:
        if (panel)
            panel->show_tablebtn();
        return;
    case MSG_OPTION_TYPEWRITER_MODE:
        if (QAction *item = menu_item(QStringLiteral("menu_typewriter_mode")))
            item->setChecked(option().typewriter_mode());
        if (panel)
            panel->update_typewriter_mode();
        return;
    case MSG_GROUPS_CHANGED: {
        // A wparam of 1 asks for the groups alone; other values reload the sheets as well.
        const bool with_sheets = wparam != 1;
        // The pending sheet is tried first, even before the groups are loaded. When it was opened,
        // the reload is skipped. The member is read here rather than the local pointer, since
        // opening a sheet comes in between.
        if (!open_pending_sheet() && m_groups_inited && m_main_panel)
            m_main_panel->reload_groups(with_sheets);
        return;
    }
    case MSG_THEME_CHANGED:
        // Images come first, so that the panels told of the new theme below find the new pictures.
        images().reload_for_theme();
        if (panel)
            panel->as_panel()->theme_changed();
        if (m_login_panel)
            m_login_panel->theme_changed();
        theme_menu_changed();
        return;
    case MSG_THEME_APPLIED:
        theme_menu_changed();
        return;
    case MSG_SHEET_CHANGED:
        // The number defaults to 1: a message that says nothing about the editor refreshes the
        // sheet, and only an explicit 0 skips it.
        if (panel && mfm_present(payload, "guid", key) && mfm_number(payload, "refresh_editor", 1) != 0)
            panel->refresh_sheet(key, false, false);
        return;
    case MSG_SHEET_REFRESH:
        if (panel && mfm_present(payload, "guid", key))
            panel->refresh_sheet(key, false, true);
        return;
    case MSG_SHEET_REFRESH_LIBRARY:
        if (panel && mfm_present(payload, "guid", key))
            panel->refresh_sheet(key, true, true);
        return;
    case MSG_SHEETS_RELOAD:
        if (panel)
            panel->reload_sheets(mfm_value(payload, "select"),
                                 mfm_number(payload, "for_search", 0) != 0,
                                 mfm_number(payload, "focus_editor", 0) != 0,
                                 mfm_number(payload, "keep_pos", 0) != 0,
                                 mfm_number(payload, "animation", 0) != 0,
                                 mfm_number(payload, "keep_focus", 0) != 0);
        return;
    case MSG_SHEETS_RESORT:
        if (panel && user_mgr().signed_in())
            panel->resort_sheets(mfm_number(payload, "visible_sel", 0) != 0);
        return;
    case MSG_SELECTED_SHEETS_CHANGED:
        if (panel && user_mgr().signed_in()) {
            api_scheduler().set_need_sync_single_sheet();
            panel->selected_sheets();
        }
        return;
    case MSG_DOWNLOAD_STARTED:
        if (panel)
            panel->downloading_start();
        return;
    case MSG_DOWNLOAD_ENDED:
        if (panel)
            panel->downloading_end();
        return;
    case MSG_UPDATE_AVAILABLE:
        // Run from the delay queue, so the sender does not wait for the box. A nonzero wparam
        // shows the offer almost at once, with 10 instead of 1500.
        delay().run(
            [self] {
                if (!self)
                    return;
                ++self->m_alert_order;
                show_update_offer(self);
            },
            wparam != 0 ? 10 : 1500);
        return;
    case MSG_UPDATE_NONE:
        later([](TMainForm &form) { show_up_to_date(&form); });
        return;
    case MSG_UPDATE_CHECK_FAILED:
        later([](TMainForm &form) {
            TkqMsgBoxRequest request;
            request.prompt = mfm_text("check_update_err");
            // The box takes the menu entry's own text as its caption, so both stay the same in
            // every language.
            request.caption = mfm_text("menu_check_for_updates");
            request.type = TkqMsgDlgType::Error;
            request.parent = &form;
            request.buttons = MB_OK;
            request.button_captions = QStringList{mfm_text("btn_ok")};
            bool checked = false;
            msg_box_ex(request, checked);
        });
        return;
    case MSG_LANGUAGE_CHANGED:
        if (panel) {
            translate_menus();
            panel->lang_changed();
        }
        return;
    case MSG_CHECK_SERVER_MESSAGE:
        later([](TMainForm &form) { form.check_msg(); });
        return;
    case MSG_SYNC_FAILED:
        if (panel)
            panel->sync_err();
        return;
    case MSG_SYNC_OK:
        if (panel)
            panel->sync_ok();
        return;
    case MSG_SPACE_FULL:
    case MSG_UPLOAD_LIMITED: {
        if (!panel)
            return;
        const bool limited = msg == MSG_UPLOAD_LIMITED;
        TkqNaviMgr &navi = navi_mgr();
        // Each of the two notices has its own last time, so showing one does not hold back the
        // other.
        const TDateTime now = mfm_now();
        if (!mfm_throttle_passed(limited ? navi.last_shown_upload_limited() : navi.last_shown_space_full(), now))
            return;
        // The time is stored before the bar is shown and only for a notice that passed, so
        // suppressed repeats do not lengthen the wait.
        if (limited)
            navi.set_last_shown_upload_limited(now);
        else
            navi.set_last_shown_space_full(now);
        panel->notification_bar(
            mfm_text(limited ? "upload_limited" : "space_full"), QStringLiteral("error"), QString(), QString(), 5000);
        return;
    }
    case MSG_ATTACHMENT_READY:
        if (panel && mfm_present(payload, "key", key))
            panel->attachment_ready(key);
        return;
    case MSG_ATTACHMENT_MISSING:
        if (panel && mfm_present(payload, "key", key))
            panel->attachment_not_exists(key);
        return;
    case MSG_ATTACHMENT_UPLOADING:
        if (panel && mfm_present(payload, "key", key))
            panel->attachment_uploading(key, mfm_number(payload, "progress", 0));
        return;
    case MSG_ATTACHMENT_UPLOADED:
        if (panel && mfm_present(payload, "key", key))
            panel->attachment_uploaded(key);
        return;
    case MSG_EXTERNAL_SHEET_SAVE_FAILED:
        if (panel)
            panel->failed_saving_external_sheet();
        return;
    case MSG_EXTERNAL_SHEET_KEPT_BESIDE:
        if (panel && mfm_present(payload, "file", key))
            panel->external_sheet_kept_beside(key, mfm_value(payload, "copy"));
        return;
    case MSG_EXTERNAL_SHEET_MOVED_AWAY:
        if (panel && mfm_present(payload, "file", key))
            panel->external_sheet_moved_away(key, mfm_value(payload, "to"), !mfm_value(payload, "written").isEmpty());
        return;
    case MSG_SHEET_GUID_CHANGED:
        if (panel && mfm_present(payload, "old_guid", key))
            panel->sheet_guid_changed(key, mfm_value(payload, "new_guid"));
        return;
    case MSG_ATTACHMENT_UPLOAD_TEMP_FAILED:
        if (panel && mfm_present(payload, "key", key))
            panel->attachment_upload_temp_failed(key);
        return;
    case MSG_IMAGE_TOO_BIG:
        if (panel)
            panel->notification_bar(
                mfm_text("image_too_big").replace(QStringLiteral("%s"), format_size(20LL * 1024 * 1024, 0)),
                QStringLiteral("error"),
                QString(),
                QString(),
                5000);
        return;
    case MSG_UPLOAD_STARTED:
        if (panel)
            panel->uploading_start();
        return;
    case MSG_UPLOAD_ENDED:
        if (panel)
            panel->uploading_end();
        return;
    case MSG_SHEET_TOO_BIG:
        // The panel asks in a box: the sending worker must not wait for it.
        if (panel && mfm_present(payload, "guid", key))
            later([key](TMainForm &form) {
                if (form.m_main_panel)
                    form.m_main_panel->sheet_toobig(key);
            });
        return;
    case MSG_SHEETS_KEPT_FROM_ERASE: {
        if (!panel)
            return;
        // A sheet whose folder is erased too cannot go back there: each
        // sheet is named with where it really is.
        QStringList notices;
        // The first pair names sheets put back in place, the second those that went to the inbox.
        // Each list that is not empty gives one sentence, and both share a single bar.
        for (const auto &[titles_key, text_key] : {std::pair{"titles", "sheets_kept_from_erase"},
                                                   std::pair{"inbox_titles", "sheets_kept_from_erase_inbox"}}) {
            // Titles come one to a line: "A" and "B" on two lines are shown as “A”, “B”, each in
            // its own quotes.
            const QString titles = mfm_value(payload, titles_key);
            if (!titles.isEmpty())
                notices.append(mfm_text(text_key).replace(
                    QStringLiteral("%s"),
                    QStringLiteral("\u201C") + titles.split(u'\n').join(QStringLiteral("\u201D, \u201C")) +
                        QStringLiteral("\u201D")));
        }
        if (!notices.isEmpty())
            panel->notification_bar(
                notices.join(QLatin1Char(' ')), QStringLiteral("warn"), QString(), QString(), 15000);
        return;
    }
    case MSG_OPEN_SHEET_TAKEN:
        if (panel)
            panel->notification_bar(mfm_value(payload, "text"), QStringLiteral("warn"), QString(), QString(), 15000);
        return;
    case MSG_UPDATE_CHECK_DONE:
        // Counted at once, while the alerts themselves wait for the event loop, so the worker that
        // reports is not held up by a box.
        ++m_alert_order;
        later([](TMainForm &form) { form.check_startup_alerts(); });
        return;
    case MSG_WHATS_NEW_ACCEPTED:
        later([](TMainForm &form) { option().show_settings_form(2, &form, QString()); });
        return;
    case MSG_AI_NOT_FOUND:
        if (panel)
            panel->ai_not_exists(mfm_value(payload, "key"));
        return;
    case MSG_AI_RESULT: {
        if (!panel)
            return;
        // Copied now: the sender's payload is gone when the call runs.
        const QString ai_key = mfm_value(payload, "key");
        const QString cur_msg = mfm_value(payload, "cur_msg");
        const QString ai_messages = mfm_value(payload, "messages");
        const QString ai_type = mfm_value(payload, "ai_type");
        later([ai_key, cur_msg, ai_messages, ai_type](TMainForm &form) {
            // The panel is looked up anew: a sign-out between the message and this call may have
            // removed it.
            if (form.m_main_panel)
                form.m_main_panel->ai_got_result(ai_key, ai_type, cur_msg, ai_messages);
        });
        return;
    }
    case MSG_AI_ERROR:
        if (panel)
            panel->ai_err(mfm_value(payload, "key"));
        return;
    case MSG_AI_RATE_LIMITED:
        if (panel)
            panel->ai_rate_limit(mfm_value(payload, "key"));
        return;
    case MSG_AI_PRESETS_CHANGED:
        if (panel)
            panel->update_ai_presets();
        return;
    case MSG_EXTERNAL_FOLDERS_CHANGED:
        // Before the first load there is no folder tree to refresh; MSG_EXTERNAL_FOLDERS_LOADED
        // brings the full reload.
        if (panel && m_groups_inited)
            panel->reload_external_folders();
        return;
    case MSG_EXTERNAL_FOLDERS_LOADED:
        // Posted once per run: when it comes while no main panel is there (a
        // rejected sign-in signed out first), it must still be remembered,
        // or the next main panel's folder tree would never load and the
        // window would keep its start-up logo.
        m_groups_inited = true;
        if (panel)
            panel->reload_groups(true);
        return;
    case MSG_SHEETS_LOADING_STARTED:
        if (panel)
            panel->start_loading_sheets();
        return;
    case MSG_SHEETS_LOADING_ENDED:
        if (panel)
            panel->end_loading_sheets();
        return;
    case MSG_TAGS_RELOADED:
        // A wparam of 1 asks for the light path, which refreshes tags in place; other values
        // rebuild the groups.
        if (wparam != 1) {
            groups().reload_groups(true);
        } else {
            groups().refresh_tags();
            if (m_main_panel)
                m_main_panel->refresh_sheet_tags(false);
        }
        return;
    case MSG_SHEET_TAGS_CHANGED:
        // When the shown groups depend on tags, a changed tag can alter which sheets belong in the
        // list, so the list is reloaded. Otherwise redrawing the tags is enough.
        if (sheets().cur_groups_tag_related())
            sheets().reload_sheets_with_select(QString());
        else if (panel)
            panel->refresh_sheet_tags(true);
        return;
    case MSG_OPTION_SHOW_TAGS:
        if (panel)
            panel->refresh_sheet_tags(true);
        return;
    case MSG_OPTION_SHOW_CREATION_DATE:
        if (panel)
            panel->refresh_sheet_tags(false);
        return;
    // Hub messages go to all observers, and those meant for others are passed over here.
    default:
        return;
    }
}

void TMainForm::sign_out(bool erase)
{
    // The steps below run no nested loop of their own, but a panel they
    // call might; a second sign-out must not start inside the first.
    if (m_signing_out)
        return;
    // Cleared on the last line. A new early return in between would leave it set, and every later
    // sign-out would be refused.
    m_signing_out = true;

    mfm_step("leave_full_screen");
    // Our own full screen has its own way back; a merely maximised window is restored by Qt. The
    // login page thus starts in a normal window.
    if (m_fullscreen)
        leave_full_screen();
    else if (isMaximized())
        showNormal();

    mfm_step("logout");
    // Copied before user_mgr() signs out below, and captured by value since the request runs on
    // another thread while this method goes on.
    const QString token = user_mgr().token();
    if (!token.isEmpty())
        TkqThread::execute_in_thread([token] { api_caller().logout(token); });

    mfm_step("delay_disable");
    // Delayed work is blocked first and then what is waiting is dropped, so nothing scheduled for
    // the old session runs while its data is being cleared. It has to be paired with end_disable
    // further down.
    delay().begin_disable();
    delay().cancel();

    mfm_step("user_sign_out");
    user_mgr().sign_out();

    // Only a deleted account loses its local library; an ordinary sign-out keeps the database.
    if (erase) {
        mfm_step("db_clear");
        db().clear();
    }

    mfm_step("clear_settings");
    // The panel lets go of its groups and sheets before the models behind them are cleared further
    // down.
    if (m_main_panel)
        m_main_panel->clear_groups_and_sheets();
    option().reset_for_logout();

    mfm_step("show_login_panel");
    show_login_panel(erase);

    mfm_step("reload_images");
    // Comes after the options were reset, so the pictures and the theme menu match the theme now
    // in force.
    images().reload_for_theme();
    theme_menu_changed();

    mfm_step("clear_models");
    // The models are emptied once the login page is up, when the main panel no longer shows their
    // contents.
    sheets().clear();
    groups().clear();
    tags().clear();
    external_folders().clear();
    // The same account signing in again finds its pictures, also those
    // still waiting for upload; a deleted account leaves none behind.
    if (erase)
        attachments().clear();
    else
        attachments().clear_in_memory();

    mfm_step("scheduler_reset");
    // The full-space and upload-limit marks are reset along with the scheduler, so one account's
    // limits do not carry over to the next.
    api_scheduler().reset();
    api_scheduler().reset_space_full();
    api_scheduler().reset_upload_limited();

    mfm_step("publishing_reload");
    get_publishing_accounts().reload();

    mfm_step("delay_enable");
    // Delayed work is allowed again only now, with models, attachments and scheduler all reset.
    delay().end_disable();

    m_signing_out = false;
}

void TMainForm::ipc_text_received(QObject *sender, const QString &msg_buf)
{
    Q_UNUSED(sender);
    QPointer<TMainForm> self(this);
    // Each action runs after the handler has returned, so the sender's
    // send is answered at once.
    const auto later = [self](std::function<void(TMainForm &)> action) {
        // Queued with a guarded pointer: the window may be closed between the text's arrival and
        // the action.
        TkqThread::dispatch_to_main_thread([self, action = std::move(action)] {
            if (self)
                action(*self);
        });
    };
    const QString text = msg_buf;

    if (text == QLatin1String("quit")) {
        // A second "quit" while the close question is open finds the
        // window closing already and is ignored.
        later([](TMainForm &form) {
            if (!form.m_closing)
                form.close();
        });
        return;
    }
    // Known but without an action here; the sender still gets its answer.
    if (text == QLatin1String("show"))
        return;
    const QString open_file_prefix = QStringLiteral("open-file:");
    if (text.startsWith(open_file_prefix)) {
        // The rest after the prefix is taken as it stands: "open-file:/home/a.md" leaves
        // "/home/a.md".
        const QString files = text.mid(open_file_prefix.size());
        later([files](TMainForm &form) {
            // Only a list of existing files is kept: a list kept otherwise
            // would be opened by the next show.
            if (!mfm_all_files_exist(split_open_file_names(files)))
                return;
            // Stored first and announced by a posted message. open_files_message takes the list,
            // or leaves it in place until there is a main panel.
            form.m_open_files = files;
            post_window_message(&form, MSG_OPEN_PENDING_FILES);
        });
        return;
    }
    const QString open_sheet_prefix = QStringLiteral("open-sheet:");
    if (text.startsWith(open_sheet_prefix)) {
        const QString guid = text.mid(open_sheet_prefix.size());
        later([guid](TMainForm &form) {
            // The window comes forward first, so the sheet opens in view of the user, who started
            // from outside the program.
            form.bring_to_front();
            form.set_open_sheet_guid(guid);
        });
        return;
    }
    // This longer prefix must be tested before the plain scheme below, which it also matches;
    // otherwise document links would be taken for sign-in answers.
    if (text.startsWith(QLatin1String("nivra://document/"), Qt::CaseInsensitive)) {
        later([text](TMainForm &form) {
            form.bring_to_front();
            form.open_document_link(text);
        });
        return;
    }
    if (text.startsWith(QLatin1String("nivra://"))) {
        // The sign-in page's gate decides whether this is a hand-back it
        // asked for; while somebody is signed in nothing is taken.
        later([text](TMainForm &form) {
            if (user_mgr().signed_in())
                return;
            // The cast gives null both when no login panel exists and when the panel is of another
            // type; the text is then dropped.
            if (auto *login = dynamic_cast<TkqLoginPanel *>(form.m_login_panel))
                login->take_hand_back(text);
        });
        return;
    }
}
