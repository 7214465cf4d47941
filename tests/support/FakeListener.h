#pragma once

#include "FakeTlsIdentity.h"

#include <QtNetwork/QTcpServer>

#include <functional>

class QTcpSocket;

// Accepts connections for the fake server; with an identity each socket
// starts its TLS handshake as the server at once.
class FakeListener : public QTcpServer {
    Q_OBJECT
public:
    using Acceptor = std::function<void(QTcpSocket *)>;

    FakeListener(const FakeTlsIdentity *identity, Acceptor acceptor, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    const FakeTlsIdentity *m_identity; // null for plain HTTP
    Acceptor m_acceptor;
};
