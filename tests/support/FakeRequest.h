#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// Case-insensitive look-up of the first header of that name ("" when absent).
QByteArray fakeHeaderValue(const FakeHeaders &headers, const QByteArray &name);

// One request as the fake server received it.
struct FakeRequest {
    int id = 0;                 // running number over the server's life, from 1
    int connectionId = 0;       // the TCP connection it came on (keep-alive shows as one id)
    QByteArray method;          // "GET", "POST", ...
    QByteArray target;          // the request target as sent, e.g. "/api/v1/chats?cursor=a%20b"
    QString path;               // percent-decoded path without the query
    QByteArray rawPath;         // the path as sent, still encoded
    QByteArray rawQuery;        // the query as sent, without "?"
    QList<QPair<QString, QString>> query; // decoded ("+" is a blank), in order
    FakeHeaders headers;        // in order, names as sent
    QByteArray body;            // the whole body (for a stalled upload: what arrived)
    qint64 bodyBytesReceived = 0;
    QHash<QString, QString> params; // values of "{name}" placeholders of the matched route
    bool tls = false;

    QByteArray header(const QByteArray &name) const { return fakeHeaderValue(headers, name); }
    bool hasHeader(const QByteArray &name) const;
    QString queryItem(const QString &name) const; // first value, "" when absent
    bool hasQueryItem(const QString &name) const;
    QString param(const QString &name) const { return params.value(name); }
    QJsonValue json() const;        // the body as JSON (undefined when it is not JSON)
    QJsonObject jsonObject() const; // the body as a JSON object (empty when it is not one)
};
