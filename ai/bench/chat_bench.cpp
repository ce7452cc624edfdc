// The chat message list with 1,000 messages (answers of several paragraphs,
// lists, code, a table every 50th): load, one frame per wheel step from top
// to bottom (scroll, layout and painting the visible part into an image;
// counters p50, p99 and worst in ms), re-layout at a new width, and the
// resident memory and the heap the list added (after the load and after
// scrolling through it all). Beside it QTextBrowser with
// the same chat as HTML, in the same run. Targets: p99 under 16 ms, load under 1.5 s, re-layout under 300 ms.
#include "ai/views/messages_view.h"
#include "export/export_html.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString chat_bench_table()
{
    // Four rows by three columns, filled with "cell 0.0" to "cell 3.2", then wrapped in the prefix
    // and closing bracket that mark a table within sheet text.
    TkqTable t;
    t.set_size(4, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            t.set_cell(r, c, QStringLiteral("cell %1.%2").arg(r).arg(c));
    t.set_has_row_header(true);
    return QString(TABLE_PREFIX) + t.get_table_text() + QLatin1Char(']');
}

TkqDictArray chat_bench_messages()
{
    // The content depends on the index alone, so both list benchmarks work on the same chat.
    TkqDictArray list;
    const QString table = chat_bench_table();
    for (int i = 0; i < 1000; ++i) {
        QString content;
        if (i % 2 == 0) {
            content = QStringLiteral("Question %1: how should I go on with the chapter about the harbour?").arg(i);
        } else {
            content = QStringLiteral("## Answer %1\n"
                                     "The harbour chapter works best when the **weather** turns first and the people "
                                     "follow; keep the *sentences* short while the storm builds.\n"
                                     "- Open on the lighthouse\n  - its keeper\n- Then the boats\n"
                                     "1. Wind\n2. Rain\n3. Calm\n"
                                     "`` storm = build(up)\n`` release(storm)\n"
                                     "> Every harbour is a promise.\n"
                                     "A closing paragraph that ties the chapter back to the opening image, long "
                                     "enough to wrap over several lines in a narrow pane.")
                          .arg(i);
            // True for 1, 51, 101 and so on up to 951, which gives 20 tables. These indexes are
            // all odd, so they always fall on an answer.
            if (i % 50 == 1)
                content += QLatin1Char('\n') + table;
        }
        auto rec = std::make_shared<TkqDict>();
        rec->insert(QStringLiteral("role"), i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant"));
        rec->insert(QStringLiteral("content"), content);
        list.append(rec);
    }
    return list;
}

long chat_bench_rss_kb()
{
    // Linux only; where the file can't be opened the result is 0, and the added-memory counter
    // then reads 0 as well.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // From "VmRSS:   123456 kB", mid(6) cuts the label, trimmed() the blanks, and the first part
    // of the split is 123456.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Heap bytes in use (small blocks and mapped ones alike), in MB.
double chat_bench_heap_mb()
{
    // mallinfo2 has size_t fields, where the older mallinfo has int ones that wrap on large heaps.
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

// Takes the vector by value, since it is sorted here.
void chat_bench_percentiles(benchmark::State &state, std::vector<double> frames)
{
    // Besides having nothing to report, an empty vector would make size() - 1 below wrap around.
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    // Picks a measured frame by rounding the rank down, without interpolating. With 200 frames p99
    // is index 0.99 * 199 = 197.01, so 197, and p50 is index 99.
    auto at = [&](double q) { return frames[std::min(frames.size() - 1, size_t(q * double(frames.size() - 1)))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["worst_ms"] = frames.back();
    state.counters["steps"] = double(frames.size());
}

void BM_ChatList1000(benchmark::State &state)
{
    // Built outside the loop, so neither the time nor the memory baselines below include making
    // the test data.
    const TkqDictArray messages = chat_bench_messages();
    for (auto _ : state) {
        QWidget host;
        host.resize(420, 900);
        // Both baselines are read after the host exists, so the difference is what the list adds
        // and not the plain window.
        const long rss_before = chat_bench_rss_kb();
        const double heap_before = chat_bench_heap_mb();
        QElapsedTimer t;
        t.start();
        auto *list = TkqBaseView::Create<TkqMessagesView>(&host, &host);
        list->setGeometry(0, 0, 420, 900);
        host.show();
        list->set_messages(messages, false);
        list->place_controls();
        // Handles the events that show() and the layout have queued, so the load time includes
        // them.
        QApplication::processEvents();
        state.counters["load_ms"] = double(t.nsecsElapsed()) / 1e6;
        state.counters["rss_added_mb"] = double(chat_bench_rss_kb() - rss_before) / 1024.0;
        state.counters["heap_added_mb"] = chat_bench_heap_mb() - heap_before;

        std::vector<double> frames;
        // One image serves every step, which keeps its allocation out of the frame times.
        QImage frame(list->size(), QImage::Format_ARGB32_Premultiplied);
        const int step = 132;
        // max_offset() is asked again on each round, so the loop still ends at the bottom if
        // scrolling changes the measured height. The last step may request an offset past the end:
        // with a maximum of 300 the requests are 132, 264 and 396.
        for (int offset = 0; offset < list->max_offset(); offset += step) {
            t.restart();
            list->set_top_offset(offset + step);
            QPainter p(&frame);
            // The qualified call makes sure that QWidget's own render is used, whatever the view
            // declares under that name.
            list->QWidget::render(&p);
            p.end();
            frames.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        chat_bench_percentiles(state, frames);
        // Measured from the same baseline as heap_added_mb, so the difference between the two is
        // what scrolling added.
        state.counters["heap_after_scroll_mb"] = chat_bench_heap_mb() - heap_before;

        t.restart();
        // Only the width changes, from 420 to 360, so the text has to wrap anew. place_controls()
        // is called directly to have that work happen before the timer is read.
        list->setGeometry(0, 0, 360, 900);
        list->place_controls();
        state.counters["relayout_ms"] = double(t.nsecsElapsed()) / 1e6;
    }
}
// A single iteration, because the body takes its own timings and each further round would
// overwrite the counters.
BENCHMARK(BM_ChatList1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatTextBrowser1000(benchmark::State &state)
{
    const TkqDictArray messages = chat_bench_messages();
    // The HTML is put together before the loop, so export time is not charged to the browser.
    QString html = QStringLiteral("<html><body>");
    for (const auto &m : messages) {
        QString part;
        TkqExportHTMLCopy().export_to_copy(m->value(QStringLiteral("content")), part);
        // The export may be a whole page, and only what lies inside its body can be joined with
        // the others. In "<html><body><p>a</p></body></html>" start is 12 and end is 20, so
        // mid(12, 8) gives "<p>a</p>". Without a body tag the part is taken from 0, and without a
        // closing tag up to its end.
        const int body = part.indexOf(QStringLiteral("<body"));
        const int start = body >= 0 ? part.indexOf(QLatin1Char('>'), body) + 1 : 0;
        const int end = part.lastIndexOf(QStringLiteral("</body>"));
        html += QStringLiteral("<div>") + part.mid(start, end > start ? end - start : -1) + QStringLiteral("</div>");
    }
    html += QStringLiteral("</body></html>");
    for (auto _ : state) {
        QTextBrowser browser;
        browser.resize(420, 900);
        const long rss_before = chat_bench_rss_kb();
        const double heap_before = chat_bench_heap_mb();
        QElapsedTimer t;
        t.start();
        browser.setHtml(html);
        browser.show();
        QApplication::processEvents();
        state.counters["load_ms"] = double(t.nsecsElapsed()) / 1e6;
        state.counters["rss_added_mb"] = double(chat_bench_rss_kb() - rss_before) / 1024.0;
        state.counters["heap_added_mb"] = chat_bench_heap_mb() - heap_before;
        std::vector<double> frames;
        // The viewport is what gets painted, so the browser's frame and scroll bars stay out of
        // the image and the timing.
        QImage frame(browser.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar *bar = browser.verticalScrollBar();
        for (int v = 0; v < bar->maximum(); v += 132) {
            t.restart();
            // Same step as in the list benchmark, so the frames compare. A value past the maximum
            // is clamped by the scroll bar.
            bar->setValue(v + 132);
            QPainter p(&frame);
            browser.viewport()->render(&p);
            p.end();
            frames.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        chat_bench_percentiles(state, frames);
        state.counters["heap_after_scroll_mb"] = chat_bench_heap_mb() - heap_before;
        t.restart();
        browser.resize(360, 900);
        // The new width is set explicitly, and size() then makes the document finish its layout,
        // which would otherwise be done later and escape the timer.
        browser.document()->setTextWidth(browser.viewport()->width());
        browser.document()->size();
        state.counters["relayout_ms"] = double(t.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(BM_ChatTextBrowser1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One answer of 1 MB (paragraphs, lists and code lines): loaded into a list
// and laid out, as the pane shows it when the answer arrives.
void BM_ChatOneMegabyteAnswer(benchmark::State &state)
{
    QString answer;
    const QString block = QStringLiteral("## Part\nA paragraph of the long answer with **marks** and `code` in it, "
                                         "long enough to wrap.\n- a point\n  - a sub point\n`` code()\n");
    // size() counts UTF-16 units, so this is 1,048,576 characters rather than bytes. Whole blocks
    // are appended, so the answer ends less than one block above that.
    while (answer.size() < 1024 * 1024)
        answer += block;
    for (auto _ : state) {
        QWidget host;
        host.resize(420, 900);
        auto *list = TkqBaseView::Create<TkqMessagesView>(&host, &host);
        list->setGeometry(0, 0, 420, 900);
        host.show();
        list->add_message(QStringLiteral("assistant"), answer, false);
        list->place_controls();
        QApplication::processEvents();
        // There are no separate phases here: the iteration time covers window, loading and layout
        // together, and the height records how tall the result came out.
        state.counters["height_px"] = double(list->stacked_height());
    }
}
BENCHMARK(BM_ChatOneMegabyteAnswer)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
