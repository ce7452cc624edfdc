// The global search over 10,000 sheets of about 2 KB (a vocabulary of a few
// thousand words and some Chinese), warm: the search from its start to the
// rows built, for a rare and a common two-word query; the database's
// candidate query alone (the time the worker holds the database lock, which
// the main thread then waits for); and the same words as SQL LIKE on the
// same keyed database. The 250 ms typing pause and the 50 ms poll come on
// top by design and are not measured here. The main() is the folder's other
// benchmark file's.

#include "core/options.h"
#include "library/database.h"
#include "library_views/global_search_layout.h"
#include "library_views/global_search_worker.h"
#include "testing/temp_data_dir.h"

#include <benchmark/benchmark.h>

#include <QtCore/QThread>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int kGsbSheets = 10000;

QStringList gsb_vocabulary()
{
    static const char *onsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w"};
    static const char *vowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou"};
    static const char *codas[] = {"", "n", "r", "st", "m", "ll", "ck", "th"};
    QStringList words;
    for (const char *o1 : onsets)
        for (const char *v1 : vowels)
            for (const char *c1 : codas)
                words << QString::fromLatin1(o1) + QString::fromLatin1(v1) + QString::fromLatin1(c1);
    // Two-syllable words for the rare end.
    const int base = int(words.size());
    for (int i = 0; i < 2000; ++i)
        words << words.at(i % base) + words.at((i * 7 + 3) % base);
    return words;
}

QString gsb_text(std::mt19937 &rng, const QStringList &words)
{
    static const QString chinese[] = {QStringLiteral("今天的会议讨论了新的计划。"),
                                      QStringLiteral("我们明天继续写作。"),
                                      QStringLiteral("这本书的故事很有意思。")};
    // Zipf-like: low indices are common.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto word = [&] { return words.at(int(std::pow(unit(rng), 3.0) * (words.size() - 1))); };
    QString text = "# " + word() + " " + word() + "\n";
    while (text.size() < 2000) {
        QString sentence = word();
        sentence[0] = sentence[0].toUpper();
        const int n = 6 + int(rng() % 10);
        for (int i = 0; i < n; ++i)
            sentence += " " + word();
        text += sentence + ". ";
        if (rng() % 5 == 0)
            text += chinese[rng() % 3];
        if (rng() % 4 == 0)
            text += "\n";
    }
    return text;
}

// One library for every benchmark of this file.
struct GsbLibrary {
    GsbLibrary()
    {
        // Opened afresh in this data folder.
        free_db();
        init_option();
        std::mt19937 rng(7);
        const QStringList words = gsb_vocabulary();
        sqlite3 *conn = db().connection();
        db_query(conn, "BEGIN", {});
        for (int i = 0; i < kGsbSheets; ++i) {
            const QString guid = QStringLiteral("bench-%1").arg(i);
            db_query(conn,
                     "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                     "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
                     "used_ai, pos, scroll_pos) VALUES (?, '0', '0', 0, 0, 0, 0, 1, 1, ?, 100, ?, 0, 0, 0, 0, 0)",
                     {guid, gsb_text(rng, words), QString::number(1000 + i)});
        }
        db_query(conn, "COMMIT", {});
        // Each of these is in about half of the sheets, both in about a
        // quarter; each rare one in a few percent, both in well under one.
        common = words.at(30) + " " + words.at(36);
        rare = words.at(words.size() - 5) + " " + words.at(words.size() - 40);
    }
    TempDataDir dir;
    QString common;
    QString rare;
};

GsbLibrary &gsb_library()
{
    static GsbLibrary library;
    return library;
}

// The query of the first argument (0 rare, 1 common); the second sets the
// database's page cache: 0 the engine's default (2 MB, smaller than the
// library's texts, so every search reads and deciphers them again), 1 the
// 64 MB the library asks for, which keeps them.
QString gsb_query(const benchmark::State &state)
{
    const QString query = state.range(0) == 0 ? gsb_library().rare : gsb_library().common;
    db_query(db().connection(), state.range(1) == 0 ? "PRAGMA cache_size = -2000" : "PRAGMA cache_size = -65536", {});
    return query;
}

void gsb_args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"common", "cache"});
    for (int cache : {0, 1})
        for (int common : {0, 1})
            b->Args({common, cache});
}

// A list 420 pixels wide at 96 dpi.
TkqGlobalSearchGeometry gsb_geometry()
{
    TkqGlobalSearchGeometry g;
    g.scale = [](int px) { return px; };
    g.view_width = 420;
    g.fixed_header = 96;
    g.client_height = 700;
    g.line_pitch = 22;
    return g;
}

std::vector<TkqSearchDocument *> gsb_pointers(const TkqSearchDocumentList &list)
{
    std::vector<TkqSearchDocument *> out;
    for (const TkqSearchDocumentPtr &doc : list)
        out.push_back(doc.get());
    return out;
}

// One search before the timed ones.
void gsb_warm(const QString &query)
{
    TkqGlobalSearchWorker warm;
    warm.query = query;
    warm.run_search();
}

void BM_GlobalSearchToRows(benchmark::State &state)
{
    const QString query = gsb_query(state);
    TkqGlobalSearchFontMeasurer measurer(QStringLiteral("Open Sans"), [](float points) { return points; });
    const TkqGlobalSearchGeometry g = gsb_geometry();
    size_t hits = 0;
    size_t rows = 0;
    gsb_warm(query);
    for (auto _ : state) {
        TkqGlobalSearchWorker worker;
        worker.query = query;
        worker.run_search();
        TkqGlobalSearchWidthMap widths;
        rows = size_t(global_search_build_rows(gsb_pointers(worker.results), widths, measurer, g).size());
        hits = worker.results.size();
    }
    state.counters["hits"] = double(hits);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_GlobalSearchToRows)->Apply(gsb_args)->Unit(benchmark::kMillisecond);

// From the start of a search until its first screen of rows is built from
// the hits the worker hands over while it walks (the view takes them on its
// tick; here they are polled every millisecond).
void BM_GlobalSearchFirstScreen(benchmark::State &state)
{
    const QString query = gsb_query(state);
    TkqGlobalSearchFontMeasurer measurer(QStringLiteral("Open Sans"), [](float points) { return points; });
    const TkqGlobalSearchGeometry g = gsb_geometry();
    size_t shown = 0;
    gsb_warm(query);
    for (auto _ : state) {
        TkqGlobalSearchWorker worker;
        worker.query = query;
        worker.start();
        TkqSearchDocumentList taken;
        TkqGlobalSearchWidthMap widths;
        for (;;) {
            const bool finished = worker.isFinished();
            TkqSearchDocumentList ready = finished ? std::move(worker.results) : worker.take_ready();
            for (TkqSearchDocumentPtr &doc : ready)
                taken.push_back(std::move(doc));
            const std::vector<TkqSearchDocument *> results = gsb_pointers(taken);
            const TkqGlobalSearchRows rows = global_search_build_rows(results, widths, measurer, g);
            if (finished || (!rows.isEmpty() && rows.last().bottom >= g.client_height)) {
                shown = results.size();
                break;
            }
            QThread::msleep(1);
        }
        state.PauseTiming();
        worker.stop();
        worker.wait();
        state.ResumeTiming();
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_GlobalSearchFirstScreen)->Apply(gsb_args)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlobalSearchDatabaseLock(benchmark::State &state)
{
    const QString query = gsb_query(state);
    size_t candidates = 0;
    for (auto _ : state) {
        TkqSheetList sheets;
        db().load_all_sheets(false, false, false, nullptr, sheets, query, QString());
        candidates = size_t(sheets.size());
    }
    state.counters["candidates"] = double(candidates);
}
BENCHMARK(BM_GlobalSearchDatabaseLock)->Apply(gsb_args)->Unit(benchmark::kMillisecond);

void BM_GlobalSearchSqlLike(benchmark::State &state)
{
    const QStringList words = gsb_query(state).split(' ');
    size_t found = 0;
    for (auto _ : state) {
        const TkqResults rows = db_query(db().connection(),
                                         "SELECT guid, content FROM sheets WHERE need_sync >= 0 AND content LIKE ? "
                                         "AND content LIKE ? ORDER BY update_time DESC",
                                         {"%" + words.at(0) + "%", "%" + words.at(1) + "%"});
        found = size_t(rows.size());
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_GlobalSearchSqlLike)->Apply(gsb_args)->Unit(benchmark::kMillisecond);

} // namespace
