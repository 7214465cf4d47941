/*
 * Encrypts and decrypts attachments chunk by chunk with one AES-256-CTR stream and a running
 * SHA-256 of the ciphertext, both kept in CtrStream. The encryptor makes its own key and iv,
 * hashes what it puts out and returns all three values as base64 from finalize(). The decryptor
 * takes those texts, hashes what comes in and compares at the end. Chunks must arrive in order,
 * since cipher and hash carry state from one to the next, but the two sides may cut them
 * differently. Finalizing closes the stream, and later updates raise StateError.
 */
#include "Codec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

namespace kolm {

using namespace detail;

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kIvBytes = 16;
constexpr std::size_t kHashBytes = 32;

// One AES-256-CTR stream and the SHA-256 of its ciphertext.
struct CtrStream {
    CtrStream(const std::uint8_t *key, const std::uint8_t *iv)
        : cipher(EVP_CIPHER_CTX_new()), hash(EVP_MD_CTX_new())
    {
        // A constructor that throws does not run its own destructor, so release() has to free
        // whichever context was made; OpenSSL's free functions accept null.
        if (!cipher || !hash || EVP_EncryptInit_ex(cipher, EVP_aes_256_ctr(), nullptr, key, iv) != 1 ||
            EVP_DigestInit_ex(hash, EVP_sha256(), nullptr) != 1) {
            release();
            throw OlmError(OlmErrorKind::InvalidKey, "cannot set up the attachment cipher");
        }
    }
    ~CtrStream() { release(); }
    CtrStream(const CtrStream &) = delete;
    CtrStream &operator=(const CtrStream &) = delete;

    // Also marks the stream as closed: requireOpen() tests for the null cipher. The null pointers
    // make a second release, from the destructor, harmless.
    void release()
    {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MD_CTX_free(hash);
        cipher = nullptr;
        hash = nullptr;
    }
    void requireOpen() const
    {
        if (!cipher)
            throw StateError("the attachment stream is finished");
    }
    // CTR mode is symmetric: the same call encrypts and decrypts.
    void crypt(const char *in, std::size_t size, char *out)
    {
        std::size_t done = 0;
        while (done < size) {
            // OpenSSL takes the length as an int, so large input goes in slices of at most 1 GiB:
            // 2.5 GiB becomes 1, 1 and 0.5. The counter runs on from slice to slice. CTR puts out
            // exactly as many bytes as it gets, so another count is a failure and no final cipher
            // call is needed.
            const int slice = int(std::min<std::size_t>(size - done, 1u << 30));
            int written = 0;
            if (EVP_EncryptUpdate(cipher, reinterpret_cast<unsigned char *>(out + done), &written,
                                  reinterpret_cast<const unsigned char *>(in + done), slice) != 1 ||
                written != slice)
                throw OlmError(OlmErrorKind::InvalidInput, "the attachment cipher failed");
            done += std::size_t(slice);
        }
    }
    void digest(const char *data, std::size_t size)
    {
        if (EVP_DigestUpdate(hash, data, size) != 1)
            throw OlmError(OlmErrorKind::InvalidInput, "the attachment hash failed");
    }
    std::array<std::uint8_t, kHashBytes> finish()
    {
        std::array<std::uint8_t, kHashBytes> sum{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(hash, sum.data(), &length) != 1 || length != kHashBytes)
            throw OlmError(OlmErrorKind::InvalidInput, "the attachment hash failed");
        release();
        return sum;
    }

    EVP_CIPHER_CTX *cipher;
    EVP_MD_CTX *hash;
};

std::string textOf(const std::uint8_t *bytes, std::size_t size)
{
    return toBase64(std::string_view(reinterpret_cast<const char *>(bytes), size));
}

// The size check lets later code read fixed lengths: the cipher takes 32 key and 16 iv bytes, and
// the final comparison reads 32 hash bytes. A 32-byte value is 43 characters unpadded, or 44 with
// its "=".
std::string decodeExact(const std::string &text, std::size_t size, OlmErrorKind kind, const char *what)
{
    std::optional<std::string> bytes = fromBase64(text);
    if (!bytes || bytes->size() != size)
        throw OlmError(kind, what);
    return *bytes;
}

} // namespace

struct AttachmentEncryptor::Impl {
    Impl(std::vector<std::uint8_t> k, std::vector<std::uint8_t> i)
        : key(std::move(k)), iv(std::move(i)), stream(key.data(), iv.data())
    {
    }
    ~Impl() { wipe(key.data(), key.size()); }
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> iv;
    // Declared last because its constructor reads key and iv, which must be filled by then. The
    // key outlives the closed stream, since finalize() still has to return it as text.
    CtrStream stream;
};

namespace {
std::vector<std::uint8_t> freshIv()
{
    // Random first half, zero counter half.
    std::vector<std::uint8_t> iv = randomBytes(kIvBytes / 2);
    iv.resize(kIvBytes, 0);
    return iv;
}
} // namespace

AttachmentEncryptor::AttachmentEncryptor()
{
    requireReady();
    d = std::make_unique<Impl>(randomBytes(kKeyBytes), freshIv());
}

AttachmentEncryptor::~AttachmentEncryptor() = default;

Bytes AttachmentEncryptor::update(std::string_view chunk)
{
    Bytes out(chunk.size(), '\0');
    updateInto(chunk.data(), chunk.size(), out.data());
    return out;
}

void AttachmentEncryptor::updateInto(const char *in, std::size_t size, char *out)
{
    requireReady();
    d->stream.requireOpen();
    // Encrypt first, then hash the output, because the sum covers the ciphertext and not the
    // plaintext.
    d->stream.crypt(in, size, out);
    d->stream.digest(out, size);
}

EncryptedFileInfo AttachmentEncryptor::finalize()
{
    requireReady();
    d->stream.requireOpen();
    const std::array<std::uint8_t, kHashBytes> sum = d->stream.finish();
    return {textOf(d->key.data(), d->key.size()), textOf(d->iv.data(), d->iv.size()),
            textOf(sum.data(), sum.size())};
}

struct AttachmentDecryptor::Impl {
    Impl(const std::string &k, const std::string &i, std::string expectedHash)
        : key(k), iv(i), expected(std::move(expectedHash)),
          stream(reinterpret_cast<const std::uint8_t *>(key.data()),
                 reinterpret_cast<const std::uint8_t *>(iv.data()))
    {
    }
    ~Impl() { wipe(key.data(), key.size()); }
    std::string key;
    std::string iv;
    std::string expected;
    CtrStream stream;
};

AttachmentDecryptor::AttachmentDecryptor(const std::string &key, const std::string &iv,
                                         const std::string &sha256)
{
    requireReady();
    d = std::make_unique<Impl>(
        decodeExact(key, kKeyBytes, OlmErrorKind::InvalidKey, "the attachment key is invalid"),
        decodeExact(iv, kIvBytes, OlmErrorKind::InvalidKey, "the attachment iv is invalid"),
        decodeExact(sha256, kHashBytes, OlmErrorKind::InvalidInput, "the attachment hash is invalid"));
}

AttachmentDecryptor::~AttachmentDecryptor() = default;

Bytes AttachmentDecryptor::update(std::string_view chunk)
{
    Bytes out(chunk.size(), '\0');
    updateInto(chunk.data(), chunk.size(), out.data());
    return out;
}

void AttachmentDecryptor::updateInto(const char *in, std::size_t size, char *out)
{
    requireReady();
    d->stream.requireOpen();
    // Hash before decrypting: when in and out are the same buffer, crypt overwrites the ciphertext
    // that the sum needs.
    d->stream.digest(in, size);
    d->stream.crypt(in, size, out);
}

void AttachmentDecryptor::finalize()
{
    requireReady();
    d->stream.requireOpen();
    // Closes the stream before the comparison, so a mismatch ends it too. Chunks that update()
    // handed out earlier are unverified until this method returns normally.
    const std::array<std::uint8_t, kHashBytes> sum = d->stream.finish();
    if (CRYPTO_memcmp(sum.data(), d->expected.data(), kHashBytes) != 0)
        throw OlmError(OlmErrorKind::HashMismatch, "the attachment does not match its sha256");
}

EncryptedAttachment encryptAttachment(std::string_view plaintext)
{
    AttachmentEncryptor encryptor;
    EncryptedAttachment result;
    result.data = encryptor.update(plaintext);
    result.info = encryptor.finalize();
    return result;
}

Bytes decryptAttachment(std::string_view ciphertext, const EncryptedFileInfo &info)
{
    AttachmentDecryptor decryptor(info.key, info.iv, info.sha256);
    Bytes plaintext = decryptor.update(ciphertext);
    try {
        decryptor.finalize();
    } catch (...) {
        // The whole plaintext exists before the hash can be checked, so on a failure it is
        // overwritten rather than left in freed memory, and the caller gets just the exception.
        wipe(plaintext.data(), plaintext.size());
        throw;
    }
    return plaintext;
}

} // namespace kolm
