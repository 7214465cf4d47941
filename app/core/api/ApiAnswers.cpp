/*
 * Reads typed values out of an answer's JSON under two policies: the required readers throw on a
 * missing or mistyped value, while the optional ones return nullopt for the same input. JSON null
 * counts as mistyped in both.
 */
#include "core/api/ApiAnswers.h"

#include <QtCore/QVariant>

#include <cmath>

namespace ApiAnswers {

QJsonObject object(const ApiAnswer &answer)
{
    if (!answer.data.isObject())
        throw ApiException::invalidResponse(200);
    return answer.data.toObject();
}

std::optional<QJsonObject> optObject(const ApiAnswer &answer)
{
    if (!answer.data.isObject())
        return std::nullopt;
    return answer.data.toObject();
}

QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw ApiException::invalidResponse(200);
    return value.toString();
}

std::optional<QString> optText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

qint64 requiredInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        throw ApiException::invalidResponse(200);
    // Qt keeps integer literals as 64-bit integers; only a fraction is refused.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double number = value.toDouble();
    // A number held as a double must be whole: 3.0 gives 3, 2.5 is refused.
    if (!std::isfinite(number) || std::trunc(number) != number)
        throw ApiException::invalidResponse(200);
    return qint64(number);
}

} // namespace ApiAnswers
