#pragma once

#include "TestWaits.h"

// A started chat store of account "u1" against the fake server: a real
// ApiService and WebSocketService, the chat list and message pages the test
// sets, and a way to push one socket event and wait until the store has
// handled it.
#include "AppScope.h"
#include "FakeServer.h"
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "core/net/WebSocketService.h"
#include "net/tst_api_fixture.h"
#include "services/chats/ChatsStore.h"

#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <chrono>

namespace StoreJson {

inline QJsonObject merged(QJsonObject base, const QJsonObject &extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

inline QJsonObject chat(const QString &id, const QJsonObject &extra = {})
{
    return merged({{"id", id},
                   {"type", "group"},
                   {"name", "Chat " + id},
                   {"last_sequence", 0},
                   {"unread_count", 0},
                   {"created_at", "2026-01-01T00:00:00Z"}},
                  extra);
}

inline QJsonObject message(const QString &id, const QString &chatId, const QString &senderId, qint64 sequence,
                           const QJsonObject &extra = {})
{
    const QString at = QStringLiteral("2026-12-01T10:%1:00Z").arg(sequence % 60, 2, 10, QLatin1Char('0'));
    return merged({{"id", id},
                   {"chat_id", chatId},
                   {"sender_id", senderId},
                   {"sequence", sequence},
                   {"type", "text"},
                   {"body", "text " + id},
                   {"created_at", at}},
                  extra);
}

inline QJsonObject me()
{
    return {{"id", "u1"},
            {"phone_number", "+15550100"},
            {"display_name", "Me"},
            {"username", "me"},
            {"created_at", "2026-01-01T00:00:00Z"}};
}

} // namespace StoreJson

struct StoreEventHarness {
    ApiFixture fx;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<ChatsStore> store;
    // What screens reach the domain services through.
    std::unique_ptr<AppScope> scope;
    // What the server answers: the chat list, single chats, and message
    // pages (newest first) by thread key.
    QJsonArray chatList;
    QHash<QString, QJsonObject> chatById;
    QHash<QString, QJsonArray> pages;
    FakeWebSocket *socket = nullptr;
    int handled = 0;

    FakeServer &server() { return fx.server; }

    bool start(const QJsonArray &chats)
    {
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        if (!fx.start())
            return false;
        chatList = chats;
        for (const QJsonValue &c : chats)
            chatById.insert(c.toObject().value("id").toString(), c.toObject());
        FakeServer &s = fx.server;
        s.route("POST", "/api/v1/ws/ticket", FakeResponse::data(QJsonObject{{"ticket", "t1"}}));
        s.route("GET", "/api/v1/users/me", FakeResponse::data(StoreJson::me()));
        s.route("GET", "/api/v1/chats", [this](const FakeRequest &) { return FakeResponse::page(chatList); });
        s.route("GET", "/api/v1/chats/{id}", [this](const FakeRequest &r) {
            const QString id = r.param("id");
            if (!chatById.contains(id))
                return FakeResponse::error(404, "chat_not_found", "No such chat.");
            return FakeResponse::data(chatById.value(id));
        });
        s.route("GET", "/api/v1/chats/{id}/messages", [this](const FakeRequest &r) {
            const QString topic = r.queryItem("topic_id");
            const QString key =
                ChatsStore::threadKey(r.param("id"), topic.isEmpty() ? std::nullopt : std::optional(topic))
                    .toString();
            return FakeResponse::page(pages.value(key));
        });
        s.route("GET", "/api/v1/chats/requests/count", FakeResponse::data(QJsonObject{{"count", 0}}));
        ws = std::make_unique<WebSocketService>(fx.api.get());
        ws->setBaseUrl(s.wsOrigin());
        ws->setReconnectUnit(std::chrono::milliseconds(20));
        store = std::make_unique<ChatsStore>(fx.api.get(), ws.get(), nullptr);
        store->setTokenStorage(fx.tokens.get());
        scope = std::make_unique<AppScope>(nullptr, fx.api.get(), ws.get(), nullptr, store.get());
        AppScope::setCurrent(scope.get());
        runSync(store->start());
        socket = s.waitForWebSocket();
        // The catch-up that follows every connect ends with the removed chats;
        // let it settle so tests see only their own changes.
        if (!s.waitForRequests("GET", "/api/v1/chats/removed"))
            return false;
        QTest::qWait(100);
        // Connected after the store, so it runs after the store's handler.
        QObject::connect(ws.get(), &WebSocketService::eventReceived, ws.get(), [this] { ++handled; });
        return socket && store->chats().size() == chats.size();
    }

    ~StoreEventHarness()
    {
        scope.reset();
        store.reset();
        ws.reset();
        AppLifecycle::instance().clearOverride();
    }

    // Sends one event and waits until the store has handled it.
    bool push(const QString &event, const QJsonObject &data)
    {
        const int target = handled + 1;
        socket->sendEvent(event, data);
        return QTest::qWaitFor([&] { return handled >= target; }, kTestConditionLimitMs);
    }

    // The same with a frame written as it stands.
    bool pushRaw(const QString &frame)
    {
        const int target = handled + 1;
        socket->sendText(frame);
        return QTest::qWaitFor([&] { return handled >= target; }, kTestConditionLimitMs);
    }

    // Loads a thread's window from the page the server is given.
    void loadWindow(const QString &chatId, const QJsonArray &newestFirst,
                    const std::optional<QString> &topicId = std::nullopt)
    {
        pages.insert(ChatsStore::threadKey(chatId, topicId).toString(), newestFirst);
        runSync(store->loadMessages(chatId, topicId));
    }

    std::optional<Chat> row(const QString &chatId) const { return store->chatById(chatId); }

    QStringList idsOf(const ThreadKey &key) const
    {
        QStringList ids;
        for (const Message &m : store->messagesOf(key))
            ids.append(m->id);
        return ids;
    }
};
