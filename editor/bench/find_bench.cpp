// Find and replace, search results and the sheet clean-up on a sheet of
// about 1 MB (20,000 paragraphs, 50 tables): replacing a word with about
// 10,000 matches in text and 200 in cells (beside the same replacement
// through QTextDocument::find and QTextCursor::insertText on the sheet's
// text), find_next through every match, revealing 2,000 ranges, and the six
// clean-up passes.

#include "editor/rv_editor.h"
#include "editor/tests/event_host.h"

#include "library/table.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <benchmark/benchmark.h>

namespace find_bench {

// Builds one table line whose four cells hold "zeta" once each, so the 50 tables of the sheet add
// 200 matches inside cells.
QString find_bench_table()
{
    TkqTable t;
    t.set_size(2, 2);
    t.set_cell(0, 0, QStringLiteral("zeta head"));
    t.set_cell(0, 1, QStringLiteral("other zeta"));
    t.set_cell(1, 0, QStringLiteral("cell zeta"));
    t.set_cell(1, 1, QStringLiteral("zeta, 中文 end."));
    t.set_has_row_header(true);
    return TABLE_PREFIX + t.get_table_text() + QLatin1Char(']');
}

// One run of the loop gives one paragraph. Even numbers carry "zeta" and odd ones "beta", but 50
// of the even numbers (200, 600 and so on to 19800) become tables, which leaves 9,950 matches in
// text and, with the 200 in cells, 10,150 in all.
QString find_bench_sheet()
{
    QString out;
    const QString table = find_bench_table();
    for (int i = 0; i < 20000; ++i) {
        if (i % 400 == 200) {
            out += table + QLatin1Char('\n');
            continue;
        }
        const QString word = i % 2 == 0 ? QStringLiteral("zeta") : QStringLiteral("beta");
        // Since 7 is odd, the kind of a paragraph is independent of its word: headings, list
        // items, quotes and plain lines occur with "zeta" and with "beta" alike.
        switch (i % 7) {
        case 0:
            out += QStringLiteral("## Heading %1 %2\n").arg(i).arg(word);
            break;
        case 1:
            out += QStringLiteral("- item %1 with **bold** %2 and words to fill the line\n").arg(i).arg(word);
            break;
        case 2:
            out += QStringLiteral("> quote %1 \"%2\" with some text...\n").arg(i).arg(word);
            break;
        default:
            out +=
                QStringLiteral("Plain paragraph %1 about %2 , with 中文abc and text to fill it--\n").arg(i).arg(word);
            break;
        }
    }
    return out;
}

// The editor gets its size, theme and delegate before the sheet is loaded, so loading already
// works at 800 x 900 with the host stub in place.
std::unique_ptr<TkqRVEditor> find_bench_editor()
{
    auto editor = std::make_unique<TkqRVEditor>(nullptr);
    editor->resize(800, 900);
    editor->theme_changed();
    editor->set_delegate(std::make_shared<EditorHostStub>());
    editor->load_content(find_bench_sheet());
    return editor;
}

// A round uses up its matches, because afterwards every replaced "zeta" reads "omega". The sheet
// is therefore loaded again before each round, with the clock stopped. The "chars" counter is read
// after the last replacement, when each match has made the text one character longer.
void BM_ReplaceAll(benchmark::State &state)
{
    auto editor = find_bench_editor();
    int replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editor->load_content(find_bench_sheet());
        state.ResumeTiming();
        replaced = editor->replace_all(QStringLiteral("zeta"), QStringLiteral("omega"));
    }
    state.counters["replaced"] = replaced;
    state.counters["chars"] = double(editor->get_content().size());
}
// The fixed count keeps the library from choosing its own number of rounds, each of which would
// load the sheet again.
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same replacement through the platform's text document on the sheet's
// text, for comparison.
void BM_ReplaceAllThroughTextDocument(benchmark::State &state)
{
    int replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTextDocument doc;
        doc.setPlainText(find_bench_sheet());
        state.ResumeTiming();
        // Starting from zero in each round makes the counter the matches of one round and not the
        // sum of both.
        replaced = 0;
        QTextCursor cursor(&doc);
        cursor.beginEditBlock();
        for (;;) {
            // The search goes on from the cursor, which the insertion below leaves after the new
            // word, so one pass runs down the text. A null cursor means that no match is left.
            cursor = doc.find(QStringLiteral("zeta"), cursor);
            if (cursor.isNull())
                break;
            // The found match is the cursor's selection, so inserting replaces it.
            cursor.insertText(QStringLiteral("omega"));
            ++replaced;
        }
        cursor.endEditBlock();
    }
    state.counters["replaced"] = replaced;
}
BENCHMARK(BM_ReplaceAllThroughTextDocument)->Unit(benchmark::kMillisecond)->Iterations(2);

// Steps from match to match until find_next returns false. That last, failing call is timed by
// itself as wrap_ms, and its time is also part of the total behind average_ms.
void BM_FindNextThroughEveryMatch(benchmark::State &state)
{
    auto editor = find_bench_editor();
    double average_ms = 0, wrap_ms = 0;
    for (auto _ : state) {
        // Puts the caret at the start of the sheet, so that the search meets the matches from the
        // top.
        editor->set_sel_bounds(1, 1);
        int finds = 0;
        QElapsedTimer all;
        all.start();
        for (;;) {
            QElapsedTimer one;
            one.start();
            const bool found = editor->find_next(QStringLiteral("zeta"));
            if (!found) {
                wrap_ms = one.nsecsElapsed() / 1e6;
                break;
            }
            ++finds;
        }
        // The lower bound of 1 avoids a division by zero when nothing is found.
        average_ms = all.nsecsElapsed() / 1e6 / std::max(1, finds);
        state.counters["finds"] = finds;
    }
    state.counters["average_ms"] = average_ms;
    state.counters["wrap_ms"] = wrap_ms;
}
BENCHMARK(BM_FindNextThroughEveryMatch)->Unit(benchmark::kMillisecond)->Iterations(1);

// The ranges are gathered once, before the timed loop, from offsets in the text get_content gives.
// Ranges and texts grow together, so entry n of one belongs to entry n of the other.
void BM_Reveal2000Ranges(benchmark::State &state)
{
    auto editor = find_bench_editor();
    const QString content = editor->get_content();
    QList<TkqSearchRange> ranges;
    QStringList texts;
    // Going on at at + 4 steps over the whole word just found. The loop ends at 2,000 ranges or
    // when indexOf returns -1.
    for (qsizetype at = content.indexOf(QStringLiteral("zeta")); at >= 0 && ranges.size() < 2000;
         at = content.indexOf(QStringLiteral("zeta"), at + 4)) {
        ranges << TkqSearchRange{qint32(at), 4};
        texts << QStringLiteral("zeta");
    }
    int highlighted = 0;
    for (auto _ : state) {
        editor->reveal_search_ranges(ranges, texts, false);
        highlighted = int(editor->search_highlights().size());
    }
    state.counters["ranges"] = double(ranges.size());
    state.counters["items"] = highlighted;
}
BENCHMARK(BM_Reveal2000Ranges)->Unit(benchmark::kMillisecond)->Iterations(3);

// The clean-up changes the sheet in place, so the text is loaded afresh with the clock stopped,
// and "chars" gives the length after cleaning.
void BM_CleanupSixPasses(benchmark::State &state)
{
    auto editor = find_bench_editor();
    for (auto _ : state) {
        state.PauseTiming();
        editor->load_content(find_bench_sheet());
        state.ResumeTiming();
        editor->format_sheet(true, true, true, true, true, true);
    }
    state.counters["chars"] = double(editor->get_content().size());
}
BENCHMARK(BM_CleanupSixPasses)->Unit(benchmark::kMillisecond)->Iterations(1);

// One pass at a time (0: remove spaces ... 5: full-width punctuation).
void BM_CleanupOnePass(benchmark::State &state)
{
    auto editor = find_bench_editor();
    const int pass = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        editor->load_content(find_bench_sheet());
        state.ResumeTiming();
        // Exactly one of the six flags is true: pass 2, for example, gives false, false, true,
        // false, false, false.
        editor->format_sheet(pass == 0, pass == 1, pass == 2, pass == 3, pass == 4, pass == 5);
    }
}
// Registers six separate runs, one for each argument from 0 to 5, so every pass gets its own
// figure.
BENCHMARK(BM_CleanupOnePass)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace find_bench
