/*
 * Tests the way from sheet markup to Markdown and back. The exporter walks a sheet, writes
 * Markdown and notes what was lost on the way; the importer turns Markdown into sheet markup,
 * resolving image references through a map and refusing what it cannot accept. One table of cases
 * serves two tests: the first compares the exact Markdown, the second imports the lossless cases
 * again and expects the same content. The rest covers the text helpers both directions lean on:
 * line splitting, content comparison, types by file name and footnotes within comments.
 */
#include "service/service_markdown.h"

#include "library/service_error.h"
#include "library/sheet_text.h"
#include "library/tests/sheet_text_fixtures.h"
#include "service/service_access.h"

#include <gtest/gtest.h>

namespace service_markdown_test {

using Json = nlohmann::ordered_json;

// In the table below a lossless case has no limitations and a lossy one names its code. Setting
// lossless also enters the case in the reimport test.
struct ExportCase {
    const char *name;
    QString content;
    QString markdown;
    bool lossless;
    QStringList limitations;
};

Json limitation_list(const QStringList &codes)
{
    // Starts as an array, so that no codes compare as [] and not as null.
    Json list = Json::array();
    for (const QString &code : codes)
        list.push_back(code.toStdString());
    return list;
}

const QString kNote = footnote_markup(QStringLiteral("the note"));

// Line ends decide much of the expected text. A line of the sheet ends in a blank line, and an
// empty line of the sheet adds one more newline, so "\n\n" between paragraphs becomes "\n\n\n".
// The importer takes that one newline off again. A nested list item trades its tab for four
// spaces, and the second paragraph of a footnote is indented by four so that it stays part of the
// note.
QList<ExportCase> export_cases()
{
    // Attachments are named by the hash of their key, so the key itself does not appear in the
    // Markdown.
    const QString id1 = sha256_hex(KEY1);
    // Code without a label is indented where Markdown can keep it so. Blank lines do not end an
    // indented block, so two in a row would merge, and the second gets a fence; trailing blank
    // lines would be dropped, so code ending in one gets a fence as well. A fence is longer than
    // the backticks inside it: three in the code make it four. Footnotes are numbered as they are
    // written: the commented one is left out, and the second in the sheet becomes [^1].
    return {
        {"plain paragraphs",
         "First line\nSecond line\n\nAfter a gap",
         "First line\n\nSecond line\n\n\nAfter a gap\n\n",
         true,
         {}},
        {"mapping of blocks",
         "# Title\n## Part\n- one\n\t- two\n1. first\n2. second\n> quoted\n----",
         "# Title\n\n## Part\n\n- one\n    - two\n\n1. first\n2. second\n\n> quoted\n\n----\n\n",
         true,
         {}},
        {"paragraph starting with a hash", "#hash", "\\#hash\n\n", false, {"native_markup_normalized"}},
        // What the walk writes in its own form reads back as that form.
        {"short divider", "---", "----\n\n", false, {"native_markup_normalized"}},
        // An address written as a link to itself reads back as the address.
        {"url run is written as a link to itself",
         "see http://x.org",
         "see [http://x.org](http://x.org)\n\n",
         true,
         {}},
        {"inline marks and links",
         "**b** *i* `c` ~~s~~ and " + link_markup("the site", "http://y.org", "tip"),
         "**b** *i* `c` ~~s~~ and [the site](http://y.org \"tip\")\n\n",
         true,
         {}},
        {"highlight", "a ::marked:: word", "a marked word\n\n", false, {"highlights_as_plain_text"}},
        {"labelled code holding three backticks",
         "%% ::python::\n`` x = '```'\n`` y",
         "````python\nx = '```'\ny\n````\n\n",
         true,
         {}},
        {"two unlabelled code blocks", "`` a\n`` b\n\n`` c", "    a\n    b\n\n\n```\nc\n```\n\n", true, {}},
        {"unlabelled code ending blank", "`` a\n`` ", "```\na\n\n```\n\n", true, {}},
        // An object ends the marks around it: the "++" after the note opens
        // a new comment; the note still counts as commented.
        {"footnote inside a comment",
         "Text ++aside " + kNote + "++\nMore " + kNote,
         "Text \n\nMore [^1]\n\n[^1]: the note\n\n",
         false,
         {"comments_omitted"}},
        {"comment block line", "%% hidden\nshown", "shown\n\n", false, {"comments_omitted"}},
        {"image with a display size",
         "See " + image(KEY1, "?pic.png?640x480?50%"),
         "See ![](nivra-attachment:" + id1 + ")\n\n",
         false,
         {"image_display_sizes_omitted"}},
        {"image with its size only",
         image(KEY1, "?pic.png?640x480"),
         "![](nivra-attachment:" + id1 + ")\n\n",
         false,
         {"image_metadata_normalized"}},
        {"image with its name", image(KEY1, "?pic.png"), "![](nivra-attachment:" + id1 + ")\n\n", true, {}},
        {"table",
         table_object({{"h1", "h2"}, {"a", "b"}}),
         "| | |\n| --- | --- |\n| h1 | h2 |\n| a | b |\n\n",
         false,
         {"table_layout_normalized"}},
        {"bold over strike-out", "~~**b**~~ x", "~~**b**~~ x\n\n", true, {}},
        {"bold inside a longer strike-out",
         "~~a **b** c~~",
         "~~a~~ ~~**b**~~ ~~c~~\n\n",
         false,
         {"native_markup_normalized"}},
        {"footnote with blank lines",
         "x" + footnote_markup(QStringLiteral("one\n\ntwo")),
         "x[^1]\n\n[^1]: one\n\n    two\n\n",
         false,
         {"footnote_blank_lines_normalized"}},
    };
}

TEST(ServiceMarkdownExport, Goldens)
{
    for (const ExportCase &c : export_cases()) {
        TkqServiceMarkdownExport exporter;
        const QString markdown = exporter.export_to_copy(c.content);
        EXPECT_EQ(markdown, c.markdown) << c.name;
        // Has to follow export_to_copy, as the limitations are gathered during that walk.
        const Json metadata = exporter.metadata(markdown, c.content);
        EXPECT_EQ(metadata["lossless"], c.lossless) << c.name;
        EXPECT_EQ(metadata["limitations"], limitation_list(c.limitations)) << c.name;
    }
}

// Writing back the Markdown just read must change nothing.
TEST(ServiceMarkdownExport, LosslessExportsReimportToTheSameContent)
{
    for (const ExportCase &c : export_cases()) {
        if (!c.lossless)
            continue;
        TkqServiceMarkdownExport exporter;
        const QString markdown = exporter.export_to_copy(c.content);
        // Maps each exported id back to key and name, as the importer needs it. KEY1 is fixed
        // here, so a lossless case with an image under another key would not come back the same.
        QHash<QString, QString> refs;
        for (const Json &a : exporter.attachments())
            refs.insert("nivra-attachment:" + QString::fromStdString(a["id"]),
                        KEY1 + "?" + QString::fromStdString(a["name"]));
        TkqServiceMarkdownImport import(refs);
        // The comparison skips blank lines and kinds of line end, so this checks the text and its
        // division into lines, not the spacing.
        EXPECT_TRUE(service_same_content(import.convert(markdown, true), c.content)) << c.name;
    }
}

TEST(ServiceMarkdownExport, AttachmentsNameIdsAndTypes)
{
    // KEY1 appears twice, once with a folder in its name, but gives one entry, named without the
    // folder. KEY3 has no name and still gets a type, so the type does not depend on the name
    // alone.
    const QString content = image(KEY1, "?folder/pic one.png") + " " + image(KEY2, "?photo.jpg?10x10") + "\n" +
                            image(KEY3) + " " + image(KEY1, "?pic one.png");
    TkqServiceMarkdownExport exporter;
    exporter.export_to_copy(content);
    const Json list = exporter.attachments();
    ASSERT_EQ(list.size(), 3u);
    QHash<QString, Json> by_id;
    for (const Json &a : list)
        by_id.insert(QString::fromStdString(a["id"]), a);
    EXPECT_EQ(by_id[sha256_hex(KEY1)]["name"], "pic one.png");
    EXPECT_EQ(by_id[sha256_hex(KEY1)]["mime_type"], "image/png");
    EXPECT_EQ(by_id[sha256_hex(KEY2)]["mime_type"], "image/jpeg");
    EXPECT_EQ(by_id[sha256_hex(KEY3)]["name"], "");
    EXPECT_EQ(by_id[sha256_hex(KEY3)]["mime_type"], "image/webp");

    // The object serves the next export afresh.
    exporter.export_to_copy(QStringLiteral("plain"));
    EXPECT_TRUE(exporter.attachments().empty());
    EXPECT_TRUE(exporter.limitations().isEmpty());
}

TEST(ServiceMimeType, ByExtension)
{
    // Case does not matter, but the dot does: a file called just "png" has no type. An unlisted
    // extension gives an empty string.
    const struct {
        const char *name;
        const char *mime;
    } cases[] = {{"a.PNG", "image/png"},
                 {"a.jpg", "image/jpeg"},
                 {"a.JpEg", "image/jpeg"},
                 {"a.gif", "image/gif"},
                 {"a.webp", "image/webp"},
                 {"a.bmp", ""},
                 {"png", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(service_mime_type(c.name), QString::fromLatin1(c.mime)) << c.name;
}

TEST(ServiceText, LinesAndSameContent)
{
    // CR LF, a lone CR and a lone LF each end one line; text after the last line end counts as a
    // line even when empty.
    EXPECT_EQ(service_text_lines("a\r\nb\rc\n"), QStringList({"a", "b", "c", ""}));
    // Lines of only spaces and tabs are dropped, and each line kept ends in one LF.
    EXPECT_EQ(service_normalized_text("a\r\n \t\n\nb"), "a\nb\n");
    EXPECT_TRUE(service_same_content("a\n\nb", "a\r\nb\n"));
    EXPECT_FALSE(service_same_content("a b", "a  b"));
    EXPECT_TRUE(service_same_content("a\r\r\nb\r", "a\nb"));
    EXPECT_TRUE(service_same_content("", " \n\t"));
    // One text running out before the other is a difference, whichever side is longer.
    EXPECT_FALSE(service_same_content("a\nb", "a"));
    EXPECT_FALSE(service_same_content("a", "a\nb"));
    EXPECT_FALSE(service_same_content("ab", "a\nb"));
}

// Gives the error code, or a null string when the import succeeds; Qt compares null and empty
// strings as equal, so "" in the table means no error. The details must hold the code and nothing
// else.
QString import_error(const QString &markdown, bool check_size, const QHash<QString, QString> &refs = {})
{
    try {
        TkqServiceMarkdownImport import(refs);
        import.convert(markdown, check_size);
    } catch (const EkqServiceError &e) {
        EXPECT_EQ(e.http_status(), 400);
        EXPECT_EQ(e.details_object(), Json({{"error", e.code().toStdString()}}));
        return e.code();
    }
    return QString();
}

TEST(ServiceMarkdownImport, Errors)
{
    // The limit is inclusive: 65536 characters pass and one more fails. check_size turns off only
    // this test; the NUL case is refused without it.
    const QString big = QString(kServiceMarkdownMaxChars, QLatin1Char('a'));
    // No references are passed here, so any upload or attachment address counts as unknown. Sheet
    // objects written directly into the Markdown are refused, even with a valid key.
    const struct {
        const char *name;
        QString markdown;
        bool check_size;
        const char *code;
    } cases[] = {
        {"65536 characters", big, true, ""},
        {"65537 characters", big + "a", true, "invalid_markdown"},
        {"65537 characters unchecked", big + "a", false, ""},
        {"NUL", QStringLiteral("a") + QChar(0) + "b", false, "invalid_markdown"},
        {"image object", "x ![img:" + KEY1 + "]", true, "native_markup_not_allowed"},
        {"footnote object", "x " + kNote, true, "native_markup_not_allowed"},
        {"table object", "![tbl:abc]", true, "native_markup_not_allowed"},
        {"unknown upload", "![](nivra-upload:img1)", true, "invalid_attachment"},
        {"unknown attachment", "![](nivra-attachment:" + sha256_hex(KEY2) + ")", true, "invalid_attachment"},
        {"bad fence language", "```bad lang\nx\n```", true, "unsupported_content"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(import_error(c.markdown, c.check_size), QString::fromLatin1(c.code)) << c.name;
}

TEST(ServiceMarkdownImport, ResolvesReferencesAndRecordsUse)
{
    const QHash<QString, QString> refs = {{"nivra-upload:up1", KEY1 + "?a.png"},
                                          {"nivra-upload:unused", KEY2 + "?b.jpg"}};
    TkqServiceMarkdownImport import(refs);
    // The reference is replaced by its value from the map, and the alternative text "x" is
    // dropped.
    EXPECT_EQ(import.convert("Look ![x](nivra-upload:up1)", true), "Look ![img:" + KEY1 + "?a.png]");
    EXPECT_TRUE(import.m_used.contains("nivra-upload:up1"));
    // m_used lists the references met in the text, not those offered in the map.
    EXPECT_FALSE(import.m_used.contains("nivra-upload:unused"));
}

TEST(ServiceMarkdownImport, FencesAndSpacing)
{
    // Between paragraphs n line ends become n - 1: two give one, four give three. Line ends at the
    // close of the text are dropped. Indentation inside a fence is kept after the code mark.
    const struct {
        const char *name;
        QString markdown;
        QString sheet;
    } cases[] = {
        {"fence with a language", "```js\nlet a;\n  b();\n```", "%% ::js::\n`` let a;\n``   b();"},
        {"fence without a language", "~~~\nx\n~~~", "`` x"},
        {"one blank line separates", "a\n\nb", "a\nb"},
        {"more blank lines are spacing", "a\n\n\n\nb", "a\n\n\nb"},
        {"CR line ends", "a\r\rb\r", "a\nb"},
    };
    for (const auto &c : cases) {
        TkqServiceMarkdownImport import({});
        EXPECT_EQ(import.convert(c.markdown, true), c.sheet) << c.name;
    }
}

TEST(FootnoteCommentFlags, MarksFootnotesInsideComments)
{
    // One flag for each footnote, in the order of the text. In a code block the markup is plain
    // text, so the list is empty and not a list of false.
    EXPECT_EQ(footnote_comment_flags("a " + kNote + " ++b " + kNote + "++ " + kNote, "normal"),
              QList<bool>({false, true, false}));
    EXPECT_TRUE(footnote_comment_flags("a " + kNote, "codeblock").isEmpty());
    EXPECT_TRUE(footnote_comment_flags("no notes", "normal").isEmpty());
}

} // namespace service_markdown_test
