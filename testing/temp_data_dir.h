#pragma once
// A fresh, private data folder for one test: NIVRA_DATA_DIR points at it while
// the object lives, and the folder is removed afterwards.

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir &) = delete;
    TempDataDir &operator=(const TempDataDir &) = delete;

    // The data folder, with a trailing "/".
    QString path() const;
    // A file name inside the data folder.
    QString file(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_old_value;
    bool m_had_value = false;
};
