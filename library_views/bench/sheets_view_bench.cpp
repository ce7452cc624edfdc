// The sheet list over 10,000 sheets of one folder: a reload from the model,
// one frame per wheel step and per scroll-bar jump to the end (the whole
// client area painted, as a paint event does), and a window activation
// that checks every row against the database. Beside it, a plain item view
// with a styled delegate drawing the same cards, for comparison.

#include "core/options.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library_views/sheets_view.h"
#include "testing/temp_data_dir.h"
#include "ui/colors.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringListModel>
#include <QtGui/QPainter>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kSheetsViewBenchRows = 10000;

// A library with folder F holding the sheets, opened in the model.
class SheetsViewBenchLibrary
{
public:
    SheetsViewBenchLibrary()
    {
        init_option();
        sqlite3 *conn = db().connection();
        db_query(conn, "BEGIN");
        db_query(conn, "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
                       "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES "
                       "('F', '', '', 'F', 1, 0, 1, 0, 0, 0, 0, 'icon-01', 0, 0)");
        for (int i = 0; i < kSheetsViewBenchRows; ++i) {
            const QString guid = QStringLiteral("bench-%1").arg(i, 5, 10, QLatin1Char('0'));
            db_query(conn,
                     "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, "
                     "need_sync_content, version, version_content, content, create_time, update_time, fav, pin, "
                     "used_ai, pos, scroll_pos) VALUES (?, 'F', 'F', ?, ?, 0, 0, 1, 1, ?, 1000, 2000, 0, 0, 0, 0, 0)",
                     {guid, QString::number(i), QString::number(i),
                      QStringLiteral("# Sheet %1\nA few words of the sheet, enough for two lines of the card's "
                                     "summary so that wrapping is measured as well.")
                          .arg(i)});
        }
        db_query(conn, "COMMIT");
        groups().reload_groups(false);
        settle();
        if (TkqGroup *folder = groups().get_group_by_guid(QStringLiteral("F")))
            folder->set_selected(true);
        sheets().open_groups({QStringLiteral("F")}, true);
        settle();
    }
    ~SheetsViewBenchLibrary()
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

struct SheetsViewBenchView {
    QWidget host;
    TkqSheetsView *view = nullptr;
    SheetsViewBenchView()
    {
        host.resize(263, 800);
        view = TkqBaseView::Create<TkqSheetsView>(&host, &host);
        view->setGeometry(0, 0, 263, 800);
        view->reload_sheets(QString(), false, false, false, false);
        QCoreApplication::processEvents();
    }
    ~SheetsViewBenchView() { delete view; }
};

void sheets_view_bench_frames(benchmark::State &state, const std::function<void(TkqSheetsView &)> &step)
{
    SheetsViewBenchLibrary library;
    SheetsViewBenchView v;
    std::vector<double> frames;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        step(*v.view);
        benchmark::DoNotOptimize(v.view->render());
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["worst_ms"] = frames.back();
}

void BM_SheetsViewReload10000(benchmark::State &state)
{
    SheetsViewBenchLibrary library;
    SheetsViewBenchView v;
    for (auto _ : state)
        v.view->reload_sheets(QString(), false, false, false, false);
    state.counters["rows"] = double(v.view->rows().size());
}
BENCHMARK(BM_SheetsViewReload10000)->Unit(benchmark::kMillisecond);

void BM_SheetsViewWheelStepFrame(benchmark::State &state)
{
    sheets_view_bench_frames(state, [](TkqSheetsView &view) {
        int next = view.top_offset() + view.scale(44);
        if (next > view.max_offset())
            next = 0;
        view.set_top_offset(next);
    });
}
BENCHMARK(BM_SheetsViewWheelStepFrame)->Unit(benchmark::kMillisecond);

void BM_SheetsViewJumpToEndFrame(benchmark::State &state)
{
    sheets_view_bench_frames(state, [](TkqSheetsView &view) {
        view.set_top_offset(view.top_offset() == 0 ? view.max_offset() : 0);
    });
}
BENCHMARK(BM_SheetsViewJumpToEndFrame)->Unit(benchmark::kMillisecond);

void BM_SheetsViewFormActivate(benchmark::State &state)
{
    SheetsViewBenchLibrary library;
    SheetsViewBenchView v;
    for (auto _ : state)
        v.view->form_activate();
}
BENCHMARK(BM_SheetsViewFormActivate)->Unit(benchmark::kMillisecond);

// The comparison: a list view whose delegate draws a card of the same size.
class SheetsViewBenchDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card(option.rect.x() + 10, option.rect.y() + 2, 243, 122);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(255, 255, 255));
        p->drawRoundedRect(card, 8, 8);
        p->setPen(QColor(40, 40, 40));
        p->drawText(card.adjusted(12, 16, -12, -16), Qt::TextWordWrap, index.data().toString());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(263, 132); }
};

void BM_ItemViewWheelStepFrame(benchmark::State &state)
{
    QStringList texts;
    for (int i = 0; i < kSheetsViewBenchRows; ++i)
        texts << QStringLiteral("Sheet %1\nA few words of the sheet, enough for two lines of the card's summary so "
                                "that wrapping is measured as well.")
                     .arg(i);
    QStringListModel model(texts);
    QListView list;
    list.setUniformItemSizes(true);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.setItemDelegate(new SheetsViewBenchDelegate(&list));
    list.setModel(&model);
    list.resize(263, 800);
    // Laid out as a shown view is, so that frames paint real items.
    list.show();
    list.doItemsLayout();
    QCoreApplication::processEvents();
    QImage frame(263, 800, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QScrollBar *bar = list.verticalScrollBar();
        bar->setValue(bar->value() + 44 > bar->maximum() ? 0 : bar->value() + 44);
        list.viewport()->render(&frame);
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["worst_ms"] = frames.back();
}
BENCHMARK(BM_ItemViewWheelStepFrame)->Unit(benchmark::kMillisecond);

} // namespace
