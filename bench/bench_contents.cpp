// A conversation of 2,000 messages with photos on this device, albums,
// GIFs, voice notes and documents, shown by the thread view (the timeline
// model over the store's window, painted by the bubble delegate with its
// contents and the media store behind them) beside a bare QListView over a
// QStringListModel: the median time to paint the viewport while scrolling
// through all of it, and the peak memory after one and after two full
// scrolls (pictures are decoded only for rows on screen, into a bounded
// cache, so the second pass must not grow it much).
// Run on demand: bench_contents [messages] [paints]
#include "BenchFigures.h"
#include "features/thread/TimelineView.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "models/TimelineModel.h"
#include "services/chats/ChatsStore.h"
#include "services/media/BubbleMedia.h"
#include "services/media/MediaIndex.h"
#include "services/media/StreamCache.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QJsonObject>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kPictures = 24;

// Distinct camera-sized pictures on disk (what photos decode from).
QStringList writePictures(const QString &folder)
{
    QStringList paths;
    for (int i = 0; i < kPictures; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 1200);
        sky.setColorAt(0, QColor::fromHsv(i * 15 % 360, 180, 240));
        sky.setColorAt(1, QColor::fromHsv((i * 15 + 120) % 360, 200, 90));
        painter.fillRect(image.rect(), sky);
        painter.end();
        const QString path = folder + QStringLiteral("/photo-%1.jpg").arg(i);
        image.save(path, "JPEG", 85);
        paths.append(path);
    }
    return paths;
}

QJsonObject mediaJson(const QString &id, const QString &mime, qint64 size, QJsonObject more = {})
{
    QJsonObject json{{"id", id},          {"mime_type", mime},     {"file_size", size},
                     {"status", "ready"}, {"url", "/files/" + id}, {"created_at", "2026-03-01T10:00:00Z"}};
    for (auto it = more.begin(); it != more.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// Every fifth message a photo, every seventh a GIF, runs of three photos as
// albums, voice notes, videos, round videos and documents between texts.
QList<Message> thread(int count, QHash<QString, QString> &local, const QStringList &pictures)
{
    QList<Message> messages;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) * 600);
    for (int i = 0; i < count; ++i) {
        QJsonObject json{{"id", QStringLiteral("m%1").arg(i)},
                         {"chat_id", "c1"},
                         {"sender_id", i % 3 == 0 ? "u1" : "u2"},
                         {"sequence", i + 1},
                         {"type", "text"},
                         {"body", QStringLiteral("Message number %1 with a few words 😊").arg(i)},
                         {"created_at", start.addSecs(qint64(i) * 600).toString(Qt::ISODate)}};
        const QString mediaId = QStringLiteral("f%1").arg(i);
        const int kind = i % 12;
        if (kind == 0 || kind == 5 || kind == 6 || kind == 7) {
            json.insert("type", "image");
            json.remove("body");
            json.insert("media",
                        mediaJson(mediaId, "image/jpeg", 240000, {{"width", 1600}, {"height", 1200}}));
            if (kind != 0)
                json.insert("album_id", QStringLiteral("al%1").arg(i / 12));
            local.insert(mediaId, pictures.at(i % pictures.size()));
        } else if (kind == 3) {
            json.insert("type", "video");
            json.remove("body");
            json.insert("media", mediaJson(mediaId, "video/mp4", 400000,
                                           {{"width", 480}, {"height", 270}, {"video_kind", "gif"}}));
        } else if (kind == 1 || kind == 8) {
            json.insert("type", "video");
            json.remove("body");
            QJsonObject video{{"width", 640}, {"height", 360}, {"duration_seconds", 9}};
            if (kind == 1)
                video.insert("video_kind", "round");
            json.insert("media", mediaJson(mediaId, "video/mp4", 900000, video));
        } else if (kind == 9) {
            json.insert("type", "audio");
            json.remove("body");
            json.insert("media", mediaJson(mediaId, "audio/ogg", 30000,
                                           {{"audio_kind", "voice"}, {"duration_seconds", 12}}));
        } else if (kind == 10) {
            json.insert("type", "document");
            json.remove("body");
            json.insert("media",
                        mediaJson(mediaId, "application/pdf", 1200000, {{"file_name", "report.pdf"}}));
        }
        messages.append(Message::fromQt(json));
    }
    return messages;
}

// Paints the viewport `paints` times stepping through the list; decodes
// that finish between frames land before the next one.
QList<double> paintWhileScrolling(QListView &view, int paints)
{
    QPixmap target(view.viewport()->size());
    QScrollBar *bar = view.verticalScrollBar();
    QList<double> ms;
    for (int i = 0; i < paints; ++i) {
        bar->setValue(int(qint64(bar->maximum()) * i / std::max(1, paints - 1)));
        ms.append(elapsedMs([&] { view.viewport()->render(&target); }));
        QThread::msleep(2);
        QCoreApplication::processEvents();
    }
    return ms;
}

qint64 peakBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::instance().apply(Brightness::Light);
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int paints = argc > 2 ? std::atoi(argv[2]) : 400;

    QTemporaryDir folder;
    MediaIndex::setDirectoryFor([path = folder.path()] { return path; });
    const QStringList pictures = writePictures(folder.path());
    QHash<QString, QString> local;
    const QList<Message> messages = thread(count, local, pictures);
    ChatsStore store(nullptr, nullptr, nullptr);
    const ThreadKey key = ChatsStore::threadKey(QStringLiteral("c1"));
    store.window(key)->load(messages);
    QStringList texts;
    for (const Message &message : messages)
        texts.append(message->body.value_or(QStringLiteral("[media]")));

    // The bare baseline first, so its memory is not counted against ours.
    const qint64 bareBefore = residentBytes();
    QStringListModel bare(texts);
    QListView bareView;
    bareView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bareView.setWordWrap(true);
    bareView.setModel(&bare);
    bareView.resize(720, 900);
    bareView.show();
    QCoreApplication::processEvents();
    const double bareMedian = median(paintWhileScrolling(bareView, paints));
    const qint64 bareBytes = residentBytes() - bareBefore;

    StreamCache stream([] { return QStringLiteral("https://127.0.0.1:9"); });
    MediaIndex index([](QString id) -> QCoro::Task<Media> { co_return Media{.id = id}; }, &stream,
                     [] { return QStringLiteral("https://127.0.0.1:9"); });
    index.adopt(local);
    BubbleMedia media(&index, nullptr, nullptr);

    const qint64 before = residentBytes();
    TimelineModel model(&store, key);
    TimelineView view;
    auto *delegate = new MessageBubbleDelegate(&view);
    BubbleLooks looks;
    looks.media = &media;
    delegate->setLooks(looks);
    view.setTimelineModel(&model);
    view.setItemDelegate(delegate);
    view.resize(720, 900);
    view.show();
    model.setOlderWanted(true);
    while (model.hiddenCount() > 0)
        model.fetchMore({});
    QCoreApplication::processEvents();
    const double firstPass = median(paintWhileScrolling(view, paints));
    const qint64 afterOne = residentBytes() - before;
    const qint64 peakOne = peakBytes();
    const double secondPass = median(paintWhileScrolling(view, paints));
    const qint64 afterTwo = residentBytes() - before;
    const qint64 peakTwo = peakBytes();

    std::printf("thread: %d messages (%lld photos on this device, %d distinct pictures)\n", count,
                qint64(local.size()), kPictures);
    std::printf("viewport paint while scrolling, median of %d: first pass %.3f ms, second pass %.3f ms "
                "(bare QListView + QStringListModel: %.3f ms)\n",
                paints, firstPass, secondPass, bareMedian);
    std::printf("memory held by the view: after one scroll %.1f MiB, after two %.1f MiB (bare: %.1f MiB)\n",
                afterOne / 1048576.0, afterTwo / 1048576.0, bareBytes / 1048576.0);
    std::printf("process peak: after one scroll %.1f MiB, after two %.1f MiB (%+.1f %%)\n",
                peakOne / 1048576.0, peakTwo / 1048576.0,
                peakOne > 0 ? 100.0 * double(peakTwo - peakOne) / double(peakOne) : 0.0);
    return 0;
}
