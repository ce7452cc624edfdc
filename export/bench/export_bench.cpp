// Exports a sheet of about 1 MB of mixed content to each format.

#include "export/export_html.h"
#include "export/export_markdown.h"
#include "export/export_txt.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// About 1 MB of mixed lines; with tables, one table every tenth block
// (about one line in a hundred).
QString big_sheet(bool with_tables)
{
    TkqTable t;
    t.set_size(3, 3);
    // Numbers the cells row by row from 0 to 8: r = 1, c = 2 gives "cell **5**".
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.set_cell(r, c, QStringLiteral("cell **%1**").arg(r * 3 + c));
    t.set_has_row_header(true);
    // The empty last entry makes the join end in a newline, so the one added per block below
    // leaves a blank line between blocks.
    const QString chunk =
        QStringList{
            QStringLiteral("## Section heading"),
            QStringLiteral("Plain text with **bold**, *italic*, `code`, ~~struck~~ and ==marked== runs, "
                           "a link https://example.com/a?b=c and mail someone@example.com."),
            QStringLiteral("- first item with **bold**"),
            QStringLiteral("\t- nested item"),
            QStringLiteral("1. ordered item"),
            QStringLiteral("> a quoted line"),
            QStringLiteral("`` code line <b> & stuff"),
            QStringLiteral("Text with ") +
                link_markup(QStringLiteral("a link"), QStringLiteral("https://example.com"), QString()) +
                footnote_markup(QStringLiteral("a footnote with *italic*")),
            QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD emoji \xF0\x9F\x98\x80 and more words"),
            QString(),
        }
            .join(QLatin1Char('\n'));
    const QString table_line = TABLE_PREFIX + t.get_table_text() + QLatin1Char(']');
    QString sheet;
    // size() counts UTF-16 units, not bytes. The check runs before each block, so the sheet ends
    // at or just past 1,048,576 units, over by less than one block and its table line.
    for (int n = 0; sheet.size() < 1024 * 1024; ++n) {
        sheet += chunk + QLatin1Char('\n');
        if (with_tables && n % 10 == 9)
            sheet += table_line + QLatin1Char('\n');
    }
    return sheet;
}

// Writer must be default-constructible and offer export_content(sheet, path).
template <class Writer>
void export_file(benchmark::State &state, const char *name)
{
    // Built ahead of the timed loop, so the cost of making the sheet stays out of the result.
    const QString sheet = big_sheet(state.range(0) != 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    // Each pass makes a new Writer, whose construction is timed too, and exports to the same path.
    for (auto _ : state) {
        Writer w;
        w.export_content(sheet, path);
    }
    // Two bytes per UTF-16 unit: a sheet of 1,048,576 units counts as 2,097,152 bytes per pass.
    // This measures the input, not the file written.
    state.SetBytesProcessed(int64_t(state.iterations()) * sheet.size() * 2);
}

void BM_ExportHtml(benchmark::State &state)
{
    export_file<TkqExportHTML>(state, "sheet.html");
}
void BM_ExportMarkdown(benchmark::State &state)
{
    export_file<TkqExportMarkdown>(state, "sheet.md");
}
void BM_ExportText(benchmark::State &state)
{
    export_file<TkqExportTXT>(state, "sheet.txt");
}

// Argument 0: text only; 1: with tables.
BENCHMARK(BM_ExportHtml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Each Arg registers a run of its own, and export_file reads the value through state.range(0).
BENCHMARK(BM_ExportMarkdown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
