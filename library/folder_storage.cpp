#include "library/database.h"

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
