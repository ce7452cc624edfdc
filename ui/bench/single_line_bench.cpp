// One keystroke in a 300-character line full of marks: the key, the re-scan
// and restyling, layout and a frame. Target: under 2 ms (median and 99th
// percentile in the counters). A QLineEdit taking the same keystrokes
// stands beside it.
#include "ui/single_line_editor.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace single_line_bench {

QString marked_line()
{
    const QString piece = QStringLiteral("**bold** *it* `code` ~~del~~ ::hi:: ++c++ see http://a.io/x ");
    QString line;
    while (line.size() < 300)
        line += piece;
    return line.left(300);
}

// Alternately types "x" and takes it away again, so the line keeps its length.
void keystroke(QWidget *target, bool type)
{
    QKeyEvent press(
        QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier, type ? QStringLiteral("x") : QString());
    QApplication::sendEvent(target, &press);
}

void run_timed(benchmark::State &state, const std::function<void(bool)> &step)
{
    std::vector<double> ms;
    bool type = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        step(type);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        type = !type;
    }
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

} // namespace single_line_bench

static void BM_SingleLineKeystroke(benchmark::State &state)
{
    TkqRVSingleLineEditor field(nullptr, nullptr);
    field.resize(800, 24);
    field.reset_rvs(11);
    field.load_content(single_line_bench::marked_line());
    field.set_sel_bounds(field.get_last_pos(), field.get_last_pos(), false);
    single_line_bench::run_timed(state, [&field](bool type) {
        single_line_bench::keystroke(&field, type);
        QImage frame = field.render_image();
        benchmark::DoNotOptimize(frame);
    });
}
BENCHMARK(BM_SingleLineKeystroke)->Unit(benchmark::kMillisecond);

static void BM_QLineEditKeystroke(benchmark::State &state)
{
    QLineEdit edit;
    edit.resize(800, 24);
    edit.setText(single_line_bench::marked_line());
    edit.end(false);
    QImage frame(edit.size() * 1.5, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(1.5);
    single_line_bench::run_timed(state, [&edit, &frame](bool type) {
        single_line_bench::keystroke(&edit, type);
        QPainter painter(&frame);
        edit.render(&painter);
        benchmark::DoNotOptimize(frame);
    });
}
BENCHMARK(BM_QLineEditKeystroke)->Unit(benchmark::kMillisecond);
