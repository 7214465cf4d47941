/*
 * Answers look-ups on a received request: headers match in any letter case, query names match
 * exactly, and the first of several equal names wins. The has... methods tell an empty value from
 * an absent one, which the value getters return alike.
 */
#include "FakeRequest.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

QByteArray fakeHeaderValue(const FakeHeaders &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool FakeRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString FakeRequest::queryItem(const QString &name) const
{
    for (const auto &item : query) {
        if (item.first == name)
            return item.second;
    }
    return {};
}

bool FakeRequest::hasQueryItem(const QString &name) const
{
    for (const auto &item : query) {
        if (item.first == name)
            return true;
    }
    return false;
}

QJsonValue FakeRequest::json() const
{
    // Wrapped so that a bare value ("text", 12) also decodes.
    QJsonParseError error;
    // An empty body gives "[]" and a body of 1,2 gives two elements; both fail the size test and
    // come back undefined, while null decodes as a real null.
    const auto document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}

QJsonObject FakeRequest::jsonObject() const
{
    return json().toObject();
}
