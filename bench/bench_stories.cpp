// Stories: opening an image story whose picture is already cached, from the
// viewer's creation to its first painted frame, beside a bare QImageReader
// decode and paint of the same file; and grouping a feed by author and
// building the Updates rows and tray, beside a bare QHash grouping of the
// same records (median of each).
// Run on demand: bench_stories [feed stories] [rounds]
#include "BenchFigures.h"
#include "FakeMedia.h"
#include "FakeServer.h"
#include "FakeStories.h"
#include "TestUtil.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "features/stories/StoryViewScreen.h"
#include "models/StoryGroup.h"
#include "models/StoryTrayModel.h"
#include "models/UpdatesModel.h"
#include "services/media/CachedImage.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace {

// Measures two separate things in turn, each against a plain Qt counterpart in the same round. The
// first half serves a generated PNG from a local server, loads it once through the image cache,
// and then times the viewer and a direct decode of an identical file on disk. The second half
// builds a feed in memory and times grouping plus two models against filling a hash. Setup stays
// outside the timed lambdas, and the medians of both sides are printed with their ratio.
QByteArray photoBytes()
{
    QImage image(1080, 1920, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 1080, 1920);
    sky.setColorAt(0, QColor(0x3D, 0x8B, 0xFD));
    sky.setColorAt(1, QColor(0xFF, 0x9F, 0x43));
    painter.fillRect(image.rect(), sky);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Authors repeat every 500 stories and every third story is marked viewed: story 503 belongs to u3
// and is unviewed. The default 5000 stories give each author ten, spread through the feed rather
// than next to each other.
QList<Story> feedOf(int count)
{
    QList<Story> feed;
    feed.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject json =
            FakeStories::story(QStringLiteral("s%1").arg(i), QStringLiteral("u%1").arg(i % 500), "text",
                               {{"viewed", i % 3 == 0}});
        feed.append(Story::fromJson(JsonValue::fromQt(json)));
    }
    return feed;
}

// The time covers building the viewer, waiting for the picture, painting, and destroying the
// viewer when the lambda ends.
double openStory(const Story &story, const QSize &size)
{
    return elapsedMs([&] {
        StoryViewScreen viewer(std::make_shared<QList<StoryGroup>>(QList<StoryGroup>{StoryGroup{{story}}}),
                               0);
        viewer.resize(size);
        viewer.show();
        // Sleeps until an event arrives instead of spinning. There is no timeout, so a viewer that
        // never becomes ready would hang the bench here.
        while (!viewer.ready())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        viewer.hold(true);
        // Rendering into an image paints at once, without waiting for the window system to ask for
        // a repaint.
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        viewer.render(&frame);
    });
}

double bareOpen(const QString &path, const QSize &size)
{
    return elapsedMs([&] {
        const QImage picture = QImageReader(path).read();
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), Qt::black);
        // Fits the picture inside the frame with its proportions kept. 1080x1920 into 540x960 is
        // exactly half, so the picture fills the frame and the left offset is 0.
        const QSize fitted = picture.size().scaled(size, Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((size.width() - fitted.width()) / 2, 0), fitted), picture);
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Set before any path is looked up, so that standard locations such as the cache resolve to
    // test folders and not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // The image cache seals its files with a key from the secure store.
    SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;

    // Opening a cached image story.
    FakeServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "bench_stories: the server did not start\n");
        return 1;
    }
    FakeMedia media(server);
    const QByteArray bytes = photoBytes();
    QJsonObject file = media.addFile("photo", bytes, "image/png");
    // The URL is made absolute before the story is built, and the same string is loaded further
    // down. The story therefore asks for the very picture that was fetched ahead of the timing.
    file.insert("url", server.url(file.value("url").toString()).toString());
    const Story story =
        Story::fromJson(JsonValue::fromQt(FakeStories::story("s1", "u2", "image", {{"media", file}})));
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.png");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    // Closing flushes the buffered bytes, which the bare decode needs because it opens the file by
    // its path.
    out.close();
    runSync(CachedImage::load(file.value("url").toString())); // now cached
    const QSize size(540, 960);
    QList<double> viewer;
    QList<double> bare;
    // Both sides alternate within a round, so a slow spell of the machine falls on both rather
    // than on one.
    for (int i = 0; i < rounds; ++i) {
        viewer << openStory(story, size);
        bare << bareOpen(path, size);
    }
    std::printf("image story, cached 1080x1920 picture, to its first frame at %dx%d:\n", size.width(),
                size.height());
    std::printf("  %-32s %8.2f ms\n", "viewer", median(viewer));
    std::printf("  %-32s %8.2f ms\n", "bare QImageReader and paint", median(bare));
    // 100 means equal time: a viewer median of 30 ms over a bare 20 ms prints 150.
    std::printf("  %-32s %8.0f %%\n", "of bare", 100.0 * median(viewer) / median(bare));

    // Grouping the feed and building the Updates rows.
    const QList<Story> feed = feedOf(count);
    QList<double> grouped;
    QList<double> hashed;
    for (int i = 0; i < rounds; ++i) {
        // Both models are created and destroyed inside the lambda, so their construction and
        // cleanup count too.
        grouped << elapsedMs([&] {
            GroupedStories groups = groupStories(feed, QStringLiteral("u0"));
            UpdatesModel rows;
            StoryTrayModel tray;
            // The tray must be filled first, because the next call moves groups away and leaves
            // nothing to rely on in it.
            tray.setContent({QStringLiteral("u0")}, groups, {});
            rows.setContent(std::move(groups), {});
        });
        hashed << elapsedMs([&] {
            // Only collects the stories under each author in feed order, with no models to fill.
            QHash<QString, QList<Story>> byAuthor;
            for (const Story &s : feed)
                byAuthor[s.author.id].append(s);
        });
    }
    std::printf("feed of %d stories by 500 authors, grouped with its rows and tray:\n", count);
    std::printf("  %-32s %8.2f ms\n", "grouping and rows", median(grouped));
    std::printf("  %-32s %8.2f ms\n", "bare QHash grouping", median(hashed));
    std::printf("  %-32s %8.0f %%\n", "of bare", 100.0 * median(grouped) / median(hashed));
    return 0;
}
