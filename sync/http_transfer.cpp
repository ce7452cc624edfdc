/*
 * Sends a request to the cloud with libcurl and gathers its answer, hop by hop until an answer is
 * not a followable redirect or something fails. The loop in http_transfer rebuilds the options,
 * the response and a HopState for each hop, and libcurl's callbacks reach these through that
 * state's pointer. The header callback must see the status line before the body callback runs,
 * since it decides whether body bytes are kept or dropped. Failures come back as text in the
 * response.
 */
#include "sync/http_transfer.h"

#include "core/curl_tls.h"
#include "sync/cloud_urls.h"

#include <memory>

namespace {

// Counts requests rather than redirects: hops run from 0 to 9, so nine redirects are followed and
// a tenth is refused.
constexpr int max_redirects = 10;

struct HopState {
    const TkqHttpRequest *request = nullptr;
    TkqHttpResponse *response = nullptr;
    bool redirecting = false;
    bool too_large = false;
};

bool is_redirect(long status)
{
    // Other 3xx codes, such as 304, count as final answers, and their body is kept.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char *data, size_t size, size_t count, void *user)
{
    auto *state = static_cast<HopState *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Every status line (also of an interim 100 answer) starts afresh.
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 404 Not Found" gives status 404 and, from the second space on, the reason "Not
        // Found". "HTTP/2 200" has only two parts, so its reason stays empty.
        const QList<QByteArray> parts = line.split(' ');
        const long status = parts.size() > 1 ? parts[1].toLong() : 0;
        state->redirecting = is_redirect(status);
        const qsizetype reason_at = parts.size() > 2 ? line.indexOf(' ', line.indexOf(' ') + 1) : -1;
        state->response->reason = reason_at > 0 ? line.mid(reason_at + 1) : QByteArray();
    }
    // Any other count would make libcurl end the transfer.
    return size * count;
}

size_t on_body(char *data, size_t size, size_t count, void *user)
{
    auto *state = static_cast<HopState *>(user);
    const size_t bytes = size * count;
    // A redirect's own body is never handed on.
    if (state->redirecting)
        return bytes;
    // A return of 0 for a non-empty block is how libcurl is told to stop; curl_easy_perform then
    // fails with a write error.
    if (state->request->sink)
        return state->request->sink(data, bytes) ? bytes : 0;
    // Subtracting what is already held keeps the sum from overflowing. With a limit of 1000 and
    // 900 bytes held, a block of 100 still fits and one of 101 ends the transfer.
    if (qint64(bytes) > state->request->max_answer_bytes - state->response->body.size()) {
        state->too_large = true;
        return 0;
    }
    state->response->body.append(data, qsizetype(bytes));
    return bytes;
}

int on_progress(void *user, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now)
{
    // A non-zero return makes libcurl abort; a request without a progress function runs on.
    auto *state = static_cast<HopState *>(user);
    if (state->request->progress && !state->request->progress(dl_total, dl_now, ul_total, ul_now))
        return 1;
    return 0;
}

} // namespace

TkqHttpResponse http_transfer(const TkqHttpRequest &request)
{
    TkqHttpResponse response;
    if (!cloud_url_allowed(request.url)) {
        response.error = QStringLiteral("address refused");
        return response;
    }
    curl_global_init_once();
    const TkqCurlHandle curl(curl_easy_init());
    if (!curl) {
        response.error = QStringLiteral("no transfer handle");
        return response;
    }
    CURL *h = curl.get();

    QString url = request.url;
    QByteArray method = request.method;
    // POST, PUT and PATCH always carry a body, if only an empty one.
    bool with_body = request.has_body || request.make_mime || method == "POST" || method == "PUT" || method == "PATCH";
    // The handle is reused, so the reset clears the previous hop's method, body and callback
    // pointers, while libcurl keeps its open connections. A fresh response keeps an earlier hop's
    // reason from showing up in the final one.
    for (int hop = 0;; ++hop) {
        curl_easy_reset(h);
        response = TkqHttpResponse();
        HopState state{&request, &response, false};

        curl_slist *list = nullptr;
        for (const QByteArray &line : request.headers)
            list = curl_slist_append(list, line.constData());
        // libcurl would otherwise wait for "100 Continue" before a large body.
        list = curl_slist_append(list, "Expect:");
        // Compared with the first URL, not the previous hop, so a chain that leaves the origin
        // loses the token and one that returns gets it again.
        const bool keep_token = same_origin(url, request.url);
        if (keep_token && !request.bearer_token.isEmpty())
            list = curl_slist_append(list, ("Authorization: Bearer " + request.bearer_token).constData());
        // Owns the list until the hop ends, because libcurl only keeps a pointer to it during the
        // transfer.
        const TkqCurlList headers(list);
        const QByteArray url_bytes = url.toUtf8();

        curl_easy_setopt(h, CURLOPT_URL, url_bytes.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        if (!request.user_agent.isEmpty())
            curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.constData());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        set_curl_tls(h);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
        // Below one byte per second for read_timeout_s seconds counts as silence. A slow but
        // steady transfer has no overall time limit.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.read_timeout_s);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
        // Without this libcurl never calls on_progress, and a caller could not cancel through it.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
        // Progress comes in steps of this size at most.
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 65536L);

        TkqCurlMime mime;
        if (method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (with_body && request.make_mime) {
            mime.reset(request.make_mime(h));
            curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
        } else if (with_body) {
            // The explicit size lets a body hold zero bytes or be empty. libcurl does not copy the
            // body, so request.body must stay unchanged until the transfer ends.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
            if (method != "POST")
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
        } else {
            // A DELETE without a body is sent as a GET with only the method word replaced.
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            if (method != "GET")
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
        }

        char error_text[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
        const CURLcode rc = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // Read even after a failure: a 200 whose body breaks off gives answered true and
        // transfer_ok false.
        response.status = status;
        response.answered = status > 0;
        response.transfer_ok = rc == CURLE_OK;
        if (rc != CURLE_OK) {
            if (state.too_large) {
                response.body.clear();
                response.error = QStringLiteral("answer too large");
                return response;
            }
            response.error = QString::fromUtf8(error_text[0] ? error_text : curl_easy_strerror(rc));
            return response;
        }

        char *location = nullptr;
        // A redirect status without a Location is returned as the final answer, its body already
        // dropped by on_body.
        if (!is_redirect(status) || curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return response;
        // Copied now, since the string belongs to the handle and the next hop resets it.
        const QString next = QString::fromUtf8(location);
        if (hop + 1 >= max_redirects || !cloud_redirect_allowed(url, next)) {
            response.answered = false;
            response.transfer_ok = false;
            response.error = QStringLiteral("redirect refused");
            return response;
        }
        // As browsers do: 303 always, and 301/302 after a POST, go on with a
        // GET; 307 and 308 repeat the request as it was.
        if (method != "HEAD" && (status == 303 || ((status == 301 || status == 302) && method == "POST"))) {
            // A 302 after a POST becomes a bodiless GET, but a 302 after a PUT stays a PUT and
            // sends its body again.
            method = "GET";
            with_body = false;
        }
        url = next;
    }
}
