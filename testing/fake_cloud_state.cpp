// The fake cloud's whole state as one JSON value and back: what the demo
// cloud writes to its state folder and reads at its next start.

#include "testing/fake_cloud.h"

#include <QtCore/QByteArray>

namespace {

using fcs_json = nlohmann::json;

// Stored documents and files are bytes (a picture among them); JSON text
// must be UTF-8, so they travel as Base64.
fcs_json fcs_encode(const std::map<std::string, std::string> &store)
{
    // Starts as an explicit object because a default json value is null: an empty store must be
    // written as an empty object, or fcs_decode would refuse it at the next load.
    fcs_json out = fcs_json::object();
    for (const auto &[name, body] : store)
        out[name] = QByteArray::fromStdString(body).toBase64().toStdString();
    return out;
}

// Reverses fcs_encode. Entries are added as they are read, so a false return can leave some of
// them in store; load_state passes local maps and drops them when this fails.
bool fcs_decode(const fcs_json &in, std::map<std::string, std::string> &store)
{
    if (!in.is_object())
        return false;
    for (const auto &[name, text] : in.items()) {
        if (!text.is_string())
            return false;
        // By default Qt skips characters that are not Base64, which would turn damaged text into
        // different bytes without notice. The abort option makes such text fail, and one bad entry
        // refuses the whole map.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text.get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        store[name] = decoded.decoded.toStdString();
    }
    return true;
}

// Counterpart of fcs_decode for values kept as plain text. The types are checked by hand so that
// load_state can say which part is damaged instead of passing on a general JSON exception. Here
// too, a false return may leave out partly filled.
bool fcs_string_map(const fcs_json &in, std::map<std::string, std::string> &out)
{
    if (!in.is_object())
        return false;
    for (const auto &[key, value] : in.items()) {
        if (!value.is_string())
            return false;
        out[key] = value.get<std::string>();
    }
    return true;
}

} // namespace

// Copies everything under one hold of m_lock, so accounts, libraries and stores belong to the same
// moment and the caller can write the result out without the lock. The key names are a contract
// with load_state, which requires them: a field added here needs its reading there, and states
// already on disk will lack it.
nlohmann::json FakeCloud::state() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // One clock reading serves all the waits below, so they keep their distances from each other.
    const auto now = std::chrono::steady_clock::now();
    fcs_json accounts = fcs_json::array();
    for (const Account &account : m_accounts) {
        fcs_json clients = fcs_json::array();
        for (const Client &client : account.clients)
            clients.push_back({{"token", client.token.toStdString()}, {"device_id", client.device_id.toStdString()}});
        accounts.push_back({{"user_id", account.user_id.toStdString()},
                            {"clients", clients},
                            {"email", account.email},
                            {"password", account.password},
                            {"record", account.record},
                            {"settings", account.settings}});
    }
    fcs_json libraries = fcs_json::object();
    for (const auto &[user_id, lib] : m_libraries) {
        // Holds the time left, cut to whole milliseconds and never below zero. An answer due in
        // 1500 ms is written with after_ms 1500; one that came due 200 ms ago gives -200 and is
        // written as 0, so it is ready at once after loading.
        fcs_json answering = fcs_json::object();
        // Steady-clock times mean nothing to the next run: what is left of
        // each wait goes instead.
        for (const auto &[key, pending] : lib->ai_answering)
            answering[key] = {{"after_ms",
                               std::max<long long>(
                                   0,
                                   std::chrono::duration_cast<std::chrono::milliseconds>(pending.first - now).count())},
                              {"result", pending.second}};
        libraries[user_id.toStdString()] = {{"usn", lib->usn},
                                            {"order_usn", lib->order_usn},
                                            {"tag_order", lib->tag_order},
                                            {"tags", lib->tags},
                                            {"deleted_tags", lib->deleted_tags},
                                            {"sheets", lib->sheets},
                                            {"deleted_sheets", lib->deleted_sheets},
                                            {"folders", lib->folders},
                                            {"devices", lib->devices},
                                            {"chunks", lib->chunks},
                                            {"files", lib->files},
                                            {"ai_queue", lib->ai_queue},
                                            {"ai_results", lib->ai_results},
                                            {"ai_answering", answering}};
    }
    // Only the two byte stores go through fcs_encode. Notices and mail codes are written as they
    // are, and so are the attachment chunks above, so their text has to be valid UTF-8 when the
    // JSON is serialized.
    return {{"format", state_format},
            {"version", state_version},
            {"accounts", accounts},
            {"libraries", libraries},
            {"objects", fcs_encode(m_objects)},
            {"files", fcs_encode(m_files)},
            {"notices", m_notices},
            {"mail_codes", m_mail_codes}};
}

// Either replaces the whole state and returns true, or changes nothing, returns false and puts the
// reason in error if that is not null. On success error is left untouched. The lock is taken only
// for the final exchange, so requests are not held up while the JSON is read.
bool FakeCloud::load_state(const nlohmann::json &state, QString *error)
{
    const auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!state.is_object() || state.value("format", std::string()) != state_format)
        return refuse(QStringLiteral("not a state of the demo cloud"));
    const auto version_it = state.find("version");
    if (version_it == state.end() || !version_it->is_number_integer())
        return refuse(QStringLiteral("the state names no version"));
    // Versions from 1 up to state_version are accepted, and all are read by the same code below. A
    // change of layout therefore needs either a branch on version here or defaults for the fields
    // older states lack.
    const int version = version_it->get<int>();
    if (version > state_version)
        return refuse(
            QStringLiteral("the state was written by a later demo cloud (version %1; this one reads up to %2)")
                .arg(version)
                .arg(state_version));
    if (version < 1)
        return refuse(QStringLiteral("the state's version %1 is unknown").arg(version));

    // Read whole into new stores first: a state that fails half-way leaves
    // the fake as it was.
    std::vector<Account> accounts;
    std::map<QString, std::unique_ptr<Library>> libraries;
    std::map<std::string, std::string> objects;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> mail_codes;
    std::vector<nlohmann::json> notices;
    // at() throws when a key is missing and get() when a type is wrong; both exceptions derive
    // from the one caught below, so the fields need no checks of their own. Only local variables
    // are filled inside this block.
    try {
        for (const auto &each : state.at("accounts")) {
            Account account;
            account.user_id = QString::fromStdString(each.at("user_id").get<std::string>());
            for (const auto &client : each.at("clients"))
                account.clients.push_back({QString::fromStdString(client.at("token").get<std::string>()),
                                           QString::fromStdString(client.at("device_id").get<std::string>())});
            account.email = each.at("email").get<std::string>();
            account.password = each.at("password").get<std::string>();
            account.record = each.at("record");
            account.settings = each.at("settings");
            accounts.push_back(std::move(account));
        }
        // The waits restart from the moment of loading: after_ms 1500 becomes due 1.5 seconds from
        // now, however long the state lay on disk.
        const auto now = std::chrono::steady_clock::now();
        for (const auto &[user_id, each] : state.at("libraries").items()) {
            auto lib = std::make_unique<Library>();
            lib->usn = each.at("usn").get<long long>();
            lib->order_usn = each.at("order_usn").get<long long>();
            lib->tag_order = each.at("tag_order");
            lib->tags = each.at("tags");
            lib->deleted_tags = each.at("deleted_tags");
            lib->sheets = each.at("sheets");
            lib->deleted_sheets = each.at("deleted_sheets");
            lib->folders = each.at("folders");
            // The set was written as a JSON array; reading it back into a set merges duplicates.
            lib->devices = each.at("devices").get<std::set<std::string>>();
            if (!fcs_string_map(each.at("chunks"), lib->chunks))
                return refuse(QStringLiteral("the attachment parts of %1 are damaged").arg(user_id.c_str()));
            lib->files = each.at("files").get<std::map<std::string, long long>>();
            lib->ai_queue = each.at("ai_queue");
            lib->ai_results = each.at("ai_results");
            for (const auto &[key, pending] : each.at("ai_answering").items())
                lib->ai_answering[key] = {now + std::chrono::milliseconds(pending.at("after_ms").get<long long>()),
                                          pending.at("result")};
            libraries[QString::fromStdString(user_id)] = std::move(lib);
        }
        if (!fcs_decode(state.at("objects"), objects) || !fcs_decode(state.at("files"), files))
            return refuse(QStringLiteral("the stored documents or files are damaged"));
        if (!fcs_string_map(state.at("mail_codes"), mail_codes))
            return refuse(QStringLiteral("the mailed codes are damaged"));
        notices = state.at("notices").get<std::vector<nlohmann::json>>();
    } catch (const nlohmann::json::exception &e) {
        return refuse(QStringLiteral("the state is incomplete or damaged (%1)").arg(QString::fromUtf8(e.what())));
    }

    // Only moves remain, so anyone else taking m_lock sees either the old state or the new one,
    // never new accounts beside old libraries. The previous Library objects are destroyed here; a
    // pointer to one must not be kept across this call.
    const std::lock_guard<std::mutex> guard(m_lock);
    m_accounts = std::move(accounts);
    m_libraries = std::move(libraries);
    m_objects = std::move(objects);
    m_files = std::move(files);
    m_mail_codes = std::move(mail_codes);
    m_notices = std::move(notices);
    return true;
}
