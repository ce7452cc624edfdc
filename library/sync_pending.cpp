// What waits for upload, asked without reading the rows themselves.

#include "library/database.h"

#include "library/sheet.h"

#include <QtCore/QStringList>

namespace {

bool any_row(sqlite3 *conn, const QString &sql)
{
    return !db_query(conn, sql).isEmpty();
}

int count_of(sqlite3 *conn, const QString &sql)
{
    return db_query(conn, sql).value(0).value(0).toInt();
}

// The guide sheets never go up, so their rows never count as waiting.
QString guide_guid_list()
{
    QStringList quoted;
    for (const char *guid : GUIDE_SHEET_GUIDS)
        quoted.append(QLatin1Char('\'') + QLatin1String(guid) + QLatin1Char('\''));
    return quoted.join(QLatin1Char(','));
}

const QString kNewSheets = QStringLiteral("FROM sheets WHERE need_sync = 2 AND need_sync_content <> 4");
const QString kEditedTexts = QStringLiteral("FROM sheets WHERE need_sync_content = 1 OR need_sync_content = 4");

QString updated_sheets()
{
    return QStringLiteral("FROM sheets WHERE need_sync = 1 AND need_sync_content <> 1 AND need_sync_content <> 4 "
                          "AND guid NOT IN (%1)")
        .arg(guide_guid_list());
}

} // namespace

bool TkqDB::has_unsynced_new_sheets()
{
    std::lock_guard guard(m_cs);
    return any_row(m_db, QStringLiteral("SELECT 1 ") + kNewSheets + QStringLiteral(" LIMIT 1"));
}

bool TkqDB::has_unsynced_updated_sheets()
{
    std::lock_guard guard(m_cs);
    return any_row(m_db, QStringLiteral("SELECT 1 ") + updated_sheets() + QStringLiteral(" LIMIT 1"));
}

bool TkqDB::has_need_upload_attachments()
{
    std::lock_guard guard(m_cs);
    return any_row(m_db, QStringLiteral("SELECT 1 FROM attachments WHERE need_sync = 2 LIMIT 1"));
}

TkqDB::PendingChanges TkqDB::count_pending_changes()
{
    std::lock_guard guard(m_cs);
    PendingChanges pending;
    pending.new_sheets = count_of(m_db, QStringLiteral("SELECT count(*) ") + kNewSheets);
    pending.edited_texts = count_of(m_db, QStringLiteral("SELECT count(*) ") + kEditedTexts);
    pending.sheet_metadata =
        count_of(m_db, QStringLiteral("SELECT count(*) ") + updated_sheets()) +
        count_of(m_db, QStringLiteral("SELECT count(*) FROM sheets WHERE need_sync = -3 OR need_sync = 3"));
    pending.tag_changes = count_of(m_db, QStringLiteral("SELECT count(*) FROM tags WHERE need_sync <> 0")) +
                          count_of(m_db, QStringLiteral("SELECT count(*) FROM sheet_tags WHERE need_sync <> 0"));
    pending.folder_changes = count_of(m_db, QStringLiteral("SELECT count(*) FROM groups WHERE need_sync <> 0"));
    pending.attachments = count_of(m_db, QStringLiteral("SELECT count(*) FROM attachments WHERE need_sync = 2"));
    return pending;
}
