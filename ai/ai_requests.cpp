/*
 * Takes an AI request from its creation to its answer or failure. add_ai stores the message list
 * under a new key, and ai_thinking_in_sheet ties that key to a sheet's chat; when an answer
 * arrives, the downloaded_ai overloads find the sheet by the key, extend its chat log and post the
 * result. What has to survive between these steps lives in the database, not in members. Every
 * outcome is announced as a message on the main thread, so the methods can be called from worker
 * threads, as check_ai_thinking does.
 */
#include "ai/ai.h"

#include "library/ai_messages.h"
#include "core/messages.h"
#include "core/threads.h"
#include "library/attachments.h"
#include "library/database.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

void ai_send_on_main(int msg, const TkqDict &payload)
{
    // The lambda holds its own copy of payload, because the senders below pass temporaries.
    TkqThread::dispatch_to_main_thread([msg, payload] { messages().post_message(msg, payload); });
}

// The Base64 of the image's "medium" preview; '' when there is none.
QString ai_image_preview_base64(const QString &image_key)
{
    // The key is checked before it is used to look up a file name.
    if (!is_valid_attachment_key(image_key))
        return {};
    const QString preview = attachments().get_preview_filename(image_key, QStringLiteral("medium"));
    if (preview.isEmpty() || !QFileInfo(preview).isFile())
        return {};
    QFile file(preview);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().toBase64());
}

const QString kAIChatRole = QStringLiteral("role");
const QString kAIChatContent = QStringLiteral("content");

std::shared_ptr<TkqDict> ai_new_message(const QString &role, const QString &content)
{
    return std::make_shared<TkqDict>(TkqDict{{kAIChatRole, role}, {kAIChatContent, content}});
}

// Appends one message to a sheet's stored chat log, kept packed and cut.
void ai_append_to_chat(const QString &sheet_guid, const QString &role, const QString &content)
{
    // Reads the log, adds one entry and writes it all back. A sheet without a log, or with an
    // empty one, starts a new log; awaited is filled by the call but not needed here.
    QString packed, awaited;
    TkqDictArray log;
    if (db().get_aichat_for_sheet(sheet_guid, packed, awaited) && !packed.isEmpty())
        messages_list_from_compressed_base64_jason_str(packed, log);
    log.append(ai_new_message(role, content));
    db().save_aichat_for_sheet(sheet_guid, compressed_base64_json_str_from_messages_list(log, true));
}

} // namespace

// Returns the key of the stored request, or an empty string when the image has no readable preview
// or the database did not take the request.
QString TkqAI::add_ai(const QString &user_message, const TkqDictArray *context, const QString &ai_type)
{
    QString key = new_ai_request_key();
    TkqDictArray list;
    if (context) {
        for (const auto &message : *context) {
            if (message)
                list.append(std::make_shared<TkqDict>(*message));
        }
        // Keeps the newest ten context messages: of 14, mid(4) drops the first four. The cut comes
        // before the question is appended, so the question is never dropped and at most 11
        // messages are stored.
        if (list.size() > 10)
            list = list.mid(list.size() - 10);
    }
    QString content = user_message;
    // For these types user_message is an image key, and the message content becomes the picture
    // itself in Base64.
    if (ai_type.startsWith(QLatin1String("img2txt"))) {
        content = ai_image_preview_base64(user_message);
        if (content.isEmpty())
            key.clear();
    }
    list.append(ai_new_message(QStringLiteral("user"), content));
    if (!key.isEmpty() && !db().add_ai_request(key, ai_type, json_str_from_messages_list(list, false)))
        key.clear();
    add_to_history(ai_type);
    return key;
}

void TkqAI::ai_thinking_in_sheet(const QString &sheet_guid, const QString &key, const QString &msg_content)
{
    // This link is what aikey_for_sheet finds when the answer comes in; without it downloaded_ai
    // would not write the answer into the chat.
    db().save_aichat_aikey_for_sheet(sheet_guid, key);
    ai_append_to_chat(sheet_guid, QStringLiteral("user"), msg_content);
}

TkqDictArray TkqAI::clone_messages_list(const TkqDictArray &list) const
{
    // Leaves one message per run of the same role, the last one, and drops commands and a closing
    // user message. For example user a, user b, assistant c, assistant d, user e becomes b, d: a
    // and c are followed by their own role, and e is last.
    TkqDictArray copy;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i])
            continue;
        const QString role = list[i]->value(kAIChatRole);
        const bool user = role == QLatin1String("user");
        if (user && is_command(list[i]->value(kAIChatContent)))
            continue;
        const bool last = i == list.size() - 1;
        if (last && user)
            continue;
        if (!user && role != QLatin1String("assistant"))
            continue;
        if (!last && list[i + 1] && list[i + 1]->value(kAIChatRole) == role)
            continue;
        // A new record, so changes to the clone do not show in the source list.
        copy.append(std::make_shared<TkqDict>(*list[i]));
    }
    return copy;
}

void TkqAI::downloaded_ai_keys(const TkqStringArray &downloaded_keys, const TkqStringArray &not_exists_keys)
{
    for (const QString &key : downloaded_keys)
        downloaded_ai(key);
    for (const QString &key : not_exists_keys)
        not_exists_ai(key);
}

void TkqAI::downloaded_ai(const QString &key)
{
    TkqDict req;
    if (!db().get_ai_request(key, req))
        return;
    // Without stored messages there is no answer to pass on, and nothing is posted.
    const QString stored = req.value(QStringLiteral("messages"));
    if (!stored.isEmpty())
        downloaded_ai(key, req.value(QStringLiteral("type")), stored);
}

void TkqAI::downloaded_ai(const QString &key, const QString &req_ai_type, const QString &messages_str)
{
    QString ai_type = req_ai_type;
    // The path with compressed messages passes no type, so it is looked up in the request. A
    // stored request without a type ends the call before anything is logged or posted.
    if (ai_type.isEmpty()) {
        TkqDict req;
        if (db().get_ai_request(key, req)) {
            ai_type = req.value(QStringLiteral("type"));
            if (ai_type.isEmpty())
                return;
        }
    }
    TkqDictArray list;
    if (messages_str.isEmpty() || !messages_list_from_json_str(messages_str, list))
        return;
    const QString cur_msg = get_cur_msg_from_messages(list);
    // Has to be asked before clear_aichat_aikey below removes the link. With a sheet waiting, the
    // answer goes into its log and the request is finished here; otherwise the request stays until
    // editor_processed_ai deletes it.
    const QString sheet_guid = db().aikey_for_sheet(key);
    if (!sheet_guid.isEmpty()) {
        ai_append_to_chat(sheet_guid, QStringLiteral("assistant"), cur_msg);
        db().clear_aichat_aikey(key);
        db().delete_ai(key);
    }
    ai_send_on_main(MSG_AI_RESULT,
                    {{QStringLiteral("key"), key},
                     {QStringLiteral("cur_msg"), cur_msg},
                     {QStringLiteral("messages"), messages_str},
                     {QStringLiteral("ai_type"), ai_type}});
}

void TkqAI::downloaded_ai_with_compressed_base64_messages(const QString &key, const QString &compressed_base64_message)
{
    if (!is_valid_ai_request_key(key))
        return;
    TkqDictArray list;
    if (!messages_list_from_compressed_base64_jason_str(compressed_base64_message, list))
        return;
    // The empty type makes the overload look it up by key.
    downloaded_ai(key, QString(), json_str_from_messages_list(list, false));
}

void TkqAI::editor_processed_ai(const QString &key)
{
    db().delete_ai(key);
}

void TkqAI::not_exists_ai(const QString &key)
{
    db().clear_aichat_aikey(key);
    ai_send_on_main(MSG_AI_NOT_FOUND, {{QStringLiteral("key"), key}});
}

void TkqAI::ai_err(const QString &key)
{
    // Unlike the not-found and rate-limit cases, the sheet's waiting key is kept here, so an
    // answer that arrives later can still find its chat.
    ai_send_on_main(MSG_AI_ERROR, {{QStringLiteral("key"), key}});
}

void TkqAI::ai_rate_limited(const QString &key)
{
    db().clear_aichat_aikey(key);
    ai_send_on_main(MSG_AI_RATE_LIMITED, {{QStringLiteral("key"), key}});
}

void TkqAI::check_ai_thinking(const QString &key, TkqClosure on_checked)
{
    // The key comes from sheet text and goes on to the database and the
    // server's addresses.
    if (!is_valid_ai_request_key(key))
        return;
    TkqThread::execute_in_thread(
        [key] {
            TkqDict req;
            // A key unknown to the database is only registered; nothing is posted for it in this
            // pass. The same silence holds for a known request that is marked neither downloaded
            // nor not_exists.
            if (!db().get_ai_request(key, req)) {
                db().add_existing_ai_request(key);
                return;
            }
            if (req.value(QStringLiteral("downloaded")) == QLatin1String("1"))
                get_ai().downloaded_ai(key);
            else if (req.value(QStringLiteral("not_exists")) == QLatin1String("1"))
                get_ai().not_exists_ai(key);
        },
        [on_checked](TkqThread *) {
            if (on_checked)
                on_checked();
        });
}
