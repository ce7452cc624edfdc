// Folding and unfolding one list item with 5,000 descendants in a sheet of
// about 1 MB (20,000 paragraphs of headings, lists and blocks).

#include "editor/rv_editor.h"
#include "editor/tests/event_host.h"

#include <benchmark/benchmark.h>

namespace outline_bench {

// The big item stands in the middle; around it headings, list sections,
// quotes and code lines.
QString outline_sheet()
{
    QString out;
    const QString filler = QStringLiteral(" with some words of text to fill the line to a usual length");
    // The five kinds take turns, 1,500 lines of each, before the big item is reached.
    for (int i = 0; i < 7500; ++i) {
        switch (i % 5) {
        case 0:
            out += QStringLiteral("## Heading %1\n").arg(i);
            break;
        case 1:
            out += QStringLiteral("- item %1%2\n").arg(i).arg(filler);
            break;
        case 2:
            out += QStringLiteral("\t- child %1%2\n").arg(i).arg(filler);
            break;
        case 3:
            out += QStringLiteral("> quote %1%2\n").arg(i).arg(filler);
            break;
        default:
            out += QStringLiteral("`` code %1%2\n").arg(i).arg(filler);
            break;
        }
    }
    out += QStringLiteral("- the folded item\n");
    // The depth runs 1, 2, 3, 1, 2, 3 tabs. The item above has none, so all 5,000 lines are deeper
    // than it and belong to it.
    for (int i = 0; i < 5000; ++i)
        out += QStringLiteral("%1- descendant %2%3\n").arg(QString(1 + i % 3, QLatin1Char('\t'))).arg(i).arg(filler);
    // Plain paragraphs close the list, so the big item's descendants end here. With them the sheet
    // has 7,500 + 1 + 5,000 + 7,500 = 20,001 lines.
    for (int i = 0; i < 7500; ++i)
        out += QStringLiteral("Plain paragraph %1%2\n").arg(i).arg(filler);
    return out;
}

// An editor holding the sheet, and the big item's first item.
std::unique_ptr<TkqRVEditor> outline_editor(int &item)
{
    auto editor = std::make_unique<TkqRVEditor>(nullptr);
    editor->resize(800, 900);
    editor->theme_changed();
    editor->set_delegate(std::make_shared<EditorHostStub>());
    editor->load_content(outline_sheet());
    const RtDocument &doc = editor->document();
    // The search runs while item is negative, so the caller must pass -1. It compares whole
    // paragraph texts, and the marker line occurs once in the sheet.
    for (int p = 0; p < doc.para_count() && item < 0; ++p)
        if (editor->para_text(doc.para_first_item(p), false) == QStringLiteral("- the folded item"))
            item = doc.para_first_item(p);
    return editor;
}

// The clock runs for the folding alone. Unfolding happens while it is stopped and restores the
// open state that the next round starts from.
void BM_FoldAndUnfold5000Descendants(benchmark::State &state)
{
    int item = -1;
    auto editor = outline_editor(item);
    const RtDocument &doc = editor->document();
    for (auto _ : state) {
        editor->fold_list_item(item);
        state.PauseTiming();
        editor->unfold_list_item(item);
        state.ResumeTiming();
    }
    state.counters["paras"] = doc.para_count();
    state.counters["chars"] = double(editor->get_content().size());
}
BENCHMARK(BM_FoldAndUnfold5000Descendants)->Unit(benchmark::kMillisecond)->Iterations(5);

// The counterpart of the folding run: here the item is folded with the clock stopped and the
// unfolding is timed.
void BM_Unfold5000Descendants(benchmark::State &state)
{
    int item = -1;
    auto editor = outline_editor(item);
    for (auto _ : state) {
        state.PauseTiming();
        editor->fold_list_item(item);
        state.ResumeTiming();
        editor->unfold_list_item(item);
    }
}
BENCHMARK(BM_Unfold5000Descendants)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace outline_bench
