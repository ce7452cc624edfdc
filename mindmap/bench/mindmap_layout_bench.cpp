// Layout of a 1,000-node map with the Qt measurer and the program's fonts:
// per style, and for one zoom step. Goal: under 50 ms each.
#include "core/fonts.h"
#include "mindmap/bench/seeded_section.h"
#include "mindmap/mindmap.h"

#include <benchmark/benchmark.h>

namespace {

TkqMindmapParaList thousand_nodes()
{
    return seeded_mindmap_section(1000, 7);
}

TkqMindmapEnvironment environment()
{
    TkqMindmapEnvironment env;
    env.ppi = [] { return 96; };
    env.font_name = [] { return QStringLiteral("Lora"); };
    env.preview_file = [](const QString &) { return QString(); };
    return env;
}

void BM_LayoutPerStyle(benchmark::State &state)
{
    const TkqMindmapParaList list = thousand_nodes();
    TkqMindmap map(environment());
    PTkqMindmapNodeRec created = nullptr, edited = nullptr;
    map.load(list, true, created, edited);
    const int style = int(state.range(0));
    for (auto _ : state) {
        map.set_style(style);
        benchmark::DoNotOptimize(map.root_node()->full_size);
    }
}
BENCHMARK(BM_LayoutPerStyle)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_ZoomStep(benchmark::State &state)
{
    const TkqMindmapParaList list = thousand_nodes();
    TkqMindmap map(environment());
    PTkqMindmapNodeRec created = nullptr, edited = nullptr;
    map.load(list, true, created, edited);
    map.set_style(1);
    float z = 1.0f;
    for (auto _ : state) {
        // A new scale each time: fonts and measurements at a size not seen
        // before, as a wheel zoom does.
        z = z >= 2.0f ? 0.5f : z + 0.05f;
        map.set_scale(z);
        benchmark::DoNotOptimize(map.root_node()->full_size);
    }
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond);

} // namespace
