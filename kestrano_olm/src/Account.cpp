/*
 * Turns Account calls into libolm C calls on one native account that all copies of a handle share.
 * Calls that return text ask libolm for the length, fill a buffer of that size, check the result
 * with failed() and trim the buffer to what was written. Calls that need randomness draw it from
 * randomBytes and wipe it right after use. The two session calls fill an empty session from
 * newSessionImpl with this account's keys; the inbound one also decrypts the first message and
 * hands session and plaintext over together in an InboundSession.
 */
#include "Codec.h"

#include "Libolm.h"

#include <vector>

namespace kolm {

using namespace detail;

// memory is declared before account, so the buffer exists when libolm sets up its object inside
// it; account points into that buffer and is not freed separately. Copying is deleted because a
// copied pointer would still aim at the first buffer, and both destructors would clear it.
struct Account::Impl {
    Impl() : memory(libolm().olm_account_size()), account(libolm().olm_account(memory.data())) {}
    // Runs when the last handle goes. libolm's clear comes first because it needs the object
    // intact; the wipe then covers the whole buffer before the vector frees it.
    ~Impl()
    {
        libolm().olm_clear_account(account);
        wipe(memory.data(), memory.size());
    }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
    [[noreturn]] void fail(OlmErrorKind kind, const char *what) const
    {
        raise(kind, what, libolm().olm_account_last_error(account));
    }

    std::vector<std::uint8_t> memory;
    OlmAccount *account;
};

// Implemented in Session.cpp: the session handle over a fresh OlmSession.
std::shared_ptr<Session::Impl> newSessionImpl();
OlmSession *sessionOf(Session::Impl &impl);
const char *sessionError(Session::Impl &impl);

namespace {

// The quoted strings of libolm's small JSON answers, in order. Its keys and
// key ids are base64 and never hold quotes or escapes.
std::vector<std::string> quotedStrings(const std::string &json)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Pairs up quote marks from left to right; pos steps past each closing quote so that it is not
    // taken for the next opening one. A quote without a partner ends the scan, and the strings
    // found so far are returned.
    while ((pos = json.find('"', pos)) != std::string::npos) {
        const std::size_t end = json.find('"', pos + 1);
        if (end == std::string::npos)
            break;
        out.push_back(json.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return out;
}

// {"curve25519": {"id": "key", ...}} → the pairs.
std::vector<OneTimeKey> keyPairs(const std::string &json)
{
    const std::vector<std::string> strings = quotedStrings(json);
    std::vector<OneTimeKey> keys;
    // Index 0 holds the outer name, so pairs start at 1. For {"curve25519":{"AAAAAQ":"k1"}} the
    // strings are curve25519, AAAAAQ and k1, which gives the single pair (AAAAAQ, k1). An empty
    // inner object leaves one string and no pairs.
    for (std::size_t i = 1; i + 1 < strings.size(); i += 2)
        keys.push_back({strings[i], strings[i + 1]});
    return keys;
}

} // namespace

Account::Account(std::shared_ptr<Impl> impl) : d(std::move(impl))
{
}

Account Account::create()
{
    requireReady();
    auto impl = std::make_shared<Impl>();
    std::vector<std::uint8_t> random = randomBytes(libolm().olm_create_account_random_length(impl->account));
    const std::size_t result = libolm().olm_create_account(impl->account, random.data(), random.size());
    // Wiped before the result is checked, so the random bytes behind the private keys are gone on
    // the failing path as well.
    wipe(random.data(), random.size());
    if (failed(result))
        impl->fail(OlmErrorKind::Random, "cannot create an account");
    return Account(impl);
}

Account Account::fromPickle(const std::string &pickle, const Bytes &key)
{
    requireReady();
    auto impl = std::make_shared<Impl>();
    // libolm overwrites the pickle text while decoding it, and the caller's string has to stay as
    // it was.
    Scratch scratch(pickle);
    if (failed(libolm().olm_unpickle_account(impl->account, key.data(), key.size(), scratch.data(),
                                             scratch.size())))
        impl->fail(OlmErrorKind::Pickle, "cannot restore the account");
    return Account(impl);
}

std::string Account::pickle(const Bytes &key) const
{
    requireReady();
    std::string out(libolm().olm_pickle_account_length(d->account), '\0');
    const std::size_t n =
        libolm().olm_pickle_account(d->account, key.data(), key.size(), out.data(), out.size());
    if (failed(n))
        d->fail(OlmErrorKind::Pickle, "cannot pickle the account");
    out.resize(n);
    return out;
}

IdentityKeys Account::identityKeys() const
{
    requireReady();
    std::string json(libolm().olm_account_identity_keys_length(d->account), '\0');
    const std::size_t n = libolm().olm_account_identity_keys(d->account, json.data(), json.size());
    if (failed(n))
        d->fail(OlmErrorKind::InvalidKey, "cannot read the identity keys");
    json.resize(n);
    IdentityKeys keys;
    const std::vector<std::string> strings = quotedStrings(json);
    // This JSON is flat, with names and keys alternating from index 0, unlike the nested form
    // keyPairs reads. Matching by name makes the order irrelevant; a name that does not occur
    // leaves its field empty.
    for (std::size_t i = 0; i + 1 < strings.size(); i += 2) {
        if (strings[i] == "curve25519")
            keys.curve25519 = strings[i + 1];
        else if (strings[i] == "ed25519")
            keys.ed25519 = strings[i + 1];
    }
    return keys;
}

std::string Account::sign(std::string_view message) const
{
    requireReady();
    std::string out(libolm().olm_account_signature_length(d->account), '\0');
    const std::size_t n =
        libolm().olm_account_sign(d->account, message.data(), message.size(), out.data(), out.size());
    if (failed(n))
        d->fail(OlmErrorKind::InvalidInput, "cannot sign");
    out.resize(n);
    return out;
}

std::vector<OneTimeKey> Account::oneTimeKeys() const
{
    requireReady();
    std::string json(libolm().olm_account_one_time_keys_length(d->account), '\0');
    const std::size_t n = libolm().olm_account_one_time_keys(d->account, json.data(), json.size());
    if (failed(n))
        d->fail(OlmErrorKind::InvalidInput, "cannot read the one-time keys");
    json.resize(n);
    return keyPairs(json);
}

void Account::generateOneTimeKeys(std::uint32_t count)
{
    requireReady();
    std::vector<std::uint8_t> random =
        randomBytes(libolm().olm_account_generate_one_time_keys_random_length(d->account, count));
    const std::size_t result =
        libolm().olm_account_generate_one_time_keys(d->account, count, random.data(), random.size());
    wipe(random.data(), random.size());
    if (failed(result))
        d->fail(OlmErrorKind::Random, "cannot generate one-time keys");
}

// libolm marks the current fallback key along with the one-time keys. Read and upload both
// oneTimeKeys() and fallbackKey() before this call, because afterwards neither returns the marked
// keys.
void Account::markKeysAsPublished()
{
    requireReady();
    libolm().olm_account_mark_keys_as_published(d->account);
}

std::optional<OneTimeKey> Account::fallbackKey() const
{
    requireReady();
    std::string json(libolm().olm_account_unpublished_fallback_key_length(d->account), '\0');
    const std::size_t n = libolm().olm_account_unpublished_fallback_key(d->account, json.data(), json.size());
    if (failed(n))
        d->fail(OlmErrorKind::InvalidInput, "cannot read the fallback key");
    json.resize(n);
    std::vector<OneTimeKey> keys = keyPairs(json);
    // With nothing to publish, the inner JSON object is empty and yields no pairs.
    if (keys.empty())
        return std::nullopt;
    return keys.front();
}

void Account::generateFallbackKey()
{
    requireReady();
    std::vector<std::uint8_t> random =
        randomBytes(libolm().olm_account_generate_fallback_key_random_length(d->account));
    const std::size_t result =
        libolm().olm_account_generate_fallback_key(d->account, random.data(), random.size());
    wipe(random.data(), random.size());
    if (failed(result))
        d->fail(OlmErrorKind::Random, "cannot generate a fallback key");
}

bool Account::forgetFallbackKey()
{
    requireReady();
    libolm().olm_account_forget_old_fallback_key(d->account);
    return true;
}

Session Account::createOutboundSession(const std::string &identityKey, const std::string &oneTimeKey)
{
    requireReady();
    std::shared_ptr<Session::Impl> session = newSessionImpl();
    OlmSession *raw = sessionOf(*session);
    std::vector<std::uint8_t> random = randomBytes(libolm().olm_create_outbound_session_random_length(raw));
    const std::size_t result = libolm().olm_create_outbound_session(
        raw, d->account, identityKey.data(), identityKey.size(), oneTimeKey.data(), oneTimeKey.size(),
        random.data(), random.size());
    wipe(random.data(), random.size());
    // The error text sits in the session, not in the account, so d->fail would report the wrong
    // object.
    if (failed(result))
        raise(OlmErrorKind::SessionCreation, "cannot create an outbound session", sessionError(*session));
    return Session(session);
}

InboundSession Account::createInboundSession(const std::string &senderIdentityKey,
                                             const std::string &preKeyBody)
{
    requireReady();
    std::shared_ptr<Session::Impl> impl = newSessionImpl();
    OlmSession *raw = sessionOf(*impl);
    Scratch message(preKeyBody);
    if (failed(libolm().olm_create_inbound_session_from(raw, d->account, senderIdentityKey.data(),
                                                        senderIdentityKey.size(), message.data(),
                                                        message.size())))
        raise(OlmErrorKind::SessionCreation, "cannot create an inbound session", sessionError(*impl));
    Session session(impl);
    // Creating the session used up its scratch copy, so decrypt gets the untouched preKeyBody;
    // type 0 marks a pre-key message. Decrypting comes before the key removal: if it throws, the
    // one-time key stays in the account and the new session is dropped.
    Bytes plaintext = session.decrypt(0, preKeyBody);
    // The one-time key is spent; a fallback key stays (libolm refuses to
    // remove it, which is not an error here).
    libolm().olm_remove_one_time_keys(d->account, raw);
    return InboundSession(session, std::move(plaintext));
}

InboundSession::InboundSession(Session session, Bytes plaintext)
    : m_session(std::move(session)), m_plaintext(std::move(plaintext))
{
}

Session InboundSession::takeSession()
{
    requireReady();
    if (!m_session)
        throw StateError("the inbound session was already taken");
    // The copy is a second handle to the same native session. The reset then drops this object's
    // own handle, which also makes the next call raise StateError.
    Session session = *m_session;
    m_session.reset();
    return session;
}

} // namespace kolm
