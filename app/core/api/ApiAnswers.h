#pragma once

#include "core/net/ApiService.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

// Reading the "data" of answers: the required keys an operation relies on.
// A missing or mistyped required key is a format error of the server, raised
// as ApiException "invalid_response" so screens show one clear text.
namespace ApiAnswers {

QJsonObject object(const ApiAnswer &answer);
// The "data" object, or none when the answer carries no object.
std::optional<QJsonObject> optObject(const ApiAnswer &answer);
QString requiredText(const QJsonObject &object, const QString &key);
std::optional<QString> optText(const QJsonObject &object, const QString &key);
// A JSON number without a fraction, read exactly.
qint64 requiredInteger(const QJsonObject &object, const QString &key);
// Runs a record builder, turning its decode failure into "invalid_response".
template <typename Build>
auto decode(Build &&build)
{
    try {
        return build();
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &) {
        throw ApiException::invalidResponse(200);
    }
}

} // namespace ApiAnswers
