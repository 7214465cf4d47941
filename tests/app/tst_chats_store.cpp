/*
 * Drives a ChatsStore through an API client and event socket against the fake server, and checks
 * both the state it exposes and the requests it sent. init() wipes the preferences and the offline
 * copies of account u1, then builds a fresh StoreHarness whose default routes are in place but
 * whose store is not yet started. A test then replaces routes, fills MessageServer and calls the
 * store. Coroutines run to their end in runSync, while effects that land on a later turn of the
 * event loop are awaited with QTRY_ macros. Tests that need the socket set their chat list first
 * and then call startRunning(), because the store asks for the list as it starts.
 */
#include "AppScope.h"
#include "FakeServer.h"
#include "TestUtil.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/storage/TokenStorage.h"
#include "features/home/ChatListScreen.h"
#include "features/home/HomeShell.h"
#include "features/home/HomeTabs.h"
#include "models/ChatListFilter.h"
#include "net/tst_api_fixture.h"
#include "services/chats/AppBadge.h"
#include "services/chats/ChatsStore.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

using namespace std::chrono_literals;

namespace {

// Gives a fixed hour with the minute padded to two digits, so iso(5) is "2026-03-01T10:05:00Z".
// The minute must lie in 0 to 59, since 60 would give a text that is no valid time.
QString iso(int minute)
{
    return QStringLiteral("2026-03-01T10:%1:00Z").arg(minute, 2, 10, QLatin1Char('0'));
}

// Builds a chat row as the server sends it. The later the minute, the more recent the chat's
// activity, which is how tests steer the order of the list.
QJsonObject chatJson(const QString &id, qint64 lastSequence = 0, qint64 unread = 0, int minute = 0,
                     const QJsonObject &extra = {})
{
    QJsonObject chat{{"id", id},
                     {"type", "group"},
                     {"name", QStringLiteral("Chat ") + id},
                     {"last_sequence", lastSequence},
                     {"unread_count", unread},
                     {"created_at", iso(0)}};
    // Minute 0 leaves the key out altogether, so created_at is then the row's one time.
    if (minute > 0)
        chat.insert("last_message_at", iso(minute));
    // Inserted after the defaults, so an extra key replaces the default of the same name: {"type",
    // "channel"} turns the group into a channel.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        chat.insert(it.key(), it.value());
    return chat;
}

// Users differ in id and display name; the phone number and username are the same for all, so a
// test cannot tell accounts apart by those.
QJsonObject userJson(const QString &id, const QString &name)
{
    return {{"id", id},
            {"phone_number", "+15550100"},
            {"display_name", name},
            {"username", "ann"},
            {"created_at", iso(0)}};
}

// Keeps the list's order, so a comparison checks the sorting as well as which chats are there.
QStringList idsOf(const QList<Chat> &chats)
{
    QStringList ids;
    for (const Chat &chat : chats)
        ids.append(chat->id);
    return ids;
}

// Keeps the window's order, so comparing with range() also shows that a window is ascending,
// without holes or doubles.
QList<qint64> sequencesOf(const QList<Message> &window)
{
    QList<qint64> sequences;
    for (const Message &message : window)
        sequences.append(message->sequence);
    return sequences;
}

// Both ends are included: range(5, 7) is 5, 6, 7. A start above the end gives an empty list.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> values;
    for (qint64 v = from; v <= to; ++v)
        values.append(v);
    return values;
}

// The launcher badge as a test sees it.
class RecordingBadge : public AppBadge {
public:
    using AppBadge::AppBadge;
    bool isSupported() override { return true; }
    // Records each call, even with an unchanged value, so a test can see from the length of counts
    // whether the store handed the same number over twice.
    bool setCount(qint64 count) override
    {
        counts.append(count);
        return true;
    }
    // Empty until the store first sets a count, so last() needs a check or an earlier wait.
    QList<qint64> counts;
};

// The messages of a few chats as the server keeps them, with pages of three
// (newest first, cursors "before:N" towards older and "after:N" towards
// newer) and the sync endpoint, which answers at most `syncPage` messages.
struct MessageServer {
    QHash<QString, QList<QJsonObject>> messages; // ascending by sequence
    // The read_state list that sync() sends for a chat; a chat without an entry gets an empty
    // list, which tells the store nothing about who read what.
    QHash<QString, QJsonArray> readState;
    // Limits the newest, "before:" and "after:" pages. An "around" page ignores it and takes up to
    // one message on either side.
    qsizetype pageSize = 3;
    qsizetype syncPage = 100;
    // Numbers the synced_at marks across all chats, so two sync answers never carry the same mark.
    int marks = 0;

    // Appends without sorting, so messages must be added in ascending order before page() is used
    // on the chat. No event goes out: the store learns of the message through a page or a sync.
    // The returned object is a copy, and a test that changes it has to write it back into
    // messages.
    QJsonObject add(const QString &chatId, qint64 sequence, const QString &sender = QStringLiteral("u2"),
                    const QString &topicId = {})
    {
        // The id is built from chat and sequence, such as "c1-m9", so tests can name a message
        // without looking it up. The modulo keeps the minute valid: sequence 61 gets minute 1.
        QJsonObject message{{"id", QStringLiteral("%1-m%2").arg(chatId).arg(sequence)},
                            {"chat_id", chatId},
                            {"sender_id", sender},
                            {"sequence", sequence},
                            {"type", "text"},
                            {"body", QStringLiteral("text %1").arg(sequence)},
                            {"created_at", iso(int(sequence % 60))}};
        // A main thread message has no topic_id key at all, rather than an empty one.
        if (!topicId.isEmpty())
            message.insert("topic_id", topicId);
        messages[chatId].append(message);
        return message;
    }

    // Adds both ends and everything between, sent by u2 in the main thread.
    void addRange(const QString &chatId, qint64 from, qint64 to)
    {
        for (qint64 s = from; s <= to; ++s)
            add(chatId, s);
    }

    // Picks a half-open index range [from, to) of the ascending thread and sends it reversed.
    // "cursor" is looked at before "after", and "after" before "around"; without them the newest
    // page is sent. With messages 1 to 7 and pages of three, the first page is 7, 6, 5 with next
    // "before:5"; that cursor gives 4, 3, 2 with "before:2", and the last page is 1 with no next
    // cursor.
    FakeResponse page(const FakeRequest &request) const
    {
        QList<QJsonObject> thread;
        // Without a topic_id the page covers the whole chat, topic messages included.
        const QString topic = request.queryItem("topic_id");
        for (const QJsonObject &m : messages.value(request.param("id"))) {
            if (topic.isEmpty() || m.value("topic_id").toString() == topic)
                thread.append(m);
        }
        // The default range is the newest page; qMax stops the start from going below 0 when the
        // thread is shorter than a page.
        qsizetype from = qMax<qsizetype>(0, thread.size() - pageSize);
        qsizetype to = thread.size(); // exclusive
        auto seq = [&](qsizetype i) { return thread.at(i).value("sequence").toInteger(); };
        const QString cursor = request.queryItem("cursor");
        const QString after = request.queryItem("after");
        const QString around = request.queryItem("around");
        if (cursor.startsWith("before:")) {
            // Skips the 7 characters of "before:". The loop then stops at the first message that
            // is not older, and as `to` is exclusive, the message named by the cursor is not sent
            // again.
            const qint64 before = cursor.mid(7).toLongLong();
            to = 0;
            while (to < thread.size() && seq(to) < before)
                ++to;
            from = qMax<qsizetype>(0, to - pageSize);
        } else if (after.startsWith("after:")) {
            // Skips the 6 characters of "after:" and steps past the named message too. With nine
            // messages, "after:4" gives from 4 and to 7, which are messages 5 to 7, and prev
            // becomes "after:7".
            const qint64 above = after.mid(6).toLongLong();
            from = 0;
            while (from < thread.size() && seq(from) <= above)
                ++from;
            to = qMin(thread.size(), from + pageSize);
        } else if (!around.isEmpty()) {
            // Finds the message by id. An unknown id runs to the end of the thread and so yields
            // just the newest message, or an empty page if the thread is empty.
            qsizetype at = 0;
            while (at < thread.size() && thread.at(at).value("id").toString() != around)
                ++at;
            // Takes one neighbour on each side where there is one: around message 3 of nine, at is
            // 2 and the range [1, 4) holds 2 to 4; around message 9 the range [7, 9) holds 8 and
            // 9.
            from = qMax<qsizetype>(0, at - 1);
            to = qMin(thread.size(), at + 2);
        }
        QJsonArray items;
        for (qsizetype i = to - 1; i >= from; --i)
            items.append(thread.at(i));
        // Names the oldest message of the page. At the start of the thread the cursor is empty,
        // which is how the store learns that there is nothing older.
        const QString next = from > 0 ? QStringLiteral("before:%1").arg(seq(from)) : QString();
        // Set while newer messages exist beyond the page, which leaves the window detached from
        // the live end. The check to > from keeps seq(to - 1) from reading index -1 when the page
        // is empty.
        const QString prev =
            to < thread.size() && to > from ? QStringLiteral("after:%1").arg(seq(to - 1)) : QString();
        return FakeResponse::page(items, next, prev);
    }

    // Answers a catch-up. last_sequence covers the whole chat even when syncPage cuts the list
    // short, so a client that compares it with what it received can tell that more is waiting.
    FakeResponse sync(const FakeRequest &request)
    {
        const QString chatId = request.param("id");
        const qint64 afterSequence = request.queryItem("after_sequence").toLongLong();
        QJsonArray items;
        qint64 last = 0;
        for (const QJsonObject &m : messages.value(chatId)) {
            const qint64 s = m.value("sequence").toInteger();
            // Taken before the filter, so messages that are left out of the answer still raise
            // last_sequence.
            last = qMax(last, s);
            // New messages after the sequence, and every edited one (this
            // fake keeps no change times).
            if ((s > afterSequence || m.contains("edited_at")) && items.size() < syncPage)
                items.append(m);
        }
        return FakeResponse::data(QJsonObject{{"messages", items},
                                              {"last_sequence", last},
                                              {"read_state", readState.value(chatId)},
                                              {"synced_at", QStringLiteral("mark-%1").arg(++marks)}});
    }

    // The handlers keep a pointer to this object, so it must stay in place while the server
    // answers. Calling install() again puts both routes back after a test has replaced one with an
    // error.
    void install(FakeServer &server)
    {
        server.route("GET", "/api/v1/chats/{id}/messages", [this](const FakeRequest &r) { return page(r); });
        server.route("GET", "/api/v1/chats/{id}/sync", [this](const FakeRequest &r) { return sync(r); });
    }
};

// One store over a real API client and event socket, against the fake server
// with account "u1" signed in.
struct StoreHarness {
    // Declared first and therefore destroyed last: the socket service and the store work with raw
    // pointers to its API client and token storage.
    ApiFixture net;
    MessageServer conversation;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ChatsStore> store;
    // Created with the store as its constructor argument and not deleted by the harness, so it is
    // to be used only while the store lives.
    RecordingBadge *badge = nullptr;
    // Counts the store's changed() signals since start(), which lets a test check that an answer
    // was announced once or that nothing was announced.
    int changes = 0;

    // Sets the default answers first and creates the store last, so no request can go out before
    // its route exists. The store is created but not started; startRunning() does that. With
    // signedIn false there is no account for the store to work with.
    bool start(bool signedIn = true)
    {
        // Leaves the store unset, which is why the destructor checks it before calling dispose().
        if (!net.start(signedIn))
            return false;
        FakeServer &s = net.server;
        s.route("POST", "/api/v1/ws/ticket", FakeResponse::data(QJsonObject{{"ticket", "t1"}}));
        s.route("GET", "/api/v1/users/me", FakeResponse::data(userJson("u1", "Ann Lee")));
        s.route("GET", "/api/v1/chats", FakeResponse::page({}));
        s.route("GET", "/api/v1/chats/requests/count", FakeResponse::data(QJsonObject{{"count", 0}}));
        s.route("GET", "/api/v1/chats/removed",
                FakeResponse::data(QJsonObject{{"removed_chat_ids", QJsonArray{}}, {"synced_at", "r1"}}));
        s.route("GET", "/api/v1/drive/access-requests",
                FakeResponse::data(QJsonObject{{"requests", QJsonArray{}}}));
        s.route("GET", "/api/v1/media/requests", FakeResponse::data(QJsonObject{{"files", QJsonArray{}}}));
        s.route("GET", "/api/v1/users/{id}", [](const FakeRequest &r) {
            return FakeResponse::data(userJson(r.param("id"), QStringLiteral("User ") + r.param("id")));
        });
        conversation.install(s);
        ws = std::make_unique<WebSocketService>(net.api.get());
        // The server's address is known only once the fixture has started, so the socket gets it
        // here, ahead of any connect.
        ws->setBaseUrl(s.wsOrigin());
        // A short unit makes reconnects follow within milliseconds, so tests that drop the
        // connection do not sit through waits of realistic length.
        ws->setReconnectUnit(20ms);
        settings = std::make_unique<AppSettings>();
        store = std::make_unique<ChatsStore>(net.api.get(), ws.get(), settings.get());
        store->setTokenStorage(net.tokens.get());
        badge = new RecordingBadge(store.get());
        store->setBadge(badge);
        // The store is also the context object, so the connection ends together with it and the
        // lambda cannot run on a harness that is half destroyed.
        QObject::connect(store.get(), &ChatsStore::changed, store.get(), [this] { ++changes; });
        return true;
    }

    // The store goes first, as it holds raw pointers to the socket service, the settings and the
    // API client. dispose() needs the store still whole and therefore precedes the reset.
    ~StoreHarness()
    {
        if (store)
            store->dispose();
        store.reset();
        ws.reset();
    }

    FakeServer &server() { return net.server; }
    // Replaces the chat list route with one fixed page, sent for any cursor. An empty `next` means
    // the list ends there. Tests of paging either install a handler of their own or pass a page
    // that fits the one request they expect.
    void chats(const QJsonArray &page, const QString &next = {})
    {
        server().route("GET", "/api/v1/chats", FakeResponse::page(page, next));
    }
    // Starts the store and waits until its socket is open and the first
    // reconnect steps (a second chat list) have run.
    bool startRunning()
    {
        // The false of a failed wait has to be checked with QVERIFY. The waits end when the
        // requests have arrived, not when the store has handled the answers, so later effects
        // still need a QTRY_ macro.
        runSync(store->start());
        return server().waitForWebSocket(1) && server().waitForRequests("GET", "/api/v1/chats/removed", 1);
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each test slot, and around each data row where a slot
// has a matching _data slot. No state in the store therefore passes from one test to the next, and
// the tests may run alone or in another order.
class TestChatsStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void threadKeys();
    void chatOrder();
    void userByIdFetchesOnce();
    void loadCacheWithoutAccountDoesNothing();
    void startsFromCacheThenServer();
    void cachedChatPageReadOrDropped_data();
    void cachedChatPageReadOrDropped();
    void chatListRefreshAndPaging();
    void chatListFailures();
    void upsertRemoveAndGoneChats();
    void windowsPagedBothWays();
    void windowAroundAMessage();
    void messageByIdStaysInItsChat();
    void cachedWindowShownUntilServerAnswers();
    void damagedCachedWindowIsNoCopy_data();
    void damagedCachedWindowIsNoCopy();
    void gapCaughtUpAfterReconnect();
    void ringingCallCaughtUpBeforeTheList();
    void catchUpPagesWhileItProgresses();
    void markReadBothWays();
    void receiptsFromRowAndPeerMarks();
    void typingNotices();
    void viewingAnnounced();
    void badgeFollowsUnreadChats();
    void badgeFollowsChatsReadOrArchivedWithoutAListChange();
    void operationsApplyOnlyAccepted();
    void resetClearsEverything();
    void homeShowsHowManyChats();

private:
    // Made anew by init(). A test that needs another kind of account state may replace it, as
    // loadCacheWithoutAccountDoesNothing() does.
    std::unique_ptr<StoreHarness> h;
};

void TestChatsStore::init()
{
    // Device settings of an earlier test (the badge switch) do not carry over.
    Preferences::open()->clear();
    // Offline copies outlive a harness because they belong to the account and not to the store.
    // Left in place, rows cached by one test would show up in the next one's loadCache().
    runSync(ApiCache(QStringLiteral("u1")).clear());
    h = std::make_unique<StoreHarness>();
    // A failed check in init() makes Qt Test skip the test itself, so the tests can rely on h and
    // its store being there.
    QVERIFY(h->start());
}

void TestChatsStore::cleanup()
{
    // Runs after a failed test too, so its server and socket are gone before the next harness is
    // built.
    h.reset();
}

// A key is the chat id, followed by "|" and the topic id if there is one. Only the first "|"
// splits, so "c1|t7|x" is chat c1 with topic "t7|x". belongsTo() compares whole chat ids, not
// beginnings: neither "c10" nor "c" belongs to "c1".
void TestChatsStore::threadKeys()
{
    QCOMPARE(ChatsStore::threadKey("c1").toString(), QStringLiteral("c1"));
    QCOMPARE(ChatsStore::threadKey("c1", QStringLiteral("t7")).toString(), QStringLiteral("c1|t7"));
    QVERIFY(ThreadKey::fromString(QStringLiteral("c1|t7|x")) == ThreadKey("c1", QStringLiteral("t7|x")));
    QCOMPARE(ThreadKey::fromString(QStringLiteral("c1")).topicId(), std::nullopt);
    QVERIFY(ThreadKey::fromString(QStringLiteral("c1|t7")).belongsTo("c1"));
    QVERIFY(ThreadKey("c1").belongsTo("c1"));
    QVERIFY(!ThreadKey("c10").belongsTo("c1"));
    QVERIFY(!ThreadKey("c").belongsTo("c1"));
}

void TestChatsStore::chatOrder()
{
    // Pinned p2 above p1 as the server gave them, though p1 is newer; among
    // the rest the newest first; two rows without any time keep their order.
    QJsonObject noTimeA = chatJson("a");
    // Minute 0 gave the row no last_message_at, so with an unreadable created_at it has no time
    // left to sort by.
    noTimeA.insert("created_at", "garbage");
    QJsonObject noTimeB = chatJson("b");
    noTimeB.insert("created_at", "also garbage");
    h->chats({chatJson("p2", 1, 0, 5, {{"pinned", true}}), noTimeA, chatJson("old", 1, 0, 10), noTimeB,
              chatJson("p1", 1, 0, 50, {{"pinned", true}}), chatJson("new", 1, 0, 40)});
    runSync(h->store->refreshChats());
    // By time alone p1 (minute 50) would lead and p2 (minute 5) would come after old. The pins
    // lift both to the top in the server's order, then minute 40 goes before 10, and a and b close
    // the list as they came.
    QCOMPARE(idsOf(h->store->chats()), QStringList({"p2", "p1", "new", "old", "a", "b"}));
    QVERIFY(!h->store->loading());
    QCOMPARE(h->store->error(), std::nullopt);
}

// userById() answers at once with what the store knows and, for an unknown user, starts a fetch
// whose result is announced by changed(). Callers are expected to ask again after that signal.
void TestChatsStore::userByIdFetchesOnce()
{
    QCOMPARE(h->store->userById("u9"), std::nullopt);
    QCOMPARE(h->store->userById("u9"), std::nullopt);
    // No event loop has run since the first call, so the answer cannot have been handled yet and
    // this count is the true starting point.
    const int before = h->changes;
    QTRY_VERIFY(h->store->userById("u9").has_value());
    QCOMPARE(h->store->userById("u9")->displayName, std::optional<QString>("User u9"));
    // QTRY_VERIFY asks for the user again on each poll, so a count of 1 shows that calls during a
    // running fetch join it and that later ones use the kept result.
    QCOMPARE(h->server().requestCount("GET", "/api/v1/users/u9"), 1);
    QCOMPARE(h->changes, before + 1);

    // A failed fetch is forgotten, so the next call asks again.
    h->server().route("GET", "/api/v1/users/{id}", FakeResponse::error(500, "boom"));
    QCOMPARE(h->store->userById("u8"), std::nullopt);
    QVERIFY(h->server().waitForRequests("GET", "/api/v1/users/u8", 1));
    // The server having the request does not mean that the store has seen the failure. Asked too
    // early, the next call would join the running fetch and the second request would never come.
    QTest::qWait(100);
    QCOMPARE(h->store->userById("u8"), std::nullopt);
    QVERIFY(h->server().waitForRequests("GET", "/api/v1/users/u8", 2));
}

// The harness from init() is signed in, so it is replaced by one that is not. A store that has
// loaded nothing still counts as loading, which keeps an empty list from looking like a final
// answer.
void TestChatsStore::loadCacheWithoutAccountDoesNothing()
{
    h.reset();
    h = std::make_unique<StoreHarness>();
    QVERIFY(h->start(false));
    runSync(h->store->loadCache());
    QCOMPARE(h->changes, 0);
    QVERIFY(h->store->loading());
    QCOMPARE(h->store->me(), std::nullopt);
    QVERIFY(!h->net.api->cache());
}

// Follows a normal launch: the offline copies are shown without a request, then the server's
// answers take over, and the first socket connect runs the same catch-up as a reconnect.
void TestChatsStore::startsFromCacheThenServer()
{
    // What an earlier run left in the offline copies of account u1.
    {
        ApiCache cache(QStringLiteral("u1"));
        // A copy is filed under its request path. The list's copy keeps the server's page form
        // with data and meta, so its cursor survives with the rows.
        runSync(cache.write("/api/v1/users/me", userJson("u1", "Cached Ann")));
        runSync(cache.write("/api/v1/chats", QJsonObject{{"data", QJsonArray{chatJson("c1", 3, 1, 5),
                                                                             chatJson("c2", 4, 0, 9)}},
                                                         {"meta", QJsonObject{{"next_cursor", "more"}}}}));
        runSync(ApiCache::settle());
    }
    runSync(h->store->loadCache());
    QCOMPARE(h->store->myDisplayName(), QStringLiteral("Cached Ann"));
    // The copy holds c1 first, but c2 was active at minute 9 and c1 at minute 5, so cached rows
    // are sorted just like fresh ones.
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c2", "c1"}));
    QVERIFY(!h->store->loading());
    QVERIFY(h->net.api->cache());
    QCOMPARE(h->server().requests().size(), 0);

    h->chats({chatJson("c3", 1, 2, 30), chatJson("c1", 5, 0, 20)});
    QVERIFY(h->startRunning());
    QCOMPARE(h->store->myDisplayName(), QStringLiteral("Ann Lee"));
    // The server's first page replaces the cached rows rather than merging with them: c2 is not on
    // it and so disappears.
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c3", "c1"}));
    // The account's name reaches the stored account.
    const QList<StoredAccount> accounts = runSync(h->net.tokens->accounts());
    QCOMPARE(accounts.first().displayName(), std::optional<QString>("Ann Lee"));
    // The first connect runs the reconnect steps: the list again, and the
    // removed-chats catch-up without a mark.
    QTRY_COMPARE(h->server().requestCount("GET", "/api/v1/chats"), 2);
    // The mark comes from the previous removed-chats answer. This was the first request, so there
    // was none to send.
    QVERIFY(!h->server().requests("GET", "/api/v1/chats/removed").first().hasQueryItem("since"));
    QVERIFY(h->store->started());

    // A cached page is not adopted over rows the store already holds.
    runSync(h->store->loadCache());
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c3", "c1"}));
}

// Each row gives a stored copy and the ids that loadCache() should list from it. A copy is used
// whole or not at all.
void TestChatsStore::cachedChatPageReadOrDropped_data()
{
    // A QJsonValue and not an object, because the last case is a bare array.
    QTest::addColumn<QJsonValue>("page");
    QTest::addColumn<QStringList>("ids"); // none: the copy is dropped
    const QJsonObject meta{{"next_cursor", "more"}};
    auto page = [&](const QJsonValue &data) {
        return QJsonValue(QJsonObject{{"data", data}, {"meta", meta}});
    };
    QTest::newRow("rows and cursor") << page(QJsonArray{chatJson("c1", 3, 1, 5), chatJson("c2", 4, 0, 9)})
                                     << QStringList({"c2", "c1"});
    // last_sequence is the text "4" instead of a number. c1 beside it is sound, yet it is dropped
    // as well: a list with a silent hole would look complete.
    QTest::newRow("a row with a bad field")
        << page(QJsonArray{chatJson("c1", 3, 1, 5), chatJson("c2", 4, 0, 9, {{"last_sequence", "4"}})})
        << QStringList();
    QTest::newRow("a row that is no object") << page(QJsonArray{chatJson("c1", 3, 1, 5), 5}) << QStringList();
    QTest::newRow("no list") << page(QJsonObject{{"c1", chatJson("c1")}}) << QStringList();
    // The rows themselves are fine here, but without the surrounding page there is no data key to
    // read them from.
    QTest::newRow("no page") << QJsonValue(QJsonArray{chatJson("c1")}) << QStringList();
}

void TestChatsStore::cachedChatPageReadOrDropped()
{
    QFETCH(QJsonValue, page);
    QFETCH(QStringList, ids);
    {
        ApiCache cache(QStringLiteral("u1"));
        runSync(cache.write("/api/v1/chats", page));
        runSync(ApiCache::settle());
    }
    runSync(h->store->loadCache());
    QCOMPARE(idsOf(h->store->chats()), ids);
    // With the copy dropped the store has nothing to show and stays in its loading state; a usable
    // copy ends it before the server has been asked.
    QCOMPARE(h->store->loading(), ids.isEmpty());
    QCOMPARE(h->server().requests().size(), 0);
    if (ids.isEmpty())
        return;
    // The copy's cursor leads on to the page after it.
    h->server().route("GET", "/api/v1/chats", FakeResponse::page({chatJson("c3", 1, 0, 1)}));
    runSync(h->store->loadMoreChats());
    QCOMPARE(h->server().requests("GET", "/api/v1/chats").last().queryItem("cursor"), QStringLiteral("more"));
    // c3 was active at minute 1, later than neither c2 (9) nor c1 (5), so its place at the end is
    // right by time as well.
    QCOMPARE(idsOf(h->store->chats()), ids + QStringList{"c3"});
}

// refreshChats() starts the list over from its first page, while loadMoreChats() adds the page
// behind the cursor the store last received.
void TestChatsStore::chatListRefreshAndPaging()
{
    h->server().route("GET", "/api/v1/chats", [](const FakeRequest &r) {
        // The second page repeats c2, as happens when the list shifts between two requests, and
        // carries no cursor, which ends the paging.
        if (r.queryItem("cursor") == "p2")
            return FakeResponse::page({chatJson("c2", 1, 0, 8), chatJson("c3", 1, 0, 1)});
        return FakeResponse::page({chatJson("c1", 1, 0, 9), chatJson("c2", 1, 0, 8)}, "p2");
    });
    h->server().route("GET", "/api/v1/chats/requests/count", FakeResponse::data(QJsonObject{{"count", 4}}));
    runSync(h->store->refreshChats());
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1", "c2"}));
    QTRY_COMPARE(h->store->messageRequestCount(), qint64(4));

    // Two callers share one further page; a row already listed is not doubled.
    QCoro::Task<> first = h->store->loadMoreChats();
    // Started before the first call is awaited, so it finds that page still on its way and waits
    // for it instead of asking again.
    QCoro::Task<> second = h->store->loadMoreChats();
    runSync(std::move(first));
    runSync(std::move(second));
    // One request for the refresh and one for the shared page; without sharing there would be
    // three.
    QCOMPARE(h->server().requests("GET", "/api/v1/chats").size(), 2);
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1", "c2", "c3"}));
    // No cursor left: nothing is asked.
    runSync(h->store->loadMoreChats());
    QCOMPARE(h->server().requests("GET", "/api/v1/chats").size(), 2);

    // A refresh starts paging over and drops rows of further pages.
    runSync(h->store->refreshChats());
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1", "c2"}));

    // An empty first page: no rows, no error, not loading.
    h->chats({});
    runSync(h->store->refreshChats());
    QVERIFY(h->store->chats().isEmpty());
    QVERIFY(!h->store->loading());
    QCOMPARE(h->store->error(), std::nullopt);
}

// The three kinds of failure differ in the error text, but each one keeps the rows of the last
// good answer and ends the loading state.
void TestChatsStore::chatListFailures()
{
    h->chats({chatJson("c1", 1, 0, 9)});
    runSync(h->store->refreshChats());
    h->server().route("GET", "/api/v1/chats", FakeResponse::error(500, "server_error", "Server trouble."));
    runSync(h->store->refreshChats());
    QCOMPARE(h->store->error(), std::optional<QString>("Server trouble."));
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1"}));
    QVERIFY(!h->store->loading());

    // The connection breaks without an answer, so there is no server text to show and the store
    // uses its own offline message.
    h->server().setRouteFault("GET", "/api/v1/chats", FakeFault::drop());
    runSync(h->store->refreshChats());
    QCOMPARE(h->store->error(),
             std::optional<QString>("You're offline. Your chats will show as soon as you're connected."));
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1"}));

    // A page the records cannot be built from is an error, not a crash.
    h->server().clearRouteFault("GET", "/api/v1/chats");
    // The id is a number where the record needs a text. The request itself succeeds, so the
    // failure arises while the answer is read.
    h->server().route("GET", "/api/v1/chats", FakeResponse::page({QJsonObject{{"id", 5}}}));
    runSync(h->store->refreshChats());
    QVERIFY(h->store->error().has_value());
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1"}));
}

void TestChatsStore::upsertRemoveAndGoneChats()
{
    h->chats({chatJson("c1", 1, 0, 9), chatJson("c2", 1, 0, 8)});
    runSync(h->store->refreshChats());
    h->conversation.addRange("c1", 1, 2);
    h->conversation.add("c1", 3, "u2", "t7");
    // The main window and the topic window of c1 are filed under different thread keys, which lets
    // the removal below drop one and keep the other.
    runSync(h->store->loadMessages("c1"));
    runSync(h->store->loadMessages("c1", QStringLiteral("t7")));

    // A changed row replaces the old one and takes its place by activity.
    h->store->upsertChat(Chat::fromJson(JsonValue::fromQt(chatJson("c2", 2, 1, 30))));
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c2", "c1"}));
    // A message request leaves the list and updates the request count instead.
    h->server().route("GET", "/api/v1/chats/requests/count", FakeResponse::data(QJsonObject{{"count", 1}}));
    // The same row with is_request set: its place is now among the requests, so taking it as a
    // normal update would leave it in the chat list.
    h->store->upsertChat(Chat::fromJson(JsonValue::fromQt(chatJson("c2", 2, 1, 30, {{"is_request", true}}))));
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1"}));
    QTRY_COMPARE(h->store->messageRequestCount(), qint64(1));

    // The server's removed chats: one the store knew (told on chatEvents,
    // its main window gone, the topic window kept) and one it never had.
    QSignalSpy told(h->store.get(), &ChatsStore::chatEvents);
    h->server().route(
        "GET", "/api/v1/chats/removed",
        FakeResponse::data(QJsonObject{{"removed_chat_ids", QJsonArray{"c1", "c9"}}, {"synced_at", "r2"}}));
    runSync(h->store->catchUpRemovedChats());
    QVERIFY(h->store->chats().isEmpty());
    QVERIFY(!h->store->hasWindow("c1"));
    QVERIFY(h->store->hasWindow(ThreadKey("c1", QStringLiteral("t7"))));
    // c9 was unknown to the store, so nobody needs to be told of it and the one event is for c1.
    QCOMPARE(told.size(), 1);
    const WsEvent event = told.first().first().value<WsEvent>();
    QCOMPARE(event.event(), QStringLiteral("chat.removed"));
    QCOMPARE(event.data(), (QJsonObject{{"chat_id", "c1"}, {"reason", "removed"}}));
    // The next catch-up sends the mark; a failure keeps it.
    h->server().route("GET", "/api/v1/chats/removed", FakeResponse::error(500, "boom"));
    runSync(h->store->catchUpRemovedChats());
    runSync(h->store->catchUpRemovedChats());
    // The store was not started, so request 0 is the successful call above. Requests 1 and 2 are
    // the failing ones, and both send "r2" because a failure brings no new mark to replace it.
    const QList<FakeRequest> asked = h->server().requests("GET", "/api/v1/chats/removed");
    QCOMPARE(asked.at(1).queryItem("since"), QStringLiteral("r2"));
    QCOMPARE(asked.at(2).queryItem("since"), QStringLiteral("r2"));
}

// Messages 1 to 7 in pages of three: the window grows from 5 to 7, to 2 to 7, to 1 to 7. The
// request counts show when the store has to ask and when it already knows the answer.
void TestChatsStore::windowsPagedBothWays()
{
    h->conversation.addRange("c1", 1, 7);
    runSync(h->store->loadMessages("c1"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(5, 7));
    QVERIFY(h->store->hasOlder("c1"));
    QVERIFY(!h->store->hasNewer("c1"));
    // The first page is followed by one catch-up of the main thread.
    QCOMPARE(h->server().requestCount("GET", "/api/v1/chats/c1/sync"), 1);

    QCoro::Task<> first = h->store->loadMoreMessages("c1");
    // Shares the page the first call is loading. Two separate loads would either fetch the same
    // page twice or skip ahead to 1 to 7.
    QCoro::Task<> second = h->store->loadMoreMessages("c1");
    runSync(std::move(first));
    runSync(std::move(second));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(2, 7));
    runSync(h->store->loadMoreMessages("c1"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(1, 7));
    QVERIFY(!h->store->hasOlder("c1"));
    const int pages = h->server().requestCount("GET", "/api/v1/chats/c1/messages");
    // The first page, the older page shared by two callers, and the last one holding message 1.
    QCOMPARE(pages, 3);
    // At the start of history no request goes out.
    runSync(h->store->loadMoreMessages("c1"));
    QCOMPARE(h->server().requestCount("GET", "/api/v1/chats/c1/messages"), pages);
    // Not detached: loading newer asks nothing either.
    runSync(h->store->loadNewer("c1"));
    QCOMPARE(h->server().requestCount("GET", "/api/v1/chats/c1/messages"), pages);

    // A failed page leaves the window and lets the next call try again.
    runSync(h->store->loadMessages("c1"));
    // The reload just before cut the window back to the newest page, 5 to 7, so there is an older
    // page left to fail on.
    h->server().route("GET", "/api/v1/chats/{id}/messages", FakeResponse::error(500, "boom", "No."));
    QCOMPARE(ApiFixture::failureCode(h->store->loadMoreMessages("c1")), QStringLiteral("boom"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(5, 7));
    // Brings the working message route back; the cursor was not used up by the failure, so the
    // same page 2 to 4 now loads.
    h->conversation.install(h->server());
    runSync(h->store->loadMoreMessages("c1"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(2, 7));
}

// A window is detached while messages exist above it that it does not hold. The test moves it from
// the live end to an old message and back up page by page.
void TestChatsStore::windowAroundAMessage()
{
    h->chats({chatJson("c1", 9, 0, 9)});
    runSync(h->store->refreshChats());
    h->conversation.addRange("c1", 1, 9);
    // Around the newest message: the page reaches the live end.
    runSync(h->store->loadAround("c1", "c1-m9"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(8, 9));
    QVERIFY(!h->store->hasNewer("c1"));

    // Around an old one: detached until newer pages join the live end.
    runSync(h->store->loadAround("c1", "c1-m3"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(2, 4));
    QVERIFY(h->store->hasNewer("c1"));
    QVERIFY(h->store->hasOlder("c1"));

    // A catch-up of a detached window changes what it holds but adds
    // nothing above its newest message.
    QJsonObject edited = h->conversation.messages["c1"][2];
    // Index 2 is message 3, as the history begins at 1. Having edited_at makes the fake sync send
    // it whatever sequence the store asks from.
    edited.insert("body", "edited");
    edited.insert("edited_at", iso(30));
    h->conversation.messages["c1"][2] = edited;
    runSync(h->store->syncChat("c1"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(2, 4));
    QCOMPARE(h->store->messagesOf("c1").at(1)->body, std::optional<QString>("edited"));

    const int syncs = h->server().requestCount("GET", "/api/v1/chats/c1/sync");
    // The page after 4 holds 5 to 7 and still has a prev cursor, so the window stays detached and
    // no sync goes out yet. The next page, 8 and 9, comes without one and joins the live end.
    runSync(h->store->loadNewer("c1"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(2, 7));
    QVERIFY(h->store->hasNewer("c1"));
    QCOMPARE(h->server().requestCount("GET", "/api/v1/chats/c1/sync"), syncs);
    runSync(h->store->loadNewer("c1"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(2, 9));
    QVERIFY(!h->store->hasNewer("c1"));
    // Rejoining the live end catches the main thread up once.
    QCOMPARE(h->server().requestCount("GET", "/api/v1/chats/c1/sync"), syncs + 1);
}

// "c10" begins with "c1", so a lookup that compared only the beginning of the thread key would
// find c10's message in c1. The first check shows that a chat's topic windows are searched too.
void TestChatsStore::messageByIdStaysInItsChat()
{
    h->conversation.add("c1", 1, "u2", "t7");
    h->conversation.add("c10", 1);
    runSync(h->store->loadMessages("c1", QStringLiteral("t7")));
    runSync(h->store->loadMessages("c10"));
    QVERIFY(h->store->messageById("c1", "c1-m1").has_value());
    QCOMPARE(h->store->messageById("c1", "c10-m1"), std::nullopt);
    QVERIFY(h->store->messageById("c10", "c10-m1").has_value());
}

void TestChatsStore::cachedWindowShownUntilServerAnswers()
{
    // The offline copy holds messages 1 to 3, of which 1 was cleared since.
    h->chats({chatJson("c1", 3, 0, 9, {{"cleared_through_sequence", 1}})});
    // Loading the cache first gives the API client its cache for the account, which the test
    // writes to below. The refresh then supplies the row with cleared_through_sequence.
    runSync(h->store->loadCache());
    runSync(h->store->refreshChats());
    const std::shared_ptr<ApiCache> cache = h->net.api->cache();
    QVERIFY(cache);
    QJsonArray cached;
    // Stored newest first, the order in which the server sends a page.
    for (qint64 s = 3; s >= 1; --s)
        cached.append(h->conversation.add("c1", s));
    runSync(cache->write(ApiCache::messagePageKey("c1"),
                         QJsonObject{{"data", cached}, {"meta", QJsonObject{{"next_cursor", "before:1"}}}}));
    runSync(h->store->loadCachedMessages("c1"));
    // Message 1 is not above the cleared mark of 1 and is left out, so an old copy cannot bring
    // back history the user has cleared.
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(2, 3));
    // A window that holds messages is not replaced by the copy.
    runSync(h->store->loadCachedMessages("c1"));
    QCOMPARE(h->server().requestCount("GET", "/api/v1/chats/c1/messages"), 0);
}

void TestChatsStore::damagedCachedWindowIsNoCopy_data()
{
    QTest::addColumn<QJsonValue>("copy");
    // A complete row that is fit to show by itself. Each case spoils one thing around it or beside
    // it, so an empty window can be blamed on that one defect.
    const QJsonObject good{{"id", "c1-m2"},
                           {"chat_id", "c1"},
                           {"sender_id", "u2"},
                           {"sequence", 2},
                           {"type", "text"},
                           {"body", "hi"},
                           {"created_at", "2026-01-01T10:00:00Z"}};
    QJsonObject nameless = good;
    nameless.remove("id");
    QTest::newRow("a list, not a page") << QJsonValue(QJsonArray{good});
    QTest::newRow("a page without a list") << QJsonValue(QJsonObject{{"data", good}});
    QTest::newRow("a row that is no object") << QJsonValue(QJsonObject{{"data", QJsonArray{good, 7}}});
    QTest::newRow("a row without its id") << QJsonValue(QJsonObject{{"data", QJsonArray{good, nameless}}});
}

// The window must stay empty: not even the good row may be shown, as the user would take the rest
// for a complete page.
void TestChatsStore::damagedCachedWindowIsNoCopy()
{
    QFETCH(QJsonValue, copy);
    h->chats({chatJson("c1", 3, 0, 9)});
    runSync(h->store->loadCache());
    runSync(h->store->refreshChats());
    const std::shared_ptr<ApiCache> cache = h->net.api->cache();
    QVERIFY(cache);
    runSync(cache->write(ApiCache::messagePageKey("c1"), copy));
    runSync(h->store->loadCachedMessages("c1"));
    QVERIFY(h->store->messagesOf("c1").isEmpty());
}

void TestChatsStore::gapCaughtUpAfterReconnect()
{
    h->chats({chatJson("c1", 3, 0, 9)});
    h->conversation.addRange("c1", 1, 3);
    QVERIFY(h->startRunning());
    runSync(h->store->loadMessages("c1"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(1, 3));
    // At least one and not exactly one: the first page and the connect steps may both have asked
    // for a sync by now.
    QTRY_VERIFY(h->server().requestCount("GET", "/api/v1/chats/c1/sync") >= 1);
    const int syncs = h->server().requestCount("GET", "/api/v1/chats/c1/sync");

    // While the socket is away, two messages arrive and u2 reads up to 5;
    // this account read up to 4 on another device.
    h->server().closeAllConnections();
    // Adding sends no event, so the store can learn of messages 4 and 5 only through the catch-up
    // after the reconnect.
    h->conversation.addRange("c1", 4, 5);
    h->conversation.readState["c1"] = QJsonArray{QJsonObject{{"user_id", "u1"}, {"last_read_sequence", 4}},
                                                 QJsonObject{{"user_id", "u2"}, {"last_read_sequence", 5}}};
    QVERIFY(h->server().waitForWebSocket(2));
    QTRY_COMPARE(sequencesOf(h->store->messagesOf("c1")), range(1, 5));
    // Index `syncs` is the first sync sent after the connection was lost. It asks from 3, the
    // newest message the window held, and passes on the mark of an earlier sync so that edits are
    // reported too.
    const FakeRequest caughtUp = h->server().requests("GET", "/api/v1/chats/c1/sync").at(syncs);
    QCOMPARE(caughtUp.queryItem("after_sequence"), QStringLiteral("3"));
    QVERIFY(caughtUp.queryItem("changed_since").startsWith("mark-"));
    // Of the messages up to 5 this account has read up to 4 elsewhere, which leaves message 5
    // unread.
    QTRY_COMPARE(h->store->chatById("c1").value()->unreadCount, qint64(1));
    QCOMPARE(h->store->chatById("c1").value()->lastSequence, qint64(5));
    QCOMPARE(h->store->peerReadOf("c1"), qint64(5));
    QTRY_VERIFY(h->badge->counts.contains(1)); // the badge follows on a later turn
}

// A call that rang while the socket was away is looked for as soon as the
// socket is back, not after the chat list and every open thread: a list that
// answers late does not hold the call back.
void TestChatsStore::ringingCallCaughtUpBeforeTheList()
{
    h->chats({chatJson("c1", 3, 0, 9)});
    QVERIFY(h->startRunning());
    // Waits for the lookup of the first connect, so that the count taken next does not miss it and
    // the reconnect's lookup stands out as one more.
    QTRY_VERIFY(h->server().requestCount("GET", "/api/v1/calls") >= 1);
    const int calls = h->server().requestCount("GET", "/api/v1/calls");
    const int lists = h->server().requestCount("GET", "/api/v1/chats");
    // Set before the connection is closed, so the list request of the reconnect is certain to run
    // into it.
    h->server().setRouteFault("GET", "/api/v1/chats", FakeFault::hang());
    h->server().closeAllConnections();
    QVERIFY(h->server().waitForWebSocket(2));
    QVERIFY(h->server().waitForRequests("GET", "/api/v1/chats", lists + 1));
    // The list request has arrived but gets no answer, so a lookup that waited for it would not be
    // sent and this check would time out.
    QTRY_COMPARE(h->server().requestCount("GET", "/api/v1/calls"), calls + 1);
    h->server().clearRouteFault("GET", "/api/v1/chats");
}

void TestChatsStore::catchUpPagesWhileItProgresses()
{
    // The store is not started here and has not fetched its account, so the account is set by
    // hand; the read mark of u1 further down is to be known as its own.
    h->store->setMe(userJson("u1", "Ann"));
    // The 7 unread do not match the two messages on purpose of the check below: a recount without
    // a read mark would change the number and be noticed.
    h->chats({chatJson("c1", 2, 7, 9)});
    runSync(h->store->refreshChats());
    h->conversation.addRange("c1", 1, 2);
    runSync(h->store->loadMessages("c1"));
    const int before = h->server().requestCount("GET", "/api/v1/chats/c1/sync");

    // Seven new messages, answered two at a time: four requests, the later
    // ones without the changed-since mark.
    h->conversation.addRange("c1", 3, 9);
    // The window ends at 2, so the requests ask after 2, 4, 6 and 8 and bring 3-4, 5-6, 7-8 and 9.
    // The last answer reaches last_sequence 9 and ends the paging.
    h->conversation.syncPage = 2;
    runSync(h->store->syncChat("c1"));
    const QList<FakeRequest> asked = h->server().requests("GET", "/api/v1/chats/c1/sync").mid(before);
    QCOMPARE(asked.size(), 4);
    QCOMPARE(asked.at(1).queryItem("after_sequence"), QStringLiteral("4"));
    QVERIFY(!asked.at(1).hasQueryItem("changed_since"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(1, 9));
    // No own read state: the row keeps its unread count.
    QCOMPARE(h->store->chatById("c1").value()->unreadCount, qint64(7));

    // An answer that brings nothing newer stops the paging at once.
    h->server().route(
        "GET", "/api/v1/chats/{id}/sync",
        FakeResponse::data(QJsonObject{
            {"messages", QJsonArray{}},
            {"last_sequence", 50},
            {"synced_at", "x"},
            {"read_state", QJsonArray{QJsonObject{{"user_id", "u1"}, {"last_read_sequence", 60}}}}}));
    runSync(h->store->syncChat("c1"));
    // The four requests above and a single one here. The answer claims sequence 50 but brings no
    // message, so asking again from the same place would repeat without end.
    QCOMPARE(h->server().requestCount("GET", "/api/v1/chats/c1/sync"), before + 5);
    // The own read mark of 60 lies beyond the last sequence, which leaves nothing unread; the
    // count stops at 0 and does not go negative.
    QCOMPARE(h->store->chatById("c1").value()->unreadCount, qint64(0));
    QCOMPARE(h->store->chatById("c1").value()->lastSequence, qint64(50));

    // A failing catch-up changes nothing.
    h->server().route("GET", "/api/v1/chats/{id}/sync", FakeResponse::error(500, "boom"));
    QCOMPARE(ApiFixture::failureCode(h->store->syncChat("c1")), QStringLiteral("boom"));
    QCOMPARE(sequencesOf(h->store->messagesOf("c1")), range(1, 9));
}

// Covers both directions: this account's marks go out by request and lower the row's counts, and
// the peer's marks come in over the socket and change the receipts.
void TestChatsStore::markReadBothWays()
{
    h->chats({chatJson("c1", 6, 4, 9, {{"is_forum", true}})});
    QVERIFY(h->startRunning());
    h->conversation.addRange("c1", 1, 3);
    h->conversation.add("c1", 4, "u1");
    QJsonObject mention = h->conversation.add("c1", 5);
    // The mention names u1, the signed-in account, which is what makes message 5 count as a
    // mention. add() has already stored the plain version, so the changed copy is written back at
    // index 4.
    mention.insert("entities", QJsonArray{QJsonObject{
                                   {"type", "mention"}, {"offset", 0}, {"length", 4}, {"user_id", "u1"}}});
    h->conversation.messages["c1"][4] = mention;
    h->conversation.add("c1", 6);
    // Large enough for all six messages in one page. The store counts what is unread from the
    // messages it holds, so the window must reach past the mark.
    h->conversation.pageSize = 10;
    runSync(h->store->loadMessages("c1"));

    QStringList read;
    h->store->onChatRead = [&read](const QString &chatId) { read.append(chatId); };
    h->server().route("POST", "/api/v1/chats/{id}/read", FakeResponse::noContent());
    runSync(h->store->markRead("c1", 3));
    const QJsonObject body = h->server().requests("POST", "/api/v1/chats/c1/read").last().jsonObject();
    // Compared as a whole object, so a topic_id sent for the main thread would fail the test.
    QCOMPARE(body, (QJsonObject{{"up_to_sequence", 3}}));
    QCOMPARE(read, QStringList({"c1"}));
    // Unread: 5 (a mention) and 6; 4 is the user's own.
    QCOMPARE(h->store->chatById("c1").value()->unreadCount, qint64(2));
    QCOMPARE(h->store->chatById("c1").value()->unreadMentionsCount, qint64(1));
    runSync(h->store->markRead("c1", 6));
    QCOMPARE(h->store->chatById("c1").value()->unreadCount, qint64(0));

    // A topic's mark leaves the row alone and reloads the topics.
    h->server().route(
        "GET", "/api/v1/chats/{id}/topics",
        FakeResponse::data(QJsonArray{QJsonObject{{"id", "t7"}, {"chat_id", "c1"}, {"title", "News"}}}));
    // Sequence 9 of the topic must not be taken for a mark of the main thread.
    runSync(h->store->markRead("c1", 9, QStringLiteral("t7")));
    QCOMPARE(h->server().requests("POST", "/api/v1/chats/c1/read").last().jsonObject().value("topic_id"),
             QJsonValue("t7"));
    QTRY_COMPARE(h->store->topicsOf("c1").size(), 1);

    // A refused mark changes nothing and reaches the caller.
    h->server().route("POST", "/api/v1/chats/{id}/read", FakeResponse::error(403, "forbidden"));
    QCOMPARE(ApiFixture::failureCode(h->store->markRead("c1", 6)), QStringLiteral("forbidden"));

    // The other way: the peer's marks arrive on the socket and turn ticks.
    const Chat row = h->store->chatById("c1").value();
    // Nothing from u2 has arrived for this chat, so the user's own message 4 is merely sent.
    QCOMPARE(h->store->receiptFor("c1", 4, row), Receipt::Sent);
    h->server().broadcastEvent("message.delivered",
                               {{"chat_id", "c1"}, {"up_to_sequence", 4}, {"user_id", "u2"}});
    QTRY_COMPARE(h->store->receiptFor("c1", 4, row), Receipt::Delivered);
    h->server().broadcastEvent("message.read", {{"chat_id", "c1"}, {"up_to_sequence", 4}, {"user_id", "u2"}});
    QTRY_COMPARE(h->store->receiptFor("c1", 4, row), Receipt::Read);
}

// A receipt is Read up to the peer's read mark, Delivered up to its delivery mark and Sent above
// both. With marks 3 and 6, message 3 is read, 5 delivered and 7 sent.
void TestChatsStore::receiptsFromRowAndPeerMarks()
{
    const Chat channel = Chat::fromJson(
        JsonValue::fromQt(chatJson("ch", 9, 0, 1, {{"type", "channel"}, {"peer_last_read_sequence", 9}})));
    const Chat direct = Chat::fromJson(JsonValue::fromQt(
        chatJson("d1", 9, 0, 1, {{"peer_last_read_sequence", 3}, {"peer_last_delivered_sequence", 6}})));
    // The channel's row claims that all nine messages were read, but a channel shows no receipts
    // beyond Sent.
    QCOMPARE(h->store->receiptFor("ch", 1, channel), Receipt::Sent);
    QCOMPARE(h->store->receiptFor("d1", 3, direct), Receipt::Read);
    QCOMPARE(h->store->receiptFor("d1", 5, direct), Receipt::Delivered);
    QCOMPARE(h->store->receiptFor("d1", 7, direct), Receipt::Sent);
    // A read mark only a catch-up reported wins over the row's older one.
    h->chats({chatJson("d1", 9, 0, 1, {{"peer_last_read_sequence", 3}})});
    runSync(h->store->refreshChats());
    h->conversation.addRange("d1", 1, 9);
    h->conversation.readState["d1"] = QJsonArray{QJsonObject{{"user_id", "u2"}, {"last_read_sequence", 8}}};
    runSync(h->store->loadMessages("d1"));
    // The row passed in still has 3 as its read mark, so Read for message 8 can come only from the
    // u2 mark that the sync after the first page brought. Message 9 is above it, and above the
    // row's delivery mark of 6.
    QCOMPARE(h->store->receiptFor("d1", 8, direct), Receipt::Read);
    QCOMPARE(h->store->receiptFor("d1", 9, direct), Receipt::Sent);
}

void TestChatsStore::typingNotices()
{
    QVERIFY(h->startRunning());
    FakeWebSocket *socket = h->server().lastWebSocket();
    QVERIFY(socket);
    // Counts over the whole life of the socket, so the numbers below add up across chats. A
    // surplus notice shows up in a later check even if it arrived too late for the one before.
    auto count = [socket](const char *event) { return socket->receivedEvents(QLatin1String(event)).size(); };
    h->store->startTyping("c1");
    h->store->startTyping("c1");
    QTRY_COMPARE(count("typing.started"), 1);
    QCOMPARE(socket->receivedEvents("typing.started").first().value("data").toObject(),
             (QJsonObject{{"chat_id", "c1"}}));
    h->store->stopTyping("c1");
    QTRY_COMPARE(count("typing.stopped"), 1);
    // Not typing: stopping sends nothing more.
    h->store->stopTyping("c1");
    // A single keystroke ends in "typing.stopped" five seconds later, never
    // sooner (timers may fire up to 5 % early; a loaded machine only makes
    // it later).
    QElapsedTimer typing;
    // Started before the keystroke, so the time measured cannot come out shorter than the store's
    // own wait.
    typing.start();
    h->store->startTyping("c2");
    QTRY_COMPARE(count("typing.started"), 2);
    // The usual five second limit of QTRY_COMPARE would run out just as the notice is due, so this
    // check gets a longer one.
    QTRY_COMPARE_WITH_TIMEOUT(count("typing.stopped"), 2, kTestConditionLimitMs);
    // 4750 ms is five seconds less 5 %. A needless stop for c1 above would have made the count 2
    // at once and would fail here.
    QVERIFY2(typing.elapsed() >= 4750, qPrintable(QString::number(typing.elapsed())));
}

// The server is told when the viewed chat changes, not each time a thread opens or closes. Opens
// are counted: after two opens and one close c1 is still viewed, and the second close ends it.
void TestChatsStore::viewingAnnounced()
{
    QVERIFY(h->startRunning());
    FakeWebSocket *socket = h->server().lastWebSocket();
    auto viewing = [socket] {
        QList<QJsonValue> seen;
        for (const QJsonObject &e : socket->receivedEvents("chat.viewing"))
            seen.append(e.value("data").toObject().value("chat_id"));
        return seen;
    };
    // The first connect announces "nothing open" once.
    QTRY_COMPARE(viewing().size(), 1);
    h->store->threadOpened("c1");
    h->store->threadOpened("c1");
    h->store->threadClosed("c1");
    QCOMPARE(h->store->viewingChatId(), std::optional<QString>("c1"));
    h->store->threadClosed("c1");
    QTRY_COMPARE(viewing().size(), 3);
    // Nothing, then c1, then nothing. The null must really be sent as chat_id, because a missing
    // key would read as undefined and not equal the empty QJsonValue.
    QCOMPARE(viewing(), (QList<QJsonValue>{QJsonValue(), QJsonValue("c1"), QJsonValue()}));
}

void TestChatsStore::badgeFollowsUnreadChats()
{
    // The badge follows on the next turn of the event loop.
    const auto lastShown = [this] {
        // -1 stands for no count handed over yet, which keeps it apart from a real 0.
        return h->badge->counts.isEmpty() ? qint64(-1) : h->badge->counts.last();
    };
    // Chat a has 2 unread messages and the muted b has 5. Counted by message without muted chats
    // that gives 2, by chat it gives 1, and by chat with muted ones 2.
    h->chats({chatJson("a", 1, 2, 3), chatJson("b", 1, 5, 2, {{"is_muted", true}}), chatJson("c", 1, 0, 1)});
    runSync(h->store->refreshChats());
    QTRY_COMPARE(lastShown(), qint64(2));
    // The same count is not handed over again.
    const qsizetype shown = h->badge->counts.size();
    runSync(h->store->refreshChats());
    // Leaves time for a wrong second update to arrive; checked right away, the count would look
    // unchanged in either case.
    QTest::qWait(50);
    QCOMPARE(h->badge->counts.size(), shown);
    // Counting chats instead of messages, then muted chats too.
    QJsonObject me = userJson("u1", "Ann");
    me.insert("badge_count_messages", false);
    h->store->setMe(me);
    runSync(h->store->refreshChats());
    QTRY_COMPARE(lastShown(), qint64(1));
    me.insert("badge_include_muted", true);
    h->store->setMe(me);
    runSync(h->store->refreshChats());
    QTRY_COMPARE(lastShown(), qint64(2));
    // Switched off: the badge keeps what it showed.
    h->settings->setBadgeCount(false);
    h->chats({});
    runSync(h->store->refreshChats());
    // The empty list would bring the badge to 0 if it were still followed, so waiting shows that
    // the switch holds.
    QTest::qWait(50);
    QCOMPARE(lastShown(), qint64(2));
}

// The badge must follow changes to single rows as well as list answers: 3 + 2 = 5 unread at first,
// 2 once a is read, and 0 when b is archived.
void TestChatsStore::badgeFollowsChatsReadOrArchivedWithoutAListChange()
{
    const auto lastShown = [this] {
        return h->badge->counts.isEmpty() ? qint64(-1) : h->badge->counts.last();
    };
    h->chats({chatJson("a", 3, 3, 3), chatJson("b", 2, 2, 2)});
    QVERIFY(h->startRunning());
    QTRY_COMPARE(lastShown(), qint64(5));
    // The messages are loaded before the mark is set, so the store can see that nothing above 3 is
    // left unread.
    h->conversation.addRange("a", 1, 3);
    runSync(h->store->loadMessages("a"));
    // Read in its thread: the chat no longer counts.
    h->server().route("POST", "/api/v1/chats/{id}/read", FakeResponse::noContent());
    runSync(h->store->markRead("a", 3));
    QTRY_COMPARE(lastShown(), qint64(2));
    // Archived on another device: its row is marked and leaves the count.
    h->server().broadcastEvent("chat.updated", {{"chat_id", "b"}, {"archived", true}});
    QTRY_VERIFY(h->store->chatById("b").value()->archived);
    QTRY_COMPARE(lastShown(), qint64(0));
}

// Each operation changes the store only after the server has agreed, and takes the result from the
// server's answer where there is one. Later steps build on earlier ones, so their order matters.
void TestChatsStore::operationsApplyOnlyAccepted()
{
    h->chats({chatJson("c1", 1, 0, 9, {{"pinned", true}}), chatJson("c2", 1, 0, 8)});
    runSync(h->store->refreshChats());
    h->conversation.addRange("c2", 1, 2);
    runSync(h->store->loadMessages("c2"));

    // A draft of spaces is a DELETE and clears the row's draft.
    h->server().route("PUT", "/api/v1/chats/{id}/draft", FakeResponse::noContent());
    h->server().route("DELETE", "/api/v1/chats/{id}/draft", FakeResponse::noContent());
    // The text is trimmed before it is sent, which is why the server and the row both get "hi".
    runSync(h->store->saveDraft("c2", "  hi  "));
    QCOMPARE(h->server().requests("PUT", "/api/v1/chats/c2/draft").last().jsonObject(),
             (QJsonObject{{"body", "hi"}}));
    QCOMPARE(h->store->chatById("c2").value()->draft, std::optional<QString>("hi"));
    runSync(h->store->saveDraft("c2", "   "));
    QCOMPARE(h->server().requestCount("DELETE", "/api/v1/chats/c2/draft"), 1);
    QCOMPARE(h->store->chatById("c2").value()->draft, std::nullopt);

    // A refused preference change leaves the row; an accepted mute marks it
    // in place, an archive removes it.
    h->server().route("PATCH", "/api/v1/chats/{id}/preferences", FakeResponse::error(500, "boom", "Nope."));
    QCOMPARE(ApiFixture::failureCode(h->store->updateChatPreferences(
                 "c2", std::nullopt, std::nullopt, QStringLiteral("9999-12-31T00:00:00.000Z"))),
             QStringLiteral("boom"));
    QVERIFY(!h->store->chatById("c2").value()->isMuted);
    h->server().route("PATCH", "/api/v1/chats/{id}/preferences",
                      FakeResponse::data(QJsonObject{{"archived", false}, {"is_muted", true}}));
    // An empty text means "unmute" and goes out as null, while nullopt leaves the field out of the
    // request, as the exact comparison of the body shows.
    runSync(h->store->updateChatPreferences("c2", std::nullopt, std::nullopt, QString()));
    // The request cleared the mute, but the fake server answers is_muted true and the row follows
    // it: the answer counts, not what was asked for.
    QVERIFY(h->store->chatById("c2").value()->isMuted);
    QCOMPARE(h->server().requests("PATCH", "/api/v1/chats/c2/preferences").last().jsonObject(),
             (QJsonObject{{"muted_until", QJsonValue::Null}}));
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1", "c2"}));
    h->server().route("PATCH", "/api/v1/chats/{id}/preferences",
                      FakeResponse::data(QJsonObject{{"archived", true}}));
    runSync(h->store->updateChatPreferences("c2", true));
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1"}));
    // Unarchiving a chat that is not listed brings the list back.
    const int lists = h->server().requestCount("GET", "/api/v1/chats");
    h->server().route("PATCH", "/api/v1/chats/{id}/preferences",
                      FakeResponse::data(QJsonObject{{"archived", false}}));
    runSync(h->store->updateChatPreferences("c2", false));
    // The store no longer has a row for c2 to put back, so it asks for the list once more.
    QCOMPARE(h->server().requestCount("GET", "/api/v1/chats"), lists + 1);
    QCOMPARE(idsOf(h->store->chats()), QStringList({"c1", "c2"}));

    // A star is shown once the server's copy of the message is back.
    QJsonObject starred = h->conversation.messages["c2"][0];
    starred.insert("starred", true);
    h->server().route("PUT", "/api/v1/chats/{id}/messages/{mid}/star", FakeResponse::data(starred));
    // The star shown afterwards comes from the stored answer above, a copy of c2's first message
    // with starred set.
    runSync(h->store->toggleStar("c2", h->store->messagesOf("c2").first()));
    QVERIFY(h->store->messagesOf("c2").first()->starred);

    // Clearing my history empties every window of the chat up to the newest
    // sequence the store knows.
    h->server().route("DELETE", "/api/v1/chats/{id}/history", FakeResponse::noContent());
    runSync(h->store->clearHistoryForMe("c2"));
    QCOMPARE(h->server().requests("DELETE", "/api/v1/chats/c2/history").last().queryItem("for"),
             QStringLiteral("me"));
    // The fake server still holds both messages, so the empty window is the store's own doing.
    // With no older page on offer, scrolling up cannot fetch the cleared history again.
    QVERIFY(h->store->messagesOf("c2").isEmpty());
    QVERIFY(!h->store->hasOlder("c2"));
}

// Fills as many kinds of state as it can before the reset, since a value that was empty anyway
// would prove nothing. This is what keeps one account's data from showing up under the next.
void TestChatsStore::resetClearsEverything()
{
    h->chats({chatJson("c1", 3, 2, 9)});
    h->server().route("GET", "/api/v1/chats/requests/count", FakeResponse::data(QJsonObject{{"count", 3}}));
    h->conversation.addRange("c1", 1, 3);
    runSync(h->store->loadCache());
    QVERIFY(h->startRunning());
    runSync(h->store->loadMessages("c1"));
    h->store->setStorageRequests(5);
    h->store->threadOpened("c1");
    h->store->startTyping("c1");
    QTRY_COMPARE(h->store->messageRequestCount(), qint64(3));
    QVERIFY(h->store->me());
    QVERIFY(h->net.api->cache());

    // A chat page asked for before the reset answers after it.
    h->server().route("GET", "/api/v1/chats", FakeResponse::later());
    // Started but not awaited, so the request is still open when reset() runs.
    QCoro::Task<> late = h->store->refreshChats();
    // The third list request: the first two belong to the start and to the steps after the first
    // connect.
    QVERIFY(h->server().waitForRequests("GET", "/api/v1/chats", 3));
    const int pending = h->server().pendingRequests().last();

    h->store->reset();
    QVERIFY(h->store->loading());
    QVERIFY(h->store->chats().isEmpty());
    QVERIFY(!h->store->hasWindow("c1"));
    QCOMPARE(h->store->me(), std::nullopt);
    QCOMPARE(h->store->messageRequestCount(), qint64(0));
    QCOMPARE(h->store->storageRequestCount(), qint64(0));
    QCOMPARE(h->store->peerReadOf("c1"), qint64(0));
    QVERIFY(h->store->openThreads().isEmpty());
    QCOMPARE(h->store->viewingChatId(), std::nullopt);
    QVERIFY(!h->net.api->cache());
    QVERIFY(!h->store->started());
    QVERIFY(h->ws->isStopped());
    QTRY_COMPARE(h->badge->counts.last(), qint64(0));

    QVERIFY(h->server().answerPending(pending, FakeResponse::page({chatJson("old", 1, 1, 1)})));
    // The late task must still come to its end, but its page belongs to the state before the reset
    // and may not fill the emptied list.
    runSync(std::move(late));
    QVERIFY(h->store->chats().isEmpty());
    // The socket stays closed until the next start.
    QTest::qWait(100);
    // The one socket is that of the first start. The wait spans several reconnect units of 20 ms,
    // long enough for an unwanted reconnect to show.
    QCOMPARE(h->server().allWebSockets().size(), 1);
}

// Runs the real home widgets on the harness's store to check that rows get through to the list
// model, both when they arrive and when a reset takes them away.
void TestChatsStore::homeShowsHowManyChats()
{
    AppScope scope(h->net.tokens.get(), h->net.api.get(), h->ws.get(), h->settings.get(), h->store.get());
    // Set before the home is built, because its widgets take the store from the current scope
    // rather than as an argument.
    AppScope::setCurrent(&scope);
    {
        // The home lists the store's chats, and empties with a reset.
        HomeShell home;
        home.resize(1280, 800);
        QAbstractItemModel *rows = home.tabs()->chatList(0)->filter();
        QCOMPARE(rows->rowCount(), 0);
        h->chats({chatJson("c1", 1, 0, 2), chatJson("c2", 1, 0, 1)});
        runSync(h->store->refreshChats());
        QTRY_COMPARE(rows->rowCount(), 2);
        h->store->reset();
        QTRY_COMPARE(rows->rowCount(), 0);
    }
    // The home is already destroyed by the end of the inner block, and `scope` is a local about to
    // go, so the global pointer must not keep its address.
    AppScope::setCurrent(nullptr);
}

// Supplies main() with the application object and event loop that the QTRY_ macros and the widgets
// need. The .moc include after it is required because the Q_OBJECT class is declared in a source
// file.
QTEST_MAIN(TestChatsStore)
#include "tst_chats_store.moc"
