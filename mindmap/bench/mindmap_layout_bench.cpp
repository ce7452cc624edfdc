// Layout of a 1,000-node map with the Qt measurer and the program's fonts:
// per style, and for one zoom step. Goal: under 50 ms each.
#include "core/fonts.h"
#include "mindmap/mindmap.h"


#include <benchmark/benchmark.h>

#include <random>

namespace {

TkqMindmapParaList thousand_nodes()
{
    std::mt19937 rng(7);
    const QStringList words = {"Plan the garden", "Tomatoes", "西红柿和黄瓜", "water the beds every morning",
                               "tools", "a topic long enough to wrap over two lines in its box", "go"};
    TkqMindmapParaList list;
    auto h = std::make_unique<TkqMindmapParaRec>();
    h->para_id = "h_heading";
    h->text = "## A large map";
    h->is_heading = true;
    h->level = -1;
    list.push_back(std::move(h));
    int level = 0;
    for (int i = 1; i < 1000; ++i) {
        const int step = int(rng() % 10);
        if (step < 3)
            level = std::min(level + 1, 6);
        else if (step < 6)
            level = std::max(0, level - 1);
        else if (step == 6)
            level = 0;
        auto r = std::make_unique<TkqMindmapParaRec>();
        r->para_id = QStringLiteral("p%1_unorderlist").arg(i);
        r->text = QString(level, QLatin1Char('\t')) + "- " + words[int(rng() % words.size())];
        r->level = level;
        r->item_no = i;
        list.push_back(std::move(r));
    }
    return list;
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

}  // namespace
