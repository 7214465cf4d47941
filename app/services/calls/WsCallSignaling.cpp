#include "services/calls/WsCallSignaling.h"

#include "core/net/WebSocketService.h"

WsCallSignaling::WsCallSignaling(WebSocketService *socket, QObject *parent)
    : CallSignaling(parent), m_socket(socket)
{
    connect(socket, &WebSocketService::eventReceived, this,
            [this](const WsEvent &event) { emit received(event.event(), event.data()); });
}

void WsCallSignaling::send(const QString &event, const QJsonObject &data)
{
    if (m_socket)
        m_socket->send(event, data);
}
