// Loading a large sheet into the editor and typing one character in the
// middle of it, beside the same text through QTextDocument's Markdown reader
// and a keystroke in a QTextEdit.
//
// The sheets are generated from every line kind, inline marks, CJK, emoji
// and objects, at about 1 MB and 10 MB of text.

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

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <cstdlib>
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
        QStringLiteral("sheet"), QStringLiteral("text"), QStringLiteral("**bold**"), QStringLiteral("*italic*"),
        QStringLiteral("`code`"), QStringLiteral("++comment++"), QStringLiteral("~~gone~~"),
        QStringLiteral("::mark::"), QStringLiteral("中文"), QStringLiteral("段落"), QStringLiteral("😋"),
        QStringLiteral("https://example.org/x"), QStringLiteral("me@example.org"), QStringLiteral("\\*"),
        image_markup(key, QStringLiteral("a.jpg"), 640, 480, QStringLiteral("small")),
        link_markup(QStringLiteral("link"), QStringLiteral("https://example.org"), QString()),
        footnote_markup(QStringLiteral("note")),
    };
    const QStringList prefixes = {QString(), QString(), QString(), QStringLiteral("# "), QStringLiteral("## "),
                                  QStringLiteral("> "), QStringLiteral("%% "), QStringLiteral("`` "),
                                  QStringLiteral("- "), QStringLiteral("\t- "), QStringLiteral("1. ")};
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

const QString &sheet(int mb)
{
    static QString one = make_sheet(1 << 20);
    static QString ten = make_sheet(10 << 20);
    return mb == 1 ? one : ten;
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
}
BENCHMARK(BM_EditorLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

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

void BM_EditorMemory(benchmark::State &state)
{
    const QString &text = sheet(int(state.range(0)));
    for (auto _ : state) {
        const double before = heap_mb();
        auto editor = make_editor();
        editor->load_content(text);
        state.counters["heap_mb"] = heap_mb() - before;
    }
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

