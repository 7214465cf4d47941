#pragma once

#include "FakeTlsIdentity.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class FakeListener;
class QSslSocket;

// A bare HTTP/2 server on 127.0.0.1 over TLS (the protocol chosen in the
// handshake), for tests of how the client times requests that share one
// connection. It reads no request heads: every stream is a request, logged
// by its number, and is answered 200 with the envelope {"data": true} at
// once, or held until answered by hand.
class FakeHttp2Server : public QObject {
    Q_OBJECT
public:
    explicit FakeHttp2Server(QObject *parent = nullptr);
    ~FakeHttp2Server() override;

    bool listen(const FakeTlsIdentity &identity = FakeTlsIdentity::shared());
    quint16 port() const;
    QString origin() const; // "https://127.0.0.1:PORT"

    // Held requests get no answer until answerHeld().
    void setHolding(bool holding) { m_holding = holding; }
    void answerHeld();
    // Requests whose head arrived so far (over every connection).
    int requestCount() const { return m_requestCount; }
    int connectionCount() const { return m_connections.size(); }

private:
    struct Held {
        QPointer<QSslSocket> socket;
        quint32 streamId = 0;
    };

    void adopt(QSslSocket *socket);
    void readFrames(QSslSocket *socket);
    void frameArrived(QSslSocket *socket, quint8 type, quint8 flags, quint32 streamId,
                      const QByteArray &payload);
    static void answer(QSslSocket *socket, quint32 streamId);
    static void writeFrame(QSslSocket *socket, quint8 type, quint8 flags, quint32 streamId,
                           const QByteArray &payload);

    FakeTlsIdentity m_identity;
    FakeListener *m_listener = nullptr;
    QList<QPointer<QSslSocket>> m_connections;
    QList<Held> m_held;
    bool m_holding = false;
    int m_requestCount = 0;
};
