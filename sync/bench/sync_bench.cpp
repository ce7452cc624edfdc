// Packing a sheet for the cloud and checking a staged attachment archive.

#include "sync/attachment_check.h"
#include "sync/content_packing.h"
#include "sync/tests/zip_fixture.h"

#include "core/packed_text.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

const QString user = QStringLiteral("5f2b7c0e9a1d4e3f8b6a7c5d");

// About 1 MB of sheet text: paragraphs of mixed words.
QString sheet_text()
{
    static const QString words[] = {QStringLiteral("river"),
                                    QStringLiteral("写作"),
                                    QStringLiteral("lantern"),
                                    QStringLiteral("**bold**"),
                                    QStringLiteral("草稿"),
                                    QStringLiteral("note")};
    std::mt19937 random(7);
    QString text;
    while (text.size() < 1000000) {
        text += words[random() % 6];
        text += (random() % 12 == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    return text;
}

// A line of /proc/self/status in kB: "VmHWM:" the resident peak since the
// last reset, "VmRSS:" the resident size now.
long status_kb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    }
    return 0;
}

void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

static void BM_PackText1MB(benchmark::State &state)
{
    const QString text = sheet_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(pack_text(text));
}
BENCHMARK(BM_PackText1MB)->Unit(benchmark::kMillisecond);

static void BM_PackAndUnpackContent1MB(benchmark::State &state)
{
    const QString text = sheet_text();
    for (auto _ : state) {
        const QString packed = pack_content(pack_text(text).trimmed(), user);
        const QString back = unpack_text(unpack_content(packed, user));
        if (back.size() != text.size())
            state.SkipWithError("round trip lost text");
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_PackAndUnpackContent1MB)->Unit(benchmark::kMillisecond);

// The archive and its Base64 alone, on the packed text of the same sheet.
static void BM_ZipContentOnly1MB(benchmark::State &state)
{
    const QString packed_text = pack_text(sheet_text()).trimmed();
    for (auto _ : state) {
        const QString back = unpack_content(pack_content(packed_text, user), user);
        if (back.size() != packed_text.size())
            state.SkipWithError("round trip lost text");
        benchmark::DoNotOptimize(back);
    }
    state.counters["packed_text_KB"] = double(packed_text.size()) / 1024.0;
}
BENCHMARK(BM_ZipContentOnly1MB)->Unit(benchmark::kMillisecond);

static void BM_VerifyAttachmentZip20MB(benchmark::State &state)
{
    constexpr qsizetype size = 20 * 1024 * 1024;
    const QString key = QStringLiteral("picture.jpg");
    const QString password = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTemporaryDir folder;
    const QString local = folder.filePath(key);
    const long baseline_kb = status_kb("VmRSS:");
    QByteArray archive;
    {
        // Photographs hardly compress: random bytes stand in for one.
        QByteArray content(size, Qt::Uninitialized);
        std::mt19937 random(11);
        for (qsizetype i = 0; i < size; ++i)
            content[i] = char(random() & 0xFF);
        QFile file(local);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        archive = make_zip({{key, content, password}});
    }
    // The peak counts the archive held in memory and everything the check
    // takes, over what the process held before.
    long peak_kb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        state.ResumeTiming();
        bool local_error = false;
        if (!verify_attachment_zip(archive, key, local, password, local_error))
            state.SkipWithError("check failed");
        state.PauseTiming();
        peak_kb = std::max(peak_kb, status_kb("VmHWM:") - baseline_kb);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = double(peak_kb) / 1024.0;
    state.counters["peak_per_file_size"] = double(peak_kb) * 1024.0 / double(size);
}
BENCHMARK(BM_VerifyAttachmentZip20MB)->Unit(benchmark::kMillisecond);
