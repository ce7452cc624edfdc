/*
 * Turns one API request into a Reply and reads typed values out of its data. The request helpers
 * build an engine on the stack and let it perform a single v1 call; the readers then go through
 * one shared member lookup, so a missing member, a JSON null and data that is no object all end in
 * the same default value.
 */
#include "sync/api_reply.h"

#include "core/json_utils.h"
#include "core/user_mgr.h"

namespace api_reply {

using json = nlohmann::ordered_json;

Reply run(TkqAPICallerEngine &engine)
{
    Reply reply;
    reply.code = engine.act(reply.msg, reply.data);
    return reply;
}

Reply get(const QString &act, const QString &token)
{
    TkqAPICallerEngine engine(act, token, nullptr, false);
    return run(engine);
}

Reply post(const QString &act, const QString &token, const TkqDict &fields)
{
    TkqAPICallerEngine engine(act, token, &fields, false);
    return run(engine);
}

const json *member(const Reply &reply, const char *key)
{
    if (!reply.data_object())
        return nullptr;
    const auto it = reply.data->find(key);
    if (it == reply.data->end() || it->is_null())
        return nullptr;
    return &*it;
}

QString text_of(const Reply &reply, const char *key)
{
    const json *value = member(reply, key);
    if (!value)
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

int64_t int_of(const Reply &reply, const char *key)
{
    const json *value = member(reply, key);
    if (!value)
        return 0;
    if (value->is_number_integer() || value->is_number_unsigned())
        return value->get<int64_t>();
    // The fraction is cut off toward zero: 3.9 gives 3 and -3.9 gives -3.
    if (value->is_number_float())
        return int64_t(value->get<double>());
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    // Text that is not a whole number gives 0, as toLongLong does on failure: " 42 " gives 42,
    // "3.5" gives 0.
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>()).trimmed().toLongLong();
    return 0;
}

bool bool_of(const Reply &reply, const char *key)
{
    const json *value = member(reply, key);
    if (value && value->is_boolean())
        return value->get<bool>();
    // Other kinds count through int_of: 1 and "1" are true, 0 and a missing member are false.
    return int_of(reply, key) != 0;
}

TkqDictArray array_of(const Reply &reply, const char *key)
{
    const json *value = member(reply, key);
    return value ? json_array_to_dict_array(*value) : TkqDictArray();
}

TkqDictArray data_array(const Reply &reply)
{
    return reply.data ? json_array_to_dict_array(*reply.data) : TkqDictArray();
}

QString flag_text(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString user_token()
{
    return user_mgr().token();
}

} // namespace api_reply
