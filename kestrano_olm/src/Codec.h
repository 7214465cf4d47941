#pragma once

#include "api/kestrano_olm.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Helpers shared inside the component (not exported).
namespace kolm::detail {

// Unpadded standard base64.
std::string toBase64(std::string_view bytes);
// Standard base64 with or without "=" padding; none for anything else.
std::optional<std::string> fromBase64(std::string_view text);

// Bytes from the operating system's secure random source.
std::vector<std::uint8_t> randomBytes(std::size_t count);
// Overwrites a buffer so key material does not linger in freed memory.
void wipe(void *data, std::size_t size);

// Raises StateError unless init() has succeeded or is running its check.
void requireReady();

// libolm's failure value of its size_t results.
bool failed(std::size_t result);
[[noreturn]] void raise(OlmErrorKind kind, const char *what, const char *olmText);

// A scratch copy of a text for libolm calls that decode base64 in place:
// every attempt gets a fresh one, so a failed try never damages the caller's.
struct Scratch {
    explicit Scratch(std::string_view text) : bytes(text.begin(), text.end()) {}
    ~Scratch() { wipe(bytes.data(), bytes.size()); }
    void *data() { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
    std::vector<char> bytes;
};

} // namespace kolm::detail
