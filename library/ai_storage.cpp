/*
 * Stores AI requests in the ai table, moves them through their sync states, and keeps a sheet's
 * chat in ai_chat. A request starts as ToUpload, becomes Sent, and is then Answered by a result or
 * Expired when the server no longer knows it. delete_ai marks it Consumed, and real_delete_ai
 * later removes the row. Database work runs under m_cs or inside a transaction. The chat rows
 * point at a request through ai_key, which has to be cleared when the request goes.
 */
#include "library/database.h"

#include "core/json_utils.h"
#include "library/ai_results.h"
#include "library/db_errors.h"
#include "library/db_transaction.h"
#include "library/db_values.h"
#include "library/sync_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

namespace {

const QString kSelectAiState = QStringLiteral("SELECT need_sync FROM ai WHERE key = ?");
// An answer stored for a key: kInsertResult takes key, state and msg,
// kUpdateResult state, msg and key.
const QString kInsertResult = QStringLiteral("INSERT INTO ai (key, need_sync, msg, timestamp) values(?, ?, ?, 0)");
const QString kUpdateResult = QStringLiteral("UPDATE ai SET need_sync = ?, msg = ? WHERE key = ?");
const QString kSelectChat = QStringLiteral("SELECT id FROM ai_chat WHERE sheet_guid = ?");

int64_t unix_now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// An empty key or message text is refused before the database is touched. The time stored here is
// what has_need_download_ai and the expiry in got_ai_results later measure age from.
bool TkqDB::add_ai_request(const QString &key, const QString &ai_type, const QString &messages)
{
    if (key.isEmpty() || messages.isEmpty())
        return false;
    return reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        db_query(m_db,
                 QStringLiteral("INSERT INTO ai(key, msg, type, need_sync, timestamp) values(?, ?, ?, ?, ?)"),
                 {key, messages, ai_type, sync_param(EkqAiSync::ToUpload), int_text(unix_now())});
    });
}

// Takes on a key whose request needs no upload from here: it goes straight to Sent, so
// get_need_upload_ai does not pick it.
bool TkqDB::add_existing_ai_request(const QString &key)
{
    return reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        // A new row gets timestamp 0, which is old enough for any normal wait, so its answer can
        // be fetched at once. An existing row keeps its message, type and timestamp.
        if (db_query(m_db, kSelectAiState, {key}).isEmpty())
            db_query(m_db,
                     QStringLiteral("INSERT INTO ai (key, need_sync, timestamp) values(?, ?, 0)"),
                     {key, sync_param(EkqAiSync::Sent)});
        else
            db_query(m_db,
                     QStringLiteral("UPDATE ai SET need_sync = ? WHERE key = ?"),
                     {sync_param(EkqAiSync::Sent), key});
    });
}

// Flags are returned as "1" or "0" because the dictionary holds text. When no row is found, req
// stays empty and the result is false.
bool TkqDB::get_ai_request(const QString &key, TkqDict &req)
{
    req.clear();
    TkqResults rows;
    reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        rows = db_query(m_db, QStringLiteral("SELECT msg, type, need_sync FROM ai WHERE key = ?"), {key});
    });
    if (rows.isEmpty())
        return false;
    const auto state = sync_state<EkqAiSync>(rows[0].value(2));
    req.insert(QStringLiteral("type"), rows[0].value(1));
    req.insert(QStringLiteral("messages"), rows[0].value(0));
    req.insert(QStringLiteral("key"), key);
    // Consumed counts as downloaded too, so a request marked by delete_ai still reads as finished
    // until its row is removed.
    req.insert(QStringLiteral("downloaded"),
               state == EkqAiSync::Answered || state == EkqAiSync::Consumed ? QStringLiteral("1")
                                                                            : QStringLiteral("0"));
    req.insert(QStringLiteral("not_exists"), state == EkqAiSync::Expired ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
}

// Requests with five or more counted errors are passed over, though they stay ToUpload. Without
// such a row the two value(0) calls give an empty key. The query sets no order, so do not rely on
// the oldest coming first.
QString TkqDB::get_need_upload_ai()
{
    std::lock_guard guard(m_cs);
    return db_query(m_db,
                    QStringLiteral("SELECT key FROM ai WHERE need_sync = ? and err_count < 5 limit 1"),
                    {sync_param(EkqAiSync::ToUpload)})
        .value(0)
        .value(0);
}

// The timestamp is left alone, so the wait before a download counts from when the request was
// added, not from its upload.
void TkqDB::uploaded_ai(const QString &key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("UPDATE ai set need_sync = ? WHERE key = ?"), {sync_param(EkqAiSync::Sent), key});
}

// Tells whether another try is allowed, using the count after this error: the fourth error gives 4
// and true, the fifth gives 5 and false. The limit must match the one in get_need_upload_ai, or a
// request reported as finished would still be picked.
bool TkqDB::error_upload_ai(const QString &key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("UPDATE ai set err_count = err_count + 1 WHERE key = ?"), {key});
    const TkqResults rows = db_query(m_db, QStringLiteral("SELECT err_count FROM ai WHERE key = ?"), {key});
    return !rows.isEmpty() && db_int(rows[0].value(0)) < 5;
}

bool TkqDB::has_need_download_ai(int min_sec_diff)
{
    // With the clock at 1000 and min_sec_diff 10 the threshold is 990: a request from 985 is due,
    // one from 995 is not.
    const int64_t threshold = unix_now() - min_sec_diff;
    std::lock_guard guard(m_cs);
    return !db_query(m_db,
                     QStringLiteral("SELECT key FROM ai WHERE need_sync = ? and timestamp <= ") + int_text(threshold),
                     {sync_param(EkqAiSync::Sent)})
                .isEmpty();
}

// Stores a single answer as given, without the registered processor that got_ai_results uses. An
// empty list still marks the request Answered, with an empty message.
void TkqDB::got_ai_result(const QString &key, const TkqDictArray &messages)
{
    if (key.isEmpty())
        return;
    const QString msg = messages.isEmpty() ? QString() : dict_array_to_json_text(messages);
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, kSelectAiState, {key});
    // An unknown key gets a new row. A row whose state is not above Answered is left as it is, so
    // a repeated answer does not overwrite the stored one.
    if (rows.isEmpty())
        db_query(m_db, kInsertResult, {key, sync_param(EkqAiSync::Answered), msg});
    else if (sync_state<EkqAiSync>(rows[0].value(0)) > EkqAiSync::Answered)
        db_query(m_db, kUpdateResult, {sync_param(EkqAiSync::Answered), msg, key});
}

// Works in three steps: process the results and queue outside the lock, store the answers, then
// expire old requests the server did not mention. updated receives the keys stored by this call,
// not_exists the keys expired by it.
bool TkqDB::got_ai_results(const TkqDictArray &results, const TkqDictArray &queue, TkqStringArray &updated,
                           TkqStringArray &not_exists)
{
    updated.clear();
    not_exists.clear();

    // The AI assistant's post-processing may import images, and an import
    // takes the attachment store's lock before the database lock: it runs
    // here, before this method takes the database lock.
    struct Result {
        QString key;
        QString msg;
    };
    QList<Result> processed;
    for (const auto &result : results) {
        Result item;
        item.key = result->value(QStringLiteral("key"));
        const QString messages = result->value(QStringLiteral("messages"));
        // A result with no messages, or one the processor refuses, keeps an empty msg but is still
        // stored as Answered below, so its request stops waiting.
        if (!messages.isEmpty()) {
            QString msg;
            if (ai_result_processor().process_result(messages, result->value(QStringLiteral("type")), msg))
                item.msg = msg;
        }
        processed.append(item);
    }
    // Keys the server has accounted for, whether queued or answered. The expiry step spares them
    // however old they are.
    QSet<QString> known;
    for (const auto &task : queue) {
        const QString key = ai_result_processor().task_key(task->value(QStringLiteral("task")));
        if (!key.isEmpty())
            known.insert(key);
    }

    // Leaving before commit rolls back, so answers and expiries are stored together or not at all.
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    for (const Result &item : processed) {
        if (item.key.isEmpty())
            continue;
        const TkqResults rows = db_query(m_db, kSelectAiState, {item.key});
        if (rows.isEmpty()) {
            db_query(m_db, kInsertResult, {item.key, sync_param(EkqAiSync::Answered), item.msg});
            updated.append(item.key);
        } else if (sync_state<EkqAiSync>(rows[0].value(0)) > EkqAiSync::Answered) {
            db_query(m_db, kUpdateResult, {sync_param(EkqAiSync::Answered), item.msg, item.key});
            updated.append(item.key);
        }
        // Placed after both branches so that a key whose stored answer was kept is also spared
        // from expiry.
        known.insert(item.key);
    }
    // Gives a request ten minutes before its absence from the server's lists counts. One added at
    // 1000 can expire from 1600 on; a row with timestamp 0 has no such grace.
    const int64_t threshold = unix_now() - 600;
    const TkqResults stale =
        db_query(m_db,
                 QStringLiteral("SELECT key FROM ai WHERE need_sync > ? and timestamp <= ") + int_text(threshold),
                 {sync_param(EkqAiSync::Expired)});
    for (const TkqStringArray &row : stale) {
        const QString key = row.value(0);
        if (known.contains(key))
            continue;
        db_query(m_db,
                 QStringLiteral("UPDATE ai set need_sync = ? WHERE key = ?"),
                 {sync_param(EkqAiSync::Expired), key});
        not_exists.append(key);
    }
    transaction.commit();
    return true;
}

// Marks the row instead of removing it, so that get_need_delete_ai can still find the key for the
// next step.
void TkqDB::delete_ai(const QString &key)
{
    reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        db_query(m_db,
                 QStringLiteral("UPDATE ai set need_sync = ? WHERE key = ?"),
                 {sync_param(EkqAiSync::Consumed), key});
    });
}

// Changes nothing, so the same key can come back on each call until real_delete_ai has removed its
// row.
QString TkqDB::get_need_delete_ai()
{
    std::lock_guard guard(m_cs);
    return db_query(m_db,
                    QStringLiteral("SELECT key FROM ai WHERE need_sync = ? limit 1"),
                    {sync_param(EkqAiSync::Consumed)})
        .value(0)
        .value(0);
}

void TkqDB::real_delete_ai(const QString &key)
{
    {
        // Chats are unlinked before the request row is deleted, so none is left naming a missing
        // request. The inner block releases m_cs before clear_aichat_aikey locks it again.
        std::lock_guard guard(m_cs);
        db_query(m_db, QStringLiteral("UPDATE ai_chat set ai_key = null WHERE ai_key = ?"), {key});
        db_query(m_db, QStringLiteral("DELETE from ai WHERE key = ?"), {key});
    }
    clear_aichat_aikey(key);
}

// True means a chat row exists, not that it has content: a row created by
// save_aichat_aikey_for_sheet has no messages yet.
bool TkqDB::get_aichat_for_sheet(const QString &sheet_guid, QString &messages_str, QString &ai_key)
{
    messages_str.clear();
    ai_key.clear();
    TkqResults rows;
    reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        rows = db_query(m_db, QStringLiteral("SELECT msg, ai_key FROM ai_chat WHERE sheet_guid = ?"), {sheet_guid});
    });
    if (rows.isEmpty())
        return false;
    messages_str = rows[0].value(0);
    ai_key = rows[0].value(1);
    return true;
}

bool TkqDB::save_aichat_for_sheet(const QString &sheet_guid, const QString &messages_str)
{
    return reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        // Lookup and write share one lock, so two threads saving the same new sheet through this
        // object cannot both insert. Updating leaves ai_key untouched.
        if (db_query(m_db, kSelectChat, {sheet_guid}).isEmpty())
            db_query(m_db,
                     QStringLiteral("INSERT INTO ai_chat (sheet_guid, msg) VALUES (?, ?)"),
                     {sheet_guid, messages_str});
        else
            db_query(m_db,
                     QStringLiteral("UPDATE ai_chat SET msg = ? WHERE sheet_guid = ?"),
                     {messages_str, sheet_guid});
    });
}

// The counterpart of save_aichat_for_sheet: it writes just the link to the request and leaves
// stored messages alone.
bool TkqDB::save_aichat_aikey_for_sheet(const QString &sheet_guid, const QString &ai_key)
{
    return reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        if (db_query(m_db, kSelectChat, {sheet_guid}).isEmpty())
            db_query(m_db,
                     QStringLiteral("INSERT INTO ai_chat (sheet_guid, ai_key) VALUES (?, ?)"),
                     {sheet_guid, ai_key});
        else
            db_query(m_db, QStringLiteral("UPDATE ai_chat SET ai_key = ? WHERE sheet_guid = ?"), {ai_key, sheet_guid});
    });
}

// Finds the sheet whose chat waits on a request; empty when no chat names the key.
QString TkqDB::aikey_for_sheet(const QString &ai_key)
{
    QString sheet_guid;
    reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        sheet_guid = db_query(m_db, QStringLiteral("SELECT sheet_guid FROM ai_chat WHERE ai_key = ?"), {ai_key})
                         .value(0)
                         .value(0);
    });
    return sheet_guid;
}

void TkqDB::clear_aichat_aikey(const QString &ai_key)
{
    reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        db_query(m_db, QStringLiteral("UPDATE ai_chat SET ai_key = null WHERE ai_key = ?"), {ai_key});
    });
}

// The row itself stays, so get_aichat_for_sheet still returns true for this sheet and later saves
// take their UPDATE branch.
void TkqDB::clear_chat_for_sheet(const QString &sheet_guid)
{
    reporting_db_errors([&] {
        std::lock_guard guard(m_cs);
        db_query(m_db,
                 QStringLiteral("UPDATE ai_chat SET ai_key = null, msg = null WHERE sheet_guid = ?"),
                 {sheet_guid});
    });
}
