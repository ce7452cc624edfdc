// Loading sheets full of embedded objects: about 1 MB holding 1,000 sized
// pictures with links, footnotes and 20 tables, with a host that answers
// picture sizes (the pictures themselves come later from the worker), and
// one table of 200 x 20 cells (every cell a document of its own). Run
// beside BM_EditorLoad for the plain figure.

#include "editor/attachment_item.h"
#include "editor/rv_editor.h"
#include "editor/tests/event_host.h"

#include "library/sheet_text.h"
#include "library/table.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace objects_bench {

double objects_heap_mb()
{
    struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

// Sizes at once; the pictures are never handed out, so the worker's
// answers cost nothing on the main thread.
class PreviewHost : public EditorHostStub
{
public:
    bool get_preview_size(const QString &, const QString &, int &w, int &h) override
    {
        w = 320;
        h = 200;
        return true;
    }
};

QString objects_sheet()
{
    TkqTable table;
    table.set_size(4, 3);
    table.set_has_row_header(true);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            table.set_cell(r, c, QStringLiteral("cell **%1**").arg(r * 3 + c));
    const QString table_line = TABLE_PREFIX + table.get_table_text() + QLatin1Char(']');
    const QString filler =
        QStringLiteral("Some words of plain text with **bold** and *italic* marks, and more words to "
                       "fill the line out to a normal paragraph length of a sheet. ");
    QString out;
    int pictures = 0, tables = 0;
    for (int i = 0; out.size() < (1 << 20); ++i) {
        out += filler;
        if (pictures < 1000) {
            out += image_markup(QStringLiteral("%1.jpg").arg(i, 32, 16, QLatin1Char('0')),
                                QStringLiteral("p.jpg"),
                                640,
                                480,
                                i % 2 ? QStringLiteral("small") : QStringLiteral("medium"));
            ++pictures;
        }
        out += link_markup(QStringLiteral("link %1").arg(i), QStringLiteral("https://example.org"), QString());
        out += footnote_markup(QStringLiteral("note %1").arg(i));
        out += QLatin1Char('\n');
        if (i % 50 == 25 && tables < 20) {
            out += table_line + QLatin1Char('\n');
            ++tables;
        }
    }
    return out;
}

std::unique_ptr<TkqRVEditor> objects_editor()
{
    auto editor = std::make_unique<TkqRVEditor>(nullptr);
    editor->resize(800, 900);
    editor->theme_changed();
    editor->set_delegate(std::make_shared<PreviewHost>());
    return editor;
}

// Times loads of text, each into a fresh editor so that the heap figure is
// the sheet's; the controls the last load made are counted.
void load_into_fresh_editors(benchmark::State &state, const QString &text)
{
    double heap = 0;
    int controls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = objects_editor();
        const double before = objects_heap_mb();
        state.ResumeTiming();
        editor->load_content(text);
        benchmark::DoNotOptimize(editor->document_height());
        state.PauseTiming();
        heap = objects_heap_mb() - before;
        controls = int(editor->findChildren<TkqAttachmentItem *>().size());
        editor->set_delegate(nullptr);
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["controls"] = controls;
    state.counters["chars"] = double(text.size());
    state.counters["heap_mb"] = heap;
}

void BM_EditorLoadWithControls(benchmark::State &state)
{
    static const QString text = objects_sheet();
    load_into_fresh_editors(state, text);
}
BENCHMARK(BM_EditorLoadWithControls)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EditorLoadBigTable(benchmark::State &state)
{
    TkqTable table;
    table.set_size(200, 20);
    table.set_has_row_header(true);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 20; ++c)
            table.set_cell(r, c, QStringLiteral("r%1 c%2 *x*").arg(r).arg(c));
    load_into_fresh_editors(
        state, QStringLiteral("before\n") + TABLE_PREFIX + table.get_table_text() + QStringLiteral("]\nafter"));
}
BENCHMARK(BM_EditorLoadBigTable)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace objects_bench
