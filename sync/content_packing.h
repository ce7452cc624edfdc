#pragma once
// The cloud form of a sheet's content: the packed sheet text as the single
// entry "content" of an AES-256 zip archive made in memory, written as
// Base64. Every device of an account derives the same password from the
// account's user id, so what one device writes opens on another.

#include <QtCore/QString>

// 64 lower-case hexadecimal characters derived from the user id.
QString content_password(const QString &user_id);

// The Base64 text of the archive; '' when anything fails.
QString pack_content(const QString &text, const QString &user_id);
// The entry's data as UTF-8; '' when the text is empty or not Base64, the
// archive does not open with the password, or it holds anything but the one
// entry "content".
QString unpack_content(const QString &packed, const QString &user_id);
// The same, telling an archive that opened on an empty entry (true) from
// one that did not open (false).
bool unpack_content(const QString &packed, const QString &user_id, QString &text);
