#pragma once
// Database files written the way other builds or other tools leave them.

#include <QtCore/QByteArray>
#include <QtCore/QList>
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
// Replaces the file's content; false when it cannot be written.
bool write_file(const QString &path, const QByteArray &bytes);
// The folder itself and everything below it that other users may read,
// write or enter, as "path mode" (octal); links are listed, not followed.
QStringList entries_open_to_others(const QString &folder);

struct NamedBytes {
    const char *name;
    QByteArray bytes;
};
// Files that are no sound database, crafted from a sound plain database
// whose last page holds a table and from a sound keyed one: garbage, a
// plain header followed by junk, each cut inside its first page, the plain
// one with that table page damaged.
QList<NamedBytes> unsound_database_files(const QByteArray &plain, const QByteArray &keyed);

// The engine's process-wide number of rounds for keys derived from a pass
// phrase; with set_to > 0 it is set instead (and 0 returned).
int cipher_default_kdf_rounds(int set_to = 0);
// The engine's own default number of rounds, as the program derives keys:
// read on the first call, so the test main calls it before it sets fewer.
int engine_default_kdf_rounds();

// Keys derived at the engine's own strength while the object lives, for the
// tests whose subject is the file format the program writes: the test main
// gives every other test few rounds. Made first in the test, so the
// connections the test opens are all closed before it ends.
class EngineKeyStrength
{
public:
    EngineKeyStrength();
    ~EngineKeyStrength();
    EngineKeyStrength(const EngineKeyStrength &) = delete;
    EngineKeyStrength &operator=(const EngineKeyStrength &) = delete;

private:
    int m_before = 0;
};
