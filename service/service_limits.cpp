/*
 * Bounds and logs what one grant record may do, with all state kept in SQLite tables. Work is
 * stored as events with an amount and a time; check_rate sums them over sliding windows, and
 * check_write_safety counts the different documents among the "modify" events. Neither check
 * stores an event, so a caller has to call record_event as well, or later checks will not see the
 * work. Both look at the single connection first and then at the whole account. The other
 * functions replay repeated writes by request id and keep a short activity log and usage times per
 * grant.
 */
#include "service/service_limits.h"

#include "core/guid.h"
#include "core/json_utils.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/sheet.h"

#include <sqlite3.h>

namespace {

// The limit is compared with the sum of the event amounts, not with the number of rows. It holds
// for one connection; check_rate doubles it for the account.
struct Window {
    int64_t seconds;
    int64_t limit;
};

// The pointer leads into a static table that is never changed, so it stays valid after the return.
// An unknown kind gives null, which check_rate turns into an error.
const QList<Window> *windows_of(const QString &kind)
{
    static const QHash<QString, QList<Window>> table = {
        {"request", {{60, 360}}},
        {"create", {{60, 5}, {3600, 30}}},
        {"modify", {{60, 240}, {3600, 2400}}},
        {"move", {{60, 300}, {3600, 3000}}},
        {"folder", {{60, 3}, {3600, 20}}},
        {"image", {{60, 8}, {86400, 100}}},
        {"image_bytes", {{3600, 67108864}}},
    };
    const auto it = table.constFind(kind);
    return it == table.cend() ? nullptr : &*it;
}

QString account_of(const TkqJson &record)
{
    return json_string(&record, "account_id");
}

QString id_of(const TkqJson &record)
{
    return json_string(&record, "id");
}

// Statement parameters are passed as strings in this file, so integers go in as decimal text and
// are read back with toLongLong().
QString num(int64_t value)
{
    return QString::number(value);
}

// Only builds the error; the callers throw it. The scope tells the client whether the connection
// or the whole account is paused.
EkqServiceError paused(const char *scope, const QString &pause_id, int64_t affected)
{
    return EkqServiceError(QStringLiteral("write_paused"),
                           429,
                           TkqJson{{"scope", scope},
                                   {"pause_id", pause_id.toStdString()},
                                   {"affected_documents", affected},
                                   {"recovery", "resume_in_nivra_settings"}});
}

} // namespace

void count_request(sqlite3 *db, const TkqJson &record)
{
    // One day is the longest window in the table above, so no check loses a row it still needs. A
    // longer window would need a later cutoff here. The deletion covers every account, not just
    // this one.
    service_execute(db, QStringLiteral("DELETE FROM service_events WHERE timestamp<?"), {num(service_now() - 86400)});
    // Checking comes before recording: a refused request throws here and is not counted, so
    // repeated attempts do not prolong the wait.
    check_rate(db, record, QStringLiteral("request"), 1);
    record_event(db, record, QStringLiteral("request"), QString(), 1);
}

void check_rate(sqlite3 *db, const TkqJson &record, const QString &kind, int64_t amount)
{
    const QList<Window> *windows = windows_of(kind);
    if (!windows)
        throw EkqServiceError(QStringLiteral("invalid_request"), 400);
    // An amount of zero passes without a query, but only after the kind has been found valid.
    if (amount <= 0)
        return;
    const int64_t now = service_now();
    // An empty grant_id switches off the grant filter in the query, so the second pass sums over
    // all grants of the account. With the factor, "create" allows 5 per minute for a connection
    // and 10 for its account.
    const struct {
        const char *scope;
        QString grant_id;
        int64_t factor;
    } scopes[] = {{"connection", id_of(record), 1}, {"account", QString(), 2}};
    for (const auto &scope : scopes) {
        for (const Window &window : *windows) {
            // The oldest rows must come first, because the retry time below is found by dropping
            // them in that order. An event exactly window.seconds old no longer counts.
            const TkqResults rows = service_query(
                db,
                QStringLiteral(
                    "SELECT amount,timestamp FROM service_events WHERE account_id=? AND (?='' OR grant_id=?) "
                    "AND kind=? AND timestamp>? ORDER BY timestamp,id"),
                {account_of(record), scope.grant_id, scope.grant_id, kind, num(now - window.seconds)});
            // Starts with the new amount, which is not stored yet, so the sum is what the window
            // would hold afterwards. Reaching the limit exactly is allowed: the fifth "create" in
            // a minute passes, the sixth is refused.
            int64_t total = amount;
            for (const TkqStringArray &row : rows)
                total += row[0].toLongLong();
            const int64_t limit = window.limit * scope.factor;
            if (total <= limit)
                continue;
            // This value remains only when the window holds no events, that is, when the amount
            // alone is over the limit.
            int64_t retry_at = now + window.seconds;
            // Lets the oldest events expire one by one until the rest fits. Five creates at 100,
            // 110, 120, 130 and 140 and a sixth at 150 give a total of 6; dropping the first
            // leaves 5, so retry_at is 160 and the wait 10 seconds.
            for (const TkqStringArray &row : rows) {
                total -= row[0].toLongLong();
                retry_at = row[1].toLongLong() + window.seconds;
                if (total <= limit)
                    break;
            }
            throw EkqServiceError(QStringLiteral("rate_limited"),
                                  429,
                                  TkqJson{{"scope", scope.scope},
                                          {"kind", kind.toStdString()},
                                          {"limit", limit},
                                          {"window_seconds", window.seconds},
                                          {"retry_after", std::max<int64_t>(1, retry_at - now)}});
        }
    }
}

// For "modify" events the document_id matters beyond logging: check_write_safety counts the
// different values. The row id matters too, as resume_writes uses the highest one as its new
// starting point.
void record_event(sqlite3 *db, const TkqJson &record, const QString &kind, const QString &document_id, int64_t amount)
{
    if (amount <= 0)
        return;
    service_execute(db,
                    QStringLiteral("INSERT INTO service_events(account_id,grant_id,kind,amount,document_id,timestamp) "
                                   "VALUES(?,?,?,?,?,?)"),
                    {account_of(record), id_of(record), kind, num(amount), document_id, num(service_now())});
}

void check_write_safety(sqlite3 *db, const TkqJson &record, const QStringList &documents)
{
    const int64_t now = service_now();
    // The threshold itself is still allowed: a connection may change 10 different documents within
    // ten minutes, and the eleventh starts the pause.
    const struct {
        const char *scope;
        QString grant_id;
        int threshold;
    } scopes[] = {{"connection", id_of(record), 10}, {"account", QString(), 20}};
    for (const auto &scope : scopes) {
        const TkqResults rows = service_query(
            db,
            QStringLiteral(
                "SELECT pause_id,affected,batch_after FROM service_write_safety WHERE account_id=? AND grant_id=?"),
            {account_of(record), scope.grant_id});
        // Without a row the defaults mean "not paused". A row with an empty pause_id is left over
        // from a resume and still supplies batch_after. When a pause exists, counting is skipped
        // and the stored number is reported.
        QString pause_id = rows.value(0).value(0);
        int64_t affected = rows.value(0).value(1).toLongLong();
        const QString batch_after = rows.isEmpty() ? QStringLiteral("0") : rows[0][2];
        if (pause_id.isEmpty()) {
            // The set joins the documents about to be changed with those changed recently, so
            // editing one document many times counts once. Only events with an id above
            // batch_after count, which gives a resumed connection a fresh start.
            QSet<QString> docs(documents.begin(), documents.end());
            for (const TkqStringArray &row : service_query(
                     db,
                     QStringLiteral("SELECT DISTINCT document_id FROM service_events WHERE account_id=? AND (?='' OR "
                                    "grant_id=?) AND kind='modify' AND timestamp>? AND id>?"),
                     {account_of(record), scope.grant_id, scope.grant_id, num(now - 600), batch_after}))
                docs.insert(row[0]);
            affected = docs.size();
            if (affected > scope.threshold) {
                pause_id = new_guid_text(true);
                // The statement writes a complete row, so batch_after has to be passed along or
                // the last resume point would be lost. The error is thrown after this insert; a
                // caller that rolls back on it would also undo the pause.
                service_execute(db,
                                QStringLiteral("INSERT OR REPLACE INTO service_write_safety(account_id,grant_id,"
                                               "batch_after,pause_id,affected) VALUES(?,?,?,?,?)"),
                                {account_of(record), scope.grant_id, batch_after, pause_id, num(affected)});
            }
        }
        if (!pause_id.isEmpty())
            throw paused(scope.scope, pause_id, affected);
    }
}

// Only reads: it reports an existing pause but never starts one. When both scopes are paused, the
// connection is reported.
void check_write_pause(sqlite3 *db, const TkqJson &record)
{
    for (const auto &[scope, grant_id] : {std::pair{"connection", id_of(record)}, std::pair{"account", QString()}}) {
        const TkqResults rows = service_query(db,
                                              QStringLiteral("SELECT pause_id,affected FROM service_write_safety WHERE "
                                                             "account_id=? AND grant_id=? AND pause_id<>''"),
                                              {account_of(record), grant_id});
        if (!rows.isEmpty())
            throw paused(scope, rows[0][0], rows[0][1].toLongLong());
    }
}

TkqJson service_pauses(sqlite3 *db, const QString &account_id)
{
    TkqJson result = TkqJson::object();
    // Rows with an empty pause_id only hold the starting point after a resume and are left out.
    for (const TkqStringArray &row : service_query(
             db,
             QStringLiteral(
                 "SELECT grant_id,pause_id,affected FROM service_write_safety WHERE account_id=? AND pause_id<>''"),
             {account_id}))
        result[row[0].toStdString()] =
            TkqJson{{"pause_id", row[1].toStdString()}, {"affected_documents", row[2].toLongLong()}};
    return result;
}

// The caller must name the current pause. An id from an earlier pause matches no row, so it cannot
// lift a newer one, and the result is false.
bool resume_writes(sqlite3 *db, const QString &account_id, const QString &grant_id, const QString &pause_id)
{
    // Resumed rows store an empty pause_id, so an empty argument would match them and report
    // success.
    if (pause_id.isEmpty())
        return false;
    // Moves the starting point to the newest event: if the highest id is 57, only events from 58
    // on count towards the next pause. COALESCE gives 0 for an empty event table.
    service_execute(db,
                    QStringLiteral(
                        "UPDATE service_write_safety SET pause_id='',affected=0,batch_after=(SELECT "
                        "COALESCE(MAX(id),0) FROM service_events) WHERE account_id=? AND grant_id=? AND pause_id=?"),
                    {account_id, grant_id, pause_id});
    // sqlite3_changes reports on the latest completed change of this connection, so no other
    // statement may run between the update and this call.
    return sqlite3_changes(db) > 0;
}

QString service_write_fingerprint(const QString &operation, const TkqJson &arguments)
{
    return sha256_hex(operation + QLatin1Char('\n') + canonical_json(arguments));
}

std::optional<TkqJson> find_service_write(sqlite3 *db, const TkqJson &record, const TkqJson &arguments,
                                          const QString &operation)
{
    const QString request_id = json_string(&arguments, "request_id");
    if (!is_service_id(request_id))
        throw EkqServiceError(QStringLiteral("invalid_request_id"), 400);
    // The lookup includes the grant, so two connections may use the same request_id without
    // meeting each other's replies.
    const TkqResults rows =
        service_query(db,
                      QStringLiteral("SELECT fingerprint,result FROM service_writes WHERE grant_id=? AND request_id=?"),
                      {id_of(record), request_id});
    if (rows.isEmpty())
        return std::nullopt;
    // The operation is part of the fingerprint, so reusing a request_id for another operation is a
    // conflict even with equal arguments.
    if (rows[0][0] != service_write_fingerprint(operation, arguments))
        throw EkqServiceError(QStringLiteral("idempotency_conflict"), 409);
    TkqJson reply;
    if (!parse_json_text(rows[0][1], reply) || !reply.is_object())
        return std::nullopt;
    return reply;
}

// The arguments and operation must be the same as those given to find_service_write, because the
// fingerprint is computed anew here and a repeat is compared with it.
void save_service_write(sqlite3 *db, const TkqJson &record, const TkqJson &arguments, const TkqJson &reply,
                        const QString &operation)
{
    service_execute(db,
                    QStringLiteral(
                        "INSERT INTO service_writes(grant_id,request_id,fingerprint,result,operation,sheet_guid,"
                        "timestamp) VALUES(?,?,?,?,?,?,?)"),
                    {id_of(record),
                     json_string(&arguments, "request_id"),
                     service_write_fingerprint(operation, arguments),
                     json_to_text(reply),
                     operation,
                     json_string(&reply, "id"),
                     num(service_now())});
}

void record_activity(sqlite3 *db, const TkqJson &record, const QString &operation, const TkqJson *detail,
                     const QString &history_id, const QString &document_id)
{
    TkqJson object = clone_object(detail);
    const bool folder = operation == QLatin1String("create_folder") || operation == QLatin1String("move_folder");
    const TkqResults rows =
        folder ? service_query(db, QStringLiteral("SELECT title FROM groups WHERE guid=?"), {document_id})
               : service_query(db, QStringLiteral("SELECT content FROM sheets WHERE guid=?"), {document_id});
    // The title is copied into the entry as it is now, cut to 160 UTF-16 units, so later renames
    // do not alter the log. If the folder or sheet has no row, no title is added.
    if (!rows.isEmpty()) {
        const QString title = folder ? rows[0][0] : TkqSheet::get_title_of_sheet_content(rows[0][0]);
        json_replace(object, "title", title.left(160).toStdString());
    }
    const QString account = account_of(record);
    const QString grant = id_of(record);
    service_execute(db,
                    QStringLiteral("INSERT INTO service_activity(account_id,grant_id,grant_name,operation,document_id,"
                                   "history_id,timestamp,detail) VALUES(?,?,?,?,?,?,?,?)"),
                    {account,
                     grant,
                     json_string(&record, "name"),
                     operation,
                     document_id,
                     history_id,
                     num(service_now()),
                     json_to_text(object)});
    // Trims after the insert to the 30 newest entries, as many as service_activity_list reads. The
    // inner query repeats the account and grant, since otherwise newer entries of other grants
    // would push this grant's entries out.
    service_execute(db,
                    QStringLiteral(
                        "DELETE FROM service_activity WHERE account_id=? AND grant_id=? AND id NOT IN (SELECT "
                        "id FROM service_activity WHERE account_id=? AND grant_id=? ORDER BY id DESC LIMIT 30)"),
                    {account, grant, account, grant});
}

TkqJson service_activity_list(sqlite3 *db, const QString &account_id, const QString &grant_id)
{
    TkqJson list = TkqJson::array();
    for (const TkqStringArray &row : service_query(
             db,
             QStringLiteral("SELECT operation,document_id,history_id,timestamp,detail FROM service_activity WHERE "
                            "account_id=? AND grant_id=? ORDER BY id DESC LIMIT 30"),
             {account_id, grant_id})) {
        TkqJson item = {{"operation", row[0].toStdString()},
                        {"document_id", row[1].toStdString()},
                        {"history_id", row[2].toStdString()},
                        {"timestamp", row[3].toLongLong()}};
        TkqJson detail;
        // A detail that is not a JSON object is left out, but the entry itself is still listed.
        if (parse_json_text(row[4], detail) && detail.is_object())
            item["detail"] = std::move(detail);
        list.push_back(std::move(item));
    }
    return list;
}

void touch_connection_usage(sqlite3 *db, const TkqJson &record)
{
    const QString now = num(service_now());
    // Sets both times on first use; later calls are ignored when the row exists, so first_used
    // keeps its value and only the update below moves last_used.
    service_execute(db,
                    QStringLiteral("INSERT OR IGNORE INTO service_connection_usage(account_id,grant_id,first_used,"
                                   "last_used) VALUES(?,?,?,?)"),
                    {account_of(record), id_of(record), now, now});
    service_execute(db,
                    QStringLiteral("UPDATE service_connection_usage SET last_used=? WHERE account_id=? AND grant_id=?"),
                    {now, account_of(record), id_of(record)});
}

TkqJson connection_usage(sqlite3 *db, const QString &account_id, const QString &grant_id)
{
    const TkqResults rows = service_query(
        db,
        QStringLiteral("SELECT first_used,last_used FROM service_connection_usage WHERE account_id=? AND grant_id=?"),
        {account_id, grant_id});
    if (rows.isEmpty())
        return TkqJson::object();
    return TkqJson{{"first_used", rows[0][0].toLongLong()}, {"last_used", rows[0][1].toLongLong()}};
}
