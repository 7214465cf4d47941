#pragma once

#include "FakeResponse.h"
#include "FakeTlsIdentity.h"
#include "FakeWebSocket.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

class FakeHttpConnection;
class FakeListener;

// A small HTTP/1.1 + WebSocket server on 127.0.0.1 that plays the Kestrano
// server in tests. Everything runs on the thread that made it, on its event
// loop: tests register routes, drive the client, and read the request log.
//
//   FakeServer server;
//   QVERIFY(server.listen());
//   server.route("GET", "/api/v1/chats/{id}", [](const FakeRequest &r) {
//       return FakeResponse::data(QJsonObject{{"id", r.param("id")}});
//   });
//   server.failNext(FakeFault::drop());
//
// A request no route matches gets 404 {"error": {"code": "not_found", ...}}.
// A GET of "/ws" with "Upgrade: websocket" becomes a WebSocket unless refused.
// Note: QNetworkAccessManager silently repeats a request whose connection closed
// before any answer byte (possibly more than once), so a one-time Drop may end
// in success on the client; set the fault on the route to make the failure
// reach the caller.
class FakeServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;
    // Decides a WebSocket upgrade: a response refuses it, nullopt accepts it.
    using UpgradeHandler = std::function<std::optional<FakeResponse>(const FakeRequest &)>;

    enum class Scheme { Http, Https };

    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    // Listens on 127.0.0.1 (port 0: an ephemeral one). Https uses the given identity, or
    // FakeTlsIdentity::shared() when it is null.
    bool listen(Scheme scheme = Scheme::Http, quint16 port = 0,
                const FakeTlsIdentity &identity = FakeTlsIdentity());
    bool isListening() const;
    quint16 port() const { return m_port; }
    bool isTls() const { return m_scheme == Scheme::Https; }
    QString origin() const;                      // "http://127.0.0.1:PORT" or "https://…"
    QString wsOrigin() const;                    // "ws://127.0.0.1:PORT" or "wss://…"
    QUrl url(const QString &pathAndQuery) const; // origin() + pathAndQuery

    // The listener closes (new connections are refused) and reopens on the same port;
    // open connections are not touched.
    void stopListening();
    bool resumeListening();
    // Ends every open HTTP and WebSocket connection at once.
    void closeAllConnections();

    // TLS: the throw-away CA and the server certificate (null for plain HTTP).
    QSslCertificate caCertificate() const { return m_identity.caCertificate; }
    QSslCertificate serverCertificate() const { return m_identity.serverCertificate; }
    const FakeTlsIdentity &identity() const { return m_identity; }

    // --- routes ---------------------------------------------------------------------------
    // method: "GET", "POST", … or "*" for any. pattern: an exact path, or with "{name}"
    // placeholders for one segment each, or ending in "/*" for any rest. The same method and
    // pattern registered again replaces the earlier route. When several match, the one with
    // more literal segments wins, then the later one.
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    void route(const QByteArray &method, const QString &pattern, const FakeResponse &fixed);
    void removeRoute(const QByteArray &method, const QString &pattern);
    void clearRoutes();

    // --- faults ---------------------------------------------------------------------------
    // Every request matching the route gets the fault until cleared (also for unregistered
    // patterns, e.g. "/ws").
    void setRouteFault(const QByteArray &method, const QString &pattern, const FakeFault &fault);
    void clearRouteFault(const QByteArray &method, const QString &pattern);
    // The next `count` requests (any path, WebSocket upgrades included) get the fault.
    // Queued faults come before route faults.
    void failNext(const FakeFault &fault, int count = 1);
    // The next `count` requests matching the route get the fault (before setRouteFault's).
    void failNextOn(const QByteArray &method, const QString &pattern, const FakeFault &fault, int count = 1);
    void clearFaults();

    // Answers a request held by FakeResponse::later() or FakeFault::hang(). False when it
    // is no longer pending (answered, or its connection closed).
    bool answerPending(int requestId, const FakeResponse &response);
    // Answers a request held by FakeFault::hang() with what its route answered when it came
    // in, as if only the way back had been slow. False as above, or when the route gave no
    // answer (a deferred one, a stalled body).
    bool answerPending(int requestId);
    QList<int> pendingRequests() const;

    // --- request log ----------------------------------------------------------------------
    QList<FakeRequest> requests() const { return m_log; }
    // Requests whose method and path match (method "*" for any; pattern as for routes).
    QList<FakeRequest> requests(const QByteArray &method, const QString &pattern) const;
    int requestCount(const QByteArray &method, const QString &pattern) const;
    FakeRequest lastRequest() const; // a default one when the log is empty
    void clearRequests() { m_log.clear(); }
    qint64 totalBodyBytesReceived() const { return m_totalBodyBytes; }
    // Body bytes of endless answers (FakeFault::endlessBody) sent so far.
    qint64 endlessBodyBytesSent() const { return m_bodyBytesSent; }
    int connectionCount() const { return m_connectionsAccepted; } // TCP connections accepted
    // Waits on the event loop until the log holds `count` matching requests.
    // The limit only stops a wait for a request that never comes: how long a
    // loaded machine takes to send one is no part of any test.
    bool waitForRequests(const QByteArray &method, const QString &pattern, int count = 1,
                         int timeoutMs = 60000);

    // --- WebSocket ------------------------------------------------------------------------
    void setUpgradeHandler(UpgradeHandler handler);
    void refuseUpgrades(const FakeResponse &response); // every later upgrade gets it
    void acceptUpgrades();                             // back to accepting
    QList<FakeWebSocket *> webSockets() const;         // the open ones, oldest first
    QList<FakeWebSocket *> allWebSockets() const;      // every one accepted so far
    FakeWebSocket *lastWebSocket() const;              // newest accepted, or null
    // Waits until `count` WebSockets have been accepted in all; gives the newest.
    FakeWebSocket *waitForWebSocket(int count = 1, int timeoutMs = 60000);
    void broadcastText(const QString &text);
    void broadcastEvent(const QString &event, const QJsonObject &data = {}, int v = -1);

signals:
    void requestReceived(const FakeRequest &request);
    void bodyBytesReceived(int requestId, qint64 soFar);
    void webSocketConnected(FakeWebSocket *socket);
    void webSocketText(FakeWebSocket *socket, const QString &text);
    void webSocketClosed(FakeWebSocket *socket);

private:
    friend class FakeHttpConnection;
    friend class FakeListener;

    struct Route {
        QByteArray method;
        QString pattern;
        Handler handler;
        FakeFault fault;    // for route faults
        int remaining = -1; // for counted route faults
    };

    void acceptSocket(QTcpSocket *socket);
    void holdPending(int requestId, FakeHttpConnection *connection);
    // Called by a connection once a request head has arrived: which fault applies.
    FakeFault faultFor(FakeRequest &request);
    // Called once the whole request is there: logs it and gives the answer.
    FakeResponse respond(FakeRequest &request);
    std::optional<FakeResponse> upgradeDecision(const FakeRequest &request);
    void adoptWebSocket(const FakeRequest &request, QTcpSocket *socket, const QByteArray &pending);
    void logRequest(const FakeRequest &request);
    void noteBodyBytes(int requestId, qint64 soFar, qint64 added);
    int nextRequestId() { return ++m_requestIds; }
    void releasePending(int requestId);
    static const Route *findRoute(const QList<Route> &routes, const QByteArray &method,
                                  const QByteArray &rawPath, QHash<QString, QString> *params);

    Scheme m_scheme = Scheme::Http;
    FakeTlsIdentity m_identity;
    FakeListener *m_listener = nullptr;
    quint16 m_port = 0;
    QList<Route> m_routes;
    QList<Route> m_routeFaults;   // the handler is unused there
    QList<Route> m_countedFaults; // likewise; each removed when used up
    QList<FakeFault> m_nextFaults;
    QList<FakeRequest> m_log;
    QList<QPointer<FakeHttpConnection>> m_connections;
    QHash<int, QPointer<FakeHttpConnection>> m_pending;
    QList<QPointer<FakeWebSocket>> m_webSockets;
    UpgradeHandler m_upgradeHandler;
    qint64 m_totalBodyBytes = 0;
    qint64 m_bodyBytesSent = 0;
    int m_requestIds = 0;
    int m_connectionIds = 0;
    int m_connectionsAccepted = 0;
    int m_webSocketIds = 0;
};
