#pragma once
// Dict arrays and their conversions to and from JSON, and the program's own
// compact JSON writer. Stateless; safe on any thread (a dict array must not be
// used by two threads at once).
//
// Written JSON is compact and escapes every UTF-16 unit below 0x20 or above
// 0x7F as \uXXXX (upper-case digits) and the solidus as \/.

#include "core/arrays.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <nlohmann/json_fwd.hpp>

// New dictionaries holding the same pairs as the source's.
TkqDictArray clone_dict_array(const TkqDictArray &source);
// Lets go of every dictionary and empties the array.
void free_dict_array(TkqDictArray &array);

// Appends one JSON object per dictionary, every value a string. A null value
// becomes an array first; a value of another kind is left alone.
void dict_array_to_json(const TkqDictArray &array, nlohmann::ordered_json &json_array);
// Adds every pair as a string member. A null value becomes an object first; a
// value of another kind is left alone.
void dict_to_json_object(const TkqDict &dict, nlohmann::ordered_json &json_object);

QString dict_array_to_json_text(const TkqDictArray &array);
QString dict_to_json_text(const TkqDict &dict);

// Stores the members of a JSON object into the dictionary: nested objects and
// arrays as their JSON text, true and false as "1" and "0", null as an empty
// value, integral numbers as integer text, other numbers with "." as the
// decimal separator, strings as they are. Other values change nothing.
void json_object_to_dict(const nlohmann::ordered_json &value, TkqDict &dict);
// One dictionary per element of a JSON array (empty for an element that is
// not an object); empty for any other value.
TkqDictArray json_array_to_dict_array(const nlohmann::ordered_json &value);

// False only when the text is not JSON; a JSON value that is not an array
// gives true and an empty array.
bool json_text_to_dict_array(const QString &text, TkqDictArray &array);
// False only when the text is not JSON. Adds to the dictionary without
// clearing it.
bool json_text_to_dict(const QString &text, TkqDict &dict);
// True only for a JSON array; keeps its string elements in order.
bool json_text_to_string_array(const QString &text, TkqStringArray &array);

QString dict_array_to_packed_json(const TkqDictArray &array);
// False when the text does not unpack; otherwise as json_text_to_dict_array.
bool packed_json_to_dict_array(const QString &text, TkqDictArray &array);

// Whether no array or object of the JSON text lies deeper than max_depth
// levels, counted without parsing; text that is not JSON may pass.
bool json_nesting_within(const char *data, size_t size, int max_depth);

// Parses one JSON value (nothing but white space may follow it). False when
// the text is not JSON.
bool parse_json_text(const QString &text, nlohmann::ordered_json &value);
// Compact JSON text of any value.
QString json_to_text(const nlohmann::ordered_json &value);
// Appends the text as a quoted JSON string.
void append_json_string(QString &out, QStringView text);
