/*
 * Starts the db_shell program on a file, feeds it the script and collects its exit code and
 * output.
 */
#include "testing/db_shell_run.h"

#include "testing/db_fixtures.h"

#include <QtCore/QProcess>

DbShellResult run_db_shell(const QString &path, const QString &script)
{
    QProcess shell;
    shell.start(QStringLiteral(NIVRA_DB_SHELL), {path});
    // The shell derives keys as this process does (the test main sets fewer
    // rounds than the engine's default).
    const int rounds = cipher_default_kdf_rounds();
    if (rounds > 0)
        shell.write(QStringLiteral("PRAGMA cipher_default_kdf_iter = %1;\n").arg(rounds).toUtf8());
    shell.write(script.toUtf8());
    // The shell reads its input to the end before it runs a statement, so without this it would
    // wait on.
    shell.closeWriteChannel();
    DbShellResult result;
    if (!shell.waitForFinished(60000)) {
        shell.kill();
        shell.waitForFinished();
        result.err = QStringLiteral("db_shell did not finish");
        return result;
    }
    // A crash gives -1, as does the timeout above through the field's default.
    result.exit_code = shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    result.out = QString::fromUtf8(shell.readAllStandardOutput());
    result.err = QString::fromUtf8(shell.readAllStandardError());
    return result;
}
