/*
 * Converts message lists to JSON text or packed text and back, and looks up or rewrites the newest
 * message of a role. Writing and reading both build fresh dictionaries holding just role and
 * content, so other members of a message are lost in either direction. The packed functions wrap
 * the plain JSON ones, and the get and replace functions share one backward search.
 */
#include "library/ai_messages.h"

#include "core/guid.h"
#include "core/json_utils.h"
#include "core/packed_text.h"

#include <nlohmann/json.hpp>

namespace {

const QString kAIRole = QStringLiteral("role");
const QString kAIContent = QStringLiteral("content");

// Walks from the end, so the latest message of the role wins, and skips null entries. The result
// shares ownership with the list: replace_cur_msg_in_messages writes through it to change the
// list's own message.
std::shared_ptr<TkqDict> ai_last_message_of(const TkqDictArray &messages, const QString &role)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i] && messages[i]->value(kAIRole) == role)
            return messages[i];
    }
    return nullptr;
}

} // namespace

QString cut_at_reply_marker(const QString &content)
{
    const qsizetype marker = content.indexOf(QLatin1String(">>>>"));
    if (marker < 0)
        return content;
    // "Why? \n>>>>\ntext" is cut to "Why?", and content that starts with the marker becomes empty.
    QString cut = content.left(marker);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut;
}

QString json_str_from_messages_list(const TkqDictArray &list, bool remove_quotes)
{
    TkqDictArray written;
    // A null entry is written with empty role and content, so the array keeps the length and
    // positions of the list.
    for (const auto &message : list) {
        const QString content = message ? message->value(kAIContent) : QString();
        written.append(
            std::make_shared<TkqDict>(TkqDict{{kAIRole, message ? message->value(kAIRole) : QString()},
                                              {kAIContent, remove_quotes ? cut_at_reply_marker(content) : content}}));
    }
    return dict_array_to_json_text(written);
}

QString compressed_base64_json_str_from_messages_list(const TkqDictArray &list, bool remove_quotes)
{
    return pack_text(json_str_from_messages_list(list, remove_quotes));
}

bool messages_list_from_json_str(const QString &json_str, TkqDictArray &list)
{
    nlohmann::ordered_json value;
    if (!parse_json_text(json_str, value) || !value.is_array())
        return false;
    for (const auto &message : json_array_to_dict_array(value))
        list.append(std::make_shared<TkqDict>(
            TkqDict{{kAIRole, message->value(kAIRole)}, {kAIContent, message->value(kAIContent)}}));
    return true;
}

bool messages_list_from_compressed_base64_jason_str(const QString &json_str, TkqDictArray &list)
{
    const QString text = unpack_text(json_str);
    return !text.isEmpty() && messages_list_from_json_str(text, list);
}

bool task_from_json_str(const QString &json_str, QString &task_key)
{
    // Cleared first, so a failed parse leaves no earlier key behind. A "key" member that is
    // present but empty also counts as failure.
    task_key.clear();
    nlohmann::ordered_json value;
    if (!parse_json_text(json_str, value) || !value.is_object())
        return false;
    TkqDict task;
    json_object_to_dict(value, task);
    task_key = task.value(QStringLiteral("key"));
    return !task_key.isEmpty();
}

QString get_cur_msg_from_messages(const TkqDictArray &messages)
{
    const auto message = ai_last_message_of(messages, QStringLiteral("assistant"));
    return message ? message->value(kAIContent) : QString();
}

QString get_user_msg_from_messages(const TkqDictArray &messages)
{
    const auto message = ai_last_message_of(messages, QStringLiteral("user"));
    return message ? message->value(kAIContent) : QString();
}

void replace_cur_msg_in_messages(TkqDictArray &messages, const QString &cur_msg)
{
    if (const auto message = ai_last_message_of(messages, QStringLiteral("assistant")))
        message->insert(kAIContent, cur_msg);
}

bool is_valid_ai_request_key(const QString &key)
{
    if (key.size() != 32)
        return false;
    for (const QChar c : key) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString new_ai_request_key()
{
    // Lower case is needed because is_valid_ai_request_key rejects A to F.
    return new_guid_text(false).toLower();
}
