#pragma once
// Helpers shared by the service's grants and tools: JSON member access,
// the canonical form that compares grants, tokens and their matching, the
// grant record's normalisation and the folder set a grant opens, folder
// names and document links. Stateless; callable from any thread.

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <cstdint>

using TkqJson = nlohmann::ordered_json;

// Member access on an object that may be null or not an object.
QString json_string(const TkqJson *object, const char *name, const QString &fallback = QString());
int64_t json_int64(const TkqJson *object, const char *name, int64_t fallback);
bool json_bool(const TkqJson *object, const char *name, bool fallback);
const TkqJson *json_array(const TkqJson *object, const char *name);
const TkqJson *json_object(const TkqJson *object, const char *name);
// Moves the member to the end with the new value.
void json_replace(TkqJson &object, const char *name, TkqJson value);
// A deep copy of an object, or an empty object.
TkqJson clone_object(const TkqJson *object);
bool enum_contains(const TkqJson *array, const QString &text);

// One text per value: members sorted by their names' UTF-16 units, no
// blanks, strings escaped as the program's JSON writer does. Equal values
// give equal texts across runs, so the text may be stored and compared later.
QString canonical_json(const TkqJson &value);

// SHA-256 of the text's UTF-8 bytes, 64 lower-case hexadecimal digits.
QString sha256_hex(const QString &text);
// 32 secure random bytes as 64 lower-case hexadecimal digits; raises
// "unavailable" (503) when the random source fails.
QString new_access_token();
bool is_service_id(const QString &text);
bool is_access_token(const QString &text);
// Compares the token's hash with the stored one in time that does not
// depend on where they differ.
bool token_matches(const QString &token, const QString &stored_hash);

bool is_read_write(const TkqJson &grant);
bool is_all_scope(const TkqJson &grant);
// Folder creation or moving: a read-write grant over subfolders that allows it.
bool grant_allows(const TkqJson &grant, const char *permission);

// A new grant record (schema 4) from the options of the connections page;
// raises "invalid_connection" or "invalid_scope" (400).
TkqJson normalize_connection(const TkqJson &options);
// The folders a grant opens, from a folder list of objects with "id",
// "parent" and "locked".
QSet<QString> authorized_folders(const TkqJson &folders, const TkqJson &grant);
// The same over a list of folders with their parents ('' at the top).
struct TkqFolderLink {
    QString id;
    QString parent;
    bool locked = false;
};
QSet<QString> authorized_folders(const QList<TkqFolderLink> &folders, const TkqJson &grant);

// The trimmed name in Unicode form C; raises "invalid_name" (400).
QString validate_folder_name(const QString &name);
// The document id of a "nivra://document/<id>?account=<hash>" link made for
// this account, else empty.
QString parse_document_url(const QString &link, const QString &account_id);
