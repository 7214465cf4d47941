// GIF images played in bubbles: each frame read through the app's frame
// source (off the UI thread, at most 540 high) beside a bare QImageReader
// reading the same frames in a loop on this thread, the median time of one
// frame; then the memory held while a number of tall GIFs play at once
// from their files (each holds its reader and only the frame shown) beside
// the same number of bare readers holding one frame at the natural size.
// Run on demand: bench_animations [gifs (24)] [frames (20)]
#include "AnimatedPictures.h"
#include "BenchFigures.h"
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "services/media/FrameSource.h"
#include "services/media/LimitedGif.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>

namespace {

// A tall picture of moving bars, one frame each.
QByteArray tallGif(int frames)
{
    QList<QImage> images;
    for (int i = 0; i < frames; ++i) {
        QImage image(600, 1200, QImage::Format_RGB32);
        image.fill(QColor("#0f766e"));
        QPainter painter(&image);
        painter.fillRect(QRect(0, i * 1200 / frames, 600, 120), QColor("#f97316"));
        painter.fillRect(QRect(i * 600 / frames, 0, 60, 1200), QColor("#facc15"));
        images.append(image);
    }
    return AnimatedPictures::gif(images, QList<int>(frames, 4));
}

QList<double> bareFrames(const QByteArray &bytes, int count, QList<QImage> *kept = nullptr)
{
    QList<double> ms;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    auto reader = std::make_unique<QImageReader>(&buffer);
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        timer.start();
        QImage image;
        if (!reader->read(&image)) {
            buffer.seek(0);
            reader = std::make_unique<QImageReader>(&buffer);
            reader->read(&image);
        }
        ms.append(timer.nsecsElapsed() / 1e6);
        if (kept)
            kept->append(image);
    }
    return ms;
}

QList<double> ourFrames(const QByteArray &bytes, int count, QThreadPool *pool)
{
    const std::shared_ptr<FrameSource> source =
        runSync(FrameSource::open(bytes, &LimitedGif::decodeSize, pool));
    QList<double> ms;
    for (int i = 0; i < count; ++i)
        ms.append(elapsedMs([&] { runSync(source->next()); }));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    const int gifs = argc > 1 ? std::atoi(argv[1]) : 24;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 20;
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    const QByteArray bytes = tallGif(frames);

    const double bare = median(bareFrames(bytes, frames * 2));
    const double ours = median(ourFrames(bytes, frames * 2, &pool));
    std::printf("one frame of a %d-frame 600x1200 GIF (%.1f KiB): %.3f ms through the frame source "
                "(decoded 270x540, read on a pool thread) (bare QImageReader on this thread: %.3f ms)\n",
                frames, bytes.size() / 1024.0, ours, bare);

    // The bare readers first, so their memory is not counted against ours.
    qint64 before = residentBytes();
    {
        QList<QImage> held;
        for (int i = 0; i < gifs; ++i) {
            QList<QImage> one;
            bareFrames(bytes, 1, &one);
            held.append(one);
        }
        std::printf("%d GIFs, one frame each held by bare readers: %.1f MiB\n", gifs,
                    (residentBytes() - before) / 1048576.0);
    }

    QTemporaryDir folder;
    QStringList files;
    for (int i = 0; i < gifs; ++i) {
        files.append(folder.filePath(QStringLiteral("%1.gif").arg(i)));
        QFile file(files.last());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    before = residentBytes();
    std::vector<std::unique_ptr<LimitedGif>> playing;
    for (const QString &path : files) {
        playing.push_back(std::make_unique<LimitedGif>(
            [path](QThreadPool *decoders) {
                return FrameSource::openFile(path, &LimitedGif::decodeSize, decoders);
            },
            true, &pool));
        playing.back()->setVisibleFraction(1);
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    int moving = 0;
    for (const auto &gif : playing)
        moving += gif->isPlaying() ? 1 : 0;
    std::printf("%d GIFs playing from their files for 2 s (%d moving): %.1f MiB held\n", gifs, moving,
                (residentBytes() - before) / 1048576.0);
    AppLifecycle::instance().clearOverride();
    return 0;
}
