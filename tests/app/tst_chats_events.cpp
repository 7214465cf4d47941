// The chat store's handling of socket events, against the fake server: the
// events travel over a real WebSocket into the started store.
#include "StoreEventHarness.h"
#include "core/net/ApiCache.h"

#include "core/net/WsEvent.h"
#include "core/text/ReactionBursts.h"

#include <QtCore/QTimeZone>

using namespace StoreJson;

class TestChatsEvents : public QObject {
    Q_OBJECT
private slots:
    void newMessageFromPeer();
    void newMessageCountsOnlyWhenNotOnScreen_data();
    void newMessageCountsOnlyWhenNotOnScreen();
    void newMessageForUnknownChatFetchesIt();
    void newMessageSkipsDetachedWindow();
    void previewRules();
    void readAndDeliveredMarks();
    void changedMessageKeepsStarAndMarksBurst();
    void hidingAndClearing();
    void pollUpdateKeepsMyVotes();
    void commentCountsOnPost();
    void badEventsAreSkipped_data();
    void badEventsAreSkipped();
    void unreadableMessageIsNotKeptOffline();
    void chatRowEvents();
    void chatMembershipEvents();
    void historyBecomingVisible();
    void storageEvents();
    void supportEvents();
    void presenceAndUsers();
    void typing();
};

void TestChatsEvents::newMessageFromPeer()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 1}}), chat("c2", {{"last_sequence", 5}})}));
    h.loadWindow("c1", {message("m1", "c1", "u2", 1)});
    h.socket->clearReceived();
    QVERIFY(h.push("message.new", message("m2", "c1", "u2", 2)));

    QCOMPARE(h.idsOf("c1"), QStringList({"m1", "m2"}));
    const Chat row = *h.row("c1");
    QCOMPARE(row->unreadCount, 1);
    QCOMPARE(row->lastMessage->id, QStringLiteral("m2"));
    QCOMPARE(row->lastSequence, 2);
    // Newest activity first.
    QCOMPARE(h.store->chats().first()->id, QStringLiteral("c1"));
    QVERIFY(h.socket->waitForTexts(1));
    const auto acks = h.socket->receivedEvents("message.delivered");
    QCOMPARE(acks.size(), 1);
    QCOMPARE(acks.first().value("data").toObject(), QJsonObject({{"chat_id", "c1"}, {"up_to_sequence", 2}}));

    // The same message again is not appended twice.
    QVERIFY(h.push("message.new", message("m2", "c1", "u2", 2)));
    QCOMPARE(h.idsOf("c1"), QStringList({"m1", "m2"}));
    QTRY_COMPARE(h.socket->receivedEvents("message.delivered").size(), 2);
    // My own message (from another device) is not acknowledged or counted.
    h.socket->clearReceived();
    QVERIFY(h.push("message.new", message("m3", "c1", "u1", 3)));
    QCOMPARE(h.row("c1").value()->unreadCount, 2);
    QVERIFY(h.row("c1").value()->lastMessage->isMine);
    QTest::qWait(50);
    QCOMPARE(h.socket->receivedEvents("message.delivered").size(), 0);
}

void TestChatsEvents::newMessageCountsOnlyWhenNotOnScreen_data()
{
    QTest::addColumn<bool>("onScreen");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<bool>("mention");
    QTest::addColumn<int>("unread");
    QTest::addColumn<int>("mentions");
    QTest::newRow("on screen") << true << true << true << 0 << 0;
    QTest::newRow("on screen, app hidden") << true << false << true << 1 << 1;
    QTest::newRow("other chat on screen") << false << true << true << 1 << 1;
    QTest::newRow("no mention") << false << true << false << 1 << 0;
}

void TestChatsEvents::newMessageCountsOnlyWhenNotOnScreen()
{
    QFETCH(bool, onScreen);
    QFETCH(bool, foreground);
    QFETCH(bool, mention);
    QFETCH(int, unread);
    QFETCH(int, mentions);
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1"), chat("c2")}));
    h.store->threadOpened(onScreen ? "c1" : "c2");
    if (!foreground)
        AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    QJsonObject extra;
    if (mention)
        extra.insert("entities", QJsonArray{QJsonObject{
                                     {"type", "mention"}, {"offset", 0}, {"length", 3}, {"user_id", "u1"}}});
    QVERIFY(h.push("message.new", message("m1", "c1", "u2", 1, extra)));
    QCOMPARE(h.row("c1").value()->unreadCount, unread);
    QCOMPARE(h.row("c1").value()->unreadMentionsCount, mentions);
}

void TestChatsEvents::newMessageForUnknownChatFetchesIt()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    h.chatById.insert("c9", chat("c9", {{"last_sequence", 4}}));
    h.chatById.insert("r1", chat("r1", {{"is_request", true}}));
    QVERIFY(h.push("message.new", message("m4", "c9", "u2", 4)));
    QTRY_VERIFY(h.row("c9"));
    QCOMPARE(h.server().requestCount("GET", "/api/v1/chats/c9"), 1);

    QVERIFY(h.push("message.new", message("m1", "r1", "u3", 1)));
    QVERIFY(h.server().waitForRequests("GET", "/api/v1/chats/r1"));
    QTest::qWait(100);
    QVERIFY(!h.row("r1"));
    // A chat that cannot be fetched changes nothing.
    QVERIFY(h.push("message.new", message("m1", "gone", "u3", 1)));
    QVERIFY(h.server().waitForRequests("GET", "/api/v1/chats/gone"));
    QTest::qWait(100);
    QCOMPARE(h.store->chats().size(), 2);
}

void TestChatsEvents::newMessageSkipsDetachedWindow()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 50}})}));
    // Opened around an old message: the page reaches no live end.
    h.server().route("GET", "/api/v1/chats/c1/messages", [](const FakeRequest &) {
        return FakeResponse::page({message("m10", "c1", "u2", 10)}, "older", "newer");
    });
    runSync(h.store->loadAround("c1", "m10"));
    QVERIFY(h.store->hasNewer("c1"));
    QVERIFY(h.push("message.new", message("m51", "c1", "u2", 51)));
    QCOMPARE(h.idsOf("c1"), QStringList({"m10"}));
    QCOMPARE(h.row("c1").value()->lastMessage->id, QStringLiteral("m51"));
}

void TestChatsEvents::previewRules()
{
    const QJsonObject last{{"id", "m42"},
                           {"sender_id", "u7"},
                           {"sender_name", "Gil"},
                           {"sequence", 42},
                           {"created_at", "2026-12-01T09:00:00Z"}};
    StoreEventHarness h;
    QVERIFY(h.start({chat("g1", {{"last_sequence", 42}, {"last_message", last}})}));
    h.server().route("GET", "/api/v1/users/u8",
                     FakeResponse::data(QJsonObject{{"id", "u8"}, {"display_name", "Hal"}}));
    const auto preview = [&] { return *h.row("g1").value()->lastMessage; };

    // An older message never replaces the preview.
    QVERIFY(h.push("message.new", message("m40", "g1", "u9", 40)));
    QCOMPARE(preview().id, QStringLiteral("m42"));
    // A sender not cached keeps the name only when the previous preview was theirs.
    QVERIFY(h.push("message.new", message("m43", "g1", "u7", 43)));
    QCOMPARE(preview().senderName, QStringLiteral("Gil"));
    QVERIFY(h.push("message.new", message("m44", "g1", "u8", 44)));
    QVERIFY(!preview().senderName);
    // ... and is fetched for the next time.
    QTRY_VERIFY(h.store->userById("u8"));
    QVERIFY(h.push("message.new", message("m45", "g1", "u8", 45)));
    QCOMPARE(preview().senderName, QStringLiteral("Hal"));

    QList<qint64> counts;
    for (int i = 46; i <= 48; ++i) {
        QVERIFY(h.push("message.new", message(QStringLiteral("m%1").arg(i), "g1", "u8", i,
                                              {{"type", "image"}, {"album_id", "a1"}})));
        counts.append(preview().extra().albumCount.value_or(0));
    }
    QCOMPARE(counts, QList<qint64>({1, 2, 3}));
}

void TestChatsEvents::readAndDeliveredMarks()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 50}, {"unread_count", 10}})}));
    QStringList readHere;
    h.store->onChatRead = [&](const QString &id) { readHere.append(id); };
    QSignalSpy changes(h.store.get(), &ChatsStore::changed);

    // Read on another device of mine.
    QVERIFY(h.push("message.read", {{"chat_id", "c1"}, {"up_to_sequence", 45}, {"user_id", "u1"}}));
    QCOMPARE(h.row("c1").value()->unreadCount, 5);
    QVERIFY(h.push("message.read", {{"chat_id", "c1"}, {"up_to_sequence", 60}, {"user_id", "u1"}}));
    QCOMPARE(h.row("c1").value()->unreadCount, 0);
    QCOMPARE(readHere, QStringList({"c1", "c1"}));
    QCOMPARE(h.store->peerReadOf("c1"), 0);

    // Peers' marks only rise; a lower one does not notify.
    QVERIFY(h.push("message.read", {{"chat_id", "c1"}, {"up_to_sequence", 30}, {"user_id", "u2"}}));
    QVERIFY(h.push("message.delivered", {{"chat_id", "c1"}, {"up_to_sequence", 40}, {"user_id", "u2"}}));
    changes.clear();
    QVERIFY(h.push("message.read", {{"chat_id", "c1"}, {"up_to_sequence", 20}, {"user_id", "u3"}}));
    QVERIFY(h.push("message.delivered", {{"chat_id", "c1"}, {"up_to_sequence", 39}, {"user_id", "u2"}}));
    QVERIFY(h.push("message.delivered", {{"chat_id", "c1"}, {"up_to_sequence", 90}, {"user_id", "u1"}}));
    QCOMPARE(changes.size(), 0);
    QCOMPARE(h.store->peerReadOf("c1"), 30);
    QCOMPARE(h.store->peerDeliveredOf("c1"), 40);
}

void TestChatsEvents::changedMessageKeepsStarAndMarksBurst()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 2}, {"is_forum", true}})}));
    const QJsonObject reacted{{"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 1}}}},
                              {"starred", true},
                              {"topic_id", "t1"}};
    h.loadWindow("c1", {message("m2", "c1", "u2", 2, reacted)});
    h.loadWindow("c1", {message("m2", "c1", "u2", 2, reacted)}, QStringLiteral("t1"));
    ReactionBursts::instance().clear();
    const std::optional<LastMessage> preview = h.row("c1").value()->lastMessage;
    QJsonObject edited = message("m2", "c1", "u2", 2, reacted);
    edited.remove("starred");
    edited.insert("body", "edited");
    edited.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 2}}});
    QVERIFY(h.push("message.edited", edited));
    for (const ThreadKey &key : {ThreadKey("c1"), ThreadKey("c1", QStringLiteral("t1"))}) {
        const Message m = h.store->messagesOf(key).first();
        QCOMPARE(m->body.value_or(""), QStringLiteral("edited"));
        QVERIFY2(m->starred, qPrintable(key.toString()));
    }
    QVERIFY(takeReactionBurst("m2", "👍"));
    // The row preview is not touched by edits.
    QVERIFY(h.row("c1").value()->lastMessage == preview);

    // A falling count marks no burst; a message that is not loaded changes nothing.
    edited.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 1}}});
    QVERIFY(h.push("message.reaction", edited));
    QVERIFY(!takeReactionBurst("m2", "👍"));
    QSignalSpy changes(h.store.get(), &ChatsStore::changed);
    QVERIFY(h.push("message.deleted", message("m99", "c1", "u2", 9)));
    QCOMPARE(changes.size(), 0);
}

void TestChatsEvents::hidingAndClearing()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 3}, {"unread_count", 2}, {"unread_mentions_count", 1}}),
                     chat("c10")}));
    h.chatById.insert("c1", chat("c1", {{"last_sequence", 3}, {"name", "Refetched"}}));
    h.loadWindow("c1",
                 {message("m3", "c1", "u2", 3), message("m2", "c1", "u2", 2), message("m1", "c1", "u2", 1)});
    h.loadWindow("c1", {message("t2", "c1", "u2", 2, {{"topic_id", "t"}})}, QStringLiteral("t"));
    h.loadWindow("c10", {message("m1", "c10", "u2", 1)});
    QVERIFY(h.push("message.new", message("m4", "c1", "u2", 4)));

    // Hiding messages touches every window of the chat, not of "c10".
    QVERIFY(h.push("message.hidden", {{"chat_id", "c1"}, {"message_ids", QJsonArray{"m1", "t2", 7}}}));
    QCOMPARE(h.idsOf("c1"), QStringList({"m2", "m3", "m4"}));
    QCOMPARE(h.idsOf(ThreadKey("c1", QStringLiteral("t"))), QStringList());
    QCOMPARE(h.idsOf("c10"), QStringList({"m1"}));
    // Hiding the previewed message refetches the row.
    QVERIFY(h.push("message.hidden", {{"chat_id", "c1"}, {"message_ids", QJsonArray{"m4"}}}));
    QTRY_COMPARE(h.row("c1").value()->name.value_or(""), QStringLiteral("Refetched"));

    // History hidden through 2, below the preview: preview kept, counts zeroed.
    QVERIFY(h.push("message.new", message("m5", "c1", "u2", 5)));
    QVERIFY(h.push("chat.history_hidden", {{"chat_id", "c1"}, {"up_to_sequence", 2.0}}));
    QCOMPARE(h.idsOf("c1"), QStringList({"m3", "m5"}));
    QCOMPARE(h.row("c1").value()->unreadCount, 0);
    QCOMPARE(h.row("c1").value()->unreadMentionsCount, 0);
    QCOMPARE(h.row("c1").value()->lastMessage->id, QStringLiteral("m5"));
    QVERIFY(h.push("chat.history_hidden", {{"chat_id", "c1"}, {"up_to_sequence", 5}}));
    QVERIFY(!h.row("c1").value()->lastMessage);

    // Clearing empties only the main window.
    h.loadWindow("c1", {message("t3", "c1", "u2", 6, {{"topic_id", "t"}})}, QStringLiteral("t"));
    QVERIFY(h.push("history.cleared", {{"chat_id", "c1"}}));
    QVERIFY(h.store->hasWindow("c1"));
    QCOMPARE(h.idsOf("c1"), QStringList());
    QCOMPARE(h.idsOf(ThreadKey("c1", QStringLiteral("t"))), QStringList({"t3"}));
}

void TestChatsEvents::pollUpdateKeepsMyVotes()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 1}})}));
    const auto poll = [](int yes, int no, bool mineYes) {
        return QJsonObject{
            {"id", "p1"},
            {"question", "Lunch?"},
            {"options",
             QJsonArray{QJsonObject{{"id", "o1"}, {"text", "Yes"}, {"votes", yes}, {"voted_by_me", mineYes}},
                        QJsonObject{{"id", "o2"}, {"text", "No"}, {"votes", no}}}},
            {"total_voters", yes + no}};
    };
    h.loadWindow("c1", {message("m1", "c1", "u2", 1, {{"type", "poll"}, {"poll", poll(1, 0, true)}})});
    QVERIFY(h.push("poll.updated", poll(1, 5, false)));
    const Poll updated = *h.store->messagesOf("c1").first()->poll;
    QCOMPARE(updated.totalVoters, 6);
    QCOMPARE(updated.options.at(1).votes, 5);
    QVERIFY(updated.options.at(0).votedByMe);
    QVERIFY(!updated.options.at(1).votedByMe);
}

void TestChatsEvents::commentCountsOnPost()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("ch", {{"type", "channel"}, {"last_sequence", 1}})}));
    h.loadWindow("ch", {message("post", "ch", "u2", 1, {{"comment_count", 2}})});
    QVERIFY(h.push("comment.new", message("c9", "ch", "u3", 2, {{"comment_on_message_id", "post"}})));
    QCOMPARE(h.store->messagesOf("ch").first().extra().commentCount, 3);
    QVERIFY(h.push("comment.new", message("c10", "ch", "u3", 3, {{"comment_on_message_id", "nope"}})));
    QCOMPARE(h.store->messagesOf("ch").first().extra().commentCount, 3);
}

void TestChatsEvents::badEventsAreSkipped_data()
{
    QTest::addColumn<QString>("frame");
    QTest::newRow("unknown name") << R"({"event":"chat.teleported","data":{"chat_id":"c1"}})";
    QTest::newRow("call signal") << R"({"event":"call.offer","data":{"sdp":1}})";
    QTest::newRow("connection ready") << R"({"event":"connection.ready","data":{"versions":[3]}})";
    QTest::newRow("message without id") << R"({"event":"message.new","data":{"chat_id":"c1"}})";
    QTest::newRow("sequence as text")
        << R"({"event":"message.new","data":{"id":"x","chat_id":"c1","sender_id":"u2","sequence":"5","type":"text","created_at":"2026-01-01T00:00:00Z"}})";
    QTest::newRow("read without sequence")
        << R"({"event":"message.read","data":{"chat_id":"c1","user_id":"u1"}})";
    QTest::newRow("delivered fraction")
        << R"({"event":"message.delivered","data":{"chat_id":"c1","up_to_sequence":1.5}})";
    QTest::newRow("edit without chat") << R"({"event":"message.edited","data":{"id":"m1"}})";
    QTest::newRow("hidden for number chat") << R"({"event":"message.hidden","data":{"chat_id":7}})";
    QTest::newRow("poll without options") << R"({"event":"poll.updated","data":{"id":"p"}})";
    QTest::newRow("typing without user") << R"({"event":"typing.started","data":{"chat_id":"c1"}})";
    QTest::newRow("dm flag as text")
        << R"({"event":"chat.direct_messages","data":{"chat_id":"c1","direct_messages":"yes"}})";
    QTest::newRow("unknown chat row") << R"({"event":"chat.auto_delete","data":{"chat_id":"zz"}})";
    QTest::newRow("cleared unknown chat id missing") << R"({"event":"history.cleared","data":{}})";
    QTest::newRow("user updated no id") << R"({"event":"user.updated","data":{}})";
    QTest::newRow("not json") << R"({"event":"message.new","data":)";
}

void TestChatsEvents::badEventsAreSkipped()
{
    QFETCH(QString, frame);
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 1}, {"unread_count", 1}})}));
    h.loadWindow("c1", {message("m1", "c1", "u2", 1)});
    QSignalSpy changes(h.store.get(), &ChatsStore::changed);
    h.socket->sendText(frame);
    // The store goes on with the next event as if nothing happened.
    h.socket->sendEvent("message.new", message("m2", "c1", "u2", 2));
    QTRY_COMPARE(h.idsOf("c1"), QStringList({"m1", "m2"}));
    QCOMPARE(h.row("c1").value()->unreadCount, 2);
    QCOMPARE(h.store->chats().size(), 1);
    QCOMPARE(changes.size(), 1);
}

void TestChatsEvents::unreadableMessageIsNotKeptOffline()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 1}, {"unread_count", 1}})}));
    h.loadWindow("c1", {message("m1", "c1", "u2", 1)});
    QJsonObject unreadable = message("x", "c1", "u2", 2);
    unreadable.insert("sequence", "2");
    QVERIFY(h.push("message.new", unreadable));
    QVERIFY(h.push("message.new", message("m2", "c1", "u2", 2)));
    const auto keptIds = [&] {
        QStringList ids;
        const auto page = runSync(h.fx.api->cache()->read(ApiCache::messagePageKey("c1")));
        for (const QJsonValue &kept : page.value_or(QJsonValue()).toObject().value("data").toArray())
            ids << kept.toObject().value("id").toString();
        return ids;
    };
    QTRY_VERIFY(keptIds().contains("m2"));
    QVERIFY(!keptIds().contains("x"));
}

void TestChatsEvents::chatRowEvents()
{
    StoreEventHarness h;
    QVERIFY(
        h.start({chat("c1", {{"description", "About"}}), chat("ch", {{"type", "channel"}}),
                 chat("dm", {{"type", "channel_dm"},
                             {"direct_messages_of", QJsonObject{{"channel", QJsonObject{{"id", "ch"}}},
                                                                {"user", QJsonObject{{"id", "u5"}}}}}})}));
    QList<WsEvent> forwarded;
    QObject::connect(h.store.get(), &ChatsStore::chatEvents, h.store.get(),
                     [&](const WsEvent &e) { forwarded.append(e); });

    QVERIFY(h.push("chat.updated", {{"chat_id", "c1"}, {"name", "New name"}}));
    QCOMPARE(h.row("c1").value()->name, QStringLiteral("New name"));
    QCOMPARE(h.row("c1").value()->more().description, QStringLiteral("About"));
    QVERIFY(
        h.push("chat.updated", {{"chat_id", "c1"}, {"description", QJsonValue::Null}, {"archived", true}}));
    QVERIFY(!h.row("c1").value()->more().description);
    QVERIFY(h.row("c1").value()->archived);
    QCOMPARE(forwarded.size(), 2);
    QCOMPARE(forwarded.last().data().value("chat_id").toString(), QStringLiteral("c1"));

    QVERIFY(h.push("chat.direct_messages", {{"chat_id", "ch"}, {"direct_messages", true}}));
    QCOMPARE(h.row("ch").value()->directMessages, true);
    QCOMPARE(h.row("dm").value()->more().directMessagesOf->directMessages, true);
    QVERIFY(!h.row("c1").value()->directMessages);

    QVERIFY(h.push("chat.auto_delete", {{"chat_id", "c1"}, {"auto_delete_seconds", 86400}}));
    QCOMPARE(h.row("c1").value()->more().autoDeleteSeconds, 86400);
    QVERIFY(h.push("chat.auto_delete", {{"chat_id", "c1"}, {"auto_delete_seconds", QJsonValue::Null}}));
    QVERIFY(!h.row("c1").value()->more().autoDeleteSeconds);

    QVERIFY(h.push("draft.updated", {{"chat_id", "c1"}, {"body", "half a thought"}}));
    QCOMPARE(h.row("c1").value()->draft, QStringLiteral("half a thought"));
    QVERIFY(h.push("draft.updated", {{"chat_id", "c1"}}));
    QVERIFY(!h.row("c1").value()->draft);

    QVERIFY(h.push("chat.rights", {{"chat_id", "c1"}, {"is_owner", true}, {"my_role", "owner"}}));
    QVERIFY(h.row("c1").value()->isOwner);
    QCOMPARE(h.row("c1").value()->myRole, QStringLiteral("owner"));
    QVERIFY(h.push("chat.rights", {{"chat_id", "c1"}}));
    QVERIFY(!h.row("c1").value()->isOwner);
    QVERIFY(!h.row("c1").value()->myRole);

    QVERIFY(h.push("chat.permissions", {{"chat_id", "c1"}, {"restricted_until", "2030-01-02T03:04:05Z"}}));
    QCOMPARE(h.row("c1").value()->more().restrictedUntil->toUTC(),
             QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QVERIFY(h.push("chat.community", {{"chat_id", "c1"}, {"community", "not an object"}}));
    QVERIFY(!h.row("c1").value()->more().community);

    QSignalSpy changes(h.store.get(), &ChatsStore::changed);
    QVERIFY(h.push("chat.reactions", {{"chat_id", "c1"}, {"reaction_settings", 3}}));
    QVERIFY(h.push("chat.history", {{"chat_id", "c1"}}));
    QVERIFY(h.push("chat.direct_messages", {{"chat_id", "zz"}, {"direct_messages", true}}));
    QCOMPARE(changes.size(), 0);
}

void TestChatsEvents::chatMembershipEvents()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1"), chat("c2"), chat("c3")}));
    h.loadWindow("c2", {message("m1", "c2", "u2", 1)});
    h.loadWindow("c2", {message("t1", "c2", "u2", 2, {{"topic_id", "t"}})}, QStringLiteral("t"));
    QList<WsEvent> forwarded;
    QObject::connect(h.store.get(), &ChatsStore::chatEvents, h.store.get(),
                     [&](const WsEvent &e) { forwarded.append(e); });

    QVERIFY(h.push("chat.removed", {{"chat_id", "c2"}}));
    QVERIFY(!h.row("c2"));
    QVERIFY(!h.store->hasWindow("c2"));
    QVERIFY(h.store->hasWindow(ThreadKey("c2", QStringLiteral("t"))));
    QCOMPARE(forwarded.size(), 1);
    QCOMPARE(forwarded.first().event(), QStringLiteral("chat.removed"));
    QCOMPARE(forwarded.first().data(), QJsonObject({{"chat_id", "c2"}, {"reason", "removed"}}));
    // A chat the store never knew is not announced.
    QVERIFY(h.push("chat.removed", {{"chat_id", "never"}, {"reason", "banned"}}));
    QCOMPARE(forwarded.size(), 1);

    QVERIFY(h.push("chat.deleted", {{"chat_id", "c3"}}));
    QVERIFY(!h.row("c3"));
    QCOMPARE(forwarded.size(), 1);

    h.chatById.insert("c4", chat("c4"));
    QVERIFY(h.push("chat.added", {{"chat_id", "c4"}}));
    QTRY_VERIFY(h.row("c4"));

    // An accepted request that has no row yet is fetched; the request count refreshed.
    h.chatById.insert("r1", chat("r1"));
    const int countsBefore = h.server().requestCount("GET", "/api/v1/chats/requests/count");
    QVERIFY(h.push("chat.updated", {{"chat_id", "r1"}, {"is_request", false}}));
    QTRY_VERIFY(h.row("r1"));
    QTRY_COMPARE(h.server().requestCount("GET", "/api/v1/chats/requests/count"), countsBefore + 1);
    QVERIFY(h.push("chat.updated", {{"chat_id", "r2"}, {"is_request", true}}));
    QVERIFY(h.push("chat.updated", {{"chat_id", "r3"}}));
    QCOMPARE(h.server().requestCount("GET", "/api/v1/chats/r2") +
                 h.server().requestCount("GET", "/api/v1/chats/r3"),
             0);

    QVERIFY(h.push("chat.join_request", {{"chat_id", "c1"}}));
    QVERIFY(h.push("chat.join_request", {{"chat_id", "c1"}}));
    QVERIFY(h.push("chat.member_removed", {{"chat_id", "c1"}, {"user_id", "u3"}}));
    QCOMPARE(h.store->joinRequestsOf("c1"), 2);
    QStringList names;
    for (const WsEvent &e : forwarded)
        names.append(e.event());
    QCOMPARE(names, QStringList({"chat.removed", "chat.updated", "chat.updated", "chat.updated",
                                 "chat.join_request", "chat.join_request", "chat.member_removed"}));
}

void TestChatsEvents::historyBecomingVisible()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("unset"), chat("off", {{"history_visible", false}})}));
    h.loadWindow("unset", {message("m1", "unset", "u2", 1)});
    h.loadWindow("off", {message("m5", "off", "u2", 5)});
    QVERIFY(h.push("chat.history", {{"chat_id", "unset"}, {"history_visible", true}}));
    QCOMPARE(h.row("unset").value()->historyVisible, true);
    QCOMPARE(h.idsOf("unset"), QStringList({"m1"}));

    // For the chat on screen, the older messages now visible are loaded.
    h.store->threadOpened("off");
    h.pages.insert("off", {message("m5", "off", "u2", 5), message("m1", "off", "u2", 1)});
    const int loads = h.server().requestCount("GET", "/api/v1/chats/off/messages");
    QVERIFY(h.push("chat.history", {{"chat_id", "off"}, {"history_visible", true}}));
    QCOMPARE(h.row("off").value()->historyVisible, true);
    QVERIFY(h.server().waitForRequests("GET", "/api/v1/chats/off/messages", loads + 1));
    QTRY_COMPARE(h.idsOf("off"), QStringList({"m1", "m5"}));
}

void TestChatsEvents::storageEvents()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 2}})}));
    const QJsonObject media{{"id", "md1"},     {"mime_type", "image/png"},
                            {"file_size", 10}, {"status", "ready"},
                            {"url", "/f/md1"}, {"created_at", "2026-01-01T00:00:00Z"}};
    h.loadWindow("c1", {message("m2", "c1", "u2", 2, {{"type", "image"}, {"media", media}}),
                        message("m1", "c1", "u2", 1)});
    QList<WsEvent> forwarded;
    QObject::connect(h.store.get(), &ChatsStore::storageEvents, h.store.get(),
                     [&](const WsEvent &e) { forwarded.append(e); });

    QVERIFY(h.push("storage.usage", {{"used", 10}}));
    QVERIFY(!h.store->storageFigures());
    QVERIFY(h.push("storage.usage", {{"used", 3000000000000.0}, {"limit", 1000}}));
    QCOMPARE(h.store->storageFigures()->used, 3000000000000LL);
    QVERIFY(h.store->storageFigures()->overLimit);

    QVERIFY(h.push("media.removed_by_owner", {{"media_id", "md1"}, {"requests_open", true}}));
    const Message removed = h.store->messagesOf("c1").last();
    QVERIFY(removed->media->isRemovedByOwner());
    QVERIFY(removed->media->requestsOpen);
    QVERIFY(!removed->media->url);
    QCOMPARE(h.store->messagesOf("c1").first()->id, QStringLiteral("m1"));
    QSignalSpy changes(h.store.get(), &ChatsStore::changed);
    QVERIFY(h.push("media.removed_by_owner", {{"media_id", "other"}}));
    QCOMPARE(changes.size(), 0);

    // Restored: the media is fetched again and put back.
    h.server().route("GET", "/api/v1/media/md1", FakeResponse::data(media));
    QVERIFY(h.push("media.restored", {{"media_id", "md1"}}));
    QTRY_VERIFY(h.store->messagesOf("c1").last()->media->isReady());
    QVERIFY(h.push("share.access_requested", {{"share_id", "s1"}}));
    QVERIFY(h.push("share.access_decided", {}));
    QStringList names;
    for (const WsEvent &e : forwarded)
        names.append(e.event());
    QCOMPARE(names, QStringList({"media.restored", "share.access_requested", "share.access_decided"}));
}

void TestChatsEvents::supportEvents()
{
    StoreEventHarness h;
    QVERIFY(h.start({}));
    QList<QJsonObject> replies;
    QObject::connect(h.store.get(), &ChatsStore::supportMessages, h.store.get(),
                     [&](const QJsonObject &m) { replies.append(m); });
    const auto reply = [](const QString &id, const QString &author) {
        return QJsonObject{
            {"id", id}, {"author", author}, {"body", "Hi"}, {"created_at", "2026-01-01T00:00:00Z"}};
    };
    h.store->setSupportOpen(true);
    QVERIFY(h.push("support.message", reply("s1", "staff")));
    QVERIFY(!h.store->supportUnseen());
    h.store->setSupportOpen(false);
    QVERIFY(h.push("support.message", reply("s2", "user")));
    QVERIFY(!h.store->supportUnseen());
    // A staff reply the record refuses (no body, a time that is no time)
    // reaches no screen and marks nothing.
    QJsonObject noBody = reply("s3", "staff");
    noBody.remove("body");
    QJsonObject badTime = reply("s3", "staff");
    badTime.insert("created_at", "soon");
    for (const QJsonObject &refused : {noBody, badTime}) {
        QVERIFY(h.push("support.message", refused));
        QVERIFY(!h.store->supportUnseen());
        QCOMPARE(replies.size(), 2);
    }
    QVERIFY(h.push("support.message", reply("s3", "staff")));
    QVERIFY(h.store->supportUnseen());
    QCOMPARE(replies.size(), 3);
    QCOMPARE(replies.last().value("id").toString(), QStringLiteral("s3"));
}

void TestChatsEvents::presenceAndUsers()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("d1", {{"type", "direct"}, {"peer", QJsonObject{{"id", "u2"}}}}), chat("g1")}));
    QSignalSpy changes(h.store.get(), &ChatsStore::changed);
    const QJsonObject online{
        {"user_id", "u2"}, {"is_online", true}, {"last_seen_at", "2026-12-01T10:00:00Z"}};
    QVERIFY(h.push("user.presence", online));
    QVERIFY(h.push("user.presence", online));
    QCOMPARE(changes.size(), 1);
    QVERIFY(h.store->isOnline("u2"));
    QCOMPARE(h.store->lastSeenOf("u2")->toUTC(), QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC));
    QVERIFY(h.push("user.presence", {{"user_id", "u2"}, {"last_seen_at", "garbage"}}));
    QVERIFY(!h.store->isOnline("u2"));
    QVERIFY(!h.store->lastSeenOf("u2"));

    // A peer's profile changed: their direct chat is fetched again.
    h.chatById.insert(
        "d1", chat("d1", {{"type", "direct"}, {"peer", QJsonObject{{"id", "u2"}, {"display_name", "Bea"}}}}));
    QVERIFY(h.push("user.updated", {{"user_id", "u2"}}));
    QTRY_COMPARE(h.row("d1").value()->peer->displayName, QStringLiteral("Bea"));
    QCOMPARE(h.server().requestCount("GET", "/api/v1/chats/g1"), 0);
    // Mine: the account record is read again.
    QJsonObject renamed = me();
    renamed.insert("display_name", "Me Again");
    h.server().route("GET", "/api/v1/users/me", FakeResponse::data(renamed));
    QVERIFY(h.push("user.updated", {{"user_id", "u1"}}));
    QTRY_COMPARE(h.store->myDisplayName(), QStringLiteral("Me Again"));
}

void TestChatsEvents::typing()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    QSignalSpy changes(h.store.get(), &ChatsStore::changed);
    QVERIFY(h.push("typing.started", {{"chat_id", "c1"}, {"user_id", "u2"}}));
    QVERIFY(h.push("typing.started", {{"chat_id", "c1"}, {"user_id", "u2"}}));
    QVERIFY(h.push("typing.started", {{"chat_id", "c1"}, {"user_id", "u3"}}));
    QCOMPARE(changes.size(), 2);
    QCOMPARE(h.store->typingIn("c1"), QSet<QString>({"u2", "u3"}));
    // A message from a typer ends their typing; an explicit stop ends the other's.
    QVERIFY(h.push("message.new", message("m1", "c1", "u2", 1)));
    QCOMPARE(h.store->typingIn("c1"), QSet<QString>({"u3"}));
    QVERIFY(h.push("typing.stopped", {{"chat_id", "c1"}, {"user_id", "u3"}}));
    QVERIFY(h.store->typingIn("c1").isEmpty());
    changes.clear();
    QVERIFY(h.push("typing.stopped", {{"chat_id", "c1"}, {"user_id", "u3"}}));
    QCOMPARE(changes.size(), 0);

    // Without a stop, typing ends 6 seconds after the last start.
    QElapsedTimer clock;
    QVERIFY(h.push("typing.started", {{"chat_id", "c1"}, {"user_id", "u4"}}));
    clock.start();
    QTest::qWait(2000);
    QVERIFY(h.push("typing.started", {{"chat_id", "c1"}, {"user_id", "u4"}}));
    QTRY_VERIFY_WITH_TIMEOUT(h.store->typingIn("c1").isEmpty(), kTestConditionLimitMs);
    QVERIFY2(clock.elapsed() >= 7800, qPrintable(QString::number(clock.elapsed())));
}

QTEST_MAIN(TestChatsEvents)
#include "tst_chats_events.moc"
