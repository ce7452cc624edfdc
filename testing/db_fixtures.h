#pragma once
// Database files written the way other builds or other tools leave them.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Runs the statements on the file (created when missing). With a key the
// file is keyed; cipher_compatibility 3 writes the earlier cipher format
// the builds before this engine made (0: the engine's current defaults).
// Empty when all went well, else the failing statement and the message.
QString write_database(const QString &path, const QByteArray &key, int cipher_compatibility,
                       const QStringList &statements);

// The file's bytes; empty when it cannot be read.
QByteArray file_bytes(const QString &path);
