#include "core/net/WebSocketService.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/config/AppConfig.h"
#include "core/net/ApiPath.h"
#include "core/net/ApiService.h"
#include "core/net/NetworkFactory.h"

#include <QCoro/QCoroSignal>
#include <QtNetwork/QNetworkRequest>
#include <QtWebSockets/QWebSocket>

#include <algorithm>
#include <utility>

namespace {
const QString kArea = QStringLiteral("ws");
const QString kAppState = QStringLiteral("app.state");

QJsonObject stateData(const char *state)
{
    return QJsonObject{{QStringLiteral("state"), QLatin1String(state)}};
}

// An integer member, exact; fallback when absent or not an integer.
qint64 intMember(const QJsonObject &data, const char *key, qint64 fallback)
{
    const QJsonValue v = data.value(QLatin1String(key));
    if (v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong)
        return v.toInteger();
    return fallback;
}
} // namespace

WebSocketService::WebSocketService(ApiService *api, QObject *parent) : QObject(parent), m_api(api)
{
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this,
            [this] { runDetached(connectSocket(), kArea, QStringLiteral("connect failed")); });
    m_awayTimer.setSingleShot(true);
    m_awayTimer.setInterval(std::chrono::seconds(10));
    connect(&m_awayTimer, &QTimer::timeout, this, [this] {
        if (m_holdCount == 0 && !m_stopped) {
            m_closedWhileAway = true;
            close();
        }
    });
}

WebSocketService::~WebSocketService()
{
    *m_alive = false;
    dropSocket();
}

bool WebSocketService::isOpen() const
{
    return m_socket && m_socketOpen;
}

std::chrono::milliseconds WebSocketService::reconnectDelay(int attempt) const
{
    const int seconds = attempt >= 4 ? 15 : std::clamp(1 << std::max(attempt, 0), 1, 15);
    return m_reconnectUnit * seconds;
}

QCoro::Task<> WebSocketService::start()
{
    if (!m_stopped)
        co_return;
    m_stopped = false;
    co_await connectSocket();
}

void WebSocketService::stop()
{
    m_awayTimer.stop();
    m_closedWhileAway = false;
    close();
}

void WebSocketService::close()
{
    m_stopped = true;
    m_reconnect.stop();
    const quint64 superseded = m_generation;
    ++m_generation;
    dropSocket();
    endAttempt(superseded);
}

void WebSocketService::dropSocket()
{
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    m_socketOpen = false;
    if (!socket)
        return;
    // Its late signals must not reach us: this socket is no longer ours.
    socket->disconnect(this);
    // Closed without a close code or reason. QWebSocket::close always writes
    // a status code (1000 at least), so the connection is ended instead; the
    // server sees the socket end with no code, as it would for no status.
    socket->abort();
    socket->deleteLater();
}

void WebSocketService::endAttempt(quint64 generation)
{
    m_endedGeneration = std::max(m_endedGeneration, generation);
    // A waiter hears the signal through a queued call, and a second emission
    // before that call ran would reach a waiter that has already resumed and
    // gone. One emission per turn of the event loop, queued behind the calls
    // of the previous one, wakes every waiter exactly once.
    if (std::exchange(m_attemptEndQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_attemptEndQueued = false;
            emit attemptEnded();
        },
        Qt::QueuedConnection);
}

QString WebSocketService::buildUrl(const QString &ticket, const QString &label) const
{
    const QString origin = m_baseUrl.isEmpty() ? AppConfig::wsBaseUrl() : m_baseUrl;
    QString url = origin + QStringLiteral("/ws?ticket=") + ApiPath::queryComponent(ticket) +
                  QStringLiteral("&v=") + QString::number(kProtocolVersion) +
                  QStringLiteral("&app_version=") + ApiPath::queryComponent(label);
    if (m_away)
        url += QStringLiteral("&state=background");
    return url;
}

QCoro::Task<> WebSocketService::connectSocket()
{
    if (m_stopped)
        co_return;
    // A socket left from an earlier attempt is never kept beside a new one.
    dropSocket();
    const quint64 generation = ++m_generation;
    const std::shared_ptr<bool> alive = m_alive;
    QString ticket;
    QString label;
    try {
        ticket = co_await m_api->getWsTicket();
        label = co_await AppConfig::appVersionLabel();
    } catch (...) {
        const QString error = currentExceptionText();
        if (!*alive)
            co_return;
        if (generation == m_generation && !m_stopped) {
            logLine(kArea, QStringLiteral("connect failed"), error);
            scheduleReconnect();
        }
        endAttempt(generation);
        co_return;
    }
    if (!*alive || generation != m_generation || m_stopped)
        co_return;

    const QUrl url(buildUrl(ticket, label), QUrl::TolerantMode);
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    m_socketOpen = false;
    connect(socket, &QWebSocket::connected, this, [this, generation] { onConnected(generation); });
    connect(socket, &QWebSocket::disconnected, this, [this, generation] { onDisconnected(generation); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, generation](QAbstractSocket::SocketError error) { onError(generation, error); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, generation](const QString &text) { onText(generation, text); });
    NetworkFactory::instance().open(*socket, QNetworkRequest(url));

    while (*alive && m_endedGeneration < generation) {
        auto ended = qCoro(this, &WebSocketService::attemptEnded);
        co_await ended;
    }
}

void WebSocketService::onConnected(quint64 generation)
{
    if (generation != m_generation || m_stopped) {
        // Superseded while opening: close it at once, deliver nothing.
        dropSocket();
        return;
    }
    m_socketOpen = true;
    if (m_away)
        send(kAppState, stateData("background"));
    m_attempt = 0;
    emit opened();
    endAttempt(generation);
}

void WebSocketService::onError(quint64 generation, QAbstractSocket::SocketError)
{
    if (generation != m_generation || !m_socket)
        return;
    const QString error = m_socket->errorString();
    if (m_socketOpen) {
        // The close that follows ends the socket; the reconnect is already due.
        logLine(kArea, QStringLiteral("stream error"), error);
        if (!m_stopped)
            scheduleReconnect();
        return;
    }
    // A failed opening may end without a close: this attempt is over.
    logLine(kArea, QStringLiteral("connect failed"), error);
    dropSocket();
    if (!m_stopped)
        scheduleReconnect();
    endAttempt(generation);
}

void WebSocketService::onDisconnected(quint64 generation)
{
    if (generation != m_generation || !m_socket)
        return;
    if (m_socketOpen)
        logLine(QStringLiteral("ws: closed (%1 %2)").arg(m_socket->closeCode()).arg(m_socket->closeReason()));
    dropSocket();
    if (!m_stopped)
        scheduleReconnect();
    endAttempt(generation);
}

void WebSocketService::onText(quint64 generation, const QString &text)
{
    if (generation != m_generation)
        return;
    const std::optional<WsEvent> event = WsEvent::fromFrame(text);
    if (!event) {
        // The frame's content may hold message text: only its size is logged.
        logLine(kArea, QStringLiteral("malformed frame dropped"),
                QStringLiteral("%1 characters").arg(text.size()));
        return;
    }
    if (event->event() == QLatin1String("connection.ready"))
        handleConnectionReady(event->data());
    emit eventReceived(*event);
}

void WebSocketService::handleConnectionReady(const QJsonObject &data)
{
    m_protocolVersion =
        static_cast<int>(std::clamp<qint64>(intMember(data, "protocol_version", 1), INT_MIN, INT_MAX));
    const qint64 highest = intMember(data, "max_protocol_version", m_protocolVersion);
    if (highest < kProtocolVersion)
        logLine(
            QStringLiteral(
                "ws: this client speaks v%1, the server only v%2. Events added after v%2 will not arrive.")
                .arg(kProtocolVersion)
                .arg(highest));
}

void WebSocketService::scheduleReconnect()
{
    if (m_stopped || m_reconnect.isActive())
        return;
    m_reconnect.start(reconnectDelay(m_attempt));
    ++m_attempt;
}

void WebSocketService::send(const QString &event, const QJsonObject &data)
{
    if (!isOpen())
        return;
    m_socket->sendTextMessage(QString::fromUtf8(WsEvent::frame(event, data)));
}

void WebSocketService::appAway()
{
    if (m_away)
        return;
    m_away = true;
    if (!m_stopped)
        send(kAppState, stateData("background"));
}

void WebSocketService::appBackgrounded()
{
    m_away = true;
    if (m_stopped)
        return;
    send(kAppState, stateData("background"));
    m_awayTimer.start();
}

void WebSocketService::appForegrounded()
{
    m_away = false;
    m_awayTimer.stop();
    if (m_closedWhileAway) {
        m_closedWhileAway = false;
        runDetached(start(), kArea, QStringLiteral("connect failed"));
    } else if (!m_stopped) {
        send(kAppState, stateData("foreground"));
    }
}

int WebSocketService::hold()
{
    return ++m_holdCount;
}

void WebSocketService::release()
{
    m_holdCount = std::max(0, m_holdCount - 1);
}
