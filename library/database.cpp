#include "library/database.h"
#include "library/database_open_error.h"

#include "core/file_utils.h"
#include "core/paths.h"
#include "core/program_settings.h"
#include "core/sqlite/sql_open.h"
#include "core/sqlite/wal_checkpointer.h"
#include "core/text_utils.h"
#include "library/service_tables.h"
#include "library/sql_search.h"
#include "library/sync_state.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRect>

#include <sqlite3.h>

#include <memory>

namespace {

const char kDefaultPassPhrase[] = "7B41E5A0-2F98-4C17-B3D6-08E9F2A7C53B";
// How long a statement waits for a lock another process holds on the file.
constexpr int kBusyTimeoutMs = 5000;

// Runs a statement whose failure must fail the open.
void exec_or_throw(sqlite3 *db, const QString &sql, const TkqStringArray &params = {})
{
    SqlStatement stmt(db, sql, params);
    if (!stmt.ok())
        throw EkqDatabaseError(stmt.error());
    const int rc = stmt.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw EkqDatabaseError(sqlite_error_text(db));
}

bool file_starts_with_plain_header(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(15) == QByteArrayLiteral("SQLite format 3");
}

std::mutex g_db_accessor_lock;
std::unique_ptr<TkqDB> g_db;
// Whether the application object will close the database when it goes.
bool g_db_closed_with_application = false;

void close_db_with_application()
{
    std::lock_guard guard(g_db_accessor_lock);
    g_db_closed_with_application = false;
    g_db.reset();
}

} // namespace

TkqResults db_query(sqlite3 *db, const QString &sql, const TkqStringArray &params)
{
    SqlStatement stmt(db, sql, params);
    if (!stmt.ok())
        throw EkqDatabaseError(stmt.error());
    TkqResults rows;
    if (stmt.read_rows(rows) != SQLITE_DONE)
        throw EkqDatabaseError(sqlite_error_text(db));
    return rows;
}

bool db_exec(sqlite3 *db, const QString &sql, const TkqStringArray &params, bool check_changes)
{
    if (!db)
        return false;
    SqlStatement stmt(db, sql, params);
    if (!stmt.ok() || stmt.step() != SQLITE_DONE)
        return false;
    return !check_changes || sqlite3_changes(db) > 0;
}

QByteArray database_pass_phrase()
{
    return program_setting(QStringLiteral("database/pass_phrase"), QString::fromLatin1(kDefaultPassPhrase)).toUtf8();
}

TkqDB::TkqDB()
{
    open();
    set_info_store(this);
}

TkqDB::~TkqDB()
{
    unset_info_store(this);
    std::lock_guard guard(m_cs);
    // Its connection closes first: the last one to close ends the log.
    m_checkpointer.reset();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

QString TkqDB::database_file_path()
{
    return app_data_folder() + QStringLiteral("nivra.db");
}

namespace {

std::mutex g_open_error_lock;
QString g_open_error;

void set_database_open_error(const QString &error)
{
    std::lock_guard guard(g_open_error_lock);
    g_open_error = error;
}

} // namespace

QString database_open_error()
{
    std::lock_guard guard(g_open_error_lock);
    return g_open_error;
}

void TkqDB::open()
{
    QString error;
    if (!prepare_data_folder()) {
        set_database_open_error(QStringLiteral("The data folder cannot be created."));
        return;
    }
    std::lock_guard guard(m_cs);
    try {
        open_keyed(database_file_path());
        // Its journals take the file's mode when the engine makes them.
        make_file_private(database_file_path());
        share_with_readers();
        register_search_function(m_db);
        build_schema();
    } catch (const std::exception &e) {
        // A wrong key, a damaged file or a failing schema step: the database
        // stays closed and the shell refuses to start, saying why.
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("Unknown error.");
    } catch (...) {
        error = QStringLiteral("Unknown error.");
    }
    if (!error.isEmpty() && m_db) {
        m_checkpointer.reset();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    set_database_open_error(error);
}

// A plain file is encrypted into a sibling file that then replaces it in one
// rename: the engine cannot re-key a plain database in place, and a crash
// half-way must leave the user's file as it was.
void TkqDB::open_keyed(const QString &path)
{
    const QByteArray key = database_pass_phrase();
    if (file_starts_with_plain_header(path)) {
        const QString encrypted = path + QStringLiteral(".encrypting");
        QFile::remove(encrypted);
        sqlite3 *plain = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &plain) != SQLITE_OK) {
            sqlite3_close_v2(plain);
            throw EkqDatabaseError("Cannot open the plain database");
        }
        bool done = false;
        try {
            const TkqResults version = db_query(plain, QStringLiteral("PRAGMA user_version"));
            exec_or_throw(plain, QStringLiteral("ATTACH DATABASE ? AS enc KEY ?"), {encrypted, QString::fromUtf8(key)});
            db_query(plain, QStringLiteral("SELECT sqlcipher_export('enc')"));
            // The export leaves the user version behind.
            exec_or_throw(plain,
                          QStringLiteral("PRAGMA enc.user_version = %1").arg(version.value(0).value(0).toLongLong()));
            exec_or_throw(plain, QStringLiteral("DETACH DATABASE enc"));
            done = true;
        } catch (...) {
        }
        sqlite3_close_v2(plain);
        if (!done || std::rename(QFile::encodeName(encrypted).constData(), QFile::encodeName(path).constData()) != 0) {
            QFile::remove(encrypted);
            throw EkqDatabaseError("Cannot encrypt the plain database");
        }
        // The plain file is gone once the rename reaches the disk.
        sync_parent_folder(path);
    }
    std::string error;
    if (open_with_key(path, key, error))
        return;
    // The pass phrase setting was changed after the library was made with
    // the built-in one: open it with that one and re-key it to the setting,
    // or it stays unopenable. A failed re-key leaves the file as it was and
    // the library closed, saying why; the next start tries again.
    const QByteArray fallback(kDefaultPassPhrase);
    std::string fallback_error;
    if (key == fallback || !open_with_key(path, fallback, fallback_error))
        throw EkqDatabaseError(error);
    // The re-key rewrites every page of the file itself, not into a log.
    sqlite3_exec(m_db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    // The engine answers SQLITE_OK whether or not it rewrote the pages, and
    // writes with the new key from then on either way: the connection is
    // given up, and only the file opened again with the setting tells.
    sqlite3_rekey(m_db, key.constData(), static_cast<int>(key.size()));
    std::string rekeyed_error;
    if (!open_with_key(path, key, rekeyed_error))
        throw EkqDatabaseError("The library cannot be re-keyed to the pass phrase setting; it keeps its earlier key.");
}

// Other programs may read the library while this one runs (a backup, an
// inspection tool). With write-ahead logging their reads never block its
// writes; a lock still met (a checkpoint, a file system without the shared
// memory the log needs) is waited for instead of failing the write.
//
// The log is copied back into the file on a thread of its own: inside a
// commit, where the engine does it, it held up whichever thread wrote last
// (the main one, or a search holding the database lock) for tens of
// milliseconds.
void TkqDB::share_with_readers()
{
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    m_checkpointer = std::make_unique<SqlWalCheckpointer>(database_file_path(),
                                                          database_pass_phrase(),
                                                          SqlWalCheckpointer::Timing{});
    m_checkpointer->watch(m_db);
}

// Files of the earlier cipher format are migrated on the way (sql_open.h).
bool TkqDB::open_with_key(const QString &path, const QByteArray &key, std::string &error)
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_pending_new_tags = -1;
    try {
        m_db = open_keyed_database(path, key).release();
        // Every page read past the cache is deciphered again: searches and
        // listings read the whole sheets table, which the engine's 2 MB
        // default cannot hold for a library of any size.
        sqlite3_exec(m_db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
        return true;
    } catch (const EkqDatabaseError &e) {
        error = e.what();
        return false;
    }
}

int TkqDB::column_count(const QString &table)
{
    return static_cast<int>(db_query(m_db, QStringLiteral("PRAGMA table_info(%1)").arg(table)).size());
}

void TkqDB::build_schema()
{
    auto run = [this](const QString &sql) { exec_or_throw(m_db, sql); };
    // States in the table and index texts are spelled from their enums: a
    // column default or an index condition cannot be a bound value.
    const QString tag_default = sync_param(EkqTagSync::Synced);
    const QString sheet_tag_default = sync_param(EkqSheetTagSync::Synced);
    const QString live_sheet_tags = live_rows_sql<EkqSheetTagSync>();

    run("CREATE TABLE IF NOT EXISTS info (id INTEGER PRIMARY KEY ASC, key, value, UNIQUE(key))");
    run("CREATE TABLE IF NOT EXISTS groups (id INTEGER PRIMARY KEY ASC, parent_folder, original_parent, title, "
        "can_delete BOOLEAN, sort_type INTEGER default 0, rank INTEGER default 0, original_rank INTEGER default 0, "
        "create_time INTEGER, update_time INTEGER, expanded BOOLEAN, selected BOOLEAN, guid, icon, need_sync "
        "INTEGER, usn INTEGER, cur_sheet, locked BOOLEAN default 0, UNIQUE (guid))");
    run("CREATE INDEX IF NOT EXISTS idx_folders_parent_folder ON groups (parent_folder)");
    run("CREATE INDEX IF NOT EXISTS idx_folders_parent_folder_rank ON groups (parent_folder, rank)");
    if (column_count("groups") == 17)
        run("ALTER TABLE groups ADD COLUMN locked BOOLEAN default 0");
    repair_folder_icons();

    run("CREATE TABLE IF NOT EXISTS sheets (id INTEGER PRIMARY KEY ASC, content TEXT, folder, original_folder, "
        "create_time INTEGER, update_time INTEGER, rank INTEGER default 0, original_rank INTEGER default 0, guid, "
        "version INTEGER, version_content INTEGER, pos INTEGER, fav BOOLEAN, scroll_pos INTEGER, tags, notes, "
        "keywords, need_sync INTEGER, need_sync_content INTEGER, summary TEXT, get_api_ver INTEGER default 1, "
        "used_ai INTEGER default 0, pin INTEGER default 0, UNIQUE (guid))");
    run("CREATE INDEX IF NOT EXISTS idx_sheets_date ON sheets (update_time)");
    run("CREATE INDEX IF NOT EXISTS idx_sheets_folder_rank_date ON sheets (folder, rank, update_time)");
    run("CREATE INDEX IF NOT EXISTS idx_sheets_folder_rank_create_time ON sheets (folder, rank, create_time)");
    run("CREATE INDEX IF NOT EXISTS idx_sheets_sync ON sheets (need_sync)");
    run("CREATE INDEX IF NOT EXISTS idx_sheets_sync_content ON sheets (need_sync_content)");
    run("CREATE INDEX IF NOT EXISTS idx_sheets_reset ON sheets (need_sync) WHERE version < 0");
    if (column_count("sheets") == 20)
        run("ALTER TABLE sheets ADD COLUMN get_api_ver INTEGER default 1");
    if (column_count("sheets") == 21)
        run("ALTER TABLE sheets ADD COLUMN used_ai INTEGER default 0");
    if (column_count("sheets") == 22)
        run("ALTER TABLE sheets ADD COLUMN pin INTEGER default 0");
    // Earlier syncs stored a record without a creation time as the zero
    // date-time (30 December 1899): such rows take their other time.
    for (const char *table : {"sheets", "groups"}) {
        const QString name = QString::fromLatin1(table);
        run("UPDATE " + name + " SET create_time = update_time WHERE create_time <= 0 AND update_time > 0");
        run("UPDATE " + name + " SET update_time = create_time WHERE update_time < 0 AND create_time > 0");
        run("UPDATE " + name +
            " SET create_time = strftime('%s', 'now'), update_time = strftime('%s', 'now') WHERE create_time < 0");
    }

    run("CREATE TABLE IF NOT EXISTS tags (id INTEGER PRIMARY KEY ASC, guid, title, color, rank INTEGER default 0, "
        "create_time INTEGER, update_time INTEGER, need_sync INTEGER default " +
        tag_default + ", dirty_fields INTEGER default 0, usn INTEGER default 0, UNIQUE(guid))");
    run("CREATE INDEX IF NOT EXISTS idx_tags_sync ON tags (need_sync)");
    run("CREATE INDEX IF NOT EXISTS idx_tags_rank ON tags (rank, id)");
    run("CREATE TABLE IF NOT EXISTS sheet_tags (id INTEGER PRIMARY KEY ASC, sheet_guid, tag_guid, create_time "
        "INTEGER, need_sync INTEGER default " +
        sheet_tag_default + ", UNIQUE(sheet_guid, tag_guid))");
    run("CREATE INDEX IF NOT EXISTS idx_sheet_tags_sync ON sheet_tags (need_sync)");
    run("CREATE INDEX IF NOT EXISTS idx_sheet_tags_sheet ON sheet_tags (sheet_guid)");
    run("CREATE INDEX IF NOT EXISTS idx_sheet_tags_tag ON sheet_tags (tag_guid)");
    run("CREATE INDEX IF NOT EXISTS idx_sheet_tags_active_sheet_tag ON sheet_tags (sheet_guid, tag_guid) WHERE " +
        live_sheet_tags);
    run("CREATE INDEX IF NOT EXISTS idx_sheet_tags_active_tag_sheet ON sheet_tags (tag_guid, sheet_guid) WHERE " +
        live_sheet_tags);

    run("CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY ASC, msg_id, timestamp INTEGER, build INTEGER, "
        "content, format, once BOOLEAN, shown BOOLEAN, UNIQUE (msg_id))");
    run("CREATE INDEX IF NOT EXISTS idx_messages_time ON messages (timestamp, build)");
    if (column_count("messages") == 6) {
        run("ALTER TABLE messages ADD COLUMN once BOOLEAN default 1");
        run("ALTER TABLE messages ADD COLUMN shown BOOLEAN default 0");
    }

    run("CREATE TABLE IF NOT EXISTS publishing_accounts(id INTEGER PRIMARY KEY ASC, account_type, url, title, "
        "username, password, categories, selected_categories, rank INTEGER default 0, comment_open BOOLEAN, tags, "
        "uid, UNIQUE (uid))");
    run("CREATE INDEX IF NOT EXISTS idx_publishing_accounts_type ON publishing_accounts (account_type)");
    run("CREATE TABLE IF NOT EXISTS attachments(id INTEGER PRIMARY KEY ASC, key, original_filename, need_sync "
        "INTEGER, err_count INTEGER default 0, UNIQUE(key))");
    run("CREATE INDEX IF NOT EXISTS idx_attachments_sync ON attachments (need_sync)");
    // A download cut short by the last exit starts again.
    exec_or_throw(m_db,
                  QStringLiteral("UPDATE attachments SET need_sync = ? WHERE need_sync = ?"),
                  {sync_param(EkqAttachmentSync::ToDownload), sync_param(EkqAttachmentSync::Downloading)});
    run("CREATE TABLE IF NOT EXISTS ai(id INTEGER PRIMARY KEY ASC, key, msg, type, need_sync INTEGER, err_count "
        "INTEGER default 0, timestamp INTEGER, UNIQUE(key))");
    run("CREATE INDEX IF NOT EXISTS idx_ai_requests_sync ON ai (need_sync)");
    run("CREATE INDEX IF NOT EXISTS idx_ai_requests_ts ON ai (timestamp)");
    run("CREATE TABLE IF NOT EXISTS external_folders(id INTEGER PRIMARY KEY ASC, root_folder, folder_key, sort_type "
        "INTEGER default 0, rank INTEGER default 0, sel_file, expanded, selected BOOLEAN, UNIQUE(folder_key))");
    run("CREATE INDEX IF NOT EXISTS idx_external_folders_key ON external_folders (folder_key)");
    run("CREATE TABLE IF NOT EXISTS ai_chat(id INTEGER PRIMARY KEY ASC, sheet_guid, msg, need_sync INTEGER, ai_key, "
        "UNIQUE(sheet_guid))");
    run("CREATE INDEX IF NOT EXISTS idx_ai_chat_need_sync ON ai_chat (need_sync)");
    run("CREATE INDEX IF NOT EXISTS idx_ai_chat_ai_key ON ai_chat (ai_key)");
    run("CREATE TABLE IF NOT EXISTS sheets_history(id INTEGER PRIMARY KEY ASC, guid, sheet_guid, content TEXT, "
        "word_count INTEGER, update_time INTEGER, need_sync INTEGER, UNIQUE (guid))");
    run("CREATE INDEX IF NOT EXISTS idx_sheets_history_sheet_guid ON sheets_history (sheet_guid)");
    run("CREATE INDEX IF NOT EXISTS idx_sheets_history_update_time ON sheets_history (update_time)");

    create_service_tables(m_db);

    // An upload cut short by the last exit goes up again as new.
    exec_or_throw(m_db,
                  QStringLiteral("UPDATE sheets set need_sync = ? where need_sync = ?"),
                  {sync_param(EkqSheetSync::New), sync_param(EkqSheetSync::Uploading)});
    exec_or_throw(m_db,
                  QStringLiteral("DELETE FROM attachments WHERE need_sync = ?"),
                  {sync_param(EkqAttachmentSync::GivenUp)});
    save_info(QStringLiteral("forget_folder_password"), true);
}

void TkqDB::begin_transaction()
{
    m_cs.lock();
    db_exec(m_db, QStringLiteral("BEGIN TRANSACTION;"));
}

void TkqDB::end_transaction()
{
    db_exec(m_db, QStringLiteral("COMMIT;"));
    m_cs.unlock();
}

void TkqDB::save_info(const QString &key, const QString &value)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return;
    const TkqResults rows = db_query(m_db, QStringLiteral("SELECT value FROM info where key = ?"), {key});
    if (!rows.isEmpty())
        db_query(m_db, QStringLiteral("UPDATE info set value = ? where key = ?"), {value, key});
    else
        db_query(m_db, QStringLiteral("INSERT INTO info (key, value) values (?, ?)"), {key, value});
}

void TkqDB::save_info(const QString &key, bool value)
{
    save_info(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TkqDB::save_info(const QString &key, int value)
{
    save_info(key, QString::number(value));
}

void TkqDB::save_info(const QString &key, int64_t value)
{
    save_info(key, QString::number(static_cast<qlonglong>(value)));
}

void TkqDB::save_info(const QString &key, TDateTime value)
{
    save_info(key, float_to_text(value));
}

void TkqDB::save_info(const QString &key, const QRect &value)
{
    save_info(key, rect_to_text(value));
}

QString TkqDB::load_info(const QString &key)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return QString();
    const TkqResults rows = db_query(m_db, QStringLiteral("SELECT value FROM info where key = ?"), {key});
    return rows.isEmpty() ? QString() : rows.first().value(0);
}

QString TkqDB::load_info_def(const QString &key, const QString &def_val)
{
    const QString value = load_info(key);
    return value.isEmpty() ? def_val : value;
}

int TkqDB::load_info_int(const QString &key)
{
    return load_info_int(key, 0);
}

int TkqDB::load_info_int(const QString &key, int def_val)
{
    bool ok = false;
    const int value = load_info(key).toInt(&ok);
    return ok ? value : def_val;
}

int64_t TkqDB::load_info_int64(const QString &key)
{
    return load_info_int64(key, 0);
}

int64_t TkqDB::load_info_int64(const QString &key, int64_t def_val)
{
    bool ok = false;
    const qlonglong value = load_info(key).toLongLong(&ok);
    return ok ? value : def_val;
}

bool TkqDB::load_info_bool(const QString &key)
{
    return load_info_bool(key, false);
}

bool TkqDB::load_info_bool(const QString &key, bool def_val)
{
    const QString value = load_info(key).trimmed();
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (ok)
        return number != 0;
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def_val;
}

TDateTime TkqDB::load_info_datetime(const QString &key)
{
    return str_to_float_dot(load_info(key), 0);
}

TDateTime TkqDB::str_to_date(const QString &str) const
{
    const QString text = str.trimmed();
    static const char *const formats[] = {
        "yyyy-MM-dd HH:mm:ss:zzz", "yyyy-MM-dd HH:mm:ss:z", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"};
    for (const char *format : formats) {
        const QDateTime parsed = QDateTime::fromString(text, QLatin1String(format));
        if (parsed.isValid())
            return qdatetime_to_tdatetime(QDateTime(parsed.date(), parsed.time(), Qt::LocalTime));
    }
    // Single-digit months, days and hours are written by some servers.
    static const char *const loose[] = {"yyyy-M-d H:m:s", "yyyy-M-d"};
    for (const char *format : loose) {
        const QDateTime parsed = QDateTime::fromString(text, QLatin1String(format));
        if (parsed.isValid())
            return qdatetime_to_tdatetime(QDateTime(parsed.date(), parsed.time(), Qt::LocalTime));
    }
    return kqZeroDateTime;
}

std::optional<qint64> TkqDB::server_seconds(const QString &str) const
{
    const TDateTime value = str_to_date(str);
    const qint64 seconds = datetime_to_unix(value);
    if (value == kqZeroDateTime || seconds <= 0)
        return std::nullopt;
    return seconds;
}

void TkqDB::vacuum()
{
    std::lock_guard guard(m_cs);
    if (m_db)
        db_exec(m_db, QStringLiteral("VACUUM"));
}

void TkqDB::clear()
{
    {
        std::lock_guard guard(m_cs);
        if (!m_db)
            return;
        clear_service_tables(m_db);
        db_query(m_db,
                 QStringLiteral("delete from info where key <> 'last_installed_ver' and key <> ?"),
                 {QStringLiteral("tag_order_sync_v2")});
        db_query(m_db, QStringLiteral("delete from groups"));
        clear_sheets();
        clear_tags();
        db_query(m_db, QStringLiteral("delete from external_folders"));
        clear_publishing_accounts();
        clear_attachments();
        db_query(m_db, QStringLiteral("delete from ai"));
    }
    vacuum();
}

void TkqDB::with_service_db(TkqServiceDBAction &action)
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        throw std::runtime_error("Database unavailable");
    action.Invoke(m_db);
}

void TkqDB::with_service_db(const std::function<void(sqlite3 *)> &action)
{
    struct Adapter : TkqServiceDBAction {
        const std::function<void(sqlite3 *)> &fn;
        explicit Adapter(const std::function<void(sqlite3 *)> &f) : fn(f) {}
        void Invoke(sqlite3 *db) override { fn(db); }
    } adapter(action);
    with_service_db(adapter);
}

TkqDB &db()
{
    std::lock_guard guard(g_db_accessor_lock);
    if (!g_db) {
        g_db = std::make_unique<TkqDB>();
        // The cipher tears its state down in an exit handler of its own, which
        // runs before the destructor of g_db: closing the file after that
        // crashes. The application object goes before main returns, so a
        // database left open (or opened again while the windows are torn
        // down) is closed while the cipher still works.
        if (!g_db_closed_with_application && QCoreApplication::instance()) {
            qAddPostRoutine(close_db_with_application);
            g_db_closed_with_application = true;
        }
    }
    return *g_db;
}

void free_db()
{
    std::lock_guard guard(g_db_accessor_lock);
    g_db.reset();
}
