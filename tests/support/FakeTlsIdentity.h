#pragma once

#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtCore/QStringList>

// A throw-away certificate authority and one server certificate signed by it,
// made at run time (EC P-256), so tests can trust or pin a CA that exists
// nowhere else.
struct FakeTlsIdentity {
    QSslCertificate caCertificate;
    QSslKey caKey;
    QSslCertificate serverCertificate;
    QSslKey serverKey;

    bool isNull() const { return caCertificate.isNull() || serverCertificate.isNull(); }

    // A new CA named caName and a server certificate for hostNames (IP addresses become IP
    // entries of the subject alternative name, the rest DNS entries), valid from an hour ago
    // for validDays days (a negative count makes it already expired). Null on failure.
    static FakeTlsIdentity create(const QStringList &hostNames = {QStringLiteral("127.0.0.1"),
                                                                   QStringLiteral("localhost")},
                                  const QString &caName = QStringLiteral("Kestrano Test CA"),
                                  int validDays = 30);

    // One identity shared by the whole test process (made on first use).
    static const FakeTlsIdentity &shared();

    // A client configuration that trusts this CA and nothing else.
    QSslConfiguration clientConfiguration() const;
};
