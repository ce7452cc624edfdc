/*
 * Runs the API caller's methods against a fake cloud and checks both ends of a call: the request
 * that left and the values handed back. Helpers turn output arguments into maps of strings, so a
 * large table of cases can compare a whole result at once, and they fill those arguments with junk
 * first so that a value left unset shows up. The fixture signs in one client of a two-client
 * account, and tests switch identity by changing its user object. Answers are scripted before a
 * call, while recorded requests are cleared between rounds, since most checks expect exactly one.
 * Further tests cover refused input, path encoding, size limits, packed texts and two clients
 * working on one library.
 */
#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"
#include "sync/content_packing.h"

#include "core/json_utils.h"
#include "core/messages.h"
#include "core/packed_text.h"
#include "core/system_info.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "testing/temp_data_dir.h"
#include "sync/tests/api_test_user.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace library_api_test {

using json = nlohmann::json;
using Outs = std::map<std::string, std::string>;
using Form = std::map<std::string, std::string>;

// A dictionary as sorted pairs, for comparing.
std::string dict_text(const TkqDict &dict)
{
    // The sorted map makes the text independent of the dictionary's own iteration order, so
    // results can be compared with fixed strings.
    std::map<std::string, std::string> sorted;
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        sorted[it.key().toStdString()] = it.value().toStdString();
    // Values were stored as text, so a usn that came as the JSON number 3 prints as {"usn":"3"}.
    return json(sorted).dump();
}

// Writes each record followed by a semicolon, the last one too: one record gives "[{...};]" and no
// records give "[]". A list still holding one empty dictionary gives "[{};]", which is how the
// call helpers notice a list that was not cleared.
std::string array_text(const TkqDictArray &array)
{
    std::string out = "[";
    for (const auto &dict : array)
        out += dict_text(*dict) + ";";
    return out + "]";
}

// Keeps "no response" apart from a response with empty data: the first prints "none", the second
// "{}". The table relies on this to tell a refusal from a success that carries nothing.
std::string response_text(const std::optional<TkqDict> &response)
{
    return response ? dict_text(*response) : "none";
}

// Builds records with the ids s0, s1, s2 and so on. Each has its own dictionary, so a test can
// change one record's padding without touching the others. The padding sets the size of a record;
// by default it is empty but the key is still there.
TkqDictArray records(int count, const QString &padding = QString())
{
    TkqDictArray out;
    for (int i = 0; i < count; ++i)
        out.append(std::make_shared<TkqDict>(
            TkqDict{{QStringLiteral("local_id"), QStringLiteral("s%1").arg(i)}, {QStringLiteral("pad"), padding}}));
    return out;
}

// Fixture that gives each test a fresh data directory, a fake cloud and a signed-in user. Tests
// change the user object directly to sign out, drop the device or act as the other client.
class LibraryApiTest : public ::testing::Test
{
protected:
    // The steps build on each other: the database must work, then the cloud is put in place, and
    // the account it hands out supplies the token, user id and device of the first client. The
    // second client stays unused until a test switches to it.
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test runs without a
        // database.
        ASSERT_TRUE(db().working());
        cloud.use_as_cloud();
        account = cloud.add_account(QStringLiteral("user-1"), 2);
        user.m_token = account.clients[0].token;
        user.m_user_id = account.user_id;
        user.m_device = account.clients[0].device_id;
        // The global now points at a member of this fixture, so TearDown has to reset it before
        // the member is destroyed.
        set_user_mgr(&user);
        // Much shorter than the 60000 that TearDown sets, so a call that gets no answer does not
        // hold the test run up for long.
        TkqAPICallerEngine::set_time_outs(10000, 10000);
    }
    // Undoes the global changes of SetUp. This has to happen here and not in destructors, because
    // the user and the data directory are members and still exist at this point.
    void TearDown() override
    {
        set_user_mgr(nullptr);
        TkqAPICallerEngine::set_time_outs(60000, 60000);
        // Done while data_dir is still alive; members are destroyed only after TearDown returns.
        free_db();
    }

    // Reads the token at the time of the call, so it follows a test that has switched the user.
    std::string bearer() const { return "Bearer " + user.m_token.toStdString(); }
    // The one request the call made.
    FakeCloud::Request only_request()
    {
        // Uses EXPECT because a function that returns a value cannot use ASSERT. With no request
        // it returns an empty one, so the caller's checks fail normally instead of reading past
        // the end of the list.
        const auto requests = cloud.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? FakeCloud::Request() : requests[0];
    }
    // Records in the local database that this sheet's text is read with version 2. The tests that
    // expect a read from the object store under /data_v2/ call this first and then pass false as
    // the second argument of get_sheet.
    void mark_v2(const QString &guid)
    {
        db_query(db().connection(), QStringLiteral("INSERT INTO sheets (guid, get_api_ver) VALUES (?, 2)"), {guid});
    }

    // Declared first, so it is created before the other members and destroyed after them.
    TempDataDir data_dir;
    FakeCloud cloud;
    FakeCloud::Account account;
    ApiTestUser user;
    HubRecorder hub{HubRecorder::kRegisterWithHub};
};

// One row of the big table: what the cloud answers, which call to make, and what must come out on
// both sides.
struct Case {
    const char *name;
    std::string method;
    // Under /api/v1/ (v2 when it starts with "v2:"), decoded.
    std::string path;
    // Scripted for this row alone, under the row's method and path, just before the call is made.
    FakeCloud::Answer answer;
    // Runs inside the test loop, long after the table was built, so it must own or capture by
    // value whatever it needs.
    std::function<Outs()> call;
    // Compared as a whole map, so an output that is missing or extra fails the row just like a
    // wrong value.
    Outs expected;
    // The decoded form fields the request must carry, no more and no fewer. It is not compared for
    // "v2:" rows, which leave it empty.
    Form form;
};

// Turns the short path of a case into the full one: "tags/t1" becomes "/api/v1/tags/t1", and
// "v2:article" loses its three-character mark and becomes "/api/v2/article".
std::string api_path(const std::string &path)
{
    if (path.rfind("v2:", 0) == 0)
        return "/api/v2/" + path.substr(3);
    return "/api/v1/" + path;
}

// A new sheet with plain text. The caller packs the content itself, so "Hello" must not appear in
// the request as it stands.
const TkqDict kSheet{{QStringLiteral("local_id"), QStringLiteral("s1")},
                     {QStringLiteral("content"), QStringLiteral("Hello")},
                     {QStringLiteral("directory_local_id"), QStringLiteral("0")}};

// Fills the outputs with values no case expects: lists with one empty record, true, and -1. The
// row without data expects "[]", "0" and "0", which proves that the outputs are reset on failure
// as well.
Outs tags_call()
{
    TkqDictArray tags{std::make_shared<TkqDict>()}, deleted{std::make_shared<TkqDict>()};
    bool has = true;
    int64_t usn = -1;
    const bool ok = api_caller().get_tags(tags, deleted, has, usn);
    return {{"ok", flag(ok)},
            {"tags", array_text(tags)},
            {"deleted", array_text(deleted)},
            {"has_order_usn", flag(has)},
            {"order_usn", std::to_string(usn)}};
}

using MethodCall = bool (TkqAPICaller::*)(const TkqDict &, int &, std::optional<TkqDict> &);

// Wraps the methods that share the signature of MethodCall, so one helper serves tags, tag order
// and sheet tags. The method and dictionary are captured by value because the returned function
// runs after the arguments are gone.
std::function<Outs()> method_call(MethodCall method, TkqDict dict)
{
    return [method, dict] {
        // Neither this code nor the junk response below may survive the call; a failed call is
        // expected to leave "none" and its own code.
        int code = 12345;
        std::optional<TkqDict> response = TkqDict{{QStringLiteral("junk"), QStringLiteral("1")}};
        // The inner parentheses are required, because a function call binds tighter than the
        // member pointer operator.
        const bool ok = (api_caller().*method)(dict, code, response);
        return Outs{{"ok", flag(ok)}, {"code", std::to_string(code)}, {"response", response_text(response)}};
    };
}

// Covers creating and updating a sheet, which take the same arguments. Only the meaning of the
// first flag differs: a conflict for an update, an unknown folder for a new sheet. The key in the
// result is chosen to match.
Outs sheet_call(bool update, const TkqDict &sheet = kSheet)
{
    // This entry shows that the answer is merged in and does not replace the dictionary: after a
    // success "kept" stands beside local_id and content_usn, and after a refusal without a record
    // it stands alone.
    TkqDict sync{{QStringLiteral("kept"), QStringLiteral("1")}};
    // Both start as true, so a false in the result was really written by the call.
    bool a = true, b = true;
    const bool ok = update ? api_caller().update_sheet(sheet, sync, a, b) : api_caller().new_sheet(sheet, sync, a, b);
    return {{"ok", flag(ok)},
            {"sync", dict_text(sync)},
            {update ? "conflict" : "folder_not_exists", flag(a)},
            {"too_big", flag(b)}};
}

// Sends the given number of small records. The junk error, the empty record in done and the odd
// code must all be gone afterwards, also when the server answers 413.
Outs batch_call(int count)
{
    TkqStringArray errors{QStringLiteral("junk")};
    TkqDictArray done{std::make_shared<TkqDict>()};
    int code = 12345;
    const bool ok = api_caller().batch_update_sheets(records(count), errors, done, code);
    return {{"ok", flag(ok)},
            {"errors", text(errors.join(u'|'))},
            {"done", array_text(done)},
            {"code", std::to_string(code)}};
}

// Runs a call whose output is a list of folders. The list starts with one empty record, so a call
// that fails without clearing it prints "[{};]" and not the expected "[]".
Outs groups_call(const std::function<bool(TkqDictArray &)> &call)
{
    TkqDictArray groups{std::make_shared<TkqDict>()};
    const bool ok = call(groups);
    return {{"ok", flag(ok)}, {"groups", array_text(groups)}};
}

// Folder records whose usn values test the search for the highest one: 3, no number, none at all,
// 12 and 7. The answer must be 12, which is neither first nor last. Compared as text, "x" or "7"
// would win over "12", so the comparison has to be by number.
TkqDictArray batch_groups_records()
{
    TkqDictArray update;
    for (const char *usn : {"3", "x", "", "12", "7"}) {
        auto record = std::make_shared<TkqDict>(TkqDict{{QStringLiteral("local_id"), QStringLiteral("g")}});
        // The empty string stands for a record that has no usn key at all, not one with an empty
        // value.
        if (*usn)
            record->insert(QStringLiteral("usn"), QString::fromLatin1(usn));
        update.append(record);
    }
    return update;
}

// need_sync starts as true, so the success row and the row refused with 500 both prove that it is
// reset. The row refused with 400 expects it to be set.
Outs batch_groups_call()
{
    TkqDictArray groups{std::make_shared<TkqDict>()};
    bool need_sync = true;
    const bool ok = api_caller().batch_update_directory(batch_groups_records(), groups, need_sync);
    return {{"ok", flag(ok)}, {"groups", array_text(groups)}, {"need_sync", flag(need_sync)}};
}

// Both numbers start at -1, which no row expects. The time in the answer comes back divided by
// 1000 as a whole number: 240500 gives 240 and 60000.0 gives 60. A missing count still succeeds
// with 0, while a missing time fails the call.
Outs alive_call()
{
    int count = -1, interval = -1;
    const bool ok = api_caller().sync_alive(count, interval);
    return {{"ok", flag(ok)}, {"count", std::to_string(count)}, {"interval", std::to_string(interval)}};
}

// Starts the three texts as junk and the speed as -1, so a refused call must show that it cleared
// them to empty texts and 0.
Outs settings_call()
{
    QString footer = QStringLiteral("junk"), publishing = QStringLiteral("junk"), image_size = QStringLiteral("junk");
    int speed = -1;
    const bool ok = api_caller().get_settings(footer, publishing, image_size, speed);
    return {{"ok", flag(ok)},
            {"footer", text(footer)},
            {"publishing", text(publishing)},
            {"image_size", text(image_size)},
            {"speed", std::to_string(speed)}};
}

// Goes through the table row by row: script one answer, make one call, then compare the outputs
// and the single recorded request. All rows share one fixture, so a row must not depend on what an
// earlier one left behind.
TEST_F(LibraryApiTest, EachCallSendsItsRequestAndReadsItsAnswer)
{
    using A = FakeCloud;
    // For rows whose request must carry no form fields at all.
    const Form none;
    // An answer that refuses by its HTTP status with no body, unlike envelope(), which carries its
    // code and message. Both ways must be understood: a new sheet is too big with either kind of
    // 413. A tag call reports such a 409 as -409, while the sheet batch reports a 413 as 413.
    const auto http = [](int status) {
        A::Answer answer;
        answer.status = status;
        answer.body.clear();
        return answer;
    };
    // The extra pair of braces makes each value a list holding one object; with one pair less it
    // would be a plain object.
    const json two_tags = {{"tags", {{{"local_id", "t1"}, {"text", "a"}}}},
                           {"deleted_tags", {{{"local_id", "t0"}}}},
                           {"order_usn", 9}};
    const std::string tags_out = "[{\"local_id\":\"t1\",\"text\":\"a\"};]";
    // Has more keys than any one call sends. A new tag takes local_id and text; an update moves
    // local_id into the path and sends usn and text. The key "other" must not turn up in either
    // form.
    const TkqDict tag{{QStringLiteral("local_id"), QStringLiteral("t1")},
                      {QStringLiteral("text"), QStringLiteral("a")},
                      {QStringLiteral("usn"), QStringLiteral("4")},
                      {QStringLiteral("other"), QStringLiteral("x")}};
    const TkqDict bare_tag{{QStringLiteral("text"), QStringLiteral("a")}};
    const Outs no_target{{"ok", "0"}, {"code", "-100"}, {"response", "none"}};
    const std::string pub = "Account list";
    // The server holds the publishing list packed, so the caller has to unpack it; the expected
    // output is the plain text.
    const std::string packed_pub = pack_text(QString::fromStdString(pub)).toStdString();
    // A refused call must give these values even though its answer does contain settings.
    const Outs settings_fail{{"ok", "0"}, {"footer", ""}, {"publishing", ""}, {"image_size", ""}, {"speed", "0"}};
    // The footer is the only part that differs between the successful rows: an empty one reads as
    // a TAB, while a missing one and the special word both read as empty.
    const auto settings = [&](const char *out_footer) {
        return Outs{{"ok", "1"}, {"footer", out_footer}, {"publishing", pub}, {"image_size", "big"}, {"speed", "250"}};
    };
    // A null footer leaves the key out altogether. That keeps "no footer sent" apart from "footer
    // sent empty", which the caller must report differently.
    const auto settings_data = [&](const json &footer) {
        json data = {{"readingspeed", "250"}, {"image_size", "big"}, {"publishing", packed_pub}};
        if (!footer.is_null())
            data["footer"] = footer;
        return data;
    };
    const std::string sheet_out = "{\"content_usn\":\"5\",\"kept\":\"1\",\"local_id\":\"s1\"}";
    // After a conflict the server's record is merged into the dictionary, so the caller learns the
    // newer content_usn 9 although the update failed.
    const std::string server_rec = "{\"content_usn\":\"9\",\"kept\":\"1\",\"local_id\":\"s1\"}";
    const std::string folders = "[{\"local_id\":\"g1\"};]";
    // json::array forces a list; a bare brace list of name and value pairs would become an object.
    const json folder_data = json::array({{{"local_id", "g1"}}});
    const std::string device = account.clients[0].device_id.toStdString();
    // The request is the same whatever the server answers, so three rows share this form: all five
    // records as JSON text, plus the highest usn found in them.
    const Form batch_groups_form{{"data", text(dict_array_to_json_text(batch_groups_records()))}, {"usn", "12"}};

    // Rows for the same call differ mainly in the answer, to pin down which refusals mean
    // something. For a folder batch, 400 hands over the folders and asks for a pull, while 500
    // leaves the list empty and asks for nothing. For a sheet update, 400 counts as a conflict
    // only when a record comes with it. The message "success" is accepted in any of the spellings
    // used here.
    const std::vector<Case> cases = {
        {"tags",
         "GET",
         "tags",
         A::envelope(200, "success", two_tags),
         tags_call,
         {{"ok", "1"},
          {"tags", tags_out},
          {"deleted", "[{\"local_id\":\"t0\"};]"},
          {"has_order_usn", "1"},
          {"order_usn", "9"}},
         none},
        {"tags with msg in another case, order usn as text",
         "GET",
         "tags",
         A::envelope(200, "SUCCESS", {{"order_usn", "17"}}),
         tags_call,
         {{"ok", "1"}, {"tags", "[]"}, {"deleted", "[]"}, {"has_order_usn", "1"}, {"order_usn", "17"}},
         none},
        {"tags with an order usn that is no number",
         "GET",
         "tags",
         A::envelope(200, "success", {{"order_usn", "x"}}),
         tags_call,
         {{"ok", "1"}, {"tags", "[]"}, {"deleted", "[]"}, {"has_order_usn", "1"}, {"order_usn", "0"}},
         none},
        {"tags without an order usn",
         "GET",
         "tags",
         A::envelope(200, "success", {{"order_usn", nullptr}}),
         tags_call,
         {{"ok", "1"}, {"tags", "[]"}, {"deleted", "[]"}, {"has_order_usn", "0"}, {"order_usn", "0"}},
         none},
        {"tags without data",
         "GET",
         "tags",
         A::envelope(200),
         tags_call,
         {{"ok", "0"}, {"tags", "[]"}, {"deleted", "[]"}, {"has_order_usn", "0"}, {"order_usn", "0"}},
         none},
        {"new tag sends only what it has",
         "POST",
         "tags",
         A::envelope(200, "Success", {{"usn", 3}}),
         method_call(&TkqAPICaller::new_tag, tag),
         {{"ok", "1"}, {"code", "200"}, {"response", "{\"usn\":\"3\"}"}},
         {{"local_id", "t1"}, {"text", "a"}}},
        {"tag order defaults",
         "PUT",
         "tags/order",
         A::envelope(200, "success", json::object()),
         method_call(&TkqAPICaller::update_tag_order, {}),
         {{"ok", "1"}, {"code", "200"}, {"response", "{}"}},
         {{"order_usn", "0"}, {"tag_local_ids", "[]"}}},
        {"tag changed",
         "PATCH",
         "tags/t1",
         A::envelope(200, "success", json::object()),
         method_call(&TkqAPICaller::update_tag, tag),
         {{"ok", "1"}, {"code", "200"}, {"response", "{}"}},
         {{"usn", "4"}, {"text", "a"}}},
        {"tag change refused with an empty error body",
         "PATCH",
         "tags/t1",
         http(409),
         method_call(&TkqAPICaller::update_tag, tag),
         {{"ok", "0"}, {"code", "-409"}, {"response", "none"}},
         {{"usn", "4"}, {"text", "a"}}},
        {"tag deleted",
         "DELETE",
         "tags/t1",
         A::envelope(200, "success", json::object()),
         method_call(&TkqAPICaller::delete_tag, TkqDict{{QStringLiteral("local_id"), QStringLiteral("t1")}}),
         {{"ok", "1"}, {"code", "200"}, {"response", "{}"}},
         {{"usn", "0"}}},
        {"sheet tags",
         "PUT",
         "article/s1/tags",
         A::envelope(200, "success", json::object()),
         method_call(&TkqAPICaller::update_sheet_tags,
                     TkqDict{{QStringLiteral("local_id"), QStringLiteral("s1")},
                             {QStringLiteral("usn"), QStringLiteral("2")}}),
         {{"ok", "1"}, {"code", "200"}, {"response", "{}"}},
         {{"usn", "2"}, {"tag_local_ids", "[]"}}},
        {"new sheet",
         "POST",
         "v2:article",
         A::envelope(200, "success", {{"local_id", "s1"}, {"content_usn", 5}}),
         [] { return sheet_call(false); },
         {{"ok", "1"}, {"sync", sheet_out}, {"folder_not_exists", "0"}, {"too_big", "0"}},
         {}},
        {"new sheet too big (envelope)",
         "POST",
         "v2:article",
         A::envelope(413, "big"),
         [] { return sheet_call(false); },
         {{"ok", "0"}, {"sync", "{\"kept\":\"1\"}"}, {"folder_not_exists", "0"}, {"too_big", "1"}},
         {}},
        {"new sheet too big (HTTP)",
         "POST",
         "v2:article",
         http(413),
         [] { return sheet_call(false); },
         {{"ok", "0"}, {"sync", "{\"kept\":\"1\"}"}, {"folder_not_exists", "0"}, {"too_big", "1"}},
         {}},
        {"new sheet in a folder the server lacks",
         "POST",
         "v2:article",
         http(400),
         [] { return sheet_call(false); },
         {{"ok", "0"}, {"sync", "{\"kept\":\"1\"}"}, {"folder_not_exists", "1"}, {"too_big", "0"}},
         {}},
        {"sheet updated",
         "POST",
         "v2:article/update",
         A::envelope(200, "success", {{"local_id", "s1"}, {"content_usn", 5}}),
         [] { return sheet_call(true); },
         {{"ok", "1"}, {"sync", sheet_out}, {"conflict", "0"}, {"too_big", "0"}},
         {}},
        {"sheet update meets a newer text",
         "POST",
         "v2:article/update",
         A::envelope(400, "conflict", {{"local_id", "s1"}, {"content_usn", "9"}}),
         [] { return sheet_call(true); },
         {{"ok", "0"}, {"sync", server_rec}, {"conflict", "1"}, {"too_big", "0"}},
         {}},
        {"sheet update refused without a record",
         "POST",
         "v2:article/update",
         A::envelope(400, "conflict"),
         [] { return sheet_call(true); },
         {{"ok", "0"}, {"sync", "{\"kept\":\"1\"}"}, {"conflict", "0"}, {"too_big", "0"}},
         {}},
        {"sheet update too big",
         "POST",
         "v2:article/update",
         A::envelope(413, "big"),
         [] { return sheet_call(true); },
         {{"ok", "0"}, {"sync", "{\"kept\":\"1\"}"}, {"conflict", "0"}, {"too_big", "1"}},
         {}},
        {"sheets deleted",
         "POST",
         "article/delete",
         A::envelope(200),
         [] {
             // This call has no outputs besides its result. The ids must travel in one field,
             // joined by a comma: "a,b".
             return Outs{{"ok", flag(api_caller().delete_sheets({QStringLiteral("a"), QStringLiteral("b")}))}};
         },
         {{"ok", "1"}},
         {{"local_id", "a,b"}}},
        {"sheet batch",
         "POST",
         "article/batch",
         A::envelope(200, "success", {{"error_arr", {"s0", 7}}, {"success_arr", {{{"local_id", "s1"}}}}}),
         [] { return batch_call(2); },
         {{"ok", "1"}, {"errors", "s0|7"}, {"done", "[{\"local_id\":\"s1\"};]"}, {"code", "200"}},
         {{"data", text(dict_array_to_json_text(records(2)))}}},
        {"sheet batch too big for the server",
         "POST",
         "article/batch",
         http(413),
         [] { return batch_call(2); },
         {{"ok", "0"}, {"errors", ""}, {"done", "[]"}, {"code", "413"}},
         {{"data", text(dict_array_to_json_text(records(2)))}}},
        {"500 small records go",
         "POST",
         "article/batch",
         A::envelope(200, "success", json::object()),
         [] { return batch_call(500); },
         {{"ok", "1"}, {"errors", ""}, {"done", "[]"}, {"code", "200"}},
         {{"data", text(dict_array_to_json_text(records(500)))}}},
        {"new folder",
         "POST",
         "directory",
         A::envelope(200, "success", folder_data),
         [] {
             // Adapts a call with other arguments to the single list argument that groups_call
             // passes in.
             return groups_call([](TkqDictArray &g) {
                 return api_caller().new_directory({{QStringLiteral("local_id"), QStringLiteral("g1")},
                                                    {QStringLiteral("name"), QStringLiteral("N")}},
                                                   g);
             });
         },
         {{"ok", "1"}, {"groups", folders}},
         {{"local_id", "g1"}, {"name", "N"}}},
        {"folder batch carries the highest usn",
         "POST",
         "directory/batch",
         A::envelope(200, "success", folder_data),
         batch_groups_call,
         {{"ok", "1"}, {"groups", folders}, {"need_sync", "0"}},
         batch_groups_form},
        {"folder batch refused: pull first",
         "POST",
         "directory/batch",
         A::envelope(400, "stale", folder_data),
         batch_groups_call,
         {{"ok", "0"}, {"groups", folders}, {"need_sync", "1"}},
         batch_groups_form},
        {"folder batch refused otherwise",
         "POST",
         "directory/batch",
         A::envelope(500, "no", folder_data),
         batch_groups_call,
         {{"ok", "0"}, {"groups", "[]"}, {"need_sync", "0"}},
         batch_groups_form},
        {"folders deleted",
         "POST",
         "directory/delete",
         A::envelope(200, "success", folder_data),
         [] {
             // Both ids go into one local_id field as "g1,g2", and the folders in the answer fill
             // the list.
             return groups_call([](TkqDictArray &g) {
                 return api_caller().delete_groups({QStringLiteral("g1"), QStringLiteral("g2")}, g);
             });
         },
         {{"ok", "1"}, {"groups", folders}},
         {{"local_id", "g1,g2"}}},
        {"folders pulled",
         "GET",
         "alldata/directory/locked",
         A::envelope(200, "success", folder_data),
         [] { return groups_call([](TkqDictArray &g) { return api_caller().get_directory(g); }); },
         {{"ok", "1"}, {"groups", folders}},
         none},
        {"folders pulled without data",
         "GET",
         "alldata/directory/locked",
         A::envelope(200),
         [] { return groups_call([](TkqDictArray &g) { return api_caller().get_directory(g); }); },
         {{"ok", "0"}, {"groups", "[]"}},
         none},
        {"trash emptied",
         "GET",
         "rubbish/delete",
         A::envelope(200, "success", folder_data),
         [] { return groups_call([](TkqDictArray &g) { return api_caller().empty_trash(g); }); },
         {{"ok", "1"}, {"groups", folders}},
         none},
        {"presence",
         "GET",
         "sync/" + device,
         A::envelope(200, "success", {{"count", 2}, {"time", 240500}}),
         alive_call,
         {{"ok", "1"}, {"count", "2"}, {"interval", "240"}},
         none},
        {"presence without a count",
         "GET",
         "sync/" + device,
         A::envelope(200, "success", {{"time", 60000.0}}),
         alive_call,
         {{"ok", "1"}, {"count", "0"}, {"interval", "60"}},
         none},
        {"presence without a time",
         "GET",
         "sync/" + device,
         A::envelope(200, "success", {{"count", 2}}),
         alive_call,
         {{"ok", "0"}, {"count", "0"}, {"interval", "0"}},
         none},
        {"settings",
         "GET",
         "user/set",
         A::envelope(200, "success", settings_data("Bye")),
         settings_call,
         settings("Bye"),
         none},
        {"settings with an empty footer",
         "GET",
         "user/set",
         A::envelope(200, "success", settings_data("")),
         settings_call,
         settings("\t"),
         none},
        {"settings without a footer",
         "GET",
         "user/set",
         A::envelope(200, "success", settings_data(nullptr)),
         settings_call,
         settings(""),
         none},
        {"settings with the empty-footer word",
         "GET",
         "user/set",
         A::envelope(200, "success", settings_data("#NIVRA#EXPORTFOOTER#EMPTY")),
         settings_call,
         settings(""),
         none},
        {"settings with a speed that is no number",
         "GET",
         "user/set",
         A::envelope(200, "success", {{"readingspeed", "fast"}}),
         settings_call,
         {{"ok", "1"}, {"footer", ""}, {"publishing", ""}, {"image_size", ""}, {"speed", "0"}},
         none},
        {"settings refused",
         "GET",
         "user/set",
         A::envelope(401, "no", settings_data("Bye")),
         settings_call,
         settings_fail,
         none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous row's request, so that only_request() counts the one made by this
        // row.
        cloud.clear_requests();
        // Has to come before the call, which reads its answer at once.
        cloud.script_once(c.method, api_path(c.path), c.answer);
        // The request is made here, while the left side is evaluated; the checks below look at
        // what it left in the cloud's record.
        EXPECT_EQ(c.call(), c.expected);
        const FakeCloud::Request request = only_request();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, api_path(c.path));
        EXPECT_EQ(request.header("Authorization"), bearer());
        // Version 2 uploads carry the text packed together with its hash, which a fixed form
        // cannot express simply. SheetUploadsCarryThePackedTextAndItsHash checks those fields.
        if (c.path.rfind("v2:", 0) != 0) {
            EXPECT_EQ(request.form, c.form);
        }
    }
    // Lets queued messages arrive first, as counting earlier could miss one. None may report a
    // rejected token, even though the last row was answered with a 401 envelope.
    run_queued_calls();
    EXPECT_EQ(hub.count(MSG_TOKEN_REJECTED), 0);
}

// Calls that lack a device, an id or a token must fail before anything goes out. No request is
// cleared on the way, so the check at the end covers all of them.
TEST_F(LibraryApiTest, CallsWithoutTheirTargetSendNothing)
{
    int count = 0, interval = 0;
    // The device id is the last piece of the presence path, so without it there is no address to
    // ask.
    user.m_device.clear();
    EXPECT_FALSE(api_caller().sync_alive(count, interval));
    const TkqDict no_id{{QStringLiteral("text"), QStringLiteral("a")}};
    for (const MethodCall method :
         {&TkqAPICaller::update_tag, &TkqAPICaller::delete_tag, &TkqAPICaller::update_sheet_tags}) {
        // A null string means the key is left out. The two dot names matter because they have a
        // special meaning in a path: "tags/.." would point at the parent and not at a tag.
        for (const QString &id : {QString(), QStringLiteral(".."), QStringLiteral(".")}) {
            // Copies the base dictionary for each round, so an id from the round before is not
            // carried over.
            TkqDict dict = no_id;
            if (!id.isNull())
                dict.insert(QStringLiteral("local_id"), id);
            // Starts at 0, and the response below starts with a value, so both the -100 and the
            // empty response must come from the call.
            int code = 0;
            std::optional<TkqDict> response = TkqDict();
            EXPECT_FALSE((api_caller().*method)(dict, code, response));
            EXPECT_EQ(code, -100);
            EXPECT_FALSE(response);
        }
    }
    // Signed out: the batch is not sent and its code stays 0.
    user.m_token.clear();
    TkqStringArray errors;
    TkqDictArray done;
    // Starts at 5 to show that the call itself sets the 0.
    int code = 5;
    EXPECT_FALSE(api_caller().batch_update_sheets(records(1), errors, done, code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(cloud.requests().empty());
}

// Ids and device names become single pieces of a path, so a slash inside them must not split it.
// Only the requests matter here; the results of the calls are ignored.
TEST_F(LibraryApiTest, PathPiecesAreEncoded)
{
    int code = 0;
    std::optional<TkqDict> response;
    // The space becomes a plus sign and the slash %2F, so "a b/c" stays one piece.
    api_caller().update_tag({{QStringLiteral("local_id"), QStringLiteral("a b/c")}}, code, response);
    user.m_device = QStringLiteral("d/1");
    const QString host = computer_name().isEmpty() ? QStringLiteral("My PC") : computer_name();
    int count = 0, interval = 0;
    api_caller().sync_alive(count, interval);
    const auto requests = cloud.requests();
    // Fatal, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    // Compares the raw path; the decoded one would show a slash and hide whether it had been
    // encoded.
    EXPECT_EQ(requests[0].raw_path, "/api/v1/tags/a+b%2Fc");
    EXPECT_EQ(requests[1].raw_path, "/api/v1/sync/d%2F1");
    EXPECT_EQ(requests[1].query, "name=" + form_encode(host).toStdString());
}

// The list of known sheets travels as plain JSON while it is short and packed once it is longer.
// The counts 4 and 5 sit on both sides of that border.
TEST_F(LibraryApiTest, SheetListGoesPackedFromFiveRecords)
{
    for (const int count : {4, 5}) {
        SCOPED_TRACE(count);
        cloud.clear_requests();
        cloud.script_once(
            "POST",
            "/api/v1/alldata/article",
            FakeCloud::envelope(200, "success", {{"article", {{{"local_id", "s9"}}}}, {"delete", json::array()}}));
        // Both lists start with an empty record, so the answer must replace their contents and not
        // add to them.
        TkqDictArray sync{std::make_shared<TkqDict>()}, deleted{std::make_shared<TkqDict>()};
        EXPECT_TRUE(api_caller().get_sheets(records(count), sync, deleted));
        EXPECT_EQ(array_text(sync), "[{\"local_id\":\"s9\"};]");
        EXPECT_EQ(array_text(deleted), "[]");
        const Form form = only_request().form;
        const std::string list = text(dict_array_to_json_text(records(count)));
        if (count == 4) {
            // The extra parentheses keep the macro from taking the commas inside the braces as
            // separate arguments.
            EXPECT_EQ(form, (Form{{"data", list}}));
        } else {
            // Exactly one field, so the plain list is not sent along with the packed one. Both
            // checks are fatal because at() below throws for a missing key.
            ASSERT_EQ(form.size(), 1u);
            ASSERT_EQ(form.count("zip_data"), 1u);
            // Unpacks before comparing, so the test depends on the content and not on the exact
            // packed bytes.
            EXPECT_EQ(text(unpack_text(QString::fromStdString(form.at("zip_data")))), list);
        }
    }
}

// Takes an upload apart the way a receiver would. The plain text must be absent, the hash must
// match, and undoing both packing steps must give the text back.
TEST_F(LibraryApiTest, SheetUploadsCarryThePackedTextAndItsHash)
{
    cloud.script("POST", "/api/v2/article", FakeCloud::envelope(200, "success", json::object()));
    sheet_call(false);
    const Form form = only_request().form;
    EXPECT_EQ(form.count("content"), 0u);
    EXPECT_EQ(form.at("local_id"), "s1");
    EXPECT_EQ(form.at("directory_local_id"), "0");
    const QString zip = QString::fromStdString(form.at("zip_content"));
    // The hash is taken over the packed string as it is sent, not over the plain text, so a
    // receiver can check it before unpacking.
    EXPECT_EQ(form.at("zip_md5"), text(md5_hex(zip)));
    // Undone in reverse order: the outer layer depends on the user id, the inner one is the plain
    // text packing.
    EXPECT_EQ(unpack_text(unpack_content(zip, user.m_user_id)), QStringLiteral("Hello"));
}

// A caller whose packing yields an empty result, to reach the path where a text cannot be packed.
class NoPackCaller : public TkqAPICaller
{
public:
    QString pack_content(const QString &) const override { return {}; }
};

// When packing fails, both kinds of upload must stop before the request. Neither flag may be set,
// since the server refused nothing, and the caller's dictionary stays empty.
TEST_F(LibraryApiTest, TextThatCannotBePackedIsNotSent)
{
    NoPackCaller caller;
    TkqDict sync;
    bool a = true, b = true;
    EXPECT_FALSE(caller.new_sheet(kSheet, sync, a, b));
    EXPECT_FALSE(a || b);
    // The flags are false again from the first call, so this checks that the second one does not
    // raise them.
    EXPECT_FALSE(caller.update_sheet(kSheet, sync, a, b));
    EXPECT_FALSE(a || b);
    EXPECT_TRUE(sync.isEmpty());
    EXPECT_TRUE(cloud.requests().empty());
}

// The caller refuses a batch by itself if it has too many records or too large a body. It reports
// 413, the same code it gives when the server finds a batch too big, so its users need to handle
// one case only.
TEST_F(LibraryApiTest, BatchOverTheLimitsIsNotSent)
{
    TkqStringArray errors;
    TkqDictArray done;
    int code = 0;
    // One above the limit; the table's row with 500 records shows that the limit itself still goes
    // out.
    EXPECT_FALSE(api_caller().batch_update_sheets(records(501), errors, done, code));
    EXPECT_EQ(code, 413);
    // One record whose form body passes 1 MiB.
    EXPECT_FALSE(api_caller().batch_update_sheets(records(1, QString(1048576, u'a')), errors, done, code));
    EXPECT_EQ(code, 413);
    EXPECT_TRUE(cloud.requests().empty());
}

// The bytes one record takes in the request body. It is measured after form encoding, where
// quotes, braces and commas grow to three bytes each.
qsizetype record_cost(const TkqDictArray &sheets, int i)
{
    return form_encode(dict_to_json_text(*sheets[i])).size();
}

// Checks the helper that cuts a list into a batch that may be sent. It stops at whichever comes
// first: the count asked for, 500 records, or a body of 1 MiB.
TEST_F(LibraryApiTest, BatcherStopsAtItsLimits)
{
    EXPECT_EQ(TkqAPICaller::metadata_batch_from_sheets(records(3), 1).sheets.size(), 1);
    // The caller asks for up to 1000, but 500 is the hard limit. With 80 characters of padding the
    // body stays far below 1 MiB, so the count is what stops it.
    EXPECT_EQ(TkqAPICaller::metadata_batch_from_sheets(records(600, QString(80, u'x')), 1000).sheets.size(), 500);
    EXPECT_EQ(TkqAPICaller::metadata_batch_from_sheets({}, 10).json_text, QStringLiteral("[]"));

    // Each record is over the size limit by itself. The batch still takes the first one, so it is
    // never empty while there are records to send.
    TkqDictArray big = records(3, QString(2 * 1024 * 1024, u'x'));
    EXPECT_EQ(TkqAPICaller::metadata_batch_from_sheets(big, 500).sheets.size(), 1);

    // The second record fits exactly, the third would pass 1 MiB by a byte.
    TkqDictArray sheets = records(3, QString(10, u'x'));
    const qsizetype first = record_cost(sheets, 0);
    // What is left for the second record. The 11 bytes are "data=" (5) and the encoded square
    // brackets (3 each); the 3 are the encoded comma between the two records.
    const qsizetype room = 1048576 - 11 - first - 3;
    // Each padding letter costs one byte, and the 10 already there are part of the measured cost.
    // Replacing them with room - cost + 10 letters therefore brings the record to exactly the room
    // left.
    sheets[1]->insert(QStringLiteral("pad"), QString(room - record_cost(sheets, 1) + 10, u'y'));
    // Proves the sum before the limit is tested; if the encoding changed, this fails here and not
    // in a puzzling way below.
    ASSERT_EQ(11 + first + 3 + record_cost(sheets, 1), 1048576);
    // Makes the third record as small as it can be. With the body already full, even that must be
    // left out.
    sheets[2]->insert(QStringLiteral("pad"), QString());
    const TkqSheetBatch batch = TkqAPICaller::metadata_batch_from_sheets(sheets, 500);
    EXPECT_EQ(batch.sheets.size(), 2);
    // What was measured is what goes: the same text as the whole array.
    EXPECT_EQ(batch.json_text, dict_array_to_json_text(batch.sheets));
    // The 5 is "data=", so the body reaches the limit exactly and is still accepted.
    EXPECT_EQ(form_encode(batch.json_text).size() + 5, 1048576);

    cloud.script("POST", "/api/v1/article/batch", FakeCloud::envelope(200, "success", json::object()));
    TkqStringArray errors;
    TkqDictArray done;
    int code = 0;
    // The overload that takes a finished batch. It must send the text that was measured as it is,
    // because building it anew could give another size.
    EXPECT_TRUE(api_caller().batch_update_sheets(batch, errors, done, code));
    EXPECT_EQ(only_request().form.at("data"), text(batch.json_text));
}

// A sheet's text may be taken over only if it is complete: the hash must match and the archive
// must open. Otherwise the caller's dictionary stays as it was, so a damaged download cannot
// replace a good text.
TEST_F(LibraryApiTest, SheetTextIsReadOnlyWhenItArrivesWhole)
{
    const QString guid = QStringLiteral("0a1b-C2");
    mark_v2(guid);
    // Version 2 has two layers: the packed text, wrapped once more with the user id.
    const QString zip = pack_content(pack_text(QStringLiteral("Text v2")), user.m_user_id);
    const std::string md5 = text(md5_hex(zip));
    // The same hash in capital letters is refused, so the comparison is exact and does not ignore
    // case.
    QString upper = md5_hex(zip).toUpper();
    // Wrapped with another user's id. Its hash is correct for the bytes, so only the unpacking
    // step can reject it.
    const QString broken = pack_content(pack_text(QStringLiteral("Text v2")), QStringLiteral("someone else"));
    // Object names join the user id and the sheet id with a hyphen, here "user-1-0a1b-C2.json".
    const std::string object = text(user.m_user_id + u'-' + guid) + ".json";
    struct Read {
        const char *name;
        json document;
        bool ok;
        std::string content;
    };
    // A stored document may come with or without code and msg. Without them it is accepted for its
    // data; with a code of 500 it is refused although it holds a readable text.
    const Read reads[] = {
        {"whole", {{"data", {{"zip_content", text(zip)}, {"zip_md5", md5}, {"usn", 3}}}}, true, "Text v2"},
        {"with code and success",
         {{"code", 200}, {"msg", "success"}, {"data", {{"zip_content", text(zip)}, {"zip_md5", md5}}}},
         true,
         "Text v2"},
        {"hash in upper case", {{"data", {{"zip_content", text(zip)}, {"zip_md5", text(upper)}}}}, false, ""},
        {"hash missing", {{"data", {{"zip_content", text(zip)}}}}, false, ""},
        {"hash right, archive does not open",
         {{"data", {{"zip_content", text(broken)}, {"zip_md5", text(md5_hex(broken))}}}},
         false,
         ""},
        {"plain text", {{"data", {{"plain_content", "Plain"}}}}, true, "Plain"},
        {"refused", {{"code", 500}, {"msg", "no"}, {"data", {{"plain_content", "Plain"}}}}, false, ""},
    };
    for (const Read &read : reads) {
        SCOPED_TRACE(read.name);
        cloud.clear_requests();
        // Each round puts its document under the same name, so the caller's request is the same
        // while the content changes.
        cloud.put_object(object, read.document.dump());
        TkqDict sync{{QStringLiteral("kept"), QStringLiteral("1")}};
        EXPECT_EQ(api_caller().get_sheet(guid, false, sync), read.ok);
        const FakeCloud::Request request = only_request();
        EXPECT_EQ(request.path, "/data_v2/" + object);
        // The object store is asked without the user's token, unlike the API.
        EXPECT_FALSE(request.has_header("Authorization"));
        if (read.ok) {
            EXPECT_EQ(text(sync.value(QStringLiteral("content"))), read.content);
            // The stored documents have no local_id, so the caller adds it from the id it was
            // asked for.
            EXPECT_EQ(sync.value(QStringLiteral("local_id")), guid);
            EXPECT_EQ(sync.value(QStringLiteral("kept")), QStringLiteral("1"));
        } else {
            EXPECT_EQ(dict_text(sync), "{\"kept\":\"1\"}");
        }
    }

    // Version 1: a packed text, or damage that must not stand in for it.
    const struct {
        const char *name;
        json data;
        bool ok;
        std::string content;
    } v1_reads[] = {
        {"packed", {{"zip_content", text(pack_text(QStringLiteral("Text v1")))}, {"usn", 4}}, true, "Text v1"},
        {"damaged", {{"zip_content", "not packed"}}, false, ""},
        {"plain", {{"plain_content", "P"}}, true, "P"},
    };
    // With true as the second argument the API is used, even though this sheet is marked as
    // version 2. The text here has only the inner packing and no hash, so damage shows when it
    // fails to unpack.
    for (const auto &read : v1_reads) {
        SCOPED_TRACE(read.name);
        cloud.clear_requests();
        cloud.script_once("GET", "/api/v1/article/" + text(guid), FakeCloud::envelope(200, "success", read.data));
        TkqDict sync;
        EXPECT_EQ(api_caller().get_sheet(guid, true, sync), read.ok);
        EXPECT_EQ(only_request().header("Authorization"), bearer());
        // After a failed read the key is missing and value() gives an empty text, which matches
        // the empty content of that row.
        EXPECT_EQ(text(sync.value(QStringLiteral("content"))), read.content);
        // Unlike a version 2 read, this one does not add the id.
        EXPECT_EQ(sync.contains(QStringLiteral("local_id")), false);
    }
}

// Both the sheet id and the user id become part of an object name. Characters that would change
// the path, or start a query or fragment, must stop the read before a request is made, and so must
// spaces, double dots and empty ids.
TEST_F(LibraryApiTest, ObjectStoreNamesAreCheckedBeforeAnyRequest)
{
    for (const char *guid : {"a/b", "a?b", "a#b", "..", "a..b", "a b", ""}) {
        SCOPED_TRACE(guid);
        // Gives the bad id the same row as a good one, so the id itself is what differs from a
        // read that works.
        mark_v2(QString::fromLatin1(guid));
        TkqDict sync;
        EXPECT_FALSE(api_caller().get_sheet(QString::fromLatin1(guid), false, sync));
    }
    // A valid sheet id, so in the loop below only the user id can be the cause of the refusal.
    mark_v2(QStringLiteral("good"));
    for (const char *user_id : {"../x", "u/1", "u?1", "u#1", ""}) {
        SCOPED_TRACE(user_id);
        user.m_user_id = QString::fromLatin1(user_id);
        TkqDict sync;
        EXPECT_FALSE(api_caller().get_sheet(QStringLiteral("good"), false, sync));
    }
    EXPECT_TRUE(cloud.requests().empty());
}

// Checks an upload of settings and the values read back from its answer. Nothing is scripted, so
// the fake cloud replies from what it has stored.
TEST_F(LibraryApiTest, SettingsGoUpWithThePublishingListPacked)
{
    QString footer, publishing, image_size;
    int speed = -1;
    EXPECT_TRUE(api_caller().update_settings(
        QString(), QStringLiteral("accounts"), QStringLiteral("medium"), 300, footer, publishing, image_size, speed));
    const Form form = only_request().form;
    // at() throws for a missing key, so this also shows that an unset footer is sent as an empty
    // field and not left out.
    EXPECT_EQ(form.at("footer"), "");
    EXPECT_EQ(form.at("readingspeed"), "300");
    EXPECT_EQ(form.at("image_size"), "medium");
    EXPECT_EQ(unpack_text(QString::fromStdString(form.at("publishing"))), QStringLiteral("accounts"));
    // The fake echoes what it holds: an empty footer reads back as a TAB.
    EXPECT_EQ(footer, QStringLiteral("\t"));
    EXPECT_EQ(publishing, QStringLiteral("accounts"));
    EXPECT_EQ(image_size, QStringLiteral("medium"));
    EXPECT_EQ(speed, 300);

    // Clears the first upload, so that only_request() finds the second one alone.
    cloud.clear_requests();
    api_caller().update_settings(QStringLiteral("F"), QString(), QString(), 0, footer, publishing, image_size, speed);
    // An empty list is sent as an empty text; it is not packed first.
    EXPECT_EQ(only_request().form.at("publishing"), "");
}

// Two clients of one account against the fake's own answers.
TEST_F(LibraryApiTest, TwoClientsShareOneLibrary)
{
    // The steps form one story and depend on their order: the usn values saved early are used
    // later as current or outdated ones, and the active client changes several times.
    const QString first = account.clients[0].token;
    const QString second = account.clients[1].token;
    // Switches token and device together, since the presence count depends on both clients being
    // seen. The user id stays, as both belong to one account.
    const auto as_client = [&](const QString &token, const QString &device) {
        user.m_token = token;
        user.m_device = device;
    };
    TkqDictArray groups;
    bool need_sync = false;
    ASSERT_TRUE(api_caller().new_directory({{QStringLiteral("local_id"), QStringLiteral("g1")},
                                            {QStringLiteral("name"), QStringLiteral("Work")},
                                            {QStringLiteral("usn"), QStringLiteral("0")}},
                                           groups));
    ASSERT_EQ(groups.size(), 1);
    // Kept for the folder batch further down, which must name the folder's current usn to be
    // accepted.
    const QString folder_usn = groups[0]->value(QStringLiteral("usn"));

    // A sheet in an unknown folder is refused, in a known one stored.
    TkqDict sync;
    bool flag_a = false, flag_b = false;
    TkqDict sheet = kSheet;
    sheet.insert(QStringLiteral("directory_local_id"), QStringLiteral("nowhere"));
    EXPECT_FALSE(api_caller().new_sheet(sheet, sync, flag_a, flag_b));
    EXPECT_TRUE(flag_a);
    sheet.insert(QStringLiteral("directory_local_id"), QStringLiteral("g1"));
    ASSERT_TRUE(api_caller().new_sheet(sheet, sync, flag_a, flag_b));
    // The version of the text both clients know at this point. The second client uses it to make
    // its change, and the first one then uses it again when it is outdated.
    const QString content_usn = sync.value(QStringLiteral("content_usn"));

    // The second client sees it and reads its text from the object store.
    as_client(second, account.clients[1].device_id);
    TkqDictArray changed, deleted;
    // An empty list says that this client knows no sheets yet, so the stored one is reported as
    // changed.
    ASSERT_TRUE(api_caller().get_sheets({}, changed, deleted));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0]->value(QStringLiteral("local_id")), QStringLiteral("s1"));
    mark_v2(QStringLiteral("s1"));
    TkqDict read;
    ASSERT_TRUE(api_caller().get_sheet(QStringLiteral("s1"), false, read));
    EXPECT_EQ(read.value(QStringLiteral("content")), QStringLiteral("Hello"));

    // It changes the text; the first client, still on the old content usn,
    // meets a conflict and gets the server's record.
    TkqDict change = kSheet;
    change.insert(QStringLiteral("content"), QStringLiteral("Second"));
    change.insert(QStringLiteral("content_usn"), content_usn);
    ASSERT_TRUE(api_caller().update_sheet(change, sync, flag_a, flag_b));
    as_client(first, account.clients[0].device_id);
    // A fresh dictionary, so the content_usn checked below can only come from the server's answer
    // to the conflict.
    TkqDict server;
    // Only the text changes; the record still carries the old content_usn, which is what causes
    // the conflict.
    change.insert(QStringLiteral("content"), QStringLiteral("First"));
    EXPECT_FALSE(api_caller().update_sheet(change, server, flag_a, flag_b));
    EXPECT_TRUE(flag_a);
    EXPECT_NE(server.value(QStringLiteral("content_usn")), content_usn);

    // Metadata batch, a stale folder batch, presence of both devices, tags.
    TkqStringArray errors;
    TkqDictArray done;
    int code = 0;
    // One known sheet and one the server does not have. The batch as a whole succeeds, the unknown
    // id is listed in errors, and the known sheet is still changed.
    TkqDictArray meta{std::make_shared<TkqDict>(TkqDict{{QStringLiteral("local_id"), QStringLiteral("s1")},
                                                        {QStringLiteral("fav"), QStringLiteral("1")}}),
                      std::make_shared<TkqDict>(TkqDict{{QStringLiteral("local_id"), QStringLiteral("zz")}})};
    ASSERT_TRUE(api_caller().batch_update_sheets(meta, errors, done, code));
    EXPECT_EQ(errors, TkqStringArray{QStringLiteral("zz")});
    EXPECT_EQ(cloud.library(account.user_id)["sheets"]["s1"]["fav"], "1");
    // Sends usn 0 for a folder that has moved on, so the batch is refused and asks for a pull
    // first. The same folder with its saved usn is then accepted.
    const TkqDictArray stale{std::make_shared<TkqDict>(
        TkqDict{{QStringLiteral("local_id"), QStringLiteral("g1")}, {QStringLiteral("usn"), QStringLiteral("0")}})};
    EXPECT_FALSE(api_caller().batch_update_directory(stale, groups, need_sync));
    EXPECT_TRUE(need_sync);
    const TkqDictArray fresh{std::make_shared<TkqDict>(TkqDict{{QStringLiteral("local_id"), QStringLiteral("g1")},
                                                               {QStringLiteral("usn"), folder_usn},
                                                               {QStringLiteral("is_locked"), QStringLiteral("1")}})};
    EXPECT_TRUE(api_caller().batch_update_directory(fresh, groups, need_sync));
    EXPECT_EQ(cloud.library(account.user_id)["folders"]["g1"]["is_locked"], "1");
    int count = 0, interval = 0;
    ASSERT_TRUE(api_caller().sync_alive(count, interval));
    as_client(second, account.clients[1].device_id);
    // The count is read after both clients have reported, so this second answer must be 2.
    ASSERT_TRUE(api_caller().sync_alive(count, interval));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(interval, 240);

    std::optional<TkqDict> response;
    ASSERT_TRUE(api_caller().new_tag({{QStringLiteral("local_id"), QStringLiteral("t1")},
                                      {QStringLiteral("text"), QStringLiteral("red")}},
                                     code,
                                     response));
    // No usn is given; the call then sends 0, as the table's row for a deleted tag shows.
    ASSERT_TRUE(api_caller().delete_tag({{QStringLiteral("local_id"), QStringLiteral("t1")}}, code, response));
    TkqDictArray tags, deleted_tags;
    bool has_order = false;
    int64_t order_usn = 0;
    ASSERT_TRUE(api_caller().get_tags(tags, deleted_tags, has_order, order_usn));
    EXPECT_TRUE(tags.isEmpty());
    // A deleted tag does not just vanish: it moves to the list of deleted ones, so other clients
    // can learn of it.
    ASSERT_EQ(deleted_tags.size(), 1);
    EXPECT_TRUE(has_order);

    // Deleted on one client, reported as deleted to the other.
    ASSERT_TRUE(api_caller().delete_sheets({QStringLiteral("s1")}));
    as_client(first, account.clients[0].device_id);
    // Starts from an empty list and adds the one sheet this client still knows. The server
    // compares that with its library and reports the sheet as deleted.
    ASSERT_TRUE(api_caller().get_sheets(records(0) << std::make_shared<TkqDict>(
                                            TkqDict{{QStringLiteral("local_id"), QStringLiteral("s1")}}),
                                        changed,
                                        deleted));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0]->value(QStringLiteral("local_id")), QStringLiteral("s1"));
}

} // namespace library_api_test
