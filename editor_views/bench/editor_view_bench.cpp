// Switching the main window's editor view between two sheets of 1 MB each,
// the way the library does it: the view saves the sheet it leaves (an edit
// is made first, so the save writes), the list selects the other sheet and
// the view loads it. Beside it, the editor alone building and laying out
// the same text, for comparison.

#include "core/options.h"
#include "editor/rv_editor.h"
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

// About 1 MB of sheet text: headings, lists and plain paragraphs.
QString editor_view_bench_text(const QString &tag)
{
    QString text;
    text.reserve(1 << 20);
    int i = 0;
    while (text.size() < (1 << 20)) {
        ++i;
        if (i % 40 == 1)
            text += QStringLiteral("## Part %1 of %2\n").arg(i / 40 + 1).arg(tag);
        else if (i % 7 == 0)
            text += QStringLiteral("- A point of the list with **bold** words, number %1\n").arg(i);
        else
            text += QStringLiteral("A paragraph of plain words that wraps at the line width of the editor, "
                                   "with an *emphasis* and a `code` mark in it, number %1.\n")
                        .arg(i);
    }
    return text;
}

class EditorViewBenchLibrary
{
public:
    EditorViewBenchLibrary()
    {
        init_option();
        sqlite3 *conn = db().connection();
        db_query(conn, "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                       "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                       "('F', '', '', 'F', 1, 0, 1, 0, 0, 0, 0, 'icon-01', 0, 0)");
        for (const char *guid : {"a", "b"})
            db_query(conn,
                     "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                     "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
                     "used_ai, pos, scroll_pos) VALUES (?, 'F', 'F', 1, 1, 0, 0, 1, 1, ?, 1000, 2000, 0, 0, 0, 0, 0)",
                     {QString::fromLatin1(guid), editor_view_bench_text(QString::fromLatin1(guid))});
        groups().reload_groups(false);
        settle();
        if (TkqGroup *folder = groups().get_group_by_guid(QStringLiteral("F")))
            folder->set_selected(true);
        sheets().open_groups({QStringLiteral("F")}, true);
        settle();
    }
    ~EditorViewBenchLibrary()
    {
        finalize_sheets();
        finalize_groups();
        finalize_tags();
        finalize_navi_mgr();
        free_option();
        free_db();
    }
    static void settle()
    {
        while (sheets().busy() || groups().loading_groups())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }

private:
    TempDataDir m_dir;
};

void BM_EditorViewSwitchTwo1MBSheets(benchmark::State &state)
{
    EditorViewBenchLibrary library;
    FakeNaviShell shell;
    QWidget host;
    host.resize(1000, 700);
    shell.main = &host;
    navi_mgr().set_shell(&shell);
    TkqEditorView *view = TkqBaseView::Create<TkqEditorView>(&host, &host);
    view->setGeometry(0, 0, 1000, 700);
    // Shown, so that the pane lays the editor out at its width.
    host.show();
    sheets().set_cur_selected_sheets({QStringLiteral("a")}, true);
    view->selected_sheets();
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
        sheets().set_cur_selected_sheets({next}, true);
        view->selected_sheets();
        times.push_back(timer.nsecsElapsed() / 1e6);
        next = next == QStringLiteral("a") ? QStringLiteral("b") : QStringLiteral("a");
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["chars"] = double(view->editor()->get_content().size());
    delete view;
    navi_mgr().set_shell(nullptr);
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
