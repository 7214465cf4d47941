#pragma once

#include "core/api/ApiAnswers.h"
#include "records/JsonValue.h"

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <exception>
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

// The "data" of an answer the client left unread (the drive's listing pages):
// its body read once with JsonValue (an offline copy has no body and gives its
// data). Whatever is not a JSON envelope reads as no data.
inline JsonValue dataOfBody(const ApiAnswer &answer)
{
    if (answer.text.isEmpty())
        return JsonValue::fromQt(answer.data);
    try {
        return JsonValue::parse(answer.text)["data"];
    } catch (const std::exception &) {
        return {};
    }
}

// One record from such an answer's "data" object.
template <typename Record> Record recordOfBody(const ApiAnswer &answer)
{
    const JsonValue data = dataOfBody(answer);
    if (!data.isObject())
        throw ApiException::invalidResponse(200);
    return ApiAnswers::decode([&] { return Record::fromJson(data, QString()); });
}

template <typename Record> QList<Record> records(const ApiAnswer &answer)
{
    return list(answer,
                [](const JsonValue &json, const QString &path) { return Record::fromJson(json, path); });
}

} // namespace ApiRecords
