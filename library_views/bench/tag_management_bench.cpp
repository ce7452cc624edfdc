// The tag management list over 500 tags on 10,000 sheets (each sheet with
// three tags): rebuilding the rows from the model, and the model's reload
// with its per-tag sheet counts read from the database followed by the
// rows, which is what a tag change costs the open dialog.

#include "core/options.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library_views/tag_management_view.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kTagBenchTags = 500;
constexpr int kTagBenchSheets = 10000;

// Owns a temporary library for one benchmark run: the constructor fills the database and loads the
// models, and the destructor closes them again. The benchmarks share the global models, so only
// one of these may be alive at a time.
class TagManagementBenchLibrary
{
public:
    TagManagementBenchLibrary()
    {
        init_option();
        sqlite3 *conn = db().connection();
        db_query(conn, "BEGIN");
        db_query(conn,
                 "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                 "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                 "('F', '', '', 'F', 1, 0, 1, 0, 0, 0, 0, 'icon-01', 0, 0)");
        // The palette is reused in a cycle, since there may be more tags than colors.
        const TkqStringArray palette = TkqTags::color_palette();
        for (int t = 0; t < kTagBenchTags; ++t)
            db_query(conn,
                     "INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, "
                     "dirty_fields, usn) VALUES (?, ?, ?, ?, 1000, 1000, 0, 0, 0)",
                     {QStringLiteral("tag-%1").arg(t),
                      QStringLiteral("Tag number %1").arg(t),
                      palette.value(t % palette.size()),
                      QString::number(t)});
        for (int i = 0; i < kTagBenchSheets; ++i) {
            const QString guid = QStringLiteral("bench-%1").arg(i, 5, 10, QLatin1Char('0'));
            db_query(conn,
                     "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                     "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
                     "used_ai, pos, scroll_pos) VALUES (?, 'F', 'F', ?, ?, 0, 0, 1, 1, 'x', 1000, 2000, 0, 0, 0, 0, 0)",
                     {guid, QString::number(i), QString::number(i)});
            // Gives sheet i the tags i * 7, i * 7 + 131 and i * 7 + 262, modulo 500: sheet 0 gets
            // 0, 131 and 262, sheet 1 gets 7, 138 and 269. The three always differ, and as 7
            // shares no factor with 500 the load is even, at 60 sheets per tag.
            for (int k = 0; k < 3; ++k)
                db_query(conn,
                         "INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES "
                         "(?, ?, 1000, 0)",
                         {guid, QStringLiteral("tag-%1").arg((i * 7 + k * 131) % kTagBenchTags)});
        }
        db_query(conn, "COMMIT");
        groups().reload_groups(false);
        // The group reload finishes through the event loop, so events are pumped, up to 5 ms at a
        // time, until it reports that it is done.
        while (groups().loading_groups())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tags().reload(false, false);
    }
    // This body runs before m_dir is destroyed, so the database is closed before its directory
    // object goes.
    ~TagManagementBenchLibrary()
    {
        finalize_sheets();
        finalize_groups();
        finalize_tags();
        free_option();
        free_db();
    }

private:
    TempDataDir m_dir;
};

// A view of fixed size in a host that is not shown. The destructor deletes the view while the host
// is still alive.
struct TagManagementBenchView {
    QWidget host;
    TkqTagManagementView *view = nullptr;
    TagManagementBenchView()
    {
        host.resize(480, 520);
        view = TkqBaseView::Create<TkqTagManagementView>(&host, &host);
        view->setGeometry(0, 0, 480, 520);
    }
    ~TagManagementBenchView() { delete view; }
};

// The tag model stays as loaded, so only the building of rows is timed. The view is declared after
// the library and therefore destroyed before the models are finalized.
void BM_TagManagementReloadRows(benchmark::State &state)
{
    TagManagementBenchLibrary library;
    TagManagementBenchView v;
    for (auto _ : state)
        v.view->reload_tags();
    state.counters["rows"] = double(v.view->rows().size());
}
BENCHMARK(BM_TagManagementReloadRows)->Unit(benchmark::kMillisecond);

// The same row rebuild with a model reload in front; the difference from
// BM_TagManagementReloadRows is the cost of the model.
void BM_TagManagementModelAndRowsReload(benchmark::State &state)
{
    TagManagementBenchLibrary library;
    TagManagementBenchView v;
    for (auto _ : state) {
        // The model comes first, because the rows are built from what it holds.
        tags().reload(false, false);
        v.view->reload_tags();
    }
    state.counters["rows"] = double(v.view->rows().size());
}
BENCHMARK(BM_TagManagementModelAndRowsReload)->Unit(benchmark::kMillisecond);

} // namespace
