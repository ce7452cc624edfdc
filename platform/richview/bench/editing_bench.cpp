// Typing into a large document: 10,000 keystrokes, one by one, into the
// middle of a 20,000-paragraph document shown in a view. Each keystroke is
// the whole path: the edit with its undo entry, laying out the paragraph,
// the change notification and the caret reports. Reported per keystroke:
// the median, the 99th percentile and the slowest (target: the 99th
// percentile well under one frame, 16 ms).

#include "platform/richview/style_table.h"
#include "platform/richview/view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int typing_paragraphs = 20000;
constexpr int keystrokes = 10000;

void fill(RtDocument &doc)
{
    const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog and keeps on running ");
    for (int p = 0; p < typing_paragraphs; ++p) {
        doc.add_text(QStringLiteral("# "), 1, 0);
        doc.add_text(words.left(20 + p % 40), 0);
        doc.add_text(QStringLiteral("bold"), 2);
        doc.add_text(words.mid(p % 20, 25), 0);
    }
}

void BM_TypingIntoLargeDocument(benchmark::State &state)
{
    RtStyleTable styles;
    RtTextStyle base;
    base.font_name = "DejaVu Sans";
    base.size = 11;
    styles.add_text_style(base);
    RtTextStyle marker = base;
    marker.color = QColor();
    styles.add_text_style(marker);
    RtTextStyle bold = base;
    bold.bold = true;
    styles.add_text_style(bold);
    styles.add_para_style(RtParaStyle());

    const QString typed = QStringLiteral("Writers type words, spaces and now and then a new line.\n");
    std::vector<double> ms;
    ms.reserve(keystrokes);
    for (auto _ : state) {
        RtView view;
        view.set_style_table(&styles);
        view.resize(800, 600);
        int changes = 0;
        QObject::connect(&view, &RtView::changed, [&changes] { ++changes; });
        fill(view.document());
        view.format();
        RtDocument &doc = view.document();
        const int item = doc.para_first_item(typing_paragraphs / 2) + 1;
        doc.set_selection({item, 3}, {item, 3});
        ms.clear();
        for (int k = 0; k < keystrokes; ++k) {
            const QChar c = typed[k % typed.size()];
            auto t0 = std::chrono::steady_clock::now();
            if (c == QLatin1Char('\n'))
                view.insert_para_break();
            else
                view.InsertTextTyping(QString(c));
            auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        if (changes != keystrokes)
            state.SkipWithError("a keystroke went unreported");
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_TypingIntoLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
