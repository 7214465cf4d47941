/*
 * Keeps at most one refusal and one garbled "data" per route until take() hands them out. Setting
 * either again before it is used replaces the earlier one.
 */
#include "FakeRouteFaults.h"

#include "FakeResponse.h"

void FakeRouteFaults::refuseNext(const QString &route, int status, const QString &message,
                                 const QString &code)
{
    m_refusals.insert(
        route, QJsonObject{{QStringLiteral("status"), status},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("code"), code.isEmpty() ? QStringLiteral("refused") : code}});
}

void FakeRouteFaults::garbleNext(const QString &route, const QJsonValue &data)
{
    m_garbled.insert(route, data);
}

std::optional<FakeResponse> FakeRouteFaults::take(const QString &route)
{
    // The refusal goes first: with both set on a route, the next request is refused, the one after
    // gets the garbled data, and the third finds nothing.
    if (m_refusals.contains(route)) {
        const QJsonObject refusal = m_refusals.take(route);
        return FakeResponse::error(refusal.value(QStringLiteral("status")).toInt(),
                                   refusal.value(QStringLiteral("code")).toString(),
                                   refusal.value(QStringLiteral("message")).toString());
    }
    if (m_garbled.contains(route))
        return FakeResponse::json(QJsonObject{{QStringLiteral("data"), m_garbled.take(route)}});
    return std::nullopt;
}
