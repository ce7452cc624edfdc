// The AI request job.

#include "sync/ai_sync_job.h"

#include "library/ai_messages.h"
#include "core/json_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/user_mgr.h"
#include "library/ai_sync_events.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"

namespace {

// A request sent this long ago may have its answer.
constexpr int kAiPollAfterSeconds = 4;

} // namespace

// The slot gets a due check and a body, both bound to this object; the start details handed to the
// body are not used by this job.
TkqAISyncJob::TkqAISyncJob(TkqAPIScheduler &scheduler) : m_scheduler(scheduler)
{
    TkqSyncJob job;
    job.due = [this] { return check_ai_sync(); };
    job.body = [this](const TkqSyncJobStart &start) { do_check_ai_sync(start); };
    m_scheduler.set_job(TkqSyncJobKind::ai, std::move(job));
}

// Both lambdas hold this object, so the slot is emptied here; otherwise the scheduler would keep
// calls into a destroyed job.
TkqAISyncJob::~TkqAISyncJob()
{
    m_scheduler.set_job(TkqSyncJobKind::ai, {});
}

bool TkqAISyncJob::check_ai_sync()
{
    // The time is stamped at each check, even when the body then finds nothing to do.
    m_scheduler.m_last_sync_ai = m_scheduler.clock().now();
    return true;
}

void TkqAISyncJob::do_check_ai_sync(const TkqSyncJobStart &)
{
    TkqDB &database = db();
    IkqAISyncEvents &ai = ai_sync_events();
    const QString key = database.get_need_upload_ai();
    if (key.isEmpty()) {
        // Polling goes ahead of deleting, and the return below holds even when ai_results fails:
        // no used answer is deleted in a run that had a poll due.
        if (database.has_need_download_ai(kAiPollAfterSeconds)) {
            TkqDictArray results, queue;
            if (api_caller().ai_results(results, queue)) {
                TkqStringArray updated, not_exists;
                database.got_ai_results(results, queue, updated, not_exists);
                ai.downloaded_ai_keys(updated, not_exists);
            }
            return;
        }
        const QString used = database.get_need_delete_ai();
        if (used.isEmpty())
            return;
        // A key of another form would steer the request elsewhere.
        if (!is_valid_ai_request_key(used) || api_caller().ai_delete(used))
            database.real_delete_ai(used);
        return;
    }
    if (!user_mgr().signed_in())
        return;
    TkqDict record;
    // Such a request can never be sent, and while it was handed out again it would keep the polls
    // and deletes above from running.
    if (!is_valid_ai_request_key(key) || !database.get_ai_request(key, record)) {
        database.real_delete_ai(key);
        return;
    }
    const QString model = option().prefer_ai_model();
    if (!model.isEmpty())
        record.insert(QStringLiteral("prefer_model"), model);
    bool censored = false, rate_limited = false, network_err = false;
    if (api_caller().ai_request(record, censored, rate_limited, network_err)) {
        database.uploaded_ai(key);
    } else if (censored) {
        TkqDictArray messages;
        // The refusal is stored as if the assistant had answered: a list holding one user message
        // becomes that message plus a bold assistant line. The key is announced even when the
        // messages cannot be read.
        if (json_text_to_dict_array(record.value(QStringLiteral("messages")), messages)) {
            messages.append(std::make_shared<TkqDict>(
                TkqDict{{QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"),
                         QStringLiteral("**") + lang_res().get(QStringLiteral("ai_censor")) + QStringLiteral("**")}}));
            database.got_ai_result(key, messages);
        }
        ai.downloaded_ai_keys({key}, {});
    } else if (rate_limited) {
        database.real_delete_ai(key);
        ai.ai_rate_limited(key);
    } else if (network_err) {
        database.real_delete_ai(key);
        ai.ai_err(key);
    } else if (!database.error_upload_ai(key)) {
        // While error_upload_ai returns true the request is left in place without an announcement;
        // on false it is dropped and reported.
        database.real_delete_ai(key);
        ai.ai_err(key);
    }
}
