/*
 * Cuts, cleans and tests text held as UTF-16. Shortening runs in two steps: white space is
 * collapsed code point by code point, then the cut is moved back to a place where no visible
 * character is split, found by walking the text from its start and asking for each neighbouring
 * pair whether a break is allowed. The functions that walk by code point count positions from 1,
 * while the simpler filters and tests look at single UTF-16 units. Nothing is kept between calls.
 */
#include "core/text_segmentation.h"

#include <QtCore/QChar>

#include <algorithm>

namespace {

bool in(char32_t c, char32_t lo, char32_t hi)
{
    return c >= lo && c <= hi;
}

QChar::Category category_of(char32_t c)
{
    return QChar::category(c);
}

// Grapheme properties. The categories come from Qt's character database; the
// ranges are this program's own fixed choices.
bool is_extend(char32_t c)
{
    // The extra numbers are needed where the category is not a mark: 0x200C is a format character,
    // and without its own test is_control would claim it.
    QChar::Category cat = category_of(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || c == 0x200C || in(c, 0xFE00, 0xFE0F) ||
           in(c, 0x1F3FB, 0x1F3FF) || in(c, 0xE0020, 0xE007F) || in(c, 0xE0100, 0xE01EF);
}

bool is_spacing_mark(char32_t c)
{
    return category_of(c) == QChar::Mark_SpacingCombining;
}

bool is_prepend(char32_t c)
{
    // These join the code point after them, where the Extend ones join the one before.
    return in(c, 0x0600, 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 || c == 0x0891 || c == 0x08E2 ||
           c == 0x0D4E || c == 0x110BD || c == 0x110CD || c == 0x111C2 || c == 0x111C3 || c == 0x1193F ||
           c == 0x11941 || c == 0x11A3A || in(c, 0x11A84, 0x11A89) || c == 0x11D46 || c == 0x11F02;
}

bool is_control(char32_t c)
{
    // This must come before the category test: 0x200D, 0x200C and 0x0600 are format characters by
    // category and would otherwise force a break on both sides.
    if (c == 0x200D || is_extend(c) || is_prepend(c))
        return false;
    QChar::Category cat = category_of(c);
    return cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph;
}

bool is_hangul_l(char32_t c)
{
    return in(c, 0x1100, 0x115F) || in(c, 0xA960, 0xA97C);
}
bool is_hangul_v(char32_t c)
{
    return in(c, 0x1160, 0x11A7) || in(c, 0xD7B0, 0xD7C6);
}
bool is_hangul_t(char32_t c)
{
    return in(c, 0x11A8, 0x11FF) || in(c, 0xD7CB, 0xD7FB);
}
bool is_hangul_lv(char32_t c)
{
    // Each pair of lead and vowel takes 28 places, the first without a final consonant: 0xAC00 and
    // 0xAC1C pass here, while 0xAC01 to 0xAC1B belong to is_hangul_lvt.
    return in(c, 0xAC00, 0xD7A3) && (c - 0xAC00) % 28 == 0;
}
bool is_hangul_lvt(char32_t c)
{
    return in(c, 0xAC00, 0xD7A3) && (c - 0xAC00) % 28 != 0;
}
bool is_regional(char32_t c)
{
    return in(c, 0x1F1E6, 0x1F1FF);
}
bool is_zwj(char32_t c)
{
    return c == 0x200D;
}

bool is_pictographic(char32_t c)
{
    // The ranges are wide and also take in arrows and other symbols. That matters only next to a
    // zero-width joiner, the one place where break_allowed asks for it.
    return c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049 || c == 0x2122 || c == 0x2139 ||
           in(c, 0x2190, 0x21FF) || in(c, 0x2300, 0x23FF) || in(c, 0x25A0, 0x27FF) || in(c, 0x2B00, 0x2BFF) ||
           c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299 || in(c, 0x1F000, 0x1FAFF) ||
           in(c, 0x1FC00, 0x1FFFD);
}

// pict_before_prev: going back from prev over Extend code points, the first
// other code point is pictographic.
bool break_allowed(char32_t prev, char32_t cur, bool pict_before_prev, int regional_run)
{
    // The first rule that matches decides, so the order counts. This pair must come before the
    // next rule, which would split it, as both are controls.
    if (prev == '\r' && cur == '\n')
        return false;
    // Standing before the joining rules, this makes a combining mark after a line feed start a
    // cluster of its own.
    if (is_control(prev) || is_control(cur))
        return true;
    if (is_hangul_l(prev) && (is_hangul_l(cur) || is_hangul_v(cur) || is_hangul_lv(cur) || is_hangul_lvt(cur)))
        return false;
    if ((is_hangul_lv(prev) || is_hangul_v(prev)) && (is_hangul_v(cur) || is_hangul_t(cur)))
        return false;
    if ((is_hangul_lvt(prev) || is_hangul_t(prev)) && is_hangul_t(cur))
        return false;
    if (is_extend(cur) || is_spacing_mark(cur) || is_zwj(cur) || is_prepend(prev))
        return false;
    if (is_zwj(prev) && is_pictographic(cur) && pict_before_prev)
        return false;
    // regional_run counts the indicators up to and including prev, so an odd count means prev has
    // no partner yet. Of four in a row, the second joins the first, the third starts anew and the
    // fourth joins the third.
    if (is_regional(prev) && is_regional(cur) && regional_run % 2 == 1)
        return false;
    return true;
}

bool is_white_space(char32_t c)
{
    if (in(c, 0x09, 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0)
        return true;
    // Spares the database lookup for the rest of Latin-1. Above it, the category decides: 0x200B
    // is a format character and so counts as text.
    if (c <= 0xFF)
        return false;
    QChar::Category cat = category_of(c);
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

void append_code_point(QString &out, char32_t c)
{
    // Code points above 0xFFFF need two units: 0x1F600 becomes 0xD83D 0xDE00.
    if (c > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

} // namespace

void code_point_at(const QString &text, int position, char32_t &code_point, int &length)
{
    // Positions count units from 1. Outside the text the length is 0, so a loop that advances by
    // it must check its bound first or it would never end.
    if (position < 1 || position > text.size()) {
        code_point = 0;
        length = 0;
        return;
    }
    char16_t unit = text[position - 1].unicode();
    // As position is 1-based, text[position] is the unit after this one. A surrogate without its
    // partner falls through and is returned as it is, with length 1.
    if (QChar::isHighSurrogate(unit) && position < text.size() && QChar::isLowSurrogate(text[position].unicode())) {
        code_point = QChar::surrogateToUcs4(unit, text[position].unicode());
        length = 2;
        return;
    }
    code_point = unit;
    length = 1;
}

int grapheme_boundary_before(const QString &text, int position)
{
    const int n = int(text.size());
    // The result is the number of units to keep. A position at either limit or beyond means no
    // cut, so the whole length is returned.
    if (position <= 0 || position >= n)
        return n;
    int result = 0;
    char32_t prev = 0;
    bool pict_before_prev = false;  // state as of the code point before prev
    bool pict_through_prev = false; // state including prev
    int regional_run = 0;
    int pos = 1;
    while (pos <= n) {
        char32_t cur;
        int len;
        code_point_at(text, pos, cur, len);
        bool starts_cluster = true;
        if (pos > 1) {
            starts_cluster = break_allowed(prev, cur, pict_before_prev, regional_run);
            if (starts_cluster) {
                // A boundary exactly at position still counts. For a, e, a combining accent and b
                // with position 2, the boundaries are 1 and 3, so the result is 1 and the accented
                // letter is dropped whole. If the first cluster is already too long, the result
                // stays 0.
                if (pos - 1 > position)
                    break;
                result = pos - 1;
            }
        }
        if (is_regional(cur))
            regional_run = starts_cluster ? 1 : regional_run + 1;
        else
            regional_run = 0;
        // The old state must be saved before it is updated. For picture, joiner, picture, the
        // joiner clears pict_through_prev, but pict_before_prev still holds true when the second
        // picture is tested. Extend code points leave the state alone, so a skin tone between
        // picture and joiner does no harm.
        pict_before_prev = pict_through_prev;
        if (!is_extend(cur))
            pict_through_prev = is_pictographic(cur);
        prev = cur;
        pos += len;
    }
    return result;
}

QString collapse_and_truncate(const QString &text, int max_length)
{
    QString result;
    result.reserve(text.size());
    bool pending_space = false;
    const int n = int(text.size());
    for (int pos = 1; pos <= n;) {
        char32_t c;
        int len;
        code_point_at(text, pos, c, len);
        if (is_white_space(c)) {
            // A space is only noted here and written before the next visible character. Leading
            // and trailing white space thus vanish: two blanks, a, a line feed and b give "a b".
            if (!result.isEmpty())
                pending_space = true;
        } else {
            if (pending_space)
                result.append(QLatin1Char(' '));
            pending_space = false;
            append_code_point(result, c);
        }
        pos += len;
    }
    // max_length counts UTF-16 units after collapsing; zero or less means no limit. The cut can
    // leave a space at the end: "a b" with 2 gives "a ".
    if (max_length > 0) {
        int cut = grapheme_boundary_before(result, max_length);
        if (cut < result.size())
            result.truncate(cut);
    }
    return result;
}

bool has_cjk(const QString &text)
{
    for (QChar ch : text) {
        // A zero unit ends the scan, so what follows it has no influence. Units are tested singly,
        // so surrogate halves, from 0xD800 up, also count.
        if (ch.unicode() == 0)
            return false;
        if (ch.unicode() >= 0x2E00)
            return true;
    }
    return false;
}

bool has_non_letter(const QString &text)
{
    for (QChar ch : text) {
        char16_t u = ch.unicode();
        if (u == 0)
            return false;
        // Both apostrophes pass as part of a word. Above ASCII, the gaps at 0xD7 and 0xF7 leave
        // out the multiplication and division signs. Digits and blanks are not letters, and an
        // empty text gives false.
        bool letter = u == 0x27 || u == 0x2019 || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                      in(u, 0xC0, 0xD6) || in(u, 0xD8, 0xF6) || in(u, 0xF8, 0x2000);
        if (!letter)
            return true;
    }
    return false;
}

qsizetype find_latin1(QStringView text, QLatin1String needle, qsizetype from)
{
    // The needle must not be empty, since its first character is read without a check.
    const QChar first = QLatin1Char(needle.front());
    const qsizetype last_start = text.size() - needle.size();
    for (qsizetype at = from < 0 ? 0 : from; at <= last_start; ++at) {
        // Jumps to the next place where the first character fits, so the full comparison runs only
        // there. If the needle is longer than the text, last_start is negative and the loop is
        // never entered.
        at = text.indexOf(first, at);
        if (at < 0 || at > last_start)
            return -1;
        if (text.sliced(at, needle.size()) == needle)
            return at;
    }
    return -1;
}

QString strip_control_chars(const QString &text)
{
    auto is_stripped = [](QChar ch) {
        const char16_t u = ch.unicode();
        return (u < 0x20 && u != '\t' && u != '\n') || u == 0x200B;
    };
    // Most lines hold nothing to strip: share the text instead of copying it.
    if (!text.isEmpty() && std::none_of(text.begin(), text.end(), is_stripped))
        return text;
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        char16_t u = ch.unicode();
        // The same test as in is_stripped above; the two must change together. Carriage returns go
        // and line feeds stay, so CR LF becomes a lone line feed.
        if ((u < 0x20 && u != '\t' && u != '\n') || u == 0x200B)
            continue;
        out.append(ch);
    }
    return out;
}

QString trim_left_char(const QString &text, QChar ch, int max_count)
{
    qsizetype i = 0;
    // A max_count of zero or less removes the whole run; "xxxa" with 2 gives "xa".
    while (i < text.size() && text[i] == ch && (max_count <= 0 || i < max_count))
        ++i;
    return text.mid(i);
}

QString trim_right_char(const QString &text, QChar ch, int max_count)
{
    qsizetype e = text.size(), removed = 0;
    while (e > 0 && text[e - 1] == ch && (max_count <= 0 || removed < max_count)) {
        --e;
        ++removed;
    }
    return text.left(e);
}

void skip_chars_in_set(const QString &text, const TkqByteSet &set, int max_count, QString &rest, int &count)
{
    int i = 0;
    while (i < text.size() && (max_count <= 0 || i < max_count)) {
        char16_t u = text[i].unicode();
        // Units above 0xFF end the run before the set is asked, which keeps the index within one
        // byte.
        if (u > 0xFF || !set.test(u))
            break;
        ++i;
    }
    count = i;
    rest = text.mid(i);
}

QString html_unescape(const QString &text)
{
    QString s = text;
    // These two are replaced in any letter case, while the names in the table below match only in
    // lower case.
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
    s.replace(QLatin1String("&#x27;"), QLatin1String("'"), Qt::CaseInsensitive);

    static const struct {
        const char *name;
        char16_t ch;
    } named[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    // One pass from left to right, and decoded characters are not read again: "&amp;lt;" gives
    // "&lt;", not "<".
    while (i < n) {
        if (s[i] != QLatin1Char('&')) {
            out.append(s[i++]);
            continue;
        }
        bool done = false;
        for (const auto &ref : named) {
            QLatin1String name(ref.name);
            if (QStringView(s).mid(i).startsWith(name)) {
                out.append(QChar(ref.ch));
                i += name.size();
                done = true;
                break;
            }
        }
        if (!done && i + 2 < n && s[i + 1] == QLatin1Char('#')) {
            // Decimal reference; at most 7 digits keeps the value in range.
            qsizetype j = i + 2;
            char32_t value = 0;
            // Reads up to 8 digits, one more than is accepted, so that a number that is too long
            // is noticed while value still fits.
            while (j < n && j - (i + 2) < 8 && s[j].unicode() >= '0' && s[j].unicode() <= '9')
                value = value * 10 + (s[j++].unicode() - '0');
            int digits = int(j - (i + 2));
            // Zero, surrogates, values above 0x10FFFF and references without a semicolon stay in
            // the text as written. "&#65;" passes with two digits and gives A.
            if (digits > 0 && digits <= 7 && j < n && s[j] == QLatin1Char(';') && value > 0 && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF)) {
                append_code_point(out, value);
                i = j + 1;
                done = true;
            }
        }
        if (!done)
            out.append(s[i++]);
    }
    return out;
}

QString trim_blanks_and_controls(const QString &text)
{
    qsizetype b = 0, e = text.size();
    // Everything up to 0x20 goes from both ends, controls included, but a no-break space stays. A
    // text of blanks alone gives an empty string.
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

bool password_is_strong(const QString &text)
{
    QString s = trim_blanks_and_controls(text);
    // The length counts after trimming, so blanks around the password do not help it to reach 8.
    // Blanks inside are allowed and count.
    if (s.size() < 8)
        return false;
    bool upper = false, lower = false, digit = false;
    for (QChar ch : s) {
        char16_t u = ch.unicode();
        if (u < 0x20 || u > 0x7E)
            return false;
        upper |= u >= 'A' && u <= 'Z';
        lower |= u >= 'a' && u <= 'z';
        digit |= u >= '0' && u <= '9';
    }
    return upper && lower && digit;
}

bool is_alphanumeric(const QString &text)
{
    QString s = trim_blanks_and_controls(text);
    // Without this, a text of blanks alone would pass the loop below and give true.
    if (s.isEmpty())
        return false;
    for (QChar ch : s) {
        char16_t u = ch.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))
            return false;
    }
    return true;
}

QString keep_printable_ascii(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text)
        if (ch.unicode() >= 0x20 && ch.unicode() <= 0x7E)
            out.append(ch);
    return out;
}
