/*
 * Builds the addresses of the sign-in windows from an origin, a fixed path and percent-encoded
 * values. The two Apple settings are read from the environment on each call, so a change takes
 * effect at the next address built.
 */
#include "sync/views/sign_in_urls.h"

#include "core/system_info.h"
#include "core/url_opener.h"

#include <QtCore/QUrl>

namespace {

QString sign_in_setting(const char *variable, const char *default_value)
{
    QString value = qEnvironmentVariable(variable);
    while (value.endsWith(u'/'))
        value.chop(1);
    return value.isEmpty() ? QString::fromLatin1(default_value) : value;
}

QString sign_in_encoded(const QString &text)
{
    // Encoding yields plain ASCII, so Latin-1 loses nothing; a "&" in a value becomes "%26" and
    // cannot start a new parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString eula_url()
{
    return web_origin() + QStringLiteral("/eula/");
}

QString privacy_url()
{
    return web_origin() + QStringLiteral("/privacy/");
}

QString account_page_url()
{
    return web_origin() + QStringLiteral("/account/devices");
}

QString google_sign_in_url(const QString &state)
{
    return api_base_url() + QStringLiteral("/api/v1/login/google?state=") + sign_in_encoded(state);
}

QString apple_auth_origin()
{
    return sign_in_setting("NIVRA_APPLE_AUTH_ORIGIN", "https://appleid.apple.invalid");
}

QString apple_client_id()
{
    return sign_in_setting("NIVRA_APPLE_CLIENT_ID", "web.nivra.invalid");
}

QString apple_sign_in_url(const QString &frame_id, const QString &state)
{
    // The fixed part goes as the browser must receive it: its two spaces
    // percent-encoded.
    return apple_auth_origin() + QStringLiteral("/auth/authorize") + QStringLiteral("?client_id=") +
           sign_in_encoded(apple_client_id()) + QStringLiteral("&redirect_uri=") +
           sign_in_encoded(api_base_url() + QStringLiteral("/api/v1/login/web/apple")) +
           QStringLiteral("&response_type=code%20id_token&scope=name%20email&response_mode=form_post&state=") +
           sign_in_encoded(state) + QStringLiteral("&m=22&v=1.5.3&frame_id=") + sign_in_encoded(frame_id);
}
