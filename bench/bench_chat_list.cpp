// The chat list of the home under load: 10,000 chats in the model, painted
// viewport by viewport while scrolling, beside a bare QListView over a
// QStandardItemModel showing the same titles (median paint time of each);
// then a stream of chat-row changes (a new message moving a row to the top)
// applied with the list, its tab filter and its view open: events per second.
// Run on demand: bench_chat_list [chats] [paints] [events]
#include "BenchFigures.h"
#include "features/home/ChatRowDelegate.h"
#include "models/ChatListFilter.h"
#include "models/ChatListModel.h"
#include "services/chats/ChatList.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>

namespace {

Chat benchChat(int i, const QDateTime &at)
{
    QJsonObject json{
        {"id", QStringLiteral("c%1").arg(i)},
        {"type", i % 3 == 0 ? "direct" : "group"},
        {"name", QStringLiteral("Chat number %1 with a longer title 🚀").arg(i)},
        {"last_sequence", 10},
        {"unread_count", i % 7},
        {"is_muted", i % 11 == 0},
        {"member_count", 12},
        {"created_at", "2026-01-01T00:00:00Z"},
        {"last_message_at", at.toString(Qt::ISODateWithMs)},
        {"last_message",
         QJsonObject{{"id", QStringLiteral("m%1").arg(i)},
                     {"sender_id", "u2"},
                     {"sender_name", "Bob Stone"},
                     {"is_mine", i % 4 == 0},
                     {"type", "text"},
                     {"sequence", 10},
                     {"body", QStringLiteral("The last message of chat %1, long enough to be cut").arg(i)},
                     {"created_at", at.toString(Qt::ISODateWithMs)}}}};
    if (i % 13 == 0)
        json.insert("draft", QJsonObject{{"body", "A draft"}});
    return Chat::fromJson(JsonValue::fromQt(json));
}

// Paints the viewport `paints` times, scrolling by 24 px between paints (a
// brisk scroll: about 2,900 px a second at 120 frames a second), as the chat
// list scrolls by pixels.
QList<double> paintWhileScrolling(QListView &view, int paints)
{
    QPixmap target(view.viewport()->size());
    QScrollBar *bar = view.verticalScrollBar();
    QList<double> ms;
    for (int i = 0; i < paints; ++i) {
        bar->setValue((i * 24) % std::max(1, bar->maximum()));
        ms.append(elapsedMs([&] { view.viewport()->render(&target); }));
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::instance().apply(Brightness::Light);
    const int chats = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int paints = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int events = argc > 3 ? std::atoi(argv[3]) : 10000;

    const QDateTime start = QDateTime::currentDateTimeUtc();
    QList<Chat> rows;
    rows.reserve(chats);
    for (int i = 0; i < chats; ++i)
        rows.append(benchChat(i, start.addSecs(-i * 60)));

    QElapsedTimer build;
    build.start();
    ChatList list;
    list.reset(rows);
    ChatListModel model(&list, nullptr);
    ChatListFilter filter;
    filter.setSourceModel(&model);
    const double buildMs = build.nsecsElapsed() / 1e6;

    ChatRowDelegate delegate;
    QListView view;
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&filter);
    view.setItemDelegate(&delegate);
    view.resize(420, 800);
    view.show();
    app.processEvents();

    QStandardItemModel bare;
    for (const Chat &chat : std::as_const(rows))
        bare.appendRow(new QStandardItem(chat.title()));
    QListView bareView;
    bareView.setUniformItemSizes(true);
    bareView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bareView.setModel(&bare);
    bareView.resize(420, 800);
    bareView.show();
    app.processEvents();

    const double ours = median(paintWhileScrolling(view, paints));
    const double baseline = median(paintWhileScrolling(bareView, paints));
    std::printf("chat list: %d chats, model built in %.1f ms\n", chats, buildMs);
    std::printf(
        "viewport paint, median of %d: %.3f ms (bare QListView + QStandardItemModel: %.3f ms, %.2fx)\n",
        paints, ours, baseline, baseline > 0 ? ours / baseline : 0.0);

    // A new message in a chat further down: its row changes and moves up.
    // The screen shows at most one frame per display refresh (120 Hz), so
    // the view repaints once every 8.3 ms of the run, as it would while a
    // burst of socket events comes in; its paints count in the figure.
    auto applyEvents = [&](int first, int count, bool painting) {
        QElapsedTimer timer;
        QElapsedTimer frame;
        timer.start();
        frame.start();
        int frames = 0;
        for (int i = first; i < first + count; ++i) {
            const QString id = QStringLiteral("c%1").arg((i * 7919) % chats);
            Chat::Changes changes;
            changes.lastMessageAt = start.addSecs(i + 1);
            changes.unreadCount = i % 50;
            list.update(id, ChatList::Field::Preview | ChatList::Field::Unread, changes);
            if (painting && frame.nsecsElapsed() >= 8'333'333) {
                app.processEvents();
                frame.restart();
                ++frames;
            }
        }
        if (painting) {
            app.processEvents();
            ++frames;
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        return std::pair(seconds > 0 ? count / seconds : 0.0, frames);
    };
    const auto [painted, frames] = applyEvents(0, events, true);
    std::printf("chat-row events with the list open: %d at %.0f events/s (%d frames painted)\n", events,
                painted, frames);
    view.hide();
    const auto [unpainted, none] = applyEvents(events, events, false);
    std::printf("the same with nothing painted (list, model, filter): %.0f events/s\n", unpainted);
    std::printf("warm start to the first home frame: see bench_warm_start\n");
    return 0;
}
