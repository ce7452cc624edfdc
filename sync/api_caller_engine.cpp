/*
 * Turns one API call into an HTTP request and its JSON answer into a code, a message and optional
 * data. The constructor used fixes the form of the body; one of the act methods then picks the
 * address, and perform builds the request, runs it on the calling thread and reads the answer. The
 * live-engine count, last result, stop flag and time-outs are shared by the engines of all threads
 * and are therefore atomic. Answers are masked before they are traced, so that tokens and
 * passwords stay out of the log.
 */
#include "sync/api_caller_engine.h"

#include "core/json_utils.h"
#include "core/messages.h"
#include "core/system_info.h"
#include "sync/cloud_urls.h"
#include "sync/http_transfer.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

std::atomic<int> g_running_engines{0};
std::atomic<int> g_last_result{0};
std::atomic<bool> g_stop_requested{false};
std::atomic<int> g_connect_timeout_ms{60000};
std::atomic<int> g_read_timeout_ms{60000};

// In bytes: the least advance between two progress reports, except for the last one.
constexpr qint64 progress_step = 512000;
constexpr char hidden[] = "***";

// The raw rule lets the value under the key RAW stand alone, without a name and an equals sign.
// Keys are written as they are, so they must consist of characters that need no encoding.
QStringList form_lines(const TkqDict *data, bool raw_rule)
{
    QStringList lines;
    for (auto it = data->cbegin(); it != data->cend(); ++it) {
        if (raw_rule && it.key() == QLatin1String("RAW"))
            lines.append(form_encode(it.value()));
        else
            lines.append(it.key() + u'=' + form_encode(it.value()));
    }
    return lines;
}

// A string gives its bare content and null an empty text; other values give compact JSON, so the
// object {"a": 1} becomes {"a":1}. Bytes that are not valid UTF-8 are replaced, where the default
// handler would throw.
QString json_as_text(const nlohmann::ordered_json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Accepts a code in several spellings: 200, 200.0 and " 200 " all give 200. A text that is no
// whole number, a boolean, null or a container gives 0.
int json_as_int(const nlohmann::ordered_json &value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return int(value.get<qint64>());
    if (value.is_number_float())
        return int(value.get<double>());
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed().toInt();
    return 0;
}

} // namespace

namespace {

bool form_kept(unsigned char c)
{
    // strchr also finds the terminating zero, so without the test for 0 a NUL byte would count as
    // kept and go out unencoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!$'()*-.@_", c) != nullptr);
}

} // namespace

namespace {

bool secret_member(const QByteArray &quoted_name)
{
    // The name as JSON spells it may hold escapes.
    const auto name = nlohmann::ordered_json::parse(
        quoted_name.constData(), quoted_name.constData() + quoted_name.size(), nullptr, false);
    if (!name.is_string())
        return false;
    const QString lower = QString::fromStdString(name.get<std::string>()).toLower();
    return lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("password"));
}

// The end of the string that opens at `at`, past its closing quote.
qsizetype string_end(const QByteArray &text, qsizetype at)
{
    // A backslash skips the character after it, so an escaped quote does not end the string. A
    // string cut off before its closing quote ends with the text.
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

// The end of the value that starts at or after `at`.
qsizetype value_end(const QByteArray &text, qsizetype at)
{
    qsizetype i = at;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i >= text.size())
        return i;
    if (text[i] == '"')
        return string_end(text, i);
    if (text[i] == '[' || text[i] == '{') {
        // The depth counts both bracket kinds together, and strings are stepped over whole, so the
        // brace in {"a":"}"} does not close the object early. A container that is never closed
        // reaches to the end of the text.
        qsizetype depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = string_end(text, i);
                continue;
            }
            if (c == '[' || c == '{')
                ++depth;
            else if ((c == ']' || c == '}') && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }
    // A number, true, false or null ends before the next comma, closing bracket or white space,
    // which is left for the caller to copy.
    while (i < text.size() && !std::strchr(",]} \t\r\n", text[i]))
        ++i;
    return i;
}

} // namespace

// Returns the answer's own code, or 0 when the text is too deeply nested, is no JSON object or has
// no code. A data member that is null counts as absent.
int read_answer_envelope(const QByteArray &answer, QString &msg, std::optional<nlohmann::ordered_json> &data)
{
    msg.clear();
    data.reset();
    // Deeper nesting is no answer of the cloud; every walk over the data
    // stays shallow.
    if (!json_nesting_within(answer.constData(), size_t(answer.size()), kAnswerMaxDepth))
        return 0;
    int result = 0;
    try {
        auto json =
            nlohmann::ordered_json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
        if (json.is_discarded() || !json.is_object())
            return 0;
        const auto msg_it = json.find("msg");
        msg = msg_it != json.end() ? json_as_text(*msg_it) : QString();
        const auto code_it = json.find("code");
        result = code_it != json.end() ? json_as_int(*code_it) : 0;
        const auto data_it = json.find("data");
        if (data_it != json.end() && !data_it->is_null())
            data = std::move(*data_it);
    } catch (const std::exception &) {
        // The values reached so far stand.
    }
    return result;
}

// Walks the text as characters instead of parsing it, so an answer that is broken or cut off can
// be traced too. The levels tell a member's name from a string value: in {"a":"token","b":1} the
// second string is a value and hides nothing.
QString traceable_answer(const QByteArray &answer, const QString &token)
{
    QByteArray out;
    out.reserve(answer.size());
    // What each open level is, and whether a member's name comes next.
    std::vector<char> levels;
    bool name_next = false;
    qsizetype i = 0;
    while (i < answer.size()) {
        const char c = answer[i];
        if (c == '"') {
            const qsizetype end = string_end(answer, i);
            const bool name = name_next && !levels.empty() && levels.back() == '{';
            out.append(answer.constData() + i, end - i);
            const QByteArray quoted = answer.mid(i, end - i);
            i = end;
            if (!name)
                continue;
            name_next = false;
            qsizetype colon = i;
            while (colon < answer.size() && std::isspace(static_cast<unsigned char>(answer[colon])))
                ++colon;
            if (colon < answer.size() && answer[colon] == ':' && secret_member(quoted)) {
                // The text up to the colon is copied and the whole value is skipped, whatever its
                // type: {"token" : [1,2],"n":3} becomes {"token" :"***","n":3}.
                out.append(answer.constData() + i, colon + 1 - i);
                out.append("\"***\"");
                i = value_end(answer, colon + 1);
            }
            continue;
        }
        if (c == '{' || c == '[') {
            levels.push_back(c);
            name_next = c == '{';
        } else if (c == '}' || c == ']') {
            if (!levels.empty())
                levels.pop_back();
            name_next = false;
        } else if (c == ',') {
            // A comma announces a name only inside an object; in an array the next string is
            // another value.
            name_next = !levels.empty() && levels.back() == '{';
        }
        out.append(c);
        ++i;
    }
    QString text = QString::fromUtf8(out);
    // This catches the token where no member name gives it away, such as inside a message. An
    // empty token must be left out, because Qt would match it at every position.
    if (!token.isEmpty())
        text.replace(token, QLatin1String(hidden));
    return text;
}

// Works on the UTF-8 bytes, so "a b&é" becomes "a+b%26%C3%A9". A plus sign in the value is itself
// encoded as %2B and cannot be taken for a space.
QString form_encode(const QString &value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (form_kept(c)) {
            out.append(QLatin1Char(char(c)));
        } else if (c == ' ') {
            out.append(QLatin1Char('+'));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0x0F]));
        }
    }
    return out;
}

// Must follow the same rules as form_encode, since it gives the length of that result without
// building it: "a b&é" counts 1+1+1+3+6 = 12.
qsizetype form_encoded_size(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    qsizetype size = 0;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        size += form_kept(c) || c == ' ' ? 1 : 3;
    }
    return size;
}

TkqAPICallerEngine::TkqAPICallerEngine(const QString &act, const QString &token, const TkqDict *post_data,
                                       bool show_log)
    : m_kind(Kind::form), m_act(act), m_token(token), m_show_log(show_log)
{
    ++g_running_engines;
    if (post_data)
        m_post_data_list = form_lines(post_data, true);
}

// perform recognises a multipart call by m_params being set, even if there are no fields and no
// file.
TkqAPICallerEngine::TkqAPICallerEngine(const QString &act, const QString &token, const TkqDict *post_data,
                                       const QString &filename, const QString &file_field, const QString &content_type,
                                       bool show_log)
    : m_kind(Kind::multipart), m_act(act), m_token(token), m_show_log(show_log), m_params(std::make_unique<Multipart>())
{
    ++g_running_engines;
    m_params->filename = filename;
    m_params->file_field = file_field;
    m_params->content_type = content_type;
    if (post_data)
        m_params->fields = *post_data;
}

TkqAPICallerEngine::TkqAPICallerEngine(const QString &act, const QString &token, const QString &post_rawdata,
                                       bool show_log)
    : m_kind(Kind::raw), m_act(act), m_token(token), m_post_raw_data(post_rawdata), m_show_log(show_log)
{
    ++g_running_engines;
}

// The method is put in upper case because perform compares most of the names exactly. RAW has no
// special meaning here and goes out as an ordinary field.
TkqAPICallerEngine::TkqAPICallerEngine(const QString &act, const QString &token, const QString &http_method,
                                       const TkqDict *post_data, bool show_log)
    : m_kind(Kind::method), m_act(act), m_token(token), m_http_method(http_method.toUpper()), m_show_log(show_log)
{
    ++g_running_engines;
    if (post_data)
        m_post_data_list = form_lines(post_data, false);
}

TkqAPICallerEngine::~TkqAPICallerEngine()
{
    --g_running_engines;
}

int TkqAPICallerEngine::running_engine_count()
{
    return g_running_engines.load();
}

int TkqAPICallerEngine::last_result()
{
    return g_last_result.load();
}

// The flag holds for all engines until it is set back to false: running transfers see it at their
// next progress call, new ones before they start.
void TkqAPICallerEngine::set_stop_requested(bool stop)
{
    g_stop_requested.store(stop);
}

bool TkqAPICallerEngine::stop_requested()
{
    return g_stop_requested.load();
}

// perform reads both values when it begins, so a transfer already running keeps its old limits.
void TkqAPICallerEngine::set_time_outs(int connect_ms, int read_ms)
{
    g_connect_timeout_ms.store(connect_ms);
    g_read_timeout_ms.store(read_ms);
}

int TkqAPICallerEngine::act(QString &msg, std::optional<nlohmann::ordered_json> &data)
{
    return perform(api_base_url() + QLatin1String("/api/v1/") + m_act, msg, data);
}

int TkqAPICallerEngine::act_v2(QString &msg, std::optional<nlohmann::ordered_json> &data)
{
    return perform(api_base_url() + QLatin1String("/api/v2/") + m_act, msg, data);
}

int TkqAPICallerEngine::getsheet_act(QString &msg, std::optional<nlohmann::ordered_json> &data)
{
    // No slash is added between the two, so the base address or m_act has to bring it.
    return perform(object_storage_base_url() + m_act, msg, data);
}

int TkqAPICallerEngine::attachment_act(QString &msg, std::optional<nlohmann::ordered_json> &data)
{
    // The address is complete without m_act, which then only names the call in the trace.
    return perform(attachment_upload_url(), msg, data);
}

// Starts one direction of the transfer afresh; total is its size in bytes.
void TkqAPICallerEngine::work_begin(qint64 total)
{
    m_workcount = total;
    m_prior_progress = 0;
    m_last_reported = -1;
}

void TkqAPICallerEngine::work(qint64 count)
{
    if (m_workcount <= 0)
        return;
    // Reports come at least 512000 bytes apart, but the full count passes at any distance. With a
    // total of 1000000, 300000 is held back, 512000 gives 51 and 1000000 gives 100.
    if (count < m_workcount && count - m_prior_progress < progress_step)
        return;
    // libcurl repeats its counts while it waits; one report per count.
    if (count == m_last_reported)
        return;
    m_prior_progress = count;
    m_last_reported = count;
    m_cur_progress_proc(int(double(count) / double(m_workcount) * 100.0));
}

void TkqAPICallerEngine::trace(const QString &text) const
{
    if (m_show_log)
        qDebug().noquote() << text;
}

int TkqAPICallerEngine::perform(const QString &url, QString &msg, std::optional<nlohmann::ordered_json> &data)
{
    msg.clear();
    data.reset();
    // Stays the result when no answer and no more telling status arrives, which keeps a failed
    // transfer apart from the 0 of an unreadable answer.
    int result = -100;

    TkqHttpRequest request;
    request.url = url;
    request.user_agent = "Nivra/WIN";
    request.headers = {"Pragma: no-cache", "Cache-Control: no-cache", "platform: 1", "ver: 2"};
    request.bearer_token = m_token.toUtf8();
    request.connect_timeout_ms = g_connect_timeout_ms.load();
    // Rounded up to whole seconds and never below one: 1500 ms gives 2 s, and 0 ms gives 1 s.
    request.read_timeout_s = std::max(1, (g_read_timeout_ms.load() + 999) / 1000);

    const bool has_lines = m_post_data_list && !m_post_data_list->isEmpty();
    const auto form_body = [&] {
        request.has_body = true;
        request.body = m_post_data_list->join(u'&').toUtf8();
        request.headers.append("Content-Type: application/x-www-form-urlencoded");
    };
    // The order of these branches decides what is sent: an explicit method comes before the
    // multipart, form and raw bodies, and GET is settled first, without a body.
    if (m_http_method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0) {
        request.method = "GET";
    } else if (!m_http_method.isEmpty() && has_lines) {
        form_body();
        const bool known = m_http_method == QLatin1String("PATCH") || m_http_method == QLatin1String("PUT") ||
                           m_http_method == QLatin1String("DELETE");
        // An explicit method other than these three goes out as POST once it has form lines.
        request.method = known ? m_http_method.toLatin1() : QByteArray("POST");
    } else if (m_http_method == QLatin1String("DELETE")) {
        request.method = "DELETE";
    } else if (m_params) {
        request.method = "POST";
        const Multipart *params = m_params.get();
        // The lambda holds a bare pointer into this engine, which therefore has to outlive the
        // transfer. libcurl copies the names and data handed to it, so the temporary byte arrays
        // may go at once.
        request.make_mime = [params](CURL *handle) {
            curl_mime *mime = curl_mime_init(handle);
            // Without the file on disk its part is left out and the fields are still sent.
            if (!params->file_field.isEmpty() && QFileInfo(params->filename).isFile()) {
                curl_mimepart *part = curl_mime_addpart(mime);
                curl_mime_name(part, params->file_field.toUtf8().constData());
                curl_mime_filedata(part, params->filename.toLocal8Bit().constData());
                curl_mime_type(part, params->content_type.toUtf8().constData());
            }
            for (auto it = params->fields.cbegin(); it != params->fields.cend(); ++it) {
                curl_mimepart *part = curl_mime_addpart(mime);
                curl_mime_name(part, it.key().toUtf8().constData());
                const QByteArray value = it.value().toUtf8();
                curl_mime_data(part, value.constData(), size_t(value.size()));
                curl_mime_type(part, "text/plain; charset=utf-8");
                curl_mime_encoder(part, "8bit");
            }
            return mime;
        };
    } else if (has_lines) {
        request.method = "POST";
        form_body();
    } else if (!m_post_raw_data.isEmpty()) {
        request.method = "POST";
        request.has_body = true;
        request.body = m_post_raw_data.toUtf8();
        request.headers.append("Content-Type: text/plain");
    } else {
        request.method = "GET";
    }

    // The phase only rises, so upload counts that still arrive during the download are ignored.
    // Each direction with a known size runs through its own percentages, and a caller may see 100
    // twice.
    int phase = 0; // 1 sending, 2 receiving
    request.progress = [this, &phase](curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now) {
        if (g_stop_requested.load())
            return false;
        // work calls the callback without a test of its own, so this check has to come first.
        if (!m_cur_progress_proc)
            return true;
        if (ul_total > 0 && phase < 1) {
            phase = 1;
            work_begin(ul_total);
        }
        if (phase == 1)
            work(ul_now);
        if (dl_total > 0 && phase < 2) {
            phase = 2;
            work_begin(dl_total);
        }
        if (phase == 2)
            work(dl_now);
        return true;
    };

    QByteArray answer;
    TkqHttpResponse response;
    // The progress callback can stop only a transfer already under way; this test keeps a new one
    // from being started.
    if (g_stop_requested.load())
        response.error = QStringLiteral("stopped");
    else
        response = http_transfer(request);
    // Redirect statuses that reach this point count as errors too.
    const bool error_status = response.transfer_ok && (response.status < 200 || response.status >= 300);
    if (error_status) {
        const int status = int(response.status);
        // Only calls with an explicit method read the body of an error status. A 404 with an empty
        // body then gives -404, one with {"code":404} gives 404, and one with an HTML page gives
        // 0. For the other kinds the body is dropped.
        if (m_kind == Kind::method) {
            answer = response.body;
            if (status > 0)
                result = -status;
        }
        // The program is told of the rejected token by message, whatever kind of call met it; the
        // result is not changed here.
        if (status == 401)
            messages().post_message(MSG_TOKEN_REJECTED);
        else if (status == 413)
            result = -413;
        else if (status == 429)
            result = -429;
        else if (status == 400 && m_act == QLatin1String("article"))
            result = -400;
        // The log flag is tested before the call because the masked text would otherwise be built
        // for nothing. The three texts are filled in by one arg call, so a %4 inside the reason is
        // not taken for a placeholder.
        if (m_show_log)
            trace(QStringLiteral("act Err (%1, %2): %3\r\n%4")
                      .arg(status)
                      .arg(QString::fromLatin1(response.reason), m_act, traceable_answer(answer, m_token)));
    } else if (!response.transfer_ok) {
        trace(QStringLiteral("act Err: %1\r\n%2").arg(m_act, response.error));
    } else {
        answer = response.body;
    }
    if (m_show_log)
        trace(QStringLiteral("act: %1\r\n%2").arg(m_act, traceable_answer(answer, m_token)));

    // A body that was kept has the last word: its code replaces the result set from the status
    // above, even when it cannot be read and gives 0.
    if (!answer.isEmpty())
        result = read_answer_envelope(answer, msg, data);
    // Shared by all engines, so with calls on several threads it holds the result of whichever
    // stored last; the return value is this call's own.
    g_last_result.store(result);
    return result;
}
