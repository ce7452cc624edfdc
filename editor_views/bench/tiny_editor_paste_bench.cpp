// Pasting 1 MB into the small editor, as HTML (parsed and reduced to its
// text) and as plain text (escaped line by line); target 300 ms each.
// Beside them the platform's own HTML-to-text on the same HTML.

#include "editor_views/tiny_editor.h"

#include <QtCore/QMimeData>
#include <QtGui/QTextDocument>

#include <benchmark/benchmark.h>

namespace tiny_editor_paste_bench {

// About 1 MB: paragraphs with marks, list items and entities.
QString paste_bench_html()
{
    QString html = QStringLiteral("<html><head><style>p{margin:0}</style></head><body>");
    for (int i = 0; html.size() < 1000000; ++i)
        html += QStringLiteral("<p>River <b>lantern</b> quiet &amp; <i>morning</i> paper %1</p>"
                               "<ul><li>garden <a href=\"http://stone.example/a\">stone</a></li></ul>")
                    .arg(i);
    return html + QStringLiteral("</body></html>");
}

QString paste_bench_text()
{
    QString text;
    for (int i = 0; text.size() < 1000000; ++i)
        text += QStringLiteral("River **lantern** quiet ++morning++ paper http://stone.example/%1\n").arg(i);
    return text;
}

void paste_bench_run(benchmark::State &state, const QMimeData &mime)
{
    TkqRVTinyEditor editor(nullptr, nullptr);
    editor.resize(600, 400);
    for (auto _ : state) {
        state.PauseTiming();
        editor.load_content(QStringLiteral("start"));
        editor.set_sel_bounds_no_scroll(6, 6);
        state.ResumeTiming();
        editor.paste_mime(&mime);
    }
    state.counters["chars"] = double(editor.get_content().size());
}

void BM_TinyEditorPasteHtml(benchmark::State &state)
{
    QMimeData mime;
    mime.setHtml(paste_bench_html());
    paste_bench_run(state, mime);
}
BENCHMARK(BM_TinyEditorPasteHtml)->Unit(benchmark::kMillisecond);

void BM_TinyEditorPasteText(benchmark::State &state)
{
    QMimeData mime;
    mime.setText(paste_bench_text());
    paste_bench_run(state, mime);
}
BENCHMARK(BM_TinyEditorPasteText)->Unit(benchmark::kMillisecond);

void BM_PlatformHtmlToText(benchmark::State &state)
{
    const QString html = paste_bench_html();
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(html);
        benchmark::DoNotOptimize(doc.toPlainText());
    }
}
BENCHMARK(BM_PlatformHtmlToText)->Unit(benchmark::kMillisecond);

} // namespace tiny_editor_paste_bench
