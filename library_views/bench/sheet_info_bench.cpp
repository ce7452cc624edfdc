// The sheet information panel loading a 1 MB sheet on the main thread:
// reading it from the database, the dates, the counts and the reading time.

#include "core/options.h"
#include "library/database.h"
#include "library/sheets.h"
#include "library_views/sheet_info_panel.h"
#include "testing/temp_data_dir.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Repeats the same twelve words in a fixed order, so each run loads identical text. The size is
// tested before a step, not after it, so the result can end a few characters past 1024 * 1024.
QString info_bench_text()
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
    QString text;
    int i = 0;
    while (text.size() < 1024 * 1024) {
        if (i % 400 == 0)
            text += QStringLiteral("## Part %1\n").arg(i / 400);
        text += words[i % words.size()];
        // The counter advances inside this condition: every 13th word ends its line, and the
        // others are followed by a bold marker.
        text += (++i % 13 == 0) ? QStringLiteral("\n") : QStringLiteral(" **x** ");
    }
    return text;
}

void BM_LoadInfoOfAMegabyteSheet(benchmark::State &state)
{
    // Declared first so that it is destroyed last, after the database has been closed below.
    TempDataDir dir;
    init_option();
    const QString guid = db().new_sheet_with_group(QStringLiteral("0"), 0, info_bench_text(), false, 1000, 2000);
    QWidget host;
    host.resize(320, 700);
    std::unique_ptr<TkqSheetInfoPanel> panel(TkqBaseView::Create<TkqSheetInfoPanel>(&host, &host));
    for (auto _ : state)
        panel->load_info(guid);
    state.counters["words"] = QString(panel->word_count()).remove(',').toDouble();
    // The panel has to go while the sheets and the database still exist, not at the end of the
    // scope.
    panel.reset();
    finalize_sheets();
    free_option();
    free_db();
}
BENCHMARK(BM_LoadInfoOfAMegabyteSheet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The final 0 keeps a platform already set in the environment. It must come before
    // QApplication, whose constructor picks the platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
