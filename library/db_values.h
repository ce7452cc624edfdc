#pragma once
// Reading and writing the text values the library database binds and
// returns (every value travels as text).

#include <QtCore/QString>

#include <optional>

// A stored integer; 0 for an empty (NULL) or non-numeric value.
inline qint64 db_int64(const QString &text)
{
    return text.trimmed().toLongLong();
}

inline int db_int(const QString &text)
{
    return static_cast<int>(db_int64(text));
}

// An integer from outside (a server record); nothing when the text is not a
// whole number.
inline std::optional<qint64> parse_int(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

inline QString int_text(qint64 value)
{
    return QString::number(value);
}
