#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtNetwork/QSslCertificate>

// Checks a peer's certificate chain against a fixed set of trust anchors with
// OpenSSL, independent of the trust used by the TLS handshake. The factory
// runs it after the handshake of a pinned connection, so a connection that
// somehow ended up trusting anything else is cut before a request is sent.
class CertificateChainCheck {
public:
    CertificateChainCheck() = delete;

    // True when the chain (leaf first, as the peer sent it) verifies up to one
    // of the anchors at the given time. Anchors are the only trust: no system
    // store, and an intermediate alone is not enough.
    static bool chainsToAnchors(const QList<QSslCertificate> &chain, const QList<QSslCertificate> &anchors,
                                const QDateTime &at = QDateTime::currentDateTimeUtc());
};
