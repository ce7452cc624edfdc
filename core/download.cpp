#include "core/download.h"

#include "core/curl_tls.h"

#include <QtCore/QSaveFile>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

std::mutex g_ca_lock;
QByteArray g_ca_file;

struct Body {
    QSaveFile *file = nullptr;
    qint64 size = 0;
    qint64 max_bytes = 0;
};

size_t write_body(char *data, size_t size, size_t count, void *user)
{
    auto *body = static_cast<Body *>(user);
    const auto bytes = static_cast<qint64>(size * count);
    // A body without a stated length is counted as it comes.
    if (bytes > body->max_bytes - body->size)
        return 0;
    if (body->file->write(data, bytes) != bytes)
        return 0; // makes curl stop with a write error
    body->size += bytes;
    return size * count;
}

} // namespace

void set_download_ca_file(const QString &pem_file)
{
    const std::lock_guard guard(g_ca_lock);
    g_ca_file = pem_file.toLocal8Bit();
}

bool download_to_file(const QString &url, const QString &file_name, qint64 max_bytes, int timeout_seconds)
{
    if (max_bytes <= 0)
        return false;
    curl_global_init_once();
    const TkqCurlHandle curl(curl_easy_init());
    if (!curl)
        return false;
    QSaveFile file(file_name);
    if (!file.open(QIODevice::WriteOnly))
        return false;

    curl_slist *list = curl_slist_append(nullptr, "Pragma: no-cache");
    list = curl_slist_append(list, "Cache-Control: no-cache");
    const TkqCurlList headers(list);
    const QByteArray url_bytes = url.toUtf8();
    Body body{&file, 0, max_bytes};
    QByteArray ca_file;
    {
        const std::lock_guard guard(g_ca_lock);
        ca_file = g_ca_file;
    }
    // Once on https, a redirect must not drop to plain http.
    const bool secure = url.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive);

    CURL *h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url_bytes.constData());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Nivra");
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Neither the URL nor a redirect may lead to another scheme (file:, ...).
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    // A stated length over the limit fails before any of the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    set_curl_tls(h);
    // A file of authorities set for downloads goes before the shared one.
    if (!ca_file.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.constData());
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending for a minute ends the download.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    if (timeout_seconds > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    long status = 0;
    const bool fetched = curl_easy_perform(h) == CURLE_OK &&
                         curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
                         status < 300 && body.size > 0;
    if (!fetched) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
