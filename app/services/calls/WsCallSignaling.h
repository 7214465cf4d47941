#pragma once

#include "services/calls/CallSignaling.h"

#include <QtCore/QPointer>

class WebSocketService;

// Signalling over the account's event socket: every socket event is a
// signal, and sending is a socket frame (dropped while the socket is down).
class WsCallSignaling : public CallSignaling {
    Q_OBJECT
public:
    explicit WsCallSignaling(WebSocketService *socket, QObject *parent = nullptr);

    void send(const QString &event, const QJsonObject &data) override;

private:
    QPointer<WebSocketService> m_socket;
};
