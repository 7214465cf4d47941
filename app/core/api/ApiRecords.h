#pragma once

#include "core/api/ApiAnswers.h"
#include "records/JsonValue.h"

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <type_traits>

// Building records from an answer's "data". Anything the record builders
// refuse (and a "data" of the wrong shape) becomes "invalid_response".
namespace ApiRecords {

// One record from the "data" object.
template <typename Build> auto one(const ApiAnswer &answer, Build &&build)
{
    const QJsonObject data = ApiAnswers::object(answer);
    return ApiAnswers::decode([&] { return build(JsonValue::fromQt(data), QString()); });
}

// The records of a "data" list, in the server's order; every item must be a
// record the builder accepts.
template <typename Build> auto list(const QJsonValue &data, Build &&build)
{
    using Item = std::invoke_result_t<Build, const JsonValue &, const QString &>;
    if (!data.isArray())
        throw ApiException::invalidResponse(200);
    const JsonValue items = JsonValue::fromQt(data);
    return ApiAnswers::decode([&] {
        QList<Item> records;
        records.reserve(items.toArray().size());
        for (const JsonValue &item : items.toArray())
            records.append(build(item, QString()));
        return records;
    });
}

template <typename Build> auto list(const ApiAnswer &answer, Build &&build)
{
    return list(answer.data, std::forward<Build>(build));
}

// The same for records that build themselves with Record::fromJson.
template <typename Record> Record record(const ApiAnswer &answer)
{
    return one(answer,
               [](const JsonValue &json, const QString &path) { return Record::fromJson(json, path); });
}

template <typename Record> QList<Record> records(const ApiAnswer &answer)
{
    return list(answer,
                [](const JsonValue &json, const QString &path) { return Record::fromJson(json, path); });
}

} // namespace ApiRecords
