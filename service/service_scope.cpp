/*
 * Works out which folders a grant opens at this moment, and drops cached search text once the UI
 * texts behind it change. The grant check refuses a malformed record first, then compares the
 * stored folder generations with the database, and only then builds the live folder links from
 * which the authorized ids are taken. Results come from the database on every call; nothing is
 * remembered between calls.
 */
#include "service/service_scope.h"

#include "core/lang_res.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/sync_state.h"

namespace {

TkqResults folder_rows(sqlite3 *db)
{
    // The column order is the contract with service_folder_list, which reads these rows by
    // position, row[0] to row[4].
    return service_query(db,
                         QStringLiteral(
                             "SELECT guid,title,parent_folder,locked,rank FROM groups WHERE %1 ORDER BY guid")
                             .arg(live_rows_sql<EkqGroupSync>()));
}

} // namespace

TkqJson service_folder_list(sqlite3 *db)
{
    const TkqResults rows = folder_rows(db);
    TkqJson list = TkqJson::array();
    bool has_inbox = false;
    for (const TkqStringArray &row : rows) {
        has_inbox = has_inbox || row[0] == QLatin1String("0");
        bool number = false;
        // A rank that does not parse as a whole number leaves number false and is listed as 0.
        const qlonglong rank = row[4].toLongLong(&number);
        list.push_back(TkqJson{{"id", row[0].toStdString()},
                               {"name", row[1].toStdString()},
                               {"parent", row[2].toStdString()},
                               {"locked", row[3] == QLatin1String("1")},
                               {"rank", number ? int64_t(rank) : int64_t(0)}});
    }
    if (!has_inbox)
        list.push_back(TkqJson{{"id", "0"}, {"name", "Inbox"}, {"parent", ""}, {"locked", false}});
    return list;
}

TkqJson folder_generations(sqlite3 *db, const TkqJson &ids)
{
    TkqJson result = TkqJson::object();
    if (!ids.is_array())
        return result;
    for (const TkqJson &id : ids) {
        if (!id.is_string())
            continue;
        const TkqResults rows =
            service_query(db,
                          QStringLiteral("SELECT generation FROM service_group_generations WHERE guid=?"),
                          {QString::fromStdString(id.get<std::string>())});
        // An id without a generation row is left out of the result, so a caller can tell it from
        // one that has a generation.
        if (!rows.isEmpty())
            result[id.get<std::string>()] = rows.first().value(0).toStdString();
    }
    return result;
}

QSet<QString> check_grant_scope(sqlite3 *db, const TkqJson &grant)
{
    if (json_int64(&grant, "schema", 0) != 4 || !is_service_id(json_string(&grant, "id")) ||
        json_string(&grant, "account_id").isEmpty())
        throw EkqServiceError(QStringLiteral("unauthorized"), 401);
    // Builds the same 403 for each of the three refusals below.
    const auto revoked = [] { return EkqServiceError(QStringLiteral("scope_revoked"), 403); };
    const TkqJson *groups = json_array(&grant, "groups");
    const TkqJson current = folder_generations(db, groups ? *groups : TkqJson::array());
    const bool all = json_string(&grant, "scope_kind") == QLatin1String("all");
    if (!all) {
        // The null test also covers the later loop, which dereferences groups under the same !all
        // condition.
        if (!groups || groups->empty())
            throw revoked();
        const TkqJson *stored = json_object(&grant, "group_generations");
        for (const TkqJson &group : *groups) {
            const char *id = group.is_string() ? group.get_ref<const std::string &>().c_str() : "";
            const QString generation = json_string(stored, id);
            // Blank is tested on its own because two blank generations would compare equal. A
            // grant stored with "7" is refused once the table says "8".
            if (generation.isEmpty() || generation != json_string(&current, id))
                throw revoked();
        }
    }
    // The live folders as service_folder_list gives them, without the
    // columns and the JSON form the check does not need: every request runs
    // it over the whole library.
    const TkqResults rows = service_query(
        db, QStringLiteral("SELECT guid,parent_folder,locked FROM groups WHERE ") + live_rows_sql<EkqGroupSync>());
    QList<TkqFolderLink> folders;
    folders.reserve(rows.size() + 1);
    // The Inbox is always there; a row of its own replaces this one.
    folders.append(TkqFolderLink{QStringLiteral("0"), QString(), false});
    for (const TkqStringArray &row : rows)
        folders.append(TkqFolderLink{row[0], row[1], row[2] == QLatin1String("1")});
    QSet<QString> set = authorized_folders(folders, grant);
    // Matching generations are not enough: that table is read without the live-row filter, so each
    // granted folder must also be in the set built from live rows.
    if (!all) {
        for (const TkqJson &group : *groups) {
            if (!group.is_string() || !set.contains(QString::fromStdString(group.get<std::string>())))
                throw revoked();
        }
    }
    return set;
}

void check_search_projection_version(sqlite3 *db)
{
    const TkqLangRes &texts = lang_res();
    // The line breaks keep the texts apart: without them "a" + "bc" and "ab" + "c" would give the
    // same version. Changing the leading number also forces a rebuild.
    const QString version = QStringLiteral("2\n") + texts.get(QStringLiteral("flag_img")) + QLatin1Char('\n') +
                            texts.get(QStringLiteral("flag_tbl")) + QLatin1Char('\n') +
                            texts.get(QStringLiteral("flag_ai")) + QLatin1Char('\n') +
                            texts.get(QStringLiteral("no_title"));
    const TkqResults stored =
        service_query(db, QStringLiteral("SELECT value FROM info WHERE key='service_search_projection_version'"));
    if (!stored.isEmpty() && stored.first().value(0) == version)
        return;
    // Cleared before the new version is stored. If work stops in between, the old version still
    // differs and the next call clears again; the reverse order could leave old text under a
    // matching version.
    service_execute(db, QStringLiteral("DELETE FROM service_search_text"));
    // Bound rather than pasted: the texts come from the language tables.
    service_execute(db,
                    QStringLiteral(
                        "INSERT OR REPLACE INTO info(key,value) VALUES('service_search_projection_version',?)"),
                    {version});
}
