// Two merges that must not lose a local change: a sheet the server no
// longer has is deleted here too, but a text edited on this computer and not
// yet uploaded must not go with it; and folders whose batch the server
// refused as stale keep their changes.

#include "library/database.h"

#include "core/sqlite/sql_statement.h"
#include "library/groups.h"
#include "library/sync_state.h"

// Returns true only once a copy of the text has been made; false covers a missing row, nothing
// unsent and a failed copy alike. Call it while the sheet's row still exists, since the sync
// states and the folder are read from that row. The calls below lock m_cs again on the same
// thread, so it has to stay a recursive mutex.
bool TkqDB::keep_unsynced_text_before_delete(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db || sheet_guid.isEmpty())
        return false;
    const TkqResults rows = db_query(
        m_db, QStringLiteral("SELECT need_sync, need_sync_content, folder FROM sheets where guid = ?"), {sheet_guid});
    if (rows.isEmpty())
        return false;
    const auto need_sync = sync_state<EkqSheetSync>(rows.first().value(0));
    const auto need_sync_content = sync_state<EkqSheetContentSync>(rows.first().value(1));
    const bool unsent =
        need_sync_content == EkqSheetContentSync::Edited || need_sync_content == EkqSheetContentSync::TooBig;
    // The content flag alone is not enough: a text already sent still counts as unsent while its
    // guid sits in m_unconfirmed_uploads, until confirm_uploads drops it. Rows below the live
    // floor get no copy.
    if (need_sync < live_floor<EkqSheetSync>() || (!unsent && !m_unconfirmed_uploads.contains(sheet_guid)))
        return false;
    QString copy_guid;
    QString copy_content;
    if (!preserve_sheet_conflict(sheet_guid, QString(), false, copy_guid, copy_content))
        return false;
    // Erased with a folder of the Trash, the copy must not lie there: the
    // folder's own erase would take it too.
    const QString folder = rows.first().value(2);
    if (const QString kept_in = put_back_folder(folder); kept_in != folder)
        update_sheet_group(copy_guid, kept_in, 0);
    return true;
}

// Falls back to the inbox when the folder is empty, is the Trash, lies among the trashed groups or
// has no live row. The inbox itself is accepted without a lookup.
QString TkqDB::put_back_folder(const QString &original_folder)
{
    std::lock_guard guard(m_cs);
    if (original_folder == kGroupInbox)
        return kGroupInbox;
    TkqStringArray trashed;
    get_all_trashed_group_guids(trashed);
    const bool usable =
        !original_folder.isEmpty() && original_folder != kGroupTrash && !trashed.contains(original_folder) &&
        !db_query(m_db,
                  QStringLiteral("SELECT 1 FROM groups WHERE guid = ? AND ") + live_rows_sql<EkqGroupSync>(),
                  {original_folder})
             .isEmpty();
    return usable ? original_folder : kGroupInbox;
}

// An empty result can mean no database, no such sheet or a row that is not live; value(0) on an
// empty result yields an empty default instead of failing.
QString TkqDB::live_sheet_folder(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return QString();
    return db_query(m_db,
                    QStringLiteral("SELECT folder FROM sheets where guid = ? and ") + live_rows_sql<EkqSheetSync>(),
                    {sheet_guid})
        .value(0)
        .value(0);
}

// Counts a row in whatever sync state, so it can be true where live_sheet_folder finds nothing.
bool TkqDB::sheet_row_exists(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    return m_db && !db_query(m_db, QStringLiteral("SELECT 1 FROM sheets where guid = ?"), {sheet_guid}).isEmpty();
}

quint64 TkqDB::upload_mark()
{
    std::lock_guard guard(m_cs);
    return m_upload_count;
}

// Drops entries up to and including the mark: with mark 5, those numbered 4 and 5 go and 6 stays,
// so an upload counted after upload_mark was read remains protected.
void TkqDB::confirm_uploads(quint64 mark)
{
    std::lock_guard guard(m_cs);
    m_unconfirmed_uploads.removeIf([mark](const QHash<QString, quint64>::iterator it) { return it.value() <= mark; });
}

void TkqDB::note_erased_elsewhere(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    // Only the open sheet's is ever asked for; the rest need not pile up.
    if (m_erased_elsewhere.size() >= 1000)
        m_erased_elsewhere.clear();
    m_erased_elsewhere.append(sheet_guid);
}

// Answers once per note: removeAll also takes duplicates, so a second call returns false until the
// guid is noted again.
bool TkqDB::take_erased_elsewhere(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    return m_erased_elsewhere.removeAll(sheet_guid) > 0;
}

// Returns the guid of the sheet now holding the text, or an empty string if none does;
// copy_content is filled only after the commit.
QString TkqDB::keep_erased_sheet_text(const QString &saved, const QString &content, bool modified,
                                      const QString &folder, int pos, QString &copy_content)
{
    copy_content.clear();
    std::lock_guard guard(m_cs);
    if (!m_db)
        return QString();
    // Text and position are written together or not at all: each return before commit() rolls
    // back.
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    QString copy;
    QString text = content;
    // With an empty saved text the tail would be just two line breaks and could match an unrelated
    // copy.
    if (!saved.isEmpty()) {
        // A conflict copy is the heading, an empty line and the saved text.
        const QString tail = QStringLiteral("\n\n") + saved;
        for (const TkqStringArray &row :
             db_query(m_db,
                      QStringLiteral("SELECT guid, content FROM sheets WHERE need_sync = ? AND substr(content, 1, 3) = "
                                     "'%% ' ORDER BY id DESC"),
                      {sync_param(EkqSheetSync::New)})) {
            if (!row.value(1).endsWith(tail))
                continue;
            copy = row.value(0);
            // Swaps the saved tail for the current content and shifts the cursor past the heading.
            // With "%% h", an empty line and "abc" saved, content "abcd" keeps the first 6
            // characters, and pos grows by 10 - 4 = 6.
            text = row.value(1).left(row.value(1).size() - saved.size()) + content;
            pos += int(text.size() - content.size());
            db_query(m_db, QStringLiteral("UPDATE sheets set content = ? where guid = ?"), {text, copy});
            break;
        }
    }
    // Without a matching copy, an unmodified text needs no new sheet.
    if (copy.isEmpty() && modified)
        copy = new_sheet_with_group(folder, false, 0, QString(), content, false);
    if (copy.isEmpty())
        return QString();
    db_query(m_db, QStringLiteral("UPDATE sheets set pos = ? where guid = ?"), {QString::number(pos), copy});
    transaction.commit();
    copy_content = text;
    return copy;
}

void TkqDB::take_server_group_versions(const TkqDictArray &server_groups)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    for (const auto &record : server_groups) {
        if (!record || record->value(QStringLiteral("local_id")).isEmpty())
            continue;
        // Writes only usn, and only on rows still marked Changed, so the local edit and its
        // pending state survive.
        db_query(m_db,
                 QStringLiteral("UPDATE groups set usn = ? where guid = ? and need_sync = ?"),
                 {record->value(QStringLiteral("usn")),
                  record->value(QStringLiteral("local_id")),
                  sync_param(EkqGroupSync::Changed)});
    }
}
