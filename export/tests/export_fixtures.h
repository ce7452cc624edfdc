#pragma once
// Sheet-text pieces (on top of the library tests' fixtures), an attachment
// store over a temporary folder, and the settings reset the export tests
// share.

#include "core/options.h"
#include "library/attachment_files.h"
#include "library/tests/sheet_text_fixtures.h"

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

inline const QString PNG_KEY = KEY1;
inline const QString JPG_KEY = KEY2;
inline const QString MISSING_KEY = QStringLiteral("00000000111111112222222233333333.png");

inline QString image_named(const QString &key, const QString &name)
{
    return image_markup(key, name, 0, 0, QString());
}

// A table object holding the rows of cells, with its header flags.
inline QString table(const QList<QStringList> &cells, bool header_row, bool header_col = false)
{
    TkqTable t = table_of(cells);
    t.set_has_row_header(header_row);
    t.set_has_col_header(header_col);
    return TABLE_PREFIX + t.get_table_text() + QLatin1Char(']');
}

// An attachment store over files in a temporary folder.
class FolderAttachments : public TkqAttachmentFiles
{
public:
    FolderAttachments() { set_attachment_files(this); }
    ~FolderAttachments() override { unset_attachment_files(this); }

    QString get_attachment_filename(const QString &key, bool) override
    {
        const QString path = m_dir.filePath(key);
        return QFile::exists(path) ? path : QString();
    }

    void add(const QString &key, const QByteArray &bytes)
    {
        QFile f(m_dir.filePath(key));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
};

// Settings start from their defaults in every test.
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override { free_option(); }
    void TearDown() override { free_option(); }
};

inline QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
