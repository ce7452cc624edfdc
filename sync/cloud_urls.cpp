/*
 * Supplies the cloud addresses and judges URLs given as text. Each check sends its arguments
 * through parse first, so text that parse refuses fails all of them. No state is kept: the
 * environment is read again at each call.
 */
#include "sync/cloud_urls.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

namespace {

constexpr char default_object_storage_url[] = "https://storage.nivra.invalid/data_v2/";
constexpr char default_attachment_url[] = "https://files.nivra.invalid/";
constexpr char default_upload_url[] = "https://upload.nivra.invalid/latest/upload";

// A variable set to an empty string counts as unset.
QString setting(const char *variable, const char *default_value)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromLatin1(default_value) : value;
}

bool is_http(const QUrl &url)
{
    return url.scheme() == QLatin1String("http");
}

bool is_https(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

bool loopback_host(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QUrl parse(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

} // namespace

QString object_storage_base_url()
{
    return setting("NIVRA_OBJECT_STORAGE_URL", default_object_storage_url);
}

QString attachment_base_url()
{
    return setting("NIVRA_ATTACHMENT_URL", default_attachment_url);
}

QString attachment_upload_url()
{
    return setting("NIVRA_UPLOAD_URL", default_upload_url);
}

bool is_loopback_url(const QString &text)
{
    const QUrl url = parse(text);
    return url.isValid() && loopback_host(url);
}

bool cloud_url_allowed(const QString &text)
{
    const QUrl url = parse(text);
    if (!url.isValid())
        return false;
    return is_https(url) || (is_http(url) && loopback_host(url));
}

bool cloud_redirect_allowed(const QString &from_text, const QString &to_text)
{
    const QUrl from = parse(from_text);
    const QUrl to = parse(to_text);
    if (!from.isValid() || !to.isValid() || !cloud_url_allowed(from_text))
        return false;
    if (is_https(to))
        return true;
    return is_http(to) && loopback_host(to) && loopback_host(from);
}

bool same_origin(const QString &a_text, const QString &b_text)
{
    const QUrl a = parse(a_text);
    const QUrl b = parse(b_text);
    if (!a.isValid() || !b.isValid())
        return false;
    const auto port = [](const QUrl &url) { return url.port(is_https(url) ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}
