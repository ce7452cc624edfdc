// The sheet list exporting one folder of 1,000 sheets that all carry the
// same title as Markdown into one empty folder, through the real Markdown
// writer: every file after the first needs a free name (Title1.md,
// Title2.md, ...), and each file starts from the event loop after the
// previous one was reported. Measured from the command to the final box.
// The main() is the folder's other benchmark file's.

#include "core/msg_box.h"
#include "core/options.h"
#include "export/export_formats.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library_views/sheets_view.h"
#include "library_views/sheets_view_files.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSebSheets = 1000;

void seb_settle()
{
    while (sheets().busy() || groups().loading_groups())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

void BM_SheetsExportSameTitles1000(benchmark::State &state)
{
    TempDataDir dir;
    init_option();
    option().set_export_multiple_to_single(false);
    register_export_writers();
    sqlite3 *conn = db().connection();
    db_query(conn, "BEGIN");
    db_query(conn,
             "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
             "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
             "('F', '', '', 'F', 1, 0, 1, 0, 0, 0, 0, 'icon-01', 0, 0)");
    for (int i = 0; i < kSebSheets; ++i) {
        db_query(
            conn,
            "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
            "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
            "used_ai, pos, scroll_pos) VALUES (?, 'F', 'F', ?, ?, 0, 0, 1, 1, ?, 1000, 2000, 0, 0, 0, 0, 0)",
            {QStringLiteral("seb-%1").arg(i),
             QString::number(i),
             QString::number(i),
             QStringLiteral("# Weekly notes\nA paragraph with **bold** words and a [link](https://example.com).")});
    }
    db_query(conn, "COMMIT");
    groups().reload_groups(false);
    seb_settle();
    int boxes = 0;
    set_msg_box_handler([&boxes](const TkqMsgBoxRequest &, bool &) {
        ++boxes;
        return int(MR_OK);
    });
    set_sheets_folder_opener([](const QString &) {});
    {
        QWidget host;
        TkqSheetsView *view = TkqBaseView::Create<TkqSheetsView>(&host, &host);
        QTemporaryDir out;
        int round = 0;
        for (auto _ : state) {
            const QString target = out.path() + QStringLiteral("/round%1").arg(round++);
            QDir().mkpath(target);
            const int before = boxes;
            QElapsedTimer timer;
            timer.start();
            view->export_groups({QStringLiteral("F")}, false, target, QStringLiteral("md"));
            while (boxes == before)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            state.SetIterationTime(timer.nsecsElapsed() / 1e9);
            state.counters["files"] = double(QDir(target).entryList(QDir::Files).size());
        }
        delete view;
    }
    set_msg_box_handler(nullptr);
    set_sheets_folder_opener(nullptr);
    finalize_sheets();
    finalize_groups();
    finalize_tags();
    free_option();
    free_db();
}
BENCHMARK(BM_SheetsExportSameTitles1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
