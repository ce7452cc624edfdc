// Opening the revision-history dialog of a sheet with 200 versions of
// 200 KB each: every version's text is read when the dialog opens; the
// time runs until the preview shows the selected version. Reports the
// process's peak memory too.

#include "editor/rv_editor.h"
#include "editor_views/sheet_history_form.h"

#include "core/options.h"
#include "library/database.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kHistoryBenchVersions = 200;
// In UTF-16 units; the words are plain ASCII, so the text takes as many bytes in UTF-8.
constexpr int kHistoryBenchChars = 200 * 1024;

// Both the first word and the line breaks depend on n, so versions differ throughout and not just
// in the heading. Version 0 starts with "river" and breaks after 17 words; version 1 starts with
// "lantern" and breaks after 16.
QString history_bench_text(int n)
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
    QString text = QStringLiteral("# Version %1\n").arg(n);
    int i = n;
    while (text.size() < kHistoryBenchChars) {
        text += words[i % words.size()];
        text += (++i % 17 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

// Peak resident memory of the process in MB (Linux), 0 when unknown.
double history_bench_peak_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line holds a name, padding, a number and a unit. Dropping the 6 characters of the name
    // and trimming leaves the number first, in kB: 512000 gives 500.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void BM_SheetHistoryOpen200Versions(benchmark::State &state)
{
    // First in and last out: set up before the options and the database are used, and still there
    // when both are freed at the end.
    TempDataDir dir;
    init_option();
    sqlite3 *conn = db().connection();
    // One transaction around all the inserts, as SQLite would otherwise commit each of the 201
    // rows on its own.
    db().begin_transaction();
    // The sheet's own text is number 200, one past the last stored version, so it equals none of
    // them.
    db_query(conn,
             "INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
             "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES ('s', "
             "'0', '0', 0, 0, 0, 1, 1, ?, 100, 999999, 0, 0, 0, 0, 0)",
             {history_bench_text(kHistoryBenchVersions)});
    // Times run from 1000 to 1199, all older than the sheet's 999999. The word count is a constant
    // near the real one: 12 words take 82 units with their separators, so 204,800 units hold about
    // 29,970.
    for (int n = 0; n < kHistoryBenchVersions; ++n)
        db_query(conn,
                 "INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync) VALUES "
                 "(?, 's', ?, 30000, ?, 0)",
                 {QStringLiteral("v%1").arg(n), history_bench_text(n), QString::number(1000 + n)});
    db().end_transaction();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Made anew each round, so every run reads the versions again. It is destroyed after the
        // time has been taken.
        std::unique_ptr<TSheetHistoryForm> form(TkqBaseForm::Create<TSheetHistoryForm>(nullptr));
        form->set_sheet(QStringLiteral("s"), QStringLiteral("v100"), false);
        // The form is never shown, so isVisible() would stay false; isVisibleTo() asks whether the
        // editor would show if the form did.
        while (!form->editor()->isVisibleTo(form.get()))
            QCoreApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
        // One entry more than the stored versions.
        if (form->list_view()->count() != kHistoryBenchVersions + 1)
            state.SkipWithError("not every version was listed");
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    // The peak covers the process since its start, including the inserts above, and never falls
    // between rounds.
    state.counters["peak_mb"] = history_bench_peak_mb();
    free_option();
    free_db();
}
BENCHMARK(BM_SheetHistoryOpen200Versions)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
