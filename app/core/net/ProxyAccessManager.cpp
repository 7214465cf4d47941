#include "core/net/ProxyAccessManager.h"

#include "core/Log.h"
#include "core/net/CertificateChainCheck.h"
#include "core/net/CertificatePinning.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ProxyChoiceFactory.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

ProxyAccessManager::ProxyAccessManager(QObject *parent)
    : QNetworkAccessManager(parent)
    , m_connectTimeout(NetworkFactory::instance().connectTimeout())
{
    setProxyFactory(new ProxyChoiceFactory()); // owned by the manager
    // Credentials go with the proxy itself (see NetworkFactory::proxyFor).
    // When the proxy still refuses them, nothing more is offered and the
    // request fails.
    connect(this, &QNetworkAccessManager::encrypted, this, &ProxyAccessManager::checkPinnedChain);
}

QNetworkReply *ProxyAccessManager::createRequest(Operation operation, const QNetworkRequest &original,
                                                 QIODevice *outgoingData)
{
    QNetworkRequest request(original);
    const QUrl url = request.url();
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool pinned = secure && NetworkFactory::instance().wouldPin(url);
    if (secure) // the caller's TLS choices (protocol, ciphers) stay; the trust is ours
        request.setSslConfiguration(NetworkFactory::instance().withTrust(pinned, request.sslConfiguration()));
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    reply->setProperty(pinnedProperty, pinned);
    armConnectTimer(reply);
    connect(reply, &QNetworkReply::redirected, reply, [reply, pinned](const QUrl &target) {
        guardRedirect(reply, pinned, target);
    });
    return reply;
}

// Qt follows a redirect with the TLS configuration of the first request, so a
// redirect that crosses between a pinned and an unpinned host would carry the
// wrong trust (a pinned host reached with the system trust store). Such a
// redirect is cut instead.
void ProxyAccessManager::guardRedirect(QNetworkReply *reply, bool pinned, const QUrl &target)
{
    const QUrl resolved = reply->url().resolved(target);
    const bool secure = resolved.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if ((secure && NetworkFactory::instance().wouldPin(resolved)) == pinned)
        return;
    logLine(QStringLiteral("pinning"), QStringLiteral("refused a redirect to ") + resolved.host(),
            QStringLiteral("it crosses between pinned and unpinned trust"));
    reply->setProperty(pinRefusedProperty, true);
    reply->abort();
}

// The time-out covers opening the connection (proxy exchange and TLS
// handshake included), not waiting for the answer: it starts when a socket
// starts connecting and ends at the first sign that the connection is up.
void ProxyAccessManager::armConnectTimer(QNetworkReply *reply)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(m_connectTimeout);
    connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(connectTimedOutProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::socketStartedConnecting, timer, qOverload<>(&QTimer::start));
    const auto stop = [timer] { timer->stop(); };
    connect(reply, &QNetworkReply::requestSent, timer, stop);
    connect(reply, &QNetworkReply::encrypted, timer, stop);
    connect(reply, &QNetworkReply::uploadProgress, timer, [timer](qint64 sent, qint64) {
        if (sent > 0)
            timer->stop();
    });
    connect(reply, &QNetworkReply::metaDataChanged, timer, stop);
    connect(reply, &QNetworkReply::finished, timer, stop);
}

void ProxyAccessManager::checkPinnedChain(QNetworkReply *reply)
{
    if (!reply->property(pinnedProperty).toBool())
        return;
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    if (CertificateChainCheck::chainsToAnchors(chain, CertificatePinning::instance().anchors()))
        return;
    logLine(QStringLiteral("pinning"), QStringLiteral("refused ") + reply->url().host(),
            QStringLiteral("the certificate chain does not reach a pinned root"));
    reply->setProperty(pinRefusedProperty, true);
    reply->abort();
}
