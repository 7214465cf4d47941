/*
 * Takes the component from Off to Ready and guards its use on the way. init() compares interface
 * versions, has libolm opened and runs a self-check through the public classes; an exception from
 * either of the last two puts the state back to Off and goes on to the caller. The state is atomic
 * because requireReady() and initialised() read it without the mutex, which init() alone takes.
 * Error texts and the checking of Ed25519 signatures live here too.
 */
#include "Codec.h"

#include "Libolm.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace kolm {

using namespace detail;

namespace {

// Checking lets the self-check through requireReady() while initialised() still answers false.
enum class State { Off, Checking, Ready };
std::atomic<State> g_state{State::Off};
std::mutex g_initMutex;

void expect(bool condition, const char *what)
{
    if (!condition)
        throw OlmError(OlmErrorKind::InvalidInput, std::string("self-check failed: ") + what);
}

// Only an OlmError counts as the expected refusal; an exception of an unrelated type passes
// through and ends the self-check.
template <typename Call> bool raises(Call call)
{
    try {
        call();
    } catch (const OlmError &) {
        return true;
    }
    return false;
}

// Every primitive the app relies on, once, with known answers where there
// are any: a library that builds but misbehaves keeps secret chats off.
void selfCheck()
{
    const Bytes pickleKey(32, '\x5a');
    Account alice = Account::create();
    Account bob = Account::create();
    const IdentityKeys aliceKeys = alice.identityKeys();
    const IdentityKeys bobKeys = bob.identityKeys();
    expect(!aliceKeys.curve25519.empty() && !aliceKeys.ed25519.empty(), "identity keys");

    const std::string signature = alice.sign("kestrano");
    // Needs no expect(): a signature that does not verify raises.
    ed25519Verify(aliceKeys.ed25519, "kestrano", signature);
    expect(raises([&] { ed25519Verify(aliceKeys.ed25519, "kestranO", signature); }),
           "a bad signature verifies");

    bob.generateOneTimeKeys(1);
    // Copied before the keys are marked as published, since oneTimeKeys() is empty from then on
    // and the outbound session below still needs this key.
    const std::vector<OneTimeKey> oneTime = bob.oneTimeKeys();
    expect(oneTime.size() == 1, "one-time keys");
    bob.markKeysAsPublished();
    expect(bob.oneTimeKeys().empty(), "published keys");
    bob.generateFallbackKey();
    expect(bob.fallbackKey().has_value(), "fallback key");

    Session outbound = alice.createOutboundSession(bobKeys.curve25519, oneTime.front().key);
    const OlmMessage first = outbound.encrypt("hello");
    expect(first.messageType == 0, "pre-key message");
    InboundSession inbound = bob.createInboundSession(aliceKeys.curve25519, first.body);
    expect(inbound.plaintext() == "hello", "pre-key plaintext");
    // The trip through a pickle puts the restored session to work for the rest of the exchange, so
    // a pickle that loses state shows up in the reply as well.
    Session bobSession = Session::fromPickle(inbound.takeSession().pickle(pickleKey), pickleKey);
    expect(bobSession.sessionId() == outbound.sessionId(), "session ids");
    // The length is given because the text holds a zero byte: without it the string would end
    // after "r", and the check would not cover binary plaintext.
    const OlmMessage reply = bobSession.encrypt(std::string("r\0ply", 5));
    expect(reply.messageType == 1, "normal message");
    expect(outbound.decrypt(reply.messageType, reply.body) == std::string("r\0ply", 5), "reply plaintext");
    // The same body was decrypted on the line above; its message key is used up, so a second
    // attempt must raise.
    expect(raises([&] { outbound.decrypt(1, reply.body); }), "a replayed message decrypts");
    expect(raises([&] { Session::fromPickle(outbound.pickle(pickleKey), Bytes(32, 'x')); }),
           "a wrong pickle key");
    Account restored = Account::fromPickle(alice.pickle(pickleKey), pickleKey);
    expect(restored.identityKeys().curve25519 == aliceKeys.curve25519, "account pickle");

    std::string plain(70000, '\0');
    // Gives 7, 38, 69 and so on, wrapping at 256 (i = 9 gives 286, stored as 30), so neighbouring
    // bytes differ.
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 31 + 7);
    EncryptedAttachment sealed = encryptAttachment(plain);
    expect(sealed.data.size() == plain.size() && sealed.data != plain, "attachment ciphertext");
    expect(decryptAttachment(sealed.data, sealed.info) == plain, "attachment round trip");
    sealed.data[100] = char(sealed.data[100] ^ 1);
    expect(raises([&] { decryptAttachment(sealed.data, sealed.info); }), "a changed attachment decrypts");
}

} // namespace

// what() carries the kind, as in "OlmError(invalidInput): self-check failed: identity keys", while
// m_message keeps the text without that prefix.
OlmError::OlmError(OlmErrorKind kind, const std::string &message)
    : std::runtime_error(std::string("OlmError(") + kindName(kind) + "): " + message), m_kind(kind),
      m_message(message)
{
}

const char *OlmError::kindName(OlmErrorKind kind)
{
    switch (kind) {
    case OlmErrorKind::InvalidInput:
        return "invalidInput";
    case OlmErrorKind::InvalidKey:
        return "invalidKey";
    case OlmErrorKind::Pickle:
        return "pickle";
    case OlmErrorKind::Decryption:
        return "decryption";
    case OlmErrorKind::SessionCreation:
        return "sessionCreation";
    case OlmErrorKind::HashMismatch:
        return "hashMismatch";
    case OlmErrorKind::Random:
        return "random";
    }
    return "unknown";
}

namespace detail {
void requireReady()
{
    if (g_state.load() == State::Off)
        throw StateError("kestrano_olm is not initialised");
}
} // namespace detail

int interfaceVersion()
{
    return kInterfaceVersion;
}

void init(int expectedInterfaceVersion)
{
    // Held through the whole self-check: a second caller waits, then finds Ready and raises, or
    // finds Off after a failure and may try again.
    std::lock_guard<std::mutex> guard(g_initMutex);
    if (g_state.load() == State::Ready)
        throw StateError("kestrano_olm is already initialised");
    if (expectedInterfaceVersion != kInterfaceVersion)
        throw StateError("kestrano_olm interface version " + std::to_string(kInterfaceVersion) +
                         ", expected " + std::to_string(expectedInterfaceVersion));
    g_state = State::Checking;
    try {
        openLibolm();
        selfCheck();
    } catch (...) {
        g_state = State::Off;
        throw;
    }
    g_state = State::Ready;
}

bool initialised()
{
    return g_state.load() == State::Ready;
}

void ed25519Verify(const std::string &publicKey, std::string_view message, const std::string &signature)
{
    requireReady();
    // libolm builds the utility inside this buffer, so the buffer must outlive every use of the
    // pointer.
    std::vector<std::uint8_t> memory(libolm().olm_utility_size());
    OlmUtility *utility = libolm().olm_utility(memory.data());
    Scratch sig(signature); // decoded in place
    const std::size_t result = libolm().olm_ed25519_verify(
        utility, publicKey.data(), publicKey.size(), message.data(), message.size(), sig.data(), sig.size());
    // Read before olm_clear_utility(), which wipes the utility together with its last error.
    const std::string error = failed(result) ? libolm().olm_utility_last_error(utility) : std::string();
    libolm().olm_clear_utility(utility);
    if (failed(result))
        raise(OlmErrorKind::InvalidKey, "the signature does not verify", error.c_str());
}

} // namespace kolm
