#pragma once
// The process-wide cloud API client. Its endpoint methods each run one
// TkqAPICallerEngine on the calling thread; the object itself holds no state.

#include "core/arrays.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

// The account record that user/info gives; a missing member gives the empty
// value.
struct TkqUserInfo {
    QString name;
    QString avatar;
    int gender = 0;
    QString unionid;
    QString apple_id;
    QString user_id;
    QString email;
    int login_type = 0;
    int64_t space = 0;
    int64_t used_space = 0;
    // The folder-lock password as the server reports it.
    QString lock_password;
    bool ai_privacy_shown = false;
    QString mobile;
    // The JSON text of the AI presets when they are a non-empty array.
    QString ai_preset;
};

class TkqAPICaller {
public:
    // The live-engine count and the last result of TkqAPICallerEngine.
    int running_engine_count() const;
    int last_result() const;

    // The common path of the explicit-method endpoints: the signed-in
    // user's token, the v1 API. ok when code is 200, msg is "success" in any
    // letter case and the data is an object; response is that object
    // flattened (nested values as JSON text), none otherwise.
    bool call_with_method(const QString &act, const QString &http_method, const TkqDict *data, int &code,
                          std::optional<TkqDict> &response);

    // Account and sign-in calls. Each blocks, resets every out value first
    // and returns true only on the answer its call counts as success.

    // True when the server answered whether the address is registered.
    bool check_email(const QString &email, bool &not_exists);
    bool get_email_verification_code(const QString &email, bool is_bind, bool &freq);
    bool email_verify_code(const QString &email, const QString &verify_code, bool &invalid_verify_code);
    bool register_email(const QString &email, const QString &verify_code, const QString &password,
                        QString &token, QString &user_id, bool &invalid_verify_code, bool &is_cn_user);
    bool email_login(const QString &email, const QString &password, QString &token, QString &user_id,
                     bool &invalid_email, bool &invalid_password, bool &device_over);
    // Without is_login the new password alone counts; with it a token must
    // come back too.
    bool forgot_password(const QString &email, const QString &verify_code, const QString &password, bool is_login,
                         QString &token, QString &user_id, bool &device_over, bool &invalid_verify_code);
    bool change_password(const QString &old_password, const QString &new_password, bool &invalid_old_password);
    // Signs out the session of the token handed in (not the stored one);
    // an empty token sends nothing.
    bool logout(const QString &token);
    bool token_seconds_left(int64_t &seconds);
    bool refresh_token(QString &new_token);
    bool get_user_info(TkqUserInfo &info);
    // Sends only the parts present: the name when not empty, the picture
    // when named and on disk.
    bool update_username_and_avatar(const QString &username, const QString &avatar_filename,
                                    QString &sync_username, QString &sync_avatar_url);
    bool update_lock_password(const QString &new_password, bool &password_exists, bool &old_password_err);
    bool delete_account();
    bool update_ai_privacy_shown();

    // The cloud form of a sheet's content, under the signed-in user's id.
    QString pack_content(const QString &text) const;
    QString unpack_content(const QString &packed) const;
};

// The instance; made on first use.
TkqAPICaller &api_caller();
// At start-up, at the API client's place among the singletons.
void init_api_caller();
// At shut-down: frees the instance.
void finalize_api_caller();
