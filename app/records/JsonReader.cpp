/*
 * Looks up members of one JSON object held as a tape node, a Qt object or the project's own value,
 * and hands each out as a JsonMember tied to this reader. The constructor used settles the source;
 * lookups and json() test for a tape first, then Qt's object, and fall back to the project's
 * value. Failures are thrown as JsonTypeError with a key path built by joinPath.
 */
#include "records/JsonReader.h"

#include <cmath>

JsonReader::JsonReader(const JsonValue &value, QString path) : m_object(value), m_path(std::move(path))
{
    if (!value.isObject())
        throw JsonTypeError(m_path, QStringLiteral("expected an object"));
}

// A QJsonObject is an object by its type, so unlike the other two constructors this one has
// nothing to check.
JsonReader::JsonReader(const QJsonObject &object, QString path) : m_qt(object), m_path(std::move(path))
{
}

JsonReader::JsonReader(const JsonTape &tape, JsonTape::Node node, QString path)
    : m_tape(&tape), m_node(node), m_path(std::move(path))
{
    if (!tape.isObject(node))
        throw JsonTypeError(m_path, QStringLiteral("expected an object"));
}

JsonMember JsonReader::member(const QString &key) const
{
    if (m_tape) {
        const std::optional<JsonTape::Node> found = m_tape->member(m_node, key);
        return found ? JsonMember(*this, key, *m_tape, *found) : JsonMember(*this, key);
    }
    if (m_qt) {
        const auto found = m_qt->constFind(key);
        return found == m_qt->constEnd() ? JsonMember(*this, key) : JsonMember(*this, key, found.value());
    }
    return JsonMember(*this, key, m_object[key]);
}

JsonValue JsonReader::json() const
{
    if (m_tape)
        return m_tape->toJsonValue(m_node);
    return m_qt ? JsonValue::fromQt(*m_qt) : m_object;
}

QString JsonReader::joinPath(const QString &base, const QString &key)
{
    // An empty base is the root, so "id" stays "id" rather than ".id"; under "peer" it becomes
    // "peer.id".
    return base.isEmpty() ? key : base + QLatin1Char('.') + key;
}

QString JsonReader::pathOf(const QString &key) const
{
    return joinPath(m_path, key);
}

void JsonReader::fail(const QString &key, const QString &problem) const
{
    throw JsonTypeError(pathOf(key), problem);
}

qint64 JsonReader::toNumber(const JsonValue &value, const QString &path)
{
    if (value.isInteger())
        return value.toInteger();
    if (!value.isDouble())
        throw JsonTypeError(path, QStringLiteral("expected a number"));
    // The fraction is dropped toward zero: 3.9 reads as 3 and -3.7 as -3.
    const double truncated = std::trunc(value.toDouble());
    // 2^63 is exactly representable; anything at or beyond it (or NaN) has no
    // 64-bit reading, which is bad input rather than a number to wrap.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        throw JsonTypeError(path, QStringLiteral("number out of range"));
    return qint64(truncated);
}

JsonReader JsonReader::object(const QString &key) const
{
    return member(key).object();
}

std::optional<JsonReader> JsonReader::optObject(const QString &key) const
{
    return member(key).optObject();
}
