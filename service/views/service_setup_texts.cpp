/*
 * Turns a connection's configuration JSON into what an AI client can take in: a command line, a
 * TOML section, a JSON block, an install link or a single field. Each of these starts with
 * parse_configuration, which either accepts the whole text or yields nothing, so the builders
 * after it work on checked values. The JSON forms share server_object_json, and the links add
 * percent_encode on top. The rest deals with the desktop: probing for a URL scheme handler,
 * filling the clipboard and opening links through a replaceable opener, which is the one piece of
 * mutable state kept here.
 */
#include "service/views/service_setup_texts.h"

#include "core/lang_res.h"
#include "service/service_access.h"

#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

namespace {

const QString kSetupEndpointPrefix = QStringLiteral("http://127.0.0.1:");
// Takes the place of the whole authorization value, and only after parsing, since the parser
// requires a real access token after the "Bearer " prefix.
const QString kSetupMaskedAuthorization = QStringLiteral("Bearer ********");

// An empty type and a null one both end up as no "type" member. The entries with an empty
// servers_key are the clients whose setup text is not JSON; client_setup_text returns for them
// before it reads the table.
struct TkqSetupClient {
    const char *id;
    const char *display;
    const char *type; // JSON clients; nullptr: no type member
    const char *servers_key;
};

// The table knows more clients than wizard_clients offers. "other" has no row on purpose: a failed
// lookup selects the generic name and the generic JSON form.
const TkqSetupClient kSetupClients[] = {
    {"claudecode", "Claude Code", "", ""},
    {"codex", "Codex", "", ""},
    {"cursor", "Cursor", "http", "mcpServers"},
    {"vscode", "VS Code", "http", "servers"},
    {"workbuddy", "WorkBuddy", "streamableHttp", "mcpServers"},
    {"doubaowork", "Doubao Work", "http", "mcpServers"},
    {"qoderwork", "QoderWork", "streamable-http", "mcpServers"},
    {"cherrystudio", "Cherry Studio", "streamableHttp", "mcpServers"},
    {"trae", "TRAE", nullptr, "mcpServers"},
};

const TkqSetupClient *setup_client_of(const QString &id)
{
    for (const TkqSetupClient &client : kSetupClients) {
        if (id == QLatin1String(client.id))
            return &client;
    }
    return nullptr;
}

// The name goes unquoted into a shell command and a TOML table header, so only ASCII letters,
// digits, '-' and '_' may pass. "my-server_2" is accepted; "2server" is not, because the first
// character must be a letter.
bool setup_name_ok(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        const bool ok =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (!ok)
            return false;
    }
    const QChar first = name.front();
    return (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z');
}

bool setup_url_ok(const QString &url)
{
    if (!url.startsWith(kSetupEndpointPrefix) || !url.endsWith(QLatin1String("/mcp")))
        return false;
    // The 4 is the length of "/mcp"; what remains between prefix and suffix must be the port
    // alone.
    const QString middle = url.mid(kSetupEndpointPrefix.size(), url.size() - kSetupEndpointPrefix.size() - 4);
    bool ok = false;
    const int port = middle.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return false;
    // Rebuilding the address rejects spellings that toInt tolerates: "08080" parses as 8080, but
    // the rebuilt text then differs from the input.
    return kSetupEndpointPrefix + QString::number(port) + QLatin1String("/mcp") == url;
}

// A function-local static is constructed on first use, so the setter and open_service_url share
// one opener whatever the order of static initialization.
TkqUrlOpener &setup_url_opener()
{
    static TkqUrlOpener opener;
    return opener;
}

} // namespace

QStringList wizard_clients()
{
    return {QStringLiteral("claudecode"),
            QStringLiteral("codex"),
            QStringLiteral("cursor"),
            QStringLiteral("vscode"),
            QStringLiteral("other")};
}

QString client_display_name(const QString &client)
{
    if (const TkqSetupClient *known = setup_client_of(client))
        return QString::fromLatin1(known->display);
    return lang_res().get(QStringLiteral("connections_other"));
}

bool parse_configuration(const QString &text, QString &name, QString &url, QString &authorization)
{
    // The outputs are cleared first and filled only after the last check, so a false return leaves
    // all three empty, never half set.
    name.clear();
    url.clear();
    authorization.clear();
    // With exceptions turned off, malformed text gives a discarded value, which fails the
    // is_object test below.
    const TkqJson root = TkqJson::parse(text.toStdString(), nullptr, false);
    if (!root.is_object())
        return false;
    const TkqJson *servers = json_object(&root, "mcpServers");
    if (!servers || servers->size() != 1 || !servers->begin().value().is_object())
        return false;
    const QString server_name = QString::fromStdString(servers->begin().key());
    const TkqJson &server = servers->begin().value();
    if (!setup_name_ok(server_name))
        return false;
    const QString auth = json_string(json_object(&server, "headers"), "Authorization");
    // 7 is the length of "Bearer ", so the token check sees the token alone, while the caller gets
    // the value with its prefix.
    if (!auth.startsWith(QLatin1String("Bearer ")) || !is_access_token(auth.mid(7)))
        return false;
    const QString address = json_string(&server, "url");
    if (!setup_url_ok(address))
        return false;
    name = server_name;
    url = address;
    authorization = auth;
    return true;
}

QString json_quote(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 8:
            out += QLatin1String("\\b");
            break;
        case 9:
            out += QLatin1String("\\t");
            break;
        case 10:
            out += QLatin1String("\\n");
            break;
        case 12:
            out += QLatin1String("\\f");
            break;
        case 13:
            out += QLatin1String("\\r");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            if (c.unicode() < 32)
                out += QLatin1String("\\u") + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// The indent is that of the closing brace; the opening one has none because it follows its key.
// With four spaces, members sit at six and "Authorization" at eight. The compact form ignores the
// indent. An empty name or type drops that member.
QString server_object_json(const QString &url, const QString &authorization, const QString &type, const QString &name,
                           const QString &indent, bool pretty)
{
    const QString member = pretty ? indent + QLatin1String("  ") : QString();
    const QString colon = pretty ? QStringLiteral(": ") : QStringLiteral(":");
    const QString separator = pretty ? QStringLiteral(",\r\n") : QStringLiteral(",");
    QStringList members;
    if (pretty) {
        members << member + QLatin1String("\"headers\"") + colon + QLatin1String("{\r\n") + indent +
                       QLatin1String("    \"Authorization\"") + colon + json_quote(authorization) +
                       QLatin1String("\r\n") + member + QLatin1Char('}');
    } else {
        members << QLatin1String("\"headers\":{\"Authorization\":") + json_quote(authorization) + QLatin1Char('}');
    }
    if (!name.isEmpty())
        members << member + QLatin1String("\"name\"") + colon + json_quote(name);
    if (!type.isEmpty())
        members << member + QLatin1String("\"type\"") + colon + json_quote(type);
    members << member + QLatin1String("\"url\"") + colon + json_quote(url);
    if (pretty)
        return QLatin1String("{\r\n") + members.join(separator) + QLatin1String("\r\n") + indent + QLatin1Char('}');
    return QLatin1Char('{') + members.join(separator) + QLatin1Char('}');
}

QString client_setup_text(const QString &configuration, const QString &client, bool masked)
{
    QString name, url, authorization;
    if (!parse_configuration(configuration, name, url, authorization))
        return {};
    if (masked)
        authorization = kSetupMaskedAuthorization;
    if (client == QLatin1String("claudecode")) {
        return QLatin1String("claude mcp add --transport http --scope user ") + name + QLatin1String(" \"") + url +
               QLatin1String("\" --header \"Authorization: ") + authorization + QLatin1Char('"');
    }
    if (client == QLatin1String("codex")) {
        return QLatin1String("[mcp_servers.") + name + QLatin1String("]\r\nurl = \"") + url +
               QLatin1String("\"\r\nhttp_headers = { Authorization = \"") + authorization + QLatin1String("\" }");
    }
    // Clients missing from the table, such as "other", get "mcpServers" and type "http".
    const TkqSetupClient *known = setup_client_of(client);
    const QString key = known ? QString::fromLatin1(known->servers_key) : QStringLiteral("mcpServers");
    const QString type = known ? QString::fromLatin1(known->type ? known->type : "") : QStringLiteral("http");
    return QLatin1String("{\r\n  ") + json_quote(key) + QLatin1String(": {\r\n    ") + json_quote(name) +
           QLatin1String(": ") + server_object_json(url, authorization, type, QString(), QStringLiteral("    "), true) +
           QLatin1String("\r\n  }\r\n}");
}

QString configuration_field(const QString &configuration, const QString &field)
{
    QString name, url, authorization;
    if (!parse_configuration(configuration, name, url, authorization))
        return {};
    if (field == QLatin1String("url"))
        return url;
    if (field == QLatin1String("authorization"))
        return authorization;
    return {};
}

// Works on UTF-8 bytes, so one character may give several escapes: "é" becomes %C3%A9, and the "="
// padding of Base64 becomes %3D.
QString percent_encode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char byte : text.toUtf8()) {
        // Plain char may be signed; without the cast, a byte above 127 could give a negative index
        // into hex.
        const auto b = static_cast<unsigned char>(byte);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

// Cursor takes the name as its own parameter and the server object in Base64; VS Code takes the
// JSON itself as the query, so there the name goes inside the object. Both links carry the
// unmasked authorization.
QString client_install_link(const QString &configuration, const QString &client)
{
    QString name, url, authorization;
    if (!parse_configuration(configuration, name, url, authorization))
        return {};
    if (client == QLatin1String("cursor")) {
        const QString object =
            server_object_json(url, authorization, QStringLiteral("http"), QString(), QString(), false);
        const QString base64 = QString::fromLatin1(object.toUtf8().toBase64());
        return QLatin1String("cursor://anysphere.cursor-deeplink/mcp/install?name=") + percent_encode(name) +
               QLatin1String("&config=") + percent_encode(base64);
    }
    if (client == QLatin1String("vscode")) {
        return QLatin1String("vscode:mcp/install?") +
               percent_encode(server_object_json(url, authorization, QStringLiteral("http"), name, QString(), false));
    }
    return {};
}

// Blocks the caller for up to about six seconds in the worst case: two to start, three to finish
// and one after a kill.
bool url_scheme_registered(const QString &scheme)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"), QLatin1String("x-scheme-handler/") + scheme});
    if (!process.waitForStarted(2000))
        return false;
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    // A successful exit is not enough: with no default handler the query prints nothing, so only
    // non-blank output counts.
    return !QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().isEmpty();
}

bool copy_to_clipboard_checked(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto *data = new QMimeData;
    data->setText(text);
    // Clipboard managers that know the mark keep the text out of their
    // history (there is no such mark that every desktop honours).
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of data here, so it must not be deleted or used afterwards.
    clipboard->setMimeData(data);
    return clipboard->text() == text;
}

void set_service_url_opener(TkqUrlOpener opener)
{
    setup_url_opener() = std::move(opener);
}

bool open_service_url(const QString &url)
{
    // An empty std::function tests false, so setting an empty opener brings back the desktop's.
    if (setup_url_opener())
        return setup_url_opener()(url);
    return QDesktopServices::openUrl(QUrl(url));
}
