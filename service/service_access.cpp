/*
 * Turns connection options into grant records and answers what such a record permits.
 * normalize_connection checks the options and writes a schema 4 record; is_read_write,
 * is_all_scope, grant_allows and authorized_folders later read that record and fall back to the
 * narrower answer when a field is missing or of the wrong type. The JSON readers beneath them
 * don't throw on a missing member, so strict checks have to be made explicitly. Tokens, canonical
 * text, folder names and document links are handled by separate helpers that keep no state between
 * calls.
 */
#include "service/service_access.h"

#include "core/json_utils.h"
#include "library/service_error.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <vector>

namespace {

// Accepts null and non-objects, so lookups can be chained without checks. The pointer leads into
// the object itself and lasts only as long as that member does.
const TkqJson *member(const TkqJson *object, const char *name)
{
    if (!object || !object->is_object())
        return nullptr;
    const auto it = object->find(name);
    return it == object->end() ? nullptr : &*it;
}

bool is_hex_digit(QChar c, bool lower_only)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (!lower_only && u >= 'A' && u <= 'F');
}

// A client outside this list makes normalize_connection throw. "other" is the default there and
// has to stay in the list.
const QStringList &client_words()
{
    static const QStringList words = {"other",
                                      "claudecode",
                                      "codex",
                                      "cursor",
                                      "vscode",
                                      "workbuddy",
                                      "doubaowork",
                                      "qoderwork",
                                      "cherrystudio",
                                      "trae"};
    return words;
}

} // namespace

// A number is returned as its JSON text, so an id may be stored either way. An empty string that
// is present is returned as it is; the fallback covers only a missing member or another type.
QString json_string(const TkqJson *object, const char *name, const QString &fallback)
{
    const TkqJson *value = member(object, name);
    if (value && value->is_string())
        return QString::fromStdString(value->get<std::string>());
    if (value && value->is_number())
        return json_to_text(*value);
    return fallback;
}

int64_t json_int64(const TkqJson *object, const char *name, int64_t fallback)
{
    const TkqJson *value = member(object, name);
    // Unsigned values are tested first because they also count as integers, and get<int64_t> would
    // wrap a large one: 9223372036854775808 gives the fallback, not a negative number. Fractions
    // such as 4.0 reach the fallback too.
    if (value && value->is_number_unsigned())
        return value->get<uint64_t>() <= uint64_t(INT64_MAX) ? int64_t(value->get<uint64_t>()) : fallback;
    if (value && value->is_number_integer())
        return value->get<int64_t>();
    return fallback;
}

// Only a real JSON boolean counts; 1 or "true" gives the fallback.
bool json_bool(const TkqJson *object, const char *name, bool fallback)
{
    const TkqJson *value = member(object, name);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

const TkqJson *json_array(const TkqJson *object, const char *name)
{
    const TkqJson *value = member(object, name);
    return value && value->is_array() ? value : nullptr;
}

const TkqJson *json_object(const TkqJson *object, const char *name)
{
    const TkqJson *value = member(object, name);
    return value && value->is_object() ? value : nullptr;
}

// The value is taken as a copy, so it may come from the object being changed, even from the member
// that is erased. Anything that is not an object is first replaced by an empty one and its content
// is lost.
void json_replace(TkqJson &object, const char *name, TkqJson value)
{
    if (!object.is_object())
        object = TkqJson::object();
    object.erase(name);
    object[name] = std::move(value);
}

TkqJson clone_object(const TkqJson *object)
{
    return object && object->is_object() ? *object : TkqJson::object();
}

bool enum_contains(const TkqJson *array, const QString &text)
{
    if (!array || !array->is_array())
        return false;
    const std::string wanted = text.toStdString();
    return std::any_of(array->begin(), array->end(), [&](const TkqJson &item) {
        return item.is_string() && item.get<std::string>() == wanted;
    });
}

namespace {

// Writes values that differ only in member order as the same text: {"b":1,"a":[2,3]} becomes
// {"a":[2,3],"b":1}. Arrays keep their order, since it carries meaning.
void append_canonical(QString &out, const TkqJson &value)
{
    if (value.is_object()) {
        std::vector<std::pair<QString, const TkqJson *>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(QString::fromStdString(it.key()), &it.value());
        // QString orders by UTF-16 units, the same on every run and machine.
        std::stable_sort(members.begin(), members.end(), [](const auto &a, const auto &b) {
            return a.first < b.first;
        });
        out += QLatin1Char('{');
        bool first = true;
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Distinct byte keys can turn into the same QString when they hold invalid UTF-8. The
            // sort is stable, so the first of them in iteration order is kept and the output has
            // no repeated key.
            if (i > 0 && members[i].first == members[i - 1].first)
                continue;
            if (!first)
                out += QLatin1Char(',');
            first = false;
            append_json_string(out, members[i].first);
            out += QLatin1Char(':');
            append_canonical(out, *members[i].second);
        }
        out += QLatin1Char('}');
    } else if (value.is_array()) {
        out += QLatin1Char('[');
        bool first = true;
        for (const TkqJson &item : value) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            append_canonical(out, item);
        }
        out += QLatin1Char(']');
    } else {
        out += json_to_text(value);
    }
}

} // namespace

QString canonical_json(const TkqJson &value)
{
    QString out;
    append_canonical(out, value);
    return out;
}

// Hashes the UTF-8 bytes and gives 64 lowercase hex digits, the form is_access_token accepts and
// parse_document_url compares with.
QString sha256_hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString new_access_token()
{
    unsigned char bytes[32];
    // Any result but 1 means the buffer was not filled with random bytes, so no token may be made
    // from it.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw EkqServiceError(QStringLiteral("unavailable"), 503);
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
    // A plain memset before the return could be optimized away. This clears only the raw bytes;
    // the returned text still holds the token.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return token;
}

// Takes 1 to 128 ASCII characters. Letters are compared by range, so accented letters and other
// scripts' digits fail.
bool is_service_id(const QString &text)
{
    if (text.isEmpty() || text.size() > 128)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    });
}

bool is_access_token(const QString &text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) { return is_hex_digit(c, true); });
}

bool token_matches(const QString &token, const QString &stored_hash)
{
    // Both texts must have 64 digits, or the comparison below would read past the end of the
    // shorter one. A missing or damaged stored hash thus matches no token.
    if (!is_access_token(token) || !is_access_token(stored_hash))
        return false;
    const QByteArray actual = sha256_hex(token).toLatin1();
    const QByteArray stored = stored_hash.toLatin1();
    // Takes the same time wherever the first difference lies, so timing doesn't tell how much of
    // the hash agreed.
    return CRYPTO_memcmp(actual.constData(), stored.constData(), 64) == 0;
}

// A record without schema 4 is not read-write, whatever its access field says; is_all_scope holds
// to the same rule.
bool is_read_write(const TkqJson &grant)
{
    return json_int64(&grant, "schema", 0) == 4 && json_string(&grant, "access") == QLatin1String("read_write");
}

bool is_all_scope(const TkqJson &grant)
{
    return json_int64(&grant, "schema", 0) == 4 && json_string(&grant, "scope_kind") == QLatin1String("all");
}

// The permission is the name of a flag in the record, such as "allow_create_folders". The flag
// alone is not enough: access and subfolders are checked again here, so a record with inconsistent
// fields grants nothing.
bool grant_allows(const TkqJson &grant, const char *permission)
{
    return is_read_write(grant) && json_bool(&grant, "include_subfolders", false) &&
           json_bool(&grant, permission, false);
}

// Missing options mean "read", "folders" and client "other", but the name has no default. The
// limit of 80 applies after trimming and counts UTF-16 units.
TkqJson normalize_connection(const TkqJson &options)
{
    const QString name = json_string(&options, "name").trimmed();
    const QString access = json_string(&options, "access", QStringLiteral("read"));
    const QString scope = json_string(&options, "scope_kind", QStringLiteral("folders"));
    const QString client = json_string(&options, "client", QStringLiteral("other"));
    const TkqJson *groups = json_array(&options, "groups");
    const auto invalid_connection = [] { return EkqServiceError(QStringLiteral("invalid_connection"), 400); };
    const auto invalid_scope = [] { return EkqServiceError(QStringLiteral("invalid_scope"), 400); };

    if (name.isEmpty() || name.size() > 80 ||
        (access != QLatin1String("read") && access != QLatin1String("read_write")) ||
        (scope != QLatin1String("all") && scope != QLatin1String("folders")) || !client_words().contains(client))
        throw invalid_connection();
    const bool all = scope == QLatin1String("all");
    // The groups array is required even for scope "all", where it must be empty; scope "folders"
    // needs 1 to 100 entries. Contradictory options are refused instead of one side winning.
    if (!groups || groups->size() > 100 || (groups->empty() && !all) || (!groups->empty() && all))
        throw invalid_scope();
    for (const TkqJson &group : *groups) {
        if (!group.is_string() || !is_service_id(QString::fromStdString(group.get<std::string>())))
            throw invalid_scope();
    }
    // json_bool would quietly replace a wrong type by its fallback: include_subfolders given as
    // the text "false" would end up true. A flag may be left out, but null is refused.
    for (const char *flag : {"include_subfolders", "include_locked", "allow_create_folders", "allow_move_folders"}) {
        const TkqJson *value = member(&options, flag);
        if (value && !value->is_boolean())
            throw invalid_connection();
    }

    // Built from scratch, so options not named here don't get into the record. It has no id or
    // account_id either.
    TkqJson record = TkqJson::object();
    record["schema"] = 4;
    record["name"] = name.toStdString();
    record["access"] = access.toStdString();
    record["scope_kind"] = scope.toStdString();
    record["client"] = client.toStdString();
    record["groups"] = *groups;
    record["sheets"] = TkqJson::array();
    // Scope "all" forces subfolders on, and locked folders can be included only there. The two
    // folder permissions need write access and subfolders: with access "read",
    // allow_create_folders true is stored as false.
    const bool subfolders = all || json_bool(&options, "include_subfolders", true);
    const bool read_write = access == QLatin1String("read_write");
    record["include_subfolders"] = subfolders;
    record["include_locked"] = all && json_bool(&options, "include_locked", false);
    record["allow_create_folders"] = read_write && subfolders && json_bool(&options, "allow_create_folders", false);
    record["allow_move_folders"] = read_write && subfolders && json_bool(&options, "allow_move_folders", false);
    return record;
}

// Brings JSON folders into the form the other overload walks. A lock may be a boolean, a nonzero
// number or the text "1". If folders is not an array, the list is empty and so is the result.
QSet<QString> authorized_folders(const TkqJson &folders, const TkqJson &grant)
{
    QList<TkqFolderLink> list;
    if (folders.is_array()) {
        list.reserve(qsizetype(folders.size()));
        for (const TkqJson &folder : folders) {
            const TkqJson *locked = member(&folder, "locked");
            bool is_locked = false;
            if (locked && locked->is_boolean())
                is_locked = locked->get<bool>();
            else if (locked && locked->is_number())
                is_locked = locked->get<double>() != 0;
            else if (locked && locked->is_string())
                is_locked = locked->get<std::string>() == "1";
            list.append(TkqFolderLink{json_string(&folder, "id"), json_string(&folder, "parent"), is_locked});
        }
    }
    return authorized_folders(list, grant);
}

QSet<QString> authorized_folders(const QList<TkqFolderLink> &folders, const TkqJson &grant)
{
    const bool all = is_all_scope(grant);
    const bool subfolders = json_bool(&grant, "include_subfolders", false);
    const bool include_locked = json_bool(&grant, "include_locked", false);

    // Every request runs this over the whole library, so the chains are
    // walked over indexes, each folder once. A later entry of the same id
    // replaces an earlier one.
    const qsizetype n = folders.size();
    QHash<QString, qsizetype> index;
    index.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        index.insert(folders[i].id, i);
    constexpr qsizetype kTop = -1, kBroken = -2;
    // Entries replaced by a later one of the same id keep these defaults and are not reached, as
    // parents and walks go through the index.
    QList<qsizetype> parent(n, kBroken);
    QList<char> usable(n, 0), named(n, 0);
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        const QString &id = it.key();
        const TkqFolderLink &folder = folders[it.value()];
        // An unusable folder also cuts off everything below it, because the chain to the top must
        // pass through it.
        usable[it.value()] = is_service_id(id) && id != QLatin1String("1") && id != QLatin1String("2");
        // An empty parent is the top, while a parent id that is not in the list breaks the chain.
        // An orphan is therefore left out, not treated as a top folder.
        parent[it.value()] = folder.parent.isEmpty() ? kTop : index.value(folder.parent, kBroken);
    }
    if (const TkqJson *groups = json_array(&grant, "groups")) {
        for (const TkqJson &group : *groups) {
            if (!group.is_string())
                continue;
            const auto found = index.constFind(QString::fromStdString(group.get<std::string>()));
            if (found != index.cend())
                named[found.value()] = 1;
        }
    }

    // Per folder: 0 not seen, 1 on the walk in progress, 2 done; and, once
    // done, whether its chain reaches the top through usable folders, holds
    // a lock, or holds a named folder.
    QList<char> state(n, 0), valid(n, 0), locked(n, 0), named_above(n, 0);
    QList<qsizetype> path;
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        if (state[it.value()] == 2)
            continue;
        path.clear();
        qsizetype at = it.value();
        bool ok = true, lock = false, name = false;
        while (true) {
            // The kBroken test must come first, since -2 is no valid index. State 1 means the walk
            // has met its own path: with A under B and B under A it would otherwise never end.
            if (at == kBroken || !usable[at] || state[at] == 1) {
                ok = false;
                break;
            }
            if (state[at] == 2) {
                ok = valid[at];
                lock = locked[at];
                name = named_above[at];
                break;
            }
            state[at] = 1;
            path.append(at);
            if (parent[at] == kTop)
                break;
            at = parent[at];
        }
        // Goes from the topmost folder down, so locks and names pass from parent to child. With A
        // named at the top, B locked in A and C in B, the path is C, B, A; B and C end up locked,
        // and all three have a named folder above or at them. A broken chain makes the whole path
        // invalid.
        for (qsizetype k = path.size() - 1; k >= 0; --k) {
            const qsizetype i = path[k];
            lock = ok && (lock || folders[i].locked);
            name = ok && (name || named[i]);
            state[i] = 2;
            valid[i] = ok;
            locked[i] = lock;
            named_above[i] = name;
        }
    }

    QSet<QString> result;
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        const qsizetype i = it.value();
        if (!valid[i])
            continue;
        // In that example scope "all" without include_locked covers only A. Scope "folders" covers
        // all three with subfolders and only A without, as locks are not consulted there.
        const bool covered = all ? !(locked[i] && !include_locked) : named[i] || (subfolders && named_above[i]);
        if (covered)
            result.insert(it.key());
    }
    return result;
}

QString validate_folder_name(const QString &name)
{
    const auto invalid = [] { return EkqServiceError(QStringLiteral("invalid_name"), 400); };
    if (name.size() > 128)
        throw invalid();
    // Runs before trimming, so a tab or line break at either end is refused, not silently removed.
    // The length limit also counts surrounding spaces.
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || u == '/' || u == '\\' || u == 127 || u == 0x2028 || u == 0x2029)
            throw invalid();
    }
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        throw invalid();
    // Composes characters, so that "é" typed as one character or as "e" with a combining accent
    // gives the same name.
    return trimmed.normalized(QString::NormalizationForm_C);
}

// Returns the document id, or an empty text if the link is malformed or belongs to another
// account. The link carries the hash of the account id, not the id itself.
QString parse_document_url(const QString &link, const QString &account_id)
{
    static const QString prefix = QStringLiteral("nivra://document/");
    static const QString marker = QStringLiteral("?account=");
    if (account_id.isEmpty() || !link.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    const QString rest = link.mid(prefix.size());
    // Searching from position 1 leaves at least one character for the id; a missing marker gives
    // -1 and fails the same test.
    const qsizetype at = rest.indexOf(marker, 1);
    if (at < 1)
        return {};
    const QString id = rest.left(at);
    // The whole remainder must equal the hash, so a further parameter after it, or uppercase
    // digits, makes the link invalid.
    if (rest.mid(at + marker.size()) != sha256_hex(account_id) || !is_service_id(id))
        return {};
    return id;
}
