/*
 * Decides which trust a TLS connection gets and keeps the server's switch that can turn pinning
 * off. contextFor() feeds the current time and switch to decide() and, only for Enforce, hands out
 * a cached configuration built from the anchors. load() takes the switch from the preferences;
 * refresh() fetches the configuration document, applies the answer and stores it. Whether that
 * request would be pinned is asked before it starts, since this settles if the answer may switch
 * pinning off. The single instance holds the switch, the cached configuration and the overrides
 * without locking.
 */
#include "core/net/CertificatePinning.h"

#include "core/Log.h"
#include "core/config/AppConfig.h"
#include "core/config/Preferences.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ProxyAccessManager.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QCoro/QCoroNetworkReply>

#include <memory>
#include <stdexcept>

// Stands outside any namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initPinningResource()
{
    // The resource lives in an object library; registering it again is harmless.
    Q_INIT_RESOURCE(pinning);
}

namespace {

constexpr std::chrono::milliseconds fetchConnectTimeout{10000};
constexpr std::chrono::milliseconds fetchHeadTimeout{15000};

// A failed fetch of the configuration document; tls marks a refused handshake.
class FetchError : public std::runtime_error {
public:
    FetchError(const QString &text, bool tls)
        : std::runtime_error(text.toStdString())
        , m_tls(tls)
    {
    }
    bool tls() const { return m_tls; }

private:
    bool m_tls;
};

struct AnchorFile {
    const char *name;
    const char *operatorName;
    const char *file;
};

// Each file must be in the pinning resource and hold exactly one PEM certificate, or
// builtInAnchors() leaves that root out.
constexpr AnchorFile anchorFiles[] = {
    {"ISRG Root X1", "Let's Encrypt", "ISRG_Root_X1.pem"},
    {"ISRG Root X2", "Let's Encrypt", "ISRG_Root_X2.pem"},
    {"ISRG Root YE", "Let's Encrypt", "ISRG_Root_YE.pem"},
    {"ISRG Root YR", "Let's Encrypt", "ISRG_Root_YR.pem"},
    {"GTS Root R1", "Google Trust Services", "GTS_Root_R1.pem"},
    {"GTS Root R3", "Google Trust Services", "GTS_Root_R3.pem"},
    {"GTS Root R4", "Google Trust Services", "GTS_Root_R4.pem"},
    {"SSL.com Root Certification Authority RSA", "SSL.com", "SSL.com_Root_Certification_Authority_RSA.pem"},
    {"SSL.com Root Certification Authority ECC", "SSL.com", "SSL.com_Root_Certification_Authority_ECC.pem"},
    {"SSL.com TLS RSA Root CA 2022", "SSL.com", "SSL.com_TLS_RSA_Root_CA_2022.pem"},
    {"SSL.com TLS ECC Root CA 2022", "SSL.com", "SSL.com_TLS_ECC_Root_CA_2022.pem"},
    {"Sectigo Public Server Authentication Root E46", "Sectigo", "Sectigo_Public_Server_Authentication_Root_E46.pem"},
    {"Sectigo Public Server Authentication Root R46", "Sectigo", "Sectigo_Public_Server_Authentication_Root_R46.pem"},
    {"USERTrust RSA Certification Authority", "Sectigo", "USERTrust_RSA_Certification_Authority.pem"},
    {"USERTrust ECC Certification Authority", "Sectigo", "USERTrust_ECC_Certification_Authority.pem"},
    {"Certum Trusted Network CA", "Certum", "Certum_Trusted_Network_CA.pem"},
};

// Reading the document may fail halfway; the manager goes away later, never
// inside the reply's own signal.
struct LaterDelete {
    void operator()(QObject *object) const { object->deleteLater(); }
};

bool isTlsFailure(const QNetworkReply &reply)
{
    // A refusal shows in one of two ways: Qt's own handshake error, or the property marking the
    // reply as refused by the pin check.
    return reply.error() == QNetworkReply::SslHandshakeFailedError
        || reply.property(ProxyAccessManager::pinRefusedProperty).toBool();
}

} // namespace

CertificatePinning &CertificatePinning::instance()
{
    static CertificatePinning pinning;
    return pinning;
}

QDateTime CertificatePinning::expiresAt()
{
    return QDateTime(QDate(2027, 10, 3), QTime(0, 0), Qt::UTC);
}

QList<CertificatePinning::Anchor> CertificatePinning::builtInAnchors()
{
    // Must come before the first ":/pinning/" path is opened, or the files may not be found.
    initPinningResource();
    QList<Anchor> anchors;
    for (const AnchorFile &entry : anchorFiles) {
        QFile file(QStringLiteral(":/pinning/") + QLatin1String(entry.file));
        const auto certificates =
            file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
        // A file that does not open gives an empty list and ends here as well. Only that root is
        // dropped; the others still load.
        if (certificates.size() != 1) {
            logLine(QStringLiteral("pinning"), QStringLiteral("could not read the root ") + QLatin1String(entry.name),
                    file.errorString());
            continue;
        }
        anchors.append({QLatin1String(entry.name), QLatin1String(entry.operatorName), certificates.first()});
    }
    return anchors;
}

// The order of the checks matters: a switched-off pin set reports KillSwitch even after its
// expiry, so contextFor() does not log a lapse then. The expiry moment itself is already outside:
// 2027-10-02 23:59:59 UTC gives Enforce, 2027-10-03 00:00:00 UTC gives Expired.
PinDecision CertificatePinning::decide(const QString &host, const QDateTime &utc, bool remoteOff) const
{
    if (!pinnedHosts().contains(host.toLower()))
        return PinDecision::NotPinnedHost;
    if (remoteOff)
        return PinDecision::KillSwitch;
    if (utc < expiresAt())
        return PinDecision::Enforce;
    return PinDecision::Expired;
}

std::optional<QSslConfiguration> CertificatePinning::contextFor(const QString &host)
{
    const PinDecision decision = decide(host, now(), m_remoteOff);
    if (decision == PinDecision::Expired && !m_lapseLogged) {
        m_lapseLogged = true;
        logLine(QStringLiteral("pinning: pin set expired ") + expiresAt().toString(Qt::ISODateWithMs)
                + QStringLiteral("; connecting with the system trust store"));
    }
    if (decision != PinDecision::Enforce)
        return std::nullopt;
    // Built once and then reused, so later changes to Qt's default configuration do not reach it
    // until setAnchors() drops it.
    if (!m_pinnedContext) {
        QSslConfiguration context = QSslConfiguration::defaultConfiguration();
        // Replacing the CA list also stops Qt from loading system roots on demand.
        context.setCaCertificates(anchors());
        context.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_pinnedContext = context;
    }
    return m_pinnedContext;
}

QSet<QString> CertificatePinning::pinnedHosts() const
{
    // Injected hosts are returned as given. decide() lowers only the host it is asked about, so a
    // set entry with capitals would never match.
    if (m_pinnedHosts)
        return *m_pinnedHosts;
    return {AppConfig::apiHost().toLower()};
}

QList<QSslCertificate> CertificatePinning::anchors() const
{
    if (m_anchors)
        return *m_anchors;
    // Read from the resource once per process; a root that failed to load then stays absent from
    // this list.
    static const QList<QSslCertificate> builtIn = [] {
        QList<QSslCertificate> certificates;
        for (const Anchor &anchor : builtInAnchors())
            certificates.append(anchor.certificate);
        return certificates;
    }();
    return builtIn;
}

// Nothing is awaited, so the switch is set by the time the call returns. Before that it is false,
// which leaves pinning in force.
QCoro::Task<> CertificatePinning::load()
{
    const auto settings = Preferences::open();
    m_remoteOff = Preferences::readBool(*settings, prefsKey).value_or(false);
    co_return;
}

QCoro::Task<> CertificatePinning::refresh()
{
    // Taken once, so the pin question and the request concern the same address.
    const QUrl url = configUrl();
    // Known before the request: whether this answer will have come over a
    // pinned connection (pinned host now, and no HTTP proxy in between).
    const bool overPinnedConnection = NetworkFactory::instance().wouldPin(url);
    std::optional<bool> value;
    // FetchError is itself a std::exception, so its handler has to come first or it would never
    // run.
    try {
        value = co_await fetch(url);
    } catch (const FetchError &error) {
        // Asks again whether the host is pinned, as the decision may have changed while the fetch
        // was waiting.
        if (error.tls() && contextFor(url.host()))
            logLine(QStringLiteral("pinning: the pinned connection was refused (") + QString::fromStdString(error.what())
                    + QStringLiteral(")"));
        co_return;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("pinning"), QStringLiteral("could not read the server's switch"),
                QString::fromStdString(error.what()));
        co_return;
    }
    // No value means a status other than 200, and neither the switch nor the stored setting is
    // touched. While the switch is off, wouldPin() is false for this request, so another false
    // changes nothing and only a true brings pinning back.
    if (!value)
        co_return;
    // Only a pinned answer may switch pinning off; any answer may switch it on.
    if (*value)
        m_remoteOff = false;
    else if (overPinnedConnection)
        m_remoteOff = true;
    if (m_remoteOff)
        logLine(QStringLiteral("pinning: switched off by the server"));
    store();
}

QCoro::Task<std::optional<bool>> CertificatePinning::fetch(QUrl url)
{
    std::unique_ptr<ProxyAccessManager, LaterDelete> manager(new ProxyAccessManager());
    manager->setConnectTimeout(fetchConnectTimeout);
    QNetworkRequest request(url);
    // A redirect could leave the pinned host; the switch is read from this host only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager->get(request);

    bool headLate = false;
    QTimer headTimer;
    headTimer.setSingleShot(true);
    // The flag lives in the coroutine's frame and tells this abort from other errors. Aborting
    // finishes the reply, which resumes the co_await below.
    QObject::connect(&headTimer, &QTimer::timeout, reply, [reply, &headLate] {
        headLate = true;
        reply->abort();
    });
    // Once the headers are in, this timer no longer limits the body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &headTimer, &QTimer::stop);
    // The head has its limit from the moment the request leaves; until then
    // the connection's own limit runs, and this one bounds the whole wait
    // should the client never say that the request left.
    QObject::connect(reply, &QNetworkReply::requestSent, &headTimer,
                     [&headTimer] { headTimer.start(fetchHeadTimeout); });
    // Starts at 10 s + 15 s = 25 s. If the request leaves after 2 s, the timer restarts with 15 s
    // and the limit falls at 17 s instead.
    headTimer.start(fetchConnectTimeout + fetchHeadTimeout);
    co_await reply;
    headTimer.stop();

    if (headLate)
        throw FetchError(QStringLiteral("no answer within the time limit"), false);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP status the attribute converts to 0, so this covers failures before any
    // answer. A 404 also sets an error but has a status, and goes on to give no value below.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw FetchError(reply->errorString(), isTlsFailure(*reply));
    if (status != 200)
        co_return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FetchError(QStringLiteral("the configuration document does not decode"), false);
    // Only an explicit boolean counts: {"data":{"pinning":false}} gives false, while {"data":{}}
    // or a pinning of "no" falls through to true. A document lacking the field therefore keeps
    // pinning on.
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    const QJsonValue pinning = data.toObject().value(QStringLiteral("pinning"));
    if (data.isObject() && pinning.isBool())
        co_return pinning.toBool();
    co_return true;
}

void CertificatePinning::store() const
{
    auto settings = Preferences::open();
    settings->setValue(prefsKey, m_remoteOff);
    Preferences::flush(*settings, QStringLiteral("pinning")); // a failure to store is ignored
}

void CertificatePinning::setPinnedHosts(std::optional<QSet<QString>> hosts)
{
    m_pinnedHosts = std::move(hosts);
}

void CertificatePinning::setAnchors(std::optional<QList<QSslCertificate>> anchors)
{
    m_anchors = std::move(anchors);
    // The cached configuration carries the old anchors, so it must be rebuilt on the next
    // contextFor().
    m_pinnedContext.reset();
}

void CertificatePinning::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime CertificatePinning::now() const
{
    // An injected clock may use any time zone; the result is brought to UTC.
    return (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toUTC();
}

QUrl CertificatePinning::configUrl() const
{
    if (m_configUrl)
        return *m_configUrl;
    return QUrl(AppConfig::apiBaseUrl() + QStringLiteral("/api/v1/app/config"));
}
