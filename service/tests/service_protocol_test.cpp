/*
 * Checks the JSON-RPC side of the service as a body travels through it: text is parsed with a
 * nesting limit, its envelope is checked, a method is chosen, tool arguments are validated against
 * a grant, and the answer is written as ASCII JSON. The tests build a grant as plain JSON and send
 * raw text through a helper that stands in for the HTTP layer, with a lambda in place of the real
 * tools. Most cases sit in tables whose rows pair an input with its exact expected text, so member
 * order and escaping count as part of the result. The tests share no state apart from the golden
 * files on disk.
 */
#include "service/service_protocol.h"

#include "library/service_error.h"
#include "service/tests/service_error_text.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

namespace service_protocol_test {

// Builds a grant over all folders with subfolders included. Both folder permissions default to
// false, so a plain "read_write" grant can write documents but can neither create nor move
// folders.
TkqJson grant_of(const char *access, bool create_folders = false, bool move_folders = false)
{
    return TkqJson{{"id", "g1"},
                   {"schema", 4},
                   {"name", "Writer"},
                   {"access", access},
                   {"scope_kind", "all"},
                   {"include_subfolders", true},
                   {"allow_create_folders", create_folders},
                   {"allow_move_folders", move_folders}};
}

// For text expected to be a valid object. The check does not stop the test, so on a refused body
// the failure is recorded and the caller still goes on with whatever was left in the object.
TkqJson parsed(const std::string &text)
{
    TkqJson object;
    EXPECT_EQ(parse_service_body(text, object), TkqServiceBody::object) << text;
    return object;
}

// Runs one "/mcp" body; tools answer with their name and arguments.
TkqJson dispatch(const std::string &text, const TkqJson &grant, int *status = nullptr)
{
    TkqJson body;
    // Broken text and valid JSON that is not an object are treated alike: both reach the
    // dispatcher as a null body, which it answers with -32700. That is why a batch array gets
    // "Parse error" although it is well-formed.
    const bool has_body = parse_service_body(text, body) == TkqServiceBody::object;
    int answered = 0;
    const std::optional<TkqJson> answer = dispatch_json_rpc(
        has_body ? &body : nullptr,
        grant,
        QStringLiteral("0.1.0.1"),
        answered,
        [](const QString &tool, const TkqJson &arguments) -> TkqJson {
            // Data with an image MIME type becomes an "image" content item. The size given here
            // does not reach the client, as the expected row shows.
            if (tool == QLatin1String("get_attachment"))
                return TkqJson{{"data", "iVBO"}, {"mime_type", "image/png"}, {"size", 4}};
            // Thrown rather than returned, so the dispatcher has to turn the exception into a
            // result itself. The 429 does not become the HTTP status: the expected row still
            // answers 200.
            if (tool == QLatin1String("get_document"))
                throw EkqServiceError(QStringLiteral("rate_limited"), 429, TkqJson{{"retry_after", 7}});
            return TkqJson{{"tool", tool.toStdString()}, {"arguments", arguments}};
        });
    if (status)
        *status = answered;
    // An empty optional means that nothing is to be sent. The marker is a JSON string while real
    // answers are objects, so the two cannot be confused.
    return answer ? *answer : TkqJson("<none>");
}

// A missing id makes the message a notification, which gets 202 and no answer even for an unknown
// method, while an explicit null id is an invalid request. Messages with an id get 200 whether
// they succeed or fail, and the error repeats that id, even the unusable id true. The last row
// shows the grant being checked before the tool runs: the lambda would have echoed
// create_document, yet the client receives "forbidden".
TEST(ServiceProtocol, EnvelopeTable)
{
    const TkqJson grant = grant_of("read");
    struct Case {
        const char *body;
        const char *answer; // compact JSON; "<none>" for no answer
        int status;
    } cases[] = {
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
         200},
        {"", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})", 200},
        {"{", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})", 200},
        {R"({"jsonrpc":"2.0","method":"tools/list"})", "<none>", 202},
        {R"({"jsonrpc":"2.0","method":"no/such"})", "<none>", 202},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})",
         200},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":true,"error":{"code":-32600,"message":"Invalid request"}})",
         200},
        {R"({"jsonrpc":"1.0","id":3,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid request"}})",
         200},
        {R"({"jsonrpc":"2.0","id":3,"method":""})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid request"}})",
         200},
        {R"({"jsonrpc":"2.0","id":"a","method":"ping"})", R"({"jsonrpc":"2.0","id":"a","result":{}})", 200},
        {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{}})", R"({"jsonrpc":"2.0","id":7,"result":{}})", 200},
        {R"({"jsonrpc":"2.0","id":7,"method":"ping","params":[]})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params"}})",
         200},
        {R"({"jsonrpc":"2.0","id":7,"method":"Ping"})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found"}})",
         200},
        {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params"}})",
         200},
        {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":""}})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params"}})",
         200},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_folders","arguments":[]}})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params"}})",
         200},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_folders"}})",
         R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"tool\":\"list_folders\",\"arguments\":{}}"}],"isError":false}})",
         200},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_attachment","arguments":{"document_id":"d","attachment_id":"a"}}})",
         R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"image","data":"iVBO","mimeType":"image\/png"}],"isError":false}})",
         200},
        // A service error is a tool result; its retry_after stays in the text.
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_document","arguments":{"document_id":"d"}}})",
         R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"error\":\"rate_limited\",\"retry_after\":7}"}],"isError":true}})",
         200},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"create_document","arguments":{"markdown":"x","request_id":"r"}}})",
         R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"error\":\"forbidden\"}"}],"isError":true}})",
         200},
    };
    for (const Case &c : cases) {
        int status = 0;
        const TkqJson answer = dispatch(c.body, grant, &status);
        // The marker is compared before serialising, because as a JSON string its text would carry
        // quotes and never match the table.
        EXPECT_EQ(answer == TkqJson("<none>") ? std::string("<none>") : service_json_text(answer), c.answer) << c.body;
        EXPECT_EQ(status, c.status) << c.body;
    }
}

// A version from the known set is echoed. Others, whether a well-formed date such as 2024-11-05 or
// plain nonsense, get 2025-11-25 instead of an error, which leaves it to the client to decide
// whether to go on.
TEST(ServiceProtocol, InitializeAnswersAKnownVersionAndNamesTheConnection)
{
    struct Case {
        const char *asked;
        const char *answered;
    } cases[] = {{"2025-06-18", "2025-06-18"},
                 {"2025-03-26", "2025-03-26"},
                 {"2025-11-25", "2025-11-25"},
                 {"2024-11-05", "2025-11-25"},
                 {"banana", "2025-11-25"}};
    for (const Case &c : cases) {
        const TkqJson answer =
            dispatch(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")") +
                         c.asked + "\"}}",
                     grant_of("read"));
        const TkqJson &result = answer["result"];
        EXPECT_EQ(result["protocolVersion"], c.answered) << c.asked;
        // The version is the string that dispatch() passes in, and the title ends with the grant's
        // name, so a client holding several connections can tell them apart.
        EXPECT_EQ(service_json_text(result["serverInfo"]),
                  R"({"name":"Nivra","version":"0.1.0.1","title":"Nivra: Writer"})");
        EXPECT_EQ(service_json_text(result["capabilities"]), R"({"tools":{"listChanged":false}})");
        EXPECT_EQ(QString::fromStdString(result["instructions"].get<std::string>()), service_instructions());
    }
    // Only the two ends of the text are pinned here, so wording in the middle can change without
    // touching this test, while a truncated text would fail.
    EXPECT_TRUE(service_instructions().startsWith(QStringLiteral("Markdown uses nivra-markdown-v1")));
    EXPECT_TRUE(service_instructions().endsWith(QStringLiteral("visual layout.")));
}

// The counts add up from the grant: 12 tools for reading, 8 more for writing, and one for each
// folder permission, giving 20, 21 and 22. Adding a tool means updating these numbers and the
// golden files together.
TEST(ServiceProtocol, ToolsOfferedByGrant)
{
    const auto names = [](const TkqJson &grant) {
        QStringList list;
        for (const TkqJson &tool : tool_list(grant))
            list.append(QString::fromStdString(tool["name"].get<std::string>()));
        return list;
    };
    // Both folder permissions are set here on purpose: without write access they add nothing to
    // the list.
    const QStringList read = names(grant_of("read", true, true));
    EXPECT_EQ(read.size(), 12);
    EXPECT_EQ(read.first(), QStringLiteral("list_folders"));
    EXPECT_EQ(read.last(), QStringLiteral("get_document_history"));
    const QStringList write = names(grant_of("read_write"));
    EXPECT_EQ(write.size(), 20);
    EXPECT_FALSE(write.contains(QStringLiteral("create_folder")));
    EXPECT_FALSE(write.contains(QStringLiteral("move_folder")));
    EXPECT_EQ(names(grant_of("read_write", true, false)).size(), 21);
    const QStringList all = names(grant_of("read_write", true, true));
    EXPECT_EQ(all.size(), 22);
    // The read tools form the start of the longer list in the same order, so widening a grant
    // appends to the list and does not reshuffle it.
    EXPECT_EQ(all.mid(0, 12), read);
    EXPECT_EQ(all.last(), QStringLiteral("move_folder"));
    // Folder permissions mean nothing without subfolders.
    TkqJson flat = grant_of("read_write", true, true);
    // Starts from the full 22 tools and loses both folder tools, while the 20 that a plain writer
    // has remain.
    flat["include_subfolders"] = false;
    EXPECT_EQ(names(flat).size(), 20);
    // A grant without any members falls back to the read list, so a missing access value never
    // opens the write tools.
    EXPECT_TRUE(tool_list(TkqJson::object()).size() == 12);
}

// The whole list as clients see it, one file per kind of connection; the
// texts were checked by hand once.
TEST(ServiceProtocol, ToolListGoldens)
{
    struct Case {
        const char *file;
        TkqJson grant;
    } cases[] = {{"tools_read.json", grant_of("read")},
                 {"tools_read_write.json", grant_of("read_write")},
                 {"tools_folders.json", grant_of("read_write", true, true)}};
    for (const Case &c : cases) {
        QFile file(QStringLiteral(NIVRA_SERVICE_TEST_DIR "/golden/") + QLatin1String(c.file));
        // The comparison is byte for byte, so the indent of one space and the final newline must
        // stay as they are in the stored files.
        const std::string actual = tool_list(c.grant).dump(1) + "\n";
        // With this variable set, the test rewrites the golden files and compares nothing, so it
        // passes whatever the list contains. Look through the changed files before keeping them,
        // then run again without the variable.
        if (qEnvironmentVariableIsSet("NIVRA_WRITE_GOLDEN")) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(actual.data(), qint64(actual.size()));
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.file;
        EXPECT_EQ(actual, file.readAll().toStdString()) << c.file;
    }
}

// A limit must be an integer literal from 1 to 50; 5.0 and 1e1 are refused although their values
// are whole. A repeated member is refused even when both values agree, as with the cursor "c".
// Unknown tools and tools outside the grant both give "forbidden 403", so the answer does not
// reveal which names exist, and tool names are case-sensitive.
TEST(ServiceProtocol, ArgumentCheckTable)
{
    const TkqJson reader = grant_of("read");
    const TkqJson writer = grant_of("read_write");
    struct Case {
        const char *tool;
        const char *arguments; // "" for none
        bool write_grant;
        // Error code and status joined by a space; empty when validation must raise nothing.
        const char *error;
    } cases[] = {
        {"list_folders", "{}", false, ""},
        {"list_folders", "", false, "invalid_request 400"},
        {"list_folders", R"({"limit":50})", false, ""},
        {"list_folders", R"({"limit":1})", false, ""},
        {"list_folders", R"({"limit":0})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":51})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":-1})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":2.5})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":5.0})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":1e1})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":"5"})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":18446744073709551615})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":5,"extra":1})", false, "invalid_request 400"},
        {"list_folders", R"({"limit":5,"limit":6})", false, "invalid_request 400"},
        {"list_folders", R"({"cursor":"c","cursor":"c"})", false, "invalid_request 400"},
        {"list_folders", R"({"cursor":5})", false, "invalid_request 400"},
        {"list_folders", R"({"cursor":null})", false, "invalid_request 400"},
        {"search_documents", R"({"search_in":"title","title_match":"exact"})", false, ""},
        {"search_documents", R"({"search_in":"Title"})", false, "invalid_request 400"},
        {"search_documents", R"({"created_from":"2025-03-01","updated_before":1740787200000})", false, ""},
        {"search_documents", R"({"include_subfolders":"true"})", false, "invalid_request 400"},
        {"search_documents", R"({"include_subfolders":false,"tag_ids":["a"]})", false, ""},
        {"search_documents", R"({"tag_ids":"a"})", false, "invalid_request 400"},
        {"get_document_blocks", R"({"document_id":"d","start_block":2097152,"context":0})", false, ""},
        {"get_document_blocks", R"({"document_id":"d","context":6})", false, "invalid_request 400"},
        {"get_document", "{}", false, "invalid_request 400"},
        {"get_editor_context", R"({"document_id":"d"})", false, "invalid_request 400"},
        {"no_such_tool", "{}", true, "forbidden 403"},
        {"GET_DOCUMENT", R"({"document_id":"d"})", false, "forbidden 403"},
        {"create_document", R"({"markdown":"x","request_id":"r"})", false, "forbidden 403"},
        {"create_document", R"({"markdown":"x","request_id":"r","images":[]})", true, ""},
        {"create_folder", R"({"parent_id":"","name":"n","request_id":"r"})", true, "forbidden 403"},
        {"edit_document_block",
         R"({"document_id":"d","block_id":"b","action":"Replace","expected_revision":"1","request_id":"r"})",
         true,
         "invalid_request 400"},
        {"edit_document_block",
         R"({"document_id":"d","block_id":"b","action":"delete","expected_revision":"1","request_id":"r"})",
         true,
         ""},
        {"edit_document",
         R"({"document_id":"d","edits":[],"expected_revision":"1","request_id":"r","images":[]})",
         true,
         "invalid_request 400"},
    };
    for (const Case &c : cases) {
        TkqJson arguments;
        // Empty text skips the parser and leads to a null pointer below, which is how a call with
        // no arguments at all is told apart from one with "{}".
        const bool given = *c.arguments && parse_service_body(c.arguments, arguments) == TkqServiceBody::object;
        // Stops at a mistyped row. Otherwise its arguments would be passed as missing, and a row
        // expecting "invalid_request 400" could pass for the wrong reason.
        ASSERT_TRUE(given || !*c.arguments) << c.arguments;
        EXPECT_EQ(error_of([&] {
                      validate_tool_arguments(QString::fromLatin1(c.tool),
                                              given ? &arguments : nullptr,
                                              c.write_grant ? writer : reader);
                  }),
                  QString::fromLatin1(c.error))
            << c.tool << " " << c.arguments;
    }
}

TEST(ServiceProtocol, RepeatedMembersAreMarkedWhereTheyOccur)
{
    // Only the object that repeats a name carries the mark.
    const TkqJson body = parsed(R"({"a":{"x":1,"x":2},"b":[{"y":1}],"c":{"x":1}})");
    EXPECT_EQ(body["a"]["x"], 2);
    // One member is the surviving x with the last value, 2; the other is the mark. It has to be in
    // the parsed object because validate_tool_arguments sees that object and not the original
    // text.
    EXPECT_EQ(body["a"].size(), 2u);
    EXPECT_EQ(body["c"].size(), 1u);
    // Just a, b and c: a repeat inside a nested object does not mark its parent.
    EXPECT_EQ(body.size(), 3u);
    // A repeated name keeps its first place and its last value.
    EXPECT_EQ(service_json_text(parsed(R"({"b":1,"a":{"z":[1,{"b":2}]},"b":3})")),
              R"({"b":3,"a":{"z":[1,{"b":2}]},"\u0001duplicate_member":true})");
}

TEST(ServiceProtocol, BodyReaderTable)
{
    // Gives depth opening brackets followed by as many closing ones, so nested(2) is "[[]]".
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string values =
        R"({"i":-7,"u":18446744073709551615,"f":1.5e3,"n":null,"t":true,"s":"caf\u00e9","e":{},"a":[]})";
    // The outer object counts as a level: with 63 arrays inside it the depth is 64 and passes,
    // with 64 arrays it is 65 and is refused. Ten unclosed brackets are within the limit, so they
    // are reported as broken text and not as too deep.
    const struct {
        std::string text;
        TkqServiceBody verdict;
    } cases[] = {
        {values, TkqServiceBody::object},
        {"[]", TkqServiceBody::not_object},
        {"5", TkqServiceBody::not_object},
        {"\"x\"", TkqServiceBody::not_object},
        {"{\"a\":1} x", TkqServiceBody::not_object},
        {"{\"a\":1,}", TkqServiceBody::not_object},
        {"", TkqServiceBody::not_object},
        // 64 containers deep in all, and one more.
        {R"({"a":)" + nested(63) + "}", TkqServiceBody::object},
        {R"({"a":)" + nested(64) + "}", TkqServiceBody::too_deep},
        {R"({"a":{"b":)" + nested(63) + "}}", TkqServiceBody::too_deep},
        {nested(65), TkqServiceBody::too_deep},
        // Refused at the depth, before the parser would find the text broken.
        {std::string(100000, '['), TkqServiceBody::too_deep},
        {std::string(10, '['), TkqServiceBody::not_object},
    };
    for (const auto &c : cases) {
        // Starts as an empty object and not as null, so that a refused body which still wrote to
        // the output would show up below.
        TkqJson object = TkqJson::object();
        EXPECT_EQ(parse_service_body(c.text, object), c.verdict) << c.text.substr(0, 80);
        // The library's own parser serves as the reference. This holds only for texts without
        // repeated names, since the reader would add its mark to those.
        if (c.verdict == TkqServiceBody::object)
            EXPECT_EQ(object, TkqJson::parse(c.text)) << c.text.substr(0, 80);
        else
            EXPECT_EQ(object, TkqJson::object()) << "left as it was: " << c.text.substr(0, 80);
    }
}

TEST(ServiceProtocol, AnswersArePureAscii)
{
    // The bytes are UTF-8 for é, the emoji U+1F600 and a control character. A code point above
    // U+FFFF needs two escapes, so U+1F600 is written as the surrogate pair D83D DE00. The hex
    // digits are upper case, which matters to this exact comparison.
    const TkqJson value{{"text", "caf\xc3\xa9 \xf0\x9f\x98\x80 \x01"}};
    EXPECT_EQ(service_json_text(value), R"({"text":"caf\u00E9 \uD83D\uDE00 \u0001"})");
}

} // namespace service_protocol_test
