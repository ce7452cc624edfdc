/*
 * Checks the setup texts and install links made from a connection's configuration, by reading them
 * back as the target app would. The fixture issues a real connection on a running service, and a
 * Python script then parses each text as JSON, TOML, a shell command or a link, so the comparison
 * is of values and not of layout. Tests without the fixture feed hand-built configurations to find
 * the limits of what is accepted, and cover the encoders, the clipboard and the lookup of URL
 * scheme handlers.
 */
#include "service/views/service_setup_texts.h"

#include "service/views/tests/service_views_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace service_setup_texts_test {

using service_views_fixture::run_python;

const QString kReader = QStringLiteral(NIVRA_SERVICE_VIEWS_SOURCE_DIR "/tests/setup_text_reader.py");
// 64 lower-case hex digits, the one form of token that is accepted. The rejection cases below
// change its case or its length.
const char *const kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds a configuration by hand so that a test can spoil exactly one part of it. The port is a
// string because cases such as "0123" could not be written as a number.
QString configuration(const QString &name, const QString &port, const QString &token)
{
    return QStringLiteral("{\n  \"mcpServers\": {\n    \"%1\": {\n      \"type\": \"http\",\n      \"url\": "
                          "\"http://127.0.0.1:%2/mcp\",\n      \"headers\": {\n        \"Authorization\": \"Bearer "
                          "%3\"\n      }\n    }\n  }\n}")
        .arg(name, port, token);
}

// mode picks the script's parser: json, toml, shell or link. Parsing does not throw here; output
// that is not JSON gives a discarded value, for which is_object() is false.
TkqJson read_with(const char *mode, const QString &text)
{
    const QString out = run_python(kReader, {QString::fromLatin1(mode)}, text);
    return TkqJson::parse(out.toStdString(), nullptr, false);
}

// The clients that have a text of their own, plus "other". The wizard offers only five of them, as
// the last check of EncodingAndQuoting shows.
const QStringList kAllClients{
    "claudecode", "codex", "cursor", "vscode", "workbuddy", "doubaowork", "qoderwork", "cherrystudio", "trae", "other"};

class SetupTextsTest : public service_views_fixture::ServiceViewsTest
{
protected:
    // A fresh connection on the listening service: its configuration, URL
    // and token.
    void issue()
    {
        // The endpoint is empty until the service listens, so it has to be enabled before the
        // configuration is asked for.
        m_service->set_enabled(true);
        ASSERT_FALSE(m_service->endpoint().isEmpty());
        const QString id =
            add({{"name", "Writer"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}});
        m_configuration = m_service->configuration(id);
        m_url = m_service->endpoint();
        QString name, url, authorization;
        ASSERT_TRUE(parse_configuration(m_configuration, name, url, authorization));
        m_name = name;
        // Cuts off "Bearer ", which is 7 characters, and leaves the 64 of the token.
        m_token = authorization.mid(7);
        ASSERT_EQ(m_token.size(), 64);
    }

    QString m_configuration, m_url, m_token, m_name;
};

// The apps differ in the top-level key and in how they spell the transport type; TRAE gets no type
// at all. A client id that is not known is treated like "other".
TEST_F(SetupTextsTest, JsonClientsParseWithTheirServersKeyAndType)
{
    issue();
    struct Case {
        const char *client;
        const char *key;
        const char *type; // nullptr: no member
    } cases[] = {{"cursor", "mcpServers", "http"},
                 {"vscode", "servers", "http"},
                 {"workbuddy", "mcpServers", "streamableHttp"},
                 {"doubaowork", "mcpServers", "http"},
                 {"qoderwork", "mcpServers", "streamable-http"},
                 {"cherrystudio", "mcpServers", "streamableHttp"},
                 {"trae", "mcpServers", nullptr},
                 {"other", "mcpServers", "http"},
                 {"unknown", "mcpServers", "http"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.client);
        const QString real = client_setup_text(m_configuration, c.client, false);
        const TkqJson parsed = read_with("json", real);
        ASSERT_TRUE(parsed.is_object());
        // The server's key must be the only one at the top level, so the text can serve as a whole
        // settings file.
        ASSERT_EQ(parsed.size(), 1u);
        const TkqJson &server = parsed.at(c.key).at(m_name.toStdString());
        EXPECT_EQ(server.at("url"), m_url.toStdString());
        EXPECT_EQ(server.at("headers").at("Authorization"), ("Bearer " + m_token).toStdString());
        if (c.type)
            EXPECT_EQ(server.at("type"), c.type);
        else
            EXPECT_FALSE(server.contains("type"));
        // The server's name is its key and must not be repeated inside the object. The VS Code
        // install link is the case that does carry it inside.
        EXPECT_FALSE(server.contains("name"));
        const QString masked = client_setup_text(m_configuration, c.client, true);
        // The masked text has to stay valid JSON of the same shape, with only the token replaced.
        EXPECT_EQ(read_with("json", masked).at(c.key).at(m_name.toStdString()).at("headers").at("Authorization"),
                  "Bearer ********");
    }
}

// Pins the exact layout, which the parsing tests cannot see: CRLF between lines, none after the
// last, an indent of two spaces, and members in alphabetical order.
TEST_F(SetupTextsTest, CursorTextHasItsElevenLines)
{
    issue();
    const QString text = client_setup_text(m_configuration, "cursor", true);
    const QStringList lines = text.split("\r\n");
    const QStringList expected{"{",
                               "  \"mcpServers\": {",
                               "    \"" + m_name + "\": {",
                               "      \"headers\": {",
                               "        \"Authorization\": \"Bearer ********\"",
                               "      },",
                               "      \"type\": \"http\",",
                               "      \"url\": \"" + m_url + "\"",
                               "    }",
                               "  }",
                               "}"};
    EXPECT_EQ(lines, expected);
}

// Codex gets TOML, where the table is mcp_servers and the headers are http_headers. Claude Code
// gets a command line, which is split by shell rules before it is compared.
TEST_F(SetupTextsTest, CodexAndClaudeCodeReadBackExactly)
{
    issue();
    const TkqJson toml = read_with("toml", client_setup_text(m_configuration, "codex", false));
    const TkqJson &server = toml.at("mcp_servers").at(m_name.toStdString());
    EXPECT_EQ(server.at("url"), m_url.toStdString());
    EXPECT_EQ(server.at("http_headers").at("Authorization"), ("Bearer " + m_token).toStdString());

    const std::vector<std::string> args = read_with("shell", client_setup_text(m_configuration, "claudecode", false));
    // The header holds spaces, so it must be quoted in the command to arrive as one argument. As
    // the last argument it can be read with back() in the masked text.
    const std::vector<std::string> expected{"claude",
                                            "mcp",
                                            "add",
                                            "--transport",
                                            "http",
                                            "--scope",
                                            "user",
                                            m_name.toStdString(),
                                            m_url.toStdString(),
                                            "--header",
                                            ("Authorization: Bearer " + m_token).toStdString()};
    EXPECT_EQ(args, expected);
    const std::vector<std::string> masked = read_with("shell", client_setup_text(m_configuration, "claudecode", true));
    EXPECT_EQ(masked.back(), "Authorization: Bearer ********");
}

// Cursor's link carries the name beside the config, while VS Code's has it inside the object.
// Clients without an install link give an empty string.
TEST_F(SetupTextsTest, InstallLinksDecodeToTheCompactServerObject)
{
    issue();
    const TkqJson cursor = read_with("link", client_install_link(m_configuration, "cursor"));
    EXPECT_EQ(cursor.at("name"), m_name.toStdString());
    EXPECT_EQ(cursor.at("config"),
              (TkqJson{{"headers", {{"Authorization", ("Bearer " + m_token).toStdString()}}},
                       {"type", "http"},
                       {"url", m_url.toStdString()}}));
    const TkqJson vscode = read_with("link", client_install_link(m_configuration, "vscode"));
    EXPECT_EQ(vscode.at("config"),
              (TkqJson{{"headers", {{"Authorization", ("Bearer " + m_token).toStdString()}}},
                       {"name", m_name.toStdString()},
                       {"type", "http"},
                       {"url", m_url.toStdString()}}));
    EXPECT_EQ(client_install_link(m_configuration, "codex"), "");
    EXPECT_EQ(client_install_link(m_configuration, "other"), "");
}

// Each client is checked both ways: a masked text that merely failed to be built would pass the
// first check, so the second one proves that the same client's real text does hold the token.
TEST_F(SetupTextsTest, MaskedTextsNeverHoldTheToken)
{
    issue();
    for (const QString &client : kAllClients) {
        EXPECT_FALSE(client_setup_text(m_configuration, client, true).contains(m_token)) << client.toStdString();
        EXPECT_TRUE(client_setup_text(m_configuration, client, false).contains(m_token)) << client.toStdString();
    }
    EXPECT_EQ(configuration_field(m_configuration, "url"), m_url);
    EXPECT_EQ(configuration_field(m_configuration, "authorization"), "Bearer " + m_token);
    // Only the url and authorization fields can be asked for; another field name gives an empty
    // string.
    EXPECT_EQ(configuration_field(m_configuration, "name"), "");
}

// A configuration is checked before anything is made from it, and one that fails gives empty
// results throughout, never a partial text. Each case breaks one rule on the port, the name, the
// token or the shape.
TEST(SetupTexts, ConfigurationsNotAcceptedGiveEmptyTextsAndLinks)
{
    const QString upper = QString::fromLatin1(kToken).replace('a', 'A');
    struct Case {
        const char *what;
        QString text;
    } cases[] = {
        {"port with a leading zero", configuration("nivra", "0123", kToken)},
        {"port 0", configuration("nivra", "0", kToken)},
        {"port 65536", configuration("nivra", "65536", kToken)},
        {"name starting with a digit", configuration("1nivra", "4567", kToken)},
        {"name of 65 characters", configuration("n" + QString("x").repeated(64), "4567", kToken)},
        {"name with a dot", configuration("ni.vra", "4567", kToken)},
        {"upper-case token", configuration("nivra", "4567", upper)},
        {"short token", configuration("nivra", "4567", QString::fromLatin1(kToken).left(63))},
        {"not JSON", "{"},
        {"two servers", "{\"mcpServers\":{\"a\":{},\"b\":{}}}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &client : kAllClients)
            EXPECT_EQ(client_setup_text(c.text, client, true), "");
        EXPECT_EQ(client_install_link(c.text, "cursor"), "");
        EXPECT_EQ(client_install_link(c.text, "vscode"), "");
        EXPECT_EQ(configuration_field(c.text, "url"), "");
    }
    // The other side of the limits: "n" and 63 more make a name of 64 characters, and 65535 is the
    // highest port. Both are accepted, where 65 characters and 65536 were refused above.
    const QString longest = "n" + QString("x").repeated(63);
    EXPECT_NE(client_setup_text(configuration(longest, "65535", kToken), "cursor", true), "");
}

TEST(SetupTexts, EncodingAndQuoting)
{
    EXPECT_EQ(percent_encode(QString::fromUtf8("a b/é")), "a%20b%2F%C3%A9");
    EXPECT_EQ(percent_encode("A-z.0_~+="), "A-z.0_~%2B%3D");
    EXPECT_EQ(json_quote(QString::fromUtf8("a\"\\\b\t\n\f\r\x01é")),
              QString::fromUtf8("\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001é\""));
    EXPECT_EQ(client_display_name("trae"), "TRAE");
    // An id that is not known gets the name of the "other" entry.
    EXPECT_EQ(client_display_name("nobody"), "Other app");
    EXPECT_EQ(wizard_clients(), (QStringList{"claudecode", "codex", "cursor", "vscode", "other"}));
}

// The extra MIME type is the hint by which KDE's clipboard manager knows a password and keeps it
// out of its history.
TEST(SetupTexts, ClipboardGetsTheTextWithTheSecretMark)
{
    ASSERT_TRUE(copy_to_clipboard_checked("secret text"));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "secret text");
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
}

// The test runs in its own XDG home, so schemes registered on the machine's real desktop do not
// matter. The last check shows that the answer is for the scheme asked and not for having a
// handler at all.
TEST(SetupTexts, SchemeHandlerComesFromTheDesktopDatabase)
{
    service_views_fixture::ScopedXdgHome home;
    EXPECT_FALSE(url_scheme_registered("nivratestscheme"));
    home.register_scheme("nivratestscheme");
    EXPECT_TRUE(url_scheme_registered("nivratestscheme"));
    EXPECT_FALSE(url_scheme_registered("nivraotherscheme"));
}

} // namespace service_setup_texts_test
