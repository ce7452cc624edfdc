// Building and formatting a large document, and laying out one paragraph
// again, with our engine and with QTextDocument doing the same work.
//
// The document: 20,000 paragraphs, about 1 MB of text, each paragraph a few
// items in different styles the way the sheet editor builds them (marks in
// a no-colour style, bold runs, plain text).

#include "platform/richview/document.h"
#include "platform/richview/style_table.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <cstdlib>
#include <random>

namespace {

// Both engines build this many paragraphs, and the two relayout benchmarks edit number 10,000, the
// middle one.
constexpr int paragraph_count = 20000;
constexpr int width = 800;

// One stretch of text in one style. The number indexes both the table from make_styles and the
// formats array of the QTextDocument build: 0 plain, 1 bold, 2 marks.
struct Run {
    QString text;
    int style;
};
using Paragraph = std::vector<Run>;

// Made once, on the first call, and then shared by both engines, so they are fed exactly the same
// text.
const std::vector<Paragraph> &sample()
{
    static const std::vector<Paragraph> paras = [] {
        // The fixed seed gives the same words and paragraphs on every run, which keeps the timings
        // of different runs comparable.
        std::mt19937 rng(7);
        QStringList words;
        for (int i = 0; i < 4000; ++i) {
            QString w;
            // The remainder is 0 to 8, so words have 2 to 10 letters.
            int len = 2 + int(rng() % 9);
            for (int k = 0; k < len; ++k)
                w += QChar('a' + int(rng() % 26));
            words << w;
        }
        std::vector<Paragraph> out;
        for (int p = 0; p < paragraph_count; ++p) {
            Paragraph para;
            QString plain;
            // Stops at the first word that brings the run to 34 characters or more. From 33
            // characters a ten-letter word and its space take it to 44, the longest it can get.
            while (plain.size() < 34)
                plain += words[rng() % words.size()] + ' ';
            para.push_back({plain, 0});
            para.push_back({"**", 2});
            para.push_back({words[rng() % words.size()] + " " + words[rng() % words.size()], 1});
            para.push_back({"**", 2});
            para.push_back({" " + words[rng() % words.size()], 0});
            out.push_back(para);
        }
        return out;
    }();
    return paras;
}

// The order of the add_text_style calls gives the numbers that Run::style uses. A document keeps
// only a pointer to the table, so the caller must hold on to the result for as long as the
// document uses it.
std::unique_ptr<RtStyleTable> make_styles()
{
    auto st = std::make_unique<RtStyleTable>();
    RtTextStyle base;
    base.font_name = "DejaVu Sans";
    base.size = 11;
    st->add_text_style(base);
    RtTextStyle bold = base;
    bold.bold = true;
    st->add_text_style(bold);
    RtTextStyle mark = base;
    mark.color = QColor();
    st->add_text_style(mark);
    RtParaStyle para;
    para.line_spacing = 4;
    para.space_after = 6;
    st->add_para_style(para);
    return st;
}

void build(RtDocument &doc)
{
    for (const Paragraph &para : sample()) {
        bool first = true;
        for (const Run &run : para) {
            // Only the first run passes a paragraph style, which makes add_text open a paragraph;
            // -1 appends to the open one. The five runs so become one paragraph of five items.
            doc.add_text(run.text, run.style, first ? 0 : -1);
            first = false;
        }
    }
}

// The counterpart of make_styles and the other build together: formats[i] stands for style i, and
// the block format carries the same 4 of line spacing and 6 below the paragraph.
void build(QTextDocument &doc)
{
    QTextCharFormat formats[3];
    QFont base("DejaVu Sans");
    base.setPointSizeF(11);
    formats[0].setFont(base);
    QFont bold = base;
    bold.setBold(true);
    formats[1].setFont(bold);
    formats[2].setFont(base);
    formats[2].setForeground(Qt::transparent);
    QTextBlockFormat block;
    block.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    block.setBottomMargin(6);
    QTextCursor cursor(&doc);
    // A new QTextDocument already holds one empty block. The first paragraph takes that block
    // over, or the document would begin with an empty paragraph more than the other engine's.
    bool first = true;
    for (const Paragraph &para : sample()) {
        if (!first)
            cursor.insertBlock(block);
        else
            cursor.setBlockFormat(block);
        first = false;
        for (const Run &run : para)
            cursor.insertText(run.text, formats[run.style]);
    }
}

// Heap bytes in use (small blocks and mapped ones alike).
double heap_mb()
{
    struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The document is a local of the loop body, so destroying it is timed along with building and
// formatting it.
void BM_RtBuildAndFormat(benchmark::State &state)
{
    auto styles = make_styles();
    // Makes the paragraphs before the clock starts; otherwise the first iteration would pay for
    // them inside build.
    sample();
    long chars = 0;
    for (auto _ : state) {
        RtDocument doc;
        doc.set_style_table(styles.get());
        build(doc);
        doc.format(width);
        benchmark::DoNotOptimize(doc.height());
        // Set back in each iteration, so that the counter tells the characters of one document and
        // not the sum over five.
        chars = 0;
        for (int i = 0; i < doc.item_count(); ++i)
            chars += doc.item_length(i);
    }
    state.counters["chars"] = double(chars);
}
BENCHMARK(BM_RtBuildAndFormat)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QTextDocumentBuildAndLayout(benchmark::State &state)
{
    sample();
    for (auto _ : state) {
        QTextDocument doc;
        // Without this the time would include keeping an undo history of the insertions.
        doc.setUndoRedoEnabled(false);
        build(doc);
        doc.setTextWidth(width);
        // Qt's layout works lazily, and asking for the size makes it finish. Without the question
        // part of the work would go untimed.
        benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
    }
}
BENCHMARK(BM_QTextDocumentBuildAndLayout)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RtRelayoutOneParagraph(benchmark::State &state)
{
    auto styles = make_styles();
    RtDocument doc;
    doc.set_style_table(styles.get());
    build(doc);
    doc.format(width);
    const int item = doc.para_first_item(paragraph_count / 2);
    const QString original = doc.item_text(item);
    // Odd counts add the x and even ones take it away, so the text is never more than one
    // character longer, however many iterations the library chooses to run.
    int n = 0;
    for (auto _ : state) {
        // A keystroke: one character more or less in a middle paragraph.
        doc.set_item_text(item, (++n % 2) ? original + "x" : original);
        doc.format_changed();
        benchmark::DoNotOptimize(doc.height());
    }
}
BENCHMARK(BM_RtRelayoutOneParagraph)->Unit(benchmark::kMicrosecond);

void BM_QTextDocumentRelayoutOneParagraph(benchmark::State &state)
{
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    build(doc);
    doc.setTextWidth(width);
    // Finishes the layout of the whole document before the loop, which then times only the effect
    // of each edit.
    doc.documentLayout()->documentSize();
    // The cursor starts at the beginning of the block and moves along with what it inserts, so
    // deletePreviousChar removes the very x of the iteration before.
    QTextCursor cursor(doc.findBlockByNumber(paragraph_count / 2));
    int n = 0;
    for (auto _ : state) {
        if (++n % 2) {
            cursor.insertText("x");
        } else {
            cursor.deletePreviousChar();
        }
        benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
    }
}
BENCHMARK(BM_QTextDocumentRelayoutOneParagraph)->Unit(benchmark::kMicrosecond);

// Heap memory held by a built and formatted document (shaped layouts for
// painting come on top, a few hundred paragraphs at most).
void BM_RtMemory(benchmark::State &state)
{
    auto styles = make_styles();
    sample();
    for (auto _ : state) {
        // Read after the styles and the sample exist, so they are not counted. The second reading
        // comes while the document is still alive.
        double before = heap_mb();
        auto doc = std::make_unique<RtDocument>();
        doc->set_style_table(styles.get());
        build(*doc);
        doc->format(width);
        state.counters["heap_mb"] = heap_mb() - before;
    }
}
BENCHMARK(BM_RtMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QTextDocumentMemory(benchmark::State &state)
{
    sample();
    for (auto _ : state) {
        double before = heap_mb();
        auto doc = std::make_unique<QTextDocument>();
        doc->setUndoRedoEnabled(false);
        build(*doc);
        doc->setTextWidth(width);
        // The lazy layout has to be complete before the second reading, or the figure would miss
        // part of it.
        doc->documentLayout()->documentSize();
        state.counters["heap_mb"] = heap_mb() - before;
    }
}
BENCHMARK(BM_QTextDocumentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when it is made. The 0
    // keeps a value already set in the environment, so the benchmarks can still be run on another
    // platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Takes the arguments meant for Qt out of argc and argv, so the benchmark library sees only
    // the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
