// Loading a large sheet into the editor and typing one character in the
// middle of it, beside the same text through QTextDocument's Markdown reader
// and a keystroke in a QTextEdit.
//
// The dense sheets are generated from every line kind, inline marks, CJK,
// emoji and objects, at about 1 MB and 10 MB of text (marks on nearly every
// line); the plain one is 1 MB of prose paragraphs without a mark.

#include "editor/rv_editor.h"
#include "editor/tests/event_host.h"

#include "core/fonts.h"
#include "core/packed_text.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>

namespace {

constexpr int width = 800;

double heap_mb()
{
    struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

QString make_sheet(qsizetype target)
{
    std::mt19937 rng(11);
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef.jpg");
    TkqTable table;
    table.set_size(2, 2);
    table.set_cell(0, 0, QStringLiteral("**h**"));
    table.set_cell(1, 1, QStringLiteral("cell"));
    const QString table_line = TABLE_PREFIX + table.get_table_text() + QLatin1Char(']');
    const QStringList words = {
        QStringLiteral("sheet"),
        QStringLiteral("text"),
        QStringLiteral("**bold**"),
        QStringLiteral("*italic*"),
        QStringLiteral("`code`"),
        QStringLiteral("++comment++"),
        QStringLiteral("~~gone~~"),
        QStringLiteral("::mark::"),
        QStringLiteral("中文"),
        QStringLiteral("段落"),
        QStringLiteral("😋"),
        QStringLiteral("https://example.org/x"),
        QStringLiteral("me@example.org"),
        QStringLiteral("\\*"),
        image_markup(key, QStringLiteral("a.jpg"), 640, 480, QStringLiteral("small")),
        link_markup(QStringLiteral("link"), QStringLiteral("https://example.org"), QString()),
        footnote_markup(QStringLiteral("note")),
    };
    const QStringList prefixes = {QString(),
                                  QString(),
                                  QString(),
                                  QStringLiteral("# "),
                                  QStringLiteral("## "),
                                  QStringLiteral("> "),
                                  QStringLiteral("%% "),
                                  QStringLiteral("`` "),
                                  QStringLiteral("- "),
                                  QStringLiteral("\t- "),
                                  QStringLiteral("1. ")};
    QString out;
    out.reserve(target + 1000);
    while (out.size() < target) {
        const int kind = int(rng() % 40);
        if (kind == 0)
            out += QStringLiteral("---");
        else if (kind == 1)
            out += table_line;
        else if (kind > 2) {
            out += prefixes[int(rng() % prefixes.size())];
            const int n = 4 + int(rng() % 20);
            for (int i = 0; i < n; ++i) {
                if (i)
                    out += QLatin1Char(' ');
                // Objects are rarer than words.
                const int w = int(rng() % (words.size() * 4));
                out += words[w < words.size() - 3 ? w : int(rng() % (words.size() - 3))];
                if (w % 97 == 0)
                    out += words[words.size() - 3 + int(rng() % 3)];
            }
        }
        out += QLatin1Char('\n');
    }
    return out;
}

QString make_prose(qsizetype target)
{
    std::mt19937 rng(13);
    const QStringList words = {QStringLiteral("the"),
                               QStringLiteral("harbour"),
                               QStringLiteral("keeper"),
                               QStringLiteral("walked"),
                               QStringLiteral("along"),
                               QStringLiteral("wet"),
                               QStringLiteral("stones"),
                               QStringLiteral("while"),
                               QStringLiteral("evening"),
                               QStringLiteral("light"),
                               QStringLiteral("settled"),
                               QStringLiteral("over"),
                               QStringLiteral("quiet"),
                               QStringLiteral("boats"),
                               QStringLiteral("and"),
                               QStringLiteral("gulls")};
    QString out;
    out.reserve(target + 1000);
    while (out.size() < target) {
        const int n = 30 + int(rng() % 60);
        for (int i = 0; i < n; ++i) {
            if (i)
                out += QLatin1Char(' ');
            out += words[int(rng() % words.size())];
        }
        out += QStringLiteral(".\n");
    }
    return out;
}

// Arguments of the sheet benchmarks: 1 and 10 are the dense sheets of that
// many MB, 0 the plain 1 MB one.
const QString &sheet(int mb)
{
    static QString one = make_sheet(1 << 20);
    static QString ten = make_sheet(10 << 20);
    static QString prose = make_prose(1 << 20);
    return mb == 1 ? one : mb == 0 ? prose : ten;
}

const char *sheet_label(int arg)
{
    return arg == 0 ? "plain 1 MB" : arg == 1 ? "dense 1 MB" : "dense 10 MB";
}

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

std::unique_ptr<TkqRVEditor> make_editor()
{
    auto editor = std::make_unique<TkqRVEditor>(nullptr);
    editor->resize(width, 900);
    editor->theme_changed();
    return editor;
}

void BM_EditorLoad(benchmark::State &state)
{
    const QString &text = sheet(int(state.range(0)));
    auto editor = make_editor();
    for (auto _ : state) {
        editor->load_content(text);
        benchmark::DoNotOptimize(editor->document_height());
        // The program's event loop delivers the new controls' posted events
        // before the next sheet comes; left queued, every control deleted by
        // that load would search the whole queue.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.counters["items"] = editor->document().item_count();
    state.counters["chars"] = double(text.size());
    state.SetLabel(sheet_label(int(state.range(0))));
}
BENCHMARK(BM_EditorLoad)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EditorKeystroke(benchmark::State &state)
{
    const QString &text = sheet(int(state.range(0)));
    auto editor = make_editor();
    editor->load_content(text);
    const int middle = editor->get_last_pos() / 2;
    const RtPosition at = editor->pos_to_item(middle);
    editor->set_selection_bounds(at, at, false, false);
    qsizetype length = 0;
    for (auto _ : state) {
        editor->InsertTextTyping(QStringLiteral("x"));
        editor->restyle_caret_para(false);
        length = editor->get_content().size();
        benchmark::DoNotOptimize(length);
    }
    state.counters["chars"] = double(length);
}
BENCHMARK(BM_EditorKeystroke)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// The heap the editor holds for a sheet, and QTextDocument's for the same
// text read as Markdown and laid out, in the same run.
void BM_EditorMemory(benchmark::State &state)
{
    const QString &text = sheet(int(state.range(0)));
    for (auto _ : state) {
        double before = heap_mb();
        auto editor = make_editor();
        editor->load_content(text);
        const double ours = heap_mb() - before;
        // A sheet opened in a window of its own while the main one is open.
        before = heap_mb();
        auto another = make_editor();
        another->load_content(text);
        const double second = heap_mb() - before;
        another.reset();
        editor.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        before = heap_mb();
        auto doc = std::make_unique<QTextDocument>();
        doc->setUndoRedoEnabled(false);
        doc->setMarkdown(text);
        doc->setTextWidth(width);
        benchmark::DoNotOptimize(doc->documentLayout()->documentSize());
        const double theirs = heap_mb() - before;
        state.counters["heap_mb"] = ours;
        state.counters["second_editor_heap_mb"] = second;
        state.counters["qtextdocument_heap_mb"] = theirs;
        state.counters["ratio"] = ours / theirs;
    }
    state.SetLabel(sheet_label(int(state.range(0))));
}
BENCHMARK(BM_EditorMemory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QTextDocumentMarkdownLoad(benchmark::State &state)
{
    const QString &text = sheet(int(state.range(0)));
    for (auto _ : state) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        doc.setMarkdown(text);
        doc.setTextWidth(width);
        benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
    }
}
BENCHMARK(BM_QTextDocumentMarkdownLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QTextEditKeystroke(benchmark::State &state)
{
    const QString &text = sheet(int(state.range(0)));
    QTextEdit edit;
    edit.resize(width, 900);
    edit.document()->setMarkdown(text);
    edit.document()->setTextWidth(width);
    edit.document()->documentLayout()->documentSize();
    QTextCursor cursor(edit.document());
    cursor.setPosition(edit.document()->characterCount() / 2);
    edit.setTextCursor(cursor);
    for (auto _ : state) {
        edit.textCursor().insertText(QStringLiteral("x"));
        benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
    }
}
BENCHMARK(BM_QTextEditKeystroke)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// A keystroke through the whole change path: the edit gate, DoChange, the
// re-parse, update_and_check handing the whole text to a host, and the
// caret and selection reports.
class BenchTextHost : public EditorHostStub
{
public:
    qsizetype taken = 0;
    void do_changed(const QString &content, int) override { taken += content.size(); }
};

void BM_EditorKeystrokeChangePath(benchmark::State &state)
{
    const QString &text = sheet(int(state.range(0)));
    auto editor = make_editor();
    auto host = std::make_shared<BenchTextHost>();
    editor->set_delegate(host);
    editor->load_content(text);
    const int middle = editor->get_last_pos() / 2;
    editor->set_sel_bounds(middle, middle);
    for (auto _ : state) {
        editor->InsertTextTyping(QStringLiteral("x"));
        QCoreApplication::processEvents(); // the queued mind-map step
    }
    state.counters["chars"] = double(text.size());
    benchmark::DoNotOptimize(host->taken);
}
BENCHMARK(BM_EditorKeystrokeChangePath)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// An editor shown in a window of the editor view's usual size.
struct ShownEditor {
    QWidget window;
    TkqRVEditor editor{&window, &window};
    std::shared_ptr<BenchTextHost> host = std::make_shared<BenchTextHost>();

    ShownEditor()
    {
        window.resize(width, 900);
        editor.setGeometry(0, 0, width, 900);
        window.show();
        editor.theme_changed();
        editor.set_delegate(host);
    }
};

// Keystrokes one by one through a real key event and the whole change path
// (the queued steps after it and the repaint included), each timed on its
// own: 600 keys into the middle of a shown sheet. A periodic hitch shows in
// max_ms and slow_keys (keys over one frame, 16 ms) even when it is rarer
// than one key in a hundred.
void BM_EditorKeystrokePercentiles(benchmark::State &state)
{
    constexpr int keys = 600;
    ShownEditor shown;
    TkqRVEditor &editor = shown.editor;
    const std::shared_ptr<BenchTextHost> &host = shown.host;
    editor.load_content(sheet(int(state.range(0))));
    QCoreApplication::processEvents();
    const int middle = editor.get_last_pos() / 2;
    editor.set_sel_bounds(middle, middle);
    QCoreApplication::processEvents();
    std::vector<double> ms, cpu;
    ms.reserve(keys);
    cpu.reserve(keys);
    for (auto _ : state) {
        for (int k = 0; k < keys; ++k) {
            const QChar c = k % 6 == 5 ? QLatin1Char(' ') : QLatin1Char('a' + k % 26);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + k % 26, Qt::NoModifier, QString(c));
            const double c0 = thread_cpu_ms();
            const auto t0 = std::chrono::steady_clock::now();
            QCoreApplication::sendEvent(&editor, &press);
            QCoreApplication::processEvents();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            cpu.push_back(thread_cpu_ms() - c0);
        }
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p50_ms"] = sorted[sorted.size() / 2];
    state.counters["p99_ms"] = sorted[sorted.size() * 99 / 100];
    state.counters["max_ms"] = sorted.back();
    // The processor time of the same keys: steadier than the clock on a
    // busy machine.
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_p50_ms"] = cpu[cpu.size() / 2];
    state.counters["cpu_max_ms"] = cpu.back();
    state.counters["slow_keys"] = double(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16; }));
    state.counters["slowest_key"] = double(std::max_element(ms.begin(), ms.end()) - ms.begin());
    state.counters["keys"] = double(ms.size());
    state.SetLabel(sheet_label(int(state.range(0))));
    benchmark::DoNotOptimize(host->taken);
}
BENCHMARK(BM_EditorKeystrokePercentiles)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first and the second keystroke after a sheet is opened (loaded, shown
// and its queued steps done), each a real key event with the change path.
// Three loads; the median and the slowest of each.
void BM_EditorFirstKeystrokes(benchmark::State &state)
{
    ShownEditor shown;
    TkqRVEditor &editor = shown.editor;
    const std::shared_ptr<BenchTextHost> &host = shown.host;
    const QString &text = sheet(int(state.range(0)));
    std::vector<double> first, second;
    for (auto _ : state) {
        state.PauseTiming();
        editor.load_content(text);
        QCoreApplication::processEvents();
        const int middle = editor.get_last_pos() / 2;
        editor.set_sel_bounds(middle, middle);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (std::vector<double> *into : {&first, &second}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            const auto t0 = std::chrono::steady_clock::now();
            QCoreApplication::sendEvent(&editor, &press);
            QCoreApplication::processEvents();
            into->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    const Spread a = spread(first), b = spread(second);
    state.counters["first_ms"] = a.median;
    state.counters["first_max_ms"] = a.max;
    state.counters["second_ms"] = b.median;
    state.counters["second_max_ms"] = b.max;
    state.SetLabel(sheet_label(int(state.range(0))));
    benchmark::DoNotOptimize(host->taken);
}
BENCHMARK(BM_EditorFirstKeystrokes)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// The share of do_changed: the whole text read back for the host.
void BM_EditorGetContent(benchmark::State &state)
{
    auto editor = make_editor();
    editor->load_content(sheet(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(editor->get_content().size());
}
BENCHMARK(BM_EditorGetContent)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// The typing rules through a real key event: Enter inside a list item (the
// item splits, the change path runs with renumbering) and Backspace right
// behind a quote marker (the marker goes; it is put back untimed).
// The absolute position at an offset into the sheet text (objects take one
// position for their whole markup).
int pos_at_offset(const TkqRVEditor &editor, int offset)
{
    int lo = 1, hi = editor.get_last_pos();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (editor.range_text(1, mid, true).size() < offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int list_item_caret(TkqRVEditor &editor)
{
    const QString content = editor.get_content();
    const qsizetype at = content.indexOf(QStringLiteral("\n- sheet"), content.size() / 2);
    return at < 0 ? -1 : pos_at_offset(editor, int(at) + 4);
}

void send_key(TkqRVEditor &editor, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &press);
}

void BM_EditorEnterInListItem(benchmark::State &state)
{
    auto editor = make_editor();
    auto host = std::make_shared<BenchTextHost>();
    editor->set_delegate(host);
    editor->load_content(sheet(int(state.range(0))));
    const int caret = list_item_caret(*editor);
    if (caret < 0) {
        state.SkipWithError("no list item");
        return;
    }
    editor->set_sel_bounds(caret, caret);
    for (auto _ : state) {
        // The caret stays inside an item's text: every Enter splits one.
        send_key(*editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    benchmark::DoNotOptimize(host->taken);
}
BENCHMARK(BM_EditorEnterInListItem)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_EditorBackspaceBehindMarker(benchmark::State &state)
{
    auto editor = make_editor();
    auto host = std::make_shared<BenchTextHost>();
    editor->set_delegate(host);
    editor->load_content(sheet(int(state.range(0))));
    const QString content = editor->get_content();
    const qsizetype at = content.indexOf(QStringLiteral("\n> "), content.size() / 2);
    if (at < 0) {
        state.SkipWithError("no quote line");
        return;
    }
    const int behind = pos_at_offset(*editor, int(at) + 4);
    for (auto _ : state) {
        state.PauseTiming();
        editor->set_sel_bounds(behind, behind);
        state.ResumeTiming();
        send_key(*editor, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        state.PauseTiming();
        editor->set_sel_bounds(behind - 2, behind - 2);
        editor->insert_named(QStringLiteral("> "), QStringLiteral("bench"), 0, behind);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(host->taken);
}
BENCHMARK(BM_EditorBackspaceBehindMarker)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
