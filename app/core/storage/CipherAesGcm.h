#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <array>

struct evp_cipher_ctx_st;

// AES-256-GCM with 12-byte nonces and 16-byte tags under one key (OpenSSL
// EVP). The key schedule is set up once; each segment only sets its nonce.
class CipherAesGcm {
public:
    using Nonce = std::array<unsigned char, 12>;
    static constexpr int kTagSize = 16;

    explicit CipherAesGcm(QByteArrayView key);
    ~CipherAesGcm();
    CipherAesGcm(const CipherAesGcm &) = delete;
    CipherAesGcm &operator=(const CipherAesGcm &) = delete;

    // Writes size bytes of ciphertext followed by the tag to out
    // (size + 16 bytes).
    void seal(const Nonce &nonce, QByteArrayView aad, const char *in, qsizetype size, char *out);
    // Opens ciphertext followed by its tag (size >= 16) into out
    // (size - 16 bytes); false when the tag does not match.
    bool open(const Nonce &nonce, QByteArrayView aad, const char *in, qsizetype size, char *out);

private:
    evp_cipher_ctx_st *m_encrypt = nullptr;
    evp_cipher_ctx_st *m_decrypt = nullptr;
};
