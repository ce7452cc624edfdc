#pragma once
// Bounds on what connected applications may do: sliding-window rate limits
// per connection and per account, the write-safety pause after too many
// different documents were changed, the replay of a repeated write, and the
// activity and usage the Connections page shows. Callers hold the database
// lock (inside TkqDB::with_service_db); the record is a grant record.

#include "service/service_access.h"

#include <optional>

struct sqlite3;

void count_request(sqlite3 *db, const TkqJson &record);
// Raises "rate_limited" (429) when the amount does not fit a window, and
// "invalid_request" (400) for an unknown kind. Records nothing.
void check_rate(sqlite3 *db, const TkqJson &record, const QString &kind, int64_t amount);
void record_event(sqlite3 *db, const TkqJson &record, const QString &kind, const QString &document_id, int64_t amount);
// Raises "write_paused" (429), first creating the pause when modifying these
// documents passes a threshold. The pause is kept when the write is refused.
void check_write_safety(sqlite3 *db, const TkqJson &record, const QStringList &documents);
void check_write_pause(sqlite3 *db, const TkqJson &record);
// Grant id ("" for the whole account) -> {"pause_id", "affected_documents"}.
TkqJson service_pauses(sqlite3 *db, const QString &account_id);
bool resume_writes(sqlite3 *db, const QString &account_id, const QString &grant_id, const QString &pause_id);

// The reply stored for the arguments' "request_id", or none; raises
// "invalid_request_id" (400) and "idempotency_conflict" (409) when the same
// id came with other arguments.
std::optional<TkqJson> find_service_write(sqlite3 *db, const TkqJson &record, const TkqJson &arguments,
                                          const QString &operation);
void save_service_write(sqlite3 *db, const TkqJson &record, const TkqJson &arguments, const TkqJson &reply,
                        const QString &operation);
// SHA-256 of the operation, a line feed and the canonical arguments.
QString service_write_fingerprint(const QString &operation, const TkqJson &arguments);

void record_activity(sqlite3 *db, const TkqJson &record, const QString &operation, const TkqJson *detail,
                     const QString &history_id, const QString &document_id);
TkqJson service_activity_list(sqlite3 *db, const QString &account_id, const QString &grant_id);
void touch_connection_usage(sqlite3 *db, const TkqJson &record);
TkqJson connection_usage(sqlite3 *db, const QString &account_id, const QString &grant_id);
