#include "core/net/ProxyAccessManager.h"

#include "core/Log.h"
#include "core/net/CertificateChainCheck.h"
#include "core/net/CertificatePinning.h"
#include "core/net/NetworkFactory.h"
#include "core/net/OriginQueue.h"
#include "core/net/ProxyChoiceFactory.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

#include <algorithm>
#include <utility>

ProxyAccessManager::ProxyAccessManager(QObject *parent)
    : QNetworkAccessManager(parent), m_connectTimeout(NetworkFactory::instance().connectTimeout()),
      m_queue(new OriginQueue(this))
{
    connect(m_queue, &OriginQueue::left, this, &ProxyAccessManager::requestLeft);
    setProxyFactory(new ProxyChoiceFactory()); // owned by the manager
    // Credentials go with the proxy itself (see NetworkFactory::proxyFor).
    // When the proxy still refuses them, nothing more is offered and the
    // request fails.
    connect(this, &QNetworkAccessManager::encrypted, this, &ProxyAccessManager::checkPinnedChain);
}

ProxyAccessManager::~ProxyAccessManager()
{
    // The requests still running end while the base class closes them, when
    // this is no longer a ProxyAccessManager that could tell of them.
    delete std::exchange(m_queue, nullptr);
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
    m_queue->add(reply);
    connect(reply, &QNetworkReply::redirected, reply,
            [reply, pinned](const QUrl &target) { guardRedirect(reply, pinned, target); });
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

// The time-out covers opening a connection (proxy exchange and TLS handshake
// included), never waiting for the answer. Qt tells a reply that a socket
// starts connecting, but the connection then carries whichever request is
// due first: the reply told may still wait in the queue (also when Qt opens
// new sockets to repeat requests after a drop), and the reply sent may never
// have been told. So each opening is timed on its own, and every sign of a
// connection that is up (a handshake done, a request or the first bytes of a
// body sent, an answer begun) ends one opening: the one told to that reply,
// or else the oldest. Counting a sign too many only leaves a stalled opening
// to the request's own limit; missing one would abort a request that merely
// waits its turn. An opening not up within the time-out aborts the reply it
// was told to.
void ProxyAccessManager::armConnectTimer(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this, reply] {
        reply->setProperty(uploadCountedProperty, false);
        startOpening(reply);
    });
    const auto up = [this, reply] { openingUp(reply); };
    connect(reply, &QNetworkReply::encrypted, this, up);
    connect(reply, &QNetworkReply::requestSent, this, up);
    connect(reply, &QNetworkReply::metaDataChanged, this, up);
    connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 sent, qint64) {
        if (sent == 0 || reply->property(uploadCountedProperty).toBool())
            return;
        reply->setProperty(uploadCountedProperty, true);
        openingUp(reply);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { openingsEnded(reply); });
}

bool ProxyAccessManager::hasLeft(const QNetworkReply *reply)
{
    return OriginQueue::hasLeft(reply);
}

void ProxyAccessManager::startOpening(QNetworkReply *reply)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] { openingTimedOut(timer); });
    m_openings.push_back(Opening{reply, reply->url(), timer});
    if (m_queue)
        m_queue->openingStarted(reply->url());
    timer->start(m_connectTimeout);
}

void ProxyAccessManager::openingTimedOut(QTimer *timer)
{
    const auto it = std::find_if(m_openings.begin(), m_openings.end(),
                                 [timer](const Opening &opening) { return opening.timer == timer; });
    if (it == m_openings.end())
        return;
    QPointer<QNetworkReply> told = it->reply;
    const QUrl url = it->url;
    m_openings.erase(it);
    timer->stop();
    timer->deleteLater();
    if (told && told->isRunning()) {
        told->setProperty(connectTimedOutProperty, true);
        told->abort();
    }
    if (m_queue)
        m_queue->openingEnded(url);
}

void ProxyAccessManager::expireOpenings()
{
    std::vector<QTimer *> timers;
    for (const Opening &opening : m_openings)
        timers.push_back(opening.timer);
    for (QTimer *timer : timers)
        openingTimedOut(timer);
}

void ProxyAccessManager::openingUp(QNetworkReply *reply)
{
    auto it = std::find_if(m_openings.begin(), m_openings.end(),
                           [reply](const Opening &opening) { return opening.reply == reply; });
    if (it == m_openings.end())
        it = m_openings.begin();
    if (it != m_openings.end()) {
        const QUrl url = it->url;
        it->timer->deleteLater();
        it->timer->stop();
        m_openings.erase(it);
        if (m_queue)
            m_queue->openingEnded(url);
    }
    if (m_queue)
        m_queue->connectionUp(reply, isMultiplexed(reply));
}

// An HTTP/2 connection carries every request to its origin at once. The
// protocol is known from the handshake's negotiation (told with `encrypted`)
// or, at the latest, from the first answer's head.
bool ProxyAccessManager::isMultiplexed(const QNetworkReply *reply)
{
    if (reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        return true;
    // Only a secure connection negotiates; asking a plain one would load the
    // TLS back end for nothing.
    return reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           reply->sslConfiguration().nextNegotiatedProtocol() == QSslConfiguration::ALPNProtocolHTTP2;
}

void ProxyAccessManager::openingsEnded(QNetworkReply *reply)
{
    // A reply that ended before its connection was up: that opening failed
    // with it (refused, aborted) and is no longer timed.
    std::vector<QUrl> ended;
    std::erase_if(m_openings, [reply, &ended](const Opening &opening) {
        if (opening.reply != reply)
            return false;
        opening.timer->stop();
        opening.timer->deleteLater();
        ended.push_back(opening.url);
        return true;
    });
    for (const QUrl &url : ended)
        if (m_queue)
            m_queue->openingEnded(url);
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
