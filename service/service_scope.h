#pragma once
// What a grant's folders are now: the folder list a grant is measured
// against, the folders' generations, the check every request runs on its
// grant, and the version of the cached search text. Callers hold the
// database lock (inside TkqDB::with_service_db).

#include "service/service_access.h"

#include <QtCore/QSet>

struct sqlite3;

// Every live folder as {"id", "name", "parent", "locked", "rank"}, by id; the
// Inbox "0" is always among them.
TkqJson service_folder_list(sqlite3 *db);
// Folder id -> generation text for the given ids that have one.
TkqJson folder_generations(sqlite3 *db, const TkqJson &ids);
// The folders the grant opens now. Raises "unauthorized" (401) for a
// malformed record and "scope_revoked" (403) when a granted folder changed
// generation or no longer lies in the library.
QSet<QString> check_grant_scope(sqlite3 *db, const TkqJson &grant);
// Empties the cached search text when the texts it was made with changed
// (another UI language).
void check_search_projection_version(sqlite3 *db);
