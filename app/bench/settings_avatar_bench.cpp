// A new avatar from a large camera picture: decode, centred square, 300 px,
// JPEG at quality 85, on the main thread (target under 400 ms).

#include "app/settings_form.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

namespace {

void BM_AvatarFromLargeJpeg(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("camera.jpg"));
    {
        QImage picture(6000, 4000, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 6000, 4000);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(picture.rect(), gradient);
        painter.end();
        picture.save(file, "JPEG", 90);
    }
    for (auto _ : state) {
        const QImage avatar = settings_avatar_picture(file);
        if (avatar.width() != 300)
            state.SkipWithError("no avatar");
        benchmark::DoNotOptimize(avatar.constBits());
    }
}
BENCHMARK(BM_AvatarFromLargeJpeg)->Unit(benchmark::kMillisecond);

} // namespace
