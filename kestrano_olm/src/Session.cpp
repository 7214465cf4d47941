/*
 * Wraps a libolm session in the Session class: restoring and pickling it, reading its id, and
 * encrypting and decrypting messages. Impl owns the memory the session lives in, and Session holds
 * it through a shared pointer, so copies of that pointer share one ratchet state. The methods call
 * requireReady() first, ask libolm for a size, let it fill a buffer and cut that to the length
 * returned.
 */
#include "Codec.h"

#include "Libolm.h"

#include <vector>

namespace kolm {

using namespace detail;

struct Session::Impl {
    // Relies on the order of the members: memory is declared first, so the buffer exists when
    // olm_session() sets up the session inside it.
    Impl() : memory(libolm().olm_session_size()), session(libolm().olm_session(memory.data())) {}
    ~Impl()
    {
        libolm().olm_clear_session(session);
        wipe(memory.data(), memory.size());
    }
    // A copy would point into the other object's buffer and clear the same session twice.
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
    [[noreturn]] void fail(OlmErrorKind kind, const char *what) const
    {
        raise(kind, what, libolm().olm_session_last_error(session));
    }

    std::vector<std::uint8_t> memory;
    OlmSession *session;
};

// The session is set up but blank; it has to be created or unpickled through libolm before it can
// carry messages.
std::shared_ptr<Session::Impl> newSessionImpl()
{
    return std::make_shared<Session::Impl>();
}

OlmSession *sessionOf(Session::Impl &impl)
{
    return impl.session;
}

const char *sessionError(Session::Impl &impl)
{
    return libolm().olm_session_last_error(impl.session);
}

Session::Session(std::shared_ptr<Impl> impl) : d(std::move(impl))
{
}

Session Session::fromPickle(const std::string &pickle, const Bytes &key)
{
    requireReady();
    auto impl = std::make_shared<Impl>();
    // Unpickling decodes its input in place, so it works on a copy and leaves the caller's pickle
    // intact.
    Scratch scratch(pickle);
    if (failed(libolm().olm_unpickle_session(impl->session, key.data(), key.size(), scratch.data(),
                                             scratch.size())))
        impl->fail(OlmErrorKind::Pickle, "cannot restore the session");
    return Session(impl);
}

std::string Session::pickle(const Bytes &key) const
{
    requireReady();
    std::string out(libolm().olm_pickle_session_length(d->session), '\0');
    const std::size_t n =
        libolm().olm_pickle_session(d->session, key.data(), key.size(), out.data(), out.size());
    if (failed(n))
        d->fail(OlmErrorKind::Pickle, "cannot pickle the session");
    out.resize(n);
    return out;
}

std::string Session::sessionId() const
{
    requireReady();
    std::string out(libolm().olm_session_id_length(d->session), '\0');
    const std::size_t n = libolm().olm_session_id(d->session, out.data(), out.size());
    if (failed(n))
        d->fail(OlmErrorKind::InvalidInput, "cannot read the session id");
    out.resize(n);
    return out;
}

OlmMessage Session::encrypt(std::string_view plaintext)
{
    requireReady();
    OlmMessage message;
    message.messageType = std::uint32_t(libolm().olm_encrypt_message_type(d->session));
    // The sizes are asked for before olm_encrypt(), which advances the ratchet they depend on.
    std::vector<std::uint8_t> random = randomBytes(libolm().olm_encrypt_random_length(d->session));
    message.body.resize(libolm().olm_encrypt_message_length(d->session, plaintext.size()));
    const std::size_t n = libolm().olm_encrypt(d->session, plaintext.data(), plaintext.size(), random.data(),
                                               random.size(), message.body.data(), message.body.size());
    // Comes before the failure check, so the random bytes are wiped on both paths.
    wipe(random.data(), random.size());
    if (failed(n))
        d->fail(OlmErrorKind::InvalidInput, "cannot encrypt");
    message.body.resize(n);
    return message;
}

Bytes Session::decrypt(std::uint32_t messageType, const std::string &body)
{
    requireReady();
    if (messageType > 1)
        throw OlmError(OlmErrorKind::InvalidInput, "unknown message type");
    // Both calls decode the body in place: each gets its own copy.
    Scratch sizing(body);
    const std::size_t max =
        libolm().olm_decrypt_max_plaintext_length(d->session, messageType, sizing.data(), sizing.size());
    if (failed(max))
        d->fail(OlmErrorKind::Decryption, "cannot decrypt");
    // max is an upper bound; the real length is known only after decryption.
    Bytes plaintext(max, '\0');
    Scratch message(body);
    const std::size_t n = libolm().olm_decrypt(d->session, messageType, message.data(), message.size(),
                                               plaintext.data(), plaintext.size());
    if (failed(n)) {
        wipe(plaintext.data(), plaintext.size());
        d->fail(OlmErrorKind::Decryption, "cannot decrypt");
    }
    plaintext.resize(n);
    return plaintext;
}

} // namespace kolm
