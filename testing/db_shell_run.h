#pragma once
// Runs testing/db_shell on a database file with statements on its standard
// input, as an outside check of what the program wrote.

#include <QtCore/QString>
#include <QtCore/QStringList>

struct DbShellResult {
    int exit_code = -1;
    QString out;
    QString err;
    // The output's lines, empty ones dropped.
    QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

DbShellResult run_db_shell(const QString &path, const QString &script);
