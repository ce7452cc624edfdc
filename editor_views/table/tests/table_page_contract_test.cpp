// The table page's contract without a browser: the escaping of text for the
// page's script, its address, the page file as prepared, and the JSON the
// dialog starts from.

#include "core/fonts.h"
#include "editor_views/table/add_table_form.h"

#include "library/table.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

namespace table_page_contract_test {

TEST(TablePageContract, EscapesForTemplateString)
{
    struct Case {
        QString in;
        QString out;
    };
    // A "$" or "{" on its own passes unchanged, as only the pair "${" opens a substitution.
    const Case cases[] = {
        {QStringLiteral("plain 表格 😀"), QStringLiteral("plain 表格 😀")},
        {QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
        {QStringLiteral("`x`"), QStringLiteral("\\`x\\`")},
        {QStringLiteral("say \"hi\" 'there'"), QStringLiteral("say \\\"hi\\\" 'there'")},
        {QStringLiteral("${x} $ {y} $$"), QStringLiteral("\\${x} $ {y} $$")},
        // Backslash first: an escaped quote in JSON stays one after reading.
        {QStringLiteral("\\\""), QStringLiteral("\\\\\\\"")},
        {QStringLiteral("</script><script>x</script>"),
         QStringLiteral("\\u003c/script>\\u003cscript>x\\u003c/script>")},
        {QStringLiteral("<!--"), QStringLiteral("\\u003c!--")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\\r\nb")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAddTableForm::escape_js_text(c.in), c.out) << c.in.toStdString();
}

TEST(TablePageContract, UrlKeysAndCell)
{
    // Each odd character would break an unencoded query: "&" would split the value, "#" would
    // start a fragment, and "%" would read as an escape.
    const QString family = QStringLiteral("A&B #1 50% \"Q\"");
    const QUrl url(table_page_url(QStringLiteral("/tmp/my folder/nivra_table.html"),
                                  QStringLiteral("dark_blue"),
                                  QStringLiteral("zh"),
                                  family,
                                  2,
                                  1));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("file"));
    EXPECT_EQ(url.toLocalFile(), QStringLiteral("/tmp/my folder/nivra_table.html"));
    EXPECT_FALSE(url.hasFragment());
    const QUrlQuery query(url);
    const auto value = [&](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    EXPECT_EQ(value("theme"), QStringLiteral("dark_blue"));
    EXPECT_EQ(value("locale"), QStringLiteral("zh"));
    // The family arrives wrapped in quotes, ready for use in CSS; the quotes within the name
    // itself are passed on as they are.
    EXPECT_EQ(value("fontfamily"), QLatin1Char('"') + family + QLatin1Char('"'));
    EXPECT_EQ(value("codefontfamily"), QStringLiteral("\"Source Code Pro\""));
    EXPECT_EQ(value("uifontfamily"), QLatin1Char('"') + default_ui_font_name() + QLatin1Char('"'));
    EXPECT_EQ(value("cell"), QStringLiteral("2,1"));
    // Five fixed keys and the cell: a further key in the address has to be added here too.
    EXPECT_EQ(query.queryItems().size(), 6);

    // The cell is left out as soon as either number is negative, so half a position such as (0,
    // -1) is never sent.
    for (auto [row, col] : {std::pair{-1, -1}, std::pair{0, -1}, std::pair{-1, 3}}) {
        const QUrlQuery q(QUrl(table_page_url(QStringLiteral("/p.html"),
                                              QStringLiteral("light"),
                                              QStringLiteral("en"),
                                              QStringLiteral("Open Sans"),
                                              row,
                                              col)));
        EXPECT_FALSE(q.hasQueryItem(QStringLiteral("cell"))) << row << "," << col;
    }
    // Row 0 and column 0 are a real cell: the test for a missing position must be "below zero",
    // not "zero".
    const QUrlQuery zero(QUrl(table_page_url(
        QStringLiteral("/p.html"), QStringLiteral("light"), QStringLiteral("en"), QStringLiteral("Open Sans"), 0, 0)));
    EXPECT_EQ(zero.queryItemValue(QStringLiteral("cell"), QUrl::FullyDecoded), QStringLiteral("0,0"));
}

TEST(TablePageContract, FontRulesAtMarkerEditorFamilyFirst)
{
    // A miniature page with the two places that get filled in: the font marker in the style and
    // the quoted placeholder in the script.
    const QString page = QStringLiteral("<style>\n/* @font-face */\nbody{}\n</style><script>start(\"$$$$\");</script>");
    const QString editor_rule =
        table_font_face_rule(QStringLiteral("Noto Serif"), QStringLiteral("/opt/n/fonts/a b.ttf"));
    // The font path becomes a file address, so the space in "a b.ttf" turns into %20.
    EXPECT_EQ(editor_rule,
              QStringLiteral("@font-face{font-family: \"Noto Serif\";src: url(\"file:///opt/n/fonts/"
                             "a%20b.ttf\") format(\"truetype\");font-weight: normal;font-style: normal;}"));
    const QString code_rule = table_font_face_rule(QStringLiteral("Source Code Pro"), QStringLiteral("/f/scp.ttf"));
    const QString out = prepare_table_page(page, {editor_rule, code_rule}, QString());
    EXPECT_FALSE(out.contains(QStringLiteral("/* @font-face */")));
    // The rules take the marker's place in list order: the editor's face, then the code face, both
    // ahead of the page's own body rule.
    const qsizetype first = out.indexOf(editor_rule);
    ASSERT_GE(first, 0);
    EXPECT_GT(out.indexOf(code_rule), first);
    EXPECT_LT(out.indexOf(code_rule), out.indexOf(QStringLiteral("body{}")));
    // An empty table leaves an empty template string: the page's own 3 x 3.
    EXPECT_TRUE(out.contains(QStringLiteral("start(``);")));

    // A hostile family name stays inside its CSS string and style element.
    const QString hostile =
        table_font_face_rule(QStringLiteral("X\";}</style><script>alert(1)</script>"), QStringLiteral("/f/x.ttf"));
    // The quote in the name gets a backslash, while "<" and ">" become the CSS escapes \3c and
    // \3e. The space after each ends the escape, so that following letters are not read as more
    // hex digits.
    EXPECT_FALSE(hostile.contains(QStringLiteral("</style>")));
    EXPECT_TRUE(hostile.startsWith(QStringLiteral("@font-face{font-family: \"X\\\";}\\3c /style\\3e ")));
}

TEST(TablePageContract, PlaceholderTakesEscapedJsonOnce)
{
    const QString page = QStringLiteral("a(\"$$$$\"); b(\"$$$$\");");
    // The JSON carries a backtick, a closing script tag and "${" at once, to show the escaping is
    // applied when the page is filled in.
    const QString json = QStringLiteral("{\"t\":\"`</script>${x}\"}");
    // Only the first placeholder is filled, and its surrounding quotes become backticks; the
    // second call keeps its "$$$$" untouched.
    EXPECT_EQ(prepare_table_page(page, {}, json),
              QStringLiteral("a(`{\\\"t\\\":\\\"\\`\\u003c/script>\\${x}\\\"}`); b(\"$$$$\");"));
    // No rules: the marker stays as it is.
    EXPECT_EQ(prepare_table_page(QStringLiteral("/* @font-face */"), {}, json), QStringLiteral("/* @font-face */"));
}

TEST(TablePageContract, StrongMarksRemovedAndJsonCompared)
{
    const QString with_marks = QStringLiteral(
        "{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[{\"type\":\"row\",\"content\":[{\"type\":"
        "\"cell\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"marks\":[{\"type\":"
        "\"strong\"}],\"text\":\"A\"},{\"type\":\"text\",\"marks\":[{\"type\":\"em\"}],\"text\":\"B\"}]}]}]}]}]}");
    // The marks list disappears from "A" entirely, since strong was its only entry, while the em
    // mark on "B" stays.
    const QString stripped = strip_table_strong_marks(with_marks);
    EXPECT_FALSE(stripped.contains(QStringLiteral("strong")));
    EXPECT_TRUE(stripped.contains(QStringLiteral("{\"type\":\"text\",\"text\":\"A\"}")));
    EXPECT_TRUE(stripped.contains(QStringLiteral("\"em\"")));

    // Same document, other formatting and key order: equal.
    EXPECT_TRUE(table_json_equal(QStringLiteral("{\"a\":1,\"b\":\"\\u001F\"}"),
                                 QStringLiteral("{ \"b\": \"\\u001f\", \"a\": 1 }")));
    EXPECT_FALSE(table_json_equal(QStringLiteral("{\"a\":1}"), QStringLiteral("{\"a\":2}")));
    // Two empty texts are not equal, because neither holds a document. A page that gave no answer
    // therefore can't pass for an unchanged table.
    EXPECT_FALSE(table_json_equal(QString(), QString()));

    // The default table is what a 3 x 3 table of empty cells writes.
    TkqTable t;
    // Ties the default JSON to what the table class writes, so a change in that output shows up
    // here.
    t.set_size(3, 3);
    EXPECT_TRUE(table_json_equal(default_table_json(), t.get_json_text()));
}

} // namespace table_page_contract_test
