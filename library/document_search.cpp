/*
 * Brings texts and search terms to a common comparison form, parses a query, and finds which texts
 * match it and where. A TkqSearchQuery holds alternative groups of terms, and the terms of one
 * group are required together. matches() tries a quick ASCII scan first and falls back on
 * FoldedText, whose index table leads from folded units to source characters. TkqSearchDocument
 * goes through the content line by line: it strips the markup, asks the query for ranges in the
 * plain text, and carries them back to the content through the map filled by strip_line_markup().
 */
#include "library/document_search.h"

#include <QtCore/QChar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <optional>
#include <vector>

namespace {

void append_code_point(char32_t cp, QString &out)
{
    if (QChar::requiresSurrogates(cp)) {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    } else {
        out.append(QChar(char16_t(cp)));
    }
}

// Appends the comparison form of one code point: canonical decomposition
// (so precomposed and combined accents compare equal), width folded to the
// ordinary form when asked, non-spacing marks dropped when asked, then case
// folded.
void append_folded(char32_t cp, bool ignore_width, bool ignore_accents, QString &out)
{
    // ASCII has no decomposition and no marks, so lower-casing is the whole job: 'A' (65) becomes
    // 'a' (97).
    if (cp < 0x80) {
        out.append(QChar(char16_t(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp)));
        return;
    }
    const QChar::Decomposition tag = QChar::decompositionTag(cp);
    if (tag == QChar::Canonical || (ignore_width && (tag == QChar::Wide || tag == QChar::Narrow))) {
        // Each part is folded in its turn, so a part that decomposes further is taken apart too.
        // U+00C9 gives "e" and U+0301, or just "e" when accents are ignored.
        const QString parts = QChar::decomposition(cp);
        for (char32_t part : QStringView(parts).toUcs4())
            append_folded(part, ignore_width, ignore_accents, out);
        return;
    }
    // Tested after the decomposition, so that a mark split off a precomposed letter is dropped
    // just like one typed separately.
    if (ignore_accents && QChar::category(cp) == QChar::Mark_NonSpacing)
        return;
    append_code_point(QChar::toCaseFolded(cp), out);
}

// Reads the code point at i and sets len to the units it takes. A lone surrogate comes back as
// itself with len 1, so a loop that steps by len still moves on and never reads past the end.
char32_t code_point_at(QStringView text, qsizetype i, int &len)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        len = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    len = 1;
    return c.unicode();
}

QString fold(QStringView text, bool ignore_width, bool ignore_accents)
{
    QString out;
    out.reserve(text.size());
    int len = 1;
    for (qsizetype i = 0; i < text.size(); i += len)
        append_folded(code_point_at(text, i, len), ignore_width, ignore_accents, out);
    return out;
}

// Wider than the set append_folded() drops: spacing and enclosing marks stay in the folded text
// even when accents are ignored, and they still belong to the letter before them.
bool is_mark(char32_t cp)
{
    const QChar::Category category = QChar::category(cp);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// A text in comparison form with, for every folded code unit, the index of
// the source character it came from.
class FoldedText
{
public:
    // Folds the text from index from onward, but the stored positions count from the start of the
    // whole text, so ranges need no correction afterwards.
    FoldedText(QStringView text, qsizetype from, bool ignore_width, bool ignore_accents)
        : m_ignore_width(ignore_width), m_ignore_accents(ignore_accents), m_source_size(qint32(text.size()))
    {
        m_text.reserve(text.size() - from);
        m_start.reserve(size_t(text.size() - from));
        int len = 1;
        for (qsizetype i = from; i < text.size(); i += len) {
            // Most texts are mostly ASCII: one unit each, lower-cased.
            const char16_t u = text.utf16()[i];
            if (u < 0x80) {
                m_text.append(QChar(u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u));
                m_start.push_back(qint32(i));
                len = 1;
                continue;
            }
            const qsizetype before = m_text.size();
            append_folded(code_point_at(text, i, len), ignore_width, ignore_accents, m_text);
            // One entry for each unit just added. A precomposed accented letter at index 3 that
            // folds to two units adds 3 twice; a dropped mark adds nothing, which leaves a gap in
            // the indexes.
            m_start.insert(m_start.end(), size_t(m_text.size() - before), qint32(i));
        }
    }

    // Uses the flags the text was folded with; a term folded under other flags could miss text
    // that is equal to it.
    QString fold_term(const QString &term) const { return fold(term, m_ignore_width, m_ignore_accents); }

    // First occurrence of an already folded term that starts at or after the
    // source index from and covers whole source characters.
    bool find(const QString &folded_term, qint32 from, TkqSearchRange &range) const
    {
        // A term made only of marks folds to nothing when accents are ignored. An empty match has
        // no last unit, which whole_characters() reads, and would not move a caller's search
        // forward.
        if (folded_term.isEmpty())
            return false;
        // Translates the source index into a folded one. The binary search works because m_start
        // never decreases.
        const auto first = std::lower_bound(m_start.begin(), m_start.end(), from);
        qsizetype pos = m_text.indexOf(folded_term, qsizetype(first - m_start.begin()));
        while (pos >= 0) {
            const qsizetype end = pos + folded_term.size();
            if (whole_characters(pos, end)) {
                // Ignored marks right after the match belong to it.
                const qint32 last = end < m_text.size() ? m_start[size_t(end)] : m_source_size;
                // The end is the source index of the next folded unit, which steps over dropped
                // marks. With accents ignored, "e", U+0301, "x" folds to "ex" with indexes 0 and
                // 2, so the term "e" gives start 0 and count 2.
                range = make_search_range(m_start[size_t(pos)], last - m_start[size_t(pos)]);
                return true;
            }
            // A refused candidate moves the search by one unit only, since a valid occurrence may
            // overlap it.
            pos = m_text.indexOf(folded_term, pos + 1);
        }
        return false;
    }

private:
    // Refuses a match that takes only part of a source character. The caller passes a non-empty
    // span, so end - 1 is a valid index.
    bool whole_characters(qsizetype begin, qsizetype end) const
    {
        // Equal indexes on both sides mean that the match starts inside one character, as a term
        // of U+0301 alone would inside a precomposed accented letter.
        if (begin > 0 && m_start[size_t(begin)] == m_start[size_t(begin - 1)])
            return false;
        if (end < m_text.size()) {
            if (m_start[size_t(end)] == m_start[size_t(end - 1)])
                return false;
            // A mark after the match belongs to its last letter.
            int len = 1;
            // With accents heeded, "e" must not match "e" followed by a separate U+0301, just as
            // it does not match the precomposed letter.
            if (is_mark(code_point_at(m_text, end, len)))
                return false;
        }
        return true;
    }

    bool m_ignore_width;
    bool m_ignore_accents;
    // End of the last match when no folded unit follows it; it also takes in marks dropped at the
    // very end of the text.
    qint32 m_source_size;
    QString m_text;
    // Runs parallel to m_text, one source index per folded unit, in ascending order with repeats.
    std::vector<qint32> m_start;
};

// What a code unit outside ASCII can do to a search for a term that folds
// to ASCII, with width and accents heeded.
enum UnitClass : quint8 {
    // No effect on the search; the values below are bits, tested with a mask.
    kInert = 0,
    // Its comparison form holds ASCII (a Latin letter with an accent, the
    // Kelvin sign, the long s, ...).
    kFoldsToAscii = 1,
    // It may put a mark right after a match (a mark, a character that
    // decomposes into one, a surrogate).
    kMayBeMark = 2,
};

// One entry for each UTF-16 unit, built by folding every non-ASCII unit of the basic plane once,
// at the first call. The initialization of a local static is thread-safe, and later calls only
// read the table.
const std::vector<quint8> &unit_classes()
{
    static const std::vector<quint8> classes = [] {
        std::vector<quint8> table(0x10000, kInert);
        QString folded;
        for (char32_t u = 0x80; u < 0x10000; ++u) {
            if (QChar::isSurrogate(u)) {
                // Characters outside the basic plane never fold to ASCII
                // (checked by the tests), but some are marks.
                table[u] = kMayBeMark;
                continue;
            }
            folded.clear();
            append_folded(u, false, false, folded);
            quint8 c = kInert;
            for (QChar f : std::as_const(folded))
                if (f.unicode() < 0x80)
                    c |= kFoldsToAscii;
            int len = 1;
            // Looks at the start of the folded form, because that is what would stand right after
            // a match in the folded text.
            if (folded.isEmpty() || is_mark(code_point_at(folded, 0, len)))
                c |= kMayBeMark;
            table[u] = c;
        }
        return table;
    }();
    return classes;
}

// Found and Absent are final answers; Unsure sends matches() on to the folded search.
enum class Quick { Found, Absent, Unsure };

// The search of matches() for a term whose comparison form is ASCII, without
// folding the text: where the text holds no character that folds to ASCII,
// the term can only match a run of ASCII characters equal to it but for
// case. Unsure wherever that does not settle it; when accents are ignored,
// also wherever a mark could vanish from inside a run.
Quick quick_ascii_find(QStringView text, const QByteArray &term, bool ignore_accents)
{
    // With accents ignored, a mark inside a word disappears: "ca", U+0301, "fe" must match "cafe",
    // though the units are not in a row.
    const quint8 unsure_classes = ignore_accents ? quint8(kFoldsToAscii | kMayBeMark) : quint8(kFoldsToAscii);
    static const std::vector<quint8> &classes = unit_classes();
    const qsizetype n = term.size();
    const qsizetype size = text.size();
    const char16_t *units = text.utf16();
    // The term must not be empty; matches() turns empty ones away before calling. It is already
    // lower-cased, so only the text needs case handling.
    const char16_t first = char16_t(term[0]);
    const char16_t first_upper = first >= 'a' && first <= 'z' ? char16_t(first - 32) : first;
    bool unsure = false;
    qsizetype i = 0;
    // Looks at one unit that may start an occurrence or is outside ASCII.
    const auto look_at = [&](qsizetype at) {
        const char16_t u = units[at];
        if (u >= 0x80) {
            // Only noted, not returned at once: a plain occurrence further on still settles the
            // search as Found.
            if (classes[u] & unsure_classes)
                unsure = true;
            return false;
        }
        // The length test keeps the comparison below inside the text.
        if ((u != first && u != first_upper) || at + n > size)
            return false;
        for (qsizetype k = 1; k < n; ++k) {
            char16_t c = units[at + k];
            if (c >= 'A' && c <= 'Z')
                c += 32;
            // A unit outside ASCII ends the comparison here as well; the scan comes to that unit
            // later and judges its class there.
            if (c != char16_t(term[k]))
                return false;
        }
        // The run is equal, but a mark right after it would belong to its last letter. For "cafe"
        // followed by U+0301 the folded search has to decide, since the answer depends on whether
        // accents are ignored.
        if (at + n == size || units[at + n] < 0x80 || !(classes[units[at + n]] & kMayBeMark))
            return true;
        unsure = true;
        return false;
    };
#if defined(__SSE2__)
    // Eight units at a time: most blocks hold neither the first letter nor a
    // unit outside ASCII.
    const __m128i lower = _mm_set1_epi16(short(first));
    const __m128i upper = _mm_set1_epi16(short(first_upper));
    // A unit is below 0x80 exactly when its upper nine bits are zero.
    const __m128i high_bits = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(block, high_bits), zero);
        // A lane is set when it holds either case of the first letter or a unit outside ASCII, the
        // two kinds that look_at() has to see.
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, lower), _mm_cmpeq_epi16(block, upper)),
                                          _mm_andnot_si128(ascii, _mm_set1_epi16(-1)));
        unsigned mask = unsigned(_mm_movemask_epi8(hits));
        while (mask) {
            // The byte mask has two bits per unit. A hit in lane 3 sets bits 6 and 7, so the
            // lowest set bit is 6 and 6 / 2 gives the lane back.
            const int bit = __builtin_ctz(mask);
            if (look_at(i + bit / 2))
                return Quick::Found;
            // Clears both bits of the lane, or the same unit would be looked at twice.
            mask &= ~(3u << bit);
        }
    }
#endif
    // Takes the last units that do not fill a block, or the whole text where SSE2 is not
    // available.
    for (; i < size; ++i)
        if (look_at(i))
            return Quick::Found;
    return unsure ? Quick::Unsure : Quick::Absent;
}

// Upper case only, so "and" and "or" remain ordinary search words.
bool is_operator(const QString &token)
{
    return token == QLatin1String("AND") || token == QLatin1String("OR");
}

} // namespace

// Looks for one term from start onward; range is 0, 0 unless the result is true. Text before start
// is not folded, so it has no say in whether a match begins on a whole character.
bool find_text_nls(const QString &text, const QString &term, qint32 start, bool ignore_width, bool ignore_accents,
                   TkqSearchRange &range)
{
    range = make_search_range(0, 0);
    if (term.isEmpty() || start < 0 || start >= text.size())
        return false;
    const FoldedText folded(text, start, ignore_width, ignore_accents);
    return folded.find(folded.fold_term(term), start, range);
}

QList<TkqSearchRange> search_term_ranges(const QString &text, const QStringList &terms, qint32 max_ranges)
{
    QList<TkqSearchRange> found;
    if (text.isEmpty() || terms.isEmpty())
        return found;
    // The text is folded once for all terms, with width ignored and accents heeded.
    const FoldedText folded(text, 0, true, false);
    for (const QString &term : terms) {
        const QString folded_term = folded.fold_term(term);
        qint32 index = 0;
        TkqSearchRange range;
        // The limit is shared by the terms: an early term with many hits can leave no room for the
        // later ones.
        while (found.size() < max_ranges && index < text.size() && folded.find(folded_term, index, range)) {
            found.append(range);
            // Going on behind the match keeps the ranges of one term apart; different terms can
            // still overlap.
            index = range.start + range.count;
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const TkqSearchRange &a, const TkqSearchRange &b) {
        return a.start < b.start;
    });
    QList<TkqSearchRange> merged;
    for (const TkqSearchRange &r : found) {
        // Ranges that only touch stay separate. In "abcd" the terms "abc" and "bcd" give 0 to 3
        // and 1 to 4, which merge into start 0 and count 4.
        if (!merged.isEmpty() && r.start < merged.last().start + merged.last().count) {
            TkqSearchRange &last = merged.last();
            last.count = std::max(last.start + last.count, r.start + r.count) - last.start;
        } else {
            merged.append(r);
        }
    }
    return merged;
}

// Fills plain with the visible text and map with the index in line of each unit of plain, so both
// end up with the same size. In "x![lnk:9]y" the object is left out: plain is "xy" and map holds 0
// and 9.
void strip_line_markup(const QString &line, QString &plain, QList<qint32> &map)
{
    plain.clear();
    map.clear();
    const qsizetype n = line.size();
    qsizetype from = 0;
    if (line.startsWith(QLatin1Char('#'))) {
        qsizetype hashes = 0;
        while (hashes < n && line.at(hashes) == QLatin1Char('#'))
            ++hashes;
        // "## Title" starts at index 3. With seven hashes, or no space after them, the line is
        // ordinary text and keeps its hashes.
        if (hashes <= 6 && hashes < n && line.at(hashes) == QLatin1Char(' '))
            from = hashes + 1;
    } else if (line.startsWith(QLatin1String("> "))) {
        from = 2;
    } else if (line.startsWith(QLatin1String("`` ")) || line.startsWith(QLatin1String("%% "))) {
        from = 3;
    } else {
        qsizetype i = 0;
        while (i < n && (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('\t')))
            ++i;
        if (i < n) {
            const QChar c = line.at(i);
            qsizetype digits = i;
            while (digits < n && line.at(digits) >= QLatin1Char('0') && line.at(digits) <= QLatin1Char('9'))
                ++digits;
            if ((c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QChar(0x2022)) &&
                i + 1 < n && line.at(i + 1) == QLatin1Char(' '))
                from = i + 2;
            else if (digits > i && QStringView(line).mid(digits).startsWith(QLatin1String(". ")))
                from = i;
        }
    }
    static const QLatin1String OBJECTS[] = {QLatin1String("![img:"),
                                            QLatin1String("![lnk:"),
                                            QLatin1String("![fnt:"),
                                            QLatin1String("![tbl:"),
                                            QLatin1String("![ait:"),
                                            QLatin1String("![aic:")};
    qsizetype i = from;
    while (i < n) {
        if (line.at(i) == QLatin1Char('!')) {
            qsizetype skip_to = -1;
            for (const QLatin1String &prefix : OBJECTS) {
                if (!QStringView(line).mid(i).startsWith(prefix))
                    continue;
                // The search for the closing bracket starts behind the prefix; without one, the
                // characters are kept as ordinary text.
                const qsizetype body = i + prefix.size();
                const qsizetype close = line.indexOf(QLatin1Char(']'), body);
                if (close < 0)
                    break;
                if (prefix == QLatin1String("![img:")) {
                    // Image keys are long; a short one is ordinary text.
                    const qsizetype query = line.indexOf(QLatin1Char('?'), body);
                    // The key ends at a '?' inside the brackets, or else at the bracket; a '?'
                    // further along the line does not count.
                    const qsizetype key_end = query >= 0 && query < close ? query : close;
                    if (key_end - body < 32)
                        break;
                }
                skip_to = close + 1;
                break;
            }
            if (skip_to > 0) {
                i = skip_to;
                continue;
            }
        }
        const QChar c = line.at(i);
        // Dropping '\r' hides CRLF line ends. A tab becomes one space, so plain and map still
        // advance together.
        if (c != QLatin1Char('\r')) {
            plain.append(c == QLatin1Char('\t') ? QLatin1Char(' ') : c);
            map.append(qint32(i));
        }
        ++i;
    }
}

// Quotes and brackets that may follow the end of a sentence; the snippet code keeps them with the
// sentence they close.
bool is_closing_mark(QChar c)
{
    switch (c.unicode()) {
    case 0x0022:
    case 0x0027:
    case 0x0029:
    case 0x2019:
    case 0x201D:
    case 0x300D:
    case 0x300F:
    case 0xFF09:
        return true;
    default:
        return false;
    }
}

// Tabs need no case here, as strip_line_markup() has turned them into spaces.
bool is_snippet_space(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(0x3000);
}

bool is_sentence_end(const QString &plain, qsizetype index)
{
    if (index < 0 || index >= plain.size())
        return false;
    switch (plain.at(index).unicode()) {
    case '!':
    case ';':
    case '?':
    case 0x3002:
    case 0xFF01:
    case 0xFF1B:
    case 0xFF1F:
        return true;
    case 0x2026:
        // In a run of ellipsis characters only the last one ends the sentence.
        return !(index + 1 < plain.size() && plain.at(index + 1) == QChar(0x2026));
    case '.': {
        // A full stop counts only before a space or at the end of the line, so the one in "3.14"
        // does not split the sentence.
        if (index + 1 < plain.size() && plain.at(index + 1) != QLatin1Char(' '))
            return false;
        // "12. " opens a numbered list item.
        bool all_digits = index > 0;
        for (qsizetype k = 0; k < index && all_digits; ++k)
            all_digits = plain.at(k) >= QLatin1Char('0') && plain.at(k) <= QLatin1Char('9');
        return !all_digits;
    }
    default:
        return false;
    }
}

// Splits the query into tokens, then into groups, and prepares the folded forms that matches()
// uses. For example, a b OR c AND d becomes the groups {a, b} and {c, d}.
TkqSearchQuery::TkqSearchQuery(const QString &query)
{
    struct Token {
        QString text;
        bool op;
    };
    QList<Token> tokens;
    QString token;
    bool quoted = false;
    bool in_quote = false;
    QChar close;
    const qsizetype n = query.size();
    // The extra round at i == n stores the last token, even when its quote was never closed.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || (!in_quote && query.at(i).isSpace())) {
            // Quoting turns "OR" into a word to search for. Empty quotes leave no token at all.
            if (!token.isEmpty())
                tokens.append(Token{token, !quoted && is_operator(token)});
            token.clear();
            quoted = false;
            continue;
        }
        const QChar c = query.at(i);
        if (c == QLatin1Char('\\') && i + 1 < n &&
            (query.at(i + 1) == QLatin1Char('"') || query.at(i + 1) == QChar(0x201C) ||
             query.at(i + 1) == QChar(0x201D))) {
            // An escaped quote is taken literally, both inside and outside quotes, and neither
            // opens nor closes a phrase.
            token += query.at(++i);
            continue;
        }
        if (in_quote) {
            if (c == close)
                in_quote = false;
            else
                token += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QChar(0x201C)) {
            in_quote = true;
            // A straight quote closes with a straight one and U+201C with U+201D, so the other
            // kind may appear within the phrase.
            close = c == QLatin1Char('"') ? c : QChar(0x201D);
            // Stays set until the token ends, since text joined to the closing quote goes into the
            // same token.
            quoted = true;
            continue;
        }
        token += c;
    }

    bool use_operators = true;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].op)
            continue;
        // One operator at either end or next to another turns all of them into plain words: cats
        // AND looks for both "cats" and "AND".
        if (i == 0 || i == tokens.size() - 1 || tokens[i - 1].op || tokens[i + 1].op)
            use_operators = false;
    }
    QStringList group;
    for (const Token &t : tokens) {
        if (use_operators && t.op) {
            // Only OR closes a group. AND adds nothing, because the terms of a group are required
            // together anyway.
            if (t.text == QLatin1String("OR") && !group.isEmpty()) {
                m_groups.append(group);
                group.clear();
            }
            continue;
        }
        if (!group.contains(t.text))
            group.append(t.text);
    }
    if (!group.isEmpty())
        m_groups.append(group);
    // The distinct terms of all groups, in order of first appearance, for ranges().
    for (const QStringList &g : m_groups)
        for (const QString &term : g)
            if (!m_terms.contains(term))
                m_terms.append(term);
    // Set 0 heeds accents and set 1 ignores them; both heed width. Folding here spares matches()
    // the work for every text.
    for (int accents = 0; accents < 2; ++accents) {
        for (const QStringList &g : m_groups) {
            QList<FoldedTerm> folded;
            for (const QString &term : g) {
                FoldedTerm f{fold(term, false, accents == 1), QByteArray(), true};
                // Judged on the folded form: an accented Latin letter can be ASCII in set 1 but
                // not in set 0.
                for (QChar c : std::as_const(f.text))
                    f.ascii = f.ascii && c.unicode() < 0x80;
                if (f.ascii)
                    f.latin1 = f.text.toLatin1();
                folded.append(f);
            }
            m_folded_groups[accents].append(folded);
        }
    }
}

// True when every term of at least one group occurs. A query without terms matches any text, even
// an empty one, so that test comes first.
bool TkqSearchQuery::matches(QStringView text, bool ignore_accents) const
{
    if (m_groups.isEmpty())
        return true;
    if (text.isEmpty())
        return false;
    // Folding the text costs more than the search itself: only done when a
    // term needs it.
    std::optional<FoldedText> folded;
    const auto contains = [&](const FoldedTerm &term) {
        // A term that folded to nothing counts as absent, which fails its group.
        if (term.text.isEmpty())
            return false;
        if (term.ascii) {
            const Quick quick = quick_ascii_find(text, term.latin1, ignore_accents);
            if (quick != Quick::Unsure)
                return quick == Quick::Found;
        }
        // Built at most once per call and shared by the remaining terms and groups.
        if (!folded)
            folded.emplace(text, 0, false, ignore_accents);
        TkqSearchRange range;
        return folded->find(term.text, 0, range);
    };
    for (const QList<FoldedTerm> &group : m_folded_groups[ignore_accents ? 1 : 0]) {
        bool all = true;
        for (const FoldedTerm &term : group) {
            if (!contains(term)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

// Describes, group by group, what a text must hold for each ASCII term to occur with accents
// heeded, including the characters outside ASCII that could take the place of its letters.
QList<QList<TkqSearchQuery::AsciiNeed>> TkqSearchQuery::ascii_needs() const
{
    // Characters outside ASCII whose comparison form, accents and width
    // heeded, is ASCII through and through. Only these can take part in an
    // occurrence of an ASCII term: any other one leaves something outside
    // ASCII (or a mark) in the folded text, and matches cover whole
    // characters. Outside the basic plane none folds to ASCII.
    static const QList<std::pair<QChar, QString>> folding_to_ascii = [] {
        QList<std::pair<QChar, QString>> found;
        const std::vector<quint8> &classes = unit_classes();
        QString folded;
        for (char32_t u = 0x80; u < 0x10000; ++u) {
            if (!(classes[u] & kFoldsToAscii))
                continue;
            folded.clear();
            append_folded(u, false, false, folded);
            const bool ascii = !folded.isEmpty() &&
                               std::all_of(folded.cbegin(), folded.cend(), [](QChar c) { return c.unicode() < 0x80; });
            if (ascii)
                found.append({QChar(char16_t(u)), folded});
        }
        return found;
    }();
    QList<QList<AsciiNeed>> needs;
    for (const QList<FoldedTerm> &group : m_folded_groups[0]) {
        QList<AsciiNeed> group_needs;
        for (const FoldedTerm &term : group) {
            AsciiNeed need;
            // Any other term leaves an empty entry, so the positions still line up with the terms
            // of the group.
            if (term.ascii && !term.latin1.isEmpty()) {
                need.ascii = term.latin1;
                need.replaceable.fill(false, need.ascii.size());
                for (const auto &[c, folded] : folding_to_ascii) {
                    if (folded.size() > 1) {
                        // A character that folds to several units cannot be tied to one position,
                        // so it is listed for the whole term.
                        if (term.text.contains(folded))
                            need.stand_ins.append(c);
                        continue;
                    }
                    for (qsizetype i = 0; i < need.ascii.size(); ++i)
                        if (QLatin1Char(need.ascii.at(i)) == folded.front())
                            need.replaceable[i] = true;
                }
            }
            group_needs.append(need);
        }
        needs.append(group_needs);
    }
    return needs;
}

// Uses the terms of all groups, so words from an alternative that did not match are shown too.
QList<TkqSearchRange> TkqSearchQuery::ranges(const QString &text, qint32 max_ranges) const
{
    return search_term_ranges(text, m_terms, max_ranges);
}

namespace {

// Bounds the occurrences gathered in one line; the next limit holds for the whole document.
constexpr qint32 kMaxLineRanges = 2000;
constexpr qint32 kMaxSourceRanges = 2000;
// Snippet width, and how much of the sentence stays in front of the first
// occurrence when the sentence is cut.
constexpr qsizetype kSnippetWidth = 72;
constexpr qsizetype kSnippetLead = 18;

const QChar kEllipsis(0x2026);

// A range of a line's plain text as a range of the whole content.
TkqSearchRange source_range(const TkqSearchRange &r, const QList<qint32> &map, qsizetype line_start)
{
    // The range must not be empty. It runs from the first to the last matched character and takes
    // in any markup between them: with map 0 and 9, a match of both units gives a count of 10.
    const qint32 first = map[r.start];
    const qint32 last = map[r.start + r.count - 1];
    return make_search_range(qint32(line_start) + first, last - first + 1);
}

} // namespace

TkqSearchDocument::TkqSearchDocument(const QString &content, const TkqSearchQuery &query, qint32 max_snippets)
{
    QString plain;
    QList<qint32> map;
    qsizetype line_start = 0;
    // With <=, text after the last line break is handled too, and empty content gets one pass.
    while (line_start <= content.size()) {
        qsizetype line_end = content.indexOf(QLatin1Char('\n'), line_start);
        if (line_end < 0)
            line_end = content.size();
        strip_line_markup(content.mid(line_start, line_end - line_start), plain, map);
        const QList<TkqSearchRange> ranges = query.ranges(plain, kMaxLineRanges);
        // Counts on after source_ranges is full, so the total can be larger than that list.
        match_count += qint32(ranges.size());

        for (const TkqSearchRange &r : ranges) {
            if (source_ranges.size() >= kMaxSourceRanges)
                break;
            const TkqSearchRange source = source_range(r, map, line_start);
            source_ranges.append(source);
            source_texts.append(content.mid(source.start, source.count));
        }

        qsizetype sentence_start = 0;
        qsizetype k = 0;
        const qsizetype n = plain.size();
        // Walks the sentences of the line and stops once its ranges are used up or enough snippets
        // exist.
        while (k < ranges.size() && sentence_start < n && snippets.size() < max_snippets) {
            qsizetype j = sentence_start;
            while (j < n && !is_sentence_end(plain, j))
                ++j;
            if (j < n) {
                ++j;
                // Closing quotes and brackets go with this sentence instead of opening the next
                // one.
                while (j < n && is_closing_mark(plain.at(j)))
                    ++j;
            }
            const qsizetype first = k;
            // A range belongs to the sentence in which it starts; the part running past the end is
            // clipped from the highlight below.
            while (k < ranges.size() && ranges[k].start < j)
                ++k;
            if (k > first) {
                qsizetype s = sentence_start;
                qsizetype e = j;
                while (s < e && is_snippet_space(plain.at(s)))
                    ++s;
                while (e > s && is_snippet_space(plain.at(e - 1)))
                    --e;
                qsizetype from = s;
                qsizetype to = e;
                if (e - s > kSnippetWidth) {
                    const qsizetype off = std::max<qsizetype>(s, ranges[first].start);
                    // For a sentence from 0 to 200 with its first match at 100, the cut runs from
                    // 82 to 154.
                    from = s + kSnippetLead < off ? off - kSnippetLead : s;
                    to = std::min(e, from + kSnippetWidth);
                    // Near the end the window moves back to keep its full width: a match at 190
                    // gives 172 to 200 at first, then 128 to 200.
                    from = std::max(s, to - kSnippetWidth);
                    // Never cut a surrogate pair in two.
                    if (from > s && plain.at(from).isLowSurrogate())
                        --from;
                    if (to < e && to > 0 && plain.at(to - 1).isHighSurrogate())
                        ++to;
                    // Trims only at a cut, so that no space stands next to an ellipsis.
                    while (from < to && to < e && is_snippet_space(plain.at(to - 1)))
                        --to;
                    while (from < to && from > s && is_snippet_space(plain.at(from)))
                        ++from;
                }
                TkqSearchSnippet snippet;
                snippet.text = plain.mid(from, to - from);
                qint32 lead = 0;
                if (from > s) {
                    snippet.text.prepend(kEllipsis);
                    // The ellipsis in front moves the highlights by one: with from at 82, a match
                    // at 100 is highlighted at 19.
                    lead = 1;
                }
                if (to < e)
                    snippet.text.append(kEllipsis);
                for (qsizetype i = first; i < k; ++i) {
                    const TkqSearchRange &r = ranges[i];
                    const qsizetype begin = std::max<qsizetype>(r.start, from);
                    const qsizetype end = std::min<qsizetype>(to, r.start + r.count);
                    // Skips matches that the cut left outside the snippet.
                    if (begin >= end)
                        continue;
                    snippet.highlights.append(make_search_range(qint32(begin - from) + lead, qint32(end - begin)));
                    // The source range covers the whole match, even where the highlight was
                    // clipped.
                    const TkqSearchRange source = source_range(r, map, line_start);
                    snippet.source_ranges.append(source);
                    snippet.source_texts.append(content.mid(source.start, source.count));
                }
                snippets.append(snippet);
            }
            // j lies at least one unit past the old start, so the loop ends.
            sentence_start = j;
        }
        line_start = line_end + 1;
    }
}
