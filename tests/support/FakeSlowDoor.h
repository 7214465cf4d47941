#pragma once

#include <QtCore/QObject>

#include <chrono>

class QTcpServer;
class QTcpSocket;

// A door on 127.0.0.1 in front of another local server: each connection it
// accepts is held for a while before it is joined to the server behind it,
// so opening a connection (a TLS handshake included) takes that long.
class FakeSlowDoor : public QObject {
    Q_OBJECT
public:
    FakeSlowDoor(quint16 targetPort, std::chrono::milliseconds hold, QObject *parent = nullptr);

    bool listen();
    quint16 port() const;
    // Connections joined to the server behind so far.
    int joinedCount() const { return m_joined; }

private:
    void accept(QTcpSocket *client);
    void join(QTcpSocket *client);

    QTcpServer *m_server;
    quint16 m_targetPort;
    std::chrono::milliseconds m_hold;
    int m_joined = 0;
};
