#pragma once

#include <QtCore/QString>

#include <exception>
#include <optional>

// Short forms of `ServerRefusal::of` for screens that only tell a failed
// server call: the server's message (or the offline text) for a refusal or an
// unreachable server, none for any other failure.
namespace ServerFailure {

std::optional<QString> messageOf(const std::exception_ptr &error);
// The refusal's code ("network_unavailable" when the server was not reached).
std::optional<QString> codeOf(const std::exception_ptr &error);
// The refusal's message; any other failure goes on to the caller.
QString messageOrRethrow(const std::exception_ptr &error);
// Raises the refusal a call gets when no server client is there (signed out).
[[noreturn]] void raiseUnreachable();

} // namespace ServerFailure
