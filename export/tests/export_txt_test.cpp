// The plain-text writers: exact bytes with CR LF.

#include "export/export_txt.h"
#include "export_fixtures.h"

#include <QtCore/QTemporaryDir>

// Its own namespace: the tests of a folder share translation units.
namespace export_txt_test {

namespace {

// Reads the file before dir goes out of scope and deletes it.
QByteArray txt_of(const QString &content)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    TkqExportTXT w;
    w.export_content(content, path);
    return read_bytes(path);
}

// The two results differ for the same sheet: the file ends in CR LF and leaves out comments and
// empty lines, while the copy keeps both and has no line break at the end.
struct TxtCase {
    const char *name;
    QString content;
    QByteArray file; // TkqExportTXT
    QString copy;    // TkqExportTXTCopy
};

class ExportTxt : public ExportTest, public ::testing::WithParamInterface<TxtCase>
{};

TEST_P(ExportTxt, FileAndCopy)
{
    const TxtCase &c = GetParam();
    EXPECT_EQ(txt_of(c.content), c.file);
    TkqExportTXTCopy w;
    QString result;
    w.export_to_copy(c.content, result);
    EXPECT_EQ(result, c.copy);
}

// Markers for headings, quotes and bold are dropped, list markers stay. A link without a URL
// leaves just its text. The second line of the footnote is indented by four spaces, the width of
// "[1] ". The image and the divider each leave an empty line, and the line break inside a cell
// turns into a space. A table without a header row gets an empty one, "| |" and "| --- |", above
// its data.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportTxt,
    ::testing::Values(TxtCase{"heading_and_paragraph", "# **T**\n> q", "T\r\nq\r\n", "T\r\nq"},
                      TxtCase{"nested_list_items",
                              "\t- a\n\t- b\n1. c\n2. d",
                              "\t- a\r\n\t- b\r\n1. c\r\n2. d\r\n",
                              "\t- a\r\n\t- b\r\n1. c\r\n2. d"},
                      TxtCase{"links",
                              link_markup("t", "https://e.example", "title") + " " + link_markup("u", "", ""),
                              "t(https://e.example) u\r\n",
                              "t(https://e.example) u"},
                      TxtCase{"comments_only_in_copy", "a++b++\n%% c", "a\r\n", "ab\r\nc"},
                      TxtCase{"empty_lines_only_in_copy", "a\n\nb", "a\r\nb\r\n", "a\r\n\r\nb"},
                      TxtCase{"footnote",
                              "x" + footnote_markup("one\ntwo"),
                              "x[1]\r\n\r\n[1] one\r\n    two\r\n",
                              "x[1]\r\n\r\n[1] one\r\n    two"},
                      TxtCase{"image_and_divider", image(PNG_KEY) + "\n---\nz", "\r\n\r\nz\r\n", "\r\n\r\nz"},
                      TxtCase{"tables",
                              table({{"a", "b\nc"}}, true) + "\n" + table({{"d"}}, false),
                              "| a | b c |\r\n| --- | --- |\r\n| |\r\n| --- |\r\n| d |\r\n",
                              "| a | b c |\r\n| --- | --- |\r\n| |\r\n| --- |\r\n| d |"},
                      TxtCase{"cjk_and_emoji",
                              u8("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"),
                              QByteArray("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\r\n"),
                              u8("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80")}),
    [](const ::testing::TestParamInfo<TxtCase> &info) { return std::string(info.param.name); });

} // namespace

} // namespace export_txt_test
