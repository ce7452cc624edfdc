#pragma once
// The list of files handed to a running program (on the command line scan,
// over the channel, to the sheet list's import) travels as one text. The
// names are joined with U+0000, the one character no Linux path holds.

#include <QtCore/QString>
#include <QtCore/QStringList>

QString join_open_file_names(const QStringList &names);
// Empty parts are dropped: no file has an empty name.
QStringList split_open_file_names(const QString &text);
