#pragma once

#include <QtNetwork/QNetworkProxyFactory>

// Qt's proxy factory over the process-wide proxy setting: every client
// connection asks it at the moment it opens, so a changed setting applies to
// the next connection. Listening sockets never go through the proxy.
class ProxyChoiceFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;
};
