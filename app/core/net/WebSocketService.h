#pragma once

#include "core/net/WsEvent.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtNetwork/QAbstractSocket>

#include <chrono>
#include <memory>

class ApiService;
class QWebSocket;

// The account's event socket: a one-time ticket over the REST interface, one
// WebSocket, every incoming frame as a WsEvent, the client's own frames,
// the foreground state, and reconnects after 1, 2, 4, 8 and then every 15
// seconds while it is wanted. Nothing here raises to the caller.
class WebSocketService : public QObject {
    Q_OBJECT
public:
    static constexpr int kProtocolVersion = 3;

    explicit WebSocketService(ApiService *api, QObject *parent = nullptr);
    ~WebSocketService() override;

    // Wants the socket and connects; returns when the first attempt has
    // finished, well or not. A start while already started changes nothing.
    QCoro::Task<> start();
    // No socket wanted: closes it and cancels any reconnect.
    void stop();
    // Writes {"event", "data"} when there is an open socket; else drops it.
    void send(const QString &event, const QJsonObject &data);

    void appAway();
    void appBackgrounded();
    void appForegrounded();

    int hold();
    void release();
    int holdCount() const { return m_holdCount; }

    int protocolVersion() const { return m_protocolVersion; }
    bool isStopped() const { return m_stopped; }
    bool isOpen() const;
    bool isAway() const { return m_away; }
    int attempt() const { return m_attempt; }
    bool reconnectPending() const { return m_reconnect.isActive(); }

    // The WebSocket origin; AppConfig's unless set (tests, staging).
    void setBaseUrl(const QString &wsOrigin) { m_baseUrl = wsOrigin; }
    // One unit of the reconnect schedule (1 second); tests shorten it.
    void setReconnectUnit(std::chrono::milliseconds unit) { m_reconnectUnit = unit; }
    // The delay before the next reconnect for a number of failed attempts.
    std::chrono::milliseconds reconnectDelay(int attempt) const;
    void setAwayCloseDelay(std::chrono::milliseconds delay) { m_awayTimer.setInterval(delay); }

signals:
    // Every incoming event, "connection.ready" included.
    void eventReceived(const WsEvent &event);
    // One after each successful connect.
    void opened();
    // Internal: a connect attempt ended (open, failed or superseded).
    void attemptEnded();

private:
    QCoro::Task<> connectSocket();
    void onConnected(quint64 generation);
    void onDisconnected(quint64 generation);
    void onError(quint64 generation, QAbstractSocket::SocketError error);
    void onText(quint64 generation, const QString &text);
    void handleConnectionReady(const QJsonObject &data);
    void scheduleReconnect();
    void close();
    void dropSocket();
    void endAttempt(quint64 generation);
    QString buildUrl(const QString &ticket, const QString &label) const;

    ApiService *m_api;
    QPointer<QWebSocket> m_socket;
    // Each connect and close takes a new number; only the newest connect may
    // open a socket, so a stop and start during a ticket fetch never leaves
    // two sockets.
    quint64 m_generation = 0;
    quint64 m_endedGeneration = 0;
    // An attemptEnded is on its way: further ends before it coalesce.
    bool m_attemptEndQueued = false;
    bool m_socketOpen = false;
    bool m_stopped = true;
    int m_attempt = 0;
    QTimer m_reconnect;
    int m_protocolVersion = 1;
    QTimer m_awayTimer;
    bool m_closedWhileAway = false;
    bool m_away = false;
    int m_holdCount = 0;
    QString m_baseUrl;
    std::chrono::milliseconds m_reconnectUnit{1000};
    // A connect still fetching its ticket must not touch a service that is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
