// Numbering the pages of a printed PDF of 500 pages (goal: under 100 ms).

#include "export/pdf_page_numbers.h"
#include "export/tests/pdf_fixtures.h"

#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_PdfPageNumbers500(benchmark::State &state)
{
    QTemporaryDir dir;
    pdf_fixtures::Options options;
    options.pages = 500;
    // The document is built once; each round only saves it again.
    const pdf_fixtures::Builder pdf(options);
    const QString file = dir.filePath("book.pdf");
    for (auto _ : state) {
        state.PauseTiming();
        // Numbering works on the file in place, so each round needs a fresh copy without numbers.
        // Saving it stays outside the timing.
        pdf.save(file);
        state.ResumeTiming();
        if (!add_pdf_page_numbers(file))
            state.SkipWithError("not numbered");
    }
}
BENCHMARK(BM_PdfPageNumbers500)->Unit(benchmark::kMillisecond);

} // namespace
