/*
 * Keeps the routes, faults, request log and open connections of an HTTP and WebSocket server bound
 * to the loopback address. Each accepted socket is wrapped in a FakeHttpConnection, which asks
 * faultFor() for a fault when the request head is in and respond() for the answer when the whole
 * request is there. Upgrades go through upgradeDecision() and then adoptWebSocket(). Routes and
 * route faults share one lookup, findRoute(), so the same patterns work for both. The waiting
 * methods keep the event loop turning, because the sockets are served on this same thread.
 */
#include "FakeServer.h"

#include "FakeHttpConnection.h"
#include "FakeListener.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

namespace {

// Waits on the event loop until done() holds or the time is up.
template <typename Done>
bool spinUntil(Done done, int timeoutMs)
{
    // done() is tested before the deadline, so a condition that already holds succeeds even with a
    // timeout of 0.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Events have to run here, or the awaited request could not arrive. The 20 ms cap brings
        // control back to done() and the deadline.
        QEventLoop().processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Matches an encoded request path against a route pattern; counts the literal segments
// (-1: no match) and fills params with the decoded placeholder values.
int matchPattern(const QString &pattern, const QByteArray &rawPath, QHash<QString, QString> *params)
{
    // The leading slash yields an empty first segment that counts as a literal too.
    // "/api/v1/chats/{id}" against "/api/v1/chats/c7" gives 4 literals ("", "api", "v1", "chats")
    // and id = "c7".
    QStringList patternParts = pattern.split(QLatin1Char('/'));
    const QList<QByteArray> pathParts = rawPath.split('/');
    const bool rest = patternParts.size() > 1 && patternParts.last() == QLatin1String("*");
    if (rest)
        patternParts.removeLast();
    if (rest ? pathParts.size() <= patternParts.size() : pathParts.size() != patternParts.size())
        return -1;
    int literals = 0;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < patternParts.size(); ++i) {
        const QString &part = patternParts[i];
        // The path is split while still encoded and decoded one segment at a time, so "a%2Fb"
        // stays one segment and reaches its placeholder as "a/b".
        const QString segment = QUrl::fromPercentEncoding(pathParts[i]);
        if (part.size() > 2 && part.startsWith(QLatin1Char('{')) && part.endsWith(QLatin1Char('}'))) {
            if (segment.isEmpty())
                return -1;
            found.insert(part.mid(1, part.size() - 2), segment);
        } else if (part == segment) {
            ++literals;
        } else {
            return -1;
        }
    }
    // Written only after a full match, so a failed attempt leaves the caller's values alone.
    if (params)
        *params = found;
    return literals;
}

// The arguments are not interchangeable: "*" is a wildcard only in the first one, the route's or
// the filter's method.
bool methodMatches(const QByteArray &routeMethod, const QByteArray &method)
{
    return routeMethod == "*" || routeMethod.compare(method, Qt::CaseInsensitive) == 0;
}

} // namespace

FakeServer::FakeServer(QObject *parent) : QObject(parent) {}

FakeServer::~FakeServer()
{
    // Connections go first, so none of them reaches back into a half-destroyed server.
    for (const auto &connection : std::as_const(m_connections))
        delete connection.data();
    // The lists hold QPointers, which turn null when their object is destroyed, so one that is
    // already gone is not deleted twice.
    for (const auto &socket : std::as_const(m_webSockets))
        delete socket.data();
}

bool FakeServer::listen(Scheme scheme, quint16 port, const FakeTlsIdentity &identity)
{
    delete m_listener;
    m_scheme = scheme;
    m_identity = FakeTlsIdentity();
    if (scheme == Scheme::Https) {
        m_identity = identity.isNull() ? FakeTlsIdentity::shared() : identity;
        if (m_identity.isNull())
            return false;
    }
    // The listener is given the address of the member, which stays valid after this call, not that
    // of the parameter.
    m_listener = new FakeListener(scheme == Scheme::Https ? &m_identity : nullptr,
                                  [this](QTcpSocket *socket) { acceptSocket(socket); }, this);
    if (!m_listener->listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system chooses the port. The real one is kept for origin() and for
    // resumeListening().
    m_port = m_listener->serverPort();
    return true;
}

bool FakeServer::isListening() const
{
    return m_listener && m_listener->isListening();
}

QString FakeServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(isTls() ? "https" : "http").arg(m_port);
}

QString FakeServer::wsOrigin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(isTls() ? "wss" : "ws").arg(m_port);
}

QUrl FakeServer::url(const QString &pathAndQuery) const
{
    return QUrl(origin() + pathAndQuery);
}

void FakeServer::stopListening()
{
    // The listener is closed but not deleted, since resumeListening() opens the same object again.
    if (m_listener)
        m_listener->close();
}

bool FakeServer::resumeListening()
{
    // True at once when still listening, false when listen() has not made a listener yet. Reusing
    // m_port keeps URLs handed out earlier valid.
    return m_listener && (m_listener->isListening() || m_listener->listen(QHostAddress::LocalHost, m_port));
}

void FakeServer::closeAllConnections()
{
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection)
            connection->abort();
    }
    for (const auto &socket : std::as_const(m_webSockets)) {
        if (socket)
            socket->abort();
    }
}

void FakeServer::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    // Registering again also moves the route to the end of the list, so it then wins ties against
    // routes with as many literal segments.
    removeRoute(method, pattern);
    m_routes.append({method, pattern, std::move(handler), {}});
}

void FakeServer::route(const QByteArray &method, const QString &pattern, const FakeResponse &fixed)
{
    route(method, pattern, [fixed](const FakeRequest &) { return fixed; });
}

void FakeServer::removeRoute(const QByteArray &method, const QString &pattern)
{
    // The texts are compared exactly, unlike when requests are matched: "get" does not remove a
    // "GET" route, and "/x/{id}" and "/x/{user}" are two routes.
    m_routes.removeIf([&](const Route &r) { return r.method == method && r.pattern == pattern; });
}

void FakeServer::clearRoutes()
{
    m_routes.clear();
}

void FakeServer::setRouteFault(const QByteArray &method, const QString &pattern, const FakeFault &fault)
{
    clearRouteFault(method, pattern);
    m_routeFaults.append({method, pattern, {}, fault});
}

void FakeServer::clearRouteFault(const QByteArray &method, const QString &pattern)
{
    m_routeFaults.removeIf([&](const Route &r) { return r.method == method && r.pattern == pattern; });
}

void FakeServer::failNext(const FakeFault &fault, int count)
{
    for (int i = 0; i < count; ++i)
        m_nextFaults.append(fault);
}

void FakeServer::failNextOn(const QByteArray &method, const QString &pattern, const FakeFault &fault, int count)
{
    // A count of 0 must not be stored: faultFor() hands out the fault before it looks at the
    // remaining count, so the entry would still strike once. Entries for the same route pile up,
    // and the latest is used up first, as ties go to the later one.
    if (count > 0)
        m_countedFaults.append({method, pattern, {}, fault, count});
}

void FakeServer::clearFaults()
{
    m_nextFaults.clear();
    m_routeFaults.clear();
    m_countedFaults.clear();
}

bool FakeServer::answerPending(int requestId, const FakeResponse &response)
{
    // An unknown id and a destroyed connection both give a null pointer here, so both end in
    // false.
    const QPointer<FakeHttpConnection> connection = m_pending.value(requestId);
    return connection && connection->answerPending(requestId, response);
}

bool FakeServer::answerPending(int requestId)
{
    const QPointer<FakeHttpConnection> connection = m_pending.value(requestId);
    return connection && connection->answerPendingAsRouted(requestId);
}

void FakeServer::holdPending(int requestId, FakeHttpConnection *connection)
{
    m_pending.insert(requestId, connection);
}

void FakeServer::releasePending(int requestId)
{
    m_pending.remove(requestId);
}

QList<int> FakeServer::pendingRequests() const
{
    QList<int> ids;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        // An entry whose connection was destroyed stays in the hash with a null pointer and is not
        // reported.
        if (it.value())
            ids.append(it.key());
    }
    // QHash has no defined order. Ids are counted upwards, so sorting lists the oldest request
    // first.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<FakeRequest> FakeServer::requests(const QByteArray &method, const QString &pattern) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest &request : m_log) {
        // This looks at method and path alone, whichever route answered, so a pattern that was
        // never registered can be counted as well.
        if (methodMatches(method, request.method) && matchPattern(pattern, request.rawPath, nullptr) >= 0)
            matching.append(request);
    }
    return matching;
}

int FakeServer::requestCount(const QByteArray &method, const QString &pattern) const
{
    return int(requests(method, pattern).size());
}

FakeRequest FakeServer::lastRequest() const
{
    return m_log.isEmpty() ? FakeRequest() : m_log.last();
}

bool FakeServer::waitForRequests(const QByteArray &method, const QString &pattern, int count, int timeoutMs)
{
    // Requests already in the log count. To wait for a second one, pass a count of 2 or clear the
    // log first.
    return spinUntil([&] { return requestCount(method, pattern) >= count; }, timeoutMs);
}

void FakeServer::setUpgradeHandler(UpgradeHandler handler)
{
    m_upgradeHandler = std::move(handler);
}

void FakeServer::refuseUpgrades(const FakeResponse &response)
{
    m_upgradeHandler = [response](const FakeRequest &) { return std::optional<FakeResponse>(response); };
}

void FakeServer::acceptUpgrades()
{
    // An empty handler is what upgradeDecision() takes as accepting every upgrade.
    m_upgradeHandler = nullptr;
}

QList<FakeWebSocket *> FakeServer::webSockets() const
{
    QList<FakeWebSocket *> open;
    for (FakeWebSocket *socket : allWebSockets()) {
        if (socket->isOpen())
            open.append(socket);
    }
    return open;
}

QList<FakeWebSocket *> FakeServer::allWebSockets() const
{
    QList<FakeWebSocket *> all;
    for (const auto &socket : m_webSockets) {
        if (socket)
            all.append(socket);
    }
    return all;
}

FakeWebSocket *FakeServer::lastWebSocket() const
{
    const auto all = allWebSockets();
    return all.isEmpty() ? nullptr : all.last();
}

FakeWebSocket *FakeServer::waitForWebSocket(int count, int timeoutMs)
{
    // m_webSocketIds counts every socket ever adopted, so one that has closed since still
    // satisfies the wait.
    if (!spinUntil([&] { return m_webSocketIds >= count; }, timeoutMs))
        return nullptr;
    return lastWebSocket();
}

void FakeServer::broadcastText(const QString &text)
{
    // webSockets() returns a list of its own, so sockets that close during the loop do not disturb
    // it.
    for (FakeWebSocket *socket : webSockets())
        socket->sendText(text);
}

void FakeServer::broadcastEvent(const QString &event, const QJsonObject &data, int v)
{
    for (FakeWebSocket *socket : webSockets())
        socket->sendEvent(event, data, v);
}

void FakeServer::acceptSocket(QTcpSocket *socket)
{
    ++m_connectionsAccepted;
    // Finished connections leave null pointers behind. Dropping them here keeps the list from
    // growing with every accept.
    m_connections.removeIf([](const QPointer<FakeHttpConnection> &c) { return c.isNull(); });
    m_connections.append(new FakeHttpConnection(++m_connectionIds, socket, this));
}

FakeFault FakeServer::faultFor(FakeRequest &request)
{
    // Called only to fill request.params, so the placeholders are known even when a fault takes
    // the place of the answer.
    findRoute(m_routes, request.method, request.rawPath, &request.params);
    // Precedence is the failNext() queue, then counted faults, then standing route faults. A
    // request that takes a queued fault does not use up a counted one.
    if (!m_nextFaults.isEmpty())
        return m_nextFaults.takeFirst();
    if (const Route *counted = findRoute(m_countedFaults, request.method, request.rawPath, nullptr)) {
        // Copied first, because changing or removing the list entry below may invalidate the
        // pointer.
        const FakeFault fault = counted->fault;
        const qsizetype index = counted - m_countedFaults.constData();
        // With a count of 2, the first match leaves 1 and the second reaches 0 and removes the
        // entry.
        if (--m_countedFaults[index].remaining <= 0)
            m_countedFaults.removeAt(index);
        return fault;
    }
    const Route *faulty = findRoute(m_routeFaults, request.method, request.rawPath, nullptr);
    return faulty ? faulty->fault : FakeFault();
}

FakeResponse FakeServer::respond(FakeRequest &request)
{
    // The lookup comes before logging so that the logged copy carries the placeholder values.
    // Requests without a route are logged as well.
    const Route *route = findRoute(m_routes, request.method, request.rawPath, &request.params);
    logRequest(request);
    if (!route) {
        return FakeResponse::error(404, QStringLiteral("not_found"),
                                   QStringLiteral("No route for %1 %2")
                                       .arg(QString::fromLatin1(request.method), request.path));
    }
    // A copy: the handler may register or remove routes while it runs.
    const Handler handler = route->handler;
    return handler(request);
}

std::optional<FakeResponse> FakeServer::upgradeDecision(const FakeRequest &request)
{
    logRequest(request);
    if (!m_upgradeHandler)
        return std::nullopt;
    // Called through a copy, since the handler may replace itself with setUpgradeHandler() while
    // it runs.
    const UpgradeHandler handler = m_upgradeHandler;
    return handler(request);
}

void FakeServer::adoptWebSocket(const FakeRequest &request, QTcpSocket *socket, const QByteArray &pending)
{
    auto *webSocket = new FakeWebSocket(++m_webSocketIds, request, socket, pending, this);
    // Stored and connected before webSocketConnected is emitted, so a slot can already find the
    // socket through lastWebSocket().
    m_webSockets.append(webSocket);
    connect(webSocket, &FakeWebSocket::textReceived, this,
            [this, webSocket](const QString &text) { emit webSocketText(webSocket, text); });
    connect(webSocket, &FakeWebSocket::closed, this, [this, webSocket] { emit webSocketClosed(webSocket); });
    emit webSocketConnected(webSocket);
}

void FakeServer::logRequest(const FakeRequest &request)
{
    // Appended before the signal, so a slot finds the request in the log.
    m_log.append(request);
    emit requestReceived(request);
}

void FakeServer::noteBodyBytes(int requestId, qint64 soFar, qint64 added)
{
    // soFar is the running total of one request, while added is just the new part. Summing soFar
    // would count bytes repeatedly.
    m_totalBodyBytes += added;
    emit bodyBytesReceived(requestId, soFar);
}

const FakeServer::Route *FakeServer::findRoute(const QList<Route> &routes, const QByteArray &method,
                                               const QByteArray &rawPath, QHash<QString, QString> *params)
{
    const Route *best = nullptr;
    int bestLiterals = -1;
    QHash<QString, QString> bestParams;
    for (const Route &route : routes) {
        if (!methodMatches(route.method, method))
            continue;
        QHash<QString, QString> found;
        // For "/api/v1/users/me", the route of that exact path scores 5 and "/api/v1/users/{id}"
        // scores 4, so the exact one wins in whichever order they were added.
        const int literals = matchPattern(route.pattern, rawPath, &found);
        // Ties go to the later route, so a test can shadow an earlier, broader one.
        if (literals >= 0 && literals >= bestLiterals) {
            best = &route;
            bestLiterals = literals;
            bestParams = found;
        }
    }
    if (params && best)
        *params = bestParams;
    // This points into the given list and holds only until that list changes.
    return best;
}
