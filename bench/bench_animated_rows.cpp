// Two GIF images playing in a thread among text messages, shown by the
// thread view in a window: how often rows are painted and how many pixels of
// the view are painted again per second while they play, when each new frame
// repaints only the rows it shows in, beside the same thread when each frame
// repaints the whole view (as every change of the media did before), and
// beside the bare baseline: the same two GIFs played by QMovie in two
// QLabels of the same size, which paint each frame once and nothing else.
// Run on demand: bench_animated_rows [seconds (3)]
#include "AnimatedPictures.h"
#include "BenchFigures.h"
#include "core/AppLifecycle.h"
#include "core/config/AppSettings.h"
#include "features/thread/TimelineView.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "models/TimelineModel.h"
#include "services/chats/ChatsStore.h"
#include "services/media/BubbleMedia.h"
#include "services/media/MediaIndex.h"
#include "services/media/StreamCache.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMovie>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <cstdio>

namespace {

constexpr QSize kGif(320, 200);
constexpr QSize kWindow(720, 900);
constexpr int kFrames = 12;
constexpr int kFrameMs = 40;

// A ball crossing a sky, one frame each.
QByteArray movingGif()
{
    QList<QImage> images;
    for (int i = 0; i < kFrames; ++i) {
        QImage image(kGif, QImage::Format_RGB32);
        image.fill(QColor("#7dd3fc"));
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#f97316"));
        painter.drawEllipse(QPoint(20 + i * (kGif.width() - 40) / kFrames, kGif.height() / 2), 18, 18);
        images.append(image);
    }
    // GIF delays are in hundredths of a second.
    return AnimatedPictures::gif(images, QList<int>(kFrames, kFrameMs / 10));
}

QJsonObject gifMessage(int n, const QString &mediaId, qint64 size, const QDateTime &at)
{
    return {{"id", QStringLiteral("m%1").arg(n)},
            {"chat_id", "c1"},
            {"sender_id", n % 2 ? "u1" : "u2"},
            {"sequence", n + 1},
            {"type", "image"},
            {"created_at", at.toString(Qt::ISODate)},
            {"media", QJsonObject{{"id", mediaId},
                                  {"mime_type", "image/gif"},
                                  {"file_size", size},
                                  {"status", "ready"},
                                  {"url", "/files/" + mediaId},
                                  {"width", kGif.width()},
                                  {"height", kGif.height()},
                                  {"created_at", "2026-03-01T10:00:00Z"}}}};
}

// Thirty texts, then the two GIFs at the bottom of the thread.
QList<Message> thread(qint64 gifBytes)
{
    QList<Message> messages;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int i = 0; i < 30; ++i) {
        messages.append(
            Message::fromQt({{"id", QStringLiteral("m%1").arg(i)},
                             {"chat_id", "c1"},
                             {"sender_id", i % 3 == 0 ? "u1" : "u2"},
                             {"sequence", i + 1},
                             {"type", "text"},
                             {"body", QStringLiteral("Message number %1 with a few words 😊").arg(i)},
                             {"created_at", start.addSecs(i * 60).toString(Qt::ISODate)}}));
    }
    messages.append(Message::fromQt(gifMessage(30, QStringLiteral("g1"), gifBytes, start.addSecs(1900))));
    messages.append(Message::fromQt(gifMessage(31, QStringLiteral("g2"), gifBytes, start.addSecs(1960))));
    return messages;
}

// Counts the rows a delegate paints.
class CountingDelegate : public MessageBubbleDelegate {
public:
    using MessageBubbleDelegate::MessageBubbleDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++rows;
        MessageBubbleDelegate::paint(painter, option, index);
    }
    mutable qint64 rows = 0;
};

// Counts the paints of widgets and the pixels they were asked to paint.
class PaintCounter : public QObject {
public:
    qint64 paints = 0;
    qint64 pixels = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                pixels += qint64(rect.width()) * rect.height();
        }
        return false;
    }
};

struct Figures {
    double paintsPerSecond = 0;
    double rowsPerSecond = 0;
    double megapixelsPerSecond = 0;
};

void runFor(double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The thread view over the store's window, both GIFs on screen and playing;
// `whole` repaints the whole view on every frame.
Figures playThread(ChatsStore &store, BubbleMedia &media, double seconds, bool whole)
{
    QWidget window;
    window.resize(kWindow);
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    TimelineModel model(&store, ChatsStore::threadKey(QStringLiteral("c1")));
    auto *view = new TimelineView(&window);
    layout->addWidget(view);
    auto *delegate = new CountingDelegate(view);
    BubbleLooks looks;
    looks.media = &media;
    delegate->setLooks(looks);
    view->setTimelineModel(&model);
    view->setItemDelegate(delegate);
    if (whole)
        QObject::connect(&media, &BubbleMedia::areaChanged, view, [view] { view->viewport()->update(); });
    window.show();
    view->scrollToBottom();
    // Until both have decoded and started.
    runFor(1.0);
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    delegate->rows = 0;
    runFor(seconds);
    view->viewport()->removeEventFilter(&counter);
    return {counter.paints / seconds, delegate->rows / seconds, counter.pixels / seconds / 1e6};
}

Figures playBare(const QStringList &files, double seconds)
{
    QWidget window;
    window.resize(kWindow);
    auto *layout = new QHBoxLayout(&window);
    PaintCounter counter;
    QList<QMovie *> movies;
    for (const QString &file : files) {
        auto *label = new QLabel(&window);
        label->setFixedSize(kGif);
        auto *movie = new QMovie(file, QByteArray(), label);
        label->setMovie(movie);
        // The thread's GIFs loop; a GIF without a loop count plays once here.
        QObject::connect(movie, &QMovie::finished, movie, &QMovie::start);
        movies.append(movie);
        layout->addWidget(label);
    }
    window.show();
    for (QMovie *movie : std::as_const(movies))
        movie->start();
    runFor(1.0);
    for (QLabel *label : window.findChildren<QLabel *>())
        label->installEventFilter(&counter);
    runFor(seconds);
    return {counter.paints / seconds, 0, counter.pixels / seconds / 1e6};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    AppTheme::instance().apply(Brightness::Light);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    // The settings and media folders of a test run, not the user's.
    QStandardPaths::setTestModeEnabled(true);

    QTemporaryDir folder;
    MediaIndex::setDirectoryFor([path = folder.path()] { return path; });
    const QByteArray bytes = movingGif();
    QHash<QString, QString> local;
    for (const QString &id : {QStringLiteral("g1"), QStringLiteral("g2")}) {
        const QString path = folder.filePath(id + QStringLiteral(".gif"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        local.insert(id, path);
    }
    ChatsStore store(nullptr, nullptr, nullptr);
    store.window(ChatsStore::threadKey(QStringLiteral("c1")))->load(thread(bytes.size()));
    StreamCache stream([] { return QStringLiteral("https://127.0.0.1:9"); });
    MediaIndex index([](QString id) -> QCoro::Task<Media> { co_return Media{.id = id}; }, &stream,
                     [] { return QStringLiteral("https://127.0.0.1:9"); });
    index.adopt(local);
    AppSettings settings;
    settings.setAutoplayGifs(true);

    const Figures bare = playBare(local.values(), seconds);
    Figures ours;
    Figures whole;
    {
        BubbleMedia media(&index, nullptr, &settings);
        ours = playThread(store, media, seconds, false);
    }
    {
        BubbleMedia media(&index, nullptr, &settings);
        whole = playThread(store, media, seconds, true);
    }
    std::printf("two %dx%d GIFs of %d frames at %d ms playing for %.1f s in a %dx%d window\n", kGif.width(),
                kGif.height(), kFrames, kFrameMs, seconds, kWindow.width(), kWindow.height());
    std::printf("  bare QMovie in two QLabels      %6.1f paints/s              %6.2f Mpx/s\n",
                bare.paintsPerSecond, bare.megapixelsPerSecond);
    std::printf("  thread, the rows of each frame  %6.1f paints/s %7.1f rows/s %6.2f Mpx/s\n",
                ours.paintsPerSecond, ours.rowsPerSecond, ours.megapixelsPerSecond);
    std::printf("  thread, whole view each frame   %6.1f paints/s %7.1f rows/s %6.2f Mpx/s\n",
                whole.paintsPerSecond, whole.rowsPerSecond, whole.megapixelsPerSecond);
    AppLifecycle::instance().clearOverride();
    return 0;
}
