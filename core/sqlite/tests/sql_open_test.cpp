/*
 * Checks the opening of keyed and untrusted database files against real files in temporary
 * folders. Most cases write a fixture with write_database, open it through the function under test
 * and query it with rows() and exec(), which turn engine errors into text so that a failed
 * comparison shows the engine's message. For a refused file the call must throw and the bytes on
 * disk must stay the same. The first case pins the engine's version and build options instead, on
 * an in-memory database.
 */
#include "core/sqlite/sql_open.h"
#include "core/sqlite/sql_statement.h"
#include "testing/db_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace sql_open_test {

namespace {

const QByteArray kKey = "7B41E5A0-2F98-4C17-B3D6-08E9F2A7C53B";

// Every row of a query, columns joined by "|".
QStringList rows(sqlite3 *db, const char *sql)
{
    QStringList out;
    sqlite3_stmt *stmt = nullptr;
    // An error comes back as a row beginning with "error: ", so a comparison with expected rows
    // fails visibly instead of seeing an empty result.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList columns;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
        out << columns.join('|');
    }
    // A failure midway keeps the rows read so far and adds the error as the last one.
    if (rc != SQLITE_DONE)
        out << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return out;
}

// Runs statements; the engine's message, or empty when all went well.
QString exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK)
        return QString();
    // The engine allocates the message, so it is copied before sqlite3_free releases it.
    const QString message = QString::fromUtf8(err ? err : "failed");
    sqlite3_free(err);
    return message;
}

// Hidden files are listed too, so a leftover journal or migration sibling shows up beside the
// database.
QStringList folder_entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The two rows get the ids 1 and 2, which makes ORDER BY id predictable. The user_version lives in
// the file's header rather than in a table, so it shows whether a migration carries that over as
// well.
const QStringList kNotes = {"CREATE TABLE notes (id INTEGER PRIMARY KEY, body)",
                            "INSERT INTO notes (body) VALUES ('first'), ('ünïcode second')",
                            "PRAGMA user_version = 9"};

} // namespace

TEST(SqlEngine, IsTheCurrentSqlCipherWithTheOptionsTheProgramReliesOn)
{
    SqlConnection db(nullptr);
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        // The connection gets its owner before the next assertion, which would otherwise leave the
        // function with it still open.
        db.reset(raw);
        ASSERT_EQ(sqlite3_key(raw, "k", 1), SQLITE_OK);
    }
    EXPECT_EQ(rows(db.get(), "SELECT sqlite_version()"), QStringList{"3.51.3"});
    EXPECT_TRUE(rows(db.get(), "PRAGMA cipher_version").value(0).startsWith("4.14.0"))
        << rows(db.get(), "PRAGMA cipher_version").join(",").toStdString();
    EXPECT_EQ(rows(db.get(), "PRAGMA cipher_provider"), QStringList{"openssl"});
    const QStringList options = rows(db.get(), "PRAGMA compile_options");
    for (const char *option : {"HAS_CODEC",
                               "TEMP_STORE=2",
                               "THREADSAFE=1",
                               "ENABLE_FTS3",
                               "ENABLE_FTS5",
                               "ENABLE_RTREE",
                               "SECURE_DELETE",
                               "ENABLE_COLUMN_METADATA",
                               "OMIT_LOAD_EXTENSION"})
        EXPECT_TRUE(options.contains(option)) << option << " missing from " << options.join(",").toStdString();
    // What the newer engine brings and later code may use.
    EXPECT_EQ(exec(db.get(), "CREATE VIRTUAL TABLE t USING fts5(body); INSERT INTO t VALUES ('quiet river')"), "");
    EXPECT_EQ(rows(db.get(), "SELECT count(*) FROM t WHERE t MATCH 'river'"), QStringList{"1"});
    // JSON paths count array elements from 0, so [1] picks the 2 out of [1,2].
    EXPECT_EQ(rows(db.get(), "SELECT json_extract('{\"a\":[1,2]}', '$.a[1]')"), QStringList{"2"});
    // Loading is compiled out, so the query fails and rows() returns its error row; the first six
    // characters are enough to tell.
    EXPECT_EQ(rows(db.get(), "SELECT load_extension('x')").value(0).left(6), "error:");
}

TEST(SqlOpen, KeyedFileIsEncryptedAndOpensAgainOnlyWithItsKey)
{
    // The file as a user has it: keys derived at the engine's own strength.
    const EngineKeyStrength engine_strength;
    QTemporaryDir dir;
    const QString path = dir.filePath("lib.db");
    {
        // The inner block closes the connection, so the bytes read below are those of a finished
        // file.
        SqlConnection db = open_keyed_database(path, kKey);
        ASSERT_TRUE(db);
        ASSERT_EQ(exec(db.get(), "CREATE TABLE notes (body); INSERT INTO notes VALUES ('kept')"), "");
    }
    // An unencrypted database starts with these 16 bytes: 15 characters and a zero byte. The
    // explicit length keeps that zero in the comparison.
    EXPECT_NE(file_bytes(path).left(16), QByteArray("SQLite format 3\0", 16));
    // The engine's current format: the earlier one's settings do not read it.
    EXPECT_NE(write_database(path, kKey, 3, {"SELECT count(*) FROM sqlite_master"}), QString());

    const QByteArray before = file_bytes(path);
    // The file exists, so the wrong key goes through the migration attempt as well before the call
    // throws. The comparisons below show that this attempt neither changes the file nor leaves a
    // sibling.
    EXPECT_THROW(open_keyed_database(path, "wrong phrase"), EkqDatabaseError);
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_EQ(folder_entries(dir), QStringList{"lib.db"});

    SqlConnection again = open_keyed_database(path, kKey);
    EXPECT_EQ(rows(again.get(), "SELECT body FROM notes"), QStringList{"kept"});
}

TEST(SqlOpen, AWriteWaitsForAnotherReaderOfTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lib.db");
    SqlConnection db = open_keyed_database(path, kKey);
    ASSERT_EQ(exec(db.get(), "CREATE TABLE notes (body)"), "");
    SqlConnection reader = open_keyed_database(path, kKey);
    // BEGIN alone takes no lock; the SELECT takes a shared one, and the open transaction holds it
    // until COMMIT.
    ASSERT_EQ(exec(reader.get(), "BEGIN; SELECT count(*) FROM notes"), "");
    std::thread finish_reading([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        exec(reader.get(), "COMMIT");
    });
    // Committing the insert needs the file to itself, so it meets the reader's lock. The busy wait
    // of 5000 ms set at opening outlasts the 300 ms pause; without it the insert would fail at
    // once as locked.
    EXPECT_EQ(exec(db.get(), "INSERT INTO notes VALUES ('written')"), "");
    // Joined before reader goes out of scope, since the thread uses that connection by reference.
    finish_reading.join();
    EXPECT_EQ(rows(db.get(), "SELECT body FROM notes"), QStringList{"written"});
}

TEST(SqlOpen, FileInTheEarlierCipherFormatIsMigratedKeepingItsRows)
{
    // The file as a user has it: keys derived at the engine's own strength.
    const EngineKeyStrength engine_strength;
    QTemporaryDir dir;
    const QString path = dir.filePath("lib.db");
    // With 3, write_database uses the earlier cipher settings, with 0 the current defaults. It
    // returns the error text, empty on success.
    ASSERT_EQ(write_database(path, kKey, 3, kNotes), QString());
    // A fixture really in the earlier format: the current defaults cannot read it.
    ASSERT_NE(write_database(path, kKey, 0, {"SELECT count(*) FROM sqlite_master"}), QString());
    {
        SqlConnection db = open_keyed_database(path, kKey);
        EXPECT_EQ(rows(db.get(), "SELECT body FROM notes ORDER BY id"), QStringList({"first", "ünïcode second"}));
        EXPECT_EQ(rows(db.get(), "PRAGMA user_version"), QStringList{"9"});
        EXPECT_EQ(exec(db.get(), "INSERT INTO notes (body) VALUES ('third')"), "");
    }
    EXPECT_EQ(folder_entries(dir), QStringList{"lib.db"});
    // Migrated for good: the current defaults read it, the earlier ones no longer.
    EXPECT_EQ(write_database(path, kKey, 0, {"SELECT count(*) FROM notes"}), QString());
    EXPECT_NE(write_database(path, kKey, 3, {"SELECT count(*) FROM sqlite_master"}), QString());
    SqlConnection again = open_keyed_database(path, kKey);
    // Two rows from kNotes and the one added after the migration make 3.
    EXPECT_EQ(rows(again.get(), "SELECT count(*) FROM notes"), QStringList{"3"});
}

TEST(SqlOpen, EarlierFormatWithAnotherKeyIsRefusedAndLeftAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lib.db");
    ASSERT_EQ(write_database(path, "another phrase", 3, kNotes), QString());
    const QByteArray before = file_bytes(path);
    // Here both the normal read and the migration fail, because neither format opens with kKey.
    EXPECT_THROW(open_keyed_database(path, kKey), EkqDatabaseError);
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_EQ(folder_entries(dir), QStringList{"lib.db"});
}

TEST(SqlOpen, UntrustedFileIsReadOnlyAndItsSchemaCannotCallUnsafeFunctions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sent.db");
    // SQLite looks up a view's functions only when the view is used, so the file can name probe()
    // before any such function is registered.
    ASSERT_EQ(
        write_database(path, {}, 0, kNotes + QStringList{"CREATE VIEW shouting AS SELECT probe(body) FROM notes"}),
        QString());
    const QByteArray before = file_bytes(path);

    SqlConnection db = open_untrusted_database(path);
    sqlite3 *c = db.get();
    EXPECT_EQ(rows(c, "SELECT body FROM notes ORDER BY id"), QStringList({"first", "ünïcode second"}));
    EXPECT_TRUE(exec(c, "INSERT INTO notes (body) VALUES ('x')").contains("readonly"));
    EXPECT_NE(exec(c, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = ''"), "");

    // A function of the program that has side effects: the file's own view
    // cannot reach it, a direct call can.
    int calls = 0;
    // Registered without SQLITE_INNOCUOUS, so with the schema untrusted the engine refuses it
    // inside views while still allowing it in direct SQL.
    sqlite3_create_function_v2(
        c,
        "probe",
        1,
        SQLITE_UTF8,
        &calls,
        [](sqlite3_context *ctx, int, sqlite3_value **argv) {
            ++*static_cast<int *>(sqlite3_user_data(ctx));
            sqlite3_result_value(ctx, argv[0]);
        },
        nullptr,
        nullptr,
        nullptr);
    // The refusal comes while the query is being prepared, before a row is read, so the counter
    // must still be 0 afterwards.
    EXPECT_TRUE(rows(c, "SELECT * FROM shouting").value(0).contains("unsafe use of probe()"))
        << rows(c, "SELECT * FROM shouting").join(",").toStdString();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rows(c, "SELECT probe('direct')"), QStringList{"direct"});
    // Closed first, so that the comparison also covers anything closing might write.
    db.reset();
    EXPECT_EQ(file_bytes(path), before);
}

TEST(SqlOpen, UntrustedFileThatIsNoSoundDatabaseIsRefused)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.db");
    ASSERT_EQ(write_database(plain, {}, 0, kNotes), QString());
    const QByteArray sound = file_bytes(plain);
    const QString keyed = dir.filePath("keyed.db");
    ASSERT_EQ(write_database(keyed, kKey, 0, kNotes), QString());

    QList<NamedBytes> cases = unsound_database_files(sound, file_bytes(keyed));
    // Opened without a key, an encrypted file does not read as a database.
    cases.append({"keyed", file_bytes(keyed)});
    for (const auto &c : cases) {
        // Each round overwrites the same path; the refused open has closed its connection by the
        // time it throws.
        const QString path = dir.filePath(QStringLiteral("case.db"));
        ASSERT_TRUE(write_file(path, c.bytes));
        EXPECT_THROW(open_untrusted_database(path), EkqDatabaseError) << c.name;
        EXPECT_EQ(file_bytes(path), c.bytes) << c.name;
    }
    // The untrusted open does not ask for creation, so a missing path must fail and leave no empty
    // file behind.
    EXPECT_THROW(open_untrusted_database(dir.filePath("missing.db")), EkqDatabaseError);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.db")));
}

TEST(SqlOpen, AnUntrustedQueryThatNeverEndsIsStopped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sent.db");
    // The recursion counts up from 1 and the filter wants i below 0, so no row comes out and a
    // single step call keeps running. Only an interruption from inside the engine or from another
    // thread ends it.
    ASSERT_EQ(write_database(path,
                             {},
                             0,
                             {"CREATE VIEW endless AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                              "SELECT i FROM n WHERE i < 0"}),
              QString());
    // The budget allows 10000 looks, one per 1000 engine steps, and the next look stops the query:
    // roughly ten million steps, less what the checks at opening have used.
    SqlConnection db = open_untrusted_database(path);
    sqlite3 *c = db.get();
    // Stopped by the connection's own step budget; the watch below only
    // keeps a connection without one from holding the test for ever.
    std::atomic<bool> ended{false};
    QString outcome;
    std::thread reader([&] {
        outcome = rows(c, "SELECT i FROM endless").join(",");
        ended = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Copied before the interrupt below, so that a query stopped by the test does not pass as one
    // that stopped by itself.
    const bool ended_by_itself = ended;
    if (!ended_by_itself)
        sqlite3_interrupt(c);
    // outcome is a plain string written by the other thread, so it may be read only after the
    // join.
    reader.join();
    EXPECT_TRUE(ended_by_itself);
    EXPECT_TRUE(outcome.contains("interrupt")) << outcome.toStdString();
}

} // namespace sql_open_test
