// The sheet list over 10,000 sheets of one folder: a reload from the model,
// the whole open of a folder of longer sheets (model, rows and the first
// frame), one frame per wheel step and per scroll-bar jump to the end (the
// whole client area painted, as a paint event does), and a window activation
// that checks every row against the database. Beside it, a plain item view
// with a styled delegate drawing the same cards, for comparison.

#include "library_views/sheets_view.h"
#include "testing/bench_library.h"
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
class SheetsViewBenchLibrary : public BenchLibrary
{
public:
    SheetsViewBenchLibrary()
    {
        db_query(conn(), "BEGIN");
        add_folder(QStringLiteral("F"));
        for (int i = 0; i < kSheetsViewBenchRows; ++i) {
            add_sheet(QStringLiteral("bench-%1").arg(i, 5, 10, QLatin1Char('0')),
                      QStringLiteral("F"),
                      i,
                      QStringLiteral("# Sheet %1\nA few words of the sheet, enough for two lines of the card's "
                                     "summary so that wrapping is measured as well.")
                          .arg(i));
        }
        db_query(conn(), "COMMIT");
        open_folder(QStringLiteral("F"));
    }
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

// Sheets of 2,000 characters, as a folder of notes holds them: a title, then
// paragraphs of words.
QString sheets_view_bench_long_text(int n)
{
    static const QStringList words = {
        "river", "lantern", "quiet", "morning", "paper", "window", "garden", "stone", "letter", "harbour"};
    QString text = QStringLiteral("# %1 sheet %2\n").arg(words[(n * 7) % words.size()]).arg(n);
    for (int i = n; text.size() < 2000; ++i) {
        text += words[i % words.size()];
        text += (i % 13 == 12) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    text.truncate(2000);
    return text;
}

// Opening the folder as a click in the tree does: the model loads it, the
// list builds its rows and paints its first frame.
void BM_SheetsViewOpenFolderOfLongerSheets(benchmark::State &state)
{
    BenchLibrary library;
    db_query(BenchLibrary::conn(), "BEGIN");
    library.add_folder(QStringLiteral("L"));
    for (int i = 0; i < kSheetsViewBenchRows; ++i)
        library.add_sheet(QStringLiteral("long-%1").arg(i, 5, 10, QLatin1Char('0')),
                          QStringLiteral("L"),
                          i,
                          sheets_view_bench_long_text(i));
    db_query(BenchLibrary::conn(), "COMMIT");
    library.open_folder(QStringLiteral("L"));
    SheetsViewBenchView v;
    for (auto _ : state) {
        sheets().open_groups({QStringLiteral("L")}, true);
        BenchLibrary::settle();
        v.view->reload_sheets(QString(), false, false, false, false);
        benchmark::DoNotOptimize(v.view->render());
    }
    state.counters["rows"] = double(v.view->rows().size());
}
BENCHMARK(BM_SheetsViewOpenFolderOfLongerSheets)->Unit(benchmark::kMillisecond)->Iterations(5);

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
