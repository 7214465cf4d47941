#include "records/JsonReader.h"

#include "records/IsoTime.h"

#include <cmath>

JsonReader::JsonReader(const JsonValue &value, QString path) : m_object(value), m_path(std::move(path))
{
    if (!value.isObject())
        throw JsonTypeError(m_path, QStringLiteral("expected an object"));
}

JsonReader::JsonReader(const QJsonObject &object, QString path) : m_qt(object), m_path(std::move(path))
{
}

JsonValue JsonReader::value(const QString &key) const
{
    if (m_qt)
        return JsonValue::fromQt(m_qt->value(key));
    return m_object[key];
}

bool JsonReader::has(const QString &key) const
{
    if (m_qt) {
        const QJsonValue raw = m_qt->value(key);
        return !raw.isNull() && !raw.isUndefined();
    }
    return !m_object[key].isNull();
}

JsonValue JsonReader::json() const
{
    return m_qt ? JsonValue::fromQt(*m_qt) : m_object;
}

QString JsonReader::joinPath(const QString &base, const QString &key)
{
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

void JsonReader::requirePresent(const QString &key) const
{
    if (!has(key))
        fail(key, QStringLiteral("required value missing"));
}

QString JsonReader::string(const QString &key) const
{
    requirePresent(key);
    return *optString(key);
}

std::optional<QString> JsonReader::optString(const QString &key) const
{
    if (m_qt) {
        const QJsonValue raw = m_qt->value(key);
        if (raw.isString())
            return raw.toString();
        if (raw.isNull() || raw.isUndefined())
            return std::nullopt;
        fail(key, QStringLiteral("expected a text"));
    }
    const JsonValue &raw = m_object[key];
    if (raw.isNull())
        return std::nullopt;
    if (!raw.isString())
        fail(key, QStringLiteral("expected a text"));
    return raw.toString();
}

QString JsonReader::stringOr(const QString &key, const QString &fallback) const
{
    return optString(key).value_or(fallback);
}

qint64 JsonReader::integer(const QString &key) const
{
    requirePresent(key);
    return *optInteger(key);
}

std::optional<qint64> JsonReader::optInteger(const QString &key) const
{
    const JsonValue raw = value(key);
    if (raw.isNull())
        return std::nullopt;
    if (!raw.isInteger())
        fail(key, QStringLiteral("expected an integer"));
    return raw.toInteger();
}

qint64 JsonReader::integerOr(const QString &key, qint64 fallback) const
{
    return optInteger(key).value_or(fallback);
}

qint64 JsonReader::toNumber(const JsonValue &value, const QString &path)
{
    if (value.isInteger())
        return value.toInteger();
    if (!value.isDouble())
        throw JsonTypeError(path, QStringLiteral("expected a number"));
    const double truncated = std::trunc(value.toDouble());
    // 2^63 is exactly representable; anything at or beyond it (or NaN) has no
    // 64-bit reading, which is bad input rather than a number to wrap.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        throw JsonTypeError(path, QStringLiteral("number out of range"));
    return qint64(truncated);
}

qint64 JsonReader::number(const QString &key) const
{
    requirePresent(key);
    return *optNumber(key);
}

std::optional<qint64> JsonReader::optNumber(const QString &key) const
{
    const JsonValue raw = value(key);
    if (raw.isNull())
        return std::nullopt;
    if (raw.isInteger())
        return raw.toInteger();
    return toNumber(raw, pathOf(key));
}

qint64 JsonReader::numberOr(const QString &key, qint64 fallback) const
{
    return optNumber(key).value_or(fallback);
}

bool JsonReader::boolean(const QString &key) const
{
    requirePresent(key);
    return *optBool(key);
}

std::optional<bool> JsonReader::optBool(const QString &key) const
{
    if (m_qt) {
        const QJsonValue raw = m_qt->value(key);
        if (raw.isBool())
            return raw.toBool();
        if (raw.isNull() || raw.isUndefined())
            return std::nullopt;
        fail(key, QStringLiteral("expected a boolean"));
    }
    const JsonValue &raw = m_object[key];
    if (raw.isNull())
        return std::nullopt;
    if (!raw.isBool())
        fail(key, QStringLiteral("expected a boolean"));
    return raw.toBool();
}

bool JsonReader::boolOr(const QString &key, bool fallback) const
{
    return optBool(key).value_or(fallback);
}

QDateTime JsonReader::time(const QString &key) const
{
    requirePresent(key);
    return *optTime(key);
}

std::optional<QDateTime> JsonReader::optTime(const QString &key) const
{
    const std::optional<QString> text = optString(key);
    if (!text)
        return std::nullopt;
    std::optional<QDateTime> parsed = parseIsoTime(*text);
    if (!parsed)
        fail(key, QStringLiteral("expected an ISO-8601 time"));
    return parsed;
}

QStringList JsonReader::stringList(const QString &key) const
{
    return optStringList(key).value_or(QStringList());
}

std::optional<QStringList> JsonReader::optStringList(const QString &key) const
{
    return optList(key, [](const JsonValue &item, const QString &path) {
        if (!item.isString())
            throw JsonTypeError(path, QStringLiteral("expected a text"));
        return item.toString();
    });
}

JsonReader JsonReader::object(const QString &key) const
{
    requirePresent(key);
    return *optObject(key);
}

std::optional<JsonReader> JsonReader::optObject(const QString &key) const
{
    if (m_qt) {
        const QJsonValue raw = m_qt->value(key);
        if (raw.isObject())
            return JsonReader(raw.toObject(), pathOf(key));
        if (raw.isNull() || raw.isUndefined())
            return std::nullopt;
        fail(key, QStringLiteral("expected an object"));
    }
    const JsonValue &raw = m_object[key];
    if (raw.isNull())
        return std::nullopt;
    return JsonReader(raw, pathOf(key));
}

std::optional<JsonValue> JsonReader::optRawObject(const QString &key) const
{
    const JsonValue raw = value(key);
    if (raw.isNull())
        return std::nullopt;
    if (!raw.isObject())
        fail(key, QStringLiteral("expected an object"));
    return raw;
}
