// Measuring the app's temporary folder, as the storage settings do on
// opening: the worker's size sum of a tree of small files beside a bare
// QDirIterator sum of the same tree on the calling thread, and the longest
// the UI thread went without running its event loop meanwhile.
//
// Usage: bench_cache_measure [files (20000)] [runs (7)]

#include "BenchFigures.h"
#include "core/storage/FileSweep.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <cstdio>

namespace {

constexpr int kFilesPerFolder = 200;

qint64 makeTree(const QString &root, int files)
{
    qint64 total = 0;
    for (int i = 0; i < files; ++i) {
        const QString folder =
            root + QStringLiteral("/f%1/g%2").arg(i / (kFilesPerFolder * 10)).arg(i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0)
            QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/file-%1.bin").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        const QByteArray bytes(1 + (i * 37) % 4000, 'x');
        total += file.write(bytes);
    }
    return total;
}

qint64 bareSum(const QString &root)
{
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

struct Ours {
    double ms = 0;
    double longestGapMs = 0;
    qint64 bytes = 0;
};

// The sum through the worker while the event loop runs a 1 ms timer; the
// widest gap between its ticks is how long the UI thread was held.
Ours oursWithGaps(const QString &root)
{
    Ours ours;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ours.longestGapMs = std::max(ours.longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    ours.bytes = QCoro::waitFor(FileSweep::measure({root}));
    ours.ms = double(timer.nsecsElapsed()) / 1e6;
    ticker.stop();
    return ours;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 20000;
    const int runs = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 7;
    QTemporaryDir tree;
    const qint64 written = makeTree(tree.path(), files);
    // One pass each first, so both find the folder listing cached.
    bareSum(tree.path());
    QCoro::waitFor(FileSweep::measure({tree.path()}));

    QList<double> bare;
    QList<double> ours;
    QList<double> gaps;
    bool agree = true;
    for (int run = 0; run < runs; ++run) {
        qint64 bareBytes = 0;
        bare.append(elapsedMs([&] { bareBytes = bareSum(tree.path()); }));
        const Ours measured = oursWithGaps(tree.path());
        ours.append(measured.ms);
        gaps.append(measured.longestGapMs);
        agree = agree && measured.bytes == bareBytes && bareBytes == written;
    }
    const double bareMs = median(bare);
    const double oursMs = median(ours);
    std::printf("files %d, %lld bytes, sums agree: %s\n", files, static_cast<long long>(written),
                agree ? "yes" : "NO");
    std::printf("bare QDirIterator sum (UI thread)     %8.2f ms\n", bareMs);
    std::printf("measure on the worker                 %8.2f ms  (%.2fx, target 1.5x)\n", oursMs,
                bareMs > 0 ? oursMs / bareMs : 0.0);
    std::printf("longest UI thread gap while measuring %8.2f ms (median of runs)\n", median(gaps));
    return agree ? 0 : 1;
}
