#pragma once

#include "records/JsonMember.h"
#include "records/JsonTape.h"
#include "records/JsonTypeError.h"
#include "records/JsonValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <type_traits>

// Reads the members of one JSON object by the record rules shared by every record
// built from server JSON:
// - a member that is absent or null is missing;
// - a required member must be present with the stated type, and a present member
//   must hold the stated type, otherwise a JsonTypeError names its key path;
// - "integer" is a literal without fraction or exponent that fits 64 bits;
//   "number" is any JSON number read as an integer by dropping the fraction;
// - a time is an ISO-8601 text parsed strictly (IsoTime.h).
// Element readers of lists take (value, path) so errors name "items[2].id".
// The value's text when it is a string; no value for any other kind.
inline std::optional<QString> textIfString(const JsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A reader reads the project's JSON tree, Qt's, or a JsonTape straight away: a
// member is converted only when it is read, so a record is built in one pass
// over Qt's tree (or the tape) without a copy of it. The keyed reads below look the member up and read
// it as JsonMember does; JsonFields reads a whole record with one walk over the
// members instead.
class JsonReader {
public:
    // Fails unless `value` is an object.
    explicit JsonReader(const JsonValue &value, QString path = {});
    explicit JsonReader(const QJsonObject &object, QString path = {});
    // Fails unless the tape's node is an object; the tape outlives the reader.
    JsonReader(const JsonTape &tape, JsonTape::Node node, QString path = {});

    // The member to read (absent when the object has no such key).
    JsonMember member(const QString &key) const;
    // Calls visit(const JsonMember &) for each member of the object, in no set
    // order (a key appears once: a duplicate key has already been resolved by
    // the parser).
    template <typename Visit> void forEachMember(Visit &&visit) const;

    // The member (null when absent).
    JsonValue value(const QString &key) const { return member(key).json(); }
    bool has(const QString &key) const { return member(key).has(); }
    QString pathOf(const QString &key) const;
    const QString &path() const { return m_path; }
    JsonValue json() const;

    QString string(const QString &key) const { return member(key).string(); }
    std::optional<QString> optString(const QString &key) const { return member(key).optString(); }
    QString stringOr(const QString &key, const QString &fallback) const
    {
        return member(key).stringOr(fallback);
    }

    qint64 integer(const QString &key) const { return member(key).integer(); }
    std::optional<qint64> optInteger(const QString &key) const { return member(key).optInteger(); }
    qint64 integerOr(const QString &key, qint64 fallback) const { return member(key).integerOr(fallback); }

    qint64 number(const QString &key) const { return member(key).number(); }
    std::optional<qint64> optNumber(const QString &key) const { return member(key).optNumber(); }
    qint64 numberOr(const QString &key, qint64 fallback) const { return member(key).numberOr(fallback); }

    bool boolean(const QString &key) const { return member(key).boolean(); }
    std::optional<bool> optBool(const QString &key) const { return member(key).optBool(); }
    bool boolOr(const QString &key, bool fallback) const { return member(key).boolOr(fallback); }
    // True exactly when the member is the boolean true; never fails.
    bool trueOnly(const QString &key) const { return member(key).trueOnly(); }

    QDateTime time(const QString &key) const { return member(key).time(); }
    std::optional<QDateTime> optTime(const QString &key) const { return member(key).optTime(); }

    // A list of texts only; missing reads as empty.
    QStringList stringList(const QString &key) const { return member(key).stringList(); }
    std::optional<QStringList> optStringList(const QString &key) const { return member(key).optStringList(); }

    JsonReader object(const QString &key) const;
    std::optional<JsonReader> optObject(const QString &key) const;

    // A present member must be an object (checked), returned as it is.
    std::optional<JsonValue> optRawObject(const QString &key) const { return member(key).optRawObject(); }

    template <typename Reader> auto list(const QString &key, Reader &&element) const
    {
        return member(key).list(std::forward<Reader>(element));
    }

    template <typename Reader> auto listOr(const QString &key, Reader &&element) const
    {
        return member(key).listOr(std::forward<Reader>(element));
    }

    template <typename Reader> auto optList(const QString &key, Reader &&element) const
    {
        return member(key).optList(std::forward<Reader>(element));
    }

    [[noreturn]] void fail(const QString &key, const QString &problem) const;

    // Reading a value that is not a member (the element of a list).
    static qint64 toNumber(const JsonValue &value, const QString &path);
    static QString joinPath(const QString &base, const QString &key);

private:
    JsonValue m_object;
    // Set instead of m_object when the reader reads Qt's tree.
    std::optional<QJsonObject> m_qt;
    // Set instead of m_object when it reads a tape.
    const JsonTape *m_tape = nullptr;
    JsonTape::Node m_node = 0;
    QString m_path;
};

template <typename Visit> void JsonReader::forEachMember(Visit &&visit) const
{
    if (m_tape) {
        for (std::optional<JsonTape::Node> child = m_tape->first(m_node); child;
             child = m_tape->next(*child, m_node))
            visit(JsonMember(*this, m_tape->keyOf(*child), *m_tape, *child));
        return;
    }
    if (m_qt) {
        for (auto it = m_qt->constBegin(); it != m_qt->constEnd(); ++it) {
            const QString key = it.key();
            visit(JsonMember(*this, key, it.value()));
        }
        return;
    }
    const JsonValue::Object &object = m_object.toObject();
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        visit(JsonMember(*this, it.key(), it.value()));
}
