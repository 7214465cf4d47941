/*
 * Builds a small certificate chain with OpenSSL and hands it over as Qt objects. create() makes
 * two EC keys, signs a CA certificate with its own key, then signs a server certificate with the
 * CA's key. OpenSSL objects cross into Qt as PEM text written to a memory buffer. Failure to make
 * a key or a certificate gives a default identity, so callers check isNull() before using it.
 */
#include "FakeTlsIdentity.h"

#include <QtNetwork/QHostAddress>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// The free function is a template argument, so the deleter carries no state and the owning
// pointers below are built from the raw pointer alone.
template <typename T, void (*Free)(T *)>
struct OpenSslDeleter {
    void operator()(T *p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names both certificates because some values are worked out from them: "hash"
    // comes from the subject's public key, and "keyid:always" from the issuer's key identifier.
    // Both must be in place before the extension is made.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not the adding worked.
    X509_EXTENSION_free(extension);
    return added;
}

bool setRandomSerial(X509 *cert)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    bytes[0] &= 0x7f; // a positive serial
    BIGNUM *number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    // The number is written into the serial the certificate already owns, so there is nothing to
    // hand over; BN_free accepts null.
    const bool set = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    return set;
}

// A certificate for `key` named `commonName`, signed by issuerKey (issuer null: self-signed).
Cert makeCertificate(EVP_PKEY *key, const QString &commonName, X509 *issuer, EVP_PKEY *issuerKey,
                     int validDays, const QList<QPair<int, QByteArray>> &extensions)
{
    Cert cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get()))
        return {};
    const long day = 24L * 3600;
    // Keeps the start before the end for negative counts too. With validDays -1 the certificate
    // runs from two days ago to one day ago; with 30 it runs from an hour ago to 30 days ahead.
    const long notBefore = validDays >= 0 ? -3600 : 2 * validDays * day;
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * day);
    X509_set_pubkey(cert.get(), key);
    const QByteArray name = commonName.toUtf8();
    X509_NAME *subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Kestrano Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(name.constData()), -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject has to be filled in before the
    // issuer name is copied from it.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto &extension : extensions) {
        if (!addExtension(cert.get(), signer, extension.first, extension.second.constData()))
            return {};
    }
    // Signing comes last because the signature covers the fields and extensions set above; a later
    // change would invalidate it. The call returns the signature's size, hence the test for zero
    // or less.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return {};
    return cert;
}

QSslCertificate toQt(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char *data = nullptr;
    // The data pointer leads into memory the bio owns, so the bytes are copied into a QByteArray
    // before the bio goes out of scope.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QSslCertificate(QByteArray(data, int(size)), QSsl::Pem);
}

QSslKey toQt(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // Writes the key unencrypted in the EC-specific PEM form, matching the QSsl::Ec algorithm
    // given to QSslKey below.
    PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QSslKey(QByteArray(data, int(size)), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
}

QByteArray subjectAltNames(const QStringList &hostNames)
{
    QStringList entries;
    for (const QString &host : hostNames)
        entries << (QHostAddress(host).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + host;
    return entries.join(QLatin1Char(',')).toUtf8();
}

} // namespace

// Makes the CA first because the leaf needs its name, its key and its key identifier extension.
// The CA gets 365 days beyond the leaf, counted from today for an expired leaf: 395 days for
// validDays 30, 365 for -5. The first host name doubles as the leaf's common name; with an empty
// list that is "localhost" and no alternative names are added.
FakeTlsIdentity FakeTlsIdentity::create(const QStringList &hostNames, const QString &caName, int validDays)
{
    PKey caKey(EVP_EC_gen("P-256"));
    PKey serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        return FakeTlsIdentity();
    // The CA outlives the server certificate so an expired leaf still has a valid issuer.
    Cert ca = makeCertificate(caKey.get(), caName, nullptr, nullptr, qMax(validDays, 0) + 365,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
    if (!ca)
        return FakeTlsIdentity();
    const QString leafName = hostNames.isEmpty() ? QStringLiteral("localhost") : hostNames.first();
    QList<QPair<int, QByteArray>> leafExtensions{{NID_basic_constraints, "critical,CA:FALSE"},
                                                 {NID_key_usage, "critical,digitalSignature"},
                                                 {NID_ext_key_usage, "serverAuth"},
                                                 {NID_subject_key_identifier, "hash"},
                                                 {NID_authority_key_identifier, "keyid:always"}};
    if (!hostNames.isEmpty())
        leafExtensions.append({NID_subject_alt_name, subjectAltNames(hostNames)});
    Cert leaf = makeCertificate(serverKey.get(), leafName, ca.get(), caKey.get(), validDays, leafExtensions);
    if (!leaf)
        return FakeTlsIdentity();
    FakeTlsIdentity identity;
    identity.caCertificate = toQt(ca.get());
    identity.caKey = toQt(caKey.get());
    identity.serverCertificate = toQt(leaf.get());
    identity.serverKey = toQt(serverKey.get());
    return identity;
}

const FakeTlsIdentity &FakeTlsIdentity::shared()
{
    // The local static is initialised once, even when threads race for it, and a null identity
    // from a failed create() would be kept as well.
    static const FakeTlsIdentity identity = create();
    return identity;
}

QSslConfiguration FakeTlsIdentity::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the list of authorities instead of adding to it, and does so on a copy, so the
    // process-wide default configuration is unchanged.
    configuration.setCaCertificates({caCertificate});
    return configuration;
}
