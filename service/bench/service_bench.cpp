// The checks every service request runs, and the reads and comparisons a
// search or a write repeats, on a library of 2,000 folders, a folder of
// 10,000 sheets and a day of 50,000 counted requests.

#include "library/database.h"
#include "library/service_tables.h"
#include "service/recovery_points.h"
#include "service/service_limits.h"
#include "service/service_queries.h"
#include "service/service_scope.h"
#include "testing/temp_data_dir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace {

// Times single service functions directly on the database, without a request around them. The
// benches that need a library share one, built on first use in a single transaction with folders,
// sheets and counted requests, along with a grant over half of the root folders. Its constructor
// also replaces the service clock with g_clock_seconds, so the stored times and the limits' idea
// of now fit together however long the run takes. The text comparison at the end uses no database,
// only two large strings.
constexpr int kRoots = 20;
constexpr int kChildren = 9;
constexpr int kGrandchildren = 10; // per child: 20 * (1 + 9 + 90) = 2,000 folders
constexpr int kWindowSheets = 10000;
constexpr int kDayEvents = 50000;
constexpr int64_t kNow = 1740787200;

// Starts at the moment the stored rows are dated from. BM_CountRequest moves it forward and
// doesn't put it back, so later runs continue from the later time.
std::atomic<int64_t> g_clock_seconds{kNow};

void run(sqlite3 *c, const QString &sql, const TkqStringArray &params = {})
{
    service_execute(c, sql, params);
}

struct Library {
    TempDataDir dir;
    TkqJson grant;

    Library()
    {
        // The service clock counts in milliseconds, the variable in seconds.
        set_service_clock([] { return g_clock_seconds.load() * 1000; });
        TkqJson roots = TkqJson::array();
        db().with_service_db([&](sqlite3 *c) {
            run(c, "BEGIN");
            const QString insert_folder = "INSERT INTO groups(guid,parent_folder,title,rank,need_sync,locked) "
                                          "VALUES(?,?,?,0,0,?)";
            for (int r = 0; r < kRoots; ++r) {
                const QString root = QString("r%1").arg(r);
                run(c, insert_folder, {root, "", root, "0"});
                // The grant names the ten even roots, r0 to r18. Each has 1 + 9 + 90 = 100
                // folders, so with subfolders it reaches into half of the tree.
                if (r % 2 == 0)
                    roots.push_back(root.toStdString());
                for (int k = 0; k < kChildren; ++k) {
                    const QString child = QString("%1-%2").arg(root).arg(k);
                    // The first child of each root is locked, which gives a grant without locked
                    // folders something to leave out.
                    run(c, insert_folder, {child, root, child, k == 0 ? "1" : "0"});
                    for (int g = 0; g < kGrandchildren; ++g) {
                        const QString grandchild = QString("%1-%2").arg(child).arg(g);
                        run(c, insert_folder, {grandchild, child, grandchild, "0"});
                    }
                }
            }
            // All sheets lie in r1. Dividing by 3 gives groups of three the same update time, so a
            // page's order can't rest on that time alone: sheets 4998, 4999 and 5000 all get kNow
            // - 100000 + 1666.
            for (int n = 0; n < kWindowSheets; ++n)
                run(c,
                    "INSERT INTO sheets(guid,folder,content,create_time,update_time,need_sync,need_sync_content) "
                    "VALUES(?,'r1',?,?,?,0,0)",
                    {QString("sheet-%1").arg(n, 5, 10, QChar('0')),
                     QString("# Sheet %1\ntext").arg(n),
                     QString::number(kNow - 100000 + n),
                     QString::number(kNow - 100000 + n / 3)});
            // The events are 1.72 s apart on average, from 86,000 s before kNow to 2 s before it,
            // so they all fall within one day. They are shared evenly among four grants, and every
            // fifth is a "modify". The product reaches about 4.3 billion, more than 32 bits hold,
            // hence int64_t.
            for (int n = 0; n < kDayEvents; ++n)
                run(c,
                    "INSERT INTO service_events(account_id,grant_id,kind,amount,document_id,timestamp) "
                    "VALUES('user-1',?,?,1,'',?)",
                    {QString("g%1").arg(n % 4),
                     n % 5 ? "request" : "modify",
                     QString::number(kNow - 86000 + int64_t(n) * 86000 / kDayEvents)});
            run(c, "COMMIT");
        });
        grant = TkqJson{{"schema", 4},
                        {"id", "g1"},
                        {"account_id", "user-1"},
                        {"scope_kind", "folders"},
                        {"groups", roots},
                        {"include_subfolders", true},
                        {"include_locked", false}};
        // Reads the generations of the granted roots, so it has to follow the inserts.
        db().with_service_db([&](sqlite3 *c) { grant["group_generations"] = folder_generations(c, roots); });
    }
    // Closed before the data folder goes and before the program's other
    // statics.
    ~Library()
    {
        free_db();
        set_service_clock({});
    }
};

Library &library()
{
    // What one bench writes stays for the next, since nothing rebuilds the library between them.
    static Library instance;
    return instance;
}

void BM_CheckGrantScope(benchmark::State &state)
{
    Library &lib = library();
    size_t folders = 0;
    for (auto _ : state)
        db().with_service_db([&](sqlite3 *c) { folders = check_grant_scope(c, lib.grant).size(); });
    state.counters["folders"] = double(folders);
}
BENCHMARK(BM_CheckGrantScope)->Unit(benchmark::kMillisecond);

// One request a second, so the limits never refuse. 0: each call commits on
// its own, as requests do, and so waits for the disk; 1: the calls share one
// transaction, which leaves the statements' own cost.
void BM_CountRequest(benchmark::State &state)
{
    Library &lib = library();
    const bool shared = state.range(0) != 0;
    if (shared)
        db().with_service_db([](sqlite3 *c) { run(c, "BEGIN"); });
    for (auto _ : state) {
        ++g_clock_seconds;
        db().with_service_db([&](sqlite3 *c) { count_request(c, lib.grant); });
    }
    if (shared)
        db().with_service_db([](sqlite3 *c) { run(c, "COMMIT"); });
}
BENCHMARK(BM_CountRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FolderWindowPage(benchmark::State &state)
{
    library();
    const bool cursor = state.range(0) != 0;
    const QString cursor_id = QStringLiteral("sheet-05000");
    TkqResults rows;
    for (auto _ : state)
        db().with_service_db([&](sqlite3 *c) {
            // The cursor is a sheet's id together with its update time, so the time repeats the
            // formula of the inserts: 5000 / 3 = 1666 for sheet-05000. Change one and the other
            // must follow. Without a cursor the same values are passed, but the flag is false.
            rows = folder_window_page(c, "r1", cursor, 50, cursor_id, kNow - 100000 + 5000 / 3, false);
        });
    // The cursor sits in the middle of 10,000 sheets, so a full page exists on either side of it.
    // A shorter one means that the query didn't do the work being timed.
    if (rows.size() != 50)
        state.SkipWithError("a page of fewer than 50");
}
BENCHMARK(BM_FolderWindowPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

QString two_megabytes()
{
    static const QString words = QStringLiteral("lantern harbour quiet morning paper window garden stone letter\n");
    QString text;
    // The loop can overshoot by up to one line before the text is cut, and the extra room spares a
    // reallocation for it.
    text.reserve(kServiceDocumentMaxLength + words.size());
    while (text.size() < kServiceDocumentMaxLength)
        text += words;
    text.truncate(kServiceDocumentMaxLength);
    return text;
}

// 0: 50 substitutions spread over the text, found close by the positional
// pass. 1: an insertion at the start and a change at the end, which leaves
// the distance count to exhaust the write's budget.
void BM_IsFarChange(benchmark::State &state)
{
    const QString old_text = two_megabytes();
    QString new_text = old_text;
    if (state.range(0) == 0) {
        // The words contain no '#', so each of the 50 is a real change, and the length stays the
        // same.
        for (int i = 0; i < 50; ++i)
            new_text[qsizetype(i) * (kServiceDocumentMaxLength / 50)] = QLatin1Char('#');
    } else {
        // The length stays the same here too, but what lies between the two changes moves by one
        // place: "abcd" becomes "#ab#". Comparing position by position therefore finds differences
        // nearly everywhere.
        new_text.prepend(QLatin1Char('#'));
        new_text.chop(2);
        new_text += QStringLiteral("#");
    }
    bool far = false;
    for (auto _ : state) {
        // Set anew for each iteration, so every comparison starts with the full budget.
        qint64 budget = kRecoveryWorkBudget;
        far = is_far_change(old_text, new_text, budget, 0);
        benchmark::DoNotOptimize(far);
    }
    state.counters["far"] = far ? 1 : 0;
}
BENCHMARK(BM_IsFarChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
