// The sheet list's context menu popping up over 10,000 selected sheets with
// 50 tags: the menu's sheets, the item rules, the tag states and the Tags
// submenu, as one popup does them.

#include "core/options.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library_views/sheets_view.h"
#include "testing/context_menus.h"
#include "testing/temp_data_dir.h"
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
class SheetsMenuBenchLibrary
{
public:
    SheetsMenuBenchLibrary()
    {
        init_option();
        sqlite3 *conn = db().connection();
        db_query(conn, "BEGIN");
        db_query(conn,
                 "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                 "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                 "('F', '', '', 'F', 1, 0, 1, 0, 0, 0, 0, 'icon-01', 0, 0)");
        for (int t = 0; t < kSheetsMenuBenchTags; ++t) {
            db_query(conn,
                     "INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, dirty_fields, "
                     "usn) VALUES (?, ?, '#FF3B30', ?, 1000, 1000, 0, 0, 0)",
                     {QStringLiteral("t%1").arg(t), QStringLiteral("Tag %1").arg(t), QString::number(t)});
        }
        for (int i = 0; i < kSheetsMenuBenchSheets; ++i) {
            const QString guid = QStringLiteral("s-%1").arg(i, 5, 10, QLatin1Char('0'));
            db_query(conn,
                     "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                     "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
                     "used_ai, pos, scroll_pos) VALUES (?, 'F', 'F', ?, ?, 0, 0, 1, 1, ?, 1000, 2000, 1, 0, 0, 0, 0)",
                     {guid, QString::number(i), QString::number(i), QStringLiteral("# Sheet %1\nWords.").arg(i)});
            if (i % 10 == 0) {
                db_query(conn,
                         "INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES (?, ?, 1000, 0)",
                         {guid, QStringLiteral("t%1").arg(i % kSheetsMenuBenchTags)});
            }
        }
        db_query(conn, "COMMIT");
        tags().reload(false, false);
        groups().reload_groups(false);
        settle();
        if (TkqGroup *folder = groups().get_group_by_guid(QStringLiteral("F")))
            folder->set_selected(true);
        sheets().open_groups({QStringLiteral("F")}, true);
        settle();
    }
    ~SheetsMenuBenchLibrary()
    {
        finalize_sheets();
        finalize_groups();
        finalize_tags();
        free_option();
        free_db();
    }
    static void settle()
    {
        while (sheets().busy() || groups().loading_groups())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }

private:
    TempDataDir m_dir;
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

void BM_SheetsMenuPopup10000Sheets50Tags(benchmark::State &state)
{
    SheetsMenuBenchLibrary library;
    QWidget host;
    host.resize(263, 800);
    auto *view = TkqBaseView::Create<SheetsMenuBenchView>(&host, &host);
    view->setGeometry(0, 0, 263, 800);
    QMenu *menu = build_main_sheets_menu(&host);
    menu_utils().init_menu(menu);
    view->set_sheets_menu(menu);
    view->reload_sheets(QString(), false, false, false, false);
    QCoreApplication::processEvents();
    view->render();
    view->sel_all();
    // A right click on the first selected card: the menu takes them all.
    const QPoint at = view->rows().first()->rect.center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    std::vector<double> popups;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        emit menu->aboutToShow();
        popups.push_back(timer.nsecsElapsed() / 1e6);
        emit menu->aboutToHide();
    }
    std::sort(popups.begin(), popups.end());
    state.counters["median_ms"] = popups[popups.size() / 2];
    state.counters["worst_ms"] = popups.back();
    state.counters["menu_sheets"] = double(view->tag_menu_sheet_guids().size());
    state.counters["tag_items"] = double(view->tags_menu()->actions().size());
    delete view;
}
BENCHMARK(BM_SheetsMenuPopup10000Sheets50Tags)->Unit(benchmark::kMillisecond);

} // namespace
