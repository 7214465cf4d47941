#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

enum class PinDecision { NotPinnedHost, KillSwitch, Enforce, Expired };

// Decides, per host and moment, which trust a TLS connection uses: the API
// host is accepted only when its chain reaches one of sixteen public roots,
// until the pin set lapses; the server may switch pinning off through its
// configuration document (kept across starts). The connection factory asks
// contextFor() for every direct or SOCKS5 TLS connection. UI thread only.
class CertificatePinning {
public:
    static inline const QString prefsKey = QStringLiteral("cert_pinning_remote_off");

    // One root of the pin set; only the certificate is used for trust.
    struct Anchor {
        QString name;
        QString operatorName;
        QSslCertificate certificate;
    };

    static CertificatePinning &instance();

    // 2027-10-03 00:00:00 UTC: from then on the pins have lapsed.
    static QDateTime expiresAt();
    // The sixteen built-in roots (from the pinning resource).
    static QList<Anchor> builtInAnchors();

    PinDecision decide(const QString &host, const QDateTime &utc, bool remoteOff) const;
    // The pinned TLS configuration (the anchors and nothing else) when the
    // host is pinned now; none means the system trust store applies. Logs
    // the lapse once per process.
    std::optional<QSslConfiguration> contextFor(const QString &host);

    // The hosts pinned (lower case): the API origin's host unless set.
    QSet<QString> pinnedHosts() const;
    QList<QSslCertificate> anchors() const;
    bool remoteOff() const { return m_remoteOff; }

    // Reads the stored switch; absent or unreadable gives false.
    QCoro::Task<> load();
    // Reads the server's switch from the configuration document and stores
    // it. Never raises: every failure leaves the switch as it was.
    QCoro::Task<> refresh();

    // Injection for tests; each setter also drops the built pinned context.
    void setPinnedHosts(std::optional<QSet<QString>> hosts);
    void setAnchors(std::optional<QList<QSslCertificate>> anchors);
    void setClock(std::function<QDateTime()> clock);
    void setRemoteOff(bool off) { m_remoteOff = off; }
    // The configuration document's address (default: the API origin's).
    void setConfigUrl(std::optional<QUrl> url) { m_configUrl = std::move(url); }
    // Forgets that the lapse was logged in this process.
    void resetLapseLog() { m_lapseLogged = false; }

private:

    CertificatePinning() = default;
    QDateTime now() const;
    QUrl configUrl() const;
    QCoro::Task<std::optional<bool>> fetch(QUrl url);
    void store() const;

    bool m_remoteOff = false;
    bool m_lapseLogged = false;
    std::optional<QSet<QString>> m_pinnedHosts;
    std::optional<QList<QSslCertificate>> m_anchors;
    std::function<QDateTime()> m_clock;
    std::optional<QUrl> m_configUrl;
    mutable std::optional<QSslConfiguration> m_pinnedContext;
};
