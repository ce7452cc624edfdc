// The fake cloud's library: tags, sheets with their version-2 documents,
// folders, the trash, presence, attachment chunks and files, AI tasks and
// notices. One store per account, shared by the account's clients.

#include "testing/fake_cloud.h"

#include "core/packed_text.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QStringList>

#include <set>

namespace {

using fcl_json = nlohmann::json;
using fcl_form = std::map<std::string, std::string>;

// The folders every library has: the inbox, the trash and the guide.
const char *const fcl_special_folders[] = {"0", "1", "2"};
const char *const fcl_trash = "1";

// Gives lower-case hex, so the comparison with a client's zip_md5 is case-sensitive.
std::string fcl_md5(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

// A missing key and an empty value look the same here. Code that must tell them apart, such as the
// tag PATCH, asks form.count() instead.
std::string fcl_field(const fcl_form &form, const std::string &key)
{
    const auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

// Empty, non-numeric and out-of-range text all give 0, so a missing version counts as version 0.
// std::stoll stops at the first character that is no digit: "12abc" gives 12.
long long fcl_number(const std::string &text)
{
    try {
        return text.empty() ? 0 : std::stoll(text);
    } catch (...) {
        return 0;
    }
}

// Record members copied from a form are strings, while versions the fake assigns are numbers.
// Reading both kinds here lets callers compare "7" with 7. A missing member or one of another type
// counts as 0.
long long fcl_number_of(const fcl_json &record, const char *key)
{
    const auto it = record.find(key);
    if (it == record.end())
        return 0;
    if (it->is_number())
        return it->get<long long>();
    if (it->is_string())
        return fcl_number(it->get<std::string>());
    return 0;
}

// Empty pieces are dropped: "a,,b" gives "a" and "b", and an empty text gives no ids at all.
std::vector<std::string> fcl_split(const std::string &text)
{
    std::vector<std::string> out;
    for (const QString &piece : QString::fromStdString(text).split(u',', Qt::SkipEmptyParts))
        out.push_back(piece.toStdString());
    return out;
}

// The third argument of parse() turns exceptions off. Malformed text comes back as null, so
// callers test is_array() or is_object() before they use the value.
fcl_json fcl_parse(const std::string &text)
{
    fcl_json value = fcl_json::parse(text, nullptr, false);
    return value.is_discarded() ? fcl_json() : value;
}

// The record of a sheet without its text.
fcl_json fcl_sheet_meta(const fcl_json &sheet)
{
    fcl_json meta = sheet;
    meta.erase("zip_content");
    meta.erase("zip_md5");
    meta.erase("plain_content");
    return meta;
}

} // namespace

// Creates the store on first use. It takes no lock itself: callers hold m_lock, because the lookup
// may insert into m_libraries.
FakeCloud::Library &FakeCloud::library_of(const QString &user_id)
{
    auto &slot = m_libraries[user_id];
    if (!slot)
        slot = std::make_unique<Library>();
    return *slot;
}

nlohmann::json FakeCloud::library(const QString &user_id) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_libraries.find(user_id);
    if (it == m_libraries.end())
        return nullptr;
    // The map is const here, but the Library behind its unique_ptr is not. That lets a const view
    // move due AI answers from the queue to the results before it is built.
    Library &lib = *it->second;
    settle_ai(lib);
    fcl_json chunks = fcl_json::object();
    for (const auto &[key, text] : lib.chunks)
        chunks[key] = text;
    return {{"usn", lib.usn},
            {"order_usn", lib.order_usn},
            {"tag_order", lib.tag_order},
            {"tags", lib.tags},
            {"deleted_tags", lib.deleted_tags},
            {"sheets", lib.sheets},
            {"deleted_sheets", lib.deleted_sheets},
            {"folders", lib.folders},
            {"devices", lib.devices},
            {"chunks", chunks},
            {"files", lib.files},
            {"ai_queue", lib.ai_queue},
            {"ai_results", lib.ai_results}};
}

void FakeCloud::put_sheet(const QString &user_id, const nlohmann::json &record)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    Library &lib = library_of(user_id);
    fcl_json sheet = record;
    // The record's own usn is overwritten with a fresh one, so a client holding an earlier version
    // of the sheet sees it as changed in alldata/article.
    sheet["usn"] = ++lib.usn;
    lib.sheets[record.value("local_id", std::string())] = sheet;
}

void FakeCloud::drop_folder(const QString &user_id, const std::string &folder_id)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    Library &lib = library_of(user_id);
    // The sheets keep the id of the dropped folder in directory_local_id. As long as that folder
    // is unknown, rubbish/delete treats them as trashed and erases them.
    if (lib.folders.erase(folder_id))
        ++lib.usn;
}

void FakeCloud::set_sheet_size_limit(size_t bytes)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_sheet_size_limit = bytes;
}

void FakeCloud::set_batch_record_limit(size_t records)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_batch_record_limit = records;
}

void FakeCloud::refuse_sheet_in_batch(const std::string &sheet_id)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_refused_batch_sheet = sheet_id;
}

void FakeCloud::set_presence_interval_ms(long long ms)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_presence_interval_ms = ms;
}

void FakeCloud::answer_ai(const QString &user_id, const std::string &key, const nlohmann::json &result)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    Library &lib = library_of(user_id);
    // The key need not be queued: erasing an absent one does nothing, and the result is listed
    // anyway. An answer of the model still pending for this key stays in ai_answering until
    // settle_ai() finds the task gone from the queue and drops it.
    lib.ai_queue.erase(key);
    fcl_json answer = result;
    // The result must be an object or null, since indexing any other JSON value by a string
    // throws.
    answer["key"] = key;
    lib.ai_results[key] = answer;
}

void FakeCloud::set_ai_model(AiModel model)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_ai_model = std::move(model);
}

void FakeCloud::settle_ai(Library &lib)
{
    const auto now = std::chrono::steady_clock::now();
    // The loop header has no increment: each branch moves the iterator itself, because erase()
    // invalidates the current one and returns the next.
    for (auto it = lib.ai_answering.begin(); it != lib.ai_answering.end();) {
        if (it->second.first > now || !lib.ai_queue.contains(it->first)) {
            // A task answered by hand meanwhile drops the model's answer.
            it = lib.ai_queue.contains(it->first) ? std::next(it) : lib.ai_answering.erase(it);
            continue;
        }
        // The task leaves the queue as its result is listed, so ai/results does not show one key
        // as both pending and done.
        lib.ai_queue.erase(it->first);
        fcl_json answer = it->second.second;
        answer["key"] = it->first;
        lib.ai_results[it->first] = answer;
        it = lib.ai_answering.erase(it);
    }
}

void FakeCloud::add_notice(const nlohmann::json &notice)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_notices.push_back(notice);
}

// Tries the calls one after another and returns true once one has filled in res. False means that
// nothing was written, either because the token belongs to no account or because no branch matches
// the call and method, and leaves the answer to the caller.
bool FakeCloud::serve_library(const httplib::Request &req, const std::string &call, const fcl_form &form,
                              httplib::Response &res)
{
    // The HTTP status stays 200 even for a refusal; the outcome travels as the code inside the
    // envelope. The few branches that fail at HTTP level set res.status themselves and send no
    // envelope.
    const auto reply = [&](int code, const fcl_json &data = fcl_json::object(), const std::string &msg = "success") {
        res.status = 200;
        res.set_content(envelope(code, msg, data).body, "application/json");
        return true;
    };
    const auto refuse = [&](int code, const std::string &msg, const fcl_json &data = nullptr) {
        return reply(code, data, msg);
    };
    const auto field = [&](const std::string &key) { return fcl_field(form, key); };
    const std::string &method = req.method;
    // Call names are matched without the version prefix, so this flag is what separates a v2
    // "article" request from a v1 one.
    const bool v2 = req.path.rfind("/api/v2/", 0) == 0;

    // Held for the whole request, which keeps the account and library references below valid.
    // std::mutex is not recursive: calling a member that locks it again from here, such as
    // library() or put_sheet(), would deadlock.
    const std::lock_guard<std::mutex> guard(m_lock);
    Account *account = account_of_token(req.get_header_value("Authorization"));
    if (!account)
        return false;
    const std::string user_id = account->user_id.toStdString();
    Library &lib = library_of(account->user_id);
    // An empty id counts as known, so a sheet without a folder can be created and is not swept up
    // by rubbish/delete.
    const auto folder_known = [&](const std::string &id) {
        for (const char *special : fcl_special_folders) {
            if (id == special)
                return true;
        }
        return id.empty() || lib.folders.contains(id);
    };

    // ---- Tags ----
    if (call == "tags" && method == "GET") {
        fcl_json tags = fcl_json::array();
        for (const auto &[id, tag] : lib.tags.items())
            tags.push_back(tag);
        return reply(200, {{"tags", tags}, {"deleted_tags", lib.deleted_tags}, {"order_usn", lib.order_usn}});
    }
    if (call == "tags" && method == "POST") {
        fcl_json tag = {{"local_id", field("local_id")},
                        {"text", field("text")},
                        {"color", field("color")},
                        {"rank", field("rank")},
                        {"usn", ++lib.usn}};
        lib.tags[field("local_id")] = tag;
        return reply(200, tag);
    }
    if (call == "tags/order" && method == "PUT") {
        // A client that has not seen the latest order is refused and told the current number. With
        // order_usn at 7, a request sending 6 gets code 400 and 7 back, while one sending 7 goes
        // through.
        if (fcl_number(field("order_usn")) < lib.order_usn)
            return refuse(400, "order changed", {{"order_usn", lib.order_usn}});
        lib.tag_order = fcl_parse(field("tag_local_ids"));
        // The order is the tags' ranks, which the tag list carries.
        long long rank = 0;
        for (const auto &id : lib.tag_order.is_array() ? lib.tag_order : fcl_json::array()) {
            if (id.is_string() && lib.tags.contains(id.get<std::string>())) {
                fcl_json &tag = lib.tags[id.get<std::string>()];
                tag["rank"] = std::to_string(rank);
                tag["usn"] = ++lib.usn;
            }
            // Counts unknown ids too, so a rank is the position in the list as sent: for
            // ["a","x","b"] with "x" unknown, "a" gets "0" and "b" gets "2".
            ++rank;
        }
        // Taken after the tags' own versions, so the order's number is higher than that of any tag
        // just re-ranked.
        lib.order_usn = ++lib.usn;
        return reply(200, {{"order_usn", lib.order_usn}, {"tag_local_ids", field("tag_local_ids")}});
    }
    if (call.rfind("tags/", 0) == 0 && (method == "PATCH" || method == "DELETE")) {
        const std::string id = call.substr(5);
        if (!lib.tags.contains(id))
            return refuse(404, "no such tag");
        if (method == "DELETE") {
            lib.tags.erase(id);
            // The deletion gets a version of its own and stays in the tag list answer as
            // deleted_tags, which is how the account's other client learns of it.
            lib.deleted_tags.push_back({{"local_id", id}, {"usn", ++lib.usn}});
            return reply(200, {{"local_id", id}});
        }
        // Only the fields present in the form change. A field sent empty is stored as empty, not
        // skipped.
        for (const char *key : {"text", "color", "rank"}) {
            if (form.count(key))
                lib.tags[id][key] = field(key);
        }
        lib.tags[id]["usn"] = ++lib.usn;
        return reply(200, lib.tags[id]);
    }

    // ---- Sheets ----
    if (call.rfind("article/", 0) == 0 && method == "PUT" && call.size() > 13 &&
        call.compare(call.size() - 5, 5, "/tags") == 0) {
        // The 13 is the length of "article/" (8) plus "/tags" (5), and the size test above asks
        // for at least one character between them. "article/ab/tags" is 15 long, so the id is the
        // 2 characters from offset 8: "ab".
        const std::string id = call.substr(8, call.size() - 13);
        if (!lib.sheets.contains(id))
            return refuse(404, "no such sheet");
        lib.sheets[id]["tag_local_ids"] = field("tag_local_ids");
        lib.sheets[id]["usn"] = ++lib.usn;
        return reply(200, {{"local_id", id}, {"usn", lib.sheets[id]["usn"]}});
    }
    if (call == "alldata/article" && method == "POST") {
        // What the client holds of each sheet: its version and its text's.
        std::map<std::string, std::pair<long long, long long>> local;
        // The list may come packed in zip_data or plain in data; the packed form wins when both
        // are sent. An unreadable list counts as empty, so all sheets are reported as changed.
        const fcl_json list =
            fcl_parse(form.count("zip_data") ? unpack_text(QString::fromStdString(field("zip_data"))).toStdString()
                                             : field("data"));
        if (list.is_array()) {
            for (const auto &record : list)
                local[record.value("local_id", std::string())] = {fcl_number_of(record, "usn"),
                                                                  fcl_number_of(record, "content_usn")};
        }
        fcl_json changed = fcl_json::array();
        for (const auto &[id, sheet] : lib.sheets.items()) {
            // A sheet is reported when the client does not have it or when either version differs
            // in any direction. Held as 5 and 3 against the server's 6 and 3, it is listed because
            // its metadata moved on.
            const auto it = local.find(id);
            if (it == local.end() || it->second.first != fcl_number_of(sheet, "usn") ||
                it->second.second != fcl_number_of(sheet, "content_usn"))
                changed.push_back(fcl_sheet_meta(sheet));
        }
        fcl_json deleted = fcl_json::array();
        for (const auto &gone : lib.deleted_sheets) {
            // Deletions are limited to sheets the client says it holds, so a client starting with
            // an empty list is told of none.
            if (local.count(gone.value("local_id", std::string())))
                deleted.push_back(gone);
        }
        return reply(200, {{"article", changed}, {"delete", deleted}});
    }
    if (call.rfind("article/", 0) == 0 && method == "GET" && !v2) {
        const std::string id = call.substr(8);
        if (!lib.sheets.contains(id)) {
            // A sheet erased on the server reads as an empty record.
            for (const auto &gone : lib.deleted_sheets) {
                if (gone.value("local_id", std::string()) == id)
                    return reply(200, fcl_json::object());
            }
            return refuse(404, "no such sheet");
        }
        return reply(200, lib.sheets[id]);
    }
    if (v2 && (call == "article" || call == "article/update") && method == "POST") {
        const std::string id = field("local_id");
        const std::string zip = field("zip_content");
        // The limit applies to the packed text as sent. A text of exactly the limit is still
        // taken.
        if (zip.size() > m_sheet_size_limit)
            return refuse(413, "too big");
        // The checksum covers the packed text, not the unpacked one, and is checked before
        // anything is stored.
        if (field("zip_md5") != fcl_md5(zip))
            return refuse(406, "zip_md5 does not match");
        const bool update = call == "article/update";
        if (!update && !folder_known(field("directory_local_id"))) {
            // An unknown folder is refused with a bare HTTP 400, unlike the checks around it,
            // which answer with an envelope.
            res.status = 400;
            return true;
        }
        if (update && !lib.sheets.contains(id))
            return refuse(404, "no such sheet");
        // An update must name the exact text version it was based on. Setting a sheet's tags
        // raises usn but not content_usn, so it does not block a text upload, whereas another
        // client's upload does. The refusal carries the server's metadata so that the client can
        // see what it missed.
        if (update && fcl_number(field("content_usn")) != fcl_number_of(lib.sheets[id], "content_usn"))
            return refuse(400, "content changed", fcl_sheet_meta(lib.sheets[id]));
        // An update starts from the stored record, so fields the form leaves out survive. A plain
        // "article" POST starts empty and replaces a record of the same id entirely.
        fcl_json sheet = update ? lib.sheets[id] : fcl_json::object();
        for (const auto &[key, value] : form) {
            // The text belongs in the object store and the versions are the server's to assign, so
            // neither is taken from the form.
            if (key != "zip_content" && key != "zip_md5" && key != "usn" && key != "content_usn")
                sheet[key] = value;
        }
        sheet["usn"] = ++lib.usn;
        // Both versions get the same number: with the store at 41, usn and content_usn become 42.
        // Later metadata changes move usn on alone.
        sheet["content_usn"] = lib.usn;
        // Its text is read from the object store from now on.
        sheet["v2"] = "1";
        lib.sheets[id] = sheet;
        fcl_json document = fcl_sheet_meta(sheet);
        document["zip_content"] = zip;
        document["zip_md5"] = field("zip_md5");
        // The object name joins user id and sheet id. The delete branches build the same name, so
        // a change here must be made there too, or documents outlive their sheets.
        m_objects[user_id + "-" + id + ".json"] = fcl_json{{"data", document}}.dump();
        return reply(200, fcl_sheet_meta(sheet));
    }
    if (call == "article/delete" && method == "POST") {
        for (const std::string &id : fcl_split(field("local_id"))) {
            if (lib.sheets.erase(id)) {
                m_objects.erase(user_id + "-" + id + ".json");
                // Only a sheet that was really there leaves a deletion record, so repeating the
                // request adds no second one.
                lib.deleted_sheets.push_back({{"local_id", id}, {"usn", ++lib.usn}});
            }
        }
        return reply(200);
    }
    if (call == "article/batch" && method == "POST") {
        const fcl_json list = fcl_parse(field("data"));
        // Fixed ceilings of 500 records and 1048576 bytes of form body apply besides the limit a
        // test sets. Data that is no list gets the same 413.
        if (!list.is_array() || list.size() > 500 || req.body.size() > 1048576 ||
            (m_batch_record_limit > 0 && list.size() > m_batch_record_limit))
            return refuse(413, "too many");
        // Checked before any record is applied, so a refused batch leaves the store unchanged.
        if (!m_refused_batch_sheet.empty()) {
            for (const auto &record : list) {
                if (record.value("local_id", std::string()) == m_refused_batch_sheet)
                    return refuse(413, "too large");
            }
        }
        fcl_json errors = fcl_json::array();
        fcl_json done = fcl_json::array();
        for (const auto &record : list) {
            const std::string id = record.value("local_id", std::string());
            if (!lib.sheets.contains(id)) {
                // An unknown sheet does not fail the batch: its id is listed in error_arr and the
                // other records still apply.
                errors.push_back(id);
                continue;
            }
            for (const auto &[key, value] : record.items()) {
                if (key != "usn")
                    lib.sheets[id][key] = value;
            }
            // The sheet's own next version: a client that sent the version
            // it last saw knows that nobody changed the sheet meanwhile.
            const long long next = fcl_number_of(lib.sheets[id], "usn") + 1;
            // The store's counter must not fall behind a sheet's version. With the store at 9, a
            // sheet going from 5 to 6 leaves it at 9, while one going from 9 to 10 raises it to
            // 10.
            lib.usn = std::max(lib.usn, next);
            lib.sheets[id]["usn"] = next;
            done.push_back({{"local_id", id}, {"usn", next}});
        }
        return reply(200, {{"error_arr", errors}, {"success_arr", done}});
    }

    // ---- Folders and the trash ----
    const auto all_folders = [&] {
        fcl_json out = fcl_json::array();
        for (const auto &[id, folder] : lib.folders.items())
            out.push_back(folder);
        return out;
    };
    if (call == "directory" && method == "POST") {
        fcl_json folder = fcl_json::object();
        for (const auto &[key, value] : form)
            folder[key] = value;
        folder["usn"] = ++lib.usn;
        // Replaces the whole record of that id, whereas directory/batch merges the members it is
        // sent into the existing one.
        lib.folders[field("local_id")] = folder;
        // Every folder answer is the server's whole folder list.
        return reply(200, all_folders());
    }
    if (call == "directory/batch" && method == "POST") {
        // The check uses the newest folder version, not the store's counter, so sheet and tag
        // changes do not get in the way. With folders at 4 and 7 and the store at 12, a client
        // sending 7 passes and one sending 6 is refused with the current list.
        long long highest = 0;
        for (const auto &[id, folder] : lib.folders.items())
            highest = std::max(highest, fcl_number_of(folder, "usn"));
        if (fcl_number(field("usn")) < highest)
            return refuse(400, "folders changed", all_folders());
        const fcl_json list = fcl_parse(field("data"));
        for (const auto &record : list.is_array() ? list : fcl_json::array()) {
            const std::string id = record.value("local_id", std::string());
            fcl_json &folder = lib.folders[id];
            // Indexing an unknown id creates a null entry; turning it into an object makes the
            // batch create folders as well as change them.
            if (folder.is_null())
                folder = fcl_json::object();
            for (const auto &[key, value] : record.items())
                folder[key] = value;
            // Set after the members are copied, so a usn in the record cannot replace the
            // server's.
            folder["usn"] = ++lib.usn;
        }
        return reply(200, all_folders());
    }
    if (call == "directory/delete" && method == "POST") {
        // The sheets lying in an erased folder go with it.
        std::set<std::string> erased;
        for (const std::string &id : fcl_split(field("local_id"))) {
            if (lib.folders.erase(id)) {
                ++lib.usn;
                // Only folders that were really removed count, so an unknown id in the request
                // takes no sheets with it.
                erased.insert(id);
            }
        }
        // The ids are gathered first because erasing from lib.sheets while iterating over it would
        // invalidate the iteration.
        std::vector<std::string> inside;
        for (const auto &[id, sheet] : lib.sheets.items()) {
            if (erased.count(sheet.value("directory_local_id", std::string())))
                inside.push_back(id);
        }
        for (const std::string &id : inside) {
            lib.sheets.erase(id);
            m_objects.erase(user_id + "-" + id + ".json");
            lib.deleted_sheets.push_back({{"local_id", id}, {"usn", ++lib.usn}});
        }
        return reply(200, all_folders());
    }
    if (call == "alldata/directory/locked" && method == "GET")
        return reply(200, all_folders());
    if (call == "rubbish/delete" && method == "GET") {
        // Folders under the trash go first, then every sheet in a folder that
        // is gone or in the trash.
        bool removed = true;
        // Starts over after each removal, both because the erase ends the iteration and because it
        // may orphan other folders. With A in the trash and B in A, one pass removes A, the next
        // finds B's parent unknown and removes B, and the last finds nothing.
        while (removed) {
            removed = false;
            for (const auto &[id, folder] : lib.folders.items()) {
                const std::string parent = folder.value("primary_directory_local_id", std::string());
                if (parent == fcl_trash || (!parent.empty() && !folder_known(parent))) {
                    lib.folders.erase(id);
                    removed = true;
                    break;
                }
            }
        }
        std::vector<std::string> trashed;
        for (const auto &[id, sheet] : lib.sheets.items()) {
            const std::string folder = sheet.value("directory_local_id", std::string());
            if (folder == fcl_trash || !folder_known(folder))
                trashed.push_back(id);
        }
        for (const std::string &id : trashed) {
            lib.sheets.erase(id);
            m_objects.erase(user_id + "-" + id + ".json");
            lib.deleted_sheets.push_back({{"local_id", id}, {"usn", ++lib.usn}});
        }
        return reply(200, all_folders());
    }

    // ---- Presence ----
    if (call.rfind("sync/", 0) == 0 && method == "GET") {
        // A set, so a device that polls again is not counted twice.
        lib.devices.insert(call.substr(5));
        return reply(200, {{"count", lib.devices.size()}, {"time", m_presence_interval_ms}});
    }

    // ---- Attachments ----
    if (call == "file" && method == "POST") {
        const std::string key = field("url");
        if (field("is_delete") == "1") {
            if (const auto it = lib.files.find(key); it != lib.files.end()) {
                // Gives back the size recorded at registration, which must be read before the
                // entry is erased. Deleting an unknown key changes nothing and still succeeds.
                account->record["use_size"] = fcl_number_of(account->record, "use_size") - it->second;
                lib.files.erase(it);
                m_files.erase(key);
            }
            return reply(200);
        }
        // The text was assembled beforehand by serve_upload() under the same name. Registering it
        // consumes the chunk entry, so repeating the request without a new upload gets 404.
        const auto chunk = lib.chunks.find(key);
        if (chunk == lib.chunks.end())
            return refuse(404, "nothing uploaded");
        // Files are kept as the client sends them: the archive's Base64 text.
        m_files[key] = chunk->second;
        lib.chunks.erase(chunk);
        const long long size = fcl_number(field("size"));
        // The size is the client's figure, not the length of the stored text. It is what use_size
        // grows by and what a later delete takes off: 100 becomes 140 for a size of 40, then 100
        // again.
        lib.files[key] = size;
        account->record["use_size"] = fcl_number_of(account->record, "use_size") + size;
        return reply(200, {{"size", account->record["size"]}, {"use_size", account->record["use_size"]}});
    }
    if (call == "user/file" && method == "GET") {
        fcl_json files = fcl_json::array();
        for (const auto &[key, size] : lib.files)
            files.push_back({{"url", key}, {"size", size}});
        return reply(200, files);
    }

    // ---- AI and notices ----
    if (call == "ai" && method == "POST") {
        const fcl_json task = fcl_parse(field("task"));
        if (!task.is_object() || !task.contains("key") || !task["key"].is_string() ||
            task["key"].get<std::string>().empty())
            return refuse(400, "no task");
        const std::string key = task["key"].get<std::string>();
        // Without a model the default outcome stands: queued with a null result, so the task waits
        // for answer_ai().
        AiTaskOutcome outcome;
        if (m_ai_model)
            outcome = m_ai_model(account->user_id, task);
        switch (outcome.kind) {
        case AiTaskOutcome::Kind::refused:
            return refuse(500, "the content check refused the task");
        case AiTaskOutcome::Kind::failed:
            res.status = 503;
            return true;
        case AiTaskOutcome::Kind::rate_limited:
            res.status = 429;
            return true;
        case AiTaskOutcome::Kind::lost:
            // The client sees the same answer as for a queued task, but the key will show up
            // neither in the queue nor in the results.
            return reply(200);
        case AiTaskOutcome::Kind::queued:
            break;
        }
        lib.ai_queue[key] = task;
        // No timer runs: the result is listed when settle_ai() next runs after this time. A delay
        // of 0 makes it due at the next look.
        if (!outcome.result.is_null())
            lib.ai_answering[key] = {std::chrono::steady_clock::now() + outcome.answer_after, outcome.result};
        return reply(200);
    }
    if (call == "ai/results" && method == "GET") {
        // Must come before both lists are built, so that a task whose time has come appears as a
        // result and not as still queued.
        settle_ai(lib);
        fcl_json results = fcl_json::array();
        for (const auto &[key, result] : lib.ai_results.items())
            results.push_back(result);
        // The server's queue lists each task it still works on.
        fcl_json queue = fcl_json::array();
        for (const auto &[key, task] : lib.ai_queue.items())
            queue.push_back({{"task", task}});
        return reply(200, {{"result", results}, {"queue", queue}});
    }
    if (call.rfind("ai/delete/", 0) == 0 && method == "GET") {
        // The key follows the 10 characters of "ai/delete/". Deleting an unknown result succeeds
        // as well.
        lib.ai_results.erase(call.substr(10));
        return reply(200);
    }
    if (call == "ai-status" && method == "GET")
        return reply(200);
    if (call == "user/notice" && method == "POST") {
        fcl_json notices = fcl_json::array();
        // Other systems get an empty list, not an error. Notices are not used up, so each request
        // gets them all again.
        if (field("system") == "win") {
            for (const auto &notice : m_notices)
                notices.push_back(notice);
        }
        return reply(200, notices);
    }
    return false;
}

// Collects the pieces of an attachment in lib.chunks under its name; the "file" call in
// serve_library() later turns the text into a stored file. Returns false, with nothing written,
// for an unknown token.
bool FakeCloud::serve_upload(const httplib::Request &req, httplib::Response &res)
{
    const auto reply = [&](int code, const fcl_json &data, const std::string &msg) {
        res.status = 200;
        res.set_content(envelope(code, msg, data).body, "application/json");
        return true;
    };
    const std::lock_guard<std::mutex> guard(m_lock);
    Account *account = account_of_token(req.get_header_value("Authorization"));
    if (!account)
        return false;
    Library &lib = library_of(account->user_id);
    fcl_json chunk = fcl_parse(req.body);
    // The types are checked along with presence because the get() calls below throw on a mismatch.
    if (!chunk.is_object() || !chunk.contains("name") || !chunk.contains("content") || !chunk.contains("position") ||
        !chunk.contains("size") || !chunk["name"].is_string() || !chunk["content"].is_string() ||
        !chunk["position"].is_number_integer() || !chunk["size"].is_number_integer())
        return reply(400, nullptr, "bad chunk");
    const std::string key = chunk["name"].get<std::string>();
    // Looks at registered files, not at pending chunks, so pieces of an unfinished upload can be
    // sent again. A registered name must be deleted before it can be uploaded anew.
    if (lib.files.count(key))
        return reply(500, nullptr, "exists");
    // Nothing is reserved here; use_size grows when the file is registered. Filling the quota
    // exactly is allowed: with 900 of 1000 used, a size of 100 passes and 101 is refused.
    if (fcl_number_of(account->record, "use_size") + chunk["size"].get<long long>() >
        fcl_number_of(account->record, "size"))
        return reply(403, nullptr, "full");
    std::string &text = lib.chunks[key];
    const auto position = size_t(chunk["position"].get<long long>());
    const std::string content = chunk["content"].get<std::string>();
    // Pieces may arrive in any order. Four characters at position 4 coming first give "====" plus
    // the piece, and the one for position 0 then fills the gap. Text that is already long enough
    // is not cut.
    if (text.size() < position + content.size())
        text.resize(position + content.size(), '=');
    // Overwrites exactly as many characters as the piece has, so sending the same piece twice
    // leaves the text as it was.
    text.replace(position, content.size(), content);
    // Answers with the position just after this piece, 8 for four characters at position 4, which
    // is not necessarily the end of the collected text.
    return reply(200, {{"position", position + content.size()}}, "success");
}
