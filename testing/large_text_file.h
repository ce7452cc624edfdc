#pragma once
// A large notes file for the import benchmarks: lines of prose, some long
// and some short, written until it holds at least the given number of bytes.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

inline bool write_large_text_file(const QString &path, qint64 bytes)
{
    static const char *const words[] = {"river",
                                        "lantern",
                                        "quiet",
                                        "morning",
                                        "paper",
                                        "window",
                                        "garden",
                                        "stone",
                                        "letter",
                                        "harbour",
                                        "winter",
                                        "story"};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    qint64 written = 0;
    for (int i = 0; written < bytes; ++i) {
        chunk += words[i % 12];
        chunk += (i % 17 == 0) ? '\n' : ' ';
        if (chunk.size() >= 65536) {
            written += file.write(chunk);
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size();
}
