// Working out the margin decorations of a 1 MB sheet (20,000 paragraphs of
// headings, lists and blocks) with the view at the top, the middle and the
// end, and one wheel step with its repaint.

#include "editor/rv_editor.h"
#include "editor/tests/event_host.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace decorations_bench {

QString decorations_sheet()
{
    QString out;
    const QString filler = QStringLiteral(" with some words of text that fill the line to a usual length of a sheet");
    for (int i = 0; i < 20000; ++i) {
        switch (i % 8) {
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
            out += QStringLiteral("\t\t- grandchild %1%2\n").arg(i).arg(filler);
            break;
        case 4:
            out += QStringLiteral("> quote %1%2\n").arg(i).arg(filler);
            break;
        case 5:
            out += QStringLiteral("`` code %1%2\n").arg(i).arg(filler);
            break;
        case 6:
            out += QStringLiteral("Plain paragraph %1%2\n").arg(i).arg(filler);
            break;
        default:
            out += QStringLiteral("\n");
            break;
        }
    }
    return out;
}

std::unique_ptr<TkqRVEditor> decorations_editor()
{
    auto editor = std::make_unique<TkqRVEditor>(nullptr);
    editor->resize(800, 900);
    editor->theme_changed();
    editor->set_delegate(std::make_shared<EditorHostStub>());
    editor->load_content(decorations_sheet());
    return editor;
}

// range(0): 0 top, 1 middle, 2 end.
void BM_RefreshEditor(benchmark::State &state)
{
    auto editor = decorations_editor();
    const int where = int(state.range(0));
    editor->set_vscroll_pos(where == 0 ? 0 : where == 1 ? editor->vscroll_max() / 2 : editor->vscroll_max());
    for (auto _ : state)
        editor->refresh_editor();
    state.counters["paras"] = editor->document().para_count();
    state.counters["chars"] = double(editor->get_content().size());
    state.counters["bullets"] = double(editor->bullets().size());
}
BENCHMARK(BM_RefreshEditor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One notch of the wheel, down then up, in the middle of the sheet, and the
// repaint that follows (decorations included).
void BM_WheelStepWithRepaint(benchmark::State &state)
{
    auto editor = decorations_editor();
    editor->set_vscroll_pos(editor->vscroll_max() / 2);
    bool down = true;
    for (auto _ : state) {
        const QPoint at(400, 450);
        QWheelEvent wheel{QPointF(at),
                          QPointF(at),
                          QPoint(),
                          QPoint(0, down ? -120 : 120),
                          Qt::NoButton,
                          Qt::NoModifier,
                          Qt::NoScrollPhase,
                          false};
        QApplication::sendEvent(editor.get(), &wheel);
        benchmark::DoNotOptimize(editor->render_image());
        down = !down;
    }
}
BENCHMARK(BM_WheelStepWithRepaint)->Unit(benchmark::kMillisecond);

} // namespace decorations_bench
