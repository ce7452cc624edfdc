// Loading the US English and German dictionaries through the dictionary
// search path (target under 400 ms), beside the system's hunspell tool
// started with the same two dictionaries on empty input.

#include "editor/spelling_dicts.h"
#include "platform/richview/spelling.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QProcess>

#include <benchmark/benchmark.h>

namespace {

void BM_LoadEnUsAndDeDeThroughTheSearchPath(benchmark::State &state)
{
    TempDataDir data;
    for (auto _ : state) {
        RtSpeller speller(spelling_dict_folders());
        speller.load_dictionaries({QStringLiteral("en_us"), QStringLiteral("de_de")});
        if (speller.loaded_languages().size() != 2) {
            state.SkipWithError("en_US or de_DE is not installed");
            return;
        }
        benchmark::DoNotOptimize(speller.has_active());
    }
}
BENCHMARK(BM_LoadEnUsAndDeDeThroughTheSearchPath)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HunspellToolWithTheSameDictionaries(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess tool;
        tool.start(QStringLiteral("hunspell"),
                   {QStringLiteral("-d"),
                    QStringLiteral("/usr/share/hunspell/en_US,/usr/share/hunspell/de_DE"),
                    QStringLiteral("-l")});
        if (!tool.waitForStarted()) {
            state.SkipWithError("the hunspell tool is not installed");
            return;
        }
        tool.closeWriteChannel();
        tool.waitForFinished();
    }
}
BENCHMARK(BM_HunspellToolWithTheSameDictionaries)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
