// Switching the main window's editor view between two sheets of 1 MB each,
// the way the library does it: the view saves the sheet it leaves (an edit
// is made first, so the save writes), the list selects the other sheet and
// the view loads it. Beside it, the editor alone building and laying out
// the same text, for comparison.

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
#include <vector>

namespace {

// About 1 MB of sheet text.
QString editor_view_bench_text(const QString &tag)
{
    return editor_view_bench_sheet_text(1 << 20, tag);
}

void BM_EditorViewSwitchTwo1MBSheets(benchmark::State &state)
{
    EditorViewBenchLibrary library({{QStringLiteral("a"), editor_view_bench_text(QStringLiteral("a"))},
                                    {QStringLiteral("b"), editor_view_bench_text(QStringLiteral("b"))}});
    EditorViewBenchMainWindow window;
    TkqEditorView *view = window.view;
    QString next = QStringLiteral("b");
    std::vector<double> times;
    for (auto _ : state) {
        // An edit, so that leaving the sheet writes it.
        view->editor()->set_sel_bounds(1, 1, true, false);
        view->editor()->InsertTextW(QStringLiteral("x"));
        QElapsedTimer timer;
        timer.start();
        if (!view->prepare_to_set_sheet())
            state.SkipWithError("the sheet could not be saved");
        editor_view_bench_show(view, next);
        times.push_back(timer.nsecsElapsed() / 1e6);
        next = next == QStringLiteral("a") ? QStringLiteral("b") : QStringLiteral("a");
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["chars"] = double(view->editor()->get_content().size());
}
BENCHMARK(BM_EditorViewSwitchTwo1MBSheets)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_EditorBuildAndFormat1MB(benchmark::State &state)
{
    init_option();
    const QString text = editor_view_bench_text(QStringLiteral("a"));
    QWidget host;
    host.resize(1000, 700);
    TkqRVEditor editor(&host, &host);
    editor.setGeometry(20, 0, 960, 700);
    host.show();
    editor.theme_changed();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        editor.load_content(text);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_EditorBuildAndFormat1MB)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
