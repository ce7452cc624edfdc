#include "core/sqlite/wal_checkpointer.h"

#include "core/sqlite/sql_open.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace wal_checkpointer_test {

namespace {

using namespace std::chrono_literals;

const QByteArray kKey = "7B41E5A0-2F98-4C17-B3D6-08E9F2A7C53B";
// Each row takes about a page of its own.
constexpr int kRowBytes = 3000;

// A keyed file in write-ahead mode, written through one connection.
struct Library {
    QTemporaryDir dir;
    QString path = dir.filePath("lib.db");
    SqlConnection conn = open_keyed_database(path, kKey);

    Library()
    {
        exec("PRAGMA journal_mode = WAL");
        exec("CREATE TABLE rows (body)");
    }
    void exec(const char *sql) { ASSERT_EQ(sqlite3_exec(conn.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    // Adds rows in one commit.
    void add_rows(int count)
    {
        exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "INSERT INTO rows SELECT randomblob(%2) FROM n")
                 .arg(count)
                 .arg(kRowBytes)
                 .toUtf8()
                 .constData());
    }
    qint64 file_size() const { return QFileInfo(path).size(); }
};

// Polls until done() holds or a generous deadline passes.
bool eventually(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

TEST(SqlWalCheckpointer, CommitsNoLongerCopyTheLogIntoTheFile)
{
    Library lib;
    SqlWalCheckpointer checkpointer(lib.path, kKey, {1'000'000});
    checkpointer.watch(lib.conn.get());
    const qint64 before = lib.file_size();
    // Past the engine's own threshold of 1000 frames, which it would have
    // checkpointed inside the commit that crossed it.
    for (int i = 0; i < 3; ++i)
        lib.add_rows(500);
    EXPECT_GT(checkpointer.log_frames(), 1500);
    EXPECT_EQ(lib.file_size(), before);
}

TEST(SqlWalCheckpointer, ALongLogIsCheckpointedByTheThreadAndStartsAgain)
{
    Library lib;
    {
        SqlWalCheckpointer checkpointer(lib.path, kKey, {100});
        checkpointer.watch(lib.conn.get());
        lib.add_rows(300);
        EXPECT_GE(checkpointer.log_frames(), 300);
        // The log is written from its start again once the thread copied it
        // all: the next commit finds it short.
        EXPECT_TRUE(eventually([&] {
            lib.add_rows(1);
            return checkpointer.log_frames() < 100;
        })) << checkpointer.log_frames();
        EXPECT_GT(lib.file_size(), 300 * kRowBytes);
    }
    lib.conn.reset();
    // The last connection's close ends the log; every row is in the file.
    EXPECT_EQ(QDir(lib.dir.path()).entryList(QDir::Files), QStringList{"lib.db"});
    SqlConnection again = open_keyed_database(lib.path, kKey);
    sqlite3_stmt *count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(again.get(), "SELECT count(*) FROM rows", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_GT(sqlite3_column_int(count, 0), 300);
    sqlite3_finalize(count);
}

TEST(SqlWalCheckpointer, CommitsCheckpointThemselvesWhenTheThreadCannotOpenTheFile)
{
    Library lib;
    SqlWalCheckpointer checkpointer(lib.path, "another phrase", {100});
    checkpointer.watch(lib.conn.get());
    lib.add_rows(300);
    EXPECT_TRUE(eventually([&] {
        lib.add_rows(1);
        return checkpointer.log_frames() < 100;
    })) << checkpointer.log_frames();
}

} // namespace wal_checkpointer_test
