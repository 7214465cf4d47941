#pragma once

#include "FakeRequest.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtNetwork/QTcpSocket>

// The server side of one WebSocket connection of the fake server (RFC 6455,
// written by hand so tests can also send frames a real server never would).
class FakeWebSocket : public QObject {
    Q_OBJECT
public:
    // Takes over the socket after the 101 answer; `pending` holds bytes that already came after
    // the upgrade request.
    FakeWebSocket(int id, const FakeRequest &upgrade, QTcpSocket *socket, const QByteArray &pending,
                  QObject *parent = nullptr);
    ~FakeWebSocket() override;

    int id() const { return m_id; }
    const FakeRequest &request() const { return m_request; } // the upgrade request
    QString queryItem(const QString &name) const { return m_request.queryItem(name); }
    bool isOpen() const { return m_open; }

    QStringList receivedTexts() const { return m_texts; }
    // The received text frames that were {"event": name, ...} objects, as objects.
    QList<QJsonObject> receivedEvents(const QString &event = {}) const;
    void clearReceived() { m_texts.clear(); }
    int closeCode() const { return m_closeCode; } // the peer's close code, -1 before a close

    void sendText(const QString &text);
    // {"event": event, "data": data} plus "v" when v >= 0.
    void sendEvent(const QString &event, const QJsonObject &data = {}, int v = -1);
    void sendBinary(const QByteArray &bytes);
    void sendPing(const QByteArray &payload = {});
    // Bytes written to the connection as they stand (a broken frame, say).
    void sendRaw(const QByteArray &bytes);
    // A clean close: a close frame with the code and reason, then the connection ends.
    void close(int code = 1000, const QString &reason = {});
    // The connection ends at once, without a close frame.
    void abort();

    // Waits on the event loop until `count` text frames have arrived in all.
    bool waitForTexts(int count, int timeoutMs = 60000);

signals:
    void textReceived(const QString &text);
    void binaryReceived(const QByteArray &bytes);
    void closed(); // the connection ended, whichever side ended it

private:
    void onReadyRead();
    bool readFrame();
    void handleFrame(int opcode, const QByteArray &payload);
    void writeFrame(int opcode, const QByteArray &payload);
    void finish();

    int m_id;
    FakeRequest m_request;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QByteArray m_fragments;
    int m_fragmentOpcode = 0;
    QStringList m_texts;
    bool m_open = true;
    bool m_closeSent = false;
    int m_closeCode = -1;
};
