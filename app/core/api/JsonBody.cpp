/*
 * Builds a JSON object as text, encoding each member when it is added, so later changes to the
 * source do not reach it.
 */
#include "core/api/JsonBody.h"

#include "core/net/ApiService.h"

namespace {

QByteArray keyText(const QString &key)
{
    return *ApiService::encodeBody(QJsonValue(key));
}

} // namespace

JsonBody &JsonBody::add(const QString &key, const QJsonValue &value)
{
    if (!m_members.isEmpty())
        m_members += ',';
    // A value that encodeBody gives no text for is written as null, so its key stays.
    m_members += keyText(key) + ':' + ApiService::encodeBody(value).value_or(QByteArrayLiteral("null"));
    return *this;
}

JsonBody &JsonBody::add(const QString &key, const JsonBody &object)
{
    if (!m_members.isEmpty())
        m_members += ',';
    m_members += keyText(key) + ':' + object.text();
    return *this;
}

QByteArray JsonBody::text() const
{
    return '{' + m_members + '}';
}
