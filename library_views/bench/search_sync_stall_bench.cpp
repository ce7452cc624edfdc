// The global search opened and a query typed while four 50 MB sheets are
// written again and again, as a sync that brings them down does (each write
// holds the database for as long as it takes): the longest time the main
// thread's event loop went without turning from the open to the typed
// query's hits, and that whole wait.

#include "core/user_mgr.h"
#include "editor_views/bench/bench_library.h"
#include "library/database.h"
#include "library_views/global_search_view.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr qsizetype kSyncStallSheetChars = 50LL * 1024 * 1024;

class SyncStallAccount : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("bench"); }
};

QString sync_stall_text(int n)
{
    QString text = QStringLiteral("# Big %1\n").arg(n);
    const QString line = QStringLiteral("Rain fell on the roofs of the town while the river rose. ");
    text.reserve(kSyncStallSheetChars + line.size());
    while (text.size() < kSyncStallSheetChars)
        text += line;
    return text;
}

void BM_SearchWhileFour50MBSheetsSyncStalls(benchmark::State &state)
{
    BenchLibrary library;
    library.add_folder(QStringLiteral("F"));
    library.add_sheet(QStringLiteral("a"), QStringLiteral("F"), 1, QStringLiteral("# Garden\nThe garden at dusk."));
    for (int i = 0; i < 4; ++i)
        library.add_sheet(QStringLiteral("big%1").arg(i), QStringLiteral("F"), 2 + i, QStringLiteral("# Big"));
    library.open_folder(QStringLiteral("F"));
    SyncStallAccount account;
    set_user_mgr(&account);
    QWidget host;
    host.resize(420, 640);
    auto *view = TkqBaseView::Create<TkqGlobalSearchView>(&host, &host);
    view->setGeometry(0, 0, 420, 640);
    host.show();

    // Warm: the first showing loads the view's fonts and pictures.
    view->activate();
    view->set_query_text(QStringLiteral("dusk"));
    QElapsedTimer warm;
    warm.start();
    while (view->rows_query() != QStringLiteral("dusk") && warm.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    view->deactivate(false);

    std::atomic<bool> stop{false};
    std::thread sync([&stop] {
        const QString texts[] = {sync_stall_text(0), sync_stall_text(1), sync_stall_text(2), sync_stall_text(3)};
        for (int round = 0; !stop.load(); ++round) {
            bool written = false;
            QString conflict_guid;
            QString conflict_content;
            db().update_sheet_content(QStringLiteral("big%1").arg(round % 4),
                                      texts[round % 4] + QString::number(round),
                                      double(round + 1),
                                      0,
                                      0,
                                      written,
                                      conflict_guid,
                                      conflict_content);
        }
    });
    // The writes are under way.
    QThread::msleep(2000);

    double stall = 0;
    double answer = 0;
    for (auto _ : state) {
        QElapsedTimer whole;
        whole.start();
        // The open and the typed query themselves, then the wait for its
        // hits.
        view->activate();
        view->set_query_text(QStringLiteral("garden"));
        stall = std::max(stall, double(whole.elapsed()));
        stall = std::max(stall,
                         longest_stall_until([&] { return view->rows_query() == QStringLiteral("garden"); }, 120000));
        answer = std::max(answer, double(whole.elapsed()));
        if (view->rows_query() != QStringLiteral("garden"))
            state.SkipWithError("the hits never showed");
        view->deactivate(false);
    }
    stop.store(true);
    sync.join();
    state.counters["longest_stall_ms"] = stall;
    state.counters["hits_after_ms"] = answer;
    delete view;
    set_user_mgr(nullptr);
}
BENCHMARK(BM_SearchWhileFour50MBSheetsSyncStalls)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
