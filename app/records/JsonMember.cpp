/*
 * Reads one member of a JSON object as a typed value, from whichever of three sources it holds: a
 * JsonValue, a node on a tape or a Qt value. The sources are tried in that order, and null reads
 * the same as absence. An opt method such as optString() returns none for both and fails on a
 * wrong type; its plain partner first demands presence, then unwraps the opt result. Errors go
 * through the owning reader together with the member's key.
 */
#include "records/JsonMember.h"

#include "records/IsoTime.h"
#include "records/JsonReader.h"

QString JsonMember::path() const
{
    return m_owner.pathOf(m_key);
}

// False for an explicit null as well as for an absent member, so a required field may be neither.
bool JsonMember::has() const
{
    if (m_json)
        return !m_json->isNull();
    if (m_tape)
        return m_tape->type(m_node) != JsonValue::Type::Null;
    const QJsonValue::Type type = qtType();
    return type != QJsonValue::Null && type != QJsonValue::Undefined;
}

// Gives the readers that do not branch on the source one common form, at the cost of a conversion
// for tape and Qt values.
JsonValue JsonMember::json() const
{
    if (m_json)
        return *m_json;
    if (m_tape)
        return m_tape->toJsonValue(m_node);
    return m_qt ? JsonValue::fromQt(QJsonValue(*m_qt)) : JsonValue();
}

// Must not return: callers carry on as if it threw, for example by unwrapping an optional right
// after requirePresent().
void JsonMember::fail(const QString &problem) const
{
    m_owner.fail(m_key, problem);
}

void JsonMember::requirePresent() const
{
    if (!has())
        fail(QStringLiteral("required value missing"));
}

QString JsonMember::string() const
{
    requirePresent();
    // Cannot be none here: requirePresent() has refused null and absence, and a wrong type fails
    // inside optString().
    return *optString();
}

std::optional<QString> JsonMember::optString() const
{
    // Branches by source instead of calling json(), so a text is fetched without building a
    // JsonValue first.
    if (m_json) {
        if (m_json->isNull())
            return std::nullopt;
        if (!m_json->isString())
            fail(QStringLiteral("expected a text"));
        return m_json->toString();
    }
    if (m_tape) {
        switch (m_tape->type(m_node)) {
        case JsonValue::Type::String:
            return m_tape->toString(m_node);
        case JsonValue::Type::Null:
            return std::nullopt;
        default:
            // Relies on fail() throwing, or control would fall into the Qt switch below.
            fail(QStringLiteral("expected a text"));
        }
    }
    switch (qtType()) {
    case QJsonValue::String:
        return m_qt->toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    default:
        fail(QStringLiteral("expected a text"));
    }
}

qint64 JsonMember::integer() const
{
    requirePresent();
    return *optInteger();
}

std::optional<qint64> JsonMember::optInteger() const
{
    const JsonValue raw = json();
    if (raw.isNull())
        return std::nullopt;
    // Stricter than optNumber(), which hands non-integers on to JsonReader::toNumber().
    if (!raw.isInteger())
        fail(QStringLiteral("expected an integer"));
    return raw.toInteger();
}

qint64 JsonMember::number() const
{
    requirePresent();
    return *optNumber();
}

std::optional<qint64> JsonMember::optNumber() const
{
    const JsonValue raw = json();
    if (raw.isNull())
        return std::nullopt;
    // Integers skip toNumber() and with it the building of the path, which is needed just for that
    // call.
    if (raw.isInteger())
        return raw.toInteger();
    return JsonReader::toNumber(raw, path());
}

bool JsonMember::boolean() const
{
    requirePresent();
    return *optBool();
}

std::optional<bool> JsonMember::optBool() const
{
    if (m_json) {
        if (m_json->isNull())
            return std::nullopt;
        if (!m_json->isBool())
            fail(QStringLiteral("expected a boolean"));
        return m_json->toBool();
    }
    if (m_tape) {
        switch (m_tape->type(m_node)) {
        case JsonValue::Type::Bool:
            return m_tape->toBool(m_node);
        case JsonValue::Type::Null:
            return std::nullopt;
        default:
            fail(QStringLiteral("expected a boolean"));
        }
    }
    switch (qtType()) {
    case QJsonValue::Bool:
        return m_qt->toBool();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    default:
        fail(QStringLiteral("expected a boolean"));
    }
}

// Does not fail: null, absence and other types count as false, where boolean() refuses them.
bool JsonMember::trueOnly() const
{
    if (m_json)
        return m_json->isBool() && m_json->toBool();
    if (m_tape)
        return m_tape->type(m_node) == JsonValue::Type::Bool && m_tape->toBool(m_node);
    return qtType() == QJsonValue::Bool && m_qt->toBool();
}

QDateTime JsonMember::time() const
{
    requirePresent();
    return *optTime();
}

std::optional<QDateTime> JsonMember::optTime() const
{
    const std::optional<QString> text = optString();
    if (!text)
        return std::nullopt;
    // Uses the strict parser, and malformed text is an error, not none.
    std::optional<QDateTime> parsed = parseIsoTime(*text);
    if (!parsed)
        fail(QStringLiteral("expected an ISO-8601 time"));
    return parsed;
}

std::optional<QStringList> JsonMember::optStringList() const
{
    return optList([](const JsonValue &item, const QString &path) {
        // Thrown directly because fail() would name the member, while this path names the element.
        if (!item.isString())
            throw JsonTypeError(path, QStringLiteral("expected a text"));
        return item.toString();
    });
}

JsonReader JsonMember::object() const
{
    requirePresent();
    return *optObject();
}

std::optional<JsonReader> JsonMember::optObject() const
{
    if (m_json) {
        if (m_json->isNull())
            return std::nullopt;
        return JsonReader(*m_json, path());
    }
    if (m_tape) {
        switch (m_tape->type(m_node)) {
        case JsonValue::Type::Object:
            // The nested reader gets the same tape and this node, so no JsonValue is built here.
            return JsonReader(*m_tape, m_node, path());
        case JsonValue::Type::Null:
            return std::nullopt;
        default:
            fail(QStringLiteral("expected an object"));
        }
    }
    switch (qtType()) {
    case QJsonValue::Object:
        return JsonReader(m_qt->toObject(), path());
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    default:
        fail(QStringLiteral("expected an object"));
    }
}

// Returns the object as a JsonValue rather than a JsonReader over it, and still refuses other
// types.
std::optional<JsonValue> JsonMember::optRawObject() const
{
    const JsonValue raw = json();
    if (raw.isNull())
        return std::nullopt;
    if (!raw.isObject())
        fail(QStringLiteral("expected an object"));
    return raw;
}
