// A 1 MB sheet holding 20 applied AI blocks: rebuilding the block records
// (every refresh does), and the local service reading the selection at the
// sheet's end.

#include "editor/rv_editor.h"
#include "editor/tests/event_host.h"

#include "library/ai_objects.h"
#include "library/sheet_text.h"

#include <benchmark/benchmark.h>

namespace ai_bench {

// Blocks go in at i = 250, 750 and so on up to 9750. The ordinary lines before that last one come
// to under 900,000 characters, which leaves room for all twenty before the size test ends the
// loop. Nothing is random, so each run measures the same text.
QString ai_bench_sheet()
{
    const QString filler = QStringLiteral(" with some words of text that fill the line to a usual length of a sheet");
    QString out;
    int block = 0;
    for (int i = 0; out.size() < 1'000'000; ++i) {
        if (i % 500 == 250 && block < 20) {
            const QString answer = QStringLiteral("The answer %1%2").arg(block).arg(filler);
            TkqDictArray messages;
            messages.append(std::make_shared<TkqDict>(TkqDict{{"role", "user"}, {"content", "question"}}));
            messages.append(std::make_shared<TkqDict>(TkqDict{{"role", "assistant"}, {"content", answer}}));
            // The answer stands as plain text just ahead of its confirm object, and the same
            // string goes into the object as the assistant message. Padding to 32 digits gives
            // each block its own string of equal length: block 7 becomes thirty-one zeros and a 7.
            out += answer + QLatin1Char('\n') +
                   ai_object_markup(OBJECT_AI_CONFIRM,
                                    QStringLiteral("%1").arg(block, 32, 10, QLatin1Char('0')),
                                    messages) +
                   QLatin1Char('\n');
            ++block;
        }
        out += (i % 3 == 0 ? QStringLiteral("- item %1%2\n") : QStringLiteral("Plain paragraph %1%2\n"))
                   .arg(i)
                   .arg(filler);
    }
    return out;
}

std::unique_ptr<TkqRVEditor> ai_bench_editor()
{
    auto editor = std::make_unique<TkqRVEditor>(nullptr);
    editor->resize(800, 900);
    editor->theme_changed();
    editor->set_delegate(std::make_shared<EditorHostStub>());
    editor->load_content(ai_bench_sheet());
    return editor;
}

void BM_RefreshEditorAI(benchmark::State &state)
{
    // Built outside the state loop, so not timed. With no fixed iteration count the library may
    // call the function several times, each with a new editor.
    auto editor = ai_bench_editor();
    for (auto _ : state)
        editor->refresh_editor_ai();
    state.counters["blocks"] = double(editor->ai_confirms().size());
    state.counters["chars"] = double(editor->get_content().size());
}
BENCHMARK(BM_RefreshEditorAI)->Unit(benchmark::kMillisecond);

void BM_ServiceSelectionAtTheEnd(benchmark::State &state)
{
    auto editor = ai_bench_editor();
    const int last = editor->get_last_pos();
    // Equal bounds leave a bare caret at the last position, with nothing selected.
    editor->set_sel_bounds_no_scroll(last, last);
    int start = 0, count = 0;
    bool has = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(editor->service_selection(start, count, has));
    state.counters["start"] = start;
}
BENCHMARK(BM_ServiceSelectionAtTheEnd)->Unit(benchmark::kMillisecond);

} // namespace ai_bench
