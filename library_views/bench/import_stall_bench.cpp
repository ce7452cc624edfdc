// Importing a 50 MB plain-text file through the sheet list, then opening the
// imported sheet in the main window's editor view: the longest time the main
// thread's event loop went without turning (the largest gap of a 1 ms timer)
// while the import ran, from the drop to the new sheet in the list, and the
// stall of the open (the list selecting it, its text read, the view
// loading it), beside the editor's own load of the same text, and the
// stall of the window turning active again with that sheet open. The local
// AI-app service answers from that loop, so its longest wait is the first
// figure.

#include "editor/rv_editor.h"
#include "editor_views/bench/bench_library.h"
#include "library/database.h"
#include "library_views/sheets_view.h"
#include "testing/large_text_file.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr qint64 kImportStallFileBytes = 50LL * 1024 * 1024;

QString import_stall_file(const QTemporaryDir &dir)
{
    const QString path = dir.path() + QStringLiteral("/large.txt");
    return write_large_text_file(path, kImportStallFileBytes) ? path : QString();
}

QString import_stall_scalar(const QString &sql)
{
    return db_query(db().connection(), sql).value(0).value(0);
}

void BM_Import50MBTextThenOpenStalls(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = import_stall_file(dir);
    EditorViewBenchLibrary library({{QStringLiteral("a"), QStringLiteral("# Small\nA small sheet.")}});
    EditorViewBenchMainWindow window;
    auto *list = TkqBaseView::Create<TkqSheetsView>(&window.host, &window.host);
    list->setGeometry(0, 0, 263, 700);
    double import_stall = 0;
    double open_ms = 0;
    double import_ms = 0;
    double editor_ms = 0;
    double activate_ms = 0;
    for (auto _ : state) {
        db_query(db().connection(), "DELETE FROM sheets WHERE guid <> 'a'");
        QElapsedTimer whole;
        whole.start();
        list->import_nivra_sheets({path}, QStringLiteral("F"), -1);
        // The model is asked, not the database: a look there would wait for
        // the worker's write and count as a stall of its own.
        import_stall = std::max(
            import_stall,
            longest_stall_until([] { return sheets().get_sheet_list().size() == 2 && !sheets().busy(); }, 120000));
        import_ms = std::max(import_ms, double(whole.elapsed()));
        const QString guid = import_stall_scalar("SELECT guid FROM sheets WHERE guid <> 'a'");
        if (guid.isEmpty()) {
            state.SkipWithError("the file did not import");
            break;
        }
        // The open: the list selects the sheet, its text is read, and the
        // view loads it.
        QElapsedTimer timer;
        timer.start();
        if (!window.view->prepare_to_set_sheet())
            state.SkipWithError("the open sheet could not be saved");
        sheets().set_cur_selected_sheets({guid}, true);
        open_ms = std::max(open_ms, double(timer.nsecsElapsed()) / 1e6);
        open_ms = std::max(open_ms,
                           longest_stall_until(
                               [&] {
                                   const TkqSheet *editing = sheets().editing_sheet();
                                   return editing && editing->guid() == guid;
                               },
                               60000));
        timer.restart();
        window.view->selected_sheets();
        open_ms = std::max(open_ms, double(timer.nsecsElapsed()) / 1e6);
        // The window turning active again with the sheet open: the view
        // checks the stored row for a newer text.
        timer.restart();
        window.view->form_activate();
        activate_ms = std::max(activate_ms, double(timer.nsecsElapsed()) / 1e6);
        // The editor alone building and laying out the same text.
        const QString text = window.view->editor()->get_content();
        timer.restart();
        window.view->editor()->load_content(text);
        editor_ms = std::max(editor_ms, double(timer.nsecsElapsed()) / 1e6);
        sheets().set_cur_selected_sheets({QStringLiteral("a")}, true);
        window.view->selected_sheets();
    }
    state.counters["file_mb"] = double(kImportStallFileBytes) / (1024 * 1024);
    state.counters["import_longest_stall_ms"] = import_stall;
    state.counters["import_whole_ms"] = import_ms;
    state.counters["open_stall_ms"] = open_ms;
    state.counters["editor_load_ms"] = editor_ms;
    state.counters["activate_stall_ms"] = activate_ms;
    delete list;
}
BENCHMARK(BM_Import50MBTextThenOpenStalls)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
