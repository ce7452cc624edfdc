/*
 * Checks an address's form, scheme and host before passing it to one process-wide opener slot, or
 * to the desktop while that slot is empty.
 */
#include "core/url_opener.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QHostAddress>

namespace {

constexpr char url_opener_default_web_origin[] = "https://nivra.invalid";

TkqUrlOpener &url_opener_slot()
{
    static TkqUrlOpener opener;
    return opener;
}

bool url_opener_loopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // Only literal addresses parse here, with no name lookup, so any other name that resolves to
    // loopback is refused.
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

bool url_may_open(const QString &text)
{
    // Strict parsing makes malformed text invalid instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && url_opener_loopback(url);
}

bool open_url(const QString &text)
{
    if (!url_may_open(text))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (const TkqUrlOpener &opener = url_opener_slot())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void set_url_opener(TkqUrlOpener opener)
{
    url_opener_slot() = std::move(opener);
}

QString web_origin()
{
    QString origin = qEnvironmentVariable("NIVRA_WEB_ORIGIN");
    // Strips every trailing slash; a value of only slashes ends empty and so gives the default.
    while (origin.endsWith(u'/'))
        origin.chop(1);
    return origin.isEmpty() ? QString::fromLatin1(url_opener_default_web_origin) : origin;
}
