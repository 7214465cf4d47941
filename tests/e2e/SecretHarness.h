#pragma once
// Two accounts of one test process, each with its own REST client, event
// socket and secret-chat engine, talking through one fake server that carries
// the conversation, the key directory and the to-device queues.
#include "FakeConversation.h"
#include "FakeSecret.h"
#include "FakeServer.h"
#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/WebSocketService.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "e2e/ApiE2eTransport.h"
#include "e2e/OlmLib.h"
#include "e2e/SecretChats.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <chrono>
#include <memory>

// One account on one device.
struct SecretSide {
    QString userId;
    QString deviceId;
    QString token;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<SecretChats> engine;
    int changes = 0;

    // Opens the engine (the socket connects, so events flow); not started.
    void open(FakeServer &server)
    {
        if (!api) {
            api = std::make_unique<ApiService>(std::make_shared<FixedTokens>(userId, token));
            api->setBaseUrl(server.origin());
            ws = std::make_unique<WebSocketService>(api.get());
            ws->setBaseUrl(server.wsOrigin());
            ws->setReconnectUnit(std::chrono::milliseconds(20));
        }
        engine = runSync(
            SecretChats::open(deviceId, std::make_unique<ApiE2eTransport>(api.get(), ws.get()), userId));
        QObject::connect(engine.get(), &SecretChats::changed, engine.get(), [this] { ++changes; });
    }
    void start()
    {
        runSync(engine->start());
        runSync(ws->start());
    }
    void close()
    {
        if (engine)
            runSync(engine->shutdown());
        engine.reset();
    }
};

struct SecretHarness {
    QTemporaryDir data;
    QTemporaryDir plain;
    std::shared_ptr<SecureMemoryBackend> secure = std::make_shared<SecureMemoryBackend>();
    FakeServer server;
    std::unique_ptr<FakeConversation> conversation;
    std::unique_ptr<FakeSecret> secret;
    SecretSide ann{QStringLiteral("u1"), QStringLiteral("ann-pc"), {}, {}, {}, {}, 0};
    SecretSide bob{QStringLiteral("u2"), QStringLiteral("bob-pc"), {}, {}, {}, {}, 0};

    static void initComponent()
    {
        if (!OlmLib::secretChatsAvailable()) {
            runSync(OlmLib::init());
            OlmLib::markAvailable();
        }
    }

    bool listen()
    {
        initComponent();
        SecureStore::setBackend(secure);
        EncryptedStore::setDirectoryFor([path = data.path()] { return path; });
        EncryptedStore::setPlainDirectoryFor(
            [path = plain.path() + QStringLiteral("/ks-plain")] { return path; });
        if (!server.listen())
            return false;
        conversation = std::make_unique<FakeConversation>(server);
        secret = std::make_unique<FakeSecret>(server, *conversation);
        ann.token = secret->addDevice(ann.userId, ann.deviceId);
        bob.token = secret->addDevice(bob.userId, bob.deviceId);
        return true;
    }

    // Both engines open and started.
    bool startBoth()
    {
        if (!listen())
            return false;
        ann.open(server);
        bob.open(server);
        ann.start();
        bob.start();
        // An event sent before a side's socket is up never reaches it (the
        // app catches up on its next connection; these engines have none).
        return QTest::qWaitFor([&] { return server.webSockets().size() >= 2; }, kSettle);
    }

    // How long a step between the two engines may take: every step writes
    // each side's database durably, which is slow on a loaded two-core machine.
    static constexpr int kSettle = 20000;

    // Ann asks Bob for a chat, Bob accepts, and both are ready.
    QString establish()
    {
        const SecretChat created = runSync(ann.engine->openOrCreate(bob.userId));
        if (!QTest::qWaitFor([&] { return bob.engine->chat(created.id()).has_value(); }, kSettle)) {
            qWarning("the request never reached the other side");
            return {};
        }
        runSync(bob.engine->accept(created.id()));
        if (!QTest::qWaitFor(
                [&] { return ann.engine->chat(created.id()) && ann.engine->chat(created.id())->ready(); },
                kSettle)) {
            qWarning("the chat never became ready: %s",
                     ann.engine->chat(created.id()) ? qPrintable(ann.engine->chat(created.id())->status())
                                                    : "no chat");
            return {};
        }
        return created.id();
    }

    ~SecretHarness()
    {
        ann.close();
        bob.close();
        ann.ws.reset();
        bob.ws.reset();
        secret.reset();
        conversation.reset();
        EncryptedStore::setDirectoryFor({});
        EncryptedStore::setPlainDirectoryFor({});
        SecureStore::setBackend(nullptr);
    }
};
