// The attachment, AI and notice calls of the cloud client.

#include "sync/api_caller.h"

#include "core/json_utils.h"
#include "core/messages.h"
#include "core/system_info.h"
#include "core/user_mgr.h"
#include "sync/api_caller_engine.h"
#include "sync/api_reply.h"

#include <algorithm>

namespace {

using api_reply::get;
using api_reply::int_of;
using api_reply::member;
using api_reply::post;
using api_reply::Reply;
using api_reply::user_token;

// AI task keys come out of sheet texts: anything but the form the program
// makes could steer the request to another path.
bool attachment_api_ai_key(const QString &key)
{
    // The length test also turns away an empty key, for which all_of alone would answer true.
    // Uppercase hex digits are refused as well.
    return key.size() == 32 && std::all_of(key.begin(), key.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

} // namespace

// Sends the chunk with the token that user_token() gives at the moment of the call. A caller that
// must stay with the sign-in it started for passes its own token to the other overload.
bool TkqAPICaller::upload_attachment_part(const QString &key, const QString &base64_part, int64_t position,
                                          int64_t size, TkqAPICallerProgressProc progress_proc, bool &full,
                                          bool &exists, bool &limited, bool &network_err)
{
    return upload_attachment_part(
        key, base64_part, position, size, std::move(progress_proc), user_token(), full, exists, limited, network_err);
}

bool TkqAPICaller::upload_attachment_part(const QString &key, const QString &base64_part, int64_t position,
                                          int64_t size, TkqAPICallerProgressProc progress_proc, const QString &token,
                                          bool &full, bool &exists, bool &limited, bool &network_err)
{
    // Cleared first, because the switch below sets at most one of them. After a 401 or a code not
    // listed there, all four stay false and only the return value tells of the failure.
    full = false;
    exists = false;
    limited = false;
    network_err = false;
    // The member order is part of what the upload endpoint expects.
    QString body = QStringLiteral("{\"name\":");
    append_json_string(body, key);
    body += QStringLiteral(",\"content\":");
    append_json_string(body, base64_part);
    // Position and size go out as bare JSON numbers, so the body reads like
    // {"name":"k","content":"...","position":0,"size":10}.
    body += QStringLiteral(",\"position\":") + QString::number(position) + QStringLiteral(",\"size\":") +
            QString::number(size) + u'}';

    TkqAPICallerEngine engine(QString(), token, body, false);
    engine.set_progress_proc(std::move(progress_proc));
    Reply reply;
    reply.code = engine.attachment_act(reply.msg, reply.data);
    if (reply.success_any_data())
        return true;
    switch (reply.code) {
    case 401:
        // A chunk sent with a token from before a new sign-in only fails.
        if (token == user_mgr().token())
            messages().post_message(MSG_TOKEN_REJECTED);
        break;
    case 403:
        full = true;
        break;
    case 429:
        limited = true;
        break;
    case 500:
        exists = true;
        break;
    case -100:
        network_err = true;
        break;
    default:
        break;
    }
    return false;
}

// Same split as for the chunks: this form reads the token now, the other takes the caller's.
bool TkqAPICaller::upload_attachment_done(const QString &key, int64_t size, int64_t &space, int64_t &used_space)
{
    return upload_attachment_done(key, size, user_token(), space, used_space);
}

bool TkqAPICaller::upload_attachment_done(const QString &key, int64_t size, const QString &token, int64_t &space,
                                          int64_t &used_space)
{
    // Both totals are zero whenever the call returns false, so a caller must test the result
    // before storing them.
    space = 0;
    used_space = 0;
    const Reply reply = post(QStringLiteral("file"),
                             token,
                             {{QStringLiteral("url"), key}, {QStringLiteral("size"), QString::number(size)}});
    if (!reply.success())
        return false;
    space = int_of(reply, "size");
    used_space = int_of(reply, "use_size");
    return true;
}

bool TkqAPICaller::delete_attachment(const QString &key)
{
    return delete_attachment(key, user_token());
}

// Posts to the same "file" endpoint as upload_attachment_done. Only the two is_delete fields, sent
// in place of a size, make it a deletion, so neither may be dropped lightly.
bool TkqAPICaller::delete_attachment(const QString &key, const QString &token)
{
    return post(QStringLiteral("file"),
                token,
                {{QStringLiteral("url"), key},
                 {QStringLiteral("is_delete"), QStringLiteral("1")},
                 {QStringLiteral("is_delete2"), QStringLiteral("1")}})
        .success();
}

// The list is emptied before the request. An empty list therefore means "no attachments" only
// together with a true result; with false it means the answer is not known.
bool TkqAPICaller::get_attachments(TkqDictArray &attachments)
{
    attachments.clear();
    const Reply reply = get(QStringLiteral("user/file"), user_token());
    if (!reply.success_any_data())
        return false;
    attachments = api_reply::data_array(reply);
    return true;
}

bool TkqAPICaller::ai_request(const TkqDict &request, bool &censer_err, bool &rate_limited, bool &network_err)
{
    censer_err = false;
    rate_limited = false;
    network_err = false;
    const Reply reply =
        post(QStringLiteral("ai"), user_token(), {{QStringLiteral("task"), dict_to_json_text(request)}});
    // The codes are read per endpoint: 500 sets censer_err here, while for an uploaded chunk it
    // sets exists.
    censer_err = reply.code == 500;
    rate_limited = reply.code == -429;
    network_err = reply.code == -100;
    return reply.success();
}

// Both lists come out of one reply, so they describe the same moment. On failure both are empty.
bool TkqAPICaller::ai_results(TkqDictArray &results, TkqDictArray &queue)
{
    results.clear();
    queue.clear();
    const Reply reply = get(QStringLiteral("ai/results"), user_token());
    if (!reply.success_any_data())
        return false;
    results = api_reply::array_of(reply, "result");
    queue = api_reply::array_of(reply, "queue");
    return true;
}

bool TkqAPICaller::ai_delete(const QString &key)
{
    // The key becomes part of the request path below, so a malformed one is refused before any
    // call is made.
    if (!attachment_api_ai_key(key))
        return false;
    return get(QStringLiteral("ai/delete/") + key, user_token()).success();
}

// The return value says whether the question was answered, ai_valid what the answer was. The two
// must be read together.
bool TkqAPICaller::ai_status(bool &ai_valid)
{
    ai_valid = false;
    const Reply reply = get(QStringLiteral("ai-status"), user_token());
    if (reply.success()) {
        ai_valid = true;
        return true;
    }
    // A 400 or 401 counts as a definite "no": the result is true with ai_valid false. With any
    // other failure the result is false and the state stays unknown.
    return reply.code == 400 || reply.code == 401;
}

// Tells the server the platform and the build number along with the token. As with the other
// lists, results is empty after a failure.
bool TkqAPICaller::notice(TkqDictArray &results)
{
    results.clear();
    const Reply reply =
        post(QStringLiteral("user/notice"),
             user_token(),
             {{QStringLiteral("system"), QStringLiteral("win")}, {QStringLiteral("build"), exe_build_number()}});
    if (!reply.success_any_data())
        return false;
    results = api_reply::data_array(reply);
    return true;
}
