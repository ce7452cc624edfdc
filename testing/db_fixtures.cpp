/*
 * Builds SQLite files for tests, plain, keyed or damaged, and inspects what lies on disk. It also
 * reads and sets the number of key derivation rounds, a process-wide setting that outlives the
 * in-memory connection used to reach it. EngineKeyStrength changes that setting for its lifetime
 * and puts the former number back.
 */
#include "testing/db_fixtures.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <sqlite3.h>

#include <sys/stat.h>

QString write_database(const QString &path, const QByteArray &key, int cipher_compatibility,
                       const QStringList &statements)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, so it is closed here too.
        sqlite3_close_v2(db);
        return QStringLiteral("cannot open ") + path;
    }
    QStringList all;
    if (cipher_compatibility)
        all << QStringLiteral("PRAGMA cipher_compatibility = %1").arg(cipher_compatibility);
    all << statements;
    // The key is set before the loop, so that cipher_compatibility meets a keyed connection that
    // has not read a page yet.
    if (!key.isEmpty())
        sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    QString failure;
    for (const QString &sql : all) {
        char *err = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            failure = sql + QStringLiteral(": ") + QString::fromUtf8(err ? err : "");
            sqlite3_free(err);
            break;
        }
    }
    sqlite3_close_v2(db);
    return failure;
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList entries_open_to_others(const QString &folder)
{
    QStringList open;
    QStringList paths{folder};
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : paths) {
        struct stat st {};
        // lstat describes a link itself, so links are skipped, as are entries that have vanished.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        // Mode 0640 leaves 040 under the mask and is listed as "path 640"; 0700 leaves nothing.
        if ((st.st_mode & 077) != 0)
            open << path + QStringLiteral(" %1").arg(st.st_mode & 07777, 0, 8);
    }
    return open;
}

QList<NamedBytes> unsound_database_files(const QByteArray &plain, const QByteArray &keyed)
{
    // Counts on 4096-byte pages and an 8-byte page header: in a file of 8192 bytes, offsets 4104
    // to 4111 are overwritten.
    QByteArray damaged = plain;
    // The cell pointers of the last page point past the page.
    damaged.replace(plain.size() - 4096 + 8, 8, QByteArray(8, '\xff'));
    return {
        {"garbage", QByteArray(4096, 'x')},
        {"plain header followed by junk", QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f')},
        {"plain database cut inside its first page", plain.left(1000)},
        {"plain database with a damaged table page", damaged},
        {"keyed database cut inside its first page", keyed.left(3000)},
    };
}

int cipher_default_kdf_rounds(int set_to)
{
    sqlite3 *db = nullptr;
    int rounds = 0;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
        const QByteArray sql = set_to > 0 ? "PRAGMA cipher_default_kdf_iter = " + QByteArray::number(set_to)
                                          : QByteArray("PRAGMA cipher_default_kdf_iter");
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            if (sqlite3_step(stmt) == SQLITE_ROW)
                rounds = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_close(db);
    return rounds;
}

int engine_default_kdf_rounds()
{
    // Later calls return this first reading, whatever the setting has become.
    static const int rounds = cipher_default_kdf_rounds();
    return rounds;
}

EngineKeyStrength::EngineKeyStrength() : m_before(cipher_default_kdf_rounds())
{
    cipher_default_kdf_rounds(engine_default_kdf_rounds());
}

EngineKeyStrength::~EngineKeyStrength()
{
    // Zero means that the constructor could not read a number, so there is none to restore.
    if (m_before > 0)
        cipher_default_kdf_rounds(m_before);
}
