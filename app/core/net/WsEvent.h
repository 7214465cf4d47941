#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <optional>

// One server event of the event socket: a dotted name and its data object.
class WsEvent {
public:
    WsEvent() = default;
    WsEvent(QString event, QJsonObject data) : m_event(std::move(event)), m_data(std::move(data)) {}

    const QString &event() const { return m_event; }
    const QJsonObject &data() const { return m_data; }

    // Reads one incoming text frame {"event": text, "data": object, "v"?: integer};
    // none for anything else.
    static std::optional<WsEvent> fromFrame(const QString &frame);
    // The outgoing frame {"event": name, "data": object}, in that key order.
    static QByteArray frame(const QString &event, const QJsonObject &data);

private:
    QString m_event;
    QJsonObject m_data;
};

Q_DECLARE_METATYPE(WsEvent)
