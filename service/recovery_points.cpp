/*
 * Decides whether a write can share the history row kept for an earlier one or must store its
 * starting text anew. plan_recovery_point compares the texts ahead of the transaction and notes
 * the batch it saw; take_recovery_point reads that batch again and shares its row only if nothing
 * relevant moved; save_history_batch records the outcome and prunes. They depend on that order,
 * each using what the step before produced.
 */
#include "service/recovery_points.h"

#include "core/guid.h"
#include "core/text_utils.h"
#include "library/markdown_utils.h"
#include "library/service_tables.h"

#include <cstdlib>

namespace {

// Callers index the row by position, 0 to 4 for the batch and 5 for the text, so the column order
// must stay. The last condition hides the batch once the sheet has a newer history row.
QString history_batch_sql(bool with_text)
{
    return QStringLiteral("SELECT b.history_id,b.started_at,b.grant_id,b.anchor_id,h.id") +
           (with_text ? QStringLiteral(",h.content") : QString()) +
           QStringLiteral(" FROM service_history_batches b JOIN sheets_history h ON h.guid=b.history_id AND "
                          "h.sheet_guid=b.sheet_guid AND h.service_protected=1 JOIN sheets_history a ON "
                          "a.guid=b.anchor_id AND a.sheet_guid=b.sheet_guid AND a.service_protected=1 WHERE "
                          "b.sheet_guid=? AND b.account_id=? AND h.id=(SELECT id FROM sheets_history WHERE "
                          "sheet_guid=b.sheet_guid ORDER BY id DESC LIMIT 1)");
}

int64_t seconds_of(const QString &text)
{
    return text.toLongLong();
}

} // namespace

std::optional<QStringList> read_history_batch(sqlite3 *db, const QString &sheet_id, const QString &account_id,
                                              bool with_text)
{
    const TkqResults rows = service_query(db, history_batch_sql(with_text), {sheet_id, account_id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// A bound belongs to the older tier: 299 seconds allow 100 edits, 300 allow 50.
int recovery_distance(int64_t age)
{
    if (age < 300)
        return 100;
    if (age < 1800)
        return 50;
    if (age < 10800)
        return 30;
    return 10;
}

bool is_far_change(const QString &old_text, const QString &new_text, qint64 &budget, int64_t age)
{
    if (old_text == new_text)
        return false;
    const int limit = recovery_distance(age);
    // The length difference is the fewest edits possible. At age 300 the limit is 50, so lengths
    // of 1000 and 1060 are far apart without reading a character.
    int64_t diff = std::llabs(int64_t(old_text.size()) - int64_t(new_text.size()));
    if (diff >= limit)
        return true;
    // Differing positions bound the distance from above: below the limit, the
    // texts are close without the costlier count.
    const qsizetype common = std::min(old_text.size(), new_text.size());
    for (qsizetype i = 0; i < common && diff < limit; ++i) {
        if (budget <= 0)
            return true;
        --budget;
        if (old_text[i] != new_text[i])
            ++diff;
    }
    if (diff >= limit) {
        // Reaching the limit by position proves nothing yet: one character inserted at the front
        // can shift all that follow though the distance is 1. A negative result counts as far.
        const int distance = edit_distance_budget(old_text, new_text, limit - 1, budget);
        return distance < 0 || distance >= limit;
    }
    return false;
}

TkqServiceHistoryPlan plan_recovery_point(sqlite3 *db, const TkqJson &record, const QString &sheet_id,
                                          const QString &pre_write, const QString &stored, const QString &new_text,
                                          int64_t timestamp, qint64 &budget)
{
    TkqServiceHistoryPlan plan;
    plan.timestamp = timestamp;
    if (pre_write != stored)
        return plan;
    const std::optional<QStringList> batch = read_history_batch(db, sheet_id, json_string(&record, "account_id"), true);
    if (!batch)
        return plan;
    // Leaves out the text so that take_recovery_point can compare the list with its own
    // five-column row.
    plan.state = batch->mid(0, 5);
    const int64_t started_at = seconds_of(batch->at(1));
    // A clock set back would give a negative age, which recovery_distance would put in its widest
    // tier.
    if (batch->at(2) != json_string(&record, "id") || timestamp < started_at)
        return plan;
    const QString &point_text = batch->at(5);
    plan.identical = pre_write == point_text;
    plan.reuse = plan.identical;
    if (!plan.identical && !is_far_change(pre_write, point_text, budget, timestamp - started_at)) {
        // A change of 100 or more from its own start always gets a point
        // holding exactly that start.
        const int distance = edit_distance_budget(pre_write, new_text, 99, budget);
        plan.reuse = distance >= 0 && distance <= 99;
    }
    return plan;
}

TkqRecoveryPoint take_recovery_point(sqlite3 *db, const TkqJson &record, const QString &sheet_id,
                                     const TkqServiceHistoryPlan &plan, bool may_reuse, const QString &pre_write)
{
    TkqRecoveryPoint point;
    const int64_t now = service_now();
    point.started_at = now;
    const std::optional<QStringList> row = read_history_batch(db, sheet_id, json_string(&record, "account_id"), false);
    if (may_reuse && row) {
        // The anchor carries over even if a fresh row follows. Without a batch, or with may_reuse
        // false, it stays empty and save_history_batch makes the fresh row the anchor of a new
        // run.
        point.anchor_id = row->at(3);
        if (plan.reuse && *row == plan.state && now >= plan.timestamp) {
            const int64_t started = seconds_of(row->at(1));
            // Planned at age 299 but taken at 301, the allowance has dropped from 100 to 50, so
            // the earlier verdict no longer holds. Identical texts need no allowance.
            if (plan.identical || recovery_distance(now - started) == recovery_distance(plan.timestamp - started)) {
                point.history_id = row->at(0);
                point.started_at = started;
                return point;
            }
        }
    }
    point.history_id = new_guid_text(true);
    quint32 chars = 0, words = 0;
    TkqMarkdownUtils::statistics(pre_write, 0, 0, chars, words);
    // service_protected must be 1, since history_batch_sql joins only such rows.
    service_execute(db,
                    QStringLiteral(
                        "INSERT INTO sheets_history(guid,sheet_guid,content,word_count,update_time,need_sync,"
                        "service_protected) VALUES(?,?,?,?,?,0,1)"),
                    {point.history_id, sheet_id, pre_write, QString::number(words), QString::number(now)});
    return point;
}

void save_history_batch(sqlite3 *db, const TkqJson &record, const QString &sheet_id, const QString &anchor_id,
                        int64_t started_at, const QString &history_id)
{
    const QString anchor = anchor_id.isEmpty() ? history_id : anchor_id;
    service_execute(db,
                    QStringLiteral("INSERT OR REPLACE INTO service_history_batches(sheet_guid,account_id,grant_id,"
                                   "history_id,started_at,anchor_id) VALUES(?,?,?,?,?,?)"),
                    {sheet_id,
                     json_string(&record, "account_id"),
                     json_string(&record, "id"),
                     history_id,
                     QString::number(started_at),
                     anchor});
    // The IN test sorts 1 before 0, so anchor and point come first whatever their age, and the
    // newest rows fill up the 200.
    service_execute(db,
                    QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid=? AND id NOT IN (SELECT id FROM "
                                   "sheets_history WHERE sheet_guid=? ORDER BY (guid IN (?,?)) DESC,update_time "
                                   "DESC,id DESC LIMIT 200)"),
                    {sheet_id, sheet_id, anchor, history_id});
}
