/*
 * Converts JSON values to and from Qt's tree, reads them by type and compares them, and keeps the
 * member list of an object. Text goes through JsonParser, while Qt trees are copied recursively,
 * container by container. Readers do not throw on a value of another type: they fall back to
 * false, 0, or a shared empty object, so lookups can be chained. Name lookups in an object pass
 * through indexOf, which depends on the methods that change the list keeping the name index in
 * step with it.
 */
#include "records/JsonValue.h"

#include "records/JsonParser.h"

#include <QtCore/QJsonArray>

namespace {

// Lookups return references, so a miss needs a value that outlives the call; one static null
// serves them all.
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

// The list moves to the heap once as const, so copies of the value can share it without one
// changing another.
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
    // Null and undefined both end up as null.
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

// QJsonObject sorts its members by name, so the order in which they were read is lost here.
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

// A double is not converted: 10.0 held as a double gives 0, so check isInteger() first.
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
    // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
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

namespace {

// Below this many members a walk over the names beats hashing them.
constexpr qsizetype kIndexedFrom = 16;

} // namespace

JsonValue::Object::Object(std::initializer_list<Member> members)
{
    m_members.reserve(qsizetype(members.size()));
    for (const Member &member : members)
        insert(member.first, member.second);
}

qsizetype JsonValue::Object::indexOf(const QString &key) const
{
    // A filled index covers every member, so a name missing from it is absent and no walk is
    // needed.
    if (!m_index.isEmpty())
        return m_index.value(key, -1);
    for (qsizetype i = 0; i < m_members.size(); ++i)
        if (m_members.at(i).first == key)
            return i;
    return -1;
}

void JsonValue::Object::rebuildIndex()
{
    m_index.clear();
    // Leaving the index empty is what sends indexOf back to walking the list.
    if (m_members.size() < kIndexedFrom)
        return;
    m_index.reserve(m_members.size());
    for (qsizetype i = 0; i < m_members.size(); ++i)
        m_index.insert(m_members.at(i).first, i);
}

// The iterator is a bare pointer into the list, so adding or removing members can leave it
// dangling.
JsonValue::Object::const_iterator JsonValue::Object::constFind(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? end() : const_iterator(m_members.constData() + i);
}

JsonValue JsonValue::Object::value(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? JsonValue() : m_members.at(i).second;
}

QStringList JsonValue::Object::keys() const
{
    QStringList names;
    names.reserve(m_members.size());
    for (const Member &member : m_members)
        names.append(member.first);
    return names;
}

void JsonValue::Object::insert(const QString &key, JsonValue value)
{
    emplace(key, std::move(value));
}

void JsonValue::Object::emplace(QString key, JsonValue value)
{
    // A repeated name keeps its first position: a, b, then a again stays a, b with the new value
    // for a.
    if (const qsizetype i = indexOf(key); i >= 0) {
        m_members[i].second = std::move(value);
        return;
    }
    m_members.emplaceBack(std::move(key), std::move(value));
    // The key has been moved from by now, so its name is read back from the list. Growth is one
    // member at a time, so the test for equality catches the step from 15 to 16 that first builds
    // the index.
    if (!m_index.isEmpty())
        m_index.insert(m_members.constLast().first, m_members.size() - 1);
    else if (m_members.size() == kIndexedFrom)
        rebuildIndex();
}

bool JsonValue::Object::remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    m_members.removeAt(i);
    // Members after the removed one have shifted down by one, which makes their indexed positions
    // stale. Dropping from 16 to 15 clears the index, and the next new member builds it again.
    if (!m_index.isEmpty())
        rebuildIndex();
    return true;
}

bool JsonValue::Object::operator==(const Object &other) const
{
    // Names are unique within an object, so with equal sizes, finding each member of one in the
    // other proves both hold the same names.
    if (size() != other.size())
        return false;
    for (const Member &member : m_members) {
        const qsizetype i = other.indexOf(member.first);
        if (i < 0 || !(other.m_members.at(i).second == member.second))
            return false;
    }
    return true;
}

bool JsonValue::operator==(const JsonValue &other) const
{
    // Integer 10 and double 10.0 are of different types and so compare unequal.
    if (type() != other.type())
        return false;
    switch (type()) {
    // Containers are compared by content, because comparing the variants would only compare the
    // shared pointers, and equal lists built separately would differ.
    case Type::Array:
        return toArray() == other.toArray();
    case Type::Object:
        return toObject() == other.toObject();
    default:
        return m_value == other.m_value;
    }
}
