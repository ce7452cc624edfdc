// The slash palette: its first show (the window made and drawn), a later
// show, and one key step. Targets: 50, 10 and 2 ms.
#include "ai/ai.h"
#include "ai/views/insight_form.h"
#include "core/fonts.h"
#include "library/database.h"
#include "testing/temp_data_dir.h"
#include "ui/images.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The least an owner has to provide: it ignores the chosen item and leaves the AI items enabled,
// so the palette is measured with them.
class BenchPaletteOwner final : public IkqInsightFormDelegate
{
public:
    void insightform_done(const QString &) override {}
    bool ai_items_disabled() override { return false; }
};

void BM_PaletteFirstShow(benchmark::State &state)
{
    BenchPaletteOwner owner;
    for (auto _ : state) {
        // A new form in each round, so every iteration pays for building the window; only hide()
        // is taken out of the timing.
        TInsightForm form(nullptr, &owner);
        form.show_noactive(false, false, true);
        QApplication::processEvents();
        state.PauseTiming();
        form.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PaletteFirstShow)->Unit(benchmark::kMillisecond);

void BM_PaletteLaterShow(benchmark::State &state)
{
    BenchPaletteOwner owner;
    TInsightForm form(nullptr, &owner);
    // This first show lies outside the loop, so building the window is not counted; the timed
    // round is hide, show and the events that follow.
    form.show_noactive(false, false, true);
    for (auto _ : state) {
        form.hide();
        form.show_noactive(false, false, true);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PaletteLaterShow)->Unit(benchmark::kMillisecond);

void BM_PaletteKeyStep(benchmark::State &state)
{
    BenchPaletteOwner owner;
    TInsightForm form(nullptr, &owner);
    form.show_noactive(false, false, true);
    for (auto _ : state) {
        form.key_down();
        // Lets the repaint caused by the key step happen within the measured time.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PaletteKeyStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform plugin on construction. The 0 keeps a
    // value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR));
    TempDataDir data_dir;
    if (!db().working() || !register_image_resources())
        return 1;
    // Creates the AI object up front, so that its set-up does not fall into the first palette's
    // time.
    get_ai();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    finalize_ai();
    free_db();
    return 0;
}
