#pragma once

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

// Owns a reply for the request that made it, whatever way the request ends;
// the client may be gone first (resetConnections) and take its replies along.
// It also counts the body bytes that arrive, so an answer whose connection
// ended before its announced length is told apart from a complete one.
class ApiReplyGuard {
public:
    explicit ApiReplyGuard(QNetworkReply *reply) : m_reply(reply) { countBody(reply); }
    ~ApiReplyGuard()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    ApiReplyGuard(const ApiReplyGuard &) = delete;
    ApiReplyGuard &operator=(const ApiReplyGuard &) = delete;

    QNetworkReply *get() const { return m_reply; }

    // True when no complete answer came (refused, reset, timed out, aborted,
    // TLS failure, a body cut short of its Content-Length, a request Qt had
    // to send again and could not), as opposed to an answer whose status Qt
    // calls an error.
    static bool transportFailed(const QNetworkReply *reply)
    {
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::ContentReSendError || bodyCut(reply))
            return true;
        if (error == QNetworkReply::NoError)
            return false;
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return true;
        return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
    }

    // Counts the body bytes of a reply that was just made, for bodyCut().
    static void countBody(QNetworkReply *reply)
    {
        if (!reply)
            return;
        reply->setProperty(receivedProperty, qint64(0));
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            reply->setProperty(receivedProperty, received);
        });
    }

    // True when a counted reply that ended got fewer body bytes than its
    // Content-Length, whatever error the network stack gave it: such a body
    // is never an answer. Qt drops the header itself when it unpacks a
    // compressed body, so only a length it kept counts.
    static bool bodyCut(const QNetworkReply *reply)
    {
        const QVariant received = reply->property(receivedProperty);
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!reply->isFinished() || !received.isValid() || !announced.isValid())
            return false;
        if (reply->operation() == QNetworkAccessManager::HeadOperation)
            return false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status == 204 || status == 304)
            return false;
        return received.toLongLong() < announced.toLongLong();
    }

private:
    static constexpr const char *receivedProperty = "kestranoBodyReceived";
    QPointer<QNetworkReply> m_reply;
};
