#pragma once

#include "core/arrays.h"

#include <QtCore/QString>

struct sqlite3;
class TkqSearchQuery;

// Registers the SQL function nivra_search(content, keyword) on the
// connection: 1 when the content matches the keyword's query, else 0.
// Raises EkqDatabaseError "Cannot register document search" on failure.
void register_search_function(sqlite3 *db);

// A condition on the column content that every text the query matches
// passes, far cheaper than nivra_search because LIKE reads the stored UTF-8
// as it is: put before nivra_search, it spares the matcher most texts that
// cannot match. Its parameters are appended to params; empty (and nothing
// appended) when the query leaves nothing to test.
QString search_prefilter(const TkqSearchQuery &query, TkqStringArray &params);
