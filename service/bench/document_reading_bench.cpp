// Main-thread time of the document reads on a 2 MB sheet of 40,000 lines
// (the window waits meanwhile; the target is under 250 ms per call):
// get_document, get_document_blocks with a query and with tail, and
// get_document_annotations; beside them the plain Markdown writer on the
// same text.

#include "export/export_markdown.h"
#include "library/database.h"
#include "service/document_service.h"
#include "testing/temp_data_dir.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace document_reading_bench {

// 40,000 lines of about 52 units: marked paragraphs, headings, list items,
// a labelled code block now and then, a comment or highlight every 50 lines.
QString long_sheet()
{
    QString text;
    text.reserve(2100000);
    for (int i = 0; i < 40000; ++i) {
        if (i % 400 == 0)
            text += QStringLiteral("## Section %1\n").arg(i / 400);
        else if (i % 97 == 0)
            text += QStringLiteral("%% ::cpp::\n`` int line_%1 = 0;\n").arg(i);
        else if (i % 50 == 0)
            text += QStringLiteral("A ++remark %1++ on this line and ::marked:: words.\n").arg(i);
        else if (i % 7 == 0)
            text += QStringLiteral("- item %1 with **bold** and *italic* words here\n").arg(i);
        else
            text += QStringLiteral("Line %1 of plain words that make up a line.\n").arg(i, 5);
    }
    text += QStringLiteral("The lighthouse caf\u00e9 closes the sheet.");
    return text;
}

struct Library {
    // Closed before the process's exit handlers tear down the cipher's state.
    ~Library() { free_db(); }
    TempDataDir dir;
    QString sheet;
    QString content;
    TkqJson grant = {{"schema", 4},
                     {"id", "bench-grant"},
                     {"account_id", "bench-user"},
                     {"access", "read"},
                     {"scope_kind", "all"},
                     {"groups", TkqJson::array()},
                     {"include_subfolders", true},
                     {"include_locked", false}};
};

Library &library()
{
    static std::unique_ptr<Library> lib = [] {
        auto made = std::make_unique<Library>();
        made->content = long_sheet();
        // Within the document size, which reads refuse above.
        if (made->content.size() > 2097152)
            made->content.truncate(2097152);
        made->sheet = db().new_sheet_with_group(QStringLiteral("0"), 1, made->content, false, 1772323200, 1772323200);
        return made;
    }();
    return *lib;
}

void run_tool(benchmark::State &state, const char *tool, TkqJson params)
{
    Library &lib = library();
    params["document_id"] = lib.sheet.toStdString();
    for (auto _ : state) {
        TkqDocumentService service;
        benchmark::DoNotOptimize(service.perform(QString::fromLatin1(tool), params, lib.grant, [] { return true; }));
    }
    state.counters["chars"] = double(lib.content.size());
}

void BM_GetDocument(benchmark::State &state)
{
    run_tool(state, "get_document", TkqJson::object());
}
BENCHMARK(BM_GetDocument)->Unit(benchmark::kMillisecond);

void BM_GetDocumentBlocksQuery(benchmark::State &state)
{
    run_tool(state, "get_document_blocks", {{"query", "lighthouse cafe"}});
}
BENCHMARK(BM_GetDocumentBlocksQuery)->Unit(benchmark::kMillisecond);

void BM_GetDocumentBlocksTail(benchmark::State &state)
{
    run_tool(state, "get_document_blocks", {{"tail", 50}});
}
BENCHMARK(BM_GetDocumentBlocksTail)->Unit(benchmark::kMillisecond);

void BM_GetDocumentAnnotations(benchmark::State &state)
{
    run_tool(state, "get_document_annotations", {{"limit", 50}});
}
BENCHMARK(BM_GetDocumentAnnotations)->Unit(benchmark::kMillisecond);

void BM_PlainMarkdownWriter(benchmark::State &state)
{
    const QString &content = library().content;
    for (auto _ : state) {
        TkqExportMarkdownCopy writer;
        QString result;
        writer.export_to_copy(content, true, result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PlainMarkdownWriter)->Unit(benchmark::kMillisecond);

} // namespace document_reading_bench
