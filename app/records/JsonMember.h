#pragma once

#include "records/JsonTypeError.h"
#include "records/JsonValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <type_traits>

class JsonReader;
class JsonTape;

// One member of an object that a JsonReader reads, by the record rules written
// there: an absent member reads like a null one. The member is read straight
// from the tree it lives in (the project's, Qt's or a tape), so a text is copied once
// and nothing else is converted unless asked for. Only lives as long as the
// reader and the key it was made from.
class JsonMember {
public:
    // An absent member.
    JsonMember(const JsonReader &owner, const QString &key) : m_owner(owner), m_key(key) {}
    JsonMember(const JsonReader &owner, const QString &key, const JsonValue &value)
        : m_owner(owner), m_key(key), m_json(&value)
    {
    }
    JsonMember(const JsonReader &owner, const QString &key, QJsonValueConstRef value)
        : m_owner(owner), m_key(key), m_qt(value)
    {
    }
    JsonMember(const JsonReader &owner, const QString &key, const JsonTape &tape, quint32 node)
        : m_owner(owner), m_key(key), m_tape(&tape), m_node(node)
    {
    }

    const QString &key() const { return m_key; }
    // The member's key path ("peer.id").
    QString path() const;
    // Present and not null.
    bool has() const;
    // The value in the project's tree (null when absent).
    JsonValue json() const;
    [[noreturn]] void fail(const QString &problem) const;

    QString string() const;
    std::optional<QString> optString() const;
    QString stringOr(const QString &fallback) const { return optString().value_or(fallback); }

    qint64 integer() const;
    std::optional<qint64> optInteger() const;
    qint64 integerOr(qint64 fallback) const { return optInteger().value_or(fallback); }

    qint64 number() const;
    std::optional<qint64> optNumber() const;
    qint64 numberOr(qint64 fallback) const { return optNumber().value_or(fallback); }

    bool boolean() const;
    std::optional<bool> optBool() const;
    bool boolOr(bool fallback) const { return optBool().value_or(fallback); }
    // True exactly when the member is the boolean true; never fails.
    bool trueOnly() const;

    QDateTime time() const;
    std::optional<QDateTime> optTime() const;

    QStringList stringList() const { return optStringList().value_or(QStringList()); }
    std::optional<QStringList> optStringList() const;

    JsonReader object() const;
    std::optional<JsonReader> optObject() const;
    std::optional<JsonValue> optRawObject() const;

    // parse(value, path) of a present member; none for a missing one without
    // calling it (every record parser given here reads null as none).
    template <typename Parse>
    auto parsed(Parse &&parse) const -> std::invoke_result_t<Parse, const JsonValue &, const QString &>
    {
        if (!has())
            return {};
        return parse(json(), path());
    }

    template <typename Reader> auto list(Reader &&element) const
    {
        requirePresent();
        return *optList(std::forward<Reader>(element));
    }

    template <typename Reader> auto listOr(Reader &&element) const
    {
        auto items = optList(std::forward<Reader>(element));
        return items ? std::move(*items) : typename decltype(items)::value_type{};
    }

    template <typename Reader>
    auto optList(Reader &&element) const
        -> std::optional<QList<std::invoke_result_t<Reader, const JsonValue &, const QString &>>>
    {
        using Item = std::invoke_result_t<Reader, const JsonValue &, const QString &>;
        const JsonValue raw = json();
        if (raw.isNull())
            return std::nullopt;
        if (!raw.isArray())
            fail(QStringLiteral("expected a list"));
        QList<Item> items;
        const JsonValue::Array &array = raw.toArray();
        items.reserve(array.size());
        const QString base = path();
        for (qsizetype i = 0; i < array.size(); ++i)
            items.append(element(array[i], base + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')));
        return items;
    }

private:
    void requirePresent() const;
    QJsonValue::Type qtType() const { return m_qt ? m_qt->type() : QJsonValue::Undefined; }

    const JsonReader &m_owner;
    const QString &m_key;
    // Set when the member lives in the project's tree.
    const JsonValue *m_json = nullptr;
    // Set when it lives in Qt's.
    std::optional<QJsonValueConstRef> m_qt;
    // Set when it lives in a tape.
    const JsonTape *m_tape = nullptr;
    quint32 m_node = 0;
};
