#pragma once
// What each outside AI application needs to reach a connection: the service
// hands out one canonical configuration text per connection; these turn it
// into a client's command line, TOML section or JSON, its install link, or
// the bare URL and Authorization value, and copy such texts to the
// clipboard. A configuration that is not accepted gives empty texts. Main
// thread (the clipboard).
//
// The access token is the user's secret: screens show only the masked
// texts; the real ones go to the clipboard alone.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The clients the connect wizard offers, in its order.
QStringList wizard_clients();
QString client_display_name(const QString &client);

bool parse_configuration(const QString &text, QString &name, QString &url, QString &authorization);
QString json_quote(const QString &text);
QString server_object_json(const QString &url, const QString &authorization, const QString &type, const QString &name,
                           const QString &indent, bool pretty);
QString client_setup_text(const QString &configuration, const QString &client, bool masked);
// field "url" or "authorization".
QString configuration_field(const QString &configuration, const QString &field);
QString percent_encode(const QString &text);
// Cursor and VS Code only.
QString client_install_link(const QString &configuration, const QString &client);

// Whether the desktop has a handler for the URL scheme (xdg-mime); false
// when the tool is missing or slow.
bool url_scheme_registered(const QString &scheme);
// Puts the text on the clipboard, marked as a secret for clipboard
// managers that honour the mark, and reads it back.
bool copy_to_clipboard_checked(const QString &text);

// Tests replace how an install link is opened (empty: the desktop's).
using TkqUrlOpener = std::function<bool(const QString &url)>;
void set_service_url_opener(TkqUrlOpener opener);
bool open_service_url(const QString &url);
