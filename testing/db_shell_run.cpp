#include "testing/db_shell_run.h"

#include <QtCore/QProcess>

#include <sqlite3.h>

namespace {

// The key derivation this process uses (the test main may set fewer rounds
// than the engine's default): the shell must derive keys the same way.
int db_shell_run_kdf_rounds()
{
    sqlite3 *db = nullptr;
    int rounds = 0;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cipher_default_kdf_iter", -1, &stmt, nullptr) == SQLITE_OK) {
            if (sqlite3_step(stmt) == SQLITE_ROW)
                rounds = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_close(db);
    return rounds;
}

} // namespace

DbShellResult run_db_shell(const QString &path, const QString &script)
{
    QProcess shell;
    shell.start(QStringLiteral(NIVRA_DB_SHELL), {path});
    const int rounds = db_shell_run_kdf_rounds();
    if (rounds > 0)
        shell.write(QStringLiteral("PRAGMA cipher_default_kdf_iter = %1;\n").arg(rounds).toUtf8());
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    DbShellResult result;
    if (!shell.waitForFinished(60000)) {
        shell.kill();
        shell.waitForFinished();
        result.err = QStringLiteral("db_shell did not finish");
        return result;
    }
    result.exit_code = shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    result.out = QString::fromUtf8(shell.readAllStandardOutput());
    result.err = QString::fromUtf8(shell.readAllStandardError());
    return result;
}
