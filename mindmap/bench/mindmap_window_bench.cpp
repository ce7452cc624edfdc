// One edit's round trip through the mind-map window on a 2,000-paragraph
// section: the node editor's commit, the sheet editor's edit, the section
// collected again, the reload with its layout, and a frame. Goal: under
// 100 ms.
#include "core/tests/event_loop_wait.h"
#include "mindmap/bench/seeded_section.h"
#include "mindmap/views/mindmap_node_editor.h"
#include "mindmap/views/tests/mindmap_editor_owner.h"
#include "ui/single_line_editor.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace mindmap_window_bench {

void BM_MindmapEditRoundTrip(benchmark::State &state)
{
    QStringList lines;
    for (const auto &para : seeded_mindmap_section(2000, 11))
        lines << para->text;
    TkqRVEditor editor(nullptr);
    editor.resize(800, 600);
    editor.theme_changed();
    auto owner = std::make_shared<mindmap_editor_owner::EditorOwner>();
    owner->editor = &editor;
    editor.set_delegate(owner);
    editor.show();
    QApplication::setActiveWindow(&editor);
    editor.setFocus();
    editor.load_content(lines.join(QLatin1Char('\n')));
    editor.set_sel_bounds(2, 2);
    editor.open_mindmap(QString());
    if (!owner->form) {
        state.SkipWithError("no map opened");
        return;
    }
    TMindmapForm *form = owner->form;
    run_queued_calls();
    TkqMindmapPanel *panel = form->mindmap_panel();
    (void)panel->render(1);
    TEditMindmapNodeForm *node_editor = edit_mindmap_node_form();
    int n = 0;
    for (auto _ : state) {
        // A top-level topic near the middle, found afresh after each reload.
        const TkqMindmapNodeRec *target = nullptr;
        for (const TkqMindmapNodeRec *c : panel->mindmap().root_node()->children)
            if (!target || c->item_no < 1000)
                target = c;
        panel->edit_node(target->para_id);
        node_editor->editor()->select_all();
        node_editor->editor()->InsertTextW(QStringLiteral("edited %1").arg(++n));
        node_editor->commit();
        run_queued_calls();
        benchmark::DoNotOptimize(panel->render(1));
    }
    // Every commit reached the sheet.
    if (!editor.get_content().contains(QStringLiteral("- edited %1").arg(n)))
        state.SkipWithError("the edit did not reach the sheet");
    form->set_force_close(true);
    form->close();
    delete form;
}
BENCHMARK(BM_MindmapEditRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace mindmap_window_bench
