// What makes an open thread refresh its header and chrome: the changes of its
// own chat (its row, its messages, who types in it, its peer's presence),
// never those of the other chats the store announces alike.
#include "StoreEventHarness.h"
#include "features/thread/ThreadChromeWatch.h"

using namespace StoreJson;

namespace {

// One event pushed to the store and whether the watch on chat c1 has to announce a change for it.
struct WatchCase {
    QString event;
    QJsonObject data;
    bool refreshes = false;
};

} // namespace

// Lets lists of these steps travel through a test data column, which holds its values as QVariant.
Q_DECLARE_METATYPE(WatchCase)

class TestThreadChromeWatch : public QObject {
    Q_OBJECT
private slots:
    void followsItsOwnChatOnly_data();
    void followsItsOwnChatOnly();
};

// The steps of a row run in order against one store and one watch, so a step may build on the one
// before. In "typing" the repeated start expects no refresh only because u2 is already typing by
// then.
void TestThreadChromeWatch::followsItsOwnChatOnly_data()
{
    QTest::addColumn<QList<WatchCase>>("steps");
    QTest::newRow("messages") << QList<WatchCase>{
        {"message.new", message("m9", "c2", "u3", 1), false},
        {"message.new", message("m1", "c1", "u2", 1), true},
    };
    QTest::newRow("typing") << QList<WatchCase>{
        {"typing.started", {{"chat_id", "c2"}, {"user_id", "u3"}}, false},
        {"typing.started", {{"chat_id", "c1"}, {"user_id", "u2"}}, true},
        // Typing again while it types shows nothing new.
        {"typing.started", {{"chat_id", "c1"}, {"user_id", "u2"}}, false},
        {"typing.stopped", {{"chat_id", "c1"}, {"user_id", "u2"}}, true},
    };
    QTest::newRow("row") << QList<WatchCase>{
        {"chat.updated", {{"chat_id", "c2"}, {"name", "Bob's corner"}}, false},
        {"chat.updated", {{"chat_id", "c1"}, {"archived", true}}, true},
    };
    // Presence events name a user and no chat, so they can only be matched through the peer: u2
    // belongs to c1, u3 to c2.
    QTest::newRow("presence") << QList<WatchCase>{
        {"user.presence", {{"user_id", "u3"}, {"is_online", true}}, false},
        {"user.presence", {{"user_id", "u2"}, {"is_online", true}}, true},
        {"user.presence",
         {{"user_id", "u2"}, {"is_online", false}, {"last_seen_at", "2026-12-01T10:00:00Z"}},
         true},
    };
}

void TestThreadChromeWatch::followsItsOwnChatOnly()
{
    QFETCH(QList<WatchCase>, steps);
    StoreEventHarness h;
    const QJsonObject amelie{{"id", "u2"}, {"display_name", "Amélie Dubois 🌸"}};
    const QJsonObject bob{{"id", "u3"}, {"display_name", "Bob"}};
    QVERIFY(h.start({chat("c1", {{"type", "direct"}, {"peer", amelie}}),
                     chat("c2", {{"type", "direct"}, {"peer", bob}})}));
    // Loaded before the watch and the spies exist, so the changes this causes are not counted.
    runSync(h.store->loadMessages("c1"));
    // The last argument tells the watch who the peer is, which it needs for the presence steps.
    ThreadChromeWatch watch(h.store.get(), ChatsStore::threadKey("c1"),
                            [] { return std::optional<QString>(QStringLiteral("u2")); });
    QSignalSpy refreshed(&watch, &ThreadChromeWatch::changed);
    QSignalSpy storeChanged(h.store.get(), &ChatsStore::changed);
    for (const WatchCase &step : steps) {
        // Counted anew for each step, so earlier refreshes don't matter. A refresh may come more
        // than once, but where none is expected the count must stay exactly the same.
        const qsizetype before = refreshed.size();
        const qsizetype storeBefore = storeChanged.size();
        // The counts are compared right after this with no further wait, so the event has to be
        // handled by the time push() returns.
        QVERIFY(h.push(step.event, step.data));
        if (step.refreshes)
            QVERIFY2(refreshed.size() > before, qPrintable(step.event));
        else
            QCOMPARE(refreshed.size(), before);
        // The store did announce the others: the watch is what left them out.
        if (!step.refreshes && step.data.value("chat_id") != QJsonValue("c1") &&
            step.data.value("user_id") != QJsonValue("u2"))
            QVERIFY2(storeChanged.size() > storeBefore, qPrintable(step.event));
    }
}

QTEST_MAIN(TestThreadChromeWatch)
#include "tst_thread_chrome_watch.moc"
