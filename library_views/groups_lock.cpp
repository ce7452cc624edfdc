// The folder lock in the folder tree: locking (the lock flag lives on the
// server), opening a locked folder with the folder password, removing a
// lock, and the path for a forgotten password.

#include "core/account_calls.h"
#include "core/api_scheduler.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/packed_text.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/groups.h"
#include "library_views/groups_dialogs.h"
#include "library_views/groups_view.h"

#include <QtGui/QGuiApplication>

namespace {

// Key of a flag in the local database: forgot_folder_password() sets it, and
// verify_folder_password() clears it once the user record has been fetched again.
inline const QString kForgetFolderPassword = QStringLiteral("forget_folder_password");

QString gl_text(const char *key)
{
    return lang_res().get(QLatin1String(key));
}

// Takes language keys, not ready text. With a single button there is no choice to report, so the
// box's result is dropped.
void gl_box(const char *text_key, const char *caption_key, TkqMsgDlgType type, QWidget *parent,
            const char *button_key = "btn_ok")
{
    groups_view_box(gl_text(text_key), gl_text(caption_key), type, MB_OK, {gl_text(button_key)}, 0, parent);
}

// The account calls block the main thread; the pointer says so meanwhile.
class GlWaitCursor
{
public:
    GlWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~GlWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the pointer a second time for one override, so copying is ruled out.
    GlWaitCursor(const GlWaitCursor &) = delete;
    GlWaitCursor &operator=(const GlWaitCursor &) = delete;
};

// One record per folder with the lock flag to set.
TkqDictArray gl_lock_records(const TkqStringArray &keys, bool locked)
{
    // All records of one call carry the same groups version, read once before the loop.
    const QString usn = QString::number(db().get_groups_version());
    TkqDictArray records;
    for (const QString &key : keys) {
        records.append(std::make_shared<TkqDict>(TkqDict{{QStringLiteral("local_id"), key},
                                                         {QStringLiteral("usn"), usn},
                                                         {QStringLiteral("is_locked"), locked ? "1" : "0"}}));
    }
    return records;
}

// Sends the records; on success the server's folder records are taken in.
bool gl_send_lock_records(const TkqDictArray &records)
{
    TkqDictArray server_records;
    bool need_sync = false;
    bool ok = false;
    {
        // The inner block ends the wait pointer before set_groups() or a caller's message box
        // runs.
        GlWaitCursor wait;
        ok = account_calls().batch_update_directory(records, server_records, need_sync);
    }
    if (ok) {
        groups().set_groups(server_records);
        return true;
    }
    // A refused call can ask for a sync as well; the caller still gets false and reports the
    // failure.
    if (need_sync)
        api_scheduler().set_need_sync_groups_and_sheets();
    return false;
}

} // namespace

bool TkqGroupsView::can_lock(bool from_menu)
{
    const TkqStringArray targets = selected_groups(from_menu);
    if (targets.isEmpty())
        return false;
    // One open folder among the targets is enough, but a tag or a special group anywhere among
    // them rules the lock out: a folder picked together with the trash gives false.
    bool openable_folder = false;
    for (const QString &key : targets) {
        if (key.startsWith(kGroupTagPrefix) || key == kGroupTagsRoot)
            return false;
        if (groups().get_group_by_guid(key) && groups().group_unlocked(key))
            openable_folder = true;
    }
    const TkqGroupsCheck c = groups().check_groups(targets);
    return openable_folder && !c.has_search && !c.has_all && !c.has_tavlo && !c.has_fav && !c.has_inbox &&
           !c.has_guide && !c.has_trash && !c.has_trashed && !c.has_ext;
}

void TkqGroupsView::lock(bool from_menu)
{
    const TkqStringArray targets = selected_groups(from_menu);
    if (std::none_of(targets.cbegin(), targets.cend(), [](const QString &k) { return groups().group_unlocked(k); }))
        return;
    if (!user_mgr().lock_password_md5().isEmpty()) {
        lock_groups(targets);
        return;
    }
    // The dialog's yes alone is not enough: locking needs a password hash on the user record, so
    // the hash is read again after the dialog.
    if (!groups_view_dialogs().set_lock_password(form()) || user_mgr().lock_password_md5().isEmpty())
        return;
    lock_groups(targets);
    gl_box("set_lock_password_succ", "main_menu_lock_folder", TkqMsgDlgType::Information, form());
}

void TkqGroupsView::lock_groups(const TkqStringArray &keys)
{
    // "opened" takes the folders whose lock flag is already set, "unlocked" those without it. With
    // A flagged and B not, A is closed again locally and only B goes to the server. Keys without a
    // node are dropped.
    TkqStringArray opened;
    TkqStringArray unlocked;
    for (const QString &key : keys) {
        TkqGroup *node = groups().get_group_by_guid(key);
        if (!node)
            continue;
        (node->locked() ? opened : unlocked).append(key);
    }
    if (!opened.isEmpty()) {
        for (const QString &key : opened)
            groups().lock_group(key);
        groups().reload_groups(true);
    }
    if (unlocked.isEmpty())
        return;
    // No flag is set here by hand: on success gl_send_lock_records() has already given the
    // server's records to the groups model.
    if (!gl_send_lock_records(gl_lock_records(unlocked, true)))
        gl_box("lock_failed", "menu_lock_folder", TkqMsgDlgType::Warning, form());
}

void TkqGroupsView::unlock(bool from_menu)
{
    const TkqStringArray targets = selected_groups(from_menu);
    if (std::none_of(targets.cbegin(), targets.cend(), [](const QString &k) { return groups().group_real_locked(k); }))
        return;
    // Asked once for all targets, since the hash belongs to the user and not to a folder. No lock
    // record is sent here, in contrast to remove_lock().
    if (!verify_folder_password())
        return;
    for (const QString &key : targets) {
        if (groups().group_real_locked(key))
            groups().unlock_group(key);
    }
    groups().reload_groups(true);
}

void TkqGroupsView::unlock_group(PTkqGroupsViewGroup target)
{
    // The tests run from left to right, so the password is asked only for a row that is really
    // closed.
    if (!target || !target->real_locked() || !verify_folder_password())
        return;
    if (groups().group_real_locked(target->guid))
        groups().unlock_group(target->guid);
    groups().reload_groups(true);
}

// True means the caller may go on: at once when no listed folder is closed, an empty list
// included, otherwise only after the right password. Unlike unlock(), it does not reload the tree.
bool TkqGroupsView::unlock_groups_for_open_sheet(const TkqStringArray &group_guids)
{
    if (std::none_of(group_guids.cbegin(), group_guids.cend(), [](const QString &k) {
            return groups().group_real_locked(k);
        }))
        return true;
    if (!verify_folder_password())
        return false;
    for (const QString &key : group_guids) {
        if (groups().group_real_locked(key))
            groups().unlock_group(key);
    }
    return true;
}

void TkqGroupsView::remove_lock(bool from_menu)
{
    // Filtered first, so a selection without a removable lock ends here with neither a server call
    // nor a box.
    TkqStringArray targets;
    for (const QString &key : selected_groups(from_menu)) {
        if (groups().group_can_remove_lock(key))
            targets.append(key);
    }
    if (targets.isEmpty())
        return;
    if (gl_send_lock_records(gl_lock_records(targets, false)))
        gl_box("removelock_succ", "menu_removelock_folder", TkqMsgDlgType::Information, form());
    else
        gl_box("removelock_failed", "menu_removelock_folder", TkqMsgDlgType::Warning, form());
}

bool TkqGroupsView::verify_folder_password()
{
    // A copy of the shared flag that done_view() sets to false. The dialog's callback holds it too
    // and tests it before it touches the view, which may be gone by then.
    std::shared_ptr<bool> alive = m_alive;
    QString typed;
    const bool given = groups_view_dialogs().input_text(
        gl_text("open_locked_folder"),
        gl_text("password"),
        typed,
        true,
        [this, alive](QObject *) {
            if (*alive)
                forgot_folder_password();
        },
        form());
    // Cancelling or an empty entry counts as a plain no, without an error box.
    if (!given || typed.isEmpty())
        return false;
    const QString typed_md5 = md5_hex(typed);
    typed.fill(QLatin1Char(' '));
    if (db().load_info_bool(kForgetFolderPassword, false) || user_mgr().lock_password_md5().isEmpty()) {
        // The password may have been reset on the web: the user record
        // brings the current hash (and stores the AI presets with it).
        bool fetched = false;
        {
            GlWaitCursor wait;
            QString ai_presets;
            fetched = account_calls().refresh_user_record(ai_presets);
        }
        if (!fetched) {
            gl_box("cannot_verify_password", "open_locked_folder", TkqMsgDlgType::Error, form());
            return false;
        }
        // Cleared only after a successful fetch, so a failed connection leaves the flag set and
        // the next try fetches again.
        db().save_info(kForgetFolderPassword, false);
    }
    // Read after the refresh above, which may have replaced the hash; a value taken earlier would
    // be the old one.
    const QString stored = user_mgr().lock_password_md5();
    // Without a stored hash nothing matches, so a missing password never opens a folder.
    if (!stored.isEmpty() && typed_md5 == stored)
        return true;
    gl_box("invalid_password", "open_locked_folder", TkqMsgDlgType::Error, form());
    return false;
}

void TkqGroupsView::forgot_folder_password()
{
    if (groups_view_box(gl_text("reset_folder_password"),
                        gl_text("reset_password"),
                        TkqMsgDlgType::Information,
                        MB_OK,
                        {gl_text("login_now")},
                        0,
                        form()) != MR_OK)
        return;
    // Set before the browser opens, so the next password entry compares with a freshly fetched
    // hash and not with the one kept from before the reset.
    db().save_info(kForgetFolderPassword, true);
    // Only https leaves the program (the opener refuses anything else).
    open_url(web_origin() + QStringLiteral("/reset-folder-password"));
}
