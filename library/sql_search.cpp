#include "library/sql_search.h"

#include "core/sqlite/sql_statement.h"
#include "library/document_search.h"

#include <QtCore/QString>

#include <sqlite3.h>

#include <memory>

namespace {

// The argument's text as the engine holds it for this call, not copied.
QStringView arg_text(sqlite3_value *value)
{
    const auto *units = static_cast<const char16_t *>(sqlite3_value_text16(value));
    if (!units)
        return QStringView();
    return QStringView(units, sqlite3_value_bytes16(value) / 2);
}

void free_query(void *query)
{
    delete static_cast<TkqSearchQuery *>(query);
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
        const auto *cached = static_cast<const TkqSearchQuery *>(sqlite3_get_auxdata(context, 1));
        std::unique_ptr<TkqSearchQuery> built;
        if (!cached) {
            built = std::make_unique<TkqSearchQuery>(arg_text(argv[1]).toString());
            cached = built.get();
        }
        const bool found = cached->matches(arg_text(argv[0]), false);
        sqlite3_result_int(context, found ? 1 : 0);
        // Handed over last: the engine may free it at once.
        if (built)
            sqlite3_set_auxdata(context, 1, built.release(), free_query);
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

}  // namespace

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
    if (sqlite3_create_function_v2(db, "nivra_search", 2, SQLITE_UTF16, nullptr, nivra_search, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        throw EkqDatabaseError("Cannot register document search");
}
