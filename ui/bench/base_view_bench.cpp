// One frame of a busy base view: 1600 x 1000 at device pixel ratio 1.5
// with 200 rounded cards carrying text, and a wheel notch with its frame.
// Target: under 8 ms per frame.
#include "ui/base_view.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Draws 200 cards in two columns on every paint, those scrolled out of view included, so a frame
// carries the cost of rejecting hidden shapes as well as painting visible ones. The inherited
// constructors give Create the owner and form arguments it passes.
class CardView : public TkqBaseView
{
public:
    using TkqBaseView::TkqBaseView;

protected:
    int paint_content() override
    {
        QFont title = font();
        title.setPixelSize(15);
        QFont body = font();
        body.setPixelSize(13);
        int y = 0;
        for (int i = 0; i < 200; ++i) {
            // Even cards start at x 20 and odd ones at 810; with a width of 770 they end at 790
            // and 1580, inside the 1600-pixel view.
            const int x = 20 + (i % 2) * 790;
            const QRect card(x, y, 770, 84);
            fill_round_rect(card, 0xF4F4F4, 255, 8, false, false);
            frame_round_rect(card, 0xDDDDDD, 255, 8, 1, false, false);
            int h = 0;
            draw_scrolled_text(QStringLiteral("Sheet %1: notes from the week").arg(i),
                               title,
                               0x202020,
                               255,
                               x + 16,
                               y + 12,
                               600,
                               h,
                               0xF4F4F4,
                               255,
                               false,
                               false);
            draw_scrolled_text_aligned(QStringLiteral("The first lines of the sheet, long enough to wrap onto a "
                                                      "second line inside its card and to be cut with an ellipsis."),
                                       body,
                                       0x606060,
                                       255,
                                       QRect(x + 16, y + 36, 700, 40),
                                       0xF4F4F4,
                                       255,
                                       false,
                                       false,
                                       false);
            // Only the right-hand card moves y on: cards 0 and 1 share row 0, cards 2 and 3 row
            // 96. After 200 cards y is 100 * 96 = 9600, returned without the header.
            if (i % 2)
                y += 96;
        }
        fill_rect(QRect(0, 0, width(), fixed_header()), 0xFFFFFF);
        return y;
    }
};

// The view gets no owner widget, so the returned pointer alone must delete it. Size and header
// come before the offset, whose limit depends on both.
std::unique_ptr<CardView> make_view()
{
    std::unique_ptr<CardView> view(TkqBaseView::Create<CardView>(nullptr, nullptr));
    view->resize(1600, 1000);
    view->set_fixed_header(48);
    view->set_top_offset(1234);
    return view;
}

} // namespace

static void BM_BaseViewFrame(benchmark::State &state)
{
    auto view = make_view();
    state.counters["dpr"] = view->devicePixelRatioF();
    for (auto _ : state) {
        QImage frame = view->render();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_BaseViewFrame)->Unit(benchmark::kMillisecond);

static void BM_BaseViewWheelNotch(benchmark::State &state)
{
    auto view = make_view();
    bool down = true;
    for (auto _ : state) {
        const QPointF pos(800, 500);
        // The sign flips each pass, so the offset swings back and forth instead of running to one
        // end. sendEvent delivers synchronously: the view has handled the notch before render
        // runs.
        QWheelEvent wheel(
            pos, pos, QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &wheel);
        down = !down;
        QImage frame = view->render();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_BaseViewWheelNotch)->Unit(benchmark::kMillisecond);
