// The attachment checks beside the transfer job: the upload check after a
// history restore and the daily deletion check.

#include "sync/attachment_sync_jobs.h"

#include "core/threads.h"
#include "core/user_mgr.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/markdown_utils.h"
#include "library/navi_mgr.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"

#include <QtCore/QSet>

namespace {

// Compares the picture keys that sheet texts name with the keys the server lists, and settles
// differences both ways. A text given to set_need_check_attachments_upload has its keys queued,
// and a one-shot worker registers for upload those the server lacks. The daily check scans the
// stored contents, deletes server pictures found unreferenced in two checks, registers missing
// uploads, then hands its result to the main thread, which sets the clock for the next run. Both
// workers serve one sign-in: they ask guard between slow steps and check the session again under
// its lock before they write to the database.
constexpr int64_t kReconcileDeletionIntervalMs = 86400000;
// A failed check sets the clock back so that the next may come 5 minutes
// later.
constexpr int64_t kReconcileDeletionRetryMs = 86100000;
constexpr int64_t kReconcileFirstDeletionDelayHours = 168;
constexpr int kReconcileListingPauseMs = 1000;

QSet<QString> reconcile_server_keys(const TkqDictArray &records)
{
    QSet<QString> keys;
    for (const auto &record : records) {
        const QString key = record->value(QStringLiteral("url"));
        if (!key.isEmpty())
            keys.insert(key);
    }
    return keys;
}

// The caller keeps seen across calls, so a picture used in several sheets enters ordered once, at
// the place where it was first met.
void reconcile_add_images(const QString &text, TkqStringArray &ordered, QSet<QString> &seen)
{
    TkqStringArray keys;
    TkqMarkdownUtils::get_all_images(text, keys);
    for (const QString &key : keys) {
        if (!seen.contains(key)) {
            seen.insert(key);
            ordered.append(key);
        }
    }
}

} // namespace

void TkqAttachmentSyncJobs::set_need_check_attachments_upload(const QString &content)
{
    if (content.isEmpty() || m_scheduler.stopping())
        return;
    TkqStringArray keys;
    TkqMarkdownUtils::get_all_images(content, keys);
    // The keys are queued before the tests below, so they stay with the scheduler even when no
    // check is started here, and the next upload check takes them along.
    for (const QString &key : keys)
        m_scheduler.add_checking_attachments_upload_key(key);
    if (keys.isEmpty() || m_scheduler.job_running(TkqSyncJobKind::attachment_deletion_check))
        return;
    // The sign-in the check works for, read once: a sign-out ends it.
    const IkqUserMgr &user = user_mgr();
    if (!user.signed_in())
        return;
    const uint32_t session_id = m_scheduler.get_sync_session_id();
    const QString user_id = user.user_id();
    // Counted before the start is queued, so a check still waiting for the main thread is
    // included; the one-shot's second callback takes it off again.
    ++m_upload_checks;
    // From a worker the start is queued: the jobs may be gone by then.
    TkqThread::ensure_in_main_thread([this, life = std::weak_ptr<char>(m_life), session_id, user_id] {
        if (life.expired())
            return;
        m_scheduler.run_one_shot([this, session_id, user_id] { do_check_attachments_upload(session_id, user_id); },
                                 [this] { --m_upload_checks; });
    });
}

// Repeats the listing, with a second's pause, until it succeeds or the sign-in ends. The queued
// keys are taken only after a listing arrived, so keys added while it was retrying are handled
// too.
void TkqAttachmentSyncJobs::do_check_attachments_upload(uint32_t session_id, const QString &user_id)
{
    TkqDictArray records;
    for (;;) {
        if (!guard(session_id, user_id)) {
            // Keys of a sign-in that ended are nobody's to upload.
            if (!m_scheduler.stopping())
                m_scheduler.take_checking_attachments_upload_keys();
            return;
        }
        if (api_caller().get_attachments(records))
            break;
        m_scheduler.clock().sleep_ms(kReconcileListingPauseMs);
    }
    const QSet<QString> on_server = reconcile_server_keys(records);
    TkqStringArray collected;
    // A key is registered once, and only when it is absent from the server, has a valid form and
    // has a file here; without the file there would be nothing to send.
    for (const QString &key : m_scheduler.take_checking_attachments_upload_keys()) {
        if (!on_server.contains(key) && !collected.contains(key) && is_valid_attachment_key(key) &&
            !attachments().get_attachment_filename(key, false).isEmpty())
            collected.append(key);
    }
    const std::lock_guard lock(m_scheduler.session_lock());
    if (!m_scheduler.is_session_valid(session_id, user_id))
        return;
    for (const QString &key : collected)
        db().add_attachment(key, key);
}

void TkqAttachmentSyncJobs::init_check_attachment_deletion()
{
    // The clock is set 168 / 24 = 7 days ahead. The time passed since then is negative at first
    // and must still reach a full day, so the first check comes about 8 days from now.
    m_scheduler.m_last_check_attachments_deletion = now() + double(kReconcileFirstDeletionDelayHours) / 24.0;
    db().save_info(QStringLiteral("check_attachment_deletion"), m_scheduler.m_last_check_attachments_deletion);
}

bool TkqAttachmentSyncJobs::check_attachments_deletion()
{
    const TDateTime at = now();
    // Date-times count in days, hence the factor. The millisecond taken off below allows for
    // rounding in the day fraction, which could otherwise make a full day look slightly short.
    const double passed_ms = (at - m_scheduler.m_last_check_attachments_deletion) * 86400000.0;
    if (passed_ms < double(kReconcileDeletionIntervalMs) - 1)
        return false;
    // Moving the clock on already here keeps the job from being due again while it runs;
    // complete_attachments_deletion_check later replaces the value by the outcome's.
    m_scheduler.m_last_check_attachments_deletion = at;
    return true;
}

void TkqAttachmentSyncJobs::do_check_attachments_deletion(const TkqSyncJobStart &start)
{
    const uint32_t session_id = start.session_id;
    const QString &user_id = start.user_id;
    // ok stands for the whole check and gates the deletions; listed says only that the server's
    // list arrived, which is enough to register missing uploads even if a deletion fails later.
    bool ok = false;
    bool listed = false;
    QSet<QString> on_server;
    TkqStringArray server_order;
    if (!m_scheduler.stopping() && !user_id.isEmpty() && guard(session_id, user_id)) {
        TkqDictArray records;
        listed = ok = api_caller().get_attachments(records);
        on_server = reconcile_server_keys(records);
        for (const auto &record : records) {
            const QString key = record->value(QStringLiteral("url"));
            if (!key.isEmpty() && !server_order.contains(key))
                server_order.append(key);
        }
    }

    TkqStringArray referenced;
    QSet<QString> seen;
    if (ok) {
        TkqStringArray contents;
        db().load_all_contents(true, contents);
        for (const QString &text : contents) {
            // A scan cut short leaves referenced incomplete, and a picture used in an unread sheet
            // would look unreferenced. Clearing ok therefore skips the deletions.
            if (!guard(session_id, user_id)) {
                ok = false;
                break;
            }
            reconcile_add_images(text, referenced, seen);
        }
    }
    if (ok) {
        // The open sheet as it was loaded, and pictures added to it since.
        TkqNaviMgr &navigation = navi_mgr();
        reconcile_add_images(navigation.cur_sheet_init_content(), referenced, seen);
        TkqStringArray added;
        navigation.get_cur_sheet_newly_added_attachment(added);
        for (const QString &key : added) {
            if (!seen.contains(key)) {
                seen.insert(key);
                referenced.append(key);
            }
        }
    }

    if (ok) {
        // A key is deleted only when it was unreferenced at the previous
        // successful check too: another computer's new picture whose sheet
        // text has not arrived here yet must not go.
        const QSet<QString> previous = [] {
            QSet<QString> keys;
            for (const QString &key :
                 db().load_info(QString::fromLatin1(kDeletionCandidatesKey)).split(u'\n', Qt::SkipEmptyParts))
                keys.insert(key);
            return keys;
        }();
        TkqStringArray candidates;
        bool deleting = true;
        for (const QString &key : server_order) {
            if (seen.contains(key))
                continue;
            // For example, a key first found unreferenced today is only noted as a candidate; if
            // it is still unreferenced at the next check, it is in previous and gets deleted. A
            // key of invalid form stays a candidate and is never sent to the server.
            if (!previous.contains(key) || !is_valid_attachment_key(key)) {
                candidates.append(key);
                continue;
            }
            if (deleting && !guard(session_id, user_id))
                deleting = false;
            if (deleting && api_caller().delete_attachment(key, start.token)) {
                const std::lock_guard lock(m_scheduler.session_lock());
                if (m_scheduler.is_session_valid(session_id, user_id)) {
                    db().real_delete_attachment(key);
                    attachments().delete_file(key);
                }
                continue;
            }
            // After the first failure no more deletions are tried. This key and the rest due for
            // deletion go back to the candidates, so the retry may delete them without another
            // round of waiting.
            deleting = false;
            candidates.append(key);
        }
        ok = deleting;
        const std::lock_guard lock(m_scheduler.session_lock());
        if (m_scheduler.is_session_valid(session_id, user_id))
            db().save_info(QString::fromLatin1(kDeletionCandidatesKey), candidates.join(u'\n'));
    }

    // Runs the other way: pictures the sheets use and this computer holds, but the server lacks,
    // are registered for upload.
    if (listed && guard(session_id, user_id)) {
        TkqStringArray missing;
        for (const QString &key : referenced) {
            if (!on_server.contains(key) && is_valid_attachment_key(key) &&
                !attachments().get_attachment_filename(key, false).isEmpty())
                missing.append(key);
        }
        const std::lock_guard lock(m_scheduler.session_lock());
        if (m_scheduler.is_session_valid(session_id, user_id)) {
            for (const QString &key : missing)
                db().add_attachment(key, key);
        }
    }

    // No lock is held here: the main thread may need it.
    TkqThread::synchronize(
        [this, ok, session_id, user_id] { complete_attachments_deletion_check(ok, session_id, user_id); });
}

void TkqAttachmentSyncJobs::complete_attachments_deletion_check(bool succeeded, uint32_t session_id,
                                                                const QString &user_id)
{
    // For a sign-in that has ended the result is dropped, since the clock and the database may
    // belong to another account by now.
    if (m_scheduler.stopping() || !m_scheduler.is_session_valid(session_id, user_id))
        return;
    if (succeeded) {
        m_scheduler.m_last_check_attachments_deletion = now();
        db().save_info(QStringLiteral("check_attachment_deletion"), m_scheduler.m_last_check_attachments_deletion);
        m_scheduler.set_need_sync_username();
        m_scheduler.reset_space_full();
    } else {
        // This puts the clock 86100000 ms back, leaving 300000 ms of the day to pass. Unlike a
        // success it is not saved to the database.
        m_scheduler.m_last_check_attachments_deletion = now() - double(kReconcileDeletionRetryMs) / 86400000.0;
    }
}
