/*
 * Relays bytes both ways between a client and a local server, opening the second connection only
 * once the hold is over. Each client socket owns its partner, so deleting the client ends the
 * pair.
 */
#include "FakeSlowDoor.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

FakeSlowDoor::FakeSlowDoor(quint16 targetPort, std::chrono::milliseconds hold, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_targetPort(targetPort), m_hold(hold)
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server->nextPendingConnection())
            accept(client);
    });
}

bool FakeSlowDoor::listen()
{
    // Port 0 lets the system pick a free port, so port() is meaningful only after this succeeds.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeSlowDoor::port() const
{
    return m_server->serverPort();
}

void FakeSlowDoor::accept(QTcpSocket *client)
{
    // What the client writes meanwhile waits in its socket's buffer.
    QTimer::singleShot(m_hold, client, [this, client] { join(client); });
}

void FakeSlowDoor::join(QTcpSocket *client)
{
    auto *server = new QTcpSocket(client);
    const QPointer<QTcpSocket> peer(client);
    const auto pipe = [](QTcpSocket *from, QTcpSocket *to) {
        connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
    };
    connect(server, &QTcpSocket::connected, this, [this, client, server, pipe] {
        ++m_joined;
        pipe(client, server);
        pipe(server, client);
        // Bytes that arrived during the hold have already signalled readyRead, before the pipe
        // existed. Without this write they would sit unsent until the client wrote again.
        server->write(client->readAll());
    });
    connect(server, &QTcpSocket::errorOccurred, client, [peer] {
        if (peer)
            peer->abort();
    });
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    server->connectToHost(QHostAddress::LocalHost, m_targetPort);
}
