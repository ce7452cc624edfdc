// The mind-map benchmarks' main: an application for the view's widgets, the
// program's fonts, then every benchmark.
#include "core/fonts.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
