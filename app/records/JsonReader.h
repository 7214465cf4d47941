#pragma once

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

// A reader reads the project's JSON tree, or Qt's straight away: a member is
// converted only when it is read, so a record is built in one pass over Qt's
// tree without a copy of it.
class JsonReader {
public:
    // Fails unless `value` is an object.
    explicit JsonReader(const JsonValue &value, QString path = {});
    explicit JsonReader(const QJsonObject &object, QString path = {});

    // The member (null when absent).
    JsonValue value(const QString &key) const;
    bool has(const QString &key) const;
    QString pathOf(const QString &key) const;
    const QString &path() const { return m_path; }
    JsonValue json() const;

    QString string(const QString &key) const;
    std::optional<QString> optString(const QString &key) const;
    QString stringOr(const QString &key, const QString &fallback) const;

    qint64 integer(const QString &key) const;
    std::optional<qint64> optInteger(const QString &key) const;
    qint64 integerOr(const QString &key, qint64 fallback) const;

    qint64 number(const QString &key) const;
    std::optional<qint64> optNumber(const QString &key) const;
    qint64 numberOr(const QString &key, qint64 fallback) const;

    bool boolean(const QString &key) const;
    std::optional<bool> optBool(const QString &key) const;
    bool boolOr(const QString &key, bool fallback) const;
    // True exactly when the member is the boolean true; never fails.
    bool trueOnly(const QString &key) const { return value(key).isBool() && value(key).toBool(); }

    QDateTime time(const QString &key) const;
    std::optional<QDateTime> optTime(const QString &key) const;

    // A list of texts only; missing reads as empty.
    QStringList stringList(const QString &key) const;
    std::optional<QStringList> optStringList(const QString &key) const;

    JsonReader object(const QString &key) const;
    std::optional<JsonReader> optObject(const QString &key) const;

    // A present member must be an object (checked), returned as it is.
    std::optional<JsonValue> optRawObject(const QString &key) const;

    template <typename Reader> auto list(const QString &key, Reader &&element) const
    {
        requirePresent(key);
        return *optList(key, std::forward<Reader>(element));
    }

    template <typename Reader> auto listOr(const QString &key, Reader &&element) const
    {
        auto items = optList(key, std::forward<Reader>(element));
        return items ? std::move(*items) : typename decltype(items)::value_type{};
    }

    template <typename Reader>
    auto optList(const QString &key, Reader &&element) const
        -> std::optional<QList<std::invoke_result_t<Reader, const JsonValue &, const QString &>>>
    {
        using Item = std::invoke_result_t<Reader, const JsonValue &, const QString &>;
        const JsonValue raw = value(key);
        if (raw.isNull())
            return std::nullopt;
        if (!raw.isArray())
            fail(key, QStringLiteral("expected a list"));
        QList<Item> items;
        const JsonValue::Array &array = raw.toArray();
        items.reserve(array.size());
        const QString base = pathOf(key);
        for (qsizetype i = 0; i < array.size(); ++i)
            items.append(element(array[i], base + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')));
        return items;
    }

    [[noreturn]] void fail(const QString &key, const QString &problem) const;

    // Reading a value that is not a member (the element of a list).
    static qint64 toNumber(const JsonValue &value, const QString &path);
    static QString joinPath(const QString &base, const QString &key);

private:
    void requirePresent(const QString &key) const;

    JsonValue m_object;
    // Set instead of m_object when the reader reads Qt's tree.
    std::optional<QJsonObject> m_qt;
    QString m_path;
};
