// The clipboard at size: 1 MB of Markdown pasted into an empty sheet, a
// 1 MB HTML page imported, a whole 1 MB sheet copied; beside them
// QTextDocument's setMarkdown and setHtml on the same inputs.

#include "editor/html_import.h"
#include "editor/paste_text.h"
#include "editor/rv_editor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QTextDocument>

#include <benchmark/benchmark.h>

#include <random>

namespace clipboard_bench {

// Strings pieces together until target is reached, so the page runs over by less than one piece.
// The size counts UTF-16 units, not bytes. The fixed seed, with plain remainders instead of a
// library distribution, gives the same page on every run.
QString markdown_page(qsizetype target)
{
    std::mt19937 rng(5);
    const QStringList words = {"paste", "text", "**bold**", "*it*", "`code`", "中文", "[l](https://x.org)", "word"};
    QString out;
    int note = 0;
    while (out.size() < target) {
        switch (rng() % 12) {
        case 0:
            out += "## Heading " + QString::number(out.size()) + "\n";
            break;
        case 1:
            out += "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\n";
            break;
        case 2:
            // A fresh number for each note keeps every reference paired with its own definition; a
            // repeated label would make later definitions compete with the first.
            ++note;
            out +=
                "Text with a note[^" + QString::number(note) + "].\n\n[^" + QString::number(note) + "]: The note.\n\n";
            break;
        case 3:
            out += "- item\n  - inner\n- item\n";
            break;
        case 4:
            out += "1. one\n2. two\n";
            break;
        // Takes 7 of the 12 draws, so more than half of the pieces are paragraphs, each of 6 to 25
        // words. The blank line after it keeps two such paragraphs from joining into one.
        default: {
            const int n = 6 + int(rng() % 20);
            for (int i = 0; i < n; ++i)
                out += words[int(rng() % words.size())] + " ";
            out += "\n\n";
        }
        }
    }
    return out;
}

// Repeats one fixed group of a heading, a linked paragraph, a nested list, a table, a quote and a
// code block. Only n changes, in the title and the link address. The closing tags come after the
// size test, so they are extra to target.
QString html_page(qsizetype target)
{
    QString out = "<html><head><style>p{}</style></head><body>";
    int n = 0;
    while (out.size() < target) {
        ++n;
        out += "<h2>Title " + QString::number(n) +
               "</h2><p>Some <b>bold</b> and <i>italic</i> text with a "
               "<a href=\"https://x.org/" +
               QString::number(n) +
               "\">link</a> in it.</p>"
               "<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul>"
               "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>"
               "<blockquote><p>quoted</p></blockquote><pre><code>x = 1\n</code></pre>";
    }
    return out + "</body></html>";
}

const QString &markdown_1mb()
{
    // Built on the first call and kept until the program ends, so the benchmarks that use it share
    // one identical input and later calls cost next to nothing.
    static const QString text = markdown_page(1 << 20);
    return text;
}

const QString &html_1mb()
{
    static const QString text = html_page(1 << 20);
    return text;
}

std::unique_ptr<TkqRVEditor> bench_editor()
{
    auto editor = std::make_unique<TkqRVEditor>(nullptr);
    editor->resize(800, 900);
    editor->theme_changed();
    return editor;
}

// Times pasting mime into an empty sheet, each round from a fresh one.
void clipboard_bench_paste_into_empty(benchmark::State &state, const QMimeData &mime)
{
    auto editor = bench_editor();
    for (auto _ : state) {
        // Clearing the text of the round before, placing the caret and delivering the events still
        // queued all happen with the clock stopped; otherwise each paste would also be charged for
        // its predecessor's cleanup.
        state.PauseTiming();
        editor->load_content(QString());
        editor->set_sel_bounds(1, 1);
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
        editor->paste_mime(&mime, false);
    }
    // Read after the loop, so untimed: the size of the sheet after the last round, which shows
    // whether the paste arrived.
    state.counters["chars"] = double(editor->get_content().size());
}

void BM_ClipboardPasteMarkdown(benchmark::State &state)
{
    QMimeData mime;
    // Only plain text is offered, and the page is generated here, before the timed loop starts.
    mime.setText(markdown_1mb());
    clipboard_bench_paste_into_empty(state, mime);
}
// A fixed count replaces the library's own search for a long enough run, so the reported time is
// the mean of just two rounds.
BENCHMARK(BM_ClipboardPasteMarkdown)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ClipboardImportHtml(benchmark::State &state)
{
    QMimeData mime;
    // With HTML alone in the mime data there is no plain text form for the paste to take instead.
    mime.setHtml(html_1mb());
    clipboard_bench_paste_into_empty(state, mime);
}
BENCHMARK(BM_ClipboardImportHtml)->Unit(benchmark::kMillisecond)->Iterations(2);

// Runs the conversion with default options and no editor. Set against BM_ClipboardImportHtml, it
// shows how much of an import is spent outside the conversion.
void BM_ClipboardHtmlWalkOnly(benchmark::State &state)
{
    TkqHtmlImportOptions options;
    for (auto _ : state)
        benchmark::DoNotOptimize(html_import_to_sheet_text(html_1mb(), options));
}
BENCHMARK(BM_ClipboardHtmlWalkOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ClipboardFitMarkdownOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(paste_to_sheet_text(markdown_1mb(), true, TkqPasteTarget()));
}
BENCHMARK(BM_ClipboardFitMarkdownOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ClipboardCopyWholeSheet(benchmark::State &state)
{
    auto editor = bench_editor();
    QMimeData mime;
    mime.setText(markdown_1mb());
    // The sheet is filled once, through the paste path and untimed, so what gets copied is the
    // pasted form of the page.
    editor->load_content(QString());
    editor->set_sel_bounds(1, 1);
    editor->paste_mime(&mime, false);
    for (auto _ : state) {
        // Selecting from position 1 to the last one is repeated in each round and counts in the
        // time along with the copy.
        editor->set_sel_bounds(1, editor->get_last_pos());
        editor->copy_sel();
    }
}
BENCHMARK(BM_ClipboardCopyWholeSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlatformSetMarkdown(benchmark::State &state)
{
    for (auto _ : state) {
        // A new document each round, so its construction and destruction are timed too. Reading
        // blockCount asks for no layout: the figure covers parsing and building the document, not
        // laying out its lines.
        QTextDocument doc;
        doc.setMarkdown(markdown_1mb());
        benchmark::DoNotOptimize(doc.blockCount());
    }
}
BENCHMARK(BM_PlatformSetMarkdown)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlatformSetHtml(benchmark::State &state)
{
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(html_1mb());
        benchmark::DoNotOptimize(doc.blockCount());
    }
}
BENCHMARK(BM_PlatformSetHtml)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace clipboard_bench
