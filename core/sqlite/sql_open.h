#pragma once
// Opening database files: the keyed library file, and files someone else
// made (the database inside a received single-sheet file).

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

struct sqlite3;

struct SqlConnectionCloser {
    void operator()(sqlite3 *db) const;
};
// An open connection, closed when dropped.
using SqlConnection = std::unique_ptr<sqlite3, SqlConnectionCloser>;

// Opens the file read-write with the key, creating it when missing. New files
// take the engine's current cipher defaults; a file written in the earlier
// cipher format (by the builds before this engine) is migrated to the
// current one in place, atomically. Raises EkqDatabaseError when the file
// does not open with this key or is no database; such a file is left as it
// was.
SqlConnection open_keyed_database(const QString &path, const QByteArray &key);

// Opens an unkeyed database file the user did not make: read-only, in
// defensive mode, with an untrusted schema (its views and triggers cannot
// call functions with side effects), memory mapping off, cell sizes checked,
// no extension loading, and a budget of steps for the connection's whole
// life: a statement still running when it is spent is interrupted. Raises
// EkqDatabaseError when the file is missing, is no database or fails the
// quick integrity check.
SqlConnection open_untrusted_database(const QString &path);

// Opens an unkeyed database file this program made itself (a private work
// copy), read-write, creating it when missing. Raises EkqDatabaseError when
// it does not open or is no database.
SqlConnection open_own_database(const QString &path);
