// Lanczos resampling at the sizes the attachment store uses: a 12-megapixel
// photo brought down to the 2160-pixel import size, and to a 200-pixel
// square preview.

#include "core/image_utils.h"

#include <QtGui/QImage>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = qRgb(x * 255 / width, y * 255 / height, (seed >> 24) & 0xFF);
        }
    }
    return image;
}

void BM_LanczosImportSize(benchmark::State &state)
{
    const QImage source = photo(4000, 3000);
    for (auto _ : state)
        benchmark::DoNotOptimize(lanczos_resize(source, 2160, 1620));
}
BENCHMARK(BM_LanczosImportSize)->Unit(benchmark::kMillisecond);

void BM_LanczosSmallPreview(benchmark::State &state)
{
    const QImage source = photo(3000, 3000);
    for (auto _ : state)
        benchmark::DoNotOptimize(lanczos_resize(source, 200, 200));
}
BENCHMARK(BM_LanczosSmallPreview)->Unit(benchmark::kMillisecond);

} // namespace
