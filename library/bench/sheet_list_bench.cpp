// The sheet list with a folder of 10,000 sheets: loading it into the model
// (worker read and main-thread apply), the first load of a new process, and
// sorting it in memory by each order.

#include "core/threads.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/resource.h>

namespace {

constexpr int kSheets = 10000;
constexpr int kSheetChars = 2000;
const QString kFolder = QStringLiteral("bench-folder");
// A folder of long sheets, of which a listing reads only the start.
constexpr int kLongSheets = 1000;
constexpr int kLongSheetChars = 40000;
const QString kLongFolder = QStringLiteral("bench-long-folder");

QString sheet_text(int n, int chars = kSheetChars)
{
    static const QStringList words = {"river",
                                      "lantern",
                                      "quiet",
                                      "morning",
                                      "paper",
                                      "window",
                                      "garden",
                                      "stone",
                                      "letter",
                                      "harbour",
                                      "winter",
                                      "story"};
    // Titles spread over the alphabet, so the text order really reorders.
    QString text = QStringLiteral("# %1 sheet %2\n").arg(words[(n * 7919) % words.size()]).arg(n);
    int i = n;
    while (text.size() < chars) {
        text += words[i % words.size()];
        text += (++i % 13 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    text.truncate(chars);
    return text;
}

// Sleeps until events come rather than polling: a polling main thread takes
// a core from the worker it waits for and inflates the figure on a busy
// machine. The timer only bounds a wait for a condition no event ends.
void run_events_until(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(120000);
    QTimer wake;
    wake.start(50);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// One library for the whole run: a folder of 10,000 sheets, some pinned,
// with spread-out times.
struct Library {
    TempDataDir dir;

    Library()
    {
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        db_query(
            db().connection(),
            "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
            "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES (?, '', '', 'Bench', 1, 0, "
            "1, 0, 0, 0, 1, 'icon-01', 0, 0)",
            {kFolder});
        db().begin_transaction();
        for (int n = 0; n < kSheets; ++n) {
            const QString guid = db().new_sheet_with_group(
                kFolder, (n * 37) % kSheets, sheet_text(n), false, now - (n * 53) % 86400, now - (n * 97) % 86400);
            if (n % 50 == 0)
                db().update_sheet_pin(guid, true);
        }
        db().end_transaction();
        groups().reload_groups(false);
        run_events_until([] { return !groups().loading_groups(); });
    }
};

Library &library()
{
    static Library lib;
    return lib;
}

// The folder of long sheets, added to the library on first use.
void long_folder()
{
    static const bool added = [] {
        library();
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        db_query(db().connection(),
                 "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                 "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES (?, '', '', 'Long', 1, 0, "
                 "2, 0, 0, 0, 0, 'icon-01', 0, 0)",
                 {kLongFolder});
        db().begin_transaction();
        for (int n = 0; n < kLongSheets; ++n)
            db().new_sheet_with_group(kLongFolder, n, sheet_text(n, kLongSheetChars), false, now - n, now - n);
        db().end_transaction();
        groups().reload_groups(false);
        run_events_until([] { return !groups().loading_groups(); });
        return true;
    }();
    (void)added;
}

void load_folder()
{
    sheets().open_groups({kFolder}, true);
    run_events_until([] { return !sheets().loading(); });
}

// Opening the folder: the worker reads 10,000 rows with their texts, the
// main thread takes the new objects over and announces the list.
void BM_LoadFolderIntoList(benchmark::State &state)
{
    library();
    for (auto _ : state) {
        load_folder();
        if (sheets().get_sheet_list().size() != kSheets)
            state.SkipWithError("the folder did not load whole");
    }
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(BM_LoadFolderIntoList)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first open of the folder in a program that has just started: nothing
// of the library in memory yet, neither the engine's pages nor the heap the
// later loads reuse. Each repetition starts this program again in the mode
// below on the same data folder and takes the time it reports, with the
// pages of fresh memory the load touched (a figure the machine's load does
// not move).
constexpr const char *kFirstLoadMode = "--first-load-of-folder";

void BM_FirstLoadInNewProcess(benchmark::State &state)
{
    library();
    // Everything written is in the main file, as after a restart.
    db_query(db().connection(), "PRAGMA wal_checkpoint(TRUNCATE)");
    double faults = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFirstLoadMode)});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            state.SkipWithError("the new process did not load the folder");
            break;
        }
        const QStringList report = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '));
        bool ok = false;
        const double ms = report.value(0).toDouble(&ok);
        faults += report.value(1).toDouble();
        if (!ok || report.size() != 2) {
            state.SkipWithError("the new process reported no time");
            break;
        }
        state.SetIterationTime(ms / 1000);
    }
    state.SetItemsProcessed(state.iterations() * kSheets);
    state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstLoadInNewProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The new process's side: the data folder is the parent's (inherited
// NIVRA_DATA_DIR). Opens the database and the folder tree as the program
// does at start, then times the folder's first load.
int first_load_of_folder()
{
    db();
    groups().reload_groups(false);
    run_events_until([] { return !groups().loading_groups(); });
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    load_folder();
    const double ms = timer.nsecsElapsed() / 1e6;
    getrusage(RUSAGE_SELF, &after);
    if (sheets().get_sheet_list().size() != kSheets)
        return 1;
    std::printf("%.3f %ld", ms, after.ru_minflt - before.ru_minflt);
    return 0;
}

// Opening a folder of 1,000 sheets of 40,000 characters each.
void BM_LoadFolderOfLongSheetsIntoList(benchmark::State &state)
{
    long_folder();
    for (auto _ : state) {
        sheets().open_groups({kLongFolder}, true);
        run_events_until([] { return !sheets().loading(); });
        if (sheets().get_sheet_list().size() != kLongSheets)
            state.SkipWithError("the folder did not load whole");
    }
    state.SetItemsProcessed(state.iterations() * kLongSheets);
}
BENCHMARK(BM_LoadFolderOfLongSheetsIntoList)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reloading while the same 10,000 sheets are listed: every new object is
// matched with its old one.
void BM_ReloadListedFolder(benchmark::State &state)
{
    library();
    load_folder();
    for (auto _ : state) {
        sheets().refresh_after_service();
        run_events_until([] { return !sheets().loading(); });
    }
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(BM_ReloadListedFolder)->Unit(benchmark::kMillisecond)->Iterations(5);

// The in-memory sort of the listed folder by one order, from a shuffled
// copy of the list.
void BM_SortList(benchmark::State &state)
{
    library();
    load_folder();
    const int sort_type = static_cast<int>(state.range(0));
    TkqSheetList shuffled = sheets().get_sheet_list();
    std::reverse(shuffled.begin(), shuffled.end());
    for (auto _ : state) {
        state.PauseTiming();
        TkqSheetList list = shuffled;
        state.ResumeTiming();
        sort_sheet_list(list, sort_type, true);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kSheets);
    state.SetLabel(QStringList{"rank", "text", "update time", "create time"}.at(sort_type).toStdString());
}
BENCHMARK(BM_SortList)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The re-sort after an edit as the list runs it: queued, sorted, announced.
void BM_ResortAfterEdit(benchmark::State &state)
{
    library();
    db_query(db().connection(), "UPDATE groups SET sort_type = 1 WHERE guid = ?", {kFolder});
    load_folder();
    for (auto _ : state) {
        bool done = false;
        sheets().resort_sheets_with_select(QString(), false);
        TkqThread::dispatch_to_main_thread([&] { done = true; });
        run_events_until([&] { return done; });
    }
    db_query(db().connection(), "UPDATE groups SET sort_type = 0 WHERE guid = ?", {kFolder});
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(BM_ResortAfterEdit)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], kFirstLoadMode) == 0) {
        const int result = first_load_of_folder();
        finalize_sheets();
        finalize_groups();
        return result;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    finalize_sheets();
    finalize_groups();
    return 0;
}
