/*
 * Ties the database lock to a transaction: the constructor takes the lock, and commit(),
 * rollback() or the destructor gives it back, with m_open preventing a second release. Only the
 * scope that issued BEGIN sends COMMIT or ROLLBACK.
 */
#include "library/db_transaction.h"

#include "library/database.h"

#include <sqlite3.h>

TkqDBTransaction::TkqDBTransaction(TkqDB &database, Unfinished unfinished) : m_db(database), m_unfinished(unfinished)
{
    m_db.lock().lock();
    try {
        sqlite3 *conn = m_db.connection();
        if (conn && sqlite3_get_autocommit(conn)) {
            db_query(conn, QStringLiteral("BEGIN TRANSACTION"));
            m_owner = true;
        }
    } catch (...) {
        // The destructor does not run after a constructor throws.
        m_db.lock().unlock();
        throw;
    }
}

TkqDBTransaction::~TkqDBTransaction()
{
    if (m_open)
        finish(m_unfinished == Unfinished::Commit);
}

void TkqDBTransaction::commit()
{
    if (!m_open)
        return;
    if (m_owner && !db_exec(m_db.connection(), QStringLiteral("COMMIT"))) {
        // Read before finish(), whose ROLLBACK would replace the connection's last error.
        const std::string error = sqlite_error_text(m_db.connection());
        finish(false);
        throw EkqDatabaseError(error);
    }
    m_open = false;
    m_db.lock().unlock();
}

void TkqDBTransaction::rollback()
{
    if (m_open)
        finish(false);
}

void TkqDBTransaction::finish(bool keep) noexcept
{
    sqlite3 *conn = m_db.connection();
    // SQLite can already have rolled back by itself after an error.
    if (m_owner && conn && !sqlite3_get_autocommit(conn)) {
        if (!keep || !db_exec(conn, QStringLiteral("COMMIT")))
            db_exec(conn, QStringLiteral("ROLLBACK"));
    }
    m_open = false;
    m_db.lock().unlock();
}
