/*
 * Builds fixed strings of sheet markup for tests to load and compare. The object builders wrap a
 * key or packed fields in the library's prefixes, and the list of inline pieces takes most of its
 * objects from them. A test makes a line by joining one prefix with some inline pieces, and adds
 * tables and broken objects itself where it wants them. No function keeps state, so they can be
 * called in any order.
 */
#pragma once
// Pieces of sheet text the round-trip tests put together: every line kind,
// every mark, and good and broken object markups.

#include "core/packed_text.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace sheet_pieces {

inline const QString KEY = QStringLiteral("0123456789abcdef0123456789abcdef.png");

// The tail goes in unchanged between the key and the bracket, so it must bring its own separators,
// as in "?a.png?640x480?small".
inline QString image(const QString &tail = QString())
{
    return IMAGE_PREFIX + KEY + tail + QLatin1Char(']');
}

inline QString table(const QList<QStringList> &rows, bool header = true)
{
    TkqTable t;
    // The first row sets the number of columns, so the other rows must not be longer. No rows at
    // all gives a table of 0 by 0.
    t.set_size(int(rows.size()), rows.isEmpty() ? 0 : int(rows[0].size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            t.set_cell(r, c, rows[r][c]);
    t.set_has_row_header(header);
    return TABLE_PREFIX + t.get_table_text() + QLatin1Char(']');
}

inline QString link()
{
    // The address contains "?", which also separates fields in object markups, so the link only
    // works if its fields are packed.
    return link_markup(QStringLiteral("the text"),
                       QStringLiteral("https://example.org/a?b=c"),
                       QStringLiteral("title"));
}
inline QString footnote()
{
    return footnote_markup(QStringLiteral("a footnote with **bold** and 中文"));
}
inline QString ai_confirm()
{
    return AI_CONFIRM_PREFIX + QStringLiteral("0123456789abcdef0123456789abcdef?eJzLSM3JyQcABiwCFQ==]");
}
inline QString ai_thinking()
{
    return AI_THINKING_PREFIX + QStringLiteral("fedcba9876543210fedcba9876543210?context]");
}

// Markups that do not make objects and stay text (a table markup, broken
// or not, is an object: the tests keep those on lines of their own).
inline QStringList broken_objects()
{
    // The entry without its bracket stays broken only while no "]" comes after it. The last entry
    // is a complete image that the backslash in front turns into text.
    return {
        IMAGE_PREFIX + QStringLiteral("shortkey]"),       // key too short
        IMAGE_PREFIX + KEY,                               // no "]"
        LINK_PREFIX + QStringLiteral("not base64!?%%?]"), // bad Base64: empty fields
        FOOTNOTE_PREFIX + QStringLiteral("@@@]"),
        QStringLiteral("![xyz:abc]"),
        QStringLiteral("![img"),
        QStringLiteral("\\![img:") + KEY + QStringLiteral("]"), // escape before an object
    };
}

// Inline pieces that may stand anywhere in a line.
inline QStringList inline_pieces()
{
    // Marks stand here singly, so whether one opens, closes or stays plain depends on the pieces
    // around it. Some entries only come close to an address, such as "a@b-" and "://".
    return {
        QStringLiteral("plain"),
        QStringLiteral(" "),
        QStringLiteral("**"),
        QStringLiteral("__"),
        QStringLiteral("*"),
        QStringLiteral("_"),
        QStringLiteral("`"),
        QStringLiteral("++"),
        QStringLiteral("~~"),
        QStringLiteral("::"),
        QStringLiteral("\\"),
        QStringLiteral("\\*"),
        QStringLiteral("http://x.org/a_b*c"),
        QStringLiteral("://"),
        QStringLiteral("(https://a.b)"),
        QStringLiteral("me@example.com"),
        QStringLiteral("a@b-"),
        QStringLiteral("@@x.y"),
        QStringLiteral("中文"),
        QStringLiteral("😋"),
        QStringLiteral("\r"),
        QStringLiteral("\t"),
        QStringLiteral("（"),
        QStringLiteral("]"),
        QStringLiteral("!["),
        QStringLiteral("?"),
        image(),
        image(QStringLiteral("?a.png?640x480?small")),
        image(QStringLiteral("?n?0x0?tag")),
        link(),
        footnote(),
        ai_confirm(),
        ai_thinking(),
    };
}

// Line prefixes.
inline QStringList prefixes()
{
    // The empty entry gives lines without a prefix. Others differ from a neighbour by one
    // character, such as "#" without its blank.
    return {
        QString(),
        QStringLiteral("# "),
        QStringLiteral("## "),
        QStringLiteral("### "),
        QStringLiteral("#### "),
        QStringLiteral("##### "),
        QStringLiteral("###### "),
        QStringLiteral("####### "),
        QStringLiteral("#"),
        QStringLiteral("> "),
        QStringLiteral("%% "),
        QStringLiteral("`` "),
        QStringLiteral("- "),
        QStringLiteral("+ "),
        QStringLiteral("* "),
        QStringLiteral("• "),
        QStringLiteral("\t- "),
        QStringLiteral("    - "),
        QStringLiteral(" \t - "),
        QStringLiteral("1. "),
        QStringLiteral("10. "),
        QStringLiteral("  3. "),
        QStringLiteral("0. "),
        QStringLiteral("-1. "),
    };
}

} // namespace sheet_pieces
