#pragma once

#include "FakeResponse.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class FakeServer;
class QTcpSocket;

// One client connection of the fake server: reads requests one after the
// other (keep-alive), hands each to the server, and writes the answer with the
// fault it was given.
class FakeHttpConnection : public QObject {
    Q_OBJECT
public:
    FakeHttpConnection(int id, QTcpSocket *socket, FakeServer *server);
    ~FakeHttpConnection() override;

    int id() const { return m_id; }
    // Answers the request held pending (deferred or hung); false when there is none.
    bool answerPending(int requestId, const FakeResponse &response);
    // Answers a hung request with what its route answered when it came in; false when the
    // route gave none (a deferred answer, a stalled body).
    bool answerPendingAsRouted(int requestId);
    void abort();

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkTrailer, Waiting, Stalled, Done };

    void onReadyRead();
    void process();
    bool readHead();
    bool readBody();
    bool readChunked();
    void headComplete();
    void bodyComplete();
    void addBody(const QByteArray &bytes);
    void dispatch(const FakeResponse &response);
    void send(const FakeResponse &response);
    void streamEndlessly(const QByteArray &piece, qint64 cap);
    void sendError(int status, const QByteArray &message);
    void upgrade();
    void closeAfterWrite();
    void nextRequest();

    int m_id;
    QPointer<QTcpSocket> m_socket;
    FakeServer *m_server;
    QByteArray m_buffer;
    State m_state = State::Head;
    FakeRequest m_request;
    FakeFault m_fault;
    qint64 m_bodyRemaining = 0;
    qint64 m_streamed = 0; // body bytes of an endless answer sent so far
    bool m_keepAlive = true;
    int m_pendingId = 0; // request held for answerPending()
    std::optional<FakeResponse> m_routeAnswer; // the route's answer to the request held
};
