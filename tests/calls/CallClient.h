#pragma once

// One signed-in app of a call test: its REST client and event socket against
// the fake server, and the calls its user makes or answers.
#include "FakeCalls.h"
#include "FakeConversation.h"
#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/Async.h"
#include "core/api/ApiCalls.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/WebSocketService.h"
#include "core/webrtc/MediaDevices.h"
#include "core/webrtc/PeerConnection.h"
#include "core/webrtc/TestMediaDevices.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/CallMedia.h"
#include "services/calls/CallRinger.h"
#include "services/calls/CallSession.h"

#include <QtTest/QTest>
#include <chrono>
#include <memory>

struct CallClient {
    QString userId;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WebSocketService> ws;

    CallClient(FakeServer &server, FakeConversation &conversation, const QString &user, const QString &token)
        : userId(user)
    {
        api = std::make_unique<ApiService>(std::make_shared<FixedTokens>(user, token));
        api->setBaseUrl(server.origin());
        ws = std::make_unique<WebSocketService>(api.get());
        ws->setBaseUrl(server.wsOrigin());
        ws->setReconnectUnit(std::chrono::milliseconds(20));
        runSync(ws->start());
        conversation.waitForSocketOf(user);
    }
    ~CallClient()
    {
        ws.reset();
        api.reset();
    }

    // A call object of this client, started (not made current: two clients
    // in one process each have their own).
    std::shared_ptr<ActiveCall> call(const QString &callId, bool outgoing, const std::optional<Call> &record,
                                     const QString &type)
    {
        ActiveCall::Options options;
        options.call = record;
        options.type = type;
        options.selfId = userId;
        auto made = std::make_shared<ActiveCall>(api.get(), ws.get(), callId, outgoing, std::move(options));
        runDetached(made->start(), QStringLiteral("call test"), QStringLiteral("start"));
        return made;
    }
};

// Collects the debug output while it lives.
class LogCapture {
public:
    LogCapture()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_lines)
            s_lines->append(message);
    }
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Loopback only: no traffic leaves 127.0.0.1, and the fallback STUN server
// is a loopback port nobody listens on.
inline void useLoopbackMedia()
{
    PeerConnection::setLocalAddresses({QStringLiteral("127.0.0.1")});
    CallMedia::setFallbackStunUrl(QStringLiteral("stun:127.0.0.1:9"));
    MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
}

// Two signed-in apps in one direct chat against a fresh fake server: Ann
// ("u1") and Bob ("u2"), each with their own REST client and socket.
class CallPairTest : public QObject {
protected:
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<FakeConversation> m_conv;
    std::unique_ptr<FakeCalls> m_calls;
    std::unique_ptr<CallClient> m_ann;
    std::unique_ptr<CallClient> m_bob;
    QString m_chat;

    void startPair(const QString &bobName = QStringLiteral("Bob"), const QJsonArray &iceServers = {})
    {
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->listen());
        m_conv = std::make_unique<FakeConversation>(*m_server);
        m_conv->addUser({"u1", "Ann"}, "a1");
        m_conv->addUser({"u2", bobName}, "b1");
        m_chat = m_conv->addDirectChat("u1", "u2");
        m_calls = std::make_unique<FakeCalls>(*m_server, *m_conv);
        if (!iceServers.isEmpty())
            m_calls->iceServers = iceServers;
        m_ann = std::make_unique<CallClient>(*m_server, *m_conv, "u1", "a1");
        m_bob = std::make_unique<CallClient>(*m_server, *m_conv, "u2", "b1");
    }

    void stopPair()
    {
        m_ann.reset();
        m_bob.reset();
        m_calls.reset();
        m_conv.reset();
        m_server.reset();
    }

    // Ann places a call and Bob's app learns of it; gives Ann's call.
    std::shared_ptr<ActiveCall> place(const QString &type)
    {
        const Call record = runSync(ApiCalls::startCall(*m_ann->api, m_chat, type));
        return m_ann->call(record.id, true, record, type);
    }
};
