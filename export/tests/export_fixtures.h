#pragma once
// Sheet-text pieces (on top of the library tests' fixtures) and the fixture
// every export test starts from: default settings and the real attachment
// store in a fresh data folder.

#include "core/options.h"
#include "library/tests/attachment_store_fixture.h"
#include "library/tests/sheet_text_fixtures.h"
#include "testing/image_files.h"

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

inline QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Settings start from their defaults in every test, and the image keys the
// writers look up reach a store of their own.
class ExportTest : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        free_option();
        AttachmentStoreTest::SetUp();
    }

    // Saves the picture under the name and imports it into the store; the
    // key, or '' when the store refused it.
    QString import_picture(const QString &name, const QImage &picture)
    {
        const QString file = m_sources.filePath(name);
        const bool saved =
            name.endsWith(".jpg") ? test_images::write_jpeg(file, picture) : test_images::write_png(file, picture);
        return saved ? import(file) : QString();
    }

    // The bytes of the file the store keeps for the key.
    static QByteArray stored_bytes(const QString &key)
    {
        return read_bytes(attachments().get_attachment_filename(key, false));
    }

    QTemporaryDir m_sources;
};
