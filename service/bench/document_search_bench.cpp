// search_documents over 10,000 sheets of about 5 KB in 50 folders: a
// listing page (target under 30 ms), a rare-word body search cold and with
// a warm cache (calls until complete; warm target one call under 1 s), a
// title search, and the longest main-thread wait for the database while a
// search runs on its thread (target under 20 ms). Beside them the library's
// nivra_search filter and SQL LIKE over the same sheets.

#include "library/database.h"
#include "service/bench/bench_application.h"
#include "service/document_service.h"
#include "service/service_search.h"
#include "testing/temp_data_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace document_search_bench {

// Times searches through TkqDocumentService against one library that the first bench to need it
// builds and the later ones share. Each bench asks for that library before its timing loop, so
// building it isn't measured. The body searches look for a word that a single sheet holds, which
// leaves no early match to stop at, and follow cursors through search_to_end or poll a
// TkqServiceSearch. What the benches share besides the sheets is the service_search_text table:
// the cold ones empty it first, the warm one fills it with an untimed search.
constexpr int kSheets = 10000;
constexpr int kFolders = 50;

struct SearchLibrary {
    // The body of a destructor runs before the members go, so the database is closed while dir
    // still holds its files.
    ~SearchLibrary() { free_db(); }
    TempDataDir dir;
    TkqJson grant = {{"schema", 4},
                     {"id", "bench-grant"},
                     {"account_id", "bench-user"},
                     {"access", "read"},
                     {"scope_kind", "all"},
                     {"groups", TkqJson::array()},
                     {"include_subfolders", true},
                     {"include_locked", false}};
};

SearchLibrary &search_library()
{
    static std::unique_ptr<SearchLibrary> lib = [] {
        auto made = std::make_unique<SearchLibrary>();
        QStringList folders;
        for (int f = 0; f < kFolders; ++f)
            folders << db().new_group(QStringLiteral("Folder %1").arg(f), QStringLiteral("icon-01"), QString(), f, 0);
        QString filler;
        // A round adds 22 or 23 units, so the loop ends after 219 rounds with 5,007 units. The
        // numbers repeat after word96, and the text never contains the rare word.
        for (int w = 0; filler.size() < 5000; ++w)
            filler += QStringLiteral("word%1 harbour lantern ").arg(w % 97);
        // One transaction around all inserts means one commit instead of 10,000, which keeps the
        // setup short.
        db().with_service_db([&](sqlite3 *conn) {
            db_exec(conn, QStringLiteral("BEGIN"));
            for (int i = 0; i < kSheets; ++i) {
                QString content = QStringLiteral("# Sheet %1\n").arg(i) + filler;
                // The only sheet that the "quokka" searches can find: bench-07777, in folder 7777
                // % 50 = 27.
                if (i == 7777)
                    content += QStringLiteral(" quokka");
                // The update times rise by one second per sheet, so no two sheets tie when sorted
                // by them; sheet 7777 gets 1600007777.
                db_exec(conn,
                        QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, "
                                       "need_sync_content, version, version_content, content, create_time, "
                                       "update_time) VALUES (?, ?, ?, 0, 0, 0, 0, 0, ?, 1600000000, ?)"),
                        {QStringLiteral("bench-%1").arg(i, 5, 10, QLatin1Char('0')),
                         folders[i % kFolders],
                         folders[i % kFolders],
                         content,
                         QString::number(1600000000 + i)});
            }
            db_exec(conn, QStringLiteral("COMMIT"));
        });
        return made;
    }();
    return *lib;
}

// Calls until the search is complete; returns the number of calls.
int search_to_end(SearchLibrary &lib, TkqJson params)
{
    int calls = 0;
    for (;;) {
        // Each call gets a new service object, as separate requests would, so the position in the
        // search travels only in the cursor.
        TkqDocumentService service;
        const TkqJson page =
            service.perform(QStringLiteral("search_documents"), params, lib.grant, [] { return true; });
        ++calls;
        if (page["next_cursor"] == "")
            return calls;
        // params is this function's own copy, so the cursor doesn't reach the caller's query and
        // the next search starts from the beginning.
        params["cursor"] = page["next_cursor"];
    }
}

void BM_ListingPage(benchmark::State &state)
{
    SearchLibrary &lib = search_library();
    for (auto _ : state) {
        TkqDocumentService service;
        // Neither a query nor a cursor is passed, so every iteration asks for the same first page
        // of 20.
        benchmark::DoNotOptimize(service.perform(
            QStringLiteral("search_documents"), TkqJson{{"limit", 20}}, lib.grant, [] { return true; }));
    }
}
BENCHMARK(BM_ListingPage)->Unit(benchmark::kMillisecond);

void BM_RareWordCold(benchmark::State &state)
{
    SearchLibrary &lib = search_library();
    int calls = 0;
    for (auto _ : state) {
        // Emptying the cache is kept out of the measured time; without it a second iteration would
        // no longer be cold.
        state.PauseTiming();
        db().with_service_db([](sqlite3 *conn) { db_exec(conn, QStringLiteral("DELETE FROM service_search_text")); });
        state.ResumeTiming();
        calls = search_to_end(lib, TkqJson{{"query", "quokka"}});
    }
    state.counters["calls"] = calls;
}
BENCHMARK(BM_RareWordCold)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RareWordWarm(benchmark::State &state)
{
    SearchLibrary &lib = search_library();
    // This untimed search runs to the end, so the timed ones find the cache as a complete search
    // leaves it.
    search_to_end(lib, TkqJson{{"query", "quokka"}});
    int calls = 0;
    for (auto _ : state)
        calls = search_to_end(lib, TkqJson{{"query", "quokka"}});
    state.counters["calls"] = calls;
}
BENCHMARK(BM_RareWordWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TitleSearch(benchmark::State &state)
{
    SearchLibrary &lib = search_library();
    int calls = 0;
    // Sheet numbers stop at 9999, so only one heading contains "Sheet 7777".
    for (auto _ : state)
        calls = search_to_end(lib, TkqJson{{"query", "Sheet 7777"}, {"search_in", "title"}});
    state.counters["calls"] = calls;
}
BENCHMARK(BM_TitleSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// The main thread takes the database lock for a tiny action every
// millisecond while a cold body search runs on its thread.
void BM_MainThreadStall(benchmark::State &state)
{
    // Comes before the library is opened, because the database lock recognises the main thread by
    // the application object.
    ensure_bench_application();
    SearchLibrary &lib = search_library();
    double longest_ms = 0;
    for (auto _ : state) {
        db().with_service_db([](sqlite3 *conn) { db_exec(conn, QStringLiteral("DELETE FROM service_search_text")); });
        TkqServiceSearch search(TkqJson{{"query", "quokka"}}, lib.grant);
        // The search works on its own thread while this loop competes with it for the lock. The
        // measured time covers waiting for the lock plus a trivial SELECT, so the longest value
        // shows how long the search kept the lock from the main thread.
        while (!search.finished()) {
            const auto start = std::chrono::steady_clock::now();
            db().with_service_db([](sqlite3 *conn) { db_exec(conn, QStringLiteral("SELECT 1")); });
            const double waited =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest_ms = std::max(longest_ms, waited);
            // The pause lies outside the measured span and leaves the lock free for the search
            // between two probes.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        benchmark::DoNotOptimize(search.take_result());
    }
    state.counters["longest_stall_ms"] = longest_ms;
}
BENCHMARK(BM_MainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NivraSearchFilter(benchmark::State &state)
{
    // Called only to have the library filled before timing starts; the query goes straight to the
    // database.
    search_library();
    for (auto _ : state)
        db().with_service_db([](sqlite3 *conn) {
            benchmark::DoNotOptimize(
                db_query(conn, QStringLiteral("SELECT guid FROM sheets WHERE nivra_search(content, ?)"), {"quokka"}));
        });
}
BENCHMARK(BM_NivraSearchFilter)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqlLike(benchmark::State &state)
{
    search_library();
    for (auto _ : state)
        db().with_service_db([](sqlite3 *conn) {
            // A pattern that starts with % can't use an index, so SQLite reads the content of all
            // 10,000 sheets.
            benchmark::DoNotOptimize(
                db_query(conn, QStringLiteral("SELECT guid FROM sheets WHERE content LIKE ?"), {"%quokka%"}));
        });
}
BENCHMARK(BM_SqlLike)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace document_search_bench
