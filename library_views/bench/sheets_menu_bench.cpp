// The sheet list's context menu popping up over 10,000 selected sheets with
// 50 tags: the menu's sheets, the item rules, the tag states and the Tags
// submenu, as one popup does them.

#include "library/tags.h"
#include "library_views/sheets_view.h"
#include "testing/bench_library.h"
#include "ui/main_menu_tables.h"
#include "ui/menus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kSheetsMenuBenchSheets = 10000;
constexpr int kSheetsMenuBenchTags = 50;

// Folder F with 10,000 sheets, 50 tags, every tenth sheet carrying one.
class SheetsMenuBenchLibrary : public BenchLibrary
{
public:
    // Fills the tables with direct SQL inside one transaction, which spares a commit for each of
    // the thousands of inserts. The models learn of the rows only through the tag reload and the
    // folder open at the end, so those two must follow the COMMIT.
    SheetsMenuBenchLibrary()
    {
        db_query(conn(), "BEGIN");
        add_folder(QStringLiteral("F"));
        for (int t = 0; t < kSheetsMenuBenchTags; ++t) {
            db_query(conn(),
                     "INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, "
                     "dirty_fields, "
                     "usn) VALUES (?, ?, '#FF3B30', ?, 1000, 1000, 0, 0, 0)",
                     {QStringLiteral("t%1").arg(t), QStringLiteral("Tag %1").arg(t), QString::number(t)});
        }
        for (int i = 0; i < kSheetsMenuBenchSheets; ++i) {
            // Padded to five digits, so sheet 42 is s-00042 and the guids sort in the order of the
            // ranks.
            const QString guid = QStringLiteral("s-%1").arg(i, 5, 10, QLatin1Char('0'));
            add_sheet(guid, QStringLiteral("F"), i, QStringLiteral("# Sheet %1\nWords.").arg(i), true);
            // Here i is a multiple of ten, so i % 50 gives just 0, 10, 20, 30 or 40: 1,000 sheets
            // carry a tag, 200 for each of those five tags. The other 45 tags still exist for the
            // submenu to list.
            if (i % 10 == 0) {
                db_query(conn(),
                         "INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES (?, "
                         "?, 1000, 0)",
                         {guid, QStringLiteral("t%1").arg(i % kSheetsMenuBenchTags)});
            }
        }
        db_query(conn(), "COMMIT");
        tags().reload(false, false);
        open_folder(QStringLiteral("F"));
    }
};

// The list without the real pop-up: the bench emits the menu's popup
// signal itself.
class SheetsMenuBenchView : public TkqSheetsView
{
public:
    using TkqSheetsView::TkqSheetsView;

protected:
    void popup_context_menu(const QPoint &) override {}
};

// Selects every sheet, sends one right click to set up the menu's sheets, then times the menu's
// aboutToShow handlers again and again without opening a window.
void BM_SheetsMenuPopup10000Sheets50Tags(benchmark::State &state)
{
    SheetsMenuBenchLibrary library;
    QWidget host;
    host.resize(263, 800);
    auto *view = TkqBaseView::Create<SheetsMenuBenchView>(&host, &host);
    view->setGeometry(0, 0, 263, 800);
    QMenu *menu = build_main_menu(kMainMenuSheets, &host);
    menu_utils().init_menu(menu);
    view->set_sheets_menu(menu);
    view->reload_sheets(QString(), false, false, false, false);
    QCoreApplication::processEvents();
    view->render();
    view->sel_all();
    // A right click on the first selected card: the menu takes them all.
    const QPoint at = view->rows().first()->rect.center();
    QMouseEvent press(QEvent::MouseButtonPress,
                      QPointF(at),
                      QPointF(view->mapToGlobal(at)),
                      Qt::RightButton,
                      Qt::RightButton,
                      Qt::NoModifier);
    // sendEvent() delivers at once, so the view has handled both press and release before the
    // first popup is timed.
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease,
                        QPointF(at),
                        QPointF(view->mapToGlobal(at)),
                        Qt::RightButton,
                        Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    std::vector<double> popups;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Directly connected handlers run before the emit returns, so the timer covers all of
        // their work.
        emit menu->aboutToShow();
        popups.push_back(timer.nsecsElapsed() / 1e6);
        // Ends the popup so that the next round starts from a closed menu. It falls outside the
        // timer but inside the benchmark's own loop time, so the counters and the reported time
        // differ by this step.
        emit menu->aboutToHide();
    }
    std::sort(popups.begin(), popups.end());
    // With an even number of samples this is the upper of the two middle ones: index 2 of 4.
    state.counters["median_ms"] = popups[popups.size() / 2];
    state.counters["worst_ms"] = popups.back();
    // Shows that the popup really covered the whole selection; a smaller number means the click or
    // the selection did not take.
    state.counters["menu_sheets"] = double(view->tag_menu_sheet_guids().size());
    state.counters["tag_items"] = double(view->tags_menu()->actions().size());
    delete view;
}
BENCHMARK(BM_SheetsMenuPopup10000Sheets50Tags)->Unit(benchmark::kMillisecond);

} // namespace
