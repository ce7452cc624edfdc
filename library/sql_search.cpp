#include "library/sql_search.h"

#include "core/sqlite/sql_statement.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <sqlite3.h>

namespace {

QString arg_text(sqlite3_value *value)
{
    const auto *units = static_cast<const char16_t *>(sqlite3_value_text16(value));
    if (!units)
        return QString();
    return QString::fromUtf16(units, sqlite3_value_bytes16(value) / 2);
}

// A text matches when every word of the keyword occurs in it, ignoring case;
// an empty keyword matches everything.
bool search_matches(const QString &content, const QString &keyword)
{
    const QStringList words = keyword.split(QChar(' '), Qt::SkipEmptyParts);
    for (const QString &word : words)
        if (!content.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

void nivra_search(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 2) {
        sqlite3_result_error(context, "Document search failed", -1);
        return;
    }
    sqlite3_result_int(context, search_matches(arg_text(argv[0]), arg_text(argv[1])) ? 1 : 0);
}

}  // namespace

void register_search_function(sqlite3 *db)
{
    if (sqlite3_create_function_v2(db, "nivra_search", 2, SQLITE_UTF16, nullptr, nivra_search, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        throw EkqDatabaseError("Cannot register document search");
}
