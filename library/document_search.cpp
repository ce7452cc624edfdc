#include "library/document_search.h"

#include <QtCore/QChar>

#include <algorithm>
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
    if (cp < 0x80) {
        out.append(QChar(char16_t(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp)));
        return;
    }
    const QChar::Decomposition tag = QChar::decompositionTag(cp);
    if (tag == QChar::Canonical || (ignore_width && (tag == QChar::Wide || tag == QChar::Narrow))) {
        const QString parts = QChar::decomposition(cp);
        for (char32_t part : QStringView(parts).toUcs4())
            append_folded(part, ignore_width, ignore_accents, out);
        return;
    }
    if (ignore_accents && QChar::category(cp) == QChar::Mark_NonSpacing)
        return;
    append_code_point(QChar::toCaseFolded(cp), out);
}

char32_t code_point_at(const QString &text, qsizetype i, int &len)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        len = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    len = 1;
    return c.unicode();
}

QString fold(const QString &text, bool ignore_width, bool ignore_accents)
{
    QString out;
    out.reserve(text.size());
    int len = 1;
    for (qsizetype i = 0; i < text.size(); i += len)
        append_folded(code_point_at(text, i, len), ignore_width, ignore_accents, out);
    return out;
}

// A text in comparison form with, for every folded code unit, the span of
// the source character it came from.
class FoldedText {
public:
    FoldedText(const QString &text, qsizetype from, bool ignore_width, bool ignore_accents)
        : m_ignore_width(ignore_width), m_ignore_accents(ignore_accents), m_source_size(qint32(text.size()))
    {
        m_text.reserve(text.size() - from);
        m_start.reserve(size_t(text.size() - from));
        m_end.reserve(size_t(text.size() - from));
        int len = 1;
        for (qsizetype i = from; i < text.size(); i += len) {
            const qsizetype before = m_text.size();
            append_folded(code_point_at(text, i, len), ignore_width, ignore_accents, m_text);
            for (qsizetype k = before; k < m_text.size(); ++k) {
                m_start.push_back(qint32(i));
                m_end.push_back(qint32(i + len));
            }
        }
    }

    QString fold_term(const QString &term) const { return fold(term, m_ignore_width, m_ignore_accents); }

    // First occurrence of an already folded term that starts at or after the
    // source index from and covers whole source characters.
    bool find(const QString &folded_term, qint32 from, TkqSearchRange &range) const
    {
        if (folded_term.isEmpty())
            return false;
        const auto first = std::lower_bound(m_start.begin(), m_start.end(), from);
        qsizetype pos = m_text.indexOf(folded_term, qsizetype(first - m_start.begin()));
        while (pos >= 0) {
            const qsizetype end = pos + folded_term.size();
            if (whole_characters(pos, end)) {
                // Ignored marks right after the match belong to it.
                const qint32 last = end < m_text.size() ? m_start[size_t(end)] : m_source_size;
                range = make_search_range(m_start[size_t(pos)], last - m_start[size_t(pos)]);
                return true;
            }
            pos = m_text.indexOf(folded_term, pos + 1);
        }
        return false;
    }

private:
    bool whole_characters(qsizetype begin, qsizetype end) const
    {
        if (begin > 0 && m_start[size_t(begin)] == m_start[size_t(begin - 1)])
            return false;
        if (end < m_text.size()) {
            if (m_start[size_t(end)] == m_start[size_t(end - 1)])
                return false;
            // A mark after the match belongs to its last letter.
            int len = 1;
            const char32_t next = code_point_at(m_text, end, len);
            const QChar::Category category = QChar::category(next);
            if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                category == QChar::Mark_Enclosing)
                return false;
        }
        return true;
    }

    bool m_ignore_width;
    bool m_ignore_accents;
    qint32 m_source_size;
    QString m_text;
    std::vector<qint32> m_start;
    std::vector<qint32> m_end;
};

bool is_operator(const QString &token)
{
    return token == QLatin1String("AND") || token == QLatin1String("OR");
}

}  // namespace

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
    const FoldedText folded(text, 0, true, false);
    for (const QString &term : terms) {
        const QString folded_term = folded.fold_term(term);
        qint32 index = 0;
        TkqSearchRange range;
        while (found.size() < max_ranges && index < text.size() && folded.find(folded_term, index, range)) {
            found.append(range);
            index = range.start + range.count;
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const TkqSearchRange &a, const TkqSearchRange &b) { return a.start < b.start; });
    QList<TkqSearchRange> merged;
    for (const TkqSearchRange &r : found) {
        if (!merged.isEmpty() && r.start < merged.last().start + merged.last().count) {
            TkqSearchRange &last = merged.last();
            last.count = std::max(last.start + last.count, r.start + r.count) - last.start;
        } else {
            merged.append(r);
        }
    }
    return merged;
}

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
    static const QLatin1String OBJECTS[] = {QLatin1String("![img:"), QLatin1String("![lnk:"),
                                            QLatin1String("![fnt:"), QLatin1String("![tbl:"),
                                            QLatin1String("![ait:"), QLatin1String("![aic:")};
    qsizetype i = from;
    while (i < n) {
        if (line.at(i) == QLatin1Char('!')) {
            qsizetype skip_to = -1;
            for (const QLatin1String &prefix : OBJECTS) {
                if (!QStringView(line).mid(i).startsWith(prefix))
                    continue;
                const qsizetype body = i + prefix.size();
                const qsizetype close = line.indexOf(QLatin1Char(']'), body);
                if (close < 0)
                    break;
                if (prefix == QLatin1String("![img:")) {
                    // Image keys are long; a short one is ordinary text.
                    const qsizetype query = line.indexOf(QLatin1Char('?'), body);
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
        if (c != QLatin1Char('\r')) {
            plain.append(c == QLatin1Char('\t') ? QLatin1Char(' ') : c);
            map.append(qint32(i));
        }
        ++i;
    }
}

bool is_closing_mark(QChar c)
{
    switch (c.unicode()) {
    case 0x0022: case 0x0027: case 0x0029: case 0x2019: case 0x201D: case 0x300D: case 0x300F: case 0xFF09:
        return true;
    default:
        return false;
    }
}

bool is_snippet_space(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(0x3000);
}

bool is_sentence_end(const QString &plain, qsizetype index)
{
    if (index < 0 || index >= plain.size())
        return false;
    switch (plain.at(index).unicode()) {
    case '!': case ';': case '?': case 0x3002: case 0xFF01: case 0xFF1B: case 0xFF1F:
        return true;
    case 0x2026:
        return !(index + 1 < plain.size() && plain.at(index + 1) == QChar(0x2026));
    case '.': {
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
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || (!in_quote && query.at(i).isSpace())) {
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
            close = c == QLatin1Char('"') ? c : QChar(0x201D);
            quoted = true;
            continue;
        }
        token += c;
    }

    bool use_operators = true;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].op)
            continue;
        if (i == 0 || i == tokens.size() - 1 || tokens[i - 1].op || tokens[i + 1].op)
            use_operators = false;
    }
    QStringList group;
    for (const Token &t : tokens) {
        if (use_operators && t.op) {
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
    for (const QStringList &g : m_groups)
        for (const QString &term : g)
            if (!m_terms.contains(term))
                m_terms.append(term);
}

bool TkqSearchQuery::matches(const QString &text, bool ignore_accents) const
{
    if (m_groups.isEmpty())
        return true;
    if (text.isEmpty())
        return false;
    const FoldedText folded(text, 0, false, ignore_accents);
    for (const QStringList &group : m_groups) {
        bool all = true;
        for (const QString &term : group) {
            TkqSearchRange range;
            if (term.isEmpty() || !folded.find(folded.fold_term(term), 0, range)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

QList<TkqSearchRange> TkqSearchQuery::ranges(const QString &text, qint32 max_ranges) const
{
    return search_term_ranges(text, m_terms, max_ranges);
}
