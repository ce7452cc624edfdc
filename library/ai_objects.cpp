/*
 * Joins prefix, key, "?", packed messages and "]" into an AI object's text, and unpacks the
 * messages again with the matching JSON helper.
 */
#include "library/ai_objects.h"

#include "core/json_utils.h"
#include "library/sheet_text.h"

QString ai_object_markup(int kind, const QString &key, const TkqDictArray &messages)
{
    if (kind != OBJECT_AI_THINKING && kind != OBJECT_AI_CONFIRM)
        return QString();
    return object_prefix(kind) + key + QLatin1Char('?') + dict_array_to_packed_json(messages) + QLatin1Char(']');
}

bool ai_object_messages(const QString &context, TkqDictArray &messages)
{
    return packed_json_to_dict_array(context, messages);
}
