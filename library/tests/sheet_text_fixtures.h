#pragma once
// Shared pieces of sheet text for the dialect, tokenizer and text tests.

#include "core/packed_text.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// Attachment keys: 32 hexadecimal digits and an extension.
inline const QString KEY1 = QStringLiteral("0123456789abcdef0123456789abcdef.png");
inline const QString KEY2 = QStringLiteral("fedcba9876543210fedcba9876543210.jpg");
inline const QString KEY3 = QStringLiteral("00000000111111112222222233333333.webp");

inline QString image(const QString &key, const QString &rest = QString())
{
    return IMAGE_PREFIX + key + rest + QLatin1Char(']');
}

// "format«text»" per item, so a mismatch shows the whole line's tokens.
inline QString describe(const TkqMarkdownTextItems &items)
{
    QStringList parts;
    for (const TkqMarkdownTextItem &item : items)
        parts << item.format + u8("\xC2\xAB") + item.text + u8("\xC2\xBB");
    return parts.join(QLatin1Char(' '));
}

inline TkqMarkdownTextItems tokenize(const QString &line, bool skip_markup = false)
{
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::process_line_text(line, skip_markup, items);
    return items;
}

// The line again from its items: object items by their whole run, every
// other item by its text. Equal to the line when nothing was lost.
inline QString reassemble(const TkqMarkdownTextItems &items)
{
    QString out;
    for (const TkqMarkdownTextItem &item : items)
        out += item.att_full_flag_text.isEmpty() ? item.text : item.att_full_flag_text;
    return out;
}

// A table holding the given rows of cells (the first row sets the width).
inline TkqTable table_of(const QList<QStringList> &cells)
{
    TkqTable t;
    t.set_size(int(cells.size()), cells.isEmpty() ? 0 : int(cells[0].size()));
    for (int r = 0; r < cells.size(); ++r)
        for (int c = 0; c < cells[r].size(); ++c)
            t.set_cell(r, c, cells[r][c]);
    return t;
}

inline QString table_object(const QList<QStringList> &cells)
{
    return TABLE_PREFIX + table_of(cells).get_table_text() + QLatin1Char(']');
}
