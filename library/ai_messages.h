#pragma once
// AI message lists: the "role" and "content" dictionaries a request and its
// answer carry, with their JSON, cut and packed forms. No state; any
// thread.
//
// Roles on the wire are "user" and "assistant". A chat request appends the
// document to the question after the marker "\n>>>>\n"; the cut form keeps
// only the question.

#include "core/arrays.h"

#include <QtCore/QString>

// The content up to the first ">>>>", trailing white space removed; the
// whole content when it has no marker.
QString cut_at_reply_marker(const QString &content);

// A JSON array of {"role", "content"} objects, non-ASCII as \uXXXX; with
// remove_quotes every content in its cut form.
QString json_str_from_messages_list(const TkqDictArray &list, bool remove_quotes);
// The same text packed (UTF-8, zlib, Base64).
QString compressed_base64_json_str_from_messages_list(const TkqDictArray &list, bool remove_quotes);

// Append the messages (missing members read as ''); false, with nothing
// appended, when the text is no JSON array (or unpacks to nothing).
bool messages_list_from_json_str(const QString &json_str, TkqDictArray &list);
bool messages_list_from_compressed_base64_jason_str(const QString &json_str, TkqDictArray &list);

// The "key" of a queued task (a JSON object); false when it has none.
bool task_from_json_str(const QString &json_str, QString &task_key);

// Content of the last "assistant" (or "user") message; '' when none.
QString get_cur_msg_from_messages(const TkqDictArray &messages);
QString get_user_msg_from_messages(const TkqDictArray &messages);
// Replaces the content of the last "assistant" message, if any.
void replace_cur_msg_in_messages(TkqDictArray &messages, const QString &cur_msg);

// A request key read from sheet text or handed in from outside: exactly 32
// lower-case hexadecimal characters. Such keys reach the database and later
// addresses, so nothing else passes.
bool is_valid_ai_request_key(const QString &key);
// A new key: a random GUID as 32 lower-case hexadecimal characters.
QString new_ai_request_key();
