// Answers of the cloud as anyone could send them: the envelope reader keeps
// its nesting bound and never ends the process, the trace of an answer never
// shows the token or a secret member's value, and the cloud form of sheet
// content unpacks within its bound.
#include "core/json_utils.h"
#include "core/packed_text.h"
#include "sync/api_caller_engine.h"
#include "sync/content_packing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kToken = QStringLiteral("tok-fuzz-0123456789");
const QString kUser = QStringLiteral("fuzz-user");

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (mode & 1) {
        // The bytes as the archive inside a sheet document.
        const QString text = unpack_content(base64_encode_bytes(rest), kUser);
        check(text.size() <= packed_text_max_length());
        return 0;
    }
    QString msg;
    std::optional<nlohmann::ordered_json> answer_data;
    read_answer_envelope(rest, msg, answer_data);
    if (answer_data) {
        // What callers do with the data: walk it as text.
        const QString text = json_to_text(*answer_data);
        check(json_nesting_within(text.toUtf8().constData(), size_t(text.toUtf8().size()), kAnswerMaxDepth));
    }
    // The token inside the answer: the trace never shows it.
    QByteArray with_token = rest;
    with_token.insert(with_token.size() / 2, kToken.toUtf8());
    const QString trace = traceable_answer(with_token, kToken);
    check(!trace.contains(kToken));
    // A secret member's string value never reaches the trace.
    const QByteArray secret = R"({"a":[1,{"Access_Token":"s3cr3t-value"}],"b":)" + rest + "}";
    check(traceable_answer(secret, QString()).count(QLatin1String("s3cr3t-value")) <=
          QString::fromUtf8(rest).count(QLatin1String("s3cr3t-value")));
    return 0;
}
