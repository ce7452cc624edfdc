#pragma once
// The process-wide cloud API client. Its endpoint methods each run one
// TkqAPICallerEngine on the calling thread; the object itself holds no state.

#include "core/arrays.h"
#include "sync/api_caller_engine.h"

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

// A batch of sheet metadata records and the JSON array text that carries
// them, built from the same serialization that measured them.
struct TkqSheetBatch {
    TkqDictArray sheets;
    QString json_text = QStringLiteral("[]");
};

class TkqAPICaller
{
public:
    virtual ~TkqAPICaller() = default;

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
    bool register_email(const QString &email, const QString &verify_code, const QString &password, QString &token,
                        QString &user_id, bool &invalid_verify_code, bool &is_cn_user);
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
    bool update_username_and_avatar(const QString &username, const QString &avatar_filename, QString &sync_username,
                                    QString &sync_avatar_url);
    bool update_lock_password(const QString &new_password, bool &password_exists, bool &old_password_err);
    bool delete_account();
    bool update_ai_privacy_shown();

    // Library calls. Each blocks, resets every out value first and returns
    // true on code 200 with msg "success" (and the data the call reads);
    // the flags name the refusals the calling job handles itself.

    // Tags. The tag list comes as dictionaries; has_order_usn tells
    // whether the answer carried an order usn at all.
    bool get_tags(TkqDictArray &tags, TkqDictArray &deleted_tags, bool &has_order_usn, int64_t &order_usn);
    // These run through call_with_method: code and response as there. Tag
    // calls addressed by a tag without "local_id" send nothing and give
    // code -100.
    bool new_tag(const TkqDict &tag_dict, int &code, std::optional<TkqDict> &response);
    bool update_tag_order(const TkqDict &order_dict, int &code, std::optional<TkqDict> &response);
    bool update_tag(const TkqDict &tag_dict, int &code, std::optional<TkqDict> &response);
    bool delete_tag(const TkqDict &tag_dict, int &code, std::optional<TkqDict> &response);
    bool update_sheet_tags(const TkqDict &sheet_dict, int &code, std::optional<TkqDict> &response);

    // Sheets. The local list goes as "data", packed as "zip_data" from
    // five records on.
    bool get_sheets(const TkqDictArray &local_sheets, TkqDictArray &sync_sheets, TkqDictArray &deleted_sheets);
    // The sheet's record with its text under "content". A stored version-2
    // sheet is read from the object store, and only a document whose
    // zip_md5 matches and whose archive opens counts: otherwise false and
    // sync_dict stays untouched. unknown: the server answered that it does
    // not know the sheet at all (404), which differs from the empty record
    // of a sheet deleted there.
    bool get_sheet(const QString &guid, bool force_v1, TkqDict &sync_dict, bool *unknown = nullptr);
    // The text under "content" goes packed as zip_content with its zip_md5;
    // a text that cannot be packed sends nothing. The server's record is
    // added to sync_dict.
    bool new_sheet(const TkqDict &sheet_dict, TkqDict &sync_dict, bool &folder_not_exists, bool &too_big);
    // conflict: the server holds a newer text; its record is in sync_dict.
    // unknown: the server does not know the sheet (404).
    bool update_sheet(const TkqDict &sheet_dict, TkqDict &sync_dict, bool &conflict, bool &too_big,
                      bool *unknown = nullptr);
    bool delete_sheets(const TkqStringArray &sheet_guids);
    // Nothing is sent while signed out (code 0), or above 500 records or
    // 1 MiB of form body (code 413).
    bool batch_update_sheets(const TkqDictArray &update_sheets, TkqStringArray &err_guids, TkqDictArray &succ_list,
                             int &code);
    bool batch_update_sheets(const TkqSheetBatch &batch, TkqStringArray &err_guids, TkqDictArray &succ_list, int &code);
    // The leading records that fit one batch: at most limit and 500, and
    // from the second on at most 1 MiB of form body. The first record is
    // always taken.
    static TkqSheetBatch metadata_batch_from_sheets(const TkqDictArray &sheets, int limit);

    // Folders, the trash, presence and settings.
    bool new_directory(const TkqDict &group_dict, TkqDictArray &sync_groups);
    // need_sync: the server refused the batch and wants the folders pulled
    // again; sync_groups then holds what it sent.
    bool batch_update_directory(const TkqDictArray &update_groups, TkqDictArray &sync_groups, bool &need_sync);
    bool delete_groups(const TkqStringArray &group_guids, TkqDictArray &sync_groups);
    bool get_directory(TkqDictArray &sync_groups);
    bool empty_trash(TkqDictArray &sync_groups);
    // Tells the server this device is online; client_count is the number of
    // the account's devices online, interval the seconds to the next signal.
    bool sync_alive(int &client_count, int &interval);
    bool get_settings(QString &footer, QString &publishing, QString &image_size, int &reading_speed);
    bool update_settings(const QString &export_footer, const QString &publishing, const QString &image_size,
                         int reading_speed, QString &sync_export_footer, QString &sync_publishing,
                         QString &sync_image_size, int &sync_reading_speed);

    // Attachments, AI and notices. The three attachment writes take the
    // token the calling job began with, or else the signed-in user's.
    // At most one flag is set: full (storage full), exists (the server
    // holds the attachment), limited (throttled), network_err.
    bool upload_attachment_part(const QString &key, const QString &base64_part, int64_t position, int64_t size,
                                TkqAPICallerProgressProc progress_proc, bool &full, bool &exists, bool &limited,
                                bool &network_err);
    bool upload_attachment_part(const QString &key, const QString &base64_part, int64_t position, int64_t size,
                                TkqAPICallerProgressProc progress_proc, const QString &token, bool &full, bool &exists,
                                bool &limited, bool &network_err);
    bool upload_attachment_done(const QString &key, int64_t size, int64_t &space, int64_t &used_space);
    bool upload_attachment_done(const QString &key, int64_t size, const QString &token, int64_t &space,
                                int64_t &used_space);
    bool delete_attachment(const QString &key);
    bool delete_attachment(const QString &key, const QString &token);
    bool get_attachments(TkqDictArray &attachments);
    // censer_err: the server's content check refused the request.
    bool ai_request(const TkqDict &request, bool &censer_err, bool &rate_limited, bool &network_err);
    bool ai_results(TkqDictArray &results, TkqDictArray &queue);
    // Only a key of 32 lower-case hexadecimal characters is sent.
    bool ai_delete(const QString &key);
    // True whenever the server answered about AI; ai_valid says whether it
    // is available.
    bool ai_status(bool &ai_valid);
    bool notice(TkqDictArray &results);

    // The cloud form of a sheet's content, under the signed-in user's id;
    // '' when it cannot be made. Overridable, so that tests can make it fail.
    virtual QString pack_content(const QString &text) const;
    QString unpack_content(const QString &packed) const;
};

// The instance; made on first use.
TkqAPICaller &api_caller();
// At start-up, at the API client's place among the singletons.
void init_api_caller();
// At shut-down: frees the instance.
void finalize_api_caller();
