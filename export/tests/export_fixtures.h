#pragma once
// Sheet-text pieces, an attachment store over a temporary folder, and the
// settings reset the export tests share.

#include "core/options.h"
#include "library/attachment_files.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

inline QString u8(const char *s) { return QString::fromUtf8(s); }

inline const QString PNG_KEY = QStringLiteral("0123456789abcdef0123456789abcdef.png");
inline const QString JPG_KEY = QStringLiteral("fedcba9876543210fedcba9876543210.jpg");
inline const QString MISSING_KEY = QStringLiteral("00000000111111112222222233333333.png");

inline QString image(const QString &key, const QString &name = QString())
{
    return image_markup(key, name, 0, 0, QString());
}

inline QString table(std::initializer_list<std::initializer_list<const char *>> rows, bool header_row,
                     bool header_col = false)
{
    TkqTable t;
    int cols = 0;
    for (const auto &row : rows)
        cols = std::max(cols, int(row.size()));
    t.set_size(int(rows.size()), cols);
    int r = 0;
    for (const auto &row : rows) {
        int c = 0;
        for (const char *cell : row)
            t.set_cell(r, c++, QString::fromUtf8(cell));
        ++r;
    }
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
