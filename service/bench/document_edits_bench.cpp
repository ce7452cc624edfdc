// The text-building part of a one-line edit_document and
// edit_document_blocks on a 1 MB and a 2 MB sheet: both Markdown exports,
// the mapping of the edit onto the sheet text and the batch round trip (the
// write as a whole, with its database work and editor push, must stay under
// 500 ms on a 1 MB sheet).

#include "service/document_blocks.h"
#include "service/document_edits.h"
#include "service/service_markdown.h"

#include <benchmark/benchmark.h>

namespace document_edits_bench {

// Lines of about 50 units: paragraphs with marks, list items, headings and
// now and then a labelled code block; one line is unique ("marker line").
QString edit_bench_sheet(qsizetype units)
{
    QString text;
    text.reserve(units + 100);
    int i = 0;
    while (text.size() < units) {
        if (i % 300 == 0)
            text += QStringLiteral("# Chapter %1\n").arg(i);
        else if (i % 89 == 0)
            text += QStringLiteral("%% ::js::\n`` let value_%1 = 0;\n").arg(i);
        else if (i % 5 == 0)
            text += QStringLiteral("- entry %1 with **strong** and *soft* words\n").arg(i);
        else
            text += QStringLiteral("Row %1 holds ordinary words for the benchmark.\n").arg(i, 6);
        ++i;
    }
    text.truncate(units - 40);
    text += QStringLiteral("\nThe marker line ends the sheet here.");
    return text;
}

const QString &edit_bench_text(int64_t megabytes)
{
    static const QString one = edit_bench_sheet(1048576);
    static const QString two = edit_bench_sheet(2097152);
    return megabytes == 1 ? one : two;
}

void BM_TextEdit(benchmark::State &state)
{
    const QString &text = edit_bench_text(state.range(0));
    const TkqJson args = {{"edits", TkqJson::array({{{"old_text", "marker line"}, {"new_text", "last line"}}})},
                          {"expected_revision", "r"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(text_edits(args, text));
}
BENCHMARK(BM_TextEdit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BlockEdit(benchmark::State &state)
{
    const QString &text = edit_bench_text(state.range(0));
    const int64_t last = text_blocks(text).last().start;
    const TkqJson args = {{"edits",
                           TkqJson::array({{{"block_id", block_id(last, "r").toStdString()},
                                            {"action", "replace"},
                                            {"markdown", "The closing line of the sheet."}}})},
                          {"expected_revision", "r"}};
    const QHash<QString, QString> refs;
    for (auto _ : state) {
        TkqServiceMarkdownImport importer(refs);
        benchmark::DoNotOptimize(block_edits(args, text, importer));
    }
}
BENCHMARK(BM_BlockEdit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace document_edits_bench
