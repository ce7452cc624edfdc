// One frame of a side pane's slide in a 1920 x 1080 panel at a device pixel
// ratio of 1.5, painted from its snapshots into the panel's off-screen
// buffer (target under 3 ms).

#include "app/main_panel_slides.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr qreal kSlideBenchDpr = 1.5;

// Width and height are logical: 440 by 1080 becomes an image of 660 by 1620 pixels. The ratio is
// set before the painter opens, so drawing uses logical units too and the line at y 40 falls at
// pixel row 60.
QImage slide_bench_shot(int width, int height, QColor color)
{
    QImage image(int(width * kSlideBenchDpr), int(height * kSlideBenchDpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kSlideBenchDpr);
    image.fill(color);
    QPainter p(&image);
    p.setPen(Qt::black);
    for (int y = 40; y < height; y += 36)
        p.drawLine(20, y, width - 20, y);
    return image;
}

void slide_bench_frame(benchmark::State &state, bool library)
{
    QImage buffer(int(1920 * kSlideBenchDpr), int(1080 * kSlideBenchDpr), QImage::Format_ARGB32_Premultiplied);
    buffer.setDevicePixelRatio(kSlideBenchDpr);
    const QImage library_shot = slide_bench_shot(440, 1080, QColor(0xcc, 0xcc, 0xcc));
    const QImage editor_shot = slide_bench_shot(760, 1080, QColor(0xfc, 0xfc, 0xfc));
    const QImage chat_shot = slide_bench_shot(304, 1080, QColor(0xcc, 0xcc, 0xcc));
    TkqSlideFrame frame;
    frame.library = library;
    frame.width = 1920;
    frame.height = 1080;
    frame.editor_color = QColor(0xfc, 0xfc, 0xfc);
    // The frame holds plain pointers, so the three shots must stay alive until the loop ends.
    frame.library_shot = &library_shot;
    frame.editor_shot = &editor_shot;
    frame.chat_shot = &chat_shot;
    frame.splitter_width = 4;
    // Half-way.
    frame.editor_x = 520;
    // 444 is the library's 440 plus the 4 of the splitter, and 222 is half of that.
    frame.ev_left = 222;
    frame.editorview_left = 444;
    frame.ev_width = 1320;
    for (auto _ : state) {
        // Opening and ending the painter belongs to the measured frame; ending it finishes the
        // drawing before the buffer is read.
        QPainter p(&buffer);
        paint_slide_frame(p, frame);
        p.end();
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

void BM_LibrarySlideFrame(benchmark::State &state)
{
    slide_bench_frame(state, true);
}
BENCHMARK(BM_LibrarySlideFrame)->Unit(benchmark::kMillisecond);

// Paints the same positions and shots as the library benchmark, with only the library flag turned
// off.
void BM_ChatSlideFrame(benchmark::State &state)
{
    slide_bench_frame(state, false);
}
BENCHMARK(BM_ChatSlideFrame)->Unit(benchmark::kMillisecond);

} // namespace
