// The File menu dropping down over 10,000 selected sheets and 200 tags: the
// panel reads the lock and folder items, the sheet items' states and fills
// the tag submenu with every tag's state (target under 100 ms).

#include "ai/views/ai_views_start.h"
#include "app/main_panel.h"
#include "core/user_mgr.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library_views/sheets_view.h"
#include "testing/bench_library.h"
#include "testing/fake_navi_shell.h"
#include "testing/recording_api_scheduler.h"
#include "ui/images.h"
#include "ui/main_form.h"

#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <benchmark/benchmark.h>

namespace {

class FileMenuBenchUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("user-1"); }
    bool ai_privacy_shown() const override { return true; }
};

// Pumps events until done() holds, for at most 4000 rounds of at least 1 ms each. Running out of
// rounds is not reported, so a caller has to check the outcome itself. A condition that is true at
// once skips the loop and only settles the library.
void file_menu_bench_wait(const std::function<bool()> &done)
{
    for (int i = 0; i < 4000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    BenchLibrary::settle();
}

void BM_FileMenuWithTenThousandSelectedSheetsAndTwoHundredTags(benchmark::State &state)
{
    BenchLibrary library;
    FileMenuBenchUser user;
    RecordingAPIScheduler scheduler;
    FakeNaviShell shell;
    register_image_resources();
    set_user_mgr(&user);
    set_api_scheduler(&scheduler);

    // One transaction around all 10,000 inserts avoids a commit for each sheet.
    db_query(BenchLibrary::conn(), "BEGIN");
    BenchLibrary::add_folder(QStringLiteral("F"));
    TkqStringArray guids;
    for (int i = 0; i < 10000; ++i) {
        // Zero-padded to five digits, so 42 gives sheet-00042 and text order equals number order.
        guids << QStringLiteral("sheet-%1").arg(i, 5, 10, QLatin1Char('0'));
        BenchLibrary::add_sheet(
            guids.last(), QStringLiteral("F"), i, QStringLiteral("# Sheet %1\nA line.").arg(i), i % 7 == 0);
    }
    db_query(BenchLibrary::conn(), "COMMIT");
    TkqStringArray tag_guids;
    for (int i = 0; i < 200; ++i)
        tag_guids << tags().new_tag(QStringLiteral("tag %1").arg(i), TkqTags::color_palette().value(i % 8));
    // One tag on every sheet (checked), one on half of them (mixed).
    tags().add_tag_to_sheets(tag_guids.value(0), guids, false);
    // The first 5,000 guids get the second tag. The other 198 tags stay on no sheet, so the menu
    // has to work out all three states.
    tags().add_tag_to_sheets(tag_guids.value(1), guids.mid(0, 5000), false);
    BenchLibrary::open_folder(QStringLiteral("F"));

    start_ai_views();
    QWidget host;
    shell.main = &host;
    navi_mgr().set_shell(&shell);
    set_main_form(&host);
    host.resize(1400, 800);
    // Although host is the parent, the panel is deleted by hand below, before host leaves scope
    // and while the globals it was set up with are still in place.
    auto *panel = new TkqMainPanel(&host);
    panel->setGeometry(0, 0, host.width(), host.height());
    panel->init(&host);
    QList<QMenu *> menus;
    for (int m = 0; m < 6; ++m) {
        auto *menu = new QMenu;
        // The first menu gets 35 items and the other five get 29. They are created without a
        // parent, so qDeleteAll has to free them.
        for (int i = 0; i < (m == 0 ? 35 : 29); ++i)
            menu->addAction(QStringLiteral("item %1").arg(i));
        menus << menu;
    }
    panel->set_menu(menus, {"File", "Edit", "AI", "Markup", "View", "Help"});
    host.show();
    panel->library_view_loaded();
    panel->reload_sheets(QString(), false, false, false, false);
    // Selecting everything before the sheets have loaded could miss some of them.
    file_menu_bench_wait([panel] { return panel->libview()->sheets_loaded(); });
    panel->libview()->sel_all_sheets();
    file_menu_bench_wait([] { return true; });
    // Guards the measurement: a partial selection would give a time for less work. The error
    // branch does not return, so the cleanup below still runs.
    if (panel->libview()->sheets_view()->selected_guids(false).size() != guids.size()) {
        state.SkipWithError("the sheets were not all selected");
    } else {
        for (auto _ : state) {
            // menus[0] stands under the title "File", since titles and menus are paired by
            // position.
            panel->menubar_menu_click(menus[0]);
            benchmark::DoNotOptimize(panel->menu_tags()->menu()->actions().size());
        }
        // Checked once after the loop, so it adds nothing to the measured time. The 202 actions
        // are the 200 tags and two more; positions 0 and 1 must be the fully and the half assigned
        // tag.
        if (panel->menu_tags()->menu()->actions().size() != 202 ||
            !panel->menu_tags()->menu()->actions().value(0)->isChecked() ||
            !panel->menu_tags()->menu()->actions().value(1)->statusTip().contains("tag-mixed"))
            state.SkipWithError("the tag submenu does not show the tags' states");
    }

    // The panel goes before the menus it was given, and the globals are cleared last because they
    // point to objects on this function's stack.
    panel->uninit();
    delete panel;
    qDeleteAll(menus);
    set_main_form(nullptr);
    navi_mgr().set_shell(nullptr);
    finalize_ai_views();
    set_api_scheduler(nullptr);
    set_user_mgr(nullptr);
}
BENCHMARK(BM_FileMenuWithTenThousandSelectedSheetsAndTwoHundredTags)->Unit(benchmark::kMillisecond);

} // namespace
