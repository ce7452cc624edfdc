/*
 * Answers JSON-RPC 2.0 requests in the style of the Model Context Protocol, offering the tools of
 * a static table as far as a grant allows. parse_service_body builds the body under a depth bound
 * and marks objects that repeat a member name. dispatch_json_rpc then checks the envelope and
 * answers the method; a tool call passes validate_tool_arguments before the caller's perform
 * function runs. The published tool list and that check share offered() and property_schema(), so
 * a change to either affects both what clients see and what is accepted.
 */
#include "service/service_protocol.h"

#include "core/json_utils.h"
#include "library/service_error.h"
#include "service/service_tool_table.h"

#include <QtCore/QStringList>

#include <cstring>
#include <unordered_map>
#include <vector>

namespace service_protocol {

using service_tool_table::Tool;

// The name a repeated member leaves behind: a control character no client
// puts in a property name of ours.
const std::string k_duplicate_mark = std::string("\x01", 1) + "duplicate_member";

EkqServiceError protocol_error(const char *code, int status)
{
    return EkqServiceError(QString::fromLatin1(code), status);
}

// The name must match exactly. The result points into the static table and is null for an unknown
// tool.
const Tool *find_tool(const QString &name)
{
    for (const Tool &tool : service_tool_table::k_tools)
        if (name == QLatin1String(tool.name))
            return &tool;
    return nullptr;
}

// Decides both what tool_list shows and what validate_tool_arguments lets through, so a tool
// hidden from a grant cannot be called with it either. The two folder permissions are asked in
// addition to the write check, not in its place.
bool offered(const Tool &tool, const TkqJson &grant)
{
    if (tool.write && !is_read_write(grant))
        return false;
    if (std::strcmp(tool.name, "create_folder") == 0 && !grant_allows(grant, "allow_create_folders"))
        return false;
    if (std::strcmp(tool.name, "move_folder") == 0 && !grant_allows(grant, "allow_move_folders"))
        return false;
    return true;
}

QStringList names(const char *list)
{
    // SkipEmptyParts matters for a tool without entries: an empty list would otherwise give one
    // empty name, and validation would demand a property called "". Blanks are not trimmed, so the
    // table must separate names by bare commas.
    return QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The table need not list "images": it comes with every tool that has a "markdown" property.
// edit_document_blocks is named separately because its Markdown sits inside the single edits and
// not at the top level.
bool has_property(const Tool &tool, const QString &name)
{
    return names(tool.properties).contains(name) ||
           (name == QLatin1String("images") && (names(tool.properties).contains(QStringLiteral("markdown")) ||
                                                std::strcmp(tool.name, "edit_document_blocks") == 0));
}

QStringList all_properties(const Tool &tool)
{
    QStringList list = names(tool.properties);
    if (has_property(tool, QStringLiteral("images")))
        list.append(QStringLiteral("images"));
    return list;
}

// The maximum comes first: integer_schema(50, 1) allows 1 to 50.
TkqJson integer_schema(int64_t maximum, int64_t minimum)
{
    return TkqJson{{"type", "integer"}, {"minimum", minimum}, {"maximum", maximum}};
}

TkqJson enum_schema(std::initializer_list<const char *> values)
{
    TkqJson list = TkqJson::array();
    for (const char *value : values)
        list.push_back(value);
    return TkqJson{{"type", "string"}, {"enum", std::move(list)}};
}

TkqJson described(TkqJson schema, const char *text)
{
    schema["description"] = text;
    return schema;
}

TkqJson string_schema()
{
    return TkqJson{{"type", "string"}};
}

// The first matching name wins, and some names depend on the tool: "edits" has one shape for
// edit_document and another for edit_document_blocks. A name without a case of its own becomes a
// plain string, so a new property of another type needs a branch here, or its values will be
// refused. The schema is built anew on each call.
TkqJson property_schema(const QString &tool, const QString &property)
{
    using namespace service_tool_table;
    const std::string name = property.toStdString();
    if (name == "limit" || name == "tail")
        return integer_schema(50, 1);
    if (name == "context")
        return integer_schema(5, 0);
    if (name == "start_block")
        return integer_schema(2097152, 0);
    if (name == "include_subfolders")
        return TkqJson{{"type", "boolean"}};
    if (name == "search_in")
        return enum_schema({"all", "title"});
    if (name == "title_match")
        return enum_schema({"contains", "exact"});
    if (name == "created_from" || name == "created_before" || name == "updated_from" || name == "updated_before") {
        // A date may be a whole number or a text. matches_schema lets every value with "anyOf"
        // pass, so these bounds inform the client and the tool itself has to refuse a bad date.
        TkqJson any = TkqJson::array();
        any.push_back(integer_schema(253402300799999, 0));
        any.push_back(TkqJson{{"type", "string"}, {"minLength", 10}, {"maxLength", 29}});
        return TkqJson{{"anyOf", std::move(any)}, {"description", k_date_text}};
    }
    if (name == "tag_ids")
        return TkqJson{{"type", "array"},
                       {"minItems", 1},
                       {"maxItems", 20},
                       {"uniqueItems", true},
                       {"items", string_schema()},
                       {"description", k_tag_ids_text}};
    if (name == "tag_match")
        return described(enum_schema({"all", "any"}), k_tag_match_text);
    if (name == "text" && tool == QLatin1String("add_document_comment"))
        return TkqJson{{"type", "string"}, {"minLength", 1}, {"maxLength", 8192}};
    if (name == "action")
        return enum_schema({"replace", "delete", "insert_before", "insert_after"});
    if (name == "markdown")
        return described(string_schema(), k_markdown_text);
    if (name == "parent_id" && tool == QLatin1String("create_folder"))
        return described(string_schema(), k_parent_text);
    if (name == "edits" && tool == QLatin1String("edit_document")) {
        // nlohmann makes an object of a braced list only if each element is a pair starting with a
        // string. The two bare names after "required" therefore become an array, as a JSON Schema
        // needs.
        TkqJson item{{"type", "object"},
                     {"additionalProperties", false},
                     {"required", {"old_text", "new_text"}},
                     {"properties",
                      {{"old_text", {{"type", "string"}, {"minLength", 1}}},
                       {"new_text", described(string_schema(), k_markdown_text)}}}};
        return TkqJson{{"type", "array"}, {"minItems", 1}, {"maxItems", 100}, {"items", std::move(item)}};
    }
    if (name == "edits" && tool == QLatin1String("edit_document_blocks")) {
        // Only block_id and action are required, because one item schema serves all four actions,
        // delete included.
        TkqJson item{{"type", "object"},
                     {"additionalProperties", false},
                     {"required", {"block_id", "action"}},
                     {"properties",
                      {{"block_id", string_schema()},
                       {"markdown", described(string_schema(), k_markdown_text)},
                       {"action", enum_schema({"replace", "delete", "insert_before", "insert_after"})}}}};
        return TkqJson{{"type", "array"}, {"minItems", 1}, {"maxItems", 100}, {"items", std::move(item)}};
    }
    if (name == "images") {
        TkqJson item{{"type", "object"},
                     {"additionalProperties", false},
                     {"required", {"id", "data_base64"}},
                     {"properties",
                      {{"id", {{"type", "string"}, {"pattern", "^[A-Za-z0-9_-]{1,64}$"}}},
                       {"name", {{"type", "string"}, {"minLength", 1}, {"maxLength", 128}}},
                       {"data_base64", {{"type", "string"}, {"minLength", 1}, {"maxLength", 11184812}}}}}};
        return TkqJson{
            {"type", "array"}, {"maxItems", 4}, {"items", std::move(item)}, {"description", k_markdown_text}};
    }
    return string_schema();
}

// Builds the text from the table's description and shared pieces, whose order is the order of the
// tests. For edit_document as a write tool the pieces are s2, s3, s5, s6 and s8; a plain read tool
// gets s7 and, unless excluded below, s8.
QString description(const Tool &tool)
{
    using namespace service_tool_table;
    const QString name = QString::fromLatin1(tool.name);
    QString text = QString::fromUtf8(tool.description);
    auto add = [&](const char *added) { text += QString::fromUtf8(added); };
    if (name == QLatin1String("get_document") || name == QLatin1String("get_document_history"))
        add(k_added_s1);
    if (name == QLatin1String("edit_document"))
        add(k_added_s2);
    if (tool.write) {
        add(k_added_s3);
        if (name.startsWith(QLatin1String("move_")))
            add(k_added_s4);
        else if (name != QLatin1String("create_folder"))
            add(k_added_s5);
        if (name == QLatin1String("edit_document") || name == QLatin1String("edit_document_blocks"))
            add(k_added_s6);
    } else if (name != QLatin1String("get_attachment") && name != QLatin1String("open_document")) {
        add(k_added_s7);
    }
    // The test for "folder" matches anywhere in the name, so a new tool with that word in its name
    // goes without this piece as well.
    if (name != QLatin1String("get_attachment") && name != QLatin1String("list_tags") &&
        name != QLatin1String("open_document") && !name.contains(QLatin1String("folder")))
        add(k_added_s8);
    return text;
}

TkqJson tool_entry(const Tool &tool)
{
    const QString name = QString::fromLatin1(tool.name);
    TkqJson properties = TkqJson::object();
    for (const QString &property : all_properties(tool))
        properties[property.toStdString()] = property_schema(name, property);
    TkqJson required = TkqJson::array();
    for (const QString &property : names(tool.required))
        required.push_back(property.toStdString());
    // additionalProperties false tells clients the rule that validate_tool_arguments enforces
    // through has_property.
    TkqJson schema{{"type", "object"},
                   {"properties", std::move(properties)},
                   {"required", std::move(required)},
                   {"additionalProperties", false}};
    // open_document is not announced as read-only, whatever its write flag says.
    const bool read_only = !tool.write && name != QLatin1String("open_document");
    // The prefixes take in whole families: "edit_document" also covers edit_document_blocks, and
    // "move_" every move tool. A new tool with such a name becomes destructive without further
    // change.
    const bool destructive = name == QLatin1String("update_document") ||
                             name.startsWith(QLatin1String("edit_document")) || name.startsWith(QLatin1String("move_"));
    TkqJson annotations{{"readOnlyHint", read_only},
                        {"destructiveHint", destructive},
                        {"idempotentHint", true},
                        {"openWorldHint", false}};
    return TkqJson{{"name", tool.name},
                   {"description", description(tool).toStdString()},
                   {"inputSchema", std::move(schema)},
                   {"annotations", std::move(annotations)}};
}

bool whole_number_within(const TkqJson &value, const TkqJson &schema)
{
    // Only integer literals: 5.0, 1e1 and "5" are refused.
    if (!value.is_number_integer())
        return false;
    const int64_t minimum = schema.value("minimum", int64_t(0));
    const int64_t maximum = schema.value("maximum", int64_t(0));
    // The parser stores non-negative numbers as unsigned, and they are compared as such:
    // 18446744073709551615 read as int64_t would be -1. The test for minimum <= 0 keeps a negative
    // bound from turning into a huge unsigned one. With the bounds 1 and 50, 0 fails the second
    // condition and 51 the first.
    if (value.is_number_unsigned())
        return value.get<uint64_t>() <= uint64_t(maximum) &&
               (minimum <= 0 || value.get<uint64_t>() >= uint64_t(minimum));
    const int64_t number = value.get<int64_t>();
    return number >= minimum && number <= maximum;
}

// Compares the outer type, the enum values and the integer bounds. String lengths, patterns, array
// counts and array items are not compared, so the code behind perform must not take them as given.
// A schema without "anyOf" must have a "type", since it is read without a lookup check.
bool matches_schema(const TkqJson &value, const TkqJson &schema)
{
    if (schema.contains("anyOf"))
        return true; // dates: the tool reads them
    const std::string &type = schema["type"].get_ref<const std::string &>();
    if (type == "string") {
        if (!value.is_string())
            return false;
        if (const auto it = schema.find("enum"); it != schema.end()) {
            for (const TkqJson &allowed : *it)
                if (allowed == value)
                    return true;
            return false;
        }
        return true;
    }
    if (type == "array")
        return value.is_array();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "integer")
        return whole_number_within(value, schema);
    return false;
}

// Without a usable id the answer carries null, as JSON-RPC asks when the id of a request cannot be
// told.
TkqJson json_rpc_error(const TkqJson *id, int code, const char *message)
{
    return TkqJson{{"jsonrpc", "2.0"},
                   {"id", id ? *id : TkqJson(nullptr)},
                   {"error", {{"code", code}, {"message", message}}}};
}

// An attachment becomes an image item, with empty strings for missing fields; every other result
// is sent whole, as JSON text in a single text item.
TkqJson tool_result(const QString &tool, const TkqJson &result)
{
    TkqJson item;
    if (tool == QLatin1String("get_attachment")) {
        item = TkqJson{{"type", "image"},
                       {"data", result.value("data", TkqJson(""))},
                       {"mimeType", result.value("mime_type", TkqJson(""))}};
    } else {
        item = TkqJson{{"type", "text"}, {"text", service_json_text(result)}};
    }
    // array() is spelled out because compilers differ on whether braces around a single JSON value
    // wrap it or merely copy it.
    return TkqJson{{"content", TkqJson::array({std::move(item)})}, {"isError", false}};
}

// A failed tool is reported as a normal result with isError set and not as a JSON-RPC error, which
// is how the protocol lets the calling model read the reason.
TkqJson tool_error(const EkqServiceError &error)
{
    TkqJson item{{"type", "text"}, {"text", service_json_text(error.details_object())}};
    return TkqJson{{"content", TkqJson::array({std::move(item)})}, {"isError", true}};
}

// A known version is echoed. Any other text is answered with the last of the three, and the client
// then decides whether it can go on with that.
QString accepted_version(const QString &asked)
{
    if (asked == QLatin1String("2025-03-26") || asked == QLatin1String("2025-06-18") ||
        asked == QLatin1String("2025-11-25"))
        return asked;
    return QStringLiteral("2025-11-25");
}

// Builds a body's value as the parser reads it. It stops at the first
// container nested deeper than the bound, before anything deep is built, so
// nothing that copies, prints or compares the value later can recurse deeply.
// Member names are looked up in one hash table per open object: a body of
// many members costs linear time, where the object's own lookup would scan
// every earlier member.
struct BodyReader {
    struct Open {
        // Points into the tree under construction. It stays valid because new values go only to
        // the innermost open container, so the vector holding this one does not grow while it is
        // open.
        TkqJson *value;
        // Maps a name to its position and not to an address, since the member vector may move its
        // elements as it grows.
        std::unordered_map<std::string, size_t> names;
        bool repeated = false;
    };

    TkqJson root;
    bool too_deep = false;
    std::vector<Open> open;
    // Where the value after a member name goes.
    TkqJson *slot = nullptr;

    // Puts a finished value or an empty container where it belongs and returns its address there:
    // the root, the end of the innermost array, or the slot that key() has just chosen. In
    // {"a":[1]}, key() sets the slot for "a", the empty array moves into it, and 1 is then
    // appended to that array.
    TkqJson *place(TkqJson &&value)
    {
        if (open.empty()) {
            root = std::move(value);
            return &root;
        }
        TkqJson *target = open.back().value;
        if (target->is_array()) {
            target->get_ref<TkqJson::array_t &>().push_back(std::move(value));
            return &target->get_ref<TkqJson::array_t &>().back();
        }
        *slot = std::move(value);
        return slot;
    }
    bool enter(TkqJson &&container)
    {
        // Tested before the container is placed, so exactly kServiceBodyMaxDepth levels can be
        // open and the next one is not built. Returning false makes sax_parse stop.
        if (open.size() >= kServiceBodyMaxDepth) {
            too_deep = true;
            return false;
        }
        // place() runs before the push and so still sees the parent as the innermost container.
        open.push_back(Open{place(std::move(container)), {}, false});
        return true;
    }

    // The true after the comma tells the parser to go on; place() itself cannot refuse a value.
    // Strings are moved out of the parser's buffer, which spares a copy of large ones.
    bool null() { return place(TkqJson(nullptr)), true; }
    bool boolean(bool value) { return place(TkqJson(value)), true; }
    bool number_integer(TkqJson::number_integer_t value) { return place(TkqJson(value)), true; }
    bool number_unsigned(TkqJson::number_unsigned_t value) { return place(TkqJson(value)), true; }
    bool number_float(TkqJson::number_float_t value, const std::string &) { return place(TkqJson(value)), true; }
    bool string(std::string &value) { return place(TkqJson(std::move(value))), true; }
    bool binary(TkqJson::binary_t &value) { return place(TkqJson::binary(std::move(value))), true; }
    bool start_object(std::size_t) { return enter(TkqJson::object()); }
    bool start_array(std::size_t) { return enter(TkqJson::array()); }
    bool key(std::string &name)
    {
        Open &top = open.back();
        auto &members = static_cast<TkqJson::object_t::Container &>(top.value->get_ref<TkqJson::object_t &>());
        // members.size() is the position the name will take if it is new. In {"a":1,"b":2,"a":3}
        // the second "a" finds position 0, so 3 replaces 1, the order stays a, b and the object
        // counts as repeated.
        const auto [at, added] = top.names.try_emplace(name, members.size());
        if (added) {
            // The name is moved only now, after try_emplace has made its own copy as the key. The
            // slot is taken after the insertion, which may have moved the vector.
            members.emplace_back(std::move(name), nullptr);
            slot = &members.back().second;
        } else {
            // The first place, the last value.
            top.repeated = true;
            slot = &members[at->second].second;
        }
        return true;
    }
    bool end_object()
    {
        // The mark is added once the object is complete, so the lookup table and the slot are no
        // longer needed for it. It lands in the very object that repeated a name.
        if (open.back().repeated)
            (*open.back().value)[k_duplicate_mark] = true;
        open.pop_back();
        return true;
    }
    bool end_array()
    {
        open.pop_back();
        return true;
    }
    // Malformed text ends the parse with false instead of an exception, and parse_service_body
    // turns that into not_object.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }
};

} // namespace service_protocol

TkqServiceBody parse_service_body(const std::string &utf8, TkqJson &object)
{
    service_protocol::BodyReader reader;
    const bool read = TkqJson::sax_parse(utf8, &reader);
    // Asked first, because a parse stopped at the depth bound also returns false and would
    // otherwise pass for malformed text. The caller's object is written only on success.
    if (reader.too_deep)
        return TkqServiceBody::too_deep;
    if (!read || !reader.root.is_object())
        return TkqServiceBody::not_object;
    object = std::move(reader.root);
    return TkqServiceBody::object;
}

std::string service_json_text(const TkqJson &value)
{
    return json_to_text(value).toStdString();
}

QString service_instructions()
{
    return QString::fromUtf8(service_tool_table::k_markdown_text) + QString::fromUtf8(service_tool_table::k_added_s1);
}

TkqJson tool_list(const TkqJson &grant)
{
    TkqJson list = TkqJson::array();
    for (const service_tool_table::Tool &tool : service_tool_table::k_tools)
        if (service_protocol::offered(tool, grant))
            list.push_back(service_protocol::tool_entry(tool));
    return list;
}

// Throws on the first violation and returns nothing on success. Missing arguments are an error
// here; dispatch_json_rpc passes an empty object when the client sent none, so a tool without
// required properties can still be called.
void validate_tool_arguments(const QString &tool, const TkqJson *arguments, const TkqJson &grant)
{
    using namespace service_protocol;
    if (!arguments || !arguments->is_object())
        throw protocol_error("invalid_request", 400);
    const Tool *entry = find_tool(tool);
    // An unknown tool and one the grant does not cover get the same answer, so the client cannot
    // tell them apart.
    if (!entry || !offered(*entry, grant))
        throw protocol_error("forbidden", 403);
    // Only presence is tested here. A required string sent as null passes this loop and fails the
    // type check below.
    for (const QString &name : names(entry->required))
        if (!arguments->contains(name.toStdString()))
            throw protocol_error("invalid_request", 400);
    for (auto it = arguments->begin(); it != arguments->end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        // The mark left by BodyReader shows up as a key of the arguments, so a repeated name is
        // refused although its last value could have been used.
        if (it.key() == k_duplicate_mark || !has_property(*entry, name))
            throw protocol_error("invalid_request", 400);
        if (!matches_schema(it.value(), property_schema(tool, name)))
            throw protocol_error("invalid_request", 400);
    }
}

// Returns the answer to send, or nothing for a notification, which is the only case with status
// 202. All other outcomes keep 200, JSON-RPC errors and failed tools included. A null body stands
// for one that could not be read. The id is held as a pointer into body and copied only into the
// answer.
std::optional<TkqJson> dispatch_json_rpc(const TkqJson *body, const TkqJson &grant, const QString &server_version,
                                         int &status, const TkqServicePerform &perform)
{
    using namespace service_protocol;
    status = 200;
    if (!body || !body->is_object())
        return json_rpc_error(nullptr, -32700, "Parse error");
    const auto id_at = body->find("id");
    const TkqJson *id = id_at == body->end() ? nullptr : &*id_at;
    const QString method = json_string(body, "method");
    if (json_string(body, "jsonrpc") != QLatin1String("2.0") || method.isEmpty())
        return json_rpc_error(id, -32600, "Invalid request");
    // An id of null is present but neither text nor number, so it is refused here and not taken
    // for a notification.
    if (id && !id->is_string() && !id->is_number())
        return json_rpc_error(id, -32600, "Invalid request");
    // A message without an id is accepted and then dropped, whatever its method: a tools/call sent
    // this way does not reach perform.
    if (!id) {
        status = 202;
        return std::nullopt;
    }
    const auto params_at = body->find("params");
    if (params_at != body->end() && !params_at->is_object())
        return json_rpc_error(id, -32602, "Invalid params");
    // Read in place: a body may be large.
    static const TkqJson k_none = TkqJson::object();
    // Both arms are const lvalues, so the reference binds without a copy; a temporary in one arm
    // would copy the whole params object.
    const TkqJson &params = params_at == body->end() ? k_none : *params_at;

    TkqJson result;
    if (method == QLatin1String("initialize")) {
        const auto version = params.find("protocolVersion");
        // The type is tested before get_ref, which throws on anything but a string.
        if (version == params.end() || !version->is_string() || version->get_ref<const std::string &>().empty())
            return json_rpc_error(id, -32602, "Invalid params");
        result = TkqJson{{"protocolVersion",
                          accepted_version(QString::fromStdString(version->get<std::string>())).toStdString()},
                         {"serverInfo",
                          {{"name", "Nivra"},
                           {"version", server_version.toStdString()},
                           {"title", (QStringLiteral("Nivra: ") + json_string(&grant, "name")).toStdString()}}},
                         {"capabilities", {{"tools", {{"listChanged", false}}}}},
                         {"instructions", service_instructions().toStdString()}};
    } else if (method == QLatin1String("ping")) {
        result = TkqJson::object();
    } else if (method == QLatin1String("tools/list")) {
        result = TkqJson{{"tools", tool_list(grant)}};
    } else if (method == QLatin1String("tools/call")) {
        const QString name = json_string(&params, "name");
        const auto arguments_at = params.find("arguments");
        if (arguments_at != params.end() && !arguments_at->is_object())
            return json_rpc_error(id, -32602, "Invalid params");
        const TkqJson &arguments = arguments_at == params.end() ? k_none : *arguments_at;
        // Refusals from the validation and errors from perform take the same way back, as a result
        // with isError. A call with an unknown tool name therefore ends as "forbidden" inside a
        // result and not as a JSON-RPC error. Exceptions of other types leave this function.
        try {
            validate_tool_arguments(name, &arguments, grant);
            result = tool_result(name, perform(name, arguments));
        } catch (const EkqServiceError &error) {
            result = tool_error(error);
        }
    } else {
        return json_rpc_error(id, -32601, "Method not found");
    }
    return TkqJson{{"jsonrpc", "2.0"}, {"id", *id}, {"result", std::move(result)}};
}
