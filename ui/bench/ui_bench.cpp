// Colour accessors run for every item painted; the picture sets are rebuilt
// on every theme change.
#include "ui/colors.h"
#include "ui/images.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

static void BM_ColourAccessor(benchmark::State &state)
{
    const TkqColors &c = colors();
    for (auto _ : state) {
        TColor value = c.button_background();
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ColourAccessor);

static void BM_ColourAccessorByKey(benchmark::State &state)
{
    const TkqColors &c = colors();
    // Made outside the loop so that only the lookup by key is timed.
    const QString key = QStringLiteral("nord");
    for (auto _ : state) {
        TColor value = c.editor_background(key);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ColourAccessorByKey);

static void BM_ReloadForTheme(benchmark::State &state)
{
    TkqImages &cache = images();
    bool dark = false;
    for (auto _ : state) {
        // Pass one loads nord, pass two light, and so on, so no two reloads in a row are for the
        // same theme. The silent switch is timed along with the reload.
        dark = !dark;
        colors().set_theme_silently(dark ? QStringLiteral("nord") : QStringLiteral("light"));
        cache.reload_for_theme();
    }
}
BENCHMARK(BM_ReloadForTheme)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Views are measured on a screen of device pixel ratio 1.5.
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" NIVRA_DPR_15_SCREEN, 1);
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set before this line. Qt takes its own options out of argv here, ahead of the benchmark
    // library.
    QApplication app(argc, argv);
    register_image_resources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
