// The eleven command predicates a menu asks in one batch: over 10,000
// selected sheets of the list (the model holds them all), and over 10,000
// global-search hits that the list does not show (read from the database
// once per batch).

#include "library_views/sheets_view.h"
#include "testing/bench_library.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// The list's selection, set directly (selecting 10,000 rows by hand is not
// what is measured).
class TkqSheetsViewTestAccess
{
public:
    // Replaces the selection with every row in m_sheets, keyed by guid. Call it after
    // reload_sheets() has filled the rows; with none loaded the selection ends up empty.
    static void select_all(TkqSheetsView &view)
    {
        view.m_selected_sheets.clear();
        for (PTkqSheetsViewSheet row : view.m_sheets)
            view.m_selected_sheets.insert(row->guid, row);
    }
};

namespace {

constexpr int kSheetCommandsBenchSheets = 10000;

// Folder F with 10,000 sheets and folder G with 10,000 more; the model
// opens the given folder.
class SheetCommandsBenchLibrary : public BenchLibrary
{
public:
    // Both folders are written in one transaction, 20,000 sheets in all, and the folder is opened
    // only after the commit, when all its rows are in place.
    explicit SheetCommandsBenchLibrary(const QString &opened)
    {
        db_query(conn(), "BEGIN");
        for (const char *folder : {"F", "G"}) {
            add_folder(QLatin1String(folder));
            for (int i = 0; i < kSheetCommandsBenchSheets; ++i)
                add_sheet(
                    guid(folder, i), QLatin1String(folder), i, QStringLiteral("# Sheet %1\nA few words.").arg(i), true);
        }
        db_query(conn(), "COMMIT");
        open_folder(opened);
    }
    // The number is padded to five digits: guid("G", 42) gives G-00042. Being static, it lets the
    // benchmark name the hits again without asking the database for them.
    static QString guid(const char *folder, int i)
    {
        return QStringLiteral("%1-%2").arg(QLatin1String(folder)).arg(i, 5, 10, QLatin1Char('0'));
    }
};

// The pane's one answer that matters here: whether the search is shown.
class SheetCommandsBenchPane : public IkqSheetsViewDelegate
{
public:
    // Stays false for the listed sheets; the search run sets it once its hits are selected.
    bool search_shown = false;
    bool sheets_view_prepare_to_set_sheet() override { return true; }
    void sheets_view_focus_editor() override {}
    void sheets_view_mouse_move(int, int) override {}
    void sheets_view_dragend() override {}
    void sheets_view_loaded() override {}
    void sheets_view_cancel_dimming() override {}
    void sheets_view_focus_changed() override {}
    void sheets_view_add_publishing_account() override {}
    void sheets_view_unlock_group() override {}
    void sheets_view_no_publishing_account() override {}
    void sheets_view_get_selected_text(QString &text) override { text.clear(); }
    int sheets_view_get_headings(TkqStringArray &, TkqIntegerArray &) override { return 0; }
    void sheets_view_nav_heading(qint32) override {}
    bool sheets_view_editor_loading() override { return false; }
    bool sheets_view_global_search_shown() override { return search_shown; }
    void sheets_view_format_sheet(const QString &) override {}
    qint32 sheets_view_editor_width() override { return 600; }
};

// Shared by both benchmarks. Folder F is opened and all its rows selected either way; with
// search_hits the sheets of G, which the list does not hold, are selected as search hits on top of
// that.
void sheet_commands_bench_batches(benchmark::State &state, bool search_hits)
{
    SheetCommandsBenchLibrary library(QStringLiteral("F"));
    QWidget host;
    host.resize(263, 800);
    SheetCommandsBenchPane pane;
    auto *view = TkqBaseView::Create<TkqSheetsView>(&host, &host);
    view->set_delegate(&pane);
    view->setGeometry(0, 0, 263, 800);
    view->reload_sheets(QString(), false, false, false, false);
    // Lets work posted by the reload run before select_all() reads the rows.
    QCoreApplication::processEvents();
    TkqSheetsViewTestAccess::select_all(*view);
    if (search_hits) {
        TkqStringArray hits;
        for (int i = 0; i < kSheetCommandsBenchSheets; ++i)
            hits << SheetCommandsBenchLibrary::guid("G", i);
        sheets().select_search_sheets(hits);
        pane.search_shown = true;
    }
    std::vector<double> batches;
    int answered = 0;
    for (auto _ : state) {
        // Each batch is timed by itself because the benchmark library reports an average over the
        // iterations, while the counters below need the single times.
        QElapsedTimer timer;
        timer.start();
        // The begin and end calls are inside the timed span, so whatever a batch reads once for
        // all its predicates is counted too.
        view->begin_menu_update();
        // Added up rather than joined with ||, which would stop at the first true answer and leave
        // the remaining predicates unasked. The sum runs from 0 to 11.
        answered = int(view->can_trash_sheet()) + view->can_duplicate_sheet() + view->can_fav() + view->can_unfav() +
                   view->can_pin() + view->can_unpin() + view->can_history() + view->can_sheet_info() +
                   view->can_merge_sheets() + view->can_open_sheet() + view->can_create_desktop_shortcuts();
        view->end_menu_update();
        batches.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Sorted so that the middle element is the median and the last the worst. With an even count
    // the upper middle is taken: of 4 batches, index 2, the third fastest.
    std::sort(batches.begin(), batches.end());
    state.counters["median_ms"] = batches[batches.size() / 2];
    state.counters["worst_ms"] = batches.back();
    state.counters["true_answers"] = answered;
    // Deleted by hand while pane still exists: pane is declared after host and so is destroyed
    // before it, and the view was given pane's address as its delegate.
    delete view;
}

void BM_SheetCommandPredicates10000Listed(benchmark::State &state)
{
    sheet_commands_bench_batches(state, false);
}
// With no fixed iteration count the function may be called several times with growing counts. Each
// call builds its own library and batches, so the counters describe one call alone.
BENCHMARK(BM_SheetCommandPredicates10000Listed)->Unit(benchmark::kMillisecond);

void BM_SheetCommandPredicates10000SearchHits(benchmark::State &state)
{
    sheet_commands_bench_batches(state, true);
}
BENCHMARK(BM_SheetCommandPredicates10000SearchHits)->Unit(benchmark::kMillisecond);

} // namespace
