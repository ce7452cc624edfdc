// The small editor on a long text: loading 100 KB in 2,000 lines, one
// keystroke in the middle of it (which re-scans two paragraphs only), and
// pasting the whole text through insert_and_scan. Targets: 50 ms, 2 ms and
// 100 ms. The program's main is the statistics benchmark's.

#include "core/options.h"
#include "editor_views/tiny_editor.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

QString tiny_bench_text(int lines = 2000)
{
    static const QStringList words = {"river",
                                      "**lantern**",
                                      "quiet",
                                      "*morning*",
                                      "paper",
                                      "`window`",
                                      "garden",
                                      "http://stone.example/a",
                                      "letter",
                                      "~~harbour~~",
                                      "winter",
                                      "mail@story.example"};
    QString text;
    int i = 0;
    for (int line = 0; line < lines; ++line) {
        QString l;
        while (l.size() < 49)
            l += words[i++ % words.size()] + QLatin1Char(' ');
        text += l.left(50);
        text += QLatin1Char('\n');
    }
    return text;
}

void BM_TinyEditorLoad(benchmark::State &state)
{
    const QString text = tiny_bench_text();
    TkqRVTinyEditor editor(nullptr, nullptr);
    editor.resize(600, 400);
    for (auto _ : state)
        editor.load_content(text);
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_TinyEditorLoad)->Unit(benchmark::kMillisecond);

// Its cost must not grow with the text: 2,000 and 20,000 lines.
void BM_TinyEditorKeystroke(benchmark::State &state)
{
    const QString text = tiny_bench_text(int(state.range(0)));
    TkqRVTinyEditor editor(nullptr, nullptr);
    editor.resize(600, 400);
    editor.load_content(text);
    const int middle = editor.get_last_pos() / 2;
    int n = 0;
    for (auto _ : state) {
        editor.set_sel_bounds_no_scroll(middle, middle);
        editor.InsertTextTyping((++n % 7) ? QStringLiteral("a") : QStringLiteral("*"));
    }
}
BENCHMARK(BM_TinyEditorKeystroke)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_TinyEditorPaste(benchmark::State &state)
{
    const QString text = tiny_bench_text();
    TkqRVTinyEditor editor(nullptr, nullptr);
    editor.resize(600, 400);
    for (auto _ : state) {
        state.PauseTiming();
        editor.load_content(QStringLiteral("start"));
        editor.set_sel_bounds_no_scroll(6, 6);
        state.ResumeTiming();
        editor.insert_and_scan(text, 6, -1);
    }
}
BENCHMARK(BM_TinyEditorPaste)->Unit(benchmark::kMillisecond);

} // namespace
