// The HTML writers: exact output for the structures the walk reports.

#include "export/export_html.h"
#include "export_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

// Its own namespace: the tests of a folder share translation units.
namespace export_html_test {

namespace {

// The wrapper is the same for the string, file and copy writers; for table copies it comes from
// two static functions instead of being part of the output.
const QString HEAD = "<html><head><meta charset=\"utf-8\"/><style>body{font-size:18px;}</style></head><body>";
const QString TAIL = "</body></html>";

// Makes a new writer for each call, so nothing carries over from one case to the next.
QString html_of(const QString &content)
{
    TkqExportHTMLString w;
    QString result;
    w.export_to_string(content, result);
    return result;
}

// content is sheet text, and body is what must stand between HEAD and TAIL. gtest builds the test
// name from name, so it must be unique and made of letters, digits and underscores.
struct HtmlCase {
    const char *name;
    QString content;
    QString body;
};

// WithParamInterface stands beside ExportTest because TestWithParam would bring its own Test base;
// this way each case still gets default settings and its own store.
class ExportHtml : public ExportTest, public ::testing::WithParamInterface<HtmlCase>
{};

TEST_P(ExportHtml, Body)
{
    const HtmlCase &c = GetParam();
    EXPECT_EQ(html_of(c.content), HEAD + c.body + TAIL);
}

// The values are built before any SetUp() runs, so a case cannot import a picture and can only
// name fixed keys. switch_list_kind_closes_all shows the list rule: a numbered line after a nested
// bullet closes both open bullet lists before the ordered one starts. In script_link_refused the
// leading blank and the capitals do not hide the scheme, and the link texts stay, giving "clickd".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportHtml,
    ::testing::Values(
        HtmlCase{"paragraph", "Hello", "<p class=\"\">Hello</p>"},
        HtmlCase{"nested_lists",
                 "- a\n- b\n  - c\n- d\ntext",
                 "<ul class=\"\"><li>a</li><li>b</li><ul class=\"\"><li>c</li></ul><li>d</li></ul>"
                 "<p class=\"\">text</p>"},
        HtmlCase{"ordered_start", "p\n3. x", "<p class=\"\">p</p><ol class=\"\" start=\"3\"><li>x</li></ol>"},
        HtmlCase{
            "switch_list_kind_closes_all",
            "- a\n  - b\n1. c",
            "<ul class=\"\"><li>a</li><ul class=\"\"><li>b</li></ul></ul><ol class=\"\" start=\"1\"><li>c</li></ol>"},
        HtmlCase{"quotes_grouped", "> a\n> b\nc", "<blockquote><p>a</p><p>b</p></blockquote><p class=\"\">c</p>"},
        HtmlCase{"code_grouped_and_escaped", "`` a<b\n`` **c**", "<pre><code><p>a&lt;b</p><p>**c**</p></code></pre>"},
        HtmlCase{"lists_continue_across_dropped_lines", "- a\n\n- b", "<ul class=\"\"><li>a</li><li>b</li></ul>"},
        HtmlCase{"marks_and_escaping",
                 "~~x~~ **y** *z* `c` ::m:: <&'\"",
                 "<p class=\"\"><s>x</s> <b>y</b> <i>z</i> <code>c</code> <span class=\"marked\">m</span> "
                 "&lt;&amp;&#x27;&quot;</p>"},
        HtmlCase{"comment_run_left_out", "a++b++c", "<p class=\"\">ac</p>"},
        HtmlCase{"heading_and_divider", "## T\n---", "<h2>T</h2><hr/>"},
        HtmlCase{"url_run_and_mail_run",
                 "https://a.example/x?q=1&r=2 me@example.com",
                 "<p class=\"\"><a href=\"https://a.example/x?q=1&amp;r=2\">https://a.example/x?q=1&amp;r=2</a> "
                 "<a href=\"mailto:me@example.com\">me@example.com</a></p>"},
        HtmlCase{"link_with_title",
                 link_markup("T<", "https://e.example/a\"b", "ti\"t"),
                 "<p class=\"\"><a href=\"https://e.example/a&quot;b\" title=\"ti&quot;t\">T&lt;</a></p>"},
        HtmlCase{"script_link_refused",
                 link_markup("click", " JavaScript:alert(1)", "") + link_markup("d", "data:text/html,x", ""),
                 "<p class=\"\">clickd</p>"},
        HtmlCase{"header_row",
                 table({{"a", "b"}, {"c", "d"}}, true),
                 "<div class=\"\"><table><tr><th>a</th><th>b</th></tr><tr><td>c</td><td>d</td></tr></table></div>"},
        HtmlCase{"header_column_and_two_line_cell",
                 table({{"a", "b\nc"}}, false, true),
                 "<div class=\"\"><table><tr><th>a</th><td>b<br/>c</td></tr></table></div>"},
        HtmlCase{"two_footnotes",
                 "x" + footnote_markup("one") + "y" + footnote_markup("two\nlines"),
                 "<p class=\"\">x<sup id=\"fnref-1\" class=\"footnote-ref\"><a href=\"#fn-1\">[1]</a></sup>y"
                 "<sup id=\"fnref-2\" class=\"footnote-ref\"><a href=\"#fn-2\">[2]</a></sup></p>"
                 "<section class=\"footnotes\"><hr/><ol><li id=\"fn-1\"><p>one</p> <a href=\"#fnref-1\" "
                 "class=\"footnote-backref\">&#8617;</a></li><li id=\"fn-2\"><p>two</p><p>lines</p> <a "
                 "href=\"#fnref-2\" class=\"footnote-backref\">&#8617;</a></li></ol></section>"},
        HtmlCase{"missing_image_writes_nothing", image(MISSING_KEY), "<p class=\"\"></p>"}),
    [](const ::testing::TestParamInfo<HtmlCase> &info) { return std::string(info.param.name); });

TEST_F(ExportTest, HtmlRunTagOrderForEveryFlag)
{
    // The tokenizer gives one mark per run; a derived walk may set several.
    class Probe : public TkqExportHTMLString
    {
    public:
        // begin_export() has to empty the text, or the second run would still hold the first.
        // Nothing ends the export, so the result is the bare run without HEAD and TAIL.
        QString run(const TkqExportRun &r, const QString &text)
        {
            begin_export();
            write_text(text, "normal", -1, r);
            return m_html_text;
        }
    } probe;
    TkqExportRun r;
    r.bold = r.delete_ = true;
    EXPECT_EQ(probe.run(r, "t"), "<s><b>t</b></s>");
    r = {};
    // With url and code both set, the refused script address gets no link but keeps its text
    // inside the code tag. The strike-through stays outermost and code innermost.
    r.delete_ = r.marked = r.bold = r.italic = r.url = r.code = true;
    EXPECT_EQ(probe.run(r, "javascript:x"),
              "<s><span class=\"marked\"><b><i><code>javascript:x</code></i></b></span></s>");
    EXPECT_EQ(probe.run({}, ""), "&nbsp;");
}

TEST_F(ExportTest, HtmlFileIsOneUtf8LineWithoutBom)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.html");
    TkqExportHTML w;
    // The empty line between heading and text is dropped here, while the clipboard writer below
    // keeps it as a no-break space.
    w.export_content(u8("# \xE4\xB8\xAD\n\nb"), path);
    const QByteArray bytes = read_bytes(path);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(QString::fromUtf8(bytes), HEAD + u8("<h1>\xE4\xB8\xAD</h1><p class=\"\">b</p>") + TAIL);
}

TEST_F(ExportTest, HtmlImageIsADataUri)
{
    const QString key = import_picture("a.png", test_images::half_transparent(3, 2));
    ASSERT_FALSE(key.isEmpty());
    const QString only = html_of(image_named(key, "a.png"));
    // Compares with the bytes in the store, not those of the picture file, so the test holds even
    // if an import changes them.
    EXPECT_EQ(only,
              HEAD + "<p class=\"\"><img src=\"data:image/png;base64," + stored_bytes(key).toBase64() + "\"/></p>" +
                  TAIL);
}

TEST_F(ExportTest, HtmlImageSizesFollowTheStoresImports)
{
    // The sizes handed to the image tag providers, as a derived writer sees them.
    class Probe : public TkqExportHTMLString
    {
    public:
        // The override is here for its arguments; the empty string it returns adds no attribute.
        // Its parameter list must follow the base, which the override keyword makes the compiler
        // check.
        QString image_class_attr(const QString &, int, int width, int height, bool, bool, bool) override
        {
            sizes.append(QSize(width, height));
            return QString();
        }
        QList<QSize> sizes;
    };
    struct Picture {
        const char *name;
        int orientation;
        QSize expected;
    };
    // EXIF orientations 5 and 6 swap the sides, so 40 x 20 pixels show as 20 x 40; 1 and 3 leave
    // them as they are. The 0 of the PNG and WebP entries is not used, since only write_jpeg()
    // takes the orientation.
    const QList<Picture> pictures = {
        {"plain.png", 0, QSize(40, 20)},
        {"upright.jpg", 1, QSize(40, 20)},
        {"mirrored.jpg", 3, QSize(40, 20)},
        {"turned.jpg", 6, QSize(20, 40)},
        {"transposed.jpg", 5, QSize(20, 40)},
        {"webp.webp", 0, QSize(40, 20)},
    };
    for (const Picture &p : pictures) {
        const QString file = m_sources.filePath(p.name);
        const QString name = p.name;
        const QImage picture = test_images::two_halves(40, 20);
        ASSERT_TRUE(name.endsWith(".png")    ? test_images::write_png(file, picture)
                    : name.endsWith(".webp") ? test_images::write_webp(file, picture)
                                             : test_images::write_jpeg(file, picture, p.orientation));
        QString key, original;
        int w = 0, h = 0;
        ASSERT_TRUE(attachments().add_image(file, false, false, key, original, w, h)) << p.name;
        Probe probe;
        QString result;
        probe.export_to_string(image_named(key, p.name), result);
        // Also fails when the writer asks for the attribute twice for the one picture.
        EXPECT_EQ(probe.sizes, QList<QSize>({p.expected})) << p.name;
        // value(0) gives an invalid size instead of asserting when nothing was recorded.
        EXPECT_EQ(probe.sizes.value(0), QSize(w, h)) << p.name << ": the size the import reported";
    }
}

TEST_F(ExportTest, HtmlCopyKeepsCommentsEmptyLinesAndCopiesImages)
{
    const QString key = import_picture("a b.png", test_images::half_transparent(3, 2));
    ASSERT_FALSE(key.isEmpty());
    QString copied_dir;
    {
        // The writer owns the folder of copied images, so the image links in the result work only
        // while it lives; the block ends its life before the last check.
        TkqExportHTMLCopy w;
        QString result;
        w.export_to_copy("%% note\n\n`` c\n" + image_markup(key, "a b.png", 10, 20, "50") + "x++y++", result);
        copied_dir = w.temp_image_folder();
        ASSERT_FALSE(copied_dir.isEmpty());
        const QStringList files = QDir(copied_dir).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].endsWith("." + key)) << files[0].toStdString();
        // The folder is joined without a separator, so temp_image_folder() must return it with a
        // trailing slash.
        const QString url = QUrl::fromLocalFile(copied_dir + files[0]).toString(QUrl::FullyEncoded);
        EXPECT_EQ(result,
                  HEAD + "<p>note</p>&nbsp;<blockcode><p>c</p></blockcode><p><img showingsize=\"50\" src=\"" + url +
                      "\"/>xy</p>" + TAIL);
        EXPECT_EQ(read_bytes(copied_dir + files[0]), stored_bytes(key));
    }
    EXPECT_FALSE(QFileInfo::exists(copied_dir)) << "the copies go with the writer";
}

TEST_F(ExportTest, HtmlTableCopyIsAFragment)
{
    TkqExportHTMLTableCopy w;
    QString result;
    w.export_to_copy("# a\n\nb", result);
    // The heading mark is left as text. Between "a" and "b" the empty line accounts for the
    // no-break space and two of the breaks.
    EXPECT_EQ(result, "# a<br/>&nbsp;<br/><br/>b<br/>");
    EXPECT_EQ(TkqExportHTMLTableCopy::get_html_wrapper_header() + TkqExportHTMLTableCopy::get_html_wrapper_footer(),
              HEAD + TAIL);
}

} // namespace

} // namespace export_html_test
