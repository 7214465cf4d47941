#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <variant>

// One JSON value as the server sent it. Unlike QJsonValue it keeps an integer
// literal (exact 64-bit) apart from a number written with a fraction or exponent
// (10.0 is a double here), which the record readers need to refuse "10.0" where an
// integer is required. Arrays and objects are shared, so copies are cheap.
class JsonValue {
public:
    enum class Type { Null, Bool, Integer, Double, String, Array, Object };
    using Array = QList<JsonValue>;
    using Object = QHash<QString, JsonValue>;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : m_value(value) {}
    JsonValue(int value) : m_value(qint64(value)) {}
    JsonValue(qint64 value) : m_value(value) {}
    JsonValue(double value) : m_value(value) {}
    JsonValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
    JsonValue(QString value) : m_value(std::move(value)) {}
    JsonValue(Array value);
    JsonValue(Object value);

    // Strict RFC 8259 parse of UTF-8 text (nesting at most maxDepth deep);
    // throws JsonTypeError with the byte offset for anything else.
    static constexpr int maxDepth = 128;
    static JsonValue parse(QByteArrayView utf8);
    // From Qt's tree (integers stay exact; Qt has already folded 10.0 into 10).
    static JsonValue fromQt(const QJsonValue &value);
    static JsonValue fromQt(const QJsonObject &object);
    QJsonValue toQt() const;
    QJsonObject toQtObject() const; // empty unless this is an object

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const;
    const QString &toString() const;
    const Array &toArray() const;
    const Object &toObject() const;

    // The member of an object, or null when absent or when this is no object.
    const JsonValue &operator[](const QString &key) const;
    const JsonValue &operator[](const char *key) const { return (*this)[QString::fromLatin1(key)]; }

    bool operator==(const JsonValue &other) const;

private:
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>>
        m_value;
};

// Builds a record from Qt's JSON tree, for callers that parsed with QJsonDocument
// (integers stay exact; only "10.0 is no integer" cannot be told any more).
// Usable as an element builder: &fromQtJson<Chat>.
template <typename Record>
auto fromQtJson(const QJsonObject &object)
{
    return Record::fromJson(JsonValue::fromQt(object));
}
