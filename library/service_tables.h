#pragma once
// The service's own tables inside the library database, and the two
// statement operations through which the service reaches that database.
// Callers hold the database lock.

#include "core/arrays.h"

#include <cstdint>
#include <functional>

struct sqlite3;

// Creates the service's tables, indexes and triggers when missing, and adds
// sheets_history.service_protected. Raises EkqDatabaseError on a failing
// statement, which fails the database open.
void create_service_tables(sqlite3 *db);

// Empties every service table but the folder generations. Raises
// EkqServiceError "save_failed" (500) when a statement does not complete.
void clear_service_tables(sqlite3 *db);

// One statement, every parameter bound as text; raises EkqServiceError
// "save_failed" (500) when it fails.
void service_execute(sqlite3 *db, const QString &sql, const TkqStringArray &params = {});

// Every row as column texts (NULL as ''); raises EkqServiceError
// "storage_failed" (500) when the statement does not run to completion.
TkqResults service_query(sqlite3 *db, const QString &sql, const TkqStringArray &params = {});

// The service clock: the current time in Unix seconds and milliseconds (UTC).
// Every time the service stamps or compares comes from here.
int64_t service_now();
int64_t service_now_ms();
// Replaces the clock (milliseconds) for the whole process; an empty function
// goes back to the system clock. Tests use it to move time without waiting.
void set_service_clock(std::function<int64_t()> clock);
