// The support conversation: the viewport paint of a long conversation while
// it scrolls (the painted bubbles: laying out each visible body, the label
// and the time), beside a bare QListView of the same texts in a
// QStringListModel scrolled the same way in the same run. Median per step.
// Run on demand: bench_support_chat [messages] [steps]
#include "BenchFigures.h"
#include "ListScrolling.h"
#include "features/settings/SupportBubbleDelegate.h"
#include "models/SupportMessagesModel.h"

#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <cstdio>

namespace {

QString bodyOf(int i)
{
    static const QStringList parts{
        QStringLiteral("Hello, my chat with Ann disappeared this morning 😕"),
        QStringLiteral(
            "Thanks for writing. We looked at your account and the chat is archived, not deleted — swipe "
            "the list down to see Archived Chats."),
        QStringLiteral("Got it, thanks!"),
        QStringLiteral(
            "One more thing: the app asks for a code every time I open it on my laptop. Is that "
            "expected? It started after the update last week, and it happens on both accounts I use."),
    };
    return parts.at(i % parts.size()) + QStringLiteral(" #%1").arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 400;

    QList<SupportMessage> messages;
    QStringList texts;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < count; ++i) {
        messages.append({QStringLiteral("m%1").arg(i),
                         i % 2 ? QStringLiteral("staff") : QStringLiteral("user"), bodyOf(i),
                         start.addSecs(i * 60)});
        texts.append(bodyOf(i));
    }

    SupportMessagesModel model;
    model.setMessages(messages);
    QListView ours;
    ours.setModel(&model);
    ours.setItemDelegate(new SupportBubbleDelegate(&ours));
    ours.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ours.setResizeMode(QListView::Adjust);
    ours.resize(480, 800);
    ours.show();

    QStringListModel bareModel(texts);
    QListView bare;
    bare.setModel(&bareModel);
    bare.setWordWrap(true);
    bare.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bare.resize(480, 800);
    bare.show();
    QApplication::processEvents();
    ours.doItemsLayout();
    bare.doItemsLayout();

    QList<double> oursMs;
    QList<double> bareMs;
    const int oursMax = ours.verticalScrollBar()->maximum();
    const int bareMax = bare.verticalScrollBar()->maximum();
    for (int i = 0; i < steps; ++i) {
        // From the end upwards, as a person reads back.
        const double at = 1.0 - double(i) / std::max(1, steps - 1);
        oursMs.append(scrollStepMs(ours, int(at * oursMax)));
        bareMs.append(scrollStepMs(bare, int(at * bareMax)));
    }
    const double o = median(oursMs);
    const double b = median(bareMs);
    std::printf("support chat: %d messages, %d scroll steps\n", count, steps);
    std::printf(
        "viewport paint while scrolling, median: %.3f ms (bare QListView of the texts: %.3f ms, %.2fx)\n", o,
        b, b > 0 ? o / b : 0.0);
    return 0;
}
