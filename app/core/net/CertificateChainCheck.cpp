/*
 * Verifies a certificate chain with OpenSSL, trusting just the given anchors. Qt certificates pass
 * through DER into X509 objects: anchors fill the trust store, the first chain entry is the leaf,
 * and the rest form an untrusted stack that can only help to build the path. Smart pointers with
 * OpenSSL deleters free everything on the early returns.
 */
#include "core/net/CertificateChainCheck.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace {

struct X509Free {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct StoreFree {
    void operator()(X509_STORE *store) const { X509_STORE_free(store); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX *context) const { X509_STORE_CTX_free(context); }
};
// Frees the certificates along with the stack, so the stack must own a reference to each one
// pushed.
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr toX509(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    const unsigned char *data = reinterpret_cast<const unsigned char *>(der.constData());
    // d2i_X509 moves the pointer past what it has read, hence the separate variable; bytes that do
    // not parse give null.
    return X509Ptr(d2i_X509(nullptr, &data, der.size()));
}

} // namespace

bool CertificateChainCheck::chainsToAnchors(const QList<QSslCertificate> &chain, const QList<QSslCertificate> &anchors,
                                            const QDateTime &at)
{
    if (chain.isEmpty() || anchors.isEmpty())
        return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    if (!store || !untrusted)
        return false;
    for (const QSslCertificate &anchor : anchors) {
        X509Ptr certificate = toX509(anchor);
        if (certificate)
            X509_STORE_add_cert(store.get(), certificate.get()); // takes its own reference
    }
    X509Ptr leaf = toX509(chain.first());
    if (!leaf)
        return false;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509Ptr certificate = toX509(chain.at(i));
        // A push returns the new count, or 0 on failure; the smart pointer then still owns the
        // certificate.
        if (certificate && sk_X509_push(untrusted.get(), certificate.get()) > 0)
            certificate.release(); // now owned by the stack
    }
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    // The context borrows the store, leaf and stack; declared last, it is destroyed before them.
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return false;
    X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(at.toSecsSinceEpoch()));
    return X509_verify_cert(context.get()) == 1;
}
