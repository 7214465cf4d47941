/*
 * Converts bytes to base64 and back, draws random bytes, wipes buffers and turns libolm's failure
 * results into OlmError for the rest of the component.
 */
#include "Codec.h"
#include "Libolm.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace kolm::detail {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::string toBase64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Testing i + 2 against the size, rather than i against size - 2, keeps the unsigned
    // arithmetic from wrapping on short input. One or two bytes left over give two or three
    // characters: "Ma" becomes 0x4D6100 and then "TWE".
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v =
            (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = std::uint8_t(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        const unsigned v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> fromBase64(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A single character beyond a multiple of four carries 6 bits, too few for a byte. Empty text
    // passes and decodes to an empty string, not to none.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = sextet(c);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        // For "TWE" the values are 19, 22 and 4: after W there are 12 bits, giving 77 ("M") with 4
        // kept; E makes 10, giving 97 ("a"). The last 2 bits are dropped. Older bits shift out of
        // the unsigned buffer without effect.
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xff);
        }
    }
    return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    if (count > 0 && RAND_bytes(bytes.data(), int(count)) != 1)
        throw OlmError(OlmErrorKind::Random, "the secure random source failed");
    return bytes;
}

void wipe(void *data, std::size_t size)
{
    // A plain memset on memory about to be freed may be optimised away; OPENSSL_cleanse is not.
    if (data && size > 0)
        OPENSSL_cleanse(data, size);
}

bool failed(std::size_t result)
{
    return result == libolm().olm_error();
}

void raise(OlmErrorKind kind, const char *what, const char *olmText)
{
    std::string message(what);
    if (olmText && *olmText) {
        message += ": ";
        message += olmText;
    }
    throw OlmError(kind, message);
}

} // namespace kolm::detail
