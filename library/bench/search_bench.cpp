// Searching 10,000 stored sheets of 5 KB in the keyed database with a rare
// and a common two-word query: through nivra_search, as the sheet list's
// keyword filter does, beside the same words as SQL LIKE. Further runs split
// the time: reading and decrypting the pages, handing each text to a
// function (as UTF-8 and as UTF-16), and the matching alone in memory.
//
// The search through UTF-8 arguments is there to compare: what the
// engine's conversion to UTF-16 costs beside Qt's decoder.
//
// "default cache" runs with the engine's page cache (2 MB), so every query
// reads and decrypts the table again; "large cache" holds the whole table
// decrypted in memory.

#include "library/database.h"
#include "library/document_search.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kSheets = 10000;
constexpr int kSheetBytes = 5000;

const QString kRare = QStringLiteral("zephyr quokka");
const QString kCommon = QStringLiteral("river garden");

// Mostly English paragraphs with list items and a heading, and one line of
// Chinese; "zephyr quokka" stands in 10 sheets, "zephyr" alone in 10 more.
QString sheet_text(int n)
{
    static const QStringList words = {"river",   "lantern", "quiet",   "morning", "paper",  "window",  "garden",
                                      "stone",   "letter",  "harbour", "winter",  "story",  "bridge",  "candle",
                                      "meadow",  "copper",  "thunder", "orchard", "silver", "journey", "evening",
                                      "market",  "forest",  "pencil",  "shelter", "valley", "whisper", "anchor",
                                      "blossom", "castle",  "the",     "and",     "of",     "a",       "to",
                                      "in",      "with",    "under",   "over",    "between"};
    static const QStringList hanzi = {"\u6cb3\u6d41",
                                      "\u82b1\u56ed",
                                      "\u65e9\u6668",
                                      "\u7eb8\u5f20",
                                      "\u7a97\u6237",
                                      "\u77f3\u5934",
                                      "\u4fe1\u4ef6",
                                      "\u6e2f\u53e3",
                                      "\u51ac\u5929",
                                      "\u6545\u4e8b",
                                      "\u7684",
                                      "\u548c"};
    quint32 seed = quint32(n) * 2654435761u + 1;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    QString text = QStringLiteral("# Notes %1\n").arg(n);
    for (int i = 0; i < 40; ++i)
        text += hanzi[next() % hanzi.size()];
    text += QStringLiteral("\u3002\n");
    if (n % 1000 == 7)
        text += QStringLiteral("A zephyr came; the quokka smiled.\n");
    if (n % 1000 == 500)
        text += QStringLiteral("Only a zephyr here.\n");
    // The rest is ASCII: one byte per character.
    qsizetype bytes = text.toUtf8().size();
    int in_line = 0;
    while (bytes < kSheetBytes) {
        const qsizetype before = text.size();
        if (in_line == 0 && next() % 4 == 0)
            text += QStringLiteral("- ");
        text += words[next() % words.size()];
        if (++in_line == 14) {
            text += QStringLiteral(".\n");
            in_line = 0;
        } else {
            text += QLatin1Char(' ');
        }
        bytes += text.size() - before;
    }
    return text;
}

struct Library {
    TempDataDir dir;
    std::unique_ptr<TkqDB> database = std::make_unique<TkqDB>();
    QStringList texts;

    Library()
    {
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        database->begin_transaction();
        for (int n = 0; n < kSheets; ++n) {
            texts << sheet_text(n);
            database->new_sheet_with_group(QStringLiteral("bench"), n, texts.last(), false, now - n, now - n);
        }
        database->end_transaction();
        // Stand-ins for nivra_search that only take the text, to see what
        // reading a row and handing its text over costs by itself.
        sqlite3_create_function_v2(conn(), "bench_touch8", 1, SQLITE_UTF8, nullptr, touch8, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(
            conn(), "bench_touch16", 1, SQLITE_UTF16, nullptr, touch16, nullptr, nullptr, nullptr);
        // nivra_search as it would be with UTF-8 arguments decoded by Qt.
        sqlite3_create_function_v2(
            conn(), "bench_search8", 2, SQLITE_UTF8, nullptr, search8, nullptr, nullptr, nullptr);
    }

    sqlite3 *conn() const { return database->connection(); }

    static void touch8(sqlite3_context *context, int, sqlite3_value **argv)
    {
        benchmark::DoNotOptimize(sqlite3_value_text(argv[0]));
        sqlite3_result_int(context, sqlite3_value_bytes(argv[0]) == 1);
    }
    static void touch16(sqlite3_context *context, int, sqlite3_value **argv)
    {
        benchmark::DoNotOptimize(sqlite3_value_text16(argv[0]));
        sqlite3_result_int(context, sqlite3_value_bytes16(argv[0]) == 1);
    }
    static QString utf8_arg(sqlite3_value *value)
    {
        const char *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        return QString::fromUtf8(text, sqlite3_value_bytes(value));
    }
    static void search8(sqlite3_context *context, int, sqlite3_value **argv)
    {
        auto *query = static_cast<TkqSearchQuery *>(sqlite3_get_auxdata(context, 1));
        const bool built = !query;
        if (built)
            query = new TkqSearchQuery(utf8_arg(argv[1]));
        sqlite3_result_int(context, query->matches(utf8_arg(argv[0]), false) ? 1 : 0);
        if (built)
            sqlite3_set_auxdata(context, 1, query, [](void *q) { delete static_cast<TkqSearchQuery *>(q); });
    }
};

Library &library()
{
    static Library lib;
    // Closed with the application object: in the exit handlers the cipher
    // may already be gone.
    static const bool closed_with_application = [] {
        qAddPostRoutine([] { library().database.reset(); });
        return true;
    }();
    (void)closed_with_application;
    return lib;
}

// state.range(0): 0 the rare query, 1 the common one.
// state.range(1): 0 the default page cache, 1 a cache that holds the table.
void use_cache(benchmark::State &state, sqlite3 *conn)
{
    const bool large = state.range(1) == 1;
    db_query(conn, large ? QStringLiteral("PRAGMA cache_size = -400000") : QStringLiteral("PRAGMA cache_size = -2000"));
    // Warm: one untimed pass fills whatever the cache can hold.
    db_query(conn, QStringLiteral("SELECT count(*) FROM sheets WHERE bench_touch8(content)"));
}

QString query_of(const benchmark::State &state)
{
    return state.range(0) == 0 ? kRare : kCommon;
}

void label(benchmark::State &state, qsizetype found)
{
    state.SetLabel(std::string(state.range(0) == 0 ? "rare" : "common") + ", " +
                   (state.range(1) == 1 ? "large cache" : "default cache") + ", " + std::to_string(found) +
                   " sheets found");
    state.SetItemsProcessed(state.iterations() * kSheets);
}

// Runs the sheet query with the given condition on the rare or common
// query's words.
void run_sheet_query(benchmark::State &state, const QString &condition, const TkqStringArray &params)
{
    Library &lib = library();
    use_cache(state, lib.conn());
    const QString sql = QStringLiteral("SELECT guid FROM sheets WHERE need_sync >= 0 AND ") + condition;
    qsizetype found = 0;
    for (auto _ : state)
        found = db_query(lib.conn(), sql, params).size();
    label(state, found);
}

void BM_NivraSearch(benchmark::State &state)
{
    run_sheet_query(state, QStringLiteral("nivra_search(content, ?)"), {query_of(state)});
}
BENCHMARK(BM_NivraSearch)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same search with UTF-8 arguments that Qt decodes, instead of the
// engine's own conversion to UTF-16.
void BM_SearchUtf8Arguments(benchmark::State &state)
{
    run_sheet_query(state, QStringLiteral("bench_search8(content, ?)"), {query_of(state)});
}
BENCHMARK(BM_SearchUtf8Arguments)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_Like(benchmark::State &state)
{
    const QStringList words = query_of(state).split(QLatin1Char(' '));
    run_sheet_query(state,
                    QStringLiteral("content LIKE ? AND content LIKE ?"),
                    {"%" + words[0] + "%", "%" + words[1] + "%"});
}
BENCHMARK(BM_Like)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// Reading every text and handing it to a function that does nothing with
// it: as stored (UTF-8), and converted to UTF-16 as nivra_search gets it.
void BM_ReadTexts(benchmark::State &state)
{
    Library &lib = library();
    use_cache(state, lib.conn());
    const QString sql = state.range(0) == 0
                            ? QStringLiteral("SELECT guid FROM sheets WHERE need_sync >= 0 AND bench_touch8(content)")
                            : QStringLiteral("SELECT guid FROM sheets WHERE need_sync >= 0 AND bench_touch16(content)");
    for (auto _ : state)
        benchmark::DoNotOptimize(db_query(lib.conn(), sql));
    state.SetLabel(std::string(state.range(0) == 0 ? "UTF-8" : "UTF-16") + ", " +
                   (state.range(1) == 1 ? "large cache" : "default cache"));
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(BM_ReadTexts)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The matching alone, over the same texts held in memory.
void BM_MatchInMemory(benchmark::State &state)
{
    Library &lib = library();
    const TkqSearchQuery query(state.range(0) == 0 ? kRare : kCommon);
    qsizetype found = 0;
    for (auto _ : state) {
        found = 0;
        for (const QString &text : lib.texts)
            found += query.matches(text, false) ? 1 : 0;
    }
    state.SetLabel(std::string(state.range(0) == 0 ? "rare" : "common") + ", " + std::to_string(found) +
                   " sheets found");
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(BM_MatchInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The global search's per-sheet work on a match: the whole document with
// its snippets, for the 10 sheets of the rare query and 200 common ones.
void BM_SearchDocuments(benchmark::State &state)
{
    Library &lib = library();
    const TkqSearchQuery query(state.range(0) == 0 ? kRare : kCommon);
    for (auto _ : state) {
        int built = 0;
        for (const QString &text : lib.texts) {
            if (built == 200)
                break;
            if (!query.matches(text, false))
                continue;
            const TkqSearchDocument doc(text, query, 200);
            benchmark::DoNotOptimize(doc.match_count);
            ++built;
        }
    }
    state.SetLabel(state.range(0) == 0 ? "rare" : "common");
}
BENCHMARK(BM_SearchDocuments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
