// A one-line edit_document and edit_document_blocks through the whole write
// on a 1 MB and a 2 MB sheet shown in an editor view, with the real view
// hooks: main-thread time per write (target under 500 ms for 1 MB), and
// beside it the stages of such a write timed on their own on the same texts:
// the Markdown export, the mapping of the edit, the trial load, the
// recovery-point distance, the row update with its commit and the push into
// the editor.

#include "editor_views/bench/bench_library.h"
#include "editor_views/bench/bench_sheet_text.h"
#include "editor_views/editor_view.h"
#include "editor_views/editor_view_service.h"
#include "library/database.h"
#include "library/service_tables.h"
#include "service/document_blocks.h"
#include "service/document_edits.h"
#include "service/document_service.h"
#include "service/recovery_points.h"
#include "service/service_access.h"
#include "service/service_hooks.h"
#include "service/service_markdown.h"
#include "service/service_projections.h"

#include <QtCore/QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace service_write_bench {

// Headings, lists and paragraphs of about megabytes MB in UTF-16 units,
// ending in one unique line.
const QString &write_bench_text(int64_t megabytes)
{
    static const auto make = [](qsizetype units) {
        QString text = editor_view_bench_sheet_text(units - 60, QStringLiteral("w"));
        text.truncate(units - 40);
        text += QStringLiteral("\nThe marker line ends the sheet here.");
        return text;
    };
    static const QString one = make(1048576);
    static const QString two = make(2097152);
    return megabytes == 1 ? one : two;
}

// Sheet "a" with text, shown in the main window's view, the real view
// hooks registered; body runs with the view loaded.
void with_sheet_in_view(const QString &text, const std::function<void(const TkqJson &grant)> &body)
{
    EditorViewBenchLibrary library({{QStringLiteral("a"), text}});
    install_editor_view_service_hooks(true);
    {
        EditorViewBenchMainWindow window;
        TkqJson grant = normalize_connection(
            {{"name", "Bench"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}});
        grant["id"] = "grant-bench";
        grant["account_id"] = "bench";
        body(grant);
        EditorViewBenchLibrary::settle();
    }
    install_editor_view_service_hooks(false);
}

QString write_bench_stored()
{
    return db_query(db().connection(), "SELECT content FROM sheets WHERE guid='a'", {}).value(0).value(0);
}

// The arguments of one write that turns the sheet's unique last line back
// and forth, by text or by block.
TkqJson write_bench_args(bool blocks, const QString &text, int round)
{
    const QString revision = service_revision(QStringLiteral("a"), text);
    const bool marker = text.contains(QLatin1String("marker line"));
    TkqJson args = {{"document_id", "a"},
                    {"expected_revision", revision.toStdString()},
                    {"request_id", QStringLiteral("w%1").arg(round).toStdString()}};
    if (blocks) {
        const int64_t last = text_blocks(text).last().start;
        args["edits"] = TkqJson::array(
            {{{"block_id", block_id(last, revision).toStdString()},
              {"action", "replace"},
              {"markdown", marker ? "The last line ends the sheet here." : "The marker line ends the sheet here."}}});
    } else {
        args["edits"] = TkqJson::array(
            {{{"old_text", marker ? "marker line" : "last line"}, {"new_text", marker ? "last line" : "marker line"}}});
    }
    return args;
}

double write_bench_ms(const std::function<void()> &stage)
{
    QElapsedTimer timer;
    timer.start();
    stage();
    return timer.nsecsElapsed() / 1e6;
}

void write_bench(benchmark::State &state, bool blocks)
{
    with_sheet_in_view(write_bench_text(state.range(0)), [&](const TkqJson &grant) {
        std::vector<double> totals;
        std::map<std::string, std::vector<double>> stages;
        int round = 0;
        for (auto _ : state) {
            const QString before = write_bench_stored();
            const TkqJson args = write_bench_args(blocks, before, ++round);
            const double total = write_bench_ms([&] {
                TkqDocumentService service;
                service.perform(blocks ? "edit_document_blocks" : "edit_document", args, grant, [] { return true; });
            });
            totals.push_back(total);
            const QString after = write_bench_stored();
            if (after == before) {
                state.SkipWithError("the write changed nothing");
                break;
            }

            // The stages again, on the same texts.
            state.PauseTiming();
            stages["export_ms"].push_back(write_bench_ms([&] {
                TkqServiceMarkdownExport exporter;
                benchmark::DoNotOptimize(exporter.export_to_copy(before));
            }));
            stages["mapping_ms"].push_back(write_bench_ms([&] {
                if (blocks) {
                    TkqServiceMarkdownImport importer(QHash<QString, QString>{});
                    benchmark::DoNotOptimize(block_edits(args, before, importer));
                } else {
                    benchmark::DoNotOptimize(text_edits(args, before));
                }
            }));
            stages["trial_load_ms"].push_back(
                write_bench_ms([&] { service_editor_hooks().service_validate_content(QStringLiteral("a"), after); }));
            stages["recovery_distance_ms"].push_back(write_bench_ms([&] {
                qint64 budget = kRecoveryWorkBudget;
                db().with_service_db([&](sqlite3 *conn) {
                    benchmark::DoNotOptimize(
                        plan_recovery_point(conn, grant, QStringLiteral("a"), after, after, before, 0, budget));
                });
            }));
            stages["commit_ms"].push_back(write_bench_ms([&] {
                db().with_service_db([&](sqlite3 *conn) {
                    service_execute(conn, QStringLiteral("BEGIN TRANSACTION"));
                    service_execute(conn, QStringLiteral("UPDATE sheets SET content=? WHERE guid='a'"), {after});
                    service_execute(conn, QStringLiteral("COMMIT"));
                });
            }));
            stages["editor_push_ms"].push_back(write_bench_ms(
                [&] { service_editor_hooks().service_accept(QStringLiteral("a"), after, 1780000000, "F"); }));
            EditorViewBenchLibrary::settle();
            state.ResumeTiming();
        }
        if (totals.empty())
            return;
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        state.counters["write_ms"] = median(totals);
        state.counters["worst_ms"] = *std::max_element(totals.begin(), totals.end());
        for (const auto &[name, values] : stages)
            state.counters[name] = median(values);
    });
}

void BM_WriteEditDocumentInView(benchmark::State &state)
{
    write_bench(state, false);
}
BENCHMARK(BM_WriteEditDocumentInView)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteEditBlocksInView(benchmark::State &state)
{
    write_bench(state, true);
}
BENCHMARK(BM_WriteEditBlocksInView)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace service_write_bench
