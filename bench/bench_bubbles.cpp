// A thread of messages drawn by the bubble delegate: the time to the first
// painted frame of a view over N messages (mixed lengths, emoji, links and
// formatting, replies, reactions, own and others'), the median time to paint
// the viewport while scrolling through all of it, and the memory the view and
// delegate hold per message beyond the messages themselves; beside a bare
// QListView over a QStandardItemModel showing the same texts.
// Run on demand: bench_bubbles [messages] [paints]
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "models/TimelineRoles.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

// Both views show these in turn by row number modulo 6, so row 8 gets index 2, the one with the
// links. The mix of lengths gives rows of different heights.
const QStringList kTexts{
    QStringLiteral("ok 👍"),
    QStringLiteral("Are we still on for dinner tonight? I booked the table for 7 😊"),
    QStringLiteral("See https://kestrano.app/blog/release-notes-2026 and tell me what you think, or mail "
                   "notes@kestrano.app"),
    QStringLiteral(
        "Plan: meet at the station, bring snacks and water. The route is on the map I sent, it takes "
        "about three hours with breaks. Call +44 20 7946 0958 if you get lost 🗺️⛰️"),
    QStringLiteral("😂😂😂"),
    QStringLiteral(
        "Long one: Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor "
        "in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur."),
};

// Everything is derived from i, so the same count gives the same mix each run. Since 6 is a
// multiple of 3, the texts at index 0 and 3 are always sent by u1. At 97 s apart, 5000 messages
// span about 5.6 days, within the ten days main() goes back.
Message benchMessage(int i, const QDateTime &start)
{
    const QString body = kTexts.at(i % kTexts.size());
    QJsonObject json{{"id", QStringLiteral("m%1").arg(i)},
                     {"chat_id", "c1"},
                     {"sender_id", i % 3 == 0 ? "u1" : "u2"},
                     {"sequence", i + 1},
                     {"type", "text"},
                     {"body", body},
                     {"created_at", start.addSecs(i * 97).toString(Qt::ISODateWithMs)}};
    // These rows are odd, so they carry only the texts at index 1, 3 and 5, which are all longer
    // than the four characters marked bold: row 1 starts with "Are ", row 9 with "Plan".
    if (i % 4 == 1)
        json.insert("entities", QJsonArray{QJsonObject{{"type", "bold"}, {"offset", 0}, {"length", 4}}});
    // A multiple of 9 is also one of 3, so reactions appear only on u1's messages.
    if (i % 9 == 0)
        json.insert("reactions",
                    QJsonArray{QJsonObject{{"emoji", "❤️"}, {"count", 4}, {"user_ids", QJsonArray{}}}});
    // Answers the message just before, row 11 replying to m10; row 0 is left out because nothing
    // comes before it.
    if (i % 11 == 0 && i > 0)
        json.insert("reply_to_message_id", QStringLiteral("m%1").arg(i - 1));
    return Message::fromQt(json);
}

// The thread's rows as the thread model answers them, over the messages.
class BenchTimeline : public QAbstractListModel {
public:
    explicit BenchTimeline(const QList<Message> &messages) : m_messages(messages) {}
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : int(m_messages.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Message &m = m_messages.at(index.row());
        switch (role) {
        case TimelineRoles::MessageRole:
            return QVariant::fromValue(m);
        case TimelineRoles::OutgoingRole:
            // Must name the same user as the myUserId that main() gives the delegate, or the two
            // would disagree on which messages are one's own.
            return m->senderId == QLatin1String("u1");
        case TimelineRoles::SenderNameRole:
            return m->senderId == QLatin1String("u1") ? QStringLiteral("Me")
                                                      : QStringLiteral("Amélie Dubois 🌸");
        case TimelineRoles::DayStartRole:
            // Goes by row number and not by the dates: 5000 rows get 13 day starts, at 0, 400 and
            // so on up to 4800.
            return index.row() % 400 == 0;
        case TimelineRoles::SendStateRole:
            return 0;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return m->body.value_or(QString());
        default:
            return {};
        }
    }

private:
    // Borrowed, not copied: the list must outlive the model, and must not change while a view
    // shows it, since the model sends no change signals.
    const QList<Message> &m_messages;
};

// Sorts its own copy, so the caller's order stays. Of 1, 2, 3, 4 it returns index 2, the value 3;
// an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm counts resident pages: 25,600 pages of 4096 bytes are 102,400 KiB.
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0 : 0;
}

struct Figures {
    double firstFrameMs = 0;
    double medianPaintMs = 0;
    double bytesPerMessage = 0;
};

// Opens a view at the newest messages, paints it, then scrolls through all
// of it painting `paints` viewports.
Figures measure(QListView &view, QApplication &app, int messages, int paints)
{
    Figures figures;
    const double before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    // Makes the scroll bar count pixels instead of rows, so the evenly spaced positions below can
    // also fall in the middle of a row.
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(720, 900);
    view.show();
    app.processEvents();
    // Reaching the end needs the heights of the rows above it, so the first frame's time includes
    // sizing the list and grows with the number of messages.
    view.scrollToBottom();
    // Made once the view has been shown and laid out, when the viewport has its real size, and
    // reused so that the loop does not time an allocation.
    QPixmap target(view.viewport()->size());
    view.viewport()->render(&target);
    figures.firstFrameMs = timer.nsecsElapsed() / 1e6;
    QScrollBar *bar = view.verticalScrollBar();
    QList<double> ms;
    for (int i = 0; i < paints; ++i) {
        // Runs from 0 to the maximum: with a maximum of 499,000 and 500 paints, each step is 1000
        // pixels. The product is 64-bit because 5,000,000 * 499 would overflow an int; std::max
        // avoids dividing by zero for a single paint.
        bar->setValue(int(qint64(bar->maximum()) * i / std::max(1, paints - 1)));
        // Started after the scroll bar has moved, so only the painting is timed.
        timer.start();
        view.viewport()->render(&target);
        ms.append(timer.nsecsElapsed() / 1e6);
    }
    figures.medianPaintMs = median(ms);
    // Growth since the reading at the top, turned from KiB into bytes: 5000 KiB over 5000 messages
    // is 1024 bytes each.
    figures.bytesPerMessage = (residentKiB() - before) * 1024.0 / std::max(1, messages);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::instance().apply(Brightness::Light);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int paints = argc > 2 ? std::atoi(argv[2]) : 500;

    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10);
    QList<Message> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i)
        messages.append(benchMessage(i, start));

    // The bare baseline first, so the font caches it warms serve both.
    QStandardItemModel bare;
    for (const Message &m : std::as_const(messages))
        bare.appendRow(new QStandardItem(m->body.value_or(QString())));
    QListView bareView;
    // Without wrapping, the long texts would each take a single line and the baseline would have
    // much less to lay out and paint than the bubbles.
    bareView.setWordWrap(true);
    bareView.setModel(&bare);
    const Figures baseline = measure(bareView, app, count, paints);

    BenchTimeline model(messages);
    QListView view;
    MessageBubbleDelegate delegate;
    BubbleContext context;
    context.myUserId = QStringLiteral("u1");
    delegate.setContext(context);
    // Set before the model, so that rows are sized by the bubble delegate from the start. The view
    // does not take ownership of it.
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    const Figures ours = measure(view, app, count, paints);

    std::printf("thread bubbles: %d messages\n", count);
    std::printf("first painted frame: %.1f ms (bare QListView + QStandardItemModel: %.1f ms)\n",
                ours.firstFrameMs, baseline.firstFrameMs);
    // The factor is our time over the bare one, so 2.00x means a paint takes twice as long; it
    // prints 0 when the baseline measured nothing.
    std::printf("viewport paint while scrolling, median of %d: %.3f ms (bare: %.3f ms, %.2fx)\n", paints,
                ours.medianPaintMs, baseline.medianPaintMs,
                baseline.medianPaintMs > 0 ? ours.medianPaintMs / baseline.medianPaintMs : 0.0);
    std::printf("memory held by the view per message: %.0f bytes (bare, with its item copies: %.0f bytes)\n",
                ours.bytesPerMessage, baseline.bytesPerMessage);
    return 0;
}
