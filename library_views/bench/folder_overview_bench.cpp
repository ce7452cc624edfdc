// The folder tree's Folder Overview of one folder holding 100 sub-folders
// with 10,000 sheets of about 2 KB between them: reading every sheet of the
// subtree and counting its words and characters, as the command does before
// the dialog shows. The main() is the folder's benchmark library's.

#include "core/options.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/tags.h"
#include "library/sheets.h"
#include "library_views/groups_commands.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Sheets are dealt out by i % kFobFolders, so 10,000 over 100 folders gives each sub-folder
// exactly 100.
constexpr int kFobSheets = 10000;
constexpr int kFobFolders = 100;

// The length is checked before each sentence is added, so a text ends at 2000 characters or less
// than one sentence beyond. The running number n makes each sentence of a sheet differ.
QString fob_text(int i)
{
    QString text = QStringLiteral("# Sheet %1\n").arg(i);
    int n = 0;
    while (text.size() < 2000)
        text += QStringLiteral("Words of sheet %1 in a long sentence number %2 for counting. ").arg(i).arg(++n);
    return text;
}

class FobLibrary
{
public:
    FobLibrary()
    {
        init_option();
        sqlite3 *conn = db().connection();
        // The guid doubles as the title, and the parent fills both parent columns; an empty parent
        // is used for the top folder.
        const auto folder = [conn](const QString &guid, const QString &parent, int rank) {
            db_query(conn,
                     "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, "
                     "rank, create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                     "(?, ?, ?, ?, 1, 0, ?, 0, 0, 0, 0, 'icon-01', 0, 0)",
                     {guid, parent, parent, guid, QString::number(rank)});
        };
        // One transaction holds all 10,101 inserts; without it SQLite would commit each row by
        // itself and the setup would take far longer.
        db_query(conn, "BEGIN");
        folder(QStringLiteral("top"), QString(), 1);
        for (int f = 0; f < kFobFolders; ++f)
            folder(QStringLiteral("sub-%1").arg(f), QStringLiteral("top"), f);
        for (int i = 0; i < kFobSheets; ++i) {
            // Sheet 205 lands in sub-5. None goes into top itself, so a count from top has to
            // descend to find any.
            const QString in = QStringLiteral("sub-%1").arg(i % kFobFolders);
            db_query(conn,
                     "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                     "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
                     "used_ai, pos, scroll_pos) VALUES (?, ?, ?, ?, ?, 0, 0, 1, 1, ?, 1000, 2000, 0, 0, 0, 0, 0)",
                     {QStringLiteral("bench-%1").arg(i), in, in, QString::number(i), QString::number(i), fob_text(i)});
        }
        db_query(conn, "COMMIT");
        groups().reload_groups(false);
        // The groups must be loaded before anything is counted. Events are processed while
        // waiting, since a bare loop would hold back whatever this thread's event loop has to
        // deliver.
        while (groups().loading_groups())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~FobLibrary()
    {
        finalize_sheets();
        finalize_groups();
        finalize_tags();
        free_option();
        free_db();
    }

private:
    // Constructed before the constructor's body opens the database and destroyed after the
    // destructor's body has run free_db().
    TempDataDir m_dir;
};

void BM_FolderOverview(benchmark::State &state)
{
    FobLibrary library;
    TkqFolderOverviewCounts counts;
    for (auto _ : state) {
        counts = count_folder_overview({QStringLiteral("top")});
        benchmark::DoNotOptimize(counts);
    }
    state.counters["sheets"] = counts.all_sheets;
    state.counters["words"] = counts.all_words;
}
// The fixed count also keeps the benchmark library from calling the function again for trial runs,
// each of which would rebuild the whole library.
BENCHMARK(BM_FolderOverview)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
