// Reading sheet text: tokenizing every line and counting characters and
// words, for a 1 MB sheet and a 10,000-line sheet, and how the cost grows
// with the text's length (it must grow linearly, also for lines built to
// make a careless reader search again and again).
#include "core/packed_text.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <benchmark/benchmark.h>

#include <QtCore/QStringList>

namespace {

// Times the sheet text reader on generated markdown: splitting and tokenizing lines, and counting
// characters and words. A fixed set of line templates, covering many kinds of markup, is mixed by
// a seeded generator into sheets of a wanted length or line count, so every run reads the same
// text. Sheets are built before the timed loops. Two further benchmarks repeat the tokenizing at
// growing lengths, one on ordinary sheets and one on single lines of repeated, mostly unfinished
// markup, to show how the cost scales.
const QString KEY = QStringLiteral("0123456789abcdef0123456789abcdef.png");

// Returns 15 lines, the empty one included. The table and the footnote are built with the
// library's own encoders, so the reader gets object markup with real payloads rather than
// placeholders.
QStringList line_templates()
{
    TkqTable table;
    table.set_size(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            table.set_cell(r, c, QStringLiteral("cell %1 %2").arg(r).arg(c));
    // The footnote's text holds an image object itself; it is encoded as base64 below, so its
    // inner "]" cannot end the outer object early.
    const QString tagged =
        QStringLiteral("7EA53FB3C51004753CE1DAB6A1DC0761:a footnote with ![img:") + KEY + QStringLiteral("]");
    return {
        QStringLiteral("# A heading for the next part"),
        QStringLiteral("## Sub heading with **bold** and _italic_ words"),
        QStringLiteral("Plain prose, the kind most sheets are made of: sentences of words, commas "
                       "and a full stop at the end."),
        QStringLiteral("- a list item with `inline code` and https://example.com/path_with_marks?q=1"),
        QStringLiteral("\t- nested item with ~~deleted~~ text and ::highlighted:: text"),
        QStringLiteral("12. numbered item with a ++hidden comment++ and mail to a_b@example.org."),
        QStringLiteral("> a quote that says \\*literally\\* what it means"),
        QStringLiteral("`` let code = \"**not bold**\"; // a code line"),
        QStringLiteral("%% a comment block line"),
        QString::fromUtf8("\xE8\xBF\x99\xE6\x98\xAF\xE4\xB8\x80\xE6\xAE\xB5\xE4\xB8\xAD\xE6\x96\x87"
                          "\xE6\x96\x87\xE5\xAD\x97\xEF\xBC\x8C**\xE5\x8A\xA0\xE7\xB2\x97**\xE5\x92\x8C"
                          "\xE6\xA0\x87\xE7\x82\xB9\xE7\xAC\xA6\xE5\x8F\xB7\xE3\x80\x82"),
        QStringLiteral("A picture: ![img:") + KEY + QStringLiteral("?photo.png?1200x800?medium] and text"),
        QStringLiteral("See ") + link_markup(QStringLiteral("the site"), QStringLiteral("https://n.io"), QString()) +
            QStringLiteral(" for more") + QStringLiteral("![fnt:") + base64_encode_utf8(tagged) + QStringLiteral("]"),
        QStringLiteral("![tbl:") + table.get_table_text() + QStringLiteral("]"),
        QString(),
        QStringLiteral("---"),
    };
}

// A sheet of about `length` characters (when lines is 0) or of `lines` lines.
QString make_sheet(qsizetype length, int lines)
{
    const QStringList templates = line_templates();
    QString text;
    // Only a hint: in length mode the text overshoots by up to one line, and in line mode, where
    // length is 0, the string simply grows.
    text.reserve(length + 256);
    unsigned state = 12345;
    // A positive line count wins over the length. In length mode the check comes before each line,
    // so the sheet ends with a whole line and may be a little longer than asked.
    for (int n = 0; lines > 0 ? n < lines : text.size() < length; ++n) {
        state = state * 1103515245u + 12345u;
        // Separates lines instead of ending them, so 10,000 lines have 9,999 line feeds and no
        // extra empty line follows.
        if (n > 0)
            text += QLatin1Char('\n');
        // Takes the high bits because the low bits of such a generator repeat after short cycles.
        // The first step gives 54236 after the shift, and 54236 % 15 = 11 picks the line with the
        // link and the footnote.
        text += templates[(state >> 16) % templates.size()];
    }
    return text;
}

// The split into lines is part of the measured time. One item list serves the whole sheet and is
// emptied before each line, so no line starts with the items of the last.
void tokenize_all(const QString &sheet)
{
    TkqMarkdownTextItems items;
    for (const QString &line : split_sheet_lines(sheet)) {
        items.clear();
        TkqMarkdownUtils::process_line_text(line, TkqMarkdownUtils::is_codeblock(line), items);
        benchmark::DoNotOptimize(items.size());
    }
}

void BM_Tokenize1MB(benchmark::State &state)
{
    const QString sheet = make_sheet(1 << 20, 0);
    for (auto _ : state)
        tokenize_all(sheet);
    // QString holds UTF-16, two bytes per unit: the 1 MB sheet has about 1,048,576 characters and
    // counts as some 2 MB per pass.
    state.SetBytesProcessed(state.iterations() * sheet.size() * 2);
    state.counters["chars"] = double(sheet.size());
}
BENCHMARK(BM_Tokenize1MB)->Unit(benchmark::kMillisecond);

void BM_Statistics1MB(benchmark::State &state)
{
    const QString sheet = make_sheet(1 << 20, 0);
    quint32 chars = 0, words = 0;
    for (auto _ : state)
        TkqMarkdownUtils::statistics(sheet, 0, 0, chars, words);
    state.SetBytesProcessed(state.iterations() * sheet.size() * 2);
    state.counters["words"] = double(words);
}
BENCHMARK(BM_Statistics1MB)->Unit(benchmark::kMillisecond);

void BM_Tokenize10000Lines(benchmark::State &state)
{
    const QString sheet = make_sheet(0, 10000);
    for (auto _ : state)
        tokenize_all(sheet);
    state.SetBytesProcessed(state.iterations() * sheet.size() * 2);
    // The length follows from which templates were drawn, so it is reported beside the time.
    state.counters["chars"] = double(sheet.size());
}
BENCHMARK(BM_Tokenize10000Lines)->Unit(benchmark::kMillisecond);

void BM_Statistics10000Lines(benchmark::State &state)
{
    const QString sheet = make_sheet(0, 10000);
    quint32 chars = 0, words = 0;
    for (auto _ : state)
        TkqMarkdownUtils::statistics(sheet, 0, 0, chars, words);
    state.SetBytesProcessed(state.iterations() * sheet.size() * 2);
}
BENCHMARK(BM_Statistics10000Lines)->Unit(benchmark::kMillisecond);

void BM_TokenizeGrowth(benchmark::State &state)
{
    const QString sheet = make_sheet(state.range(0), 0);
    for (auto _ : state)
        tokenize_all(sheet);
    // Uses the real length, not the requested one, since the sheet overshoots slightly.
    state.SetComplexityN(sheet.size());
}
// Runs four sizes, 65,536, 262,144, 1,048,576 and 4,194,304 characters, and lets the benchmark
// library fit the curve that suits the times best.
BENCHMARK(BM_TokenizeGrowth)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond)->Complexity();

// One long line of a repeated piece that makes a reader look ahead: object
// prefixes without "]", short image keys, "[" without a link, "@" without a
// domain, "://" runs, unclosed marks.
void BM_AwkwardLineGrowth(benchmark::State &state)
{
    static const char *const pieces[] = {"![img:", "![img:short?", "[x] (", "a@b@", "x://", "**_~~", "`\\", "![lnk:"};
    // The second argument is an index into pieces, so the list 0 to 7 in the registration has to
    // match the array.
    const QString piece = QString::fromLatin1(pieces[state.range(1)]);
    QString line;
    // Whole pieces only: "![img:" has 6 characters, so 16,384 takes 2,731 of them, or 16,386
    // characters.
    while (line.size() < state.range(0))
        line += piece;
    // For pieces with no "]" of their own, the first one now stands at the far end, so looking for
    // it from any piece crosses the rest of the line.
    line += QStringLiteral("] end");
    for (auto _ : state) {
        TkqMarkdownTextItems items;
        TkqMarkdownUtils::process_line_text(line, false, items);
        benchmark::DoNotOptimize(TkqMarkdownUtils::proc_link(line));
        benchmark::DoNotOptimize(items.size());
    }
    state.SetComplexityN(line.size());
}
// Each length is four times the last, so for one piece a linear reader takes about four times as
// long at each step, a quadratic one about sixteen.
BENCHMARK(BM_AwkwardLineGrowth)
    ->ArgsProduct({{1 << 14, 1 << 16, 1 << 18}, {0, 1, 2, 3, 4, 5, 6, 7}})
    ->Unit(benchmark::kMillisecond);

} // namespace
