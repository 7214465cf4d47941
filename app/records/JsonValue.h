#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>

// One JSON value as the server sent it. Unlike QJsonValue it keeps an integer
// literal (exact 64-bit) apart from a number written with a fraction or exponent
// (10.0 is a double here), which the record readers need to refuse "10.0" where an
// integer is required. Arrays and objects are shared, so copies are cheap.
class JsonValue {
public:
    enum class Type { Null, Bool, Integer, Double, String, Array, Object };
    using Array = QList<JsonValue>;
    class Object;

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

// The members of a JSON object as one flat list in the order they were read.
// Server objects are small (a record has a dozen members), so a lookup walks
// the list; an object that grows large gets a name index beside it. A name
// appears once: inserting it again replaces the value in its place.
class JsonValue::Object {
public:
    using Member = std::pair<QString, JsonValue>;

    class const_iterator {
    public:
        const_iterator() = default;
        explicit const_iterator(const Member *at) : m_at(at) {}
        const QString &key() const { return m_at->first; }
        const JsonValue &value() const { return m_at->second; }
        const JsonValue &operator*() const { return m_at->second; }
        const JsonValue *operator->() const { return &m_at->second; }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator &other) const = default;

    private:
        const Member *m_at = nullptr;
    };
    using iterator = const_iterator;

    Object() = default;
    Object(std::initializer_list<Member> members);

    qsizetype size() const { return m_members.size(); }
    qsizetype count() const { return m_members.size(); }
    bool isEmpty() const { return m_members.isEmpty(); }
    void reserve(qsizetype size) { m_members.reserve(size); }

    const_iterator begin() const { return const_iterator(m_members.constData()); }
    const_iterator end() const { return const_iterator(m_members.constData() + m_members.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    const_iterator find(const QString &key) const { return constFind(key); }
    const_iterator constFind(const QString &key) const;
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    // The value of the member (null when absent).
    JsonValue value(const QString &key) const;
    QStringList keys() const;

    // Adds the member, or replaces the value of the member of that name.
    void insert(const QString &key, JsonValue value);
    void emplace(QString key, JsonValue value);
    bool remove(const QString &key);

    // Equal members whatever their order.
    bool operator==(const Object &other) const;

private:
    qsizetype indexOf(const QString &key) const;
    void rebuildIndex();

    QList<Member> m_members;
    // Member positions by name, kept only once the object is large.
    QHash<QString, qsizetype> m_index;
};

// Builds a record from Qt's JSON tree, for callers that parsed with QJsonDocument
// (integers stay exact; only "10.0 is no integer" cannot be told any more).
// Usable as an element builder: &fromQtJson<Chat>.
template <typename Record>
auto fromQtJson(const QJsonObject &object)
{
    return Record::fromJson(JsonValue::fromQt(object));
}
