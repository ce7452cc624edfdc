// Fuzzes what a request goes through after the gate: the head reader, the
// body parser, the JSON-RPC dispatch and the argument check, and checks that
// every answer is pure ASCII and reads back as the same JSON.
#include "service/http_server.h"
#include "service/service_protocol.h"
#include "service/storage/service_error.h"

#include <cstdint>
#include <cstdlib>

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
    TkqJson again;
    if (answer.is_object()) {
        check(parse_service_body(text, again));
        check(service_json_text(again) == text);
    }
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
    const bool has_body = parse_service_body(body, object);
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
