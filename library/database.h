#pragma once
// The one local library database: a keyed SQLite file in the data folder,
// reached from any thread through db(). Every method holds m_cs for its
// whole run; a transaction holds it from begin to end.

#include "core/arrays.h"
#include "core/date_time.h"
#include "library/sqlite/sql_statement.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <mutex>

class QRect;
struct sqlite3;

// Prepares, binds the params as text 1..n and returns every row as column
// texts (NULL as ''). Raises EkqDatabaseError when the statement cannot be
// prepared or bound, and also when a step fails, so a failed write is never
// taken for success.
TkqResults db_query(sqlite3 *db, const QString &sql, const TkqStringArray &params = {});

// Prepares, binds and steps once: true when the step completed and, with
// check_changes, changed at least one row. Never raises.
bool db_exec(sqlite3 *db, const QString &sql, const TkqStringArray &params = {}, bool check_changes = false);

// The raw-connection access the local service runs its statements through.
class TkqServiceDBAction {
public:
    virtual ~TkqServiceDBAction() = default;
    virtual void Invoke(sqlite3 *db) = 0;
};

class TkqDB {
public:
    // Opens (creating and migrating) the database file in the data folder.
    TkqDB();
    ~TkqDB();
    TkqDB(const TkqDB &) = delete;
    TkqDB &operator=(const TkqDB &) = delete;

    // The data folder followed by "nivra.db".
    static QString database_file_path();

    bool working() const { return m_db != nullptr; }

    void begin_transaction();
    void end_transaction();

    void save_info(const QString &key, const QString &value);
    void save_info(const QString &key, const char *value) { save_info(key, QString::fromUtf8(value)); }
    void save_info(const QString &key, bool value);
    void save_info(const QString &key, int value);
    void save_info(const QString &key, int64_t value);
    void save_info(const QString &key, TDateTime value);
    void save_info(const QString &key, const QRect &value);

    QString load_info(const QString &key);
    QString load_info_def(const QString &key, const QString &def_val);
    int load_info_int(const QString &key);
    int load_info_int(const QString &key, int def_val);
    int64_t load_info_int64(const QString &key);
    int64_t load_info_int64(const QString &key, int64_t def_val);
    bool load_info_bool(const QString &key);
    bool load_info_bool(const QString &key, bool def_val);
    TDateTime load_info_datetime(const QString &key);

    // A server date-time text, "yyyy-mm-dd" optionally followed by a blank
    // and "hh:nn:ss" (and ":z" milliseconds), as a local date-time; 0 when
    // it does not parse.
    TDateTime str_to_date(const QString &str) const;

    void vacuum();
    // Deletes the whole library of the signed-in account.
    void clear();
    // Runs the action on the open connection under the lock; raises
    // std::runtime_error "Database unavailable" when the database is closed.
    void with_service_db(TkqServiceDBAction &action);
    void with_service_db(const std::function<void(sqlite3 *)> &action);

    // Folder storage.
    void repair_folder_icons();

    // The lock every method takes; exposed for the Parts of the library that
    // add their own methods in other files.
    std::recursive_mutex &lock() { return m_cs; }
    sqlite3 *connection() const { return m_db; }

private:
    void open();
    void open_keyed(const QString &path);
    void build_schema();
    int column_count(const QString &table);

    sqlite3 *m_db = nullptr;
    std::recursive_mutex m_cs;
};

// The process's database, created and opened on first use.
TkqDB &db();
// Frees the process's database (shut-down, and between tests).
void free_db();

// The pass phrase that keys the database file: a setting
// ("database/pass_phrase" in the user's nivra.conf) with the built-in default.
QByteArray database_pass_phrase();
