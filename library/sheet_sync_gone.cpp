// Two merges that must not lose a local change: a sheet the server no
// longer has is deleted here too, but a text edited on this computer and not
// yet uploaded must not go with it; and folders whose batch the server
// refused as stale keep their changes.

#include "library/database.h"

#include "core/sqlite/sql_statement.h"
#include "library/sync_state.h"

bool TkqDB::keep_unsynced_text_before_delete(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db || sheet_guid.isEmpty())
        return false;
    const TkqResults rows =
        db_query(m_db, QStringLiteral("SELECT need_sync, need_sync_content FROM sheets where guid = ?"), {sheet_guid});
    if (rows.isEmpty())
        return false;
    const auto need_sync = sync_state<EkqSheetSync>(rows.first().value(0));
    const auto need_sync_content = sync_state<EkqSheetContentSync>(rows.first().value(1));
    if (need_sync < live_floor<EkqSheetSync>() ||
        (need_sync_content != EkqSheetContentSync::Edited && need_sync_content != EkqSheetContentSync::TooBig))
        return false;
    QString copy_guid;
    QString copy_content;
    return preserve_sheet_conflict(sheet_guid, QString(), false, copy_guid, copy_content);
}

void TkqDB::take_server_group_versions(const TkqDictArray &server_groups)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    for (const auto &record : server_groups) {
        if (!record || record->value(QStringLiteral("local_id")).isEmpty())
            continue;
        db_query(m_db,
                 QStringLiteral("UPDATE groups set usn = ? where guid = ? and need_sync = ?"),
                 {record->value(QStringLiteral("usn")),
                  record->value(QStringLiteral("local_id")),
                  sync_param(EkqGroupSync::Changed)});
    }
}
