/*
 * Sends requests through the domain services of an AppScope to a fake server that withholds each
 * answer, so that a test decides what happens between the request and its answer. The rows of
 * heldAsks() feed both tests, and each row gets a Harness of its own, so no chat or account state
 * carries over. The order is fixed: hold the route, ask, see the request arrive, release the
 * answer, then run the task to its end. One test releases the answer straight away, the other
 * resets the store first and expects AccountChanged.
 */
#include "AppScope.h"
#include "FakeSearch.h"
#include "FakeServer.h"
#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "records/ChatPreview.h"
#include "services/chats/AccountChanged.h"
#include "services/chats/ChatsStore.h"
#include "services/folders/ChatFolders.h"
#include "services/links/LinkService.h"
#include "services/people/PeopleService.h"
#include "services/search/SearchService.h"

#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace {

// One request of a domain service whose answer the server holds: what the
// service is asked, the route it reaches, what the server answers, and the
// chat the answer puts into the store's list, if any.
struct HeldAsk {
    // Passed to QVERIFY2 as the failure message, so a failing run names the row of the loop.
    const char *name;
    // The lambdas capture nothing and take the scope by reference, so the scope must outlive the
    // returned task.
    std::function<QCoro::Task<>(AppScope &)> ask;
    QByteArray method;
    // May be a pattern such as "/api/v1/invites/{code}/join"; the same text sets up the held route
    // and finds the request.
    QString route;
    FakeResponse answer;
    std::optional<QString> listedChat;
};

QList<HeldAsk> heldAsks()
{
    const QJsonObject direct = FakeSearch::chat(
        {{"id", "d2"}, {"type", "direct"}, {"peer", FakeSearch::user("u2", QStringLiteral("Bo Ekström 🌊"))}});
    const QJsonObject club = FakeSearch::chat({{"id", "club1"}, {"title", "Night Owls Reading Club"}});
    return {
        {"people: contacts", [](AppScope &s) -> QCoro::Task<> { co_await s.people()->listContacts(); }, "GET",
         "/api/v1/contacts",
         FakeResponse::data(QJsonArray{FakeSearch::contact(FakeSearch::user("u2", "Bo"), "Bo at work")}),
         std::nullopt},
        {"people: direct chat",
         [](AppScope &s) -> QCoro::Task<> { co_await s.people()->createDirectChat("u2"); }, "POST",
         "/api/v1/chats", FakeResponse::data(direct), QStringLiteral("d2")},
        {"folders", [](AppScope &s) -> QCoro::Task<> { co_await s.folders()->listFolders(); }, "GET",
         "/api/v1/folders",
         FakeResponse::data(
             QJsonArray{QJsonObject{{"id", "f1"}, {"name", "Work"}, {"chat_ids", QJsonArray{}}}}),
         std::nullopt},
        {"search", [](AppScope &s) -> QCoro::Task<> { co_await s.search()->search("ann", 20, "all"); }, "GET",
         "/api/v1/search",
         FakeResponse::data(QJsonObject{{"users", QJsonArray{FakeSearch::user("u3", "Ann")}},
                                        {"chats", QJsonArray()},
                                        {"messages", QJsonArray()}}),
         std::nullopt},
        {"links: join", [](AppScope &s) -> QCoro::Task<> { co_await s.links()->join(ChatPreview(), "open"); },
         "POST", "/api/v1/invites/{code}/join", FakeResponse::data(club), QStringLiteral("club1")},
    };
}

// Later members are built on raw pointers to earlier ones, so the declaration order matters: the
// scope uses the store, and the store uses the sockets and settings.
struct Harness {
    FakeServer server;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ChatsStore> store;
    std::unique_ptr<AppScope> scope;

    bool start()
    {
        if (!server.listen())
            return false;
        api = std::make_unique<ApiService>(std::make_shared<FixedTokens>("u1", "a1"));
        api->setBaseUrl(server.origin());
        ws = std::make_unique<WebSocketService>(api.get());
        settings = std::make_unique<AppSettings>();
        store = std::make_unique<ChatsStore>(api.get(), ws.get(), settings.get());
        scope = std::make_unique<AppScope>(nullptr, api.get(), ws.get(), settings.get(), store.get());
        return true;
    }

    // Takes things down from the user to the used: the scope goes before the store, and the store
    // is disposed while its services still exist. The store is null when start() failed to listen.
    ~Harness()
    {
        scope.reset();
        if (store)
            store->dispose();
        store.reset();
        ws.reset();
    }

    // Asks with the route held and gives the held request's id.
    QCoro::Task<> ask(const HeldAsk &held, int *pending)
    {
        // Has to come before the ask, or the request could be answered at once and nothing would
        // be left pending.
        server.route(held.method, held.route, FakeResponse::later());
        // A QCoro task starts running when it is called, so the request goes out here although
        // nobody awaits it yet. If none arrives, the id becomes -1, which the tests check for.
        QCoro::Task<> asked = held.ask(*scope);
        *pending = server.waitForRequests(held.method, held.route) ? server.pendingRequests().last() : -1;
        return asked;
    }
};

} // namespace

// The domain services serve the active account only: an answer that lands
// after a switch or a sign-out belongs to the previous account, so it reaches
// neither the screen that asked nor the store.
class TestDomainServices : public QObject {
    Q_OBJECT
private slots:
    void answersReachTheAccountThatAsked();
    void answersAfterAnAccountChangeAreDropped();
};

void TestDomainServices::answersReachTheAccountThatAsked()
{
    for (const HeldAsk &held : heldAsks()) {
        Harness h;
        QVERIFY(h.start());
        int pending = -1;
        QCoro::Task<> asked = h.ask(held, &pending);
        QVERIFY2(pending >= 0, held.name);
        QVERIFY2(h.server.answerPending(pending, held.answer), held.name);
        runSync(std::move(asked));
        if (held.listedChat)
            QVERIFY2(h.store->chatById(*held.listedChat), held.name);
    }
}

void TestDomainServices::answersAfterAnAccountChangeAreDropped()
{
    for (const HeldAsk &held : heldAsks()) {
        Harness h;
        QVERIFY(h.start());
        int pending = -1;
        QCoro::Task<> asked = h.ask(held, &pending);
        QVERIFY2(pending >= 0, held.name);
        // Happens while the request is on its way, which makes the coming answer one for the
        // previous account.
        h.store->reset();
        QVERIFY2(h.server.answerPending(pending, held.answer), held.name);
        bool dropped = false;
        // Only AccountChanged counts as a drop; a normal return leaves the flag false and fails
        // the row.
        try {
            runSync(std::move(asked));
        } catch (const AccountChanged &) {
            dropped = true;
        }
        QVERIFY2(dropped, held.name);
        if (held.listedChat)
            QVERIFY2(!h.store->chatById(*held.listedChat), held.name);
        QVERIFY2(h.store->chats().isEmpty(), held.name);
    }
}

QTEST_MAIN(TestDomainServices)
#include "tst_domain_services.moc"
