#pragma once

// kestrano_olm: Olm accounts and sessions, Ed25519 verification and the
// streaming attachment cipher of secret chats, as the app sees them.
//
// Every call is synchronous. Before init() succeeded every call raises
// StateError. Objects are handles to reference-counted native objects:
// copies share the object, which is released with the last handle. A handle
// is not safe to use from two threads at once.
//
// Text forms (fixed here, once, for every caller and peer):
// - Olm keys, signatures, session ids and message bodies are libolm's own
//   texts (unpadded standard base64); pickles are libolm's pickles encrypted
//   with the caller's key.
// - The attachment cipher is AES-256-CTR with a random 256-bit key and a
//   128-bit counter block whose first 8 bytes are random and last 8 bytes
//   zero (so the counter never wraps into the random half), followed by a
//   SHA-256 of the ciphertext. "key", "iv" and "sha256" are the 32, 16 and 32
//   bytes in unpadded standard base64; padded input is accepted too.
// - The ciphertext has exactly the length of the plaintext.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(KESTRANO_OLM_BUILD)
#define KESTRANO_OLM_API __attribute__((visibility("default")))
#else
#define KESTRANO_OLM_API
#endif

namespace kolm {

// The interface version this header describes; init() refuses a library
// built for another one.
inline constexpr int kInterfaceVersion = 1;

// Bytes travel as std::string (any content, embedded NULs included).
using Bytes = std::string;

enum class OlmErrorKind {
    InvalidInput,
    InvalidKey,
    Pickle,
    Decryption,
    SessionCreation,
    HashMismatch,
    Random
};

// A failure of the component: a kind and a message text. what() is
// "OlmError(<kind>): <message>".
class KESTRANO_OLM_API OlmError : public std::runtime_error {
public:
    OlmError(OlmErrorKind kind, const std::string &message);
    OlmErrorKind kind() const { return m_kind; }
    const std::string &message() const { return m_message; }
    static const char *kindName(OlmErrorKind kind);

private:
    OlmErrorKind m_kind;
    std::string m_message;
};

// A call made before init() succeeded (or a second init()).
class KESTRANO_OLM_API StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct IdentityKeys {
    std::string curve25519;
    std::string ed25519;
};

struct OneTimeKey {
    std::string keyId;
    std::string key;
};

struct OlmMessage {
    std::uint32_t messageType = 0; // 0 pre-key, 1 normal
    std::string body;
};

struct EncryptedFileInfo {
    std::string key;
    std::string iv;
    std::string sha256;
};

struct EncryptedAttachment {
    Bytes data;
    EncryptedFileInfo info;
};

// The version the library was built with.
KESTRANO_OLM_API int interfaceVersion();
// Checks the version, then runs a self-check of every primitive (accounts,
// signatures, a session in both directions, pickles, the attachment cipher
// and its hash check). Succeeds once per process; raises StateError for a
// version mismatch or a second call, OlmError when a primitive misbehaves.
KESTRANO_OLM_API void init(int expectedInterfaceVersion);
KESTRANO_OLM_API bool initialised();

class Session;
class InboundSession;

class KESTRANO_OLM_API Account {
public:
    // A new account with fresh identity keys.
    static Account create();
    static Account fromPickle(const std::string &pickle, const Bytes &key);
    std::string pickle(const Bytes &key) const;

    IdentityKeys identityKeys() const;
    // The Ed25519 signature of the message.
    std::string sign(std::string_view message) const;

    // Only the keys not yet marked published.
    std::vector<OneTimeKey> oneTimeKeys() const;
    void generateOneTimeKeys(std::uint32_t count);
    void markKeysAsPublished();
    // The fallback key still to publish, or none.
    std::optional<OneTimeKey> fallbackKey() const;
    void generateFallbackKey();
    // Forgets the previous fallback key; true when the account was changed.
    bool forgetFallbackKey();

    Session createOutboundSession(const std::string &identityKey, const std::string &oneTimeKey);
    // A session from the peer's first (pre-key) message; the one-time key it
    // used is removed from the account.
    InboundSession createInboundSession(const std::string &senderIdentityKey, const std::string &preKeyBody);

    struct Impl;

private:
    explicit Account(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> d;
};

class KESTRANO_OLM_API Session {
public:
    static Session fromPickle(const std::string &pickle, const Bytes &key);
    std::string pickle(const Bytes &key) const;
    std::string sessionId() const;
    OlmMessage encrypt(std::string_view plaintext);
    Bytes decrypt(std::uint32_t messageType, const std::string &body);

    struct Impl;

private:
    friend class Account;
    explicit Session(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> d;
};

class KESTRANO_OLM_API InboundSession {
public:
    const Bytes &plaintext() const { return m_plaintext; }
    // The session itself (once; a second call raises StateError).
    Session takeSession();

private:
    friend class Account;
    InboundSession(Session session, Bytes plaintext);
    std::optional<Session> m_session;
    Bytes m_plaintext;
};

// Encrypts a stream of chunks; finalize() gives the texts the receiver needs.
class KESTRANO_OLM_API AttachmentEncryptor {
public:
    AttachmentEncryptor();
    ~AttachmentEncryptor();
    AttachmentEncryptor(const AttachmentEncryptor &) = delete;
    AttachmentEncryptor &operator=(const AttachmentEncryptor &) = delete;

    Bytes update(std::string_view chunk);
    // The same into a caller's buffer of at least `size` bytes.
    void updateInto(const char *in, std::size_t size, char *out);
    EncryptedFileInfo finalize();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Decrypts a stream of chunks; finalize() raises HashMismatch when the
// ciphertext was not the one described.
class KESTRANO_OLM_API AttachmentDecryptor {
public:
    AttachmentDecryptor(const std::string &key, const std::string &iv, const std::string &sha256);
    ~AttachmentDecryptor();
    AttachmentDecryptor(const AttachmentDecryptor &) = delete;
    AttachmentDecryptor &operator=(const AttachmentDecryptor &) = delete;

    Bytes update(std::string_view chunk);
    void updateInto(const char *in, std::size_t size, char *out);
    void finalize();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

KESTRANO_OLM_API EncryptedAttachment encryptAttachment(std::string_view plaintext);
KESTRANO_OLM_API Bytes decryptAttachment(std::string_view ciphertext, const EncryptedFileInfo &info);

// Raises OlmError when the signature does not verify.
KESTRANO_OLM_API void ed25519Verify(const std::string &publicKey, std::string_view message,
                                    const std::string &signature);

} // namespace kolm
