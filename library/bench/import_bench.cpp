// Importing a 50 MB plain-text file and a 50 MB Markdown file: the time and
// the memory the import needs beyond what the process held before, beside
// the file's own size.

#include "library/import_markdown.h"
#include "library/import_txt.h"
#include "testing/large_text_file.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace import_bench {

constexpr qint64 kFileBytes = 50LL * 1024 * 1024;

QString write_file(const QTemporaryDir &dir, const char *name)
{
    const QString path = dir.path() + QLatin1Char('/') + QLatin1String(name);
    return write_large_text_file(path, kFileBytes) ? path : QString();
}

// The resident set in kilobytes: now, or its peak since the last reset.
long resident_kb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Lets the peak start again from the present resident set.
void reset_peak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

template <typename Importer>
void run_import(benchmark::State &state, const char *name)
{
    TempDataDir data;
    QTemporaryDir dir;
    const QString path = write_file(dir, name);
    double peak_mb = 0;
    int steps = 0;
    for (auto _ : state) {
        reset_peak();
        const long before = resident_kb("VmRSS:");
        {
            Importer importer;
            // As the sheet list imports: told how far it is.
            importer.set_progress([&steps](int) {
                ++steps;
                return true;
            });
            bool full = false;
            TkqStringArray contents;
            if (!importer.import(path, QString(), full, contents) || contents.isEmpty())
                state.SkipWithError("the file did not import");
            benchmark::DoNotOptimize(contents);
        }
        peak_mb = std::max(peak_mb, (resident_kb("VmHWM:") - before) / 1024.0);
    }
    state.counters["file_mb"] = double(kFileBytes) / (1024 * 1024);
    state.counters["peak_mb"] = peak_mb;
    state.counters["progress_steps_per_import"] = double(steps) / double(state.iterations());
    state.counters["peak_per_file_byte"] = peak_mb * 1024 * 1024 / double(kFileBytes);
}

void BM_Import50MBText(benchmark::State &state)
{
    run_import<TkqImportTXT>(state, "large.txt");
}
BENCHMARK(BM_Import50MBText)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Import50MBMarkdown(benchmark::State &state)
{
    run_import<TkqImportMarkdown>(state, "large.md");
}
BENCHMARK(BM_Import50MBMarkdown)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace import_bench
