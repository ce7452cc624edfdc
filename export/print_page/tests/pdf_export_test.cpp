// PDF export end to end: the real writer, the print page and the page
// numbers, judged by poppler's readers.
#include "export/print_page/tests/print_page_fixtures.h"

#include "core/fonts.h"
#include "library/sheet_text.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace pdf_export_test {

using namespace print_page_fixtures;

class PdfExport : public PrintPageTest
{
protected:
    // Size goes into the name as well as the pixels, so 1000 by 1200 becomes p1000x1200.png and
    // two sizes in one test never share a file name. The result is what image_markup takes; an
    // empty one means the import failed, so callers assert on it before building a sheet.
    QString picture(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        return import_picture(QStringLiteral("p%1x%2.png").arg(w).arg(h), image);
    }
};

struct PageCase {
    const char *name;
    QString sheet;
    // Used twice: as the page count of the PDF and as the number that must close the text of its
    // last page.
    int pages;
};

TEST_F(PdfExport, PageBreaksForSeparatorsAndTallImagesOnly)
{
    // Both pictures are 1000 wide and differ only in height, so a different page count can come
    // only from the height.
    const QString tall = picture(1000, 1200);
    const QString wide = picture(1000, 900);
    ASSERT_FALSE(tall.isEmpty());
    ASSERT_FALSE(wide.isEmpty());
    // Words ahead of the picture make a break visible: a picture that starts a page then leaves
    // the words on page 1 and gives 2 pages, not 1.
    const QString intro = QStringLiteral("Title\n\nSome words before the picture.\n");
    const PageCase cases[] = {
        {"separator", QStringLiteral("Title\n\nFirst part\n---\nSecond part"), 2},
        {"tall image starts a page", intro + image_markup(tall, "t.png", 0, 0, QString()), 2},
        {"wide image does not", intro + image_markup(wide, "w.png", 0, 0, QString()), 1},
        {"tall image inside a footnote does not",
         QStringLiteral("Title\n\nText with a note") +
             footnote_markup(QStringLiteral("see ") + image_markup(tall, "t.png", 0, 0, QString())),
         1},
        {"empty last page removed",
         QStringLiteral("Title\n\nText") + footnote_markup("note") + QStringLiteral("\n---"),
         1},
    };
    int n = 0;
    for (const PageCase &c : cases) {
        SCOPED_TRACE(c.name);
        TkqExportPDF writer;
        RecordingDelegate delegate;
        // A new file for each case, so a PDF left by an earlier case can't pass for this one's.
        const QString target = out(QStringLiteral("case%1.pdf").arg(++n));
        ASSERT_TRUE(export_pdf(writer, c.sheet, target, delegate));
        EXPECT_EQ(delegate.calls, 1);
        EXPECT_TRUE(delegate.file_exists);
        EXPECT_EQ(pdf_page_count(target), c.pages);
        // Numbered, by the writer's incremental update.
        EXPECT_TRUE(pdf_fixtures::run_pdf_tool("pdffonts", {target}).out.contains("Helvetica"));
        // Only the last page is read. With 2 pages, the text of page 2 has to end in "2"; trimming
        // drops the line ends and the form feed that pdftotext puts after the number.
        EXPECT_TRUE(pdf_page_text(target, c.pages).trimmed().endsWith(QString::number(c.pages)))
            << pdf_page_text(target, c.pages).toStdString();
    }
    // Checked once after all the cases, so a work file left by any of them shows up here.
    EXPECT_TRUE(temp_html_files().isEmpty());
}

TEST_F(PdfExport, FootnotesLandOnThePageOfTheirReference)
{
    QStringList lines{QStringLiteral("Notes everywhere")};
    // Each paragraph carries a marker in its text and another in its note. The closing q ends the
    // number: a search for "p1q" does not hit "p12q", as "p1" alone would.
    for (int i = 1; i <= 30; ++i) {
        // The marker sits right before the reference: a paragraph split
        // between pages keeps them together.
        lines << QStringLiteral("A paragraph opens with enough words to take two lines of the page, and then it "
                                "goes on with more words so the pages fill up quickly p%1q%2")
                     .arg(i)
                     .arg(footnote_markup(QStringLiteral("Note n%1q says something short.").arg(i)));
        lines << QString();
    }
    // The first two items are written out and the loop below adds 3 to 40, which makes one list of
    // 40 items, long enough to help the text over several pages.
    lines << QStringLiteral("1. first") << QStringLiteral("2. second");
    for (int i = 3; i <= 40; ++i)
        lines << QStringLiteral("%1. item i%1q of the long list").arg(i);
    TkqExportPDF writer;
    RecordingDelegate delegate;
    const QString target = out("notes.pdf");
    ASSERT_TRUE(export_pdf(writer, lines.join('\n'), target, delegate));
    ASSERT_TRUE(delegate.file_exists);
    const int pages = pdf_page_count(target);
    // With one or two pages the checks below would say little about notes and lists that cross
    // page breaks.
    ASSERT_GT(pages, 2);

    QStringList texts;
    for (int p = 1; p <= pages; ++p)
        texts << pdf_page_text(target, p);
    // Gives the 1-based number of the first page that holds the text, or 0 when no page does.
    // Callers check for 0 before they use the result as an index into texts, which is 0-based.
    const auto page_of = [&](const QString &needle) {
        for (int p = 0; p < pages; ++p)
            if (texts[p].contains(needle))
                return p + 1;
        return 0;
    };
    for (int i = 1; i <= 30; ++i) {
        SCOPED_TRACE(i);
        const int ref = page_of(QStringLiteral("p%1q").arg(i));
        // Needed beside the next check: if marker and note were both lost, page_of would give 0
        // for each and the two would still be equal.
        EXPECT_GT(ref, 0);
        EXPECT_EQ(page_of(QStringLiteral("n%1q").arg(i)), ref);
    }
    // Every page: the footer and its number at the foot.
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(texts[p - 1].contains("Created in Nivra"));
        EXPECT_TRUE(texts[p - 1].trimmed().endsWith(QString::number(p))) << texts[p - 1].toStdString();
    }
    // The list goes on numbering across its page break: each item once,
    // with its own number.
    for (int i = 3; i <= 40; ++i) {
        const QString item = QStringLiteral("item i%1q").arg(i);
        const int p = page_of(item);
        // Ends the test on a missing item, since p - 1 would otherwise index texts at -1.
        ASSERT_GT(p, 0) << i;
        EXPECT_TRUE(texts[p - 1].contains(QStringLiteral("%1. ").arg(i) + item)) << texts[p - 1].toStdString();
    }
    // Body and footer fonts are the ones asked for, embedded.
    const QString fonts = QString::fromUtf8(pdf_fixtures::run_pdf_tool("pdffonts", {target}).out);
    // Embedded subsets are listed with a tag before the face name, so the line is searched for the
    // name instead of compared with it. One matching line per face is enough.
    for (const QString &face : {QStringLiteral("OpenSans"), QStringLiteral("Carlito")}) {
        bool embedded = false;
        for (const QString &line : fonts.split('\n'))
            if (line.contains(face) && line.contains(" yes "))
                embedded = true;
        EXPECT_TRUE(embedded) << face.toStdString() << "\n" << fonts.toStdString();
    }
    // qpdf exits with 0 only when it finds neither errors nor warnings, so this also covers the
    // structure after the page numbers were added.
    EXPECT_EQ(pdf_fixtures::run_pdf_tool("qpdf", {"--check", target}).exit_code, 0);
}

// The layout script left out: a page with footnote references never
// reports ready.
class NeverReadyPDF : public TkqExportPDF
{
protected:
    // Hands the HTML on unchanged in place of the base's processing; the rest of the export runs
    // as usual.
    void process_html(const QString &html, QString &result) override { result = html; }
};

// Whether the PDF's first page shows ink in the band from top to bottom
// (fractions of the page's height), rendered by poppler.
bool pdf_band_has_ink(const QString &pdf, const QString &png_base, double top, double bottom)
{
    // At 50 dpi an A4 page is about 585 pixels high, so a band from 0.0 to 0.2 covers rows 0 to
    // 116. pdftoppm adds the page number to the base name, padded to the digits of the document's
    // page count: "-1.png" holds for PDFs of up to nine pages.
    pdf_fixtures::run_pdf_tool("pdftoppm", {"-r", "50", "-f", "1", "-l", "1", "-png", pdf, png_base});
    const QImage page(png_base + "-1.png");
    // A failed rendering counts as no ink, so it fails the calling test and does not pass unseen.
    if (page.isNull())
        return false;
    for (int y = int(page.height() * top); y < int(page.height() * bottom); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200)
                return true;
    return false;
}

TEST_F(PdfExport, EmojiInABoldHeadingArePrinted)
{
    // The program's colour emoji have no bold face: a heading of emoji
    // alone must still show them.
    load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR));
    const QString target = out("emoji.pdf");
    TkqExportPDF writer;
    RecordingDelegate delegate;
    ASSERT_TRUE(export_pdf(writer, QStringLiteral("# 😀😀😀"), target, delegate));
    ASSERT_TRUE(delegate.file_exists);
    // Only the top fifth is looked at, because the footer at the foot of the page would count as
    // ink even if the heading were blank.
    EXPECT_TRUE(pdf_band_has_ink(target, out("emoji"), 0.0, 0.2));
    free_shipped_fonts();
}

TEST_F(PdfExport, AStuckPageEndsInOneFailureReport)
{
    NeverReadyPDF writer;
    // Far below the 30 seconds export_pdf waits, so the time-out is reported while the test still
    // listens.
    writer.m_timeout_ms = 1500;
    RecordingDelegate delegate;
    const QString target = out("stuck.pdf");
    // True here means only that the delegate was called, not that a PDF was made. The note
    // matters: it puts a reference in the page, which then waits for a layout that never comes.
    ASSERT_TRUE(export_pdf(writer, QStringLiteral("Text") + footnote_markup("a note"), target, delegate));
    // Leaves time for a second report to arrive, which would raise calls to 2.
    run_loop_for(300);
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_FALSE(delegate.file_exists);
    EXPECT_EQ(delegate.file_name, target);
    EXPECT_TRUE(delegate.on_main_thread);
    EXPECT_TRUE(delegate.caller_had_returned);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(temp_html_files().isEmpty());
    EXPECT_EQ(writer.print_page(), nullptr);
}

TEST_F(PdfExport, WithoutAPrintPageTheExportFailsAfterReturning)
{
    // Replaces the maker that SetUp installed with an empty one. No clean-up is needed within this
    // fixture, as SetUp installs the print page again before each test.
    register_print_page_maker({});
    TkqExportPDF writer;
    RecordingDelegate delegate;
    const QString target = out("none.pdf");
    ASSERT_TRUE(export_pdf(writer, QStringLiteral("Text"), target, delegate));
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_FALSE(delegate.file_exists);
    // The failure is known early, yet it must arrive through the loop: a caller may not expect its
    // delegate to run inside export_content.
    EXPECT_TRUE(delegate.caller_had_returned);
    EXPECT_TRUE(temp_html_files().isEmpty());
}

} // namespace pdf_export_test
