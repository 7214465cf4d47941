#include "core/net/NetworkFactory.h"

#include "core/net/CertificatePinning.h"
#include "core/net/ProxyAccessManager.h"
#include "core/net/ProxyChoiceFactory.h"
#include "core/net/ProxyState.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QNetworkRequest>
#include <QtWebSockets/QWebSocket>

namespace {

bool isSecureScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("wss");
}

constexpr const char *connectTimerName = "kestranoConnectTimer";

} // namespace

NetworkFactory &NetworkFactory::instance()
{
    static NetworkFactory factory;
    return factory;
}

void NetworkFactory::install()
{
    QNetworkProxyFactory::setApplicationProxyFactory(new ProxyChoiceFactory());
}

QNetworkAccessManager *NetworkFactory::createManager(QObject *parent)
{
    return new ProxyAccessManager(parent);
}

void NetworkFactory::configure(QWebSocket &socket, const QUrl &url)
{
    socket.setProxy(proxyFor(url));
    if (isSecureScheme(url))
        socket.setSslConfiguration(sslConfigurationFor(url, socket.sslConfiguration()));
}

void NetworkFactory::open(QWebSocket &socket, const QNetworkRequest &request)
{
    configure(socket, request.url());
    delete socket.findChild<QTimer *>(QLatin1String(connectTimerName), Qt::FindDirectChildrenOnly);
    auto *timer = new QTimer(&socket);
    timer->setObjectName(QLatin1String(connectTimerName));
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, &socket, [&socket] { socket.abort(); });
    const auto done = [timer] { timer->deleteLater(); };
    QObject::connect(&socket, &QWebSocket::connected, timer, done);
    QObject::connect(&socket, &QWebSocket::disconnected, timer, done);
    timer->start(m_connectTimeout);
    socket.open(request);
}

QNetworkProxy NetworkFactory::proxyFor(const QUrl &url) const
{
    Q_UNUSED(url) // one route for every address, WebSocket ones included
    const auto config = ProxyState::inUse();
    if (!config)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const auto port = static_cast<quint16>(config->port());
    if (config->type() == ProxyConfig::typeHttp) {
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, config->host(), port);
        // Answered to the proxy's challenge; each part empty when not set.
        if (config->hasCredentials()) {
            proxy.setUser(config->username().value_or(QString()));
            proxy.setPassword(config->password().value_or(QString()));
        }
        return proxy;
    }
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, config->host(), port);
    // The proxy resolves the target's name, so no lookup leaks past it.
    proxy.setCapabilities(proxy.capabilities() | QNetworkProxy::HostNameLookupCapability);
    // The user name and password method is offered only when both are set;
    // otherwise only the method without authentication.
    const QString username = config->username().value_or(QString());
    const QString password = config->password().value_or(QString());
    if (!username.isEmpty() && !password.isEmpty()) {
        // Both go out as UTF-8 bytes; Qt's SOCKS5 client writes them as
        // Latin-1, so each UTF-8 byte is handed over as one Latin-1 character.
        proxy.setUser(QString::fromLatin1(username.toUtf8()));
        proxy.setPassword(QString::fromLatin1(password.toUtf8()));
    }
    return proxy;
}

QSslConfiguration NetworkFactory::sslConfigurationFor(const QUrl &url, QSslConfiguration base) const
{
    return withTrust(wouldPin(url), std::move(base));
}

QSslConfiguration NetworkFactory::withTrust(bool pinned, QSslConfiguration base) const
{
    if (pinned) {
        base.setCaCertificates(CertificatePinning::instance().anchors());
        base.setPeerVerifyMode(QSslSocket::VerifyPeer);
    } else if (!m_extraCas.isEmpty()) {
        // Setting a CA list turns off Qt's on-demand loading of system roots,
        // so the system roots are listed explicitly beside the extra ones.
        static const QList<QSslCertificate> systemRoots = QSslConfiguration::systemCaCertificates();
        base.setCaCertificates(systemRoots + m_extraCas);
    }
    return base;
}

bool NetworkFactory::wouldPin(const QUrl &url) const
{
    if (!isSecureScheme(url))
        return false;
    const auto config = ProxyState::inUse();
    if (config && config->type() == ProxyConfig::typeHttp)
        return false;
    return CertificatePinning::instance().contextFor(url.host()).has_value();
}

int NetworkFactory::connectPort(const QUrl &url)
{
    if (url.port() != -1)
        return url.port();
    return isSecureScheme(url) ? 443 : 80;
}

void NetworkFactory::addTrustedCa(const QList<QSslCertificate> &certificates)
{
    m_extraCas += certificates;
}

void NetworkFactory::clearTrustedCas()
{
    m_extraCas.clear();
}
