// The local service reading a 2 MB sheet held by two editor views (the main
// window's and an editor window's), and checking 2 MB of new content by a
// trial load, which blocks the window while it runs.

#include "core/options.h"
#include "editor/rv_editor.h"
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
    return editor_view_bench_sheet_text(2 * 1024 * 1024 - 200, QStringLiteral("a"));
}

void service_bench_settle()
{
    while (sheets().busy() || groups().loading_groups())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// A library with sheet "a" of 2 MB, shown in the main window and in an
// editor window; body runs with both views loaded.
void with_two_views_on_2mb(const std::function<void(const QString &text, TkqEditorView *main_view)> &body)
{
    TempDataDir dir;
    init_option();
    const QString text = service_bench_text();
    sqlite3 *conn = db().connection();
    db_query(conn, "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                   "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                   "('F', '', '', 'F', 1, 0, 1, 0, 0, 0, 0, 'icon-01', 0, 0)");
    db_query(conn,
             "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
             "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
             "used_ai, pos, scroll_pos) VALUES ('a', 'F', 'F', 1, 1, 0, 0, 1, 1, ?, 1000, 2000, 0, 0, 0, 0, 0)",
             {text});
    groups().reload_groups(false);
    service_bench_settle();
    if (TkqGroup *folder = groups().get_group_by_guid(QStringLiteral("F")))
        folder->set_selected(true);
    sheets().open_groups({QStringLiteral("F")}, true);
    service_bench_settle();
    {
        FakeNaviShell shell;
        QWidget host, window;
        host.resize(1000, 700);
        window.resize(800, 600);
        shell.main = &host;
        navi_mgr().set_shell(&shell);
        TkqEditorView *main_view = TkqBaseView::Create<TkqEditorView>(&host, &host);
        main_view->setGeometry(0, 0, 1000, 700);
        TkqEditorView *window_view = TkqBaseView::Create<TkqEditorView>(&window, &window);
        window_view->setGeometry(0, 0, 800, 600);
        host.show();
        window.show();
        sheets().set_cur_selected_sheets({QStringLiteral("a")}, true);
        main_view->selected_sheets();
        TkqSheetPtr own = db().get_single_sheet(QStringLiteral("a"));
        window_view->set_sheet(own.get());
        body(text, main_view);
        delete window_view;
        delete main_view;
        navi_mgr().set_shell(nullptr);
    }
    finalize_sheets();
    finalize_groups();
    finalize_tags();
    finalize_navi_mgr();
    free_option();
    free_db();
}

void service_bench_report(benchmark::State &state, std::vector<double> &times)
{
    std::sort(times.begin(), times.end());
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
            QString content, error;
            const bool found = TkqEditorView::service_live_content(QStringLiteral("a"), content, error);
            times.push_back(timer.nsecsElapsed() / 1e6);
            if (!found || !error.isEmpty() || content.size() != text.size())
                state.SkipWithError("the live text was not served");
        }
        service_bench_report(state, times);
    });
}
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
