// The Connections page with 32 connections and 30 activity entries: the
// one-second refresh when nothing changed (target under 5 ms), and a full
// rebuild of the details page (target under 30 ms).

#include "service/views/service_view.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/service_tables.h"
#include "service/local_service.h"
#include "testing/temp_data_dir.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

// Stands in for a signed-in account. The fixed id has to equal the account_id of the activity rows
// that PageFixture inserts.
class BenchUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
};

// Sets up the whole page outside the timed loops. Member order matters: members die in reverse, so
// host goes before the service its view used, and dir, declared first, goes last.
struct PageFixture {
    PageFixture()
    {
        // A database left open by the run before belongs to its data folder.
        free_db();
        set_user_mgr(&user);
        db_query(
            db().connection(),
            "INSERT OR IGNORE INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
            "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES ('10', '', '', 'Novel', "
            "1, 0, 0, 0, 0, 0, 0, 'icon-01', 0, 0)",
            {});
        service.set_enabled(true);
        for (int i = 0; i < 32; ++i) {
            // The generations are fetched anew for each save and handed on to save_connection()
            // with the same folder, '10', that was inserted above.
            TkqJson generations;
            service.folder_choices(generations);
            last = service.save_connection(QString(),
                                           TkqJson{{"name", QStringLiteral("App %1").arg(i).toStdString()},
                                                   {"access", "read_write"},
                                                   {"groups", {"10"}}},
                                           nullptr,
                                           generations);
        }
        // All rows belong to the last connection saved, the one whose details are shown.
        // Timestamps step by one second, from 1740787200 to 1740787229, so no two entries share a
        // time.
        for (int i = 0; i < 30; ++i)
            db_query(db().connection(),
                     "INSERT INTO service_activity(account_id,grant_id,grant_name,operation,document_id,history_id,"
                     "timestamp,detail) VALUES('user-1',?,'App','edit_document','s1','h1',?,'{\"title\":\"Chapter\"}')",
                     {last, QString::number(1740787200 + i)});
        host.resize(720, 800);
        view = TkqBaseView::Create<TkqServiceView>(&host, &host, &service);
        view->setGeometry(0, 0, 720, 800);
        host.show();
        view->show_connection(last);
    }
    ~PageFixture()
    {
        // The view goes first because it was given the service. The user manager is unset before
        // the member user dies, and the database is closed before dir is destroyed.
        delete view;
        service.stop();
        set_user_mgr(nullptr);
        free_db();
    }

    TempDataDir dir;
    BenchUser user;
    std::unique_ptr<TkqLocalService> made = std::make_unique<TkqLocalService>();
    // Bound to *made, so it must stay declared after it.
    TkqLocalService &service = *made;
    QWidget host;
    TkqServiceView *view = nullptr;
    QString last;
};

void BM_RefreshWithNothingChanged(benchmark::State &state)
{
    PageFixture page;
    for (auto _ : state)
        page.view->refresh(false);
    // Read after the loop, so it takes in the builds made by the fixture too. A count that grows
    // with the iterations means refresh(false) was rebuilding.
    state.counters["builds"] = page.view->builds();
}
BENCHMARK(BM_RefreshWithNothingChanged)->Unit(benchmark::kMillisecond);

void BM_DetailsRebuild(benchmark::State &state)
{
    PageFixture page;
    for (auto _ : state)
        page.view->refresh(true);
}
BENCHMARK(BM_DetailsRebuild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    // Offscreen lets the run do without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
