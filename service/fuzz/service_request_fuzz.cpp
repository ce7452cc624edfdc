// Fuzzes what a request goes through after the gate: the head reader, the
// body parser, the JSON-RPC dispatch and the argument check, and checks that
// every answer is pure ASCII and reads back as the same JSON, and that the
// body parser agrees with the library's own reader except where it refuses a
// body for its depth. The seeds in corpus/request hold a deep and a
// many-member body; run with -max_len of at least their size.
#include "library/service_error.h"
#include "service/http_server.h"
#include "service/service_protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace service_request_fuzz {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void check_answer(const TkqJson &answer)
{
    const std::string text = service_json_text(answer);
    for (unsigned char c : text)
        check(c >= 32 && c < 127);
    if (answer.is_object()) {
        // Tool results echo their arguments inside the envelope, deeper than
        // a request may be: read back without the bound.
        const TkqJson again = TkqJson::parse(text, nullptr, false);
        check(!again.is_discarded() && service_json_text(again) == text);
    }
}

// Containers on the deepest path, counted without recursion.
size_t depth_of(const TkqJson &value)
{
    size_t deepest = 0;
    std::vector<std::pair<const TkqJson *, size_t>> open{{&value, 1}};
    while (!open.empty()) {
        const auto [at, depth] = open.back();
        open.pop_back();
        if (!at->is_structured())
            continue;
        deepest = std::max(deepest, depth);
        for (const TkqJson &child : *at)
            open.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// Our reader against the library's: the same verdict on validity, and
// too_deep exactly for the objects that nest deeper than the bound.
void check_body_reader(const std::string &body, TkqServiceBody verdict, const TkqJson &object)
{
    const TkqJson reference = TkqJson::parse(body, nullptr, false);
    if (reference.is_discarded() || !reference.is_structured()) {
        check(verdict != TkqServiceBody::object);
        return;
    }
    const size_t depth = depth_of(reference);
    if (depth > kServiceBodyMaxDepth) {
        check(verdict == TkqServiceBody::too_deep);
        return;
    }
    check(verdict == (reference.is_object() ? TkqServiceBody::object : TkqServiceBody::not_object));
    if (verdict == TkqServiceBody::object)
        check(object.size() == reference.size() || object.size() == reference.size() + 1);
}

TkqJson grant_for(uint8_t kind)
{
    return TkqJson{{"id", "g"},
                   {"schema", 4},
                   {"name", "F\xc3\xbczz"},
                   {"access", kind & 1 ? "read_write" : "read"},
                   {"scope_kind", "all"},
                   {"include_subfolders", true},
                   {"allow_create_folders", (kind & 2) != 0},
                   {"allow_move_folders", (kind & 4) != 0}};
}

} // namespace service_request_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace service_request_fuzz;
    if (size < 1)
        return 0;
    const TkqJson grant = grant_for(data[0]);
    std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);
    TkqHttpHeadParse parsed = parse_http_head(input);
    if (parsed.state != TkqHttpHeadParse::complete)
        return 0;
    const std::string body(input.substr(parsed.consumed));
    TkqJson object;
    const TkqServiceBody verdict = parse_service_body(body, object);
    check_body_reader(body, verdict, object);
    const bool has_body = verdict == TkqServiceBody::object;
    const std::string &target = parsed.head.target;
    const TkqServicePerform perform = [](const QString &tool, const TkqJson &arguments) -> TkqJson {
        if (tool == QLatin1String("get_document"))
            throw EkqServiceError(QStringLiteral("not_found"), 404, TkqJson{{"retry_after", 1}});
        return TkqJson{{"tool", tool.toStdString()}, {"arguments", arguments}};
    };
    if (target == "/mcp") {
        int status = 0;
        const std::optional<TkqJson> answer =
            dispatch_json_rpc(has_body ? &object : nullptr, grant, QStringLiteral("1.0"), status, perform);
        check(status == 200 || status == 202);
        check(answer.has_value() == (status == 200));
        if (answer)
            check_answer(*answer);
    } else if (target.compare(0, 4, "/v1/") == 0) {
        try {
            validate_tool_arguments(QString::fromStdString(target.substr(4)), has_body ? &object : nullptr, grant);
            check_answer(perform(QString::fromStdString(target.substr(4)), object));
        } catch (const EkqServiceError &error) {
            check(error.http_status() == 400 || error.http_status() == 403 || error.http_status() == 404);
            check_answer(error.details_object());
        }
    }
    return 0;
}
