// One sheet with every kind of content, exported to HTML, Markdown and text
// and compared byte for byte with the golden files beside this test; then
// outside readers judge the golden files. NIVRA_UPDATE_GOLDENS=1 rewrites
// the golden files from the current writers.

#include "export/export_html.h"
#include "export/export_markdown.h"
#include "export/export_txt.h"
#include "export_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

// Its own namespace: the tests of a folder share translation units.
namespace export_golden_test {

namespace {

// QStringLiteral needs a string literal, so the build must define EXPORT_GOLDEN_DIR as a quoted
// path. The writer tests compare with or rewrite the files in this folder, and the judges at the
// end read the same files.
const QString GOLDEN_DIR = QStringLiteral(EXPORT_GOLDEN_DIR);

// A 1 x 1 PNG.
const QByteArray PNG_BYTES = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");

QString lnk(const QString &text, const QString &url, const QString &title = QString())
{
    return link_markup(text, url, title);
}

// The one input of the three writer tests. A changed line here changes the golden files and can
// also upset the counts and tags that MarkdownReadsBackWithoutStrayMarks expects, so update the
// golden files and that test together.
QString golden_sheet()
{
    const QStringList lines = {
        u8("# Golden sheet \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"),
        "Plain text with **bold**, *italic*, `code`, ~~struck~~ and ::marked:: runs.",
        "**bold with *italic* inside** and *italic with **bold** inside*",
        "~~struck with **bold** inside~~ and **bold with ~~struck~~ inside**",
        "Escapes: \\*\\* literal stars, a\\_b, <tag> & \"quotes\" 'apos' | pipe ~ tilde \\\\ slash",
        "#hashtag line",
        "---",
        "## Lists",
        "- first",
        "- second",
        "\t- nested one",
        "\t- nested two",
        "\t\t1. deep ordered",
        "- back out",
        "1. one",
        "2. two",
        "\t- mixed bullet",
        "3. three",
        "* star bullet",
        "> quote one",
        "> quote **two**",
        "`` code line <b> & **not bold**",
        "`` second code line",
        "%% a comment block line",
        "Comment run ++hidden++ inside a line",
        "",
        "### Links",
        "Titled " + lnk("site [docs]", "https://example.com/path?a=1&b=2", "Say \"hi\""),
        "Odd " + lnk("paren url", "https://example.com/a_(b) c") + " and " + lnk("empty", ""),
        "Auto https://example.org/x?y=z and mail someone@example.com, " + lnk("write", "someone@example.com"),
        "Script " + lnk("bad link", "javascript:alert(1)"),
        "Footnotes: first" + footnote_markup("A note with **bold** and " + lnk("a link", "https://example.net")) +
            " second" + footnote_markup("two\nlines"),
        table({{"Name", "\xE4\xB8\xAD\xE6\x96\x87"}, {"**a**", "x|y"}, {"multi\nline", ""}}, true),
        table({{"1", "2"}, {"3", "4"}}, false, true) + " text after the table",
        image_markup(PNG_KEY, "one pixel.png", 1, 1, QString()),
        "Inline " + image_markup(JPG_KEY, "photo.png", 1, 1, QString()) + " picture",
        "Missing " + image_markup(MISSING_KEY, "gone.png", 1, 1, QString()) + " picture",
        u8("CJK \xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xEF\xBC\x8C emoji \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "
           "and family \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7."),
    };
    return lines.join('\n');
}

class ExportGolden : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // The sheet names its pictures by fixed keys, so the golden files
        // stay the same from run to run: they go in under those keys.
        attachments().install_service_image(PNG_KEY, PNG_BYTES);
        // The same PNG bytes serve both keys. MISSING_KEY is not installed, so the "gone.png" line
        // takes the writers through the case of a picture the store does not have.
        attachments().install_service_image(JPG_KEY, PNG_BYTES);
    }

    // Compares with the golden file, or rewrites it when asked.
    void check(const QString &name, const QByteArray &bytes)
    {
        const QString path = GOLDEN_DIR + "/" + name;
        // Unset or non-numeric values read as 0, so they compare. With 1 the test rewrites the
        // file and returns without comparing, so a passing run then says nothing about the output;
        // the changed golden files have to be read by eye.
        if (qEnvironmentVariableIntValue("NIVRA_UPDATE_GOLDENS") == 1) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            return;
        }
        // A golden file that is missing reads as empty bytes and so differs from the text the
        // writer produced.
        EXPECT_EQ(bytes.toStdString(), read_bytes(path).toStdString()) << name.toStdString();
    }

    QTemporaryDir out;
};

TEST_F(ExportGolden, Html)
{
    TkqExportHTML w;
    w.export_content(golden_sheet(), out.filePath("sheet.html"));
    check("sheet.html", read_bytes(out.filePath("sheet.html")));
}

TEST_F(ExportGolden, Markdown)
{
    TkqExportMarkdown w;
    w.export_content(golden_sheet(), out.filePath("sheet.md"));
    check("sheet.md", read_bytes(out.filePath("sheet.md")));
    QStringList files = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    // The blank in "one pixel.png" became an underscore, and "gone.png" left no file behind.
    // Sorting by name keeps the order the same on any file system.
    EXPECT_EQ(files, QStringList({"one_pixel.png", "photo.png", "sheet.md"}));
    EXPECT_EQ(read_bytes(out.filePath("photo.png")), PNG_BYTES);
}

TEST_F(ExportGolden, Text)
{
    TkqExportTXT w;
    w.export_content(golden_sheet(), out.filePath("sheet.txt"));
    check("sheet.txt", read_bytes(out.filePath("sheet.txt")));
}

// Runs a tool on a golden file; stdout and stderr together.
QString judge(const QString &program, const QStringList &args)
{
    const QString exe = QStandardPaths::findExecutable(program);
    // The function returns a value, so the ASSERT macros cannot be used; the failure is recorded
    // here and the caller gets an empty report.
    if (exe.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is missing: run scripts/install-deps.sh";
        return QString();
    }
    QProcess p;
    // xmllint reports its parse errors on stderr, so without merging the channels readAll() would
    // miss them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAll());
}

// Reads the golden file and not a new export, so after a change to the writer it goes on judging
// the old output until the golden file is rewritten.
TEST(ExportJudges, MarkdownReadsBackWithoutStrayMarks)
{
    const QString html = judge(
        "cmark-gfm",
        {"--extension", "table", "--extension", "strikethrough", "--extension", "footnotes", GOLDEN_DIR + "/sheet.md"});
    ASSERT_FALSE(html.isEmpty());
    // The sheet's only literal marks are the escaped "\*\*" and the code
    // line (code keeps its text).
    const QString prose = QString(html).remove(
        QRegularExpression("<pre>.*?</pre>|<code>.*?</code>", QRegularExpression::DotMatchesEverythingOption));
    // The code line holds two more marks round "not bold"; had the code not been removed first,
    // the count would be 3.
    EXPECT_EQ(prose.count("**"), 1) << html.toStdString();
    EXPECT_EQ(prose.count("~~"), 0) << html.toStdString();
    for (const char *tag : {"<strong>",
                            "<em>",
                            "<del>",
                            "<table>",
                            "<th>",
                            "<blockquote>",
                            "<ol>\n<li>\n<p>one",
                            "href=\"mailto:someone@example.com\"",
                            "href=\"https://example.com/a_(b)%20c\"",
                            "class=\"footnotes\"",
                            "<img src=\"one_pixel.png\""})
        EXPECT_TRUE(html.contains(tag)) << tag << "\n" << html.toStdString();
}

TEST(ExportJudges, HtmlParsesWithoutErrors)
{
    const QString report = judge("xmllint", {"--html", "--noout", GOLDEN_DIR + "/sheet.html"});
    QStringList errors;
    for (const QString &line : report.split('\n')) {
        // An empty report, as judge() returns when the tool is missing, yields no errors here, so
        // such a run fails through the failure judge() recorded.
        if (!line.contains("error"))
            continue;
        // libxml2's HTML parser does not know these two element names and calls them errors;
        // "section" is the element round the footnotes.
        if (line.contains("Tag section invalid") || line.contains("Tag blockcode invalid"))
            continue;
        errors << line;
    }
    EXPECT_TRUE(errors.isEmpty()) << report.toStdString();
}

TEST(ExportJudges, TextIsUtf8WithCrlfAndNoBom)
{
    // -b leaves the path out of the verdict, so a folder name cannot match the words looked for
    // below.
    const QString verdict = judge("file", {"-b", GOLDEN_DIR + "/sheet.txt"});
    EXPECT_TRUE(verdict.contains("UTF-8")) << verdict.toStdString();
    // The tool lists mixed line endings with commas, as in "with CRLF, LF line terminators", so
    // this phrase matches only when CRLF is the single kind found.
    EXPECT_TRUE(verdict.contains("with CRLF line terminators")) << verdict.toStdString();
    EXPECT_FALSE(verdict.contains("BOM")) << verdict.toStdString();
    EXPECT_FALSE(verdict.contains("CR,")) << verdict.toStdString();
}

} // namespace

} // namespace export_golden_test
