// Storing and loading a library of 10,000 sheets of 5 KB in 10 folders.

#include "library/database.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Times the stages a stored library goes through: a bulk insert, listing by folder and as a whole,
// a single save, and opening, both in full and with the key alone. The benchmarks share one
// library in a temporary data folder, built on first use and filled once behind a flag. Storing
// empties the table and fills it again, while the others call fill() first, so each can run alone.
// The full open takes the shared connection away while it runs and has to put it back, because the
// others dereference it.
constexpr int kSheets = 10000;
constexpr int kFolders = 10;
constexpr int kSheetBytes = 5 * 1024;

// The text is pure ASCII, so 5,120 characters are also 5,120 bytes of UTF-8. Words start at index
// n and a line ends when the counter reaches a multiple of 13: sheet 5 starts with "window", and
// its first line after the heading has 8 words (counter 5 to 12).
QString sheet_text(int n)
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
    QString text = QStringLiteral("# Sheet %1\n").arg(n);
    int i = n;
    while (text.size() < kSheetBytes) {
        text += words[i % words.size()];
        text += (++i % 13 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    // The last word can run past the limit; the cut makes the length exact, which the byte rate in
    // BM_StoreSheets counts on.
    text.truncate(kSheetBytes);
    return text;
}

// Deals the sheets out in turn: sheet 23 goes to "folder-3", and each folder ends up with 1,000.
// Passing 0 to 9 gives the folder names themselves.
QString folder_of(int n)
{
    return QStringLiteral("folder-%1").arg(n % kFolders);
}

// One library for the whole run.
struct Library {
    // Must stay above the database: members are constructed in this order and destroyed in
    // reverse, so the folder outlives the connection.
    TempDataDir dir;
    std::unique_ptr<TkqDB> database = std::make_unique<TkqDB>();
    bool filled = false;

    void fill()
    {
        // The benchmark library may call a benchmark function several times to settle its
        // iteration count; only the first call pays for the inserts.
        if (filled)
            return;
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        database->begin_transaction();
        // Ranks within a folder rise in steps of 10 (3, 13, 23 in "folder-3"), and each sheet is
        // one second older than the one before, so sheet 0 is the newest.
        for (int n = 0; n < kSheets; ++n)
            database->new_sheet_with_group(folder_of(n), n, sheet_text(n), n % 7 == 0, now - n, now - n);
        database->end_transaction();
        filled = true;
    }
};

Library &library()
{
    static Library lib;
    // Closed with the application object: in the exit handlers the cipher
    // may already be gone.
    static const bool closed_with_application = [] {
        // A post routine is a plain function pointer and cannot capture lib, so it goes through
        // library() again; both statics are initialised by the time it runs.
        qAddPostRoutine([] { library().database.reset(); });
        return true;
    }();
    (void)closed_with_application;
    return lib;
}

// An import: 10,000 inserts with explicit ranks in one transaction.
void BM_StoreSheets(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Library &lib = library();
        db_query(lib.database->connection(), "DELETE FROM sheets");
        // Without this reset fill() would return at once and the timed part would store nothing.
        // What is timed includes generating the texts.
        lib.filled = false;
        state.ResumeTiming();
        lib.fill();
    }
    state.SetItemsProcessed(state.iterations() * kSheets);
    state.SetBytesProcessed(state.iterations() * int64_t(kSheets) * kSheetBytes);
}
BENCHMARK(BM_StoreSheets)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every folder listed in the manual order, texts included.
void BM_LoadByFolder(benchmark::State &state)
{
    Library &lib = library();
    lib.fill();
    for (auto _ : state) {
        int loaded = 0;
        for (int f = 0; f < kFolders; ++f) {
            TkqSheetList sheets;
            loaded += lib.database->load_sheets_of_group(folder_of(f), 0, true, sheets);
            benchmark::DoNotOptimize(sheets);
        }
        // Ten folders of 1,000 sheets must add up to 10,000; a short listing would otherwise pass
        // for a fast one.
        if (loaded != kSheets)
            state.SkipWithError("not every sheet came back");
    }
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(BM_LoadByFolder)->Unit(benchmark::kMillisecond);

// The "All" list: every sheet outside the Trash, newest first.
void BM_LoadAll(benchmark::State &state)
{
    Library &lib = library();
    lib.fill();
    for (auto _ : state) {
        TkqSheetList sheets;
        lib.database->load_all_sheets(false, false, true, nullptr, sheets, QString(), QString());
        benchmark::DoNotOptimize(sheets);
    }
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond);

// One editor save of a 5 KB text with the snapshot decision.
void BM_SaveSheetContent(benchmark::State &state)
{
    Library &lib = library();
    lib.fill();
    TkqSheetList sheets;
    lib.database->load_sheets_of_group(folder_of(3), 0, false, sheets);
    const QString guid = sheets.first()->guid();
    QString text = sheets.first()->content();
    int n = 0;
    for (auto _ : state) {
        // Changes one character at positions 100 to 1099, well inside the 5,120 stored, so the
        // length stays the same.
        text[100 + n % 1000] = QLatin1Char('x');
        ++n;
        lib.database->update_sheet_content(guid, text, unix_to_datetime(QDateTime::currentSecsSinceEpoch()), n, 0);
    }
}
BENCHMARK(BM_SaveSheetContent)->Unit(benchmark::kMillisecond);

// The start-up open of an existing library: key, first read, schema steps.
void BM_OpenLibrary(benchmark::State &state)
{
    Library &lib = library();
    lib.fill();
    // Closes the shared connection so that the loop's own is the only one on the file. Each pass
    // also times the close, as reopened is destroyed at its end.
    lib.database.reset();
    for (auto _ : state) {
        TkqDB reopened;
        if (!reopened.working())
            state.SkipWithError("the library did not open");
    }
    lib.database = std::make_unique<TkqDB>();
}
BENCHMARK(BM_OpenLibrary)->Unit(benchmark::kMillisecond);

// The keyed open alone: the key is derived from the pass phrase on the first
// read of the file.
void BM_KeyedOpen(benchmark::State &state)
{
    Library &lib = library();
    lib.fill();
    const QByteArray path = QFile::encodeName(TkqDB::database_file_path());
    const QByteArray key = database_pass_phrase();
    for (auto _ : state) {
        sqlite3 *c = nullptr;
        sqlite3_open_v2(path.constData(), &c, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_key(c, key.constData(), static_cast<int>(key.size()));
        // Setting the key reads nothing yet; this query forces the first read, so the derivation
        // falls inside the timed loop and a wrong key shows up here.
        if (sqlite3_exec(c, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("the keyed open failed");
        sqlite3_close_v2(c);
    }
}
BENCHMARK(BM_KeyedOpen)->Unit(benchmark::kMillisecond);

} // namespace
