#pragma once

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkReply>

// Owns a reply for the request that made it, whatever way the request ends;
// the client may be gone first (resetConnections) and take its replies along.
class ApiReplyGuard {
public:
    explicit ApiReplyGuard(QNetworkReply *reply) : m_reply(reply) {}
    ~ApiReplyGuard()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    ApiReplyGuard(const ApiReplyGuard &) = delete;
    ApiReplyGuard &operator=(const ApiReplyGuard &) = delete;

    QNetworkReply *get() const { return m_reply; }

    // True when no complete answer came (refused, reset, timed out, aborted,
    // TLS failure), as opposed to an answer whose status Qt calls an error.
    static bool transportFailed(const QNetworkReply *reply)
    {
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError)
            return false;
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return true;
        return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
    }

private:
    QPointer<QNetworkReply> m_reply;
};
