#include "library/sql_search.h"

#include "core/sqlite/sql_statement.h"
#include "library/document_search.h"

#include <QtCore/QString>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// The argument's text as the engine holds it for this call, not copied.
QStringView arg_text(sqlite3_value *value)
{
    const auto *units = static_cast<const char16_t *>(sqlite3_value_text16(value));
    if (!units)
        return QStringView();
    return QStringView(units, sqlite3_value_bytes16(value) / 2);
}

// What a text needs before the matcher can accept it (the needs of
// TkqSearchQuery::ascii_needs, the test the prefilter makes in SQL), tested
// on the stored UTF-8 as it is: most texts fail it without being decoded.
struct Utf8Need {
    QByteArray lower;            // the term, ASCII lower case
    QList<bool> any;             // per byte: any one character may stand here
    QList<QByteArray> stand_ins; // UTF-8 of characters that stand for a piece
};

struct SearchFunctionData {
    explicit SearchFunctionData(const QString &keyword) : query(keyword)
    {
        for (const QList<TkqSearchQuery::AsciiNeed> &group : query.ascii_needs()) {
            QList<Utf8Need> tested;
            for (const TkqSearchQuery::AsciiNeed &need : group) {
                if (need.ascii.isEmpty())
                    continue;
                Utf8Need n;
                n.lower = need.ascii.toLower();
                n.any = need.replaceable;
                for (const QChar c : need.stand_ins)
                    n.stand_ins.append(QString(c).toUtf8());
                tested.append(n);
            }
            // A group without a term to test may match any text.
            if (tested.isEmpty()) {
                groups.clear();
                return;
            }
            groups.append(tested);
        }
    }
    TkqSearchQuery query;
    // Empty: nothing to test before the matcher.
    QList<QList<Utf8Need>> groups;
};

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The character at p fills position k of the need: the term's letter in
// either case or, where one may stand for it, any character outside ASCII.
// Moves p past it.
bool fills(const char *text, qsizetype size, qsizetype &p, const Utf8Need &need, qsizetype k)
{
    const char c = text[p];
    if (static_cast<unsigned char>(c) < 0x80) {
        if (ascii_lower(c) != need.lower.at(k))
            return false;
        ++p;
        return true;
    }
    if (!need.any.value(k) || continuation(c))
        return false;
    ++p;
    while (p < size && continuation(text[p]))
        ++p;
    return true;
}

// The need's term at the character that starts at p.
bool term_at(const char *text, qsizetype size, qsizetype p, const Utf8Need &need, qsizetype from)
{
    for (qsizetype k = from; k < need.lower.size(); ++k) {
        if (p >= size || !fills(text, size, p, need, k))
            return false;
    }
    return true;
}

// The need's term anywhere in the text (LIKE '%term%', ASCII case ignored,
// with "_" where a character outside ASCII may stand).
bool utf8_contains(const char *text, qsizetype size, const Utf8Need &need)
{
    const qsizetype m = need.lower.size();
    qsizetype anchor = 0;
    while (anchor < m && need.any.value(anchor))
        ++anchor;
    if (anchor == m) {
        for (qsizetype p = 0; p < size; ++p) {
            if (!continuation(text[p]) && term_at(text, size, p, need, 0))
                return true;
        }
        return false;
    }
    // The first letter no other character may stand for is looked up with
    // memchr in either case; the letters before it are checked backwards.
    const char lower = need.lower.at(anchor);
    const char upper = ascii_upper(lower);
    const auto find = [&](char c, qsizetype from) -> qsizetype {
        const void *hit = from < size ? std::memchr(text + from, c, size_t(size - from)) : nullptr;
        return hit ? static_cast<const char *>(hit) - text : size;
    };
    qsizetype next_lower = find(lower, 0);
    qsizetype next_upper = upper == lower ? size : find(upper, 0);
    for (;;) {
        const qsizetype at = std::min(next_lower, next_upper);
        if (at >= size)
            return false;
        qsizetype start = at;
        bool before = true;
        for (qsizetype k = anchor; k-- > 0 && before;) {
            if (start == 0) {
                before = false;
                break;
            }
            qsizetype q = start - 1;
            while (q > 0 && continuation(text[q]))
                --q;
            qsizetype p = q;
            before = fills(text, size, p, need, k) && p == start;
            start = q;
        }
        if (before && term_at(text, size, at, need, anchor))
            return true;
        if (at == next_lower)
            next_lower = find(lower, at + 1);
        if (at == next_upper)
            next_upper = find(upper, at + 1);
    }
}

bool may_match(const SearchFunctionData &data, const char *text, qsizetype size)
{
    if (data.groups.isEmpty())
        return true;
    const std::string_view bytes(text, size_t(size));
    for (const QList<Utf8Need> &group : data.groups) {
        bool all = true;
        for (const Utf8Need &need : group) {
            bool found = utf8_contains(text, size, need);
            for (qsizetype i = 0; !found && i < need.stand_ins.size(); ++i)
                found = bytes.find(std::string_view(need.stand_ins.at(i).constData(),
                                                    size_t(need.stand_ins.at(i).size()))) != std::string_view::npos;
            if (!found) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

void free_data(void *data)
{
    delete static_cast<SearchFunctionData *>(data);
}

// The keyword is parsed once per statement: the statement keeps the parsed
// query as auxiliary data of the keyword argument for as long as the bound
// keyword stays the same. The query is read-only, so statements stepped on
// different threads never share mutable state.
void nivra_search(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    try {
        if (argc != 2)
            throw EkqDatabaseError("nivra_search takes two arguments");
        const auto *cached = static_cast<const SearchFunctionData *>(sqlite3_get_auxdata(context, 1));
        std::unique_ptr<SearchFunctionData> built;
        if (!cached) {
            built = std::make_unique<SearchFunctionData>(arg_text(argv[1]).toString());
            cached = built.get();
        }
        const char *utf8 = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        const bool found = may_match(*cached, utf8 ? utf8 : "", utf8 ? sqlite3_value_bytes(argv[0]) : 0) &&
                           cached->query.matches(arg_text(argv[0]), false);
        sqlite3_result_int(context, found ? 1 : 0);
        // Handed over last: the engine may free it at once.
        if (built)
            sqlite3_set_auxdata(context, 1, built.release(), free_data);
    } catch (...) {
        sqlite3_result_error(context, "Document search failed", -1);
    }
}

// A letter that some character outside ASCII may stand for becomes "_",
// which LIKE lets any one character match.
QString like_pattern(const TkqSearchQuery::AsciiNeed &need)
{
    QString pattern = QStringLiteral("%");
    for (qsizetype i = 0; i < need.ascii.size(); ++i) {
        const char c = need.ascii.at(i);
        if (need.replaceable.value(i)) {
            pattern += QLatin1Char('_');
            continue;
        }
        if (c == '%' || c == '_' || c == '\\')
            pattern += QLatin1Char('\\');
        pattern += QLatin1Char(c);
    }
    return pattern + QLatin1Char('%');
}

} // namespace

QString search_prefilter(const TkqSearchQuery &query, TkqStringArray &params)
{
    QStringList groups;
    TkqStringArray group_params;
    for (const QList<TkqSearchQuery::AsciiNeed> &group : query.ascii_needs()) {
        QStringList terms;
        for (const TkqSearchQuery::AsciiNeed &need : group) {
            if (need.ascii.isEmpty())
                continue;
            QString term = QStringLiteral("content LIKE ? ESCAPE '\\'");
            group_params << like_pattern(need);
            for (const QChar c : need.stand_ins) {
                term += QStringLiteral(" OR instr(content, ?) > 0");
                group_params << QString(c);
            }
            terms << QLatin1Char('(') + term + QLatin1Char(')');
        }
        // A group without a term to test may match any text.
        if (terms.isEmpty())
            return QString();
        groups << terms.join(QStringLiteral(" AND "));
    }
    if (groups.isEmpty())
        return QString();
    params << group_params;
    return QLatin1Char('(') + groups.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

void register_search_function(sqlite3 *db)
{
    if (sqlite3_create_function_v2(
            db, "nivra_search", 2, SQLITE_UTF8, nullptr, nivra_search, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EkqDatabaseError("Cannot register document search");
}
