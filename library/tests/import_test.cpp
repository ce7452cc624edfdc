// The importers: Markdown constructs, AI answers, the service modes, plain
// text and outline exports into sheet text; pictures from next to the file
// and from a loopback server into the attachment store, and the ones that
// must stay out.

#include "core/options.h"
#include "core/paths.h"
#include "library/attachments.h"
#include "library/import_markdown.h"
#include "library/import_txt.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "library/tests/attachment_store_fixture.h"
#include "testing/image_files.h"
#include "testing/local_http_server.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringConverter>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Its own namespace: the tests of a folder share translation units.
namespace import_test {

namespace {

// Reads the literal as UTF-8, so the cases can hold umlauts, Chinese text and bullet marks
// directly in the source.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Gives convert_lines its input directly, so the construct cases need no file and do not depend on
// how import() reads one.
QStringList lines_of(const char *text)
{
    return split_text_lines(u8(text));
}

// The importer with its service switches and download limits open to tests.
class TestImport : public TkqImportMarkdown
{
public:
    // Both switches start off, so a plain TestImport converts outside service mode. The base class
    // asks for them through the overrides below; set them before converting.
    bool service = false;
    bool blank = false;

    void set_source_folder(const QString &folder) { m_src_directory = include_trailing_backslash(folder); }
    void set_external_folder(const QString &folder) { m_external_folder = folder; }
    // Replaces both download limits at once, in bytes and whole seconds. It must come before the
    // import that should obey them.
    void set_limits(qint64 bytes, int seconds)
    {
        m_max_image_download_bytes = bytes;
        m_image_download_timeout_seconds = seconds;
    }

protected:
    bool service_code_mode() const override { return service; }
    bool blank_line_mode() const override { return blank; }
};

// The one sheet text of a conversion; '' when there is none.
QString convert(TestImport &importer, const QStringList &lines)
{
    // The checks here are EXPECT and not ASSERT because a fatal assertion can only return from a
    // void function. A failed conversion is therefore reported and the function still returns a
    // text.
    TkqStringArray contents;
    EXPECT_TRUE(importer.convert_lines(lines, contents));
    EXPECT_LE(contents.size(), 1);
    return contents.value(0);
}

// Takes a new importer for each text, with both modes off, so no case can depend on footnotes or
// settings left by an earlier one.
QString convert(const char *markdown)
{
    TestImport importer;
    return convert(importer, lines_of(markdown));
}

// The table of a table object line.
std::unique_ptr<TkqTable> table_of(const QString &line)
{
    // A line that holds no table is reported with its text, but the test goes on, so the returned
    // pointer may still be null.
    std::unique_ptr<TkqTable> table;
    EXPECT_TRUE(TkqMarkdownUtils::extract_table(line, table)) << line.toStdString();
    return table;
}

// Builds the expected note with the library's own footnote_markup. The cases thus check where a
// note lands and what it says, not how the markup is spelled.
QString fn(const char *text)
{
    return footnote_markup(u8(text));
}

// The arguments are the values after unescaping, in the order text, address, title; an empty title
// stands for a link without one.
QString link(const char *text, const char *url, const char *title)
{
    return link_markup(u8(text), u8(url), u8(title));
}

// Encodes the test picture in memory, so the same bytes can be written to a file, served over HTTP
// or cut short. The width and height come back in the image payload, as 4x2 for a picture of 4 by
// 2.
QByteArray png_bytes(int w, int h)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    test_images::two_halves(w, h).save(&buffer, "PNG");
    return bytes;
}

// Adds two temporary folders to the attachment store of the base fixture. Documents and the
// pictures they may use go into m_src; a picture in m_outside is one that an import has to leave
// out.
class ImportTest : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        // The base has to run first, because the check after it asks the store that the base
        // prepares. A fatal failure here keeps the test body from running at all.
        AttachmentStoreTest::SetUp();
        ASSERT_TRUE(attachments().enabled());
    }

    // A file in the source folder (sub-folders made on the way).
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_src.path() + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(test_images::write_bytes(path, bytes));
        return path;
    }

    // The image payload expected for a picture of that name and size.
    static QString payload_of(const QString &line, QString &key)
    {
        // From a line such as "before ![img:K?c.bmp?3x5?S] after" this sets key to K and returns
        // "c.bmp?3x5?S". Only the first question mark separates the key; the later ones stay in
        // the result.
        const qsizetype start = line.indexOf(IMAGE_PREFIX);
        // Without an image the result is a null string and key keeps its old value, so the
        // comparison in the calling test fails.
        if (start < 0)
            return QString();
        const qsizetype end = line.indexOf(QLatin1Char(']'), start);
        const QString payload = line.mid(start + IMAGE_PREFIX.size(), end - start - IMAGE_PREFIX.size());
        key = payload.section(QLatin1Char('?'), 0, 0);
        return payload.section(QLatin1Char('?'), 1);
    }

    // Imports the Markdown text as a file in the source folder.
    QString import_md(const QByteArray &markdown, TestImport *importer = nullptr)
    {
        // The name is the same on each call, so a test that loops replaces its earlier document,
        // while pictures written under other names stay beside it.
        const QString file = write("doc.md", markdown);
        TestImport own;
        // A caller passes its own importer when it has set limits on it; otherwise a fresh one is
        // used.
        TestImport &imp = importer ? *importer : own;
        // Starts as true so that the check after the import proves that import() itself wrote
        // false.
        bool full = true;
        TkqStringArray contents;
        // The empty second argument means no external folder. With a local folder there, pictures
        // would be left out instead of going into the store.
        EXPECT_TRUE(imp.import(file, QString(), full, contents));
        EXPECT_FALSE(full);
        return contents.value(0);
    }

    // Returns the first sheet only and leaves the whole list in m_sheets, because an outline
    // export can give several sheets. Each call replaces that list.
    QString import_txt(const QByteArray &text, const QString &external_folder = QString())
    {
        const QString file = write("doc.txt", text);
        TkqImportTXT importer;
        bool full = true;
        TkqStringArray contents;
        EXPECT_TRUE(importer.import(file, external_folder, full, contents));
        m_sheets = contents;
        return contents.value(0);
    }

    // Counts the rows of the attachments table, not files on disk. A test compares the number
    // before and after to see that a refused picture left no record.
    static int stored_files()
    {
        return int(db_query(conn(), "SELECT COUNT(*) FROM attachments", {}).value(0).value(0).toInt());
    }

    // Both folders are deleted with their contents when the fixture goes, which happens after each
    // test.
    QTemporaryDir m_src;
    QTemporaryDir m_outside;
    TkqStringArray m_sheets;
};

} // namespace

// --- Markdown constructs ---------------------------------------------------

TEST(MarkdownImport, ConstructsBecomeSheetText)
{
    // The field what names the case in a failure message. The expected text is a QString and not a
    // literal, since some cases build it with link() and fn().
    const struct {
        const char *what;
        // A fence loses its marker lines: "```js", "let a;", "  b();" and "```" become the comment
        // line "%% js" and two code lines. Each code line gets two backquotes and one blank in
        // front, so the two blanks before b() show up as three.
        const char *markdown;
        // One tab in the expected text is one nesting step, whatever number of blanks the source
        // used. In the case with a deep jump back, indents of 0, 2, 4, 6 and 2 blanks become 0, 1,
        // 2, 3 and 1 tabs.
        QString expected;
    } cases[] = {
        {"prefixes the dialect shares stay",
         "# Title\n> quote\n---\n3. third\nplain",
         u8("# Title\n> quote\n---\n3. third\nplain")},
        {"only ++ and :: are escaped", "a ++ b :: c *d* _e_", u8("a \\++ b \\:: c *d* _e_")},
        {"two-blank nesting, back out by steps", "- a\n  - b\n    - c\n- d", u8("- a\n\t- b\n\t\t- c\n- d")},
        {"four-blank nesting, other bullet marks",
         "* a\n    + b\n        • c\n    - d",
         u8("* a\n\t+ b\n\t\t• c\n\t- d")},
        {"a deep jump back counts the steps",
         "- a\n  - b\n    - c\n      - d\n  - e",
         u8("- a\n\t- b\n\t\t- c\n\t\t\t- d\n\t- e")},
        {"text between lists starts a new list", "- a\n  - b\ntext\n  - c", u8("- a\n\t- b\ntext\n- c")},
        {"fence with info string", "```js\nlet a;\n  b();\n```", u8("%% js\n`` let a;\n``   b();")},
        {"fence without info string", "```\nx ++ y\n```\nafter", u8("`` x ++ y\nafter")},
        {"a table inside a fence stays code", "```\n| a | b |\n|---|---|\n```", u8("`` | a | b |\n`` |---|---|")},
        {"indented lines inside a fence keep their blanks", "```\n\n    deep\n```", u8("`` \n``     deep")},
        {"every empty line inside a fence is code", "a\n\n```\nx\n\n\ny\n```", u8("a\n`` x\n`` \n`` \n`` y")},
        {"indented code after an empty line",
         "para\n\n    code a\n    code b\nafter",
         u8("para\n`` code a\n`` code b\nafter")},
        {"four blanks right after text are no code", "para\n    not code", u8("para\n    not code")},
        // A blank line separates blocks; each further one is an empty line.
        {"one blank line only separates", "a\n\nb", u8("a\nb")},
        {"a second blank line is an empty line", "a\n\n\nb", u8("a\n\nb")},
        {"link with a quoted title",
         "see [the site](http://x.org/a_b \"The Title\") now",
         u8("see ") + link("the site", "http://x.org/a_b", "The Title") + u8(" now")},
        {"an address shown as itself stays an address",
         "[https://x.org/a_(b)](https://x.org/a_\\(b\\)) [me@x.org](mailto:me@x.org) [x.org](x.org)",
         u8("https://x.org/a_(b) me@x.org ") + link("x.org", "x.org", "")},
        {"link in angle brackets with an apostrophe title", "[a](<b c> 'T')", link("a", "b c", "T")},
        {"link destination with nested parentheses",
         "[w](http://e.org/A_(b) (t))",
         link("w", "http://e.org/A_(b)", "t")},
        {"escaped brackets in the link text", "[a \\] b](u)", link("a ] b", "u", "")},
        {"escaped quotes in a title are read once", "[t](u \"say \\\"hi\\\"\")", link("t", "u", "say \"hi\"")},
        {"a backslash before a letter is a character", "[a](C:\\dir\\\\x)", link("a", "C:\\dir\\x", "")},
        // Escaped, the sheet does not take these for links either.
        {"text after the destination makes no link", "[a](<b>c) [d](e f)", u8("\\[a](<b>c) \\[d](e f)")},
        {"an unclosed angle destination makes no link", "[a](<b)c", u8("\\[a](<b)c")},
        {"reference links, autolinks and other HTML stay",
         "[a][b] <http://x> <b>bold</b>",
         u8("[a][b] <http://x> <b>bold</b>")},
        {"brackets without a destination stay", "[a]() [b] (c", u8("[a]() [b] (c")},
        {"footnote reference and its definition",
         "text[^1] more\n[^1]: the note\nnext",
         u8("text") + fn("the note") + u8(" more\nnext")},
        {"footnote over several lines",
         "x[^n]\n[^n]: first\n    second\n\n    third\ny",
         u8("x") + fn("first\nsecond\n\nthird") + u8("\ny")},
        {"a later definition replaces the earlier", "[^a]: one\nr[^a]\n[^a]: two", u8("r") + fn("two")},
        // As our own export writes notes: a blank line before and after each.
        {"the blank line after a note at the end adds no empty line",
         "text[^1]\n\n[^1]: the note\n\n",
         u8("text") + fn("the note")},
        {"nor does one after a note between blocks", "a[^1]\n\n[^1]: n\n\nb", u8("a") + fn("n") + u8("\nb")},
        {"unknown and escaped references stay", "a[^zz] b\\[^1]\n[^1]: n", u8("a[^zz] b\\[^1]")},
        {"a definition inside a fence is code", "```\n[^1]: n\n```\nx[^1]", u8("`` [^1]: n\nx[^1]")},
        {"image syntax inside objects is not searched", "![x]()[^1]\n[^1]: n", u8("![x]()") + fn("n")},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows each construct that fails.
    for (const auto &c : cases)
        EXPECT_EQ(convert(c.markdown), c.expected) << c.what;
}

TEST(MarkdownImport, PipeTableBecomesOneTableObject)
{
    // The rows are uneven on purpose: under a header of two cells, one row has a single cell and
    // another has three. The note used in the table is defined only after it, and its definition
    // line must vanish from the text.
    const QString text = convert("| Name | Count |\n|:---|---:|\n| a ++ b | 1 |\n| c[^1] |\n| d | 2 | extra |\n"
                                 "after\n[^1]: note");
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The table is a line like any other: no empty line comes with it.
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(TABLE_PREFIX));
    EXPECT_EQ(lines[1], u8("after"));
    // One blank line around a block only separates it, and of two blank lines one remains. So the
    // first table follows "a" directly, while the second has an empty line on each side: a, table,
    // b, empty, table, empty, c make seven lines.
    const QStringList spaced = convert("a\n\n| h |\n| --- |\n| 1 |\n\nb\n\n\n| h |\n| --- |\n\n\nc").split('\n');
    ASSERT_EQ(spaced.size(), 7);
    EXPECT_EQ(spaced[0], u8("a"));
    EXPECT_TRUE(spaced[1].startsWith(TABLE_PREFIX));
    EXPECT_EQ(spaced[2], u8("b"));
    EXPECT_EQ(spaced[3], QString());
    EXPECT_TRUE(spaced[4].startsWith(TABLE_PREFIX));
    EXPECT_EQ(spaced[5], QString());
    EXPECT_EQ(spaced[6], u8("c"));
    // An empty header row stands for a table without one.
    const auto plain = table_of(convert("| | |\n| --- | --- |\n| a | b |"));
    // The header cells are empty, so the header is left out of the rows and the row with "a" and
    // "b" becomes row 0.
    EXPECT_FALSE(plain->has_row_header());
    ASSERT_EQ(plain->row_count(), 1);
    EXPECT_EQ(plain->get_cell(0, 1), u8("b"));

    const auto table = table_of(lines[0]);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->has_row_header());
    // The header and three body rows make four; the row of dashes is not counted.
    ASSERT_EQ(table->row_count(), 4);
    // Two columns, as in the header, although the body rows have two, one and three cells.
    ASSERT_EQ(table->col_count(), 2);
    EXPECT_EQ(table->get_cell(0, 0), u8("Name"));
    EXPECT_EQ(table->get_cell(1, 0), u8("a \\++ b"));
    // Footnotes are resolved inside cells as well, here from a definition that comes after the
    // table.
    EXPECT_EQ(table->get_cell(2, 0), u8("c") + fn("note"));
    EXPECT_EQ(table->get_cell(2, 1), QString()); // a missing cell is empty
    EXPECT_EQ(table->get_cell(3, 1), u8("2"));   // a surplus cell is dropped
}

TEST(MarkdownImport, ServiceAndBlankLineModes)
{
    const struct {
        // Service mode writes the language "js" as "%% ::js::" where the plain mode writes "%%
        // js". An indented fence takes its own indent off the code: with the fence at 2 blanks, a
        // line at 4 keeps 2 and a line at 2 keeps none.
        const char *what;
        bool service;
        bool blank;
        // In blank line mode a run of blank lines loses one: three become two empty lines and a
        // single one disappears. A line of only blanks and a tab counts as blank.
        const char *markdown;
        const char *expected;
    } cases[] = {
        {"fence with a language", true, false, "```js\na\n  b\n```", "%% ::js::\n`` a\n``   b"},
        {"tilde fence without a language", true, false, "~~~\nx\n~~~", "`` x"},
        {"an empty fence gives one code line", true, false, "```\n```", "`` "},
        {"an indented fence keeps relative indentation",
         true,
         false,
         "  ```py\n    x\n  y\n  ```",
         "%% ::py::\n``   x\n`` y"},
        {"a fence right after text gets an empty line", true, false, "text\n```\nx\n```", "text\n\n`` x"},
        {"one blank line is no spacing", false, true, "a\n\nb", "a\nb"},
        {"three blank lines give two empty lines", false, true, "a\n\n \t\n\nb", "a\n\n\nb"},
        {"blank lines inside indented code stay code", false, true, "p\n\n    c1\n\n    c2", "p\n`` c1\n`` \n`` c2"},
        {"both modes: a fence after code", true, true, "p\n\n    c\n\n```js\nx\n```", "p\n`` c\n\n%% ::js::\n`` x"},
    };
    for (const auto &c : cases) {
        // The modes belong to the importer, so each case gets a new one and sets both before
        // converting.
        TestImport importer;
        importer.service = c.service;
        importer.blank = c.blank;
        EXPECT_EQ(convert(importer, lines_of(c.markdown)), u8(c.expected)) << c.what;
    }

    // A fence language that a service code block cannot hold fails the whole
    // conversion.
    TestImport importer;
    importer.service = true;
    TkqStringArray contents;
    // The blank and the "title=x" after the language cannot go into a service code block. The line
    // "ok" before the fence is lost too, so a caller gets either the whole text or nothing.
    EXPECT_FALSE(importer.convert_lines(lines_of("ok\n```js title=x\ncode\n```"), contents));
    EXPECT_TRUE(contents.isEmpty());
    // Outside service mode the same fence is a comment line and code.
    EXPECT_EQ(convert("```js title=x\ncode\n```"), u8("%% js title=x\n`` code"));
}

// --- AI answers ------------------------------------------------------------

TEST(AIAnswerImport, AnswersBecomeSheetLines)
{
    const struct {
        const char *ai_type;
        // In "好的\n1. a\n\n2. b  " the line before the list, the blank line and the blanks at the
        // end are dropped, and the numbers turn into bullets, which leaves "- a\n- b".
        const char *answer;
        // The same list line depends on the kind of answer: under summary "- x" stays a bullet,
        // while under ext_node "- a" becomes plain "a" and "1. c" becomes "- c". Under
        // translate_en blank lines are kept.
        const char *expected;
    } cases[] = {
        {"summary", "1. a\n2. b", "- a\n- b"},
        {"summary", "好的\n1. a\n\n2. b  ", "- a\n- b"},
        {"summary", "以下是要点：\n- x", "- x"},
        {"summary", "好的", "好的"}, // a lone line is the answer itself
        {"summary", "1. - already a bullet", "- already a bullet"},
        {"summary", "0. not a numbered item", "0. not a numbered item"},
        {"translate_en", "a\n\n\nb", "a\n\n\nb"},
        {"gen_article", "para ++ one  \n\npara [two](u)", "para \\++ one\n\npara [two](u)"},
        {"ext_node", "- a\n  - b\n\n1. c", "a\nb\n- c"},
        {"summary",
         "![img:0123456789abcdef0123456789abcdef.png?a.png]",
         "![img:0123456789abcdef0123456789abcdef.png?a.png]"},
        {"summary", "    not code", "    not code"},
    };
    for (const auto &c : cases) {
        // The answer is handed to the constructor, so import() gets an empty file name and an
        // empty folder.
        TkqImportAI importer(u8(c.answer), u8(c.ai_type));
        bool full = true;
        TkqStringArray contents;
        ASSERT_TRUE(importer.import(QString(), QString(), full, contents)) << c.answer;
        EXPECT_FALSE(full);
        EXPECT_EQ(contents.value(0), u8(c.expected)) << c.ai_type << ": " << c.answer;
    }
}

// --- Markdown files and their pictures ----------------------------------------

TEST_F(ImportTest, MarkdownFileReadInItsEncoding)
{
    // The text holds only marks that the dialect shares, so the same string serves as the file's
    // content and as the expected sheet.
    const QString expected = u8("# Übersicht\n- 好");
    EXPECT_EQ(import_md(expected.toUtf8()), expected);
    // A byte-order mark names the encoding; CR and CR LF end lines too.
    QStringEncoder to_utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    EXPECT_EQ(import_md(to_utf16.encode(u8("# Übersicht\r\n- 好"))), expected);
    // A lone CR ends the first line and CR LF the second; the line end at the close of the file
    // adds no empty line.
    EXPECT_EQ(import_md("a\rb\r\n"), u8("a\nb"));

    TestImport importer;
    bool full = true;
    // The list starts with an entry so that a failed import must clear it; an empty list would
    // pass even if nothing had been done.
    TkqStringArray contents{u8("left over")};
    EXPECT_FALSE(importer.import(m_src.path() + "/missing.md", QString(), full, contents));
    EXPECT_TRUE(contents.isEmpty());
    // An empty file imports as no sheet.
    EXPECT_EQ(import_md(""), QString());
}

TEST_F(ImportTest, BytesThatAreNoTextAreRefusedAndTextInAnyEncodingIsNot)
{
    // Random bytes (fixed, so that a failure repeats), a picture, and an
    // archive: each refused as no text, leaving no sheet.
    QByteArray noise(4096, Qt::Uninitialized);
    // A xorshift generator: its state must not be zero, because shifts and exclusive ors of zero
    // give zero for ever. The loop takes the low byte of each state and so fills the array that
    // was left uninitialized.
    quint32 state = 2463534242u;
    for (char &c : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state & 0xFF);
    }
    struct Case {
        const char *name;
        QByteArray bytes;
        bool binary;
    };
    // Some literals are split because a hex escape takes in each hex digit that follows: "\x03cd"
    // would be read as one character. The UTF-16 case also passes its length, 6, as the text would
    // otherwise end at its first zero byte.
    const Case cases[] = {
        {"random bytes", noise, true},
        {"a PNG picture", png_bytes(4, 4), true},
        {"control bytes without a zero",
         QByteArray("ab\x01\x02\x03"
                    "cd\x04\x05\x06"
                    "ef"),
         true},
        {"Latin-1 text", QByteArray("Caf\xe9 cr\xe8me\n"), false},
        {"text with tabs, form feeds and an escape", QByteArray("a\tb\x0c\x1b[1mc\r\n"), false},
        {"UTF-16 with its mark",
         QByteArray("\xff\xfe"
                    "a\0b\0",
                    6),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal has to be the same in both importers, so each case runs as a Markdown file
        // and as a text file.
        for (const bool markdown : {true, false}) {
            const QString file = write(markdown ? "doc.md" : "doc.txt", c.bytes);
            TestImport md;
            TkqImportTXT txt;
            // Both branches are cast to the base class because the conditional operator needs one
            // common type, which two different importer classes do not give it.
            TkqImport &importer = markdown ? static_cast<TkqImport &>(md) : static_cast<TkqImport &>(txt);
            bool full = true;
            TkqStringArray contents{u8("left over")};
            EXPECT_EQ(importer.import(file, QString(), full, contents), !c.binary);
            // Checked in both directions: refused bytes must report binary, and text that was
            // imported must not.
            EXPECT_EQ(importer.failure() == TkqImportFailure::binary, c.binary);
            if (c.binary) {
                EXPECT_TRUE(contents.isEmpty());
            }
        }
    }
    TestImport importer;
    bool full = true;
    TkqStringArray contents;
    EXPECT_FALSE(importer.import(m_src.path() + "/missing.md", QString(), full, contents));
    // A file that is not there gives a different reason from one whose bytes are no text, so a
    // caller can tell the two apart.
    EXPECT_EQ(importer.failure(), TkqImportFailure::unreadable);
}

// A file of a few megabytes: the progress rises from the start to the end
// while the lines are converted, and an import stopped at any point keeps
// nothing of the file.
TEST_F(ImportTest, LargeFileReportsProgressAndAStoppedImportKeepsNothing)
{
    // Each line has 50 bytes besides its number, so the 60000 lines come to 3,288,890 bytes, a
    // little above the 3,145,728 required below. Shortening the sentence would soon fail that
    // check.
    QByteArray bytes;
    for (int i = 0; i < 60000; ++i)
        bytes += "Line " + QByteArray::number(i) + " with *marks* and a_b, long enough to count.\n";
    ASSERT_GT(bytes.size(), 3 * 1024 * 1024);
    for (const bool markdown : {true, false}) {
        SCOPED_TRACE(markdown ? "Markdown" : "text");
        const QString file = write(markdown ? "big.md" : "big.txt", bytes);
        TestImport md;
        TkqImportTXT txt;
        TkqImport &importer = markdown ? static_cast<TkqImport &>(md) : static_cast<TkqImport &>(txt);

        QList<int> seen;
        // The handler's return value decides whether the import goes on: true continues, false
        // stops it.
        importer.set_progress([&seen](int permille) {
            seen << permille;
            return true;
        });
        bool full = true;
        TkqStringArray contents;
        ASSERT_TRUE(importer.import(file, QString(), full, contents));
        ASSERT_EQ(contents.size(), 1);
        EXPECT_TRUE(contents.first().startsWith(u8("Line 0 with ")));
        EXPECT_TRUE(contents.first().contains(u8("Line 59999 with ")));
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.first(), 0);
        EXPECT_EQ(seen.last(), 1000);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        // Every step of a thousandth, each told once.
        EXPECT_EQ(seen.size(), 1001);

        // Stopped early, half way, or at the very end: no sheet, and the
        // importer says why.
        for (const int stop_at : {0, 500, 1000}) {
            SCOPED_TRACE(stop_at);
            // Refuses as soon as the progress reaches stop_at. With 0 the first call already stops
            // the import, with 500 the calls for 0 to 499 pass, and with 1000 only the last one
            // stops it, so even a finished conversion must be thrown away.
            importer.set_progress([stop_at](int permille) { return permille < stop_at; });
            TkqStringArray left{u8("left over")};
            EXPECT_FALSE(importer.import(file, QString(), full, left));
            EXPECT_TRUE(left.isEmpty());
            EXPECT_EQ(importer.failure(), TkqImportFailure::cancelled);
        }
        // The same importer imports the whole file again afterwards.
        importer.set_progress({});
        TkqStringArray again;
        ASSERT_TRUE(importer.import(file, QString(), full, again));
        // Equal contents show that the stopped runs left nothing behind in the importer, and the
        // next check that its earlier failure was reset.
        EXPECT_EQ(again, contents);
        EXPECT_EQ(importer.failure(), TkqImportFailure::none);
    }
}

TEST_F(ImportTest, LocalPicturesInsideTheSourceFolderAreImported)
{
    write("pics/a b.png", png_bytes(4, 2));
    // Encoded here because png_bytes only writes PNG; the second format shows that the import is
    // not tied to one.
    write("pics/c.bmp", [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        test_images::two_halves(3, 5).save(&buffer, "BMP");
        return bytes;
    }());
    // These pictures name no display size of their own, so the configured one is expected as the
    // last field of the payload.
    const QString size = option().show_image_size();
    const struct {
        const char *what;
        const char *markdown;
        // The fields up to the configured size, hence the question mark at the end: "c.bmp?3x5?"
        // is the file name without its folder, then width and height.
        const char *name_and_size;
    } cases[] = {
        {"image syntax", "![alt](pics/c.bmp)", "c.bmp?3x5?"},
        {"a path with blanks", "![alt](pics/a b.png)", "a b.png?4x2?"},
        {"a path in angle brackets with a title", "![alt](<pics/a b.png> \"T\")", "a b.png?4x2?"},
        {"HTML image tag", "<IMG alt=x SRC='pics/a b.png'/>", "a b.png?4x2?"},
        {"unquoted source", "<img src=pics/c.bmp>", "c.bmp?3x5?"},
        {"source in angle brackets", "<img src=\"<pics/c.bmp>\">", "c.bmp?3x5?"},
        {"inside the folder through ..", "![x](pics/../pics/c.bmp)", "c.bmp?3x5?"},
    };
    for (const auto &c : cases) {
        const QString text = import_md(QByteArray("before ") + c.markdown + " after");
        QString key;
        EXPECT_EQ(payload_of(text, key), u8(c.name_and_size) + size) << c.what;
        EXPECT_TRUE(text.startsWith(u8("before ![img:"))) << c.what;
        EXPECT_TRUE(text.endsWith(u8("] after"))) << c.what;
        // The key was filled in by payload_of above, so this check has to come after it. It shows
        // that the sheet refers to a file that really is in the store.
        EXPECT_TRUE(QFileInfo::exists(attachments().get_attachment_filename(key, false))) << c.what;
    }
}

TEST_F(ImportTest, PicturesOutsideTheFolderOrNotPicturesStayOut)
{
    // A good picture, so that only its place can be the reason for leaving it out.
    ASSERT_TRUE(test_images::write_bytes(m_outside.path() + "/secret.png", png_bytes(2, 2)));
    write("text.png", "just some text");
    // The first 60 bytes still hold the PNG signature and header, 33 bytes together, but not the
    // whole picture. It is recognised as a PNG and then fails to decode.
    write("broken.png", png_bytes(40, 40).left(60));
    write("drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
    write("pics/x.png", png_bytes(2, 2));
    // The link itself lies in the source folder and its target does not, so comparing the written
    // path alone would let this picture in.
    ASSERT_TRUE(QFile::link(m_outside.path() + "/secret.png", m_src.path() + "/link.png"));
    const QString relative_outside = QDir(m_src.path()).relativeFilePath(m_outside.path() + "/secret.png");

    const QString cases[] = {
        "![x](missing.png)",
        "![x](" + relative_outside + ")",            // ../ out of the folder
        "![x](" + m_outside.path() + "/secret.png)", // absolute path
        "<img src=\"file://" + m_outside.path() + "/secret.png\">",
        "![x](link.png)",    // a link pointing outside
        "![x](text.png)",    // not a picture
        "![x](broken.png)",  // recognisable but not decodable
        "![x](drawing.svg)", // a format the store does not keep
        "![x](pics)",        // a folder
        "![x](ftp://127.0.0.1/x.png)",
    };
    for (const QString &markdown : cases)
        EXPECT_EQ(import_md(("a " + markdown + " b").toUtf8()), u8("a  b")) << markdown.toStdString();
    // Checked once after the loop: a picture that was stored and then left out of the text would
    // show up here.
    EXPECT_EQ(stored_files(), 0);

    // Into a local folder no picture is imported, even a good one.
    TestImport importer;
    const QString file = write("doc.md", "![x](pics/x.png)<img src=pics/x.png>t");
    bool full;
    TkqStringArray contents;
    // The picture exists inside the source folder, so only the external folder given here can keep
    // it out. Both spellings, Markdown and HTML, vanish and leave the "t".
    ASSERT_TRUE(importer.import(file, u8("/some/local/folder/"), full, contents));
    EXPECT_EQ(contents.value(0), u8("t"));
    // Without a file there is no folder to take pictures from.
    TestImport no_file;
    // The lines go straight to convert_lines, so no source folder is known, and even the full path
    // of a good picture is not followed.
    EXPECT_EQ(convert(no_file, {u8("![x](") + m_src.path() + u8("/pics/x.png)")}), QString());
    EXPECT_EQ(stored_files(), 0);
}

TEST_F(ImportTest, RemotePicturesAreFetchedWithinLimits)
{
    const QByteArray png = png_bytes(6, 3);
    // The lock, the condition and the flag are shared with the server's threads. They are declared
    // before the server so that they outlive it, since its handlers hold them by reference.
    std::mutex lock;
    std::condition_variable released_cv;
    bool released = false;
    LocalHttpServer server;
    server.server().Get("/a.png", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(png.toStdString(), "image/png");
    });
    // The extension and the content type both say text while the bytes are a PNG; this one is
    // expected to be stored. The page below is the reverse case, a picture's name with other
    // content.
    server.server().Get("/named-wrong.txt", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(png.toStdString(), "text/plain");
    });
    server.server().Get("/page.png", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>not a picture</html>", "text/html");
    });
    server.server().Get("/missing.png", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    server.server().Get("/stalls.png", [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("image/png", [&](size_t offset, httplib::DataSink &sink) {
            // The first call sends 8 bytes, so the download has begun before it stalls, and
            // returning true asks for more. The next call, at offset 8, then waits.
            if (offset == 0) {
                sink.write(png.constData(), 8);
                return true;
            }
            // Nothing more until the test is over.
            std::unique_lock guard(lock);
            // The wait ends after 60 seconds at the latest, so a test that fails to release it
            // cannot hang the server for ever.
            released_cv.wait_for(guard, std::chrono::seconds(60), [&] { return released; });
            return false;
        });
    });
    server.start();
    const auto url = [&](const char *path) { return QString::fromStdString(server.url(path)); };

    // Good pictures are stored, named by their content's kind.
    for (const char *path : {"/a.png", "/named-wrong.txt"}) {
        const QString text = import_md(("![p](" + url(path) + ")").toUtf8());
        QString key;
        const QString rest = payload_of(text, key);
        EXPECT_TRUE(rest.endsWith(u8("?6x3?") + option().show_image_size())) << path << text.toStdString();
        EXPECT_TRUE(key.endsWith(u8(".png"))) << path;
    }
    // Two records although both addresses gave the same bytes: each import stores a picture of its
    // own.
    EXPECT_EQ(stored_files(), 2);

    // Not a picture, missing, too large or too slow: dropped.
    TestImport limited;
    // One byte less than the picture has, so the case sits right at the limit.
    limited.set_limits(png.size() - 1, 1);
    EXPECT_EQ(import_md(("x![p](" + url("/a.png") + ")").toUtf8(), &limited), u8("x"));
    for (const char *path : {"/page.png", "/missing.png", "/stalls.png"}) {
        TestImport quick;
        // The full size limit is kept here, so the size cannot be what drops these; the single
        // second keeps the stalled download short.
        quick.set_limits(kImportImageMaxBytes, 1);
        EXPECT_EQ(import_md(("x![p](" + url(path) + ")").toUtf8(), &quick), u8("x")) << path;
    }
    EXPECT_EQ(stored_files(), 2);
    {
        // The flag is set under the lock so that the waiting handler cannot miss it between its
        // check and its sleep. This comes before the server goes out of scope, as the handler may
        // still be waiting.
        std::lock_guard guard(lock);
        released = true;
    }
    released_cv.notify_all();
    // No temporary download is left behind.
    EXPECT_TRUE(QDir(temp_work_folder()).entryList(QDir::Files).isEmpty());
}

// --- Plain text and outline exports --------------------------------------------

TEST_F(ImportTest, PlainTextShowsTheFileLiterally)
{
    const struct {
        const char *what;
        const char *text;
        // For "a [1]\n\n[1] x\n\nb [1]\n\n[1] y" only the closing block defines notes. Each
        // earlier [1] becomes the note "y", even the one that starts the line "[1] x", whose "x"
        // stays as text.
        QString expected;
    } cases[] = {
        {"every mark is escaped", "2*3 = 6 and a_b\n\n~~x~~", u8("2\\*3 = 6 and a\\_b\n\n\\~~x\\~~")},
        {"notes referred to become footnotes",
         "see [1] and [2].\n\n[1] first\n[2] second\n    more",
         u8("see ") + fn("first") + u8(" and ") + fn("second\nmore") + u8(".")},
        {"without a reference to [1] the notes stay", "text\n\n[1] first", u8("text\n\n[1] first")},
        {"notes must start at 1", "see [1]\n\n[2] b\n[3] c", u8("see [1]\n\n[2] b\n[3] c")},
        {"only the last block is taken",
         "a [1]\n\n[1] x\n\nb [1]\n\n[1] y",
         u8("a ") + fn("y") + u8("\n\n") + fn("y") + u8(" x\n\nb ") + fn("y")},
        {"an escaped reference stays", "a \\[1] [1]\n\n[1] n", u8("a \\\\[1] ") + fn("n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(import_txt(c.text), c.expected) << c.what;

    // A pipe table is recognised in plain text too, and [1] in a cell is resolved like one in a
    // paragraph.
    const QString text = import_txt("| a | b |\n|---|---|\n| 1*2 | x[1] |\nend\n\n[1] n");
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Unlike in a Markdown import, one more line stands between the table and "end", which makes
    // three. The notes at the end leave no line.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[2], u8("end"));
    const auto table = table_of(lines[0]);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->row_count(), 2);
    // The star stays bare inside a cell, whereas in a paragraph it is escaped, as in the first
    // case above.
    EXPECT_EQ(table->get_cell(1, 0), u8("1*2"));
    EXPECT_EQ(table->get_cell(1, 1), u8("x") + fn("n"));

    TkqImportTXT importer;
    bool full;
    TkqStringArray contents;
    EXPECT_FALSE(importer.import(m_src.path() + "/missing.txt", QString(), full, contents));
}

TEST_F(ImportTest, OutlineExportBecomesSheetsPerSection)
{
    // Each "%% mubu_export" line opens a new sheet. The input also has an item indented too far,
    // an author line, a rule and a head element, to show what is moved and what is dropped.
    import_txt("%% mubu_export\n# First\n- a\n\t\t\t- too deep\n@ author line\n  plain text\n---\n"
               "%% mubu_export\n- see <a href=\"u\" title=\"t\">site</a>\n"
               "- <a href=\"https://x.org\">https://x.org</a> and <a href='mailto:m@x.org'>m@x.org</a>\n"
               "<head><title>gone</title></head>tail &amp; <a href=\"v\">more</a>\n");
    ASSERT_EQ(m_sheets.size(), 2);
    // The item with three tabs ends up with one, a single step below the item before it. The
    // author line and the rule are gone, and the plain line loses its leading blanks.
    EXPECT_EQ(m_sheets[0], u8("# First\n- a\n\t- too deep\nplain text"));
    // The head element goes together with its title, and "&amp;" becomes a plain "&". A link whose
    // text equals its address is reduced to that address, while the mailto link is expected as a
    // full link.
    EXPECT_EQ(m_sheets[1],
              u8("- see ") + link("site", "u", "t") + u8("\n- https://x.org and ") +
                  link("m@x.org", "mailto:m@x.org", "") + u8("\ntail & ") + link("more", "v", ""));
}

TEST_F(ImportTest, OutlinePicturesComeFromTheFolderOrTheWeb)
{
    const QString inside = write("img/p.png", png_bytes(5, 4));
    ASSERT_TRUE(test_images::write_bytes(m_outside.path() + "/q.png", png_bytes(2, 2)));
    LocalHttpServer server;
    const QByteArray png = png_bytes(7, 1);
    server.server().Get("/r", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(png.toStdString(), "image/png");
    });
    server.start();

    // Three items with a picture each: one from the source folder, one from the web and one from
    // outside the folder. The first stands on its own line and names a display size.
    const QString outline = "%% mubu_export\n- item\n<img src=\"file://" + inside +
                            "\" showingsize=\"large\">\n"
                            "- b<img src=\"" +
                            QString::fromStdString(server.url("/r")) +
                            "\">\n"
                            "- c<img src=\"file://" +
                            m_outside.path() + "/q.png\">\n";
    import_txt(outline.toUtf8());
    ASSERT_EQ(m_sheets.size(), 1);
    const QStringList lines = m_sheets[0].split(QLatin1Char('\n'));
    // Three lines come from four in the source, since the picture on its own line adds none.
    ASSERT_EQ(lines.size(), 3) << m_sheets[0].toStdString();
    QString key;
    // A picture line joins the item before it.
    EXPECT_TRUE(lines[0].startsWith(u8("- item![img:")));
    // The size named in the showingsize attribute replaces the configured one, which the web
    // picture on the next line gets for lack of its own.
    EXPECT_EQ(payload_of(lines[0], key), u8("p.png?5x4?large"));
    EXPECT_TRUE(payload_of(lines[1], key).endsWith(u8("?7x1?") + option().show_image_size()));
    // The picture outside the folder is dropped, but its item stays.
    EXPECT_EQ(lines[2], u8("- c"));
    EXPECT_EQ(stored_files(), 2);

    // Into a local folder the pictures are left out.
    import_txt(outline.toUtf8(), u8("/a/local/folder/"));
    EXPECT_EQ(m_sheets.value(0), u8("- item\n- b\n- c"));
    // Still the two from the first import: with a local folder neither the file nor the web
    // picture is stored again.
    EXPECT_EQ(stored_files(), 2);
}

} // namespace import_test
