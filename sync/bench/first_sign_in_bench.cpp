// A second computer's first sign-in: the fake cloud holds 10,000 sheets of
// 5 KB in 100 folders with 50 tags; the client runs the library jobs from
// an empty library through the full check and the first incremental pull.
// Reported: the wall time of those two pulls with their merges, the longest
// stretch the main thread was busy meanwhile (the ticks and the queued
// closures), and how the texts then arrive at three downloads per run:
// measured over the first NIVRA_SYNC_BENCH_DOWNLOADS sheets (300 unless set;
// "all" for every sheet) and carried over to all of them.
// NIVRA_SYNC_BENCH_SHEETS sets another number of sheets.

#include "core/packed_text.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"
#include "sync/content_packing.h"
#include "sync/library_sync_jobs.h"
#include "sync/sync_clock.h"
#include "sync/tests/fake_sync_clock.h"
#include "testing/fake_cloud.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Seeds a fake cloud with one account's library, then drives a scheduler by hand on the calling
// thread until that library has arrived in an empty local database. Both measured phases repeat
// the same tick: the first until the sheets table holds every row, the second until enough rows no
// longer have need_sync_content at 2. The benchmark's own timer covers the first phase, while the
// second is reported through counters fed by separate timers. Teardown follows the dependencies:
// jobs, scheduler, user manager, database.
class FirstSignInUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString token() const override { return m_token; }
    QString user_id() const override { return QStringLiteral("u1"); }
    QString device_uuid() const override { return QStringLiteral("device-b"); }
    QString m_token;
};

// Every callback is empty, so the measured main-thread time holds no view work.
class FirstSignInViews final : public IkqLibrarySyncViews
{
public:
    void groups_changed() override {}
    void sheets_pulled(bool) override {}
    void sheet_list_changed() override {}
    void sheet_stored(const QString &) override {}
    void sheet_version_updated(const QString &, int) override {}
    void tags_changed(bool) override {}
    void open_folder_and_sheet(QString &, QString &) override {}
};

int first_sign_in_env(const char *name, int fallback)
{
    // The fallback applies only when the variable is unset. A value that is set but not a number
    // reads as 0, which is why "all" is tested separately before this is called.
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

// The loop conditions call this on the main thread outside the busy timer, so the queries add to
// the wall times but not to the reported stalls.
QString first_sign_in_count(const char *sql)
{
    QString result;
    db().with_service_db([&](sqlite3 *connection) { result = db_query(connection, sql).value(0).value(0); });
    return result;
}

void BM_SecondComputerFirstSignIn(benchmark::State &state)
{
    const int sheets = first_sign_in_env("NIVRA_SYNC_BENCH_SHEETS", 10000);
    const bool all_downloads = qgetenv("NIVRA_SYNC_BENCH_DOWNLOADS") == "all";
    const int downloads =
        all_downloads ? sheets : std::min(sheets, first_sign_in_env("NIVRA_SYNC_BENCH_DOWNLOADS", 300));
    for (auto _ : state) {
        state.PauseTiming();
        // Declared first and so destroyed last, after free_db() has let go of the database.
        TempDataDir dir;
        FakeCloud cloud;
        cloud.use_as_cloud();
        const FakeCloud::Account account = cloud.add_account(QStringLiteral("u1"), 2);
        FirstSignInUser user;
        // The account has two clients, and this is the second one's token. It is also in place
        // while the folders and tags below are created.
        user.m_token = account.clients[1].token;
        set_user_mgr(&user);

        // The first computer's library on the server.
        QStringList folders, tags;
        for (int i = 0; i < 100; ++i) {
            TkqDictArray answer;
            const QString guid = QStringLiteral("folder-%1").arg(i);
            api_caller().new_directory({{"local_id", guid}, {"name", QStringLiteral("Folder %1").arg(i)}, {"usn", "0"}},
                                       answer);
            folders << guid;
        }
        for (int i = 0; i < 50; ++i) {
            int code = 0;
            std::optional<TkqDict> answer;
            const QString guid = QStringLiteral("tag-%1").arg(i);
            api_caller().new_tag({{"local_id", guid},
                                  {"text", QStringLiteral("tag %1").arg(i)},
                                  {"color", "#3366CC"},
                                  {"rank", QString::number(i)}},
                                 code,
                                 answer);
            tags << guid;
        }
        const QString body = QString(5000, u'x');
        for (int i = 0; i < sheets; ++i) {
            const QString guid = QStringLiteral("sheet-%1").arg(i, 5, 10, QLatin1Char('0'));
            const QString text = QStringLiteral("Sheet %1\n").arg(i) + body;
            const QString zip = pack_content(pack_text(text).trimmed(), QStringLiteral("u1"));
            // The digest is taken over the packed text as it is stored, not over the plain text.
            const std::string md5 =
                QCryptographicHash::hash(zip.toUtf8(), QCryptographicHash::Md5).toHex().toStdString();
            const nlohmann::json meta = {{"local_id", guid.toStdString()},
                                         {"directory_local_id", folders[i % 100].toStdString()},
                                         {"sort", std::to_string(i / 100)},
                                         {"fav", "0"},
                                         {"pin", "0"},
                                         {"tag_local_ids", "[\"" + tags[i % 50].toStdString() + "\"]"},
                                         {"modified_at", "2026-02-01 10:00:00"},
                                         {"content_usn", 1},
                                         {"v2", "1"}};
            // The sheet record carries the metadata alone. The text goes into a separate object,
            // such as u1-sheet-00042.json, that repeats the metadata and adds the packed content
            // and its digest.
            cloud.put_sheet(QStringLiteral("u1"), meta);
            nlohmann::json document = meta;
            document["zip_content"] = zip.toStdString();
            document["zip_md5"] = md5;
            cloud.put_object("u1-" + guid.toStdString() + ".json", nlohmann::json{{"data", document}}.dump());
        }

        // The second computer signs in.
        auto clock = std::make_shared<FakeSyncClock>(7);
        auto scheduler = std::make_unique<TkqAPIScheduler>(clock, false);
        scheduler->m_online_clients = 2;
        auto jobs = std::make_unique<TkqLibrarySyncJobs>(*scheduler, std::make_unique<FirstSignInViews>());
        qint64 longest_stall = 0;
        qint64 longest_tick = 0;
        QElapsedTimer busy;
        // One tick, then the main thread's share until the workers end.
        const auto tick = [&] {
            busy.start();
            scheduler->on_timer();
            longest_tick = std::max(longest_tick, busy.nsecsElapsed());
            longest_stall = std::max(longest_stall, busy.nsecsElapsed());
            // Workers can queue closures for the main thread, so events are pumped between polls
            // instead of blocking until the workers end. The one-millisecond sleep falls outside
            // the busy measurement.
            for (;;) {
                busy.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                longest_stall = std::max(longest_stall, busy.nsecsElapsed());
                if (scheduler->wait_for_workers(0))
                    break;
                QThread::msleep(1);
            }
            // Picks up closures queued after the last pump but before the workers were seen to
            // have ended.
            busy.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest_stall = std::max(longest_stall, busy.nsecsElapsed());
            // One simulated second per tick, which is what lets the run count stand for simulated
            // seconds below.
            clock->advance_s(1);
        };
        state.ResumeTiming();

        QElapsedTimer pulls;
        pulls.start();
        int ticks = 0;
        // The cap of 60 ticks ends the phase even if some rows never arrive.
        while (first_sign_in_count("SELECT count(*) FROM sheets").toInt() < sheets && ticks < 60) {
            tick();
            ++ticks;
        }
        const double pull_seconds = double(pulls.nsecsElapsed()) / 1e9;
        // Copied here because longest_stall and longest_tick keep growing during the downloads;
        // the counters without the pull prefix cover both phases.
        const double pull_stall_ms = double(longest_stall) / 1e6;
        const double pull_tick_ms = double(longest_tick) / 1e6;

        state.PauseTiming();
        // The texts: three downloads per run.
        QElapsedTimer texts;
        texts.start();
        int runs = 0;
        const auto waiting = [&] {
            return first_sign_in_count("SELECT count(*) FROM sheets where need_sync_content = 2").toInt();
        };
        // The number of sheets still waiting at which to stop: 10,000 sheets with 300 downloads
        // gives 9,700, about 100 runs at three per run.
        const int target = sheets - downloads;
        while (waiting() > target && runs < 200000) {
            tick();
            ++runs;
        }
        const double download_seconds = double(texts.nsecsElapsed()) / 1e9;
        const int arrived = sheets - waiting();

        state.counters["pulls_s"] = pull_seconds;
        state.counters["pull_ticks"] = ticks;
        state.counters["pull_main_stall_ms"] = pull_stall_ms;
        state.counters["pull_longest_tick_ms"] = pull_tick_ms;
        state.counters["longest_main_stall_ms"] = double(longest_stall) / 1e6;
        state.counters["longest_tick_ms"] = double(longest_tick) / 1e6;
        state.counters["texts_arrived"] = arrived;
        state.counters["download_runs"] = runs;
        state.counters["download_wall_s"] = download_seconds;
        // At this pace, every text: simulated seconds (one run a second)
        // and wall seconds.
        if (arrived > 0) {
            // Scales linearly from the measured part: 300 texts in 100 runs give 100 * 10000 /
            // 300, about 3,333 simulated seconds. The guard above avoids dividing by zero when
            // nothing arrived.
            state.counters["all_texts_sim_s"] = double(runs) * sheets / arrived;
            state.counters["all_texts_wall_s"] = download_seconds * sheets / arrived;
        }
        // The jobs were built on a reference to the scheduler, so they go first.
        jobs.reset();
        scheduler.reset();
        set_user_mgr(nullptr);
        free_db();
        // Balances the pause above, as the timer has to be running again when the iteration ends.
        state.ResumeTiming();
    }
}
// One iteration is a whole sign-in, so it is not repeated. Real time is used because much of the
// work happens on worker threads, which the main thread's CPU time would miss.
BENCHMARK(BM_SecondComputerFirstSignIn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
