#pragma once

struct sqlite3;

// Registers the SQL function nivra_search(content, keyword) on the
// connection: 1 when the content matches the keyword's query, else 0.
// Raises EkqDatabaseError "Cannot register document search" on failure.
void register_search_function(sqlite3 *db);
