// A conversation holding 5,000 loaded messages of mixed lengths, emoji and
// links, shown by the thread view (the timeline model over the store's
// window, painted by the bubble delegate) beside a bare QListView over a
// QStringListModel of the same texts: the time to the first painted frame,
// the median time to paint the viewport while scrolling through all of it
// (and to step there, which measures the rows coming into view),
// and the memory each message costs the view beyond what the store holds.
// Run on demand: bench_thread [messages] [paints]
#include "BenchFigures.h"
#include "features/thread/TimelineRowSizer.h"
#include "features/thread/TimelineView.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "models/TimelineModel.h"
#include "services/chats/ChatsStore.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QStringListModel>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const QStringList kTexts{
    QStringLiteral("ok"),
    QStringLiteral("See you at 7 😊"),
    QStringLiteral(
        "Did you read the notes on www.kestrano.app/notes? The second part is the interesting one."),
    QStringLiteral("👍"),
    QStringLiteral("Plan for Saturday: meet at the station, bring snacks and water. Tickets are on "
                   "www.kestrano.app/trip, ask @amelie if you can't find yours. The weather looks fine but "
                   "bring a jacket, it gets cold near the top. 🏔️🥾"),
    QStringLiteral("Bonjour ! Ça va ? Les photos sont magnifiques 🌸"),
};

QList<Message> thread(int count)
{
    QList<Message> messages;
    messages.reserve(count);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) * 600);
    for (int i = 0; i < count; ++i) {
        const QString text = kTexts.at(i % kTexts.size());
        QJsonObject json{{"id", QStringLiteral("m%1").arg(i)},
                         {"chat_id", "c1"},
                         {"sender_id", i % 3 == 0 ? "u1" : "u2"},
                         {"sequence", i + 1},
                         {"type", "text"},
                         {"body", text},
                         {"created_at", start.addSecs(qint64(i) * 600).toString(Qt::ISODate)}};
        const qsizetype link = text.indexOf(QLatin1String("www."));
        if (link >= 0)
            json.insert("entities",
                        QJsonArray{QJsonObject{{"type", "url"}, {"offset", link}, {"length", 21}}});
        messages.append(Message::fromQt(json));
    }
    return messages;
}

struct Scrolling {
    QList<double> paints; // painting the viewport
    QList<double> steps;  // moving there (measuring the rows coming into view) and painting
};

// Paints the viewport `paints` times, stepping through the whole list.
Scrolling paintWhileScrolling(QListView &view, int paints)
{
    QPixmap target(view.viewport()->size());
    QScrollBar *bar = view.verticalScrollBar();
    Scrolling figures;
    QElapsedTimer step;
    QElapsedTimer paint;
    for (int i = 0; i < paints; ++i) {
        step.start();
        bar->setValue(int(qint64(bar->maximum()) * i / std::max(1, paints - 1)));
        paint.start();
        view.viewport()->render(&target);
        figures.paints.append(paint.nsecsElapsed() / 1e6);
        figures.steps.append(step.nsecsElapsed() / 1e6);
    }
    return figures;
}

// Builds a view inside the shown window (as the app opens a thread in its
// pane), shows and paints it once; the milliseconds to that first frame.
template <typename Setup> double firstFrame(QWidget &window, QListView &view, Setup setup)
{
    QElapsedTimer timer;
    timer.start();
    setup();
    view.setParent(&window);
    view.setGeometry(window.rect());
    view.show();
    QCoreApplication::processEvents();
    view.scrollToBottom();
    QPixmap target(view.viewport()->size());
    view.viewport()->render(&target);
    const double ms = timer.nsecsElapsed() / 1e6;
    view.hide();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::instance().apply(Brightness::Light);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int paints = argc > 2 ? std::atoi(argv[2]) : 400;

    ChatsStore store(nullptr, nullptr, nullptr);
    const ThreadKey key = ChatsStore::threadKey(QStringLiteral("c1"));
    const QList<Message> messages = thread(count);
    QStringList texts;
    texts.reserve(count);
    for (const Message &message : messages)
        texts.append(*message->body);
    store.window(key)->load(messages);

    // The app's window is up before a thread opens in it.
    QWidget window;
    window.resize(720, 900);
    window.show();
    QCoreApplication::processEvents();

    // The bare baseline first, so its memory is not counted against ours.
    const qint64 bareBefore = residentBytes();
    QStringListModel bare;
    QListView bareView;
    bareView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bareView.setWordWrap(true);
    const double bareFirst = firstFrame(window, bareView, [&] {
        bare.setStringList(texts);
        bareView.setModel(&bare);
    });
    const Scrolling bareScrolling = paintWhileScrolling(bareView, paints);
    const qint64 bareBytes = residentBytes() - bareBefore;

    const qint64 before = residentBytes();
    TimelineModel model(&store, key);
    TimelineView view;
    auto *delegate = new MessageBubbleDelegate(&view);
    const double first = firstFrame(window, view, [&] {
        view.setTimelineModel(&model);
        view.setItemDelegate(delegate);
    });
    // Scrolling through all of it: every loaded row is shown first.
    model.setOlderWanted(true);
    while (model.hiddenCount() > 0)
        model.fetchMore({});
    const Scrolling scrolling = paintWhileScrolling(view, paints);
    const qint64 bytes = residentBytes() - before;
    // The same thread opened again: the fonts and glyphs are warm by now.
    TimelineModel again(&store, key);
    TimelineView secondView;
    auto *secondDelegate = new MessageBubbleDelegate(&secondView);
    const double warm = firstFrame(window, secondView, [&] {
        secondView.setTimelineModel(&again);
        secondView.setItemDelegate(secondDelegate);
    });

    const double ours = median(scrolling.paints);
    const double bareMedian = median(bareScrolling.paints);
    std::printf("thread: %d loaded messages\n", count);
    std::printf("first painted frame: %.1f ms, opened again: %.1f ms (bare QListView + QStringListModel: "
                "%.1f ms); rows measured for it: %d\n",
                first, warm, bareFirst, secondView.rowSizer()->measuredCount());
    std::printf("viewport paint while scrolling, median of %d: %.3f ms (bare: %.3f ms, %.2fx)\n", paints,
                ours, bareMedian, bareMedian > 0 ? ours / bareMedian : 0.0);
    std::printf("scroll step with the rows coming into view measured, median: %.3f ms (bare: %.3f ms)\n",
                median(scrolling.steps), median(bareScrolling.steps));
    std::printf("memory held by the view per message: %.0f B (bare: %.0f B)\n", double(bytes) / count,
                double(bareBytes) / count);
    return 0;
}
