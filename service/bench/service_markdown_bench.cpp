// What every document read and write pays around the service Markdown:
// export plus its lossless check (get_document) of 1 MB and 2 MB sheets,
// the import of 64 KB of Markdown, the checks of four uploaded images of
// 8 MiB in all, and the revision of a 2 MB text.

#include "library/sheet_text.h"
#include "service/service_images.h"
#include "service/service_markdown.h"
#include "service/service_projections.h"

#include <QtCore/QBuffer>
#include <QtCore/QRandomGenerator>
#include <QtGui/QImage>

#include <benchmark/benchmark.h>

namespace service_markdown_bench {

// A sheet of mixed lines (headings, marked paragraphs, lists, labelled code,
// links) of about the given size in UTF-16 units.
QString sheet_of_size(qsizetype size)
{
    // The mix repeats the line kinds that the export treats differently, and the two empty entries
    // become blank lines between them.
    const QStringList block = {
        QStringLiteral("## A section heading"),
        QStringLiteral("Some **bold** text, some *italic* text and a ~~struck~~ word, then plain words that go on "
                       "for a while so the paragraph has a realistic length for a document."),
        QStringLiteral("- first item with `code`"),
        QStringLiteral("\t- nested item"),
        QStringLiteral("1. numbered item"),
        QStringLiteral("%% ::cpp::"),
        QStringLiteral("`` int main() { return 0; }"),
        QStringLiteral("`` // done"),
        QString(),
        QStringLiteral("See ") + link_markup(QStringLiteral("the site"), QStringLiteral("https://example.org"), {}) +
            QStringLiteral(" for more."),
        QString(),
    };
    // join() puts breaks only between entries, so the added one lets the next copy start on a line
    // of its own.
    const QString unit = block.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QString text;
    // The loop overshoots size by less than one unit, so this reservation covers every append.
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    return text;
}

void BM_ExportWithMetadata(benchmark::State &state)
{
    // The benchmark argument counts Mi of UTF-16 units: 2 gives at least 2,097,152 units, which
    // take twice as many bytes in memory.
    const QString content = sheet_of_size(state.range(0) * 1024 * 1024);
    for (auto _ : state) {
        // metadata() is asked of the exporter that made the copy, and a new one each round keeps
        // results of an earlier round out of the timing.
        TkqServiceMarkdownExport exporter;
        const QString markdown = exporter.export_to_copy(content);
        benchmark::DoNotOptimize(exporter.metadata(markdown, content));
    }
    // The factor 2 is the bytes per UTF-16 unit, so the rate is for the sheet in memory, not for
    // its UTF-8 form.
    state.SetBytesProcessed(int64_t(state.iterations()) * content.size() * 2);
}
BENCHMARK(BM_ExportWithMetadata)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Import64KB(benchmark::State &state)
{
    TkqServiceMarkdownExport exporter;
    QString markdown = exporter.export_to_copy(sheet_of_size(64 * 1024));
    markdown = markdown.left(kServiceMarkdownMaxChars);
    // The cut by length can fall inside a line, so the text is shortened to its last blank line,
    // and the + 2 keeps both breaks.
    markdown.truncate(markdown.lastIndexOf(QLatin1String("\n\n")) + 2);
    const QHash<QString, QString> refs;
    for (auto _ : state) {
        TkqServiceMarkdownImport import(refs);
        benchmark::DoNotOptimize(import.convert(markdown, true));
    }
}
BENCHMARK(BM_Import64KB)->Unit(benchmark::kMillisecond);

// Noise does not compress: each picture is about 2 MiB.
QByteArray noise_image(const char *format, int side, quint32 seed)
{
    QImage image(side, side, QImage::Format_ARGB32);
    // Fixed seeds give the same pixels on each run, while different seeds keep the pictures
    // distinct.
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y) {
        // ARGB32 holds one 32-bit value per pixel, so a row can be filled as quint32.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate();
    }
    // JPEG has no alpha channel, so the random alpha is dropped before encoding.
    if (qstrcmp(format, "JPEG") == 0)
        image = image.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

void BM_ValidateFourImages(benchmark::State &state)
{
    // The pictures are made and encoded before the loop, so only the work on the finished JSON is
    // timed.
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    int64_t total = 0;
    const QByteArray images[] = {noise_image("PNG", 700, 1),
                                 noise_image("PNG", 700, 2),
                                 noise_image("JPEG", 1000, 3),
                                 noise_image("JPEG", 1000, 4)};
    for (int i = 0; i < 4; ++i) {
        // This sums the raw sizes; the base64 text passed in is about a third longer.
        total += images[i].size();
        values.push_back({{"id", "img" + std::to_string(i)}, {"data_base64", images[i].toBase64().toStdString()}});
    }
    for (auto _ : state) {
        TkqServiceImages checked(values);
        benchmark::DoNotOptimize(checked.total_bytes());
    }
    state.counters["MiB"] = double(total) / (1024 * 1024);
}
BENCHMARK(BM_ValidateFourImages)->Unit(benchmark::kMillisecond);

void BM_Revision2MB(benchmark::State &state)
{
    // The ending adds two non-ASCII characters, a slash and a quote to text that is otherwise
    // plain ASCII.
    const QString content = sheet_of_size(2 * 1024 * 1024) + QStringLiteral("\u00e9\u4e2d/\"");
    for (auto _ : state)
        benchmark::DoNotOptimize(service_revision(QStringLiteral("3f2a9c1e-0000-4000-8000-1234567890ab"), content));
}
BENCHMARK(BM_Revision2MB)->Unit(benchmark::kMillisecond);

} // namespace service_markdown_bench
