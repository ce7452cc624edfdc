// A sheet to PDF through the print page, from the call to the delegate:
// about 10 pages (goal: under 2 s) and about 1 MB (goal: under 15 s), each
// with footnotes (laid out by the script) and without (printed as it is).

#include "core/options.h"
#include "export/export_pdf.h"
#include "export/print_page/cef_browser_thread.h"
#include "library/sheet_text.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// Carries the export's result back to the benchmark, whose event loop polls done; exists then
// tells a written PDF from an export that ended without one.
struct BenchDelegate : IkqExportDelegate {
    bool done = false;
    bool exists = false;
    void export_finished(TkqExport *, bool file_exists, const QString &) override
    {
        done = true;
        exists = file_exists;
    }
};

// Builds Markdown-like text under a title line. Only paragraph lines count towards bytes, not the
// title, the blank lines between paragraphs or the newlines, so the sheet comes out somewhat
// longer than asked: the loop stops after the first paragraph that reaches the limit.
QString bench_sheet(qsizetype bytes, bool footnotes)
{
    QStringList lines{QStringLiteral("A long sheet")};
    qsizetype size = 0;
    for (int i = 1; size < bytes; ++i) {
        QString line = QStringLiteral("Paragraph %1 has words enough to fill two lines of a printed page, "
                                      "with **bold** and *italic* runs among them")
                           .arg(i);
        // Paragraphs 3, 6, 9 and so on get a note, and its markup counts towards the size too.
        if (footnotes && i % 3 == 0)
            line += footnote_markup(QStringLiteral("Note for paragraph %1.").arg(i));
        size += line.size();
        lines << line << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

void BM_SheetToPdf(benchmark::State &state)
{
    TempDataDir data;
    init_option();
    QTemporaryDir out;
    const bool footnotes = state.range(1) != 0;
    // A page holds about 1500 characters.
    const QString sheet = bench_sheet(state.range(0) == 0 ? 15000 : 1000000, footnotes);
    for (auto _ : state) {
        TkqExportPDF writer;
        BenchDelegate delegate;
        writer.m_delegate = &delegate;
        writer.export_content(sheet, out.filePath("bench.pdf"));
        // The export ends through events on this same thread, so the wait has to pump them;
        // blocking here would keep the page from ever loading. The 1 ms sleep keeps the loop from
        // spinning, at the price of a little added time.
        while (!delegate.done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        if (!delegate.exists)
            state.SkipWithError("no PDF");
    }
    free_option();
}
// range(0): 0 = ten pages, 1 = 1 MB; range(1): footnotes.
BENCHMARK(BM_SheetToPdf)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a value already set in the environment. This must come before
    // QApplication, which picks its platform plugin when it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Chromium does not start its sandbox for root, so a root run, as is common in containers,
    // turns it off.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QApplication app(argc, argv);
    // Needed before any benchmark runs, since printing takes its page from the registered maker.
    TCEFBrowserThread::install();
    if (qEnvironmentVariableIsSet("NIVRA_BENCH_DEBUG")) {
        TkqPrintPageMaker maker = print_page_maker();
        auto pdf = maker.pdf;
        // Wraps the registered PDF maker so that a failure is logged with its code, text and URL
        // before the handler already set on the page is called.
        maker.pdf = [pdf](const QString &url, const QString &file, int timeout) {
            auto page = pdf(url, file, timeout);
            TkqPrintPage *raw = page.get();
            QTimer::singleShot(0, [raw, url] {
                auto chained = raw->OnError;
                raw->OnError = [chained, url](TkqPrintPage *p) {
                    qWarning("print page failed: %d %s %s", p->ErrorCode, qPrintable(p->ErrorText), qPrintable(url));
                    if (chained)
                        chained(p);
                };
            });
            return page;
        };
        register_print_page_maker(maker);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
