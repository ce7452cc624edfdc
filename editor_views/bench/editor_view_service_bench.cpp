// The local service reading a 2 MB sheet held by two editor views (the main
// window's and an editor window's), and checking 2 MB of new content by a
// trial load, which blocks the window while it runs.

#include "core/options.h"
#include "editor/rv_editor.h"
#include "editor_views/bench/bench_library.h"
#include "editor_views/bench/bench_sheet_text.h"
#include "editor_views/editor_view.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/navi_windows.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "testing/fake_navi_shell.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Just under 2 x 1024 x 1024 UTF-16 units.
QString service_bench_text()
{
    // The generator adds whole lines until the asked size is reached, so it can overshoot by up to
    // one line. Its longest line is about 130 units, so asking for 2,096,952 keeps the result
    // below 2,097,152.
    return editor_view_bench_sheet_text(2 * 1024 * 1024 - 200, QStringLiteral("a"));
}

// A library with sheet "a" of 2 MB, shown in the main window and in an
// editor window; body runs with both views loaded.
void with_two_views_on_2mb(const std::function<void(const QString &text, TkqEditorView *main_view)> &body)
{
    const QString text = service_bench_text();
    // Locals go in reverse order, so the main window and its view are gone before the library they
    // read from.
    EditorViewBenchLibrary library({{QStringLiteral("a"), text}});
    EditorViewBenchMainWindow main;
    QWidget window;
    window.resize(800, 600);
    TkqEditorView *window_view = TkqBaseView::Create<TkqEditorView>(&window, &window);
    window_view->setGeometry(0, 0, 800, 600);
    window.show();
    // The main view takes its sheet from the list's selection, while this one is handed a sheet
    // fetched by guid.
    TkqSheetPtr own = db().get_single_sheet(QStringLiteral("a"));
    window_view->set_sheet(own.get());
    body(text, main.view);
    // The view was given own's raw pointer, so it is deleted while own still lives. Left to its
    // parent it would go later, because own is declared after window and is released first.
    delete window_view;
}

void service_bench_report(benchmark::State &state, std::vector<double> &times)
{
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle values: 10 runs give index 5, the
    // sixth smallest. The vector must not be empty, which the fixed iteration counts ensure.
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
}

void BM_EditorViewServiceLiveContent2MB(benchmark::State &state)
{
    with_two_views_on_2mb([&](const QString &text, TkqEditorView *) {
        std::vector<double> times;
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            // Fresh strings each round, so a result left from an earlier round cannot pass the
            // check below.
            QString content, error;
            const bool found = TkqEditorView::service_live_content(QStringLiteral("a"), content, error);
            times.push_back(timer.nsecsElapsed() / 1e6);
            // Checked after the time is taken, so the comparison does not count in the median.
            // Only the lengths are compared.
            if (!found || !error.isEmpty() || content.size() != text.size())
                state.SkipWithError("the live text was not served");
        }
        service_bench_report(state, times);
    });
}
// A fixed count also keeps the benchmark library from calling the function repeatedly to find one,
// which would rebuild the 2 MB setup each time.
BENCHMARK(BM_EditorViewServiceLiveContent2MB)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EditorViewServiceSnapshot2MB(benchmark::State &state)
{
    with_two_views_on_2mb([&](const QString &text, TkqEditorView *) {
        std::vector<double> times;
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            const QString snapshot = TkqEditorView::service_snapshot(QStringLiteral("a"), QString());
            times.push_back(timer.nsecsElapsed() / 1e6);
            if (snapshot.size() != text.size())
                state.SkipWithError("the snapshot was not the live text");
        }
        service_bench_report(state, times);
    });
}
BENCHMARK(BM_EditorViewServiceSnapshot2MB)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EditorViewServiceValidate2MB(benchmark::State &state)
{
    with_two_views_on_2mb([&](const QString &text, TkqEditorView *) {
        // Built once, outside the timed part. The heading makes the content differ from what both
        // views hold, and its 10 units still leave the whole below 2,097,152.
        const QString changed = QStringLiteral("# Changed\n") + text;
        std::vector<double> times;
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            TkqEditorView::service_validate_content(QStringLiteral("a"), changed);
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        service_bench_report(state, times);
    });
}
BENCHMARK(BM_EditorViewServiceValidate2MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
