#include "records/JsonValue.h"

#include "records/JsonParser.h"

#include <QtCore/QJsonArray>

namespace {

const JsonValue &nullValue()
{
    static const JsonValue value;
    return value;
}

const QString &emptyString()
{
    static const QString value;
    return value;
}

} // namespace

JsonValue::JsonValue(Array value) : m_value(std::make_shared<const Array>(std::move(value))) {}

JsonValue::JsonValue(Object value) : m_value(std::make_shared<const Object>(std::move(value))) {}

JsonValue JsonValue::parse(QByteArrayView utf8)
{
    return JsonParser(utf8, maxDepth).parse();
}

JsonValue JsonValue::fromQt(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // QJsonValue keeps integer literals as 64-bit integers internally; the
        // variant shows which one it holds without a detour through double.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return variant.toLongLong();
        return value.toDouble();
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        Array items;
        const QJsonArray array = value.toArray();
        items.reserve(array.size());
        for (const QJsonValue &item : array)
            items.append(fromQt(item));
        return items;
    }
    case QJsonValue::Object:
        return fromQt(value.toObject());
    default:
        return {};
    }
}

JsonValue JsonValue::fromQt(const QJsonObject &object)
{
    Object members;
    members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        members.insert(it.key(), fromQt(it.value()));
    return members;
}

QJsonValue JsonValue::toQt() const
{
    switch (type()) {
    case Type::Null:
        return QJsonValue::Null;
    case Type::Bool:
        return toBool();
    case Type::Integer:
        return toInteger();
    case Type::Double:
        return toDouble();
    case Type::String:
        return toString();
    case Type::Array: {
        QJsonArray array;
        for (const JsonValue &item : toArray())
            array.append(item.toQt());
        return array;
    }
    case Type::Object:
        return toQtObject();
    }
    return {};
}

QJsonObject JsonValue::toQtObject() const
{
    QJsonObject object;
    if (!isObject())
        return object;
    const Object &members = toObject();
    for (auto it = members.begin(); it != members.end(); ++it)
        object.insert(it.key(), it.value().toQt());
    return object;
}

bool JsonValue::toBool() const
{
    const bool *value = std::get_if<bool>(&m_value);
    return value && *value;
}

qint64 JsonValue::toInteger() const
{
    if (const qint64 *value = std::get_if<qint64>(&m_value))
        return *value;
    return 0;
}

double JsonValue::toDouble() const
{
    if (const double *value = std::get_if<double>(&m_value))
        return *value;
    if (const qint64 *value = std::get_if<qint64>(&m_value))
        return double(*value);
    return 0;
}

const QString &JsonValue::toString() const
{
    const QString *value = std::get_if<QString>(&m_value);
    return value ? *value : emptyString();
}

const JsonValue::Array &JsonValue::toArray() const
{
    static const Array empty;
    const auto *value = std::get_if<std::shared_ptr<const Array>>(&m_value);
    return value ? **value : empty;
}

const JsonValue::Object &JsonValue::toObject() const
{
    static const Object empty;
    const auto *value = std::get_if<std::shared_ptr<const Object>>(&m_value);
    return value ? **value : empty;
}

const JsonValue &JsonValue::operator[](const QString &key) const
{
    const auto *value = std::get_if<std::shared_ptr<const Object>>(&m_value);
    if (!value)
        return nullValue();
    const auto it = (*value)->constFind(key);
    return it == (*value)->constEnd() ? nullValue() : it.value();
}

bool JsonValue::operator==(const JsonValue &other) const
{
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Array:
        return toArray() == other.toArray();
    case Type::Object:
        return toObject() == other.toObject();
    default:
        return m_value == other.m_value;
    }
}
