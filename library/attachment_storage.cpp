#include "library/database.h"

#include "library/db_values.h"
#include "library/sync_state.h"

namespace {

const QString kSelectAttachmentState = QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?");

// Takes no lock itself: the caller must hold m_cs. The result is empty when no row is in the
// state, and no order is promised.
QString first_key_in_state(sqlite3 *conn, EkqAttachmentSync state)
{
    return db_query(conn, QStringLiteral("SELECT key FROM attachments WHERE need_sync = ?"), {sync_param(state)})
        .value(0)
        .value(0);
}

} // namespace

// A known key is queued for upload again but keeps its first original_filename. A GivenUp row is
// left untouched, and the result is true even then.
bool TkqDB::add_attachment(const QString &key, const QString &original_filename)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, kSelectAttachmentState, {key});
    if (rows.isEmpty()) {
        db_query(m_db,
                 QStringLiteral("INSERT INTO attachments(key, original_filename, need_sync) values(?, ?, ?)"),
                 {key, original_filename, sync_param(EkqAttachmentSync::ToUpload)});
    } else if (sync_state<EkqAttachmentSync>(rows[0].value(0)) != EkqAttachmentSync::GivenUp) {
        db_query(m_db,
                 QStringLiteral("UPDATE attachments SET need_sync = ? WHERE key = ?"),
                 {sync_param(EkqAttachmentSync::ToUpload), key});
    }
    return true;
}

// False means the key was given up earlier and will not be fetched.
bool TkqDB::add_remote_attchment(const QString &key, const QString &original_filename)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, kSelectAttachmentState, {key});
    if (rows.isEmpty()) {
        db_query(m_db,
                 QStringLiteral("INSERT INTO attachments(key, original_filename, need_sync) values(?, ?, ?)"),
                 {key, original_filename, sync_param(EkqAttachmentSync::ToDownload)});
        return true;
    }
    const auto state = sync_state<EkqAttachmentSync>(rows[0].value(0));
    if (state == EkqAttachmentSync::GivenUp)
        return false;
    // States above Synced are left as they are, so the call does not reset them, and it still
    // returns true.
    if (state <= EkqAttachmentSync::Synced)
        db_query(m_db,
                 QStringLiteral("UPDATE attachments SET need_sync = ? WHERE key = ?"),
                 {sync_param(EkqAttachmentSync::ToDownload), key});
    return true;
}

void TkqDB::uploaded_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    // Resetting err_count gives later transfers of this key their full number of tries.
    db_query(m_db,
             QStringLiteral("UPDATE attachments set need_sync = ?, err_count = 0 WHERE key = ?"),
             {sync_param(EkqAttachmentSync::Synced), key});
}

void TkqDB::error_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("UPDATE attachments set need_sync = ? WHERE key = ?"),
             {sync_param(EkqAttachmentSync::GivenUp), key});
}

bool TkqDB::download_attachment_failed(const QString &key)
{
    std::lock_guard guard(m_cs);
    const int err_count = db_int(
        db_query(m_db, QStringLiteral("SELECT err_count FROM attachments WHERE key = ?"), {key}).value(0).value(0));
    // Counts 0, 1 and 2 lead to another try and are stored as 1, 2 and 3. At 3 the test is 4 < 4,
    // so the fourth failure gives up and returns false.
    if (err_count + 1 < 4) {
        db_query(m_db,
                 QStringLiteral("UPDATE attachments set need_sync = ?, err_count = err_count + 1 WHERE key = ?"),
                 {sync_param(EkqAttachmentSync::ToDownload), key});
        return true;
    }
    db_query(m_db,
             QStringLiteral("UPDATE attachments set need_sync = ? WHERE key = ?"),
             {sync_param(EkqAttachmentSync::GivenUp), key});
    return false;
}

// The state test sits in the WHERE clause, so just a row still waiting for upload is turned into a
// download. Its error count restarts, so earlier failures do not shorten the new tries.
bool TkqDB::recover_missing_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    return db_exec(m_db,
                   QStringLiteral(
                       "UPDATE attachments SET need_sync = ?, err_count = 0 WHERE key = ? AND need_sync = ?"),
                   {sync_param(EkqAttachmentSync::ToDownload), key, sync_param(EkqAttachmentSync::ToUpload)},
                   true);
}

void TkqDB::real_delete_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("DELETE from attachments WHERE key = ?"), {key});
}

// An unknown key is not invalid; a row must exist with a state below the live floor.
bool TkqDB::query_attachment_invalid(const QString &key)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, kSelectAttachmentState, {key});
    return !rows.isEmpty() && sync_state<EkqAttachmentSync>(rows[0].value(0)) < live_floor<EkqAttachmentSync>();
}

int TkqDB::get_all_need_upload_attachments(TkqStringArray &keys)
{
    keys.clear();
    std::lock_guard guard(m_cs);
    for (const TkqStringArray &row : db_query(m_db,
                                              QStringLiteral("SELECT key FROM attachments WHERE need_sync = ?"),
                                              {sync_param(EkqAttachmentSync::ToUpload)}))
        keys.append(row.value(0));
    return static_cast<int>(keys.size());
}

// Leaves the state alone, so the key is offered again until uploaded_attachment or
// error_attachment changes it.
QString TkqDB::get_need_upload_attachment()
{
    std::lock_guard guard(m_cs);
    return first_key_in_state(m_db, EkqAttachmentSync::ToUpload);
}

QString TkqDB::get_need_delete_attachment()
{
    std::lock_guard guard(m_cs);
    return first_key_in_state(m_db, EkqAttachmentSync::ToDeleteOnServer);
}

QString TkqDB::get_need_download_attachment()
{
    std::lock_guard guard(m_cs);
    const QString key = first_key_in_state(m_db, EkqAttachmentSync::ToDownload);
    if (!key.isEmpty())
        db_query(m_db,
                 QStringLiteral("UPDATE attachments SET need_sync = ? WHERE key = ?"),
                 {sync_param(EkqAttachmentSync::Downloading), key});
    return key;
}

void TkqDB::clear_attachments()
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("delete from attachments"));
}
