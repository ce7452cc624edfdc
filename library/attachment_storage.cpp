#include "library/database.h"

#include "library/db_values.h"

namespace {

const QString kSelectAttachmentState = QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?");

QString first_key(sqlite3 *conn, const QString &sql)
{
    return db_query(conn, sql).value(0).value(0);
}

}  // namespace

bool TkqDB::add_attachment(const QString &key, const QString &original_filename)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, kSelectAttachmentState, {key});
    if (rows.isEmpty()) {
        db_query(m_db, QStringLiteral("INSERT INTO attachments(key, original_filename, need_sync) values(?, ?, 2)"),
                 {key, original_filename});
    } else if (db_int(rows[0].value(0)) != -3) {
        db_query(m_db, QStringLiteral("UPDATE attachments SET need_sync = 2 WHERE key = ?"), {key});
    }
    return true;
}

bool TkqDB::add_remote_attchment(const QString &key, const QString &original_filename)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, kSelectAttachmentState, {key});
    if (rows.isEmpty()) {
        db_query(m_db, QStringLiteral("INSERT INTO attachments(key, original_filename, need_sync) values(?, ?, 1)"),
                 {key, original_filename});
        return true;
    }
    const int state = db_int(rows[0].value(0));
    if (state == -3)
        return false;
    if (state <= 0)
        db_query(m_db, QStringLiteral("UPDATE attachments SET need_sync = 1 WHERE key = ?"), {key});
    return true;
}

void TkqDB::uploaded_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("UPDATE attachments set need_sync = 0, err_count = 0 WHERE key = ?"), {key});
}

void TkqDB::error_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("UPDATE attachments set need_sync = -3 WHERE key = ?"), {key});
}

bool TkqDB::download_attachment_failed(const QString &key)
{
    std::lock_guard guard(m_cs);
    const int err_count =
        db_int(db_query(m_db, QStringLiteral("SELECT err_count FROM attachments WHERE key = ?"), {key}).value(0).value(0));
    if (err_count + 1 < 4) {
        db_query(m_db,
                 QStringLiteral("UPDATE attachments set need_sync = 1, err_count = err_count + 1 WHERE key = ?"),
                 {key});
        return true;
    }
    db_query(m_db, QStringLiteral("UPDATE attachments set need_sync = -3 WHERE key = ?"), {key});
    return false;
}

bool TkqDB::recover_missing_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    return db_exec(m_db,
                   QStringLiteral("UPDATE attachments SET need_sync = 1, err_count = 0 WHERE key = ? AND need_sync = 2"),
                   {key}, true);
}

void TkqDB::real_delete_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("DELETE from attachments WHERE key = ?"), {key});
}

bool TkqDB::query_attachment_invalid(const QString &key)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, kSelectAttachmentState, {key});
    return !rows.isEmpty() && db_int(rows[0].value(0)) < 0;
}

int TkqDB::get_all_need_upload_attachments(TkqStringArray &keys)
{
    keys.clear();
    std::lock_guard guard(m_cs);
    for (const TkqStringArray &row : db_query(m_db, QStringLiteral("SELECT key FROM attachments WHERE need_sync = 2")))
        keys.append(row.value(0));
    return static_cast<int>(keys.size());
}

QString TkqDB::get_need_upload_attachment()
{
    std::lock_guard guard(m_cs);
    return first_key(m_db, QStringLiteral("SELECT key FROM attachments WHERE need_sync = 2"));
}

QString TkqDB::get_need_delete_attachment()
{
    std::lock_guard guard(m_cs);
    return first_key(m_db, QStringLiteral("SELECT key FROM attachments WHERE need_sync = -1"));
}

QString TkqDB::get_need_download_attachment()
{
    std::lock_guard guard(m_cs);
    const QString key = first_key(m_db, QStringLiteral("SELECT key FROM attachments WHERE need_sync = 1"));
    if (!key.isEmpty())
        db_query(m_db, QStringLiteral("UPDATE attachments SET need_sync = 3 WHERE key = ?"), {key});
    return key;
}

void TkqDB::clear_attachments()
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("delete from attachments"));
}
