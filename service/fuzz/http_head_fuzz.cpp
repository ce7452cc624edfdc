// Fuzzes the HTTP request-head reader and the chunk-size reader.
#include "service/http_server.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    TkqHttpHeadParse parsed = parse_http_head(input);
    if (parsed.state == TkqHttpHeadParse::complete) {
        // The lower bound comes first because the next check subtracts 4 from an unsigned number:
        // a consumed of 3 would wrap round and make substr throw.
        check(parsed.consumed <= size && parsed.consumed >= 4);
        check(input.substr(parsed.consumed - 4, 4) == "\r\n\r\n");
        check(parsed.head.headers.size() <= kHttpMaxHeaders);
        check(parsed.head.target.size() <= kHttpMaxLine);
        // Written out again, the head reads back the same.
        std::string again = parsed.head.method + ' ' + parsed.head.target + ' ' + parsed.head.version + "\r\n";
        for (const auto &[name, value] : parsed.head.headers) {
            check(!name.empty() && value.find_first_of("\r\n") == std::string::npos);
            // One blank follows the colon here. Values come out of the reader trimmed, so that
            // blank is stripped again and the header lists can be compared for equality.
            again += name + ": " + value + "\r\n";
        }
        again += "\r\n";
        TkqHttpHeadParse second = parse_http_head(again);
        check(second.state == TkqHttpHeadParse::complete && second.consumed == again.size());
        check(second.head.target == parsed.head.target && second.head.headers == parsed.head.headers);
    } else {
        // Reading stops before a line grows past the limit.
        check(parsed.state == TkqHttpHeadParse::invalid || size <= (kHttpMaxHeaders + 2) * (kHttpMaxLine + 2));
    }
    // Without a newline find gives npos and the whole input is tried. The reader takes at most
    // eight hex digits, so FFFFFFFF is the largest size it can report.
    size_t chunk = 0;
    if (parse_http_chunk_size(input.substr(0, input.find('\n')), chunk))
        check(chunk <= 0xFFFFFFFFu);
    return 0;
}
