/*
 * Reports push as unavailable by failing every initialisation.
 */
#include "services/PushService.h"

#include <stdexcept>

QCoro::Task<> PushService::initialize()
{
    throw std::runtime_error("no push-messaging client on this platform");
    // Never reached, but it makes this a coroutine, so the error surfaces on awaiting.
    co_return;
}
