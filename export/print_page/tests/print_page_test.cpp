// The off-screen print page on its own: size, refusals, readiness, printing
// once, snapshots and failures.
#include "export/print_page/tests/print_page_fixtures.h"
#include "ui/web/tests/page_script.h"

#include <QtGui/QImage>
#include <QtWebEngineCore/QWebEnginePage>

#include <gtest/gtest.h>

#include <csignal>

namespace print_page_test {

using namespace print_page_fixtures;

class PrintPage : public ::testing::Test
{
protected:
    // Builds on the plain test base, not on the export fixture: these tests need a folder and the
    // browser, but no store or settings.
    void SetUp() override
    {
        if (browser_runs_elsewhere())
            GTEST_SKIP() << "run in the UTC run";
    }

    // Each call writes a new file, so several pages can live in one test. The file is closed, and
    // with that flushed, when the function returns, before the caller can load the address.
    QString page_file(const QString &html)
    {
        const QString path = m_dir.filePath(QStringLiteral("page%1.html").arg(++m_pages));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html.toUtf8());
        return QUrl::fromLocalFile(path).toString();
    }

    QVariant eval(TCEFBrowserThread &page, const QString &script)
    {
        // Tells an answer that never came from one that is empty: both would give the same empty
        // value, and only the first is a failure.
        bool arrived = false;
        const QVariant result =
            await_script_result([&](const PageScriptDone &done) { page.run_script(script, done); }, 10000, &arrived);
        EXPECT_TRUE(arrived);
        return result;
    }

    QTemporaryDir m_dir;
    int m_pages = 0;
};

TEST_F(PrintPage, PrintsOnceWhenReadyAt697PixelsAndRefusesPopupsAndNavigation)
{
    const QString pdf = m_dir.filePath("out.pdf");
    // The page itself logs the marker twice, and other console text.
    auto page = TCEFBrowserThread::CreateForPrintPDF(
        page_file("<html><body><p>Hello</p><script>console.log('noise');"
                  "console.log('__NIVRA_PDF_READY__');console.log('__NIVRA_PDF_READY__');</script></body></html>"),
        pdf);
    int done = 0;
    int errors = 0;
    // The callbacks are set before start, so no report can come before there is someone to count
    // it.
    page->OnPDFDone = [&](TkqPrintPage *) { ++done; };
    page->OnError = [&](TkqPrintPage *) { ++errors; };
    EXPECT_FALSE(page->Initialized());
    page->start();
    EXPECT_TRUE(page->Initialized());
    // Wait for the first print only; the counts are compared after the extra time below, when a
    // second one would have shown.
    ASSERT_TRUE(wait_until([&] { return done > 0; }));
    // The readiness script logs the marker once more later: still one print.
    run_loop_for(600);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(page->print_count(), 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(pdf_page_count(pdf), 1);
    const QByteArray size = pdf_fixtures::run_pdf_tool("pdfinfo", {pdf}).out;
    EXPECT_TRUE(size.contains("(A4)")) << size.constData();

    EXPECT_EQ(eval(*page, "window.innerWidth").toInt(), TCEFBrowserThread::PDF_VIEW_WIDTH);
    // A refused popup makes window.open return null. The comparison is done in the page, so what
    // comes back is a plain boolean.
    EXPECT_EQ(eval(*page, "window.open('about:blank') === null").toBool(), true);
    const QUrl before = page->page()->url();
    // The closing 1 gives the script a simple value to return, so eval gets its answer whether or
    // not the navigation is let through. The address is compared only after the loop has run, as a
    // navigation starts later than the script.
    eval(*page, "location.href = 'https://example.com/'; 1");
    run_loop_for(300);
    EXPECT_EQ(page->page()->url(), before);

    // The first call ends the page and drops it; the second finds nothing to end and says so by
    // returning false.
    EXPECT_TRUE(page->TerminateBrowserThread());
    EXPECT_EQ(page->page(), nullptr);
    EXPECT_FALSE(page->TerminateBrowserThread());
}

TEST_F(PrintPage, ALoadFailureFailsAtOnce)
{
    // Nothing ever writes missing.html, so the load itself fails and the page need not wait for
    // its time-out.
    auto page = TCEFBrowserThread::CreateForPrintPDF(QUrl::fromLocalFile(m_dir.filePath("missing.html")).toString(),
                                                     m_dir.filePath("x.pdf"));
    int errors = 0;
    page->OnError = [&](TkqPrintPage *) { ++errors; };
    page->start();
    ASSERT_TRUE(wait_until([&] { return errors > 0; }, 15000));
    EXPECT_NE(page->ErrorCode, 0);
    EXPECT_FALSE(page->ErrorText.isEmpty());
    EXPECT_TRUE(page->FailedUrl.endsWith("missing.html")) << page->FailedUrl.toStdString();
    // A failed load could report more than once; this leaves time for a second report, which would
    // make errors 2.
    run_loop_for(200);
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(QFile::exists(m_dir.filePath("x.pdf")));
}

TEST_F(PrintPage, AStuckPageTimesOutAndAKilledRendererFails)
{
    // Footnote references without the layout script: never ready.
    const QString stuck =
        page_file("<html><body><sup class=\"footnote-ref\"><a href=\"#fn-1\">1</a></sup></body></html>");
    {
        auto page = TCEFBrowserThread::CreateForPrintPDF(stuck, m_dir.filePath("a.pdf"));
        // Short enough to run out well inside the 15 seconds the test waits.
        page->set_timeout_ms(1200);
        int errors = 0;
        page->OnError = [&](TkqPrintPage *) { ++errors; };
        page->start();
        ASSERT_TRUE(wait_until([&] { return errors > 0; }, 15000));
        EXPECT_EQ(page->ErrorText, "time-out");
        // The time-out must end the job without printing a page whose layout was not finished.
        EXPECT_EQ(page->print_count(), 0);
    }
    {
        // No short time-out here, so that the failure comes from the killed process; the error
        // text checked below tells the two causes apart.
        auto page = TCEFBrowserThread::CreateForPrintPDF(stuck, m_dir.filePath("b.pdf"));
        int errors = 0;
        page->OnError = [&](TkqPrintPage *) { ++errors; };
        page->start();
        // The process number is 0 until a renderer runs. Waiting for a real one is essential: a
        // kill of process 0 would hit the test's own process group.
        ASSERT_TRUE(wait_until([&] { return page->page()->renderProcessPid() > 0; }, 15000));
        ::kill(pid_t(page->page()->renderProcessPid()), SIGKILL);
        ASSERT_TRUE(wait_until([&] { return errors > 0; }, 15000));
        EXPECT_EQ(page->ErrorText, "render process ended");
    }
}

TEST_F(PrintPage, SnapshotTakesThePageHeight)
{
    // The last argument sets the width, 200. The height is left to the page: with no margin and
    // one block of 300 pixels, the picture must come out 200 by 300.
    auto page = TCEFBrowserThread::Create(
        page_file("<html><body style=\"margin:0\"><div style=\"height:300px;background:#c00\"></div></body></html>"),
        1,
        50,
        0,
        200);
    QImage before;
    QByteArray jpeg;
    page->OnSnapshotBeforeAvailable = [&](const QImage &image) { before = image; };
    page->OnSnapshotAvailable = [&](const QByteArray &bytes) { jpeg = bytes; };
    page->start();
    // Only the JPEG is waited for; the size check on the plain image below therefore also shows
    // that it was delivered by then.
    ASSERT_TRUE(wait_until([&] { return !jpeg.isEmpty(); }));
    const QImage decoded = QImage::fromData(jpeg, "JPEG");
    // Bytes that can't be decoded end the test here, before pixels are read from an empty image.
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.width(), 200);
    EXPECT_EQ(decoded.height(), 300);
    EXPECT_EQ(before.size(), decoded.size());
    // Red where the page is red.
    EXPECT_GT(qRed(decoded.pixel(100, 150)), 150);
    // JPEG is lossy, so the colour is held to bounds: #c00 is red 204 and green 0, well clear of
    // the limits of 150 and 80.
    EXPECT_LT(qGreen(decoded.pixel(100, 150)), 80);
    const QString saved = m_dir.filePath("shot.jpg");
    EXPECT_TRUE(page->SaveSnapshotToFile(saved));
    EXPECT_FALSE(QImage(saved).isNull());
}

} // namespace print_page_test
