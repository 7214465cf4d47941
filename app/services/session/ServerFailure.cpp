/*
 * Turns a caught failure into what a screen can show, with ServerRefusal::of doing the sorting for
 * the first three functions; raiseUnreachable makes a refusal of the same kind without a server.
 */
#include "services/session/ServerFailure.h"

#include "core/net/ApiException.h"
#include "services/session/SessionService.h"

namespace ServerFailure {

std::optional<QString> messageOf(const std::exception_ptr &error)
{
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
    return refusal ? std::optional<QString>(refusal->message) : std::nullopt;
}

std::optional<QString> codeOf(const std::exception_ptr &error)
{
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
    return refusal ? std::optional<QString>(refusal->code) : std::nullopt;
}

QString messageOrRethrow(const std::exception_ptr &error)
{
    if (const std::optional<QString> told = messageOf(error))
        return *told;
    // Rethrowing a null exception_ptr is undefined, so no failure gives an empty text.
    if (!error)
        return QString();
    std::rethrow_exception(error);
}

void raiseUnreachable()
{
    throw ApiException(0, QStringLiteral("network_unavailable"),
                       QStringLiteral("Could not reach the server."));
}

} // namespace ServerFailure
