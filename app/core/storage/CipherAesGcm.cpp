/*
 * Encrypts and authenticates byte ranges through two OpenSSL contexts, one per direction, both
 * keyed in the constructor. A seal or open call then goes through nonce, additional data, payload
 * and tag in that order. OpenSSL failures are thrown, whereas a tag mismatch or an input shorter
 * than a tag makes open return false. The contexts carry state between steps, so two calls in the
 * same direction must not overlap on one object.
 */
#include "core/storage/CipherAesGcm.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::string text = std::string("AES-GCM ") + what + " failed";
    // Takes the oldest queued OpenSSL error; with an empty queue the text ends at "failed".
    if (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += std::string(": ") + buffer;
    }
    throw std::runtime_error(text);
}

void check(int ok, const char *what)
{
    if (ok != 1)
        fail(what);
}

EVP_CIPHER_CTX *newContext(QByteArrayView key, bool encrypt)
{
    if (key.size() != 32)
        throw std::invalid_argument("AES-256 key must be 32 bytes");
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        fail("context");
    const auto *bytes = reinterpret_cast<const unsigned char *>(key.data());
    const int ok = encrypt ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, bytes, nullptr)
                           : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, bytes, nullptr);
    // Not left to check(), which would throw before the context is freed.
    if (ok != 1) {
        EVP_CIPHER_CTX_free(ctx);
        fail("key set-up");
    }
    return ctx;
}

// EVP counts in int; segments are far below that, but never trust a size.
int checkedSize(qsizetype size)
{
    if (size < 0 || size > INT_MAX)
        throw std::length_error("AES-GCM input too large");
    return static_cast<int>(size);
}

} // namespace

CipherAesGcm::CipherAesGcm(QByteArrayView key)
    : m_encrypt(newContext(key, true))
{
    // The destructor does not run when a constructor throws, so the first context is freed here.
    try {
        m_decrypt = newContext(key, false);
    } catch (...) {
        EVP_CIPHER_CTX_free(m_encrypt);
        throw;
    }
}

CipherAesGcm::~CipherAesGcm()
{
    EVP_CIPHER_CTX_free(m_encrypt);
    EVP_CIPHER_CTX_free(m_decrypt);
}

void CipherAesGcm::seal(const Nonce &nonce, QByteArrayView aad, const char *in, qsizetype size, char *out)
{
    int length = 0;
    check(EVP_EncryptInit_ex(m_encrypt, nullptr, nullptr, nullptr, nonce.data()), "nonce set-up");
    // A null output marks the input as additional data, which must precede the payload.
    check(EVP_EncryptUpdate(m_encrypt, nullptr, &length, reinterpret_cast<const unsigned char *>(aad.data()),
                            checkedSize(aad.size())),
          "additional data");
    auto *target = reinterpret_cast<unsigned char *>(out);
    if (size > 0)
        check(EVP_EncryptUpdate(m_encrypt, target, &length, reinterpret_cast<const unsigned char *>(in),
                                checkedSize(size)),
              "encryption");
    // GCM adds no padding, so this writes nothing but completes the tag, which can only be fetched
    // afterwards.
    check(EVP_EncryptFinal_ex(m_encrypt, target + size, &length), "encryption end");
    check(EVP_CIPHER_CTX_ctrl(m_encrypt, EVP_CTRL_GCM_GET_TAG, kTagSize, target + size), "tag");
}

bool CipherAesGcm::open(const Nonce &nonce, QByteArrayView aad, const char *in, qsizetype size, char *out)
{
    // 116 bytes in means 100 of ciphertext; 16 is an empty message whose tag is still checked.
    const qsizetype cipherSize = size - kTagSize;
    if (cipherSize < 0)
        return false;
    int length = 0;
    check(EVP_DecryptInit_ex(m_decrypt, nullptr, nullptr, nullptr, nonce.data()), "nonce set-up");
    check(EVP_DecryptUpdate(m_decrypt, nullptr, &length, reinterpret_cast<const unsigned char *>(aad.data()),
                            checkedSize(aad.size())),
          "additional data");
    auto *target = reinterpret_cast<unsigned char *>(out);
    if (cipherSize > 0)
        check(EVP_DecryptUpdate(m_decrypt, target, &length, reinterpret_cast<const unsigned char *>(in),
                                checkedSize(cipherSize)),
              "decryption");
    // The tag buffer is only read by OpenSSL despite the non-const parameter.
    check(EVP_CIPHER_CTX_ctrl(m_decrypt, EVP_CTRL_GCM_SET_TAG, kTagSize,
                              const_cast<char *>(in + cipherSize)),
          "tag");
    // By now out is already written, so callers must discard it on false.
    if (EVP_DecryptFinal_ex(m_decrypt, target + cipherSize, &length) == 1)
        return true;
    // Otherwise a later fail() on this thread could report this stale error.
    ERR_clear_error();
    return false;
}
