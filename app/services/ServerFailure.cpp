/*
 * Turns a caught exception into what the server said: its message or its code. Only ApiException
 * carries these, so other errors give nullopt, or are thrown on by messageOrRethrow().
 */
#include "services/ServerFailure.h"

#include "core/net/ApiException.h"

namespace ServerFailure {

std::optional<QString> messageOf(const std::exception_ptr &error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so null skips to the nullopt below.
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<QString> codeOf(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

QString messageOrRethrow(const std::exception_ptr &error)
{
    if (const std::optional<QString> told = messageOf(error))
        return *told;
    if (!error)
        return QString();
    std::rethrow_exception(error);
}

void raiseUnreachable()
{
    // Status 0 stands for a request that got no HTTP answer.
    throw ApiException(0, QStringLiteral("network_unavailable"),
                       QStringLiteral("Could not reach the server."));
}

} // namespace ServerFailure
