#include "library/database.h"

#include <QtCore/QSet>

// Folders without an icon get the default one; the repair goes to the server
// as a change, except for folders never uploaded, which stay new.
void TkqDB::repair_folder_icons()
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("UPDATE groups SET icon = 'icon-01', need_sync = CASE WHEN need_sync = 2 THEN 2 ELSE 1 "
                            "END WHERE (icon IS NULL OR icon = '') AND need_sync >= 0 AND guid NOT IN (?, ?, ?)"),
             {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
}

void TkqDB::deselect_all_groups()
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    db_query(m_db, QStringLiteral("update groups set selected = 0"));
    db_query(m_db, QStringLiteral("update info set value = '0' where key = 'sel_tags_root' or substr(key, 1, 8) = "
                                  "'sel_tag:'"));
    save_info(QStringLiteral("sel_all"), false);
    save_info(QStringLiteral("sel_trash"), false);
    save_info(QStringLiteral("sel_inbox"), false);
    save_info(QStringLiteral("sel_fav"), false);
}

namespace {

// Depth first, pre-order. A folder met twice (a parent loop in data from the
// server) is not walked again, so the walk always ends.
void append_children(sqlite3 *db, const QString &root_guid, TkqStringArray &results, QSet<QString> &seen)
{
    const TkqResults rows =
        db_query(db, QStringLiteral("select guid from groups where parent_folder = ? and need_sync >= 0"), {root_guid});
    for (const TkqStringArray &row : rows) {
        const QString guid = row.value(0);
        if (seen.contains(guid))
            continue;
        seen.insert(guid);
        results.append(guid);
        append_children(db, guid, results, seen);
    }
}

}  // namespace

void TkqDB::get_all_children_group_guids(const QString &root_guid, TkqStringArray &results)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    QSet<QString> seen{root_guid};
    append_children(m_db, root_guid, results, seen);
}

int TkqDB::get_all_trashed_group_guids(TkqStringArray &results)
{
    results.clear();
    get_all_children_group_guids(QStringLiteral("1"), results);
    return static_cast<int>(results.size());
}
