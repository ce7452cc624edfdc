// The page-number writer over small PDFs the tests write, judged by what it
// appends and by outside readers (qpdf, pdftotext, pdftoppm).
#include "export/pdf_page_numbers.h"
#include "export/tests/pdf_fixtures.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

namespace pdf_page_numbers_test {

using namespace pdf_fixtures;

QByteArray read_all(const QString &path)
{
    // A file that cannot be opened reads as empty, the same as an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The body of object n in the last update appended to data.
QByteArray last_object(const QByteArray &data, int n)
{
    // The leading line end keeps object 5 from matching inside "15 0 obj". The \r\n after obj is
    // the writer's form; the Builder ends that line with \n alone, so its objects are not found
    // here.
    const QByteArray head = "\n" + QByteArray::number(n) + " 0 obj\r\n";
    const qsizetype at = data.lastIndexOf(head);
    if (at < 0)
        return QByteArray();
    const qsizetype start = at + head.size();
    return data.mid(start, data.indexOf("\r\nendobj", start) - start);
}

// The newest trailer from its keyword through the first ">>". A nested dictionary would cut it
// short, so this suits trailers with plain values and references.
QByteArray last_trailer(const QByteArray &data)
{
    const qsizetype at = data.lastIndexOf("trailer");
    return data.mid(at, data.indexOf(">>", at) - at + 2);
}

QByteArray md5_of(const QString &path)
{
    return QCryptographicHash::hash(read_all(path), QCryptographicHash::Md5).toHex();
}

// Gives each test a folder of its own, removed with the fixture. Tests that loop over cases write
// the same in.pdf again for each one.
class PdfPageNumbers : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    QString path(const QString &name = QStringLiteral("in.pdf")) const { return m_dir.filePath(name); }

    // No leftover of the writer's temporary file in the folder.
    void expect_no_temp() const
    {
        const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
};

struct GoodCase {
    const char *name;
    Options options;
    bool updated_before = false;
};

TEST_F(PdfPageNumbers, NumbersEachPageAsAnIncrementalUpdate)
{
    Options three;
    three.pages = 3;
    Options array;
    array.contents = Contents::Array;
    // With neither key on the page, the writer has to add both /Resources and /Contents instead of
    // extending them.
    Options bare;
    bare.resources = Resources::None;
    bare.contents = Contents::None;
    Options no_font;
    no_font.resources = Resources::NoFont;
    Options odd;
    odd.pages = 2;
    odd.comments_in_xref = true;
    const GoodCase cases[] = {
        {"one page, /Contents a reference", Options{}},
        {"three pages", three},
        {"/Contents an array", array},
        {"no /Resources, no /Contents", bare},
        {"/Resources without /Font", no_font},
        {"updated once before", three, true},
        {"comments and odd whitespace in the table", odd},
    };
    for (const GoodCase &c : cases) {
        SCOPED_TRACE(c.name);
        Builder b(c.options);
        if (c.updated_before)
            b.append_update();
        const QString file = path();
        ASSERT_TRUE(b.save(file));
        // The first unused object number, where the new font goes; the number stream of page i
        // follows at s + 1 + i. One page uses objects 1 to 6, so the font is 7 and the stream 8.
        // An earlier update does not move s, as it rewrites object 4.
        const int s = b.objects.rbegin()->first + 1;
        // A table with comments is readable but not clean to qpdf already.
        const int check_before = run_pdf_tool("qpdf", {"--check", file}).exit_code;
        const int pages = c.options.pages;

        ASSERT_TRUE(add_pdf_page_numbers(file));
        expect_no_temp();
        const QByteArray out = read_all(file);
        // The printed bytes stay as they were; the update follows them.
        ASSERT_GT(out.size(), b.data.size());
        EXPECT_EQ(out.left(b.data.size()), b.data);

        EXPECT_EQ(last_object(out, s), "<</Type /Font/Subtype /Type1/BaseFont /Helvetica/Encoding /WinAnsiEncoding>>");
        for (int i = 0; i < pages; ++i) {
            const int page = Builder::page_object(i);
            const QByteArray dict = last_object(out, page);
            // The number's stream is expected in front of the page's own content: "[8 0 R 6 0 R]"
            // for a single page. A lone reference and an array must both end up in this form.
            const QByteArray stream_ref = QByteArray::number(s + 1 + i) + " 0 R";
            const QByteArray own = QByteArray::number(page + 1) + " 0 R";
            if (c.options.contents == Contents::None)
                EXPECT_TRUE(dict.contains("/Contents " + stream_ref)) << dict.constData();
            else
                EXPECT_TRUE(dict.contains("[" + stream_ref + " " + own + "]")) << dict.constData();
            // In the last of the three branches the old /F1 entry must survive with the new name
            // after it. The Builder leaves one blank before the closing ">>", and the expected
            // text has a second one before /NivraPN.
            const QByteArray font = "/NivraPN " + QByteArray::number(s) + " 0 R";
            if (c.options.resources == Resources::None)
                EXPECT_TRUE(dict.contains("/Resources <</Font <<" + font + ">>>>")) << dict.constData();
            else if (c.options.resources == Resources::NoFont)
                EXPECT_TRUE(dict.contains("/Font <<" + font + ">>")) << dict.constData();
            else
                EXPECT_TRUE(dict.contains("/F1 3 0 R  " + font + ">>")) << dict.constData();
            // The parentheses make the match exact: "(1) Tj" is not found in "(11) Tj".
            EXPECT_TRUE(last_object(out, s + 1 + i).contains("(" + QByteArray::number(i + 1) + ") Tj"));
        }
        const QByteArray trailer = last_trailer(out);
        // The new objects are the font and one stream a page, so three pages give 11 + 3 + 1 = 15.
        // /Prev must name the section that was newest before the run, which for the file updated
        // once is the update's and not the first table.
        EXPECT_TRUE(trailer.contains("/Size " + QByteArray::number(s + pages + 1) + " /Root 1 0 R /Info 4 0 R /Prev " +
                                     QByteArray::number(b.start_xref()) + ">>"))
            << trailer.constData();

        const ToolRun check = run_pdf_tool("qpdf", {"--check", file});
        EXPECT_EQ(check.exit_code, check_before) << check.out.constData() << check.err.constData();
        if (!c.options.comments_in_xref) {
            EXPECT_EQ(check.exit_code, 0);
        }
        const ToolRun text = run_pdf_tool("pdftotext", {"-layout", file, "-"});
        ASSERT_EQ(text.exit_code, 0);
        // pdftotext ends a page with a form feed, so part i is page i. The number stands lowest
        // and rightmost, which makes it the last word of the layout.
        const QList<QByteArray> page_texts = text.out.split('\f');
        for (int i = 0; i < pages; ++i)
            EXPECT_EQ(page_texts.value(i).trimmed().split(' ').last().trimmed(), QByteArray::number(i + 1))
                << page_texts.value(i).constData();

        // Running again finds the numbers and changes nothing.
        const QByteArray md5 = md5_of(file);
        EXPECT_FALSE(add_pdf_page_numbers(file));
        EXPECT_EQ(md5_of(file), md5);
        expect_no_temp();
    }
}

TEST_F(PdfPageNumbers, CrossReferenceRunsCoverThePagesAndTheNewObjects)
{
    Options three;
    three.pages = 3;
    Builder b(three);
    ASSERT_TRUE(b.save(path()));
    ASSERT_TRUE(add_pdf_page_numbers(path()));
    const QByteArray out = read_all(path());
    // The \r\n line ends pick out the writer's table, since the Builder's keyword line ends
    // otherwise, and the one in front rules out the end of "startxref".
    const qsizetype xref = out.lastIndexOf("\r\nxref\r\n");
    const QByteArray table = out.mid(xref, out.lastIndexOf("trailer") - xref);
    // Pages 5, 7, 9 are not consecutive; the font 11 and streams 12-14 are.
    const QList<QByteArray> heads = {"5 1\r\n", "7 1\r\n", "9 1\r\n", "11 4\r\n"};
    for (const QByteArray &h : heads)
        EXPECT_TRUE(table.contains("\r\n" + h)) << table.constData();
    // Read back through the new section: the pages are found at its offsets.
    TkqPDFPageNumberWriter reader;
    // load() comes before read_structure(), which works on what was loaded. The size of 15 is one
    // past the last stream, object 14, and the pages keep their old numbers although their bodies
    // now lie in the update.
    ASSERT_TRUE(reader.load(path()));
    ASSERT_TRUE(reader.read_structure());
    EXPECT_EQ(reader.size(), 15);
    EXPECT_EQ(reader.pages(), (std::vector<int>{5, 7, 9}));
}

// The darkest grey in columns [x0, x1) of the rows 6 to 17 pixels above the
// bottom edge (a 72 dpi rendering: one pixel a point).
int darkest_at_foot(const QImage &img, int x0, int x1)
{
    // Starts at white, so an area without ink gives 255. On an image 842 rows high the loop covers
    // rows 825 to 835.
    int darkest = 255;
    for (int y = img.height() - 17; y < img.height() - 6; ++y)
        for (int x = x0; x < x1; ++x)
            darkest = std::min(darkest, qGray(img.pixel(x, y)));
    return darkest;
}

TEST_F(PdfPageNumbers, NumbersSitAtTheFootOfEachPageInGrey)
{
    Options two;
    two.pages = 2;
    Builder b(two);
    ASSERT_TRUE(b.save(path()));
    ASSERT_TRUE(add_pdf_page_numbers(path()));
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const QString prefix = m_dir.filePath(QStringLiteral("page%1").arg(page));
        const QString n = QString::number(page);
        // -singlefile keeps pdftoppm from adding a page number to the output name, and -gray makes
        // it a .pgm, so the image is found at the prefix plus that ending.
        const ToolRun render =
            run_pdf_tool("pdftoppm", {"-gray", "-r", "72", "-f", n, "-l", n, "-singlefile", path(), prefix});
        ASSERT_EQ(render.exit_code, 0) << render.err.constData();
        QImage img(prefix + ".pgm");
        ASSERT_FALSE(img.isNull());
        img = img.convertToFormat(QImage::Format_Grayscale8);
        // One digit: x from 595.28 - 36 - 5.004 to 559.28, baseline 8 pt up.
        const int number = darkest_at_foot(img, 552, 562);
        // The number is drawn with "0.6 g", about 153 of 255. The bounds leave room on both sides,
        // since smoothing at this small size lightens thin strokes.
        EXPECT_LT(number, 220);
        EXPECT_GT(number, 90) << "grey, not black";
        // Nothing else is drawn beside it.
        EXPECT_EQ(darkest_at_foot(img, 500, 545), 255);
    }
}

TEST(PdfPageNumberContent, PlacesTheNumberByItsDigitCount)
{
    // Page 10: 36 + 2 x 9 x 0.556 = 46.008 points left of the right edge.
    EXPECT_EQ(TkqPDFPageNumberWriter::page_number_content(10, 0, 595.28),
              "q\nBT\n/NivraPN 9 Tf\n0.6 g\n1 0 0 1 549.272 8 Tm\n(10) Tj\nET\nQ\n");
    // One digit takes 9 x 0.556 = 5.004 points, so x is 612 - 36 - 5.004 = 570.996. The baseline
    // lies 8 points above the lower edge of the box, which is negative here: -10.5 + 8 = -2.5.
    EXPECT_EQ(TkqPDFPageNumberWriter::page_number_content(7, -10.5, 612),
              "q\nBT\n/NivraPN 9 Tf\n0.6 g\n1 0 0 1 570.996 -2.5 Tm\n(7) Tj\nET\nQ\n");
}

TEST(PdfPageNumberContent, WritesAPointWhateverTheLocale)
{
    const QLocale saved_default;
    // Copied into a string because a later setlocale() call may overwrite the text its pointer
    // refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Present on some machines only; QLocale's default is changed anyway.
    for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"})
        if (std::setlocale(LC_ALL, name))
            break;
    const QByteArray x = TkqPDFPageNumberWriter::format_number(549.272);
    const QByteArray big = TkqPDFPageNumberWriter::format_number(12345.5);
    // Both locales are process-wide, so they are put back before the results are judged and do not
    // leak into other tests.
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(saved_default);
    EXPECT_EQ(x, "549.272");
    EXPECT_EQ(big, "12345.5");
    // Trailing zeros go together with the point, and a tiny negative value must round to a plain 0
    // without a sign.
    EXPECT_EQ(TkqPDFPageNumberWriter::format_number(8.0), "8");
    EXPECT_EQ(TkqPDFPageNumberWriter::format_number(-0.0001), "0");
}

TEST_F(PdfPageNumbers, AWholeRunUnderADecimalCommaLocaleWritesPoints)
{
    Options ten;
    // Ten pages bring in both widths: page 9 starts at 595.28 - 36 - 5.004 = 554.276 and page 10
    // one digit further left, at 549.272.
    ten.pages = 10;
    Builder b(ten);
    ASSERT_TRUE(b.save(path()));
    const QLocale saved_default;
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"})
        if (std::setlocale(LC_ALL, name))
            break;
    const bool numbered = add_pdf_page_numbers(path());
    // Restored before the assertion, which would leave the test early and keep the foreign locale
    // set.
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(saved_default);
    ASSERT_TRUE(numbered);
    const QByteArray out = read_all(path());
    EXPECT_TRUE(out.contains("1 0 0 1 549.272 8 Tm\n(10) Tj")) << "page 10 at urx - 46.008";
    EXPECT_TRUE(out.contains("1 0 0 1 554.276 8 Tm\n(9) Tj"));
}

TEST_F(PdfPageNumbers, TenThousandPagesAreNumberedOneMoreIsRefused)
{
    for (const int pages : {10000, 10001}) {
        SCOPED_TRACE(pages);
        Options o;
        o.pages = pages;
        o.resources = Resources::NoFont;
        Builder b(o);
        ASSERT_TRUE(b.save(path()));
        // 10000 pages is the most the writer accepts. At 10001 it must return false and leave the
        // bytes alone, which the comparison below checks.
        EXPECT_EQ(add_pdf_page_numbers(path()), pages == 10000);
        if (pages == 10001)
            EXPECT_EQ(read_all(path()), b.data);
        else
            EXPECT_TRUE(read_all(path()).contains("(10000) Tj"));
        expect_no_temp();
    }
}

// A chain of n cross-reference sections.
QByteArray chain_of_sections(int sections)
{
    Builder b{Options{}};
    // The Builder has written one section already, so counting starts at 1: a chain of 33 takes 32
    // updates.
    for (int i = 1; i < sections; ++i)
        b.append_update();
    return b.data;
}

// Holds a function rather than bytes, so a case's file is built when its turn comes.
struct RefusedCase {
    const char *name;
    std::function<QByteArray()> make;
};

TEST_F(PdfPageNumbers, RefusalsLeaveTheFileAsItWas)
{
    const auto built = [](auto change) {
        // Turns a change to the options into a maker of file bytes. The change is captured by
        // value because the returned function runs after this call has ended.
        return [change] {
            Options o;
            change(o);
            return Builder(o).data;
        };
    };
    // The cases that replace text, such as startxrex for startxref or the blanks after an indirect
    // /Font, keep the length the same. Offsets in the table stay right, so the refusal comes from
    // the changed text and not from a shifted object.
    const RefusedCase cases[] = {
        {"cross-reference stream",
         [] {
             Builder b{Options{}};
             // The table is cut off at its offset and an /XRef stream object put in the same
             // place, so startxref still points at the right byte but finds an object there
             // instead of the keyword.
             const qint64 xref = b.start_xref();
             QByteArray d = b.data.left(xref);
             d += "9 0 obj\n<< /Type /XRef /Size 9 /Root 1 0 R /W [1 2 1] /Length 0 >>\nstream\n\nendstream\nendobj\n";
             return d + "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
         }},
        {"/Encrypt", built([](Options &o) { o.encrypt = true; })},
        {"inherited /MediaBox", built([](Options &o) { o.media_box_on_tree = true; })},
        {"indirect /Resources", built([](Options &o) { o.resources = Resources::Indirect; })},
        {"/NivraPN present", built([](Options &o) { o.nivra_font = true; })},
        {"cyclic page tree", built([](Options &o) { o.cyclic_tree = true; })},
        {"shared page", built([](Options &o) { o.shared_kid = true; })},
        {"/Prev loop",
         [] {
             Builder b{Options{}};
             b.append_update();
             // The newest section names its own offset as /Prev, so following the chain would
             // never leave it.
             b.append_update(Builder::self);
             return b.data;
         }},
        // The update adds a section, and the read-back refuses a 34th.
        {"33 sections", [] { return chain_of_sections(33); }},
        {"no %PDF-", [] { return Builder(Options{}).data.mid(1); }},
        {"no startxref", [] { return Builder(Options{}).data.replace("startxref", "startxrex"); }},
        {"/Prev outside the file",
         [] {
             Builder b{Options{}};
             // Far beyond the end of a one-page file, so the section has no place to be read from.
             b.append_update(999999);
             return b.data;
         }},
        {"indirect /Font",
         [] { return Builder(Options{}).data.replace("/Font << /F1 3 0 R >>", "/Font 3 0 R          "); }},
        {"/Contents a name", [] { return Builder(Options{}).data.replace("/Contents 6 0 R", "/Contents /Oops"); }},
        {"empty file", [] { return QByteArray(); }},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.make();
        const QString file = path();
        {
            // The inner block closes the file, which flushes the bytes to disk before the writer
            // opens it.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        EXPECT_FALSE(add_pdf_page_numbers(file));
        EXPECT_EQ(read_all(file), bytes);
        expect_no_temp();
    }
    // A missing file is refused too, and the attempt must not create it.
    EXPECT_FALSE(add_pdf_page_numbers(path("missing.pdf")));
    EXPECT_FALSE(QFile::exists(path("missing.pdf")));
}

TEST_F(PdfPageNumbers, ThirtyTwoSectionsAreNumbered)
{
    // The longest chain that is taken: the writer's own update makes it 33 sections, one below the
    // 34th that the read-back refuses.
    const QByteArray bytes = chain_of_sections(32);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the buffered bytes, which the writer would otherwise not see in full.
    f.close();
    EXPECT_TRUE(add_pdf_page_numbers(path()));
    EXPECT_EQ(read_all(path()).left(bytes.size()), bytes);
}

TEST_F(PdfPageNumbers, ALeftoverTemporaryFileIsReplaced)
{
    Builder b{Options{}};
    ASSERT_TRUE(b.save(path()));
    // The name is the PDF's path with the writer's suffix. It ends in .tmp, so expect_no_temp()
    // would report it if the run left it behind.
    QFile stale(path() + ".nivra-page-numbers.tmp");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    EXPECT_TRUE(add_pdf_page_numbers(path()));
    expect_no_temp();
}

} // namespace pdf_page_numbers_test
