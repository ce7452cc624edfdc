// The library calls of the cloud client: tags, sheets and their texts,
// folders, the trash, the device's presence signal and the synchronised
// settings.

#include "sync/api_caller.h"

#include "core/json_utils.h"
#include "core/lang_res.h"
#include "core/packed_text.h"
#include "core/system_info.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "sync/api_caller_engine.h"
#include "sync/api_reply.h"
#include "sync/content_packing.h"

#include <algorithm>

namespace {

using api_reply::get;
using api_reply::int_of;
using api_reply::member;
using api_reply::post;
using api_reply::Reply;
using api_reply::run;
using api_reply::text_of;
using api_reply::user_token;

// The batch limits are enforced twice: metadata_batch_from_sheets stops filling at them, and
// batch_update_sheets refuses a batch beyond them before sending. Both must use the same values,
// or batches built here would be refused here.
constexpr int kLibraryApiMaxBatchRecords = 500;
constexpr qsizetype kLibraryApiMaxFormBytes = 1048576;
// "data=" ahead of the encoded value.
constexpr qsizetype kLibraryApiDataPrefix = 5;
// A form-encoded ",".
constexpr qsizetype kLibraryApiEncodedComma = 3;
// The server's word for an export footer deliberately left empty.
const char *const kLibraryApiEmptyFooter = "#NIVRA#EXPORTFOOTER#EMPTY";

// A value that goes into a path, encoded; none for a value that is empty
// or a dot segment, which the transfer would fold into its neighbours.
std::optional<QString> library_api_path_piece(const QString &value)
{
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
        return std::nullopt;
    return form_encode(value);
}

// Object-store names are built without encoding: only letters, digits and
// "-" may go in.
bool library_api_plain_name(const QString &value)
{
    // all_of is true for an empty range, so an empty name has to be turned away first.
    if (value.isEmpty())
        return false;
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

// Limits are measured on the encoded form, because a character such as "[" takes three bytes there
// and the plain length would come out too small.
qsizetype library_api_form_bytes(const QString &value)
{
    return form_encoded_size(value);
}

// The cloud form of a sheet text; none when it cannot be packed (a text
// never goes up as empty in place of what it holds).
std::optional<QString> library_api_zip_content(const TkqAPICaller &caller, const QString &text)
{
    // An empty result is accepted only for an empty text; for any other text it means that packing
    // failed, and the upload is given up.
    const QString packed = pack_text(text).trimmed();
    if (packed.isEmpty() && !text.isEmpty())
        return std::nullopt;
    const QString zip = caller.pack_content(packed);
    if (zip.isEmpty())
        return std::nullopt;
    return zip;
}

// The fields of a sheet upload: the record without its text, plus the text
// in its cloud form.
std::optional<TkqDict> library_api_sheet_fields(const TkqAPICaller &caller, const TkqDict &sheet_dict)
{
    // A record without a "content" entry is treated like one with an empty text.
    const std::optional<QString> zip = library_api_zip_content(caller, sheet_dict.value(QStringLiteral("content")));
    if (!zip)
        return std::nullopt;
    TkqDict fields = sheet_dict;
    fields.remove(QStringLiteral("content"));
    fields.insert(QStringLiteral("zip_content"), *zip);
    // The digest covers the cloud form, not the plain text; get_sheet compares the same pair when
    // it reads a version 2 document.
    fields.insert(QStringLiteral("zip_md5"), md5_hex(*zip));
    return fields;
}

Reply library_api_post_v2(const QString &act, const TkqDict &fields)
{
    // The fields are passed by address, so the caller's dictionary has to outlive this call.
    TkqAPICallerEngine engine(act, user_token(), &fields, false);
    Reply reply;
    reply.code = engine.act_v2(reply.msg, reply.data);
    return reply;
}

// Leaves sync_groups as it was on failure, which is why the callers clear it before they send.
bool library_api_read_groups(const Reply &reply, TkqDictArray &sync_groups)
{
    if (!reply.success_any_data())
        return false;
    sync_groups = api_reply::data_array(reply);
    return true;
}

// Fills only what the answer holds; footer, publishing and reading_speed keep the caller's value
// when their member is missing. Callers therefore reset them first.
void library_api_read_settings(const Reply &reply, QString &footer, QString &publishing, QString &image_size,
                               int &reading_speed)
{
    if (member(reply, "footer")) {
        footer = text_of(reply, "footer");
        // Keeps two kinds of empty apart: an empty footer from the server becomes a tab, while the
        // server's marker for a deliberately empty one becomes an empty string. Other text passes
        // through unchanged.
        if (footer.isEmpty())
            footer = QStringLiteral("\t");
        else if (footer == QLatin1String(kLibraryApiEmptyFooter))
            footer.clear();
    }
    const nlohmann::ordered_json *speed = member(reply, "readingspeed");
    // A null or a nested value is ignored, so reading_speed keeps what the caller set.
    if (speed && (speed->is_number() || speed->is_string()))
        reading_speed = int(int_of(reply, "readingspeed"));
    image_size = text_of(reply, "image_size");
    const QString packed = text_of(reply, "publishing");
    if (!packed.isEmpty())
        publishing = unpack_text(packed);
}

} // namespace

// ---- Tags ----

bool TkqAPICaller::get_tags(TkqDictArray &tags, TkqDictArray &deleted_tags, bool &has_order_usn, int64_t &order_usn)
{
    tags.clear();
    deleted_tags.clear();
    has_order_usn = false;
    order_usn = 0;
    TkqAPICallerEngine engine(QStringLiteral("tags"), user_token(), QStringLiteral("GET"), nullptr, false);
    const Reply reply = run(engine);
    // Stricter than the other calls: the code must be exactly 200, the message "success" in any
    // letter case, and the data an object. Otherwise both lists stay empty.
    if (reply.code != 200 || reply.msg.compare(QLatin1String("success"), Qt::CaseInsensitive) != 0 ||
        !reply.data_object())
        return false;
    tags = api_reply::array_of(reply, "tags");
    deleted_tags = api_reply::array_of(reply, "deleted_tags");
    const nlohmann::ordered_json *usn = member(reply, "order_usn");
    // has_order_usn lets the caller tell an order number of 0 from an answer that carries none.
    if (usn && (usn->is_number() || usn->is_string())) {
        has_order_usn = true;
        order_usn = int_of(reply, "order_usn");
    }
    return true;
}

namespace {

// Copies the named keys that are present and skips the rest, so a missing field is left out of the
// request rather than sent as empty.
TkqDict library_api_pick(const TkqDict &source, std::initializer_list<const char *> keys)
{
    TkqDict fields;
    for (const char *key : keys) {
        const QString name = QString::fromLatin1(key);
        const auto it = source.constFind(name);
        if (it != source.constEnd())
            fields.insert(name, it.value());
    }
    return fields;
}

// The fallback stands in only for a missing key; a key that is present with an empty value is
// returned empty.
QString library_api_value_or(const TkqDict &source, const char *key, const char *fallback)
{
    const auto it = source.constFind(QString::fromLatin1(key));
    return it != source.constEnd() ? it.value() : QString::fromLatin1(fallback);
}

// The tag calls addressed by local_id: without one nothing is sent.
bool library_api_no_target(int &code, std::optional<TkqDict> &response)
{
    // The code -100 is set here without any request, so the caller can tell it from an answer, and
    // an older response is dropped.
    code = -100;
    response.reset();
    return false;
}

} // namespace

bool TkqAPICaller::new_tag(const TkqDict &tag_dict, int &code, std::optional<TkqDict> &response)
{
    // Other entries of the record, a "usn" among them, are not sent when a tag is created.
    const TkqDict fields = library_api_pick(tag_dict, {"local_id", "text", "color", "rank"});
    return call_with_method(QStringLiteral("tags"), QStringLiteral("POST"), &fields, code, response);
}

bool TkqAPICaller::update_tag_order(const TkqDict &order_dict, int &code, std::optional<TkqDict> &response)
{
    const TkqDict fields{{QStringLiteral("order_usn"), library_api_value_or(order_dict, "order_usn", "0")},
                         {QStringLiteral("tag_local_ids"), library_api_value_or(order_dict, "tag_local_ids", "[]")}};
    return call_with_method(QStringLiteral("tags/order"), QStringLiteral("PUT"), &fields, code, response);
}

bool TkqAPICaller::update_tag(const TkqDict &tag_dict, int &code, std::optional<TkqDict> &response)
{
    const auto piece = library_api_path_piece(tag_dict.value(QStringLiteral("local_id")));
    if (!piece)
        return library_api_no_target(code, response);
    // local_id travels in the path only. Fields missing from tag_dict are not part of the PATCH.
    const TkqDict fields = library_api_pick(tag_dict, {"usn", "text", "color", "rank"});
    return call_with_method(QStringLiteral("tags/") + *piece, QStringLiteral("PATCH"), &fields, code, response);
}

bool TkqAPICaller::delete_tag(const TkqDict &tag_dict, int &code, std::optional<TkqDict> &response)
{
    const auto piece = library_api_path_piece(tag_dict.value(QStringLiteral("local_id")));
    if (!piece)
        return library_api_no_target(code, response);
    const TkqDict fields{{QStringLiteral("usn"), library_api_value_or(tag_dict, "usn", "0")}};
    return call_with_method(QStringLiteral("tags/") + *piece, QStringLiteral("DELETE"), &fields, code, response);
}

bool TkqAPICaller::update_sheet_tags(const TkqDict &sheet_dict, int &code, std::optional<TkqDict> &response)
{
    const auto piece = library_api_path_piece(sheet_dict.value(QStringLiteral("local_id")));
    if (!piece)
        return library_api_no_target(code, response);
    // usn goes along only when the record has one, but the tag list is always sent: a record
    // without tag_local_ids sends "[]", an empty list.
    TkqDict fields = library_api_pick(sheet_dict, {"usn"});
    fields.insert(QStringLiteral("tag_local_ids"), library_api_value_or(sheet_dict, "tag_local_ids", "[]"));
    return call_with_method(
        QStringLiteral("article/") + *piece + QStringLiteral("/tags"), QStringLiteral("PUT"), &fields, code, response);
}

// ---- Sheets ----

bool TkqAPICaller::get_sheets(const TkqDictArray &local_sheets, TkqDictArray &sync_sheets, TkqDictArray &deleted_sheets)
{
    sync_sheets.clear();
    deleted_sheets.clear();
    const QString text = dict_array_to_json_text(local_sheets);
    TkqDict fields;
    // Up to four records go as plain JSON under "data"; from five on the text is packed and goes
    // under "zip_data".
    if (local_sheets.size() < 5)
        fields.insert(QStringLiteral("data"), text);
    else
        fields.insert(QStringLiteral("zip_data"), pack_text(text));
    const Reply reply = post(QStringLiteral("alldata/article"), user_token(), fields);
    if (!reply.success_any_data())
        return false;
    sync_sheets = api_reply::array_of(reply, "article");
    deleted_sheets = api_reply::array_of(reply, "delete");
    return true;
}

bool TkqAPICaller::get_sheet(const QString &guid, bool force_v1, TkqDict &sync_dict, bool *unknown)
{
    if (unknown)
        *unknown = false;
    // The database says which way a sheet is fetched: version 2 reads a stored document by name,
    // anything else asks the REST call. force_v1 skips the lookup and takes the REST call.
    const bool v2 = !force_v1 && db().get_sheet_get_api_ver(guid) == 2;
    Reply reply;
    if (v2) {
        const QString user_id = user_mgr().user_id();
        // The name is joined unencoded, so user "u1" and guid "ab-2" give "u1-ab-2.json". An id
        // with any other character, such as "/" or ".", fails before a request is made.
        if (!library_api_plain_name(user_id) || !library_api_plain_name(guid))
            return false;
        TkqAPICallerEngine engine(user_id + u'-' + guid + QStringLiteral(".json"), QString(), nullptr, false);
        reply.code = engine.getsheet_act(reply.msg, reply.data);
    } else {
        const auto piece = library_api_path_piece(guid);
        if (!piece)
            return false;
        reply = get(QStringLiteral("article/") + *piece, user_token());
        // Set on this path only; a failed version 2 fetch leaves it false, so false does not prove
        // that the sheet exists.
        if (unknown)
            *unknown = reply.code == 404 || reply.code == -404;
    }
    // A version 2 document is also accepted with code 0, provided its data is an object.
    const bool accepted = reply.success() || (v2 && reply.code == 0 && reply.data_object());
    // Nothing received stands in for no text at all.
    if (!accepted || !reply.data_object())
        return false;

    QString content;
    const QString zip_content = text_of(reply, "zip_content");
    if (!zip_content.isEmpty()) {
        QString packed = zip_content;
        if (v2) {
            // The digest is checked before unpacking, and a missing digest counts as a mismatch.
            // The version 1 path has no such check and hands zip_content straight to unpack_text.
            const QString zip_md5 = text_of(reply, "zip_md5");
            if (zip_md5.isEmpty() || zip_md5 != md5_hex(zip_content))
                return false;
            if (!::unpack_content(zip_content, user_mgr().user_id(), packed))
                return false;
        }
        content = unpack_text(packed);
        // A damaged text is not received, or it would replace the stored one.
        if (content.isEmpty() && !packed.isEmpty())
            return false;
    } else {
        content = text_of(reply, "plain_content");
    }
    // sync_dict is first touched here, after every check, so a failed fetch leaves the caller's
    // record alone. The unpacked text goes in afterwards so that it wins over a "content" member
    // of the answer.
    json_object_to_dict(*reply.data, sync_dict);
    sync_dict.insert(QStringLiteral("content"), content);
    if (v2)
        sync_dict.insert(QStringLiteral("local_id"), guid);
    return true;
}

bool TkqAPICaller::new_sheet(const TkqDict &sheet_dict, TkqDict &sync_dict, bool &folder_not_exists, bool &too_big)
{
    folder_not_exists = false;
    too_big = false;
    const std::optional<TkqDict> fields = library_api_sheet_fields(*this, sheet_dict);
    // A text that cannot be packed ends the call here with both flags false and nothing sent.
    if (!fields)
        return false;
    const Reply reply = library_api_post_v2(QStringLiteral("article"), *fields);
    // Set before the success test, so the caller can read the reason from the flags when the call
    // returns false. The size refusal is recognised with either sign, the missing folder only as
    // -400.
    too_big = reply.code == 413 || reply.code == -413;
    folder_not_exists = reply.code == -400;
    if (!reply.success_data())
        return false;
    json_object_to_dict(*reply.data, sync_dict);
    return true;
}

bool TkqAPICaller::update_sheet(const TkqDict &sheet_dict, TkqDict &sync_dict, bool &conflict, bool &too_big,
                                bool *unknown)
{
    conflict = false;
    too_big = false;
    if (unknown)
        *unknown = false;
    const std::optional<TkqDict> fields = library_api_sheet_fields(*this, sheet_dict);
    if (!fields)
        return false;
    const Reply reply = library_api_post_v2(QStringLiteral("article/update"), *fields);
    too_big = reply.code == 413 || reply.code == -413;
    if (unknown)
        *unknown = reply.code == 404 || reply.code == -404;
    // A 400 that carries an object is a conflict: sync_dict then holds the server's record
    // although the call returns false, so callers must look at conflict before they discard it. A
    // 400 without an object is an ordinary failure.
    if (reply.code == 400 && reply.data_object()) {
        conflict = true;
        json_object_to_dict(*reply.data, sync_dict);
        return false;
    }
    if (!reply.success_data())
        return false;
    json_object_to_dict(*reply.data, sync_dict);
    return true;
}

bool TkqAPICaller::delete_sheets(const TkqStringArray &sheet_guids)
{
    // The guids are joined with commas into one field. An empty list still sends the request, with
    // an empty local_id.
    return post(QStringLiteral("article/delete"), user_token(), {{QStringLiteral("local_id"), sheet_guids.join(u',')}})
        .success();
}

bool TkqAPICaller::batch_update_sheets(const TkqDictArray &update_sheets, TkqStringArray &err_guids,
                                       TkqDictArray &succ_list, int &code)
{
    err_guids.clear();
    succ_list.clear();
    code = 0;
    if (!user_mgr().signed_in())
        return false;
    TkqSheetBatch batch;
    batch.sheets = update_sheets;
    // The whole list becomes one batch without being split, so 501 records come back as 413 from
    // the overload below.
    batch.json_text = dict_array_to_json_text(update_sheets);
    return batch_update_sheets(batch, err_guids, succ_list, code);
}

// Sends json_text as it stands and uses sheets only for the count, so the two must describe the
// same records. A code of 0 with a false result means that nobody is signed in.
bool TkqAPICaller::batch_update_sheets(const TkqSheetBatch &batch, TkqStringArray &err_guids, TkqDictArray &succ_list,
                                       int &code)
{
    err_guids.clear();
    succ_list.clear();
    code = 0;
    if (!user_mgr().signed_in())
        return false;
    if (batch.sheets.size() > kLibraryApiMaxBatchRecords ||
        library_api_form_bytes(batch.json_text) + kLibraryApiDataPrefix > kLibraryApiMaxFormBytes) {
        // Reports the same code as a refusal for size by the server, so the caller needs one way
        // only to handle both.
        code = 413;
        return false;
    }
    const Reply reply =
        post(QStringLiteral("article/batch"), user_token(), {{QStringLiteral("data"), batch.json_text}});
    code = reply.code == -413 ? 413 : reply.code;
    if (!reply.success_any_data())
        return false;
    if (const nlohmann::ordered_json *errors = member(reply, "error_arr"); errors && errors->is_array()) {
        // Entries that are not strings are kept as their JSON text: a number 17 becomes "17".
        for (const auto &element : *errors)
            err_guids.append(element.is_string() ? QString::fromStdString(element.get<std::string>())
                                                 : json_to_text(element));
    }
    succ_list = api_reply::array_of(reply, "success_arr");
    return true;
}

// Takes the longest run of records from the front that fits the limits. The caller can read from
// batch.sheets.size() how many were taken; a limit of 0 or less gives an empty batch with the text
// "[]".
TkqSheetBatch TkqAPICaller::metadata_batch_from_sheets(const TkqDictArray &sheets, int limit)
{
    TkqSheetBatch batch;
    QString text = QStringLiteral("[");
    // Starts with the encoded brackets (6 bytes) and the prefix (5), so 11. A first record of 100
    // encoded bytes makes 111, and a second of 200 adds 203 with its comma, which makes 314.
    qsizetype size = library_api_form_bytes(QStringLiteral("[]")) + kLibraryApiDataPrefix;
    for (const auto &sheet : sheets) {
        if (batch.sheets.size() >= kLibraryApiMaxBatchRecords || batch.sheets.size() >= limit)
            break;
        // A null entry becomes "{}", so the JSON array and batch.sheets keep the same length and
        // order.
        const QString record = sheet ? dict_to_json_text(*sheet) : QStringLiteral("{}");
        qsizetype cost = library_api_form_bytes(record);
        if (!batch.sheets.isEmpty())
            cost += kLibraryApiEncodedComma;
        // The first record is taken whatever its size, so that a caller working through a list
        // does not get an empty batch again and again. If it is too large alone,
        // batch_update_sheets answers 413.
        if (!batch.sheets.isEmpty() && size + cost > kLibraryApiMaxFormBytes)
            break;
        if (!batch.sheets.isEmpty())
            text += u',';
        text += record;
        batch.sheets.append(sheet);
        size += cost;
    }
    text += u']';
    batch.json_text = std::move(text);
    return batch;
}

// ---- Folders, trash, presence, settings ----

bool TkqAPICaller::new_directory(const TkqDict &group_dict, TkqDictArray &sync_groups)
{
    sync_groups.clear();
    return library_api_read_groups(post(QStringLiteral("directory"), user_token(), group_dict), sync_groups);
}

bool TkqAPICaller::batch_update_directory(const TkqDictArray &update_groups, TkqDictArray &sync_groups, bool &need_sync)
{
    sync_groups.clear();
    need_sync = false;
    qlonglong usn = 0;
    // Sends the highest usn of the groups: "3", "12" and an empty one give 12. Null groups are
    // skipped, and text that is no number counts as 0.
    for (const auto &group : update_groups) {
        if (group)
            usn = std::max(usn, group->value(QStringLiteral("usn")).trimmed().toLongLong());
    }
    const Reply reply = post(QStringLiteral("directory/batch"),
                             user_token(),
                             {{QStringLiteral("data"), dict_array_to_json_text(update_groups)},
                              {QStringLiteral("usn"), QString::number(usn)}});
    // Here a 400 with data is not a plain failure: the groups it carries are handed over and
    // need_sync is set, though the call returns false.
    if (reply.code == 400 && reply.data) {
        sync_groups = api_reply::data_array(reply);
        need_sync = true;
        return false;
    }
    return library_api_read_groups(reply, sync_groups);
}

bool TkqAPICaller::delete_groups(const TkqStringArray &group_guids, TkqDictArray &sync_groups)
{
    sync_groups.clear();
    // Several guids go in one comma-joined field, and the answer is read as a list of groups.
    return library_api_read_groups(
        post(QStringLiteral("directory/delete"), user_token(), {{QStringLiteral("local_id"), group_guids.join(u',')}}),
        sync_groups);
}

bool TkqAPICaller::get_directory(TkqDictArray &sync_groups)
{
    sync_groups.clear();
    return library_api_read_groups(get(QStringLiteral("alldata/directory/locked"), user_token()), sync_groups);
}

bool TkqAPICaller::empty_trash(TkqDictArray &sync_groups)
{
    sync_groups.clear();
    return library_api_read_groups(get(QStringLiteral("rubbish/delete"), user_token()), sync_groups);
}

bool TkqAPICaller::sync_alive(int &client_count, int &interval)
{
    client_count = 0;
    interval = 0;
    const auto device = library_api_path_piece(user_mgr().device_uuid());
    // The device id is part of the path, so without a usable one no signal is sent and both
    // results stay 0.
    if (!device)
        return false;
    // A computer without a name is announced under the translated "my_pc" text. The name is
    // encoded because it goes into the query string.
    QString name = computer_name();
    if (name.isEmpty())
        name = lang_res().get(QStringLiteral("my_pc"));
    const Reply reply =
        get(QStringLiteral("sync/") + *device + QStringLiteral("?name=") + form_encode(name), user_token());
    if (!reply.success_data() || !member(reply, "time"))
        return false;
    client_count = int(int_of(reply, "count"));
    // Whole division drops the rest: 30500 gives 30, and anything from 0 to 999 gives 0, so a
    // caller may receive an interval of 0 from a successful call.
    interval = int(int_of(reply, "time") / 1000);
    return true;
}

bool TkqAPICaller::get_settings(QString &footer, QString &publishing, QString &image_size, int &reading_speed)
{
    // Cleared before the request, so a failed call gives empty values, and settings missing from
    // the answer do not keep old ones.
    footer.clear();
    publishing.clear();
    image_size.clear();
    reading_speed = 0;
    const Reply reply = get(QStringLiteral("user/set"), user_token());
    if (!reply.success_data())
        return false;
    library_api_read_settings(reply, footer, publishing, image_size, reading_speed);
    return true;
}

bool TkqAPICaller::update_settings(const QString &export_footer, const QString &publishing, const QString &image_size,
                                   int reading_speed, QString &sync_export_footer, QString &sync_publishing,
                                   QString &sync_image_size, int &sync_reading_speed)
{
    sync_export_footer.clear();
    sync_publishing.clear();
    sync_image_size.clear();
    sync_reading_speed = 0;
    // Publishing is packed for the trip, but an empty value is sent as it is, without packing.
    const Reply reply =
        post(QStringLiteral("user/set"),
             user_token(),
             {{QStringLiteral("footer"), export_footer},
              {QStringLiteral("readingspeed"), QString::number(reading_speed)},
              {QStringLiteral("image_size"), image_size},
              {QStringLiteral("publishing"), publishing.isEmpty() ? QString() : pack_text(publishing).trimmed()}});
    if (!reply.success_data())
        return false;
    // The sync_ results come from the server's answer, not from the arguments, and pass through
    // the same reader as get_settings, footer rules included.
    library_api_read_settings(reply, sync_export_footer, sync_publishing, sync_image_size, sync_reading_speed);
    return true;
}
