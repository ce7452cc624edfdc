#include "core/sqlite/sql_open.h"

#include "core/sqlite/sql_statement.h"

#include <QtCore/QFile>

#include <sqlite3.h>

namespace {

constexpr int kBusyWaitMs = 5000;

// Runs a statement to its end; the result code of the last step.
int run(sqlite3 *db, const char *sql, QString *first_value = nullptr)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    bool first = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (first && first_value) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            *first_value = QString::fromUtf8(text ? text : "");
        }
        first = false;
    }
    sqlite3_finalize(stmt);
    return rc;
}

// A wrong key or a file that is no database shows on the first read.
bool readable(sqlite3 *db)
{
    return run(db, "SELECT count(*) FROM sqlite_master") == SQLITE_DONE;
}

SqlConnection open_file(const QString &path, int flags)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    SqlConnection db(raw);
    if (rc != SQLITE_OK)
        throw EkqDatabaseError(sqlite_error_text(raw));
    // Another process reading the file (an inspection shell, a backup) holds
    // its lock for a moment: a write waits for it rather than failing.
    sqlite3_busy_timeout(raw, kBusyWaitMs);
    return db;
}

SqlConnection open_with_key(const QString &path, const QByteArray &key)
{
    SqlConnection db = open_file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_key(db.get(), key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        throw EkqDatabaseError(sqlite_error_text(db.get()));
    return db;
}

} // namespace

void SqlConnectionCloser::operator()(sqlite3 *db) const
{
    sqlite3_close_v2(db);
}

namespace {

// Steps of the engine between two looks at the budget, and the looks a
// connection to a stranger's file gets: some ten million steps, far more
// than reading a sheet's row takes.
constexpr int kUntrustedStepsPerCheck = 1000;
constexpr long kUntrustedChecks = 10000;

int spend_untrusted_steps(void *left)
{
    return --*static_cast<long *>(left) < 0 ? 1 : 0;
}

} // namespace

SqlConnection open_keyed_database(const QString &path, const QByteArray &key)
{
    const bool existed = QFile::exists(path);
    SqlConnection db = open_with_key(path, key);
    if (readable(db.get()))
        return db;
    std::string error = sqlite_error_text(db.get());
    if (existed) {
        // The earlier cipher format: the engine tries the older settings with
        // this key and, when one reads the file, writes the current format to
        // a sibling file that replaces the original in one rename. "0" means
        // migrated (or nothing to do).
        db = open_with_key(path, key);
        QString outcome;
        if (run(db.get(), "PRAGMA cipher_migrate", &outcome) == SQLITE_DONE && outcome == QLatin1String("0") &&
            readable(db.get()))
            return db;
    }
    throw EkqDatabaseError(error);
}

SqlConnection open_untrusted_database(const QString &path)
{
    SqlConnection db = open_file(path, SQLITE_OPEN_READONLY);
    sqlite3 *c = db.get();
    sqlite3_db_config(c, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(c, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(c, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // A view of the file's own making can run for ever.
    auto *budget = new long(kUntrustedChecks);
    // The connection frees the budget when it closes, or at once when it
    // cannot keep it.
    if (sqlite3_set_clientdata(c, "nivra.untrusted_steps", budget, [](void *left) {
            delete static_cast<long *>(left);
        }) != SQLITE_OK)
        throw EkqDatabaseError("Out of memory");
    sqlite3_progress_handler(c, kUntrustedStepsPerCheck, spend_untrusted_steps, budget);
    for (const char *pragma : {"PRAGMA trusted_schema = OFF", "PRAGMA mmap_size = 0", "PRAGMA cell_size_check = ON"})
        if (run(c, pragma) != SQLITE_DONE)
            throw EkqDatabaseError(sqlite_error_text(c));
    if (!readable(c))
        throw EkqDatabaseError("Not a database: " + sqlite_error_text(c));
    QString check;
    if (run(c, "PRAGMA quick_check", &check) != SQLITE_DONE || check != QLatin1String("ok"))
        throw EkqDatabaseError("Damaged database: " + (check.isEmpty() ? sqlite_error_text(c) : check.toStdString()));
    return db;
}

SqlConnection open_own_database(const QString &path)
{
    SqlConnection db = open_file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!readable(db.get()))
        throw EkqDatabaseError("Not a database: " + sqlite_error_text(db.get()));
    return db;
}
