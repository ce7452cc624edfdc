// The tag job: one pending tag change goes up per run (new tag, deleted tag,
// tag order, changed tag, one sheet's tag links), or the whole tag list is
// pulled when its interval has passed. Each refusal of the server has its own
// answer; after a failure the job pauses 10 s.

#include "sync/library_sync_jobs.h"

#include "core/messages.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"

#include <climits>
#include <optional>

namespace {

// A TDateTime counts days, so one second is 1/86400 of a day; the ten-second pause is 10/86400,
// about 0.000116.
constexpr double kTagJobSecond = 1.0 / 86400.0;
constexpr int kTagJobRetrySeconds = 10;

// What one run has found out. The branches fill it in under the session lock, and the end of the
// run reads it to set the pause and tell the views. ok starts true, so a run that finds nothing
// pending ends as a success and clears the pause.
struct TagJobRun {
    bool ok = true;
    bool tags_changed = false;
    bool sheet_tags_changed = false;
    // Handed to tags_changed(). It is set after a single tag or the tag order was synced or a tag
    // deletion went through, and stays false after a full pull or when the server refused a tag.
    bool keep_sheets = false;
    bool reload_sheets = false;
};

// Text that is not a number reads as 0, just like a real 0, so callers test contains() first and
// an absent member never overwrites a stored USN.
int tag_job_int(const TkqDict &record, const char *key)
{
    return record.value(QString::fromLatin1(key)).toInt();
}

} // namespace

// Tells whether a run has work: the full pull is due, or one of the five kinds of change is
// pending. It only reads; do_check_tags_sync works out again what to do, so both must keep the
// same conditions.
bool TkqLibrarySyncJobs::check_tags_sync()
{
    TkqAPIScheduler &s = m_scheduler;
    if (s.stopping())
        return false;
    const TDateTime current = now();
    bool order_api = true;
    {
        const std::lock_guard guard(s.session_lock());
        // A retry time of 0 means no pause. Otherwise nothing starts until the clock reaches it,
        // not even a full pull that is due.
        if (s.m_tag_retry_after != 0 && s.m_tag_retry_after > current)
            return false;
        order_api = s.m_tag_order_api_available;
    }
    const int wait = pull_interval_seconds();
    const TDateTime last = s.m_last_sync_tags.load();
    // A last sync of 0 means a pull is wanted now; the run stores 0 to ask for one.
    // seconds_between rounds down, so with a wait of 60, 59.9 s is still too early. It also
    // ignores the sign, so a clock set back by the wait or more makes a pull due too.
    if (last == 0 || seconds_between(last, current) >= wait)
        return true;
    try {
        TkqDB &database = db();
        // A pending order counts only while the server is believed to have the order call. Without
        // that test the check would keep reporting work that the run then skips.
        return !database.get_need_sync_new_tags().isEmpty() || !database.get_need_sync_deleted_tags().isEmpty() ||
               (order_api && database.get_need_sync_tag_order().has_value()) ||
               !database.get_need_sync_updated_tags().isEmpty() || database.get_need_sync_sheet_tags().has_value();
    } catch (...) {
        // A database error counts as no work, so no run is started on it.
        return false;
    }
}

void TkqLibrarySyncJobs::do_check_tags_sync(const TkqSyncJobStart &start)
{
    TkqAPIScheduler &s = m_scheduler;
    const uint32_t session_id = start.session_id;
    const QString &user_id = start.user_id;
    if (s.stopping() || !s.is_session_valid(session_id, user_id))
        return;
    TagJobRun run;
    const int wait = pull_interval_seconds();
    const TDateTime last = s.m_last_sync_tags.load();
    // Decided afresh rather than handed over from the check, since time has passed and
    // m_last_sync_tags may have changed in between.
    const bool full_pull = last == 0 || seconds_between(last, now()) >= wait;
    bool order_api = true;
    {
        const std::lock_guard guard(s.session_lock());
        order_api = s.m_tag_order_api_available;
    }
    TkqAPICaller &api = api_caller();
    int code = 0;
    std::optional<TkqDict> answer;
    // After every call: the session must still hold, under its lock, for
    // anything to be applied.
    auto applying = [&](const std::function<void()> &apply) {
        // The lock is taken after the network call has returned, so a slow server does not hold
        // it. A false result makes the caller leave the whole run: no data is written, no retry
        // time set and no view told.
        const std::lock_guard guard(s.session_lock());
        if (!s.is_session_valid(session_id, user_id))
            return false;
        apply();
        return true;
    };

    try {
        // The branches form one chain, so a run does a single thing and each database query is
        // made only when those before it found nothing. A due pull comes before pending changes.
        if (full_pull) {
            TkqDictArray tags, deleted;
            bool has_order_usn = false;
            int64_t order_usn = 0;
            // When the scheduler is stopping, the call is skipped and counts as failed, with code
            // still 0, so no branch for a server refusal is taken.
            const bool ok = !s.stopping() && api.get_tags(tags, deleted, has_order_usn, order_usn);
            if (!applying([&] {
                    run.ok = ok;
                    if (!ok)
                        return;
                    db().prepare_tag_order_sync(has_order_usn, int(order_usn));
                    if (has_order_usn)
                        db().update_tag_order_usn(int(order_usn));
                    run.tags_changed = db().sync_tags(tags, deleted);
                    if (run.tags_changed)
                        s.set_need_sync_groups_and_sheets();
                    // Stored last: if one of the database calls above throws, the old time stays
                    // and the pull is still due after the pause.
                    s.m_last_sync_tags = now();
                }))
                return;
        } else if (const TkqDictArray added = db().get_need_sync_new_tags(); !added.isEmpty() && added.first()) {
            // The condition has tested both that the list has an entry and that the entry is not
            // null. Further new tags wait for later runs.
            const TkqDict tag = *added.first();
            const bool ok = !s.stopping() && api.new_tag(tag, code, answer);
            if (!applying([&] {
                    run.ok = ok;
                    if (ok) {
                        run.tags_changed = run.keep_sheets = db().sync_tag(answer.value_or(TkqDict()), tag);
                    } else if (code == 409) {
                        // On a conflict the tag stays pending and a full pull comes first. ok is
                        // set so that the pull need not wait out the pause.
                        s.m_last_sync_tags = 0;
                        run.ok = true;
                    } else if (code == 422) {
                        // The server will not take this tag, so the local one is removed; kept, it
                        // would be sent again on each run and block the changes behind it.
                        db().real_delete_tags({tag.value(QStringLiteral("local_id"))});
                        run.tags_changed = true;
                        s.set_need_sync_groups_and_sheets();
                        run.ok = true;
                    }
                }))
                return;
        } else if (const TkqDictArray removed = db().get_need_sync_deleted_tags();
                   !removed.isEmpty() && removed.first()) {
            const TkqDict tag = *removed.first();
            const bool ok = !s.stopping() && api.delete_tag(tag, code, answer);
            if (!applying([&] {
                    run.ok = ok;
                    // A 404 means the tag is already gone on the server, which is what was wanted,
                    // so it is finished off locally like a success.
                    if (ok || code == 404) {
                        db().real_delete_tags({tag.value(QStringLiteral("local_id"))});
                        run.tags_changed = run.keep_sheets = true;
                        s.set_need_sync_groups_and_sheets();
                        run.ok = true;
                    } else if (code == 400) {
                        // With the server's USN stored, the deletion can be sent again; without
                        // one a full pull is asked for. ok stays false either way, so the pause
                        // comes first.
                        if (answer && answer->contains(QStringLiteral("usn")))
                            db().update_tag_usn(tag.value(QStringLiteral("local_id")), tag_job_int(*answer, "usn"));
                        else
                            s.m_last_sync_tags = 0;
                    }
                }))
                return;
        } else if (const std::optional<TkqDict> order = order_api ? db().get_need_sync_tag_order() : std::nullopt;
                   order) {
            const bool ok = !s.stopping() && api.update_tag_order(*order, code, answer);
            if (!applying([&] {
                    run.ok = ok;
                    if (ok) {
                        run.tags_changed = run.keep_sheets = db().sync_tag_order(answer ? &*answer : nullptr, &*order);
                    } else if ((code == 400 || code == 409) && answer) {
                        // The server's order USN is taken over when it was sent, and a full pull
                        // follows. A 409 lets that pull start at once, while a 400 waits out the
                        // pause.
                        if (answer->contains(QStringLiteral("order_usn")))
                            db().update_tag_order_usn(tag_job_int(*answer, "order_usn"));
                        s.m_last_sync_tags = 0;
                        run.ok = code == 409;
                    } else if (code == 400) {
                        s.m_last_sync_tags = 0;
                    } else if (code == 409) {
                        run.ok = true;
                    } else if (code == 404 || code == 405 || code == -404 || code == -405) {
                        // The server has no order call: order changes stay
                        // local for this session.
                        s.m_tag_order_api_available = false;
                        run.ok = true;
                    }
                }))
                return;
        } else if (const TkqDictArray changed = db().get_need_sync_updated_tags();
                   !changed.isEmpty() && changed.first()) {
            const TkqDict tag = *changed.first();
            const QString guid = tag.value(QStringLiteral("local_id"));
            const bool ok = !s.stopping() && api.update_tag(tag, code, answer);
            if (!applying([&] {
                    run.ok = ok;
                    if (ok) {
                        run.tags_changed = run.keep_sheets = db().sync_tag(answer.value_or(TkqDict()), tag);
                    } else if (code == 400) {
                        if (answer && answer->contains(QStringLiteral("usn")))
                            db().update_tag_usn(guid, tag_job_int(*answer, "usn"));
                        else
                            s.m_last_sync_tags = 0;
                    } else if (code == 404) {
                        // The tag no longer exists on the server, so the local one goes too, and
                        // the full pull brings the list in line.
                        db().real_delete_tags({guid});
                        run.tags_changed = true;
                        s.m_last_sync_tags = 0;
                        run.ok = true;
                    } else if (code == 409 || code == 422) {
                        // The refused edit is cancelled so that it is not sent again, and the pull
                        // then fetches the server's state.
                        db().cancel_tag_update(guid, tag);
                        s.m_last_sync_tags = 0;
                        run.ok = true;
                    }
                }))
                return;
        } else if (const std::optional<TkqDict> links = db().get_need_sync_sheet_tags(); links) {
            const QString guid = links->value(QStringLiteral("local_id"));
            const bool ok = !s.stopping() && api.update_sheet_tags(*links, code, answer);
            if (!ok && code == 400 && !guid.isEmpty()) {
                // The links conflict: the server's sheet is taken.
                TkqDict record;
                // A second network call, made before the lock is taken. If it fails, the links
                // stay as they are and the job pauses.
                const bool fetched = !s.stopping() && api.get_sheet(guid, true, record);
                if (!applying([&] {
                        run.ok = fetched;
                        if (!fetched)
                            return;
                        drop_textless_content(record);
                        run.reload_sheets = db().sync_sheet_from_tag_conflict(record);
                        run.sheet_tags_changed = true;
                    }))
                    return;
            } else if (!applying([&] {
                           run.ok = ok;
                           if (ok) {
                               TkqDict reply = answer.value_or(TkqDict());
                               // The reply is completed before it is stored. One without an id is
                               // taken to be about the sheet sent; if the ids match, whatever
                               // their letter case, the tag links sent replace those in the reply.
                               if (!reply.contains(QStringLiteral("local_id")))
                                   reply.insert(QStringLiteral("local_id"), guid);
                               if (reply.value(QStringLiteral("local_id")).compare(guid, Qt::CaseInsensitive) == 0 &&
                                   links->contains(QStringLiteral("tag_local_ids")))
                                   reply.insert(QStringLiteral("tag_local_ids"),
                                                links->value(QStringLiteral("tag_local_ids")));
                               run.sheet_tags_changed = db().sync_sheet_tags_from_article(reply);
                           } else if (code == 404) {
                               db().remove_sheet_tags_for_sheet(guid);
                               run.sheet_tags_changed = true;
                               s.set_need_sync_groups_and_sheets();
                               run.ok = true;
                           } else if (code == 422) {
                               s.m_last_sync_tags = 0;
                           }
                       })) {
                return;
            }
        }
    } catch (...) {
        // Flags set before the exception stay set, so the views are still told of what was already
        // stored.
        run.ok = false;
    }

    {
        const std::lock_guard guard(s.session_lock());
        // Checked again because the session may have ended since the answer was applied; its retry
        // time must not hold up the next session.
        if (!s.is_session_valid(session_id, user_id))
            return;
        // A failure at 12:00:00 blocks runs until 12:00:10; a success stores 0, which lifts the
        // pause.
        s.m_tag_retry_after = run.ok ? 0 : now() + kTagJobRetrySeconds * kTagJobSecond;
    }
    if (run.tags_changed) {
        // Copied into the lambda by value, because run is a local of this method and the call may
        // be made after it has returned.
        const bool keep = run.keep_sheets;
        on_main_if_valid(session_id, user_id, [this, keep] { m_views->tags_changed(keep); });
    }
    if (run.sheet_tags_changed)
        post_on_main(MSG_SHEET_TAGS_CHANGED, session_id, user_id);
    if (run.reload_sheets)
        on_main_if_valid(session_id, user_id, [this] { m_views->sheet_list_changed(); });
}
