// The account calls of the cloud client: e-mail sign-in and registration,
// the token checks and the profile.

#include "sync/api_caller.h"

#include "core/json_utils.h"
#include "core/user_mgr.h"
#include "sync/api_caller_engine.h"
#include "sync/api_reply.h"

namespace {

using api_reply::bool_of;
using api_reply::get;
using api_reply::int_of;
using api_reply::member;
using api_reply::post;
using api_reply::Reply;
using api_reply::run;
using api_reply::text_of;
using api_reply::user_token;

// The two bool arguments posted from this file, is_bind and is_login, both pass through here, so
// they reach the server in the one text form api_reply uses.
QString account_api_flag(bool value)
{
    return api_reply::flag_text(value);
}

} // namespace

// True means the server gave a definite answer, not that the address exists: 200 returns true with
// not_exists false, 402 returns true with not_exists true. With any other code both are false, so
// not_exists may be read only after a true return.
bool TkqAPICaller::check_email(const QString &email, bool &not_exists)
{
    not_exists = false;
    // The address is part of the request path here, not a posted field as in the other mail calls,
    // so it is encoded first.
    const Reply reply = get(QStringLiteral("mail/register/") + form_encode(email), QString());
    if (reply.code == 402)
        not_exists = true;
    return reply.code == 200 || reply.code == 402;
}

// Only code 400 sets freq. A false return with freq still false therefore means some other
// failure.
bool TkqAPICaller::get_email_verification_code(const QString &email, bool is_bind, bool &freq)
{
    freq = false;
    const Reply reply =
        post(QStringLiteral("mail"),
             QString(),
             {{QStringLiteral("email"), email}, {QStringLiteral("is_bind"), account_api_flag(is_bind)}});
    freq = reply.code == 400;
    return reply.success_data();
}

bool TkqAPICaller::email_verify_code(const QString &email, const QString &verify_code, bool &invalid_verify_code)
{
    invalid_verify_code = false;
    const Reply reply = post(QStringLiteral("mail/verification"),
                             QString(),
                             {{QStringLiteral("email"), email}, {QStringLiteral("code"), verify_code}});
    invalid_verify_code = reply.code == 400;
    return reply.success();
}

// Succeeds only when the code is 200, the reply has a data object and its token is not empty. The
// outputs are filled after that test, so a false return leaves token and user_id empty, and only
// code 403 sets invalid_verify_code.
bool TkqAPICaller::register_email(const QString &email, const QString &verify_code, const QString &password,
                                  QString &token, QString &user_id, bool &invalid_verify_code, bool &is_cn_user)
{
    token.clear();
    user_id.clear();
    invalid_verify_code = false;
    is_cn_user = false;
    const Reply reply = post(QStringLiteral("mail/register"),
                             QString(),
                             {{QStringLiteral("email"), email},
                              {QStringLiteral("code"), verify_code},
                              {QStringLiteral("password"), password}});
    invalid_verify_code = reply.code == 403;
    if (reply.code != 200 || !reply.data_object() || text_of(reply, "token").isEmpty())
        return false;
    token = text_of(reply, "token");
    user_id = text_of(reply, "user_id");
    is_cn_user = bool_of(reply, "is_old_user");
    return true;
}

// The refusals are told apart by code alone: 401 the e-mail, 403 the password, 409 too many
// devices. At most one flag can be set. With 409, for example, the call returns false with
// device_over true and an empty token; a false return with no flag set is any other failure,
// including a 200 reply that carries no token.
bool TkqAPICaller::email_login(const QString &email, const QString &password, QString &token, QString &user_id,
                               bool &invalid_email, bool &invalid_password, bool &device_over)
{
    token.clear();
    user_id.clear();
    invalid_email = false;
    invalid_password = false;
    device_over = false;
    const Reply reply = post(QStringLiteral("mail/login"),
                             QString(),
                             {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    invalid_email = reply.code == 401;
    invalid_password = reply.code == 403;
    device_over = reply.code == 409;
    if (reply.code != 200 || !reply.data_object() || text_of(reply, "token").isEmpty())
        return false;
    token = text_of(reply, "token");
    user_id = text_of(reply, "user_id");
    return true;
}

// is_login decides whether a token is required. Take a 200 reply with a data object but no token:
// with is_login false it is a success and token stays empty, with is_login true the call returns
// false, though user_id may already be filled by then.
bool TkqAPICaller::forgot_password(const QString &email, const QString &verify_code, const QString &password,
                                   bool is_login, QString &token, QString &user_id, bool &device_over,
                                   bool &invalid_verify_code)
{
    token.clear();
    user_id.clear();
    device_over = false;
    invalid_verify_code = false;
    const Reply reply = post(QStringLiteral("mail/forget"),
                             QString(),
                             {{QStringLiteral("email"), email},
                              {QStringLiteral("code"), verify_code},
                              {QStringLiteral("password"), password},
                              {QStringLiteral("is_login"), account_api_flag(is_login)}});
    // A wrong code is 400 here but 403 in register_email(), so the meaning of a code belongs to
    // its request and the mappings cannot be merged.
    invalid_verify_code = reply.code == 400;
    device_over = reply.code == 409;
    if (reply.code != 200 || !reply.data_object())
        return false;
    token = text_of(reply, "token");
    user_id = text_of(reply, "user_id");
    return !is_login || !token.isEmpty();
}

bool TkqAPICaller::change_password(const QString &old_password, const QString &new_password, bool &invalid_old_password)
{
    invalid_old_password = false;
    const Reply reply =
        post(QStringLiteral("mail/reset"),
             user_token(),
             {{QStringLiteral("password"), old_password}, {QStringLiteral("new_password"), new_password}});
    invalid_old_password = reply.code == 400;
    return reply.success();
}

// The token comes from the caller, not from user_token(), so this does not depend on which token
// is stored at the time. An empty one returns false without a request.
bool TkqAPICaller::logout(const QString &token)
{
    if (token.isEmpty())
        return false;
    return get(QStringLiteral("user/logout"), token).success();
}

// seconds is 0 after a failure but may also be 0 in a good reply; only the return value tells the
// two apart.
bool TkqAPICaller::token_seconds_left(int64_t &seconds)
{
    seconds = 0;
    const Reply reply = get(QStringLiteral("jwt/validity"), user_token());
    if (!reply.success_data())
        return false;
    seconds = int_of(reply, "validity_period");
    return true;
}

// Only fetches the token; storing it is the caller's work. The text is not tested here, so the
// caller must check new_token for being empty before it replaces the stored one, as the
// housekeeping task does.
bool TkqAPICaller::refresh_token(QString &new_token)
{
    new_token.clear();
    const Reply reply = get(QStringLiteral("jwt/refresh"), user_token());
    if (!reply.success_data())
        return false;
    new_token = text_of(reply, "token");
    return true;
}

bool TkqAPICaller::get_user_info(TkqUserInfo &info)
{
    // The record is reset before the request, so a failed fetch leaves a default record and no
    // values from an earlier use of info.
    info = TkqUserInfo();
    const Reply reply = get(QStringLiteral("user/info"), user_token());
    if (!reply.success_data())
        return false;
    // Several reply keys differ from the fields they fill, such as sex for gender, _id for
    // user_id, size for space and dir_password for lock_password. The keys are the server's, so
    // renaming a field must leave them alone.
    info.name = text_of(reply, "name");
    info.avatar = text_of(reply, "avatar");
    info.gender = int(int_of(reply, "sex"));
    info.unionid = text_of(reply, "unionid_id");
    info.apple_id = text_of(reply, "apple_id");
    info.user_id = text_of(reply, "_id");
    info.email = text_of(reply, "email");
    info.login_type = int(int_of(reply, "login_type"));
    info.space = int_of(reply, "size");
    info.used_space = int_of(reply, "use_size");
    info.lock_password = text_of(reply, "dir_password");
    // The reply holds a number: 0 gives false, 1 gives true. update_ai_privacy_shown() writes the
    // same key.
    info.ai_privacy_shown = int_of(reply, "is_ai_tip") > 0;
    info.mobile = text_of(reply, "mobile");
    // The list is kept as JSON text. When the key is absent, is no array or is an empty array,
    // ai_preset stays empty, which the callers take as nothing to save.
    const nlohmann::ordered_json *presets = member(reply, "ai_preset");
    if (presets && presets->is_array() && !presets->empty())
        info.ai_preset = json_to_text(*presets);
    return true;
}

// One request serves both changes, and either argument may be empty. An empty username is left out
// of the fields, so sending only a picture does not send a blank name.
bool TkqAPICaller::update_username_and_avatar(const QString &username, const QString &avatar_filename,
                                              QString &sync_username, QString &sync_avatar_url)
{
    sync_username.clear();
    sync_avatar_url.clear();
    TkqDict fields;
    if (!username.isEmpty())
        fields.insert(QStringLiteral("name"), username);
    const bool with_picture = !avatar_filename.isEmpty();
    // The engine is given the address of fields, so fields is declared before it and outlives it.
    TkqAPICallerEngine engine(QStringLiteral("user/update"),
                              user_token(),
                              &fields,
                              with_picture ? avatar_filename : QString(),
                              with_picture ? QStringLiteral("avatar") : QString(),
                              with_picture ? QStringLiteral("image/jpeg") : QString(),
                              false);
    const Reply reply = run(engine);
    if (!reply.success_data())
        return false;
    sync_username = text_of(reply, "name");
    sync_avatar_url = text_of(reply, "avatar");
    return true;
}

// Sends the new password, with the stored hash of the current one if there is any. Code 400 sets
// password_exists and 405 sets old_password_err. The stored hash is not changed here, even on
// success.
bool TkqAPICaller::update_lock_password(const QString &new_password, bool &password_exists, bool &old_password_err)
{
    password_exists = false;
    old_password_err = false;
    TkqDict fields{{QStringLiteral("dir_password"), new_password}};
    const QString stored_hash = user_mgr().lock_password_md5();
    // Without a stored hash the field is left out altogether, not sent empty.
    if (!stored_hash.isEmpty())
        fields.insert(QStringLiteral("old_dir_password_md5"), stored_hash);
    const Reply reply = post(QStringLiteral("user/set"), user_token(), fields);
    password_exists = reply.code == 400;
    old_password_err = reply.code == 405;
    return reply.success_data();
}

// Sends the request at once with the current token. Any confirmation must come before the call,
// and nothing stored locally is cleared here.
bool TkqAPICaller::delete_account()
{
    return get(QStringLiteral("user/cancellation"), user_token()).success();
}

// Works one way only: it always sends 1, and nothing here sets the value back.
bool TkqAPICaller::update_ai_privacy_shown()
{
    return post(QStringLiteral("user/set"), user_token(), {{QStringLiteral("is_ai_tip"), QStringLiteral("1")}})
        .success();
}
