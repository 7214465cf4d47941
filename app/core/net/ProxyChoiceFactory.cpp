/*
 * Answers Qt's per-connection proxy question: listening and UDP sockets go direct, any other query
 * is passed to NetworkFactory::proxyFor.
 */
#include "core/net/ProxyChoiceFactory.h"

#include "core/net/NetworkFactory.h"

QList<QNetworkProxy> ProxyChoiceFactory::queryProxy(const QNetworkProxyQuery &query)
{
    if (query.queryType() == QNetworkProxyQuery::TcpServer || query.queryType() == QNetworkProxyQuery::UdpSocket)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {NetworkFactory::instance().proxyFor(query.url())};
}
