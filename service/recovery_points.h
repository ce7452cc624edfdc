#pragma once
// Recovery points: before a connected application changes a document, its
// text as it was is kept in the document's history, marked protected.
// Edits of one connection that stay close to the kept text share it; a
// drift too far (the allowed distance shrinks with age), another
// connection, or any other change in between takes a fresh one. The first
// point of an unbroken run of service edits, the anchor, and the point in
// use survive the pruning of the history. Callers hold the database lock;
// taking and saving run inside the write's transaction.

#include "service/service_access.h"

#include <QtCore/QStringList>

#include <cstdint>
#include <optional>

struct sqlite3;

// Comparison steps one write may spend on distances.
inline constexpr qint64 kRecoveryWorkBudget = 8000000;

struct TkqServiceHistoryPlan {
    // The batch as read while planning: history_id, started_at, grant_id,
    // anchor_id and the point's history row id.
    QStringList state;
    // The write may share the point in state.
    bool reuse = false;
    // The pre-write text equals the point's text.
    bool identical = false;
    // The write's time (Unix seconds) used while planning.
    int64_t timestamp = 0;
};

struct TkqRecoveryPoint {
    QString history_id;
    QString anchor_id;
    int64_t started_at = 0;
};

// The document's batch of this account while its point and anchor are still
// protected rows of it and the point is its newest history row: the five
// state values, then with_text the point's text. Raises "storage_failed".
std::optional<QStringList> read_history_batch(sqlite3 *db, const QString &sheet_id, const QString &account_id,
                                              bool with_text);
// How far (in edits) a text may drift from a point of that age (seconds).
int recovery_distance(int64_t age);
// Whether the texts lie at least recovery_distance(age) apart; an exhausted
// budget counts as far.
bool is_far_change(const QString &old_text, const QString &new_text, qint64 &budget, int64_t age);

// Before the transaction of a write that changes an existing document:
// pre_write is the text the write starts from (unsaved editor changes
// included), stored the document's stored text, timestamp the write's time.
TkqServiceHistoryPlan plan_recovery_point(sqlite3 *db, const TkqJson &record, const QString &sheet_id,
                                          const QString &pre_write, const QString &stored, const QString &new_text,
                                          int64_t timestamp, qint64 &budget);
// Inside the transaction, before the sheet row changes: shares the planned
// point when the batch is unchanged, else stores a fresh one holding
// pre_write. may_reuse: the write started from the stored text. Raises
// "save_failed".
TkqRecoveryPoint take_recovery_point(sqlite3 *db, const TkqJson &record, const QString &sheet_id,
                                     const TkqServiceHistoryPlan &plan, bool may_reuse, const QString &pre_write);
// Inside the transaction, after the sheet row changed: records the batch and
// keeps 200 history rows, the anchor and the point among them. Raises
// "save_failed".
void save_history_batch(sqlite3 *db, const TkqJson &record, const QString &sheet_id, const QString &anchor_id,
                        int64_t started_at, const QString &history_id);
