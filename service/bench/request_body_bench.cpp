// Main-thread time of a request body that a client fills with distinct
// member names, 512 KiB of them (about 40,000 members; the first argument 1)
// and twice as many to show the growth: reading the body and answering it,
// on "/mcp" as the arguments of a tools/call and on "/v1/" as the arguments
// object itself. Beside them the same body sizes with one long member (the
// first argument 0). The second argument is the body size in KiB.

#include "library/service_error.h"
#include "service/service_protocol.h"

#include <benchmark/benchmark.h>

#include <string>

namespace request_body_bench {

// {"k0000000":0,"k0000001":0,...}, filled to about bytes.
std::string many_members(size_t bytes)
{
    std::string text = "{";
    char member[32];
    for (int i = 0; text.size() + 16 < bytes; ++i) {
        std::snprintf(member, sizeof member, "%s\"k%07d\":0", i ? "," : "", i);
        text += member;
    }
    return text + "}";
}

std::string one_member(size_t bytes)
{
    return "{\"k\":\"" + std::string(bytes - 8, 'x') + "\"}";
}

const TkqJson &grant()
{
    static const TkqJson g = {{"id", "g"},
                              {"schema", 4},
                              {"name", "Bench"},
                              {"access", "read_write"},
                              {"scope_kind", "all"},
                              {"include_subfolders", true}};
    return g;
}

// What the runner does with a body: read it, then dispatch or check it.
void answer(const std::string &path, const std::string &body)
{
    TkqJson object;
    const bool has_body = parse_service_body(body, object) == TkqServiceBody::object;
    const TkqServicePerform perform = [](const QString &, const TkqJson &) { return TkqJson::object(); };
    if (path == "/mcp") {
        int status = 0;
        benchmark::DoNotOptimize(
            dispatch_json_rpc(has_body ? &object : nullptr, grant(), QStringLiteral("1"), status, perform));
        return;
    }
    try {
        validate_tool_arguments(QStringLiteral("get_document"), has_body ? &object : nullptr, grant());
    } catch (const EkqServiceError &) {
    }
}

void BM_ManyMembersMcp(benchmark::State &state)
{
    const size_t bytes = size_t(state.range(1)) * 1024;
    const std::string arguments = state.range(0) ? many_members(bytes) : one_member(bytes);
    const std::string body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_document","arguments":)" + arguments +
        "}}";
    for (auto _ : state)
        answer("/mcp", body);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ManyMembersMcp)->ArgsProduct({{0, 1}, {512, 1024}})->Unit(benchmark::kMillisecond);

void BM_ManyMembersPlain(benchmark::State &state)
{
    const size_t bytes = size_t(state.range(1)) * 1024;
    const std::string body = state.range(0) ? many_members(bytes) : one_member(bytes);
    for (auto _ : state)
        answer("/v1/get_document", body);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ManyMembersPlain)->ArgsProduct({{0, 1}, {512, 1024}})->Unit(benchmark::kMillisecond);

} // namespace request_body_bench
