#include "service/local_service.h"

#include "core/guid.h"
#include "core/json_utils.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/groups.h"
#include "service/service_limits.h"
#include "service/service_scope.h"
#include "service/storage/service_error.h"
#include "service/storage/service_tables.h"

namespace {

EkqServiceError service_error(const char *code, int status)
{
    return EkqServiceError(QString::fromLatin1(code), status);
}

QString current_account()
{
    const IkqUserMgr &user = user_mgr();
    return user.signed_in() ? user.user_id() : QString();
}

void remove_records(TkqJson &records, const QString &id)
{
    const std::string key = id.toStdString();
    TkqJson kept = TkqJson::array();
    for (TkqJson &record : records) {
        if (!(record.is_object() && json_string(&record, "id") == id))
            kept.push_back(std::move(record));
    }
    records = std::move(kept);
}

// Every locked folder on the parent chains of the folders the grant opens.
QSet<QString> locked_chain_folders(const TkqJson &folders, const TkqJson &grant)
{
    QHash<QString, std::pair<QString, bool>> map;
    for (const TkqJson &folder : folders)
        map.insert(json_string(&folder, "id"), {json_string(&folder, "parent"), json_bool(&folder, "locked", false)});
    QSet<QString> locked;
    for (const QString &start : authorized_folders(folders, grant)) {
        QSet<QString> seen;
        QString id = start;
        while (!id.isEmpty() && !seen.contains(id) && map.contains(id)) {
            seen.insert(id);
            const auto &[parent, is_locked] = map.value(id);
            if (is_locked)
                locked.insert(id);
            id = parent;
        }
    }
    return locked;
}

std::unique_ptr<TkqLocalService> g_local_service;

} // namespace

TkqLocalService::TkqLocalService() = default;

TkqLocalService::~TkqLocalService()
{
    if (m_listener)
        m_listener->stop();
}

void TkqLocalService::set_listener(std::unique_ptr<IkqServiceListener> listener)
{
    stop();
    m_listener = std::move(listener);
}

QString TkqLocalService::storage_key(const QString &account)
{
    return QStringLiteral("service_access:") + account;
}

QString TkqLocalService::endpoint() const
{
    if (!m_listener || !m_listener->active())
        return {};
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port);
}

int TkqLocalService::generation() const
{
    std::lock_guard lock(m_cs);
    return m_generation;
}

bool TkqLocalService::accepting() const
{
    std::lock_guard lock(m_cs);
    return m_accepting;
}

void TkqLocalService::start_listener()
{
    try {
        if (!m_listener)
            throw service_error("unavailable", 503);
        m_listener->stop();
        m_port = m_listener->start(m_port);
        if (m_port < 1024)
            throw service_error("unavailable", 503);
        {
            std::lock_guard lock(m_cs);
            ++m_generation;
            m_accepting = true;
        }
        m_status = QStringLiteral("service_running");
    } catch (const std::exception &) {
        stop();
        m_status = QStringLiteral("service_start_failed");
    }
}

void TkqLocalService::stop()
{
    {
        std::lock_guard lock(m_cs);
        m_accepting = false;
        ++m_generation;
    }
    if (m_listener)
        m_listener->stop();
    m_status = QStringLiteral("service_disabled");
}

void TkqLocalService::sync_account()
{
    const QString account = current_account();
    if (account == m_account)
        return;
    stop();
    if (!m_account.isEmpty())
        m_session_credentials.insert(m_account, m_credentials);
    m_account = account;
    m_records = TkqJson::array();
    m_credentials = TkqJson::object();
    m_enabled = false;
    m_port = 0;
    if (m_account.isEmpty()) {
        m_status = QStringLiteral("service_sign_in");
        return;
    }
    QString text;
    db().with_service_db([&](sqlite3 *conn) {
        text = service_query(conn, QStringLiteral("SELECT value FROM info WHERE key=?"), {storage_key(m_account)})
                   .value(0)
                   .value(0);
    });
    TkqJson stored;
    if (parse_json_text(text, stored) && stored.is_object()) {
        if (const TkqJson *records = json_array(&stored, "records"))
            m_records = *records;
        // Tokens are never stored; those made in this run are still known.
        m_credentials = m_session_credentials.value(m_account, TkqJson::object());
        const int64_t port = json_int64(&stored, "port", 0);
        m_port = port >= 1024 && port <= 65535 ? int(port) : 0;
        m_enabled = json_bool(&stored, "enabled", false) && json_int64(&stored, "risk_version", 0) == 1;
    }
    if (m_enabled)
        start_listener();
    else
        m_status = QStringLiteral("service_disabled");
}

void TkqLocalService::persist(const TkqJson &records, const TkqJson &credentials, bool enabled)
{
    if (m_account.isEmpty())
        throw service_error("sign_in_required", 401);
    TkqJson row = TkqJson::object();
    row["records"] = records;
    // Kept for the row's shape; the tokens themselves stay in memory.
    row["credentials"] = "";
    row["enabled"] = enabled;
    row["risk_version"] = enabled ? 1 : 0;
    row["port"] = m_port;
    const QString text = json_to_text(row);
    db().with_service_db([&](sqlite3 *conn) {
        service_execute(conn, QStringLiteral("INSERT OR REPLACE INTO info(key,value) VALUES(?,?)"),
                        {storage_key(m_account), text});
    });
    m_session_credentials.insert(m_account, credentials);
}

void TkqLocalService::set_enabled(bool enabled)
{
    sync_account();
    persist(m_records, m_credentials, enabled);
    m_enabled = enabled;
    if (enabled)
        start_listener();
    else
        stop();
}

void TkqLocalService::reset_account()
{
    stop();
    if (!m_account.isEmpty())
        persist(m_records, m_credentials, false);
    m_enabled = false;
}

TkqJson TkqLocalService::grants()
{
    sync_account();
    return m_records;
}

const TkqJson *TkqLocalService::find_record(const QString &id) const
{
    for (const TkqJson &record : m_records) {
        if (record.is_object() && json_string(&record, "id") == id)
            return &record;
    }
    return nullptr;
}

const TkqJson *TkqLocalService::authorized(const QString &token, int generation)
{
    {
        std::lock_guard lock(m_cs);
        if (!m_accepting || generation != m_generation)
            return nullptr;
    }
    const QString account = current_account();
    if (!m_enabled || account.isEmpty() || account != m_account)
        return nullptr;
    for (const TkqJson &record : m_records) {
        if (!record.is_object() || json_string(&record, "account_id") != m_account
            || json_int64(&record, "schema", 0) != 4 || !token_matches(token, json_string(&record, "token_hash")))
            continue;
        db().with_service_db([&](sqlite3 *conn) { check_grant_scope(conn, record); });
        return &record;
    }
    return nullptr;
}

QString TkqLocalService::save_connection(const QString &id, const TkqJson &options, const TkqJson *expected,
                                         const TkqJson &generations)
{
    sync_account();
    if (!m_enabled)
        throw service_error("service_disabled", 409);
    if (endpoint().isEmpty())
        throw service_error("unavailable", 503);
    TkqJson record = normalize_connection(options);
    TkqJson records = m_records;
    TkqJson credentials = m_credentials;

    const TkqJson *prior = id.isEmpty() ? nullptr : find_record(id);
    if (!id.isEmpty() && (!prior || !expected || canonical_json(*prior) != canonical_json(*expected)))
        throw service_error("connection_changed", 409);
    const TkqJson &groups_list = record["groups"];
    const bool folders_scope = record["scope_kind"] == "folders";
    if (id.isEmpty() && folders_scope && groups_list.size() != 1)
        throw service_error("invalid_scope", 400);
    for (const QString &folder : connection_locks(&record, prior)) {
        if (groups().group_real_locked(folder))
            throw service_error("folder_locked", 403);
    }
    if (folders_scope && groups_list.size() == 1 && groups_list[0] == "0"
        && (grant_allows(record, "allow_create_folders") || grant_allows(record, "allow_move_folders")))
        throw service_error("invalid_permission", 400);

    QString result = id;
    if (prior) {
        for (auto it = prior->begin(); it != prior->end(); ++it) {
            if (!record.contains(it.key()))
                record[it.key()] = it.value();
        }
    } else {
        if (records.size() >= 32)
            throw service_error("connection_limit", 400);
        result = new_guid_text(true);
        const QString token = new_access_token();
        record["id"] = result.toStdString();
        record["account_id"] = m_account.toStdString();
        record["token_hash"] = sha256_hex(token).toStdString();
        record["client_identifier"] = (QStringLiteral("nivra_") + json_string(&record, "client") + QLatin1Char('_')
                                       + sha256_hex(m_account + result).left(6))
                                          .toStdString();
        record["created_at"] = service_now();
        credentials[result.toStdString()] = token.toStdString();
    }

    db().with_service_db([&](sqlite3 *conn) {
        const TkqJson current = folder_generations(conn, record["groups"]);
        for (const TkqJson &folder : record["groups"]) {
            const char *key = folder.get_ref<const std::string &>().c_str();
            const QString now = json_string(&current, key);
            if (now.isEmpty() || now != json_string(&generations, key))
                throw service_error("scope_changed", 409);
        }
        json_replace(record, "group_generations", current);
        check_grant_scope(conn, record);
    });

    remove_records(records, result);
    records.push_back(record);
    persist(records, credentials, m_enabled);
    m_records = std::move(records);
    m_credentials = std::move(credentials);
    return result;
}

void TkqLocalService::revoke(const QString &id)
{
    sync_account();
    TkqJson records = m_records;
    TkqJson credentials = m_credentials;
    remove_records(records, id);
    credentials.erase(id.toStdString());
    persist(records, credentials, m_enabled);
    m_records = std::move(records);
    m_credentials = std::move(credentials);
}

void TkqLocalService::rotate(const QString &id)
{
    sync_account();
    const QString token = new_access_token();
    TkqJson records = m_records;
    TkqJson credentials = m_credentials;
    bool found = false;
    for (TkqJson &record : records) {
        if (!record.is_object() || json_string(&record, "id") != id)
            continue;
        json_replace(record, "token_hash", sha256_hex(token).toStdString());
        json_replace(record, "token_created_at", service_now());
        found = true;
        break;
    }
    if (!found)
        throw service_error("connection_unavailable", 409);
    credentials[id.toStdString()] = token.toStdString();
    persist(records, credentials, m_enabled);
    m_records = std::move(records);
    m_credentials = std::move(credentials);
}

QString TkqLocalService::configuration(const QString &id)
{
    const TkqJson *record = find_record(id);
    const QString token = json_string(&m_credentials, id.toStdString().c_str());
    const QString url = endpoint();
    if (!record || url.isEmpty() || !authorized(token, generation()))
        throw service_error("connection_unavailable", 409);
    TkqJson server = TkqJson::object();
    server["type"] = "http";
    server["url"] = url.toStdString();
    server["headers"] = TkqJson{{"Authorization", ("Bearer " + token).toStdString()}};
    TkqJson config = TkqJson::object();
    config["mcpServers"][json_string(record, "client_identifier").toStdString()] = std::move(server);
    return QString::fromStdString(config.dump(2));
}

TkqJson TkqLocalService::folder_choices(TkqJson &generations)
{
    TkqJson list;
    db().with_service_db([&](sqlite3 *conn) {
        list = service_folder_list(conn);
        TkqJson ids = TkqJson::array();
        for (const TkqJson &folder : list)
            ids.push_back(folder["id"]);
        generations = folder_generations(conn, ids);
    });
    return list;
}

QSet<QString> TkqLocalService::connection_locks(const TkqJson *options, const TkqJson *prior)
{
    TkqJson unused;
    const TkqJson folders = folder_choices(unused);
    QSet<QString> wanted = options ? locked_chain_folders(folders, normalize_connection(*options)) : QSet<QString>();
    if (prior)
        wanted.subtract(locked_chain_folders(folders, normalize_connection(*prior)));
    return wanted;
}

TkqJson TkqLocalService::activity(const QString &id)
{
    TkqJson list;
    db().with_service_db([&](sqlite3 *conn) { list = service_activity_list(conn, m_account, id); });
    return list;
}

TkqJson TkqLocalService::usage(const QString &id)
{
    TkqJson result;
    db().with_service_db([&](sqlite3 *conn) { result = connection_usage(conn, m_account, id); });
    return result;
}

TkqJson TkqLocalService::pauses()
{
    TkqJson result;
    db().with_service_db([&](sqlite3 *conn) { result = service_pauses(conn, m_account); });
    return result;
}

bool TkqLocalService::resume(const QString &id, const QString &pause_id)
{
    bool resumed = false;
    db().with_service_db([&](sqlite3 *conn) { resumed = resume_writes(conn, m_account, id, pause_id); });
    return resumed;
}

TkqLocalService &get_local_service()
{
    if (!g_local_service)
        g_local_service = std::make_unique<TkqLocalService>();
    return *g_local_service;
}

void free_local_service()
{
    g_local_service.reset();
}

void reset_local_service_account()
{
    if (g_local_service)
        g_local_service->reset_account();
}
