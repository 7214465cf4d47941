/*
 * Turns each accepted descriptor into a plain or a TLS socket, depending on the identity, and
 * hands it to the acceptor callback; a descriptor the socket refuses is dropped without reaching
 * it.
 */
#include "FakeListener.h"

#include <QtNetwork/QSslSocket>

FakeListener::FakeListener(const FakeTlsIdentity *identity, Acceptor acceptor, QObject *parent)
    : QTcpServer(parent), m_identity(identity), m_acceptor(std::move(acceptor))
{
}

void FakeListener::incomingConnection(qintptr descriptor)
{
    if (!m_identity) {
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        m_acceptor(socket);
        return;
    }
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_identity->serverCertificate);
    socket->setPrivateKey(m_identity->serverKey);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // The acceptor runs before encryption starts, so what it connects to the socket is in place
    // when the handshake begins.
    m_acceptor(socket);
    socket->startServerEncryption();
}
