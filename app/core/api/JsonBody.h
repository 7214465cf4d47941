#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

// A JSON object written with its keys in the order they are added. QJsonObject
// sorts its keys, but some request bodies have a fixed key order.
class JsonBody {
public:
    JsonBody &add(const QString &key, const QJsonValue &value);
    JsonBody &add(const QString &key, const JsonBody &object);

    bool isEmpty() const { return m_members.isEmpty(); }
    // The compact JSON text, "{}" when nothing was added.
    QByteArray text() const;

private:
    QByteArray m_members;
};
