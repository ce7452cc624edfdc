// The PDF writer's HTML, captured before it would go to the print page.
#include "export/export_pdf.h"
#include "export/tests/export_fixtures.h"

#include "core/fonts.h"
#include "core/options.h"
#include "library/sheet_text.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace export_pdf_test {

// Keeps the HTML the print page would have loaded.
class CapturingPDF : public TkqExportPDF
{
public:
    QString html;
    QString capture(const QString &sheet)
    {
        // The empty file name is enough here, as output_html() below ignores it. The page has to
        // arrive there before export_content() returns.
        export_content(sheet, QString());
        return html;
    }

protected:
    // Replaces the step that would start printing, so the tests need no print page. process_html()
    // puts its result into html, and that is the text the tests read, not the document passed in.
    void output_html(const QString &document, const QString &) override { process_html(document, html); }
};

class ExportPdfHtml : public ExportTest
{};

TEST_F(ExportPdfHtml, StyleSheetRulesInOrder)
{
    CapturingPDF writer;
    const QString html = writer.capture(QStringLiteral("Hello"));
    ASSERT_TRUE(html.startsWith("<html><head><meta charset=\"utf-8\" /><style>"));
    // The 7 is the length of "<style>", so css begins right behind the tag and ends before
    // "</style>".
    const qsizetype css_start = html.indexOf("<style>") + 7;
    const QString css = html.mid(css_start, html.indexOf("</style>") - css_start);
    // The layout rules follow the font faces.
    const QString layout = css.mid(css.indexOf("body {"));
    QStringList selectors;
    // Capture 1 is the selector, without the space before the brace. The body may hold one inner
    // level of braces, so "@media print {tfoot {...}}" counts as a single rule named "@media
    // print" and tfoot doesn't show up in the list.
    QRegularExpression rule(QStringLiteral("([^{}]+) \\{((?:[^{}]|\\{[^{}]*\\})*)\\}"));
    for (auto it = rule.globalMatch(layout); it.hasNext();)
        selectors << it.next().captured(1);
    // The lists are compared whole, so an added, lost or moved rule fails. Order matters in CSS:
    // of two rules with equal specificity the later one wins.
    const QStringList expected = {"body",
                                  "tbody",
                                  "h1",
                                  "h2",
                                  "h3",
                                  "h4, h5, h6",
                                  "pre code",
                                  "a",
                                  "ol",
                                  "ul",
                                  "p, li",
                                  ".nivra-emoji",
                                  ".pagebreak",
                                  ".marked",
                                  "s",
                                  "tbody img",
                                  ".page-footer-space",
                                  ".page-footer",
                                  ".page",
                                  ".page table",
                                  ".page th, .page td",
                                  ".page th",
                                  ".page tr",
                                  ".page tr td:last-child, .page tr th:last-child",
                                  ".page tr:last-child td, .page tr:last-child th",
                                  ".footnote-ref",
                                  ".page.nivra-pdf-footnote-layout",
                                  ".nivra-pdf-page",
                                  ".nivra-pdf-page:last-child",
                                  ".nivra-pdf-page-body",
                                  ".nivra-pdf-page-footnotes",
                                  ".nivra-pdf-page-footnotes ol",
                                  ".nivra-pdf-page-footnotes li",
                                  ".nivra-pdf-page-footnotes p",
                                  ".nivra-pdf-page-footnotes img",
                                  ".nivra-pdf-page-footnotes .pagebreak",
                                  ".nivra-pdf-page-footnotes .footnote-backref",
                                  ".nivra-pdf-page-body table",
                                  ".nivra-pdf-page-body img",
                                  "@media print"};
    EXPECT_EQ(selectors, expected);
    // body and tbody share these declarations. The text is matched to the letter, down to
    // "break-word;" and "word-break" standing together without a space.
    const QString body_decl = "line-height: 1.6; font-size: 18px; font-family: \"Segoe UI\", \"Helvetica Neue\", "
                              "\"Helvetica\"; margin: 0; overflow-wrap: break-word;word-break: break-word;";
    for (const QString &piece :
         {"body {" + body_decl + "}tbody {" + body_decl + "}",
          QStringLiteral("ol {padding-left: 60px;}ul {padding-left: 50px;}"),
          QStringLiteral("tbody img {max-width:482pt;max-height:726pt;}"),
          QStringLiteral(".page-footer-space {height: 35px; min-height: 35px; width: 100%;}"),
          QStringLiteral(".nivra-pdf-page {position: relative; height: 1040px; min-height: 1040px; display: "
                         "flow-root; page-break-after: always; break-after: page; page-break-inside: avoid; "
                         "break-inside: avoid;}"),
          QStringLiteral(".nivra-pdf-page-body table {width: 697px;}"),
          QStringLiteral("@media print {tfoot {display: table-footer-group;}}")})
        EXPECT_TRUE(css.contains(piece)) << piece.toStdString();
    // The names the page asks for lead to the program's faces.
    EXPECT_TRUE(css.contains("@font-face {font-family: \"Segoe UI\"; src: local(\"Segoe UI\"), local(\"" +
                             default_ui_font_name() + "\")"));
    // A browser takes the first source in the list that it can load, so the real Calibri is
    // preferred and Carlito steps in where it is not installed.
    EXPECT_TRUE(css.contains("@font-face {font-family: \"Calibri\"; src: local(\"Calibri\"), local(\"Carlito\")"));

    EXPECT_TRUE(html.contains("</style></head><body><div class=\"page-footer\"><span style=\"font-family:'Calibri',"
                              "'Helvetica Neue';vertical-align: bottom;font-weight:300;font-size: 18px;color: "
                              "rgb(153, 153, 153);white-space:nowrap;overflow:hidden;text-overflow:ellipsis;\">"
                              "Created in Nivra</span></div><table style=\"width:100%;\"><tbody><tr><td><div "
                              "class=\"page\">"));
    EXPECT_TRUE(html.endsWith("</div></td></tr></tbody><tfoot><tr><td><div class=\"page-footer-space\"> </div></td>"
                              "</tr></tfoot></table></body></html>"));
    // No footnotes, no script.
    EXPECT_FALSE(html.contains("<script>"));
}

TEST(ExportPdfEmoji, RunsOfEmojiInTheTextGetTheirPlainWeightOnly)
{
    // The emoji in the title attribute has to stay as it is, since a span there would break the
    // tag. The rest covers two neighbours that share one span, a pair joined by U+200D that must
    // not be split, and a plane whose variation selector U+FE0F stays inside the span. The Chinese
    // characters get no span.
    const QString html = QStringLiteral("<h1 title=\"😀\">Trip 旅行 😀🚀 and 👩\u200D💻 ok ✈\uFE0F</h1>");
    EXPECT_EQ(TkqExportPDF::plain_emoji(html),
              QStringLiteral("<h1 title=\"😀\">Trip 旅行 <span class=\"nivra-emoji\">😀🚀</span> and "
                             "<span class=\"nivra-emoji\">👩\u200D💻</span> ok "
                             "<span class=\"nivra-emoji\">✈\uFE0F</span></h1>"));
    EXPECT_EQ(TkqExportPDF::plain_emoji(QStringLiteral("no emoji")), QStringLiteral("no emoji"));
}

TEST_F(ExportPdfHtml, FooterIsEllipsizedToFiveHundredPixelsAndEscaped)
{
    const QFont calibri = create_gp_font(QStringLiteral("Calibri"), FONT_STYLE_REGULAR, 15);
    // 21 characters repeated 20 times make 420, far more than fits, and the markup characters in
    // them show that shortening and escaping work together.
    const QString long_footer = QStringLiteral("A footer <b> & words ").repeated(20);
    const QString shortened = TkqExportPDF::footer_html(long_footer);
    EXPECT_TRUE(shortened.endsWith("..."));
    EXPECT_TRUE(shortened.contains("&lt;b&gt; &amp;"));
    EXPECT_FALSE(shortened.contains("<b>"));
    QString plain = shortened;
    // Undoes the escaping before measuring, because the limit applies to what the reader sees:
    // "&lt;b&gt;" is nine characters in the HTML but three on the page. "&amp;" goes last, so that
    // "&amp;lt;" would turn into "&lt;" and not on into "<".
    plain.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    EXPECT_LE(text_width(plain, calibri), 500);
    EXPECT_EQ(TkqExportPDF::footer_html(QStringLiteral("Short")), "Short");

    // The user cleared the footer: an empty span.
    option().set_export_footer(QString());
    CapturingPDF writer;
    // The span closes directly after its style, so an empty option gives no text and doesn't fall
    // back to the default line.
    EXPECT_TRUE(writer.capture(QStringLiteral("x")).contains("text-overflow:ellipsis;\"></span></div>"));
}

TEST_F(ExportPdfHtml, TagsForSeparatorsCellsAndFootnoteScript)
{
    CapturingPDF writer;
    // One sheet brings in a separator, a footnote and a table with one header cell and one body
    // cell. The footnote is what makes the script appear; a sheet without one has none.
    const QString html = writer.capture(QStringLiteral("a\n---\nb") + footnote_markup("note") + QLatin1Char('\n') +
                                        table({{"h"}, {"c"}}, true));
    EXPECT_TRUE(html.contains("<div class=\"pagebreak\"> </div>"));
    EXPECT_TRUE(html.contains("<th><div>h</div></th>"));
    EXPECT_TRUE(html.contains("<td><div>c</div></td>"));
    // The script sits right before the only "</body>".
    const QString script = TkqExportPDF::footnote_script();
    EXPECT_TRUE(script.startsWith("<script>") && script.endsWith("</script>"));
    // Compared against footnote_script() itself, so the test pins the script's place and leaves
    // its content free to change.
    EXPECT_TRUE(html.contains(script + "</body>"));
    EXPECT_EQ(html.count("<script>"), 1);
}

TEST_F(ExportPdfHtml, TallImagesStartAPageOutsideFootnotesFromTheLargePreview)
{
    // 400x499 and 400x500 set the height limit to the pixel. 1000x900 is above that height but
    // wider than high, and does not count as tall, while the square 501x501 does. A size of 0x0
    // must not count.
    struct {
        int w, h;
        bool tall;
    } sizes[] = {
        {1000, 1200, true}, {1000, 900, false}, {400, 500, true}, {400, 499, false}, {0, 0, false}, {501, 501, true}};
    for (const auto &s : sizes)
        EXPECT_EQ(TkqExportPDF::is_tall_image(s.w, s.h), s.tall) << s.w << "x" << s.h;

    QImage tall(1000, 1200, QImage::Format_RGB32);
    tall.fill(Qt::darkGreen);
    const QString key = import_picture(QStringLiteral("tall.png"), tall);
    ASSERT_FALSE(key.isEmpty());
    const QString image = image_markup(key, "tall.png", 0, 0, QString());
    // Ending the marker in "<img" ties the break to the image: a page break elsewhere in the sheet
    // would not match.
    const QString marker = QStringLiteral("<div class=\"pagebreak nivra-pdf-image-pagebreak\"> </div><img");
    {
        CapturingPDF writer;
        const QString html = writer.capture(QStringLiteral("Text\n") + image);
        EXPECT_TRUE(html.contains(marker));
        // The "large" preview (a JPEG), not the stored PNG.
        EXPECT_TRUE(html.contains("src=\"data:image/jp")) << html.mid(html.indexOf("<img"), 80).toStdString();
    }
    {
        CapturingPDF writer;
        const QString html = writer.capture(QStringLiteral("Text") + footnote_markup("see " + image));
        EXPECT_FALSE(html.contains(marker));
        // Without this check a footnote that lost its image would pass as well.
        EXPECT_TRUE(html.contains("<img"));
    }
}

} // namespace export_pdf_test
