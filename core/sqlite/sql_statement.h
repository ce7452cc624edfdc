#pragma once
// One prepared statement with every parameter bound as UTF-8 text and every
// result column read back as text, the value convention of the whole library.

#include "core/arrays.h"

#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// An error of the database connection: a statement that cannot be prepared,
// bound or stepped, or a database that cannot be opened.
class EkqDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SqlStatement
{
public:
    // Prepares and binds; ok() tells whether that worked, error() why not.
    SqlStatement(sqlite3 *db, const QString &sql, const TkqStringArray &params);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    bool ok() const { return m_stmt != nullptr && m_error.empty(); }
    const std::string &error() const { return m_error; }

    // Steps to the end, appending each row's column texts (NULL as '').
    // Returns the last step's result code (SQLITE_DONE when all went well).
    int read_rows(TkqResults &rows);
    // One step; its result code.
    int step();
    // For readers that take a row's columns themselves.
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::string m_error;
};

// The connection's current error text.
std::string sqlite_error_text(sqlite3 *db);
