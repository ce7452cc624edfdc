// The mind-map view on a seeded 2,000-node map at 1600 x 1000, in the five
// styles at device pixel ratios 1 and 1.5 (the second argument is the ratio
// times 10). Goals: a frame under 16 ms, a zoom step (layout and paint)
// under 50 ms. Also the first load, a hover change and the JPEG picture with
// its peak memory; and, as the floor, the same boxes and texts drawn with
// plain drawRect and drawText.
#include "mindmap/bench/seeded_section.h"
#include "mindmap/mindmap.h"
#include "mindmap/views/mindmap_panel.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace mindmap_view_bench {

// A prefix of the seeded map: the first count paragraphs.
TkqMindmapParaList section_list(int count = 2000)
{
    return seeded_mindmap_section(count, 11);
}

struct BenchView {
    explicit BenchView(int style, int count = 2000)
    {
        TkqMindmapEnvironment env;
        env.font_name = [] { return QStringLiteral("Lora"); };
        env.preview_file = [](const QString &) { return QString(); };
        window.resize(1600, 1000);
        panel = new TkqMindmapPanel(&window, &window, env);
        panel->resize(1600, 1000);
        panel->set_mindmap(section_list(count), false);
        panel->set_style(style);
        // Fitted as a first load leaves it (the scale may drop to 0.75).
        panel->reset_scale();
    }
    void scroll_to_middle()
    {
        const QSize c = panel->content_size();
        panel->set_scroll_offset(QPoint(c.width() / 2, c.height() / 2));
    }
    QWidget window;
    TkqMindmapPanel *panel = nullptr;
};

qreal dpr_of(const benchmark::State &state)
{
    return qreal(state.range(1)) / 10.0;
}

void BM_Frame(benchmark::State &state)
{
    BenchView v(int(state.range(0)));
    if (state.range(2))
        v.scroll_to_middle();
    const qreal dpr = dpr_of(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(v.panel->render(dpr));
    state.counters["painted_nodes"] = double(v.panel->drawing_nodes().size());
}
BENCHMARK(BM_Frame)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {10, 15}, {0, 1}})
    ->ArgNames({"style", "dpr10", "scrolled"})
    ->Unit(benchmark::kMillisecond);

void BM_ZoomStep(benchmark::State &state)
{
    BenchView v(int(state.range(0)));
    v.scroll_to_middle();
    const qreal dpr = dpr_of(state);
    bool in = true;
    for (auto _ : state) {
        // Out and in by the wheel's step, a scale not laid out just before.
        if (in)
            v.panel->zoom_in_smoothly(0.05f);
        else
            v.panel->zoom_out_smoothly(0.05f);
        in = !in;
        benchmark::DoNotOptimize(v.panel->render(dpr));
    }
}
BENCHMARK(BM_ZoomStep)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {10, 15}})
    ->ArgNames({"style", "dpr10"})
    ->Unit(benchmark::kMillisecond);

void BM_FirstLoad(benchmark::State &state)
{
    BenchView v(int(state.range(0)));
    for (auto _ : state) {
        TkqMindmapParaList list = section_list();
        v.panel->set_mindmap(std::move(list), true);
        benchmark::DoNotOptimize(v.panel->render(1));
    }
}
BENCHMARK(BM_FirstLoad)->DenseRange(0, 4)->ArgName("style")->Unit(benchmark::kMillisecond);

void BM_HoverChange(benchmark::State &state)
{
    BenchView v(int(state.range(0)));
    v.scroll_to_middle();
    (void)v.panel->render(1);
    const auto &painted = v.panel->drawing_nodes();
    QList<QPoint> points;
    for (size_t i = 0; i < painted.size() && points.size() < 2; i += std::max<size_t>(1, painted.size() / 2)) {
        const TkqMindmapNodeRec *n = painted[i];
        points.append(v.panel->to_view(n->rect.X + n->rect.Width / 2, n->rect.Y + n->rect.Height / 2).toPoint());
    }
    int k = 0;
    for (auto _ : state) {
        const QPoint at = points.value(k++ % std::max<qsizetype>(1, points.size()));
        QMouseEvent move(QEvent::MouseMove, at, v.panel->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(v.panel, &move);
        benchmark::DoNotOptimize(v.panel->render(1));
    }
}
BENCHMARK(BM_HoverChange)->DenseRange(0, 4)->ArgName("style")->Unit(benchmark::kMillisecond);

long peak_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 60 nodes: the whole seeded map is beyond the picture's 30000 pixels.
void BM_SaveToImage(benchmark::State &state)
{
    BenchView v(int(state.range(0)), 60);
    QTemporaryDir dir;
    const QString file = dir.filePath("map.jpg");
    bool ok = true;
    for (auto _ : state)
        ok = v.panel->save_to_image(file) && ok;
    state.counters["written"] = ok ? 1 : 0;
    // The process's peak so far (the earlier benchmarks count too).
    state.counters["peak_rss_MB"] = double(peak_rss_kb()) / 1024.0;
    const QSize written = QImageReader(file).size();
    state.counters["width"] = written.width();
    state.counters["height"] = written.height();
    state.counters["file_MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SaveToImage)->DenseRange(0, 4)->ArgName("style")->Unit(benchmark::kMillisecond)->Iterations(2);

// The floor: the visible boxes and texts with plain calls, no culling
// tests, curves, fonts by level or frames.
void BM_FloorPlainDrawing(benchmark::State &state)
{
    BenchView v(int(state.range(0)));
    if (state.range(2))
        v.scroll_to_middle();
    const qreal dpr = dpr_of(state);
    (void)v.panel->render(dpr);
    std::vector<QRectF> boxes;
    QStringList texts;
    for (const TkqMindmapNodeRec *n : v.panel->drawing_nodes()) {
        boxes.push_back(QRectF(v.panel->to_view(n->rect.X, n->rect.Y), QSizeF(n->rect.Width, n->rect.Height)));
        texts.append(mindmap_node_plain_text(n));
    }
    QFont font(QStringLiteral("Lora"));
    font.setPixelSize(17);
    for (auto _ : state) {
        QImage image(int(1600 * dpr), int(1000 * dpr), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        QPainter p(&image);
        p.fillRect(QRect(0, 0, 1600, 1000), Qt::white);
        p.setFont(font);
        for (size_t i = 0; i < boxes.size(); ++i) {
            p.drawRect(boxes[i]);
            p.drawText(boxes[i], Qt::AlignCenter | Qt::TextWordWrap, texts[qsizetype(i)]);
        }
        p.end();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_FloorPlainDrawing)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {10, 15}, {0, 1}})
    ->ArgNames({"style", "dpr10", "scrolled"})
    ->Unit(benchmark::kMillisecond);

} // namespace mindmap_view_bench
