/*
 * Translates between socket text frames and events: fromFrame() checks the envelope of an incoming
 * frame before building an event, and frame() writes an outgoing one.
 */
#include "core/net/WsEvent.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QVariant>

std::optional<WsEvent> WsEvent::fromFrame(const QString &frame)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(frame.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue event = o.value(QStringLiteral("event"));
    const QJsonValue data = o.value(QStringLiteral("data"));
    if (!event.isString() || !data.isObject())
        return std::nullopt;
    // A null "v" is a missing one.
    const QJsonValue v = o.value(QStringLiteral("v"));
    const bool absent = v.isUndefined() || v.isNull();
    // A whole JSON number converts to a LongLong variant, so 3 passes while 1.5 or "3" rejects the
    // frame; the value itself is not kept.
    if (!absent && !(v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong))
        return std::nullopt;
    return WsEvent(event.toString(), data.toObject());
}

QByteArray WsEvent::frame(const QString &event, const QJsonObject &data)
{
    // QJsonObject sorts its keys; write the envelope by hand so "event" leads.
    QByteArray out = "{\"event\":";
    // Wrapping the name in an object lets Qt quote and escape it: {"e":"a.b"} loses its first five
    // characters and the closing brace, leaving "a.b" with its quotes.
    out += QJsonDocument(QJsonObject{{QStringLiteral("e"), event}}).toJson(QJsonDocument::Compact).mid(5).chopped(1);
    out += ",\"data\":";
    out += QJsonDocument(data).toJson(QJsonDocument::Compact);
    out += '}';
    return out;
}
