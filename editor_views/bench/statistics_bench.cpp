// The statistics window counting a library of 10,000 sheets: the worker
// reads every text from the database and counts it; the time runs from
// the request to the numbers shown on the main thread.

#include "core/options.h"
#include "editor_views/statistics_form.h"
#include "library/database.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kStatisticsSheets = 10000;
// With 10,000 sheets this makes about 20 million units to read and count.
constexpr int kStatisticsSheetChars = 2000;

QString statistics_bench_text(int n)
{
    static const QStringList words = {"river",
                                      "lantern",
                                      "quiet",
                                      "morning",
                                      "paper",
                                      "window",
                                      "garden",
                                      "stone",
                                      "letter",
                                      "harbour",
                                      "winter",
                                      "story"};
    QString text = QStringLiteral("# Sheet %1\n").arg(n);
    int i = n;
    while (text.size() < kStatisticsSheetChars) {
        // Lines hold 13 words and the list 12, so each full line starts one word further on:
        // "river", then "lantern" for sheet 0.
        text += words[i % words.size()];
        text += (++i % 13 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

struct StatisticsLibrary {
    // Members are built before the constructor's body runs, so the folder is there before the
    // database is first used.
    TempDataDir dir;
    TkqStringArray guids;

    StatisticsLibrary()
    {
        init_option();
        db().begin_transaction();
        for (int n = 0; n < kStatisticsSheets; ++n)
            guids << db().new_sheet_with_group(QStringLiteral("0"), n, statistics_bench_text(n), false, 1000, 2000);
        db().end_transaction();
    }
};

void BM_CountTenThousandSheets(benchmark::State &state)
{
    // Static, so the 10,000 sheets are written once however often the function is called. It is
    // destroyed after main returns, so the folder outlasts free_db().
    static StatisticsLibrary library;
    std::unique_ptr<TStatisticsForm> form(create_statistics_form());
    for (auto _ : state) {
        // An empty label is the sign that the count is still pending. Without this, the second
        // round would see the first round's number and end at once.
        form->word_count_label()->clear();
        form->update_statistics(library.guids);
        // If two minutes pass, the wait ends with the label empty and the words counter reads 0.
        QDeadlineTimer deadline(120000);
        while (form->word_count_label()->text().isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The grouping commas must go before the conversion, which would otherwise give 0: "1,234,567"
    // becomes 1234567.
    state.counters["words"] = form->word_count_label()->text().remove(',').toDouble();
}
BENCHMARK(BM_CountTenThousandSheets)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when constructed. The last argument
    // 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Fixes the number format, so the commas stripped from the word count do not depend on the
    // machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The sheets and the navigation manager go before the options and the database, all while the
    // application object still exists.
    finalize_sheets();
    finalize_navi_mgr();
    free_option();
    free_db();
    return 0;
}
