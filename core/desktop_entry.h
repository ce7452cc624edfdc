#pragma once
// Text for desktop entry files (.desktop): the quoting of the Exec key and
// the escapes of string values. A value passes both layers: first
// desktop_exec_argument for each argument, then desktop_entry_escape for the
// whole line's value.

#include <QtCore/QString>

// One argument for the Exec key: in double quotes, with the double quote,
// backtick, dollar and backslash escaped by a backslash, and every % doubled
// so it is no field code.
QString desktop_exec_argument(const QString &argument);
// A string value of an entry: backslash, newline, tab and carriage return
// escaped, so the value stays on one line and reads back unchanged.
QString desktop_entry_escape(const QString &value);
