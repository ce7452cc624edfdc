// What waits for upload, asked without reading the rows themselves.

#include "library/database.h"

#include "library/sheet.h"
#include "library/sync_state.h"

#include <QtCore/QStringList>

namespace {

// The SQL should end in LIMIT 1, as the callers' does: the rows are fetched before the emptiness
// test, so without it each match would be read just to learn that one exists.
bool any_row(sqlite3 *conn, const QString &sql, const TkqStringArray &params)
{
    return !db_query(conn, sql, params).isEmpty();
}

// Expects a count(*) query and reads its first column; an empty result falls back to default
// values and gives 0.
int count_of(sqlite3 *conn, const QString &sql, const TkqStringArray &params)
{
    return db_query(conn, sql, params).value(0).value(0).toInt();
}

// The guide sheets never go up, so their rows never count as waiting.
QString guide_guid_list()
{
    // Gives 'a','b' for the guids a and b, ready for NOT IN (...). The guids are spliced in
    // unescaped, so none may contain a single quote.
    QStringList quoted;
    for (const char *guid : GUIDE_SHEET_GUIDS)
        quoted.append(QLatin1Char('\'') + QLatin1String(guid) + QLatin1Char('\''));
    return quoted.join(QLatin1Char(','));
}

// A new sheet whose text is TooBig is left out here and counted under kEditedTexts instead.
const QString kNewSheets = QStringLiteral("FROM sheets WHERE need_sync = ? AND need_sync_content <> ?");
const TkqStringArray kNewSheetsParams{sync_param(EkqSheetSync::New), sync_param(EkqSheetContentSync::TooBig)};
const QString kEditedTexts = QStringLiteral("FROM sheets WHERE need_sync_content = ? OR need_sync_content = ?");
const TkqStringArray kEditedTextsParams{sync_param(EkqSheetContentSync::Edited),
                                        sync_param(EkqSheetContentSync::TooBig)};

// Metadata changes alone: a sheet with need_sync 1 and need_sync_content 1 is matched by
// kEditedTexts, not here.
QString updated_sheets()
{
    return QStringLiteral("FROM sheets WHERE need_sync = ? AND need_sync_content <> ? AND need_sync_content <> ? "
                          "AND guid NOT IN (%1)")
        .arg(guide_guid_list());
}

// Bound by position, so the order must follow the three placeholders in updated_sheets().
const TkqStringArray kUpdatedSheetsParams{sync_param(EkqSheetSync::Changed),
                                          sync_param(EkqSheetContentSync::Edited),
                                          sync_param(EkqSheetContentSync::TooBig)};

} // namespace

bool TkqDB::has_unsynced_new_sheets()
{
    std::lock_guard guard(m_cs);
    return any_row(m_db, QStringLiteral("SELECT 1 ") + kNewSheets + QStringLiteral(" LIMIT 1"), kNewSheetsParams);
}

// Narrower than sheet_metadata in count_pending_changes: deleted or uploading sheets do not make
// this true.
bool TkqDB::has_unsynced_updated_sheets()
{
    std::lock_guard guard(m_cs);
    return any_row(m_db,
                   QStringLiteral("SELECT 1 ") + updated_sheets() + QStringLiteral(" LIMIT 1"),
                   kUpdatedSheetsParams);
}

bool TkqDB::has_need_upload_attachments()
{
    std::lock_guard guard(m_cs);
    return any_row(m_db,
                   QStringLiteral("SELECT 1 FROM attachments WHERE need_sync = ? LIMIT 1"),
                   {sync_param(EkqAttachmentSync::ToUpload)});
}

TkqDB::PendingChanges TkqDB::count_pending_changes()
{
    // One lock spans all the counts, so no other holder of m_cs can change rows between them.
    std::lock_guard guard(m_cs);
    PendingChanges pending;
    pending.new_sheets = count_of(m_db, QStringLiteral("SELECT count(*) ") + kNewSheets, kNewSheetsParams);
    pending.edited_texts = count_of(m_db, QStringLiteral("SELECT count(*) ") + kEditedTexts, kEditedTextsParams);
    // Sheets at -1 or -2 are not counted, since they wait for the deletion of their folder or the
    // emptying of the Trash.
    pending.sheet_metadata =
        count_of(m_db, QStringLiteral("SELECT count(*) ") + updated_sheets(), kUpdatedSheetsParams) +
        count_of(m_db,
                 QStringLiteral("SELECT count(*) FROM sheets WHERE need_sync = ? OR need_sync = ?"),
                 {sync_param(EkqSheetSync::Deleted), sync_param(EkqSheetSync::Uploading)});
    // The inequality takes in negative states, so deletions count too: tags at 1 and -1 plus one
    // relation at 2 give 3.
    pending.tag_changes = count_of(m_db,
                                   QStringLiteral("SELECT count(*) FROM tags WHERE need_sync <> ?"),
                                   {sync_param(EkqTagSync::Synced)}) +
                          count_of(m_db,
                                   QStringLiteral("SELECT count(*) FROM sheet_tags WHERE need_sync <> ?"),
                                   {sync_param(EkqSheetTagSync::Synced)});
    pending.folder_changes = count_of(m_db,
                                      QStringLiteral("SELECT count(*) FROM groups WHERE need_sync <> ?"),
                                      {sync_param(EkqGroupSync::Synced)});
    // Only ToUpload counts; waiting downloads and server deletions do not.
    pending.attachments = count_of(m_db,
                                   QStringLiteral("SELECT count(*) FROM attachments WHERE need_sync = ?"),
                                   {sync_param(EkqAttachmentSync::ToUpload)});
    return pending;
}
