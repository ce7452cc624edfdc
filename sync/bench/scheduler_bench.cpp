// The sync scheduler's main-thread costs on a library of 10,000 synced
// sheets: a tick with nothing due, and the pending-upload test the tick and
// the closing window ask.

#include "core/user_mgr.h"
#include "library/database.h"
#include "sync/api_scheduler.h"
#include "testing/temp_data_dir.h"

#include <QtGui/QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// The benchmarks share one Library, built by the first of them to run and destroyed in main while
// the application object still exists. Its rows are all marked as synced, its user is signed in
// and its jobs decline to start, so the timed loops measure the asking and not a transfer.
constexpr int kSheets = 10000;

class BenchUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString token() const override { return QStringLiteral("tok"); }
    QString user_id() const override { return QStringLiteral("u1"); }
};

// The destructor body runs before the members go, so the database is freed while the temporary
// directory still exists.
struct Library {
    TempDataDir dir;
    BenchUser user;
    std::unique_ptr<TkqAPIScheduler> scheduler;

    Library()
    {
        TkqDB &database = db();
        // One transaction spares a commit for each of the 11,000 inserts.
        database.begin_transaction();
        for (int i = 0; i < kSheets; ++i) {
            db_query(database.connection(),
                     "INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
                     "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES "
                     "(?, '0', '0', 0, 0, 0, 1, 1, ?, 100, 200, 0, 0, 0, 0, 0)",
                     {QStringLiteral("sheet-%1").arg(i), QStringLiteral("text of sheet %1").arg(i)});
            // Every tenth sheet, from 0 to 9990, adds an attachment row: 1,000 in all, none
            // pending.
            if (i % 10 == 0)
                db_query(database.connection(),
                         "INSERT INTO attachments (key, need_sync) VALUES (?, 0)",
                         {QStringLiteral("key-%1").arg(i)});
        }
        database.end_transaction();
        set_user_mgr(&user);
        scheduler = std::make_unique<TkqAPIScheduler>(nullptr, false);
        // Every job kind answers "not due", as an idle library does.
        for (int i = 0; i < kSyncJobKindCount; ++i)
            scheduler->set_job(static_cast<TkqSyncJobKind>(i),
                               TkqSyncJob{[] { return false; }, [](const TkqSyncJobStart &) {}, {}});
    }
    ~Library()
    {
        // The scheduler goes first, while the user and the database it was built on are still in
        // place.
        scheduler.reset();
        set_user_mgr(nullptr);
        free_db();
    }
};

std::unique_ptr<Library> g_library;

Library &library()
{
    if (!g_library)
        g_library = std::make_unique<Library>();
    return *g_library;
}

void BM_IdleTick(benchmark::State &state)
{
    // Taking the reference here keeps the building of the library out of the timed loop.
    TkqAPIScheduler &scheduler = *library().scheduler;
    for (auto _ : state)
        scheduler.on_timer();
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

void BM_HasPendingUploads(benchmark::State &state)
{
    TkqAPIScheduler &scheduler = *library().scheduler;
    for (auto _ : state)
        benchmark::DoNotOptimize(scheduler.has_pending_uploads());
}
BENCHMARK(BM_HasPendingUploads)->Unit(benchmark::kMicrosecond);

// The closing window's wait: the indicator is kept on, so every tick asks.
void BM_TickUntilIdle(benchmark::State &state)
{
    TkqAPIScheduler &scheduler = *library().scheduler;
    for (auto _ : state) {
        scheduler.show_uploading_until_idle();
        scheduler.on_timer();
    }
    // Events the ticks left queued are delivered after the timing, so they don't pile up for what
    // runs next.
    QCoreApplication::processEvents();
}
BENCHMARK(BM_TickUntilIdle)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The final 0 keeps a platform already set in the environment; it must be set before the
    // application is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Left to static destruction, the library would outlive app.
    g_library.reset();
    return 0;
}
