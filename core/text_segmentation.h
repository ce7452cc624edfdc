#pragma once
// Character-level text helpers: code points from UTF-16, grapheme cluster
// boundaries, white-space collapsing, script and letter tests, control
// character removal, trimming, HTML unescaping and the checks applied to
// typed passwords and codes.
//
// Positions are 1-based indexes of UTF-16 code units; lengths count code
// units. Every function is pure and may run on any thread.

#include <QtCore/QString>

#include <bitset>

// A set of byte values (code units up to U+00FF).
using TkqByteSet = std::bitset<256>;

// The code point that starts at the 1-based position: a surrogate pair gives
// its combined code point and length 2, anything else (a lone surrogate too)
// the unit itself and length 1. Outside the text: code point 0, length 0.
void code_point_at(const QString &text, int position, char32_t &code_point, int &length);

// The largest offset k <= position at which the text may be cut between two
// grapheme clusters (the cut keeps the first k code units). A position of 0
// or less, or one at or past the end, gives the text's length.
int grapheme_boundary_before(const QString &text, int position);

// White space runs become one space, leading and trailing white space goes;
// the result is then cut at a grapheme boundary to at most max_length units
// (0 or less: no cut).
QString collapse_and_truncate(const QString &text, int max_length);

bool has_cjk(const QString &text);
bool has_non_letter(const QString &text);

// Both ends lose their units up to U+0020 (blanks and control characters).
QString trim_blanks_and_controls(const QString &text);

// The first index at or after from where needle (not empty) starts, or -1.
// Hot per-line checks use it: it finds the first character with a plain
// character search and compares only there, where QString's own search
// sets up a general substring search for every call.
qsizetype find_latin1(QStringView text, QLatin1String needle, qsizetype from = 0);
inline bool contains_latin1(QStringView text, QLatin1String needle)
{
    return find_latin1(text, needle) >= 0;
}
// The same for a prefix, compared in line.
inline bool starts_with_latin1(QStringView text, QLatin1String prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (text[i].unicode() != static_cast<unsigned char>(prefix.data()[i]))
            return false;
    return true;
}

// Drops every unit below U+0020 except TAB and LF, and every U+200B.
QString strip_control_chars(const QString &text);

// Remove leading (trailing) copies of ch, at most max_count when above 0.
QString trim_left_char(const QString &text, QChar ch, int max_count);
QString trim_right_char(const QString &text, QChar ch, int max_count);

// Removes leading units that belong to the set, at most max_count when
// above 0; rest is what remains and count the number removed.
void skip_chars_in_set(const QString &text, const TkqByteSet &set, int max_count, QString &rest, int &count);

QString html_unescape(const QString &text);

bool password_is_strong(const QString &text);
bool is_alphanumeric(const QString &text);
QString keep_printable_ascii(const QString &text);
