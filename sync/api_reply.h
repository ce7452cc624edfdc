#pragma once
// What the endpoint methods of the cloud client share: one engine run read
// into its envelope, and the typed reading of the data object's members.

#include "core/arrays.h"
#include "sync/api_caller_engine.h"

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace api_reply {

struct Reply {
    int code = 0;
    QString msg;
    std::optional<nlohmann::ordered_json> data;

    // Code 200 and msg "success", exactly.
    bool success() const { return code == 200 && msg == QLatin1String("success"); }
    // Success with a data object.
    bool success_data() const { return success() && data_object(); }
    // Success with data of any kind.
    bool success_any_data() const { return success() && data.has_value(); }
    bool data_object() const { return data && data->is_object(); }
    bool data_array() const { return data && data->is_array(); }
};

// The engine's v1 request.
Reply run(TkqAPICallerEngine &engine);
// A v1 GET, with the token when one is given.
Reply get(const QString &act, const QString &token);
// A v1 form POST.
Reply post(const QString &act, const QString &token, const TkqDict &fields);

// A member of the data object; null when absent or JSON null.
const nlohmann::ordered_json *member(const Reply &reply, const char *key);
// Strings as they are, other values as their JSON text, '' when missing.
QString text_of(const Reply &reply, const char *key);
// Integral value of a number, a numeric text or a Boolean; 0 otherwise.
int64_t int_of(const Reply &reply, const char *key);
bool bool_of(const Reply &reply, const char *key);
// The member's elements as dictionaries; empty unless it is an array.
TkqDictArray array_of(const Reply &reply, const char *key);
// The data itself as dictionaries; empty unless it is an array.
TkqDictArray data_array(const Reply &reply);

QString flag_text(bool value);
// The signed-in user's token.
QString user_token();

} // namespace api_reply
