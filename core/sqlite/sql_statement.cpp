/*
 * Runs one SQL statement with text going in and text coming out. The constructor prepares and
 * binds, keeping the first failure as text instead of throwing; after one, step() and read_rows()
 * answer SQLITE_MISUSE without stepping.
 */
#include "core/sqlite/sql_statement.h"

#include <sqlite3.h>

SqlStatement::SqlStatement(sqlite3 *db, const QString &sql, const TkqStringArray &params) : m_db(db)
{
    if (!db) {
        m_error = "Database unavailable";
        return;
    }
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &m_stmt, nullptr) != SQLITE_OK) {
        m_error = sqlite_error_text(db);
        return;
    }
    // Blank or comment-only SQL prepares with SQLITE_OK but yields no statement.
    if (!m_stmt) {
        m_error = "Empty statement";
        return;
    }
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray value = params[i].toUtf8();
        // Parameters count from 1, so params[0] binds as number 1. SQLITE_TRANSIENT has the engine
        // copy the bytes, as value is gone after this round.
        if (sqlite3_bind_text(m_stmt, i + 1, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK) {
            m_error = sqlite_error_text(db);
            return;
        }
    }
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

int SqlStatement::step()
{
    return ok() ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

int SqlStatement::read_rows(TkqResults &rows)
{
    if (!ok())
        return SQLITE_MISUSE;
    const int columns = sqlite3_column_count(m_stmt);
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
        TkqStringArray row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
            // The byte count is read after the text, because fetching the text may convert the
            // value and change its length.
            row.append(text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, c)) : QStringLiteral(""));
        }
        rows.append(std::move(row));
    }
    return rc;
}

std::string sqlite_error_text(sqlite3 *db)
{
    const char *message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "unknown database error";
}
