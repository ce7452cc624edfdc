// The Markdown writers: exact bytes, escaping, images beside the file.

#include "export/export_markdown.h"
#include "export_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

// Its own namespace: the tests of a folder share translation units.
namespace export_markdown_test {

namespace {

// The temporary folder goes when this returns, and with it any picture the writer put beside the
// file, so cases using it can check the text only.
QString md_of(const QString &content)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.md");
    TkqExportMarkdown w;
    w.export_content(content, path);
    return QString::fromUtf8(read_bytes(path));
}

struct MdCase {
    const char *name;
    QString content;
    QString markdown;
};

class ExportMarkdown : public ExportTest, public ::testing::WithParamInterface<MdCase>
{};

TEST_P(ExportMarkdown, Bytes)
{
    EXPECT_EQ(md_of(GetParam().content), GetParam().markdown);
}

// In blanks_stay_outside_marks the struck text splits into the runs "a ", "b" and " c", and the
// blanks move outside because a closing mark after a blank does not close in CommonMark. In
// table_without_header an empty header row is written first, as a GFM table cannot do without one.
// A tab-nested item gets four spaces, and a change of list kind puts a blank line between the
// lists.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportMarkdown,
    ::testing::Values(
        MdCase{"heading", "# Word", "# Word\n\n"}, MdCase{"consecutive_list_items", "- a\n- b", "- a\n- b\n\n"},
        MdCase{"list_after_ordered_keeps_blank", "1. a\n- b\n\t- c", "1. a\n\n- b\n    - c\n\n"},
        MdCase{"quotes_and_code_join", "> a\n> b\n`` x_y\n`` z", "> a\n> b\n\n    x_y\n    z\n\n"},
        MdCase{"escape_inside_bold_not_code", "**a\\_b** `c_d`", "**a\\_b** `c_d`\n\n"},
        MdCase{"escaped_characters", "a<b>c|d~e", "a\\<b\\>c\\|d\\~e\n\n"},
        MdCase{"blanks_stay_outside_marks", "~~a **b** c~~", "~~a~~ ~~**b**~~ ~~c~~\n\n"},
        MdCase{"code_inside_bold_stays_inside", "**a `b` c** and *d `e`*", "**a `b` c** and *d `e`*\n\n"},
        MdCase{"empty_url_link", link_markup("t", "", ""), "[t](#)\n\n"},
        MdCase{"url_with_blank_and_paren",
               link_markup("t[1]", "https://e.example/a b(c)", "say \"hi\""),
               "[t\\[1\\]](https://e.example/a%20b\\(c\\) \"say \\\"hi\\\"\")\n\n"},
        MdCase{"mail_run", "me@example.com", "[me@example.com](mailto:me@example.com)\n\n"},
        MdCase{"address_as_a_typed_links_target",
               "Read [link](http://example.com).",
               "Read [link](http://example.com).\n\n"},
        MdCase{"leading_hash_escaped", "\\# not a heading\n#tag", "\\# not a heading\n\n\\#tag\n\n"},
        MdCase{"divider_and_comment_block", "---\n%% hidden\nx", "----\n\nx\n\n"},
        MdCase{
            "footnote", "text" + footnote_markup("note\nmore **b**"), "text[^1]\n\n[^1]: note\n\n    more **b**\n\n"},
        MdCase{
            "table_with_header", table({{"a", "b"}, {"c|", "d"}}, true), "| a | b |\n| --- | --- |\n| c\\| | d |\n\n"},
        MdCase{"table_without_header", table({{"a", "b\nc"}}, false), "| | |\n| --- | --- |\n| a | b<br/>c |\n\n"},
        MdCase{"missing_image_still_referenced", image_named(MISSING_KEY, "pic one.png"), "![](pic_one.png)\n\n"}),
    [](const ::testing::TestParamInfo<MdCase> &info) { return std::string(info.param.name); });

TEST_F(ExportTest, MarkdownClosesMarksInReverseOrder)
{
    class Probe : public TkqExportMarkdownCopy
    {
    public:
        QString run(const TkqExportRun &r, const QString &text)
        {
            begin_export();
            write_text(text, "normal", -1, r);
            return m_output;
        }
    } probe;
    TkqExportRun r;
    r.delete_ = r.bold = true;
    EXPECT_EQ(probe.run(r, "t"), "~~**t**~~");
    r = {};
    r.delete_ = r.code = true;
    EXPECT_EQ(probe.run(r, "t_"), "~~`t_`~~");
    r = {};
    r.bold = r.italic = true;
    // The outer blanks move outside the marks; the run of blanks alone below gets no marks at all.
    EXPECT_EQ(probe.run(r, " t "), " ***t*** ");
    EXPECT_EQ(probe.run(r, "  "), "  ");
    r = {};
    r.code = true;
    // A backtick in the text needs a fence of two, and the padding blanks are ones that Markdown
    // readers strip again.
    EXPECT_EQ(probe.run(r, "a`b"), "`` a`b ``");
}

TEST(ExportMarkdownEscape, EverySpecialCharacter)
{
    // The hash alone comes back unescaped; the case leading_hash_escaped shows it being escaped at
    // the start of a line.
    EXPECT_EQ(TkqExportMarkdown::markdown_escape("\\<>_*`|~#"), "\\\\\\<\\>\\_\\*\\`\\|\\~#");
}

TEST_F(ExportTest, MarkdownCopiesImagesBesideTheFileWithUniqueNames)
{
    const QString one = import_picture("one.png", test_images::half_transparent(3, 2));
    const QString two = import_picture("two.png", test_images::half_transparent(2, 3));
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(two.isEmpty());
    ASSERT_NE(stored_bytes(one), stored_bytes(two));
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.md");
    TkqExportMarkdown w;
    w.export_content(
        image_named(one, "pic.png") + "\n" + image_named(two, "pic.png") + "\n" + image_named(one, "../x.png"), path);
    // The second "pic.png" takes the suffix _1. The "../" is cut from the third name, so that copy
    // lands beside the file too, and the picture of key one ends up there twice.
    EXPECT_EQ(QString::fromUtf8(read_bytes(path)), "![](pic.png)\n\n![](pic_1.png)\n\n![](x.png)\n\n");
    EXPECT_EQ(read_bytes(dir.filePath("pic.png")), stored_bytes(one));
    EXPECT_EQ(read_bytes(dir.filePath("pic_1.png")), stored_bytes(two));
    EXPECT_EQ(read_bytes(dir.filePath("x.png")), stored_bytes(one));
}

// The store keeps its files private; a picture exported beside a Markdown
// file is a new file of the user like the Markdown file itself.
TEST_F(ExportTest, MarkdownPicturesTakeTheModeOfTheFileBesideThem)
{
    const QString one = import_picture("one.png", test_images::half_transparent(3, 2));
    ASSERT_FALSE(one.isEmpty());
    // Sets owner-only mode, so carrying the mode over along with the bytes would show up in the
    // comparison below wherever new files are readable by others.
    ASSERT_TRUE(QFile::setPermissions(attachments().get_attachment_filename(one, false),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.md");
    TkqExportMarkdown w;
    w.export_content(image_named(one, "pic.png"), path);
    // Compared with the sheet's own mode and not a constant, so the umask of the machine does not
    // matter.
    EXPECT_EQ(QFile::permissions(dir.filePath("pic.png")), QFile::permissions(path));
    EXPECT_EQ(read_bytes(dir.filePath("pic.png")), stored_bytes(one));
}

TEST_F(ExportTest, MarkdownCopyDropsImagesOrCopiesIntoAGivenFolder)
{
    const QString key = import_picture("p.png", test_images::half_transparent(3, 2));
    ASSERT_FALSE(key.isEmpty());
    const QString content = "a\n\n" + image_named(key, "p.png") + "\nb" + image_named(key, "p.png");
    TkqExportMarkdownCopy w;
    QString result;
    // true drops the images: the line that held nothing else vanishes, where the call without a
    // folder below leaves an empty paragraph for it.
    w.export_to_copy(content, true, result);
    EXPECT_EQ(result, "a\n\nb\n\n");
    // The flag holds for one call only; left set, it would change the calls after it.
    EXPECT_FALSE(w.m_ignore_images);

    // Without a folder the images are left out rather than copied into the
    // current folder.
    w.export_to_copy(content, result);
    EXPECT_EQ(result, "a\n\n\n\nb\n\n");
    EXPECT_FALSE(QFile::exists("p.png"));

    QTemporaryDir dir;
    w.set_image_folder(dir.path());
    w.export_to_copy(content, result);
    // Names are made unique for each use and not for each picture: the one key is copied twice, as
    // p.png and p_1.png.
    EXPECT_EQ(result, "a\n\n![](p.png)\n\nb![](p_1.png)\n\n");
    EXPECT_EQ(read_bytes(dir.filePath("p_1.png")), stored_bytes(key));
}

TEST_F(ExportTest, MarkdownTableCopyJoinsLinesWithBlanks)
{
    TkqExportMarkdownTableCopy w;
    QString result;
    w.export_to_copy("# a\nb", result);
    // No heading is recognised, so the hash is escaped, and a blank follows each line, the last
    // one too.
    EXPECT_EQ(result, "\\# a b ");
}

TEST_F(ExportTest, MarkdownWriteFailureRaises)
{
    QTemporaryDir dir;
    TkqExportMarkdown w;
    // The parent folders do not exist, and the writer is expected to throw rather than create them
    // or return quietly.
    EXPECT_THROW(w.export_content("x", dir.filePath("missing/folder/out.md")), EkqExportWriteError);
}

} // namespace

} // namespace export_markdown_test
